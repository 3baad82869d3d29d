// GetClub: the club's read routes.
#include "service/rest/club/club_lecturas.h"

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>

#include "helper/helper_files.h"
#include "helper/helper_json.h"
#include "helper/helper_utils.h"
#include "helper/sql/quote_name.h"
#include "helper/text_case.h"
#include "service/config/config.h"
#include "service/http/json_reply.h"
#include "service/rest/club/rest_club.h"
#include "service/rest/lista_paginada.h"
#include "service/rest/queries.h"
#include "service/rest/route_util.h"

namespace ov::rest {

using helper::Value;
using Json = nlohmann::json;

std::string CondicionDeuda(std::int64_t opcion) {
  if (opcion <= 0) return {};
  std::string c =
      " AND EXISTS (SELECT 1 FROM CuotaSocio deuda WHERE deuda.cod_client = gva14.cod_client AND "
      "deuda.estado = 'PEN'";
  if (opcion == 2) c += " AND deuda.F_Vencimiento <= CAST( EOMONTH(GETDATE()) AS Date )";
  if (opcion == 3) c += " AND deuda.F_Vencimiento <= CAST( GETDATE() AS Date )";
  return c + ")";
}

std::string BuscarCodigoCliente(helper::ConnSQL& conn, const std::string& valor) {
  std::string v = valor;
  // Only text holding "@" is read as a document barcode. Any other value is looked up exactly as
  // given.
  if (v.find('@') != std::string::npos) {
    v = helper::QRDocumento(valor);
    if (v.empty()) throw std::runtime_error("el código del documento no tiene el número");
  }
  // The same value is bound to both placeholders, so one input matches either a member code or a
  // CUIT.
  return conn.GetDescripcion(
      " select cod_client from gva14 where gva14.cod_client = ? or gva14.cuit = ?", "", {v, v});
}

namespace {

// Describes one master table served generically. tabla is the table, clave is the key column in
// WHERE, filtro is the query parameter that filters the list, and columnas is the SELECT list with
// its JSON aliases.
struct MaestroLectura {
  const char* tabla;
  const char* clave;
  const char* filtro;
  const char* columnas;
};

const std::map<std::string, MaestroLectura>& Maestros() {
  // This is a function-local static, so it is built once on the first call. The same map serves
  // both the list routes and their "/:id" forms.
  static const std::map<std::string, MaestroLectura> m = {
      {"/club/tipo_cuota",
       {"MTipoCuota", "IdTipoCuota", "id_tipo_cuota",
        "IdTipoCuota AS id_tipo_cuota, Descripcion AS descripcion, Importe AS importe, "
        "Comision AS comision, Mora AS mora, cod_articu AS codigo_articulo"}},
      {"/club/tipo_socio",
       {"MTipoSocio", "IdTipoSocio", "id_tipo_socio",
        "IdTipoSocio AS id, TipoSocio AS descripcion"}},
      {"/club/estado_civil",
       {"MEstadoCivil", "IdEstadoCivil", "id_estado_civil",
        "IdEstadoCivil AS id, EstadoCivil AS descripcion"}},
      {"/club/nacionalidad",
       {"MNacionalidad", "IdNacionalidad", "id_nacionalidad",
        "IdNacionalidad AS id, Nacionalidad AS descripcion"}},
      {"/club/profesion",
       {"MProfesion", "IdProfesion", "id_profesion",
        "IdProfesion AS id, Profesion AS descripcion"}},
      {"/club/ubicacion",
       {"MUbicacion", "IdUbicacion", "id_ubicacion",
        "IdUbicacion AS id, Ubicacion AS descripcion"}},
      {"/club/tipo_tramo",
       {"ClubTipoTramo", "id", "id", "id, tipo_tramo, afecta_antiguedad, afecta_genera_cuota"}},
  };
  return m;
}

class LecturaClub {
 public:
  LecturaClub(Context& ctx, RestBase& rb) : ctx_(ctx), rb_(rb), pagina_(rb) {}

  // The routes checked before LeerCobrador are answered without reading the caller's collector
  // row. Only the routes in the table below can depend on cobrador_.
  void Atender() {
    const std::string& ruta = rb_.FullPath;
    if (ruta == "/club/parametros") return Parametros();
    if (ruta == "/club/device") return Dispositivos();
    if (ruta == "/club/maestros_adicional") return MaestrosAdicional();
    if (const auto it = Maestros().find(ruta); it != Maestros().end()) return Maestro(it->second);
    const auto uno = Maestros().find(ruta.substr(0, ruta.rfind("/:id")));
    if (ruta.ends_with("/:id") && uno != Maestros().end()) return MaestroId(uno->second);
    if (ruta == "/club/pdf_comprobante") return PdfComprobante();
    LeerCobrador();
    using Lectura = void (LecturaClub::*)();
    // A static table of member-function pointers, built once and shared by all requests. It is
    // only read, never changed.
    static const std::map<std::string, Lectura> rutas = {
        {"/club/clientes", &LecturaClub::Clientes},
        {"/club/cliente", &LecturaClub::Cliente},
        {"/club/cuotas", &LecturaClub::Cuotas},
        {"/club/cliente_adicional", &LecturaClub::ClienteAdicional},
        {"/club/cliente_concepto", &LecturaClub::ClienteConcepto},
        {"/club/cliente_tramo", &LecturaClub::ClienteTramo},
        {"/club/consulta_periodo", &LecturaClub::ConsultaPeriodo},
        {"/club/consulta_comprobantes_sin_cae", &LecturaClub::ComprobantesSinCae},
        {"/club/consulta_comprobantes", &LecturaClub::ConsultaComprobantes},
        {"/club/dashboard", &LecturaClub::Dashboard},
        {"/club/liquidacion", &LecturaClub::Liquidacion},
        {"/club/liquidacion/:id", &LecturaClub::LiquidacionId},
        {"/club/liquidacion_pendiente_vendedor/:id", &LecturaClub::LiquidacionPendiente},
        {"/club/roles", &LecturaClub::Roles},
        {"/club/rol/:id", &LecturaClub::Rol},
        {"/club/rol_usuario/:id", &LecturaClub::RolUsuario},
        {"/club/plantillas", &LecturaClub::Plantillas},
        {"/club/plantilla/:id", &LecturaClub::Plantilla},
        {"/club/plantilla_socio/:id", &LecturaClub::PlantillaSocio},
        {"/club/cobrador", &LecturaClub::Cobradores},
        {"/club/cobrador/:id", &LecturaClub::Cobrador},
    };
    if (const auto it = rutas.find(ruta); it != rutas.end()) return (this->*(it->second))();
    // An unknown route gets an empty JSON array rather than an error.
    Send(Json::array());
  }

 private:
  // A missing query parameter reads as an empty string, so callers test for emptiness instead of
  // absence.
  std::string Q(const std::string& key) const { return rb_.GetValueParam(key, ""); }
  std::int64_t N(const std::string& key) const { return helper::IntNum(Q(key)); }
  // Named queries come from the club's query text by default. Routes shared with the cooperative
  // pass queryCoop instead.
  std::string Consulta(const std::string& nombre, std::string_view texto = queryClub) {
    return ConsultaNombrada(texto, nombre);
  }
  Json Lista(const std::string& sql, const std::vector<Value>& args = {}) {
    // Every list and object read uses the same size taken from the request's paging parameters.
    return LeerLista(rb_, sql, pagina_.size, args);
  }
  Json Objeto(const std::string& sql, const std::vector<Value>& args = {}) {
    return LeerObjeto(rb_, sql, pagina_.size, args);
  }
  void Send(const Json& value) { rb_.SendJson(ctx_, value); }

  void LeerCobrador() {
    // Only the first matching row is kept. With no row, cobrador_ stays empty and the caller is
    // treated as a user who is not a collector.
    auto rows = rb_.Conn->CursorSQL("select * from ClubCobrador where usuario = ?", {rb_.Usuario});
    if (!rows.Next()) return;
    helper::Campos c;
    // Column names are lowercased, so later lookups such as "cod_vendedor", "consulta" and
    // "talonario" work whatever case the table uses.
    for (const auto& col : rows.Columns()) c.Add(helper::AsciiLower(col), rows.ValueOf(col));
    cobrador_ = std::move(c);
  }
  std::string CobradorTexto(const char* col) const {
    // This returns an empty string both when there is no collector and when the column is empty.
    // Callers that must tell these apart also test cobrador_.
    return cobrador_ ? helper::Field{cobrador_->Get(col).value}.AsString() : std::string();
  }

  // ---- one invoice's PDF

  void PdfComprobante() {
    const std::string tipo = Q("tipo_comprobante");
    const std::string numero = Q("numero_comprobante");
    const std::int64_t talonario = N("talonario");
    // A talonario's own template has no fallback: a missing file answers nothing.
    const std::string informe = PlantillaComprobante(
        rb_, talonario, [&] { return LeerParamCobroClub(*rb_.Conn).reporte_comprobante_pdf; });
    // An electronic invoice has its PDF once /club/cae_factura has authorised it.
    const std::string pdf = informe.empty() || rb_.ElectronicoSinCae(talonario, tipo, numero)
                                ? std::string()
                                : rb_.GetPDF(talonario, tipo, numero, informe);
    // An empty object covers every case without a PDF: no template, an electronic invoice still
    // without CAE, or GetPDF returning nothing.
    if (pdf.empty()) return Send(Json::object());
    Send(PdfComprobanteJson(tipo, talonario, numero, pdf));
  }

  // ---- parameters, devices, masters

  void Parametros() {
    const helper::Campos row = rb_.Conn->RowSQL("select * from ClubParam where id = 1");
    // Only the row with id 1 is read. An id of 0 or less is taken to mean the row is absent, and
    // the reply is an empty array.
    if (row.Get("id").AsInteger() <= 0) return Send(Json::array());
    const auto texto = [&](const char* col) { return row.Get(col).AsString(); };
    // Flags may be stored as a bool or as an integer. Only true or the integer 1 count as set; any
    // other kind, NULL included, reads as false.
    const auto bit = [&](const char* col) {
      const Value& v = row.Get(col).value;
      if (const auto* b = std::get_if<bool>(&v)) return *b;
      if (v.kind() == helper::Kind::Integer || v.kind() == helper::Kind::Long) {
        return helper::Field{v}.AsInteger() == 1;
      }
      return false;
    };
    Json p = {
        {"reporte_cupon", texto("reporte_cupon_pdf")},
        {"reporte_comprobante", texto("reporte_comprobante_pdf")},
        {"comprobante_imprime_directo", texto("comprobante_imprime_directo")},
        {"calculo_comision", bit("calculo_comision")},
        {"interes_porcentaje_mensual_fijo", bit("interes_porcentaje_mensual_fijo")},
        {"dias_segundo_vencimiento", row.Get("dias_segundo_vencimiento").AsInteger()},
        {"codigo_articulo_interes", texto("cod_articu_interes")},
        {"texto_email_cupon", texto("texto_email_cupon")},
        {"numero_talonario", row.Get("numero_talonario").AsInteger()},
        {"condicion_venta", row.Get("condicion_venta").AsInteger()},
        {"cuenta_fondos_debe", row.Get("cuenta_fondos_debe").AsFloat()},
        {"cuenta_fondos_haber", row.Get("cuenta_fondos_haber").AsFloat()},
        {"cuota_pendiente", row.Get("cuota_pendiente").AsInteger()},
        {"aviso_cuota_pendiente", texto("aviso_cuota_pendiente")},
        {"cod_asiento_modelo_gv", texto("cod_asiento_modelo_gv")},
    };
    // This runs after p is fully built and before it is encoded, so whatever it does to p reaches
    // the reply.
    AjustesClub().Enmascarados(*rb_.Conn, "ClubParam", p);
    ctx_.Reply(200, kJson, EncodeJson(p));
  }

  void Dispositivos() {
    // The first placeholder is the database name from Dic(), and "%" completes the pattern to
    // 'clubov.%'. newkey carries the stored key only for devices in state 0 and is empty for all
    // others.
    Send(
        Lista(RellenarSql("select *, newkey = case when state = 0 then secretkey else '' end "
                          "from %s.dbo.OVGateDB_Device where id like 'clubov.%s' order by state",
                          {Dic(), "%"})));
  }

  void Maestro(const MaestroLectura& m) {
    std::string sql = std::string("select ") + m.columnas + " from " + m.tabla;
    std::vector<Value> args;
    // A filter value of 0 or less, or a missing one, lists the whole table. For example,
    // id_tipo_socio=3 adds "where IdTipoSocio = ?" bound to 3. "order by 1" sorts on the first
    // selected column.
    if (const std::int64_t id = N(m.filtro); id > 0) {
      sql += std::string(" where ") + m.clave + " = ?";
      args.emplace_back(id);
    }
    Send(Lista(sql + " order by 1", args));
  }

  void MaestroId(const MaestroLectura& m) {
    // The id comes from the path parameter, not from the query string that Maestro reads.
    Send(Objeto(
        std::string("select ") + m.columnas + " from " + m.tabla + " where " + m.clave + " = ?",
        {helper::IntNum(ctx_.Param("id"))}));
  }

  void MaestrosAdicional() {
    // The key column is built as "Id" followed by the description column, so col "EstadoCivil"
    // selects IdEstadoCivil. Each table used here must follow that naming.
    const auto lista = [&](const char* id, const char* desc, const char* tabla, const char* col) {
      return Lista(std::string("select Id") + col + " AS " + id + ", " + col + " AS " + desc +
                   " from " + tabla + " order by 1");
    };
    Json j = Json::object();
    j["estado_civil"] =
        lista("id_estado_civil", "desc_estado_civil", "MEstadoCivil", "EstadoCivil");
    j["nacionalidad"] =
        lista("id_nacionalidad", "desc_nacionalidad", "MNacionalidad", "Nacionalidad");
    j["profesion"] = lista("id_profesion", "desc_profesion", "MProfesion", "Profesion");
    j["tipo_socio"] = lista("id_tipo_socio", "desc_tipo_socio", "MTipoSocio", "TipoSocio");
    j["ubicacion"] = lista("id_ubicacion", "desc_ubicacion", "MUbicacion", "Ubicacion");
    Send(j);
  }

  // ---- members

  void Clientes() {
    ListaPaginada l;
    l.Buscar({"gva14.cod_client", "gva14.razon_soci", "gva14.cuit", "gva14.telefono_1",
              "gva14.telefono_2", "gva14.telefono_movil", "gva14.e_mail", "gva14.domicilio"},
             Q("q"));
    l.Buscar({"gva14.cod_client"}, Q("codigo_cliente"));
    std::string cuit = Q("cuit");
    // A scanned document replaces any cuit parameter. Barcode text that yields no number aborts
    // the request, and GetClub turns that into a bad request.
    if (const std::string qr = Q("qr_doc"); !qr.empty()) {
      cuit = helper::QRDocumento(qr);
      if (cuit.empty()) throw std::runtime_error("el código del documento no tiene el número");
    }
    l.Buscar({"gva14.cuit"}, cuit);
    l.Buscar({"gva14.razon_soci"}, Q("nombre_cliente"));
    // A collector whose "clientes" column is not "S" and who has a vendor code sees only that
    // vendor's members. An explicit cod_vendedor parameter adds a second condition, combined with
    // AND.
    if (const std::string vendedor = CobradorTexto("cod_vendedor");
        cobrador_ && CobradorTexto("clientes") != "S" && !vendedor.empty()) {
      l.Condicion(" AND gva14.cod_vended = ?", {vendedor});
    }
    // An opcion_deuda of 0 or less adds an empty condition. The gva14 references inside rely on
    // the "clientes" query joining gva14.
    l.Condicion(CondicionDeuda(N("opcion_deuda")));
    if (const auto tipo = N("id_tipo_socio"); tipo > 0) {
      // The condition uses the alias ad, so the named "clientes" query must join that alias.
      l.Condicion(" AND ad.TipoSocio = ?", {tipo});
    }
    if (const std::string v = Q("cod_vendedor"); !v.empty()) {
      l.Condicion(" AND gva14.cod_vended = ?", {v});
    }
    OrdenarClientes(l, Q("sort_by"));
    l.Paginar(pagina_.page, pagina_.per_page);
    EnviarPagina(ctx_, rb_, LeerPagina(rb_, l, Consulta("clientes"), pagina_.size, "clientes"));
  }

  void Cliente() {
    // The code is resolved once and bound to every sub-list, so a CUIT or barcode input reaches
    // all of them as the same member code.
    const std::string codigo = BuscarCodigoCliente(*rb_.Conn, Q("codigo_cliente"));
    Json j = Objeto(Consulta("cliente"), {codigo});
    j["conceptos"] = Lista(Consulta("cliente_conceptos"), {codigo});
    j["periodos"] = Lista(Consulta("cliente_periodos"), {codigo});
    j["periodos_pendientes"] = Lista(Consulta("cliente_periodos_pendientes"), {codigo});
    j["periodos_vencidos"] = Lista(Consulta("cliente_periodos_vencidos"), {codigo});
    j["cuotas_vencidas"] = Lista(Consulta("cliente_cuotas_pendientes_vencidas"), {codigo});
    Send(j);
  }

  void Cuotas() {
    Filtro f;
    // The empty fragment only binds the member code to a placeholder already in the "cuotas"
    // query. Later Add calls must keep the same order as their placeholders in f.sql.
    f.Add("", {Q("codigo_cliente")});
    if (const auto v = Q("periodo"); !v.empty()) f.Add(" AND cs.periodo = ?", {v});
    if (const auto v = Q("estado"); !v.empty()) f.Add(" AND cs.estado = ?", {v});
    // Only the value 1 restricts the list to fees due strictly before today.
    if (N("cuota_vencida") == 1) f.Add(" AND cs.F_Vencimiento < CAST( GETDATE() AS Date )");
    Send(Lista(RellenarSql(Consulta("cuotas"), {f.sql}), f.args));
  }

  void ClienteAdicional() {
    const std::string codigo = BuscarCodigoCliente(*rb_.Conn, Q("codigo_cliente"));
    Send(Objeto(Consulta("cliente_adicional"), {codigo}));
  }

  void ClienteConcepto() { Send(Lista(Consulta("cliente_concepto"), {Q("codigo_cliente")})); }
  void ClienteTramo() { Send(Lista(Consulta("cliente_tramo"), {Q("codigo_cliente")})); }

  // ---- periods, vouchers, dashboard, liquidations

  void ConsultaPeriodo() {
    Filtro f;
    f.Add("", {Q("periodo")});
    if (const auto v = N("cuota"); v > 0) f.Add(" AND CuotaSocio.Cuota = ?", {v});
    if (const auto v = N("tipo_cuota"); v > 0) f.Add(" AND CuotaSocio.TipoCuota = ?", {v});
    if (const auto v = Q("estado"); !v.empty()) f.Add(" AND CuotaSocio.Estado = ?", {v});
    const auto desde = Q("codigo_cliente_desde"), hasta = Q("codigo_cliente_hasta");
    // The code range applies only when both bounds are given. A single bound is ignored.
    if (!desde.empty() && !hasta.empty()) {
      f.Add(" AND gva14.cod_client BETWEEN ? AND ?", {desde, hasta});
    }
    if (const auto v = Q("codigo_vendedor"); !v.empty()) f.Add(" AND gva14.cod_vended = ?", {v});
    Send(Lista(RellenarSql(Consulta("consulta_periodo"), {f.sql}), f.args));
  }

  void ComprobantesSinCae() {
    EnviarPagina(ctx_, rb_,
                 LeerPaginaSql(rb_, Consulta("consulta_comprobantes_sin_cae", queryCoop), pagina_,
                               pagina_.size, {Q("tipo_comprobante"), N("talonario")}));
  }

  void ConsultaComprobantes() {
    const helper::DateTime desde = helper::StrToDateTime(Q("fecha_desde"));
    const helper::DateTime hasta = helper::StrToDateTime(Q("fecha_hasta"));
    const std::string usuario = helper::AsciiUpper(rb_.Usuario);
    std::string ingreso = helper::AsciiUpper(Q("usuario_ingreso"));
    std::int64_t talonario = N("talonario");
    // Collector rules: consulta "N" sees nothing. Only "T" may ask for another user's entries. A
    // talonario of 0 falls back to the collector's own. A collector other than SUPERVISOR without
    // "T" is limited to their own entries. For example, user "juan" with consulta "S" and no
    // usuario_ingreso gets ingreso "JUAN".
    if (cobrador_) {
      const std::string consulta = CobradorTexto("consulta");
      if (consulta == "N") return Send(Json::array());
      if (!ingreso.empty() && ingreso != usuario && consulta != "T") return Send(Json::array());
      if (talonario == 0) talonario = helper::Field{cobrador_->Get("talonario").value}.AsInteger();
      if (usuario != "SUPERVISOR" && ingreso.empty() && consulta != "T") ingreso = usuario;
    }
    const std::string tipo = Q("tipo_comprobante");
    // Only the "FAC" type has a query here. Every other type answers an empty array.
    if (tipo != "FAC") return Send(Json::array());
    Filtro f;
    // These three values bind to placeholders in the named query itself, ahead of the optional
    // conditions that follow.
    f.Add("", {tipo, desde, hasta});
    if (!ingreso.empty()) f.Add("  and Upper(gva12.usuario_ingreso) = ?", {ingreso});
    if (const auto texto = Q("texto_cliente"); !texto.empty()) {
      const std::string like = "%" + texto + "%";
      // For the member code '000000', the name and CUIT are matched from gva38 instead of gva14.
      // The same LIKE pattern is bound three times.
      f.Add(
          " AND (CASE WHEN gva12.cod_client = '000000' THEN gva12.cod_client ELSE "
          "gva14.cod_client END LIKE ? OR CASE WHEN gva12.cod_client = '000000' THEN "
          "gva38.razon_soci ELSE gva14.razon_soci END LIKE ? OR CASE WHEN gva12.cod_client = "
          "'000000' THEN gva38.n_cuit ELSE gva14.cuit END LIKE ?)",
          {like, like, like});
    }
    if (talonario > 0) f.Add(" AND gva12.talonario = ?", {talonario});
    const auto c_desde = Q("comprobante_desde"), c_hasta = Q("comprobante_hasta");
    if (!c_desde.empty() && !c_hasta.empty()) {
      f.Add(" AND gva12.n_comp BETWEEN ? AND ?", {c_desde, c_hasta});
    }
    std::vector<Value> clientes;
    // MarcadoresLista fills clientes with the values and returns their placeholders. With no
    // values the IN condition is left out.
    const std::string in = MarcadoresLista(Q("clientes"), clientes);
    if (!clientes.empty()) f.Add(" AND gva12.cod_client IN (" + in + ")", clientes);
    Send(Lista(RellenarSql(Consulta("consulta_comprobantes_fac"), {f.sql}), f.args));
  }

  void Dashboard() {
    const std::string periodo = Q("periodo");
    const std::int64_t cuota = N("cuota");
    Json j = Json::object();
    j["cliente_tipo_socio"] = Lista(Consulta("dashboard_cliente_tipo_socio"));
    j["cliente_ubicacion"] = Lista(Consulta("dashboard_cliente_ubicacion"));
    j["cliente_profesion"] = Lista(Consulta("dashboard_cliente_profesion"));
    j["cliente_tipo_cuota"] = Lista(Consulta("dashboard_cliente_tipo_cuota"));
    // The deuda_* queries are bound by period. All except deuda_periodo also take the fee number.
    j["deuda_periodo"] = Lista(Consulta("dashboard_deuda_periodo"), {periodo});
    j["deuda_tipo_socio"] = Lista(Consulta("dashboard_deuda_tipo_socio"), {periodo, cuota});
    j["deuda_tipo_cuota"] = Lista(Consulta("dashboard_deuda_tipo_cuota"), {periodo, cuota});
    j["deuda_profesion"] = Lista(Consulta("dashboard_deuda_profesion"), {periodo, cuota});
    Send(j);
  }

  void Liquidacion() {
    Send(Lista(Consulta("liquidacion"),
               {helper::StrToDateTime(Q("fecha_desde")), helper::StrToDateTime(Q("fecha_hasta")),
                Q("codigo_vendedor")}));
  }
  void LiquidacionId() {
    Send(Lista(Consulta("liquidacion_id"), {helper::IntNum(ctx_.Param("id"))}));
  }
  void LiquidacionPendiente() {
    Send(Lista(Consulta("liquidacion_pendiente_vendedor_id"), {ctx_.Param("id")}));
  }

  // ---- roles, templates, collectors

  void Roles() { Send(LeerRolesEn(rb_, kTablasClub, pagina_.size)); }
  void Rol() { Send(LeerRolEn(rb_, kTablasClub, helper::IntNum(ctx_.Param("id")), pagina_.size)); }
  void RolUsuario() { Send(LeerRolUsuarioEn(rb_, kTablasClub, ctx_.Param("id"), pagina_.size)); }
  void Plantillas() { Send(LeerPlantillasEn(rb_, kTablasClub, pagina_.size)); }
  void Plantilla() { Send(LeerPlantillaEn(rb_, kTablasClub, ctx_.Param("id"), pagina_.size)); }
  void PlantillaSocio() {
    const std::string socio = ctx_.Param("id");
    // One detail query runs per template. A template's cod_plantilla missing from the row binds an
    // empty string.
    Json lista =
        Lista("select cod_plantilla, desc_plantilla from ClubPlantilla order by cod_plantilla");
    for (Json& p : lista) {
      // max(x.valor) keeps one value per title even if the member has several rows. IsNull turns a
      // missing value into an empty string.
      p["detalle"] = Lista(
          "select d.titulo, d.tipo_dato, d.exigible, d.lista_datos, d.n_renglon, "
          "IsNull((select max(x.valor) from ClubClientes_datos x where x.cod_plantilla = "
          "d.cod_plantilla and x.titulo = d.titulo and x.cod_client = ?), '') AS valor from "
          "ClubPlantilla_det d where d.cod_plantilla = ? order by d.n_renglon",
          {socio, p.value("cod_plantilla", std::string())});
    }
    Send(lista);
  }
  void Cobradores() {
    // Usuario is read from the database named by Dic(). A collector without a matching user is
    // left out by the inner join.
    Send(Lista("select ClubCobrador.*, u.NombreCompleto AS nombre from ClubCobrador inner join " +
               Dic() +
               ".dbo.Usuario u on u.NombreUsuario = ClubCobrador.usuario order by "
               "ClubCobrador.usuario"));
  }
  void Cobrador() {
    Send(Objeto("select * from ClubCobrador where usuario = ?", {ctx_.Param("id")}));
  }

  // ctx_ and rb_ are references, so the object must not outlive the GetClub call that creates it.
  Context& ctx_;
  RestBase& rb_;
  // Built from rb_ in the constructor, so rb_ must already be initialised.
  const Paginacion pagina_;
  // Set only by LeerCobrador. It stays empty for routes answered before that call.
  std::optional<helper::Campos> cobrador_;
};

}  // namespace

void GetClub(Context& ctx) {
  RestBase rb;
  try {
    // Init must succeed before LecturaClub is built, because its paging values are read from rb.
    if (const Status st = rb.Init(ctx); !st.ok()) throw BadRequest(st.message());
    LecturaClub(ctx, rb).Atender();
  } catch (const HttpError&) {
    throw;
  } catch (const std::exception& e) {
    std::printf("stacktrace from panic: \n%s\n", e.what());
    throw BadRequest(std::string("GetClub: ") + e.what());
  }
}

}  // namespace ov::rest
