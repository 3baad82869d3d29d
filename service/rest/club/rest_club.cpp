// The club membership routes: the route table and the POST, PUT and DELETE handlers.
#include "service/rest/club/rest_club.h"

#include <spdlog/spdlog.h>

#include <functional>
#include <map>
#include <stdexcept>

#include "helper/helper_json.h"
#include "helper/helper_utils.h"
#include "helper/text_case.h"
#include "service/http/json_reply.h"
#include "service/rest/club/club_lecturas.h"
#include "service/rest/lista_paginada.h"
#include "service/rest/route_util.h"
#include "service/rest/routes.h"

namespace ov::rest {

namespace {

using helper::Value;

// The success text of a route: on the path /club/rol it reads "Método /club/rol ok".
std::string Mensaje(const RestBase& rb) { return "Método " + rb.Path + " ok"; }

// A false result throws the context's error entries as ErrorLog; true answers 200 with {"message":
// ...}.
void ReplyMessage(Context& ctx, const RestClub& rc, bool ok) {
  if (!ok) throw ErrorLog(rc);
  ctx.Reply(200, kJson, EncodeJson(nlohmann::json{{"message", Mensaje(rc)}}));
}

// Builds the club's context, runs `work`, and turns any failure into the handler's reply;
// the context (and the connection it still holds) goes when the handler returns.
template <class F>
void Atender(Context& ctx, const char* handler, F&& work) {
  // A fresh context per request. An Init failure is raised as BadRequest with Init's message
  // before any work runs.
  RestClub rc;
  try {
    if (const Status st = rc.Init(ctx); !st.ok()) throw BadRequest(st.message());
    work(rc);
  } catch (const HttpError&) {
    throw;
  } catch (const std::exception& e) {
    SPDLOG_ERROR("stacktrace from panic: \n{}: {}", handler, e.what());
    throw BadRequest(std::string(handler) + ": " + e.what());
  }
}

// " AND x IN (?, …)" of the non-empty codes; nothing when there is none.
template <class T>
void CondicionEn(ListaPaginada& l, const char* columna, const std::vector<T>& items,
                 std::string T::*campo) {
  // Only non-empty codes count. Codes "A", "" and "B" give " AND gva14.cod_client IN (?, ?)" with
  // arguments A and B; when all are empty, no filter is added.
  std::vector<Value> codigos;
  for (const T& item : items) {
    if (!(item.*campo).empty()) codigos.emplace_back(item.*campo);
  }
  if (codigos.empty()) return;
  std::string in = std::string(" AND ") + columna + " IN (";
  // The first placeholder has no comma; each later one is preceded by ", ".
  for (std::size_t i = 0; i < codigos.size(); ++i) in += i ? ", ?" : "?";
  l.Condicion(in + ")", std::move(codigos));
}

// True when answered; false when the body is not a selection (the unmatched reply follows).
bool ConsultaPeriodoResumen(Context& ctx, RestClub& rc) {
  // A body that does not parse or decode answers false. DespacharPost then finds this path in none
  // of its tables, so it ends as an unknown method.
  SeleccionCuotasClub req;
  try {
    tango::DecodeFields(req, nlohmann::json::parse(rc.StrJson));
  } catch (const std::exception&) {
    return false;
  }
  ListaPaginada l;
  // The empty condition carries only the period's argument, because the statement's
  // "CuotaSocio.Periodo = ?" comes before the %s of the conditions. The arguments must follow the
  // placeholders' order.
  l.Condicion("", {req.periodo});
  if (req.cuota > 0) l.Condicion(" AND CuotaSocio.Cuota = ?", {req.cuota});
  if (!req.estado.empty()) l.Condicion(" AND CuotaSocio.Estado = ?", {req.estado});
  CondicionEn(l, "gva14.cod_client", req.clientes, &CodigoCliente::codigo_cliente);
  CondicionEn(l, "gva14.cod_vended", req.vendedores, &VendedorCodigoClub::codigo_vendedor);
  // CondicionDeuda's text is added with no arguments of its own.
  l.Condicion(CondicionDeuda(req.opcion_deuda));
  // An id_tipo_socio of 0 or below, like a cuota of 0, selects every member type.
  if (req.id_tipo_socio > 0) l.Condicion(" AND ad.TipoSocio = ?", {req.id_tipo_socio});
  // The first %s takes the active-client condition and the second the joined conditions. Rows are
  // grouped per member, period, fee and state, summing Importe and taking the latest due date.
  const std::string sql = RellenarSql(
      "select periodo = CuotaSocio.Periodo, cuota = CuotaSocio.Cuota, estado = CuotaSocio.Estado, "
      "codigo_cliente = CuotaSocio.cod_client, nombre_cliente = gva14.razon_soci, "
      "e_mail = gva14.e_mail, fecha_vencimiento = max(CuotaSocio.F_Vencimiento), "
      "total = sum(CuotaSocio.Importe), codigo_vendedor = gva14.cod_vended, "
      "nombre_vendedor = gva23.nombre_ven from CuotaSocio inner join gva14 on gva14.cod_client "
      "= CuotaSocio.cod_client left join gva23 on gva23.cod_vended = gva14.cod_vended left join "
      "ClientesAD ad on ad.Codigo = gva14.cod_client where %s and CuotaSocio.Periodo = ?%s "
      "group by CuotaSocio.Periodo, CuotaSocio.Cuota, CuotaSocio.Estado, CuotaSocio.cod_client, "
      "gva14.razon_soci, gva14.e_mail, gva14.cod_vended, gva23.nombre_ven order by "
      "CuotaSocio.cod_client, gva14.razon_soci, CuotaSocio.Periodo, CuotaSocio.Cuota",
      {kClienteActivo, l.Condiciones()});
  // The whole summary is sent as one list through the context's SendJson.
  rc.SendJson(ctx, LeerLista(rc, sql, 0, l.Args()));
  return true;
}

// Order matters: the summary comes first, then the routes with their own replies, then the
// plain-message table, and NoSoportado for anything else. The tables are static and built on the
// first call. Their lambdas keep no request state and act only on the context passed in.
void DespacharPost(Context& ctx, RestClub& rc) {
  const std::string& p = rc.Path;
  using Op = std::function<bool(RestClub&)>;
  // Operations that answer only ok or not: true gives the message reply, false the error entries.
  static const std::map<std::string, Op> mensajes = {
      {"/club/tipo_cuota", [](RestClub& r) { return r.GrabarTipoCuota(r.StrJson); }},
      {"/club/tipo_socio", [](RestClub& r) { return r.GrabarMaestro("TipoSocio", r.StrJson); }},
      {"/club/estado_civil", [](RestClub& r) { return r.GrabarMaestro("EstadoCivil", r.StrJson); }},
      {"/club/nacionalidad",
       [](RestClub& r) { return r.GrabarMaestro("Nacionalidad", r.StrJson); }},
      {"/club/profesion", [](RestClub& r) { return r.GrabarMaestro("Profesion", r.StrJson); }},
      {"/club/ubicacion", [](RestClub& r) { return r.GrabarMaestro("Ubicacion", r.StrJson); }},
      {"/club/tipo_tramo", [](RestClub& r) { return r.GrabarTipoTramo(r.StrJson); }},
      {"/club/cliente_adicional", [](RestClub& r) { return r.GrabarClienteAdicional(r.StrJson); }},
      {"/club/cliente_concepto", [](RestClub& r) { return r.GrabarClienteConcepto(r.StrJson); }},
      {"/club/cliente_tramo", [](RestClub& r) { return r.GrabarClienteTramo(r.StrJson, false); }},
      {"/club/generar_cuotas", [](RestClub& r) { return r.GenerarCuotas(r.StrJson); }},
      {"/club/parametros", [](RestClub& r) { return r.GrabarParametros(r.StrJson); }},
      {"/club/rol", [](RestClub& r) { return r.GrabarRol(r.StrJson); }},
      {"/club/plantilla", [](RestClub& r) { return r.GrabarPlantilla(r.StrJson); }},
      {"/club/cobrador", [](RestClub& r) { return r.GrabarCobrador(r.StrJson); }},
      {"/club/borrar_periodo_pendiente",
       [](RestClub& r) { return r.BorrarPeriodoPendiente(r.StrJson); }},
      {"/club/consulta_cae", [](RestClub& r) { return r.ConsultaCae(r.StrJson); }},
      {"/club/cae_factura", [](RestClub& r) { return r.CaeFactura(r.StrJson); }},
      {"/club/comprobante_email", [](RestClub& r) { return r.ComprobanteEmail(r.StrJson); }},
  };
  if (p == "/club/consulta_periodo_resumen" && ConsultaPeriodoResumen(ctx, rc)) return;
  using Bytes = std::function<std::optional<std::string>(RestClub&)>;
  // Operations that build their own reply: nullopt sends the error entries, and a value is sent
  // unchanged as the 200 body.
  static const std::map<std::string, Bytes> respuestas = {
      {"/club/cobro_cuotas", [](RestClub& r) { return r.GrabarCobroCuotas(r.StrJson); }},
      {"/club/cambio_tipo_socio", [](RestClub& r) { return r.CambioTipoSocio(r.StrJson); }},
      {"/club/consulta_cae_comprobante",
       [](RestClub& r) { return r.ConsultaCaeComprobante(r.StrJson); }},
      {"/club/ultimo_comprobante_autorizado",
       [](RestClub& r) { return r.UltimoComprobanteAutorizado(r.StrJson); }},
      {"/club/mercadopago/qr",
       [](RestClub& r) {
         // The QR order reads Bjson, not StrJson, and points its notifications at the QR route,
         // which the route table serves with HandleClubMercadoPago.
         return r.GenerarQRMercadopago(r.Bjson, "ClubParam", "/club/mercadopago/notification/qr");
       }},
  };
  // A path found here never reaches the checks below it.
  if (const auto it = respuestas.find(p); it != respuestas.end()) {
    const auto reply = it->second(rc);
    if (!reply) throw ErrorLog(rc);
    return ctx.Reply(200, kJson, *reply);
  }
  // Like a message reply, plus "advertencias" only when the annulment left some.
  if (p == "/club/anular_cuota_paga") {
    if (!rc.AnularCuotaPaga(rc.StrJson)) throw ErrorLog(rc);
    nlohmann::json j{{"message", Mensaje(rc)}};
    if (!rc.Advertencias.empty()) j["advertencias"] = rc.Advertencias;
    return ctx.Reply(200, kJson, EncodeJson(j));
  }
  if (p == "/club/generar_cobro_electronico") {
    return ReplyMessage(ctx, rc, rc.GenerarCobroElectronico(rc.StrJson));
  }
  // cupon_email and cobro_electronico answer like the reply table above.
  if (p == "/club/cupon_email") {
    const auto reply = rc.CuponEmail(rc.StrJson);
    if (!reply) throw ErrorLog(rc);
    return ctx.Reply(200, kJson, *reply);
  }
  if (p == "/club/cobro_electronico") {
    const auto reply = rc.CobroElectronico(rc.StrJson);
    if (!reply) throw ErrorLog(rc);
    return ctx.Reply(200, kJson, *reply);
  }
  if (const auto it = mensajes.find(p); it != mensajes.end()) {
    return ReplyMessage(ctx, rc, it->second(rc));
  }
  NoSoportado(p);
}

// Only the supervisor or a user whose club role has full access removes paired devices.
bool PuedeBorrarDispositivo(RestClub& rc) {
  // Uppercased so the supervisor matches in any ASCII case. The count compares it with
  // upper(Usuario), so stored codes match the same way.
  const std::string usuario = helper::AsciiUpper(rc.Usuario);
  if (usuario == "SUPERVISOR") return true;
  // Reads the club's role tables directly, by the same names as kTablasClub; any full-access role
  // the user holds allows the delete.
  return rc.Conn->CountIsPositive(
      "select count(*) as TT from ClubRoles r inner join ClubRolesUsuario u on u.IdRol = r.IdRol "
      "where upper(u.Usuario) = ? and r.AccesoTotal = 1",
      {usuario});
}

// The refusal and a missing device raise runtime_error, which Atender turns into BadRequest with
// the handler's name before the text.
void BorrarDispositivo(Context& ctx, RestClub& rc) {
  if (!PuedeBorrarDispositivo(rc)) {
    throw std::runtime_error("El usuario no puede borrar dispositivos");
  }
  const std::string dic = Dic();
  // The delete reaches the device table in the database Dic() names. The "clubov." prefix limits
  // it to club devices, so an id without it deletes nothing and answers "El dispositivo no
  // existe".
  const std::int64_t n = rc.Conn->EjecutarSQL(
      "delete " + dic + ".dbo.OVGateDB_Device where id like 'clubov.%' and id = ?",
      {ctx.Param("id")});
  if (n == 0) throw std::runtime_error("El dispositivo no existe");
  ctx.Reply(200, kJson,
            EncodeJson(nlohmann::json{{"mensaje", "El dispositivo se borró correctamente"}}));
}

// Dispatches on FullPath, the matched pattern with its ":" parameters, e.g. "/club/rol/:id"; the
// values come from ctx.Param. An unknown pattern is reported by its actual Path.
void DespacharDelete(Context& ctx, RestClub& rc) {
  const std::string& ruta = rc.FullPath;
  using Op = std::function<bool(RestClub&, Context&)>;
  // Builds the delete of one master table. The captured name is a string literal, so the pointer
  // stays valid inside the static map.
  const auto maestro = [](const char* nombre) -> Op {
    return [nombre](RestClub& r, Context& c) {
      return r.BorrarMaestro(nombre, helper::IntNum(c.Param("id")));
    };
  };
  static const std::map<std::string, Op> borrados = {
      {"/club/tipo_cuota/:id",
       [](RestClub& r, Context& c) { return r.BorrarTipoCuota(helper::IntNum(c.Param("id"))); }},
      {"/club/tipo_socio/:id", maestro("TipoSocio")},
      {"/club/estado_civil/:id", maestro("EstadoCivil")},
      {"/club/nacionalidad/:id", maestro("Nacionalidad")},
      {"/club/profesion/:id", maestro("Profesion")},
      {"/club/ubicacion/:id", maestro("Ubicacion")},
      {"/club/tipo_tramo/:id",
       [](RestClub& r, Context& c) { return r.BorrarTipoTramo(helper::IntNum(c.Param("id"))); }},
      {"/club/cliente_concepto/:codigo_cliente/:id_tipo_cuota",
       [](RestClub& r, Context& c) {
         return r.BorrarClienteConcepto(c.Param("codigo_cliente"),
                                        helper::IntNum(c.Param("id_tipo_cuota")));
       }},
      {"/club/cliente_tramo/:codigo_cliente/:id_tipo_tramo",
       [](RestClub& r, Context& c) {
         return r.BorrarClienteTramo(c.Param("codigo_cliente"),
                                     helper::IntNum(c.Param("id_tipo_tramo")));
       }},
      {"/club/cliente_periodo/:codigo_cliente/:periodo",
       [](RestClub& r, Context& c) {
         return r.BorrarClientePeriodo(c.Param("codigo_cliente"), c.Param("periodo"));
       }},
      {"/club/rol/:id",
       [](RestClub& r, Context& c) { return r.BorrarRol(helper::IntNum(c.Param("id"))); }},
      {"/club/plantilla/:id",
       [](RestClub& r, Context& c) { return r.BorrarPlantilla(c.Param("id")); }},
      {"/club/cobrador/:id",
       [](RestClub& r, Context& c) { return r.BorrarCobrador(c.Param("id")); }},
  };
  // The device is checked before the table because its reply carries "mensaje", not the "message"
  // of ReplyMessage.
  if (ruta == "/club/device/:id") return BorrarDispositivo(ctx, rc);
  if (const auto it = borrados.find(ruta); it != borrados.end()) {
    return ReplyMessage(ctx, rc, it->second(rc, ctx));
  }
  NoSoportado(rc.Path);
}

}  // namespace

// The handlers only pick the work; Atender owns the context and turns failures into replies.
void PostClub(Context& ctx) {
  Atender(ctx, "PostClub", [&](RestClub& rc) { DespacharPost(ctx, rc); });
}

void PutClub(Context& ctx) {
  Atender(ctx, "PutClub", [&](RestClub& rc) {
    // The only PUT route: it stores a member's tramo as a change (cambio true), where a POST of
    // the same path passes false.
    if (rc.Path != "/club/cliente_tramo") NoSoportado(rc.Path);
    ReplyMessage(ctx, rc, rc.GrabarClienteTramo(rc.StrJson, true));
  });
}

void DeleteClub(Context& ctx) {
  Atender(ctx, "DeleteClub", [&](RestClub& rc) { DespacharDelete(ctx, rc); });
}

// Rows whose operations are not here answer as an unknown method.
void ClubNoSoportado(Context& ctx) { NoSoportado(ctx.path()); }

// Each row names its handler by string, and RoutesClub resolves the names. A new PostClub, PutClub
// or DeleteClub row also needs a case in that dispatcher, whose unmatched paths answer as unknown
// methods.
const std::vector<FilaRuta>& TablaRutasClub() {
  static const std::vector<FilaRuta> filas = {
      {"POST", "/club/mercadopago/notification", "HandleClubMercadoPago"},
      {"POST", "/club/mercadopago/notification/qr", "HandleClubMercadoPago"},
      {"POST", "/club/mercadopago/qr", "PostClub"},
      {"GET", "/club/mercadopago/stores", "GetClubMercadoPago"},
      {"GET", "/club/mercadopago/pos", "GetClubMercadoPago"},
      {"GET", "/club/mercadopago/pos/:id", "GetClubMercadoPago"},
      {"GET", "/club/parametros", "GetClub"},
      {"POST", "/club/parametros", "PostClub"},
      {"GET", "/club/clientes", "GetClub"},
      {"GET", "/club/cliente", "GetClub"},
      {"GET", "/club/cuotas", "GetClub"},
      {"GET", "/club/maestros_adicional", "GetClub"},
      {"GET", "/club/cliente_adicional", "GetClub"},
      {"GET", "/club/cliente_concepto", "GetClub"},
      {"GET", "/club/cliente_tramo", "GetClub"},
      {"POST", "/club/generar_cuotas", "PostClub"},
      {"POST", "/club/anular_cuota_paga", "PostClub"},
      {"POST", "/club/cliente_tramo", "PostClub"},
      {"PUT", "/club/cliente_tramo", "PutClub"},
      {"DELETE", "/club/cliente_tramo/:codigo_cliente/:id_tipo_tramo", "DeleteClub"},
      {"POST", "/club/borrar_periodo_pendiente", "PostClub"},
      {"DELETE", "/club/cliente_periodo/:codigo_cliente/:periodo", "DeleteClub"},
      {"POST", "/club/cliente_concepto", "PostClub"},
      {"DELETE", "/club/cliente_concepto/:codigo_cliente/:id_tipo_cuota", "DeleteClub"},
      {"POST", "/club/cliente_adicional", "PostClub"},
      {"POST", "/club/cobro_cuotas", "PostClub"},
      {"GET", "/club/tipo_cuota", "GetClub"},
      {"GET", "/club/tipo_cuota/:id", "GetClub"},
      {"POST", "/club/tipo_cuota", "PostClub"},
      {"DELETE", "/club/tipo_cuota/:id", "DeleteClub"},
      {"GET", "/club/tipo_socio", "GetClub"},
      {"GET", "/club/tipo_socio/:id", "GetClub"},
      {"POST", "/club/tipo_socio", "PostClub"},
      {"DELETE", "/club/tipo_socio/:id", "DeleteClub"},
      {"GET", "/club/estado_civil", "GetClub"},
      {"GET", "/club/estado_civil/:id", "GetClub"},
      {"POST", "/club/estado_civil", "PostClub"},
      {"DELETE", "/club/estado_civil/:id", "DeleteClub"},
      {"GET", "/club/nacionalidad", "GetClub"},
      {"GET", "/club/nacionalidad/:id", "GetClub"},
      {"POST", "/club/nacionalidad", "PostClub"},
      {"DELETE", "/club/nacionalidad/:id", "DeleteClub"},
      {"GET", "/club/profesion", "GetClub"},
      {"GET", "/club/profesion/:id", "GetClub"},
      {"POST", "/club/profesion", "PostClub"},
      {"DELETE", "/club/profesion/:id", "DeleteClub"},
      {"GET", "/club/ubicacion", "GetClub"},
      {"GET", "/club/ubicacion/:id", "GetClub"},
      {"POST", "/club/ubicacion", "PostClub"},
      {"DELETE", "/club/ubicacion/:id", "DeleteClub"},
      {"GET", "/club/tipo_tramo", "GetClub"},
      {"GET", "/club/tipo_tramo/:id", "GetClub"},
      {"POST", "/club/tipo_tramo", "PostClub"},
      {"DELETE", "/club/tipo_tramo/:id", "DeleteClub"},
      {"POST", "/club/generar_cobro_electronico", "PostClub"},
      {"POST", "/club/cobro_electronico", "PostClub"},
      {"GET", "/club/consulta_periodo", "GetClub"},
      {"POST", "/club/consulta_periodo_resumen", "PostClub"},
      {"POST", "/club/cupon_email", "PostClub"},
      {"POST", "/club/cae_factura", "PostClub"},
      {"POST", "/club/consulta_cae", "PostClub"},
      {"POST", "/club/consulta_cae_comprobante", "PostClub"},
      {"POST", "/club/ultimo_comprobante_autorizado", "PostClub"},
      {"POST", "/club/comprobante_email", "PostClub"},
      {"POST", "/club/cambio_tipo_socio", "PostClub"},
      {"GET", "/club/consulta_comprobantes_sin_cae", "GetClub"},
      {"GET", "/club/consulta_comprobantes", "GetClub"},
      {"GET", "/club/pdf_comprobante", "GetClub"},
      {"GET", "/club/dashboard", "GetClub"},
      {"GET", "/club/liquidacion", "GetClub"},
      {"GET", "/club/liquidacion/:id", "GetClub"},
      {"GET", "/club/liquidacion_pendiente_vendedor/:id", "GetClub"},
      {"GET", "/club/roles", "GetClub"},
      {"GET", "/club/rol/:id", "GetClub"},
      {"GET", "/club/rol_usuario/:id", "GetClub"},
      {"POST", "/club/rol", "PostClub"},
      {"DELETE", "/club/rol/:id", "DeleteClub"},
      {"GET", "/club/plantillas", "GetClub"},
      {"GET", "/club/plantilla/:id", "GetClub"},
      {"GET", "/club/plantilla_socio/:id", "GetClub"},
      {"POST", "/club/plantilla", "PostClub"},
      {"DELETE", "/club/plantilla/:id", "DeleteClub"},
      {"GET", "/club/cobrador", "GetClub"},
      {"GET", "/club/cobrador/:id", "GetClub"},
      {"POST", "/club/cobrador", "PostClub"},
      {"DELETE", "/club/cobrador/:id", "DeleteClub"},
      {"GET", "/club/device", "GetClub"},
      {"DELETE", "/club/device/:id", "DeleteClub"},
  };
  // Static, so the table is built once and the returned reference stays valid for every caller.
  return filas;
}

void RoutesClub(RouteGroup& group) {
  // The names the rows use, mapped to their functions; "NoSoportado" serves rows whose operations
  // are not handled here.
  const std::map<std::string, Handler> handlers = {{"GetClub", GetClub},
                                                   {"PostClub", PostClub},
                                                   {"PutClub", PutClub},
                                                   {"DeleteClub", DeleteClub},
                                                   {"GetClubMercadoPago", GetClubMercadoPago},
                                                   {"HandleClubMercadoPago", HandleClubMercadoPago},
                                                   {"NoSoportado", ClubNoSoportado}};
  // Registers every row of the table on the group, with the handler its name resolves to.
  RegistrarFilas(group, TablaRutasClub(), handlers);
}

}  // namespace ov::rest
