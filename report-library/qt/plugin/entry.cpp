// The desktop plug-in of the report library: the actions that open a window.
#include <cstdio>
#include <memory>
#include <nlohmann/json.hpp>

#include "desktop-common/ov_conn.h"
#include "report-library/main/job.h"
#include "report-library/qt/report_windows.h"
#include "report-library/units/clases_ov.h"
#include "report-library/units/ov_functions.h"

namespace ov::report::qt {
namespace {

std::int32_t Run(const OVReporteQtJob& job) {
  static TOVReportFunctions functions;
  // The static initializer registers the functions module once per process; later runs reuse it.
  static const bool registered = (RegisterScriptModule(&functions), true);
  (void)registered;

  TCampos variables;
  // Parses without throwing, so malformed JSON is not an array and yields no variables; a null
  // valores_json counts as an empty array.
  const nlohmann::json valores =
      nlohmann::json::parse(job.valores_json ? job.valores_json : "[]", nullptr, false);
  if (valores.is_array())
    for (const auto& v : valores) {
      // A missing "nombre" or "valor" key throws, which OVReporteQtRun turns into 1. String names
      // stay as they are, null becomes empty, and other values become their JSON text (5 gives
      // "5").
      const auto& nombre = v.at("nombre");
      variables.Add(nombre.is_string() ? nombre.get<std::string>()
                    : nombre.is_null() ? std::string()
                                       : nombre.dump(),
                    JobValue(v.at("valor")));
    }

  const ApplicationScope application;
  if (!application.ok()) {
    std::fprintf(stderr, "OVReporteQt: %s\n", application.error().c_str());
    return 1;
  }

  // Opened as the library opens the job's connection: no log, no port added.
  desktop::TOVConn conexion;
  if (!ConnectJob(job.servername ? job.servername : "", job.database ? job.database : "",
                  job.username ? job.username : "", job.password ? job.password : "",
                  conexion.Conexion()))
    return 1;
  // Closes and drops the database on every exit from Run after connecting, exceptions included.
  struct Cierre {
    helper::ConnSQL& c;
    ~Cierre() {
      if (c.Db) (void)c.Db->Close();
      c.Db.reset();
    }
  } cierre{conexion.Conexion()};

  // Variables that reports look up are resolved against the job's values.
  ReportWindows module(ReportContext{
      &conexion,
      [&variables](const std::string& n, Variant& v) { return ReportVariable(variables, n, v); },
      {}});
  const std::string informe = job.informe ? job.informe : "";
  Status status;
  switch (job.accion) {
    case 0:
      status = module.VerReporte(informe);
      break;
    case 1:
      status = module.EditReporte(informe).status();
      break;
    case 2:
      (void)module.NuevoReporte(job.path ? job.path : "");
      break;
    case 3:
      status = module.PrintReporte(informe);
      break;
    default:
      break;
  }
  return status.ok() ? 0 : 1;
}

}  // namespace
}  // namespace ov::report::qt

extern "C" __attribute__((visibility("default"))) std::int32_t OVReporteQtRun(
    const OVReporteQtJob* job) {
  // A null job or a version mismatch returns 1 before anything is set up.
  if (!job || job->version != ov::report::kOVReporteQtVersion) return 1;
  // Keeps exceptions from crossing the C entry point; each one becomes exit code 1.
  try {
    return ov::report::qt::Run(*job);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "OVReporteQt: %s\n", e.what());
    return 1;
  } catch (...) {
    return 1;
  }
}
