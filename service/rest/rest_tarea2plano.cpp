/*
 * Records background runs as rows of OVGateDB_Tarea2Plano, keyed by a random guid. IniciarTarea,
 * under a process-wide mutex, refuses when a row for the same system and process is still "En
 * proceso", then writes a new row. FinalizarTarea rewrites that row through GrabarTarea, which
 * also sends a web-socket notice and, when the user has a valid NotificationMail in the
 * dictionary, a detached e-mail. At start-up CerrarTareasInterrumpidas walks every company
 * database listed in the dictionary's Empresa table and marks leftover running rows as errors.
 */
#include "service/rest/rest_tarea2plano.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>
#include <uuid/uuid.h>

#include <ctime>
#include <mutex>

#include "helper/helper_utils.h"
#include "helper/sql/quote_name.h"
#include "service/config/config.h"
#include "service/http/ws_server.h"
#include "service/rest/detached.h"
#include "service/rest/route_util.h"

namespace ov::rest {

namespace {

constexpr const char* kTabla = "OVGateDB_Tarea2Plano";
constexpr const char* kInterrumpida = "El servicio se detuvo mientras la tarea estaba en proceso";

// Starts are serialised process-wide from the check to the end of the insert.
std::mutex g_inicio;

std::string NewUuid() {
  uuid_t id;
  uuid_generate_random(id);
  // 36 characters of lowercase UUID text plus the terminator.
  char text[37];
  uuid_unparse_lower(id, text);
  return text;
}

}  // namespace

bool RestTarea2Plano::ExisteTarea() {
  // Without a connection it reports no task; the start then fails in GrabarTarea with "sin
  // conexión".
  if (!Conn) return false;
  return Conn->CountIsPositive(
      "select count(*) from OVGateDB_Tarea2Plano where sistema = ? and "
      "proceso = ? and estado = 'En proceso'",
      {helper::Value(Tarea.Sistema), helper::Value(Tarea.Proceso)});
}

Status RestTarea2Plano::IniciarTarea() {
  // The lock lives until the return below, so the check and the write happen as one step. A second
  // start for the same system and process sees the first one's row.
  std::lock_guard lock(g_inicio);
  try {
    if (ExisteTarea()) return Status::Error(kTareaEnProceso);
  } catch (const helper::SqlError& e) {
    // Unread, a running task would look like none and a second run would start.
    return Status::Error(e.what());
  }
  // A new guid for each start; it is the key GrabarTarea writes by, so FinalizarTarea must run on
  // this same object.
  Tarea.Guid = NewUuid();
  Tarea.Estado = "En proceso";
  Tarea.Resultado.clear();
  Tarea.Mensaje.clear();
  const auto now = helper::DateTime::Now();
  Tarea.FechaEnvio = now;
  Tarea.FechaInicio = now;
  // All three dates are equal until FinalizarTarea moves FechaFin.
  Tarea.FechaFin = now;
  // Starting sends no notice and no mail.
  return GrabarTarea(false);
}

Status RestTarea2Plano::FinalizarTarea(const std::string& resultado, const std::string& mensaje) {
  Tarea.Estado = "Finalizado";
  Tarea.Resultado = resultado;
  Tarea.Mensaje = mensaje;
  Tarea.FechaFin = helper::DateTime::Now();
  return GrabarTarea(true);
}

Status RestTarea2Plano::GrabarTarea(bool notify) {
  SPDLOG_INFO("Grabar Tarea: {}", Tarea.Estado);
  SPDLOG_INFO("Resultado: {}", Tarea.Resultado);
  SPDLOG_INFO("Mensaje: {}", Tarea.Mensaje);
  try {
    if (!Conn) throw std::runtime_error("sin conexión");
    helper::Campos values, keys;
    values.Add("guid", helper::Value(Tarea.Guid));
    values.Add("sistema", helper::Value(Tarea.Sistema));
    values.Add("proceso", helper::Value(Tarea.Proceso));
    values.Add("descripcion", helper::Value(Tarea.Descripcion));
    values.Add("estado", helper::Value(Tarea.Estado));
    values.Add("usuario", helper::Value(Tarea.Usuario));
    values.Add("resultado", helper::Value(Tarea.Resultado));
    values.Add("mensaje", helper::Value(Tarea.Mensaje));
    values.Add("fecha_envio", helper::Value(Tarea.FechaEnvio));
    values.Add("fecha_inicio", helper::Value(Tarea.FechaInicio));
    values.Add("fecha_fin", helper::Value(Tarea.FechaFin));
    // Epoch seconds, kept apart from the three dates.
    values.Add("timestamp", helper::Value(static_cast<std::int64_t>(std::time(nullptr))));
    keys.Add("guid", helper::Value(Tarea.Guid));
    // The same call serves the start and the finish, with guid as the key.
    Conn->UpdateTable(values, keys, kTabla);
  } catch (const std::exception& e) {
    const std::string text = fmt::format("GrabarTarea2Plano: {}\n", e.what());
    SPDLOG_ERROR("{}", text);
    return Status::Error(text);
  }
  // A failed write returns before any notice or mail goes out.
  if (!notify) return {};
  const std::string inicio = Tarea.FechaInicio.ToDmy();
  const std::string fin = Tarea.FechaFin.ToDmy();
  NotificaWS notice;
  notice.sistema = Tarea.Sistema;
  notice.tipo = 1000;
  // The notice leaves out Mensaje; only the e-mail carries it.
  notice.mensaje = fmt::format("Proceso: {}\nResultado: {}\nInicio: {}\nFin: {}\nUsuario: {}",
                               Tarea.Proceso, Tarea.Resultado, inicio, fin, Tarea.Usuario);
  EnviarNotifica(std::move(notice));
  // Yields "" when the user has no row, so no mail is sent.
  const std::string to = Conn->GetDescripcion(
      "select NotificationMail from " + Dic() + ".dbo.usuario where NombreUsuario = ?", "",
      {helper::Value(Tarea.Usuario)});
  // A missing or invalid address skips the mail, and the result stays a success.
  if (!to.empty() && helper::EsEmailValido(to)) {
    const std::string subject = "Notificación Ostrevan " + Tarea.Sistema;
    const std::string body = fmt::format(
        "Sistema: {}\nProceso: {}\nResultado: {}\nInicio: {}\nFin: {}\nUsuario: {}\nMensaje: {}",
        Tarea.Sistema, Tarea.Proceso, Tarea.Resultado, inicio, fin, Tarea.Usuario, Tarea.Mensaje);
    // Captures copies, so the detached send outlives this object; a mail failure never reaches the
    // Status.
    Detach([smtp = Smtp, to, subject, body] { SendEmail(smtp, to, subject, body); });
  }
  return {};
}

std::int64_t CerrarTareasInterrumpidas(helper::ConnSQL& conn) {
  const auto now = helper::DateTime::Now();
  // Answers the number of affected rows; for example, two rows left running by a crash give 2,
  // which the caller logs.
  return conn.EjecutarSQL(
      "update OVGateDB_Tarea2Plano set estado = 'Finalizado', resultado = 'Error', mensaje = ?, "
      "fecha_fin = ?, timestamp = ? where estado = 'En proceso'",
      {helper::Value(std::string(kInterrumpida)), helper::Value(now),
       helper::Value(static_cast<std::int64_t>(std::time(nullptr)))});
}

void CerrarTareasInterrumpidas() {
  const auto& cfg = service::GetConfig();
  const auto open = [&](const std::string& database) {
    auto conn = std::make_unique<helper::ConnSQL>();
    conn->ServerName = cfg.sqlserver.ServerName;
    conn->ServerPort = cfg.sqlserver.ServerPort;
    conn->UserName = cfg.sqlserver.UserName;
    conn->Password = cfg.sqlserver.Password;
    conn->Database = database;
    // A database that fails to open yields a null connection, so callers skip it.
    if (!conn->OpenDB().ok()) conn.reset();
    return conn;
  };
  auto dic = open(cfg.Tango.DiccionarioTango);
  // Without the dictionary no company can be listed, so nothing is closed.
  if (!dic) return;
  std::vector<std::string> bases;
  try {
    auto rows = dic->CursorSQL("select NombreBD from " + Dic() + ".dbo.Empresa");
    while (rows.Next()) bases.push_back(helper::ValueToLogText(rows.ValueOf("NombreBD")));
  } catch (const std::exception& e) {
    SPDLOG_ERROR("CerrarTareasInterrumpidas: {}", e.what());
    return;
  }
  // The dictionary is closed before the loop; each company gets its own connection.
  dic->CloseDB();
  for (const auto& base : bases) {
    auto conn = open(base);
    if (!conn) continue;
    try {
      // Companies without the table are skipped, and an error in one base is logged while the loop
      // goes on.
      if (!conn->ExisteTabla(base, kTabla)) continue;
      if (const auto n = CerrarTareasInterrumpidas(*conn); n > 0) {
        SPDLOG_INFO("CerrarTareasInterrumpidas: {} - {} tareas", base, n);
      }
    } catch (const std::exception& e) {
      SPDLOG_ERROR("CerrarTareasInterrumpidas: {} - {}", base, e.what());
    }
  }
}

}  // namespace ov::rest
