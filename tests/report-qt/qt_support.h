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
#include "tests/support/qt_environment.h"

namespace ov::report::qt::testing {

using test::OnModal;

inline void Grab(QWidget* w, const std::string& name) { test::Grab(*w, name); }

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
