// The MercadoPago client against the project's MercadoPago stand-in.
#include "helper/payments/mercado_pago.h"

#include <gtest/gtest.h>

#include <regex>

#include "tests/helper/payments/gateway_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/standin.h"

namespace ov::helper {
namespace {

using nlohmann::json;

constexpr const char* kToken =
    "APP_USR-1234567890123456-121412-0123456789abcdef0123456789abcdef-987654321";

class MercadoPagoClient : public ::testing::Test {
 protected:
  MercadoPagoClient() : peer_({.peer = "mercadopago", .options = {std::string("token=") + kToken}}) {
    conn_.Database = "DEMO";
    mp_.Conn = &conn_;
    mp_.AccessToken = kToken;
    mp_.UserID = "987654321";
    mp_.StatementDescriptor = "CLUB DEMO";
    mp_.ApiUrl = peer_.base_url();
    mp_.Timeout = std::chrono::milliseconds(1500);
  }
  json Last() {
    const json all = test::Recorded(peer_);
    return all.empty() ? json() : all.back();
  }
  static std::vector<mp::Item> Items() {
    // The Description differs from the Title on purpose: the first test expects the Title to be
    // sent in both fields.
    return {{.Id = "FAC-1", .Title = "Cuota mayo", .Description = "otra cosa", .UnitPrice = 1500.5,
             .Quantity = 2}};
  }
  static std::chrono::system_clock::time_point Expiry() {
    // 2024-05-31 23:59:59 in Buenos Aires (UTC-3).
    return std::chrono::sys_days(std::chrono::year(2024) / 6 / 1) + std::chrono::hours(2) +
           std::chrono::minutes(59) + std::chrono::seconds(59);
  }

  test::StandIn peer_;
  ConnSQL conn_;
  MercadoPago mp_;
};

TEST_F(MercadoPagoClient, PreferenceCarriesHeadersSortedBodyAndDecodesTheAnswer) {
  mp_.NotificationUrl = "https://club.example.com";
  mp_.NotificationEndPoint = "/mercadopago/notification";
  mp_.NotificationToken = "tok";
  const auto pref = mp_.AddPreference(Items(), Expiry());
  ASSERT_TRUE(pref);
  EXPECT_FALSE(pref->Id.empty());
  EXPECT_NE(pref->InitPoint.find(pref->Id), std::string::npos);
  // The answer's fraction and offset come back as received, which shows that DateCreated keeps the
  // peer's own zone.
  EXPECT_EQ(pref->DateCreated.ToString(), "2024-05-01T10:00:00.123-04:00");
  EXPECT_TRUE(pref->Date.IsZero());
  ASSERT_TRUE(pref->Items);
  EXPECT_EQ(pref->Items->at(0).Description, "Cuota mayo");

  const json sent = Last();
  EXPECT_EQ(sent["method"], "POST");
  EXPECT_EQ(sent["path"], "/checkout/preferences");
  EXPECT_EQ(sent["headers"]["authorization"], std::string("Bearer ") + kToken);
  EXPECT_EQ(sent["headers"]["content-type"], "application/json; charset=UTF-8");
  EXPECT_TRUE(std::regex_match(sent["headers"]["x-integrator-id"].get<std::string>(),
                               std::regex("[a-z]{3}_e7c2f6b4d1a85c3f9e07b2d4c8f1a6e3")));
  const auto body = nlohmann::ordered_json::parse(sent["body"].get<std::string>());
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  // The keys must be in alphabetical order, and ordered_json keeps them in the order they were
  // sent.
  EXPECT_EQ(keys, (std::vector<std::string>{"expiration_date_to", "expires", "items",
                                            "notification_url", "statement_descriptor"}));
  EXPECT_EQ(body["expiration_date_to"], "2024-05-31T23:59:59-03:00");
  // The address joins NotificationUrl and NotificationEndPoint, then appends the token and
  // conn_.Database as query parameters.
  EXPECT_EQ(body["notification_url"],
            "https://club.example.com/mercadopago/notification?Token=tok&Database=DEMO");
  const auto& item = body["items"][0];
  EXPECT_EQ(item["description"], "Cuota mayo");
  EXPECT_EQ(item["title"], "Cuota mayo");
  EXPECT_EQ(item["currency_id"], "ARS");
  EXPECT_EQ(item["picture_url"], "");
  EXPECT_EQ(item["unit_price"], 1500.5);
}

TEST_F(MercadoPagoClient, BackUrlsAndNotificationAddressOnlyWhenSet) {
  const struct { std::string failure, pending, success; bool sent; } cases[] = {
      {"", "", "", false}, {"", "", "https://ok", true}, {"https://f", "https://p", "", true}};
  for (const auto& c : cases) {
    mp_.UrlFailure = c.failure;
    mp_.UrlPending = c.pending;
    mp_.UrlSuccess = c.success;
    ASSERT_TRUE(mp_.AddPreference(Items(), Expiry()));
    const json body = json::parse(Last()["body"].get<std::string>());
    // The fixture never sets NotificationUrl, so no notification address may appear in any of
    // these cases.
    EXPECT_FALSE(body.contains("notification_url"));
    // back_urls is expected as soon as any one of the three addresses is non-empty, and all three
    // keys are then sent, empty ones included.
    ASSERT_EQ(body.contains("back_urls"), c.sent) << c.success;
    if (c.sent) {
      EXPECT_EQ(body["back_urls"], json({{"failure", c.failure}, {"pending", c.pending},
                                         {"success", c.success}}));
    }
  }
}

TEST_F(MercadoPagoClient, UpdateSendsItemsOnlyWhenGiven) {
  const auto created = mp_.AddPreference(Items(), Expiry());
  ASSERT_TRUE(created);
  // A missing list must leave items out of the body, while an empty list must still send "[]".
  const struct { std::optional<std::vector<mp::Item>> items; const char* expected; } cases[] = {
      {std::nullopt, nullptr}, {std::vector<mp::Item>{}, "[]"}};
  for (const auto& c : cases) {
    ASSERT_TRUE(mp_.UpdatePreference(created->Id, c.items, Expiry()));
    const json sent = Last();
    EXPECT_EQ(sent["method"], "PUT");
    EXPECT_EQ(sent["path"], "/checkout/preferences/" + created->Id);
    const json body = json::parse(sent["body"].get<std::string>());
    if (c.expected) {
      EXPECT_EQ(body["items"].dump(), c.expected);
    } else {
      EXPECT_FALSE(body.contains("items"));
    }
  }
  EXPECT_FALSE(mp_.UpdatePreference("no-such-pref", std::nullopt, Expiry()));
}

TEST_F(MercadoPagoClient, PeerFailuresGiveNothingAndSayWhy) {
  const struct {
    const char* descriptor;
    const char* token;
    std::vector<std::string> log_has;
  } cases[] = {
      {"RECHAZAR", kToken, {"Error POST", "statement_descriptor rejected"}},
      {"CLUB", "APP_USR-wrong", {"Error POST", "invalid access token"}},
      {"MALFORMADO", kToken, {"MercadoPago. Error GetPreferenceFromJSon"}},
      {"LENTO", kToken, {"MercadoPago POST", "timed out"}},
  };
  for (const auto& c : cases) {
    test::LogCapture log;
    // Each case works on a copy, so the fixture's client keeps its descriptor, token and timeout
    // for the final check.
    MercadoPago mp = mp_;
    mp.StatementDescriptor = c.descriptor;
    mp.AccessToken = c.token;
    // The 500 ms limit lets the "LENTO" case time out quickly, where it would otherwise wait out
    // the fixture's 1500 ms.
    mp.Timeout = std::chrono::milliseconds(500);
    EXPECT_FALSE(mp.AddPreference(Items(), Expiry())) << c.descriptor;
    const std::string text = log.text();
    for (const auto& part : c.log_has) {
      EXPECT_NE(text.find(part), std::string::npos) << c.descriptor << ": " << text;
    }
    // Neither the right token nor the wrong one may reach the log, whatever the failure.
    EXPECT_EQ(text.find(c.token), std::string::npos) << text;
  }
  // A refused POST leaves exactly the error word and the body.
  test::LogCapture log;
  mp_.StatementDescriptor = "RECHAZAR";
  EXPECT_FALSE(mp_.AddPreference(Items(), Expiry()));
  // Two lines means the refusal logs only the error line and the peer's body, with nothing else.
  EXPECT_EQ(test::LogLines(log.text()).size(), 2u) << log.text();
}

TEST_F(MercadoPagoClient, StoresAndPointsOfSale) {
  const auto stores = mp_.GetStores();
  ASSERT_TRUE(stores);
  ASSERT_EQ(stores->size(), 1u);
  EXPECT_EQ(stores->at(0).Location.City, "Córdoba");
  // ToJson writes the stored date back in RFC 3339, with its fraction and "Z".
  EXPECT_EQ(stores->at(0).ToJson()["date_creation"], "2024-02-01T12:30:45.123Z");
  EXPECT_EQ(Last()["path"], "/users/987654321/stores/search");

  const auto pos = mp_.GetPos("SUC001");
  ASSERT_TRUE(pos);
  EXPECT_EQ(pos->size(), 2u);
  EXPECT_EQ(Last()["query"]["external_store_id"], "SUC001");

  const auto one = mp_.GetPosByExternalId("SUC001POS002");
  ASSERT_TRUE(one);
  EXPECT_EQ(one->ID, 2345679);
  EXPECT_TRUE(one->FixedAmount);
  const auto by_id = mp_.GetPosById("2345678");
  ASSERT_TRUE(by_id);
  EXPECT_EQ(by_id->Name, "Caja 1");

  test::LogCapture log;
  EXPECT_FALSE(mp_.GetPosByExternalId("NINGUNO"));
  // A point of sale that simply does not exist is not treated as an error, so nothing is logged.
  EXPECT_EQ(log.text(), "");
  EXPECT_FALSE(mp_.GetPosByExternalId("MALFORMADO"));
  EXPECT_NE(log.text().find("MercadoPago. Error GetPosByExternalId"), std::string::npos);
}

TEST_F(MercadoPagoClient, PaidOrderOfAPreference) {
  const auto pref = mp_.AddPreference(Items(), Expiry());
  ASSERT_TRUE(pref);
  const auto order = mp_.GetOrder(pref->Id);
  ASSERT_TRUE(order);
  EXPECT_EQ(Last()["query"],
            json({{"status", "closed"}, {"order_status", "paid"}, {"preference_id", pref->Id}}));
  EXPECT_EQ(order->OrderStatus, "paid");
  // Two items at 1500.5 each give 3001.
  EXPECT_EQ(order->PaidAmount, 3001);
  ASSERT_TRUE(order->Payments);
  EXPECT_EQ(order->Payments->at(0).Status, "approved");
  const auto shown = order->ToJson();
  EXPECT_EQ(shown["last_updated"], "2024-05-01T10:06:30.5Z");
  EXPECT_EQ(shown["date_created"], "2024-05-01T10:05:00-04:00");

  const auto raw = mp_.GetOrderJson(pref->Id);
  ASSERT_TRUE(raw);
  EXPECT_NE(raw->find("\"elements\""), std::string::npos);

  test::LogCapture log;
  // An empty result and an unparseable date both give nothing, and neither writes to the log.
  EXPECT_FALSE(mp_.GetOrder("pref-desconocida"));  // empty "elements"
  EXPECT_FALSE(mp_.GetOrder("pref-fecha-mala"));   // a date that is not RFC 3339
  EXPECT_EQ(log.text(), "");
}

TEST_F(MercadoPagoClient, OrderByUrlOnlyCallsTheApiItself) {
  ASSERT_TRUE(mp_.AddPreference(Items(), Expiry()));
  // Only addresses that start with the configured API base are followed.
  const auto order = mp_.GetOrderByUrl(peer_.base_url() + "/merchant_orders/7001001");
  ASSERT_TRUE(order);
  EXPECT_EQ(order->Id, 7001001);
  const std::size_t before = test::Recorded(peer_).size();
  const std::string port = std::to_string(peer_.port());
  for (const std::string& url :
       {"http://localhost:" + port + "/merchant_orders/7001001",
        "https://127.0.0.1:" + port + "/merchant_orders/7001001",
        "http://127.0.0.1:" + port + "@evil.example/merchant_orders/7001001",
        std::string("file:///etc/passwd"), std::string("not an address")}) {
    test::LogCapture log;
    EXPECT_FALSE(mp_.GetOrderByUrl(url)) << url;
    EXPECT_NE(log.text(), "") << url;
  }
  EXPECT_EQ(test::Recorded(peer_).size(), before);
}

TEST_F(MercadoPagoClient, QrOrderGoesToTheUsersPointOfSale) {
  mp_.NotificationUrl = "https://club.example.com";
  mp_.NotificationEndPoint = "/club/mercadopago/notification/qr";
  const auto qr = mp_.AddOrderQR(Items(), "SOC-15-202405", "SUC001POS001");
  ASSERT_TRUE(qr);
  const json sent = Last();
  EXPECT_EQ(sent["path"], "/mpmobile/instore/qr/987654321/SUC001POS001");
  const json body = json::parse(sent["body"].get<std::string>());
  EXPECT_EQ(body["external_reference"], "SOC-15-202405");
  // NotificationToken is never set in the fixture, so the Token parameter is sent empty rather
  // than left out.
  EXPECT_EQ(body["notification_url"],
            "https://club.example.com/club/mercadopago/notification/qr?Token=&Database=DEMO");
  EXPECT_FALSE(body.contains("expires"));
  EXPECT_FALSE(body.contains("back_urls"));
  // An unknown point of sale makes the QR order give nothing.
  EXPECT_FALSE(mp_.AddOrderQR(Items(), "x", "NO-POS"));
}

TEST(MercadoPagoAddresses, AnEmptySettingMeansTheNetworksOwn) {
  // These setters change state shared by every later MercadoPago{}, so the test clears them again
  // before it ends.
  SetMercadoPagoApiUrl("http://127.0.0.1:8092");
  SetMercadoPagoCheckoutUrl("https://pagos.example");
  EXPECT_EQ(MercadoPago{}.ApiUrl, "http://127.0.0.1:8092");
  EXPECT_EQ(MercadoPagoCheckoutUrl(), "https://pagos.example");
  SetMercadoPagoApiUrl("");
  SetMercadoPagoCheckoutUrl("");
  EXPECT_EQ(MercadoPago{}.ApiUrl, "https://api.mercadopago.com");
  EXPECT_EQ(MercadoPagoCheckoutUrl(), "https://www.mercadopago.com.ar");
}

TEST(MercadoPagoTime, ReadsRfc3339AndWritesItBack) {
  const struct { const char* in; const char* out; } good[] = {
      {"2024-05-01T10:00:00Z", "2024-05-01T10:00:00Z"},
      {"2024-05-01T10:00:00.120-04:00", "2024-05-01T10:00:00.12-04:00"},
      {"2024-05-01T10:00:00.000+00:00", "2024-05-01T10:00:00Z"},
      {"2024-12-31T23:30:00.123456789+05:30", "2024-12-31T23:30:00.123456789+05:30"}};
  for (const auto& c : good) {
    mp::Time t;
    ASSERT_TRUE(mp::Time::Parse(c.in, &t)) << c.in;
    EXPECT_EQ(t.ToString(), c.out);
  }
  for (const char* bad : {"2024-05-01", "2024-05-01 10:00:00Z", "01/05/2024 10:00:00",
                          "2024-02-30T10:00:00Z", "2024-05-01T10:00:00", "2024-05-01T10:00:00+3"}) {
    mp::Time t;
    EXPECT_FALSE(mp::Time::Parse(bad, &t)) << bad;
  }
  EXPECT_EQ(mp::Time().ToString(), "0001-01-01T00:00:00Z");
  mp::Preference empty;
  // Every date in a default Preference is written as the zero time, and items is null because the
  // optional list is empty.
  EXPECT_EQ(empty.ToJson().dump(),
            R"({"date":"0001-01-01T00:00:00Z","date_created":"0001-01-01T00:00:00Z",)"
            R"("statement_descriptor":"","back_urls":{"failure":"","pending":"","success":""},)"
            R"("payer":{"name":"","surname":"","email":"","phone":{"area_code":"","number":""},)"
            R"("identification":{"type":"","number":""},)"
            R"("address":{"zip_code":"","street_name":"","street_number":""}},"items":null})");
}

}  // namespace
}  // namespace ov::helper
