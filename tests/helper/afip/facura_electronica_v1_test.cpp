/*
 * Tests WSFE, the electronic-invoice helper, in three stages: its pure mappings (voucher type,
 * receiver document, VAT condition, VAT rate code), SetParametros reading the WSFE_json setting of
 * row 1, and the login ticket and invoicing calls against a StandIn server started per test. The
 * AgencyTest fixture builds, in member order, a temporary folder, a test PKI inside it, one
 * company certificate, the demo database and a ticket-cache path in the folder, so every test
 * starts with no cache file. Company() stores settings pointing at a server and returns a WSFE
 * using that cache. Logins() reads the server's login counter, which proves whether a ticket was
 * reused or requested again.
 */
#include "helper/afip/facura_electronica_v1.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "helper/encoding.h"
#include "tests/support/afip_pki.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/standin.h"

namespace ov::helper {
namespace {

namespace fs = std::filesystem;

// The number's first letter picks the class in either case, and FC, DC or CC picks invoice, debit
// or credit note. For A these give 1, 2 and 3; B gives 6, 7 and 8; M gives 51, 52 and 53. With
// recibo set, the cases expect 4, 9, 15 and 54 for A, B, C and M. With credito set, A maps to
// 201–203, B to 206–208, C to 211–213, and both M and E invoices to 211. The last case shows that
// a lower-case "cc" is not read as CC and gives 1.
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
      {"C0001", "FC", false, false, 11}, {"M0001", "DC", false, false, 52},
      {"M0001", "FC", false, false, 51}, {"m0001", "CC", false, false, 53},
      {"M0001", "CC", false, true, 54},  {"M0001", "FC", true, false, 211},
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

// A CUIT with a valid check digit becomes type 80 with its hyphens dropped. An empty or all-zero
// document becomes 99 with number 0. Anything else is type 96. For example, "30-71234567-2"
// differs from the valid CUIT only in its last digit, so it yields 96 and 30712345672. Types 1 and
// 51 always use 80 even when 96 is stated, while a stated type is kept on 6 and 11.
TEST(DocumentoReceptor, NamesTheReceiverAsTheAgencyExpects) {
  const struct {
    int tipo, tipo_doc;
    const char* documento;
    int doc_tipo;
    std::int64_t doc_nro;
  } cases[] = {
      {6, 0, "30-71234567-1", 80, 30712345671},  // a valid CUIT is a CUIT
      {6, 0, "", 99, 0},                         // unidentified final consumer
      {6, 0, "00000000000", 99, 0},
      {6, 0, "30123456", 96, 30123456},           // anything else is a DNI
      {6, 0, "30-71234567-2", 96, 30712345672},   // wrong check digit
      {6, 96, "20-12345678-6", 96, 20123456786},  // a stated type stands on B
      {1, 96, "20-12345678-6", 80, 20123456786},  // class A always by CUIT
      {1, 0, "30-71234567-1", 80, 30712345671},
      {51, 0, "30-71234567-1", 80, 30712345671},
      {11, 86, "20123456786", 86, 20123456786},
  };
  for (const auto& c : cases) {
    const auto r = WSFE::DocumentoReceptor(c.tipo, c.tipo_doc, c.documento);
    EXPECT_EQ(r.DocTipo, c.doc_tipo) << c.tipo << " " << c.tipo_doc << " " << c.documento;
    EXPECT_EQ(r.DocNro, c.doc_nro) << c.tipo << " " << c.tipo_doc << " " << c.documento;
  }
}

// Condition 1 is admitted on A and M but not B, 5 on B and C but not A, 6 on A but not B, and 4 on
// B. Ids 0 and 99 are admitted nowhere. ClaseCbte maps a voucher type back to its letter, e.g. 208
// to 'B' and 53 to 'M'.
TEST(CondicionAdmitida, FollowsTheAgencysClassesOfEachCondition) {
  const struct {
    int id;
    char clase;
    bool admitida;
  } cases[] = {
      {1, 'A', true},  {1, 'B', false}, {1, 'M', true},   {5, 'B', true},
      {5, 'A', false}, {5, 'C', true},  {6, 'A', true},   {6, 'B', false},
      {4, 'B', true},  {0, 'B', false}, {99, 'C', false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WSFE::CondicionAdmitida(c.id, c.clase), c.admitida) << c.id << " " << c.clase;
  }
  EXPECT_EQ(WSFE::ClaseCbte(1), 'A');
  EXPECT_EQ(WSFE::ClaseCbte(208), 'B');
  EXPECT_EQ(WSFE::ClaseCbte(53), 'M');
  EXPECT_EQ(WSFE::ClaseCbte(15), 'C');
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

// Case is folded and trailing blanks dropped, but the letters must then match exactly. A leading
// blank, as in " RI", or an extra letter, as in "EXE", finds nothing.
TEST(GetCondicionIVAReceptor, MapsTheClientsCategoryToTheAgencysCondition) {
  const struct {
    const char* categoria;
    int id;
  } cases[] = {
      {"RI", 1},
      {"EX", 4},
      {"CF", 5},
      {"RS", 6},
      {"SNC", 7},
      // The database ignores case and trailing blanks, and so does the table.
      {"cf ", 5},
      {"Ri", 1},
      // Categories with no agency condition of their own are not guessed.
      {"INR", 0},
      {"EXE", 0},
      {"", 0},
      {"R", 0},
      {" RI", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WSFE::GetCondicionIVAReceptor(c.categoria), c.id) << "'" << c.categoria << "'";
  }
}

// A std::nullopt json stores a SQL NULL through the empty Value(); otherwise the text is stored as
// given.
void SetWsfeJson(ConnSQL& conn, const std::optional<std::string>& json) {
  conn.EjecutarSQL("update OVGateDB_Param set WSFE_json = ? where ID = 1",
                   {json ? Value(*json) : Value()});
}

// ModoPrueba true selects both test URLs, and OpcionTransmisionFC 1 becomes "ADC". CuitNumero
// drops the hyphens, turning "20-11111111-2" into 20111111112. Keys are matched whatever their
// case ("CLAVEPRIVADA" fills ClavePrivada).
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

  // Without ModoPrueba the production URLs apply, and UrlWSFEProduccion replaces only the WSFE one
  // while WSAA keeps the production constant. Option 2 becomes "", and strict TLS is off by
  // default.
  SetWsfeJson(*conn, R"({"Origen":"o","CUIT":"20111111112","OpcionTransmisionFC":2,
                         "UrlWSFEProduccion":"https://127.0.0.1:1/wsfev1/service.asmx"})");
  WSFE p(*conn, "OVGateDB_Param");
  ASSERT_TRUE(p.SetParametros());
  EXPECT_EQ(p.OpcionTransmisionFC, "");
  EXPECT_EQ(p.UrlWSAA, kUrlWSAAProduccion);
  EXPECT_EQ(p.UrlWSFE, "https://127.0.0.1:1/wsfev1/service.asmx");
  EXPECT_FALSE(p.TLSEstrictoProduccion);

  // The lower-case key "tlsEstrictoProduccion" still sets TLSEstrictoProduccion.
  SetWsfeJson(*conn, R"({"Origen":"o","CUIT":"20111111112","tlsEstrictoProduccion":true})");
  WSFE strict(*conn, "OVGateDB_Param");
  ASSERT_TRUE(strict.SetParametros());
  EXPECT_TRUE(strict.TLSEstrictoProduccion);
}

// A NULL setting and a missing table both log "Error Tabla:" with the query. Members of the wrong
// JSON type log "Error JSON: ", and malformed text is logged after that prefix. A CUIT with no
// digits or only zeros and an empty Origen fail without logging anything.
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
      {"strict TLS as text", R"({"Origen":"o","CUIT":"20111111112","TLSEstrictoProduccion":"S"})",
       "OVGateDB_Param", "Error JSON: "},
      {"not json", "{Origen", "OVGateDB_Param", "Error JSON: {Origen"},
      {"CUIT without digits", R"({"Origen":"o","CUIT":"abc"})", "OVGateDB_Param", ""},
      {"CUIT of zeros", R"({"Origen":"o","CUIT":"00-000"})", "OVGateDB_Param", ""},
      {"empty Origen", R"({"Origen":"","CUIT":"20111111112"})", "OVGateDB_Param", ""},
  };
  for (const auto& c : cases) {
    SetWsfeJson(*conn, c.json);
    // Capture starts after the setting is written, so only the WSFE constructor and SetParametros
    // are heard.
    test::LogCapture log;
    WSFE w(*conn, c.table);
    EXPECT_FALSE(w.SetParametros()) << c.name;
    // An empty expected text requires a silent log; otherwise the text only has to appear
    // somewhere in it.
    if (std::string(c.log).empty()) {
      EXPECT_EQ(log.text(), "") << c.name;
    } else {
      EXPECT_NE(log.text().find(c.log), std::string::npos) << c.name << ": " << log.text();
    }
  }
}

// ---- access ticket and WSFEv1 against the stand-in ------------------------------------------

constexpr const char* kCuitA = "20111111112";
// Two CUITs so that tests can tell the tickets of two companies apart.
constexpr const char* kCuitB = "30222222223";

class AgencyTest : public ::testing::Test {
 protected:
  test::TempDir dir;
  test::AfipPki pki{dir.path()};
  test::CompanyCert company = pki.MakeCompany("empresa", kCuitA);
  test::DemoDb db;
  std::unique_ptr<ConnSQL> conn = db.Open();
  // The ticket cache lives in the test's temporary folder, so no test sees another's tickets.
  std::string cache = (dir.path() / "ta.json").string();

  // A WSFE of the demo company with these settings, its cache in the test's folder.
  std::unique_ptr<WSFE> Company(const test::StandIn& s, const test::CompanyCert& c,
                                const std::string& cuit) {
    // The settings from WsfeJsonFor name the certificate, the CUIT and the server's base URL.
    // PathTA and Timeout are set after SetParametros, so they override whatever it chose.
    SetWsfeJson(*conn, test::WsfeJsonFor(pki, c, cuit, s.base_url()));
    auto w = std::make_unique<WSFE>(*conn, "OVGateDB_Param");
    EXPECT_TRUE(w->SetParametros());
    w->PathTA = cache;
    w->Timeout = std::chrono::milliseconds(5000);
    return w;
  }
  // Asks the server's stats page over HTTPS, trusting the test PKI, and returns its "logins"
  // count.
  int Logins(const test::StandIn& s) const {
    return nlohmann::json::parse(test::HttpsGet(pki, s.base_url() + "/standin/stats"))["logins"];
  }
  // Reads the cache file as JSON. nlohmann::json::parse throws when the file is missing or not
  // valid JSON.
  nlohmann::json Cache() const {
    std::ifstream in(cache);
    return nlohmann::json::parse(in);
  }
};

// The first GetTA logs in and writes the cache with mode 0600. The file holds one entry keyed
// "CUIT|WSAA URL|…" that keeps the answer's XMLName.Local. A second call returns the same token
// without a second login and logs "TA Válido", and neither the token nor the sign ever reaches the
// log.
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

TEST_F(AgencyTest, LoginAnswerInTheEndpointsNamespaceIsRead) {
  // The wsaa_ns=endpoint option makes the server answer in the endpoint's namespace; token and
  // sign must still be read.
  test::StandIn s(pki.StandInFor({"wsaa_ns=endpoint"}));
  auto w = Company(s, company, kCuitA);
  auto ta = w->GetTA();
  ASSERT_TRUE(ta.ok()) << ta.error();
  EXPECT_FALSE(ta->Credentials.Token.empty());
  EXPECT_FALSE(ta->Credentials.Sign.empty());
}

TEST_F(AgencyTest, ForgottenTicketIsReplacedAtTheNextLogin) {
  test::StandIn s(pki.StandInFor());
  auto w = Company(s, company, kCuitA);
  auto first = w->GetTA();
  ASSERT_TRUE(first.ok()) << first.error();
  // The agency ends it; asking again would be refused while it was valid there.
  test::HttpsPost(pki, s.base_url() + "/standin/expire", "");
  // OlvidarTA leaves the cache file with zero entries, so the next GetTA has to log in again and
  // gets a new token.
  w->OlvidarTA();
  EXPECT_EQ(Cache().size(), 0u);
  auto second = w->GetTA();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(second->Credentials.Token, first->Credentials.Token);
  EXPECT_EQ(Logins(s), 2);
}

// Each case stores a crafted ticket under ClaveTA and checks whether GetTA returns it. A ticket is
// reused only with a non-empty token and a zoned expiration beyond a margin. An expiration two
// minutes away is not reused, and a generation two minutes ahead is accepted but thirty minutes
// ahead is not. Two of the eight cases are reused, hence six logins. After each call the cache
// entry holds whichever token was returned.
TEST_F(AgencyTest, CachedTicketIsReusedOnlyWhileValidAndComplete) {
  test::StandIn s(pki.StandInFor());
  const auto now = std::chrono::system_clock::now();
  const auto in = [&](std::chrono::seconds d) { return AgencyDateTime(now + d); };
  using std::chrono::minutes;
  const struct {
    const char* name;
    std::string generation;
    std::string expiration;
    const char* token;
    bool reused;
  } cases[] = {
      {"valid", "2020-01-01T00:00:00-03:00", "2199-01-01T00:00:00-03:00", "OLD", true},
      {"expired", "2020-01-01T00:00:00-03:00", "2021-01-01T00:00:00.5-03:00", "OLD", false},
      {"expiration without zone", "2020-01-01T00:00:00-03:00", "2199-01-01T00:00:00", "OLD", false},
      {"not yet generated", "2199-01-01T00:00:00Z", "2199-01-02T00:00:00Z", "OLD", false},
      {"empty token", "2020-01-01T00:00:00-03:00", "2199-01-01T00:00:00-03:00", "", false},
      // The agency's clock may run a little ahead of ours.
      {"expires inside the margin", in(-minutes(60)), in(minutes(2)), "OLD", false},
      {"issued by a clock ahead of ours", in(minutes(2)), in(minutes(12 * 60)), "OLD", true},
      {"issued far in our future", in(minutes(30)), in(minutes(12 * 60)), "OLD", false},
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
  EXPECT_EQ(Logins(s), 6);
}

// Two CUITs yield two tokens, two cache entries and two logins, and a's later call reuses its own
// ticket. The server then rejects a's ticket presented with b's CUIT. Finally, turning ModoPrueba
// off and calling SetTestMode changes ClaveTA, so test and production tickets never share a key.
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
    // True only when the call succeeded, the result is present and it carries no Errors.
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

// The certificate's fingerprint names the ticket and is kept between calls: a renewed
// certificate in the same file must still sign in again, and a key gone from disk still fails.
TEST_F(AgencyTest, ARenewedCertificateInTheSameFileSignsInAgain) {
  test::StandIn s(pki.StandInFor());
  const auto mine = pki.MakeCompany("renovada", kCuitA, true);
  auto w = Company(s, mine, kCuitA);
  auto first = w->GetTA();
  ASSERT_TRUE(first.ok()) << first.error();
  auto again = w->GetTA();
  ASSERT_TRUE(again.ok()) << again.error();
  EXPECT_EQ(again->Credentials.Token, first->Credentials.Token);
  EXPECT_EQ(Logins(s), 1);

  // The renewed certificate shares the old key and is copied beside the file, then renamed over
  // it. GetTA must notice the new fingerprint, log in again and add a second cache entry next to
  // the first.
  const auto renewed = pki.MakeCompany("renovada-2", kCuitA, true, mine.key);
  const std::string swap = mine.cert + ".new";
  std::filesystem::copy_file(renewed.cert, swap);
  std::filesystem::rename(swap, mine.cert);
  auto after = w->GetTA();
  ASSERT_TRUE(after.ok()) << after.error();
  EXPECT_NE(after->Credentials.Token, first->Credentials.Token);
  EXPECT_EQ(Logins(s), 2);
  EXPECT_EQ(Cache().size(), 2u);

  // With the key file gone GetTA fails before reaching the server, so the login count stays at 2.
  std::filesystem::remove(mine.key);
  EXPECT_FALSE(w->GetTA().ok());
  EXPECT_EQ(Logins(s), 2);
}

// The cache stays in memory and the file is read again only once another writer (the front end)
// has changed it.
TEST_F(AgencyTest, TheCacheFileIsReadAgainOnlyWhenItChanged) {
  test::StandIn s(pki.StandInFor());
  auto w = Company(s, company, kCuitA);
  auto first = w->GetTA();
  ASSERT_TRUE(first.ok()) << first.error();
  // The lambda builds a one-entry cache holding the first ticket with a chosen token, written to
  // the given path.
  const std::string key = Cache().begin().key();
  const auto write = [&](const std::string& token, const std::string& path) {
    LoginCmsReturn t = *first;
    t.Credentials.Token = token;
    nlohmann::ordered_json file;
    file[key] = TicketToJson(t);
    std::ofstream(path) << file.dump(1);
  };

  // Replaced as the front end replaces it: another file renamed over it.
  write("FRONT", cache + ".new");
  fs::rename(cache + ".new", cache);
  auto replaced = w->GetTA();
  ASSERT_TRUE(replaced.ok()) << replaced.error();
  EXPECT_EQ(replaced->Credentials.Token, "FRONT");

  // Bytes changed under the same inode, size and modification time are not read.
  struct stat before {};
  ASSERT_EQ(::stat(cache.c_str(), &before), 0);
  write("FRONX", cache);
  // The previous access and modification times are restored after the in-place write. "FRONX" has
  // the same length as "FRONT", so the size matches too and only the bytes differ.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, cache.c_str(), times, 0), 0);
  auto kept = w->GetTA();
  ASSERT_TRUE(kept.ok()) << kept.error();
  EXPECT_EQ(kept->Credentials.Token, "FRONT");
  EXPECT_EQ(Logins(s), 1);
}

// Four WSFE objects share one cache path and call GetTA on separate threads. They must all end
// with the same token after a single login. A failing thread records "failed: " and its error, so
// any mismatch shows the cause.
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
  // The server rejects this certificate as not issued by a trusted CA.
  const auto stranger = pki.MakeCompany("extrana", kCuitA, false, company.key);
  auto w = Company(s, stranger, kCuitA);
  test::LogCapture log;
  auto t = w->GetTA();
  ASSERT_FALSE(t.ok());
  // The server's text reaches the caller as is and the log with a "Service Error: " prefix, and no
  // cache file is created.
  EXPECT_EQ(t.error(), "Certificado no emitido por AC de confianza");
  EXPECT_NE(log.text().find("Service Error: Certificado no emitido por AC de confianza"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(cache));
}

TEST_F(AgencyTest, UnreadableCacheCountsAsEmpty) {
  test::StandIn s(pki.StandInFor());
  // A truncated cache is treated as empty: the login succeeds and rewrites the file with one
  // entry.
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
  // One server serves every case. The test expects its delay mode to outlast the 1000 ms Timeout
  // set below.
  test::StandIn s(pki.StandInFor({"delay=3"}));
  for (const auto& c : cases) {
    // A new WSFE per case, because the mode is appended to its UrlWSAA.
    auto w = Company(s, company, kCuitA);
    w->UrlWSAA += std::string("?mode=") + c.mode;
    w->Timeout = std::chrono::milliseconds(1000);
    auto t = w->GetTA();
    ASSERT_FALSE(t.ok()) << c.mode;
    EXPECT_NE(t.error().find(c.error), std::string::npos) << c.mode << ": " << t.error();
    EXPECT_FALSE(fs::exists(cache)) << c.mode;
  }
}

// Point of sale 3, type 6: the last number starts at 0, and a voucher of 1000 net plus 210 VAT
// (1210) is authorised. Its CAE has 14 characters and expires 20240315, ten days after its date of
// 20240305, after which the last number is 1.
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
  // Every request carries one detail for receiver DNI 30111222, with the header's first value
  // taken from cant_reg so that a wrong count can be sent.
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
    d.CondicionIVAReceptorId = WSFE::GetCondicionIVAReceptor("CF");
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

  // Wrong number, wrong total and a wrong count: the count and the number come back in the
  // result's Errors, as the agency sends them, the total in the detail's observations.
  auto refused = request(5, 1300, 2);
  ASSERT_TRUE(refused.ok()) << refused.error();
  const auto& res = *refused->FECAESolicitarResult;
  EXPECT_EQ(res.FeCabResp->Resultado, "R");
  ASSERT_TRUE(res.Errors);
  ASSERT_EQ(res.Errors->size(), 2u);
  EXPECT_EQ(res.Errors->at(0).Code, 10001);
  EXPECT_EQ(res.Errors->at(1).Code, 10016);
  const auto& bad = res.FeDetResp->at(0);
  EXPECT_EQ(bad.Resultado, "R");
  EXPECT_EQ(bad.CAE, "");
  ASSERT_TRUE(bad.Observaciones);
  ASSERT_EQ(bad.Observaciones->size(), 1u);
  EXPECT_EQ(bad.Observaciones->at(0).Code, 10048);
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
  // Voucher 1 comes back with the CAE given at authorisation and condition 5, the "CF" code the
  // request sent. Voucher 2 was never authorised, so it has no ResultGet and error 602.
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
  EXPECT_EQ(found.ResultGet->CondicionIVAReceptorId, 5);
  const auto missing = consult(2);
  EXPECT_FALSE(missing.ResultGet);
  ASSERT_TRUE(missing.Errors);
  EXPECT_EQ(missing.Errors->at(0).Code, 602);

  // A refusal forced by the caller: two header errors and one observation on a valid voucher.
  SOAPClient rejecting = w->ClienteWSFE();
  // Only this copy of the client carries the mode. Number 2 is the correct next number, so the
  // refusal comes from the mode alone.
  rejecting.url += "?mode=reject";
  ws = NewServiceSoap(rejecting);
  auto forced = request(2, 1210, 1);
  ASSERT_TRUE(forced.ok()) << forced.error();
  const auto& f = *forced->FECAESolicitarResult;
  EXPECT_EQ(f.FeCabResp->Resultado, "R");
  EXPECT_EQ(f.Errors->size(), 2u);
  EXPECT_EQ(f.FeDetResp->at(0).Observaciones->size(), 1u);
}

// For each class filter, the empty one meaning all, the server's list must equal
// CondicionesIvaReceptor filtered by Cmp_Clase. Both are compared in order as "Id Desc Cmp_Clase"
// strings.
TEST_F(AgencyTest, VatConditionTableIsTheOneTheAgencyLists) {
  test::StandIn s(pki.StandInFor());
  auto w = Company(s, company, kCuitA);
  auto ta = w->GetTA();
  ASSERT_TRUE(ta.ok()) << ta.error();
  auto ws = NewServiceSoap(w->ClienteWSFE());
  for (const std::string clase : {"", "A", "B", "C"}) {
    FEParamGetCondicionIvaReceptor req;
    req.Auth = FEAuthRequest{ta->Credentials.Token, ta->Credentials.Sign, w->CuitNumero()};
    req.ClaseCmp = clase;
    auto r = ws.FEParamGetCondicionIvaReceptor(req);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r->FEParamGetCondicionIvaReceptorResult &&
                r->FEParamGetCondicionIvaReceptorResult->ResultGet)
        << clase;
    const auto& listed = *r->FEParamGetCondicionIvaReceptorResult->ResultGet;
    std::vector<std::string> ours, theirs;
    for (const auto& c : CondicionesIvaReceptor()) {
      if (clase.empty() || c.Cmp_Clase.find(clase) != std::string_view::npos) {
        ours.push_back(std::to_string(c.Id) + " " + std::string(c.Desc) + " " +
                       std::string(c.Cmp_Clase));
      }
    }
    for (const auto& c : listed)
      theirs.push_back(std::to_string(c.Id) + " " + c.Desc + " " + c.Cmp_Clase);
    EXPECT_EQ(ours, theirs) << "class '" << clase << "'";
  }
}

// Raw envelopes let the test vary Auth's namespace. In the operation's default namespace it is
// accepted, while xmlns="" or another namespace is answered with error 600. The response still
// decodes in every case.
TEST_F(AgencyTest, MembersOutsideTheServicesNamespaceCountAsAbsent) {
  test::StandIn s(pki.StandInFor());
  auto w = Company(s, company, kCuitA);
  auto ta = w->GetTA();
  ASSERT_TRUE(ta.ok()) << ta.error();
  const std::string fe(kWsfeNs);
  const std::string auth = "<Token>" + soap::Escape(ta->Credentials.Token) + "</Token><Sign>" +
                           soap::Escape(ta->Credentials.Sign) + "</Sign><Cuit>" + kCuitA +
                           "</Cuit></Auth>";
  const struct {
    const char* name;
    std::string auth_open;
    bool refused;
  } cases[] = {
      {"in the namespace", "<Auth>", false},
      {"unqualified", "<Auth xmlns=\"\">", true},
      {"another namespace", "<x:Auth xmlns:x=\"urn:other\">", true},
  };
  for (const auto& c : cases) {
    std::string op = "<FECompUltimoAutorizado xmlns=\"" + fe + "\">" + c.auth_open + auth +
                     "<PtoVta>1</PtoVta><CbteTipo>6</CbteTipo></FECompUltimoAutorizado>";
    // The prefixed opening tag needs a matching close, so the 7 characters of "</Auth>" become
    // "</x:Auth>".
    if (c.auth_open.starts_with("<x:")) op.replace(op.find("</Auth>"), 7, "</x:Auth>");
    FECompUltimoAutorizadoResponse r;
    SOAPClient client = w->ClienteWSFE();
    const Status st = client.CallRaw(fe + "FECompUltimoAutorizado", op,
                                     [&r](pugi::xml_node n) { return soap::DecodeRoot(n, r); });
    ASSERT_TRUE(st.ok()) << c.name << ": " << st.message();
    ASSERT_TRUE(r.FECompUltimoAutorizadoResult) << c.name;
    const auto& errors = r.FECompUltimoAutorizadoResult->Errors;
    EXPECT_EQ(errors.has_value(), c.refused) << c.name;
    if (errors) {
      EXPECT_EQ(errors->at(0).Code, 600) << c.name;
    }
  }
}

// The server runs in its own zone while the host zone changes per case. Each case uses a fresh
// certificate, hence three logins, and its ticket is reused at once.
TEST_F(AgencyTest, LoginWorksWhateverTheHostsZone) {
  // The agency runs in a zone of its own; the stand-in, here, in yet another one.
  auto options = pki.StandInFor();
  options.env.push_back("TZ=Pacific/Kiritimati");
  test::StandIn s(options);
  int n = 0;
  for (const char* zone : {"UTC", "America/Argentina/Buenos_Aires", "Asia/Tokyo"}) {
    const test::ScopedTimeZone tz(zone);
    const auto cert = pki.MakeCompany("zona" + std::to_string(n++), kCuitA, true, company.key);
    auto w = Company(s, cert, kCuitA);
    auto t = w->GetTA();
    ASSERT_TRUE(t.ok()) << zone << ": " << t.error();
    EXPECT_FALSE(t->Credentials.Token.empty()) << zone;
    // The ticket's own times carry the agency's offset, and it is reused at once.
    EXPECT_TRUE(t->Header.GenerationTime.ends_with("-03:00")) << t->Header.GenerationTime;
    auto again = w->GetTA();
    ASSERT_TRUE(again.ok()) << zone << ": " << again.error();
    EXPECT_EQ(again->Credentials.Token, t->Credentials.Token) << zone;
  }
  EXPECT_EQ(Logins(s), 3);
}

TEST_F(AgencyTest, AgencyJudgesTheRequestTimesOnItsOwnClock) {
  auto options = pki.StandInFor();
  options.env.push_back("TZ=UTC");
  test::StandIn s(options);
  auto pair = LoadX509KeyPair(company.cert, company.key);
  ASSERT_TRUE(pair.ok()) << pair.error();
  using std::chrono::hours;
  using std::chrono::minutes;
  const auto now = std::chrono::system_clock::now();
  // What a host on UTC wrote before: its wall clock, without a zone.
  const auto naive_utc = [](std::chrono::system_clock::time_point t) {
    std::string text = AgencyDateTime(t + hours(3));
    return text.substr(0, text.size() - 6);
  };
  const struct {
    const char* name;
    std::string generation, expiration;
    const char* fault;  // nullptr: a ticket
  } cases[] = {
      {"naive host time three hours ahead", naive_utc(now - hours(1)), naive_utc(now + hours(12)),
       "generationTime"},
      {"ahead beyond the skew", AgencyDateTime(now + minutes(20)), AgencyDateTime(now + hours(12)),
       "generationTime"},
      {"agency's offset", AgencyDateTime(now - hours(1)), AgencyDateTime(now + hours(12)), nullptr},
  };
  // Each request is built, signed with the company's key and sent to LoginCms directly, bypassing
  // GetTA. The naive time and a generation twenty minutes ahead are faulted on "generationTime",
  // while a proper offset one hour back gets a ticket.
  for (const auto& c : cases) {
    LoginTicketRequest request;
    request.GenerationTime = c.generation;
    request.ExpirationTime = c.expiration;
    auto der =
        SignAttached(EncodeLoginTicketRequest(request), pair->Certificate.get(), pair->Key.get());
    ASSERT_TRUE(der.ok()) << der.error();
    SOAPClient client = NewSOAPClient(s.base_url() + "/ws/services/LoginCms", TLSConfig{pki.ca});
    auto answer = NewLoginCMS(client).LoginCms(LoginCms{EncodeBase64(*der)});
    if (c.fault) {
      ASSERT_FALSE(answer.ok()) << c.name;
      EXPECT_NE(answer.error().find(c.fault), std::string::npos)
          << c.name << ": " << answer.error();
    } else {
      ASSERT_TRUE(answer.ok()) << c.name << ": " << answer.error();
      auto ticket = DecodeLoginTicketResponse(answer->loginCmsReturn);
      ASSERT_TRUE(ticket.ok()) << ticket.error();
      EXPECT_FALSE(ticket->Credentials.Token.empty());
    }
  }
}

TEST_F(AgencyTest, SecondLoginInsideTheTicketsWindowIsRefused) {
  test::StandIn s(pki.StandInFor());
  auto w = Company(s, company, kCuitA);
  ASSERT_TRUE(w->GetTA().ok());
  // Another process with a cache of its own: the agency still holds the first ticket.
  w->PathTA = (dir.path() / "otro-ta.json").string();
  auto second = w->GetTA();
  ASSERT_FALSE(second.ok());
  EXPECT_NE(second.error().find("El CEE ya posee un TA valido"), std::string::npos)
      << second.error();
  EXPECT_FALSE(fs::exists(w->PathTA));
}

// `openssl s_server` offering only Diffie-Hellman with 1024-bit parameters over TLS 1.2, as the
// agency's production WSFEv1 host does; it answers `answer` to every envelope it receives.
class WeakDhServer {
 public:
  // reply_ is a complete HTTP response whose Content-Length is the answer's size. Start runs up to
  // three times until ready_ is set, and a final failure is reported with the server's collected
  // output.
  WeakDhServer(const fs::path& dir, const test::CompanyCert& cert, const std::string& answer)
      : reply_("HTTP/1.1 200 OK\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: " +
               std::to_string(answer.size()) + "\r\nConnection: close\r\n\r\n" + answer) {
    const std::string dh = (dir / "dh1024.pem").string();
    if (!test::Run("openssl dhparam -out '" + dh + "' 1024")) return;
    for (int attempt = 0; attempt < 3 && !ready_; ++attempt) Start(cert, dh);
    if (!ready_) ADD_FAILURE() << "openssl s_server did not start: " << output_;
  }
  ~WeakDhServer() { Stop(); }

  // Uses the port of the latest Start.
  std::string url() const {
    return "https://127.0.0.1:" + std::to_string(port_) + "/wsfev1/service.asmx";
  }

 private:
  // Stop comes first so a retry never leaves an earlier process or reader behind. The child reads
  // its stdin from `in` and writes stdout and stderr to `out`. dup2 clears close-on-exec on
  // descriptors 0 to 2. The parent closes the child's ends so Read sees end of file once the
  // server exits, then waits up to 10 s for ready_ or ended_.
  void Start(const test::CompanyCert& cert, const std::string& dh) {
    Stop();
    port_ = test::FreePort();
    const std::vector<std::string> args = {
        "openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_), "-cert", cert.cert,
        "-key", cert.key, "-dhparam", dh, "-cipher",
        // The server's own side must be let to use the small group.
        "DHE-RSA-AES128-GCM-SHA256:@SECLEVEL=0", "-no_tls1_3"};
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0) return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
      ::close(in[0]);
      ::close(in[1]);
      return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(out[1], 2);
      ::execvp(argv[0], argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    to_server_ = in[1];
    const int from_server = out[0];
    reader_ = std::thread([this, from_server] { Read(from_server); });
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, std::chrono::seconds(10), [this] { return ready_ || ended_; });
  }

  // Echoed requests arrive on the server's output; each complete envelope gets the answer.
  void Read(int fd) {
    char buf[4096];
    std::size_t answered = 0;
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      std::lock_guard lock(mutex_);
      output_.append(buf, static_cast<std::size_t>(n));
      if (!ready_ && output_.find("ACCEPT") != std::string::npos) ready_ = true;
      std::size_t envelopes = 0;
      // Advancing p past each match counts every occurrence once.
      for (std::size_t p = 0; (p = output_.find("</Envelope>", p)) != std::string::npos; ++p)
        ++envelopes;
      for (; answered < envelopes; ++answered) {
        // A failed write leaves the rest unanswered until the next read.
        if (::write(to_server_, reply_.data(), reply_.size()) < 0) break;
      }
      changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    ended_ = true;
    changed_.notify_all();
  }

  // The process is ended and reaped before the reader is joined, because the reader only returns
  // at end of file. ended_ is cleared so the next Start waits afresh.
  void Stop() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (reader_.joinable()) reader_.join();
    if (to_server_ >= 0) ::close(to_server_);
    to_server_ = -1;
    ended_ = false;
  }

  std::string reply_;
  pid_t pid_ = -1;
  int port_ = 0;
  int to_server_ = -1;
  std::thread reader_;
  // Guards output_, ready_ and ended_, which the reader thread and Start share.
  std::mutex mutex_;
  std::condition_variable changed_;
  std::string output_;
  bool ready_ = false, ended_ = false;
};

// The server always answers last number 41, and both WSFE URLs point at it, so only the client's
// settings decide. Only the production handle without strict TLS accepts the 1024-bit group. The
// default, test-mode and strict handles fail with "dh key too small", and without CertificadosCA
// the production handle still fails on the certificate.
TEST_F(AgencyTest, ProductionHandleAcceptsTheAgencysWeakDiffieHellman) {
  const std::string answer =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope "
      "xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
      "<FECompUltimoAutorizadoResponse xmlns=\"http://ar.gov.afip.dif.FEV1/\">"
      "<FECompUltimoAutorizadoResult><PtoVta>3</PtoVta><CbteTipo>6</CbteTipo><CbteNro>41</CbteNro>"
      "</FECompUltimoAutorizadoResult></FECompUltimoAutorizadoResponse></soap:Body>"
      "</soap:Envelope>";
  WeakDhServer server(dir.path(), pki.MakeRsaServer("weakdh"), answer);
  const auto settings = [&](bool prueba, bool strict, bool trusted) {
    nlohmann::json j = {{"Origen", "Demo"},
                        {"CUIT", kCuitA},
                        {"ModoPrueba", prueba},
                        {"TLSEstrictoProduccion", strict},
                        {"UrlWSFEProduccion", server.url()},
                        {"UrlWSFEPrueba", server.url()}};
    if (trusted) j["CertificadosCA"] = pki.ca;
    SetWsfeJson(*conn, j.dump());
    WSFE w(*conn, "OVGateDB_Param");
    EXPECT_TRUE(w.SetParametros());
    w.Timeout = std::chrono::milliseconds(5000);
    return w.ClienteWSFE();
  };
  const struct {
    const char* name;
    SOAPClient client;
    const char* error;  // nullptr: the answer arrives
  } cases[] = {
      {"default handle", NewSOAPClient(server.url(), TLSConfig{pki.ca}), "dh key too small"},
      {"production handle", settings(false, false, true), nullptr},
      {"test-mode handle", settings(true, false, true), "dh key too small"},
      {"production handle, strict setting", settings(false, true, true), "dh key too small"},
      // The lower level keeps the certificate check.
      {"production handle, untrusted server", settings(false, false, false), "certificate"},
  };
  for (const auto& c : cases) {
    FECompUltimoAutorizado req;
    req.Auth = FEAuthRequest{"t", "s", 20111111112};
    req.PtoVta = 3;
    req.CbteTipo = 6;
    auto r = NewServiceSoap(c.client).FECompUltimoAutorizado(req);
    if (c.error) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_NE(r.error().find(c.error), std::string::npos) << c.name << ": " << r.error();
    } else {
      ASSERT_TRUE(r.ok()) << c.name << ": " << r.error();
      ASSERT_TRUE(r->FECompUltimoAutorizadoResult) << c.name;
      EXPECT_EQ(r->FECompUltimoAutorizadoResult->CbteNro, 41) << c.name;
    }
  }
}

// Under UTC on point of sale 4, 826446.28 net plus 173553.72 VAT makes 1000000.00. All three
// requests use number 1, which stays next while the first two are refused.
TEST_F(AgencyTest, MillionPesoVoucherUnderUtcIsAuthorisedOnlyWithTheVatCondition) {
  const test::ScopedTimeZone utc("UTC");
  test::StandIn s(pki.StandInFor());
  auto w = Company(s, company, kCuitA);
  auto ta = w->GetTA();
  ASSERT_TRUE(ta.ok()) << ta.error();
  auto ws = NewServiceSoap(w->ClienteWSFE());
  const auto request = [&](std::int64_t numero, int condicion) {
    FECAESolicitar req;
    req.Auth = FEAuthRequest{ta->Credentials.Token, ta->Credentials.Sign, w->CuitNumero()};
    auto& cae = req.FeCAEReq.emplace();
    cae.FeCabReq = FECAECabRequest{1, 4, 6};
    FECAEDetRequest d;
    d.Concepto = 1;
    d.DocTipo = 99;
    d.CbteDesde = d.CbteHasta = numero;
    d.CbteFch = "20261214";
    d.ImpNeto = 826446.28;
    d.ImpIVA = 173553.72;
    d.ImpTotal = d.ImpNeto + d.ImpIVA;
    d.MonId = "PES";
    d.MonCotiz = 1;
    d.CondicionIVAReceptorId = condicion;
    d.Iva = std::vector<AlicIva>{{5, d.ImpNeto, d.ImpIVA}};
    cae.FeDetReq = std::vector<FECAEDetRequest>{d};
    auto r = ws.FECAESolicitar(req);
    EXPECT_TRUE(r.ok()) << r.error();
    return r.ok() && r->FECAESolicitarResult ? *r->FECAESolicitarResult : FECAEResponse{};
  };
  const auto body = [&] {
    const auto stats = nlohmann::json::parse(test::HttpsGet(pki, s.base_url() + "/standin/stats"));
    // The body of the last request the server received, read from its stats page.
    return stats["last_request"]["body"].get<std::string>();
  };

  // Condition 0 is left out of the sent body entirely, and the server refuses with observation
  // 10246.
  const auto without = request(1, 0);
  ASSERT_TRUE(without.FeDetResp && without.FeCabResp);
  EXPECT_EQ(without.FeCabResp->Resultado, "R");
  const auto& refused = without.FeDetResp->at(0);
  EXPECT_EQ(refused.CAE, "");
  ASSERT_TRUE(refused.Observaciones);
  EXPECT_EQ(refused.Observaciones->at(0).Code, 10246);
  EXPECT_EQ(body().find("CondicionIVAReceptorId"), std::string::npos);

  // A responsable inscripto does not fit a B voucher.
  const auto unfit = request(1, WSFE::GetCondicionIVAReceptor("RI"));
  ASSERT_TRUE(unfit.FeDetResp);
  EXPECT_EQ(unfit.FeDetResp->at(0).Resultado, "R");
  ASSERT_TRUE(unfit.FeDetResp->at(0).Observaciones);
  EXPECT_EQ(unfit.FeDetResp->at(0).Observaciones->at(0).Code, 10243);

  const auto ok = request(1, WSFE::GetCondicionIVAReceptor("CF"));
  ASSERT_TRUE(ok.FeDetResp && ok.FeCabResp);
  EXPECT_EQ(ok.FeCabResp->Resultado, "A");
  EXPECT_EQ(ok.FeDetResp->at(0).CAE.size(), 14u);
  EXPECT_FALSE(ok.Errors);
  // The total is sent with two decimals as "1000000.00", and condition 5 is present in the body.
  const std::string sent = body();
  EXPECT_NE(sent.find("<ImpTotal>1000000.00</ImpTotal>"), std::string::npos) << sent;
  EXPECT_NE(sent.find("<ImpNeto>826446.28</ImpNeto>"), std::string::npos) << sent;
  EXPECT_NE(sent.find("<CondicionIVAReceptorId>5</CondicionIVAReceptorId>"), std::string::npos);
}

}  // namespace
}  // namespace ov::helper
