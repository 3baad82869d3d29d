// GetCoop: the cooperative's read routes.
#include <spdlog/spdlog.h>

#include <map>
#include <stdexcept>

#include "helper/helper_files.h"
#include "helper/helper_json.h"
#include "helper/helper_utils.h"
#include "helper/text_case.h"
#include "service/http/json_reply.h"
#include "service/rest/club/club_lecturas.h"
#include "service/rest/coop/rest_coop.h"
#include "service/rest/lista_paginada.h"
#include "service/rest/queries.h"
#include "service/rest/route_util.h"

namespace ov::rest {

using helper::DateTime;
using helper::Value;
using Json = nlohmann::json;

namespace {

// Answers the cooperative's GET routes: it maps the request path to one member, and each member
// builds its SQL from query-string keys and sends the JSON result through `rc_` and `ctx_`.
class LecturaCoop {
 public:
  // `pagina_` is built from `rc` here, so `rc` must already be initialised; GetCoop calls Init
  // before constructing this.
  LecturaCoop(Context& ctx, RestCoop& rc) : ctx_(ctx), rc_(rc), pagina_(rc) {}

  void Atender() {
    using Lectura = void (LecturaCoop::*)();
    // Keys are route patterns, with `:id` standing for the variable segment; the lookup is an
    // exact match against them, and the concrete id is read separately through Id().
    static const std::map<std::string, Lectura> rutas = {
        {"/coop/iva_cobrado", &LecturaCoop::IvaCobrado},
        {"/coop/medidor/puntos", &LecturaCoop::Puntos},
        {"/coop/medidor/puntos/:id", &LecturaCoop::PuntosId},
        {"/coop/medidor/cuenta_corriente", &LecturaCoop::MedidorCuentaCorriente},
        {"/coop/medidor/parametros", &LecturaCoop::MedidorParametros},
        {"/coop/medidor/conexiones", &LecturaCoop::MedidorConexiones},
        {"/coop/medidor/ultimas_mediciones", &LecturaCoop::MedidorUltimasMediciones},
        {"/coop/medidor", &LecturaCoop::Medidores},
        {"/coop/medidor/:id", &LecturaCoop::Medidor},
        {"/coop/parametros", &LecturaCoop::Parametros},
        {"/coop/roles", &LecturaCoop::Roles},
        {"/coop/rol/:id", &LecturaCoop::Rol},
        {"/coop/rol_usuario/:id", &LecturaCoop::RolUsuario},
        {"/coop/plantilla", &LecturaCoop::Plantillas},
        {"/coop/plantilla/:id", &LecturaCoop::Plantilla},
        {"/coop/conexion", &LecturaCoop::Conexiones},
        {"/coop/conexion/:id", &LecturaCoop::Conexion},
        {"/coop/conexion/adicional", &LecturaCoop::ConexionAdicional},
        {"/coop/avisos_sms", &LecturaCoop::AvisosSms},
        {"/coop/avisos_sms/:id", &LecturaCoop::AvisoSms},
        {"/coop/motivo_reclamo", &LecturaCoop::MotivosReclamo},
        {"/coop/motivo_reclamo/:id", &LecturaCoop::MotivoReclamo},
        {"/coop/reclamo", &LecturaCoop::Reclamos},
        {"/coop/reclamo/:id", &LecturaCoop::Reclamo},
        {"/coop/calculo", &LecturaCoop::Calculos},
        {"/coop/calculo/:id", &LecturaCoop::Calculo},
        {"/coop/medicion", &LecturaCoop::Mediciones},
        {"/coop/medicion/:id", &LecturaCoop::Medicion},
        {"/coop/ultima_medicion/:id", &LecturaCoop::UltimaMedicion},
        {"/coop/ultimo_aviso", &LecturaCoop::UltimoAviso},
        {"/coop/ultimo_aviso/resumen", &LecturaCoop::UltimoAvisoResumen},
        {"/coop/ultimo_aviso/resumen_periodo", &LecturaCoop::UltimoAvisoResumenPeriodo},
        {"/coop/notificacion_corte", &LecturaCoop::NotificacionCorte},
        {"/coop/notificacion_corte/resumen", &LecturaCoop::NotificacionCorteResumen},
        {"/coop/notificacion_corte/resumen_periodo", &LecturaCoop::NotificacionCorteResumenPeriodo},
        {"/coop/consulta_comprobantes_sin_cae", &LecturaCoop::ComprobantesSinCae},
        {"/coop/consulta_comprobantes", &LecturaCoop::ConsultaComprobantes},
        {"/coop/pdf_comprobante", &LecturaCoop::PdfComprobante},
        {"/coop/pdf_recibo", &LecturaCoop::PdfRecibo},
        {"/coop/cuenta_corriente", &LecturaCoop::CuentaCorriente},
        {"/coop/cliente", &LecturaCoop::Clientes},
        {"/coop/cliente/:id", &LecturaCoop::Cliente},
    };
    if (const auto it = rutas.find(rc_.FullPath); it != rutas.end()) {
      return (this->*(it->second))();
    }
    // A path with no entry gets an empty JSON array with the normal reply, not an error status.
    Send(Json::array());
  }

 private:
  // A missing query-string key reads as the empty string, so callers test emptiness rather than
  // presence.
  std::string Q(const std::string& key) const { return rc_.GetValueParam(key, ""); }
  // Empty gives `def`, otherwise IntNum of the text. For example N("estado", -1) with no key
  // answers -1, which lets "0" still count as a real filter value.
  std::int64_t N(const std::string& key, std::int64_t def = 0) const {
    const std::string v = Q(key);
    return v.empty() ? def : helper::IntNum(v);
  }
  std::string Id() const { return ctx_.Param("id"); }
  // The whole `queryCoop` set is parsed on every call; a parse error or an unknown name throws
  // runtime_error, which GetCoop turns into a BadRequest.
  static std::string Consulta(const std::string& nombre) {
    auto set = ParseQueries(queryCoop);
    if (!set) throw std::runtime_error(set.error());
    const auto it = set->find(nombre);
    if (it == set->end()) throw std::runtime_error("could not to find query " + nombre);
    return it->second;
  }
  // A negative `size` means the page size taken from the request; any other value, including 0, is
  // passed through unchanged.
  Json Lista(const std::string& sql, const std::vector<Value>& args = {}, int size = -1) {
    return LeerLista(rc_, sql, size < 0 ? pagina_.size : size, args);
  }
  Json Objeto(const std::string& sql, const std::vector<Value>& args = {}) {
    return LeerObjeto(rc_, sql, pagina_.size, args);
  }
  void Send(const Json& value) { rc_.SendJson(ctx_, value); }
  // One page of `sql` (its conditions already filled, offset and fetch still to fill) and the
  // count of all its rows.
  void Paginada(const std::string& sql_sin_pagina, const std::vector<Value>& args) {
    // Both the page and the total count come from LeerPaginaSql; EnviarPagina sends them together.
    EnviarPagina(ctx_, rc_, LeerPaginaSql(rc_, sql_sin_pagina, pagina_, pagina_.size, args));
  }
  // "Between them to 23:59": both keys or no condition; the upper day at 23:59:00.
  void Rango(Filtro& f, const char* columna, const char* desde, const char* hasta) {
    // A single bound does nothing. With both bounds, the fragment is appended with two
    // placeholders, bound to the start of `desde` and to `hasta` at 23:59:00.
    if (Q(desde).empty() || Q(hasta).empty()) return;
    f.Add(std::string(" and ") + columna + " between ? and ?",
          {helper::StrToDateTime(Q(desde)), HastaLas2359(Q(hasta), 0)});
  }
  static DateTime HastaLas2359(const std::string& texto, int segundos) {
    // Only year, month and day of the parsed text survive; any time it carried is replaced by
    // 23:59 and `segundos`.
    const DateTime d = helper::StrToDateTime(texto);
    return DateTime::FromCivil(d.Year(), d.Month(), d.Day(), 23, 59, segundos);
  }
  void Igual(Filtro& f, const char* fragmento, const std::string& key) {
    // An empty value adds nothing. The fragment must start with " and " and hold exactly one
    // placeholder, since one value is bound.
    if (const std::string v = Q(key); !v.empty()) f.Add(fragmento, {v});
  }
  // The one order expression a key selects: 0 billing order, otherwise reading order.
  static std::string OrdenAviso(std::int64_t orden) {
    // Any nonzero key, negative included, selects reading order. Only one of these two fixed
    // strings is spliced into the SQL text.
    return orden == 0 ? "cx.orden_factura" : "cx.orden_medicion";
  }

  // ---- field users and tracks

  void IvaCobrado() {
    // Without both dates no values are bound; with both, the pair is bound twice, in the order
    // desde, hasta, desde, hasta, for the query's two ranges.
    std::vector<Value> args;
    if (!Q("fecha_desde").empty() && !Q("fecha_hasta").empty()) {
      const DateTime desde = helper::StrToDateTime(Q("fecha_desde"));
      const DateTime hasta = HastaLas2359(Q("fecha_hasta"), 0);
      args = {desde, hasta, desde, hasta};
    }
    Paginada(Consulta("iva_cobrado"), args);
  }
  void Puntos() { Send(Lista("select * from OVCpPuntosEnc order by fecha")); }
  void PuntosId() {
    // Detail points are attached only when the header row exists; a missing header is sent as the
    // empty object.
    Json j = Objeto("select * from OVCpPuntosEnc where uuid = ?", {Id()});
    if (!j.empty()) {
      j["puntos"] = Lista("select * from OVCpPuntosDet where uuid = ? order by renglon", {Id()});
    }
    Send(j);
  }
  // Bound to the requesting user, so each meter reader sees only their own records.
  void MedidorCuentaCorriente() { Paginada(Consulta("medidor_cuenta_corriente"), {rc_.Usuario}); }
  void MedidorParametros() {
    Json j = Objeto(Consulta("medidor_parametros"), {rc_.Usuario});
    if (!j.empty()) {
      // `contains` is checked first because `operator[]` on a non-const json would insert a null
      // "talonario".
      const Json& t = j.contains("talonario") ? j["talonario"] : Json();
      // A missing or non-integer talonario throws, so the whole reply becomes a BadRequest rather
      // than a partial object.
      if (!t.is_number_integer()) throw std::runtime_error("talonario no es un número entero");
      const ModeloTyp typ = rc_.GetStrTypComprobante(t.get<std::int64_t>());
      j["typ_recibo"] = typ.texto;
      j["copias_recibo"] = typ.copias;
    }
    Send(j);
  }
  void MedidorConexiones() { Paginada(Consulta("medidor_conexiones"), {rc_.Usuario}); }
  void MedidorUltimasMediciones() {
    // Offset and page length are written into the SQL text before the query runs, so only the user
    // is bound as a parameter.
    const std::string sql =
        RellenarSql(Consulta("medidor_ultimas_mediciones"),
                    {std::to_string(pagina_.Saltar()), std::to_string(pagina_.per_page)});
    const Json total = Objeto(Consulta("medidor_ultimas_mediciones_total"), {rc_.Usuario});
    // The count comes from a separate query; a reply without a "total" field leaves TotalCount at
    // 0.
    rc_.TotalCount = total.value("total", std::int64_t{0});
    Send(Lista(sql, {rc_.Usuario}, 0));
  }
  void Medidores() {
    const std::string dic = Dic();
    // The user table sits in the database named by Dic(); the left join keeps meters that have no
    // matching user, with a null nombre.
    Send(Lista("select OVCpMedidor.*, u.NombreCompleto AS nombre from OVCpMedidor left join " +
               dic +
               ".dbo.Usuario u on u.NombreUsuario = OVCpMedidor.usuario order by "
               "OVCpMedidor.usuario"));
  }
  void Medidor() {
    Json j = Objeto("select * from OVCpMedidor where usuario = ?", {Id()});
    if (!j.empty()) {
      // The inner join with gva05 drops any assigned zone that has no gva05 row.
      j["zonas"] = Lista(
          "select mz.cod_zona, gva05.nombre_zon AS desc_zona from OVCpMedidorZona mz inner join "
          "gva05 on gva05.cod_zona = mz.cod_zona where mz.usuario = ? order by mz.cod_zona",
          {Id()});
    }
    Send(j);
  }

  // ---- parameters, roles, templates

  void Parametros() {
    // Only row id 1 is read; a missing row yields an id that is not positive, and the route
    // answers with an empty array.
    const helper::Campos row = rc_.Conn->RowSQL("select * from OVCpParam where id = 1");
    if (row.Get("id").AsInteger() <= 0) return Send(Json::array());
    const auto texto = [&](const char* col) { return row.Get(col).AsString(); };
    const auto entero = [&](const char* col) { return row.Get(col).AsInteger(); };
    const auto real = [&](const char* col) { return row.Get(col).AsFloat(); };
    const Value& redondeo = row.Get("genera_novedad_redondeo").value;
    // The flag is reported true only when the stored value is a bool holding true; a null or any
    // other stored type reads as false.
    const bool* b = std::get_if<bool>(&redondeo);
    Json p = {
        {"cantidad_comprobante_aviso", entero("cantidad_comprobante_aviso")},
        {"cod_calculo", entero("cod_calculo")},
        {"cod_articu_aviso", texto("cod_articu_aviso")},
        {"cod_articu_cuota", texto("cod_articu_cuota")},
        {"cod_articu_interes_por_mora", texto("cod_articu_interes_por_mora")},
        {"cod_articu_medicion", texto("cod_articu_medicion")},
        {"cod_articu_redondeo", texto("cod_articu_redondeo")},
        {"cod_articu_ultimo_aviso", texto("cod_articu_ultimo_aviso")},
        {"cod_interes_por_mora", texto("cod_interes_por_mora")},
        {"cod_perfil", texto("cod_perfil")},
        {"consumo_maximo", real("consumo_maximo")},
        {"consumo_minimo", real("consumo_minimo")},
        {"debito_cobranza_alicuota_iva", entero("debito_cobranza_alicuota_iva")},
        {"debito_cobranza_talonario_a", entero("debito_cobranza_talonario_a")},
        {"debito_cobranza_talonario_b", entero("debito_cobranza_talonario_b")},
        {"debito_cobranza_comprobante", texto("debito_cobranza_comprobante")},
        {"cod_interes_mora_debito", texto("cod_interes_mora_debito")},
        {"dias_ultimo_aviso_corte", entero("dias_ultimo_aviso_corte")},
        {"excel_cod_cta", real("excel_cod_cta")},
        {"excel_colu_comprobante", texto("excel_colu_comprobante")},
        {"excel_colu_fecha", texto("excel_colu_fecha")},
        {"excel_colu_importe", texto("excel_colu_importe")},
        {"excel_colu_recibo", texto("excel_colu_recibo")},
        {"genera_novedad_redondeo", b != nullptr && *b},
        {"iva_a", entero("iva_a")},
        {"iva_b", entero("iva_b")},
        {"path_pdf", texto("pathpdf")},
        {"reporte_comprobante_imp", texto("reporte_comprobante_imp")},
        {"reporte_comprobante_pdf", texto("reporte_comprobante_pdf")},
        {"reporte_notificacion_corte", texto("reporte_notificacion_corte")},
        {"reporte_notificacion_corte_ind", texto("reporte_notificacion_corte_ind")},
        {"reporte_recibo", texto("reporte_recibo")},
        {"reporte_reclamos", texto("reporte_reclamos")},
        {"reporte_ultimo_aviso", texto("reporte_ultimo_aviso")},
        {"reporte_ultimo_aviso_ind", texto("reporte_ultimo_aviso_ind")},
        {"talonario_a", entero("talonario_a")},
        {"talonario_b", entero("talonario_b")},
        {"tipo_redondeo", entero("tipo_redondeo")},
    };
    // The object passes through Enmascarados for the OVCpParam table before it is encoded, so the
    // reply may differ from the raw row.
    AjustesCoop().Enmascarados(*rc_.Conn, "OVCpParam", p);
    // Replies with ctx_.Reply directly instead of Send.
    ctx_.Reply(200, kJson, EncodeJson(p));
  }
  // Roles and templates use the shared readers, pointed at the cooperative's tables through
  // kTablasCoop.
  void Roles() { Send(LeerRolesEn(rc_, kTablasCoop, pagina_.size)); }
  void Rol() { Send(LeerRolEn(rc_, kTablasCoop, helper::IntNum(Id()), pagina_.size)); }
  void RolUsuario() { Send(LeerRolUsuarioEn(rc_, kTablasCoop, Id(), pagina_.size)); }
  void Plantillas() { Send(LeerPlantillasEn(rc_, kTablasCoop, pagina_.size)); }
  void Plantilla() { Send(LeerPlantillaEn(rc_, kTablasCoop, Id(), pagina_.size)); }

  // ---- connections

  void Conexiones() {
    ListaPaginada l;
    // "q" searches three columns at once; each other key narrows one column, and an empty value
    // presumably adds no condition.
    l.Buscar({"OVCpConexion.cod_conexion", "gva14.razon_soci", "gva14.cuit"}, Q("q"));
    l.Buscar({"OVCpConexion.cod_conexion"}, Q("cod_conexion"));
    l.Buscar({"gva14.cod_client"}, Q("cod_cliente"));
    l.Buscar({"gva14.cuit"}, Q("cuit"));
    l.Buscar({"gva14.razon_soci"}, Q("nombre_cliente"));
    l.Buscar({"OVCpConexion.cod_zona"}, Q("cod_zona"));
    // Unknown or empty sort_by values fall back to the last argument, client name order.
    l.Ordenar(Q("sort_by"),
              {{"code-asc", "OVCpConexion.cod_conexion ASC"},
               {"code-desc", "OVCpConexion.cod_conexion DESC"},
               {"alpha-asc", "gva14.razon_soci ASC"},
               {"alpha-desc", "gva14.razon_soci DESC"}},
              "gva14.razon_soci");
    l.Paginar(pagina_.page, pagina_.per_page);
    EnviarLista(l, "conexion");
  }
  void EnviarLista(const ListaPaginada& l, const char* seccion) {
    // The section name serves both as the query name in `queryCoop` and as the label LeerPagina
    // receives.
    EnviarPagina(ctx_, rc_, LeerPagina(rc_, l, Consulta(seccion), pagina_.size, seccion));
  }
  void Conexion() {
    const std::string codigo = Id();
    Json j = Objeto(Consulta("conexion_id"), {codigo});
    if (!j.empty()) {
      j["adicionales"] = Lista(Consulta("conexion_id_adicional"), {codigo});
      Json plantillas =
          Lista("select cod_plantilla, desc_plantilla from OVCpPlantilla order by cod_plantilla");
      // One detail query runs per template, each bound to the connection code and that template's
      // code.
      for (Json& p : plantillas) {
        p["detalle"] = Lista(Consulta("conexion_id_plantilla"),
                             {codigo, p.value("cod_plantilla", std::string())});
      }
      j["plantillas"] = plantillas;
    }
    Send(j);
  }
  void ConexionAdicional() {
    Filtro f;
    Igual(f, " and ad.novedad = ?", "novedad");
    Igual(f, " and ad.cod_conexion = ?", "cod_conexion");
    Igual(f, " and cx.cod_zona = ?", "cod_zona");
    Rango(f, "ad.vencimiento", "vencimiento_desde", "vencimiento_hasta");
    Rango(f, "ad.vencimiento_descuento", "vencimiento_descuento_desde",
          "vencimiento_descuento_hasta");
    // The two "%d" markers keep the offset and fetch slots open for Paginada to fill; the filter's
    // values are bound in the order they were added.
    Paginada(RellenarSql(Consulta("conexion_adicional"), {f.sql, "%d", "%d"}), f.args);
  }

  // ---- masters

  void AvisosSms() { Send(Lista("select * from OVCpAvisosSMS order by cod_aviso_sms")); }
  void AvisoSms() { Send(Objeto("select * from OVCpAvisosSMS where cod_aviso_sms = ?", {Id()})); }
  void MotivosReclamo() {
    Send(Lista("select * from OVCpMotivoReclamo order by cod_motivo_reclamo"));
  }
  void MotivoReclamo() {
    Send(Objeto("select * from OVCpMotivoReclamo where cod_motivo_reclamo = ?",
                {helper::IntNum(Id())}));
  }
  void Reclamos() {
    Filtro f;
    Igual(f, " and r.estado = ?", "estado");
    Igual(f, " and r.cod_conexion = ?", "cod_conexion");
    Rango(f, "r.fecha", "fecha_desde", "fecha_hasta");
    // Not paginated: one list of the default page size, filtered only by the keys present.
    Send(Lista(RellenarSql(Consulta("reclamo"), {f.sql}), f.args));
  }
  void Reclamo() { Send(Objeto(Consulta("reclamo_id"), {helper::IntNum(Id())})); }
  void Calculos() { Send(Lista("select * from OVCpCalculo order by cod_calculo")); }
  void Calculo() {
    const std::int64_t id = helper::IntNum(Id());
    Json j = Objeto("select * from OVCpCalculo where cod_calculo = ?", {id});
    if (!j.empty()) {
      j["valores"] = Lista(
          "select desde, hasta, importe from OVCpValorMT3 where cod_calculo = ? order by desde",
          {id});
    }
    Send(j);
  }

  // ---- readings

  void Mediciones() {
    Filtro f;
    Igual(f, " and cx.cod_cliente = ?", "cod_cliente");
    Igual(f, " and me.cod_conexion = ?", "cod_conexion");
    // The -1 default lets estado 0 act as a filter; only a missing key skips it.
    if (const std::int64_t estado = N("estado", -1); estado >= 0) {
      f.Add(" and me.estado = ?", {estado});
    }
    Igual(f, " and me.cod_vended = ?", "cod_vendedor");
    // Prefix match: the given text plus "%", so a shorter periodo selects every period that starts
    // with it.
    if (const std::string v = Q("periodo"); !v.empty()) f.Add(" and me.periodo like ?", {v + "%"});
    Igual(f, " and cx.cod_zona = ?", "cod_zona");
    Rango(f, "me.fecha_hora_medicion", "fecha_desde", "fecha_hasta");
    Paginada(RellenarSql(Consulta("medicion"), {f.sql, "%d", "%d"}), f.args);
  }
  void Medicion() {
    // Reuses the list query with a fixed id condition, offset 0 and fetch of one page, so one
    // reading gets the same columns as the list.
    const std::string sql = RellenarSql(
        Consulta("medicion"), {" and me.IdMedicion = ?", "0", std::to_string(pagina_.per_page)});
    Send(Objeto(sql, {helper::IntNum(Id())}));
  }
  void UltimaMedicion() { Send(Objeto(Consulta("ultima_medicion_id"), {Id()})); }

  // ---- notices

  void FiltroZonas(Filtro& f) {
    // cod_zona_factura filters on the client's zone in gva14, cod_zona on the connection's zone.
    Igual(f, " and gva14.cod_zona = ?", "cod_zona_factura");
    Igual(f, " and cx.cod_zona = ?", "cod_zona");
  }
  void UltimoAviso() {
    Filtro f;
    FiltroZonas(f);
    Send(Lista(RellenarSql(Consulta("ultimo_aviso"), {f.sql, OrdenAviso(N("orden"))}), f.args));
  }
  void Resumen(const char* seccion, std::vector<Value> args) {
    // Values bind by position in the order given, with empty strings for missing keys. The order
    // is chosen by the "order" key, not "orden".
    Send(Lista(RellenarSql(Consulta(seccion), {OrdenAviso(N("order"))}), args));
  }
  void UltimoAvisoResumen() {
    Resumen("ultimo_aviso_resumen", {Q("cod_zona_factura"), Q("cod_zona")});
  }
  void UltimoAvisoResumenPeriodo() {
    Resumen("ultimo_aviso_resumen_periodo", {Q("cod_zona_factura"), Q("periodo")});
  }
  void NotificacionCorte() {
    Filtro f;
    FiltroZonas(f);
    const std::int64_t cantidad = N("comprobantes_impagos_cantidad");
    // Option nonzero selects connections with at least `cantidad` unpaid vouchers, 0 exactly that
    // many; for example cantidad 3 with option 1 gives "count(*) >= 3".
    const std::string condicion =
        N("comprobantes_impagos_opcion") != 0 ? "count(*) >= ?" : "count(*) = ?";
    // The count is appended after the zone values, so its placeholder must follow theirs in the
    // query text.
    f.args.emplace_back(cantidad);
    // Client and connection codes break ties within the chosen order, so the rows come out in a
    // stable sequence.
    const std::string orden = OrdenAviso(N("orden")) + ", gva14.cod_client, cx.cod_conexion";
    Send(Lista(RellenarSql(Consulta("notificacion_corte"), {f.sql, condicion, orden}), f.args));
  }
  void NotificacionCorteResumen() {
    Resumen("notificacion_corte_resumen", {Q("cod_zona_factura"), Q("cod_zona")});
  }
  void NotificacionCorteResumenPeriodo() {
    Resumen("notificacion_corte_resumen_periodo",
            {Q("cod_zona_factura"), Q("cod_zona"), Q("periodo")});
  }

  // ---- vouchers and clients

  void ComprobantesSinCae() {
    Paginada(Consulta("consulta_comprobantes_sin_cae"), {Q("tipo_comprobante"), N("talonario")});
  }
  void ConsultaComprobantes() {
    Filtro f;
    // The whole last day: a voucher issued at 15:00 of fecha_hasta is in the range.
    f.Add("", {Q("tipo_comprobante"), helper::StrToDateTime(Q("fecha_desde")),
               HastaLas2359(Q("fecha_hasta"), 59)});
    if (const std::string texto = Q("texto_cliente"); !texto.empty()) {
      const std::string like = "%" + texto + "%";
      // The same pattern is bound three times: code, name or CUIT. Client '000000' takes name and
      // CUIT from gva38 instead of gva14.
      f.Add(
          " and (gva12.cod_client like ? or CASE WHEN gva12.cod_client = '000000' THEN "
          "gva38.razon_soci ELSE gva14.razon_soci END like ? or CASE WHEN gva12.cod_client = "
          "'000000' THEN gva38.n_cuit ELSE gva14.cuit END like ?)",
          {like, like, like});
    }
    // Zero or a negative talonario means no talonario filter.
    if (const std::int64_t t = N("talonario"); t > 0) f.Add(" and gva12.talonario = ?", {t});
    if (!Q("comprobante_desde").empty() && !Q("comprobante_hasta").empty()) {
      f.Add(" and gva12.n_comp between ? and ?", {Q("comprobante_desde"), Q("comprobante_hasta")});
    }
    std::vector<Value> clientes;
    // MarcadoresLista fills `clientes` and returns the matching placeholder list; an empty list
    // adds no condition.
    const std::string in = MarcadoresLista(Q("clientes"), clientes);
    if (!clientes.empty()) f.Add(" and gva12.cod_client in (" + in + ")", clientes);
    const std::string email =
        "IsNull(CASE WHEN gva12.cod_client = '000000' THEN gva38.e_mail ELSE gva14.e_mail END, "
        "'')";
    // 1 keeps vouchers whose resolved e-mail is non-empty, 2 those without one, any other value
    // leaves them unfiltered.
    if (const std::int64_t o = N("opcion_email"); o == 1) {
      f.Add(" and " + email + " <> ''");
    } else if (o == 2) {
      f.Add(" and " + email + " = ''");
    }
    Paginada(RellenarSql(Consulta("consulta_comprobantes"), {f.sql, "%d", "%d"}), f.args);
  }
  void PdfComprobante() {
    rc_.Clear();
    const std::int64_t talonario = N("talonario");
    const std::string tipo = Q("tipo_comprobante"), numero = Q("numero_comprobante");
    // The template comes from PlantillaComprobante, with the lambda reading OVCpParam's PDF report
    // as its fallback source.
    const std::string informe = PlantillaComprobante(rc_, talonario, [&] {
      return rc_.Conn->GetDescripcion("select reporte_comprobante_pdf from OVCpParam where ID = 1",
                                      "");
    });
    // An empty template skips GetPDF; either empty result is answered with an empty array.
    const std::string pdf = informe.empty() ? "" : rc_.GetPDF(talonario, tipo, numero, informe);
    if (pdf.empty()) return Send(Json::array());
    ctx_.Reply(200, kJson, EncodeJson(PdfComprobanteJson(tipo, talonario, numero, pdf)));
  }
  void PdfRecibo() {
    const std::int64_t talonario = N("talonario");
    const std::string tipo = Q("tipo_comprobante"), numero = Q("numero_comprobante");
    // The talonario is narrowed to int for GetPDFRecibo.
    const std::string pdf = rc_.GetPDFRecibo(static_cast<int>(talonario), tipo, numero);
    if (pdf.empty()) return Send(Json::array());
    ctx_.Reply(200, kJson, EncodeJson(PdfComprobanteJson(tipo, talonario, numero, pdf)));
  }
  void CuentaCorriente() { Send(Lista(Consulta("cuenta_corriente"), {Q("cod_cliente")})); }
  void Clientes() {
    EnviarLista(ListaClientes({pagina_.page, pagina_.per_page, Q("sort_by"), Q("q"),
                               Q("codigo_cliente"), Q("cuit"), Q("nombre_cliente")}),
                "cliente");
  }
  void Cliente() {
    // One client: always the first page, whatever page the request names.
    ListaPaginada l;
    l.Condicion(" AND gva14.cod_client = ?", {Id()});
    l.Ordenar("", {}, "gva14.cod_client");
    l.Paginar(1, pagina_.per_page);
    const helper::PagedList pagina =
        LeerPagina(rc_, l, Consulta("cliente"), pagina_.size, "cliente");
    // The first row of the page, or an empty object when no client matches.
    Send(pagina.list.is_array() && !pagina.list.empty() ? pagina.list.front() : Json::object());
  }

  // `ctx_` and `rc_` are references owned by GetCoop and only valid while Atender runs.
  Context& ctx_;
  RestCoop& rc_;
  // Page, page size and per-page values are fixed when the object is built; every route reads them
  // from here.
  const Paginacion pagina_;
};

}  // namespace

// Each request gets its own RestCoop. An Init failure becomes a BadRequest; HttpErrors, that one
// included, are rethrown unchanged; any other exception is logged and rethrown as a BadRequest
// prefixed "GetCoop: ".
void GetCoop(Context& ctx) {
  RestCoop rc;
  try {
    if (const Status st = rc.Init(ctx); !st.ok()) throw BadRequest(st.message());
    LecturaCoop(ctx, rc).Atender();
  } catch (const HttpError&) {
    throw;
  } catch (const std::exception& e) {
    SPDLOG_ERROR("GetCoop: {}", e.what());
    throw BadRequest(std::string("GetCoop: ") + e.what());
  }
}

}  // namespace ov::rest
