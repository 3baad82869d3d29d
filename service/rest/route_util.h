// Small pieces several route families share.
#pragma once

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "helper/sql/quote_name.h"
#include "helper/sql/value.h"
#include "helper/text_case.h"
#include "service/config/config.h"
#include "service/http/http_engine.h"

namespace ov::rest {

// A route table's answer for a method it does not serve.
[[noreturn]] inline void NoSoportado(const std::string& path) {
  throw BadRequest("Método " + path + " no soportado");
}

inline bool EsSupervisor(const std::string& usuario) {
  return helper::AsciiUpper(usuario) == "SUPERVISOR";
}

// The ERP dictionary database's name, quoted for a statement.
inline std::string Dic() { return helper::QuoteName(service::GetConfig().Tango.DiccionarioTango); }

// dd/mm/yyyy, as notices and replies print dates.
inline std::string Dmy(const helper::DateTime& d) {
  return fmt::format("{:02}/{:02}/{:04}", d.Day(), d.Month(), d.Year());
}

// One row of a route table kept as data: method, path and the name of the handler that serves it.
struct FilaRuta {
  const char* method;
  const char* path;
  const char* handler;
};

// Registers the rows in their order, each with the handler its name maps to.
inline void RegistrarFilas(RouteGroup& group, const std::vector<FilaRuta>& filas,
                           const std::map<std::string, Handler>& handlers) {
  for (const FilaRuta& r : filas) group.Handle(r.method, r.path, handlers.at(r.handler));
}

// Seconds since the epoch, the notices' timestamp.
inline std::int64_t Ahora() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace ov::rest
