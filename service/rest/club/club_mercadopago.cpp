// The club's MercadoPago routes: stores and points of sale for QR orders, and the payment
// notifications MercadoPago sends for preferences and QR orders.
#include <openssl/crypto.h>
#include <spdlog/spdlog.h>

#include "helper/text_case.h"
#include "service/config/config.h"
#include "service/rest/club/rest_club.h"
#include "service/rest/json_reply.h"
#include "service/rest/ws_server.h"

namespace ov::rest {

namespace {

constexpr const char* kParam = "ClubParam";

// A notification carries no credentials: its context opens the database it names, and only
// when that is the database of an enabled company.
class NotificacionClub : public RestClub {
 public:
  Status Abrir(const std::string& base) {
    const std::string dic = helper::GetDbSettings().dictionary;
    if (Status st = Open(dic); !st.ok()) return Status::Error("Error al abrir base: " + base);
    bool habilitada = false;
    try {
      habilitada = Conn->CountIsPositive(
          "select count(*) from Empresa where upper(NombreBD) = ? and Habilita = 'S'",
          {helper::AsciiUpper(base)});
    } catch (const helper::SqlError& e) {
      SPDLOG_ERROR("HandleClubMercadoPago: {}", e.what());
    }
    Conn.reset();
    if (!habilitada) return Status::Error("Error al abrir base: " + base);
    return Open(base);
  }
};

// Equal tokens, compared in constant time; an empty stored token matches nothing.
bool TokenValido(const std::string& recibido, const std::string& guardado) {
  if (guardado.empty() || recibido.size() != guardado.size()) return false;
  return CRYPTO_memcmp(recibido.data(), guardado.data(), guardado.size()) == 0;
}

void ReplyOk(Context& ctx) { ctx.Reply(200, kJson, EncodeJson(nlohmann::json{{"message", "ok"}})); }

}  // namespace

void GetClubMercadoPago(Context& ctx) {
  RestBase rb;
  try {
    if (const Status st = rb.Init(ctx); !st.ok()) throw std::runtime_error(st.message());
    helper::MercadoPago mp;
    mp.Conn = rb.Conn.get();
    if (!mp.LeerDatos(kParam)) throw BadRequest("No existen datos de Mercado Pago");
    std::optional<std::string> reply;
    const std::string ruta = ctx.full_path();
    if (ruta == "/club/mercadopago/stores") {
      if (auto v = mp.GetStores()) {
        nlohmann::ordered_json a = nlohmann::ordered_json::array();
        for (const auto& s : *v) a.push_back(s.ToJson());
        reply = a.dump();
      }
    } else if (ruta == "/club/mercadopago/pos") {
      if (auto v = mp.GetPos(ctx.Query("external_store_id"))) {
        nlohmann::ordered_json a = nlohmann::ordered_json::array();
        for (const auto& p : *v) a.push_back(p.ToJson());
        reply = a.dump();
      }
    } else if (auto p = mp.GetPosByExternalId(ctx.Param("id"))) {
      reply = p->ToJson().dump();
    }
    if (!reply) {
      throw BadRequest("URI inválida o el método " + ctx.path() + " no genera ningún registro");
    }
    ctx.Reply(200, kJson, *reply);
  } catch (const HttpError&) {
    throw;
  } catch (const std::exception& e) {
    SPDLOG_ERROR("stacktrace from panic: \nGetClubMercadoPago: {}", e.what());
    throw BadRequest(std::string("GetClubMercadoPago: ") + e.what());
  }
}

void HandleClubMercadoPago(Context& ctx) {
  NotificacionClub rc;
  try {
    rc.Path = ctx.path();
    rc.FullPath = ctx.full_path();
    rc.Param = ctx.query();
    rc.NombreBase = ctx.Query("Database");
    if (!rc.NombreBase.empty()) {
      if (const Status st = rc.Abrir(rc.NombreBase); !st.ok()) {
        throw std::runtime_error(st.message());
      }
      rc.Tg.Conn = rc.Conn.get();
      rc.Tg.Init();
      rc.Conn->ClearArgs();
    }
    // The path is logged without its query: the token travels there.
    SPDLOG_INFO("{}", rc.Path);
    const std::string topic = ctx.Query("topic");
    SPDLOG_INFO("topic = {}", topic);
    const std::string id = ctx.Query("id");
    if (!rc.Conn || topic != "merchant_order" || id.empty()) return ReplyOk(ctx);
    SPDLOG_INFO("id = {}", id);
    const std::string& body = ctx.body();
    SPDLOG_INFO("{}", body);
    const auto tmp = nlohmann::json::parse(body, nullptr, false);
    if (tmp.is_discarded() || !tmp.is_object()) return ReplyOk(ctx);
    helper::MercadoPago mp;
    mp.Conn = rc.Conn.get();
    if (!mp.LeerDatos(kParam)) return ReplyOk(ctx);
    if (!TokenValido(ctx.Query("Token"), mp.NotificationToken)) {
      SPDLOG_WARN("HandleClubMercadoPago: notificación rechazada para la base {}", rc.NombreBase);
      return ReplyOk(ctx);
    }
    // The order is read by its id from the API; the body's `resource` is never followed.
    std::string solo_digitos;
    for (const char c : id) {
      if (c < '0' || c > '9') return ReplyOk(ctx);
      solo_digitos.push_back(c);
    }
    const auto order = mp.GetOrderByUrl(mp.ApiUrl + "/merchant_orders/" + solo_digitos);
    if (!order) return ReplyOk(ctx);
    if (rc.Path == "/club/mercadopago/notification") {
      if (!rc.GrabarCobroMercadoPagoAuto(*order)) throw std::runtime_error("error al grabar orden");
    } else {
      double pagado = 0;
      for (const auto& p : order->Payments.value_or(std::vector<helper::mp::Payment>{})) {
        if (p.Status == "approved") pagado += p.TransactionAmount;
      }
      if (pagado > 0 && pagado >= order->TotalAmount) {
        SPDLOG_INFO("Notificar: {}", order->PreferenceID);
        NotificaWS n;
        n.sistema = "Club";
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
    SPDLOG_ERROR("HandleClubMercadoPago: {}", e.what());
    if (rc.Conn) rc.Conn->CloseDB();
    throw BadRequest(e.what());
  }
}

}  // namespace ov::rest
