// The library's export: one report job as UTF-16 JSON in, 0 or 1 out.
#include <dlfcn.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>

#include "helper/iconv_text.h"
#include "helper/sql/helper_sql.h"
#include "report-library/main/job.h"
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

// What one job asks for, beyond the settings kept process-wide.
struct Job {
  std::string informe, htm_file, pdf_file;
  std::int64_t accion = 0;
  nlohmann::json valores = nlohmann::json::array();  // as given, for the plug-in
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
    out.valores = *it;
    for (const auto& element : *it) {
      if (!element.is_object() || !element.contains("nombre") || !element.contains("valor"))
        return false;
      const auto& nombre = element["nombre"];
      const std::string name = nombre.is_string() ? nombre.get<std::string>()
                               : nombre.is_null() ? std::string()
                                                  : nombre.dump();
      st.variables.Add(name, JobValue(element["valor"]));
    }
  }
  return true;
}

bool Connect(const LibraryState& st, helper::ConnSQL& conn) {
  return ConnectJob(st.servername, st.database, st.username, st.password, conn);
}

// The plug-in sits beside this library, in the program folder.
std::filesystem::path PluginPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&PluginPath), &info) == 0 || !info.dli_fname) return {};
  return std::filesystem::path(info.dli_fname).parent_path() / kOVReporteQtFile;
}

// The library writes no log; a line on standard error is the one trace the desktop's user and
// the service's journal both see.
std::int32_t Refuse(const std::string& why) {
  std::fprintf(stderr, "OVReporteDll: action needs the desktop plug-in: %s\n", why.c_str());
  return 1;
}

// Actions 0 to 3 open windows: they run in the Qt plug-in, loaded only when there is a display,
// so the library itself (and the service that loads it) never pulls Qt in.
std::int32_t RunInteractive(const LibraryState& st, const Job& job) {
  if (!DisplayPresent()) return Refuse(kNoDisplay);
  const std::filesystem::path plugin = PluginPath();
  // Never unloaded: Qt does not survive being unloaded from a process.
  void* handle = dlopen(plugin.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) return Refuse(dlerror());
  auto run = reinterpret_cast<OVReporteQtRunFn>(dlsym(handle, kOVReporteQtEntry));
  if (!run) {
    dlclose(handle);
    return Refuse(plugin.string() + " has no " + kOVReporteQtEntry);
  }
  const std::string valores = job.valores.dump();
  const OVReporteQtJob qt_job{kOVReporteQtVersion,   static_cast<std::int32_t>(job.accion),
                              st.servername.c_str(), st.database.c_str(),
                              st.username.c_str(),   st.password.c_str(),
                              st.path.c_str(),       job.informe.c_str(),
                              valores.c_str()};
  const std::int32_t result = run(&qt_job);
  dlclose(handle);
  return result;
}

std::int32_t RunAction(TDataModule1& module, const Job& job) {
  Status status;
  switch (job.accion) {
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

  if (job.accion >= 0 && job.accion <= 3) return RunInteractive(st, job);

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
