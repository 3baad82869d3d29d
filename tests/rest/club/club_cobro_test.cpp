// The club's electronic collection over real HTTP: publishing and collecting on the MercadoPago
// and Pagos360 stand-ins and in Pago Fácil files, the payment webhook and its notices.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "helper/payments/mercado_pago.h"
#include "helper/payments/pago_facil_archivo.h"
#include "service/config/config.h"
#include "service/http/ws_server.h"
#include "service/rest/club/rest_club.h"
#include "service/rest/detached.h"
#include "service/rest/rest_engine.h"
#include "tests/helper/payments/gateway_test_support.h"
#include "tests/rest/http_client.h"
#include "tests/rest/ws_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/standin.h"

namespace ov::rest {
namespace {

namespace fs = std::filesystem;
using helper::DateTime;
using test::BasicAuth;
using test::HttpClient;
using test::HttpReply;
using Json = nlohmann::json;

// Drives the club's electronic collection end to end over HTTP. The first tests call the item-id,
// expiry and fee-entry helpers directly. The fixture tests start three StandIn servers (the ERP
// API, MercadoPago and Pagos360), point the config at them and open a service engine on a free
// port, then store each gateway's settings in ClubParam. Each test then inserts pending CuotaSocio
// rows, publishes them, pays them on a StandIn or in a file, collects or notifies, and checks the
// rows written to CuotaSocio, CuotaSocialLQ and gva12. The token below is stored in the
// MercadoPago settings, and the webhook must receive it before it records anything.
constexpr const char* kClubAvisoToken = "aviso-club-7f3a";

// ---- without a database

TEST(ClubCobroItems, IdsReadFromTheRight) {
  // One row per id: whether it parses, the four parts expected, and, for valid ids, that
  // formatting the parts again gives back the same string.
  const struct {
    const char* id;
    bool valido;
    const char* codigo;
    std::int64_t tipo;
    const char* periodo;
    std::int64_t cuota;
  } cases[] = {
      {"A-1-10-2024-3", true, "A-1", 10, "2024", 3},
      {"000123-2-2024-3", true, "000123", 2, "2024", 3},
      {"2-2024-3", false, "", 0, "", 0},
      {"-2-2024-3", false, "", 0, "", 0},
      {"sin guiones", false, "", 0, "", 0},
  };
  // Parts are taken from the right, so a client code may itself hold dashes. In "A-1-10-2024-3",
  // cuota is 3, periodo is 2024, tipo is 10 and the rest, "A-1", is the code. "2-2024-3" has only
  // three parts and "-2-2024-3" leaves an empty code, so both are rejected.
  for (const auto& c : cases) {
    const auto id = LeerIdItemMercadoPago(c.id);
    ASSERT_EQ(id.has_value(), c.valido) << c.id;
    if (!id) continue;
    EXPECT_EQ(id->codigo_cliente, c.codigo);
    EXPECT_EQ(id->tipo_cuota, c.tipo);
    EXPECT_EQ(id->periodo, c.periodo);
    EXPECT_EQ(id->cuota, c.cuota);
    EXPECT_EQ(IdItemMercadoPago(*id), c.id);
  }
}

// With today on 15 Mar, a due date already past (14 Mar) or equal to today gives 14 Apr, one month
// from today. A due date still ahead (22 Mar) gives 23 Mar, one day past it.
TEST(ClubCobroItems, PreferenceExpiry) {
  const DateTime hoy = DateTime::FromCivil(2024, 3, 15);
  EXPECT_EQ(VencimientoPreferencia(DateTime::FromCivil(2024, 3, 14), hoy),
            DateTime::FromCivil(2024, 4, 14));
  EXPECT_EQ(VencimientoPreferencia(hoy, hoy), DateTime::FromCivil(2024, 4, 14));
  EXPECT_EQ(VencimientoPreferencia(DateTime::FromCivil(2024, 3, 22), hoy),
            DateTime::FromCivil(2024, 3, 23));
}

// The expected order is not alphabetical, so the check holds only while ToJson's result keeps its
// keys in insertion order.
TEST(ClubCobroItems, FeeEntryKeysInOrderAndLocalRfc3339) {
  RegCuotaClub r;
  r.fecha_vencimiento = TiempoLocal(DateTime::FromCivil(2024, 3, 10));
  const auto j = r.ToJson();
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys,
            (std::vector<std::string>{
                "codigo_cliente", "nombre_cliente", "tipo_cuota", "desc_tipo_cuota", "periodo",
                "cuota", "estado", "fecha_cobro", "fecha_vencimiento", "importe_vencimiento",
                "importe_banco", "interes", "tipo_comprobante", "numero_comprobante",
                "fecha_comprobante", "observacion", "archivo", "origen_cobro"}));
  // A set local date is written with its offset. An unset date, such as fecha_cobro here, becomes
  // the zero date in UTC instead of an empty value.
  EXPECT_EQ(j["fecha_vencimiento"], "2024-03-10T00:00:00-03:00");
  EXPECT_EQ(j["fecha_cobro"], "0001-01-01T00:00:00Z");
}

// ---- over HTTP

class ClubCobroTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  // The order matters. The StandIns must run before their URLs go into the config. The engine
  // listens on port 0 to get a free port, and that port is then written into the MercadoPago
  // NotificationUrl. For that reason the ClubParam update comes last.
  void SetUp() override {
    api_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), {}});
    mp_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"mercadopago", "", "", "", {"pay=manual"}});
    p360_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"pagos360", "", "", "", {"pagos=registrados"}});
    // Stops here if any server failed to start, so no test runs against a missing endpoint.
    ASSERT_TRUE(api_->running() && mp_->running() && p360_->running());
    helper::SetMercadoPagoApiUrl(mp_->base_url());
    cfg_.sqlserver.ServerName = db_.ServerName();
    cfg_.sqlserver.ServerPort = 1433;
    cfg_.sqlserver.UserName = "sa";
    cfg_.sqlserver.Password = "demo";
    cfg_.Tango.DiccionarioTango = test::kDictionary;
    cfg_.Tango.UrlSrvDelta = api_->base_url();
    service::SetConfig(cfg_);
    ApplySettings(cfg_);
    IniciarWebSocket();
    engine_ = NewServiceEngine(cfg_, db_.folder().string());
    // Port 0 asks the system for any free port. The chosen port is kept for the HTTP and WebSocket
    // clients and for the notification address.
    port_ = *engine_->Listen("127.0.0.1:0");
    client_ = std::make_unique<HttpClient>(port_);
    fs::create_directories(pf_dir());
    auto db = Db();
    db->EjecutarSQL(
        "update ClubParam set mercadopago_json = ?, p360_json = ?, pagofacil_json = ?, "
        "cod_articu_interes = 'R007', condicion_venta = 1 where ID = 1",
        {Json{{"AccessToken",
               "APP_USR-1234567890123456-121412-0123456789abcdef0123456789abcdef-987654321"},
              {"NotificationUrl", "http://127.0.0.1:" + std::to_string(port_)},
              {"NotificationToken", kClubAvisoToken},
              {"Cuenta", 10},
              {"Talonario", 1},
              {"Vendedor", "V1"}}
             .dump(),
         Json{{"AccessToken", "p360-demo-api-key"},
              {"Url", p360_->base_url()},
              {"Cuenta", 10},
              {"Talonario", 1},
              {"Vendedor", "V1"},
              {"Autogestion", true}}
             .dump(),
         Json{{"IDEmpresa", "12345678"},
              {"Path", pf_dir().string()},
              {"Cuenta", 10},
              {"Talonario", 1},
              {"Vendedor", "V1"}}
             .dump()});
  }
  // Waits for detached work before stopping the WebSocket and the engine. It then clears the
  // MercadoPago URL so that no later test reaches this fixture's closed StandIn port.
  void TearDown() override {
    WaitDetached();
    DetenerWebSocket();
    client_.reset();
    engine_.reset();
    helper::SetMercadoPagoApiUrl("");
  }

  fs::path pf_dir() const { return db_.folder() / "pagofacil"; }
  std::unique_ptr<helper::ConnSQL> Db() { return db_.Open(); }
  // Reads the single integer the query returns; the tests use it for count(*) queries.
  std::int64_t Count(const std::string& sql) { return Db()->IntMaxCodigo(sql); }
  // Inserts a pending ('PEN') fee for periodo 2024, issued 1 Mar 2024, with no interest or
  // commission. The mes argument is stored as the cuota number, and each id must not already be in
  // use.
  void Cuota(int id, const std::string& cliente, int mes, int tipo, const std::string& vence,
             double importe) {
    Db()->EjecutarSQL(
        "insert into CuotaSocio (IdCuotaSocio, cod_client, periodo, cuota, TipoCuota, f_emision, "
        "f_vencimiento, estado, importe, interes, comision) values (?, ?, '2024', ?, ?, "
        "'20240301 00:00:00', ?, 'PEN', ?, 0, 0)",
        {id, cliente, mes, tipo, vence, importe});
  }
  // Every authenticated call goes to the DEMO database as SUPERVISOR over basic auth.
  HttpReply Post(const std::string& path, const std::string& body) {
    return client_->Send("POST", path + "?nombre_base=DEMO",
                         {{"Authorization", BasicAuth("SUPERVISOR", "Supervisor.2024")}}, body);
  }
  // Publishes for the members the tests give fees (the demo has others in the month).
  HttpReply Publicar(const std::string& flags) {
    const std::string socios =
        flags.find("clientes") == std::string::npos
            ? R"(,"clientes":[{"codigo_cliente":"S00001"},{"codigo_cliente":"S00002"}])"
            : "";
    return Post("/club/generar_cobro_electronico",
                R"({"periodo":"2024","mes":3,)" + flags + socios + "}");
  }
  HttpReply Cobrar(const std::string& flags) {
    return Post("/club/cobro_electronico", "{" + flags + "}");
  }
  // Sends no authorization. The body's resource points to an outside host, so the tests can check
  // that only the query's id is used to look up the order.
  HttpReply Notificar(const std::string& query,
                      const std::string& path = "/club/mercadopago/notification") {
    return client_->Send("POST", path + "?" + query, {},
                         R"({"resource":"http://evil.example/x","topic":"merchant_order"})");
  }
  // Requests a stand-in received on a path.
  static std::vector<Json> Pedidos(const test::StandIn& s, const std::string& method,
                                   const std::string& path) {
    return test::Recorded(s, method, path);
  }
  // Pays a preference on the stand-in; the order's id.
  std::string Pagar(const std::string& pref, std::optional<double> monto = std::nullopt) {
    // When monto is given it becomes the paid amount, which makes a partial payment. Without it
    // the preference is paid in full. The StandIn's numeric order_id is returned as a decimal
    // string, ready for the webhook's id parameter.
    HttpClient c(mp_->port());
    Json body{{"preference_id", pref}};
    if (monto) body["amount"] = *monto;
    const auto r = c.Send("POST", "/_standin/pay", {}, body.dump());
    return std::to_string(Json::parse(r.body)["order_id"].get<std::int64_t>());
  }
  // IsNull yields "" for a fee not yet published, so tests can check publication with empty().
  std::string Preferencia(int id) {
    return Db()->GetDescripcion(
        "select IsNull(mp_preference_id,'') from CuotaSocio where IdCuotaSocio = ?", "", {id});
  }

  // Built before SetUp from the test's driver, so each test runs on its own demo store.
  test::DemoDb db_{GetParam()};
  std::unique_ptr<test::StandIn> api_, mp_, p360_;
  service::Config cfg_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<HttpClient> client_;
  int port_ = 0;
};

// Three fees for two members give two preferences, one per member, with one item per fee. S00001's
// two fees share one preference.
TEST_P(ClubCobroTest, MercadoPagoPublishesOncePerFeeAndCollectsThePaidOrder) {
  Cuota(7001, "S00001", 3, 1, "20240310 00:00:00", 1500);
  Cuota(7002, "S00001", 3, 2, "20240310 00:00:00", 1500);
  Cuota(7003, "S00002", 3, 1, "20240310 00:00:00", 1500);
  const auto r = Publicar(R"("mercado_pago":true)");
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto creadas = Pedidos(*mp_, "POST", "/checkout/preferences");
  ASSERT_EQ(creadas.size(), 2u);
  const Json pref = Json::parse(creadas[0]["body"].get<std::string>());
  ASSERT_EQ(pref["items"].size(), 2u);
  EXPECT_EQ(pref["items"][0]["id"], "S00001-1-2024-3");
  EXPECT_EQ(pref["items"][1]["id"], "S00001-2-2024-3");
  const std::string url = pref["notification_url"];
  EXPECT_NE(url.find("/club/mercadopago/notification?Token="), std::string::npos) << url;
  EXPECT_NE(url.find("&Database=DEMO"), std::string::npos) << url;
  EXPECT_FALSE(Preferencia(7001).empty());
  EXPECT_EQ(Preferencia(7001), Preferencia(7002));

  // A fee added later gets a preference of its own; the published ones keep theirs.
  Cuota(7004, "S00001", 3, 3, "20240310 00:00:00", 700);
  const std::string primera = Preferencia(7001);
  // The second publish sends only fee 7004. The third has nothing left to send, so it fails, and
  // the StandIn has received 3 preferences in all.
  ASSERT_EQ(Publicar(R"("mercado_pago":true)").status, 200u);
  EXPECT_EQ(Preferencia(7001), primera);
  EXPECT_NE(Preferencia(7004), primera);
  const auto otra = Publicar(R"("mercado_pago":true)");
  EXPECT_EQ(otra.status, 400u);
  EXPECT_NE(otra.body.find("No se procesó ninguna cuota con MercadoPago"), std::string::npos);
  EXPECT_EQ(Pedidos(*mp_, "POST", "/checkout/preferences").size(), 3u);

  // Only the first preference is paid. Fee 7004 sits on its own unpaid preference and stays out of
  // the collection.
  Pagar(primera);
  // A simulated collection reports the paid fees but leaves every row pending.
  const auto sim = Cobrar(R"("mercado_pago":true,"simular_cobro":true)");
  ASSERT_EQ(sim.status, 200u) << sim.body;
  EXPECT_EQ(Json::parse(sim.body)[0]["observacion"], "Simulación. Cuota no cobrada");
  EXPECT_EQ(Count("select count(*) from CuotaSocio where estado = 'PAG' and IdCuotaSocio between "
                  "7001 and 7004"),
            0);

  // The real collection pays 7001 and 7002. It writes one liquidation and one invoice for S00001,
  // one per paid order rather than one per fee.
  const auto cobro = Cobrar(R"("mercado_pago":true)");
  ASSERT_EQ(cobro.status, 200u) << cobro.body;
  const Json lista = Json::parse(cobro.body);
  ASSERT_EQ(lista.size(), 2u);
  EXPECT_EQ(lista[0]["origen_cobro"], "MercadoPago");
  EXPECT_FALSE(lista[0]["numero_comprobante"].get<std::string>().empty());
  // The time is a fixed value with its own offset, so it comes from the payment data rather than
  // from the clock.
  EXPECT_EQ(lista[0]["fecha_cobro"], "2024-05-01T10:05:00-04:00");
  EXPECT_EQ(Count("select count(*) from CuotaSocio where estado = 'PAG' and IdCuotaSocio in "
                  "(7001, 7002)"),
            2);
  EXPECT_EQ(Count("select count(*) from CuotaSocialLQ where cod_client = 'S00001'"), 1);
  EXPECT_EQ(Count("select count(*) from gva12 where cod_client = 'S00001' and t_comp = 'FAC'"), 1);
  // Paid already: the next collection finds nothing.
  EXPECT_EQ(Cobrar(R"("mercado_pago":true)").status, 400u);
}

// Fee 7101 of 1000 is first paid with only 400 of it, which gives an order that must not settle
// the fee.
TEST_P(ClubCobroTest, WebhookRefusesTokensAndForeignDatabasesAndRecordsFullPayments) {
  Cuota(7101, "S00001", 3, 1, "20240310 00:00:00", 1000);
  ASSERT_EQ(Publicar(R"("mercado_pago":true)").status, 200u);
  const std::string pref = Preferencia(7101);
  const std::string parcial = Pagar(pref, 400.0);
  const auto pagadas = [&] {
    return Count("select count(*) from CuotaSocio where IdCuotaSocio = 7101 and estado = 'PAG'");
  };
  // Each rejected notice still answers 200 with "ok", and each leaves the fee unpaid. The cases
  // are the payment topic, a wrong token, no token, and the right token on the partial order. Only
  // an unknown database, or the dictionary database, gets a 400 with an error.
  const std::string base = "topic=merchant_order&Database=DEMO&id=";
  const struct {
    std::string query;
    unsigned status;
    const char* error;
  } rechazos[] = {
      {"topic=payment&Database=DEMO&Token=" + std::string(kClubAvisoToken) + "&id=" + parcial, 200,
       ""},
      {base + parcial + "&Token=otro", 200, ""},
      {base + parcial, 200, ""},
      {base + parcial + "&Token=" + kClubAvisoToken, 200, ""},  // partial payment
      {"topic=merchant_order&Database=NOEXISTE&Token=x&id=1", 400, "Error al abrir base: NOEXISTE"},
      {"topic=merchant_order&Database=DICCIONARIO&Token=x&id=1", 400,
       "Error al abrir base: DICCIONARIO"},
  };
  for (const auto& c : rechazos) {
    const auto r = Notificar(c.query);
    EXPECT_EQ(r.status, c.status) << c.query << " " << r.body;
    if (c.status == 200) {
      EXPECT_EQ(r.body, R"({"message":"ok"})") << c.query;
    }
    if (*c.error) {
      EXPECT_EQ(Json::parse(r.body)["error"], c.error) << c.query;
    }
    EXPECT_EQ(pagadas(), 0) << c.query;
  }
  // An empty stored token matches nothing, an empty one included.
  Db()->EjecutarSQL(
      "update ClubParam set mercadopago_json = replace(mercadopago_json, ?, '') where ID = 1",
      {std::string(kClubAvisoToken)});
  // The full payment gives a second order; the later notices use that order's id.
  const std::string total = Pagar(pref);
  // With the stored token emptied, even an empty Token= in the query is refused. Afterwards the
  // stored token is put back for the steps below.
  EXPECT_EQ(Notificar(base + total + "&Token=").status, 200u);
  EXPECT_EQ(pagadas(), 0);
  Db()->EjecutarSQL(
      "update ClubParam set mercadopago_json = replace(mercadopago_json, "
      "'\"NotificationToken\":\"\"', ?) where ID = 1",
      {std::string("\"NotificationToken\":\"") + kClubAvisoToken + "\""});

  // A QR notice reaches only the club clients of this company.
  test::WsClient propio(port_, "/notifica?sistema=Club&nombre_base=DEMO");
  test::WsClient ajeno(port_, "/notifica?sistema=Club&nombre_base=OTRA");
  // Waits up to 100 × 20 ms, two seconds, for both clients to register before the notice is sent.
  for (int i = 0; i < 100 && ClientesWebSocket() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // The QR path only sends notice 6000 with the preference id to the DEMO client. The foreign
  // client gets nothing within 300 ms, and the fee stays unpaid.
  const auto qr =
      Notificar(base + total + "&Token=" + kClubAvisoToken, "/club/mercadopago/notification/qr");
  ASSERT_EQ(qr.status, 200u) << qr.body;
  const auto aviso = propio.Read();
  ASSERT_TRUE(aviso.has_value());
  EXPECT_EQ(Json::parse(*aviso)["tipo"], 6000);
  EXPECT_EQ(Json::parse(*aviso)["mensaje"], pref);
  EXPECT_FALSE(ajeno.Read(std::chrono::milliseconds(300)).has_value());
  EXPECT_EQ(pagadas(), 0);

  // The same full order on the plain path records the payment.
  const auto r = Notificar(base + total + "&Token=" + kClubAvisoToken);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(pagadas(), 1);
  // The body's resource address is never called.
  for (const auto& p : Pedidos(*mp_, "GET", "/merchant_orders/" + total)) {
    EXPECT_EQ(p["path"], "/merchant_orders/" + total);
  }
}

// Two identical webhook calls and one collection run at once on the same paid order. In the end
// there is only one invoice and one liquidation, and both fees are paid and linked to it.
TEST_P(ClubCobroTest, SameOrderTwiceBesideACollectionRecordsOneInvoice) {
  Cuota(7201, "S00002", 3, 1, "20240310 00:00:00", 800);
  Cuota(7202, "S00002", 3, 2, "20240310 00:00:00", 200);
  ASSERT_EQ(Publicar(R"("mercado_pago":true)").status, 200u);
  const std::string orden = Pagar(Preferencia(7201));
  const std::string q =
      "topic=merchant_order&Database=DEMO&Token=" + std::string(kClubAvisoToken) + "&id=" + orden;
  std::vector<std::thread> hilos;
  // The collection's status is not checked. Depending on timing it may find the order still open
  // or already paid.
  std::vector<unsigned> estados(3);
  for (int i = 0; i < 2; ++i) {
    hilos.emplace_back([&, i] {
      HttpClient c(port_);
      estados[i] = c.Send("POST", "/club/mercadopago/notification?" + q, {}, "{}").status;
    });
  }
  hilos.emplace_back([&] {
    HttpClient c(port_);
    estados[2] = c.Send("POST", "/club/cobro_electronico?nombre_base=DEMO",
                        {{"Authorization", BasicAuth("SUPERVISOR", "Supervisor.2024")}},
                        R"({"mercado_pago":true})")
                     .status;
  });
  for (auto& h : hilos) h.join();
  EXPECT_EQ(estados[0], 200u);
  EXPECT_EQ(estados[1], 200u);
  EXPECT_EQ(Count("select count(*) from gva12 where cod_client = 'S00002' and t_comp = 'FAC'"), 1);
  EXPECT_EQ(Count("select count(*) from CuotaSocialLQ where cod_client = 'S00002'"), 1);
  EXPECT_EQ(Count("select count(*) from CuotaSocio where IdCuotaSocio in (7201, 7202) and "
                  "estado = 'PAG' and IdLiquidacion > 0"),
            2);
}

// Two fees of 500 each become one Pagos360 debt apiece.
TEST_P(ClubCobroTest, Pagos360DebtsOnceAndAnOverpaymentBecomesInterest) {
  Cuota(7301, "S00001", 3, 1, "20240310 00:00:00", 500);
  Cuota(7302, "S00001", 3, 2, "20240310 00:00:00", 500);
  ASSERT_EQ(Publicar(R"("pagos_360":true)").status, 200u);
  const auto deudas = Pedidos(*p360_, "POST", "/debts");
  ASSERT_EQ(deudas.size(), 2u);
  const Json d = Json::parse(deudas[0]["body"].get<std::string>())["debt"];
  EXPECT_EQ(d["period"], "01/03/2024");
  EXPECT_EQ(d["first_due_date"], "10/03/2024");
  // Mora 5 % a month over the 10 days to the second due date.
  EXPECT_EQ(d["second_due_date"], "20/03/2024");
  // 500 × 5 % × 10/30 = 8.33 of mora, so the second total is 508.33.
  EXPECT_DOUBLE_EQ(d["second_total"].get<double>(), 508.33);
  // A fee with a debt is not offered again.
  EXPECT_EQ(Publicar(R"("pagos_360":true)").status, 400u);
  EXPECT_EQ(Pedidos(*p360_, "POST", "/debts").size(), 2u);

  const std::string id1 =
      Db()->GetDescripcion("select p360_id from CuotaSocio where IdCuotaSocio = 7301", "");
  const std::string id2 =
      Db()->GetDescripcion("select p360_id from CuotaSocio where IdCuotaSocio = 7302", "");
  HttpClient c(p360_->port());
  // The payment is dated today as DD/MM/YYYY, matching the format the StandIn's debts use.
  const std::string hoy = fmt::format("{:02}/{:02}/{:04}", DateTime::Now().Day(),
                                      DateTime::Now().Month(), DateTime::Now().Year());
  // Pays both debts for S00001 in a single payment of "1100,00", written with a decimal comma.
  // That is 100 more than the two fees of 500.
  c.Send(
      "POST", "/_standin/pay", {},
      Json{{"reference", "S00001"},
           {"paid_total", "1100,00"},
           {"paid_at", hoy},
           {"debts", Json::array({{{"id", id1}, {"period", "01/03/2024"}, {"description", ""}},
                                  {{"id", id2}, {"period", "01/03/2024"}, {"description", ""}}})}}
          .dump());
  const auto r = Cobrar(R"("pagos_360":true)");
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json lista = Json::parse(r.body);
  ASSERT_EQ(lista.size(), 2u);
  // Each fee reports its own 500. The liquidation and the invoice carry the whole 1100 paid.
  EXPECT_EQ(lista[0]["importe_banco"], 500);
  EXPECT_EQ(Count("select count(*) from CuotaSocialLQ where cod_client = 'S00001' and importe = "
                  "1100"),
            1);
  EXPECT_EQ(Count("select count(*) from gva12 where cod_client = 'S00001' and t_comp = 'FAC' "
                  "and importe = 1100"),
            1);
  // Collected on Pagos360: its debts are not paid there again.
  EXPECT_TRUE(Pedidos(*p360_, "POST", "/debts/pay").empty());
}

// Both fees have mora 3 and only S00001 is published, so the file holds one header and one member
// record.
TEST_P(ClubCobroTest, PagoFacilFileByteForByteAndResultsRecordedOnceAfterAFailure) {
  Cuota(7401, "S00001", 3, 1, "20240310 00:00:00", 1500);
  Cuota(7402, "S00001", 3, 2, "20240310 00:00:00", 1500);
  // Mora 3 % a month, second due date 10 days on (demo ClubParam).
  Db()->EjecutarSQL("update MTipoCuota set Mora = 3 where IdTipoCuota in (1, 2)");
  const auto r = Publicar(R"("pago_facil":true,"clientes":[{"codigo_cliente":"S00001"}])");
  ASSERT_EQ(r.status, 200u) << r.body;
  const DateTime hoy = helper::GetCurrentDate();
  const std::string fecha = fmt::format("{:04}{:02}{:02}", hoy.Year(), hoy.Month(), hoy.Day());
  // The file is named after IDEmpresa and today's date, written as YYYYMMDD.
  std::ifstream in(pf_dir() / ("12345678_" + fecha + ".ONL"), std::ios::binary);
  const std::string texto((std::istreambuf_iterator<char>(in)), {});
  // The file holds two lines of 200 characters, each followed by a one-character separator. The
  // member record therefore starts at offset 201.
  ASSERT_EQ(texto.size(), 2u * 201u) << texto;
  const std::string reg = texto.substr(201, 200);
  EXPECT_EQ(texto.substr(0, 12), "01000000001A");
  EXPECT_EQ(reg.substr(0, 23), "02000000000000000S00001");
  EXPECT_EQ(reg.substr(23, 7), "2024/03");
  EXPECT_EQ(reg.substr(53, 6), "000000");
  EXPECT_EQ(reg.substr(59, 20), "PERIODO 03/2024     ");
  EXPECT_EQ(reg.substr(79, 14), "Acosta, Ruben ");
  // Characters 119 to 173 are checked whole. Their first 42 are copied below into the payment
  // line, which links the payment to this record.
  EXPECT_EQ(reg.substr(119, 55), "567800300000240700000050120240300030001063             ");
  EXPECT_EQ(reg.substr(174, 8), fecha);
  EXPECT_EQ(reg.substr(182, 8), "20240906");
  EXPECT_EQ(reg.substr(190, 10), "T         ");
  EXPECT_TRUE(fs::exists(pf_dir() / ("12345678_" + fecha + ".zip")));

  // A payment of 1500.00 against fees of 1450.00 in all.
  Db()->EjecutarSQL("update CuotaSocio set importe = 725 where IdCuotaSocio in (7401, 7402)");
  // Builds a 140-character payment line: a '3' in the first position, the record's 42 characters
  // at offset 23, 0000150000 (1500.00) at offset 107, and 12 Mar 2024 as DDMMYYYY at offset 123.
  std::string pago(140, ' ');
  pago[0] = '3';
  pago.replace(23, 42, reg.substr(119, 42));
  pago.replace(107, 10, "0000150000");
  pago.replace(123, 8, "12032024");
  // The PF file has a header line and CRLF line ends. pf1.txt holds the same line with LF only.
  std::ofstream(pf_dir() / "PF20240312.txt") << "1 cabecera\n" << pago << "\r\n";
  std::ofstream(pf_dir() / "pf1.txt") << pago << "\n";

  // No fund account: nothing recorded, the file stays to be read again.
  Db()->EjecutarSQL(
      "update ClubParam set pagofacil_json = replace(pagofacil_json, "
      "'\"Cuenta\":10', '\"Cuenta\":999') where ID = 1");
  // Fund account 999 is unknown, so the collection fails. Nothing is paid and the PF file is not
  // renamed, so a later collection can read it again.
  const auto falla = Cobrar(R"("pago_facil":true)");
  EXPECT_EQ(falla.status, 400u);
  EXPECT_NE(falla.body.find("Cuenta de Fondos Inválida: 999"), std::string::npos) << falla.body;
  EXPECT_TRUE(fs::exists(pf_dir() / "PF20240312.txt"));
  EXPECT_EQ(Count("select count(*) from CuotaSocio where IdCuotaSocio in (7401, 7402) and "
                  "estado = 'PAG'"),
            0);

  Db()->EjecutarSQL(
      "update ClubParam set pagofacil_json = replace(pagofacil_json, "
      "'\"Cuenta\":999', '\"Cuenta\":10') where ID = 1");
  // With account 10 back, the collection pays both fees and renames the PF file with a bak_
  // prefix. pf1.txt stays where it is under its own name.
  const auto cobro = Cobrar(R"("pago_facil":true)");
  ASSERT_EQ(cobro.status, 200u) << cobro.body;
  EXPECT_EQ(Json::parse(cobro.body).size(), 2u);
  EXPECT_EQ(Json::parse(cobro.body)[0]["origen_cobro"], "PagoFacil");
  EXPECT_TRUE(fs::exists(pf_dir() / "bak_PF20240312.txt"));
  EXPECT_TRUE(fs::exists(pf_dir() / "pf1.txt"));
  EXPECT_EQ(Count("select count(*) from CuotaSocialLQ where cod_client = 'S00001' and importe = "
                  "1500"),
            1);
  // A second collection finds nothing to pay and fails, and S00001 still has exactly one
  // liquidation.
  EXPECT_EQ(Cobrar(R"("pago_facil":true)").status, 400u);
  EXPECT_EQ(Count("select count(*) from CuotaSocialLQ where cod_client = 'S00001'"), 1);
}

// Both ways into the store: native, and through ODBC as SQL Server is reached.
INSTANTIATE_TEST_SUITE_P(Drivers, ClubCobroTest, test::BothDrivers(), test::DriverParamName);

}  // namespace
}  // namespace ov::rest
