// The CAE of a stored sales voucher and the agency queries: request, journal, number check and
// time limit, and the JSON form of the agency's record of a voucher.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>

#include "helper/afip/facura_electronica_v1.h"
#include "helper/helper_utils.h"
#include "service/tango/comprobante.h"
#include "service/tango/diario_cae.h"

namespace ov::tango {

using helper::Campos;
using helper::DateTime;
using helper::WSFE;
using nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

namespace {

// Writes the year as four digits and the month and day as two, zero-padded and run together, so a
// date always gives eight digits for years up to 9999; the 16-byte buffer leaves room for the
// terminator.
std::string Yyyymmdd(const DateTime& d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d", d.Year(), d.Month(), d.Day());
  return buf;
}

// A due date yyyymmdd as a date at 00:00 UTC; zero when it does not read.
DateTime FechaUtc(std::string_view yyyymmdd) {
  // Only a value of exactly eight characters from Digitos is split into year, month and day; any
  // other length gives the default DateTime, which callers store as the CAE due date.
  const std::string d = Digitos(yyyymmdd);
  if (d.size() != 8) return {};
  const int y = std::stoi(d.substr(0, 4)), m = std::stoi(d.substr(4, 2)),
            day = std::stoi(d.substr(6, 2));
  // Building sys_days from the three parts and converting to sys_seconds gives midnight UTC of
  // that day, with no local-time offset applied.
  return DateTime(std::chrono::sys_seconds(
      std::chrono::sys_days(std::chrono::year(y) / std::chrono::month(static_cast<unsigned>(m)) /
                            std::chrono::day(static_cast<unsigned>(day)))));
}

// Formats one message line, for example Linea("FAC", "X", 10016, "msg") gives "Comprobante FAC X
// (10016) msg" plus a newline; callers append these lines to MensajeCae so several errors pile up.
std::string Linea(const std::string& tipo, const std::string& numero, std::int64_t code,
                  const std::string& msg) {
  return "Comprobante " + tipo + " " + numero + " (" + std::to_string(code) + ") " + msg + "\n";
}

// Generic JSON of a WSFEv1 record through its member list.
struct JsonVisitor {
  std::map<std::string, nlohmann::json> out;
  void operator()(std::string_view name, const std::string& v) { out[std::string(name)] = v; }
  void operator()(std::string_view name, std::int16_t v) { out[std::string(name)] = v; }
  void operator()(std::string_view name, std::int32_t v) { out[std::string(name)] = v; }
  void operator()(std::string_view name, std::int64_t v) { out[std::string(name)] = v; }
  // The third int argument is accepted so that double fields reported with an extra number still
  // match; it is ignored.
  void operator()(std::string_view name, double v, int = 0) { out[std::string(name)] = v; }
  template <class R>
  void operator()(std::string_view name, const std::optional<R>& r) {
    // An optional nested record becomes its own JSON object built through Objeto, and an absent
    // one becomes null.
    out[std::string(name)] = r ? Objeto(*r) : nlohmann::json(nullptr);
  }
  template <class T>
  void operator()(std::string_view name, const std::optional<std::vector<T>>& list) {
    if (!list) {
      out[std::string(name)] = nullptr;
      return;
    }
    nlohmann::json items = nlohmann::json::array();
    for (const T& item : *list) items.push_back(Objeto(item));
    // A present list is wrapped as an object whose single key is the item type's kItem name,
    // holding the array of item objects; an absent list becomes null.
    out[std::string(name)] = nlohmann::json{{std::string(T::kItem), items}};
  }
  template <class R>
  static nlohmann::json Objeto(const R& r) {
    JsonVisitor v;
    R::Fields(r, v);
    nlohmann::json j = nlohmann::json::object();
    for (auto& [k, val] : v.out) j[k] = val;
    return j;
  }
};

}  // namespace

// One time limit shared by ticket, last number and request, or none.
class PlazoCae {
 public:
  // The deadline is fixed when the object is built, so all later calls draw on the same budget;
  // with no limit fin_ stays empty, Vencido is always false and both Aplicar overloads do nothing.
  explicit PlazoCae(std::optional<std::chrono::milliseconds> limite)
      : fin_(limite ? std::optional(Clock::now() + *limite) : std::nullopt) {}
  bool Vencido() const { return fin_ && Clock::now() >= *fin_; }
  // The client's limits, cut to what is left.
  void Aplicar(helper::SOAPClient& c) const {
    if (!fin_) return;
    // The remaining time is clamped to at least 1 ms, so an expired deadline still yields a
    // positive timeout. For example, a 5000 ms limit with 1200 ms spent leaves 3800 ms, and a
    // 10000 ms client timeout drops to 3800 ms.
    const auto resto =
        std::max(std::chrono::milliseconds(1),
                 std::chrono::duration_cast<std::chrono::milliseconds>(*fin_ - Clock::now()));
    // Both limits only ever shrink, because a client that is already stricter than the time left
    // keeps its own value.
    c.timeout = std::min(c.timeout, resto);
    c.connect_timeout = std::min(c.connect_timeout, resto);
  }
  // Applies the same clamp to the WSFE object's Timeout, which is set once in ParametrosCae before
  // the ticket is requested.
  void Aplicar(WSFE& w) const {
    if (!fin_) return;
    w.Timeout = std::min(
        w.Timeout,
        std::max(std::chrono::milliseconds(1),
                 std::chrono::duration_cast<std::chrono::milliseconds>(*fin_ - Clock::now())));
  }

 private:
  std::optional<Clock::time_point> fin_;
};

// Gives the agency's voucher record as a JSON string with the keys in kOrden order. A key in
// kOrden with no field becomes null, and a field whose name is not in kOrden is left out.
std::string ResultGetJson(const helper::FECompConsResponse& r) {
  JsonVisitor v;
  helper::FECompConsResponse::Fields(r, v);
  static const char* const kOrden[] = {
      "Concepto",        "DocTipo",      "DocNro",     "CbteDesde",   "CbteHasta",     "CbteFch",
      "ImpTotal",        "ImpTotConc",   "ImpNeto",    "ImpOpEx",     "ImpTrib",       "ImpIVA",
      "FchServDesde",    "FchServHasta", "FchVtoPago", "MonId",       "MonCotiz",      "CbtesAsoc",
      "Tributos",        "Iva",          "Opcionales", "Compradores", "PeriodoAsoc",   "Resultado",
      "CodAutorizacion", "EmisionTipo",  "FchVto",     "FchProceso",  "Observaciones", "PtoVta",
      "CbteTipo"};
  ordered_json j = ordered_json::object();
  for (const char* k : kOrden) {
    const auto it = v.out.find(k);
    // Dumping and re-parsing converts each nlohmann::json value into ordered_json, so nested
    // objects also keep a stable key order.
    j[k] = it == v.out.end() ? ordered_json(nullptr) : ordered_json::parse(it->second.dump());
  }
  return j.dump();
}

// ---- Common start of the four operations.

struct Comprobante::SesionCae {
  // Owns the WSFE built by ParametrosCae; every other member function of the session needs it to
  // be set first.
  std::unique_ptr<WSFE> w;
  helper::FEAuthRequest auth;
  // Set by the first Renovar, so a session renews its ticket at most once, even when GetCae uses
  // the same session for both the last-number query and the CAE request.
  bool renovado = false;

  // Fetches the access ticket and copies token, sign and the settings' CUIT number into auth,
  // which every later call sends; it returns false when no ticket is obtained and leaves auth
  // unchanged.
  bool Ingresar() {
    auto ta = w->GetTA();
    if (!ta) return false;
    auth.Token = ta->Credentials.Token;
    auth.Sign = ta->Credentials.Sign;
    auth.Cuit = w->CuitNumero();
    return true;
  }
  // A ticket the agency refused is forgotten and replaced by a new one, once per operation.
  bool Renovar() {
    if (renovado) return false;
    renovado = true;
    SPDLOG_WARN("AFIP rechazó el TA: se solicita uno nuevo");
    // The cached ticket is discarded before Ingresar, so GetTA has to obtain a new one instead of
    // returning the one that was refused.
    w->OlvidarTA();
    return Ingresar();
  }
};

namespace {

// The agency refused the ticket itself (token or sign not valid, or expired), not the CUIT it
// represents.
bool TicketRechazado(const helper::List<helper::Err>& errores) {
  // Only error code 600 whose message does not mention CUIT counts as a refused ticket; an absent
  // or empty list never does.
  if (!errores) return false;
  return std::any_of(errores->begin(), errores->end(), [](const helper::Err& e) {
    return e.Code == 600 && e.Msg.find("CUIT") == std::string::npos;
  });
}
template <class R>
bool TicketRechazado(const std::optional<R>& resultado) {
  // An absent result, such as an answer with no Result member, is not treated as a refused ticket.
  return resultado && TicketRechazado(resultado->Errors);
}
// These overloads map each response type to its Result member, so ConTicket can check any of the
// three calls for a refused ticket.
const auto& ResultadoDe(const helper::FECAESolicitarResponse& r) { return r.FECAESolicitarResult; }
const auto& ResultadoDe(const helper::FECompUltimoAutorizadoResponse& r) {
  return r.FECompUltimoAutorizadoResult;
}
const auto& ResultadoDe(const helper::FECompConsultarResponse& r) {
  return r.FECompConsultarResult;
}

// Makes a call with the session's ticket, and once more with a new ticket when the agency
// refused it.
template <class Sesion, class Llamada>
auto ConTicket(Sesion& s, Llamada&& llamada) {
  // A transport failure (an empty res) is returned as it is and is never retried. The call is
  // repeated only when the answer reports a refused ticket and Renovar obtains a new one; the
  // lambda reads s.auth each time, so the second call carries the new credentials.
  auto res = llamada(s.auth);
  if (res && TicketRechazado(ResultadoDe(*res)) && s.Renovar()) res = llamada(s.auth);
  return res;
}

}  // namespace

bool Comprobante::IniciarCae(const std::string& tabla, const std::string& prefijo, SesionCae& s,
                             const PlazoCae* plazo) {
  // The ticket is requested only after the settings have been read successfully, and this path
  // skips the company CUIT check.
  return ParametrosCae(tabla, prefijo, s, plazo, false) && TicketCae(prefijo, s);
}

bool Comprobante::ParametrosCae(const std::string& tabla, const std::string& prefijo, SesionCae& s,
                                const PlazoCae* plazo, bool cuit_empresa) {
  // Every call builds a new WSFE tied to this object's connection and the given settings table,
  // replacing any earlier one in the session.
  s.w = std::make_unique<WSFE>(Db(), tabla);
  if (!s.w->SetParametros()) {
    MensajeCae = prefijo + "Error al leer Parámetros de Factura Electrónica";
    return false;
  }
  if (cuit_empresa) {
    // The agency grants the CAE to the settings' CUIT, the voucher prints the company's.
    const std::string cuit = Db().GetDescripcion("select top 1 cuit from gva16", "");
    // Only the numeric values are compared, so a company CUIT written with different separators
    // can still match the settings' CUIT.
    if (helper::CuitToInt(cuit) != s.w->CuitNumero()) {
      MensajeCae = prefijo + "CUIT de Factura Electrónica " + s.w->CUIT +
                   " distinto del CUIT de la empresa " + cuit;
      return false;
    }
  }
  // The object's ticket path overrides the one from the settings only when it is non-empty.
  if (!PathTA.empty()) s.w->PathTA = PathTA;
  // Applying the deadline here, before any ticket request, makes the ticket fetch share the same
  // time budget as the later calls.
  if (plazo) plazo->Aplicar(*s.w);
  return true;
}

bool Comprobante::TicketCae(const std::string& prefijo, SesionCae& s) {
  if (!s.Ingresar()) {
    MensajeCae = prefijo + "Error al recuperar TA";
    return false;
  }
  return true;
}

// Returns the agency's last authorised number for this type and point of sale, or -1 on any
// failure, in which case MensajeCae says why; a valid answer is never negative, so -1 cannot be
// mistaken for a number.
std::int64_t Comprobante::UltimoAutorizado(SesionCae& s, int tipo, int pto_vta,
                                           const PlazoCae* plazo) {
  helper::FECompUltimoAutorizado req;
  req.PtoVta = pto_vta;
  req.CbteTipo = tipo;
  // The client is copied from the WSFE settings and trimmed to the time left before the service is
  // built, so the shorter limits apply only to this call.
  helper::SOAPClient client = s.w->ClienteWSFE();
  if (plazo) plazo->Aplicar(client);
  auto svc = helper::NewServiceSoap(std::move(client));
  auto res = ConTicket(s, [&](const helper::FEAuthRequest& auth) {
    req.Auth = auth;
    return svc.FECompUltimoAutorizado(req);
  });
  if (!res) {
    MensajeCae = "Error FECompUltimoAutorizado: " + res.error();
    return -1;
  }
  if (!res->FECompUltimoAutorizadoResult) {
    MensajeCae = "Error FECompUltimoAutorizado: respuesta sin resultado";
    return -1;
  }
  const auto& r = *res->FECompUltimoAutorizadoResult;
  if (r.Errors && !r.Errors->empty()) {
    for (const auto& e : *r.Errors) {
      // Agency errors are appended to MensajeCae rather than replacing it; GetCae then wraps the
      // whole text in its own prefix.
      MensajeCae += " (" + std::to_string(e.Code) + ") " + e.Msg + "\n";
    }
    return -1;
  }
  return r.CbteNro;
}

std::int64_t Comprobante::UltimoComprobanteAutorizado(const std::string& tabla, int tipo,
                                                      int pto_vta) {
  MensajeCae.clear();
  SesionCae s;
  if (!IniciarCae(tabla, "Error Consulta CAE: ", s, nullptr)) return -1;
  return UltimoAutorizado(s, tipo, pto_vta, nullptr);
}

// ---- The voucher row the requests are built from.

namespace {

// existe stays false both when no row matches and when the query throws, so callers see the two
// cases alike.
struct FilaCae {
  bool existe = false;
  std::string tcomp_in_v, cod_client, cat_iva, documento;
  int doc_tipo = 0;
  DateTime fecha_emis;
  double importe = 0, importe_ex = 0, cotiz = 0;
  bool mon_cte = false, credito = false, recibo = false;
};

// Reads the voucher row with its talonario flags and the buyer's document type and number. These
// come from gva38 for the generic client '000000' and from the client record gva14 otherwise,
// defaulting to 0 and empty. With sin_cae set, a row that already has a CAE does not match.
FilaCae LeerFilaCae(helper::ConnSQL& db, const std::string& t_comp, const std::string& n_comp,
                    int talonario, bool sin_cae) {
  FilaCae f;
  std::string sql =
      "select g.tcomp_in_v, g.fecha_emis, g.importe, g.importe_ex, g.cotiz, g.mon_cte, "
      "g.cod_client, g.cat_iva, t.comprobante_credito, t.recibo, case when g.cod_client = "
      "'000000' then isnull(o.tipo_doc, 0) else isnull(c.tipo_doc, 0) end as doc_tipo, case "
      "when g.cod_client = '000000' then isnull(o.n_cuit, '') else isnull(c.cuit, '') end as "
      "documento from gva12 g inner join "
      "gva43 t on t.talonario = g.talonario left join gva14 c on c.cod_client = g.cod_client "
      "left join gva38 o on o.t_comp = g.t_comp and o.n_comp = g.n_comp and o.talonario = "
      "g.talonario where g.t_comp = ? and g.n_comp = ? and g.talonario = ? and g.doc_electr = 1";
  if (sin_cae) sql += " and (g.CAICAE is null or g.CAICAE = '')";
  helper::RowsEx rows;
  try {
    rows = db.CursorSQL(sql, {t_comp, n_comp, talonario});
  } catch (const std::exception& e) {
    SPDLOG_ERROR("CAE: {}", e.what());
    return f;
  }
  if (!rows.Next()) return f;
  const auto F = [&](const char* n) { return helper::Field{rows.ValueOf(n)}; };
  f.doc_tipo = static_cast<int>(F("doc_tipo").AsInteger());
  f.documento = F("documento").AsString();
  f.existe = true;
  f.tcomp_in_v = F("tcomp_in_v").AsString();
  f.fecha_emis = F("fecha_emis").AsDateTime();
  f.importe = F("importe").AsFloat();
  f.importe_ex = F("importe_ex").AsFloat();
  f.cotiz = F("cotiz").AsFloat();
  // The flag counts as set when the column reads either as true or as a non-zero integer, so both
  // ways of storing it are accepted.
  f.mon_cte = F("mon_cte").AsBool() || F("mon_cte").AsInteger() != 0;
  f.cod_client = F("cod_client").AsString();
  f.cat_iva = F("cat_iva").AsString();
  f.credito = F("comprobante_credito").AsBool() || F("comprobante_credito").AsInteger() != 0;
  // Only the exact value "S" marks a receipt talonario.
  f.recibo = F("recibo").AsString() == "S";
  return f;
}

// A zero date is sent as "00010101" instead of being formatted from its fields.
std::string FechaCbte(const DateTime& d) { return d.IsZero() ? "00010101" : Yyyymmdd(d); }

// An amount in cents as the request carries it.
std::int64_t Centavos(double importe) {
  return std::llround(helper::CutDecimals(importe, 2, helper::Rounding::kHalfAwayFromZero) * 100);
}

// Turns cents back into a two-decimal amount for the message text.
std::string Importe(std::int64_t centavos) {
  return helper::FormatoMonedaEx(2, static_cast<double>(centavos) / 100);
}

// What the agency would refuse of the amounts (10048, 10023 and their kin), before it is asked:
// the text naming both figures, or empty.
std::string ControlImportes(const helper::FECAEDetRequest& d) {
  // Each item is rounded to cents before it is added, and an absent list sums to 0.
  const auto suma = [](const auto& lista) {
    std::int64_t c = 0;
    if (lista) {
      for (const auto& x : *lista) c += Centavos(x.Importe);
    }
    return c;
  };
  // The checks run in a fixed order (total against its parts, then IVA against its rates, then
  // taxes against their rows) and the first mismatch is the one reported. For example, a total of
  // 121.00 with net 100.00 and IVA 21.00 passes the first check.
  const std::int64_t total = Centavos(d.ImpTotal);
  const std::int64_t partes = Centavos(d.ImpTotConc) + Centavos(d.ImpNeto) + Centavos(d.ImpOpEx) +
                              Centavos(d.ImpTrib) + Centavos(d.ImpIVA);
  if (total != partes) {
    return "Importe total " + Importe(total) +
           " distinto de la suma de neto, no gravado, exento, tributos e IVA " + Importe(partes);
  }
  if (const std::int64_t iva = suma(d.Iva); Centavos(d.ImpIVA) != iva) {
    return "Importe IVA " + Importe(Centavos(d.ImpIVA)) + " distinto de la suma de alícuotas " +
           Importe(iva);
  }
  if (const std::int64_t trib = suma(d.Tributos); Centavos(d.ImpTrib) != trib) {
    return "Importe tributos " + Importe(Centavos(d.ImpTrib)) +
           " distinto de la suma de tributos " + Importe(trib);
  }
  return {};
}

}  // namespace

// Asks the agency for the CAE of the stored voucher and writes it back into gva12. It returns true
// both when the CAE is granted and when there is nothing to do; on false, MensajeCae holds the
// reason. A journal entry is written before the request and another after the answer.
bool Comprobante::GetCae(const std::string& tabla) {
  helper::ConnSQL& db = Db();
  // 1. Nothing to do for a voucher that is not electronic, missing, or authorised.
  if (db.MaxCodigo("select count(*) as TT from gva12 where t_comp = ? and n_comp = ? and "
                   "talonario = ? and doc_electr = 1 and (CAICAE is null or CAICAE = '')",
                   {TipoComprobante, NumeroComprobante, Talonario}) == 0) {
    // Returning true here leaves MensajeCae and Cae untouched, so a caller cannot tell this case
    // apart from a new grant by the return value alone.
    return true;
  }
  MensajeCae.clear();
  const std::string prefijo = "Error CAE: ";
  // Inside the caller's transaction the talonario and the store stay locked while we wait.
  const PlazoCae plazo(db.InTransaction() ? std::optional(LimiteCaeEnTransaccion) : std::nullopt);
  SesionCae s;
  // Nothing is asked of the agency before the request is known to be acceptable.
  if (!ParametrosCae(tabla, prefijo, s, &plazo, true)) return false;
  if (OpcionTransmisionFC.empty()) OpcionTransmisionFC = s.w->OpcionTransmisionFC;

  // 3. The voucher.
  const FilaCae f = LeerFilaCae(db, TipoComprobante, NumeroComprobante, Talonario, true);
  if (!f.existe) {
    MensajeCae = prefijo + "No existe comprobante";
    return false;
  }
  const int pto_vta = static_cast<int>(GetSucursalComp(NumeroComprobante));
  const std::int64_t numero = GetNumeroComp(NumeroComprobante);
  const int tipo = WSFE::GetTipoCbte(NumeroComprobante, f.tcomp_in_v, f.credito, f.recibo);

  helper::FECAESolicitar req;
  req.FeCAEReq.emplace();
  // The header announces one detail record, matching the single FeDetReq item added below.
  req.FeCAEReq->FeCabReq = helper::FECAECabRequest{1, pto_vta, tipo};
  helper::FECAEDetRequest d;
  d.Concepto = 1;
  const WSFE::Receptor receptor = WSFE::DocumentoReceptor(tipo, f.doc_tipo, f.documento);
  d.DocTipo = receptor.DocTipo;
  d.DocNro = receptor.DocNro;
  d.CbteDesde = d.CbteHasta = numero;
  d.CbteFch = FechaCbte(f.fecha_emis);
  if (f.credito) {
    // The last instalment's due date, the one the printed voucher shows.
    const helper::Campos v = db.RowSQL(
        "select top 1 t_comp, n_comp, fecha_vto from gva46 where t_comp = ? and "
        "n_comp = ? order by fecha_vto desc",
        {TipoComprobante, NumeroComprobante});
    // The row is used only if it really belongs to this voucher; otherwise FchVtoPago stays unset.
    if (v.Len() > 0 && v.Get("t_comp").AsString() == TipoComprobante &&
        v.Get("n_comp").AsString() == NumeroComprobante) {
      d.FchVtoPago = Yyyymmdd(v.Get("fecha_vto").AsDateTime());
    }
  }
  const MonedaCae moneda = MonedaDeCae(f.mon_cte, f.cotiz);
  d.MonId = moneda.MonId;
  d.MonCotiz = moneda.MonCotiz;
  if (d.MonId != "PES") {
    // Written as !(x > 0) so that zero, negative values and NaN all stop the request.
    if (!(d.MonCotiz > 0)) {
      MensajeCae = prefijo + "Cotización " + helper::FormatoMonedaEx(6, d.MonCotiz) +
                   " inválida para moneda " + d.MonId;
      return false;
    }
    // RG 5616: a voucher kept in foreign currency is settled in that currency.
    d.CanMisMonExt = "S";
  }
  // A blank IVA category is treated as "CF" both for the lookup and in the message text.
  const std::string categoria = f.cat_iva.empty() ? "CF" : f.cat_iva;
  d.CondicionIVAReceptorId = WSFE::GetCondicionIVAReceptor(categoria);
  // The voucher class comes from the agency type, and the receiver's IVA condition must be one
  // allowed for that class, or nothing is sent.
  if (const char clase = WSFE::ClaseCbte(tipo);
      !WSFE::CondicionAdmitida(d.CondicionIVAReceptorId, clase)) {
    MensajeCae = prefijo + "Condición frente al IVA del receptor " + categoria +
                 " no válida para comprobantes clase " + std::string(1, clase);
    return false;
  }

  // 7. Tax rows.
  double iva = 0, internos = 0, neto = 0;
  try {
    // Only rows with cod_alicuo from 1 to 40 and no cod_impues are read; codes above 10 go to
    // Tributos as tax id 4 (internal taxes), and the rest go to Iva, where only their bases add up
    // to neto.
    helper::RowsEx rows = db.CursorSQL(
        "select cod_alicuo, neto_grav, porcentaje, importe from gva42 with (nolock) where "
        "t_comp = ? and n_comp = ? and cod_alicuo between 1 and 40 and (cod_impues is null or "
        "cod_impues = '')",
        {TipoComprobante, NumeroComprobante});
    while (rows.Next()) {
      const auto F = [&](const char* n) { return helper::Field{rows.ValueOf(n)}; };
      const double base = F("neto_grav").AsFloat(), importe = F("importe").AsFloat(),
                   porc = F("porcentaje").AsFloat();
      if (F("cod_alicuo").AsInteger() > 10) {
        if (!d.Tributos) d.Tributos.emplace();
        d.Tributos->push_back({std::int16_t{4}, "Impuestos internos", base, porc, importe});
        internos += importe;
      } else {
        if (!d.Iva) d.Iva.emplace();
        d.Iva->push_back({WSFE::GetCodAlicuota(porc), base, importe});
        iva += importe;
        neto += base;
      }
    }
  } catch (const std::exception& e) {
    SPDLOG_ERROR("CAE gva42: {}", e.what());
    return false;
  }
  // The lists are dropped when their totals are not positive, so zero or negative rows are not
  // sent.
  if (!(iva > 0)) d.Iva.reset();
  if (!(internos > 0)) d.Tributos.reset();
  // 8. Amounts.
  static constexpr int kSinDiscriminar[] = {11, 12, 13, 15, 211, 212, 213};
  d.ImpTotal = f.importe;
  if (std::find(std::begin(kSinDiscriminar), std::end(kSinDiscriminar), tipo) !=
      std::end(kSinDiscriminar)) {
    d.ImpNeto = f.importe_ex;
  } else {
    d.ImpNeto = neto;
    d.ImpOpEx = f.importe_ex;
    d.ImpTrib = internos;
    d.ImpIVA = iva;
  }
  // A mismatch stops the request before the ticket is fetched or the journal is written.
  if (const std::string error = ControlImportes(d); !error.empty()) {
    MensajeCae = prefijo + error;
    return false;
  }
  // 9. Optional data of a credit invoice; the alias is optional, the CBU is what gets paid.
  if (f.credito) {
    // Every credit invoice gets an Opcionales list, which may stay empty. 2102 and 22 are added
    // only together with 2101 (the CBU), and 22 only for types 203, 208 and 213.
    d.Opcionales.emplace();
    if (!s.w->CBU.empty()) {
      d.Opcionales->push_back({"2101", s.w->CBU});
      if (!s.w->AliasCBU.empty()) d.Opcionales->push_back({"2102", s.w->AliasCBU});
      if (tipo == 203 || tipo == 208 || tipo == 213) d.Opcionales->push_back({"22", "S"});
    }
    if (!OpcionTransmisionFC.empty()) d.Opcionales->push_back({"27", OpcionTransmisionFC});
  }
  const bool nota = f.tcomp_in_v == "CC" || f.tcomp_in_v == "DC";
  // A note that is not a credit note gets an associated period running from its own date to the
  // same date.
  if (!f.credito && nota) d.PeriodoAsoc = helper::Periodo{d.CbteFch, d.CbteFch};
  // 10. The invoice a note of a credit invoice refers to.
  if (f.credito && nota && !ComprobanteReferencia.empty()) {
    const helper::Campos ref =
        db.RowSQL("select fecha_emis from gva12 where t_comp = 'FAC' and n_comp = ?",
                  {ComprobanteReferencia});
    if (ref.Len() > 0) {
      helper::CbteAsoc a;
      a.Tipo = WSFE::GetTipoCbte(ComprobanteReferencia, "FC", true, false);
      a.PtoVta = static_cast<int>(GetSucursalComp(ComprobanteReferencia));
      a.Nro = GetNumeroComp(ComprobanteReferencia);
      a.Cuit = s.w->CUIT;
      a.CbteFch = FechaCbte(ref.Get("fecha_emis").AsDateTime());
      d.CbtesAsoc.emplace().push_back(a);
    }
  }
  // d is moved into the request here and must not be read afterwards.
  req.FeCAEReq->FeDetReq.emplace().push_back(std::move(d));
  if (!TicketCae(prefijo, s)) return false;

  // The agency numbers in order: N must follow its last authorised number, or a grant whose
  // commit was lost would be issued twice.
  const std::int64_t ultimo = UltimoAutorizado(s, tipo, pto_vta, &plazo);
  if (ultimo < 0) {
    MensajeCae = prefijo + "No se pudo leer el último número autorizado por AFIP: " + MensajeCae;
    return false;
  }
  if (ultimo != numero - 1) {
    MensajeCae = prefijo + "Próximo número " + std::to_string(numero) +
                 " no sigue al último autorizado por AFIP " + std::to_string(ultimo);
    return false;
  }
  // The same key fields begin every journal entry, so the request and its result can be paired for
  // one voucher.
  const std::string diario = PathDiarioCae.empty() ? PathDiarioCaePorDefecto() : PathDiarioCae;
  ordered_json clave = {{"empresa", db.Database},
                        {"talonario", Talonario},
                        {"t_comp", TipoComprobante},
                        {"n_comp", NumeroComprobante},
                        {"tipo", tipo},
                        {"pto_vta", pto_vta},
                        {"numero", numero}};
  ordered_json pedido = clave;
  pedido["evento"] = "solicitud";
  // The request entry must be on disk before the agency is asked; if it cannot be written, nothing
  // is sent.
  if (const Status st = EscribirDiarioCae(diario, pedido); !st.ok()) {
    SPDLOG_ERROR("Diario CAE: {}", st.message());
    MensajeCae = prefijo + "No se pudo escribir el diario de CAE: " + st.message();
    return false;
  }
  // Result entries are written after the agency has answered, so a failed write is only logged and
  // does not change the outcome.
  const auto resultado = [&](const char* que, ordered_json extra) {
    ordered_json l = clave;
    l["evento"] = "resultado";
    l["resultado"] = que;
    for (const auto& [k, v] : extra.items()) l[k] = v;
    if (const Status st = EscribirDiarioCae(diario, l); !st.ok()) {
      SPDLOG_ERROR("Diario CAE: {} ({})", st.message(), l.dump());
    }
  };

  // 11. The request.
  helper::SOAPClient client = s.w->ClienteWSFE();
  plazo.Aplicar(client);
  auto svc = helper::NewServiceSoap(std::move(client));
  // An expired deadline builds a failed result without calling the agency, and it is journaled as
  // a failure like any other.
  auto res = plazo.Vencido() ? Result<helper::FECAESolicitarResponse>(
                                   Status::Error("tiempo agotado antes de la solicitud"))
                             : ConTicket(s, [&](const helper::FEAuthRequest& auth) {
                                 req.Auth = auth;
                                 return svc.FECAESolicitar(req);
                               });
  // An answer status of zero is taken as no reply, which is journaled as "desconocido" because the
  // agency may still have granted the CAE; other failures are journaled as "fallo".
  const bool sin_respuesta = svc.client().answer_status == 0;
  // An answer with no header or no details is turned into a failure, after any errors it carries
  // have been added to MensajeCae.
  if (res && !(res->FECAESolicitarResult && res->FECAESolicitarResult->FeCabResp &&
               res->FECAESolicitarResult->FeDetResp)) {
    // Errors of an answer without its result still reach the message, once.
    if (res->FECAESolicitarResult && res->FECAESolicitarResult->Errors) {
      for (const auto& e : *res->FECAESolicitarResult->Errors) {
        MensajeCae += Linea(TipoComprobante, NumeroComprobante, e.Code, e.Msg);
      }
    }
    res = Status::Error("respuesta sin resultado");
  }
  if (!res) {
    SPDLOG_ERROR("Error FECAESolicitar: {}", res.error());
    MensajeCae += "Error FECAESolicitar: " + res.error();
    resultado(sin_respuesta ? "desconocido" : "fallo", {{"error", res.error()}});
    return false;
  }
  const helper::FECAEResponse& r = *res->FECAESolicitarResult;
  // 12. A refused header.
  if (r.FeCabResp->Resultado == "R") {
    if (r.Errors && !r.Errors->empty()) {
      for (const auto& e : *r.Errors) {
        MensajeCae += Linea(TipoComprobante, NumeroComprobante, e.Code, e.Msg);
      }
    } else {
      MensajeCae += "Encabezado Rechazado - Ver Errores\n";
    }
  }
  // 13. The details.
  bool rechazado = false;
  // Refused details add their observations and set rechazado. The first accepted detail with a CAE
  // sets Cae and the due date and ends the loop, while an accepted detail without a CAE leaves Cae
  // empty and the loop goes on.
  for (const auto& det : *r.FeDetResp) {
    if (det.Resultado == "R") {
      if (det.Observaciones) {
        for (const auto& o : *det.Observaciones) {
          MensajeCae += Linea(TipoComprobante, NumeroComprobante, o.Code, o.Msg);
        }
      }
      rechazado = true;
      continue;
    }
    Cae = det.CAE;
    CaeVencimiento = FechaUtc(det.CAEFchVto);
    if (!det.CAE.empty()) {
      if (det.Observaciones) {
        for (const auto& o : *det.Observaciones) {
          SPDLOG_WARN("CAE {} {}: observación de AFIP ({}) {}", TipoComprobante, NumeroComprobante,
                      o.Code, o.Msg);
        }
      }
      break;
    }
  }
  // Any refused detail fails the whole request, even if another detail brought a CAE.
  if (rechazado || Cae.empty()) {
    resultado("rechazado", {{"mensaje", MensajeCae}});
    return false;
  }
  // The grant is journaled before gva12 is updated, so the CAE stays on record if that update is
  // lost.
  resultado("autorizado", {{"cae", Cae}, {"vencimiento", Yyyymmdd(CaeVencimiento)}});
  // 14. The voucher of this talonario only.
  db.EjecutarSQL(
      "update gva12 set CAICAE = ?, CAICAE_VTO = ? where t_comp = ? and n_comp = ? and "
      "talonario = ?",
      {Cae, CaeVencimiento, TipoComprobante, NumeroComprobante, Talonario});
  // Only the gva12DE rows of a voucher that exists in this talonario are marked 'A', in line with
  // the gva12 update restricted to Talonario.
  db.EjecutarSQL(
      "update gva12DE set ESTADO_DE = 'A' where t_comp = ? and n_comp = ? and exists (select 1 "
      "from gva12 g where g.t_comp = gva12DE.t_comp and g.n_comp = gva12DE.n_comp and "
      "g.talonario = ?)",
      {TipoComprobante, NumeroComprobante, Talonario});
  return true;
}

// Asks the agency for its record of this voucher, whether or not a CAE is stored. Cae and
// CaeVencimiento are set only when the voucher was approved with emission type CAE; a failure
// without a reply from the agency is only logged and leaves MensajeCae empty.
bool Comprobante::ConsultarCae(const std::string& tabla) {
  MensajeCae.clear();
  SesionCae s;
  if (!IniciarCae(tabla, "Error Consulta CAE: ", s, nullptr)) return false;
  const FilaCae f = LeerFilaCae(Db(), TipoComprobante, NumeroComprobante, Talonario, false);
  if (!f.existe) {
    MensajeCae = "Error Consulta CAE: No existe comprobante";
    return false;
  }
  helper::FECompConsultar req;
  // The type is worked out from the stored row exactly as in GetCae, so the query looks up the
  // same type, number and point of sale that a request would use.
  req.FeCompConsReq = helper::FECompConsultaReq{
      WSFE::GetTipoCbte(NumeroComprobante, f.tcomp_in_v, f.credito, f.recibo),
      GetNumeroComp(NumeroComprobante), static_cast<int>(GetSucursalComp(NumeroComprobante))};
  auto svc = helper::NewServiceSoap(s.w->ClienteWSFE());
  auto res = ConTicket(s, [&](const helper::FEAuthRequest& auth) {
    req.Auth = auth;
    return svc.FECompConsultar(req);
  });
  if (!res || !res->FECompConsultarResult) {
    SPDLOG_ERROR("Error FECompConsultar: {}", res ? "respuesta sin resultado" : res.error());
    return false;
  }
  const auto& r = *res->FECompConsultarResult;
  if (r.Errors && !r.Errors->empty()) {
    for (const auto& e : *r.Errors) {
      MensajeCae += Linea(TipoComprobante, NumeroComprobante, e.Code, e.Msg);
    }
    return false;
  }
  if (r.ResultGet && r.ResultGet->Resultado == "A" && r.ResultGet->EmisionTipo == "CAE") {
    Cae = r.ResultGet->CodAutorizacion;
    CaeVencimiento = FechaUtc(r.ResultGet->FchVto);
    // An approved record with an empty authorisation code still sets Cae, but the call returns
    // false.
    return !Cae.empty();
  }
  return false;
}

// Looks up any voucher by agency type, point of sale and number and returns the agency's record as
// JSON, but only when it was approved with a CAE; in every other case it returns nullopt.
std::optional<std::string> Comprobante::ConsultarCaeComprobante(const std::string& tabla, int tipo,
                                                                int pto_vta, std::int64_t numero) {
  MensajeCae.clear();
  SesionCae s;
  if (!IniciarCae(tabla, "Error Consulta CAE: ", s, nullptr)) return std::nullopt;
  helper::FECompConsultar req;
  req.FeCompConsReq = helper::FECompConsultaReq{tipo, numero, pto_vta};
  auto svc = helper::NewServiceSoap(s.w->ClienteWSFE());
  auto res = ConTicket(s, [&](const helper::FEAuthRequest& auth) {
    req.Auth = auth;
    return svc.FECompConsultar(req);
  });
  if (!res || !res->FECompConsultarResult) {
    MensajeCae =
        "Error FECompConsultar: " + (res ? std::string("respuesta sin resultado") : res.error());
    return std::nullopt;
  }
  const auto& r = *res->FECompConsultarResult;
  if (r.Errors && !r.Errors->empty()) {
    for (const auto& e : *r.Errors) {
      MensajeCae += Linea(TipoComprobante, NumeroComprobante, e.Code, e.Msg);
    }
    return std::nullopt;
  }
  if (r.ResultGet && r.ResultGet->Resultado == "A" && r.ResultGet->EmisionTipo == "CAE") {
    // Building the JSON can throw; the exception's text then goes into MensajeCae and nullopt is
    // returned.
    try {
      return ResultGetJson(*r.ResultGet);
    } catch (const std::exception& e) {
      MensajeCae = std::string("Error Marsal Json: ") + e.what();
    }
  }
  return std::nullopt;
}

}  // namespace ov::tango
