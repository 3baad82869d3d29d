// Helpers of the window tests: the next modal window, screenshots, templates on disk.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>
#include <filesystem>
#include <functional>
#include <string>

#include "desktop-common/ov_conn.h"
#include "tests/report-library/report_test_util.h"
#include "tests/support/fixtures.h"

namespace ov::report::qt::testing {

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

inline void Grab(QWidget* w, const std::string& name) {
  const auto dir = test::BinaryDir() / "screenshots";
  std::filesystem::create_directories(dir);
  w->grab().save(QString::fromStdString((dir / (name + ".png")).string()));
}

using report::testing::PdfText;
using report::testing::ReadFile;
using report::testing::RunCommand;
using report::testing::WriteFile;

// The desktop connection to the demo company.
inline bool ConnectDemo(desktop::TOVConn& conexion, const test::DemoDb& db) {
  conexion.Servidor = db.ServerName();
  conexion.BaseDatos = "DEMO";
  conexion.Usuario = "sa";
  return conexion.Conectar(true);
}

}  // namespace ov::report::qt::testing
