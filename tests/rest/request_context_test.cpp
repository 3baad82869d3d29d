// The request contexts over real HTTP on the demo store, with the ERP web API stand-in: the
// login checks, the company connection, the device check, paging headers and error replies.
#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "helper/encoding.h"
#include "service/config/config.h"
#include "service/http/json_reply.h"
#include "service/rest/regdevice.h"
#include "service/rest/rest_base.h"
#include "service/rest/rest_engine.h"
#include "service/rest/rest_server.h"
#include "tests/rest/http_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/standin.h"

namespace ov::rest {
namespace {

using test::BasicAuth;
using test::HttpClient;
using Json = nlohmann::json;

// A user and password that the web API accepts for the company.
constexpr const char* kUser = "SUPERVISOR";
constexpr const char* kPassword = "Supervisor.2024";

// A company resource of the test: answers what its context holds.
struct Empresa : RestBase {
  // Reports what the login check left in the context: the user, the database name, the access
  // object's decimals and whether a connection is open.
  void Get(Context& ctx) {
    SendJson(ctx, Json{{"usuario", Usuario},
                       {"base", NombreBase},
                       {"decimales", Tg.Decimales_IMP},
                       {"abierta", Conn != nullptr}});
  }
  // Sets PerPage and TotalCount from the query before SendJson, which turns them and the list into
  // paging headers. n is the number of items in the list.
  void Lista(Context& ctx) {
    PerPage = std::stoll(GetValueParam("per_page", "100"));
    TotalCount = std::stoll(GetValueParam("total", "0"));
    const int n = std::stoi(GetValueParam("n", "0"));
    Json list = Json::array();
    for (int i = 0; i < n; ++i) list.push_back({{"i", i}});
    SendJson(ctx, list);
  }
  // Answers the request body as a stored document.
  void Documento(Context& ctx) { SendDocumento(ctx, StrJson); }
  // Three entries, one with an empty detail and one with blanks, are thrown as one ErrorLog, so
  // the reply lists them all.
  void Errores(Context&) {
    AddLog("a", kJsonInvalido);
    AddLog("", kErrorDesconocido);
    AddLog(" b ", kComprobanteInvalido);
    throw ErrorLog(*this);
  }
};

// Reads tganum after its login check; `Escribe` writes too, after another thread's commit.
struct Numeros : RestBase {
  static constexpr const char* kPrecios = "select max(precios) as precios from tganum";
  // Both values come from tganum, read on the request's connection. The tests expect both to
  // follow the latest update.
  void Get(Context& ctx) {
    ctx.Json(200, Json{{"decimales", Tg.Decimales_IMP},
                       {"precios", Conn->RowSQL(kPrecios).Get("precios").AsInteger()}});
  }
  void Escribe(Context& ctx) {
    // A commit of another thread after this request's login check.
    std::thread([this] {
      helper::ConnSQL otra;
      otra.ServerName = Conn->ServerName;
      otra.ServerPort = Conn->ServerPort;
      otra.UserName = Conn->UserName;
      otra.Database = Conn->Database;
      // A separate connection with the same server, port, user and database commits precios + 1.
      // The thread is joined before the handler reads, so that commit is complete first.
      if (otra.OpenDB().ok()) otra.EjecutarSQL("update tganum set precios = precios + 1");
    }).join();
    // This read comes after the other commit and before the handler's own write. It must see 5,
    // not the 4 the login check saw.
    const auto antes = Conn->RowSQL(kPrecios).Get("precios").AsInteger();
    // Writes a column the other thread left alone, then reads both columns again on the same
    // connection.
    Conn->EjecutarSQL("update tganum set cantidades = cantidades + 10");
    const auto despues =
        Conn->RowSQL("select max(precios) as precios, max(cantidades) as cantidades from tganum");
    ctx.Json(200, Json{{"antes", antes},
                       {"precios", despues.Get("precios").AsInteger()},
                       {"cantidades", despues.Get("cantidades").AsInteger()}});
  }
};

// A dictionary resource. Its context opens the dictionary database whatever nombre_base says.
struct Diccionario : RestServer {
  void Get(Context& ctx) { SendJson(ctx, Json{{"base", NombreBase}}); }
};

// Percent-encodes every byte except letters, digits, '-', '_' and '.', as two capital hex digits.
// "DEMO;server=x" becomes "DEMO%3Bserver%3Dx", so the name reaches the server whole.
std::string Escape(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

class RequestContextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The web API server reads its users and answers from the dictionary database.
    api_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), {}});
    cfg_.sqlserver.ServerName = db_.ServerName();
    cfg_.sqlserver.ServerPort = 1433;
    cfg_.sqlserver.UserName = "sa";
    cfg_.sqlserver.Password = "demo";
    cfg_.Tango.DiccionarioTango = test::kDictionary;
    cfg_.Tango.UrlSrvDelta = api_->base_url();
    // On a successful device check, the device's expiry moves ahead by this many days.
    cfg_.RestServer.DiasVencimientoRegistro = 15;
  }
  void Start(EngineOptions options = {}) {
    // The config is stored and applied before the engine that reads it is made.
    service::SetConfig(cfg_);
    ApplySettings(cfg_);
    engine_ = NewServiceEngine(cfg_, db_.folder().string(), options);
    engine_->Handle("GET", "/empresa", Bind(&Empresa::Get));
    engine_->Handle("GET", "/lista", Bind(&Empresa::Lista));
    engine_->Handle("POST", "/errores", Bind(&Empresa::Errores));
    engine_->Handle("POST", "/documento", Bind(&Empresa::Documento));
    engine_->Handle("GET", "/diccionario", Bind(&Diccionario::Get));
    engine_->Handle("GET", "/numeros", Bind(&Numeros::Get));
    engine_->Handle("POST", "/numeros", Bind(&Numeros::Escribe));
    // Port 0 lets the system pick a free port, and Listen returns the one chosen.
    port_ = *engine_->Listen("127.0.0.1:0");
  }
  static std::string Error(const test::HttpReply& r) {
    // Parses without throwing. A body that is not an object with "error" is returned whole, so a
    // failure shows the raw reply.
    auto j = Json::parse(r.body, nullptr, false);
    return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : r.body;
  }

  test::DemoDb db_;
  std::unique_ptr<test::StandIn> api_;
  service::Config cfg_;
  std::unique_ptr<Engine> engine_;
  int port_ = 0;
};

TEST_F(RequestContextTest, CredentialsOfACompanyRequest) {
  // A user who signs in at the ERP but holds no permission on the company.
  db_.Open(test::kDictionary)->EjecutarSQL("delete from Permiso where IDUsuario = 2");
  // Names compare in capitals on both sides, whatever case the dictionary keeps.
  db_.Open(test::kDictionary)
      ->EjecutarSQL("update Empresa set NombreBD = 'demo' where IdEmpresa = 1");
  db_.Open(test::kDictionary)
      ->EjecutarSQL("update Usuario set NombreUsuario = 'Supervisor' where IDUsuario = 1");
  Start();
  HttpClient c(port_);
  // Each case gives the header sent, the database asked for, and the status and error expected. A
  // case without an error must answer 200 with the context's values.
  const struct {
    const char* what;
    std::map<std::string, std::string> headers;
    const char* base;
    unsigned status;
    const char* error;
  } cases[] = {
      {"no header", {}, "DEMO", 400, "Credenciales Inválidas"},
      {"not basic", {{"Authorization", "Bearer abc"}}, "DEMO", 400, "Credenciales Inválidas"},
      {"bad base64", {{"Authorization", "Basic ***"}}, "DEMO", 400, "Credenciales Inválidas"},
      {"no colon",
       {{"Authorization", "Basic " + helper::EncodeBase64("SUPERVISOR")}},
       "DEMO",
       400,
       "Credenciales Inválidas"},
      {"wrong password",
       {{"Authorization", BasicAuth(kUser, "otra")}},
       "DEMO",
       400,
       "Login Incorrecto. Verifique los datos ingresados"},
      {"user in other capitals",
       {{"Authorization", BasicAuth("supervisor", kPassword)}},
       "DEMO",
       400,
       "Login Incorrecto. Verifique los datos ingresados"},
      {"no permission on the company",
       {{"Authorization", BasicAuth("VENDEDOR", "Vendedor.2024")}},
       "DEMO",
       400,
       "Login Incorrecto. Verifique los datos ingresados"},
      {"database that does not open",
       {{"Authorization", BasicAuth(kUser, kPassword)}},
       "NOPE",
       400,
       "Error al abrir base: NOPE"},
      {"no database",
       {{"Authorization", BasicAuth(kUser, kPassword)}},
       "",
       400,
       "Error al abrir base: "},
      {"database name with connection text",
       {{"Authorization", BasicAuth(kUser, kPassword)}},
       "DEMO;server=x",
       400,
       "Error al abrir base: DEMO;server=x"},
      {"right", {{"Authorization", BasicAuth(kUser, kPassword)}}, "DEMO", 200, nullptr},
      {"scheme word in small letters",
       {{"Authorization", "basic " + helper::EncodeBase64("SUPERVISOR:Supervisor.2024")}},
       "DEMO",
       200,
       nullptr},
  };
  for (const auto& tc : cases) {
    // Escape keeps the ';' and '=' of the connection-text case inside the parameter.
    const auto r = c.Get("/empresa?nombre_base=" + Escape(tc.base), tc.headers);
    EXPECT_EQ(r.status, tc.status) << tc.what << " " << r.body;
    if (tc.error) {
      EXPECT_EQ(Error(r), tc.error) << tc.what;
      EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8") << tc.what;
    } else {
      const auto j = Json::parse(r.body);
      EXPECT_EQ(j["usuario"], kUser);
      EXPECT_EQ(j["base"], tc.base);
      EXPECT_EQ(j["decimales"], 4) << "the access object is initialised on the connection";
    }
  }
}

// The login check's read and the handler's share a snapshot: it must end with the request, on a
// worker and a pooled connection that the next request reuses.
TEST_F(RequestContextTest, EachRequestReadsTheLatestCommit) {
  // Pooled connections and a single worker, so each request reuses the worker and connection of
  // the one before.
  cfg_.RestServer.UsarPoolSql = 1;
  EngineOptions one_worker;
  one_worker.workers = 1;
  Start(one_worker);
  HttpClient c(port_);
  const std::map<std::string, std::string> auth = {{"Authorization", BasicAuth(kUser, kPassword)}};
  for (const int precios : {4, 5, 6}) {
    // The first round keeps the stored 4. The later rounds commit 5 and 6 through another
    // connection before the request.
    if (precios != 4) db_.Open()->EjecutarSQL("update tganum set precios = ?", {precios});
    const auto r = c.Get("/numeros?nombre_base=DEMO", auth);
    ASSERT_EQ(r.status, 200u) << r.body;
    // Both the decimals read by the login check and the handler's read show the new value, so
    // neither stays on an earlier snapshot.
    EXPECT_EQ(Json::parse(r.body), (Json{{"decimales", precios}, {"precios", precios}}));
  }
}

// The login check's read transaction never hides a commit of another request from the handler,
// before its own write or after it.
TEST_F(RequestContextTest, AHandlerThatWritesReadsTheLatestCommitAndItsOwnWrite) {
  cfg_.RestServer.UsarPoolSql = 1;
  Start();
  HttpClient c(port_);
  const std::map<std::string, std::string> auth = {{"Authorization", BasicAuth(kUser, kPassword)}};
  const auto r = c.Send("POST", "/numeros?nombre_base=DEMO", auth);
  ASSERT_EQ(r.status, 200u) << r.body;
  // "antes" 5 is the stored 4 plus the other thread's commit. "cantidades" 12 is the stored 2 plus
  // this handler's 10.
  EXPECT_EQ(Json::parse(r.body), (Json{{"antes", 5}, {"precios", 5}, {"cantidades", 12}}));
  // A later request sees the precios that the other thread committed.
  EXPECT_EQ(Json::parse(c.Get("/numeros?nombre_base=DEMO", auth).body)["precios"], 5);
}

TEST_F(RequestContextTest, UnreadablePermissionsAreAnErrorNotAWrongLogin) {
  // With the permission table gone, the check cannot tell whether the user may enter, and the
  // reply says so instead of calling the login wrong.
  db_.Open(test::kDictionary)->EjecutarSQL("drop table Permiso");
  Start();
  HttpClient c(port_);
  const auto r =
      c.Get("/empresa?nombre_base=DEMO", {{"Authorization", BasicAuth(kUser, kPassword)}});
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Error(r), "Error al verificar el login");
}

TEST_F(RequestContextTest, NoWebApiAddressRefusesEveryLogin) {
  // An empty web API address leaves no way to check a password, so company and dictionary requests
  // are both refused as a wrong login.
  cfg_.Tango.UrlSrvDelta.clear();
  Start();
  HttpClient c(port_);
  const std::map<std::string, std::string> auth = {{"Authorization", BasicAuth(kUser, kPassword)}};
  for (const char* path : {"/empresa?nombre_base=DEMO", "/diccionario"}) {
    const auto r = c.Get(path, auth);
    EXPECT_EQ(r.status, 400u) << path;
    EXPECT_EQ(Error(r), "Login Incorrecto. Verifique los datos ingresados") << path;
  }
}

// Only the web API's own refusal reads as a wrong password: a web API that cannot be reached,
// fails or answers something else is named in the error of company and dictionary requests.
TEST_F(RequestContextTest, AWebApiThatCannotAnswerIsNamedNotTakenForAWrongPassword) {
  Start();
  HttpClient c(port_);
  const std::map<std::string, std::string> auth = {{"Authorization", BasicAuth(kUser, kPassword)}};
  // In each case the web API cannot be reached, fails with 500, answers a page that is not its
  // reply, or refuses with 401.
  const struct {
    const char* what;
    std::vector<std::string> options;
    bool listening;
    bool refusal;
  } cases[] = {
      {"nobody listening", {}, false, false},
      {"server error", {"status=500"}, true, false},
      {"not its answer", {"body=<html>gateway</html>"}, true, false},
      {"refused", {"status=401"}, true, true},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    auto peer = std::make_unique<test::StandIn>(test::StandInOptions{
        "erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), k.options});
    ASSERT_TRUE(peer->running());
    cfg_.Tango.UrlSrvDelta = peer->base_url();
    // The server is started to take an address and then stopped, which leaves an address where
    // nobody listens.
    if (!k.listening) peer.reset();
    // Stored and applied again for each case, so the running engine uses the new address.
    service::SetConfig(cfg_);
    ApplySettings(cfg_);
    for (const char* path : {"/empresa?nombre_base=DEMO", "/diccionario"}) {
      const auto r = c.Get(path, auth);
      EXPECT_EQ(r.status, 400u) << path;
      if (k.refusal) {
        EXPECT_EQ(Error(r), "Login Incorrecto. Verifique los datos ingresados") << path;
      } else {
        // The error starts with this text naming UrlSrvDelta. The rest varies with the cause.
        EXPECT_EQ(
            Error(r).rfind("Error al verificar el login: la API web del ERP (UrlSrvDelta) ", 0), 0u)
            << path << ": " << Error(r);
      }
    }
  }
}

TEST_F(RequestContextTest, DictionaryRequestsSignInAtTheWebApi) {
  Start();
  HttpClient c(port_);
  // The dictionary route reports the dictionary database even though the query names DEMO.
  const auto ok = c.Get("/diccionario?nombre_base=DEMO",
                        {{"Authorization", BasicAuth("VENDEDOR", "Vendedor.2024")}});
  EXPECT_EQ(ok.status, 200u);
  EXPECT_EQ(Json::parse(ok.body)["base"], "DICCIONARIO");
  const auto bad = c.Get("/diccionario", {{"Authorization", BasicAuth("VENDEDOR", "x")}});
  EXPECT_EQ(Error(bad), "Login Incorrecto. Verifique los datos ingresados");

  // Stored with SetConfig alone, the new dictionary name is used by the next request, which cannot
  // open it.
  cfg_.Tango.DiccionarioTango = "NOEXISTE";
  service::SetConfig(cfg_);
  const auto closed = c.Get("/diccionario", {{"Authorization", BasicAuth(kUser, kPassword)}});
  EXPECT_EQ(Error(closed), "Error al abrir base: NOEXISTE");
}

TEST_F(RequestContextTest, AStoredDocumentIsAJsonStringOfItsBase64) {
  Start();
  HttpClient c(port_);
  const std::map<std::string, std::string> auth = {{"Authorization", BasicAuth(kUser, kPassword)},
                                                   {"Content-Type", "application/json"}};
  // Every length modulo three, quotes, escapes, markup and letters beyond ASCII.
  for (const std::string doc : {"", "{}", "{\"a\"", R"({"n":"A0000100000123","t":"<b>&\"\\/"})",
                                "{\"razon\":\"Muñoz y Cía\",\"obs\":\"línea 1\nlínea 2\"}"}) {
    // Documents of 0, 2 and 4 bytes already cover every remainder modulo three, so each amount of
    // base64 padding occurs.
    const auto r = c.Send("POST", "/documento?nombre_base=DEMO", auth, doc);
    EXPECT_EQ(r.status, 200u) << doc;
    EXPECT_EQ(r.Header("Content-Type"), kJsonUtf8) << doc;
    // The body is the base64 text encoded as one JSON string. Decoding it gives back the document
    // byte for byte.
    EXPECT_EQ(r.body, EncodeJson(helper::EncodeBase64(doc))) << doc;
    EXPECT_EQ(helper::DecodeBase64Text(Json::parse(r.body).get<std::string>()), doc) << doc;
  }
}

TEST_F(RequestContextTest, PagingHeadersOfTheListReply) {
  Start();
  HttpClient c(port_);
  const std::map<std::string, std::string> auth = {{"Authorization", BasicAuth(kUser, kPassword)}};
  // Total-Pages is the total divided by Per-Page, rounded up: 250 by 100 gives 3, and 200 by 100
  // gives 2. With no total, the current count is used. A per_page of zero or less is read as 1, so
  // 2 items give 2 pages. An empty list answers 400 with zero counts.
  const struct {
    const char* query;
    unsigned status;
    const char* current;
    const char* total;
    const char* pages;
    const char* per_page;
  } cases[] = {
      {"n=5&per_page=100", 200, "5", "5", "1", "100"},
      {"n=3&total=250&per_page=100", 200, "3", "250", "3", "100"},
      {"n=3&total=200&per_page=100", 200, "3", "200", "2", "100"},
      {"n=2&per_page=0", 200, "2", "2", "2", "1"},
      {"n=2&per_page=-4", 200, "2", "2", "2", "1"},
      {"n=0", 400, "0", "0", "0", "100"},
  };
  for (const auto& tc : cases) {
    const auto r = c.Get(std::string("/lista?nombre_base=DEMO&") + tc.query, auth);
    EXPECT_EQ(r.status, tc.status) << tc.query << " " << r.body;
    EXPECT_EQ(r.Header("Current-Count"), tc.current) << tc.query;
    EXPECT_EQ(r.Header("Total-Count"), tc.total) << tc.query;
    EXPECT_EQ(r.Header("Total-Pages"), tc.pages) << tc.query;
    EXPECT_EQ(r.Header("Per-Page"), tc.per_page) << tc.query;
    EXPECT_EQ(r.Header("Content-Type"), "application/json") << tc.query;
  }
  const auto empty = c.Get("/lista?nombre_base=DEMO", auth);
  // Without n the list is empty, and the error names the path.
  EXPECT_EQ(empty.body, R"({"error":"URI inválida o el método /lista no genera ningún registro"})");
}

TEST_F(RequestContextTest, ErrorEntriesReply) {
  Start();
  HttpClient c(port_);
  const auto r = c.Send("POST", "/errores?nombre_base=DEMO",
                        {{"Authorization", BasicAuth(kUser, kPassword)}}, "{}");
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  // The details "a", "" and " b " join into "a\n b". The empty one adds no line and the trailing
  // blank is gone, while each entry keeps its detail exactly as given.
  EXPECT_EQ(r.body,
            R"({"error":"a\n b","errores":[)"
            R"({"codigo_error":1000,"desc_error":"Json Invalido","detalle_error":"a"},)"
            R"({"codigo_error":2000,"desc_error":"Error Desconocido","detalle_error":""},)"
            R"({"codigo_error":3000,"desc_error":"Comprobante Invalido","detalle_error":" b "}],)"
            R"("uri":"/errores"})");
}

class DeviceCheckTest : public RequestContextTest {
 protected:
  // A paired device row and a fresh proof for it.
  std::string Pair(const std::string& id, const std::string& key, const std::string& date) {
    // Stores a paired device with state 1, an expiry date and the name 'viejo'. Returns a proof
    // made with the same key.
    db_.Open(test::kDictionary)
        ->EjecutarSQL(
            "insert into OVGateDB_Device (id, device_name, secretkey, date, state, date_sys) "
            "values (?, 'viejo', ?, ?, 1, ?)",
            {helper::Value(id), helper::Value(key), helper::Value(date),
             helper::Value(DateTimeText())});
    return Proof(id, key);
  }
  // The HMAC of the UUID with the key, in capitals, goes into JSON with the UUID and a new device
  // name. That JSON is encrypted with a key derived from the same key and sent as base64.
  static std::string Proof(const std::string& uuid, const std::string& key) {
    std::string mac = HMACsha256(uuid, key);
    std::transform(mac.begin(), mac.end(), mac.begin(), ::toupper);
    AesCbcWithIntegrity aes;
    aes.GenerateKeyFromPassword(key);
    const Json info = {{"device_name", "Tablet 3"}, {"UUID", uuid}, {"HMAC256", mac}};
    return helper::EncodeBase64(aes.Encrypt(info.dump()));
  }
};

TEST_F(DeviceCheckTest, ThreeOutcomesAndTheMovedExpiry) {
  // One device expires in an hour, and the other expired a minute ago.
  const std::string good = Pair("dev-1", "12345678", DateTimeText(3600));
  const std::string expired = Pair("dev-2", "87654321", DateTimeText(-60));
  Start();
  HttpClient c(port_);
  // Only one of the two keys: not examined.
  EXPECT_EQ(c.Get("/estado_servidor?id=dev-2").status, 200u);
  EXPECT_EQ(c.Get("/estado_servidor?cipher_text=" + Escape(expired)).status, 200u);

  // A valid proof answers 200, renames the device to the proof's name and moves its expiry at
  // least 14 days ahead.
  const auto ok = c.Get("/estado_servidor?id=dev-1&cipher_text=" + Escape(good));
  EXPECT_EQ(ok.status, 200u) << ok.body;
  const auto row = db_.Open(test::kDictionary)
                       ->RowSQL("select device_name, date from OVGateDB_Device where id = 'dev-1'");
  EXPECT_EQ(row.AsString("device_name"), "Tablet 3");
  EXPECT_GE(row.Get("date").AsDateTime().ToSql(), DateTimeText(14 * 86400));

  // An expired device, a proof made with another key, an unknown id and a text that is no proof
  // all give the same 404 and message.
  for (const std::string& query :
       {"id=dev-2&cipher_text=" + Escape(expired),
        "id=dev-1&cipher_text=" + Escape(Proof("dev-1", "11111111")),
        "id=dev-9&cipher_text=" + Escape(good), std::string("id=dev-1&cipher_text=bm8tY29sb25z")}) {
    const auto r = c.Get("/estado_servidor?" + query);
    EXPECT_EQ(r.status, 404u) << query;
    EXPECT_EQ(r.body, R"({"error":"Control registro dispositivo invalido"})") << query;
  }

  // With server port 0, the check fails with an error other than the invalid-device one.
  cfg_.sqlserver.ServerPort = 0;
  service::SetConfig(cfg_);
  const auto closed = c.Get("/estado_servidor?id=dev-1&cipher_text=" + Escape(good));
  EXPECT_EQ(closed.status, 404u);
  EXPECT_FALSE(Error(closed).empty());
  EXPECT_NE(Error(closed), "Control registro dispositivo invalido");
}

}  // namespace
}  // namespace ov::rest
