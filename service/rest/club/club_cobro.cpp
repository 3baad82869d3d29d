// The club's electronic collection: publishing fees on MercadoPago, Pagos360 and Pago Fácil,
// reading what they report as paid, and recording it one member at a time.
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "helper/bloqueo_clave.h"
#include "helper/helper_files.h"
#include "helper/payments/pago_facil_archivo.h"
#include "helper/payments/pagos_360.h"
#include "helper/sftp.h"
#include "service/http/json_reply.h"
#include "service/rest/club/club_lecturas.h"
#include "service/rest/club/rest_club.h"
#include "service/rest/detached.h"
#include "service/rest/rest_reporte.h"
#include "service/rest/route_util.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

namespace fs = std::filesystem;
using helper::DateTime;
using helper::Value;
using helper::mp::Time;

namespace {

// Name of the settings block that each network reads through LeerAjusteRed or LeerDatos, so
// MercadoPago, Pagos360 and Pago Fácil all take their club settings from the same key.
constexpr const char* kParamClub = "ClubParam";
// Observation put on each fee recorded with a talonario whose electronic documents are authorised
// later (met_con_de = 'D'), so the caller sees that the invoice still needs its CAE.
constexpr const char* kFaltaCae = "Falta autorizar CAE Comprobante";

// Zero-pads to two digits, the form the month takes in Pagos360 periods, descriptions and coupon
// file names: 3 gives "03" and 12 gives "12".
std::string Dos(std::int64_t n) { return fmt::format("{:02}", n); }
// Year, month and day as eight digits with no separators, the form used for the date columns
// written here and for the Pago Fácil record fields.
std::string Ymd(const DateTime& d) {
  return fmt::format("{:04}{:02}{:02}", d.Year(), d.Month(), d.Day());
}
// Reads a local wall-clock DateTime as an instant. TiempoLocal attaches the zone offset valid at
// that wall time, and utc() gives the point that MercadoPago receives as a preference expiry.
std::chrono::system_clock::time_point Instante(const DateTime& local) {
  return TiempoLocal(local).utc();
}

// Member codes from the request's client list, which CondicionCodigos turns into an "in" filter.
std::vector<std::string> Codigos(const std::vector<CodigoCliente>& v) {
  return CodigosDe(v, &CodigoCliente::codigo_cliente);
}
std::vector<std::string> Codigos(const std::vector<VendedorCodigoClub>& v) {
  return CodigosDe(v, &VendedorCodigoClub::codigo_vendedor);
}

// Keeps the first entry for each member. A later fee or payment of the same member must not
// replace it, or the interest already added to the entry would be lost.
void AgregarCliente(MapaClientesClub& m, const std::string& codigo, const std::string& nombre,
                    const std::string& email) {
  if (m.count(codigo)) return;
  RegClienteClub c;
  c.CodigoCliente = codigo;
  c.NombreCliente = nombre;
  c.Email = email;
  m.emplace(codigo, c);
}

// Builds a fee record from a CuotasPendientes row. The bank amount starts equal to the due amount.
// Callers then set the collection date and, for MercadoPago, the amount actually charged per item.
// fecha_comprobante holds now until GrabarCobroElectronico sets the invoice day.
RegCuotaClub Entrada(const helper::Campos& f, const std::string& codigo, std::int64_t tipo,
                     const std::string& periodo, std::int64_t cuota, const char* origen) {
  RegCuotaClub r;
  r.codigo_cliente = codigo;
  r.nombre_cliente = f.Get("razon_soci").AsString();
  r.tipo_cuota = tipo;
  r.desc_tipo_cuota = f.Get("descripcion").AsString();
  r.periodo = periodo;
  r.cuota = cuota;
  r.fecha_vencimiento = TiempoLocal(f.Get("f_vencimiento").AsDateTime());
  r.importe_vencimiento = f.Get("importe").AsFloat();
  r.importe_banco = r.importe_vencimiento;
  r.fecha_comprobante = TiempoLocal(DateTime::Now());
  r.origen_cobro = origen;
  return r;
}

// The pending fees of a member, year and month (optionally one fee type), with the member's
// name and e-mail and the type's description, ordered by fee type.
helper::RowsEx CuotasPendientes(helper::ConnSQL& conn, const std::string& codigo,
                                const std::string& periodo, std::int64_t cuota,
                                std::optional<std::int64_t> tipo = std::nullopt) {
  // Arguments follow the order of the placeholders. The optional fee type is the last placeholder,
  // so it is appended after these three.
  std::vector<Value> args = {codigo, periodo, cuota};
  std::string sql =
      "select f_vencimiento = CuotaSocio.f_vencimiento, importe = CuotaSocio.importe, TipoCuota = "
      "CuotaSocio.TipoCuota, "
      "IsNull(CuotaSocio.p360_id,'') as p360_id, razon_soci = gva14.razon_soci, e_mail = "
      "gva14.e_mail, "
      "MTipoCuota.Descripcion as descripcion from CuotaSocio inner join gva14 on "
      "gva14.cod_client = CuotaSocio.cod_client left join MTipoCuota on MTipoCuota.IdTipoCuota = "
      "CuotaSocio.TipoCuota where CuotaSocio.cod_client = ? and CuotaSocio.periodo = ? and "
      "CuotaSocio.cuota = ? and CuotaSocio.estado = 'PEN'";
  if (tipo) {
    sql += " and CuotaSocio.TipoCuota = ?";
    args.emplace_back(*tipo);
  }
  // Ordering by fee type keeps a member's records, and so the lines of its invoice, in a stable
  // order.
  sql += " order by CuotaSocio.TipoCuota";
  return conn.CursorSQL(sql, args);
}

// Club settings used when recording: the sale condition of the invoices, the article for the
// interest line (empty means no interest line) and the PDF report model.
struct DatosParam {
  int condicion_venta = 0;
  std::string articulo_interes;
  std::string reporte_comprobante;
};
// Always reads the ClubParam row with ID 1.
DatosParam LeerClubParam(helper::ConnSQL& conn) {
  const helper::Campos f = conn.RowSQL(
      "select condicion_venta, cod_articu_interes, reporte_comprobante_pdf from ClubParam "
      "where ID = 1");
  return {static_cast<int>(f.Get("condicion_venta").AsInteger()),
          f.Get("cod_articu_interes").AsString(), f.Get("reporte_comprobante_pdf").AsString()};
}

}  // namespace

// Builds an " and column in (?, ...)" filter and appends one argument per code, in placeholder
// order. Empty codes are skipped unless vacios is set. For codes "A", "" and "B" without vacios it
// returns "  and column in (?, ?)" and appends "A" and "B".
std::string CondicionCodigos(const char* columna, const std::vector<std::string>& codigos,
                             std::vector<Value>& args, bool vacios) {
  std::string in;
  for (const std::string& c : codigos) {
    if (c.empty() && !vacios) continue;
    in += in.empty() ? "?" : ", ?";
    args.emplace_back(c);
  }
  // When no code is left the filter text is empty, so an empty list selects everything rather than
  // nothing.
  return in.empty() ? std::string() : std::string("  and ") + columna + " in (" + in + ")";
}

// ---- records

helper::Campos FilaCampos(const helper::RowsEx& rows) {
  // Copies the cursor's current row into a Campos by column name, so the row can still be read
  // with Get after the cursor moves on.
  helper::Campos c;
  const auto cols = rows.Columns();
  for (const auto& name : cols) c.Add(name, rows.ValueOf(name));
  return c;
}

// ordered_json keeps keys in the order they are written, so every record serialises its fields in
// this order. Times are written as the text of Time::ToString.
nlohmann::ordered_json RegCuotaClub::ToJson() const {
  nlohmann::ordered_json j;
  j["codigo_cliente"] = codigo_cliente;
  j["nombre_cliente"] = nombre_cliente;
  j["tipo_cuota"] = tipo_cuota;
  j["desc_tipo_cuota"] = desc_tipo_cuota;
  j["periodo"] = periodo;
  j["cuota"] = cuota;
  j["estado"] = estado;
  j["fecha_cobro"] = fecha_cobro.ToString();
  j["fecha_vencimiento"] = fecha_vencimiento.ToString();
  j["importe_vencimiento"] = importe_vencimiento;
  j["importe_banco"] = importe_banco;
  j["interes"] = interes;
  j["tipo_comprobante"] = tipo_comprobante;
  j["numero_comprobante"] = numero_comprobante;
  j["fecha_comprobante"] = fecha_comprobante.ToString();
  j["observacion"] = observacion;
  j["archivo"] = archivo;
  j["origen_cobro"] = origen_cobro;
  return j;
}

// Serialises the records as one JSON array in the order given; an empty vector gives "[]".
std::string CuotasJson(const std::vector<RegCuotaClub>& cuotas) {
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const auto& c : cuotas) a.push_back(c.ToJson());
  return a.dump();
}

// Turns a wall-clock DateTime into a Time that carries the local zone's offset for that wall time.
// A zero DateTime gives a default Time.
Time TiempoLocal(const DateTime& t) {
  if (t.IsZero()) return Time();
  const std::time_t secs = std::chrono::system_clock::to_time_t(
      std::chrono::system_clock::time_point(t.time_point().time_since_epoch()));
  // The wall clock read as UTC; the zone's offset at that wall time turns it into the instant.
  std::tm tm{};
  // gmtime_r splits the seconds into calendar fields unchanged. mktime then reads those fields as
  // local time, with tm_isdst -1 letting it decide whether daylight saving applies, and
  // localtime_r of that result yields tm_gmtoff.
  gmtime_r(&secs, &tm);
  tm.tm_isdst = -1;
  const std::time_t local = mktime(&tm);
  std::tm back{};
  localtime_r(&local, &back);
  const long off = back.tm_gmtoff;
  // The offset is written as ±hh:mm. An offset of -10800 seconds gives "-03:00", because 10800 /
  // 3600 = 3 and no minutes remain.
  const std::string text =
      fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", t.Year(), t.Month(), t.Day(),
                  t.Hour(), t.Minute(), t.Second(), off < 0 ? '-' : '+', std::labs(off) / 3600,
                  (std::labs(off) % 3600) / 60);
  Time out;
  (void)Time::Parse(off == 0 ? text.substr(0, 19) + "Z" : text, &out);
  return out;
}

// Field table for decoding a seller entry of a request: one JSON key mapped onto codigo_vendedor.
const std::vector<JsonField<VendedorCodigoClub>>& VendedorCodigoClub::JsonFields() {
  static const std::vector<JsonField<VendedorCodigoClub>> f = {
      {"codigo_vendedor", "codigo_vendedor", &VendedorCodigoClub::codigo_vendedor}};
  return f;
}

const std::vector<JsonField<SeleccionCuotasClub>>& SeleccionCuotasClub::JsonFields() {
  using R = SeleccionCuotasClub;
  // Keys of the coupon selection request. clientes and vendedores are arrays, decoded element by
  // element through Nested.
  static const std::vector<JsonField<R>> f = {
      {"periodo", "periodo", &R::periodo},
      {"cuota", "cuota", &R::cuota},
      {"estado", "estado", &R::estado},
      {"opcion_deuda", "opcion_deuda", &R::opcion_deuda},
      {"id_tipo_socio", "id_tipo_socio", &R::id_tipo_socio},
      {"clientes", "clientes", tango::Nested<&R::clientes>()},
      {"vendedores", "vendedores", tango::Nested<&R::vendedores>()},
  };
  return f;
}

// Item id for a MercadoPago preference: member, fee type, period and month joined by "-". Member
// "A-1", type 2, period "P" and month 3 give "A-1-2-P-3", which LeerIdItemMercadoPago reads back.
std::string IdItemMercadoPago(const IdItemCuota& id) {
  return id.codigo_cliente + "-" + std::to_string(id.tipo_cuota) + "-" + id.periodo + "-" +
         std::to_string(id.cuota);
}

// Reverses IdItemMercadoPago. Splitting from the right lets the member code itself contain
// hyphens: "A-1-2-P-3" yields month "3", period "P" and type "2" in that order, and "A-1" remains
// as the member code.
std::optional<IdItemCuota> LeerIdItemMercadoPago(const std::string& id) {
  std::vector<std::string> partes;
  std::size_t fin = id.size();
  // The last three parts are numbers; the member code is whatever stands before them.
  for (int i = 0; i < 3; ++i) {
    // When fin is 0 there is nothing left to search and fin - 1 would wrap around, so this case
    // counts as a missing hyphen.
    const std::size_t guion = fin == 0 ? std::string::npos : id.rfind('-', fin - 1);
    if (guion == std::string::npos) return std::nullopt;
    partes.push_back(id.substr(guion + 1, fin - guion - 1));
    fin = guion;
  }
  // A hyphen at the very start would leave an empty member code, which is rejected.
  if (fin == 0) return std::nullopt;
  IdItemCuota out;
  out.codigo_cliente = id.substr(0, fin);
  out.cuota = helper::IntNum(partes[0]);
  out.periodo = partes[1];
  out.tipo_cuota = helper::IntNum(partes[2]);
  return out;
}

// If the fee has not yet fallen due, the preference expires one day after its due date. If it is
// due today or overdue, the preference stays payable for 30 days from today.
DateTime VencimientoPreferencia(const DateTime& vencimiento_cuota, const DateTime& hoy) {
  return vencimiento_cuota > hoy ? MasDias(vencimiento_cuota, 1) : MasDias(hoy, 30);
}

// Distinct preference ids still attached to pending fees. where is appended after "and" unchanged,
// so args must hold the values for its placeholders in order.
std::vector<std::string> PreferenciasPendientes(helper::ConnSQL& conn, const std::string& where,
                                                const std::vector<Value>& args) {
  std::vector<std::string> out;
  auto rows = conn.CursorSQL(
      "select distinct mp_preference_id from CuotaSocio where estado = 'PEN' and "
      "IsNull(mp_preference_id,'') <> '' and " +
          where,
      args);
  while (rows.Next()) out.push_back(helper::ValueToLogText(rows.ValueOf("mp_preference_id")));
  return out;
}

// Closes each preference by replacing its items with none and setting its expiry to now. If the
// MercadoPago settings cannot be read nothing happens. Any exception is logged and swallowed, so
// callers carry on.
void CerrarPreferenciasMercadoPago(helper::ConnSQL& conn, const std::vector<std::string>& ids) {
  if (ids.empty()) return;
  try {
    helper::MercadoPago mp;
    mp.Conn = &conn;
    if (!mp.LeerDatos(kParamClub)) return;
    mp.StatementDescriptor = conn.GetNombreEmpresa(conn.Database);
    // Cleared so that no notification endpoint is sent with these updates.
    mp.NotificationEndPoint.clear();
    for (const std::string& id : ids) {
      SPDLOG_INFO("Cerrar preferencia MercadoPago: {}", id);
      (void)mp.UpdatePreference(id, std::vector<helper::mp::Item>{},
                                std::chrono::system_clock::now());
    }
  } catch (const std::exception& e) {
    SPDLOG_ERROR("CerrarPreferenciasMercadoPago: {}", e.what());
  }
}

// ---- publishing

bool RestClub::GenerarCobroElectronico(std::string_view body) {
  // Publishes one month's pending fees on each network the request selects. The member query is
  // built once, and its arguments sit in Conn->Args in placeholder order: period, month, then
  // seller codes, then client codes.
  Clear();
  CobroElectronicoClub req;
  if (!DecodificarYValidar(*this, body, req)) return false;
  Conn->ClearArgs();
  Conn->AddArg(req.periodo);
  Conn->AddArg(req.mes);
  std::vector<Value> extra;
  std::string sql =
      std::string(
          "select distinct cod_client = CuotaSocio.cod_client, razon_soci = gva14.razon_soci, "
          "e_mail = gva14.e_mail from CuotaSocio "
          "inner join gva14 on gva14.cod_client = CuotaSocio.cod_client where "
          "CuotaSocio.periodo = ? and CuotaSocio.cuota = ? and CuotaSocio.estado = 'PEN' and ") +
      kClienteActivo;
  sql += CondicionCodigos("gva14.cod_vended", Codigos(req.vendedores), extra);
  sql += CondicionCodigos("gva14.cod_client", Codigos(req.clientes), extra);
  sql += " order by CuotaSocio.cod_client";
  for (auto& v : extra) Conn->AddArg(v);
  // Saved so that MercadoPago and Pagos360 each start from the same selection arguments, whatever
  // statements ran on the connection before them.
  const std::vector<Value> args = Conn->Args;
  // All networks write inside one transaction. A failed commit, or an exception that escapes a
  // network's own handler, rolls back the ids stored by all of them.
  if (!Conn->BeginTrans()) return false;
  try {
    if (req.mercado_pago) {
      Conn->Args = args;
      // A network that processes nothing only logs an entry; it does not stop the other networks.
      if (!GenerarCobroElectronicoMercadoPago(sql, req.periodo, req.mes)) {
        AddLog("No se procesó ninguna cuota con MercadoPago", kJsonInvalido);
      }
    }
    if (req.pagos_360) {
      Conn->Args = args;
      if (!GenerarCobroElectronicoPagos360(sql, req.periodo, req.mes)) {
        AddLog("No se procesó ninguna cuota con Pagos360", kJsonInvalido);
      }
    }
    // Pago Fácil builds its own summary query from the codes, so it uses neither sql nor the saved
    // arguments.
    if (req.pago_facil &&
        !GenerarCobroElectronicoPagoFacil(req.periodo, req.mes, Codigos(req.clientes),
                                          Codigos(req.vendedores))) {
      AddLog("No se procesó ninguna cuota con Pago Fácil", kJsonInvalido);
    }
    if (const Status st = Conn->Commit(); !st.ok()) {
      (void)Conn->Rollback();
      AddLog(st.message(), kErrorDesconocido);
      return false;
    }
  } catch (const std::exception& e) {
    (void)Conn->Rollback();
    AddLog("GenerarCobroElectronico: " + Causa(e) + "\n", kErrorDesconocido);
    return false;
  }
  // Any entry logged above, including "no fee processed" for a single network, makes the result
  // false even though the commit went through.
  return log_err.empty();
}

// Creates one MercadoPago preference per selected member. It holds that member's pending fees of
// the month that have no preference yet, and its id is stored on those fees. Returns true when at
// least one preference was stored.
bool RestClub::GenerarCobroElectronicoMercadoPago(const std::string& sql,
                                                  const std::string& periodo, std::int64_t mes) {
  Tg.Conn = Conn.get();
  Tg.Init();
  try {
    helper::MercadoPago mp;
    if (!LeerAjusteRed(*this, mp, kParamClub, "MercadoPago")) return false;
    mp.StatementDescriptor = Conn->GetNombreEmpresa(Conn->Database);
    mp.UrlFailure.clear();
    mp.UrlPending.clear();
    mp.UrlSuccess.clear();
    // Payment notifications for preferences created here go to this path; the redirect URLs are
    // cleared.
    mp.NotificationEndPoint = "/club/mercadopago/notification";
    std::vector<std::string> socios;
    {
      auto rows = Conn->CursorSQL(sql, Conn->Args);
      while (rows.Next()) socios.push_back(helper::ValueToLogText(rows.ValueOf("cod_client")));
    }
    const DateTime hoy = helper::GetCurrentDate();
    bool alguna = false;
    for (const std::string& codigo : socios) {
      auto rows = Conn->CursorSQL(
          "select TipoCuota = CuotaSocio.TipoCuota, importe = CuotaSocio.importe, f_vencimiento = "
          "CuotaSocio.f_vencimiento, "
          "descripcion = MTipoCuota.descripcion from CuotaSocio inner join MTipoCuota on "
          "MTipoCuota.IdTipoCuota = CuotaSocio.TipoCuota where CuotaSocio.periodo = ? and "
          "CuotaSocio.cuota = ? and CuotaSocio.estado = 'PEN' and CuotaSocio.cod_client = ? and "
          "IsNull(CuotaSocio.mp_preference_id,'') = '' order by CuotaSocio.TipoCuota, "
          "CuotaSocio.cuota",
          {periodo, mes, codigo});
      std::vector<helper::mp::Item> items;
      std::vector<std::int64_t> tipos;
      // Starts at today, but every row overwrites it, so the expiry follows the last fee read: the
      // one with the highest fee type.
      DateTime expira = hoy;
      while (rows.Next()) {
        const helper::Campos f = FilaCampos(rows);
        const std::int64_t tipo = f.Get("TipoCuota").AsInteger();
        const DateTime vence = f.Get("f_vencimiento").AsDateTime();
        helper::mp::Item it;
        // LeerIdItemMercadoPago reads this id back when the order arrives, to find the exact fee.
        it.Id = IdItemMercadoPago({codigo, tipo, periodo, mes});
        it.Title = f.Get("descripcion").AsString() + " Periodo: " + periodo + "/" +
                   std::to_string(mes) + " Vencimiento: " + Dmy(vence);
        it.UnitPrice = f.Get("importe").AsFloat();
        it.Quantity = 1;
        items.push_back(it);
        tipos.push_back(tipo);
        expira = VencimientoPreferencia(vence, hoy);
      }
      // A member with no pending fee lacking a preference gets no new preference.
      if (items.empty()) continue;
      const auto pref = mp.AddPreference(items, Instante(expira));
      // When the preference cannot be created, its fees keep an empty id and are offered again on
      // the next run.
      if (!pref || pref->Id.empty()) continue;
      // Only the fees this preference carries take its id: another fee of the month may be
      // offered by an earlier preference that is still payable.
      for (const std::int64_t tipo : tipos) {
        // The update repeats the pending and empty-id tests, so it cannot overwrite a preference
        // id stored in the meantime.
        Conn->EjecutarSQL(
            "update CuotaSocio set mp_preference_id = ? where cod_client = ? and periodo = ? and "
            "cuota = ? and TipoCuota = ? and estado = 'PEN' and "
            "IsNull(mp_preference_id,'') = ''",
            {pref->Id, codigo, periodo, mes, tipo});
      }
      alguna = true;
    }
    return alguna;
  } catch (const std::exception& e) {
    AddLog("GenerarCobroElectronicoMercadoPago: " + Causa(e) + "\n", kErrorDesconocido);
    return false;
  }
}

// Publishes on Pagos360 the month's pending fees that have no Pagos360 id yet. With Autogestion
// each fee becomes its own debt; otherwise all of a member's fees go into one payment request. The
// returned id is stored in p360_id of every fee it covers.
bool RestClub::GenerarCobroElectronicoPagos360(const std::string& sql, const std::string& periodo,
                                               std::int64_t mes) {
  Tg.Conn = Conn.get();
  Tg.Init();
  try {
    helper::Pagos360 p;
    if (!LeerAjusteRed(*this, p, kParamClub, "Pagos360")) return false;
    struct Socio {
      std::string codigo, nombre, email;
    };
    std::vector<Socio> socios;
    {
      auto rows = Conn->CursorSQL(sql, Conn->Args);
      while (rows.Next()) {
        const helper::Campos f = FilaCampos(rows);
        socios.push_back({f.Get("cod_client").AsString(), f.Get("razon_soci").AsString(),
                          f.Get("e_mail").AsString()});
      }
    }
    // The period as "01/MM/YYYY". NotificarCobro builds the same text, and
    // CobroElectronicoPagos360 splits it on "/" to recover month and period.
    const std::string periodo_p360 = "01/" + Dos(mes) + "/" + periodo;
    bool alguna = false;
    for (const Socio& s : socios) {
      // A fee already offered as a debt stays offered by it: a second debt would leave two
      // payable for one fee.
      auto rows = Conn->CursorSQL(
          "select TipoCuota = CuotaSocio.TipoCuota, importe = CuotaSocio.importe, f_vencimiento = "
          "CuotaSocio.f_vencimiento, "
          "descripcion = MTipoCuota.descripcion, fecha2 = DateAdd(day, "
          "ClubParam.dias_segundo_vencimiento, "
          "CuotaSocio.f_vencimiento), importe2 = Round(CuotaSocio.Importe + case when "
          "ClubParam.interes_porcentaje_mensual_fijo = 1 then CuotaSocio.Importe * ( "
          "IsNull(MTipoCuota.Mora,0) / 100 / 30 ) * ClubParam.dias_segundo_vencimiento else "
          "IsNull(MTipoCuota.Mora,0) end, 2, 0 ) from CuotaSocio inner join MTipoCuota on "
          "MTipoCuota.IdTipoCuota = CuotaSocio.TipoCuota inner join ClubParam on ClubParam.Id = 1 "
          "where CuotaSocio.periodo = ? and CuotaSocio.cuota = ? and CuotaSocio.estado = 'PEN' "
          "and CuotaSocio.cod_client = ? and IsNull(CuotaSocio.p360_id,'') = '' order by "
          "CuotaSocio.TipoCuota, CuotaSocio.cuota",
          {periodo, mes, s.codigo});
      helper::P360PaymentRequest pr;
      std::vector<std::int64_t> tipos;
      double suma2 = 0;
      // importe2 is the amount due on fecha2, the due date plus dias_segundo_vencimiento. With the
      // fixed monthly percentage it adds Importe × Mora / 100 / 30 per day: 1000 with Mora 3 over
      // 10 days gives 1000 + 10 = 1010. Otherwise Mora is added as a flat amount.
      while (rows.Next()) {
        const helper::Campos f = FilaCampos(rows);
        const std::int64_t tipo = f.Get("TipoCuota").AsInteger();
        const double importe = f.Get("importe").AsFloat();
        const double importe2 = f.Get("importe2").AsFloat();
        const DateTime vence = f.Get("f_vencimiento").AsDateTime();
        const DateTime fecha2 = f.Get("fecha2").AsDateTime();
        // With Autogestion, each fee is published at once as a debt keyed by the member code, with
        // its own dates and totals.
        if (p.Autogestion) {
          helper::P360Debt d;
          d.ExternalReference = s.codigo;
          d.Name = s.nombre;
          d.UserIdNumber = s.codigo;
          d.Email = s.email;
          d.Period = periodo_p360;
          // NotificarCobro and CobroElectronicoPagos360 match against this description: the fee
          // type's description, then " - ", the month and the period.
          d.BillDescription = f.Get("descripcion").AsString() + " - " + Dos(mes) + "/" + periodo;
          d.FirstDueDate = Dmy(vence);
          d.FirstTotal = importe;
          // A second due date is sent only when it is both later and dearer than the first;
          // otherwise the debt has a single due date.
          if (importe2 > 0 && importe2 > importe && fecha2 > vence) {
            d.SecondDueDate = Dmy(fecha2);
            d.SecondTotal = importe2;
          }
          // An id that is not positive means the debt was not created. The fee keeps an empty
          // p360_id and is tried again on the next run.
          if (const std::int64_t id = p.AddDebt(d); id > 0) {
            Conn->EjecutarSQL(
                "update CuotaSocio set p360_id = ? where periodo = ? and cuota = ? and "
                "TipoCuota = ? and estado = 'PEN' and cod_client = ?",
                {std::to_string(id), periodo, mes, tipo, s.codigo});
            alguna = true;
          }
        } else {
          // Dates as dd-mm-yyyy. Every fee overwrites them, so the request keeps the last fee's
          // due dates while its totals add up all the fees.
          pr.FirstDueDate =
              fmt::format("{:02}-{:02}-{:04}", vence.Day(), vence.Month(), vence.Year());
          pr.SecondDueDate =
              fmt::format("{:02}-{:02}-{:04}", fecha2.Day(), fecha2.Month(), fecha2.Year());
          pr.FirstTotal += importe;
          suma2 += importe2;
          pr.Items.push_back(
              {f.Get("descripcion").AsString() + " Periodo: " + periodo + "/" + Dos(mes), 1,
               importe});
          tipos.push_back(tipo);
        }
      }
      // With Autogestion the debts were already created row by row; a member with no fees has
      // nothing to request.
      if (p.Autogestion || tipos.empty()) continue;
      pr.Description = "Periodo: " + periodo + "/" + Dos(mes);
      pr.PayerName = s.nombre;
      pr.ExternalReference = s.codigo;
      pr.PayerEmail = s.email;
      // Without a second amount the second due date is dropped, leaving the request with only its
      // first.
      if (suma2 > 0) {
        pr.SecondTotal = suma2;
      } else {
        pr.SecondDueDate.clear();
      }
      // Every fee in the request gets the same id, so any of them can be found again through it.
      if (const std::int64_t id = p.AddPayment(pr); id > 0) {
        for (const std::int64_t tipo : tipos) {
          Conn->EjecutarSQL(
              "update CuotaSocio set p360_id = ? where periodo = ? and cuota = ? and "
              "TipoCuota = ? and estado = 'PEN' and cod_client = ?",
              {std::to_string(id), periodo, mes, tipo, s.codigo});
        }
        alguna = true;
      }
    }
    return alguna;
  } catch (const std::exception& e) {
    AddLog("GenerarCobroElectronicoPagos360: " + Causa(e) + "\n", kErrorDesconocido);
    return false;
  }
}

// Builds, into Conn->Args and the returned text, the per-member summary of pending fees that Pago
// Fácil uses. Rows are grouped by member, period and month.
std::string RestClub::GetResumenCuotas(int offset, const std::string& periodo, std::int64_t mes,
                                       const std::vector<std::string>& clientes,
                                       const std::vector<std::string>& vendedores) {
  const int anio = static_cast<int>(helper::IntNum(periodo));
  // r is the last day of the requested month, taken from DaysInAMonth, and is the cut-off for
  // interest on overdue fees.
  const DateTime r = DateTime::FromCivil(anio, static_cast<int>(mes),
                                         helper::DaysInAMonth(anio, static_cast<int>(mes)));
  Conn->ClearArgs();
  // Appends its own four arguments, then those of the filters, to the vector it is given, so each
  // part of a union carries its arguments in placeholder order. Interes covers fees due before r:
  // either Importe × Mora / 100 per month between the due date and r, or Mora as a flat amount.
  const auto select = [&](std::vector<Value>& args, const Value& p, std::int64_t m) {
    args.insert(args.end(), {r, r, p, m});
    std::string s =
        "select cod_client = CuotaSocio.cod_client, razon_soci = gva14.razon_soci, id_gva14 = "
        "gva14.id_gva14, Periodo = CuotaSocio.Periodo, "
        "Cuota = CuotaSocio.Cuota, Fecha1 = Max(CuotaSocio.F_Vencimiento), Importe1 = "
        "Sum(CuotaSocio.Importe), Interes = Sum(case when CuotaSocio.F_Vencimiento < ? then case "
        "when ClubParam.interes_porcentaje_mensual_fijo = 1 then CuotaSocio.Importe * ( "
        "MTipoCuota.Mora / 100 ) * DateDiff(month, CuotaSocio.F_Vencimiento, ?) else "
        "MTipoCuota.Mora end else 0 end), Importe2 = Sum(CuotaSocio.Importe + case when "
        "ClubParam.interes_porcentaje_mensual_fijo = 1 then CuotaSocio.Importe * ( "
        "MTipoCuota.Mora / 100 / 30 ) * ClubParam.dias_segundo_vencimiento else MTipoCuota.Mora "
        "end), Fecha2 = Max(DateAdd(day, ClubParam.dias_segundo_vencimiento, "
        "CuotaSocio.F_Vencimiento)) from CuotaSocio inner join gva14 on gva14.cod_client = "
        "CuotaSocio.cod_client inner join MTipoCuota on MTipoCuota.IdTipoCuota = "
        "CuotaSocio.TipoCuota inner join ClubParam on ClubParam.Id = 1 where CuotaSocio.Periodo "
        "= ? and CuotaSocio.Cuota = ? and CuotaSocio.Estado = 'PEN'";
    // The seller filter is added only when sellers are given, and with vacios set, so an empty
    // seller code in the list is kept as a value.
    if (!vendedores.empty()) s += CondicionCodigos("gva14.cod_vended", vendedores, args, true);
    s += CondicionCodigos("gva14.cod_client", clientes, args);
    s += " group by CuotaSocio.cod_client, gva14.razon_soci, gva14.id_gva14, CuotaSocio.Periodo, "
         "CuotaSocio.Cuota";
    return s;
  };
  std::string sql = select(Conn->Args, periodo, mes);
  // With an offset the query adds one earlier month, offset months back, wrapping across the year:
  // month 2 with offset 3 gives m = -1, then month 11 of the year before. Only that single month
  // is added, not the months between.
  if (offset >= 1) {
    int y = anio;
    int m = static_cast<int>(mes) - offset;
    while (m < 1) {
      m += 12;
      --y;
    }
    sql += " union " + select(Conn->Args, std::int64_t{y}, m);
  }
  // This order applies to the whole union.
  sql += " order by CuotaSocio.cod_client, CuotaSocio.Periodo, CuotaSocio.Cuota";
  return sql;
}

// Writes a Pago Fácil file with one fixed-width record per member, period and month from
// GetResumenCuotas, and publishes it. Returns false when there is nothing to publish or an error
// was logged.
bool RestClub::GenerarCobroElectronicoPagoFacil(const std::string& periodo, std::int64_t mes,
                                                const std::vector<std::string>& clientes,
                                                const std::vector<std::string>& vendedores) {
  Tg.Conn = Conn.get();
  Tg.Init();
  try {
    helper::PagoFacil pf;
    if (!LeerAjusteRed(*this, pf, kParamClub, "Pago Fácil")) return false;
    // Earlier months are included only when ReemplazaBase is set, and the offset is then
    // PeriodosVencidos.
    const std::string sql = GetResumenCuotas(pf.ReemplazaBase ? pf.PeriodosVencidos : 0, periodo,
                                             mes, clientes, vendedores);
    const int anio = static_cast<int>(helper::IntNum(periodo));
    // The same cut-off as in GetResumenCuotas: the last day of the requested month.
    const DateTime r = DateTime::FromCivil(anio, static_cast<int>(mes),
                                           helper::DaysInAMonth(anio, static_cast<int>(mes)));
    const DateTime hoy = helper::GetCurrentDate();
    std::vector<std::string> registros;
    auto rows = Conn->CursorSQL(sql, Conn->Args);
    while (rows.Next()) {
      const helper::Campos f = FilaCampos(rows);
      helper::BarraPagoFacil b;
      b.IDEmpresa = pf.IDEmpresa;
      b.id_gva14 = f.Get("id_gva14").AsInteger();
      b.anio = static_cast<int>(helper::IntNum(f.Get("Periodo").AsString()));
      b.mes = static_cast<int>(f.Get("Cuota").AsInteger());
      const double interes = helper::RedondeoTango(2, f.Get("Interes").AsFloat());
      // Overdue fees carry interest. The barcode then has a single amount, base plus interest,
      // payable until r, and no second due amount.
      if (interes > 0) {
        b.importe1 = f.Get("Importe1").AsFloat() + interes;
        b.fecha1 = r;
        b.importe2 = 0;
        b.fecha2 = DateTime::FromCivil(1800, 1, 1);
      } else {
        // Nothing is overdue: both amounts and due dates come from the summary, with the second
        // amount rounded to two decimals like the interest.
        b.importe1 = f.Get("Importe1").AsFloat();
        b.fecha1 = f.Get("Fecha1").AsDateTime();
        b.importe2 = helper::RedondeoTango(2, f.Get("Importe2").AsFloat());
        b.fecha2 = f.Get("Fecha2").AsDateTime();
      }
      const std::string codigo = f.Get("cod_client").AsString();
      // Trims spaces on both sides. An all-space code becomes empty without error, because
      // find_last_not_of then yields npos and npos + 1 is 0.
      std::string limpio = codigo;
      limpio.erase(0, limpio.find_first_not_of(' '));
      limpio.erase(limpio.find_last_not_of(' ') + 1);
      // The code is left-padded with zeros to 21 characters, so a longer code cannot fit. The
      // throw abandons the whole file.
      if (limpio.size() > 21) throw std::length_error("código de cliente demasiado largo");
      // Record fields in order: "02", the zero-padded code, a 30-wide "YYYY/MM" reference,
      // "000000", a 20-wide "PERIODO MM/YYYY", a 40-wide name, a 55-wide barcode, today, the first
      // due date plus 180 days, "T" and nine spaces. The widths and fixed parts add up to 200
      // characters.
      std::string reg =
          "02" + std::string(21 - limpio.size(), '0') + limpio +
          helper::CampoTextoPagoFacil(fmt::format("{:04}/{:02}", b.anio, b.mes), 30) + "000000" +
          helper::CampoTextoPagoFacil(fmt::format("PERIODO {:02}/{:04}", b.mes, b.anio), 20) +
          helper::CampoTextoPagoFacil(f.Get("razon_soci").AsString(), 40) +
          helper::CampoTextoPagoFacil(helper::CodigoBarrasPagoFacil(b), 55) + Ymd(hoy) +
          Ymd(MasDias(b.fecha1, 180)) + "T" + std::string(9, ' ');
      registros.push_back(std::move(reg));
    }
    // With no rows, no file is written and the network counts as not processed.
    if (registros.empty()) return false;
    const auto hecho = helper::PublicarArchivoPagoFacil(pf, registros, hoy);
    // A failed publication becomes an exception, which the catch below logs under this method's
    // name.
    if (!hecho) throw std::runtime_error(hecho.error());
    return true;
  } catch (const std::exception& e) {
    AddLog("GenerarCobroElectronicoPagoFacil: " + Causa(e) + "\n", kErrorDesconocido);
    return false;
  }
}

// ---- collecting

std::optional<std::string> RestClub::CobroElectronico(std::string_view body) {
  // Reads what each selected network reports as paid, records it, and returns every recorded (or
  // simulated) fee as one JSON array. Each network method catches its own exceptions, so one
  // failing network does not stop the others.
  Clear();
  CobroElectronicoClub req;
  if (!DecodificarYValidar(*this, body, req)) return std::nullopt;
  try {
    std::vector<RegCuotaClub> todas;
    const auto sumar = [&](std::vector<RegCuotaClub> v) {
      todas.insert(todas.end(), v.begin(), v.end());
    };
    if (req.mercado_pago) sumar(CobroElectronicoMercadoPago(req.e_mail, req.simular_cobro));
    if (req.pagos_360) sumar(CobroElectronicoPagos360(req.e_mail, req.simular_cobro));
    if (req.pago_facil) sumar(CobroElectronicoPagoFacil(req.e_mail, req.simular_cobro));
    // If no network recorded anything, the run is reported as an error and no JSON is returned.
    if (todas.empty()) {
      AddLog("No se procesó ninguna cuota con cobro electrónico", kJsonInvalido);
      return std::nullopt;
    }
    return CuotasJson(todas);
  } catch (const std::exception& e) {
    if (Conn->InTransaction()) (void)Conn->Rollback();
    AddLog("CobroElectronico: " + Causa(e) + "\n", kErrorDesconocido);
    return std::nullopt;
  }
}

// Records collected fees; in simulation it only marks them with kSimulacionCobro and returns them
// unwritten. After a failure it returns nothing and sets *completo to false, although members
// committed before the failure stay paid.
std::vector<RegCuotaClub> RestClub::RegistrarCobro(std::vector<RegCuotaClub> cuotas,
                                                   MapaClientesClub& clientes, bool e_mail,
                                                   bool simular, int talonario,
                                                   const std::string& vendedor, double cuenta,
                                                   bool* completo) {
  if (completo) *completo = true;
  // Empty input is a complete, empty run: nothing is read or written.
  if (cuotas.empty()) return {};
  if (simular) {
    for (auto& c : cuotas) c.observacion = kSimulacionCobro;
    return cuotas;
  }
  const DatosParam param = LeerClubParam(*Conn);
  if (!GrabarCobroElectronico(cuotas, clientes, talonario, param.condicion_venta, vendedor,
                              cuenta)) {
    if (completo) *completo = false;
    // The members committed before the failure still get their mails; the entries stay.
    if (e_mail && !clientes.empty()) {
      // SendPDFxEmail starts with Clear(), so the failure's entries are set aside and put back
      // after the mails, and the caller still sees them.
      const auto entradas = log_err;
      (void)SendPDFxEmail(clientes);
      log_err = entradas;
    }
    return {};
  }
  if (e_mail) (void)SendPDFxEmail(clientes);
  return cuotas;
}

// Turns a MercadoPago order into fee records. Each item id is decoded and matched to the pending
// fee with that member, period, month and type. The order's creation time becomes the collection
// date and the item's price the bank amount. Fees no longer pending produce nothing.
void RestClub::CuotasDeOrden(const helper::mp::Order& order, std::vector<RegCuotaClub>& cuotas,
                             MapaClientesClub& clientes) {
  std::size_t encontradas = 0;
  // An order without items is read as having none.
  for (const auto& item : order.Items.value_or(std::vector<helper::mp::Item>{})) {
    const auto id = LeerIdItemMercadoPago(item.Id);
    if (!id) {
      SPDLOG_WARN("MercadoPago: item {} de la orden {} no es una cuota", item.Id, order.Id);
      continue;
    }
    auto rows = CuotasPendientes(*Conn, id->codigo_cliente, id->periodo, id->cuota, id->tipo_cuota);
    while (rows.Next()) {
      const helper::Campos f = FilaCampos(rows);
      RegCuotaClub r =
          Entrada(f, id->codigo_cliente, id->tipo_cuota, id->periodo, id->cuota, "MercadoPago");
      r.fecha_cobro = order.DateCreated;
      r.importe_banco = item.UnitPrice;
      AgregarCliente(clientes, id->codigo_cliente, f.Get("razon_soci").AsString(),
                     f.Get("e_mail").AsString());
      cuotas.push_back(std::move(r));
      ++encontradas;
    }
  }
  // Logged as an error because money arrived for fees that are no longer pending or whose ids do
  // not decode.
  if (encontradas == 0) {
    SPDLOG_ERROR("MercadoPago: la orden pagada {} (preferencia {}) no tiene cuotas pendientes",
                 order.Id, order.PreferenceID);
  }
}

// Polls MercadoPago for every preference still attached to a pending fee, and records the fees of
// each order it gets back. The order by gives every run the same sequence.
std::vector<RegCuotaClub> RestClub::CobroElectronicoMercadoPago(bool e_mail, bool simular) {
  Tg.Conn = Conn.get();
  Tg.Init();
  try {
    helper::MercadoPago mp;
    if (!LeerAjusteRed(*this, mp, kParamClub, "MercadoPago")) return {};
    std::vector<std::string> prefs;
    {
      auto rows = Conn->CursorSQL(
          "select distinct mp_preference_id from CuotaSocio where estado = 'PEN' and "
          "IsNull(mp_preference_id,'') <> '' order by mp_preference_id");
      while (rows.Next()) prefs.push_back(helper::ValueToLogText(rows.ValueOf("mp_preference_id")));
    }
    std::vector<RegCuotaClub> cuotas;
    MapaClientesClub clientes;
    for (const std::string& p : prefs) {
      const auto order = mp.GetOrder(p);
      // If a preference yields no order, its fees stay pending.
      if (!order) continue;
      CuotasDeOrden(*order, cuotas, clientes);
    }
    return RegistrarCobro(std::move(cuotas), clientes, e_mail, simular, mp.Talonario, mp.Vendedor,
                          mp.Cuenta);
  } catch (const std::exception& e) {
    AddLog("CobroElectronicoMercadoPago: " + Causa(e) + "\n", kErrorDesconocido);
    return {};
  }
}

// Records the fees of one order reported by a notification. It returns true whenever there is
// nothing to do, so true does not mean something was recorded.
bool RestClub::GrabarCobroMercadoPagoAuto(const helper::mp::Order& order) {
  Clear();
  try {
    helper::MercadoPago mp;
    if (!LeerAjusteRed(*this, mp, kParamClub, "MercadoPago")) return false;
    double pagado = 0;
    // Only approved payments count. An order totalling 1000 with 600 approved returns true
    // untouched; once approved payments reach 1000, the order is recorded.
    for (const auto& p : order.Payments.value_or(std::vector<helper::mp::Payment>{})) {
      if (p.Status == "approved") pagado += p.TransactionAmount;
    }
    if (!(pagado > 0 && pagado >= order.TotalAmount)) return true;
    std::vector<RegCuotaClub> cuotas;
    MapaClientesClub clientes;
    CuotasDeOrden(order, cuotas, clientes);
    // Fees already recorded, by polling or by an earlier notification, are no longer pending, so a
    // repeated notification ends here.
    if (cuotas.empty()) return true;
    const DatosParam param = LeerClubParam(*Conn);
    if (!GrabarCobroElectronico(cuotas, clientes, mp.Talonario, param.condicion_venta, mp.Vendedor,
                                mp.Cuenta)) {
      // As in RegistrarCobro, members committed before the failure still get their mails, and the
      // logged errors survive the Clear() inside SendPDFxEmail.
      if (!clientes.empty()) {
        const auto entradas = log_err;
        (void)SendPDFxEmail(clientes);
        log_err = entradas;
      }
      return false;
    }
    (void)SendPDFxEmail(clientes);
    return true;
  } catch (const std::exception& e) {
    AddLog("GrabarCobroMercadoPagoAuto: " + Causa(e) + "\n", kErrorDesconocido);
    return false;
  }
}

// Reads the Pagos360 payments of the last ten days and matches each debt to the member's pending
// fees of its month. This runs only in Autogestion mode; otherwise nothing is read.
std::vector<RegCuotaClub> RestClub::CobroElectronicoPagos360(bool e_mail, bool simular) {
  Tg.Conn = Conn.get();
  Tg.Init();
  try {
    helper::Pagos360 p;
    if (!LeerAjusteRed(*this, p, kParamClub, "Pagos360")) return {};
    if (!p.Autogestion) return {};
    const DateTime hoy = helper::GetCurrentDate();
    const auto dmy = [](const DateTime& d) {
      return fmt::format("{:02}-{:02}-{:04}", d.Day(), d.Month(), d.Year());
    };
    // The window runs from ten days before today to today, as dd-mm-yyyy. Payments read again on a
    // later run find their fees already paid and add nothing.
    const auto texto = p.Get(p.BaseUrl() + "/payments?paid_at_gte=" + dmy(MasDias(hoy, -10)) +
                             "&paid_at_lte=" + dmy(hoy));
    helper::P360PaymentDebtResponse lista;
    // A failed request is parsed as empty text.
    lista.FromJson(helper::gw::Parse(texto.value_or("")));
    if (lista.TotalCount < 1) return {};
    std::vector<RegCuotaClub> cuotas;
    MapaClientesClub clientes;
    for (const auto& pago : lista.Data.value_or(std::vector<helper::P360DataResponse>{})) {
      const double pagado = helper::StrToFloat(pago.PaidTotal);
      const DateTime fecha = helper::StrToDateTime(pago.PaidAt);
      // The payment's reference is the member code, set as ExternalReference when the debt was
      // created; unknown codes are skipped.
      const std::string& codigo = pago.Reference;
      if (!Conn->CountIsPositive("select count(*) from gva14 where cod_client = ?", {codigo})) {
        continue;
      }
      double suma = 0;
      for (const auto& deuda : pago.Debts.value_or(std::vector<helper::P360DebtResponse>{})) {
        // The debt id goes through IntNum and back to text, so it compares with the id that
        // to_string stored at publication.
        const std::string id_deuda = std::to_string(helper::IntNum(deuda.ID));
        std::vector<std::string> partes;
        std::stringstream ss(deuda.Period);
        for (std::string s; std::getline(ss, s, '/');) partes.push_back(s);
        // The period reads "01/MM/YYYY": part 1 is the month and part 2 the period. Texts with
        // fewer parts are skipped.
        if (partes.size() < 3) continue;
        const std::string periodo = partes[2];
        const std::int64_t mes = helper::IntNum(partes[1]);
        auto rows = CuotasPendientes(*Conn, codigo, periodo, mes);
        while (rows.Next()) {
          const helper::Campos f = FilaCampos(rows);
          const std::string desc = f.Get("descripcion").AsString();
          // A fee is paid by this debt when it carries the debt's id, or when the debt's
          // description contains the fee type's description.
          const bool paga = f.Get("p360_id").AsString() == id_deuda ||
                            (!desc.empty() && deuda.Description.find(desc) != std::string::npos);
          if (!paga) continue;
          RegCuotaClub r =
              Entrada(f, codigo, f.Get("TipoCuota").AsInteger(), periodo, mes, "Pagos360");
          r.fecha_cobro = TiempoLocal(fecha);
          AgregarCliente(clientes, codigo, f.Get("razon_soci").AsString(),
                         f.Get("e_mail").AsString());
          suma += r.importe_vencimiento;
          cuotas.push_back(std::move(r));
        }
      }
      // Any amount paid above the matched fees is the member's interest: 1050 paid against 1000 of
      // fees adds 50. If no fee matched, nothing is added.
      if (pagado > suma && suma > 0) {
        // suma > 0 means AgregarCliente already ran for this code, so operator[] finds the
        // existing entry rather than creating an empty one.
        clientes[codigo].Interes += helper::RedondeoTango(2, pagado - suma);
      }
    }
    return RegistrarCobro(std::move(cuotas), clientes, e_mail, simular, p.Talonario, p.Vendedor,
                          p.Cuenta);
  } catch (const std::exception& e) {
    AddLog("CobroElectronicoPagos360: " + Causa(e) + "\n", kErrorDesconocido);
    return {};
  }
}

// Reads the Pago Fácil result files from the folder, downloading them by SFTP first when that is
// configured. It records the payments they list, and renames each file with a "bak_" prefix once
// its payments are recorded.
std::vector<RegCuotaClub> RestClub::CobroElectronicoPagoFacil(bool e_mail, bool simular) {
  Tg.Conn = Conn.get();
  Tg.Init();
  try {
    helper::PagoFacil pf;
    if (!LeerAjusteRed(*this, pf, kParamClub, "Pago Facil")) return {};
    // Reading, recording and renaming run under the company's lock for the network, so two
    // collections never read the same files.
    const auto bloqueo = helper::BloqueoCobroElectronico(Conn->Database, "PagoFacil");
    if (helper::SftpConfigurado(pf)) {
      const Status st =
          helper::SFTPDownloadFiles(pf.SFTP_Hostname, pf.SFTP_Portumber, pf.SFTP_Username,
                                    pf.SFTP_PrivateKeyFile, pf.SFTP_PathOUT, pf.Carpeta().string());
      // A failed download aborts the run before any file is read.
      if (!st.ok()) throw std::runtime_error(st.message());
    }
    auto archivos = helper::ArchivosResultadoPagoFacil(pf.Carpeta().string());
    if (!archivos) throw std::runtime_error(archivos.error());
    std::vector<RegCuotaClub> cuotas;
    MapaClientesClub clientes;
    // Which members each file fed: a file is marked read only once all of them committed.
    std::vector<std::pair<fs::path, std::set<std::string>>> leidos;
    for (const fs::path& archivo : *archivos) {
      std::ifstream in(archivo, std::ios::binary);
      if (!in) throw std::runtime_error("no se pudo leer " + archivo.string());
      std::set<std::string> socios;
      for (std::string linea; std::getline(in, linea);) {
        // A line that cannot be read aborts the whole run before anything is recorded; a line that
        // holds no payment is skipped.
        auto pago = helper::LeerPagoPagoFacil(linea);
        if (!pago) throw std::runtime_error(archivo.filename().string() + ": " + pago.error());
        if (!pago->has_value()) continue;
        const auto& p = **pago;
        // The payment names the member by id_gva14; ids with no member are skipped.
        const std::string codigo =
            Conn->GetDescripcion("select cod_client from gva14 where id_gva14 = ?", "",
                                 std::vector<Value>{Value(p.id_gva14)});
        if (codigo.empty()) continue;
        // The period as four digits, matching the YYYY of the published reference.
        const std::string periodo = fmt::format("{:04}", p.anio);
        double suma = 0;
        auto rows = CuotasPendientes(*Conn, codigo, periodo, p.mes);
        while (rows.Next()) {
          const helper::Campos f = FilaCampos(rows);
          RegCuotaClub r =
              Entrada(f, codigo, f.Get("TipoCuota").AsInteger(), periodo, p.mes, "PagoFacil");
          r.fecha_cobro = TiempoLocal(p.fecha);
          AgregarCliente(clientes, codigo, f.Get("razon_soci").AsString(),
                         f.Get("e_mail").AsString());
          suma += r.importe_vencimiento;
          cuotas.push_back(std::move(r));
          socios.insert(codigo);
        }
        // The same rule as Pagos360: whatever was paid above the matched fees is the member's
        // interest.
        if (p.importe > suma && suma > 0) {
          clientes[codigo].Interes += helper::RedondeoTango(2, p.importe - suma);
        }
      }
      // A file whose lines matched no fee keeps an empty set, so it is renamed even when recording
      // fails.
      leidos.emplace_back(archivo, std::move(socios));
    }
    // Starts false for the call to set; RegistrarCobro sets it to true as its first step.
    bool completo = false;
    auto out = RegistrarCobro(std::move(cuotas), clientes, e_mail, simular, pf.Talonario,
                              pf.Vendedor, pf.Cuenta, &completo);
    // In simulation the files stay in place, to be read for real later.
    if (!simular) {
      // After a failure `clientes` keeps the members committed; a file that fed any other stays
      // to be read again, and its committed members then find their fees paid.
      for (const auto& [archivo, socios] : leidos) {
        const bool leido =
            completo || std::all_of(socios.begin(), socios.end(), [&](const auto& c) {
              // clientes now holds only committed members, each with its invoice number, so this
              // tests that every member the file fed was committed.
              return clientes.count(c) && !clientes.at(c).NumeroComprobante.empty();
            });
        if (!leido) continue;
        std::error_code ec;
        // A failed rename is only logged. The file is read again on the next run, where its fees
        // are no longer pending.
        fs::rename(archivo, archivo.parent_path() / ("bak_" + archivo.filename().string()), ec);
        if (ec) SPDLOG_ERROR("CobroElectronicoPagoFacil: {}: {}", archivo.string(), ec.message());
      }
    }
    return out;
  } catch (const std::exception& e) {
    AddLog("CobroElectronicoPagoFacil: " + Causa(e) + "\n", kErrorDesconocido);
    return {};
  }
}

// ---- recording

bool RestClub::GrabarCobroElectronico(std::vector<RegCuotaClub>& cuotas, MapaClientesClub& clientes,
                                      int talonario, int condicion_venta,
                                      const std::string& vendedor, double cuenta) {
  // Records each member's collected fees as one invoice, in its own transaction. Steps: lock the
  // fees and recheck they are pending, write the invoice and settlement row, mark the fees paid,
  // request the CAE when the talonario asks for it online, then commit. On return cuotas and
  // clientes hold only what committed, which is notified and gets its PDF.
  tango::Comprobante doc;
  doc.Init(Usuario, Password, *Conn);
  MapaClientesClub grabados;
  std::vector<RegCuotaClub> registradas;
  bool ok = true;
  try {
    const DatosParam param = LeerClubParam(*Conn);
    // The fund account must exist with tipo O or B; a missing row reads as 0 here.
    const helper::Campos cta = Conn->RowSQL(
        "select cod_cta, tipo from sba01 where tipo in ('O','B') and cod_cta = ?", {cuenta});
    // An invalid account ends the call before any member is handled: both collections are emptied,
    // and nothing is notified or printed.
    if (cta.Get("cod_cta").AsFloat() == 0) {
      AddLog("Cuenta de Fondos Inválida: " + helper::FloatToStr(cuenta), kErrorDesconocido);
      clientes.clear();
      cuotas.clear();
      return false;
    }
    const std::string tipo_cta = cta.Get("tipo").AsString();
    // diferido and en_linea come from the talonario's electronic method. 'D' marks recorded fees
    // with kFaltaCae; 'L' requests the CAE before each commit.
    const bool diferido = Conn->CountIsPositive(
        "select count(*) from gva43 where talonario = ? and doc_electr = 1 and met_con_de = 'D'",
        {talonario});
    const bool en_linea = Conn->CountIsPositive(
        "select count(*) from gva43 where talonario = ? and doc_electr = 1 and met_con_de = 'L'",
        {talonario});
    for (auto& [codigo, cliente] : clientes) {
      doc.Clear();
      doc.log_err.clear();
      const DateTime hoy = helper::GetCurrentDate();
      // Taken before the transaction, as every holder of this lock does.
      std::unique_lock<std::mutex> bloqueo_cae;
      if (en_linea) bloqueo_cae = helper::BloqueoCae(Conn->Database, talonario);
      // A member whose transaction cannot start is skipped without a log entry and left out of the
      // result; its fees stay pending.
      if (!Conn->BeginTrans()) continue;
      // Another collection or notification may have recorded some of these fees since they were
      // read: only those still pending, held until the commit, enter the invoice.
      std::vector<RegCuotaClub*> mias;
      // Only this member's fees. The locks hold until commit or rollback, so another recording of
      // the same fees waits and then finds them paid.
      for (auto& c : cuotas) {
        if (c.codigo_cliente != codigo) continue;
        if (Conn->CountIsPositive(
                "select count(*) from CuotaSocio WITH (UPDLOCK, ROWLOCK, HOLDLOCK) where "
                "cod_client = ? and TipoCuota = ? and periodo = ? and cuota = ? and estado = 'PEN'",
                {codigo, c.tipo_cuota, c.periodo, c.cuota})) {
          mias.push_back(&c);
        }
      }
      // All of this member's fees were recorded elsewhere, so there is nothing to invoice.
      if (mias.empty()) {
        (void)Conn->Rollback();
        continue;
      }
      double suma = 0;
      int renglon = 0;
      // Adds one exempt invoice line of quantity 1 at the given amount, numbering lines from 1 and
      // adding the amount to the total.
      const auto linea = [&](const std::string& articulo, double importe) {
        tango::RegDetalle d;
        d.Renglon = ++renglon;
        d.CodigoArticulo = articulo;
        d.Cantidad = 1;
        d.Equivalencia = 1;
        d.Precio = d.PrecioLista = d.PrecioNeto = d.ImporteExento = importe;
        d.ImporteNetoPan = importe;
        doc.Detalle.push_back(d);
        suma += importe;
      };
      for (RegCuotaClub* c : mias) {
        // The fee type's article, or "001" when the type has none.
        const std::string art = Conn->GetDescripcion(
            "select IsNull(cod_articu,'') from MTipoCuota where IdTipoCuota = ?", "",
            {c->tipo_cuota});
        // Each line is priced at the bank amount, which for MercadoPago is the item price actually
        // charged.
        linea(art.empty() ? "001" : art, c->importe_banco);
      }
      // Interest is invoiced only when the club names an interest article; otherwise it is left
      // out and the total covers the fees alone.
      if (!param.articulo_interes.empty() && cliente.Interes > 0) {
        linea(param.articulo_interes, cliente.Interes);
      }
      doc.Talonario = talonario;
      doc.CodigoCliente = codigo;
      doc.Fecha = hoy;
      doc.CodigoCondicion = condicion_venta;
      doc.NumeroLista = 0;
      doc.CodigoVendedor = vendedor;
      doc.TipoComprobanteVentas = "FC";
      doc.TipoComprobante = "FAC";
      doc.NumeroComprobante.clear();
      doc.Leyenda1 = "COBRO CUOTA";
      doc.ImporteExento = suma;
      doc.Total = suma;
      // The whole total is paid into the fund account.
      doc.AgregarValor("", "", tipo_cta, "", cuenta, suma);
      try {
        if (const Status st = doc.GrabarComprobante(); !st.ok()) {
          throw std::runtime_error(st.message());
        }
        // The settlement id comes from a serializable counter read inside this transaction.
        const std::int64_t lq =
            Tg.GetIncrementalValue_Serializable("CuotaSocialLQ", "IdLiquidacion");
        Conn->EjecutarSQL(
            "insert into CuotaSocialLQ (IdLiquidacion, Fecha, Cobrador, Importe, Comision, "
            "cod_client, n_comp) values (?, ?, ?, ?, 0, ?, ?)",
            {lq, Ymd(hoy), vendedor, suma, codigo, doc.NumeroComprobante});
        for (RegCuotaClub* c : mias) {
          // Turns the collection time back into the wall clock where it was taken: UTC plus the
          // stored offset, floored to seconds. 15:00 UTC with an offset of -180 minutes gives
          // 12:00.
          const DateTime pago = DateTime(std::chrono::floor<std::chrono::seconds>(
              c->fecha_cobro.utc() + std::chrono::minutes(c->fecha_cobro.offset_minutes())));
          const std::int64_t n = Conn->EjecutarSQL(
              "update CuotaSocio set estado = 'PAG', f_pago = ?, f_rendicion = ?, interes = ?, "
              "comision = 0, cobrador = ?, IdLiquidacion = ? where cod_client = ? and TipoCuota "
              "= ? and periodo = ? and cuota = ? and estado = 'PEN'",
              {Ymd(pago), Ymd(hoy), c->interes, vendedor, lq, codigo, c->tipo_cuota, c->periodo,
               c->cuota});
          // Exactly one row must change; any other count throws and rolls back the whole invoice.
          if (n != 1) {
            throw std::runtime_error(fmt::format("la cuota {} {}/{} tipo {} no quedó paga ({})",
                                                 codigo, c->periodo, c->cuota, c->tipo_cuota, n));
          }
          c->numero_comprobante = doc.NumeroComprobante;
          c->fecha_comprobante = TiempoLocal(hoy);
          if (diferido) c->observacion = kFaltaCae;
        }
        // Set before the commit. If the commit fails, clientes is replaced below by the committed
        // members only, so these values do not survive.
        cliente.Talonario = talonario;
        cliente.TipoComprobante = "FAC";
        cliente.NumeroComprobante = doc.NumeroComprobante;
        // The agency numbers in order: the CAE is asked inside the member's transaction.
        if (en_linea && !doc.GetCae(kParamCae)) {
          const std::string prefijo = "Error CAE: ";
          // The message is prefixed "Error CAE: " exactly once, even when MensajeCae already
          // starts with it.
          throw std::runtime_error(
              doc.MensajeCae.rfind(prefijo, 0) == 0 ? doc.MensajeCae : prefijo + doc.MensajeCae);
        }
        if (const Status st = Conn->Commit(); !st.ok()) throw std::runtime_error(st.message());
      } catch (...) {
        (void)Conn->Rollback();
        for (RegCuotaClub* c : mias) {
          c->numero_comprobante.clear();
          c->observacion.clear();
        }
        throw;
      }
      // A member counts as recorded only after its commit.
      grabados.emplace(codigo, cliente);
      for (RegCuotaClub* c : mias) registradas.push_back(*c);
    }
  } catch (const std::exception& e) {
    if (Conn->InTransaction()) (void)Conn->Rollback();
    AddLog("GrabarCobroElectronico: " + Causa(e) + "\n", kErrorDesconocido);
    ok = false;
  }
  // What committed is told to the other networks and gets its PDF, whether or not a later
  // member failed: those fees are paid and must stop being payable elsewhere.
  cuotas = std::move(registradas);
  clientes = std::move(grabados);
  (void)NotificarCobro(cuotas);
  // PDFs are written from models in the rpt folder next to the executable. The talonario's own
  // model comes first, then the club's, then "comprobante.fr3".
  std::string carpeta_rpt = (fs::path(helper::GetPathExe()) / "rpt").string();
  std::string reporte_club;
  // If the club's model cannot be read, the error is ignored and the default is used.
  try {
    reporte_club = LeerClubParam(*Conn).reporte_comprobante;
  } catch (const std::exception&) {
  }
  if (reporte_club.empty()) reporte_club = "comprobante.fr3";
  for (auto& [codigo, c] : clientes) {
    // Members without a complete invoice reference get no PDF.
    if (c.Talonario <= 0 || c.TipoComprobante.empty() || c.NumeroComprobante.empty()) continue;
    try {
      std::string modelo = GetModeloReporteComprobante(c.Talonario);
      modelo = modelo.empty() ? reporte_club : modelo;
      c.ArchivoPDF = GrabarPDF(c.Talonario, c.TipoComprobante, c.NumeroComprobante,
                               (fs::path(carpeta_rpt) / modelo).string());
    } catch (const std::exception& e) {
      // A PDF that cannot be written leaves ArchivoPDF unset, so SendPDFxEmail skips that member.
      SPDLOG_ERROR("GrabarPDF: {}", e.what());
    }
  }
  return ok;
}

// Tells the other networks that fees were paid, so a member is not charged twice. Pagos360 debts
// are marked paid (Autogestion only), and MercadoPago preferences without an order are closed. A
// fee collected through a network is not reported back to that same network. Returns false only
// when an exception escapes.
bool RestClub::NotificarCobro(const std::vector<RegCuotaClub>& cuotas) {
  try {
    helper::Pagos360 p;
    p.Conn = Conn.get();
    if (p.LeerDatos(kParamClub) && p.Autogestion) {
      std::vector<helper::P360DebtPay> deudas;
      for (const auto& c : cuotas) {
        if (c.origen_cobro == "Pagos360") continue;
        // Debts are named by member, "01/MM/YYYY" period and "type - MM/period" description, the
        // same texts used when they were published.
        deudas.push_back({c.codigo_cliente, "01/" + Dos(c.cuota) + "/" + c.periodo,
                          c.desc_tipo_cuota + " - " + Dos(c.cuota) + "/" + c.periodo});
      }
      if (!deudas.empty()) (void)p.PayDebt(deudas);
    }
    helper::MercadoPago mp;
    mp.Conn = Conn.get();
    if (mp.LeerDatos(kParamClub)) {
      mp.StatementDescriptor = Conn->GetNombreEmpresa(Conn->Database);
      mp.UrlFailure.clear();
      mp.UrlPending.clear();
      mp.UrlSuccess.clear();
      mp.NotificationEndPoint.clear();
      for (const auto& c : cuotas) {
        if (c.origen_cobro == "MercadoPago") continue;
        // The fee is already 'PAG' at this point, so the lookup asks for the paid row.
        const std::string pref = Conn->GetDescripcion(
            "select IsNull(mp_preference_id,'') from CuotaSocio where cod_client = ? and "
            "Periodo = ? and Cuota = ? and TipoCuota = ? and Estado = 'PAG'",
            "", {c.codigo_cliente, c.periodo, c.cuota, c.tipo_cuota});
        // A preference that has an order is left alone; one without an order is closed with no
        // items and an expiry of now.
        if (pref.empty() || mp.GetOrder(pref)) continue;
        SPDLOG_INFO("Cerrar preferencia MercadoPago: {}", pref);
        (void)mp.UpdatePreference(pref, std::vector<helper::mp::Item>{},
                                  std::chrono::system_clock::now());
      }
    }
    return true;
  } catch (const std::exception& e) {
    SPDLOG_ERROR("NotificarCobro: {}", e.what());
    return false;
  }
}

// Mails each member's invoice PDF without waiting. Each send runs detached with its own copies of
// the settings, address, text and file, so this returns true before any mail leaves, and send
// results are never seen.
bool RestClub::SendPDFxEmail(const MapaClientesClub& clientes) {
  Clear();
  if (clientes.empty()) return false;
  try {
    const auto [smtp, ok] = SetEmail(kParamCae);
    if (!ok || smtp.SmtpHost.empty()) {
      AddLog("Falta configuración SMTP", kErrorDesconocido);
      return false;
    }
    for (const auto& [codigo, c] : clientes) {
      std::error_code ec;
      // Members with no PDF on disk or no valid address are skipped silently.
      if (c.ArchivoPDF.empty() || !fs::is_regular_file(c.ArchivoPDF, ec) ||
          !helper::EsEmailValido(c.Email)) {
        continue;
      }
      const std::string cuerpo =
          fmt::format("Estimado Cliente {} - {}\n\nSe adjunta comprobante.\n\nComprobante {} {}",
                      c.CodigoCliente, c.NombreCliente, c.TipoComprobante, c.NumeroComprobante);
      Detach([smtp = smtp, to = c.Email, cuerpo, file = c.ArchivoPDF] {
        (void)helper::SendEmail(smtp, to, "Comprobante", cuerpo, false, file);
      });
    }
    return true;
  } catch (const std::exception& e) {
    AddLog("SendPDFxEmail: " + Causa(e) + "\n", kErrorDesconocido);
    return false;
  }
}

// ---- coupons

namespace {

// Replaces every occurrence, resuming after the inserted text so that a replacement containing the
// pattern is not replaced again: replacing "@CC" with "x@CC" in "@CC" gives "x@CC".
void ReemplazarTodo(std::string& texto, const std::string& de, const std::string& por) {
  for (std::size_t i = texto.find(de); i != std::string::npos; i = texto.find(de, i + por.size())) {
    texto.replace(i, de.size(), por);
  }
}

// A member code as part of a file name: letters, digits, "-" and "_" only.
std::string NombreSeguro(const std::string& codigo) {
  // For example, "A/1 B" becomes "A_1_B", so a code cannot add folders to the path.
  std::string out;
  for (const unsigned char c : codigo) {
    out.push_back(std::isalnum(c) || c == '-' ? static_cast<char>(c) : '_');
  }
  return out;
}

}  // namespace

// Mails each selected member a coupon PDF for one period and month, using the club's message
// template. Returns a JSON array with one entry per member handled. Rows with an invalid address
// are listed with an observation; rows whose PDF could not be produced are left out.
std::optional<std::string> RestClub::CuponEmail(std::string_view body) {
  Clear();
  SeleccionCuotasClub req;
  if (!DecodificarYValidar(*this, body, req)) return std::nullopt;
  try {
    const auto [smtp, ok] = SetEmail(kParamCae);
    if (!ok || smtp.SmtpHost.empty()) {
      AddLog("Falta configuración SMTP", kErrorDesconocido);
      return std::nullopt;
    }
    const helper::Campos param =
        Conn->RowSQL("select texto_email_cupon, reporte_cupon_pdf from ClubParam where ID = 1");
    std::string plantilla_texto = param.Get("texto_email_cupon").AsString();
    if (plantilla_texto.empty()) {
      // Default template. @CC, @RS, @PERIODO, @CUOTA and @MERCADOPAGO are replaced for each member
      // below.
      plantilla_texto = "Estimado Cliente @CC - @RS\n\nSe adjunta Cupón Cuota @PERIODO/@CUOTA";
    }
    std::string nombre_rpt = param.Get("reporte_cupon_pdf").AsString();
    if (nombre_rpt.empty()) nombre_rpt = "cupon.fr3";
    const fs::path exe(helper::GetPathExe());
    // Only the file name of the configured report is kept, so the model is always taken from the
    // rpt folder.
    const fs::path informe = exe / "rpt" / fs::path(nombre_rpt).filename();
    std::error_code ec;
    if (!fs::is_regular_file(informe, ec)) {
      AddLog("Reporte cupón: " + informe.string() + " no existe", kErrorDesconocido);
      return std::nullopt;
    }
    const fs::path carpeta = exe / "pdf";
    if (!fs::is_directory(carpeta, ec)) {
      AddLog("Path Pdf no existe", kErrorDesconocido);
      return std::nullopt;
    }
    // Arguments in placeholder order: period, month and status, then the client codes, then the
    // seller codes, then the member type.
    std::vector<Value> args = {req.periodo, req.cuota, req.estado};
    std::string sql =
        std::string(
            "select codigo_cliente = CuotaSocio.cod_client, nombre_cliente = gva14.razon_soci, "
            "e_mail = gva14.e_mail, fecha_vencimiento = max(CuotaSocio.F_Vencimiento), total = "
            "sum(CuotaSocio.Importe), codigo_vendedor = gva14.cod_vended, nombre_vendedor = "
            "gva23.nombre_ven from CuotaSocio inner join gva14 on gva14.cod_client = "
            "CuotaSocio.cod_client left join gva23 on gva23.cod_vended = gva14.cod_vended left "
            "join ClientesAD ad on ad.Codigo = CuotaSocio.cod_client where ") +
        kClienteActivo +
        " and CuotaSocio.Periodo = ? and CuotaSocio.Cuota = ? and CuotaSocio.Estado = ?";
    sql += CondicionCodigos("gva14.cod_client", Codigos(req.clientes), args);
    sql += CondicionCodigos("gva14.cod_vended", Codigos(req.vendedores), args);
    // CondicionDeuda adds its own text for the debt option and takes no arguments.
    sql += CondicionDeuda(req.opcion_deuda);
    if (req.id_tipo_socio > 0) {
      sql += " and ad.TipoSocio = ?";
      args.emplace_back(req.id_tipo_socio);
    }
    sql +=
        " group by CuotaSocio.Periodo, CuotaSocio.Cuota, CuotaSocio.Estado, CuotaSocio.cod_client, "
        "gva14.razon_soci, gva14.e_mail, gva14.cod_vended, gva23.nombre_ven order by "
        "CuotaSocio.cod_client, gva14.razon_soci, CuotaSocio.Periodo, CuotaSocio.Cuota";
    const std::string empresa = Conn->GetNombreEmpresa(Conn->Database);
    const std::string mes2 = Dos(req.cuota);
    nlohmann::json salida = nlohmann::json::array();
    auto rows = Conn->CursorSQL(sql, args);
    while (rows.Next()) {
      const helper::Campos f = FilaCampos(rows);
      const std::string codigo = f.Get("codigo_cliente").AsString();
      const std::string email = f.Get("e_mail").AsString();
      nlohmann::json o;
      o["codigo_cliente"] = codigo;
      o["nombre_cliente"] = f.Get("nombre_cliente").AsString();
      o["periodo"] = req.periodo;
      o["cuota"] = req.cuota;
      o["e_mail"] = email;
      o["fecha_vencimiento"] = Dmy(f.Get("fecha_vencimiento").AsDateTime());
      o["total"] = f.Get("total").AsFloat();
      if (!helper::EsEmailValido(email)) {
        o["mensaje"] = "";
        o["observacion"] = "Email inválido: " + email;
        o["file_pdf"] = "";
        salida.push_back(o);
        continue;
      }
      // The payment link uses any preference still attached to a pending fee of that month;
      // without one, @MERCADOPAGO becomes empty.
      const std::string pref = Conn->GetDescripcion(
          "select top 1 mp_preference_id from CuotaSocio where cod_client = ? and periodo = ? and "
          "cuota = ? and estado = 'PEN' and IsNull(mp_preference_id,'') <> ''",
          "", {codigo, req.periodo, req.cuota});
      const std::string link =
          pref.empty() ? std::string()
                       : helper::MercadoPagoCheckoutUrl() + "/checkout/v1/redirect?pref_id=" + pref;
      std::string mensaje = plantilla_texto;
      ReemplazarTodo(mensaje, "@CC", codigo);
      ReemplazarTodo(mensaje, "@RS", f.Get("nombre_cliente").AsString());
      ReemplazarTodo(mensaje, "@PERIODO", req.periodo);
      ReemplazarTodo(mensaje, "@CUOTA", mes2);
      ReemplazarTodo(mensaje, "@MERCADOPAGO", link);
      // The file name is the member code as NombreSeguro makes it, the period and the two-digit
      // month, so a new coupon for the same month replaces the old one.
      const fs::path archivo =
          carpeta / (NombreSeguro(codigo) + "_" + req.periodo + "_" + mes2 + ".pdf");
      // Rendered afresh every time: an earlier coupon may carry amounts since changed.
      fs::remove(archivo, ec);
      RestReporte r(*Conn);
      r.AddValue("EMPRESA", empresa);
      r.AddValue("USUARIO", "SUPERVISOR");
      r.AddValue("COD_CLIENT", codigo);
      r.AddValue("PERIODO", req.periodo);
      r.AddValue("CUOTA", req.cuota);
      (void)r.ExportPDF(informe.string(), archivo.string(), false);
      // The export result is not checked; whether the file exists decides. A member without a file
      // is left out of the answer and not mailed.
      if (!fs::is_regular_file(archivo, ec)) continue;
      o["codigo_vendedor"] = f.Get("codigo_vendedor").AsString();
      o["nombre_vendedor"] = f.Get("nombre_vendedor").AsString();
      o["mensaje"] = mensaje;
      o["observacion"] = "Enviado correctamente";
      o["file_pdf"] = archivo.filename().string();
      salida.push_back(o);
      // Sent detached with copies of everything it needs. The answer says "Enviado correctamente"
      // once the PDF exists, before the mail is actually sent.
      Detach([smtp = smtp, to = email, asunto = "Cuota " + mes2 + "/" + req.periodo, mensaje,
              file = archivo.string()] {
        (void)helper::SendEmail(smtp, to, asunto, mensaje, false, file);
      });
    }
    // An empty answer is an error: it is logged, and no JSON is returned.
    if (salida.empty()) throw std::runtime_error("No se procesó ningun registro");
    return EncodeJson(salida);
  } catch (const std::exception& e) {
    if (Conn->InTransaction()) (void)Conn->Rollback();
    AddLog("EnviarCuponEmail: " + Causa(e) + "\n", kErrorDesconocido);
    return std::nullopt;
  }
}

}  // namespace ov::rest
