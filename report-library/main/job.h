// What the report library and its desktop plug-in share of a job: values and the connection.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "helper/sql/helper_sql.h"
#include "report-library/units/variant.h"

namespace ov::report {

// A "valor" as the report variable of the same kind (numbers always as floating point).
inline Variant JobValue(const nlohmann::json& v) {
  if (v.is_null()) return Variant::Null();
  if (v.is_boolean()) return Variant::Bool(v.get<bool>());
  if (v.is_number()) return Variant::Float(v.get<double>());
  if (v.is_string()) return Variant::Str(v.get<std::string>());
  return Variant::Str(v.dump());
}

// Opened on the handle rather than OpenDB, which logs: the library writes no log of its own.
// No port is added: the server name reaches the driver as the job gives it.
inline bool ConnectJob(const std::string& servername, const std::string& database,
                       const std::string& username, const std::string& password,
                       helper::ConnSQL& conn) {
  conn.ServerName = servername;
  conn.Database = database;
  conn.UserName = username;
  conn.Password = password;
  auto handle = helper::OpenHandle(conn.ConnectionText());
  if (!handle) return false;
  conn.Db = std::move(handle.value());
  return conn.Db->Ping().ok();
}

// A desktop session to open windows on.
inline bool DisplayPresent() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

inline constexpr const char* kNoDisplay =
    "no display (DISPLAY, WAYLAND_DISPLAY and QT_QPA_PLATFORM are unset)";

}  // namespace ov::report

// The desktop plug-in's entry for the actions that open a window (0 to 3).
extern "C" {
struct OVReporteQtJob {
  std::int32_t version;  // kOVReporteQtVersion
  std::int32_t accion;
  const char* servername;
  const char* database;
  const char* username;
  const char* password;
  const char* path;
  const char* informe;
  const char* valores_json;  // the job's "valores" list as JSON text
};
typedef std::int32_t (*OVReporteQtRunFn)(const OVReporteQtJob* job);
}

namespace ov::report {
inline constexpr std::int32_t kOVReporteQtVersion = 1;
inline constexpr const char* kOVReporteQtFile = "libOVReporteQt.so";
inline constexpr const char* kOVReporteQtEntry = "OVReporteQtRun";
}  // namespace ov::report
