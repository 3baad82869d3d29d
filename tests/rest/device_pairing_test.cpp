// Device pairing end to end over HTTP on the demo store: the pairing request, the key shown on
// the front end's listener, the verification, their notices and the refusals.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "helper/encoding.h"
#include "service/config/config.h"
#include "service/http/ws_server.h"
#include "service/rest/detached.h"
#include "service/rest/regdevice.h"
#include "service/rest/rest_base.h"
#include "service/rest/rest_engine.h"
#include "tests/rest/http_client.h"
#include "tests/rest/ws_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/standin.h"

namespace ov::rest {
namespace {

using Json = nlohmann::json;
using test::BasicAuth;
using test::HttpClient;
using namespace std::chrono_literals;

// The front end's debug listener: answers 200 to anything and keeps what it was sent.
class FrontListener {
 public:
  // Binds to port 0 on the loopback address so the system picks a free port, read back right after
  // the bind. The thread serves one connection at a time and reads a single request from it. It
  // answers 200 with HTTP version 11, that is 1.1, and records "METHOD target body". A read error
  // skips the record, and the record is pushed only after the reply is written.
  FrontListener() : acceptor_(ioc_, {boost::asio::ip::make_address("127.0.0.1"), 0}) {
    port_ = acceptor_.local_endpoint().port();
    thread_ = std::thread([this] {
      for (;;) {
        boost::asio::ip::tcp::socket socket(ioc_);
        boost::beast::error_code ec;
        acceptor_.accept(socket, ec);
        // stop_ is checked only after accept returns, so the destructor's wake-up connection ends
        // the loop without being read or recorded.
        if (ec || stop_) return;
        boost::beast::flat_buffer buffer;
        boost::beast::http::request<boost::beast::http::string_body> req;
        boost::beast::http::read(socket, buffer, req, ec);
        if (ec) continue;
        boost::beast::http::response<boost::beast::http::string_body> res(
            boost::beast::http::status::ok, 11);
        res.prepare_payload();
        boost::beast::http::write(socket, res, ec);
        std::lock_guard lock(mutex_);
        requests_.push_back(std::string(req.method_string()) + " " + std::string(req.target()) +
                            " " + req.body());
        cv_.notify_all();
      }
    });
  }
  // accept blocks, so after stop_ is set the destructor connects to the listener itself to wake
  // the thread. Without that connect, join would wait forever. stop_ must be set before the
  // connect, or the loop would go back to accept.
  ~FrontListener() {
    stop_ = true;
    boost::asio::ip::tcp::socket s(ioc_);
    boost::beast::error_code ec;
    s.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  int port() const { return port_; }
  // Waits at most five seconds for n records and returns a copy of all of them. On timeout this
  // can be fewer than n, which is why callers check the size.
  std::vector<std::string> Wait(std::size_t n) {
    std::unique_lock lock(mutex_);
    cv_.wait_for(lock, 5s, [&] { return requests_.size() >= n; });
    return requests_;
  }

 private:
  boost::asio::io_context ioc_;
  boost::asio::ip::tcp::acceptor acceptor_;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> requests_;
  std::thread thread_;
};

// Percent-encodes every byte that is not alphanumeric, in upper-case hex, so base64's '+', '/' and
// '=' survive the query: '+' (0x2B) becomes "%2B". A multibyte character is encoded byte by byte.
// Reading through unsigned char keeps bytes above 0x7F valid input for std::isalnum.
std::string EscapeAlnum(const std::string& s) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : s) {
    if (std::isalnum(c)) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// What the mobile app sends: the device's message under a password, base64 of the three parts.
std::string Message(const std::string& uuid, const std::string& name, const std::string& password,
                    bool lower_mac = false) {
  // The MAC is upper-cased unless lower_mac is set. The refusal test sends the un-upper-cased form
  // and expects it to be refused.
  std::string mac = HMACsha256(uuid, password);
  if (!lower_mac) std::transform(mac.begin(), mac.end(), mac.begin(), ::toupper);
  AesCbcWithIntegrity aes;
  // The same password derives the cipher key: the day's text for a pairing request, the key shown
  // on the front end for a verification.
  aes.GenerateKeyFromPassword(password);
  return helper::EncodeBase64(
      aes.Encrypt(Json{{"Device_Name", name}, {"uuid", uuid}, {"HMAC256", mac}}.dump()));
}

// The first eight characters of DateTimeText serve as the day's password. The refusal test builds
// yesterday's password as "%Y%m%d" text to match.
std::string Today() { return DateTimeText().substr(0, 8); }

class DevicePairingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), {}});
    cfg_.sqlserver.ServerName = db_.ServerName();
    cfg_.sqlserver.ServerPort = 1433;
    cfg_.sqlserver.UserName = "sa";
    cfg_.sqlserver.Password = "demo";
    cfg_.Tango.DiccionarioTango = test::kDictionary;
    cfg_.Tango.UrlSrvDelta = api_->base_url();
    cfg_.Tango.VerboseMode = 1;
    cfg_.RestServer.DiasVencimientoRegistro = 15;
  }
  // Copies cfg_ into the service before the websocket and the engine start, so any cfg_ edit, such
  // as TCPPort, must come before Start. Listening on port 0 yields the chosen port, which port_
  // keeps.
  void Start() {
    service::SetConfig(cfg_);
    ApplySettings(cfg_);
    IniciarWebSocket();
    engine_ = NewServiceEngine(cfg_, db_.folder().string());
    port_ = *engine_->Listen("127.0.0.1:0");
  }
  // Detached tasks are drained first, so none runs after the websocket is stopped or the engine is
  // destroyed.
  void TearDown() override {
    WaitDetached();
    DetenerWebSocket();
    engine_.reset();
  }
  // Every request carries the supervisor's basic credentials. The missing-credentials case calls
  // c.Get directly instead.
  test::HttpReply Get(HttpClient& c, const std::string& target) {
    return c.Get(target, {{"Authorization", BasicAuth("SUPERVISOR", "Supervisor.2024")}});
  }
  // Opens a fresh connection on each call, so every read sees what the service has committed by
  // then.
  helper::Campos Row(const std::string& id) {
    return db_.Open(test::kDictionary)
        ->RowSQL("select device_name, secretkey, state, date from OVGateDB_Device where id = ?",
                 {helper::Value(id)});
  }

  test::DemoDb db_;
  std::unique_ptr<test::StandIn> api_;
  service::Config cfg_;
  std::unique_ptr<Engine> engine_;
  int port_ = 0;
};

TEST_F(DevicePairingTest, PairThenVerifyWithTheKeyShownOnTheFrontEnd) {
  FrontListener front;
  // The listener's port must be in the config before Start, so the key notice reaches it.
  cfg_.TCPServer.TCPPort = front.port();
  Start();
  test::WsClient ws(port_, "/notifica");
  HttpClient c(port_);
  test::LogCapture log;

  const auto r = Get(
      c, "/solicitar_registro?cipher_text=" + EscapeAlnum(Message("uuid-1", "Tablet ñ", Today())));
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.body, R"({"resultado":"SOLICITUD_OK"})");
  // Current-Count is expected to be 1 after this first pairing request.
  EXPECT_EQ(r.Header("Current-Count"), "1");
  const auto sent = front.Wait(1);
  ASSERT_EQ(sent.size(), 1u);
  std::smatch m;
  // The eight-digit key shown to the user is captured from the notice. The title carries the
  // device name as sent, including the multibyte "ñ".
  ASSERT_TRUE(std::regex_match(
      sent[0], m,
      std::regex(R"(GET /debug \{"mensaje":"Ingrese esta clave \[([0-9]{8})\] en el dispositivo",)"
                 R"("titulo":"Registro Dispositivo Tablet ñ"\})")))
      << sent[0];
  const std::string key = m[1];
  const auto row = Row("uuid-1");
  EXPECT_EQ(row.AsString("secretkey"), key);
  EXPECT_EQ(row.Get("state").AsInteger(), 0);
  // A pending request's date is no later than five minutes and two seconds from now, a short
  // window for entering the key.
  EXPECT_LE(row.Get("date").AsDateTime().ToSql(), DateTimeText(5 * 60 + 2));
  // The notice is logged from a detached task, so the log is read only after those tasks finish.
  WaitDetached();
  // The logged notice shows eight asterisks where the key was.
  EXPECT_NE(log.text().find("Debug: {\"mensaje\":\"Ingrese esta clave [********]"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(log.text().find(key), std::string::npos) << "the key never reaches the log";
  const auto n1 = ws.Read();
  ASSERT_TRUE(n1);
  EXPECT_EQ(Json::parse(*n1)["mensaje"], "solicitar_registro_ok");
  EXPECT_EQ(Json::parse(*n1)["tipo"], 9999);

  // A proof under another key is refused; the right key pairs the device for the set days.
  const auto wrong =
      Get(c, "/verificar_registro?cipher_text=" +
                 EscapeAlnum(Message("uuid-1", "Tablet 2", "11111111")) + "&id=uuid-1");
  // A proof encrypted under a wrong key is refused with 404 before the correct one is tried.
  EXPECT_EQ(wrong.status, 404u) << "the device check sees both keys first";
  const auto ok = Get(c, "/verificar_registro?id=uuid-1&cipher_text=" +
                             EscapeAlnum(Message("uuid-1", "Tablet 2", key)));
  ASSERT_EQ(ok.status, 200u) << ok.body;
  EXPECT_EQ(ok.body, R"({"resultado":"REGISTRO_OK"})");
  const auto paired = Row("uuid-1");
  EXPECT_EQ(paired.Get("state").AsInteger(), 1);
  EXPECT_EQ(paired.AsString("device_name"), "Tablet 2");
  // Once verified, the row's date moves to at least 15 days ahead, minus five seconds of slack.
  EXPECT_GE(paired.Get("date").AsDateTime().ToSql(), DateTimeText(15 * 86400 - 5));
  const auto n2 = ws.Read();
  ASSERT_TRUE(n2);
  EXPECT_EQ(Json::parse(*n2)["mensaje"], "verificar_registro_ok: uuid-1");

  // Knowing the id of a paired device is not enough to unpair it: a request under the day's
  // password is refused and the pairing stays.
  const auto hijack = Get(
      c, "/solicitar_registro?cipher_text=" + EscapeAlnum(Message("uuid-1", "Intruso", Today())));
  // A request without an id, under the day's password, for an already paired device is refused.
  // State and key are left as they were.
  EXPECT_EQ(hijack.status, 400u);
  EXPECT_EQ(hijack.body, R"({"error":"Solicitud registro dispositivo invalida"})");
  EXPECT_EQ(Row("uuid-1").Get("state").AsInteger(), 1);
  EXPECT_EQ(Row("uuid-1").AsString("secretkey"), key);
  // Under its current key, naming itself, the device starts over with a new key.
  ASSERT_EQ(Get(c, "/solicitar_registro?id=uuid-1&cipher_text=" +
                       EscapeAlnum(Message("uuid-1", "Tablet 3", key)))
                .status,
            200u);
  EXPECT_EQ(Row("uuid-1").Get("state").AsInteger(), 0);
  EXPECT_NE(Row("uuid-1").AsString("secretkey"), key);
  EXPECT_EQ(Row("uuid-1").AsString("device_name"), "Tablet 3");
  // The reset updates the existing row rather than adding a second one.
  EXPECT_EQ(db_.Open(test::kDictionary)
                ->IntMaxCodigo("select count(*) from OVGateDB_Device where id = 'uuid-1'"),
            1);
  // The new key's notice still logs into the capture, which ends before the fixture's teardown.
  WaitDetached();
}

TEST_F(DevicePairingTest, RefusedPairingRequests) {
  Start();  // no front-end listener at all
  HttpClient c(port_);
  std::string yesterday;
  {
    // Yesterday is the local time one day back, formatted as eight digits like Today.
    const auto t = std::time(nullptr) - 86400;
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[16];
    std::strftime(buf, sizeof buf, "%Y%m%d", &tm);
    yesterday = buf;
  }
  // Each entry must produce the same 400 body, so the response does not tell which check failed.
  const struct {
    const char* what;
    std::string cipher_text;
  } refused[] = {
      {"yesterday's password", Message("u", "T", yesterday)},
      {"lower-case HMAC256", Message("u", "T", Today(), true)},
      {"no colons", helper::EncodeBase64("sin-dos-puntos")},
      {"not base64", "###"},
      {"empty", ""},
  };
  for (const auto& tc : refused) {
    const auto r = Get(c, "/solicitar_registro?cipher_text=" + EscapeAlnum(tc.cipher_text));
    EXPECT_EQ(r.status, 400u) << tc.what;
    EXPECT_EQ(r.body, R"({"error":"Solicitud registro dispositivo invalida"})") << tc.what;
  }
  // None of the refused requests left a row behind.
  EXPECT_EQ(db_.Open(test::kDictionary)->IntMaxCodigo("select count(*) from OVGateDB_Device"), 0);

  const auto ok =
      Get(c, "/solicitar_registro?cipher_text=" + EscapeAlnum(Message("u", "T", Today())));
  EXPECT_EQ(ok.status, 200u) << "no listener on TCPPort changes nothing";

  // Expired key: the device must pair again.
  const std::string key = Row("u").AsString("secretkey");
  // Setting the date one second in the past expires the pending key, so verification under that
  // key gets 404.
  db_.Open(test::kDictionary)
      ->EjecutarSQL("update OVGateDB_Device set date = ? where id = 'u'",
                    {helper::Value(DateTimeText(-1))});
  const auto late =
      Get(c, "/verificar_registro?id=u&cipher_text=" + EscapeAlnum(Message("u", "T", key)));
  EXPECT_EQ(late.status, 404u);
  EXPECT_EQ(late.body, R"({"error":"Control registro dispositivo invalido"})");

  // Without credentials the answer is 400 with "Credenciales Inválidas", not 401.
  const auto no_auth = c.Get("/solicitar_registro?cipher_text=x");
  EXPECT_EQ(no_auth.status, 400u);
  EXPECT_EQ(no_auth.body, R"({"error":"Credenciales Inválidas"})");
}

// A pairing whose transaction cannot start is refused, not written as two loose statements.
TEST(DeviceRegistrar, RefusesWhenItsTransactionCannotStart) {
  test::DemoDb db;
  service::Config cfg;
  cfg.Tango.DiccionarioTango = test::kDictionary;
  service::SetConfig(cfg);
  // The original settings are kept so they can be restored at the end, because the one-second
  // statement timeout would otherwise affect later tests.
  const helper::DbSettings before = helper::GetDbSettings();
  helper::DbSettings settings = before;
  settings.statement_timeout_seconds = 1;
  helper::SetDbSettings(settings);
  // Another writer holds the store past the wait of BEGIN, not past the wait of the statements.
  auto holder = db.Open(test::kDictionary);
  ASSERT_TRUE(holder->BeginTrans());
  // The release comes after 1.5 seconds, past the one-second wait, so the registrar's transaction
  // cannot start while the holder's is open.
  std::thread release([&] {
    std::this_thread::sleep_for(1500ms);
    holder->Rollback();
  });
  auto conn = db.Open(test::kDictionary);
  RegDevice reg(*conn, 15);
  EXPECT_THROW(reg.Registrar("dev-tx", "T"), std::exception);
  release.join();
  // Once the store is free, no row for dev-tx exists, so nothing was written outside a
  // transaction.
  EXPECT_EQ(db.Open(test::kDictionary)
                ->IntMaxCodigo("select count(*) from OVGateDB_Device where id = 'dev-tx'"),
            0);
  helper::SetDbSettings(before);
}

// 200 draws must each be exactly eight digits, between 10000000 and 99999998.
TEST(DeviceKey, EightDigitsInRange) {
  for (int i = 0; i < 200; ++i) {
    const std::string k = GetRandomPWD();
    ASSERT_EQ(k.size(), 8u);
    const long v = std::stol(k);
    EXPECT_GE(v, 10000000);
    EXPECT_LE(v, 99999998);
  }
}

// Decrypt is expected to return an empty string for any text it refuses, not to throw.
TEST(DeviceCipher, TamperedMacOrPaddingIsRefused) {
  AesCbcWithIntegrity aes;
  aes.GenerateKeyFromPassword("12345678");
  const std::string good = aes.Encrypt("hola");
  EXPECT_EQ(aes.Decrypt(good), "hola");
  std::string bad_mac = good;
  const auto c1 = bad_mac.find(':');
  // The character right after the first colon is swapped between 'A' and 'B', so it always
  // changes.
  bad_mac[c1 + 1] = bad_mac[c1 + 1] == 'A' ? 'B' : 'A';
  EXPECT_EQ(aes.Decrypt(bad_mac), "");
  AesCbcWithIntegrity other;
  other.GenerateKeyFromPassword("87654321");
  // Text encrypted under another password is refused the same way.
  EXPECT_EQ(other.Decrypt(good), "");
}

}  // namespace
}  // namespace ov::rest
