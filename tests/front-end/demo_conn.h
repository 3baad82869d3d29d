// A desktop connection on one database of the demo store, for the tests' own statements.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "desktop-common/ov_conn.h"
#include "tests/support/fixtures.h"

namespace ov::front {

inline std::unique_ptr<desktop::TOVConn> ConexionDemo(const test::DemoDb& db,
                                                      const std::string& base) {
  auto c = std::make_unique<desktop::TOVConn>();
  c->Servidor = db.ServerName();
  c->BaseDatos = base;
  c->Usuario = "sa";
  c->Clave = "demo";
  EXPECT_TRUE(c->Conectar(true));
  return c;
}

}  // namespace ov::front
