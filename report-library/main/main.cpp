// The library's export: one report job as UTF-16 JSON in, 0 or 1 out.
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "helper/iconv_text.h"
#include "helper/sql/helper_sql.h"
#include "report-library/main/report_module.h"
#include "report-library/units/clases_ov.h"
#include "report-library/units/ov_functions.h"

namespace ov::report {

namespace {

// Process-wide, as the service's single report worker calls one job at a time.
struct LibraryState {
  TCampos variables;
  std::string servername, database, username, password, path;
  TOVReportFunctions functions;

  LibraryState() { RegisterScriptModule(&functions); }
  ~LibraryState() { ClearSettings(); }
  void ClearSettings() {
    servername.clear();
    database.clear();
    username.clear();
    password.clear();
    path.clear();
  }
};

LibraryState& State() {
  static LibraryState state;
  return state;
}

// Registered at load, so every template run afterwards has the functions.
[[maybe_unused]] const bool kLoaded = (State(), true);

// A required key: null reads as the empty text, numbers and booleans as their text form.
bool ReadText(const nlohmann::json& job, const char* key, std::string& out) {
  const auto it = job.find(key);
  if (it == job.end()) return false;
  if (it->is_null())
    out.clear();
  else if (it->is_string())
    out = it->get<std::string>();
  else
    out = it->dump();
  return true;
}

Variant ToVariant(const nlohmann::json& v) {
  if (v.is_null()) return Variant::Null();
  if (v.is_boolean()) return Variant::Bool(v.get<bool>());
  if (v.is_number()) return Variant::Float(v.get<double>());
  if (v.is_string()) return Variant::Str(v.get<std::string>());
  return Variant::Str(v.dump());
}

// What one job asks for, beyond the settings kept process-wide.
struct Job {
  std::string informe, htm_file, pdf_file;
  std::int64_t accion = 0;
};

// Steps 3 to 6 of a job: the text read into the settings, the job and the variable list. False
// when the text is not a job.
bool ReadJob(const char16_t* job_text, LibraryState& st, Job& out) {
  const nlohmann::json job = nlohmann::json::parse(
      job_text ? helper::Utf16ToUtf8(job_text) : std::string(), nullptr, false);
  if (job.is_discarded() || !job.is_object()) return false;

  if (!ReadText(job, "servername", st.servername) || !ReadText(job, "database", st.database) ||
      !ReadText(job, "username", st.username) || !ReadText(job, "password", st.password) ||
      !ReadText(job, "path", st.path) || !ReadText(job, "informe", out.informe) ||
      !ReadText(job, "htm_file", out.htm_file) || !ReadText(job, "pdf_file", out.pdf_file))
    return false;

  if (const auto it = job.find("accion"); it != job.end()) {
    if (!it->is_number()) return false;
    const double a = std::trunc(it->get<double>());
    out.accion = std::fabs(a) < 1e18 ? static_cast<std::int64_t>(a) : -1;
  }

  if (const auto it = job.find("valores"); it != job.end() && it->is_array()) {
    for (const auto& element : *it) {
      if (!element.is_object() || !element.contains("nombre") || !element.contains("valor"))
        return false;
      const auto& nombre = element["nombre"];
      const std::string name = nombre.is_string() ? nombre.get<std::string>()
                               : nombre.is_null() ? std::string()
                                                  : nombre.dump();
      st.variables.Add(name, ToVariant(element["valor"]));
    }
  }
  return true;
}

// Opened on the handle rather than OpenDB, which logs: the library writes no log of its own.
// No port is added: the server name reaches the driver as the job gives it.
bool Connect(const LibraryState& st, helper::ConnSQL& conn) {
  conn.ServerName = st.servername;
  conn.Database = st.database;
  conn.UserName = st.username;
  conn.Password = st.password;
  auto handle = helper::OpenHandle(conn.ConnectionText());
  if (!handle) return false;
  conn.Db = std::move(handle.value());
  return conn.Db->Ping().ok();
}

std::int32_t RunAction(TDataModule1& module, const Job& job) {
  Status status;
  switch (job.accion) {
    case 0:
    case 1:
    case 2:
    case 3:
      // Preview, designer, new template and the print dialog need a desktop session.
      return 1;
    case 4:
      status = module.PrintReporte(job.informe, false);
      break;
    case 5:
      status = module.ExportHTML(job.informe, job.htm_file);
      break;
    case 6:
      status = module.ExportPDF(job.informe, job.pdf_file);
      break;
    default:
      break;
  }
  return status ? 0 : 1;
}

std::int32_t RunJob(const char16_t* job_text) {
  LibraryState& st = State();
  st.variables.Clear();
  Job job;
  if (!ReadJob(job_text, st, job)) return 1;

  // The connection is opened before the template is looked for, as the caller expects.
  helper::ConnSQL conn;
  // Closed here, before ConnSQL's own close, which would log a failure to close.
  struct Closer {
    helper::ConnSQL& c;
    ~Closer() {
      if (c.Db) (void)c.Db->Close();
      c.Db.reset();
    }
  } closer{conn};
  if (!Connect(st, conn)) return 1;

  std::error_code ec;
  if (!std::filesystem::is_regular_file(job.informe, ec)) return 1;

  TDataModule1 module(&conn, &st.variables);
  module.SetDesignerFolder(st.path);
  return RunAction(module, job);
}

}  // namespace

}  // namespace ov::report

extern "C" __attribute__((visibility("default"))) std::int32_t VerReporte(const char16_t* job) {
  try {
    return ov::report::RunJob(job);
  } catch (...) {
    return 1;
  }
}
