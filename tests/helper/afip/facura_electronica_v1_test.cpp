#include "helper/afip/facura_electronica_v1.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "tests/support/afip_pki.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/standin.h"

namespace ov::helper {
namespace {

namespace fs = std::filesystem;

TEST(GetTipoCbte, MapsLetterClassAndFlagsToTheAgencysType) {
  const struct {
    const char* numero;
    const char* clase;
    bool credito, recibo;
    int tipo;
  } cases[] = {
      {"A0001", "FC", false, false, 1},  {"A0001", "DC", false, false, 2},
      {"A0001", "CC", false, false, 3},  {"A0001", "FC", false, true, 4},
      {"B0001", "FC", false, false, 6},  {"B0001", "DC", false, false, 7},
      {"B0001", "CC", false, false, 8},  {"b0001", "CC", false, true, 9},
      {"C0001", "FC", false, false, 11}, {"M0001", "DC", false, false, 12},
      {"C0001", "CC", false, false, 13}, {"C0001", "FC", false, true, 15},
      {"A0001", "FC", true, false, 201}, {"A0001", "DC", true, false, 202},
      {"A0001", "CC", true, true, 203},  {"B0001", "FC", true, false, 206},
      {"B0001", "DC", true, false, 207}, {"B0001", "CC", true, false, 208},
      {"E0001", "FC", true, false, 211}, {"C0001", "DC", true, false, 212},
      {"C0001", "CC", true, true, 213},  {"A0001", "cc", false, false, 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WSFE::GetTipoCbte(c.numero, c.clase, c.credito, c.recibo), c.tipo)
        << c.numero << " " << c.clase << " " << c.credito << c.recibo;
  }
}

TEST(GetCodAlicuota, CutsToTwoDecimalsAndMapsTheRanges) {
  const struct {
    double porcentaje;
    int id;
  } cases[] = {
      {0, 3},     {0.001, 3}, {0.01, 0},  {-0.001, 0}, {10.4, 4}, {10.499, 4},
      {10.5, 4},  {10.55, 0}, {10.39, 0}, {20.9, 5},   {21, 5},   {21.009, 5},
      {21.01, 0}, {26.9, 6},  {27, 6},    {27.001, 6}, {4.9, 8},  {5, 8},
      {2.4, 9},   {2.5, 9},   {2.51, 0},  {0.29, 0},   {100, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WSFE::GetCodAlicuota(c.porcentaje), c.id) << c.porcentaje;
  }
}

void SetWsfeJson(ConnSQL& conn, const std::optional<std::string>& json) {
  conn.EjecutarSQL("update OVGateDB_Param set WSFE_json = ? where ID = 1",
                   {json ? Value(*json) : Value()});
}

TEST(SetParametros, ReadsTheSettingsAndChoosesTheEndpoints) {
  test::DemoDb db;
  auto conn = db.Open();
  SetWsfeJson(*conn,
              R"({"certificado":"c.pem","CLAVEPRIVADA":"k.pem","Origen":"o","CUIT":"20-11111111-2",
                  "ModoPrueba":true,"OpcionTransmisionFC":1,"CBU":"0170","AliasCBU":"demo",
                  "TalonariosFECred":[1,2]})");
  WSFE w(*conn, "OVGateDB_Param");
  ASSERT_TRUE(w.SetParametros());
  EXPECT_EQ(w.Certificado, "c.pem");
  EXPECT_EQ(w.ClavePrivada, "k.pem");
  EXPECT_EQ(w.CUIT, "20-11111111-2");
  EXPECT_EQ(w.CuitNumero(), 20111111112);
  EXPECT_EQ(w.OpcionTransmisionFC, "ADC");
  EXPECT_EQ(w.AliasCBU, "demo");
  EXPECT_EQ(w.UrlWSAA, kUrlWSAAPrueba);
  EXPECT_EQ(w.UrlWSFE, kUrlWSFEPrueba);

  SetWsfeJson(*conn, R"({"Origen":"o","CUIT":"20111111112","OpcionTransmisionFC":2,
                         "UrlWSFEProduccion":"https://127.0.0.1:1/wsfev1/service.asmx"})");
  WSFE p(*conn, "OVGateDB_Param");
  ASSERT_TRUE(p.SetParametros());
  EXPECT_EQ(p.OpcionTransmisionFC, "");
  EXPECT_EQ(p.UrlWSAA, kUrlWSAAProduccion);
  EXPECT_EQ(p.UrlWSFE, "https://127.0.0.1:1/wsfev1/service.asmx");
}

TEST(SetParametros, AnswersFalseForUnusableSettings) {
  test::DemoDb db;
  auto conn = db.Open();
  const struct {
    const char* name;
    std::optional<std::string> json;
    const char* table;
    const char* log;  // expected log text; empty: nothing logged
  } cases[] = {
      {"no settings", std::nullopt, "OVGateDB_Param",
       "Error Tabla: select wsfe_json from [OVGateDB_Param] where ID = 1"},
      {"no table", R"({"Origen":"o","CUIT":"20111111112"})", "NoExiste",
       "Error Tabla: select wsfe_json from [NoExiste] where ID = 1"},
      {"option as text", R"({"Origen":"o","CUIT":"20111111112","OpcionTransmisionFC":"1"})",
       "OVGateDB_Param", "Error JSON: "},
      {"not json", "{Origen", "OVGateDB_Param", "Error JSON: {Origen"},
      {"CUIT without digits", R"({"Origen":"o","CUIT":"abc"})", "OVGateDB_Param", ""},
      {"CUIT of zeros", R"({"Origen":"o","CUIT":"00-000"})", "OVGateDB_Param", ""},
      {"empty Origen", R"({"Origen":"","CUIT":"20111111112"})", "OVGateDB_Param", ""},
  };
  for (const auto& c : cases) {
    SetWsfeJson(*conn, c.json);
    test::LogCapture log;
    WSFE w(*conn, c.table);
    EXPECT_FALSE(w.SetParametros()) << c.name;
    if (std::string(c.log).empty()) {
      EXPECT_EQ(log.text(), "") << c.name;
    } else {
      EXPECT_NE(log.text().find(c.log), std::string::npos) << c.name << ": " << log.text();
    }
  }
}

// ---- access ticket and WSFEv1 against the stand-in ------------------------------------------

constexpr const char* kCuitA = "20111111112";
constexpr const char* kCuitB = "30222222223";

class AgencyTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::AfipPki pki{dir.path()};
  test::CompanyCert company = pki.MakeCompany("empresa", kCuitA);
  test::DemoDb db;
  std::unique_ptr<ConnSQL> conn = db.Open();
  std::string cache = (dir.path() / "ta.json").string();

  // A WSFE of the demo company with these settings, its cache in the test's folder.
  std::unique_ptr<WSFE> Company(const test::StandIn& s, const test::CompanyCert& c,
                                const std::string& cuit) {
    SetWsfeJson(*conn, test::WsfeJsonFor(pki, c, cuit, s.base_url()));
    auto w = std::make_unique<WSFE>(*conn, "OVGateDB_Param");
    EXPECT_TRUE(w->SetParametros());
    w->PathTA = cache;
    w->Timeout = std::chrono::milliseconds(5000);
    return w;
  }
  int Logins(const test::StandIn& s) const {
    return nlohmann::json::parse(test::HttpsGet(pki, s.base_url() + "/standin/stats"))["logins"];
  }
  nlohmann::json Cache() const {
    std::ifstream in(cache);
    return nlohmann::json::parse(in);
  }
};

TEST_F(AgencyTest, LogsInOnceAndKeepsTheTicketPrivate) {
  test::StandIn s(pki.StandInFor());
  auto w = Company(s, company, kCuitA);
  test::LogCapture log;
  auto first = w->GetTA();
  ASSERT_TRUE(first.ok()) << first.error();
  EXPECT_FALSE(first->Credentials.Token.empty());
  EXPECT_FALSE(first->Credentials.Sign.empty());

  struct stat st {};
  ASSERT_EQ(::stat(cache.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const auto file = Cache();
  ASSERT_EQ(file.size(), 1u);
  const std::string key = file.begin().key();
  const auto& entry = file.begin().value();
  EXPECT_EQ(key.rfind(std::string(kCuitA) + "|" + w->UrlWSAA + "|", 0), 0u) << key;
  EXPECT_EQ(entry["XMLName"]["Local"], "loginTicketResponse");
  EXPECT_EQ(entry["Credentials"]["Token"], first->Credentials.Token);

  auto second = w->GetTA();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_EQ(second->Credentials.Token, first->Credentials.Token);
  EXPECT_EQ(Logins(s), 1);
  EXPECT_NE(log.text().find("TA Válido"), std::string::npos);
  EXPECT_EQ(log.text().find(first->Credentials.Token), std::string::npos);
  EXPECT_EQ(log.text().find(first->Credentials.Sign), std::string::npos);
}

TEST_F(AgencyTest, CachedTicketIsReusedOnlyWhileValidAndComplete) {
  test::StandIn s(pki.StandInFor());
  const struct {
    const char* name;
    const char* generation;
    const char* expiration;
    const char* token;
    bool reused;
  } cases[] = {
      {"valid", "2020-01-01T00:00:00-03:00", "2199-01-01T00:00:00-03:00", "OLD", true},
      {"expired", "2020-01-01T00:00:00-03:00", "2021-01-01T00:00:00.5-03:00", "OLD", false},
      {"expiration without zone", "2020-01-01T00:00:00-03:00", "2199-01-01T00:00:00", "OLD", false},
      {"not yet generated", "2199-01-01T00:00:00Z", "2199-01-02T00:00:00Z", "OLD", false},
      {"empty token", "2020-01-01T00:00:00-03:00", "2199-01-01T00:00:00-03:00", "", false},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A certificate of its own per case: the agency issues one ticket per certificate.
    const auto cert = pki.MakeCompany("case" + std::to_string(n++), kCuitA, true, company.key);
    auto w = Company(s, cert, kCuitA);
    auto pair = LoadX509KeyPair(cert.cert, cert.key);
    ASSERT_TRUE(pair.ok());
    LoginCmsReturn old;
    old.Header.GenerationTime = c.generation;
    old.Header.ExpirationTime = c.expiration;
    old.Credentials.Token = c.token;
    old.Credentials.Sign = "OLDSIGN";
    nlohmann::ordered_json file;
    file[w->ClaveTA(pair->Certificate.get())] = TicketToJson(old);
    std::ofstream(cache) << file.dump(1);

    auto t = w->GetTA();
    ASSERT_TRUE(t.ok()) << c.name << ": " << t.error();
    EXPECT_EQ(t->Credentials.Token == "OLD", c.reused) << c.name;
    EXPECT_EQ(Cache()[w->ClaveTA(pair->Certificate.get())]["Credentials"]["Token"],
              t->Credentials.Token)
        << c.name;
  }
  EXPECT_EQ(Logins(s), 4);
}

TEST_F(AgencyTest, CompaniesNeverShareATicket) {
  test::StandIn s(pki.StandInFor());
  const auto other = pki.MakeCompany("otra", kCuitB, true, company.key);
  auto a = Company(s, company, kCuitA);
  auto ta = a->GetTA();
  ASSERT_TRUE(ta.ok()) << ta.error();
  auto b = Company(s, other, kCuitB);
  auto tb = b->GetTA();
  ASSERT_TRUE(tb.ok()) << tb.error();
  EXPECT_NE(ta->Credentials.Token, tb->Credentials.Token);
  auto again = a->GetTA();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again->Credentials.Token, ta->Credentials.Token);
  EXPECT_EQ(Cache().size(), 2u);
  EXPECT_EQ(Logins(s), 2);

  // The agency accepts each ticket for its own company only.
  const auto last = [&](const LoginCmsReturn& t, std::int64_t cuit) {
    FECompUltimoAutorizado req;
    req.Auth = FEAuthRequest{t.Credentials.Token, t.Credentials.Sign, cuit};
    req.PtoVta = 1;
    req.CbteTipo = 6;
    auto r = NewServiceSoap(a->ClienteWSFE()).FECompUltimoAutorizado(req);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() && r->FECompUltimoAutorizadoResult && !r->FECompUltimoAutorizadoResult->Errors;
  };
  EXPECT_TRUE(last(*tb, b->CuitNumero()));
  EXPECT_FALSE(last(*ta, b->CuitNumero()));

  // Test and production tickets of one company are apart too.
  auto pair = LoadX509KeyPair(company.cert, company.key);
  const std::string test_key = a->ClaveTA(pair->Certificate.get());
  a->ModoPrueba = false;
  a->SetTestMode();
  EXPECT_NE(a->ClaveTA(pair->Certificate.get()), test_key);
}

TEST_F(AgencyTest, ConcurrentRequestsShareOneLogin) {
  test::StandIn s(pki.StandInFor());
  std::vector<std::unique_ptr<WSFE>> clients;
  for (int i = 0; i < 4; ++i) clients.push_back(Company(s, company, kCuitA));
  std::vector<std::string> tokens(clients.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < clients.size(); ++i) {
    threads.emplace_back([&, i] {
      auto t = clients[i]->GetTA();
      tokens[i] = t.ok() ? t->Credentials.Token : "failed: " + t.error();
    });
  }
  for (auto& t : threads) t.join();
  for (const auto& t : tokens) EXPECT_EQ(t, tokens[0]);
  EXPECT_EQ(Logins(s), 1);
}

TEST_F(AgencyTest, RefusedLoginsLeaveTheCacheAlone) {
  test::StandIn s(pki.StandInFor());
  const auto stranger = pki.MakeCompany("extrana", kCuitA, false, company.key);
  auto w = Company(s, stranger, kCuitA);
  test::LogCapture log;
  auto t = w->GetTA();
  ASSERT_FALSE(t.ok());
  EXPECT_EQ(t.error(), "Certificado no emitido por AC de confianza");
  EXPECT_NE(log.text().find("Service Error: Certificado no emitido por AC de confianza"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(cache));
}

TEST_F(AgencyTest, UnreadableCacheCountsAsEmpty) {
  test::StandIn s(pki.StandInFor());
  std::ofstream(cache) << "{\"half\": ";
  auto w = Company(s, company, kCuitA);
  auto t = w->GetTA();
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(Cache().size(), 1u);
}

TEST_F(AgencyTest, LoginFailuresOfTheAgencyReachTheCaller) {
  const struct {
    const char* mode;
    const char* error;
  } cases[] = {
      {"fault", "Error de prueba del servicio"},
      {"html", "HTTP status 502"},
      {"empty", "empty response"},
      {"delay", "Timeout"},
  };
  test::StandIn s(pki.StandInFor({"delay=3"}));
  for (const auto& c : cases) {
    auto w = Company(s, company, kCuitA);
    w->UrlWSAA += std::string("?mode=") + c.mode;
    w->Timeout = std::chrono::milliseconds(1000);
    auto t = w->GetTA();
    ASSERT_FALSE(t.ok()) << c.mode;
    EXPECT_NE(t.error().find(c.error), std::string::npos) << c.mode << ": " << t.error();
    EXPECT_FALSE(fs::exists(cache)) << c.mode;
  }
}

TEST_F(AgencyTest, ElectronicInvoiceOperations) {
  test::StandIn s(pki.StandInFor());
  auto w = Company(s, company, kCuitA);
  auto ta = w->GetTA();
  ASSERT_TRUE(ta.ok()) << ta.error();
  const FEAuthRequest auth{ta->Credentials.Token, ta->Credentials.Sign, w->CuitNumero()};
  auto ws = NewServiceSoap(w->ClienteWSFE());

  const auto last = [&](int tipo) {
    FECompUltimoAutorizado req;
    req.Auth = auth;
    req.PtoVta = 3;
    req.CbteTipo = tipo;
    auto r = ws.FECompUltimoAutorizado(req);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r->FECompUltimoAutorizadoResult.value_or(FERecuperaLastCbteResponse{})
                  : FERecuperaLastCbteResponse{};
  };
  const auto request = [&](std::int64_t numero, double total, int cant_reg) {
    FECAESolicitar req;
    req.Auth = auth;
    auto& cae = req.FeCAEReq.emplace();
    cae.FeCabReq = FECAECabRequest{cant_reg, 3, 6};
    FECAEDetRequest d;
    d.Concepto = 1;
    d.DocTipo = 96;
    d.DocNro = 30111222;
    d.CbteDesde = d.CbteHasta = numero;
    d.CbteFch = "20240305";
    d.ImpTotal = total;
    d.ImpNeto = 1000;
    d.ImpIVA = 210;
    d.MonId = "PES";
    d.MonCotiz = 1;
    d.Iva = std::vector<AlicIva>{{5, 1000, 210}};
    cae.FeDetReq = std::vector<FECAEDetRequest>{d};
    return ws.FECAESolicitar(req);
  };

  EXPECT_EQ(last(6).CbteNro, 0);
  auto ok = request(1, 1210, 1);
  ASSERT_TRUE(ok.ok()) << ok.error();
  ASSERT_TRUE(ok->FECAESolicitarResult && ok->FECAESolicitarResult->FeCabResp);
  EXPECT_EQ(ok->FECAESolicitarResult->FeCabResp->Resultado, "A");
  const auto& det = ok->FECAESolicitarResult->FeDetResp->at(0);
  EXPECT_EQ(det.Resultado, "A");
  EXPECT_EQ(det.CAE.size(), 14u);
  EXPECT_EQ(det.CAEFchVto, "20240315");
  EXPECT_EQ(last(6).CbteNro, 1);

  // Wrong number, wrong total and a wrong count: the header's Errors and the detail's
  // observations come back.
  auto refused = request(5, 1300, 2);
  ASSERT_TRUE(refused.ok()) << refused.error();
  const auto& res = *refused->FECAESolicitarResult;
  EXPECT_EQ(res.FeCabResp->Resultado, "R");
  ASSERT_TRUE(res.Errors);
  EXPECT_EQ(res.Errors->at(0).Code, 10001);
  const auto& bad = res.FeDetResp->at(0);
  EXPECT_EQ(bad.Resultado, "R");
  EXPECT_EQ(bad.CAE, "");
  ASSERT_TRUE(bad.Observaciones);
  ASSERT_EQ(bad.Observaciones->size(), 2u);
  EXPECT_EQ(bad.Observaciones->at(0).Code, 10016);
  EXPECT_EQ(bad.Observaciones->at(1).Code, 10048);
  EXPECT_EQ(last(6).CbteNro, 1);
  ASSERT_TRUE(last(99).Errors);

  const auto consult = [&](std::int64_t numero) {
    FECompConsultar req;
    req.Auth = auth;
    req.FeCompConsReq = FECompConsultaReq{6, numero, 3};
    auto r = ws.FECompConsultar(req);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() ? r->FECompConsultarResult.value_or(FECompConsultaResponse{})
                  : FECompConsultaResponse{};
  };
  const auto found = consult(1);
  ASSERT_TRUE(found.ResultGet);
  EXPECT_FALSE(found.Errors);
  EXPECT_EQ(found.ResultGet->CodAutorizacion, det.CAE);
  EXPECT_EQ(found.ResultGet->EmisionTipo, "CAE");
  EXPECT_EQ(found.ResultGet->Resultado, "A");
  EXPECT_EQ(found.ResultGet->FchVto, "20240315");
  EXPECT_EQ(found.ResultGet->ImpTotal, 1210);
  EXPECT_EQ(found.ResultGet->DocNro, 30111222);
  ASSERT_TRUE(found.ResultGet->Iva);
  EXPECT_EQ(found.ResultGet->Iva->at(0).Importe, 210);
  EXPECT_EQ(found.ResultGet->PtoVta, 3);
  const auto missing = consult(2);
  EXPECT_FALSE(missing.ResultGet);
  ASSERT_TRUE(missing.Errors);
  EXPECT_EQ(missing.Errors->at(0).Code, 602);

  // A refusal forced by the caller: two header errors and one observation on a valid voucher.
  SOAPClient rejecting = w->ClienteWSFE();
  rejecting.url += "?mode=reject";
  ws = NewServiceSoap(rejecting);
  auto forced = request(2, 1210, 1);
  ASSERT_TRUE(forced.ok()) << forced.error();
  const auto& f = *forced->FECAESolicitarResult;
  EXPECT_EQ(f.FeCabResp->Resultado, "R");
  EXPECT_EQ(f.Errors->size(), 2u);
  EXPECT_EQ(f.FeDetResp->at(0).Observaciones->size(), 1u);
}

}  // namespace
}  // namespace ov::helper
