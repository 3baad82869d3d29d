// The club's electronic collection beyond publishing and collecting: the invoice's CAE on both
// kinds of electronic talonario, its PDF and mail, the coupons, the store reads and the closing
// of MercadoPago preferences, with the tax agency, MercadoPago and Pagos360 stand-ins, the report
// worker and a real SMTP server.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "helper/encoding.h"
#include "helper/helper_files.h"
#include "helper/payments/mercado_pago.h"
#include "service/config/config.h"
#include "service/rest/club/rest_club.h"
#include "service/rest/detached.h"
#include "service/rest/mail_settings.h"
#include "service/rest/rest_engine.h"
#include "service/rest/rest_reporte.h"
#include "tests/helper/payments/gateway_test_support.h"
#include "tests/rest/http_client.h"
#include "tests/rest/route_test_util.h"
#include "tests/support/afip_pki.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer.h"
#include "tests/support/smtp_sink.h"
#include "tests/support/standin.h"

namespace ov::rest {
namespace {

namespace fs = std::filesystem;
using helper::DateTime;
using test::BasicAuth;
using test::HttpClient;
using test::HttpReply;
using Json = nlohmann::json;

using test::kCuit;
// Coupon messages expect this base followed by /checkout/v1/redirect?pref_id= and the preference
// id.
constexpr const char* kCheckout = "https://pagar.example";

using test::Comando;

// The text of a PDF, its runs of blanks folded to one.
std::string TextoPdf(const fs::path& pdf) {
  // pdftotext writes to standard output. Blanks at the start and repeated blanks are dropped, and
  // each remaining blank becomes one space, so "a \n\tb" yields "a b"; one trailing space can
  // remain.
  std::string out;
  for (const char c : Comando("pdftotext '" + pdf.string() + "' - 2>/dev/null")) {
    const bool blanco = c == ' ' || c == '\n' || c == '\t' || c == '\f';
    if (blanco && (out.empty() || out.back() == ' ')) continue;
    out.push_back(blanco ? ' ' : c);
  }
  return out;
}

// Parameterised by database driver; every test body runs once per driver through the
// instantiations at the end of the file.
class ClubCobroCaminosTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  void SetUp() override {
    SetMailSender(nullptr);
    // Any server that fails to start marks the peer unavailable instead of failing the test.
    api_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), {}});
    mp_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"mercadopago", "", "", "", {"pay=manual"}});
    p360_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"pagos360", "", "", "", {"pagos=registrados"}});
    agencia_ = std::make_unique<test::StandIn>(pki_.StandInFor());
    if (!api_->running() || !mp_->running() || !p360_->running() || !agencia_->running()) {
      OV_PEER_UNAVAILABLE("erp_api, mercadopago, pagos360 or afip");
    }
    if (!smtp_.running()) OV_PEER_UNAVAILABLE("aiosmtpd");
    cfg_.sqlserver.ServerName = db_.ServerName();
    cfg_.sqlserver.ServerPort = 1433;
    cfg_.sqlserver.UserName = "sa";
    cfg_.sqlserver.Password = "demo";
    cfg_.Tango.DiccionarioTango = test::kDictionary;
    cfg_.Tango.UrlSrvDelta = api_->base_url();
    // MercadoPago is reached through the service's own settings, as an installation sets them.
    cfg_.MercadoPago.ApiUrl = mp_->base_url();
    cfg_.MercadoPago.CheckoutUrl = kCheckout;
    // The config is stored and then applied before the report options and the engine are created
    // from it.
    service::SetConfig(cfg_);
    ApplySettings(cfg_);
    // Reports run through the runner in the build's bin folder, with a 60 second duration.
    SetReporteOpciones({(test::BinaryDir() / "bin").string(),
                        (test::BinaryDir() / "bin" / "ov_report_runner").string(),
                        std::chrono::seconds(60)});
    // Port 0 lets the system pick a free port, and the real port is read back. Redes embeds port_
    // in the notification URL, so it must run after Listen.
    engine_ = NewServiceEngine(cfg_, db_.folder().string());
    port_ = *engine_->Listen("127.0.0.1:0");
    client_ = std::make_unique<HttpClient>(port_);

    auto db = Db();
    // The tax agency settings point at the agency server with the company certificate, and invoice
    // PDFs go to pdfs_, which Pdfs() lists.
    db->EjecutarSQL(
        "update OVGateDB_Param set WSFE_json = ?, WSFE_PathPDF = ? where ID = 1",
        {test::WsfeJsonFor(pki_, company_, kCuit, agencia_->base_url()), pdfs_.path().string()});
    db->EjecutarSQL(
        "update OVGateDB_Param set SMTP_Host = '127.0.0.1', SMTP_Port = ?, SMTP_User = '', "
        "SMTP_FromAddress = 'club@demo.example', SMTP_UsaSSL = 0 where ID = 1",
        {smtp_.port()});
    // The address check takes top-level domains of two to four letters.
    db->EjecutarSQL(
        "update gva14 set e_mail = replace(e_mail, '.example', '.com.ar') where cod_client in "
        "('S00001', 'S00002')");
    // Talonario 20 is the default, which is why invoice numbers in the online test start with
    // B00020.
    Redes(20);
  }
  void TearDown() override {
    // Detached work, such as mail sending, is awaited before the engine that launched it is
    // destroyed.
    WaitDetached();
    client_.reset();
    engine_.reset();
    // The MercadoPago URLs are cleared so that a later test does not reach this test's server.
    helper::SetMercadoPagoApiUrl("");
    helper::SetMercadoPagoCheckoutUrl("");
  }

  // The networks' settings, recording on `talonario`.
  void Redes(int talonario) {
    // Both networks record on account 10 with seller V1 and the same talonario; MercadoPago's
    // notification URL points back to this engine.
    Db()->EjecutarSQL(
        "update ClubParam set mercadopago_json = ?, p360_json = ?, cod_articu_interes = 'R007', "
        "condicion_venta = 1 where ID = 1",
        {Json{{"AccessToken",
               "APP_USR-1234567890123456-121412-0123456789abcdef0123456789abcdef-987654321"},
              {"NotificationUrl", "http://127.0.0.1:" + std::to_string(port_)},
              {"NotificationToken", "aviso-club"},
              {"Cuenta", 10},
              {"Talonario", talonario},
              {"Vendedor", "V1"}}
             .dump(),
         Json{{"AccessToken", "p360-demo-api-key"},
              {"Url", p360_->base_url()},
              {"Cuenta", 10},
              {"Talonario", talonario},
              {"Vendedor", "V1"},
              {"Autogestion", true}}
             .dump()});
  }

  // Each call opens a new connection, so each helper statement runs on its own connection.
  std::unique_ptr<helper::ConnSQL> Db() { return db_.Open(); }
  // IntMaxCodigo reads the single integer the count query returns.
  std::int64_t Count(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    return Db()->IntMaxCodigo(sql, args);
  }
  // Inserts a pending fee for period 2024, quota 3, issued 1 March and due 10 March 2024, with no
  // interest and no commission; tipo tells two fees of the same quota apart.
  void Cuota(int id, const std::string& cliente, int tipo, double importe) {
    Db()->EjecutarSQL(
        "insert into CuotaSocio (IdCuotaSocio, cod_client, periodo, cuota, TipoCuota, f_emision, "
        "f_vencimiento, estado, importe, interes, comision) values (?, ?, '2024', 3, ?, "
        "'20240301 00:00:00', '20240310 00:00:00', 'PEN', ?, 0, 0)",
        {id, cliente, tipo, importe});
  }
  HttpReply Enviar(const std::string& method, const std::string& path,
                   const std::string& body = "") {
    // The database name is appended with ? or &: "/club/mercadopago/pos?external_store_id=SUC001"
    // becomes "...SUC001&nombre_base=DEMO".
    const char sep = path.find('?') == std::string::npos ? '?' : '&';
    return client_->Send(method, path + sep + "nombre_base=DEMO",
                         {{"Authorization", BasicAuth("SUPERVISOR", "Supervisor.2024")}}, body);
  }
  // flags is spliced raw into the JSON body, so it must be valid members such as
  // "mercado_pago":true.
  HttpReply Publicar(const std::string& flags, const std::string& socio = "S00001") {
    return Enviar("POST", "/club/generar_cobro_electronico",
                  R"({"periodo":"2024","mes":3,)" + flags + R"(,"clientes":[{"codigo_cliente":")" +
                      socio + R"("}]})");
  }
  HttpReply Cobrar(const std::string& flags) {
    return Enviar("POST", "/club/cobro_electronico", "{" + flags + "}");
  }
  // Answers an empty string when the fee has no preference.
  std::string Preferencia(int id) {
    return Db()->GetDescripcion(
        "select IsNull(mp_preference_id,'') from CuotaSocio where IdCuotaSocio = ?", "", {id});
  }
  // Pays a preference on the stand-in's checkout; the answer's status.
  unsigned Pagar(const std::string& pref) {
    HttpClient c(mp_->port());
    // Tests expect 200 when the preference can be paid and 409 once it has been closed.
    return c.Send("POST", "/_standin/pay", {}, Json{{"preference_id", pref}}.dump()).status;
  }
  // Requests a stand-in received on a path.
  static std::vector<Json> Pedidos(const test::StandIn& s, const std::string& method,
                                   const std::string& path) {
    return test::Recorded(s, method, path);
  }
  // The closings a preference received: updates without items that expire it.
  std::vector<Json> Cierres(const std::string& pref) {
    std::vector<Json> out;
    for (const auto& r : Pedidos(*mp_, "PUT", "/checkout/preferences/" + pref)) {
      const Json b = Json::parse(r["body"].get<std::string>());
      // Only bodies with an empty items array and expires set to true count as closings.
      if (b["items"] == Json::array() && b["expires"] == true) out.push_back(b);
    }
    return out;
  }
  // Answers 1 for an authorised invoice and 0 when its CAICAE is empty.
  std::int64_t Cae(const std::string& n_comp) {
    return Count(
        "select count(*) from gva12 where n_comp = ? and t_comp = 'FAC' and IsNull(CAICAE,'') "
        "<> ''",
        {n_comp});
  }
  std::vector<fs::path> Pdfs() {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(pdfs_.path())) out.push_back(e.path());
    return out;
  }

  // dir_ must precede pki_, and pki_ must precede company_, because members initialise in
  // declaration order and each uses the one before it.
  test::TempDir dir_;
  test::TempDir pdfs_;
  test::AfipPki pki_{dir_.path()};
  test::CompanyCert company_ = pki_.MakeCompany("empresa", kCuit);
  test::DemoDb db_{GetParam()};
  test::SmtpSink smtp_{test::SmtpSink::Mode::Plain};
  std::unique_ptr<test::StandIn> api_, mp_, p360_, agencia_;
  service::Config cfg_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<HttpClient> client_;
  int port_ = 0;
};

TEST_P(ClubCobroCaminosTest, OnlineTalonarioAuthorisesTheInvoiceAndMailsItsPdf) {
  // Two fees of 1500 and 500 share one preference, so paying 8001's preference pays both, for a
  // total of 2000.
  Cuota(8001, "S00001", 1, 1500);
  Cuota(8002, "S00001", 2, 500);
  ASSERT_EQ(Publicar(R"("mercado_pago":true)").status, 200u);
  ASSERT_EQ(Pagar(Preferencia(8001)), 200u);
  const auto r = Cobrar(R"("mercado_pago":true,"e_mail":true)");
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json lista = Json::parse(r.body);
  // One entry comes back per fee, and both carry the same invoice number.
  ASSERT_EQ(lista.size(), 2u);
  const std::string n_comp = lista[0]["numero_comprobante"];
  EXPECT_EQ(n_comp.substr(0, 6), "B00020") << n_comp;
  EXPECT_EQ(lista[0]["observacion"], "");
  EXPECT_EQ(lista[1]["numero_comprobante"], n_comp);
  EXPECT_EQ(Cae(n_comp), 1);

  // The agency was asked for this invoice on its point of sale.
  const std::string pedido = Json::parse(
      test::HttpsGet(pki_, agencia_->base_url() + "/standin/stats"))["last_request"]["body"];
  // Point of sale 20 matches the talonario, and the whole 2000.00 is sent as the exempt amount.
  for (const char* parte : {"<PtoVta>20</PtoVta>", "<CbteTipo>6</CbteTipo>",
                            "<ImpTotal>2000.00</ImpTotal>", "<ImpOpEx>2000.00</ImpOpEx>"}) {
    EXPECT_NE(pedido.find(parte), std::string::npos) << parte << "\n" << pedido;
  }

  // The PDF is stored with its CAE and mailed to the member.
  const auto pdfs = Pdfs();
  ASSERT_EQ(pdfs.size(), 1u);
  const std::string cae = Db()->GetDescripcion(
      "select CAICAE from gva12 where n_comp = ? and t_comp = 'FAC'", "", {n_comp});
  EXPECT_NE(TextoPdf(pdfs[0]).find(cae), std::string::npos) << TextoPdf(pdfs[0]);
  // The mail goes out in detached work, so it is awaited before the sink is read.
  WaitDetached();
  const auto mails = smtp_.Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["to"], "racosta@club.com.ar");
  EXPECT_EQ(mails[0]["subject"], "Comprobante");
  // rfind with position 0 tests the prefix: it answers 0 only when the body begins with the
  // greeting and the invoice line.
  EXPECT_EQ(mails[0]["body"].get<std::string>().rfind(
                "Estimado Cliente S00001 - Acosta, Rubén\n\nSe adjunta comprobante.\n\n"
                "Comprobante FAC " +
                    n_comp,
                0),
            0u)
      << mails[0]["body"];
  ASSERT_EQ(mails[0]["attachments"].size(), 1u);
  const auto adjunto =
      helper::DecodeBase64Text(mails[0]["attachments"][0]["data_b64"].get<std::string>());
  ASSERT_TRUE(adjunto.has_value());
  EXPECT_EQ(adjunto->rfind("%PDF", 0), 0u);
  // The attachment must be the same size as the stored PDF.
  EXPECT_EQ(adjunto->size(), fs::file_size(pdfs[0]));
}

TEST_P(ClubCobroCaminosTest, RefusedCaeRecordsNothingForTheMember) {
  auto j = Json::parse(test::WsfeJsonFor(pki_, company_, kCuit, agencia_->base_url()));
  // The query string appended to the test URL makes the agency refuse FECAESolicitar.
  j["UrlWSFEPrueba"] = j["UrlWSFEPrueba"].get<std::string>() + "?mode=reject&op=FECAESolicitar";
  Db()->EjecutarSQL("update OVGateDB_Param set WSFE_json = ? where ID = 1", {j.dump()});
  Cuota(8101, "S00001", 1, 1500);
  ASSERT_EQ(Publicar(R"("mercado_pago":true)").status, 200u);
  ASSERT_EQ(Pagar(Preferencia(8101)), 200u);
  const auto r = Cobrar(R"("mercado_pago":true,"e_mail":true)");
  EXPECT_EQ(r.status, 400u);
  EXPECT_NE(r.body.find("Error CAE: "), std::string::npos) << r.body;
  // A refused CAE leaves no invoice on talonario 20, keeps the fee pending and adds no settlement
  // row, mail or PDF.
  EXPECT_EQ(Count("select count(*) from gva12 where cod_client = 'S00001' and t_comp = 'FAC' and "
                  "talonario = 20"),
            0);
  EXPECT_EQ(Count("select count(*) from CuotaSocio where IdCuotaSocio = 8101 and estado = 'PEN'"),
            1);
  EXPECT_EQ(Count("select count(*) from CuotaSocialLQ where cod_client = 'S00001'"), 0);
  WaitDetached();
  EXPECT_TRUE(smtp_.Messages().empty());
  EXPECT_TRUE(Pdfs().empty());

  // Once the agency grants it, the next collection records the member once.
  Db()->EjecutarSQL("update OVGateDB_Param set WSFE_json = ? where ID = 1",
                    {test::WsfeJsonFor(pki_, company_, kCuit, agencia_->base_url())});
  // The payment is still there, so a plain collection now records exactly one authorised invoice
  // and one settlement row.
  const auto otra = Cobrar(R"("mercado_pago":true)");
  ASSERT_EQ(otra.status, 200u) << otra.body;
  EXPECT_EQ(Cae(Json::parse(otra.body)[0]["numero_comprobante"]), 1);
  EXPECT_EQ(Count("select count(*) from CuotaSocialLQ where cod_client = 'S00001'"), 1);
}

TEST_P(ClubCobroCaminosTest, DeferredTalonarioMarksTheFeesAndClosesTheOtherNetworksOffer) {
  // Talonario 21 is not authorised online: invoices are numbered B00021 and no request reaches the
  // agency.
  Redes(21);
  Cuota(8201, "S00002", 1, 800);
  Cuota(8202, "S00002", 2, 200);
  ASSERT_EQ(Publicar(R"("mercado_pago":true,"pagos_360":true)", "S00002").status, 200u);
  const std::string pref = Preferencia(8201);
  ASSERT_FALSE(pref.empty());
  const auto ids = [&](int id) {
    return Db()->GetDescripcion("select p360_id from CuotaSocio where IdCuotaSocio = ?", "", {id});
  };
  HttpClient c(p360_->port());
  const DateTime hoy = DateTime::Now();
  // The payment names the member as reference, pays 800 + 200 as "1000,00" dated today as
  // dd/mm/yyyy, and lists both fees by their p360_id.
  ASSERT_EQ(
      c.Send(
           "POST", "/_standin/pay", {},
           Json{{"reference", "S00002"},
                {"paid_total", "1000,00"},
                {"paid_at", fmt::format("{:02}/{:02}/{:04}", hoy.Day(), hoy.Month(), hoy.Year())},
                {"debts",
                 Json::array({{{"id", ids(8201)}, {"period", "01/03/2024"}, {"description", ""}},
                              {{"id", ids(8202)}, {"period", "01/03/2024"}, {"description", ""}}})}}
               .dump())
          .status,
      200u);

  const auto r = Cobrar(R"("pagos_360":true,"e_mail":true)");
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json lista = Json::parse(r.body);
  ASSERT_EQ(lista.size(), 2u);
  for (const auto& e : lista) {
    EXPECT_EQ(e["observacion"], "Falta autorizar CAE Comprobante");
    EXPECT_EQ(e["origen_cobro"], "Pagos360");
  }
  const std::string n_comp = lista[0]["numero_comprobante"];
  EXPECT_EQ(n_comp.substr(0, 6), "B00021") << n_comp;
  EXPECT_EQ(Count("select count(*) from gva12 where n_comp = ? and t_comp = 'FAC'", {n_comp}), 1);
  EXPECT_EQ(Cae(n_comp), 0);
  EXPECT_TRUE(
      Json::parse(test::HttpsGet(pki_, agencia_->base_url() + "/standin/stats"))["last_request"]
          .is_null());
  // No CAE, no PDF, no mail.
  WaitDetached();
  EXPECT_TRUE(Pdfs().empty());
  EXPECT_TRUE(smtp_.Messages().empty());

  // Paid on Pagos360: its MercadoPago preference is closed and can no longer be paid.
  EXPECT_FALSE(Cierres(pref).empty());
  // MercadoPago refuses the closed preference, and nothing is posted to Pagos360's /debts/pay.
  EXPECT_EQ(Pagar(pref), 409u);
  EXPECT_TRUE(Pedidos(*p360_, "POST", "/debts/pay").empty());
}

TEST_P(ClubCobroCaminosTest, StoresAndPointsOfSale) {
  const struct {
    const char* path;
    unsigned status;
    const char* esperado;  // the JSON's external ids, or the error
  } cases[] = {
      {"/club/mercadopago/stores", 200, "SUC001"},
      {"/club/mercadopago/pos?external_store_id=SUC001", 200, "SUC001POS001 SUC001POS002"},
      {"/club/mercadopago/pos?external_store_id=OTRA", 200, ""},
      // The value stays one value at the network: it adds no key of its own.
      {"/club/mercadopago/pos?external_store_id=SUC001%26external_id%3DSUC001POS002", 200, ""},
      {"/club/mercadopago/pos/SUC001POS002", 200, "SUC001POS002"},
      {"/club/mercadopago/pos/NINGUNO", 400,
       "URI inválida o el método /club/mercadopago/pos/NINGUNO no genera ningún registro"},
  };
  // A failed case checks its error text and moves on; a successful one joins the external_id
  // values with spaces.
  for (const auto& c : cases) {
    const auto r = Enviar("GET", c.path);
    ASSERT_EQ(r.status, c.status) << c.path << " " << r.body;
    const Json j = Json::parse(r.body);
    if (c.status != 200) {
      EXPECT_EQ(j["error"], c.esperado) << c.path;
      continue;
    }
    std::string ids;
    // A single object is wrapped in an array, so list replies and single replies join the same
    // way.
    for (const auto& e : j.is_array() ? j : Json::array({j})) {
      ids += (ids.empty() ? "" : " ") + e["external_id"].get<std::string>();
    }
    EXPECT_EQ(ids, c.esperado) << c.path;
  }
  const auto tienda = Json::parse(Enviar("GET", "/club/mercadopago/stores").body)[0];
  EXPECT_EQ(tienda["name"], "Sede Central");
  EXPECT_EQ(tienda["location"]["city"], "Córdoba");
  // The stores list is requested twice, once in the loop and once above, and each request reaches
  // MercadoPago.
  EXPECT_EQ(Pedidos(*mp_, "GET", "/users/987654321/stores/search").size(), 2u);

  // A request without Authorization fails with the credentials message; an empty AccessToken fails
  // with "No existen datos de Mercado Pago".
  const auto sin_clave = client_->Send("GET", "/club/mercadopago/stores?nombre_base=DEMO");
  EXPECT_EQ(sin_clave.status, 400u);
  EXPECT_EQ(Json::parse(sin_clave.body)["error"], "GetClubMercadoPago: Credenciales Inválidas");
  Db()->EjecutarSQL("update ClubParam set mercadopago_json = ? where ID = 1",
                    {Json{{"AccessToken", ""}}.dump()});
  const auto sin_datos = Enviar("GET", "/club/mercadopago/stores");
  EXPECT_EQ(sin_datos.status, 400u);
  EXPECT_EQ(Json::parse(sin_datos.body)["error"], "No existen datos de Mercado Pago");
}

// ---- coupons

class ClubCuponTest : public ClubCobroCaminosTest {
 protected:
  // Base SetUp runs first; the exclusive flock then blocks until no other coupon test holds the
  // lock, and only after that are the member files removed.
  void SetUp() override {
    ClubCobroCaminosTest::SetUp();
    carpeta_ = fs::path(helper::GetPathExe()) / "pdf";
    fs::create_directories(carpeta_);
    // The coupon folder is the program folder's, shared by every test process: one coupon test
    // at a time, or another one's file of the same member and month replaces this one's.
    cerrojo_ = ::open((carpeta_ / ".cupones.lock").c_str(), O_CREAT | O_RDWR | O_CLOEXEC, 0600);
    ASSERT_GE(cerrojo_, 0);
    ASSERT_EQ(::flock(cerrojo_, LOCK_EX), 0);
    for (const char* s : {"S00001", "S00002"})
      fs::remove(carpeta_ / (std::string(s) + "_2024_03.pdf"));
  }
  void TearDown() override {
    for (const char* s : {"S00001", "S00002"})
      fs::remove(carpeta_ / (std::string(s) + "_2024_03.pdf"));
    if (cerrojo_ >= 0) ::close(cerrojo_);  // also releases the lock
    ClubCobroCaminosTest::TearDown();
  }
  // extra is spliced just before the closing brace, so it must begin with a comma.
  HttpReply Cupones(const std::string& extra = "") {
    return Enviar("POST", "/club/cupon_email",
                  R"({"periodo":"2024","cuota":3,"estado":"PEN",)"
                  R"("clientes":[{"codigo_cliente":"S00001"},{"codigo_cliente":"S00002"}])" +
                      extra + "}");
  }
  // The text of the coupon each mail carried, in order of arrival.
  std::vector<std::string> Adjuntos() {
    std::vector<std::string> out;
    int i = 0;
    for (const auto& m : smtp_.Messages()) {
      // at(0) throws when a mail has no attachment; an undecodable attachment is written as an
      // empty file.
      const auto pdf =
          helper::DecodeBase64Text(m["attachments"].at(0)["data_b64"].get<std::string>());
      const fs::path f = dir_.path() / ("adjunto" + std::to_string(++i) + ".pdf");
      std::ofstream(f, std::ios::binary) << pdf.value_or("");
      out.push_back(TextoPdf(f));
    }
    return out;
  }
  fs::path carpeta_;
  int cerrojo_ = -1;
};

TEST_P(ClubCuponTest, EachMemberGetsAFreshCouponWithTheCheckoutLink) {
  Cuota(8301, "S00001", 1, 1500);
  Cuota(8302, "S00001", 2, 500);
  Cuota(8303, "S00002", 1, 900);
  // An address without @ makes the second member fail the address check, so no PDF, message or
  // seller is reported for it.
  Db()->EjecutarSQL("update gva14 set e_mail = 'sin arroba' where cod_client = 'S00002'");
  Db()->EjecutarSQL(
      "update ClubParam set texto_email_cupon = 'Hola @CC - @RS: cuota @CUOTA/@PERIODO. "
      "Pague en @MERCADOPAGO' where ID = 1");
  ASSERT_EQ(Publicar(R"("mercado_pago":true)").status, 200u);
  const std::string pref = Preferencia(8301);

  const std::string vendedor =
      Db()->GetDescripcion("select nombre_ven from gva23 where cod_vended = 'V1'", "");
  ASSERT_FALSE(vendedor.empty());
  const auto r = Cupones();
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json lista = Json::parse(r.body);
  ASSERT_EQ(lista.size(), 2u);
  // @CC, @RS, @CUOTA, @PERIODO and @MERCADOPAGO are filled in: quota 3 renders as "03" and the
  // link is the checkout base plus the preference.
  const std::string mensaje = "Hola S00001 - Acosta, Rubén: cuota 03/2024. Pague en " +
                              std::string(kCheckout) + "/checkout/v1/redirect?pref_id=" + pref;
  EXPECT_EQ(lista[0], (Json{{"codigo_cliente", "S00001"},
                            {"nombre_cliente", "Acosta, Rubén"},
                            {"codigo_vendedor", "V1"},
                            {"nombre_vendedor", vendedor},
                            {"periodo", "2024"},
                            {"cuota", 3},
                            {"e_mail", "racosta@club.com.ar"},
                            {"mensaje", mensaje},
                            {"observacion", "Enviado correctamente"},
                            {"fecha_vencimiento", "10/03/2024"},
                            {"total", 2000},
                            {"file_pdf", "S00001_2024_03.pdf"}}));
  EXPECT_EQ(lista[1]["observacion"], "Email inválido: sin arroba");
  EXPECT_EQ(lista[1]["file_pdf"], "");
  EXPECT_EQ(lista[1]["mensaje"], "");
  EXPECT_FALSE(lista[1].contains("codigo_vendedor"));
  EXPECT_FALSE(fs::exists(carpeta_ / "S00002_2024_03.pdf"));
  WaitDetached();
  const auto mails = smtp_.Messages();
  ASSERT_EQ(mails.size(), 1u);
  EXPECT_EQ(mails[0]["to"], "racosta@club.com.ar");
  EXPECT_EQ(mails[0]["subject"], "Cuota 03/2024");
  EXPECT_EQ(mails[0]["body"].get<std::string>().substr(0, mensaje.size()), mensaje);
  EXPECT_EQ(mails[0]["attachments"][0]["filename"], "S00001_2024_03.pdf");

  // After the fees change the next coupon shows the new amounts, not the stored file's.
  Db()->EjecutarSQL("update CuotaSocio set importe = 1750 where IdCuotaSocio = 8301");
  ASSERT_EQ(Cupones().status, 200u);
  WaitDetached();
  // The sink keeps every mail, so the first text is the earlier coupon and the second is the new
  // one.
  const auto textos = Adjuntos();
  ASSERT_EQ(textos.size(), 2u);
  EXPECT_NE(textos[0].find("2.000,00"), std::string::npos) << textos[0];
  EXPECT_EQ(textos[1].find("2.000,00"), std::string::npos) << textos[1];
  EXPECT_NE(textos[1].find("2.250,00"), std::string::npos) << textos[1];
  EXPECT_NE(TextoPdf(carpeta_ / "S00001_2024_03.pdf").find("2.250,00"), std::string::npos);
}

TEST_P(ClubCuponTest, NothingSelectedAndNoLinkWithoutAPreference) {
  // With no fees inserted yet the call answers 400 and reports that no record was processed.
  const auto vacio = Cupones();
  EXPECT_EQ(vacio.status, 400u);
  EXPECT_EQ(Json::parse(vacio.body)["errores"][0]["detalle_error"],
            "EnviarCuponEmail: No se procesó ningun registro\n");
  Cuota(8401, "S00001", 1, 1500);
  Db()->EjecutarSQL(
      "update ClubParam set texto_email_cupon = '@CC pague en [@MERCADOPAGO]' where ID = 1");
  // No preference was published, so @MERCADOPAGO is replaced by nothing.
  const auto r = Cupones(R"(,"opcion_deuda":3)");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Json::parse(r.body)[0]["mensaje"], "S00001 pague en []");
}

// ---- closing preferences when fees go

class ClubCierreTest : public ClubCobroCaminosTest {
 protected:
  // Generates month 3 of 2024 for S00001 and waits for detached work, so preference closings are
  // recorded before the caller checks them.
  HttpReply Generar() {
    const auto r =
        Enviar("POST", "/club/generar_cuotas",
               R"({"periodo":"2024","mes_inicial":3,"mes_final":3,)"
               R"("tipo_vencimiento":1,"dia":1,"clientes":[{"codigo_cliente":"S00001"}]})");
    WaitDetached();
    return r;
  }
  std::vector<std::string> Preferencias() {
    std::vector<std::string> out;
    // Ordered by TipoCuota, so index 0 is fee type 1.
    auto rows = Db()->CursorSQL(
        "select IsNull(mp_preference_id,'') as p from CuotaSocio where cod_client = 'S00001' and "
        "periodo = '2024' and cuota = 3 and estado = 'PEN' order by TipoCuota");
    while (rows.Next()) out.push_back(helper::Field{rows.ValueOf("p")}.AsString());
    return out;
  }
};

TEST_P(ClubCierreTest, FeeRunClosesThePreferenceOnlyWhenAnAmountChanges) {
  ASSERT_EQ(Generar().status, 200u);
  ASSERT_EQ(Publicar(R"("mercado_pago":true)").status, 200u);
  const auto antes = Preferencias();
  ASSERT_EQ(antes.size(), 2u);
  const std::string pref = antes[0];
  ASSERT_FALSE(pref.empty());
  EXPECT_EQ(antes[1], pref);

  // The same amounts again: the fees keep their offer.
  ASSERT_EQ(Generar().status, 200u);
  EXPECT_EQ(Preferencias(), antes);
  EXPECT_TRUE(Cierres(pref).empty());

  // One amount changes: the preference is closed and both fees are offered anew.
  Db()->EjecutarSQL("update MTipoCuota set Importe = 16000 where IdTipoCuota = 1");
  ASSERT_EQ(Generar().status, 200u);
  EXPECT_EQ(Preferencias(), (std::vector<std::string>{"", ""}));
  ASSERT_EQ(Cierres(pref).size(), 1u);
  EXPECT_EQ(Pagar(pref), 409u);
  HttpClient c(mp_->port());
  const Json leida = Json::parse(c.Send("GET", "/checkout/preferences/" + pref,
                                        {{"Authorization",
                                          "Bearer APP_USR-1234567890123456-121412-"
                                          "0123456789abcdef0123456789abcdef-987654321"}})
                                     .body);
  EXPECT_EQ(leida["items"], Json::array());

  // Publishing again creates a new preference shared by both fees, priced with the new 16000.
  ASSERT_EQ(Publicar(R"("mercado_pago":true)").status, 200u);
  const auto nuevas = Preferencias();
  EXPECT_NE(nuevas[0], pref);
  EXPECT_EQ(nuevas[1], nuevas[0]);
  const Json oferta =
      Json::parse(Pedidos(*mp_, "POST", "/checkout/preferences").back()["body"].get<std::string>());
  EXPECT_EQ(oferta["items"][0]["unit_price"], 16000);
  EXPECT_EQ(Pagar(nuevas[0]), 200u);
}

TEST_P(ClubCierreTest, DeletingThePendingPeriodClosesItsPreference) {
  ASSERT_EQ(Generar().status, 200u);
  ASSERT_EQ(Publicar(R"("mercado_pago":true)").status, 200u);
  const std::string pref = Preferencias().at(0);
  // Deleting the member's 2024 period removes its pending fees and closes their preference.
  const auto r = Enviar("DELETE", "/club/cliente_periodo/S00001/2024");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_TRUE(Preferencias().empty());
  EXPECT_EQ(Cierres(pref).size(), 1u);
  EXPECT_EQ(Pagar(pref), 409u);
}

// Both ways into the store: native, and through ODBC as SQL Server is reached.
INSTANTIATE_TEST_SUITE_P(Drivers, ClubCobroCaminosTest, test::BothDrivers(), test::DriverParamName);
INSTANTIATE_TEST_SUITE_P(Drivers, ClubCuponTest, test::BothDrivers(), test::DriverParamName);
INSTANTIATE_TEST_SUITE_P(Drivers, ClubCierreTest, test::BothDrivers(), test::DriverParamName);

}  // namespace
}  // namespace ov::rest
