// The notification hub over real web sockets: who gets which notice, the stamped id, a client
// that leaves and a client that stops reading.
#include <gtest/gtest.h>

#include <boost/asio.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "service/config/config.h"
#include "service/http/ws_server.h"
#include "service/rest/rest_engine.h"
#include "tests/rest/http_client.h"
#include "tests/rest/ws_client.h"
#include "tests/support/fixtures.h"

namespace ov::rest {
namespace {

using Json = nlohmann::json;
using namespace std::chrono_literals;

// Waits until the hub holds `n` clients. The wait ends long past any limit of the hub's, so only
// a hub that never drops or registers a client runs into it, however loaded the machine.
bool WaitClients(std::size_t n, std::chrono::steady_clock::duration within = 30s) {
  const auto end = std::chrono::steady_clock::now() + within;
  while (ClientesWebSocket() != n) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class WsHubTest : public ::testing::Test {
 protected:
  void SetUp() override {
    IniciarWebSocket({.write_limit = 300ms});
    service::SetConfig(cfg_);
    engine_ = NewServiceEngine(cfg_, dir_.path().string());
    port_ = *engine_->Listen("127.0.0.1:0");
  }
  void TearDown() override {
    DetenerWebSocket();
    engine_.reset();
  }
  test::TempDir dir_;
  service::Config cfg_;
  std::unique_ptr<Engine> engine_;
  int port_ = 0;
};

TEST_F(WsHubTest, NoticesReachTheClientsTheyAreFor) {
  test::WsClient club_u(port_, "/notifica?sistema=Club&usuario=U");
  test::WsClient nadie(port_, "/notifica");
  ASSERT_TRUE(WaitClients(2));

  const struct {
    const char* sistema;
    const char* usuario;
    bool club_u;
    bool nadie;
  } cases[] = {
      {"Club", "U", true, false},
      {"Club", "", true, false},
      {"", "", true, true},
      {"Club", "OTRO", false, false},
      {"Cooperativa", "", false, false},
      {"club", "U", false, false},
      {"", "U", true, false},
  };
  for (const auto& tc : cases) {
    const std::string msg = std::string(tc.sistema) + "/" + tc.usuario;
    EnviarNotifica({tc.sistema, tc.usuario, msg, 1000, 12345, std::nullopt});
  }
  // A last notice for both marks the end of what each one gets.
  EnviarNotifica({"", "", "fin", 9999, 0, std::string("\x01\xff", 2)});

  const auto received = [](test::WsClient& c) {
    std::vector<Json> out;
    for (;;) {
      auto text = c.Read();
      if (!text) break;
      out.push_back(Json::parse(*text));
      if (out.back()["mensaje"] == "fin") break;
    }
    return out;
  };
  const auto got_club = received(club_u);
  const auto got_nadie = received(nadie);
  std::vector<std::string> club_msgs, nadie_msgs;
  for (const auto& j : got_club) club_msgs.push_back(j["mensaje"]);
  for (const auto& j : got_nadie) nadie_msgs.push_back(j["mensaje"]);
  std::vector<std::string> want_club, want_nadie;
  for (const auto& tc : cases) {
    const std::string msg = std::string(tc.sistema) + "/" + tc.usuario;
    if (tc.club_u) want_club.push_back(msg);
    if (tc.nadie) want_nadie.push_back(msg);
  }
  want_club.push_back("fin");
  want_nadie.push_back("fin");
  EXPECT_EQ(club_msgs, want_club);
  EXPECT_EQ(nadie_msgs, want_nadie);

  // Members in their order, the hub's own id, data null or base64.
  const Json& first = got_club.front();
  const auto now = std::time(nullptr);
  EXPECT_NEAR(first["id"].get<double>(), static_cast<double>(now), 5);
  EXPECT_EQ(got_club.back()["data"], "Af8=");
}

TEST_F(WsHubTest, RawFrameKeepsTheMemberOrder) {
  test::WsClient c(port_, "/notifica?sistema=Club");
  ASSERT_TRUE(WaitClients(1));
  EnviarNotifica({"Club", "", "hola", 6000, 0, std::nullopt});
  const auto text = c.Read();
  ASSERT_TRUE(text);
  const std::string prefix = R"({"sistema":"Club","usuario":"","mensaje":"hola","tipo":6000,"id":)";
  EXPECT_EQ(text->substr(0, prefix.size()), prefix);
  EXPECT_EQ(text->substr(text->size() - 13), R"(,"data":null})");
}

TEST_F(WsHubTest, AClientThatLeavesIsRemoved) {
  {
    test::WsClient c(port_, "/notifica?sistema=Club");
    ASSERT_TRUE(WaitClients(1));
    c.Close();
  }
  EXPECT_TRUE(WaitClients(0));
  // A plain request is refused by the upgrade and registers nobody.
  test::HttpClient http(port_);
  const auto r = http.Get("/notifica");
  EXPECT_GE(r.status, 400u);
  EXPECT_EQ(ClientesWebSocket(), 0u);
  // Notices to nobody are lost, not kept.
  EnviarNotifica({"", "", "perdido", 1000, 0, std::nullopt});
  test::WsClient later(port_, "/notifica");
  ASSERT_TRUE(WaitClients(1));
  EXPECT_FALSE(later.Read(200ms));
}

TEST_F(WsHubTest, AClientThatStopsReadingIsDroppedAndOthersGoOn) {
  // A limit a healthy client meets even on a busy machine.
  DetenerWebSocket();
  IniciarWebSocket({.write_limit = 1500ms});
  // A raw connection that completes the handshake and never reads again.
  boost::asio::io_context ioc;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> stalled(ioc);
  stalled.next_layer().connect(
      {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
  stalled.next_layer().set_option(boost::asio::socket_base::receive_buffer_size(4096));
  stalled.handshake("127.0.0.1", "/notifica");
  test::WsClient good(port_, "/notifica");
  ASSERT_TRUE(WaitClients(2));

  // Large notices fill the stalled client's buffers; the hub gives up on it after its limit.
  const std::string big(4 << 20, 'x');
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 3; ++i) {
    EnviarNotifica({"", "", "grande", 1000, 0, big});
    auto text = good.Read(30s);
    ASSERT_TRUE(text) << i;
  }
  EXPECT_TRUE(WaitClients(1));
  // Each notice waits at most one write limit on the stalled client.
  test::ReportDuration("drop", std::chrono::steady_clock::now() - start, 3 * 1500ms + 3s);
  EnviarNotifica({"", "", "despues", 1000, 0, std::nullopt});
  const auto after = good.Read();
  ASSERT_TRUE(after);
  EXPECT_EQ(Json::parse(*after)["mensaje"], "despues");
}

// A client that completed the handshake and never reads or answers again.
struct StalledClient {
  explicit StalledClient(int port) : ws(ioc) {
    ws.next_layer().connect(
        {boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
    ws.next_layer().set_option(boost::asio::socket_base::receive_buffer_size(4096));
    ws.handshake("127.0.0.1", "/notifica");
  }
  boost::asio::io_context ioc;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws;
};

// Half-open clients do not stay registered: a silent client is pinged and, still silent, dropped;
// a client that answers the pings stays.
TEST_F(WsHubTest, ASilentClientIsPingedThenDroppedAndALiveOneStays) {
  DetenerWebSocket();
  IniciarWebSocket({.idle_timeout = 800ms});
  StalledClient silent(port_);
  test::WsClient live(port_, "/notifica");
  ASSERT_TRUE(WaitClients(2));
  // The live client reads all along (which answers the server's pings); the notice comes well
  // past the idle time.
  std::thread later([] {
    std::this_thread::sleep_for(2500ms);
    EnviarNotifica({"", "", "sigue", 1000, 0, std::nullopt});
  });
  const auto text = live.Read(10s);
  later.join();
  ASSERT_TRUE(text);
  EXPECT_EQ(Json::parse(*text)["mensaje"], "sigue");
  EXPECT_EQ(ClientesWebSocket(), 1u);
}

// Clients send nothing the hub uses: a message past the small limit ends that client.
TEST_F(WsHubTest, AMessagePastTheLimitEndsTheClient) {
  test::WsClient small(port_, "/notifica?sistema=A");
  test::WsClient large(port_, "/notifica?sistema=B");
  ASSERT_TRUE(WaitClients(2));
  EXPECT_TRUE(small.Write(std::string(1000, 'a')));
  large.Write(std::string(64 << 10, 'b'));
  EXPECT_TRUE(WaitClients(1));
  EnviarNotifica({"A", "", "hola", 1000, 0, std::nullopt});
  EXPECT_TRUE(small.Read());
}

// A client that does not read fills its own bounded queue and is dropped; the senders never wait
// on it, however long its write limit.
TEST_F(WsHubTest, AClientWhoseQueueIsFullIsDroppedAndSendersNeverWait) {
  DetenerWebSocket();
  IniciarWebSocket({.write_limit = 60s, .max_queue = 4});
  StalledClient stalled(port_);
  test::WsClient good(port_, "/notifica");
  ASSERT_TRUE(WaitClients(2));
  const std::string big(1 << 20, 'x');
  std::chrono::steady_clock::duration sending{};
  for (int i = 0; i < 24; ++i) {
    const auto start = std::chrono::steady_clock::now();
    EnviarNotifica({"", "", "grande", 1000, 0, big});
    sending += std::chrono::steady_clock::now() - start;
    ASSERT_TRUE(good.Read(30s)) << i;
  }
  // Waiting on the stalled client would cost a write limit (60 s) per notice.
  EXPECT_LT(sending, 30s);
  test::ReportDuration("sending", sending, 2s);
  EXPECT_TRUE(WaitClients(1));
}

}  // namespace
}  // namespace ov::rest
