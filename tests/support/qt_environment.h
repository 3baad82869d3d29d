// One application object for a test program's window tests, on the offscreen platform.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/fixtures.h"

namespace ov::test {

class QtEnvironment : public testing::Environment {
 public:
  // NAME is the program's name as Qt sees it.
  explicit QtEnvironment(const char* name) : name_(name) {}
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    argv_[0] = name_.data();
    app_ = std::make_unique<QApplication>(argc_, argv_);
  }
  void TearDown() override { app_.reset(); }

 private:
  std::string name_;
  int argc_ = 1;
  char* argv_[2] = {nullptr, nullptr};
  std::unique_ptr<QApplication> app_;
};

// A picture of the window in screenshots/ of the build folder, to look at after the run.
inline void Grab(QWidget& w, const std::string& nombre) {
  const auto dir = BinaryDir() / "screenshots";
  std::filesystem::create_directories(dir);
  w.grab().save(QString::fromStdString((dir / (nombre + ".png")).string()));
}

// Calls `f` with the next modal window other than `previous` once it shows.
inline void OnModal(std::function<void(QWidget*)> f, QWidget* previous = nullptr) {
  auto* timer = new QTimer;
  QObject::connect(timer, &QTimer::timeout, [timer, f = std::move(f), previous] {
    QWidget* w = QApplication::activeModalWidget();
    // The offscreen platform does not always activate a new modal window.
    if (!w || w == previous || !w->isVisible()) {
      w = nullptr;
      for (QWidget* top : QApplication::topLevelWidgets())
        if (top != previous && top->isVisible() && top->isModal()) w = top;
    }
    if (!w) return;
    timer->stop();
    timer->deleteLater();
    f(w);
  });
  timer->start(20);
}

}  // namespace ov::test
