// The water cooperative routes: the route table and the POST, PUT and DELETE handlers.
#include "service/rest/coop/rest_coop.h"

#include <spdlog/spdlog.h>

#include <functional>
#include <map>
#include <variant>

#include "helper/helper_utils.h"
#include "service/http/json_reply.h"
#include "service/rest/route_util.h"
#include "service/rest/routes.h"

namespace ov::rest {

namespace {

// What an operation answers: its JSON document (absent on failure) or a flag.
using Resultado = std::variant<std::optional<std::string>, bool>;
using Operacion = std::function<Resultado(RestCoop&, Context&)>;

// The ':id' route parameter as a number, for the operations keyed by an integer; the other
// operations take the parameter text as it stands.
std::int64_t Id(Context& c) { return helper::IntNum(c.Param("id")); }

// One table keyed by route pattern for POST, PUT and DELETE; rows that are not here (the
// unsupported charge route) answer "no soportado".
const std::map<std::string, Operacion>& Operaciones() {
  // Each key is the method, one space and the route pattern, the same text Despachar builds from
  // the request. POST /coop/conexion/adicional is routed to PostCoop by TablaRutasCoop but has no
  // key here, so it reaches NoSoportado. Each lambda returns either an optional document or a
  // flag, and the returned type picks the Resultado alternative.
  static const std::map<std::string, Operacion> t = {
      {"POST /coop/parametros", [](RestCoop& r, Context&) { return r.GrabarParametros(r.Bjson); }},
      {"POST /coop/conexion", [](RestCoop& r, Context&) { return r.GrabarConexion(r.Bjson); }},
      {"POST /coop/mercadopago/qr",
       [](RestCoop& r, Context&) -> Resultado {
         // Passes the settings table and the notification path that TablaRutasCoop sends to
         // HandleCoopMercadoPago, so notifications for these QR orders come back to the
         // cooperative's own handler.
         return r.GenerarQRMercadopago(r.Bjson, "OVCpParam", "/coop/mercadopago/notification/qr");
       }},
      {"POST /coop/conexion_excel",
       [](RestCoop& r, Context&) { return r.GrabarConexionExcel(r.Bjson); }},
      {"POST /coop/conexion/novedades",
       [](RestCoop& r, Context&) { return r.GrabarNovedadesConexion(r.Bjson); }},
      {"DELETE /coop/conexion/:id",
       [](RestCoop& r, Context& c) { return r.BorrarConexion(c.Param("id")); }},
      {"DELETE /coop/conexion/:id/adicional/:codigo",
       [](RestCoop& r, Context& c) {
         // Both the connection code and the article code are passed as route text, not parsed.
         return r.BorrarConexionAdicional(c.Param("id"), c.Param("codigo"));
       }},
      {"POST /coop/calculo", [](RestCoop& r, Context&) { return r.GrabarCalculo(r.Bjson); }},
      {"DELETE /coop/calculo/:id", [](RestCoop& r, Context& c) { return r.BorrarCalculo(Id(c)); }},
      {"POST /coop/motivo_reclamo",
       [](RestCoop& r, Context&) { return r.GrabarMotivoReclamo(r.Bjson); }},
      {"DELETE /coop/motivo_reclamo/:id",
       [](RestCoop& r, Context& c) { return r.BorrarMotivoReclamo(Id(c)); }},
      {"POST /coop/avisos_sms", [](RestCoop& r, Context&) { return r.GrabarAvisosSMS(r.Bjson); }},
      {"DELETE /coop/avisos_sms/:id",
       [](RestCoop& r, Context& c) { return r.BorrarAvisosSMS(c.Param("id")); }},
      {"POST /coop/medicion", [](RestCoop& r, Context&) { return r.GrabarMedicion(r.Bjson); }},
      {"POST /coop/medicion_excel",
       [](RestCoop& r, Context&) { return r.GrabarMedicionExcel(r.Bjson); }},
      {"POST /coop/periodo/asignar",
       [](RestCoop& r, Context&) { return r.AsignarPeriodo(r.Bjson); }},
      {"POST /coop/periodo/borrar", [](RestCoop& r, Context&) { return r.BorrarPeriodo(r.Bjson); }},
      {"DELETE /coop/medicion/:id",
       [](RestCoop& r, Context& c) { return r.BorrarMedicion(Id(c)); }},
      {"POST /coop/notificacion_corte",
       [](RestCoop& r, Context&) { return r.GrabarNotificacionCorte(r.Bjson); }},
      {"POST /coop/ultimo_aviso",
       [](RestCoop& r, Context&) { return r.GrabarUltimoAviso(r.Bjson); }},
      {"POST /coop/plantilla", [](RestCoop& r, Context&) { return r.GrabarPlantilla(r.Bjson); }},
      {"DELETE /coop/plantilla/:id",
       [](RestCoop& r, Context& c) { return r.BorrarPlantilla(c.Param("id")); }},
      {"POST /coop/generar_cobro_electronico",
       [](RestCoop& r, Context&) { return r.GenerarCobroElectronico(r.Bjson); }},
      {"POST /coop/cobro_electronico",
       [](RestCoop& r, Context&) { return r.CobroElectronico(r.Bjson); }},
      {"POST /coop/avisos_email", [](RestCoop& r, Context&) { return r.AvisosEmail(r.Bjson); }},
      {"POST /coop/listar_avisos_sms",
       [](RestCoop& r, Context&) { return r.ListarAvisosSMS(r.Bjson); }},
      {"POST /coop/enviar_avisos_sms",
       [](RestCoop& r, Context&) { return r.EnviarAvisosSMS(r.Bjson); }},
      {"POST /coop/reclamo", [](RestCoop& r, Context&) { return r.GrabarReclamo(r.Bjson); }},
      {"DELETE /coop/reclamo/:id", [](RestCoop& r, Context& c) { return r.BorrarReclamo(Id(c)); }},
      {"POST /coop/rol", [](RestCoop& r, Context&) { return r.GrabarRol(r.Bjson); }},
      {"DELETE /coop/rol/:id", [](RestCoop& r, Context& c) { return r.BorrarRol(Id(c)); }},
      {"POST /coop/medidor", [](RestCoop& r, Context&) { return r.GrabarMedidor(r.Bjson); }},
      {"POST /coop/medidor/puntos",
       [](RestCoop& r, Context&) { return r.GrabarMedidorPuntos(r.Bjson); }},
      {"DELETE /coop/medidor/:id",
       [](RestCoop& r, Context& c) { return r.BorrarMedidor(c.Param("id")); }},
      {"DELETE /coop/medidor/puntos/:id",
       [](RestCoop& r, Context& c) { return r.BorrarMedidorPuntos(c.Param("id")); }},
      // Billing, annulment, counter collection, voucher PDFs and CAE.
      {"POST /coop/comprobantes",
       [](RestCoop& r, Context&) { return r.GrabarComprobantes(r.Bjson); }},
      {"POST /coop/cobranza", [](RestCoop& r, Context&) { return r.Cobranza(r.Bjson); }},
      {"POST /coop/comprobantes/pdf",
       [](RestCoop& r, Context&) { return r.ComprobantePdf(r.Bjson, false); }},
      {"POST /coop/comprobantes/print",
       [](RestCoop& r, Context&) { return r.ComprobantePdf(r.Bjson, true); }},
      {"POST /coop/comprobantes/email",
       [](RestCoop& r, Context&) { return r.ComprobanteEmail(r.Bjson); }},
      {"POST /coop/consulta_cae", [](RestCoop& r, Context&) { return r.ConsultaCae(r.Bjson); }},
      {"POST /coop/consulta_cae_comprobante",
       [](RestCoop& r, Context&) { return r.ConsultaCaeComprobante(r.Bjson); }},
      {"POST /coop/cae_factura", [](RestCoop& r, Context&) { return r.CaeFactura(r.Bjson); }},
      {"POST /coop/ultimo_comprobante_autorizado",
       [](RestCoop& r, Context&) { return r.UltimoComprobanteAutorizado(r.Bjson); }},
      {"POST /coop/comprobantes/anular",
       [](RestCoop& r, Context&) { return r.AnularComprobantes(r.Bjson); }},
      {"POST /coop/comprobantes/revertir",
       [](RestCoop& r, Context&) { return r.RevertirComprobantes(r.Bjson); }},
  };
  // A function-local static, built once on first use and then shared by every request.
  return t;
}

// Shared by PostCoop and DeleteCoop. One RestCoop per request is initialised from the context,
// looks up its operation by method and pattern, runs it and turns the result into the reply.
// handler names the entry point in logs and error texts.
void Despachar(Context& ctx, const char* handler) {
  RestCoop rc;
  try {
    // An Init failure becomes a BadRequest with Init's message, before any lookup.
    if (const Status st = rc.Init(ctx); !st.ok()) throw BadRequest(st.message());
    // For a DELETE on /coop/reclamo/:id the key is "DELETE /coop/reclamo/:id", which runs
    // BorrarReclamo with the parsed id.
    const auto it = Operaciones().find(std::string(ctx.method()) + " " + rc.FullPath);
    // A key with no entry goes to NoSoportado with rc.Path.
    if (it == Operaciones().end()) NoSoportado(rc.Path);
    // Operations read their body from rc.Bjson and their path parameters from ctx.
    const Resultado r = it->second(rc, ctx);
    // For the document alternative, an empty optional means the operation failed and its logged
    // entries go out through ErrorLog. Otherwise the document is sent as the 200 body as it
    // stands, and the return skips the flag branch.
    if (const auto* doc = std::get_if<std::optional<std::string>>(&r)) {
      if (!*doc) throw ErrorLog(rc);
      return ctx.Reply(200, kJson, **doc);
    }
    // For the flag alternative, false fails through ErrorLog the same way, and true answers a
    // fixed message object naming rc.Path.
    if (!std::get<bool>(r)) throw ErrorLog(rc);
    ctx.Reply(200, kJson, EncodeJson(nlohmann::json{{"message", "Método " + rc.Path + " ok"}}));
  } catch (const HttpError&) {
    // Errors already of type HttpError pass through unchanged, keeping their own status and text.
    throw;
  } catch (const std::exception& e) {
    // Any other std::exception is logged with the handler name and turned into a BadRequest whose
    // text starts with that name, as in "PostCoop: " followed by the exception's message.
    SPDLOG_ERROR("{}: {}", handler, e.what());
    throw BadRequest(std::string(handler) + ": " + e.what());
  }
}

}  // namespace

// The route table sends POST and PUT rows here. The method is part of the lookup key and the
// operation table holds only POST and DELETE keys, so a PUT reaches NoSoportado.
void PostCoop(Context& ctx) { Despachar(ctx, "PostCoop"); }
// Serves the DELETE rows; their lambdas read the route's parameters from the context.
void DeleteCoop(Context& ctx) { Despachar(ctx, "DeleteCoop"); }

// Each row gives a method, a pattern and the name of the handler that serves it, and RoutesCoop
// turns the names into functions. Both notification paths share HandleCoopMercadoPago. GET rows go
// to GetCoop or GetCoopMercadoPago, which Despachar's operation table does not cover.
const std::vector<FilaRuta>& TablaRutasCoop() {
  static const std::vector<FilaRuta> filas = {
      {"POST", "/coop/mercadopago/notification", "HandleCoopMercadoPago"},
      {"POST", "/coop/mercadopago/notification/qr", "HandleCoopMercadoPago"},
      {"POST", "/coop/mercadopago/qr", "PostCoop"},
      {"GET", "/coop/mercadopago/stores", "GetCoopMercadoPago"},
      {"GET", "/coop/mercadopago/pos", "GetCoopMercadoPago"},
      {"GET", "/coop/mercadopago/pos/:id", "GetCoopMercadoPago"},
      {"GET", "/coop/parametros", "GetCoop"},
      {"POST", "/coop/parametros", "PostCoop"},
      {"GET", "/coop/conexion", "GetCoop"},
      {"GET", "/coop/conexion/:id", "GetCoop"},
      {"GET", "/coop/conexion/adicional", "GetCoop"},
      {"POST", "/coop/conexion", "PostCoop"},
      {"POST", "/coop/conexion_excel", "PostCoop"},
      {"POST", "/coop/conexion/novedades", "PostCoop"},
      {"DELETE", "/coop/conexion/:id", "DeleteCoop"},
      {"POST", "/coop/conexion/adicional", "PostCoop"},
      {"PUT", "/coop/conexion/adicional", "PostCoop"},
      {"DELETE", "/coop/conexion/:id/adicional/:codigo", "DeleteCoop"},
      {"GET", "/coop/cliente", "GetCoop"},
      {"GET", "/coop/cliente/:id", "GetCoop"},
      {"GET", "/coop/calculo", "GetCoop"},
      {"GET", "/coop/calculo/:id", "GetCoop"},
      {"POST", "/coop/calculo", "PostCoop"},
      {"DELETE", "/coop/calculo/:id", "DeleteCoop"},
      {"GET", "/coop/motivo_reclamo", "GetCoop"},
      {"GET", "/coop/motivo_reclamo/:id", "GetCoop"},
      {"POST", "/coop/motivo_reclamo", "PostCoop"},
      {"DELETE", "/coop/motivo_reclamo/:id", "DeleteCoop"},
      {"GET", "/coop/avisos_sms", "GetCoop"},
      {"GET", "/coop/avisos_sms/:id", "GetCoop"},
      {"POST", "/coop/avisos_sms", "PostCoop"},
      {"DELETE", "/coop/avisos_sms/:id", "DeleteCoop"},
      {"GET", "/coop/medicion", "GetCoop"},
      {"GET", "/coop/medicion/:id", "GetCoop"},
      {"GET", "/coop/ultima_medicion/:id", "GetCoop"},
      {"POST", "/coop/medicion", "PostCoop"},
      {"POST", "/coop/medicion_excel", "PostCoop"},
      {"POST", "/coop/periodo/asignar", "PostCoop"},
      {"POST", "/coop/periodo/borrar", "PostCoop"},
      {"DELETE", "/coop/medicion/:id", "DeleteCoop"},
      {"GET", "/coop/pdf_recibo", "GetCoop"},
      {"GET", "/coop/pdf_comprobante", "GetCoop"},
      {"GET", "/coop/consulta_comprobantes", "GetCoop"},
      {"GET", "/coop/consulta_comprobantes_sin_cae", "GetCoop"},
      {"GET", "/coop/cuenta_corriente", "GetCoop"},
      {"GET", "/coop/iva_cobrado", "GetCoop"},
      {"POST", "/coop/comprobantes", "PostCoop"},
      {"POST", "/coop/cae_factura", "PostCoop"},
      {"POST", "/coop/consulta_cae", "PostCoop"},
      {"POST", "/coop/consulta_cae_comprobante", "PostCoop"},
      {"POST", "/coop/ultimo_comprobante_autorizado", "PostCoop"},
      {"POST", "/coop/comprobantes/email", "PostCoop"},
      {"POST", "/coop/comprobantes/print", "PostCoop"},
      {"POST", "/coop/comprobantes/pdf", "PostCoop"},
      {"POST", "/coop/comprobantes/anular", "PostCoop"},
      {"POST", "/coop/comprobantes/revertir", "PostCoop"},
      {"POST", "/coop/cobranza", "PostCoop"},
      {"GET", "/coop/notificacion_corte", "GetCoop"},
      {"GET", "/coop/notificacion_corte/resumen", "GetCoop"},
      {"GET", "/coop/notificacion_corte/resumen_periodo", "GetCoop"},
      {"POST", "/coop/notificacion_corte", "PostCoop"},
      {"GET", "/coop/ultimo_aviso", "GetCoop"},
      {"GET", "/coop/ultimo_aviso/resumen", "GetCoop"},
      {"GET", "/coop/ultimo_aviso/resumen_periodo", "GetCoop"},
      {"POST", "/coop/ultimo_aviso", "PostCoop"},
      {"POST", "/coop/avisos_email", "PostCoop"},
      {"POST", "/coop/listar_avisos_sms", "PostCoop"},
      {"POST", "/coop/enviar_avisos_sms", "PostCoop"},
      {"POST", "/coop/generar_cobro_electronico", "PostCoop"},
      {"POST", "/coop/cobro_electronico", "PostCoop"},
      {"GET", "/coop/plantilla", "GetCoop"},
      {"GET", "/coop/plantilla/:id", "GetCoop"},
      {"POST", "/coop/plantilla", "PostCoop"},
      {"DELETE", "/coop/plantilla/:id", "DeleteCoop"},
      {"GET", "/coop/reclamo", "GetCoop"},
      {"GET", "/coop/reclamo/:id", "GetCoop"},
      {"POST", "/coop/reclamo", "PostCoop"},
      {"DELETE", "/coop/reclamo/:id", "DeleteCoop"},
      {"GET", "/coop/roles", "GetCoop"},
      {"GET", "/coop/rol/:id", "GetCoop"},
      {"GET", "/coop/rol_usuario/:id", "GetCoop"},
      {"POST", "/coop/rol", "PostCoop"},
      {"DELETE", "/coop/rol/:id", "DeleteCoop"},
      {"GET", "/coop/medidor", "GetCoop"},
      {"GET", "/coop/medidor/:id", "GetCoop"},
      {"GET", "/coop/medidor/conexiones", "GetCoop"},
      {"GET", "/coop/medidor/ultimas_mediciones", "GetCoop"},
      {"GET", "/coop/medidor/parametros", "GetCoop"},
      {"GET", "/coop/medidor/cuenta_corriente", "GetCoop"},
      {"GET", "/coop/medidor/puntos", "GetCoop"},
      {"GET", "/coop/medidor/puntos/:id", "GetCoop"},
      {"POST", "/coop/medidor", "PostCoop"},
      {"POST", "/coop/medidor/puntos", "PostCoop"},
      {"DELETE", "/coop/medidor/:id", "DeleteCoop"},
      {"DELETE", "/coop/medidor/puntos/:id", "DeleteCoop"},
  };
  // Same static lifetime as the operation table; the rows are read when RoutesCoop registers them.
  return filas;
}

// Registers every row of the cooperative's table on group.
void RoutesCoop(RouteGroup& group) {
  // Built on each call, with exactly the five handler names the table uses, so every row's name
  // finds its function here.
  const std::map<std::string, Handler> handlers = {{"GetCoop", GetCoop},
                                                   {"PostCoop", PostCoop},
                                                   {"DeleteCoop", DeleteCoop},
                                                   {"HandleCoopMercadoPago", HandleCoopMercadoPago},
                                                   {"GetCoopMercadoPago", GetCoopMercadoPago}};
  // RegistrarFilas pairs each row with the function that its name selects in handlers.
  RegistrarFilas(group, TablaRutasCoop(), handlers);
}

}  // namespace ov::rest
