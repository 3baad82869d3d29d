// The front end's tax-agency clients against the agency's stand-in: the ticket shared with the
// service, the WSFEv1 and WSCT checks, their log lines and failures.
#include "front-end/clase_factura_electronica_v1.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>

#include "desktop-common/general.h"
#include "front-end/clase_wsct.h"
#include "helper/afip/wsaa.h"
#include "tests/front-end/demo_conn.h"
#include "tests/support/afip_pki.h"
#include "tests/support/fixtures.h"
#include "tests/support/standin.h"

namespace ov::front {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::system_clock;

// Both CUITs are passed as text. Tests that need another CUIT's ticket use kOtroCuit.
constexpr const char* kCuitEmpresa = "20111111112";
constexpr const char* kOtroCuit = "30222222223";

// One log event as OnLog delivers it: the sender pointer, the title (the logging method's name)
// and the message.
struct Linea {
  const void* sender;
  std::string titulo, mensaje;
};

// Each test builds its own certificate authority and company certificate in a temp dir, plus a
// demo company connection. Every client in a test gets the same ticket cache file, ta.json, which
// is how tickets are shared between clients.
class AgencyClientTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::AfipPki pki{dir.path()};
  test::CompanyCert company = pki.MakeCompany("empresa", kCuitEmpresa);
  test::DemoDb db;
  std::unique_ptr<desktop::TOVConn> conn = ConexionDemo(db, test::kCompany);
  std::string cache = (dir.path() / "ta.json").string();
  std::vector<Linea> lineas;

  // Every client gets a callback that appends to lineas, so one test sees the lines of all its
  // clients in call order.
  TLogEvent Registro() {
    return [this](const void* s, const std::string& t, const std::string& m) {
      lineas.push_back({s, t, m});
    };
  }
  // Lines are joined as "title|message", one per line, for failure output.
  std::string Texto() const {
    std::string out;
    for (const auto& l : lineas) out += l.titulo + "|" + l.mensaje + "\n";
    return out;
  }
  bool Tiene(const std::string& titulo, const std::string& mensaje) const {
    for (const auto& l : lineas)
      if (l.titulo == titulo && l.mensaje == mensaje) return true;
    return false;
  }
  // rfind with a start position of 0 only matches at position 0, so this is a prefix test on the
  // message.
  bool EmpiezaCon(const std::string& titulo, const std::string& inicio) const {
    for (const auto& l : lineas)
      if (l.titulo == titulo && l.mensaje.rfind(inicio, 0) == 0) return true;
    return false;
  }

  // A client set up the way the invoice form does it, on the stand-in in test mode.
  std::unique_ptr<TOVWebServiceFE> Fe(const test::StandIn& s, const test::CompanyCert& c,
                                      const std::string& cuit = kCuitEmpresa) {
    // Clear runs first; its log line is checked later. The test-mode URLs point at the given
    // StandIn server and are used once SetModoPrueba(true) is set. The certificate, key and CUIT
    // come from the given company.
    auto fe = std::make_unique<TOVWebServiceFE>(*conn);
    fe->OnLog = Registro();
    fe->Clear();
    fe->UrlWSAAPrueba = s.base_url() + "/ws/services/LoginCms";
    fe->UrlWSFEPrueba = s.base_url() + "/wsfev1/service.asmx";
    fe->CertificadosCA = pki.ca;
    fe->PathTA = cache;
    fe->Timeout = std::chrono::milliseconds(5000);
    fe->SetModoPrueba(true);
    fe->CUIT = TOVWebServiceFE::StrToCuit(cuit);
    fe->Certificado = c.cert;
    fe->ClavePrivada = c.key;
    fe->Origen = "Demo";
    return fe;
  }

  std::unique_ptr<TOVWebServiceWSCT> Wsct(const test::StandIn& s, const fs::path& carpeta) {
    // This client is built without Clear. CarpetaPrograma must hold the files MakeWsct2018 wrote
    // for test mode.
    auto ct = std::make_unique<TOVWebServiceWSCT>(*conn);
    ct->OnLog = Registro();
    ct->UrlWSAAPrueba = s.base_url() + "/ws/services/LoginCms";
    ct->UrlWSCTPrueba = s.base_url() + "/wsct/CTService";
    ct->CertificadosCA = pki.ca;
    ct->PathTA = cache;
    ct->CarpetaPrograma = carpeta.string();
    ct->Timeout = std::chrono::milliseconds(5000);
    ct->SetModoPrueba(true);
    ct->CUIT = desktop::DigitosAEntero(kCuitEmpresa);
    // Test mode signs with the program folder's files: these are never read.
    ct->Certificado = (dir.path() / "no-such.pem").string();
    ct->ClavePrivada = (dir.path() / "no-such.key").string();
    return ct;
  }

  // Fetches the server's counters over HTTPS, trusting the test CA. Logins counts real logins,
  // which shows whether a cached ticket was reused.
  nlohmann::json Stats(const test::StandIn& s) const {
    return nlohmann::json::parse(test::HttpsGet(pki, s.base_url() + "/standin/stats"));
  }
  int Logins(const test::StandIn& s) const { return Stats(s)["logins"]; }
};

TEST_F(AgencyClientTest, ChecksTheServiceAndSharesTheTicketWithTheService) {
  test::StandIn s(pki.StandInFor());
  auto fe = Fe(s, company);
  fe->Verbose = true;

  // GetServerStatus logs one line per server status. With Verbose it also logs the SOAP envelope
  // under FEDummy.
  ASSERT_TRUE(fe->GetServerStatus()) << Texto();
  EXPECT_TRUE(Tiene("GetServerStatus", "AppServer: OK"));
  EXPECT_TRUE(Tiene("GetServerStatus", "DbServer: OK"));
  EXPECT_TRUE(Tiene("GetServerStatus", "AuthServer: OK"));
  EXPECT_TRUE(EmpiezaCon("FEDummy", "<Envelope")) << "Verbose logs the envelope";

  // A successful GetTA logs the ticket request, the signed message, the loginCms call and the
  // success line. The ticket's CUIT matches the company's. Its generation time may be at most 5
  // minutes ahead, and it must stay valid for more than 11 hours.
  ASSERT_TRUE(fe->GetTA()) << Texto();
  EXPECT_TRUE(Tiene("Clear", "Limpiando temporal de comprobantes e ID"));
  EXPECT_TRUE(EmpiezaCon("GetTA", "Ticket: <loginTicketRequest>"));
  EXPECT_TRUE(EmpiezaCon("GetTA", "Valid SignedMessage: "));
  EXPECT_TRUE(EmpiezaCon("GetTA", "GetLoginCMS: "));
  EXPECT_TRUE(Tiene("GetTA", "Ticket\u00a0de\u00a0Acceso Correcto")) << Texto();
  EXPECT_FALSE(fe->Auth.Token.empty());
  EXPECT_EQ(fe->Auth.Cuit, 20111111112);
  const auto now = Clock::now();
  EXPECT_LE(fe->GenerationTime, now + std::chrono::minutes(5));
  EXPECT_GT(fe->ExpirationTime, now + std::chrono::hours(11));
  // Neither the log lines nor the envelopes shown carry the credentials.
  for (const auto& l : lineas) {
    EXPECT_EQ(l.mensaje.find(fe->Auth.Token), std::string::npos) << l.titulo;
    EXPECT_EQ(l.mensaje.find(fe->Auth.Sign), std::string::npos) << l.titulo;
  }
  EXPECT_TRUE(EmpiezaCon("loginCms", "<Envelope"));
  // The cache file must exist with only owner read and write permission.
  EXPECT_TRUE(fs::exists(cache));
  EXPECT_EQ(fs::status(cache).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);

  // On a new server, both last-number queries return 0, and the maximum batch size is 250.
  EXPECT_EQ(fe->GetLastLote(), 0);
  EXPECT_EQ(fe->GetLastComp(1, 11), 0) << Texto();
  EXPECT_TRUE(EmpiezaCon("GetLastComp", " - Time ("));
  EXPECT_EQ(fe->GetMaxReg(), 250) << Texto();

  // The service, on the same company, certificate and environment, uses the front end's ticket.
  helper::WSFE service(conn->Conexion(), "OVGateDB_Param");
  service.Certificado = company.cert;
  service.ClavePrivada = company.key;
  service.CUIT = kCuitEmpresa;
  service.ModoPrueba = true;
  service.UrlWSAAPrueba = fe->UrlWSAAPrueba;
  service.CertificadosCA = pki.ca;
  service.PathTA = cache;
  service.SetTestMode();
  auto t = service.GetTA();
  ASSERT_TRUE(t) << t.error();
  EXPECT_EQ(t->Credentials.Token, fe->Auth.Token);

  // So does a second front-end client, with the line of a cached ticket.
  lineas.clear();
  // A second client reads the cached ticket, logs "TA Válido" and gets the same token. The server
  // counts only one login for all three.
  auto again = Fe(s, company);
  ASSERT_TRUE(again->GetTA());
  EXPECT_TRUE(Tiene("GetTA", "TA V\u00e1lido")) << Texto();
  EXPECT_EQ(again->Auth.Token, fe->Auth.Token);
  EXPECT_EQ(Logins(s), 1);
}

// The base login plus one per case gives 1 + 4 = 5 logins across both servers and 5 entries in the
// cache. So a change of CUIT, environment, certificate or service must each produce a new ticket.
TEST_F(AgencyClientTest, EachCuitEnvironmentCertificateAndServiceHasItsOwnTicket) {
  test::StandIn s(pki.StandInFor());
  // The production environment is another agency.
  test::StandIn prod(pki.StandInFor());
  const fs::path carpeta = dir.path() / "programa";
  pki.MakeWsct2018(carpeta, kCuitEmpresa);
  auto base = Fe(s, company);
  ASSERT_TRUE(base->GetTA()) << Texto();

  const auto otro_cuit = pki.MakeCompany("otra", kOtroCuit, true, company.key);
  const auto otro_cert = pki.MakeCompany("empresa2", kCuitEmpresa, true, company.key);
  const struct {
    const char* name;
    std::function<bool()> login;
  } cases[] = {
      {"another CUIT", [&] { return Fe(s, otro_cuit, kOtroCuit)->GetTA(); }},
      {"the production environment",
       [&] {
         auto fe = Fe(s, company);
         // This case sets production URLs on the second server and turns test mode off, so its
         // login is counted by Logins(prod).
         fe->UrlWSAAProduccion = prod.base_url() + "/ws/services/LoginCms";
         fe->UrlWSFEProduccion = prod.base_url() + "/wsfev1/service.asmx";
         fe->SetModoPrueba(false);
         return fe->GetTA();
       }},
      {"another certificate", [&] { return Fe(s, otro_cert)->GetTA(); }},
      {"the tourism service",
       [&] {
         auto ct = Wsct(s, carpeta);
         // The tourism service's ticket of the company's own certificate, in production.
         ct->UrlWSAAProduccion = s.base_url() + "/ws/services/LoginCms";
         ct->UrlWSCTProduccion = s.base_url() + "/wsct/CTService";
         ct->SetModoPrueba(false);
         ct->Certificado = company.cert;
         ct->ClavePrivada = company.key;
         return ct->GetTA();
       }},
  };
  for (const auto& c : cases) {
    lineas.clear();
    EXPECT_TRUE(c.login()) << c.name << "\n" << Texto();
    EXPECT_TRUE(Tiene("GetTA", "Ticket\u00a0de\u00a0Acceso Correcto")) << c.name;
  }
  EXPECT_EQ(Logins(s) + Logins(prod), 5);
  std::ifstream in(cache);
  EXPECT_EQ(nlohmann::json::parse(in).size(), 5u);
}

// The ticket is written into the cache in the agency's date format, issued an hour ago and
// expiring in an hour, while the process runs in UTC. GetTA must reuse it without a login, and its
// expiry must come out between 55 and 61 minutes ahead. Misreading the zone offset would move that
// by whole hours.
TEST_F(AgencyClientTest, TicketWithAgencyOffsetIsValidForItsRealWindowUnderUtc) {
  test::StandIn s(pki.StandInFor());
  const test::ScopedTimeZone utc("UTC");
  auto fe = Fe(s, company);
  // Issued an hour ago, valid for one more hour, written on the agency's clock.
  helper::WSFE key(conn->Conexion(), {});
  key.CUIT = kCuitEmpresa;
  key.UrlWSAA = fe->WsaaURL;
  auto pair = helper::LoadX509KeyPair(company.cert, company.key);
  ASSERT_TRUE(pair);
  helper::LoginCmsReturn t;
  t.Header.GenerationTime = helper::AgencyDateTime(Clock::now() - std::chrono::hours(1));
  t.Header.ExpirationTime = helper::AgencyDateTime(Clock::now() + std::chrono::hours(1));
  t.Credentials.Token = "TOKEN-GUARDADO";
  t.Credentials.Sign = "SIGN-GUARDADO";
  nlohmann::ordered_json j;
  j[key.ClaveTA(pair->Certificate.get())] = helper::TicketToJson(t);
  // The cache file is replaced, so it holds only this one entry.
  std::ofstream(cache) << j.dump();

  ASSERT_TRUE(fe->GetTA()) << Texto();
  EXPECT_TRUE(Tiene("GetTA", "TA V\u00e1lido")) << Texto();
  EXPECT_EQ(fe->Auth.Token, "TOKEN-GUARDADO");
  EXPECT_EQ(Logins(s), 0);
  const auto left = fe->ExpirationTime - Clock::now();
  EXPECT_GT(left, std::chrono::minutes(55));
  EXPECT_LT(left, std::chrono::minutes(61));
}

TEST_F(AgencyClientTest, WsfeFailures) {
  {
    // With "dummy=down", GetServerStatus fails and logs the database server as ERROR.
    test::StandIn down(pki.StandInFor({"dummy=down"}));
    auto fe = Fe(down, company);
    EXPECT_FALSE(fe->GetServerStatus());
    EXPECT_TRUE(Tiene("GetServerStatus", "DbServer: ERROR")) << Texto();
  }
  test::StandIn s(pki.StandInFor({"delay=3"}));
  auto fe = Fe(s, company);
  ASSERT_TRUE(fe->GetTA()) << Texto();

  lineas.clear();
  EXPECT_EQ(fe->GetLastComp(1, 99), -1);
  EXPECT_TRUE(Tiene("GetLastComp", "Error al recuperar \u00faltimo n\u00famero de comprobante"))
      << Texto();

  lineas.clear();
  // With a 700 ms timeout, the late answer ends in -1 and a line starting with
  // ERROR_INTERNET_TIMEOUT.
  fe->Timeout = std::chrono::milliseconds(700);
  EXPECT_EQ(fe->GetLastComp(9903, 11), -1);  // the stand-in answers this point late
  EXPECT_TRUE(EmpiezaCon("GetLastComp", "ERROR_INTERNET_TIMEOUT:  TIMEOUT (")) << Texto();

  lineas.clear();
  // A token the server does not know makes GetMaxReg return -1.
  fe->Auth.Token = "otro";
  EXPECT_EQ(fe->GetMaxReg(), -1);
  EXPECT_TRUE(Tiene("GetMaxReg", "Error"));

  // A certificate that cannot be read fails the login with its line.
  lineas.clear();
  // The certificate path is replaced with a missing file, so GetTA now fails with an "Error: "
  // line.
  fe->Certificado = (dir.path() / "no-such.pem").string();
  EXPECT_FALSE(fe->GetTA());
  EXPECT_TRUE(EmpiezaCon("GetTA", "Error: ")) << Texto();
}

TEST_F(AgencyClientTest, TourismVoucherService) {
  // The wsct_last option seeds the last numbers the cases below expect for each point of sale and
  // type.
  test::StandIn s(
      pki.StandInFor({"wsct_last=3:195:41,3:197:99999999999999999999,4:196:5000000000"}));
  const fs::path carpeta = dir.path() / "programa";
  pki.MakeWsct2018(carpeta, kCuitEmpresa);
  auto ct = Wsct(s, carpeta);
  ct->Verbose = true;
  ASSERT_TRUE(ct->GetServerStatus()) << Texto();
  EXPECT_TRUE(Tiene("GetServerStatus", "AuthServer: OK"));
  ASSERT_TRUE(ct->GetTA()) << Texto();
  EXPECT_EQ(ct->Auth.cuitRepresentada, 20111111112);

  const struct {
    const char* name;
    int pto;
    int tipo;
    std::int64_t numero;
    const char* linea;  // start of the line logged, if any
  } cases[] = {
      {"last number", 3, 195, 41, nullptr},
      {"none issued yet", 3, 196, 0, nullptr},
      {"a number beyond 32 bits", 4, 196, 5000000000, nullptr},
      {"a number beyond 64 bits", 3, 197, -1, "Error: "},
      {"an error of the answer", 3, 10, -1,
       "Error al recuperar \u00faltimo n\u00famero de comprobante: 1001 "},
      {"point of sale 10000", 10000, 195, -1, "Punto de venta fuera de rango"},
      {"point of sale 0", 0, 195, -1, "Punto de venta fuera de rango"},
  };
  // -1 marks any failure and 0 means nothing issued yet. A number beyond 32 bits comes back intact
  // as int64, while one beyond 64 bits fails with an "Error: " line.
  for (const auto& c : cases) {
    lineas.clear();
    const int calls = Stats(s).value("wsct_calls", 0);
    EXPECT_EQ(ct->GetLastComp(c.pto, static_cast<std::uint8_t>(c.tipo)), c.numero) << c.name;
    if (c.linea) {
      EXPECT_TRUE(EmpiezaCon("GetLastComp", c.linea)) << c.name << "\n" << Texto();
    }
    // A point of sale outside 1–9999 is refused before any request, so the server's wsct_calls
    // count does not change.
    if (c.pto < 1 || c.pto > 9999) {
      EXPECT_EQ(Stats(s).value("wsct_calls", 0), calls) << c.name;
    }
  }

  // The request element is qualified, its children are not; the action names the operation.
  const auto last = Stats(s)["last_request"];
  const std::string body = last["body"];
  EXPECT_NE(
      body.find("<ns1:consultarUltimoComprobanteAutorizadoRequest "
                "xmlns:ns1=\"http://ar.gob.afip.wsct/CTService/\" xmlns=\"\"><authRequest><token>"),
      std::string::npos)
      << body;
  EXPECT_EQ(last["headers"]["SOAPAction"],
            "http://ar.gob.afip.wsct/CTService/consultarUltimoComprobanteAutorizado");

  // A token the service does not know is the agency's fault, reported as a failure.
  lineas.clear();
  // Errors the service returns, here for an unknown token, are logged as "Error: " followed by the
  // service's error code.
  ct->Auth.token = "otro";
  EXPECT_EQ(ct->GetLastComp(3, 195), -1);
  EXPECT_TRUE(EmpiezaCon("GetLastComp", "Error: [wscommon_002]")) << Texto();
  // So is a CUIT the ticket does not represent.
  auto again = Wsct(s, carpeta);
  ASSERT_TRUE(again->GetTA());
  // The second client finds the cached ticket and logs that no new one is needed, so Logins stays
  // at 1 below.
  EXPECT_TRUE(Tiene("GetTA", "TA guardado v\u00e1lido. No es necesario pedir nuevo"));
  again->Auth.cuitRepresentada = 30222222223;
  lineas.clear();
  EXPECT_EQ(again->GetLastComp(3, 195), -1);
  EXPECT_TRUE(EmpiezaCon("GetLastComp", "Error: [wscommon_007]")) << Texto();
  EXPECT_EQ(Logins(s), 1);
}

TEST_F(AgencyClientTest, TourismServiceDownOrWithoutTestFiles) {
  test::StandIn s(pki.StandInFor({"dummy=down"}));
  // The server is down and the program folder is empty. The status check fails, and GetTA fails
  // with an "Error: " line, since test mode has no files to sign with.
  auto ct = Wsct(s, dir.path() / "vacia");
  EXPECT_FALSE(ct->GetServerStatus());
  EXPECT_TRUE(Tiene("GetServerStatus", "DbServer: ERROR")) << Texto();
  EXPECT_FALSE(ct->GetTA());
  EXPECT_TRUE(EmpiezaCon("GetTA", "Error: ")) << Texto();
}

}  // namespace
}  // namespace ov::front
