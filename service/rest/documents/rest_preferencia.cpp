// The MercadoPago payment link of an order or delivery note, asked for while it is stored.
#include <chrono>

#include "helper/helper_files.h"
#include "helper/payments/mercado_pago.h"
#include "service/http/json_reply.h"
#include "service/rest/documents/rest_comprobante.h"

namespace ov::rest {

namespace {

// The network is called while the talonario stays locked: no longer than a CAE request may.
constexpr std::chrono::milliseconds kLimiteEnTransaccion{10000};

}  // namespace

// Builds a preference from the lines of `cmp` and records the outcome under
// JsonAd["mercado_pago"]: init_point and preference_id on success, or an error text on failure. On
// success it stores the preference id in OVGateDB_Comp for the stored document.
bool RestComprobante::CrearPreferenciaMercadoPago(const std::string& failure,
                                                  const std::string& pending,
                                                  const std::string& success) {
  const auto sin_preferencia = [&](const std::string& causa) {
    JsonAd["mercado_pago"] = nlohmann::json{{"error", causa}};
    return false;
  };
  helper::MercadoPago mp;
  mp.Conn = Conn.get();
  if (!mp.LeerDatos("OVGateDB_Param")) {
    AddLog("Error Parámetros MP", kJsonInvalido);
    return sin_preferencia("Error Parámetros MP");
  }
  // A configured timeout shorter than 10 seconds is kept; a longer one is capped.
  mp.Timeout = std::min(mp.Timeout, kLimiteEnTransaccion);
  mp.StatementDescriptor = Conn->GetNombreEmpresa(Conn->Database);
  mp.UrlFailure = failure;
  mp.UrlPending = pending;
  mp.UrlSuccess = success;

  std::vector<helper::mp::Item> items;
  for (const tango::RegDetalle& d : cmp.Detalle) {
    helper::mp::Item& it = items.emplace_back();
    it.Id = d.CodigoArticulo;
    it.Title = d.DescArticulo;
    it.Quantity = d.Cantidad;
    // Example: price 100 with equivalence 1 and 21% IVA not included gives 121; 10% II, also not
    // included, then gives 133.1.
    double precio = d.Precio * d.Equivalencia;
    if (!d.IncluyeIva) precio *= 1 + d.PorcentajeIva / 100;
    if (!d.IncluyeII) precio *= 1 + d.PorcentajeII / 100;
    it.UnitPrice = precio;
  }
  // A document without lines gets no network call.
  if (items.empty()) return sin_preferencia("Sin renglones");

  // The preference expires 365 days from now.
  const auto vence = std::chrono::system_clock::now() + std::chrono::hours(24 * 365);
  const auto pref = mp.AddPreference(items, vence);
  if (!pref || pref->Id.empty()) return sin_preferencia("Mercado Pago no devolvió la preferencia");
  JsonAd["mercado_pago"] =
      nlohmann::json{{"init_point", pref->InitPoint}, {"preference_id", pref->Id}};

  // Keyed with the talonario too, so the row the signature wrote gets the preference.
  helper::Campos valores, claves;
  valores.Add("talonario", cmp.Talonario);
  valores.Add("t_comp", cmp.TipoComprobante);
  valores.Add("n_comp", cmp.NumeroComprobante);
  valores.Add("fecha", helper::DateTime::Now());
  valores.Add("usuario", Usuario);
  valores.Add("terminal", helper::GetComputerNetName());
  valores.Add("mp_preference_id", pref->Id);
  claves.Add("talonario", cmp.Talonario);
  claves.Add("t_comp", cmp.TipoComprobante);
  claves.Add("n_comp", cmp.NumeroComprobante);
  Conn->UpdateTable(valores, claves, "OVGateDB_Comp");
  return true;
}

// Parses the body, starts the profile and asks for the preference. On a parse error it logs
// kErrorDesconocido and returns nothing; otherwise a failure returns nothing. A missing
// codigo_perfil passes 0 to IniciarPerfil, and a missing preference sends the default record.
std::optional<std::string> RestComprobante::PreferenciaMercadoPago(std::string_view body) {
  Clear();
  std::int64_t codigo_perfil = 0;
  helper::mp::Preference preferencia;
  try {
    const nlohmann::json j = nlohmann::json::parse(body);
    if (!j.is_object()) throw std::runtime_error("el pedido no es un objeto JSON");
    if (const auto it = j.find("codigo_perfil"); it != j.end() && !it->is_null()) {
      // A non-integer value throws inside get, and the catch below turns it into a log entry.
      codigo_perfil = it->get<std::int64_t>();
    }
    if (const auto it = j.find("preference"); it != j.end() && !it->is_null()) {
      if (!it->is_object()) throw std::runtime_error("preference no es un objeto JSON");
      preferencia.FromJson(*it);
    }
  } catch (const std::exception& e) {
    AddLog(e.what(), kErrorDesconocido);
    return std::nullopt;
  }
  if (!IniciarPerfil(codigo_perfil)) return std::nullopt;
  helper::MercadoPago mp;
  mp.Conn = Conn.get();
  if (!mp.LeerDatos("OVGateDB_Param")) {
    AddLog("Error Parámetros MP", kJsonInvalido);
    return std::nullopt;
  }
  // Encoded again from the record: members the client added do not reach the network.
  const auto pref = mp.AddPreferenceFromJSon(
      preferencia.ToJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  if (!pref) return std::nullopt;
  return EncodeJson(nlohmann::json{{"init_point", pref->InitPoint}, {"preference_id", pref->Id}});
}

}  // namespace ov::rest
