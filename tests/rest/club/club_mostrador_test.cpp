// The club's counter collection and its after-work over real HTTP: fees, liquidation and invoice,
// the CAE from the tax-agency stand-in, the ticket on a loopback printer, the PDF through the
// report worker, annulment, member-type change and the voucher mails to the SMTP sink.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <set>

#include "helper/encoding.h"
#include "helper/helper_files.h"
#include "service/config/config.h"
#include "service/rest/club/rest_club.h"
#include "service/rest/detached.h"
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
using test::HttpClient;
using test::HttpReply;
using Json = nlohmann::json;

using test::kAuth;
using test::kCuit;

// The text of a base64 PDF as pdftotext reads it.
std::string TextoPdf(const std::string& base64, const fs::path& carpeta) {
  // Decodes first; a body that is not valid base64 yields an empty string, so the callers' find()
  // checks fail instead of this helper throwing.
  const auto bytes = helper::DecodeBase64Text(base64);
  if (!bytes) return {};
  // Every call writes the same file name in the given folder, so each PDF overwrites the previous
  // one; its text is read before returning, so nothing needs the file afterwards.
  const fs::path archivo = carpeta / "respuesta.pdf";
  std::ofstream(archivo, std::ios::binary) << *bytes;
  std::string out;
  // pdftotext writes layout-preserving text to standard output ("-") and its errors are discarded;
  // if the process cannot be started the result stays empty.
  if (FILE* p =
          ::popen(("pdftotext -layout '" + archivo.string() + "' - 2>/dev/null").c_str(), "r")) {
    char buf[4096];
    // Reads the pipe in 4096-byte chunks until fread returns 0 at the end of the output.
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Counts occurrences of `parte` in `texto`; each search resumes one character past the last hit,
// so overlapping matches count, e.g. "aa" occurs twice in "aaa".
std::size_t Veces(const std::string& texto, const std::string& parte) {
  std::size_t n = 0;
  for (auto p = texto.find(parte); p != std::string::npos; p = texto.find(parte, p + 1)) ++n;
  return n;
}

// Runs once per database driver: each test gets a fresh demo database, an ERP API process and a
// WSFE server, then a REST engine on a loopback port that the tests reach through HttpClient.
class ClubMostradorTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  // Order matters: both peers must be running before their URLs go into the config and the
  // database, and the config, WSFE settings, PDF folder and report options must be in place before
  // NewServiceEngine builds the engine.
  void SetUp() override {
    api_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), {}});
    agency_ = std::make_unique<test::StandIn>(pki_.StandInFor());
    // Without either peer the test is reported as unavailable rather than failed.
    if (!api_->running() || !agency_->running()) OV_PEER_UNAVAILABLE("erp_api or afip");
    cfg_.sqlserver.ServerName = db_.ServerName();
    cfg_.sqlserver.ServerPort = 1433;
    cfg_.sqlserver.UserName = "sa";
    cfg_.sqlserver.Password = "demo";
    cfg_.Tango.DiccionarioTango = test::kDictionary;
    cfg_.Tango.UrlSrvDelta = api_->base_url();
    conn_ = db_.Open();
    // An empty mode lets FECAESolicitar answer normally; tests switch it later through Agencia.
    Agencia(agency_->base_url(), "");
    // Generated PDFs go to the test's own temporary folder.
    conn_->EjecutarSQL("update OVGateDB_Param set WSFE_PathPDF = ? where ID = 1",
                       {pdfs_.path().string()});
    SetReporteOpciones({(test::BinaryDir() / "bin").string(),
                        (test::BinaryDir() / "bin" / "ov_report_runner").string(),
                        std::chrono::seconds(60)});
    service::SetConfig(cfg_);
    ApplySettings(cfg_);
    engine_ = NewServiceEngine(cfg_, db_.folder().string());
    // Port 0 asks the system for a free port, which every request in the tests then uses.
    port_ = *engine_->Listen("127.0.0.1:0");
    // The pending fees the collections take, apart from the demo's counted ones.
    conn_->EjecutarSQL(
        "insert into CuotaSocio (IdCuotaSocio, cod_client, periodo, cuota, TipoCuota, estado, "
        "importe, interes, comision, cobrador, IdLiquidacion) values (9201, 'S00001', '2025', 1, "
        "1, 'PEN', 15000, 0, 0, 0, 0), (9202, 'S00001', '2025', 2, 1, 'PEN', 15000, 0, 0, 0, 0), "
        "(9203, 'S00001', '2025', 2, 2, 'PEN', 4500.5, 0, 0, 0, 0)");
  }
  // Detached work such as printing and mails is awaited before the engine is destroyed, so no
  // background job outlives the server it runs in.
  void TearDown() override {
    WaitDetached();
    engine_.reset();
  }

  // Points the company's WSFEv1 at `url`, with a mode for FECAESolicitar alone.
  void Agencia(const std::string& url, const std::string& modo) {
    // The WSFE JSON is built from the company certificate and CUIT; only the test URL gets the
    // mode.
    auto j = Json::parse(test::WsfeJsonFor(pki_, company_, kCuit, url));
    if (!modo.empty()) {
      // Adding both mode and op limits the behaviour to FECAESolicitar, so last-number and query
      // calls keep working while the mode is "reject".
      j["UrlWSFEPrueba"] =
          j["UrlWSFEPrueba"].get<std::string>() + "?mode=" + modo + "&op=FECAESolicitar";
    }
    conn_->EjecutarSQL("update OVGateDB_Param set WSFE_json = ? where ID = 1", {j.dump()});
  }
  // Every request names the DEMO base as a query parameter and carries the shared authorization
  // header.
  HttpReply Post(const std::string& ruta, const std::string& body) {
    HttpClient c(port_);
    return c.Send("POST", ruta + "?nombre_base=DEMO",
                  {{"Authorization", kAuth}, {"Content-Type", "application/json"}}, body);
  }
  // Reads one integer from the query through IntMaxCodigo.
  std::int64_t Cuenta(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    return conn_->IntMaxCodigo(sql, args);
  }
  // Reads one string from the query, with "" as the default.
  std::string Texto(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    return conn_->GetDescripcion(sql, "", args);
  }
  // Flattens an error reply to one "code detail\n" line per entry, e.g. codigo_error 3000 with
  // detail "Código Asiento inválido" gives "3000 Código Asiento inválido\n". A body that is not
  // such an object is returned unchanged, so the assertion shows it.
  static std::string Errores(const HttpReply& r) {
    // Parsing without exceptions yields a discarded value for bad JSON, which is_object rejects.
    const Json j = Json::parse(r.body, nullptr, false);
    std::string out;
    if (!j.is_object() || !j["errores"].is_array()) return r.body;
    for (const auto& e : j["errores"]) {
      out += std::to_string(e["codigo_error"].get<int>()) + " " +
             e["detalle_error"].get<std::string>() + "\n";
    }
    return out;
  }
  // A collection of the demo's pending fees of S00001 (2025: 1/1 15000, 2/1 15000, 2/2 4500.5).
  static Json Cobro(std::int64_t talonario, double total, Json cuotas) {
    // The client, date, seller V1 and sale condition 2 are fixed; tests change any other field on
    // the returned JSON.
    return Json{{"codigo_cliente", "S00001"}, {"talonario", talonario}, {"fecha", "15/03/2025"},
                {"codigo_vendedor", "V1"},    {"codigo_condicion", 2},  {"total", total},
                {"cuotas", std::move(cuotas)}};
  }
  // One fee line for S00001, keyed by month (`cuota`) and fee type within the fixed period;
  // interest defaults to 0.
  static Json Fee(int mes, int tipo, double importe, double interes = 0) {
    return Json{{"codigo_cliente", "S00001"}, {"periodo", "2025"},  {"cuota", mes},
                {"tipo_cuota", tipo},         {"importe", importe}, {"interes", interes}};
  }
  // Reads a fee's estado column, which the tests compare with "PEN" and "PAG".
  std::string Estado(int id) {
    return Texto("select estado from CuotaSocio where IdCuotaSocio = ?", {id});
  }
  // An electronic voucher of talonario 20 without CAE, number `n`, exempt.
  void VoucherSinCae(int n, const std::string& cat_iva, const std::string& estado = "") {
    // ID and number both derive from n: n = 3 gives ID_GVA12 90003 and N_COMP "B0002000000003".
    // The row is an electronic (DOC_ELECTR 1) FAC of talonario 20 with no CAICAE, and its amount
    // of 100 is all exempt.
    conn_->EjecutarSQL(
        "insert into gva12 (ID_GVA12, T_COMP, N_COMP, TALONARIO, DOC_ELECTR, ESTADO, COD_CLIENT, "
        "TCOMP_IN_V, FECHA_EMIS, IMPORTE, IMPORTE_EX, COTIZ, MON_CTE, CAT_IVA) values (?, 'FAC', "
        "?, 20, 1, ?, 'S00001', 'FC', '20250315 00:00:00', 100, 100, 1, 1, ?)",
        {90000 + n, fmt::format("B00020{:08}", n), estado, cat_iva});
  }

  // Declaration order is initialisation order: pki_ needs dir_'s path and company_ needs pki_, so
  // these members must stay in this sequence.
  test::TempDir dir_;
  test::TempDir pdfs_;
  test::AfipPki pki_{dir_.path()};
  test::CompanyCert company_ = pki_.MakeCompany("empresa", kCuit);
  // The database is created for the driver the suite was instantiated with.
  test::DemoDb db_{GetParam()};
  std::unique_ptr<helper::ConnSQL> conn_;
  std::unique_ptr<test::StandIn> api_, agency_;
  service::Config cfg_;
  // Reset explicitly in TearDown, after detached work ends.
  std::unique_ptr<Engine> engine_;
  int port_ = 0;
};

// Each case must get 400 with its exact message, leave fee 9201 pending and add no invoice. A case
// either edits the body or prepares the store.
TEST_P(ClubMostradorTest, RefusalsInTheirOrderStoreNothing) {
  const std::int64_t antes = Cuenta("select count(*) from gva12");
  const Json base = Cobro(22, 15000, Json::array({Fee(1, 1, 15000)}));
  const struct {
    const char* que;
    std::function<void(Json&)> cambio;
    const char* sql;  // prepares the store
    const char* error;
  } casos[] = {
      {"asiento", nullptr, "update ClubParam set cod_asiento_modelo_gv = 'NOPE' where ID = 1",
       "3000 Código Asiento inválido\n"},
      {"cobro N", nullptr,
       "insert into ClubCobrador (usuario, cod_vendedor, cobro, cuenta_fondo, talonario) values "
       "('SUPERVISOR', 'V1', 'N', 1, 22)",
       "1000 NO se permite Cobro Comprobantes\n"},
      {"cuenta", nullptr,
       "insert into ClubCobrador (usuario, cod_vendedor, cobro, cuenta_fondo, talonario) values "
       "('SUPERVISOR', 'V1', 'S', 777, 22)",
       "1000 Cuenta de Fondos inválida\n"},
      {"cliente", [](Json& j) { j["codigo_cliente"] = "S00005"; }, nullptr,
       "1000 Código de cliente S00005 no existe o está inhabilitado\n"},
      {"lista", [](Json& j) { j["numero_lista"] = 99; }, nullptr,
       "1000 Lista de Precios 99 inválida\n"},
      {"condicion", [](Json& j) { j["codigo_condicion"] = 77; }, nullptr,
       "1000 Condición de Venta 77 inválido\n"},
      {"deposito", [](Json& j) { j["codigo_deposito"] = "ZZ"; }, nullptr,
       "1000 Código Depósito ZZ inválido\n"},
      {"vendedor", [](Json& j) { j["codigo_vendedor"] = ""; }, nullptr,
       "1000 Código Vendedor  inválido\n"},
      {"liquidacion", [](Json& j) { j["id_liquidacion"] = 1; }, nullptr,
       "1000 La Liquidación 1 ya tiene comprobante asignado\n"},
      {"talonario", [](Json& j) { j["talonario"] = 4; }, nullptr, "1000 Talonario 4 inválido\n"},
  };
  // Inserted after `antes` was counted, so every case expects exactly antes + 1 rows in gva12.
  conn_->EjecutarSQL(
      "insert into gva12 (ID_GVA12, T_COMP, N_COMP, TALONARIO, ESTADO, COD_CLIENT, TCOMP_IN_V, "
      "FECHA_EMIS, IMPORTE) values (89999, 'FAC', 'B0000200000001', 2, '', 'S00001', 'FC', "
      "'20231215 00:00:00', 15000)");
  for (const auto& c : casos) {
    // Each case starts from a fresh copy of the valid body, so no change carries into the next
    // case.
    Json body = base;
    if (c.cambio) c.cambio(body);
    // Store preparation runs before the request it must affect.
    if (c.sql) conn_->EjecutarSQL(c.sql);
    const auto r = Post("/club/cobro_cuotas", body.dump());
    EXPECT_EQ(r.status, 400u) << c.que;
    EXPECT_EQ(Errores(r), c.error) << c.que;
    EXPECT_EQ(Estado(9201), "PEN") << c.que;
    EXPECT_EQ(Cuenta("select count(*) from gva12"), antes + 1) << c.que;
    // Both undo steps run after every case, restoring the model entry and removing any SUPERVISOR
    // row, so only the current case's condition is active.
    conn_->EjecutarSQL("update ClubParam set cod_asiento_modelo_gv = 'VTA' where ID = 1");
    conn_->EjecutarSQL("delete from ClubCobrador where usuario = 'SUPERVISOR'");
  }
}

TEST_P(ClubMostradorTest, TotalsCommissionsAndOneLinePerArticle) {
  // The total may differ by 0.99 at most.
  const struct {
    double total;
    bool pasa;
  } totales[] = {{15000.991, false}, {14999.009, false}, {15000.99, true}};
  // All three totals use fee 9201, so both refusals must leave it pending for the last total to
  // pay it.
  for (const auto& t : totales) {
    const auto r = Post("/club/cobro_cuotas", Cobro(22, t.total, {Fee(1, 1, 15000)}).dump());
    EXPECT_EQ(r.status, t.pasa ? 200u : 400u) << t.total << " " << r.body;
    if (!t.pasa) {
      // fmt's "{}" prints the double in its shortest form, e.g. 15000.991. The expected text ends
      // in two newlines: the detail's own and the one Errores adds.
      EXPECT_EQ(Errores(r), "2000 GrabarCobroCuotas: Total Informado " +
                                fmt::format("{}", t.total) + " distinto Total Calculado 15000\n\n");
      EXPECT_EQ(Estado(9201), "PEN");
    }
  }
  EXPECT_EQ(Estado(9201), "PAG");
  // The invoice number is reached through the fee's liquidation, whose CuotaSocialLQ row holds the
  // n_comp.
  const std::string n_comp = Texto(
      "select n_comp from CuotaSocialLQ where IdLiquidacion = (select IdLiquidacion from "
      "CuotaSocio where IdCuotaSocio = 9201)");
  EXPECT_FALSE(n_comp.empty());

  // Commission: a rate on fee plus interest, or a fixed amount per fee.
  conn_->EjecutarSQL("update MTipoCuota set Comision = 10 where IdTipoCuota = 1");
  const struct {
    int calculo;
    double comision;
  } comisiones[] = {{1, 105}, {0, 10}};
  // Each pass inserts a new fee: id 9300 is month 10 and 9301 is month 11, so they never collide
  // with the seeded months.
  int socio = 9300;
  for (const auto& c : comisiones) {
    conn_->EjecutarSQL("update ClubParam set calculo_comision = ? where ID = 1", {c.calculo});
    conn_->EjecutarSQL(
        "insert into CuotaSocio (IdCuotaSocio, cod_client, periodo, cuota, TipoCuota, estado, "
        "importe, interes, comision) values (?, 'S00001', '2025', ?, 1, 'PEN', 1000, 0, 0)",
        {socio, socio - 9290});
    // The declared total 1050 is fee plus interest.
    const auto r =
        Post("/club/cobro_cuotas", Cobro(22, 1050, {Fee(socio - 9290, 1, 1000, 50)}).dump());
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_DOUBLE_EQ(
        conn_->RowSQL("select comision from CuotaSocio where IdCuotaSocio = ?", {socio})
            .Get("comision")
            .AsFloat(),
        c.comision);
    ++socio;
  }

  // Two fee types invoiced with one article form one line.
  const auto r =
      Post("/club/cobro_cuotas", Cobro(22, 19500.5, {Fee(2, 1, 15000), Fee(2, 2, 4500.5)}).dump());
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json j = Json::parse(r.body);
  ASSERT_TRUE(j["detalle"].is_array());
  // Fee types 1 and 2 of month 2 share an article, so the reply's detail has one line and gva53
  // one row for the invoice, priced at 15000 + 4500.5 = 19500.5.
  ASSERT_EQ(j["detalle"].size(), 1u) << r.body;
  const std::string numero = Texto(
      "select n_comp from CuotaSocialLQ where IdLiquidacion = (select IdLiquidacion from "
      "CuotaSocio where IdCuotaSocio = 9203)");
  EXPECT_EQ(Cuenta("select count(*) from gva53 where t_comp = 'FAC' and n_comp = ?", {numero}), 1);
  EXPECT_DOUBLE_EQ(conn_->RowSQL("select importe from CuotaSocialLQ where n_comp = ?", {numero})
                       .Get("importe")
                       .AsFloat(),
                   19500.5);
  const std::string texto = TextoPdf(j["pdf"].get<std::string>(), dir_.path());
  // Characters 1 to 5 of the number must appear in the PDF text; for a number like
  // "B0002000000001" that is "00020".
  EXPECT_NE(texto.find(numero.substr(1, 5)), std::string::npos) << texto;
  EXPECT_NE(texto.find("Cuota social"), std::string::npos) << texto;
}

TEST_P(ClubMostradorTest, OneInvoicesPdfWithTheTalonariosTemplateOrNothing) {
  ASSERT_EQ(Post("/club/cobro_cuotas", Cobro(22, 15000, {Fee(1, 1, 15000)}).dump()).status, 200u);
  const std::string numero = Texto(
      "select n_comp from CuotaSocialLQ where IdLiquidacion = (select IdLiquidacion from "
      "CuotaSocio where IdCuotaSocio = 9201)");
  ASSERT_FALSE(numero.empty());
  // Asks for the invoice's PDF by talonario, type and number; called before and after the template
  // is broken.
  const auto pedir = [&] {
    HttpClient c(port_);
    return c.Send("GET",
                  "/club/pdf_comprobante?nombre_base=DEMO&talonario=22&tipo_comprobante=FAC&"
                  "numero_comprobante=" +
                      numero,
                  {{"Authorization", kAuth}}, "");
  };
  const auto r = pedir();
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json j = Json::parse(r.body);
  EXPECT_EQ(j["talonario"], 22);
  EXPECT_EQ(j["tipo_comprobante"], "FAC");
  EXPECT_EQ(j["numero_comprobante"], numero);
  EXPECT_NE(TextoPdf(j["pdf"].get<std::string>(), dir_.path()).find(numero.substr(1, 5)),
            std::string::npos);

  // The talonario's own template is never replaced by the club's when its file is missing.
  conn_->EjecutarSQL("update gva43 set observaciones = 'FR3:no_existe.fr3' where talonario = 22");
  // The talonario now names a template file that does not exist; the request must fail with 400
  // instead of falling back to the club's template.
  const auto vacia = pedir();
  EXPECT_EQ(vacia.status, 400u);
  EXPECT_NE(vacia.body.find("no genera ning"), std::string::npos) << vacia.body;
}

TEST_P(ClubMostradorTest, TwoCollectionsOfOneFeePayItOnce) {
  const std::string body = Cobro(22, 15000, {Fee(1, 1, 15000)}).dump();
  // Both collections of fee 9201 run at once, on separate threads and separate connections.
  auto a = std::async(std::launch::async, [&] { return Post("/club/cobro_cuotas", body); });
  auto b = std::async(std::launch::async, [&] { return Post("/club/cobro_cuotas", body); });
  const HttpReply ra = a.get(), rb = b.get();
  // Adding the two booleans counts the successes, and exactly one is expected.
  EXPECT_EQ((ra.status == 200u) + (rb.status == 200u), 1) << ra.body << rb.body;
  const HttpReply& rechazada = ra.status == 200u ? rb : ra;
  // The loser finds the fee already paid, so its calculated total is 0 and differs from the
  // declared 15000.
  EXPECT_NE(Errores(rechazada).find("distinto Total Calculado 0"), std::string::npos)
      << rechazada.body;
  EXPECT_EQ(Cuenta("select count(*) from gva12 where talonario = 22"), 1);
  // Only one fee row is linked to a liquidation above 100, so only one liquidation was recorded.
  EXPECT_EQ(Cuenta("select count(*) from CuotaSocio where IdLiquidacion > 100"), 1);
}

TEST_P(ClubMostradorTest, TheCaeIsWrittenOrTheRefusalAnswersWithError) {
  // Granted.
  auto r = Post("/club/cobro_cuotas", Cobro(20, 15000, {Fee(1, 1, 15000)}).dump());
  ASSERT_EQ(r.status, 200u) << r.body;
  Json j = Json::parse(r.body);
  EXPECT_FALSE(j.contains("error_cae"));
  // Ordering by n_comp descending, the newest FAC of talonario 20 is the one just created.
  const std::string primero = Texto(
      "select n_comp from gva12 where talonario = 20 and t_comp = 'FAC' order by n_comp desc");
  EXPECT_FALSE(Texto("select IsNull(CAICAE,'') from gva12 where n_comp = ?", {primero}).empty());
  EXPECT_EQ(Texto("select CAICAE_VTO from gva12 where n_comp = ?", {primero}).size() > 0, true);

  // Refused after the commit: stored, 200 with the cause, nothing printed.
  test::ByteRecorder printer;
  // The recorder listens on its own port; the dictionary's printer 1 is pointed at it, so tickets
  // arrive as bytes.
  ASSERT_GT(printer.port(), 0);
  auto dic = db_.Open(test::kDictionary);
  dic->EjecutarSQL("update OVGateDB_ImpresoraIP set puerto = ? where id_impresora_ip = 1",
                   {printer.port()});
  conn_->EjecutarSQL(
      "update gva43 set observaciones = 'TYP:comprobante.typ,2,1' where talonario = 20");
  // Direct printing is switched on, yet the refused collection below must print nothing.
  conn_->EjecutarSQL("update ClubParam set comprobante_imprime_directo = 'S' where ID = 1");
  // Only FECAESolicitar is refused; the voucher is committed anyway and the reply carries
  // error_cae.
  Agencia(agency_->base_url(), "reject");
  r = Post("/club/cobro_cuotas", Cobro(20, 15000, {Fee(2, 1, 15000)}).dump());
  ASSERT_EQ(r.status, 200u) << r.body;
  j = Json::parse(r.body);
  ASSERT_TRUE(j.contains("error_cae")) << r.body;
  EXPECT_EQ(j["error_cae"].get<std::string>().rfind("Error CAE: ", 0), 0u);
  EXPECT_EQ(Estado(9202), "PAG");
  // Printing runs as detached work, so it is awaited before the recorder's first connection is
  // checked.
  WaitDetached();
  EXPECT_TRUE(printer.Connections(0).empty());
  const std::string segundo = Texto(
      "select n_comp from gva12 where talonario = 20 and t_comp = 'FAC' order by n_comp desc");
  EXPECT_NE(segundo, primero);
  EXPECT_TRUE(Texto("select IsNull(CAICAE,'') from gva12 where n_comp = ?", {segundo}).empty());

  // Authorised later; the next collection then prints its ticket twice and answers no PDF.
  Agencia(agency_->base_url(), "");
  // cae_factura authorises the voucher of talonario 20 that the refusal left without CAE.
  r = Post("/club/cae_factura", R"({"tipo_comprobante":"FAC","talonario":20})");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_FALSE(Texto("select IsNull(CAICAE,'') from gva12 where n_comp = ?", {segundo}).empty());
  r = Post("/club/cobro_cuotas", Cobro(20, 4500.5, {Fee(2, 2, 4500.5)}).dump());
  ASSERT_EQ(r.status, 200u) << r.body;
  // With direct printing on, the reply's pdf is empty.
  EXPECT_EQ(Json::parse(r.body)["pdf"], "");
  WaitDetached();
  const auto tickets = printer.Connections(1);
  ASSERT_EQ(tickets.size(), 1u);
  // One connection carries the ticket, and "Vendedor: " occurs twice in its bytes.
  EXPECT_EQ(Veces(tickets[0], "Vendedor: "), 2u);
}

TEST_P(ClubMostradorTest, AnInvoiceWithoutCaeIsHandedOutOnlyOnceAuthorised) {
  // Asks for a FAC PDF by talonario and number; used before and after authorisation.
  const auto pdf = [&](std::int64_t talonario, const std::string& numero) {
    HttpClient c(port_);
    return c.Send("GET",
                  fmt::format("/club/pdf_comprobante?nombre_base=DEMO&talonario={}&"
                              "tipo_comprobante=FAC&numero_comprobante={}",
                              talonario, numero),
                  {{"Authorization", kAuth}}, "");
  };
  // The club answers the PDF with the reply (comprobante_imprime_directo is not "S").
  const struct {
    const char* que;
    int talonario;
    const char* modo;  // of the agency's FECAESolicitar
    Json fee;
  } casos[] = {
      {"CAE refused", 20, "reject", Fee(1, 1, 15000)},
      {"talonario authorised later", 21, "", Fee(2, 1, 15000)},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.que);
    // Sets the agency mode per case: "reject" refuses the CAE, while "" answers normally.
    Agencia(agency_->base_url(), c.modo);
    const auto r = Post("/club/cobro_cuotas", Cobro(c.talonario, 15000, {c.fee}).dump());
    ASSERT_EQ(r.status, 200u) << r.body;
    const Json j = Json::parse(r.body);
    const std::string numero = Texto(
        "select n_comp from gva12 where talonario = ? and t_comp = 'FAC' order by n_comp desc",
        {c.talonario});
    ASSERT_FALSE(numero.empty());
    // Both cases leave the new invoice without CAE right after the collection, so the reply's pdf
    // is empty.
    EXPECT_TRUE(Texto("select IsNull(CAICAE,'') from gva12 where n_comp = ?", {numero}).empty());
    EXPECT_EQ(j["pdf"], "") << c.que;
    // Only the case with a non-empty mode carries error_cae. Its text names the voucher and the
    // exact request that authorises it; the doubled braces in the format produce literal braces.
    if (c.modo[0] != '\0') {
      const std::string error = j["error_cae"];
      EXPECT_EQ(error.rfind("Error CAE: ", 0), 0u) << error;
      EXPECT_NE(error.find(fmt::format("Comprobante FAC {} sin CAE: autorizarlo con POST "
                                       "/club/cae_factura {{\"tipo_comprobante\":\"FAC\","
                                       "\"talonario\":{}}}",
                                       numero, c.talonario)),
                std::string::npos)
          << error;
    }
    // Before it has a CAE, the PDF endpoint refuses the invoice.
    EXPECT_EQ(pdf(c.talonario, numero).status, 400u);

    // Once authorised, the invoice's PDF is there.
    Agencia(agency_->base_url(), "");
    // Restores the normal mode and authorises the talonario, after which the same number's PDF is
    // served.
    ASSERT_EQ(Post("/club/cae_factura",
                   fmt::format(R"({{"tipo_comprobante":"FAC","talonario":{}}})", c.talonario))
                  .status,
              200u);
    const auto luego = pdf(c.talonario, numero);
    ASSERT_EQ(luego.status, 200u) << luego.body;
    EXPECT_NE(TextoPdf(Json::parse(luego.body)["pdf"].get<std::string>(), dir_.path())
                  .find(numero.substr(1, 5)),
              std::string::npos);
  }
}

TEST_P(ClubMostradorTest, OnlyTheLiquidationAnswersAnEmptyHeader) {
  Json body = Cobro(20, 15000, {Fee(1, 1, 15000)});
  // solo_liquidacion records the liquidation and pays the fee without issuing a voucher, so detail
  // and cuotas come back empty with no numero_comprobante.
  body["solo_liquidacion"] = true;
  const auto r = Post("/club/cobro_cuotas", body.dump());
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json j = Json::parse(r.body);
  EXPECT_EQ(j["detalle"], Json::array());
  EXPECT_EQ(j["cuotas"], Json::array());
  EXPECT_FALSE(j.contains("numero_comprobante")) << r.body;
  EXPECT_EQ(Estado(9201), "PAG");
  const std::int64_t id = Cuenta("select IdLiquidacion from CuotaSocio where IdCuotaSocio = 9201");
  // The liquidation's n_comp stays empty until a voucher is issued for it.
  EXPECT_EQ(Texto("select IsNull(n_comp,'') from CuotaSocialLQ where IdLiquidacion = ?", {id}), "");
  // The office invoices it later under the same id.
  body["solo_liquidacion"] = false;
  // Passing id_liquidacion invoices the existing liquidation, here under talonario 22.
  body["id_liquidacion"] = id;
  body["talonario"] = 22;
  const auto luego = Post("/club/cobro_cuotas", body.dump());
  ASSERT_EQ(luego.status, 200u) << luego.body;
  EXPECT_FALSE(
      Texto("select IsNull(n_comp,'') from CuotaSocialLQ where IdLiquidacion = ?", {id}).empty());
}

TEST_P(ClubMostradorTest, CaeFacturaStopsAtARefusalAndNeverSendsANumberTwice) {
  // Vouchers 1 to 5 are CF except 3, which is RI; 6 is CF but in state ANU.
  for (int n = 1; n <= 5; ++n) VoucherSinCae(n, n == 3 ? "RI" : "CF");
  VoucherSinCae(6, "CF", "ANU");
  auto r = Post("/club/cae_factura", R"({"tipo_comprobante":"FAC","talonario":20})");
  // The call answers 400: vouchers 1 and 2 get a CAE, and 3 to 6 stay without one.
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Errores(r).rfind("2000 CaeFactura: ", 0), 0u) << r.body;
  const auto cae = [&](int n) {
    return Texto("select IsNull(CAICAE,'') from gva12 where n_comp = ?",
                 {fmt::format("B00020{:08}", n)});
  };
  EXPECT_FALSE(cae(1).empty());
  EXPECT_FALSE(cae(2).empty());
  for (int n = 3; n <= 6; ++n) EXPECT_TRUE(cae(n).empty()) << n;

  // Two requests at once over the rest of the talonario: each number goes once.
  conn_->EjecutarSQL("update gva12 set CAT_IVA = 'CF' where n_comp = 'B0002000000003'");
  const std::string body = R"({"tipo_comprobante":"FAC","talonario":20})";
  // Two requests race over the vouchers still without CAE.
  auto a = std::async(std::launch::async, [&] { return Post("/club/cae_factura", body); });
  auto b = std::async(std::launch::async, [&] { return Post("/club/cae_factura", body); });
  EXPECT_EQ(a.get().status, 200u);
  EXPECT_EQ(b.get().status, 200u);
  std::set<std::string> caes;
  for (int n = 1; n <= 5; ++n) caes.insert(cae(n));
  // Five distinct CAEs for vouchers 1 to 5 show that no two share one; the ANU voucher 6 never
  // gets one.
  EXPECT_EQ(caes.size(), 5u);
  EXPECT_TRUE(cae(6).empty());
  const Json stats = Json::parse(test::HttpsGet(pki_, agency_->base_url() + "/standin/stats"));
  // The agency counts 5 authorisations in all, 2 from the first call and 3 from the racing pair,
  // so no number was sent twice.
  EXPECT_EQ(stats["authorised"], 5) << stats.dump();
}

TEST_P(ClubMostradorTest, LastNumbersAndQueries) {
  VoucherSinCae(1, "CF");
  // Authorises voucher 1 of talonario 20, so the last Factura B for point of sale 20 is 1.
  ASSERT_EQ(Post("/club/cae_factura", R"({"tipo_comprobante":"FAC","talonario":20})").status, 200u);
  auto r = Post("/club/ultimo_comprobante_autorizado", R"({"punto_venta":20})");
  ASSERT_EQ(r.status, 200u) << r.body;
  // Key order is checked on the raw body, because nlohmann::json sorts object keys when parsing.
  // The 15 characters cover the first key, "Factura A", and its value 0.
  EXPECT_EQ(r.body.substr(0, 15), R"({"Factura A":0,)");
  EXPECT_EQ(Json::parse(r.body)["Factura B"], 1);
  // Twelve voucher kinds are reported.
  EXPECT_EQ(Json::parse(r.body).size(), 12u);

  // The agency's record of it, and the CAE written again with its rows' state.
  r = Post("/club/consulta_cae_comprobante",
           R"({"tipo_comprobante":6,"punto_venta":20,"numero_comprobante":1})");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Json::parse(r.body)["Resultado"], "A");
  // Clears the CAE, so consulta_cae has one to write back.
  conn_->EjecutarSQL("update gva12 set CAICAE = '' where n_comp = 'B0002000000001'");
  r = Post("/club/consulta_cae",
           R"({"tipo_comprobante":"FAC","numero_comprobante":"B0002000000001","talonario":20})");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_FALSE(Texto("select CAICAE from gva12 where n_comp = 'B0002000000001'").empty());
  // The same number under talonario 22 does not exist, giving the ConsultaCae error.
  r = Post("/club/consulta_cae",
           R"({"tipo_comprobante":"FAC","numero_comprobante":"B0002000000001","talonario":22})");
  EXPECT_EQ(Errores(r), "2000 ConsultaCae: Error Consulta CAE: No existe comprobante\n");
  // A body that is not JSON is refused with 400.
  EXPECT_EQ(Post("/club/consulta_cae", "{no").status, 400u);

  // An agency that cannot be reached: every kind is -1.
  Agencia("https://127.0.0.1:1", "");
  r = Post("/club/ultimo_comprobante_autorizado", R"({"punto_venta":20})");
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json j = Json::parse(r.body);
  ASSERT_EQ(j.size(), 12u);
  // Each kind falls back to -1 while the reply stays 200.
  for (const auto& [k, v] : j.items()) EXPECT_EQ(v, -1) << k;
}

TEST_P(ClubMostradorTest, AnnulmentTwiceAndTheWarningOfAValidInvoice) {
  const auto r = Post("/club/cobro_cuotas", Cobro(22, 15000, {Fee(1, 1, 15000)}).dump());
  ASSERT_EQ(r.status, 200u) << r.body;
  const std::int64_t id = Cuenta("select IdLiquidacion from CuotaSocio where IdCuotaSocio = 9201");
  // The annulment body is an array of fees, here fee 9201 (month 1, type 1).
  const std::string body = Json::array({Fee(1, 1, 15000)}).dump();
  auto a = Post("/club/anular_cuota_paga", body);
  ASSERT_EQ(a.status, 200u) << a.body;
  const Json j = Json::parse(a.body);
  EXPECT_EQ(j["message"], "Método /club/anular_cuota_paga ok");
  // The single warning names the liquidation whose invoice stays valid although its fee is
  // annulled.
  ASSERT_EQ(j["advertencias"].size(), 1u) << a.body;
  EXPECT_NE(j["advertencias"][0].get<std::string>().find("Liquidación " + std::to_string(id)),
            std::string::npos);
  // The fee is pending again, and the liquidation's importe drops to 0.
  EXPECT_EQ(Estado(9201), "PEN");
  EXPECT_DOUBLE_EQ(conn_->RowSQL("select importe from CuotaSocialLQ where IdLiquidacion = ?", {id})
                       .Get("importe")
                       .AsFloat(),
                   0);
  // Again: nothing changes and no warning.
  a = Post("/club/anular_cuota_paga", body);
  ASSERT_EQ(a.status, 200u);
  EXPECT_FALSE(Json::parse(a.body).contains("advertencias"));
  EXPECT_DOUBLE_EQ(conn_->RowSQL("select importe from CuotaSocialLQ where IdLiquidacion = ?", {id})
                       .Get("importe")
                       .AsFloat(),
                   0);
  // Pending months 1 to 2 go, the paid one stays.
  ASSERT_EQ(Post("/club/cobro_cuotas", Cobro(22, 4500.5, {Fee(2, 2, 4500.5)}).dump()).status, 200u);
  ASSERT_EQ(Post("/club/borrar_periodo_pendiente",
                 R"([{"codigo_cliente":"S00001","periodo":"2025","mes_inicial":1,"mes_final":2}])")
                .status,
            200u);
  EXPECT_EQ(Cuenta("select count(*) from CuotaSocio where cod_client = 'S00001' and periodo = "
                   "'2025'"),
            1);
  EXPECT_EQ(Estado(9203), "PAG");
  // A JSON object where an array is expected is refused.
  EXPECT_EQ(Post("/club/anular_cuota_paga", "{}").status, 400u);
}

TEST_P(ClubMostradorTest, MemberTypeChangeByAgeBoundary) {
  const DateTime hoy = helper::GetCurrentDate();
  // Builds a birth date `dias` days before today.
  const auto nacido = [&](int dias) {
    return DateTime(hoy.time_point() - std::chrono::days(dias));
  };
  const struct {
    const char* codigo;
    int dias;
  } socios[] = {{"J00001", 6575}, {"J00002", 6574}};
  int id = 600;
  for (const auto& s : socios) {
    // Each member needs both a gva14 row and a ClientesAD row with TipoSocio 2.
    conn_->EjecutarSQL(
        "insert into gva14 (ID_GVA14, COD_CLIENT, RAZON_SOCI, FECHA_INHA, FECHA_ALTA, CUMPLEANIO) "
        "values (?, ?, ?, '19000101 00:00:00', '20200101 00:00:00', ?)",
        {id++, s.codigo, s.codigo, nacido(s.dias)});
    conn_->EjecutarSQL(
        "insert into ClientesAD (Codigo, FechaBaja, FechaReingreso, FechaIngreso, FechaNacido, "
        "TipoSocio) values (?, '19000101 00:00:00', '19000101 00:00:00', '20200101 00:00:00', ?, "
        "2)",
        {s.codigo, nacido(s.dias)});
  }
  // Option 1 with edad 18 moves members from type 2 to type 1. The JSON is left open, so each call
  // can append consulta or just close it.
  const std::string pedido =
      R"({"opcion":1,"edad":18,"id_tipo_socio_actual":2,"id_tipo_socio_nuevo":1,)"
      R"("clientes":[{"codigo_cliente":"J00001"},{"codigo_cliente":"J00002"}])";
  // With consulta 1 the endpoint lists who qualifies and changes nothing, as the unchanged
  // TipoSocio 2 shows.
  auto r = Post("/club/cambio_tipo_socio", pedido + R"(,"consulta":1})");
  ASSERT_EQ(r.status, 200u) << r.body;
  Json j = Json::parse(r.body);
  ASSERT_EQ(j.size(), 1u) << r.body;
  EXPECT_EQ(j[0]["codigo_cliente"], "J00001");
  EXPECT_EQ(j[0]["edad"], 18);
  EXPECT_EQ(Cuenta("select TipoSocio from ClientesAD where Codigo = 'J00001'"), 2);
  // Without consulta the change is applied, and only to J00001.
  r = Post("/club/cambio_tipo_socio", pedido + "}");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Cuenta("select TipoSocio from ClientesAD where Codigo = 'J00001'"), 1);
  EXPECT_EQ(Cuenta("select TipoSocio from ClientesAD where Codigo = 'J00002'"), 2);

  const struct {
    const char* body;
    const char* error;
  } rechazos[] = {
      {R"({"opcion":3,"edad":18,"id_tipo_socio_actual":2})", "1000 Falta edad y/o antigüedad\n"},
      {R"({"opcion":1,"edad":18,"id_tipo_socio_actual":2,"id_tipo_cuota_actual":1,)"
       R"("id_tipo_cuota_nuevo":2,"periodo":"2025","mes_inicial":6,"mes_final":3,)"
       R"("tipo_vencimiento":1})",
       "1000 Mes Inicial Inválido\n"},
      {R"({"opcion":1,"edad":18,"id_tipo_socio_actual":9})", "1000 Tipo Socio Actual inválido\n"},
  };
  // Each invalid request is checked by its exact message: option 3 without its inputs, a month
  // range starting at 6 and ending at 3, and an unknown current type 9.
  for (const auto& c : rechazos)
    EXPECT_EQ(Errores(Post("/club/cambio_tipo_socio", c.body)), c.error);
}

TEST_P(ClubMostradorTest, VoucherMailsGoOnePerVoucherToValidAddresses) {
  test::SmtpSink sink(test::SmtpSink::Mode::Plain);
  if (!sink.running()) OV_PEER_UNAVAILABLE("aiosmtpd");
  // Points the mail settings at the sink's port, with no user and no SSL.
  conn_->EjecutarSQL(
      "update OVGateDB_Param set SMTP_Host = '127.0.0.1', SMTP_Port = ?, SMTP_User = '', "
      "SMTP_FromAddress = 'club@demo.example', SMTP_UsaSSL = 0 where ID = 1",
      {sink.port()});
  // The first address has surrounding spaces and capitals and is still expected to be mailed; the
  // third, with no dot in its domain, is not.
  const struct {
    const char* codigo;
    const char* email;
    bool enviado;
  } socios[] = {{"S00001", "  RACOSTA@Club.Example ", true},
                {"S00002", "marta@club.online", true},
                {"S00004", "elena@club", false}};
  // Each member pays a new fee of 100 for month 5, giving one invoice per member to mail; ids
  // start at 9400.
  int id = 9400;
  for (const auto& s : socios) {
    conn_->EjecutarSQL("update gva14 set e_mail = ? where cod_client = ?", {s.email, s.codigo});
    conn_->EjecutarSQL(
        "insert into CuotaSocio (IdCuotaSocio, cod_client, periodo, cuota, TipoCuota, estado, "
        "importe, interes, comision) values (?, ?, '2025', 5, 1, 'PEN', 100, 0, 0)",
        {id++, s.codigo});
    Json fee = Fee(5, 1, 100);
    fee["codigo_cliente"] = s.codigo;
    Json body = Cobro(22, 100, Json::array({fee}));
    body["codigo_cliente"] = s.codigo;
    const auto r = Post("/club/cobro_cuotas", body.dump());
    ASSERT_EQ(r.status, 200u) << r.body;
  }
  // An electronic one without CAE is not mailed.
  VoucherSinCae(1, "CF");
  // Asks for the FAC vouchers of a single day, with an empty client code.
  const auto r = Post("/club/comprobante_email",
                      R"({"tipo_comprobante":"FAC","fecha_desde":"15/03/2025",)"
                      R"("fecha_hasta":"15/03/2025 23:59","clientes":[{"codigo_cliente":""}]})");
  ASSERT_EQ(r.status, 200u) << r.body;
  // Sending is detached, so it is awaited before the sink is read.
  WaitDetached();
  const auto mails = sink.Messages();
  std::set<std::string> para;
  for (const auto& m : mails) para.insert(m["to"].get<std::string>());
  // Two mails: one per valid address, none for the third member and none for the voucher without
  // CAE.
  EXPECT_EQ(mails.size(), 2u) << Json(mails).dump();
  EXPECT_EQ(para.count("marta@club.online"), 1u);
  // Every mail has subject "Comprobante" and one attachment.
  for (const auto& m : mails) {
    EXPECT_EQ(m["subject"], "Comprobante");
    EXPECT_EQ(m["attachments"].size(), 1u);
  }
}

// Both ways into the store: native, and through ODBC as SQL Server is reached.
INSTANTIATE_TEST_SUITE_P(Drivers, ClubMostradorTest, test::BothDrivers(), test::DriverParamName);

}  // namespace
}  // namespace ov::rest
