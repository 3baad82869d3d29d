// The ERP web API client against the project's stand-in of the web API, over real HTTP.
#include "service/tango/web_api.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "service/tango/tango.h"
#include "tests/support/fixtures.h"
#include "tests/support/http_peer.h"
#include "tests/support/log_capture.h"
#include "tests/support/standin.h"

namespace ov::tango {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUser = "SUPERVISOR";
constexpr const char* kPassword = "Supervisor.2024";

class WebApiTest : public ::testing::Test {
 protected:
  // A stand-in serving the demo dictionary, with test-only behaviours.
  std::unique_ptr<test::StandIn> Start(std::vector<std::string> options = {}) {
    return std::make_unique<test::StandIn>(test::StandInOptions{
        "erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), std::move(options)});
  }
  static WebApiClient Client(const test::StandIn& api, std::chrono::milliseconds timeout = 5s) {
    WebApiSettings s;
    s.UrlSrvDelta = api.base_url();
    s.Timeout = timeout;
    return WebApiClient(s);
  }
  static std::string SignInUrl(const test::StandIn& api) {
    return api.base_url() + "/Authentication/SignIn";
  }
  static std::string SalesParamsUrl(const test::StandIn& api, int id = 1) {
    return api.base_url() + "/Api/GetById?process=780&id=" + std::to_string(id);
  }

  // A sign-in to a peer that stops answering fails at its time limit, not before and not much
  // after, as a failure of the step `where` names.
  static void ExpectSignInTimesOut(const WebApiSettings& s, std::chrono::milliseconds at_most,
                                   const std::string& where) {
    test::LogCapture log;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(WebApiClient(s).SignIn(kUser, kPassword));
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, s.Timeout);
    EXPECT_LT(took, at_most);
    EXPECT_NE(log.text().find(where + "\n"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("Timeout was reached"), std::string::npos) << log.text();
  }

  test::DemoDb db_;
};

TEST_F(WebApiTest, SignInAcceptsOnlyTheUserTheErpNamesBack) {
  auto api = Start();
  const WebApiClient client = Client(*api);
  const struct {
    const char* what;
    const char* user;
    const char* password;
    bool accepted;
  } cases[] = {
      {"right user and password", kUser, kPassword, true},
      {"other demo user", "VENDEDOR", "Vendedor.2024", true},
      {"user in other capitals", "supervisor", kPassword, false},
      {"user with a trailing blank", "SUPERVISOR ", kPassword, false},
      {"wrong password", kUser, "supervisor.2024", false},
      {"unknown user", "NADIE", kPassword, false},
      {"empty password", kUser, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(client.SignIn(c.user, c.password), c.accepted) << c.what;
}

TEST_F(WebApiTest, SignInWithoutAnAddressRefusesWithoutTraffic) {
  test::LogCapture log;
  WebApiClient client(WebApiSettings{});
  EXPECT_FALSE(client.SignIn(kUser, kPassword));
  // Through the access object and the process-wide settings too.
  SetWebApiSettings({});
  EXPECT_FALSE(Tango{}.SignIn(kUser, kPassword));
  EXPECT_EQ(log.text(), "") << "nothing was attempted";
}

TEST_F(WebApiTest, SignInSendsExactlyItsThreeMembers) {
  EXPECT_EQ(SignRequest({"ana", "p\"w", 0}).ToJson(),
            R"({"username":"ana","password":"p\"w","loginType":0})");
  // Credentials that are not UTF-8 are sent replaced, not thrown on.
  EXPECT_NO_THROW(SignRequest({"\xff\xfe", "x", 0}).ToJson());
  // Every credential is written as the JSON encoder writes it.
  for (const std::string& value :
       std::vector<std::string>{"", "Supervisor.2024", "a/b c~", "q\"uote", "back\\slash",
                                std::string("nul\0x", 5), "tab\tnew\nline\x1f", "del\x7f",
                                "e\xc3\xb1"
                                "e",
                                "\xff\xfe"}) {
    const std::string encoded =
        nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(SignRequest({value, value, 3}).ToJson(),
              R"({"username":)" + encoded + R"(,"password":)" + encoded + R"(,"loginType":3})")
        << value;
  }
}

TEST_F(WebApiTest, SignInRefusedByTheWebApiIsLoggedWithoutThePassword) {
  auto api = Start();
  test::LogCapture log;
  EXPECT_FALSE(Client(*api).SignIn(kUser, "Secreta.99"));
  EXPECT_NE(log.text().find("Error POST"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("Usuario o contrase"), std::string::npos) << "the body is logged";
  EXPECT_EQ(log.text().find("Secreta.99"), std::string::npos);
}

TEST_F(WebApiTest, ApplicationAuthorizationIsSentWithTheSignIn) {
  auto api = Start({"application_authorization=app-key"});
  WebApiSettings s;
  s.UrlSrvDelta = api->base_url();
  EXPECT_FALSE(WebApiClient(s).SignIn(kUser, kPassword)) << "no authorisation";
  s.ApplicationAuthorization = "other";
  EXPECT_FALSE(WebApiClient(s).SignIn(kUser, kPassword));
  s.ApplicationAuthorization = "app-key";
  EXPECT_TRUE(WebApiClient(s).SignIn(kUser, kPassword));
  // The access object uses the process-wide settings.
  SetWebApiSettings(s);
  EXPECT_TRUE(Tango{}.SignIn(kUser, kPassword));
  SetWebApiSettings({});
}

TEST_F(WebApiTest, GetSendsTheCompanyAndApiAuthorization) {
  auto api = Start({"api_authorization=api-key"});
  WebApiSettings s;
  s.UrlSrvDelta = api->base_url();
  s.ApiAuthorization = "api-key";
  test::LogCapture log;
  const auto body = WebApiClient(s).Get(SalesParamsUrl(*api), 1);
  ASSERT_TRUE(body.has_value());
  const auto doc = nlohmann::json::parse(*body);
  EXPECT_EQ(doc["value"]["SERV_SMTP"], "127.0.0.1");
  EXPECT_EQ(doc["value"]["PTO_SMTP"], 2525);
  EXPECT_NE(log.text().find(SalesParamsUrl(*api) + "\n1\n"), std::string::npos)
      << "URL and company logged, one line each: " << log.text();

  EXPECT_FALSE(WebApiClient(s).Get(SalesParamsUrl(*api), 2).has_value()) << "other company";
  EXPECT_FALSE(WebApiClient(s).Get(SalesParamsUrl(*api, 7), 1).has_value()) << "other id";
  s.ApiAuthorization = "wrong";
  EXPECT_FALSE(WebApiClient(s).Get(SalesParamsUrl(*api), 1).has_value());
}

TEST_F(WebApiTest, StatusesOtherThan200And201GiveNothing) {
  const struct {
    int status;
    bool answered;
  } cases[] = {{201, true}, {401, false}, {500, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto api = Start({"status=" + std::to_string(c.status)});
    const WebApiClient client = Client(*api);
    test::LogCapture log;
    const auto got = client.Get(SalesParamsUrl(*api), 1);
    const auto posted = client.Post(SignInUrl(*api), "{}");
    EXPECT_EQ(got.has_value(), c.answered);
    EXPECT_EQ(posted.has_value(), c.answered);
    if (c.answered) {
      EXPECT_NE(got->find("forced status 201"), std::string::npos);
    } else {
      EXPECT_NE(log.text().find("Error GET\n{\"message\": \"forced status"), std::string::npos)
          << log.text();
      EXPECT_NE(log.text().find("Error POST\n{\"message\": \"forced status"), std::string::npos);
    }
    // A sign-in answered 201 is still decoded: this body lacks `succeeded`.
    EXPECT_FALSE(client.SignIn(kUser, kPassword));
  }
}

TEST_F(WebApiTest, BodyThatIsNotTheSignInJsonRefuses) {
  for (const char* body :
       {"<html>not json</html>", "[]", "null", R"({"userName":"SUPERVISOR","succeeded":"true"})",
        R"({"userName":"SUPERVISOR","succeeded":true} trailing)"}) {
    auto api = Start({std::string("body=") + body});
    EXPECT_FALSE(Client(*api).SignIn(kUser, kPassword)) << body;
    // Get hands the body over as it came.
    EXPECT_EQ(Client(*api).Get(SalesParamsUrl(*api), 1).value_or(""), body);
  }
}

TEST_F(WebApiTest, SignResponseDecoding) {
  const struct {
    const char* body;
    bool decoded;
    bool succeeded;
    const char* user;
  } cases[] = {
      {R"({"userName":"ANA","message":"","succeeded":true})", true, true, "ANA"},
      {R"({"UserName":"ANA","Succeeded":true})", true, true, "ANA"},
      {R"({"userName":"ANA"})", true, false, "ANA"},
      {R"({"userName":null,"succeeded":false})", true, false, ""},
      {R"({"userName":1,"succeeded":true})", false, false, ""},
      {"not json", false, false, ""},
      // The exact name wins over another spelling; else the first spelling in byte order.
      {R"({"USERNAME":"EVA","userName":"ANA","succeeded":true})", true, true, "ANA"},
      {R"({"username":"EVA","USERNAME":"ANA","succeeded":true})", true, true, "ANA"},
      // A repeated member keeps its last value, whatever came before it.
      {R"({"userName":"EVA","userName":"ANA","succeeded":false,"succeeded":true})", true, true,
       "ANA"},
      {R"({"userName":"ANA","userName":{"a":1},"succeeded":true})", false, false, ""},
      {R"({"userName":[1],"userName":"ANA","succeeded":true})", true, true, "ANA"},
      // Only top-level members count; what nests inside others is passed over.
      {R"({"data":{"userName":"EVA","succeeded":true},"userName":"ANA"})", true, false, "ANA"},
      {R"({"userName":"ANA","message":7,"succeeded":true})", false, false, ""},
      {R"({"userName":"ANA","succeeded":null})", true, false, "ANA"},
      {R"({"userName":"ANA","succeeded":1})", false, false, ""},
      {R"({"userName":"ANA"} {})", false, false, ""},
      {"\"ANA\"", false, false, ""},
      // Names are compared as decoded; a leading byte-order mark is passed over.
      {R"({"user\u004eame":"ANA","succeeded":true})", true, true, "ANA"},
      {"\xEF\xBB\xBF{\"userName\":\"ANA\",\"succeeded\":true}", true, true, "ANA"},
      {R"({"x":[{"userName":"EVA"}],"userName":"ANA","succeeded":true})", true, true, "ANA"},
  };
  // Nesting an outside document may have is accepted; one level more refuses.
  const auto nested = [](int levels) {
    return R"({"userName":"ANA","succeeded":true,"x":)" + std::string(levels, '[') +
           std::string(levels, ']') + "}";
  };
  EXPECT_TRUE(SignResponse::FromJson(nested(64)).has_value());
  EXPECT_FALSE(SignResponse::FromJson(nested(65)).has_value());
  // Objects count alike, and a member counts one level below its object.
  const auto nested_objects = [](int levels) {
    std::string text = R"({"userName":"ANA","succeeded":true,"x":)";
    for (int i = 0; i < levels; ++i) text += R"({"a":)";
    return text + "1" + std::string(levels + 1, '}');
  };
  EXPECT_TRUE(SignResponse::FromJson(nested_objects(63)).has_value());
  EXPECT_FALSE(SignResponse::FromJson(nested_objects(64)).has_value());
  for (const auto& c : cases) {
    const auto r = SignResponse::FromJson(c.body);
    ASSERT_EQ(r.has_value(), c.decoded) << c.body;
    if (r) {
      EXPECT_EQ(r->Succeeded, c.succeeded) << c.body;
      EXPECT_EQ(r->Username, c.user) << c.body;
    }
  }
}

TEST_F(WebApiTest, NoAnswerWithinTheTimeLimitRefuses) {
  auto api = Start({"delay_ms=3000"});
  const WebApiClient client = Client(*api, 300ms);
  test::LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.SignIn(kUser, kPassword));
  EXPECT_FALSE(client.Get(SalesParamsUrl(*api), 1).has_value());
  // Calls without their limit would wait out the peer's delay, 3 s each.
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_LT(took, 5s);
  test::ReportDuration("calls", took, 1500ms);
  EXPECT_NE(log.text().find("client.Do\n"), std::string::npos) << log.text();
}

TEST_F(WebApiTest, AnswerOverTheBodyLimitGivesNothing) {
  auto api = Start();
  WebApiSettings s = Client(*api).settings();
  const auto whole = WebApiClient(s).Get(SalesParamsUrl(*api), 1);
  ASSERT_TRUE(whole.has_value());
  s.MaxBody = whole->size() - 1;
  test::LogCapture log;
  EXPECT_FALSE(WebApiClient(s).Get(SalesParamsUrl(*api), 1).has_value());
  EXPECT_NE(log.text().find("larger than the limit of " + std::to_string(s.MaxBody) + " bytes"),
            std::string::npos)
      << log.text();
}

// A sign-in peer on a loopback port that counts the connections it accepts. With `close_each`
// it ends every connection after its reply, as a peer without keep-alive does; `silently`, the
// reply still offers to keep the connection, as a peer that drops idle ones does.
class CountingPeer {
 public:
  explicit CountingPeer(bool close_each, bool silently = false)
      : peer_([this, close_each, silently](const test::HttpPeer::Request& request,
                                           test::HttpPeer::Reply& reply, bool& close) {
          {
            std::lock_guard lock(mu_);
            last_ =
                std::string(request.method_string()) + " " + std::to_string(request.body().size());
          }
          reply.set(boost::beast::http::field::content_type, "application/json");
          reply.body() = R"({"userName":"SUPERVISOR","succeeded":true})";
          reply.keep_alive(!close_each || silently);
          close = close_each;
          return true;
        }) {}
  std::string base_url() const { return peer_.base_url(); }
  int connections() const { return peer_.connections(); }
  int requests() const { return peer_.requests(); }
  // "METHOD body-bytes" of the last request.
  std::string last() const {
    std::lock_guard lock(mu_);
    return last_;
  }

 private:
  mutable std::mutex mu_;
  std::string last_;
  test::HttpPeer peer_;
};

// A sign-in per request must not be a connection (and on TLS a handshake) per request.
TEST_F(WebApiTest, SignInsOfOneThreadReuseTheirConnection) {
  CountingPeer peer(false);
  WebApiSettings s;
  s.UrlSrvDelta = peer.base_url();
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(WebApiClient(s).SignIn(kUser, kPassword)) << i;
  EXPECT_EQ(peer.requests(), 5);
  EXPECT_EQ(peer.connections(), 1);
  // Another thread has a handle of its own.
  std::thread([&] { EXPECT_TRUE(WebApiClient(s).SignIn(kUser, kPassword)); }).join();
  EXPECT_EQ(peer.connections(), 2);
}

TEST_F(WebApiTest, APeerThatClosesEachConnectionIsReachedAgain) {
  CountingPeer peer(true);
  WebApiSettings s;
  s.UrlSrvDelta = peer.base_url();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(WebApiClient(s).SignIn(kUser, kPassword)) << i;
  EXPECT_EQ(peer.connections(), 3);
  EXPECT_NE(peer.last(), "POST 0");
  // A kept handle carries no option of the call before: a GET after a POST is a bare GET.
  EXPECT_TRUE(WebApiClient(s).Get(peer.base_url() + "/Api/GetById?process=1&id=1", 1));
  EXPECT_EQ(peer.last(), "GET 0");
}

TEST_F(WebApiTest, AKeptConnectionThePeerDroppedIsOpenedAgain) {
  CountingPeer peer(true, true);
  WebApiSettings s;
  s.UrlSrvDelta = peer.base_url();
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(WebApiClient(s).SignIn(kUser, kPassword)) << i;
    // The peer's close reaches this side before the next call.
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_EQ(peer.requests(), 3);
  EXPECT_EQ(peer.connections(), 3);
}

// Takes one request per connection as raw bytes and answers an accepted sign-in.
class RawPeer {
 public:
  RawPeer() {
    thread_ = std::thread([this] {
      for (;;) {
        tcp::socket socket(ioc_);
        boost::system::error_code ec;
        acceptor_.accept(socket, ec);
        if (ec || stopping_) return;
        std::string got;
        char chunk[4096];
        for (;;) {
          const auto head = got.find("\r\n\r\n");
          if (head != std::string::npos) {
            const auto at = got.find("Content-Length: ");
            const std::size_t length =
                at == std::string::npos ? 0 : std::stoul(got.substr(at + 16));
            if (got.size() >= head + 4 + length) break;
          }
          const auto n = socket.read_some(boost::asio::buffer(chunk), ec);
          if (ec) break;
          got.append(chunk, n);
        }
        {
          std::lock_guard lock(mu_);
          requests_.push_back(got);
        }
        const std::string body = R"({"userName":"SUPERVISOR","succeeded":true})";
        boost::asio::write(socket,
                           boost::asio::buffer("HTTP/1.1 200 OK\r\nConnection: close\r\n"
                                               "Content-Length: " +
                                               std::to_string(body.size()) + "\r\n\r\n" + body),
                           ec);
      }
    });
  }
  ~RawPeer() {
    stopping_ = true;
    {
      // The blocking accept ends with this connection.
      tcp::socket wake(ioc_);
      boost::system::error_code ec;
      wake.connect(acceptor_endpoint_, ec);
    }
    thread_.join();
  }
  int port() const { return acceptor_endpoint_.port(); }
  std::vector<std::string> requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }

 private:
  using tcp = boost::asio::ip::tcp;
  boost::asio::io_context ioc_;
  tcp::acceptor acceptor_{ioc_, {boost::asio::ip::make_address("127.0.0.1"), 0}};
  tcp::endpoint acceptor_endpoint_ = acceptor_.local_endpoint();
  mutable std::mutex mu_;
  std::vector<std::string> requests_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

// A peer named by its address is spoken to on the kept connection, one named by a host name
// through libcurl: the peer gets the same bytes either way.
TEST_F(WebApiTest, KeptConnectionWritesWhatLibcurlWrites) {
  RawPeer peer;
  const std::string port = std::to_string(peer.port());
  WebApiSettings s;
  s.ApplicationAuthorization = "app-key";
  s.ApiAuthorization = "";
  for (const std::string host : {"localhost", "127.0.0.1"}) {
    s.UrlSrvDelta = "http://" + host + ":" + port;
    EXPECT_TRUE(WebApiClient(s).SignIn(kUser, kPassword)) << host;
    EXPECT_TRUE(WebApiClient(s).Get(s.UrlSrvDelta + "/Api/GetById?process=780&id=3", 7)) << host;
  }
  const auto got = peer.requests();
  ASSERT_EQ(got.size(), 4u);
  const auto as_address = [&](std::string text) {
    const std::string name = "Host: localhost:";
    if (const auto at = text.find(name); at != std::string::npos) {
      text.replace(at, name.size(), "Host: 127.0.0.1:");
    }
    return text;
  };
  EXPECT_EQ(as_address(got[0]), got[2]);
  EXPECT_EQ(as_address(got[1]), got[3]);
  EXPECT_EQ(got[3], "GET /Api/GetById?process=780&id=3 HTTP/1.1\r\nHost: 127.0.0.1:" + port +
                        "\r\nAccept: */*\r\nContent-Type: application/json; charset=UTF-8\r\n"
                        "ApiAuthorization:\r\nCompany: 7\r\n\r\n");
}

// A proxy named by the environment is honoured: the call goes to it, as libcurl sends it.
TEST_F(WebApiTest, AProxyFromTheEnvironmentIsUsed) {
  CountingPeer proxy(false);
  WebApiSettings s;
  s.Timeout = 2s;
  s.UrlSrvDelta = "http://127.0.0.1:" + std::to_string(test::FreePort());
  ASSERT_EQ(setenv("http_proxy", proxy.base_url().c_str(), 1), 0);
  const bool through_proxy = WebApiClient(s).SignIn(kUser, kPassword);
  unsetenv("http_proxy");
  EXPECT_TRUE(through_proxy);
  EXPECT_EQ(proxy.requests(), 1);
  EXPECT_FALSE(WebApiClient(s).SignIn(kUser, kPassword)) << "nobody listening";
}

// Answers each request on one kept connection with the same pieces, written apart with a pause
// between them, as a slow peer's answer arrives.
class PiecewisePeer {
 public:
  // Requests after the first `answered` get no answer.
  explicit PiecewisePeer(std::vector<std::string> pieces, int answered = 1 << 30)
      : pieces_(std::move(pieces)) {
    thread_ = std::thread([this, answered]() mutable {
      tcp::socket socket(ioc_);
      boost::system::error_code ec;
      acceptor_.accept(socket, ec);
      {
        std::lock_guard lock(mu_);
        connection_ = &socket;
      }
      std::string got;
      char chunk[4096];
      while (!ec && !stopping_) {
        const auto head = got.find("\r\n\r\n");
        const auto at = got.find("Content-Length: ");
        if (head != std::string::npos &&
            got.size() >= head + 4 + (at < head ? std::stoul(got.substr(at + 16)) : 0)) {
          got.clear();
          if (answered-- <= 0) continue;
          for (const auto& piece : pieces_) {
            boost::asio::write(socket, boost::asio::buffer(piece), ec);
            std::this_thread::sleep_for(30ms);
          }
          continue;
        }
        got.append(chunk, socket.read_some(boost::asio::buffer(chunk), ec));
      }
      std::lock_guard lock(mu_);
      connection_ = nullptr;
    });
  }
  ~PiecewisePeer() {
    stopping_ = true;
    boost::system::error_code ec;
    {
      // The client keeps its connection: a read waiting on it ends with the shutdown.
      std::lock_guard lock(mu_);
      if (connection_) connection_->shutdown(tcp::socket::shutdown_both, ec);
    }
    tcp::socket wake(ioc_);
    wake.connect(acceptor_.local_endpoint(), ec);
    thread_.join();
  }
  std::string base_url() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }

 private:
  using tcp = boost::asio::ip::tcp;
  std::vector<std::string> pieces_;
  boost::asio::io_context ioc_;
  tcp::acceptor acceptor_{ioc_, {boost::asio::ip::make_address("127.0.0.1"), 0}};
  std::atomic<bool> stopping_{false};
  std::mutex mu_;
  tcp::socket* connection_ = nullptr;
  std::thread thread_;
};

// An interim answer, then the header and the body cut anywhere: one answer, read whole, and the
// connection serves the next call.
TEST_F(WebApiTest, AnAnswerInPiecesIsReadWhole) {
  const std::string body = R"({"userName":"SUPERVISOR","succeeded":true})";
  PiecewisePeer peer({"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Le",
                      "ngth: " + std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 7),
                      body.substr(7)});
  WebApiSettings s;
  s.UrlSrvDelta = peer.base_url();
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(WebApiClient(s).SignIn(kUser, kPassword)) << i;
}

// An interim answer and the answer in one piece, nothing after: the answer is read from what came,
// without waiting on the connection for more.
TEST_F(WebApiTest, AnInterimAnswerAndTheAnswerInOnePieceAreReadAtOnce) {
  const std::string body = R"({"userName":"SUPERVISOR","succeeded":true})";
  PiecewisePeer peer({"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: " +
                      std::to_string(body.size()) + "\r\n\r\n" + body});
  WebApiSettings s;
  s.UrlSrvDelta = peer.base_url();
  s.Timeout = 2s;
  const auto start = std::chrono::steady_clock::now();
  // Waiting for more would run into the time limit and fail the sign-in.
  EXPECT_TRUE(WebApiClient(s).SignIn(kUser, kPassword));
  test::ReportDuration("sign_in", std::chrono::steady_clock::now() - start, 1s);
}

// A body that stops half way fails at the time limit as an answer begun, not as no answer.
TEST_F(WebApiTest, AnAnswerThatStopsHalfWayFailsInTime) {
  PiecewisePeer peer({"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n{\"userName\""});
  WebApiSettings s;
  s.UrlSrvDelta = peer.base_url();
  s.Timeout = 300ms;
  ExpectSignInTimesOut(s, 2s, "ioutil.ReadAll");
}

// A kept connection waits for its answer under the same time limit as a new one.
TEST_F(WebApiTest, ALateAnswerOnAKeptConnectionFailsInTime) {
  const std::string body = R"({"userName":"SUPERVISOR","succeeded":true})";
  PiecewisePeer peer(
      {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body}, 1);
  WebApiSettings s;
  s.UrlSrvDelta = peer.base_url();
  s.Timeout = 300ms;
  ASSERT_TRUE(WebApiClient(s).SignIn(kUser, kPassword));
  ExpectSignInTimesOut(s, 1s, "client.Do");
}

TEST_F(WebApiTest, UnreachableOrMalformedAddressesGiveNothing) {
  WebApiSettings s;
  s.Timeout = 2s;
  s.UrlSrvDelta = "http://127.0.0.1:" + std::to_string(test::FreePort());
  test::LogCapture log;
  EXPECT_FALSE(WebApiClient(s).SignIn(kUser, kPassword)) << "nobody listening";
  EXPECT_NE(log.text().find("client.Do\n"), std::string::npos);
  for (const char* url :
       {"127.0.0.1:1/Api", "ftp://127.0.0.1/x", "file:///etc/passwd", "http://[::1/x", ""}) {
    EXPECT_FALSE(WebApiClient(s).Get(url, 1).has_value()) << url;
    EXPECT_FALSE(WebApiClient(s).Post(url, "{}").has_value()) << url;
  }
}

}  // namespace
}  // namespace ov::tango
