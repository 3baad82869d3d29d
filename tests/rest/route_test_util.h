// Values and small helpers that several route tests share.
#pragma once

#include <cstdio>
#include <string>

#include "helper/sql/value.h"
#include "tests/rest/http_client.h"

namespace ov::test {

// The demo company's CUIT.
inline constexpr const char* kCuit = "30701234568";
// The demo users, and the supervisor's credentials.
inline constexpr const char* kSupervisor = "SUPERVISOR";
inline constexpr const char* kVendedor = "VENDEDOR";
inline const std::string kAuth = BasicAuth("SUPERVISOR", "Supervisor.2024");
// A payment gateway access token of the test account's form.
inline constexpr const char* kMercadoPagoToken =
    "APP_USR-1234567890123456-121412-0123456789abcdef0123456789abcdef-987654321";

// What a shell command writes on its standard output.
inline std::string Comando(const std::string& cmd) {
  std::string out;
  if (FILE* p = ::popen(cmd.c_str(), "r")) {
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Today as dd/mm/yyyy.
inline std::string Hoy() { return helper::DateTime::Now().ToDmy().substr(0, 10); }

// The error text of a list route that found no rows.
inline std::string Vacio(const std::string& path) {
  return "URI inválida o el método " + path + " no genera ningún registro";
}

}  // namespace ov::test
