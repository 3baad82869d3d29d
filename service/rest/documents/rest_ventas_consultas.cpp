// The sales reads: reference lists, talonarios, instalments, sale and collection profiles, the
// client master, current accounts and one stored voucher.
#include <spdlog/spdlog.h>

#include <cstdio>
#include <ctime>
#include <iostream>

#include "helper/helper_json.h"
#include "helper/helper_utils.h"
#include "helper/text_case.h"
#include "service/http/json_reply.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/rest/documents/rest_consultas.h"
#include "service/rest/lista_paginada.h"
#include "service/rest/routes.h"

namespace ov::rest {

namespace {

using Json = nlohmann::json;

// Plain lists: one fixed statement each.
struct ListaFija {
  const char* path;
  const char* sql;
};

constexpr ListaFija kListas[] = {
    {"/interes_por_mora",
     "select cod_interes_por_mora as cod_interes_por_mora, desc_interes_por_mora as "
     "desc_interes_por_mora, tasa_interes as tasa_interes, periodo_expresion_tasa as "
     "periodo_expresion_tasa "
     "from interes_por_mora order by 1"},
    {"/tipo_comprobante",
     "select ident_comp as ident_comp, descripcio as descripcio, tipo_comp as tipo_comp, "
     "ajuste_fecha_alternativa as ajuste_fecha_alternativa, registra_interes_por_mora as "
     "registra_interes_por_mora from gva15 order by 1"},
    {"/sucursales",
     "select nro_sucursal as nro_sucursal, desc_sucursal as desc_sucursal from sucursal "
     "order by nro_sucursal"},
    {"/categoria_iva",
     "select cod_categoria_iva as codigo_categoria_iva, desc_categoria_iva as desc_categoria_iva "
     "from CATEGORIA_IVA "
     "order by 1"},
    {"/provincias",
     "select cod_provin as codigo_provincia, nombre_pro as desc_provincia, cod_pais as "
     "codigo_pais from gva18 order by 1"},
    {"/alicuotas",
     "select cod_alicuo as codigo_alicuota, descripcio as desc_alicuota, porcentaje as porcentaje, "
     "importe as importe, "
     "case when cod_alicuo between 1 and 10 then 'Tasas de IVA para artículos' "
     "when cod_alicuo between 11 and 20 then 'Percepciones de IVA' "
     "when cod_alicuo between 21 and 39 then 'Tasas de impuestos internos' "
     "when cod_alicuo in (40, 82) then 'Impuestos internos por importe fijo' "
     "when cod_alicuo between 41 and 50 then 'Percepciones de impuestos internos' "
     "when cod_alicuo between 51 and 80 then 'Percepciones de ingresos brutos' "
     "when cod_alicuo = 91 then 'IVA Liberado' else null end as tipo, "
     "case when cod_alicuo between 1 and 80 or cod_alicuo in (82, 91) then 0 else 1 end as "
     "sin_tipo "
     "from gva41 order by 1"},
    {"/zonas",
     "select cod_zona as codigo_zona, nombre_zon as desc_zona from gva05 order by cod_zona"},
    {"/transportes",
     "select cod_transp as codigo_transporte, nombre_tra as desc_transporte from gva24 "
     "order by cod_transp"},
    {"/condiciones_venta",
     "select cond_vta as codigo_condicion, desc_cond as desc_condicion, contado as contado from "
     "gva01 "
     "order by cond_vta"},
    {"/listas_precio",
     "select nro_de_lis as numero_lista, nombre_lis as desc_lista, decimales as decimales from "
     "gva10 "
     "order by nro_de_lis"},
    {"/modelo_asiento",
     "select cod_asiento_modelo_gv as codigo_asiento, desc_asiento_modelo_gv as desc_asiento, "
     "factura as factura, credito as credito, debito as debito from ASIENTO_MODELO_GV "
     "order by 1"},
    {"/bancos", "select cod_banco as codigo_banco, desc_banco as desc_banco from banco order by 1"},
    {"/perfiles_venta",
     "select gva51.cod_perfil as codigo_perfil_venta, gva51.descripcio as desc_perfil from gva51 "
     "inner join gva52 on gva52.cod_perfil = gva51.cod_perfil where upper(gva52.usuario) = ? "
     "order by gva51.cod_perfil"},
    {"/perfiles_cobranza",
     "select sba41.cod_per as codigo_perfil_cobranza, sba41.desc_per as desc_perfil from sba41 "
     "inner join sba40 on sba40.id_sba41 = sba41.id_sba41 where upper(sba40.usuario) = ? "
     "order by sba41.cod_per"},
};

// A talonario counts as in force when its expiry is not earlier than the current server date and
// time, is null, or is at or before 1900-01-01, so a stored placeholder date does not hide it.
// Both talonario reads append this condition.
constexpr const char* kVigente =
    "(fecha_vto >= GETDATE() or fecha_vto is null or fecha_vto <= '19000101 00:00:00')";
// This is only a select list with no from clause. Talonarios appends the table and filters.
// Talonario first adds the proximo column and then the table.
constexpr const char* kTalonario =
    "select comprob as tipo_comprobante, talonario as talonario, descrip as desc_talonario, "
    "tipo as tipo, edita_nro as edita_numero, doc_electr as doc_electronico, sucursal as sucursal";

// Both placeholders are bound in the order user, then profile code, from PerfilConCuentas. The
// join on sba40 means a profile returns a row only when it is assigned to that user.
constexpr const char* kPerfilCobranza =
    "select sba41.cod_per as codigo_perfil_cobranza, sba41.cod_cta as codigo_cuenta, "
    "sba41.cod_cta_u as codigo_cuenta_opcion, "
    "sba41.respeta_cuenta_comprobante as respeta_cuenta_comprobante, "
    "sba41.leyenda_uu as leyenda, sba41.leyenda_u as leyenda_opcion from sba41 "
    "inner join sba40 on sba40.id_sba41 = sba41.id_sba41 "
    "where upper(sba40.usuario) = ? and sba41.cod_per = ?";
// Takes the same two arguments as kPerfilCobranza. A null forma_cobro is returned as an empty
// string rather than null.
constexpr const char* kCuentasCobranza =
    "select sba39.cod_cta as codigo_cuenta, sba01.descripcio as desc_cuenta, "
    "sba39.leyenda_cc as leyenda, sba01.tipo as tipo_cuenta, "
    "isnull(sba01.forma_cobro, '') as forma_cobro from sba39 "
    "inner join sba41 on sba41.id_sba41 = sba39.id_sba41 "
    "inner join sba40 on sba40.id_sba41 = sba41.id_sba41 "
    "inner join sba01 on sba01.cod_cta = sba39.cod_cta "
    "where upper(sba40.usuario) = ? and sba41.cod_per = ? order by sba39.cod_cta";

// RFC 3339 of a wall-clock time of the local zone, with that zone's offset; the zero value as
// UTC, as the instalment replies have always written it.
std::string Rfc3339Local(const helper::DateTime& t) {
  // The zero value returns early, so mktime never sees year 1.
  if (t.IsZero()) return "0001-01-01T00:00:00Z";
  std::tm tm{};
  tm.tm_year = t.Year() - 1900;
  tm.tm_mon = t.Month() - 1;
  tm.tm_mday = t.Day();
  tm.tm_hour = t.Hour();
  tm.tm_min = t.Minute();
  tm.tm_sec = t.Second();
  // A value of -1 lets mktime decide whether daylight saving applies on that date, so the offset
  // matches the date being formatted, not today's date.
  tm.tm_isdst = -1;
  // mktime normalises tm and fills tm_gmtoff, the seconds east of UTC. Its return value is not
  // checked.
  std::mktime(&tm);
  // Offset in minutes. For example, -10800 s gives -180, which prints as -03:00; 19800 s gives
  // 330, which prints as +05:30.
  const long offset = tm.tm_gmtoff / 60;
  char buf[40];
  // The digits come from t, not from tm, so the text keeps the input's wall-clock fields even if
  // mktime adjusted tm.
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", t.Year(), t.Month(), t.Day(),
                t.Hour(), t.Minute(), t.Second());
  std::string out = buf;
  if (offset == 0) return out + "Z";
  // The sign is taken once, then the hours and minutes come from the absolute value. For example,
  // -180 gives 3 and 0.
  std::snprintf(buf, sizeof buf, "%c%02ld:%02ld", offset < 0 ? '-' : '+', std::labs(offset) / 60,
                std::labs(offset) % 60);
  return out + buf;
}

// One handler serves every registered path, dispatching on the request path. size_img starts at
// 256, is reset from the request on each GetVentas call, and is passed to every query helper
// below.
struct RestVentasConsultas : RestBase {
  int size_img = 256;

  void GetVentas(Context& ctx) {
    try {
      // Clears any arguments held on Conn before this request's statements bind their own.
      Conn->ClearArgs();
      // PerPage defaults to 100 and is only echoed as a header by Cuotas in this file.
      PerPage = helper::IntNum(GetValueParam("per_page", "100"));
      size_img = static_cast<int>(helper::IntNum(GetValueParam("size_img", "256")));
      Responder(ctx);
    } catch (const HttpError&) {
      throw;
    } catch (const std::exception& e) {
      std::cout << "stacktrace from panic: \n" << e.what() << std::endl;
      throw BadRequest(std::string("GetVentas: ") + e.what());
    }
  }

  // Dispatch order: the fixed lists come first, then the named handlers. The two parametrised
  // routes are matched through FullPath against their pattern. A path matching nothing gets a JSON
  // null.
  void Responder(Context& ctx) {
    const std::string usuario = helper::AsciiUpper(Usuario);
    for (const auto& l : kListas) {
      // The loop returns on the first match, so a path listed in kListas never reaches the
      // handlers below.
      if (Path != l.path) continue;
      std::vector<helper::Value> args;
      // Only these two statements carry a placeholder. The user is upper-cased to compare with
      // upper(usuario) in their SQL.
      if (Path == "/perfiles_venta" || Path == "/perfiles_cobranza") args.emplace_back(usuario);
      Json filas = LeerLista(*Conn, l.sql, args, size_img);
      // Hands the sin_tipo flag and the tipo column of each row to NuloSegunMarca. For example,
      // code 85 gets tipo null and sin_tipo 1, while code 82 gets the fixed-amount label and
      // sin_tipo 0.
      if (Path == "/alicuotas") NuloSegunMarca(filas, "sin_tipo", "tipo");
      return SendJson(ctx, filas);
    }
    if (Path == "/vendedores") return Vendedores(ctx);
    if (Path == "/cuentas_fondo") return CuentasFondo(ctx);
    if (Path == "/talonarios") return Talonarios(ctx);
    if (FullPath == "/talonario/:id") return Talonario(ctx);
    if (Path == "/cuotas_condicion_venta") return Cuotas(ctx);
    if (Path == "/perfil_venta") {
      return PerfilConCuentas(ctx, QueryVentas("perfil_venta"),
                              QueryVentas("perfil_venta_cuentas_fondo"),
                              helper::IntNum(GetValueParam("codigo_perfil_venta", "0")));
    }
    if (Path == "/perfil_cobranza") {
      return PerfilConCuentas(ctx, kPerfilCobranza, kCuentasCobranza,
                              helper::IntNum(GetValueParam("codigo_perfil_cobranza", "0")));
    }
    if (Path == "/maestro_clientes") return MaestroClientes(ctx);
    if (Path == "/cuenta_corriente")
      return CuentaCorriente(ctx, GetValueParam("codigo_cliente", ""));
    if (FullPath == "/cuenta_corriente/:id") return CuentaCorriente(ctx, ctx.Param("id"));
    if (Path == "/comprobante") return Comprobante(ctx);
    SendJson(ctx, nullptr);
  }

  void Vendedores(Context& ctx) {
    // Rows with a null or empty seller code are always excluded, whether or not q is given.
    std::string sql =
        "select cod_vended as codigo_vendedor, nombre_ven as nombre_vendedor from gva23 "
        "where cod_vended is not null and cod_vended <> ''";
    std::vector<helper::Value> args;
    // The search term matches anywhere in the code or the name. With q=AB, both placeholders
    // receive %AB%.
    if (const std::string q = GetValueParam("q", ""); !q.empty()) {
      sql += " and (cod_vended like ? or nombre_ven like ?)";
      args = {"%" + q + "%", "%" + q + "%"};
    }
    SendJson(ctx, LeerLista(*Conn, sql + " order by cod_vended", args, size_img));
  }

  void CuentasFondo(Context& ctx) {
    std::string sql =
        "select cod_cta as codigo_cuenta, descripcio as desc_cuenta, tipo as tipo_cuenta, "
        "isnull(forma_cobro, '') as forma_cobro from sba01";
    std::vector<helper::Value> args;
    // Without tipo_cuenta, every sba01 account is listed.
    if (const std::string tipo = GetValueParam("tipo_cuenta", ""); !tipo.empty()) {
      sql += " where tipo = ?";
      args.emplace_back(tipo);
    }
    SendJson(ctx, LeerLista(*Conn, sql + " order by cod_cta", args, size_img));
  }

  void Talonarios(Context& ctx) {
    std::string sql = std::string(kTalonario) + " from gva43 where " + kVigente;
    std::vector<helper::Value> args;
    if (const std::string tipo = GetValueParam("tipo_comprobante", ""); !tipo.empty()) {
      sql += " and comprob = ?";
      args.emplace_back(tipo);
    }
    // This filter applies only when the value is exactly 1. Other values add nothing.
    if (helper::IntNum(GetValueParam("electronico", "0")) == 1) {
      sql += " and doc_electr = ?";
      args.emplace_back(1);
    }
    // The default of -1 means no filter. Any value of 0 or more adds an equality test, so 0
    // filters for talonarios that don't allow editing the number.
    if (const auto v = helper::IntNum(GetValueParam("edita_numero", "-1")); v >= 0) {
      sql += " and edita_nro = ?";
      args.emplace_back(v);
    }
    // Works like edita_numero but on doc_electr, and can be combined with the electronico filter
    // above.
    if (const auto v = helper::IntNum(GetValueParam("doc_electronico", "-1")); v >= 0) {
      sql += " and doc_electr = ?";
      args.emplace_back(v);
    }
    SendJson(ctx, LeerLista(*Conn, sql + " order by talonario", args, size_img));
  }

  void Talonario(Context& ctx) {
    // The path id is converted to an integer. An expired or unknown talonario yields whatever
    // LeerObjeto returns for no row, and that is sent as is.
    Json t = LeerObjeto(*Conn,
                        std::string(kTalonario) +
                            ", proximo as proximo from gva43 where talonario = ? and " + kVigente,
                        {helper::IntNum(ctx.Param("id"))}, size_img);
    // proximo is rewritten only when it is present and not null.
    if (t.is_object() && t.contains("proximo") && !t["proximo"].is_null()) {
      // A non-string value throws here, and GetVentas turns that into a BadRequest.
      if (!t["proximo"].is_string()) throw std::runtime_error("proximo no es un texto");
      const std::int64_t n = Tg.DesencriptaNumeroTango(t["proximo"].get<std::string>());
      char buf[24];
      // The decoded number is zero-padded to eight digits, so 123 is sent as 00000123. The 24-byte
      // buffer fits any 64-bit value.
      std::snprintf(buf, sizeof buf, "%08lld", static_cast<long long>(n));
      t["proximo"] = buf;
    }
    SendJson(ctx, t);
  }

  void Cuotas(Context& ctx) {
    // Defaults when a parameter is missing: fecha 01/01/1900, condition 0, total 0.
    const helper::DateTime fecha = helper::StrToDateTime(GetValueParam("fecha", "01/01/1900"));
    const int condicion = static_cast<int>(helper::IntNum(GetValueParam("codigo_condicion", "0")));
    const double total = helper::GetNum(GetValueParam("total", "0"));
    tango::Tango tg;
    // tg borrows the raw connection pointer and exists only for this call, so Conn outlives it.
    tg.Conn = Conn.get();
    tg.Init();
    auto cuotas = tg.GetCuotas(fecha, condicion, total);
    // An empty result from GetCuotas is answered with a JSON null, without the count headers.
    if (!cuotas) return SendJson(ctx, nullptr);
    Json lista = Json::array();
    for (const auto& c : *cuotas) {
      // Each of the three dates is written through Rfc3339Local, so a zero date shows as year 1 in
      // UTC.
      lista.push_back({{"Cuota", c.Cuota},
                       {"Fecha", Rfc3339Local(c.Fecha)},
                       {"Importe", c.Importe},
                       {"Alternativa1", Rfc3339Local(c.Alternativa1)},
                       {"ImporteTotal1", c.ImporteTotal1},
                       {"Alternativa2", Rfc3339Local(c.Alternativa2)},
                       {"ImporteTotal2", c.ImporteTotal2}});
    }
    // The list is not paged, so the current count and the total count are both the list size.
    const std::string n = std::to_string(lista.size());
    ctx.SetHeader("Current-Count", n);
    ctx.SetHeader("Total-Count", n);
    // This reply keeps per_page as read, with no lower bound and no page count.
    ctx.SetHeader("Per-Page", std::to_string(PerPage));
    ctx.Reply(200, "application/json", EncodeJson(lista));
  }

  // Serves both profile routes. The two statements must each take the arguments user and code, in
  // that order.
  void PerfilConCuentas(Context& ctx, const std::string& perfil, const std::string& cuentas,
                        std::int64_t codigo) {
    const std::string usuario = helper::AsciiUpper(Usuario);
    // The profile's statement must run: there is no object to hold its accounts otherwise.
    Json r = helper::Helper(*Conn).DatasetToJSON(perfil, size_img, {usuario, codigo});
    // No profile row still produces an object, so the reply always has a cuentas_fondo key, which
    // may be an empty list.
    if (!r.is_object()) r = Json::object();
    r["cuentas_fondo"] = LeerLista(*Conn, cuentas, {usuario, codigo}, size_img);
    SendJson(ctx, r);
  }

  // The profile the user works under, as the profile routes choose it.
  helper::Campos Perfil() {
    // A missing codigo_perfil is passed to ElegirPerfil as 0.
    const auto perfil =
        ElegirPerfil(*Conn, Usuario, helper::IntNum(GetValueParam("codigo_perfil", "0")));
    // No profile stops every route that calls Perfil with a 400 before any query runs. So does a
    // profile whose code is 0.
    if (!perfil) throw BadRequest("Usuario sin perfil asignado");
    if (perfil->Get("codigo_perfil").AsInteger() == 0) throw BadRequest("Perfil inválido");
    return *perfil;
  }

  // Paging, headers and the reply are left to PaginaDeClientes, which receives this handler and
  // the chosen profile.
  void MaestroClientes(Context& ctx) { PaginaDeClientes(*this, ctx, Perfil(), size_img); }

  // The client comes from the query string or the path. A client outside the profile gets a null
  // reply, with no error.
  void CuentaCorriente(Context& ctx, const std::string& cliente) {
    // Perfil runs before the admission check, so a user without a profile gets a 400 rather than a
    // null reply.
    if (!ClienteAdmitido(*Conn, Perfil(), cliente)) return SendJson(ctx, nullptr);
    SendJson(ctx, LeerLista(*Conn, QueryVentas("cuenta_corriente"), {cliente}, size_img));
  }

  // Checks run in this order: profile, talonario, sale voucher, then receipt. Each failed check
  // sends JSON null instead of an error.
  void Comprobante(Context& ctx) {
    const helper::Campos perfil = Perfil();
    const std::string tipo = GetValueParam("tipo_comprobante", "");
    const std::string numero = GetValueParam("numero_comprobante", "");
    const std::int64_t talonario = helper::IntNum(GetValueParam("talonario", "0"));
    // A talonario that TalonarioDelPerfil rejects for this profile ends the request before any
    // voucher is read.
    if (!TalonarioDelPerfil(perfil, talonario)) return SendJson(ctx, nullptr);
    const auto admitido = [&](const Json& o) {
      const std::string cliente = o.value("codigo_cliente", std::string());
      // Client 000000 is admitted without asking ClienteAdmitido.
      return cliente == "000000" || ClienteAdmitido(*Conn, perfil, cliente);
    };
    Json fac =
        LeerObjeto(*Conn, QueryVentas("comprobante_fac"), {tipo, numero, talonario}, size_img);
    // An empty object means no sale voucher matched, so the code falls through to the receipt
    // lookup.
    if (fac.is_object() && !fac.empty()) {
      if (!admitido(fac)) return SendJson(ctx, nullptr);
      // This statement takes talonario first, unlike the main read, which takes type, number and
      // then talonario.
      fac["cuotas"] = LeerLista(*Conn, QueryVentas("comprobante_fac_cuotas"),
                                {talonario, tipo, numero}, size_img);
      fac["imputaciones"] =
          LeerLista(*Conn, QueryVentas("comprobante_fac_imp"), {tipo, numero}, size_img);
      return SendJson(ctx, fac);
    }
    // Only the REC type is searched as a receipt. Any other type that failed the sale lookup gets
    // a null reply.
    if (tipo != "REC") return SendJson(ctx, nullptr);
    Json rec =
        LeerObjeto(*Conn, QueryVentas("comprobante_rec"), {tipo, numero, talonario}, size_img);
    // The receipt must be found and its client admitted before any of its detail lists are read.
    if (!rec.is_object() || rec.empty() || !admitido(rec)) return SendJson(ctx, nullptr);
    rec["comprobantes"] =
        LeerLista(*Conn, QueryVentas("comprobante_rec_imp"), {tipo, numero}, size_img);
    rec["cuentas_fondo"] =
        LeerLista(*Conn, QueryVentas("comprobante_rec_fondo"), {tipo, numero}, size_img);
    rec["datos_tarjeta"] =
        LeerLista(*Conn, QueryVentas("comprobante_rec_tarjetas"), {tipo, numero}, size_img);
    SendJson(ctx, rec);
  }
};

}  // namespace

// Every path is registered as a GET on the same GetVentas entry point. A path must be both listed
// here and handled in Responder: one registered here but not handled there gets a JSON null.
void RoutesVentasConsultas(RouteGroup& group) {
  for (const char* path : {"/talonario/:id",
                           "/talonarios",
                           "/cuotas_condicion_venta",
                           "/interes_por_mora",
                           "/tipo_comprobante",
                           "/sucursales",
                           "/categoria_iva",
                           "/provincias",
                           "/alicuotas",
                           "/zonas",
                           "/transportes",
                           "/condiciones_venta",
                           "/listas_precio",
                           "/vendedores",
                           "/cuentas_fondo",
                           "/modelo_asiento",
                           "/perfiles_venta",
                           "/perfil_venta",
                           "/perfiles_cobranza",
                           "/perfil_cobranza",
                           "/bancos",
                           "/maestro_clientes",
                           "/cuenta_corriente",
                           "/cuenta_corriente/:id",
                           "/comprobante"}) {
    group.GET(path, Bind(&RestVentasConsultas::GetVentas));
  }
}

}  // namespace ov::rest
