// Records of the background runs: one row per run, one run per system and process at a time.
#pragma once

#include <memory>
#include <string>

#include "helper/result.h"
#include "helper/sql/helper_sql.h"
#include "service/rest/mail_settings.h"

namespace ov::rest {

inline constexpr const char* kTareaEnProceso = "Ya existe tarea en 2do plano en proceso";

struct Tarea2Plano {
  std::string Guid;
  std::string Sistema;
  std::string Proceso;
  std::string Descripcion;
  std::string Estado;
  std::string Usuario;
  std::string Resultado;
  std::string Mensaje;
  helper::DateTime FechaEnvio;
  helper::DateTime FechaInicio;
  helper::DateTime FechaFin;
};

class RestTarea2Plano {
 public:
  // The company connection of the starting request; the run's task takes it over.
  std::shared_ptr<helper::ConnSQL> Conn;
  Tarea2Plano Tarea;
  // The starting request's mail settings, for the closing e-mail.
  SmtpSettings Smtp = DefaultSmtpSettings();

  // Raises helper::SqlError when the count cannot be read.
  bool ExisteTarea();
  // Checks and records the new run in one step.
  Status IniciarTarea();
  Status FinalizarTarea(const std::string& resultado, const std::string& mensaje);
  Status GrabarTarea(bool notify);
};

// At start-up: the runs a previous process left "En proceso" in the database end as "Error".
// Answers how many were closed.
std::int64_t CerrarTareasInterrumpidas(helper::ConnSQL& conn);
// The same for every company of the dictionary that has the table.
void CerrarTareasInterrumpidas();

}  // namespace ov::rest
