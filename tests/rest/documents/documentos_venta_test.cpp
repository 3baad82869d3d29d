// Quotes, orders, delivery notes and receipts posted over HTTP on the demo store: their checks,
// what they store, their replies, the ticket on a network printer, the MercadoPago link, the
// imputation of receipts and the PDF by e-mail through a real SMTP server.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "helper/encoding.h"
#include "helper/payments/mercado_pago.h"
#include "service/config/config.h"
#include "service/rest/detached.h"
#include "service/rest/documents/rest_documentos.h"
#include "service/rest/rest_engine.h"
#include "service/rest/rest_reporte.h"
#include "service/tango/comprobante.h"
#include "service/tango/numero_tango.h"
#include "tests/helper/payments/gateway_test_support.h"
#include "tests/rest/http_client.h"
#include "tests/rest/route_test_util.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer.h"
#include "tests/support/smtp_sink.h"
#include "tests/support/standin.h"

namespace ov::rest {
namespace {

using Json = nlohmann::json;
using test::HttpClient;

using test::kAuth;

using test::Hoy;

// Two of A002 at 3.00 (VAT included) on the general list to Ferretería del Centro: 6.00.
Json Documento(int talonario) {
  // Builds a fresh request body on each call, so cases can change their copy freely. The talonario
  // picks the kind of document: the tests send 5 to /cotiza, 6 to /pedido, 7 to /remito and 1 or
  // 12 to /comprobante.
  return Json{
      {"codigo_perfil", 1},
      {"codigo_cliente", "000001"},
      {"talonario", talonario},
      {"fecha", Hoy()},
      {"codigo_vendedor", "V1"},
      {"codigo_transporte", "01"},
      {"codigo_deposito", "01"},
      {"numero_lista", 1},
      {"codigo_condicion", 1},
      {"total", 6},
      {"detalle", Json::array({{{"codigo_articulo", "A002"}, {"cantidad", 2}, {"precio", 3}}})}};
}

// Takes the body by value, applies the change to that copy and returns it, so a case table names
// only the fields it alters and the template stays as built.
Json Con(Json j, const std::function<void(Json&)>& cambio) {
  cambio(j);
  return j;
}

// The reply's document: the JSON string's base64 decoded.
Json Decodificado(const test::HttpReply& r) {
  // Parsing with exceptions off turns a reply that is not JSON into a discarded value instead of a
  // throw; is_string is then false and the caller gets null, so the test's own assertion reports
  // the body.
  const Json s = Json::parse(r.body, nullptr, false);
  if (!s.is_string()) return nullptr;
  // An empty result from the base64 decode, or text that is not JSON, also yields null rather than
  // an exception.
  const auto bytes = helper::DecodeBase64Text(s.get<std::string>());
  return bytes ? Json::parse(*bytes, nullptr, false) : Json(nullptr);
}

// The error entries of a 400 as "code detail" lines.
std::string Errores(const test::HttpReply& r) {
  // Anything but an object holding an "errores" array comes back as the raw body, so a failed
  // comparison prints what the server actually sent.
  const Json j = Json::parse(r.body, nullptr, false);
  if (!j.is_object() || !j["errores"].is_array()) return r.body;
  std::string out;
  // Each entry adds one line, so a single refusal reads "3000 Talonario 10 inválido\n". The helper
  // expects every entry to carry both an integer code and a text detail.
  for (const auto& e : j["errores"]) {
    out += std::to_string(e["codigo_error"].get<int>()) + " " +
           e["detalle_error"].get<std::string>() + "\n";
  }
  return out;
}

class DocumentosVentaTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  // Only prepares: it fills cfg_ and opens connections but starts no engine. Tests that change
  // profile, printer or SMTP rows do so before they call Start.
  void SetUp() override {
    api_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), {}});
    if (!api_->running()) OV_PEER_UNAVAILABLE("erp_api");
    cfg_.sqlserver.ServerName = db_.ServerName();
    cfg_.sqlserver.ServerPort = 1433;
    cfg_.sqlserver.UserName = "sa";
    cfg_.sqlserver.Password = "Clave-De-La-Base";
    cfg_.Tango.DiccionarioTango = test::kDictionary;
    cfg_.Tango.UrlSrvDelta = api_->base_url();
    // conn_ works on the company's data. dic_ works on the dictionary database, where the printer
    // rows the printing tests edit are kept.
    conn_ = db_.Open();
    dic_ = db_.Open(test::kDictionary);
    // Reports are rendered by the runner in the build's bin folder with a 60-second limit. The pdf
    // fields the tests inspect depend on it.
    SetReporteOpciones({(test::BinaryDir() / "bin").string(),
                        (test::BinaryDir() / "bin" / "ov_report_runner").string(),
                        std::chrono::seconds(60)});
  }
  // Waiting for detached tasks keeps background printing or mailing from outliving the fixture's
  // database and peers.
  void TearDown() override { WaitDetached(); }

  // The configuration is published before the engine is built from it. Listening on port 0 lets
  // the system choose a free port; the dereference takes for granted that Listen succeeded.
  void Start() {
    service::SetConfig(cfg_);
    ApplySettings(cfg_);
    engine_ = NewServiceEngine(cfg_, db_.folder().string());
    port_ = *engine_->Listen("127.0.0.1:0");
  }
  // A new client per call, so threads posting at the same time each use their own connection.
  // Every request goes to the DEMO base with the test authorisation header.
  test::HttpReply Post(const std::string& ruta, const Json& body) {
    HttpClient c(port_);
    return c.Send("POST", ruta + "?nombre_base=DEMO",
                  {{"Authorization", kAuth}, {"Content-Type", "application/json"}}, body.dump());
  }
  // Returns one integer through IntMaxCodigo. The tests use it alike for counts, maxima and stored
  // counter values.
  std::int64_t Cuenta(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    return conn_->IntMaxCodigo(sql, args);
  }
  // A context on the demo store as a request of the supervisor makes it.
  void Preparar(RestComprobante& rc) {
    // Fills the credentials first and then calls Clear, giving the context its own connection
    // rather than sharing conn_.
    rc.Usuario = "SUPERVISOR";
    rc.Password = "Supervisor.2024";
    rc.Conn = db_.Open();
    rc.Clear();
  }
  // MercadoPago's settings of the company on the stand-in.
  void MercadoPago(const test::StandIn& peer) {
    helper::SetMercadoPagoApiUrl(peer.base_url());
    helper::MercadoPago mp;
    mp.Conn = conn_.get();
    mp.AccessToken = test::kMercadoPagoToken;
    // GrabarDatos stores the token with the company's parameters. An ASSERT inside a helper
    // returns only from the helper, so the calling test goes on even when this fails.
    ASSERT_TRUE(mp.GrabarDatos("OVGateDB_Param"));
  }

  // Declared first, so it is built before the members below and destroyed after the engine and
  // connections that use it.
  test::DemoDb db_{GetParam()};
  std::unique_ptr<helper::ConnSQL> conn_, dic_;
  std::unique_ptr<test::StandIn> api_;
  service::Config cfg_;
  // Null and zero until Start. Post before Start has no server to reach.
  std::unique_ptr<Engine> engine_;
  int port_ = 0;
};

// All refusals run against one server, and the counts taken before the loop must still stand after
// it. A case that stored even a row, or a row of OVGateDB_Log, would therefore show up.
TEST_P(DocumentosVentaTest, RefusedDocumentsStoreNothing) {
  Start();
  const struct {
    const char* que;
    const char* ruta;
    Json body;
    std::string errores;
  } cases[] = {
      {"quote without lines", "/cotiza",
       Con(Documento(5), [](Json& j) { j["detalle"] = Json::array(); }),
       "3000 Json Inválido. Falta detalle\n"},
      {"order without lines: code 1000", "/pedido",
       Con(Documento(6), [](Json& j) { j["detalle"] = Json::array(); }),
       "1000 Json Inválido. Falta detalle\n"},
      {"expired quote talonario", "/cotiza", Documento(10), "3000 Talonario 10 inválido\n"},
      {"an order talonario for a quote", "/cotiza", Documento(6), "3000 Talonario 6 inválido\n"},
      {"validity before the date", "/cotiza",
       Con(Documento(5), [](Json& j) { j["fecha_vigencia"] = "01/01/2020"; }),
       "3000 Fecha Vigencia inválida\n"},
      {"quote total off by 1.01", "/cotiza", Con(Documento(5), [](Json& j) { j["total"] = 7.01; }),
       "3000 Total Informado: 7.01 distinto Total Calculado: 6.00\n"},
      {"quote total off with control_total_articulos N", "/cotiza",
       Con(Documento(5),
           [](Json& j) {
             // Setting control_total_articulos to N does not spare this quote: 8 against 6.00 is
             // still refused.
             j["total"] = 8;
             j["control_total_articulos"] = "N";
           }),
       "3000 Total Informado: 8.00 distinto Total Calculado: 6.00\n"},
      {"order total off by 2", "/pedido", Con(Documento(6), [](Json& j) { j["total"] = 8; }),
       "3000 Total Informado: 8.00 distinto Total Calculado: 6.00\n"},
      {"invoice talonario that is a quote's", "/pedido",
       Con(Documento(6), [](Json& j) { j["talonario_factura"] = 5; }),
       "3000 Talonario Factura 5 inválido\n"},
      {"delivery note total off by 1.01", "/remito",
       Con(Documento(7), [](Json& j) { j["total"] = 4.99; }),
       "3000 Total Informado: 4.99 distinto Total Calculado: 6.00\n"},
      {"delivery note short of stock", "/remito",
       Con(Documento(7),
           [](Json& j) {
             // A001 at 12.50 by 1000 gives the total of 12500 reported below; the request fails on
             // stock, not on the sum.
             j["detalle"][0]["codigo_articulo"] = "A001";
             j["detalle"][0]["precio"] = 12.5;
             j["detalle"][0]["cantidad"] = 1000;
             j["total"] = 150000;
           }),
       "3000 Artículo [A001] Tornillo 8 mm - No tiene stock.\n"},
  };
  // OVGateDB_Log is counted too, so a refused document must not be logged there either.
  const char* tablas[] = {"gva08", "gva21", "sta14", "OVGateDB_Log"};
  std::vector<std::int64_t> antes;
  // antes keeps the same order as tablas, so the final loop compares each table with its own
  // earlier count.
  for (const char* t : tablas) antes.push_back(Cuenta(std::string("select count(*) from ") + t));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.que);
    const auto r = Post(c.ruta, c.body);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(Errores(r), c.errores);
  }
  // Indexes both arrays together. std::size gives the array's length of four.
  for (std::size_t i = 0; i < std::size(tablas); ++i) {
    EXPECT_EQ(Cuenta(std::string("select count(*) from ") + tablas[i]), antes[i]) << tablas[i];
  }
}

TEST_P(DocumentosVentaTest, ARightMissingFromTheProfileIsARaisedFailure) {
  // The profile loses the right before the engine starts, so every route below meets it already
  // switched off.
  conn_->EjecutarSQL("update OVGateDB_Perfil set ingreso_comprobante = 0");
  Start();
  // The quote's and the delivery note's entries end in a line feed of their own.
  for (const auto& [ruta, entrada, talonario] :
       {std::tuple{"/cotiza", "GrabarCotizacion: NO se permite Ingreso Comprobantes\n", 5},
        {"/pedido", "GrabarPedido: NO se permite Ingreso Comprobantes", 6},
        {"/remito", "GrabarRemito: NO se permite Ingreso Comprobantes\n", 7},
        {"/recibo", "GrabarRecibo: NO se permite Ingreso Comprobantes", 4}}) {
    SCOPED_TRACE(ruta);
    const auto r = Post(ruta, Documento(talonario));
    EXPECT_EQ(r.status, 400u);
    // Errores adds its own line feed after each entry, so the quote's entry ends up as
    // "...Comprobantes\n\n" and the order's as "...Comprobantes\n".
    EXPECT_EQ(Errores(r), std::string("2000 ") + entrada + "\n");
  }
}

TEST_P(DocumentosVentaTest, AQuoteTakesItsNumberAndValidityAndIsReadBack) {
  Start();
  // 1.00 off passes; a number asked for is not the one given.
  const auto r = Post("/cotiza", Con(Documento(5), [](Json& j) {
                        // The total is 7 against a computed 6.00: off by 1.00, which passes, while
                        // the 1.01 in the refusal table does not.
                        j["total"] = 7;
                        j["numero_comprobante"] = "X0000199999999";
                        j["leyenda_1"] = "Válida 15 días";
                      }));
  ASSERT_EQ(r.status, 200u) << Errores(r);
  const Json doc = Decodificado(r);
  ASSERT_TRUE(doc.is_object()) << r.body;
  EXPECT_EQ(doc["tipo_comprobante"], "COT");
  EXPECT_EQ(doc["talonario"], 5);
  const std::string numero = doc["numero_comprobante"];
  EXPECT_NE(numero, "X0000199999999");
  EXPECT_EQ(doc["leyenda_1"], "Válida 15 días");
  ASSERT_EQ(doc["detalle"].size(), 1u);
  EXPECT_EQ(doc["detalle"][0]["codigo_articulo"], "A002");
  // A non-empty pdf needs the report runner set up in SetUp.
  EXPECT_FALSE(doc["pdf"].get<std::string>().empty()) << "rpt/cotizacion.fr3 renders";
  // Without mercado_pago in the request the reply has no datos_adicionales; the MercadoPago tests
  // read their link from there.
  EXPECT_TRUE(doc.contains("typ") && doc.contains("copias_typ"));
  EXPECT_FALSE(doc.contains("datos_adicionales"));

  // No validity date: now plus DIAS_VIGEN (15) days.
  const std::string vigencia = conn_->GetDescripcion(
      "select convert(varchar(8), fecha_vig, 112) from gva08 where n_cotiz = ?", "", {numero});
  const helper::DateTime esperada(helper::DateTime::Now().time_point() + std::chrono::days(15));
  EXPECT_EQ(vigencia, esperada.ToSql().substr(0, 8));
  // Exactly one log row carries this quote's type and number.
  EXPECT_EQ(
      Cuenta("select count(*) from OVGateDB_Log where t_comp = 'COT' and n_comp = ?", {numero}), 1);
}

TEST_P(DocumentosVentaTest, TheTicketReachesTheProfilesPrinterAfterTheReply) {
  test::ByteRecorder impresora;
  // The port is written to the dictionary before Start, so printer 1 of the profile points at the
  // local recorder.
  dic_->EjecutarSQL("update OVGateDB_ImpresoraIP set puerto = ? where id_impresora_ip = 1",
                    {impresora.port()});
  Start();
  const auto r = Post("/pedido", Con(Documento(6), [](Json& j) { j["id_impresora_ip"] = 1; }));
  ASSERT_EQ(r.status, 200u) << Errores(r);
  const std::string numero = Decodificado(r)["numero_comprobante"];
  // The ticket is sent after the reply, so the test waits for the detached work before reading
  // what the recorder got.
  WaitDetached();
  const auto recibido = impresora.Connections(1);
  ASSERT_EQ(recibido.size(), 1u);
  // copias_pedido is 2: the ticket, with the order's number, twice over one connection.
  std::size_t veces = 0;
  // Each match restarts the search one character later, so N copies of the number on the one
  // connection give N matches.
  for (auto at = recibido[0].find(numero); at != std::string::npos;
       at = recibido[0].find(numero, at + 1)) {
    ++veces;
  }
  EXPECT_EQ(veces, 2u) << recibido[0];
}

TEST_P(DocumentosVentaTest, APrinterFaultNeverFailsAStoredDocument) {
  test::ByteRecorder cocina;
  // Printer 3 is given a working listener on purpose: it is not one of the profile's printers, so
  // its recorder staying empty shows it was never chosen.
  dic_->EjecutarSQL("update OVGateDB_ImpresoraIP set puerto = ? where id_impresora_ip = 3",
                    {cocina.port()});
  // Printer 1 listens nowhere.
  dic_->EjecutarSQL("update OVGateDB_ImpresoraIP set puerto = ? where id_impresora_ip = 1",
                    {test::FreePort()});
  Start();
  // Captures the log from here on, so the line naming the unreachable printer is caught while the
  // posts run.
  test::LogCapture log;
  const std::int64_t antes = Cuenta("select count(*) from sta14");
  // Covers a printer with no listener (1), a printer outside the profile (3), and ids 2 and 99.
  // Each is expected to answer 200 all the same.
  for (int id : {1, 3, 2, 99}) {
    SCOPED_TRACE(id);
    const auto r = Post("/remito", Con(Documento(7), [&](Json& j) { j["id_impresora_ip"] = id; }));
    EXPECT_EQ(r.status, 200u) << Errores(r);
  }
  WaitDetached();
  // Four posts, four stored delivery notes, whatever happened to their tickets.
  EXPECT_EQ(Cuenta("select count(*) from sta14"), antes + 4);
  EXPECT_NE(log.text().find("Impresora 127.0.0.1:"), std::string::npos) << log.text();
  // 3 is not among the profile's printers: nothing reaches it.
  EXPECT_TRUE(cocina.Connections(0).empty());
}

TEST_P(DocumentosVentaTest, AnOrderCarriesItsPaymentLink) {
  test::StandIn peer(
      {.peer = "mercadopago", .options = {std::string("token=") + test::kMercadoPagoToken}});
  if (!peer.running()) OV_PEER_UNAVAILABLE("mercadopago");
  MercadoPago(peer);
  Start();
  // 100 on the list without VAT, 21 % VAT: the payer pays 121 a unit.
  const auto r =
      Post("/pedido", Con(Documento(6), [](Json& j) {
             // List 2 holds the price without VAT: 100 plus 21 % gives 121, which is both the
             // total and the unit price sent to the payment service.
             j["numero_lista"] = 2;
             j["detalle"] = {{{"codigo_articulo", "B003"}, {"cantidad", 1}, {"precio", 100}}};
             j["total"] = 121;
             // A signature makes the service keep a row in OVGateDB_Comp, which is where the
             // preference id is stored below.
             j["firma"] = "iVBORw0KGgo=";
             j["mercado_pago"] = 1;
             j["back_urls"] = {{"failure", "https://demo.example/mal"},
                               {"pending", ""},
                               {"success", "https://demo.example/bien"}};
           }));
  ASSERT_EQ(r.status, 200u) << Errores(r);
  const Json doc = Decodificado(r);
  const Json mp = doc["datos_adicionales"]["mercado_pago"];
  ASSERT_TRUE(mp.is_object()) << doc.dump();
  EXPECT_FALSE(mp["init_point"].get<std::string>().empty());
  const std::string id = mp["preference_id"];

  const Json enviados = test::Recorded(peer);
  ASSERT_FALSE(enviados.empty());
  const Json pedido = Json::parse(enviados.back()["body"].get<std::string>());
  EXPECT_DOUBLE_EQ(pedido["items"][0]["unit_price"].get<double>(), 121);
  EXPECT_EQ(pedido["items"][0]["id"], "B003");
  EXPECT_EQ(pedido["back_urls"]["success"], "https://demo.example/bien");

  // The signature's row gets the preference: one row for the order.
  const std::string numero = doc["numero_comprobante"];
  // One OVGateDB_Comp row for the order, holding the signature and the same preference id the
  // reply returned.
  EXPECT_EQ(Cuenta("select count(*) from OVGateDB_Comp where talonario = 6 and t_comp = 'PED' "
                   "and n_comp = ?",
                   {numero}),
            1);
  EXPECT_EQ(conn_->GetDescripcion("select mp_preference_id from OVGateDB_Comp where "
                                  "t_comp = 'PED' and n_comp = ? and firma is not null",
                                  "", {numero}),
            id);
}

TEST_P(DocumentosVentaTest, ARefusedPaymentLinkKeepsTheOrderAndSaysWhy) {
  test::StandIn peer({.peer = "mercadopago", .options = {"token=APP_USR-otro-token-de-cuenta-1"}});
  if (!peer.running()) OV_PEER_UNAVAILABLE("mercadopago");
  MercadoPago(peer);
  Start();
  const std::int64_t antes = Cuenta("select count(*) from gva21");
  const auto r = Post("/pedido", Con(Documento(6), [](Json& j) {
                        j["mercado_pago"] = 1;
                        // An empty back_urls object still counts as given: the order is stored and
                        // the link's error is reported in the reply.
                        j["back_urls"] = Json::object();
                      }));
  ASSERT_EQ(r.status, 200u) << Errores(r);
  const Json mp = Decodificado(r)["datos_adicionales"]["mercado_pago"];
  EXPECT_TRUE(mp.contains("error")) << mp.dump();
  EXPECT_EQ(Cuenta("select count(*) from gva21"), antes + 1);

  // Asked for without its return pages: refused, nothing stored.
  const auto sin = Post("/pedido", Con(Documento(6), [](Json& j) { j["mercado_pago"] = 1; }));
  EXPECT_EQ(sin.status, 400u);
  EXPECT_EQ(Cuenta("select count(*) from gva21"), antes + 1);
}

// ---- Receipts.

// A receipt of `total` from 000001 for the listed instalments of the demo, cash.
Json Recibo(double total, const std::vector<std::pair<const char*, const char*>>& cuotas) {
  // Pays the whole total in cash through fund account 1. Each instalment is named by voucher
  // number and due date; the amounts applied follow from the balances, not from the importe of 1
  // sent with it.
  Json j{{"codigo_perfil", 1},
         {"codigo_cliente", "000001"},
         {"codigo_vendedor", "V1"},
         {"talonario", 4},
         {"fecha", Hoy()},
         {"total", total},
         {"cuentas_fondo", {{{"codigo_cuenta", 1}, {"importe", total}}}},
         {"comprobantes", Json::array()}};
  // Keeps the caller's order in comprobantes, which decides which instalment is paid first.
  for (const auto& [numero, vence] : cuotas) {
    j["comprobantes"].push_back({{"tipo_comprobante", "FAC"},
                                 {"numero_comprobante", numero},
                                 {"vencimiento", vence},
                                 {"importe", 1}});
  }
  return j;
}

// The demo's two invoice instalments. Before each case below they have 100 and 80 left to pay.
constexpr std::pair<const char*, const char*> k501{"A0001600000501", "01/12/2024"};
constexpr std::pair<const char*, const char*> k502{"A0001600000502", "15/12/2024"};

// Worked cases: 150 over 501 then 502 pays 100 and 50. Over 502 then 501 it pays 80 to 502 and 70
// to 501, and the reply lists them as 70 and 80.
TEST_P(DocumentosVentaTest, AReceiptCollectsTheInstalmentsInRequestOrder) {
  const struct {
    const char* que;
    Json body;
    bool recibo_cuenta;
    std::vector<double> cobros;  // gva07 rows of the receipt, in instalment order
    std::string errores;
  } cases[] = {
      {"150 over 100 and 80", Recibo(150, {k501, k502}), false, {100, 50}, ""},
      {"the order of the request decides", Recibo(150, {k502, k501}), false, {70, 80}, ""},
      {"a rest of exactly 0.01 applies only", Recibo(100.01, {k501}), false, {100}, ""},
      {"a rest stays on account when allowed", Recibo(150, {k501}), true, {100}, ""},
      {"a rest on account refused",
       Recibo(150, {k501}),
       false,
       {},
       "2000 GrabarRecibo: NO se permite recibo a cuenta\n"},
      {"an instalment of another due date is skipped",
       Recibo(80, {{"A0001600000501", "02/12/2024"}, k502}),
       false,
       {80},
       ""},
  };
  // One server for all cases, with the balances and the on-account right reset before each post.
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.que);
    // Each case on the demo's balances: 100 left of 501, 80 of 502.
    conn_->EjecutarSQL(
        "delete from gva07 where n_comp in ('A0001600000501', 'A0001600000502') "
        "and n_comp_can <> 'X0001600000400'");
    // Marks both instalments pending again, so an earlier case that settled them does not carry
    // over.
    conn_->EjecutarSQL(
        "update gva46 set estado_vto = 'PEN' where n_comp in ('A0001600000501', "
        "'A0001600000502')");
    // The on-account right is read per request, so each case sets it just before posting.
    conn_->EjecutarSQL("update OVGateDB_Perfil set recibo_cuenta = ?", {c.recibo_cuenta ? 1 : 0});
    // A refused receipt must leave the number of REC vouchers in gva12 unchanged.
    const std::int64_t recibos = Cuenta("select count(*) from gva12 where t_comp = 'REC'");
    const auto r = Post("/recibo", c.body);
    if (!c.errores.empty()) {
      EXPECT_EQ(r.status, 400u);
      EXPECT_EQ(Errores(r), c.errores);
      EXPECT_EQ(Cuenta("select count(*) from gva12 where t_comp = 'REC'"), recibos);
      continue;
    }
    ASSERT_EQ(r.status, 200u) << Errores(r);
    const Json doc = Decodificado(r);
    EXPECT_EQ(doc["tipo_comprobante"], "REC");
    const std::string numero = doc["numero_comprobante"];
    std::vector<double> cobros;
    // importe_cancelado of each reply entry, in the order the reply lists them.
    for (const auto& k : doc["comprobantes"]) cobros.push_back(k["importe_cancelado"]);
    EXPECT_EQ(cobros, c.cobros) << doc["comprobantes"].dump();
    EXPECT_TRUE(doc["cuentas_fondo"].is_array());
    EXPECT_TRUE(doc.contains("pdf"));
  }
}

TEST_P(DocumentosVentaTest, ConcurrentReceiptsNeverCollectMoreThanTheBalance) {
  // With no receipts on account allowed, a second 100 against the 100 left has to be refused
  // rather than kept as credit.
  conn_->EjecutarSQL("update OVGateDB_Perfil set recibo_cuenta = 0");
  Start();
  std::vector<unsigned> estados(4);
  std::vector<std::thread> hilos;
  for (std::size_t i = 0; i < estados.size(); ++i) {
    // Each thread writes only its own slot of estados and takes its index by value, so the vector
    // needs no lock.
    hilos.emplace_back([&, i] { estados[i] = Post("/recibo", Recibo(100, {k501})).status; });
  }
  // All threads are joined before the results are read.
  for (auto& h : hilos) h.join();
  // Exactly one of the four identical receipts may succeed.
  EXPECT_EQ(std::count(estados.begin(), estados.end(), 200u), 1);
  // 30 paid before and 100 now: never more than the instalment's 130.
  EXPECT_EQ(conn_->MaxCodigo("select sum(import_can) from gva07 where n_comp = 'A0001600000501'"),
            130);
}

// ---- PDF by e-mail.

TEST_P(DocumentosVentaTest, TheMailCarriesTheDocumentsPdf) {
  // A local SMTP sink in plain mode stands in for the mail server; the parameters below point the
  // company's mail at its port.
  test::SmtpSink sink(test::SmtpSink::Mode::Plain);
  if (!sink.running()) OV_PEER_UNAVAILABLE("aiosmtpd");
  conn_->EjecutarSQL(
      "update OVGateDB_Param set SMTP_Host = '127.0.0.1', SMTP_Port = ?, SMTP_User = '', "
      "SMTP_FromAddress = 'ventas@demo.example', SMTP_UsaSSL = 0 where ID = 1",
      {sink.port()});
  // Gives the registered customer an address, while the walk-in customer of the delivery note
  // brings its own in datos_cliente.
  conn_->EjecutarSQL(
      "update gva14 set e_mail = 'compras@ferreteria.com.ar' "
      "where cod_client = '000001'");
  Start();
  // Both documents are stored over HTTP first. Mailing them is then asked for directly on the REST
  // classes.
  const auto cot = Post("/cotiza", Documento(5));
  ASSERT_EQ(cot.status, 200u) << Errores(cot);
  const Json cotizacion = Decodificado(cot);
  const auto rem = Post("/remito", Con(Documento(7), [](Json& j) {
                          j["codigo_cliente"] = "000000";
                          j["datos_cliente"] = {{"nombre_cliente", "Consumidor de paso"},
                                                {"domicilio", "Mitre 10"},
                                                {"localidad", "Centro"},
                                                {"codigo_postal", "5500"},
                                                {"codigo_provincia", "01"},
                                                {"cuit", "20111111112"},
                                                {"e_mail", "paso@ejemplo.com"}};
                        }));
  ASSERT_EQ(rem.status, 200u) << Errores(rem);
  const Json remito = Decodificado(rem);
  EXPECT_EQ(remito["nombre_cliente"], "Consumidor de paso");

  RestCotizacion rc;
  Preparar(rc);
  // PDFEmail reports success before the mail leaves. The failure message shows the first error
  // entry when there is one.
  ASSERT_TRUE(rc.PDFEmail(5, "COT", cotizacion["numero_comprobante"]))
      << (rc.log_err.empty() ? std::string("no entry") : rc.log_err[0].DetalleError);
  RestRemito rr;
  Preparar(rr);
  ASSERT_TRUE(rr.PDFEmail(7, "REM", remito["numero_comprobante"]));
  // Sending happens in detached tasks, so the sink is read only after they end.
  WaitDetached();
  auto mails = sink.Messages();
  ASSERT_EQ(mails.size(), 2u);
  // The two tasks may end in either order.
  if (mails[0]["to"] != "compras@ferreteria.com.ar") std::swap(mails[0], mails[1]);
  const auto& q = mails[0];
  EXPECT_EQ(q["to"], "compras@ferreteria.com.ar");
  EXPECT_EQ(q["subject"], "Cotización " + cotizacion["numero_comprobante"].get<std::string>());
  ASSERT_EQ(q["attachments"].size(), 1u);
  // rfind with position 0 matches only at the start, so the test checks the prefix.
  EXPECT_EQ(q["attachments"][0]["filename"].get<std::string>().rfind("COT_", 0), 0u);
  const auto adjunto = helper::DecodeBase64Text(q["attachments"][0]["data_b64"].get<std::string>());
  const auto respuesta = helper::DecodeBase64Text(cotizacion["pdf"].get<std::string>());
  ASSERT_TRUE(adjunto && respuesta);
  EXPECT_EQ(adjunto->substr(0, 5), "%PDF-");
  // The attachment has as many bytes as the pdf in the quote's reply.
  EXPECT_EQ(adjunto->size(), respuesta->size());

  const auto& m = mails[1];
  EXPECT_EQ(m["to"], "paso@ejemplo.com");
  EXPECT_EQ(m["subject"], "Remito REM " + remito["numero_comprobante"].get<std::string>());
  // The body starts with the walk-in customer's code and name, taken from datos_cliente and not
  // from the stored customer 000000.
  EXPECT_EQ(m["body"].get<std::string>().rfind(
                "Estimado Cliente 000000 - Consumidor de paso\n\nSe adjunta Remito ", 0),
            0u)
      << m["body"];
  EXPECT_EQ(m["attachments"][0]["filename"].get<std::string>().rfind("REM_", 0), 0u);
}

// ---- The demo company as a live one stands.

// The ERP's id counters stand past the demo's rows, as in a live company.
TEST_P(DocumentosVentaTest, TheDemosIdCountersStandPastItsRows) {
  // Each table's counter row, with an empty column name, must be at or past the largest ID_ value
  // of that table. Otherwise the next id handed out could collide with a row already there.
  for (const char* tabla : {"GVA14", "DIRECCION_ENTREGA", "STA11", "ASIENTO_COMPROBANTE_GV"}) {
    SCOPED_TRACE(tabla);
    EXPECT_GE(Cuenta("select valor from ov_counters where tabla = ? and columna = ''", {tabla}),
              Cuenta(std::string("select max(ID_") + tabla + ") from " + tabla));
  }
  // TRA17's counter is kept under the column name 'id'.
  EXPECT_GE(Cuenta("select valor from ov_counters where tabla = 'TRA17' and columna = 'id'"),
            Cuenta("select max(id) from TRA17"));
}

// Every voucher number the demo holds or refers to lies behind the next number of the
// talonario that would issue it (same type, letter and point of sale): no talonario ever meets
// a stored number and stops at "Comprobante existente".
TEST_P(DocumentosVentaTest, NoTalonarioRunsIntoTheDemosVouchers) {
  // Every type and number stored or referred to: vouchers, stock movements, cancelled vouchers
  // named in gva07, and quotes and orders under the labels COT and PED.
  const std::string guardados =
      "select t_comp, n_comp from gva12 union select t_comp, n_comp from gva53 union "
      "select t_comp, n_comp from gva46 union select t_comp, n_comp from gva07 union "
      "select t_comp_can, n_comp_can from gva07 union select t_comp, n_comp from sta14 union "
      "select t_comp, n_comp from sta20 union select 'COT', n_cotiz from gva08 union "
      "select 'PED', nro_pedido from gva21";
  struct Talonario {
    std::int64_t talonario;
    std::string comprob, letra, proximo;
    std::int64_t sucursal;
  };
  std::vector<Talonario> talonarios;
  // Reads every talonario's type, letter, point of sale and stored next number.
  helper::RowsEx rows =
      conn_->CursorSQL("select talonario, comprob, tipo, sucursal, proximo from gva43");
  while (rows.Next()) {
    const auto campo = [&](const char* n) { return helper::Field{rows.ValueOf(n)}; };
    talonarios.push_back({campo("talonario").AsInteger(), campo("comprob").AsString(),
                          campo("tipo").AsString(), campo("proximo").AsString(),
                          campo("sucursal").AsInteger()});
  }
  ASSERT_FALSE(talonarios.empty());
  for (const Talonario& t : talonarios) {
    SCOPED_TRACE("talonario " + std::to_string(t.talonario));
    // The stored next number is decoded first; a result of zero or less stops this talonario's
    // check.
    const std::int64_t proximo = tango::DesencriptaNumeroTango(t.proximo);
    ASSERT_GT(proximo, 0);
    // For a talonario whose next number is 123, the range runs from its number 123 up to
    // kNumeroTangoMax with the same letter and point of sale. No stored number of its type may
    // fall in it.
    const std::string desde = tango::Comprobante::SetNComp(t.letra, t.sucursal, proximo);
    const std::string hasta =
        tango::Comprobante::SetNComp(t.letra, t.sucursal, tango::kNumeroTangoMax);
    EXPECT_EQ(Cuenta("select count(*) from (" + guardados +
                         ") g where t_comp = ? and n_comp between ? and ?",
                     {t.comprob, desde, hasta}),
              0)
        << desde;
  }
}

// Talonario 1 and the receipts' talonario 4 issue the numbers the demo used to hold for other
// talonarios; talonario 12 goes on after its own stored vouchers.
TEST_P(DocumentosVentaTest, TalonariosIssueWhereTheDemoOnceHeldNumbers) {
  // An invoice body built from the quote template, sent to /comprobante on talonario 1.
  const Json factura = Con(Documento(1), [](Json& j) { j["codigo_condicion"] = 2; });
  const struct {
    const char* ruta;
    Json body;
    // Cases run in order on one server and never reset balances. The receipt of 100 settles 501
    // and the one of 80 settles 502, each only once.
    std::int64_t proximo;  // 0: as the demo leaves it
    const char* numero;
  } cases[] = {
      {"/comprobante", factura, 123, "A0000100000123"},
      {"/comprobante", factura, 501, "A0000100000501"},
      {"/recibo", Recibo(100, {k501}), 45, "X0000100000045"},
      {"/recibo", Recibo(80, {k502}), 400, "X0000100000400"},
      {"/comprobante",
       Con(factura,
           [](Json& j) {
             j["talonario"] = 12;
             j["codigo_cliente"] = "000002";
           }),
       0, "B0001200000003"},
  };
  Start();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.numero);
    const std::int64_t talonario = c.body["talonario"];
    // The next number is encoded as the store keeps it before the post, so the issued number is
    // known in advance: 123 on talonario 1 gives A0000100000123.
    if (c.proximo > 0) {
      conn_->EjecutarSQL("update gva43 set proximo = ? where talonario = ?",
                         {tango::EncriptaNumeroTango(c.proximo), talonario});
    }
    const auto r = Post(c.ruta, c.body);
    ASSERT_EQ(r.status, 200u) << Errores(r);
    EXPECT_EQ(Decodificado(r)["numero_comprobante"], c.numero);
    // Exactly one gva12 row with the issued number: the new voucher did not meet a stored one.
    EXPECT_EQ(Cuenta("select count(*) from gva12 where n_comp = ?", {c.numero}), 1);
  }
}

// The company's own settings name the stand-in's account: a payment link needs nothing more.
TEST_P(DocumentosVentaTest, TheDemosPaymentSettingsReachTheStandIn) {
  test::StandIn peer({.peer = "mercadopago"});
  if (!peer.running()) OV_PEER_UNAVAILABLE("mercadopago");
  helper::SetMercadoPagoApiUrl(peer.base_url());
  Start();
  // The preference route gets the items as given and must answer with a non-empty preference id.
  const auto r = Post(
      "/preferencia_mercado_pago",
      Json{{"codigo_perfil", 1},
           {"preference",
            {{"items",
              {{{"id", "A002"}, {"title", "Tornillos"}, {"quantity", 2}, {"unit_price", 3.5}}}}}}});
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_FALSE(Decodificado(r)["preference_id"].get<std::string>().empty());

  const auto pedido = Post("/pedido", Con(Documento(6), [](Json& j) {
                             j["mercado_pago"] = 1;
                             j["back_urls"] = {{"failure", "https://demo.example/mal"},
                                               {"pending", ""},
                                               {"success", "https://demo.example/bien"}};
                           }));
  ASSERT_EQ(pedido.status, 200u) << Errores(pedido);
  const Json mp = Decodificado(pedido)["datos_adicionales"]["mercado_pago"];
  EXPECT_TRUE(mp.contains("init_point")) << mp.dump();
}

// ---- Restaurant orders.

class ComandaTest : public DocumentosVentaTest {
 protected:
  // An order of a customer with that CUIT and e-mail: two A001 (12.50 on the general list)
  // paid in cash, to be delivered.
  static Json Comanda(const std::string& cuit, const std::string& e_mail) {
    // Two A001 at 12.50 make the total of 25, paid in full by the single cash payment.
    return Json{{"codigo_perfil", 1},
                {"numero_lista", 1},
                {"total", 25},
                {"notas", "Sin sal"},
                {"id_pedido_origen", 777},
                {"id_plataforma", 3},
                {"detalle", {{{"codigo_articulo", "A001"}, {"cantidad", 2}, {"precio", 1}}}},
                {"pagos", {{{"codigo_cuenta", 1}, {"monto", 25}, {"numero_transaccion", "T1"}}}},
                {"datos_cliente",
                 {{"cuit", cuit},
                  {"e_mail", e_mail},
                  {"nombre", "Ana"},
                  {"apellido", "Gil"},
                  {"calle", "Belgrano"},
                  {"numero", "55"},
                  {"localidad", "Centro"},
                  {"codigo_postal", "5500"},
                  {"codigo_provincia", "01"},
                  {"tipo_documento", 96}}},
                {"envio",
                 {{"calle", "San Martín"},
                  {"numero", "1200"},
                  {"piso", "2"},
                  {"departamento", "B"},
                  {"localidad", "Godoy Cruz"},
                  {"codigo_postal", "5501"},
                  {"codigo_provincia", "01"},
                  {"telefono_1", "261-4000000"},
                  {"costo", 300}}}};
  }
  // Counting gva14 shows whether an order created a customer.
  std::int64_t Clientes() { return Cuenta("select count(*) from gva14"); }
};

TEST_P(ComandaTest, RefusedOrdersStoreNothing) {
  Start();
  const struct {
    const char* que;
    Json body;
    std::string errores;
  } cases[] = {
      {"no lines", Con(Comanda("", ""), [](Json& j) { j["detalle"] = Json::array(); }),
       "3000 Json Inválido. Falta detalle\n"},
      {"unknown account, first of two bad payments",
       Con(Comanda("", ""),
           [](Json& j) {
             // Both payments are bad, but only the first, with the unknown account 9, is reported.
             j["pagos"] = {{{"codigo_cuenta", 9}, {"monto", 25}},
                           {{"codigo_cuenta", 1}, {"monto", 0}}};
           }),
       "1000 Json Inválido. Código Cuenta 9 Inválido\n"},
      {"amount 0 names its account",
       Con(Comanda("", ""),
           [](Json& j) {
             j["pagos"] = {{{"codigo_cuenta", 2}, {"monto", 0}}};
           }),
       "1000 Json Inválido. Monto Cuenta 2 Inválido\n"},
      {"list outside the profile", Con(Comanda("", ""), [](Json& j) { j["numero_lista"] = 7; }),
       "3000 Lista de Precios 7 inválida\n"},
      {"no delivery address for a new customer",
       Con(Comanda("", "nueva@ejemplo.com"), [](Json& j) { j.erase("envio"); }),
       "2000 GrabarComanda: Falta envio\n\n"},
  };
  const std::int64_t clientes = Clientes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.que);
    const auto r = Post("/comanda", c.body);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(Errores(r), c.errores);
  }
  // The order tables must stay empty. They are compared with zero, so these tests rely on the demo
  // holding no orders.
  for (const char* t : {"TRA19", "TRA20", "TRA17", "TRA68", "TRA_COMANDA_COBRANZA"}) {
    EXPECT_EQ(Cuenta(std::string("select count(*) from ") + t), 0) << t;
  }
  // No refused order may leave a new customer behind.
  EXPECT_EQ(Clientes(), clientes);
}

TEST_P(ComandaTest, AnOrderOfAKnownCustomerIsStoredAtThePlatformsPrices) {
  Start();
  const std::int64_t clientes = Clientes();
  // The CUIT is Ferretería del Centro's; the e-mail belongs to nobody. The platform sells B001
  // (110.50 on the list) at 90 with a promotion, and its total is not the lines' sum.
  const auto r =
      Post("/comanda", Con(Comanda("30-71234567-1", "otra@ejemplo.com"), [](Json& j) {
             // Lines summing to 90 against a total of 87.5. The stored total and payment must be
             // 87.5, and B001 must keep the platform's 90 instead of its list price.
             j["detalle"] = {{{"codigo_articulo", "B001"}, {"cantidad", 1}, {"precio", 90}},
                             {{"codigo_articulo", "S001"}, {"cantidad", 1}, {"precio", 0}}};
             j["total"] = 87.5;
           }));
  ASSERT_EQ(r.status, 200u) << Errores(r);
  EXPECT_EQ(Decodificado(r), (Json{{"id_comanda", 1}, {"resultado", "COMANDA_OK"}}));
  // Matching the CUIT was enough to take the existing customer, although the e-mail matches
  // nobody.
  EXPECT_EQ(Clientes(), clientes);
  const auto h = LeerFila(*conn_,
                          "select cod_client, cod_tramo, total, pago, nro_lista, memo, "
                          "imp_costo_envio, nombre_terminal, usuario, id_pedido_origen, "
                          "id_tra_origen_informacion from TRA19 where id_comanda = 1",
                          {});
  ASSERT_TRUE(h);
  EXPECT_EQ(h->AsString("cod_client"), "000001");
  // Which slot is current depends on the time of day, so only the code's two-character length is
  // checked.
  EXPECT_EQ(h->AsString("cod_tramo").size(), 2u);
  EXPECT_EQ(h->AsFloat("total"), 87.5);
  EXPECT_EQ(h->AsFloat("pago"), 87.5);
  EXPECT_EQ(h->AsString("memo"), "Sin sal");
  EXPECT_EQ(h->Get("imp_costo_envio").AsInteger(), 0);
  EXPECT_EQ(h->AsString("usuario"), "SUPERVISOR");
  EXPECT_EQ(h->Get("id_pedido_origen").AsInteger(), 777);
  EXPECT_EQ(h->Get("id_tra_origen_informacion").AsInteger(), 3);
  const auto l = LeerFila(*conn_,
                          "select precio, precio_original, precio_con_impuestos, cod_deposi "
                          "from TRA20 where nro_rengl = 1",
                          {});
  ASSERT_TRUE(l);
  EXPECT_EQ(l->AsFloat("precio"), 90);
  EXPECT_EQ(l->AsFloat("precio_original"), 90);
  EXPECT_EQ(l->AsFloat("precio_con_impuestos"), 90);
  // The article has no deposit of its own, so the line takes the restaurant's deposit, 02.
  EXPECT_EQ(l->AsString("cod_deposi"), "02") << "B001 names no deposit: the restaurant's";
  // An article the list has no price for is the platform's to sell.
  EXPECT_EQ(conn_->GetDescripcion("select articulo from TRA20 where nro_rengl = 2", ""), "S001");
  // The delivery row joins street, flat and the order's notes.
  EXPECT_EQ(conn_->GetDescripcion("select concat(calle, '|', depto, '|', observacion) from TRA68 "
                                  "where id_comanda = 1",
                                  ""),
            "San Martín|B|Sin sal");
  // One TRA17 row with a positive id, and that id is the current value of the ID sequence in
  // secuenc.
  EXPECT_EQ(Cuenta("select count(*) from TRA17 where id_comanda = 1 and id > 0"), 1);
  EXPECT_EQ(Cuenta("select nro from secuenc where secuencia = 'ID'"),
            Cuenta("select id from TRA17 where id_comanda = 1"));
}

TEST_P(ComandaTest, TheTimeSlotIsTheWeekdaysRowCoveringNow) {
  // Calls the method directly with no engine running, so the slot rules can be changed between
  // calls.
  RestComanda rc;
  Preparar(rc);
  const std::string tramo = rc.GetTramoActual();
  EXPECT_TRUE(tramo == "01" || tramo == "02" || tramo == "03" || tramo == "04") << tramo;
  // No slot of the weekday covers the time: "04".
  conn_->EjecutarSQL(
      "update tra01 set domingo = 0, lunes = 0, martes = 0, miercoles = 0, "
      "jueves = 0, viernes = 0, sabado = 0");
  EXPECT_EQ(rc.GetTramoActual(), "04");
  // Slot 02 is made to cover the whole day on every weekday, and the other slots are deleted, so
  // only 02 can match.
  conn_->EjecutarSQL(
      "update tra01 set domingo = 1, lunes = 1, martes = 1, miercoles = 1, "
      "jueves = 1, viernes = 1, sabado = 1, hora_desde = '000000', "
      "hora_hasta = '235959' where cod_tramo = '02'");
  conn_->EjecutarSQL("delete from tra01 where cod_tramo <> '02'");
  EXPECT_EQ(rc.GetTramoActual(), "02");
}

TEST_P(ComandaTest, EmptyKeysMatchNoClientAndANewOneIsCreated) {
  Start();
  const std::int64_t clientes = Clientes();
  // New customers take the highest numeric code plus one: if the highest is 57 the new code is
  // 000058.
  const std::int64_t maximo =
      Cuenta("select max(cast(cod_client as int)) from gva14 where isnumeric(cod_client) = 1");
  // Juana Pérez has an empty CUIT and no e-mail; she is not the customer.
  const auto r =
      Post("/comanda", Con(Comanda("", ""), [](Json& j) { j["datos_cliente"]["apellido"] = ""; }));
  ASSERT_EQ(r.status, 200u) << Errores(r);
  EXPECT_EQ(Clientes(), clientes + 1);
  char esperado[32];
  // Pads to six digits, as the stored codes are.
  std::snprintf(esperado, sizeof esperado, "%06lld", static_cast<long long>(maximo + 1));
  const auto c = LeerFila(*conn_,
                          "select cod_client, razon_soci, env_domic, cod_zona, id_gva14, "
                          "observacio from gva14 where cod_client = ?",
                          {esperado});
  ASSERT_TRUE(c);
  EXPECT_EQ(conn_->GetDescripcion("select cod_client from TRA19", ""), esperado);
  // The name is the first name, a blank and the empty surname.
  EXPECT_EQ(c->AsString("razon_soci"), "Ana ") << "a blank before an empty surname";
  EXPECT_EQ(c->AsString("env_domic"), "San Martín 1200");
  EXPECT_EQ(c->AsString("observacio"), "REVISAR DATOS");
  EXPECT_GT(c->Get("id_gva14").AsInteger(), 0);
  // The COD_CLIENT sequence ends at the code just given.
  EXPECT_EQ(Cuenta("select nro from secuenc where secuencia = 'COD_CLIENT'"), maximo + 1);
  // The new customer also gets its main delivery address, with a positive id.
  EXPECT_EQ(Cuenta("select count(*) from DIRECCION_ENTREGA where cod_cliente = ? and "
                   "cod_direccion_entrega = 'PRINCIPAL' and id_direccion_entrega > 0",
                   {esperado}),
            1);
}

TEST_P(ComandaTest, AMissingIdProcedureFailsTheOrder) {
  // The procedure's row is deleted before Start, so the new customer this order needs cannot get
  // its id.
  conn_->EjecutarSQL("delete from ov_procedures where name = 'P_ProviderId_Serializable'");
  Start();
  const std::int64_t clientes = Clientes();
  const auto r = Post("/comanda", Comanda("", "nueva@ejemplo.com"));
  EXPECT_EQ(r.status, 400u);
  // Searched with find because the entry may carry more text after this part.
  EXPECT_NE(Errores(r).find("2000 GrabarComanda: Identidad 0 de GVA14 no disponible"),
            std::string::npos)
      << Errores(r);
  // Neither the customer nor the order header may stay behind.
  EXPECT_EQ(Clientes(), clientes);
  EXPECT_EQ(Cuenta("select count(*) from TRA19"), 0);
}

TEST_P(ComandaTest, ConcurrentOrdersOfNewCustomersGetTheirOwnNumbersAndCodes) {
  Start();
  constexpr int kPedidos = 16;
  std::vector<unsigned> estados(kPedidos);
  std::vector<std::thread> hilos;
  for (int i = 0; i < kPedidos; ++i) {
    hilos.emplace_back([&, i] {
      estados[i] =
          Post("/comanda", Comanda("20-3000000" + std::to_string(i % 10) + "-" + std::to_string(i),
                                   "cliente" + std::to_string(i) + "@ejemplo.com"))
              .status;
    });
  }
  for (auto& h : hilos) h.join();
  EXPECT_EQ(std::count(estados.begin(), estados.end(), 200u), kPedidos);
  // Sixteen successes must give sixteen different order ids, customer codes and TRA17 ids.
  EXPECT_EQ(Cuenta("select count(distinct id_comanda) from TRA19"), kPedidos);
  EXPECT_EQ(Cuenta("select count(distinct cod_client) from TRA19"), kPedidos);
  EXPECT_EQ(Cuenta("select count(*) from gva14 where observacio = 'REVISAR DATOS' and "
                   "id_gva14 > 0"),
            kPedidos);
  EXPECT_EQ(Cuenta("select count(distinct id) from TRA17 where id > 0"), kPedidos);
  // No payment row may be left with an id of zero.
  EXPECT_EQ(Cuenta("select count(*) from TRA_COMANDA_COBRANZA where id_tra_comanda_cobranza = 0"),
            0);
}

// Both ways into the store: native, and through ODBC as SQL Server is reached.
INSTANTIATE_TEST_SUITE_P(Drivers, DocumentosVentaTest, test::BothDrivers(), test::DriverParamName);
// ComandaTest is a suite of its own: it runs only the tests declared on it, under both drivers.
INSTANTIATE_TEST_SUITE_P(Drivers, ComandaTest, test::BothDrivers(), test::DriverParamName);

}  // namespace
}  // namespace ov::rest
