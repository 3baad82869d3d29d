// SMS debt notices: the listing of connections with their filled messages, and the sending
// through the SMS gateway.
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

#include "helper/helper_files.h"
#include "helper/helper_mail.h"
#include "helper/helper_utils.h"
#include "helper/payments/movilgate.h"
#include "service/rest/coop/rest_coop.h"
#include "service/rest/rest_reporte.h"
#include "service/rest/route_util.h"

namespace ov::rest {

using helper::DateTime;
using helper::Value;
using tango::Nested;
using tango::Required;

namespace {

struct Cantidad {
  double cantidad = 0;
  std::int64_t opcion = 0;
  static const std::vector<JsonField<Cantidad>>& JsonFields() {
    static const std::vector<JsonField<Cantidad>> f = {
        {"cantidad", "cantidad", &Cantidad::cantidad}, {"opcion", "opcion", &Cantidad::opcion}};
    return f;
  }
};
struct Rango {
  std::int64_t desde = 0, hasta = 0;
  static const std::vector<JsonField<Rango>>& JsonFields() {
    static const std::vector<JsonField<Rango>> f = {{"desde", "desde", &Rango::desde},
                                                    {"hasta", "hasta", &Rango::hasta}};
    return f;
  }
};
struct Zona {
  std::string cod_zona;
  static const std::vector<JsonField<Zona>>& JsonFields() {
    static const std::vector<JsonField<Zona>> f = {{"cod_zona", "cod_zona", &Zona::cod_zona}};
    return f;
  }
};
struct Conexion {
  std::string cod_conexion;
  static const std::vector<JsonField<Conexion>>& JsonFields() {
    static const std::vector<JsonField<Conexion>> f = {
        {"cod_conexion", "cod_conexion", &Conexion::cod_conexion}};
    return f;
  }
};

struct RegAvisoSMS {
  Cantidad comprobantes_impagos;
  std::int64_t calcular_saldo_ctacte = 0;
  std::string cod_aviso_sms, fecha, mensaje;
  Rango orden_medicion, orden_factura;
  std::vector<Zona> zonas, zonas_factura;
  std::vector<Conexion> conexiones;
  static const std::vector<JsonField<RegAvisoSMS>>& JsonFields() {
    using R = RegAvisoSMS;
    static const std::vector<JsonField<R>> f = {
        {"comprobantes_impagos", "comprobantes_impagos", Nested<&R::comprobantes_impagos>()},
        {"calcular_saldo_ctacte", "calcular_saldo_ctacte", &R::calcular_saldo_ctacte},
        {"cod_aviso_sms", "cod_aviso_sms", &R::cod_aviso_sms},
        {"fecha", "fecha", &R::fecha},
        {"mensaje", "mensaje", &R::mensaje, Required()},
        {"orden_medicion", "orden_medicion", Nested<&R::orden_medicion>()},
        {"orden_factura", "orden_factura", Nested<&R::orden_factura>()},
        {"zonas", "zonas", Nested<&R::zonas>()},
        {"zonas_factura", "zonas_factura", Nested<&R::zonas_factura>()},
        {"conexiones", "conexiones", Nested<&R::conexiones>()},
    };
    return f;
  }
};

struct RegAvisoEmail {
  std::string asunto, mensaje, archivo_adjunto;
  std::int64_t opcion = 0;
  std::vector<Zona> zonas, zonas_factura;
  std::vector<Conexion> conexiones;
  static const std::vector<JsonField<RegAvisoEmail>>& JsonFields() {
    using R = RegAvisoEmail;
    static const std::vector<JsonField<R>> f = {
        {"asunto", "asunto", &R::asunto, Required()},
        {"mensaje", "mensaje", &R::mensaje, Required()},
        {"archivo_adjunto", "archivo_adjunto", &R::archivo_adjunto},
        {"opcion", "opcion", &R::opcion, tango::OneOf("0 1 2")},
        {"zonas", "zonas", Nested<&R::zonas>()},
        {"zonas_factura", "zonas_factura", Nested<&R::zonas_factura>()},
        {"conexiones", "conexiones", Nested<&R::conexiones>()},
    };
    return f;
  }
};

// The connections with a client, of the listed connections, zones and billing zones (a list
// adds its condition only when it holds a non-empty code): the statement's from and where.
std::string SeleccionConexiones(const std::vector<Conexion>& conexiones,
                                const std::vector<Zona>& zonas,
                                const std::vector<Zona>& zonas_factura, std::vector<Value>& args) {
  std::string sql =
      " from OVCpConexion cx inner join gva14 on gva14.cod_client = cx.cod_cliente "
      "where IsNull(cx.cod_cliente, '') <> ''";
  sql += CondicionCodigos("cx.cod_conexion", CodigosDe(conexiones, &Conexion::cod_conexion), args);
  sql += CondicionCodigos("cx.cod_zona", CodigosDe(zonas, &Zona::cod_zona), args);
  sql += CondicionCodigos("gva14.cod_zona", CodigosDe(zonas_factura, &Zona::cod_zona), args);
  return sql;
}

// A temporary file removed when the message that carried it is done, sent or not.
class ArchivoTemporal {
 public:
  // Copying is deleted so only one object ever owns a path and removes it; the owner is destroyed
  // at the end of its loop pass, even after a continue.
  ArchivoTemporal() = default;
  ArchivoTemporal(const ArchivoTemporal&) = delete;
  ArchivoTemporal& operator=(const ArchivoTemporal&) = delete;
  // An empty path means no file was reserved. The error_code overload keeps a failed removal from
  // throwing out of the destructor.
  ~ArchivoTemporal() {
    if (ruta.empty()) return;
    std::error_code ec;
    std::filesystem::remove(ruta, ec);
  }
  std::string ruta;
};

// The placeholders a notice may hold, in the order they are filled.
constexpr const char* kMarcas[] = {"@FV1", "@FV2", "@IM1", "@IM2", "@SCC", "@FEE", "@CON", "@EMP"};

// Keeps ASCII digits only, so "(011) 4-55" gives "011455". An empty result means the number is
// unusable.
std::string Digitos(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

// The search resumes after the inserted text, so a replacement that itself holds the marker is not
// replaced again. Replacing "@CON" by "x@CONy" in "@CON @CON" gives "x@CONy x@CONy".
void Reemplazar(std::string& texto, std::string_view de, std::string_view por) {
  for (std::size_t p = 0; (p = texto.find(de, p)) != std::string::npos; p += por.size()) {
    texto.replace(p, de.size(), por);
  }
}

// Treats a zero date, and any date on or before the 1900 fallback that the queries put in empty
// date columns, as no date.
bool SinFecha(const DateTime& d) { return d.IsZero() || d <= DateTime::FromCivil(1900, 1, 1); }

// Yields one cod_conexion row for each pending due entry of a non-annulled voucher, so grouping
// and counting by connection counts due entries, not vouchers.
constexpr const char* kComprobantesConexion =
    "select cc.cod_conexion from OVCpConexionComp cc inner join gva12 on gva12.t_comp = "
    "cc.t_comp and gva12.n_comp = cc.n_comp inner join gva46 on gva46.t_comp = gva12.t_comp and "
    "gva46.n_comp = gva12.n_comp where IsNull(gva12.estado, '') <> 'ANU' and gva46.estado_vto = "
    "'PEN'";

}  // namespace

// Builds the SMS notice list. Each connection whose client has a usable phone gets the request
// text with its placeholders filled. Each entry carries cod_conexion, telefono and mensaje, the
// keys EnviarAvisosSMS reads, plus an empty enviado.
std::optional<std::string> RestCoop::ListarAvisosSMS(std::string_view body) {
  Clear();
  RegAvisoSMS req;
  if (!DecodificarYValidar(*this, body, req)) return std::nullopt;
  try {
    const helper::Campos p = Conn->RowSQL(
        "select IsNull(cod_articu_aviso, '') as aviso, IsNull(cod_articu_ultimo_aviso, '') as "
        "ultimo, IsNull(cod_interes_mora_debito, '') as interes from OVCpParam where ID = 1");
    // These two article codes must come first in args because the two subqueries in the select
    // list hold the statement's first two placeholders. Every later filter appends its values
    // after them.
    std::vector<Value> args{Value(p.Get("aviso").AsString()), Value(p.Get("ultimo").AsString())};
    std::string sql =
        "select cx.cod_conexion as cod_conexion, cx.cod_cliente as cod_cliente, cx.domicilio as "
        "domicilio, cx.cod_zona as cod_zona, gva14.razon_soci as razon_soci, "
        "IsNull(gva14.telefono_movil, '') as telefono_movil, IsNull(gva14.telefono_1, '') as "
        "telefono_1, IsNull(gva14.telefono_2, '') as telefono_2, IsNull(gva14.cod_zona, '') as "
        "cod_zona_factura, IsNull(cx.orden_factura, 0) as orden_factura, "
        "IsNull(cx.orden_medicion, 0) as orden_medicion, "
        "IsNull((select max(g12.fecha_emis) from gva12 g12 inner join gva53 g53 on g53.t_comp = "
        "g12.t_comp and g53.n_comp = g12.n_comp where g12.cod_client = cx.cod_cliente and "
        "IsNull(g12.estado, '') <> 'ANU' and g53.cod_articu = ?), '19000101 00:00:00') as "
        "ultima_fecha, "
        "IsNull((select max(g12.fecha_emis) from gva12 g12 inner join gva53 g53 on g53.t_comp = "
        "g12.t_comp and g53.n_comp = g12.n_comp where g12.cod_client = cx.cod_cliente and "
        "IsNull(g12.estado, '') <> 'ANU' and g53.cod_articu = ?), '19000101 00:00:00') as "
        "ultima_fecha_aviso, "
        "IsNull((select max(g07.f_comp_can) from gva07 g07 inner join gva12 g12 on g12.t_comp = "
        "g07.t_comp and g12.n_comp = g07.n_comp where g12.cod_client = cx.cod_cliente), "
        "'19000101 00:00:00') as ultima_fecha_pago";
    sql += SeleccionConexiones(req.conexiones, req.zonas, req.zonas_factura, args);
    // A cantidad of zero or less adds no filter. Otherwise opcion 0 keeps connections with exactly
    // that many pending due entries, and any other opcion keeps those with at least that many.
    if (req.comprobantes_impagos.cantidad > 0) {
      sql += std::string(" and cx.cod_conexion in (") + kComprobantesConexion +
             " group by cc.cod_conexion having count(*) " +
             (req.comprobantes_impagos.opcion != 0 ? ">=" : "=") + " ?)";
      args.emplace_back(req.comprobantes_impagos.cantidad);
    }
    // A range filters only when both ends are above zero, so a zero on either side drops it. desde
    // 10 and hasta 20 keep orders 10 through 20 inclusive.
    for (const auto& [rango, columna] : {std::pair{&req.orden_medicion, "cx.orden_medicion"},
                                         std::pair{&req.orden_factura, "cx.orden_factura"}}) {
      if (rango->desde > 0 && rango->hasta > 0) {
        sql += std::string(" and ") + columna + " between ? and ?";
        args.emplace_back(rango->desde);
        args.emplace_back(rango->hasta);
      }
    }
    sql += " order by cx.cod_conexion";

    // These bounds span the current month from day 1 to its last day. Each connection's instalment
    // below is looked for only inside this window.
    const DateTime hoy = helper::GetCurrentDate();
    const DateTime desde = DateTime::FromCivil(hoy.Year(), hoy.Month(), 1);
    const DateTime hasta =
        DateTime::FromCivil(hoy.Year(), hoy.Month(), helper::DaysInAMonth(hoy.Year(), hoy.Month()));
    double tasa = 0;
    // The rate is turned into a daily fraction. A tasa of 3 with periodo "M" gives 3/30/100 =
    // 0.001 per day, "A" divides by 365, and any other period is taken as already daily.
    if (req.calcular_saldo_ctacte == 1) {
      const helper::Campos i = Conn->RowSQL(
          "select IsNull(TASA_INTERES, 0) as tasa, IsNull(PERIODO_EXPRESION_TASA, '') as periodo "
          "from INTERES_POR_MORA where COD_INTERES_POR_MORA = ?",
          {Value(p.Get("interes").AsString())});
      const std::string per = i.Get("periodo").AsString();
      tasa = i.Get("tasa").AsFloat() / (per == "M" ? 30 : per == "A" ? 365 : 1) / 100;
    }
    const std::string empresa = Conn->GetNombreEmpresa(Conn->Database);

    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    auto rows = Conn->CursorSQL(sql, args);
    while (rows.Next()) {
      const helper::Campos f = FilaCampos(rows);
      // The phone falls back from mobile to telefono_1 to telefono_2. A client with no digits in
      // any of them is left out of the list.
      std::string telefono = Digitos(f.Get("telefono_movil").AsString());
      if (telefono.empty()) telefono = Digitos(f.Get("telefono_1").AsString());
      if (telefono.empty()) telefono = Digitos(f.Get("telefono_2").AsString());
      if (telefono.empty()) continue;
      const std::string conexion = f.Get("cod_conexion").AsString();
      // The month's instalment: the earliest due one, so every run names the same.
      const helper::Campos c = Conn->RowSQL(
          std::string("select top 1 gva46.fecha_vto as fecha_vto, gva46.alternativa_1 as "
                      "alternativa_1, gva46.importe_vt as importe_vt, "
                      "IsNull(gva46.importe_total_1, 0) as importe_total_1 from "
                      "OVCpConexionComp cc inner join gva12 on gva12.t_comp = cc.t_comp and "
                      "gva12.n_comp = cc.n_comp inner join gva46 on gva46.t_comp = gva12.t_comp "
                      "and gva46.n_comp = gva12.n_comp where cc.cod_conexion = ? and "
                      "IsNull(gva12.estado, '') <> 'ANU' and gva46.estado_vto = 'PEN' and "
                      "((gva46.fecha_vto between ? and ?) or (gva46.alternativa_1 between ? and "
                      "?)) order by gva46.fecha_vto, gva46.alternativa_1"),
          {Value(conexion), Value(desde), Value(hasta), Value(desde), Value(hasta)});
      std::string mensaje = req.mensaje;
      // Without an instalment both dates read as no date and stay placeholders.
      const DateTime fv1 = c.Get("fecha_vto").AsDateTime(),
                     fv2 = c.Get("alternativa_1").AsDateTime();
      if (!SinFecha(fv1)) Reemplazar(mensaje, "@FV1", Dmy(fv1));
      if (!SinFecha(fv2)) Reemplazar(mensaje, "@FV2", Dmy(fv2));
      // A zero or missing amount leaves its marker in the text, and EnviarAvisosSMS will then
      // refuse to send that entry.
      const double im1 = c.Get("importe_vt").AsFloat(), im2 = c.Get("importe_total_1").AsFloat();
      if (im1 > 0) Reemplazar(mensaje, "@IM1", helper::FormatoMonedaEx(2, im1));
      if (im2 > 0) Reemplazar(mensaje, "@IM2", helper::FormatoMonedaEx(2, im2));
      // Without calcular_saldo_ctacte equal to 1, or with a balance of zero or less, @SCC stays in
      // the text. That message cannot be sent.
      if (req.calcular_saldo_ctacte == 1) {
        const double saldo = SaldoConexion(conexion, hoy, tasa);
        if (saldo > 0) Reemplazar(mensaje, "@SCC", helper::FormatoMonedaEx(2, saldo));
      }
      // The request's fecha is inserted exactly as given, with no date formatting.
      Reemplazar(mensaje, "@FEE", req.fecha);
      Reemplazar(mensaje, "@CON", conexion);
      Reemplazar(mensaje, "@EMP", empresa);
      out.push_back({{"cod_conexion", conexion},
                     {"cod_cliente", f.Get("cod_cliente").AsString()},
                     {"nombre_cliente", f.Get("razon_soci").AsString()},
                     {"domicilio", f.Get("domicilio").AsString()},
                     {"telefono", telefono},
                     {"cod_zona_factura", f.Get("cod_zona_factura").AsString()},
                     {"cod_zona", f.Get("cod_zona").AsString()},
                     {"ultima_fecha", f.Get("ultima_fecha").AsDateTime().ToRfc3339()},
                     {"ultima_fecha_aviso", f.Get("ultima_fecha_aviso").AsDateTime().ToRfc3339()},
                     {"ultima_fecha_pago", f.Get("ultima_fecha_pago").AsDateTime().ToRfc3339()},
                     {"orden_factura", f.Get("orden_factura").AsInteger()},
                     {"orden_medicion", f.Get("orden_medicion").AsInteger()},
                     {"mensaje", mensaje},
                     {"enviado", ""}});
    }
    // Entries keep the cursor's cod_conexion order. Connections without a phone are simply absent.
    return out.dump();
  } catch (const std::exception& e) {
    AddLog("ListarAvisosSMS: " + Causa(e) + "\n", kErrorDesconocido);
    return std::nullopt;
  }
}

// Sums, over the connection's pending due entries of non-annulled vouchers, what is owed as of hoy
// minus what has been applied to that due date. Before fv1 the debt is im1, and before fv2 it is
// im2. Once both are past, interest accrues at tasa per day on im1. With im1 100, no im2, 10 days
// past fv1 and tasa 0.001, the debt is 100 + 10*0.001*100 = 101.
double RestCoop::SaldoConexion(const std::string& conexion, const DateTime& hoy, double tasa) {
  // aplicado adds each gva07 payment whose gva15 type is 'C' (or has no type) and subtracts every
  // other type. It matches only payments on the same voucher and due date.
  auto rows = Conn->CursorSQL(
      "select gva46.fecha_vto as fecha_vto, gva46.alternativa_1 as alternativa_1, "
      "IsNull(gva46.importe_vt, 0) as importe_vt, IsNull(gva46.importe_total_1, 0) as "
      "importe_total_1, IsNull((select sum(case when IsNull(gva15.tipo_comp, 'C') = 'C' then "
      "g07.import_can else -g07.import_can end) from gva07 g07 left join gva15 on "
      "gva15.ident_comp = g07.t_comp_can where g07.t_comp = gva46.t_comp and g07.n_comp = "
      "gva46.n_comp and g07.fecha_vto = gva46.fecha_vto), 0) as aplicado from OVCpConexionComp "
      "cc inner join gva12 on gva12.t_comp = cc.t_comp and gva12.n_comp = cc.n_comp inner join "
      "gva46 on gva46.t_comp = gva12.t_comp and gva46.n_comp = gva12.n_comp where "
      "cc.cod_conexion = ? and IsNull(gva12.estado, '') <> 'ANU' and gva46.estado_vto = 'PEN'",
      {Value(conexion)});
  // Counts whole days from d to hoy, truncated toward zero. The callers only use it on dates
  // already past.
  const auto dias = [&](const DateTime& d) {
    return static_cast<double>(
        std::chrono::duration_cast<std::chrono::days>(hoy.time_point() - d.time_point()).count());
  };
  double saldo = 0;
  while (rows.Next()) {
    const helper::Campos f = FilaCampos(rows);
    const DateTime fv1 = f.Get("fecha_vto").AsDateTime(), fv2 = f.Get("alternativa_1").AsDateTime();
    const double im1 = f.Get("importe_vt").AsFloat(), im2 = f.Get("importe_total_1").AsFloat();
    double debido = 0;
    if (fv1 >= hoy) {
      debido = im1;
    } else if (fv2 >= hoy) {
      debido = im2;
    } else if (im2 == 0) {
      debido = im1 + dias(fv1) * tasa * im1;
    } else {
      debido = im2 + dias(fv2) * tasa * im1;
    }
    // The result can be zero or negative when more was applied than is owed. The caller fills @SCC
    // only when it is positive.
    saldo += debido - f.Get("aplicado").AsFloat();
  }
  return saldo;
}

// Sends the SMS entries of a list shaped like ListarAvisosSMS output. It returns the same list,
// all other keys kept, with enviado set to "S" or "N" on each entry.
std::optional<std::string> RestCoop::EnviarAvisosSMS(std::string_view body) {
  Clear();
  nlohmann::ordered_json lista;
  try {
    // The whole body is checked before any message goes out. A single non-object element rejects
    // the list with nothing sent.
    lista = nlohmann::ordered_json::parse(body);
    if (!lista.is_array()) throw std::runtime_error("se esperaba una lista de avisos");
    for (const auto& e : lista) {
      if (!e.is_object()) throw std::runtime_error("se esperaba un aviso");
    }
  } catch (const std::exception& e) {
    AddLog(e.what(), kErrorDesconocido);
    return std::nullopt;
  }
  try {
    helper::MovilGate sms;
    // Nothing is sent when the gateway settings cannot be read.
    if (!LeerAjusteRed(*this, sms, "OVCpParam", "MovilGate")) return std::nullopt;
    // A missing or non-string key reads as empty, which makes the entry skip.
    const auto texto = [](const nlohmann::ordered_json& e, const char* k) {
      const auto it = e.find(k);
      return it != e.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    for (auto& e : lista) {
      // Set before the checks, so every skipped or failed entry reports "N".
      e["enviado"] = "N";
      const std::string telefono = Digitos(texto(e, "telefono"));
      const std::string mensaje = texto(e, "mensaje");
      // The client may have edited the entry: only a text with no placeholder left, for a
      // connection that exists, reaches a customer.
      if (telefono.empty() || mensaje.empty()) continue;
      if (std::any_of(std::begin(kMarcas), std::end(kMarcas),
                      [&](const char* m) { return mensaje.find(m) != std::string::npos; })) {
        continue;
      }
      if (!Conn->CountIsPositive("select count(*) from OVCpConexion where cod_conexion = ?",
                                 {Value(texto(e, "cod_conexion"))})) {
        continue;
      }
      // A failed send leaves "N" and the loop goes on with the next entry.
      if (sms.Send(telefono, mensaje)) e["enviado"] = "S";
    }
    return lista.dump();
  } catch (const std::exception& e) {
    AddLog("EnviarAvisosSMS: " + Causa(e) + "\n", kErrorDesconocido);
    return std::nullopt;
  }
}

// Sends one e-mail per selected connection whose client has a valid address. It returns only the
// entries whose send succeeded, each marked "S".
std::optional<std::string> RestCoop::AvisosEmail(std::string_view body) {
  Clear();
  RegAvisoEmail req;
  if (!DecodificarYValidar(*this, body, req)) return std::nullopt;
  // A list of nothing but empty codes would select every connection.
  bool lista_vacia = false;
  for (const auto& [nombre, codigos] :
       {std::pair{"conexiones", CodigosDe(req.conexiones, &Conexion::cod_conexion)},
        {"zonas", CodigosDe(req.zonas, &Zona::cod_zona)},
        {"zonas_factura", CodigosDe(req.zonas_factura, &Zona::cod_zona)}}) {
    // An empty list passes and means no filter, while a list holding at least one real code
    // filters. Every list is checked before returning, so each bad one is logged.
    if (!codigos.empty() &&
        std::all_of(codigos.begin(), codigos.end(), [](const auto& c) { return c.empty(); })) {
      AddLog(std::string("Field: ") + nombre + " - Tag: required - Value: ", kJsonInvalido);
      lista_vacia = true;
    }
  }
  if (lista_vacia) return std::nullopt;
  const auto [smtp, smtp_ok] = SetEmail("OVGateDB_Param");
  if (!smtp_ok) {
    AddLog("Falta configuración SMTP", kErrorDesconocido);
    return std::nullopt;
  }
  // Only a plain name inside the attachments folder: a request names no other file.
  std::string adjunto;
  if (!req.archivo_adjunto.empty()) {
    const std::optional<std::string> ruta = RutaAdjunto(req.archivo_adjunto);
    // Whether the file exists is checked only for opcion 2. For 0 and 1 only the name's validity
    // is checked here.
    if (!ruta || (req.opcion == 2 && !helper::FileExists(*ruta))) {
      AddLog("Archivo Adjunto Inválido", kErrorDesconocido);
      return std::nullopt;
    }
    adjunto = *ruta;
  }
  try {
    const helper::Campos p = Conn->RowSQL("select * from OVCpParam where ID = 1");
    std::optional<std::string> informe;
    std::string articulo;
    // opcion 0 and 1 pick which report and which article code to use, while opcion 2 uses neither.
    // The configured report name falls back to a default file, and a report file that does not
    // exist is dropped, so no PDF is made.
    if (req.opcion == 0 || req.opcion == 1) {
      const bool corte = req.opcion == 0;
      std::string nombre =
          p.Get(corte ? "reporte_notificacion_corte_ind" : "reporte_ultimo_aviso_ind").AsString();
      if (nombre.empty()) {
        nombre = corte ? "notificacion_corte_individual.fr3" : "ultimo_aviso_individual.fr3";
      }
      informe = helper::RutaPlantilla("rpt", nombre);
      if (informe && !helper::FileExists(*informe)) informe.reset();
      articulo = p.Get(corte ? "cod_articu_aviso" : "cod_articu_ultimo_aviso").AsString();
    }
    std::vector<Value> args;
    std::string sql =
        "select cx.cod_conexion as cod_conexion, cx.cod_cliente as cod_cliente, cx.domicilio as "
        "domicilio, IsNull(cx.cod_zona, '') as cod_zona, gva14.razon_soci as razon_soci, "
        "IsNull(gva14.e_mail, '') as e_mail, IsNull(gva14.cod_zona, '') as cod_zona_factura";
    sql += SeleccionConexiones(req.conexiones, req.zonas, req.zonas_factura, args);
    // With the article code, only connections listed in OVCpConexionAd with that article are
    // selected.
    if (req.opcion == 0 || req.opcion == 1) {
      sql +=
          " and cx.cod_conexion in (select ad.cod_conexion from OVCpConexionAd ad where "
          "ad.cod_articu = ?)";
      args.emplace_back(articulo);
    }
    sql += " order by cx.cod_conexion";

    // The rows are copied out and the cursor closed at the end of the block. Each RestReporte
    // below then runs its own queries on the same connection.
    std::vector<helper::Campos> filas;
    {
      auto rows = Conn->CursorSQL(sql, args);
      while (rows.Next()) filas.push_back(FilaCampos(rows));
    }
    const std::string empresa = informe ? Conn->GetNombreEmpresa(Conn->Database) : std::string();
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const helper::Campos& f : filas) {
      const std::string email = f.Get("e_mail").AsString();
      // Rows with an invalid address are skipped and do not appear in the output.
      if (!helper::EsEmailValido(email)) continue;
      const std::string conexion = f.Get("cod_conexion").AsString();
      std::string archivo = adjunto;
      ArchivoTemporal pdf;
      if (informe) {
        pdf.ruta = helper::TempFileName("TMP_", ".pdf");
        if (!pdf.ruta.empty()) {
          // The name is reserved by an empty file; the export writes only where nothing stands.
          std::error_code ec;
          std::filesystem::remove(pdf.ruta, ec);
          RestReporte r(*Conn);
          r.AddValue("EMPRESA", empresa);
          r.AddValue("USUARIO", "SUPERVISOR");
          r.AddValue("COD_CONEXION", conexion);
          (void)r.ExportPDF(*informe, pdf.ruta, false);
          if (helper::FileExists(pdf.ruta)) archivo = pdf.ruta;
        }
      }
      // These markers are not in kMarcas and nothing checks for leftovers. An unknown marker is
      // sent as written.
      std::string texto = req.mensaje;
      Reemplazar(texto, "@CC", f.Get("cod_cliente").AsString());
      Reemplazar(texto, "@CON", conexion);
      Reemplazar(texto, "@RS", f.Get("razon_soci").AsString());
      Reemplazar(texto, "@DM", f.Get("domicilio").AsString());
      // A failed send is left out of the output rather than marked "N".
      if (!helper::SendEmail(smtp, email, req.asunto, texto, false, archivo)) continue;
      out.push_back({{"cod_conexion", conexion},
                     {"cod_cliente", f.Get("cod_cliente").AsString()},
                     {"nombre_cliente", f.Get("razon_soci").AsString()},
                     {"domicilio", f.Get("domicilio").AsString()},
                     {"e_mail", email},
                     {"cod_zona_factura", f.Get("cod_zona_factura").AsString()},
                     {"cod_zona", f.Get("cod_zona").AsString()},
                     {"enviado", "S"}});
    }
    return out.dump();
  } catch (const std::exception& e) {
    AddLog("AvisosEmail: " + Causa(e) + "\n", kErrorDesconocido);
    return std::nullopt;
  }
}

}  // namespace ov::rest
