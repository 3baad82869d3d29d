// The report bridge: report jobs for the report library and the single worker that runs them.
#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "helper/sql/helper_sql.h"
#include "helper/result.h"

namespace ov::rest {

// Where the worker finds the library and its runner, and how long one job may take.
struct ReporteOpciones {
  std::string folder;  // holds libOVReporteDll.so; empty: the program folder
  std::string runner;  // the program that calls the library; empty: ov_report_runner beside us
  std::chrono::milliseconds limit{std::chrono::minutes(5)};
};
void SetReporteOpciones(ReporteOpciones opciones);

struct OVValor {
  std::string nombre;
  nlohmann::json valor;
};

class RestReporte {
 public:
  // Only the connection's server, database, user and password are used.
  explicit RestReporte(const helper::ConnSQL& conn);

  void AddValue(const std::string& nombre, nlohmann::json valor);
  // Prints the template without a dialog; false when the template is missing or the job failed.
  bool DirectPrint(const std::string& informe);
  // The new PDF's content in base64; empty when it exists already, the template is missing or
  // nothing was rendered.
  std::string ExportPDF(const std::string& informe, const std::string& pdf_file, bool borrar);

  // The job as the library reads it (JSON, members in their fixed order).
  std::string OVReporte(int accion, const std::string& informe,
                        const std::string& pdf_file) const;

 private:
  std::string servername_, database_, username_, password_;
  std::vector<OVValor> valores_;
};

// One call of the library for a job, in a child process ended after the time limit.
Status GenerarPDF(const std::string& job);
// Starts the single worker once; jobs wait for it one at a time.
void IniciarReportes();
// Hands a job to the worker and waits for its outcome.
Status EnviarReporte(const std::string& job);

}  // namespace ov::rest
