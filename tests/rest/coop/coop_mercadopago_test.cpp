// The cooperative's MercadoPago routes over real HTTP on the demo company: QR orders paid on the
// MercadoPago stand-in, their notifications, the web-socket notice of a paid order, and the
// stores and points of sale.
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "helper/encoding.h"
#include "helper/payments/mercado_pago.h"
#include "service/http/ws_server.h"
#include "tests/helper/payments/gateway_test_support.h"
#include "tests/rest/coop/coop_fixture.h"
#include "tests/rest/ws_client.h"
#include "tests/support/log_capture.h"

namespace ov::rest {
namespace {

using Json = nlohmann::json;
using std::chrono::milliseconds;

// This token is stored in the cooperative's MercadoPago settings. Notifications must repeat it
// exactly in their Token query parameter.
constexpr const char* kCoopAvisoToken = "coop-aviso-7f3a";
// The QR route may send a web-socket notice for a fully paid order. The plain route below only
// reads the order.
constexpr const char* kQr = "/coop/mercadopago/notification/qr";
constexpr const char* kSimple = "/coop/mercadopago/notification";

// mp_ is the MercadoPago StandIn that the service's API URL points to. ajeno_ is an identical
// server that must never be read. A web-socket server and the HTTP engine run as well.
class CoopMercadoPagoTest : public test_coop::CoopDbTest {
 protected:
  void SetUp() override {
    CoopDbTest::SetUp();
    // Base setup may have failed or skipped; returning here starts no extra servers.
    if (HasFatalFailure() || IsSkipped()) return;
    mp_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"mercadopago", "", "", "", {"pay=manual"}});
    // A server outside MercadoPago's API that would answer an order if it were asked.
    ajeno_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"mercadopago", "", "", "", {"pay=manual"}});
    if (!mp_->running()) OV_PEER_UNAVAILABLE("mercadopago");
    if (!ajeno_->running()) OV_PEER_UNAVAILABLE("mercadopago");
    // The helper's MercadoPago calls go to mp_. TearDown clears the URL after the base teardown.
    helper::SetMercadoPagoApiUrl(mp_->base_url());
    IniciarWebSocket();
    StartHttp();
    // The notification URL needs port_, which is known only after StartHttp, so the settings row
    // is patched last.
    Ajustar({{"NotificationUrl", "http://127.0.0.1:" + std::to_string(port_)},
             {"NotificationToken", kCoopAvisoToken}});
  }
  void TearDown() override {
    DetenerWebSocket();
    CoopDbTest::TearDown();
    helper::SetMercadoPagoApiUrl("");
  }

  void Ajustar(const Json& cambios) {
    // The settings JSON of OVCpParam row 1 is read, or "{}" if there is none. The changes are
    // merged with JSON merge-patch rules and the result is written back. For example,
    // {"AccessToken": ""} empties that key and leaves every other key as it was.
    Json s = Json::parse(
        conn_->GetDescripcion("select mercadopago_json from OVCpParam where ID = 1", "{}"));
    s.merge_patch(cambios);
    Sql("update OVCpParam set mercadopago_json = ? where ID = 1", {helper::Value(s.dump())});
  }
  test::HttpReply Get(const std::string& path, bool credenciales = true) {
    // A path that already has a query gets '&'. For example,
    // "/coop/mercadopago/pos?external_store_id=SUC001" becomes "...SUC001&nombre_base=DEMO".
    const char sep = path.find('?') == std::string::npos ? '?' : '&';
    std::map<std::string, std::string> h;
    // Passing credenciales=false sends no Authorization header, to exercise the
    // refused-credentials answer.
    if (credenciales) h["Authorization"] = test::BasicAuth("SUPERVISOR", "Supervisor.2024");
    return client_->Send("GET", path + sep + "nombre_base=DEMO", h, "");
  }
  // A QR order of 1000 on the first point of sale; its preference id.
  std::string OrdenQr() {
    const auto r = Post("/coop/mercadopago/qr", {{"external_reference", "C0001"},
                                                 {"pos", "SUC001POS001"},
                                                 {"items",
                                                  {{{"id", "C0001-202409"},
                                                    {"title", "Agua septiembre"},
                                                    {"unit_price", 1000},
                                                    {"quantity", 1}}}}});
    EXPECT_EQ(r.status, 200u) << r.body;
    // An empty string means the reply carried no id; callers assert it is non-empty.
    return Body(r).value("id", "");
  }
  // A buyer's payment on the stand-in; the merchant order's id.
  std::string Pagar(const std::string& pref, double monto, const char* estado = "approved",
                    bool sumar = false) {
    test::HttpClient c(mp_->port());
    // The payment is posted straight to mp_'s port, not through the service. With add set, it
    // joins the preference's existing order: the main test builds four payments this way (600,
    // then 400 refunded, pending and approved).
    const auto r =
        c.Send("POST", "/_standin/pay", {},
               Json{{"preference_id", pref}, {"amount", monto}, {"status", estado}, {"add", sumar}}
                   .dump());
    EXPECT_EQ(r.status, 200u) << r.body;
    // The numeric order_id becomes text, used both as the query's id and in the resource address.
    return std::to_string(Json::parse(r.body)["order_id"].get<std::int64_t>());
  }
  test::HttpReply Notificar(const std::string& ruta, const std::string& query,
                            const std::string& resource) {
    // No Authorization header is sent: the route is reached without credentials. The body names
    // the resource address and the merchant_order topic.
    return client_->Send("POST", ruta + "?" + query, {},
                         Json{{"resource", resource}, {"topic", "merchant_order"}}.dump());
  }
  // Passing ajeno_ builds the same order path on a server outside the configured API.
  std::string Orden(const test::StandIn& s, const std::string& id) const {
    return s.base_url() + "/merchant_orders/" + id;
  }
  // Counts every request the server recorded, the order's creation included. Tests compare counts
  // before and after a notification to get the reads it caused.
  static std::size_t Lecturas(const test::StandIn& s) { return test::Recorded(s).size(); }

  std::unique_ptr<test::StandIn> mp_, ajeno_;
};

TEST_F(CoopMercadoPagoTest, QrOrderNamesTheCoopNotificationRoute) {
  const std::string pref = OrdenQr();
  ASSERT_FALSE(pref.empty());
  const auto creadas = test::Recorded(*mp_, "POST", "/mpmobile/instore/qr/987654321/SUC001POS001");
  ASSERT_EQ(creadas.size(), 1u);
  const std::string url = Json::parse(creadas[0]["body"].get<std::string>())["notification_url"];
  // The order's notification_url is SetUp's NotificationUrl, then the QR route, then the stored
  // token and Database=DEMO as query parameters.
  EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(port_) + kQr + "?Token=" + kCoopAvisoToken +
                     "&Database=DEMO");
}

TEST_F(CoopMercadoPagoTest, NotificationsReadOnlyTrustedOrdersAndTellZundalOfFullPayments) {
  const std::string pref = OrdenQr();
  ASSERT_FALSE(pref.empty());
  // A payment of 600 covers only part of the 1000 order.
  const std::string orden = Pagar(pref, 600);
  test::WsClient propio(port_, "/notifica?sistema=zundal&nombre_base=DEMO");
  test::WsClient otra_base(port_, "/notifica?sistema=zundal&nombre_base=OTRA");
  test::WsClient otro_sistema(port_, "/notifica?sistema=Club&nombre_base=DEMO");
  // Waits up to 100 × 20 ms = 2 s for all three web-socket clients to register.
  for (int i = 0; i < 100 && ClientesWebSocket() < 3; ++i)
    std::this_thread::sleep_for(milliseconds(20));
  ASSERT_EQ(ClientesWebSocket(), 3u);

  const std::string q = "topic=merchant_order&Database=DEMO&id=" + orden;
  const std::string token = std::string("&Token=") + kCoopAvisoToken;
  // Each case gives the expected status, error text and number of reads of mp_. Every refused
  // notification still answers 200 ok without reading, except unknown or non-company databases,
  // which answer 400.
  const struct {
    const char* caso;
    std::string ruta, query, resource;
    unsigned status;
    std::string error;
    std::size_t lecturas;  // orders read from MercadoPago's API
  } casos[] = {
      {"other topic", kQr, "topic=payment&Database=DEMO&id=" + orden + token, Orden(*mp_, orden),
       200, "", 0},
      {"no id", kQr, "topic=merchant_order&Database=DEMO" + token, Orden(*mp_, orden), 200, "", 0},
      {"wrong token", kQr, q + "&Token=otro", Orden(*mp_, orden), 200, "", 0},
      {"token one letter short", kQr, q + "&Token=" + std::string(kCoopAvisoToken).substr(1),
       Orden(*mp_, orden), 200, "", 0},
      {"no token", kQr, q, Orden(*mp_, orden), 200, "", 0},
      {"no Database", kQr, "topic=merchant_order&id=" + orden + token, Orden(*mp_, orden), 200, "",
       0},
      {"foreign resource", kQr, q + token, Orden(*ajeno_, orden), 200, "", 0},
      {"resource not an address", kQr, q + token, "merchant_orders/" + orden, 200, "", 0},
      {"unknown database", kQr, "topic=merchant_order&Database=NOEXISTE&id=1" + token,
       Orden(*mp_, orden), 400, "Error al abrir base: NOEXISTE", 0},
      {"dictionary is no company", kQr, "topic=merchant_order&Database=DICCIONARIO&id=1" + token,
       Orden(*mp_, orden), 400, "Error al abrir base: DICCIONARIO", 0},
      {"partial payment", kQr, q + token, Orden(*mp_, orden), 200, "", 1},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const std::size_t antes = Lecturas(*mp_);
    const auto r = Notificar(c.ruta, c.query, c.resource);
    EXPECT_EQ(r.status, c.status) << r.body;
    if (c.error.empty()) {
      EXPECT_EQ(r.body, R"({"message":"ok"})");
    } else {
      EXPECT_EQ(Body(r)["error"], c.error);
    }
    EXPECT_EQ(Lecturas(*mp_) - antes, c.lecturas);
  }
  // Even the foreign-resource case never touched ajeno_.
  EXPECT_EQ(Lecturas(*ajeno_), 0u);

  // A refunded and a pending payment do not count; a second approved one completes the order.
  Pagar(pref, 400, "refunded", true);
  Pagar(pref, 400, "pending", true);
  ASSERT_EQ(Notificar(kQr, q + token, Orden(*mp_, orden)).status, 200u);
  // The approved 400 brings the approved total to 1000, the order's amount.
  Pagar(pref, 400, "approved", true);

  // The plain route reads the paid order and tells nobody.
  std::size_t antes = Lecturas(*mp_);
  EXPECT_EQ(Notificar(kSimple, q + token, Orden(*mp_, orden)).body, R"({"message":"ok"})");
  EXPECT_EQ(Lecturas(*mp_) - antes, 1u);

  // Every notification so far would have queued its notice: only this one sends.
  antes = Lecturas(*mp_);
  const auto r = Notificar(kQr, q + token, Orden(*mp_, orden));
  EXPECT_EQ(r.body, R"({"message":"ok"})");
  EXPECT_EQ(Lecturas(*mp_) - antes, 1u);
  const auto aviso = propio.Read();
  ASSERT_TRUE(aviso.has_value());
  const Json n = Json::parse(*aviso);
  EXPECT_EQ(n["sistema"], "zundal");
  // The notice's type is 6000, its user is empty and its message is the preference id.
  EXPECT_EQ(n["usuario"], "");
  EXPECT_EQ(n["tipo"], 6000);
  EXPECT_EQ(n["mensaje"], pref);
  // value() throws if data is not valid base64 text.
  const Json data = Json::parse(helper::DecodeBase64Text(n["data"].get<std::string>()).value());
  EXPECT_EQ(data["preference_id"], pref);
  // All four payments arrive: 600 approved, then 400 refunded, pending and approved.
  EXPECT_EQ(data["payments"].size(), 4u);
  // A read that times out closes the client: the last checks of each.
  EXPECT_FALSE(propio.Read(milliseconds(300)).has_value());
  // The clients for another database and another system get nothing: only the client whose sistema
  // and nombre_base match receives the notice.
  EXPECT_FALSE(otra_base.Read(milliseconds(300)).has_value());
  EXPECT_FALSE(otro_sistema.Read(milliseconds(100)).has_value());
}

TEST_F(CoopMercadoPagoTest, EmptyStoredTokenRefusesEveryNotification) {
  const std::string pref = OrdenQr();
  const std::string orden = Pagar(pref, 1000);
  test::WsClient propio(port_, "/notifica?sistema=zundal&nombre_base=DEMO");
  for (int i = 0; i < 100 && ClientesWebSocket() < 1; ++i)
    std::this_thread::sleep_for(milliseconds(20));
  // The stored token is emptied after the order is paid, so only the token decides the outcome.
  Ajustar({{"NotificationToken", ""}});
  const std::string q = "topic=merchant_order&Database=DEMO&id=" + orden;
  // The three cases are an empty Token value, no Token parameter and a non-empty wrong one. Even
  // an empty Token must not match an empty stored token.
  for (const std::string token : {"&Token=", "", "&Token=x"}) {
    SCOPED_TRACE(token);
    const auto r = Notificar(kQr, q + token, Orden(*mp_, orden));
    EXPECT_EQ(r.body, R"({"message":"ok"})");
  }
  EXPECT_EQ(Lecturas(*mp_), 1u);  // the order's creation only
  // No notice was sent to the matching client either.
  EXPECT_FALSE(propio.Read(milliseconds(300)).has_value());
}

// Notifications come unauthenticated: every notification route logs a large body bounded, with
// its secret members masked, the query's token left out and no value able to start a log line.
TEST_F(CoopMercadoPagoTest, NotificationsLogBoundedEscapedAndWithoutSecrets) {
  const Json cuerpo = {{"resource", "x"},
                       {"topic", "merchant_order"},
                       {"password", "zz-clave-1"},
                       {"access_token", "zz-token-2"},
                       {"relleno", std::string(3 << 20, 'q')}};
  for (const char* ruta :
       {"/club/mercadopago/notification", "/club/mercadopago/notification/qr", kSimple, kQr}) {
    SCOPED_TRACE(ruta);
    test::LogCapture log;
    const auto r = client_->Send(
        "POST",
        std::string(ruta) +
            "?topic=merchant_order&Database=DEMO&Token=zz-aviso-3&id=77%0AFORGED%20line",
        {{"Content-Type", "application/json"}}, cuerpo.dump());
    EXPECT_EQ(r.body, R"({"message":"ok"})");
    const std::string text = log.text();
    for (const char* secreto : {"zz-clave-1", "zz-token-2", "zz-aviso-3"}) {
      EXPECT_EQ(text.find(secreto), std::string::npos) << secreto << " in\n" << text;
    }
    // FORGED must appear in the log, but never right after a newline, so the newline was escaped.
    EXPECT_EQ(text.find("\nFORGED"), std::string::npos) << text;
    EXPECT_NE(text.find("FORGED"), std::string::npos) << text;
    EXPECT_LT(text.size(), 16u * 1024) << text.substr(0, 3000);
    // The log still records the full body's size, as "<n> bytes".
    EXPECT_NE(text.find(std::to_string(cuerpo.dump().size()) + " bytes"), std::string::npos);
  }
}

TEST_F(CoopMercadoPagoTest, StoresAndPointsOfSale) {
  const struct {
    std::string ruta;
    unsigned status;
    std::string campo, valor;  // of the first element (or the object)
    std::string pedido;        // path MercadoPago was asked
  } casos[] = {
      {"/coop/mercadopago/stores", 200, "external_id", "SUC001", "/users/987654321/stores/search"},
      {"/coop/mercadopago/pos?external_store_id=SUC001", 200, "external_id", "SUC001POS001",
       "/pos"},
      {"/coop/mercadopago/pos/SUC001POS002", 200, "name", "Caja 2", "/pos"},
      {"/coop/mercadopago/pos/NOEXISTE", 400, "", "", "/pos"},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.ruta);
    const auto r = Get(c.ruta);
    // Even the 400 case asked mp_ for points of sale, as the check on the requested path below
    // shows.
    ASSERT_EQ(r.status, c.status) << r.body;
    const Json j = Body(r);
    if (c.status == 200) {
      EXPECT_EQ(r.Header("Content-Type"), "application/json");
      // For array replies the first element is checked; for object replies, the object itself.
      EXPECT_EQ((j.is_array() ? j[0] : j)[c.campo], c.valor);
    } else {
      // The error message names the path without its query.
      const std::string path = c.ruta.substr(0, c.ruta.find('?'));
      EXPECT_EQ(j["error"], "URI inválida o el método " + path + " no genera ningún registro");
    }
    EXPECT_FALSE(test::Recorded(*mp_, "GET", c.pedido).empty());
  }
  // Without external_store_id MercadoPago is asked for the points of an empty store id.
  const auto vacia = Get("/coop/mercadopago/pos");
  EXPECT_EQ(vacia.status, 200u);
  EXPECT_EQ(vacia.body, "[]");
  const auto pedidos = test::Recorded(*mp_, "GET", "/pos");
  ASSERT_FALSE(pedidos.empty());
  EXPECT_EQ(pedidos.back()["query"]["external_store_id"], "");

  // Without credentials the route answers with an error and no data.
  EXPECT_EQ(Body(Get("/coop/mercadopago/stores", false))["error"],
            "GetCoopMercadoPago: Credenciales Inválidas");
  // An empty AccessToken counts as having no MercadoPago data.
  Ajustar({{"AccessToken", ""}});
  EXPECT_EQ(Body(Get("/coop/mercadopago/stores"))["error"], "No existen datos de Mercado Pago");
}

}  // namespace
}  // namespace ov::rest
