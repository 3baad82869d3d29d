// One application object for a test program's window tests, on the offscreen platform.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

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

}  // namespace ov::test
