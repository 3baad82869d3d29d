// The general routes: mail settings, the batch of voucher PDF files, the CAE of a stored voucher
// and the background-task records.
#include <filesystem>
#include <iostream>
#include <nlohmann/json.hpp>

#include "helper/helper_files.h"
#include "helper/helper_utils.h"
#include "helper/payments/gateway_settings.h"
#include "helper/text_case.h"
#include "service/http/json_reply.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/rest/documents/rest_consultas.h"
#include "service/rest/route_util.h"
#include "service/rest/routes.h"

namespace ov::rest {

namespace {

using Json = nlohmann::json;

// The batch holds the single report worker for the whole range: a request renders no more.
constexpr std::size_t kMaxComprobantesPdf = 500;

struct RestGral : RestBase {
  // Set from size_img at the start of every GET before any read uses it. The default is 256.
  int size_img = 256;

  // Routes in a fixed order: task list, one task by guid, SMTP settings, PDF batch, the test echo,
  // then the null reply.
  void GetGral(Context& ctx) {
    try {
      Conn->ClearArgs();
      (void)GetValueParam("page", "1");
      PerPage = helper::IntNum(GetValueParam("per_page", "100"));
      size_img = static_cast<int>(helper::IntNum(GetValueParam("size_img", "256")));
      if (Path == "/tarea2plano") return Tareas(ctx);
      if (FullPath == "/tarea2plano/:id") {
        return SendJson(ctx,
                        LeerObjeto(*Conn, "select top 1 * from OVGateDB_Tarea2Plano where guid = ?",
                                   {ctx.Param("id")}, size_img));
      }
      // When the settings cannot be read, control falls through to the null reply at the end
      // instead of returning.
      if (FullPath == "/config/smtp" && ConfigSmtp(ctx)) return;
      if (Path == "/generar_pdf_comprobante") return GenerarPdf(ctx);
      if (FullPath == "/test/:id") return ctx.Json(200, Json{{"id", ctx.Param("id")}});
      SendJson(ctx, nullptr);
    } catch (const HttpError&) {
      throw;
    } catch (const std::exception& e) {
      // Writes the message to standard output, then rethrows it as a BadRequest prefixed with the
      // method name.
      std::cout << "stacktrace from panic: \n" << e.what() << std::endl;
      throw BadRequest(std::string("GetGral: ") + e.what());
    }
  }

  // The system filter is always applied, with an empty value when absent. Non-supervisors see only
  // their own tasks. Each optional filter adds one clause and one bound argument in the same
  // order.
  void Tareas(Context& ctx) {
    std::string sql = "select * from OVGateDB_Tarea2Plano where sistema = ?";
    std::vector<helper::Value> args{GetValueParam("sistema", "")};
    if (!EsSupervisor(Usuario)) {
      sql += " and usuario = ?";
      args.emplace_back(Usuario);
    }
    if (const std::string estado = GetValueParam("estado", ""); !estado.empty()) {
      sql += " and estado = ?";
      args.emplace_back(estado);
    }
    if (const std::string resultado = GetValueParam("resultado", ""); !resultado.empty()) {
      sql += " and resultado = ?";
      args.emplace_back(resultado);
    }
    const std::string desde = GetValueParam("fecha_desde", "");
    const std::string hasta = GetValueParam("fecha_hasta", "");
    // The date range is used only when both ends are given. It covers whole days, from 00:00:00 of
    // the first day to 23:59:59 of the last.
    if (!desde.empty() && !hasta.empty()) {
      sql += " and fecha_envio between ? and ?";
      args.emplace_back(helper::StrToDateTime(desde + " 00:00:00"));
      args.emplace_back(helper::StrToDateTime(hasta + " 23:59:59"));
    }
    SendJson(ctx, LeerLista(*Conn, sql + " order by fecha_envio", args, size_img));
  }

  // False when the settings could not be read: the route goes on to the empty reply.
  bool ConfigSmtp(Context& ctx) {
    // The settings row is chosen by the opcion query value, defaulting to 0.
    const auto texto = GetConfigSmtp(
        "OVGateDB_Param", static_cast<int>(helper::IntNum(GetValueParam("opcion", "0"))));
    if (!texto) return false;
    // Parsing runs with exceptions off, so malformed text gives a discarded value that is not an
    // object, and the method returns false. ordered_json keeps the stored key order in the reply.
    auto reg = nlohmann::ordered_json::parse(*texto, nullptr, false);
    if (!reg.is_object()) return false;
    // The password never leaves the service, as with the payment networks' settings.
    if (auto it = reg.find("password");
        it != reg.end() && it->is_string() && !it->get<std::string>().empty()) {
      *it = std::string(helper::kSecretMask);
    }
    // Compact output. The replace handler substitutes invalid UTF-8 instead of throwing during the
    // dump.
    ctx.Reply(200, kJson, reg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    return true;
  }

  // The batch stores documents the user may see: the same profile and talonario as one PDF.
  void GenerarPdf(Context& ctx) {
    // The profile is read from the route. A talonario outside it is rejected with a BadRequest
    // naming the talonario and the profile code.
    const helper::Campos perfil = PerfilDeLaRuta(*this);
    const std::string tipo = GetValueParam("tipo_comprobante", "");
    const std::int64_t talonario = helper::IntNum(GetValueParam("talonario", "0"));
    if (!TalonarioDelPerfil(perfil, talonario)) {
      throw BadRequest("GetGral: talonario " + std::to_string(talonario) +
                       " no habilitado para el perfil " +
                       std::to_string(perfil.Get("codigo_perfil").AsInteger()));
    }
    // The name comes from the query: only a plain file of the folder rpt.
    const std::string plantilla = GetValueParam("pdf_factura", "factura.fr3");
    // RutaPlantilla yields no value for a name it refuses, and that case is rejected here before
    // any database read.
    const auto informe = helper::RutaPlantilla("rpt", plantilla);
    if (!informe) throw BadRequest("GetGral: plantilla " + plantilla + " inválida");
    // One row more than the limit is asked for, so an overrun shows up: 501 rows fail the check
    // below, while exactly 500 pass.
    helper::RowsEx rows = Conn->CursorSQL(
        "select top " + std::to_string(kMaxComprobantesPdf + 1) +
            " n_comp from gva12 where talonario = ? and t_comp = ? and n_comp between ? and ? "
            "order by n_comp",
        {talonario, tipo, GetValueParam("comprobante_desde", ""),
         GetValueParam("comprobante_hasta", "")});
    std::vector<std::string> numeros;
    while (rows.Next()) numeros.push_back(helper::Field{rows.Row()[0]}.AsString());
    if (numeros.size() > kMaxComprobantesPdf) {
      throw BadRequest("GetGral: el rango supera el máximo de " +
                       std::to_string(kMaxComprobantesPdf) + " comprobantes por pedido");
    }
    if (numeros.empty()) throw BadRequest("GetGral: ningún comprobante en el rango");
    std::error_code ec;
    // File existence is checked only after the range is known to be usable. The error_code
    // overload turns a filesystem error into "not a regular file" instead of an exception.
    if (!std::filesystem::is_regular_file(*informe, ec)) {
      throw BadRequest("GetGral: plantilla " + plantilla + " inexistente");
    }
    // One document context, given this request's Path and Param, is reused for every number in the
    // range.
    RestComprobante rc(*this);
    rc.Path = Path;
    rc.Param = Param;
    rc.Clear();
    std::int64_t grabados = 0;
    for (const std::string& numero : numeros) {
      // GrabarPDF returns an empty string when it stores nothing, so only non-empty results are
      // counted.
      if (!rc.GrabarPDF(talonario, tipo, numero, *informe).empty()) ++grabados;
    }
    // An electronic voucher without its CAE has no PDF yet.
    if (grabados == 0) {
      // Only a batch where nothing was saved fails. A partial batch succeeds and reports both
      // counts so the caller can compare them.
      throw BadRequest("GetGral: ningún PDF grabado de " + std::to_string(numeros.size()) +
                       " comprobantes (sin CAE o sin carpeta de PDF)");
    }
    SendJson(ctx, Json{{"tipo_comprobante", tipo},
                       {"talonario", talonario},
                       {"comprobantes", numeros.size()},
                       {"pdf_grabados", grabados}});
  }

  // Only /cae_comprobante is handled; other paths get the null reply. A false from CaeComprobante
  // becomes the HttpError built by ErrorLog.
  void PostGral(Context& ctx) {
    try {
      if (FullPath != "/cae_comprobante") return SendJson(ctx, nullptr);
      if (!CaeComprobante(StrJson)) throw ErrorLog(*this);
      ctx.Json(200, Json{{"message", "Método " + Path + " ok"}});
    } catch (const HttpError&) {
      throw;
    } catch (const std::exception& e) {
      throw BadRequest(std::string("PostGral: ") + e.what());
    }
  }

  void DeleteGral(Context& ctx) {
    try {
      // Deleting a task needs both the :id route and a supervisor user; anything else goes to
      // NoSoportado.
      if (FullPath != "/tarea2plano/:id" || !EsSupervisor(Usuario)) {
        NoSoportado(Path);
      }
      const std::string id = ctx.Param("id");
      // A finished run is history; only one left open (which blocks new runs) goes.
      const std::int64_t borradas = Conn->EjecutarSQL(
          "delete from OVGateDB_Tarea2Plano where guid = ? and estado <> 'Finalizado'", {id});
      // Zero deleted rows means the guid is unknown or the task is already Finalizado. Both cases
      // give the same error.
      if (borradas == 0) throw BadRequest("Tarea " + id + " inexistente o finalizada");
      ctx.Json(200, Json{{"mensaje", "Proceso correcto"}});
    } catch (const HttpError&) {
      throw;
    } catch (const std::exception& e) {
      throw BadRequest(std::string("DeleteGral: ") + e.what());
    }
  }
};

}  // namespace

// Every GET path must match a branch of GetGral, or it gets the null reply.
void RoutesGral(RouteGroup& group) {
  group.GET("/config/smtp", Bind(&RestGral::GetGral));
  group.GET("/generar_pdf_comprobante", Bind(&RestGral::GetGral));
  group.GET("/test/:id", Bind(&RestGral::GetGral));
  group.GET("/tarea2plano", Bind(&RestGral::GetGral));
  group.GET("/tarea2plano/:id", Bind(&RestGral::GetGral));
  group.POST("/cae_comprobante", Bind(&RestGral::PostGral));
  group.DELETE("/tarea2plano/:id", Bind(&RestGral::DeleteGral));
}

}  // namespace ov::rest
