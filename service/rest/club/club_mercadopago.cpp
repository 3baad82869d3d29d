// MercadoPago routes of the club and the cooperative: stores and points of sale for QR orders,
// and the payment notifications MercadoPago sends for preferences and QR orders.
#include <openssl/crypto.h>
#include <spdlog/spdlog.h>

#include "helper/text_case.h"
#include "service/config/config.h"
#include "service/http/json_reply.h"
#include "service/http/ws_server.h"
#include "service/rest/club/rest_club.h"
#include "service/http/log_mask.h"
#include "service/rest/rest_mercado_pago.h"

namespace ov::rest {

namespace {

// The settings table, the route names used in logs, the system name for WebSocket notices and the
// simple notification route of the club vertical.
constexpr MercadoPagoVertical kClub{"ClubParam", "GetClubMercadoPago", "HandleClubMercadoPago",
                                    "Club", "/club/mercadopago/notification"};

// Equal tokens, compared in constant time; an empty stored token matches nothing.
bool TokenValido(const std::string& recibido, const std::string& guardado) {
  // CRYPTO_memcmp compares a fixed length, so unequal sizes are rejected before it runs.
  if (guardado.empty() || recibido.size() != guardado.size()) return false;
  return CRYPTO_memcmp(recibido.data(), guardado.data(), guardado.size()) == 0;
}

void ReplyOk(Context& ctx) { ctx.Reply(200, kJson, EncodeJson(nlohmann::json{{"message", "ok"}})); }

bool TerminaEn(std::string_view texto, std::string_view fin) {
  return texto.size() >= fin.size() && texto.substr(texto.size() - fin.size()) == fin;
}

template <class T>
std::string Lista(const std::vector<T>& v) {
  // ordered_json keeps each element's ToJson keys in their insertion order. Each element type must
  // provide ToJson.
  nlohmann::ordered_json a = nlohmann::ordered_json::array();
  for (const auto& e : v) a.push_back(e.ToJson());
  return a.dump();
}

}  // namespace

bool EmpresaHabilitada(helper::ConnSQL& diccionario, const std::string& base) {
  try {
    // Both sides are uppercased, so the base name matches regardless of case.
    return diccionario.CountIsPositive(
        "select count(*) from Empresa where upper(NombreBD) = ? and Habilita = 'S'",
        {helper::AsciiUpper(base)});
  } catch (const helper::SqlError& e) {
    // A SQL failure is logged and treated as a company that is not enabled.
    SPDLOG_ERROR("EmpresaHabilitada: {}", e.what());
    return false;
  }
}

void LeerMercadoPago(Context& ctx, const MercadoPagoVertical& v) {
  RestBase rb;
  try {
    if (const Status st = rb.Init(ctx); !st.ok()) throw std::runtime_error(st.message());
    helper::MercadoPago mp;
    mp.Conn = rb.Conn.get();
    if (!mp.LeerDatos(v.tabla)) throw BadRequest("No existen datos de Mercado Pago");
    std::optional<std::string> reply;
    const std::string ruta = ctx.full_path();
    // Stores and points of sale are chosen by path suffix. Any other path reads one point of sale
    // by its "id" path parameter.
    if (TerminaEn(ruta, "/mercadopago/stores")) {
      if (auto s = mp.GetStores()) reply = Lista(*s);
    } else if (TerminaEn(ruta, "/mercadopago/pos")) {
      if (auto p = mp.GetPos(ctx.Query("external_store_id"))) reply = Lista(*p);
    } else if (auto p = mp.GetPosByExternalId(ctx.Param("id"))) {
      reply = p->ToJson().dump();
    }
    // An empty result from MercadoPago and an unknown path both end here as a bad request.
    if (!reply) {
      throw BadRequest("URI inválida o el método " + ctx.path() + " no genera ningún registro");
    }
    ctx.Reply(200, kJson, *reply);
  } catch (const HttpError&) {
    throw;
  } catch (const std::exception& e) {
    SPDLOG_ERROR("stacktrace from panic: \n{}: {}", v.lectura, e.what());
    throw BadRequest(std::string(v.lectura) + ": " + e.what());
  }
}

void AtenderNotificacionMercadoPago(Context& ctx, RestBase& rc,
                                    const std::function<Status(const std::string&)>& abrir,
                                    const MercadoPagoVertical& v,
                                    const SeguimientoNotificacion& seguir) {
  try {
    rc.Path = ctx.path();
    rc.FullPath = ctx.full_path();
    rc.Param = ctx.query();
    rc.NombreBase = ctx.Query("Database");
    // Without a Database parameter no connection is opened, and the check below replies ok without
    // doing anything.
    if (!rc.NombreBase.empty()) {
      if (const Status st = abrir(rc.NombreBase); !st.ok()) throw std::runtime_error(st.message());
    }
    LogNotificacion("", rc.Path);
    const std::string topic = ctx.Query("topic");
    LogNotificacion("topic = ", topic);
    const std::string id = ctx.Query("id");
    // Without a database there are no settings to check the token against.
    if (!rc.Conn || topic != "merchant_order" || id.empty()) return ReplyOk(ctx);
    LogNotificacion("id = ", id);
    const std::string& body = ctx.body();
    LogCuerpoNotificacion(ctx);
    const auto tmp = nlohmann::json::parse(body, nullptr, false);
    if (tmp.is_discarded() || !tmp.is_object()) return ReplyOk(ctx);
    helper::MercadoPago mp;
    mp.Conn = rc.Conn.get();
    if (!mp.LeerDatos(v.tabla)) return ReplyOk(ctx);
    // The token comes from the query string and is checked against the stored NotificationToken. A
    // mismatch is logged and answered ok.
    if (!TokenValido(ctx.Query("Token"), mp.NotificationToken)) {
      SPDLOG_WARN("{}: notificación rechazada para la base {}", v.aviso, LogPrefix(rc.NombreBase));
      return ReplyOk(ctx);
    }
    const std::string direccion = seguir.direccion(mp, id, tmp);
    if (direccion.empty()) return ReplyOk(ctx);
    const auto order = mp.GetOrderByUrl(direccion);
    if (!order) return ReplyOk(ctx);
    // The simple route hands the order to seguir.orden. Other routes notify only when approved
    // payments cover the total. For example, a total of 1000 paid by approved 600 and 400
    // notifies, while 600 approved plus 400 rejected does not.
    if (rc.Path == v.ruta_simple) {
      if (seguir.orden) seguir.orden(*order);
    } else {
      double pagado = 0;
      for (const auto& p : order->Payments.value_or(std::vector<helper::mp::Payment>{})) {
        if (p.Status == "approved") pagado += p.TransactionAmount;
      }
      if (pagado > 0 && pagado >= order->TotalAmount) {
        SPDLOG_INFO("Notificar: {}", order->PreferenceID);
        NotificaWS n;
        n.sistema = v.sistema;
        n.tipo = 6000;
        n.mensaje = order->PreferenceID;
        n.data = order->ToJson().dump();
        n.base = rc.NombreBase;
        EnviarNotifica(std::move(n));
      }
    }
    ReplyOk(ctx);
  } catch (const HttpError&) {
    throw;
  } catch (const std::exception& e) {
    SPDLOG_ERROR("{}: {}", v.aviso, LogPrefix(e.what()));
    // The database is closed before the error is reported as a bad request.
    if (rc.Conn) rc.Conn->CloseDB();
    throw BadRequest(e.what());
  }
}

void GetClubMercadoPago(Context& ctx) { LeerMercadoPago(ctx, kClub); }

void HandleClubMercadoPago(Context& ctx) {
  ContextoNotificacion<RestClub> rc;
  SeguimientoNotificacion seguir;
  // The order is read by its id from the API; the body's `resource` is never followed.
  seguir.direccion = [](const helper::MercadoPago& mp, const std::string& id,
                        const nlohmann::json&) -> std::string {
    // Any id with a non-digit yields an empty address, so the notification is answered ok without
    // fetching the order.
    if (id.find_first_not_of("0123456789") != std::string::npos) return {};
    return mp.ApiUrl + "/merchant_orders/" + id;
  };
  seguir.orden = [&rc](const helper::mp::Order& order) {
    // A failed save throws, which AtenderNotificacionMercadoPago turns into a bad request after
    // closing the database.
    if (!rc.GrabarCobroMercadoPagoAuto(order)) throw std::runtime_error("error al grabar orden");
  };
  AtenderNotificacionMercadoPago(
      ctx, rc, [&rc](const std::string& base) { return rc.Abrir(base); }, kClub, seguir);
}

}  // namespace ov::rest
