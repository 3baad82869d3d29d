// The HTTP engine over real loopback connections: fallback, static files, CORS, limits, TLS,
// the failure replies and the payment-notification stub.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "service/config/config.h"
#include "service/http/http_engine.h"
#include "service/rest/rest_engine.h"
#include "tests/rest/http_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"

namespace ov::rest {
namespace {

namespace fs = std::filesystem;
using test::HttpClient;

// Creates the missing parent folders first, so nested paths such as public/docs/a.txt can be
// written in one call. The stream is a temporary, so the file is closed, and whole, by the end of
// the statement, before any request can read it. An existing file is overwritten.
void WriteFile(const fs::path& p, const std::string& text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p) << text;
}

// Each test gets a temporary folder as the program folder and an engine listening on a loopback
// port. Start must run before Client, since port_ stays 0 until a listen succeeds.
class EngineTest : public ::testing::Test {
 protected:
  // The service's engine on a program folder of its own, listening on a loopback port.
  void Start(service::Config cfg = {}, EngineOptions options = {}) {
    // Installs cfg as the service's settings before the engine is built from the same value, so
    // both see one configuration.
    service::SetConfig(cfg);
    // The engine is owned by the fixture, so a test can call Stop on it and it lives as long as
    // the test does.
    engine_ = NewServiceEngine(cfg, dir_.path().string(), options);
    // The hook runs after the engine exists but before it listens, so any route a subclass adds is
    // in place before a client can connect.
    Extra(*engine_);
    // Port 0 lets the system choose a free port, and the result carries that port. Tests can
    // therefore run side by side without clashing.
    auto port = engine_->Listen("127.0.0.1:0");
    // If Listen fails, the error text is printed and Start returns early without setting port_.
    ASSERT_TRUE(port.ok()) << port.error();
    port_ = *port;
  }
  // The base fixture adds no routes; subclasses override this to register handlers or write files.
  virtual void Extra(Engine&) {}
  // Each client made here is its own connection to the engine, which the keep-alive, cap and
  // timeout tests depend on.
  HttpClient Client() { return HttpClient(port_); }

  // The folder the engine takes as its program folder; static files are looked for under its
  // public subfolder.
  test::TempDir dir_;
  std::unique_ptr<Engine> engine_;
  int port_ = 0;
};

// The probe path needs no credential headers at all, and it answers the same JSON body to every
// method in the list.
TEST_F(EngineTest, HealthProbeAnswersEveryMethodWithoutCredentials) {
  Start();
  HttpClient c = Client();
  for (const char* method : {"GET", "POST", "PUT", "DELETE", "PATCH"}) {
    const auto r = c.Send(method, "/estado_servidor");
    EXPECT_EQ(r.status, 200u) << method;
    EXPECT_EQ(r.body, R"({"resultado":"ESTADO_SERVIDOR_OK"})") << method;
    // Checked on each iteration, so every method gets the JSON content type and not just the first
    // one.
    EXPECT_EQ(r.Header("Content-Type"), "application/json; charset=utf-8");
  }
  // HEAD keeps the status of the GET reply but carries no body.
  const auto head = c.Send("HEAD", "/estado_servidor");
  EXPECT_EQ(head.status, 200u);
  EXPECT_TRUE(head.body.empty());
}

// Path matching is exact and case-sensitive. A trailing slash, an uppercase path or a slash after
// the stub's path all miss, and each gets the plain-text 404 body.
TEST_F(EngineTest, UnknownPathsAndTrailingSlashAnswerPlain404) {
  Start();
  HttpClient c = Client();
  for (const char* path :
       {"/estado_servidor/", "/nada", "/mercadopago/notification/", "/ESTADO_SERVIDOR"}) {
    const auto r = c.Get(path);
    EXPECT_EQ(r.status, 404u) << path;
    EXPECT_EQ(r.body, "404 page not found") << path;
  }
  // A method the path does not serve is no route either (no 405).
  EXPECT_EQ(c.Send("PUT", "/mercadopago/notification").status, 404u);
}

// Twenty requests go over one client. A reply flagged closed would mean the server ended the
// connection after answering.
TEST_F(EngineTest, KeepAliveServesManyRequestsOnOneConnection) {
  Start();
  HttpClient c = Client();
  for (int i = 0; i < 20; ++i) {
    const auto r = c.Get("/estado_servidor");
    ASSERT_EQ(r.status, 200u);
    ASSERT_FALSE(r.closed);
  }
}

// Builds a public folder beside files that sit outside it. It also adds two links from inside to
// outside, one to a folder and one to a file, which the escape test uses. SetUp runs before the
// test body, so every file exists before Start.
class StaticFilesTest : public EngineTest {
 protected:
  void SetUp() override {
    pub_ = dir_.path() / "public";
    WriteFile(pub_ / "app.js", "console.log(1)");
    WriteFile(pub_ / "docs" / "a.txt", "A");
    WriteFile(dir_.path() / "secret.txt", "SECRET");
    WriteFile(dir_.path() / "outside" / "b.txt", "OUTSIDE");
    // public/link points at the outside folder, so /link/b.txt would reach the OUTSIDE text if
    // links were followed.
    fs::create_directory_symlink(dir_.path() / "outside", pub_ / "link");
    // A file link inside public whose target is secret.txt, which lies outside public.
    fs::create_symlink(dir_.path() / "secret.txt", pub_ / "secret-link.txt");
  }
  fs::path pub_;
};

TEST_F(StaticFilesTest, ListsFoldersAndServesIndexAndFiles) {
  Start();
  HttpClient c = Client();
  // There is no index.html yet, so the root answers with a generated listing. In it, folders are
  // written with a trailing slash.
  auto listing = c.Get("/");
  EXPECT_EQ(listing.status, 200u);
  EXPECT_NE(listing.body.find("<a href=\"app.js\">app.js</a>"), std::string::npos);
  EXPECT_NE(listing.body.find("<a href=\"docs/\">docs/</a>"), std::string::npos);

  auto file = c.Get("/app.js");
  EXPECT_EQ(file.status, 200u);
  EXPECT_EQ(file.body, "console.log(1)");
  EXPECT_EQ(file.Header("Content-Type"), "text/javascript; charset=utf-8");

  // A folder asked for without its slash is redirected to the slashed name. The Location is
  // relative and the query is kept: /docs?x=1 becomes docs/?x=1.
  auto redirect = c.Get("/docs?x=1");
  EXPECT_EQ(redirect.status, 301u);
  EXPECT_EQ(redirect.Header("Location"), "docs/?x=1");

  // HEAD gives the file's real length, 1 for the single byte A, without sending the byte.
  auto head = c.Send("HEAD", "/docs/a.txt");
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.Header("Content-Length"), "1");
  EXPECT_TRUE(head.body.empty());

  // The index is written while the engine runs, and the very next GET of the root serves it
  // instead of the listing.
  WriteFile(pub_ / "index.html", "<h1>OV</h1>");
  EXPECT_EQ(c.Get("/").body, "<h1>OV</h1>");
}

// A large file is streamed from disk whole and exact, and its HEAD gives its length alone.
TEST_F(StaticFilesTest, LargeFilesAreStreamedWhole) {
  // 6 << 20 is 6,291,456 bytes, large enough that the file cannot go out in one small write.
  std::string big(6 << 20, '\0');
  // Fills the file with bytes that change from one position to the next. A lost, doubled or
  // reordered piece would then fail the equality check.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 3);
  WriteFile(pub_ / "big.bin", big);
  Start();
  HttpClient c = Client();
  const auto got = c.Get("/big.bin");
  EXPECT_EQ(got.status, 200u);
  EXPECT_EQ(got.Header("Content-Length"), std::to_string(big.size()));
  // EXPECT_TRUE on the comparison keeps a failure from printing six megabytes; only the received
  // size is shown.
  EXPECT_TRUE(got.body == big) << got.body.size();
  EXPECT_FALSE(got.Header("Date").empty());
  const auto head = c.Send("HEAD", "/big.bin");
  EXPECT_EQ(head.Header("Content-Length"), std::to_string(big.size()));
  EXPECT_TRUE(head.body.empty());
  // The connection goes on after a file.
  EXPECT_EQ(c.Get("/app.js").body, "console.log(1)");
}

// The paths cover a plain parent step, parent steps percent-encoded in lower and upper case, steps
// that climb past the root from a subfolder, both links and an encoded slash. Each must give 404
// with neither marker text in the body.
TEST_F(StaticFilesTest, NeverLeavesThePublicFolder) {
  Start();
  HttpClient c = Client();
  for (const char* path :
       {"/../secret.txt", "/%2e%2e/secret.txt", "/docs/../../secret.txt",
        "/docs/%2E%2E/%2E%2E/secret.txt", "/link/b.txt", "/secret-link.txt", "/..%2fsecret.txt"}) {
    const auto r = c.Get(path);
    EXPECT_EQ(r.status, 404u) << path;
    EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << path;
    EXPECT_EQ(r.body.find("OUTSIDE"), std::string::npos) << path;
  }
  // An empty first segment must not turn the rest into an absolute file path.
  for (const std::string& path : {"/" + (dir_.path() / "secret.txt").string(),
                                  "/%2F" + (dir_.path() / "secret.txt").string().substr(1)}) {
    // For a temporary folder /tmp/x, the two targets are //tmp/x/secret.txt and
    // /%2Ftmp/x/secret.txt. Neither may reach the file.
    const auto r = c.Get(path);
    EXPECT_EQ(r.status, 404u) << path;
    EXPECT_EQ(r.body.find("SECRET"), std::string::npos) << path;
  }
  // The link is not listed as something to follow either way: a listing may name it, but its
  // content stays out of reach.
  EXPECT_EQ(c.Get("/link/").status, 404u);
}

// The folder's existence is not looked up per request, but one made while the service runs is
// served soon after.
TEST_F(EngineTest, APublicFolderMadeWhileRunningIsServedWithinSeconds) {
  // The program folder starts without a public folder, so the first request for the file is a 404.
  Start();
  HttpClient c = Client();
  EXPECT_EQ(c.Get("/app.js").status, 404u);
  // The folder and file are created while the engine runs. From here, polling up to 60 times 50
  // ms, about three seconds, gives the engine time to notice.
  WriteFile(dir_.path() / "public" / "app.js", "console.log(2)");
  unsigned status = 0;
  for (int i = 0; i < 60 && status != 200u; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    status = c.Get("/app.js").status;
  }
  EXPECT_EQ(status, 200u);
  // Removing the folder is noticed in the same way, and afterwards the file is no longer served.
  fs::remove_all(dir_.path() / "public");
  for (int i = 0; i < 60 && status != 404u; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    status = c.Get("/app.js").status;
  }
  EXPECT_EQ(status, 404u);
  // The probe route is unaffected by the public folder coming and going.
  EXPECT_EQ(c.Get("/estado_servidor").status, 200u);
}

// A method other than GET or HEAD on an existing file gets the same plain 404 as an unknown path,
// not a 405.
TEST_F(StaticFilesTest, AnswersGetAndHeadOnly) {
  Start();
  HttpClient c = Client();
  for (const char* method : {"POST", "PUT", "DELETE"}) {
    const auto r = c.Send(method, "/app.js", {}, "x");
    EXPECT_EQ(r.status, 404u) << method;
    EXPECT_EQ(r.body, "404 page not found") << method;
  }
}

TEST_F(EngineTest, CorsPreflightAndOrigins) {
  service::Config cfg;
  // The allowed origins are exact strings that include scheme and port.
  cfg.RestServer.OrigenesPermitidos = {"https://app.example", "http://localhost:8080"};
  Start(cfg);
  HttpClient c = Client();
  // A preflight is answered 204 on any path, even one with no route.
  const auto pre = c.Send("OPTIONS", "/cualquier/ruta", {{"Origin", "https://app.example"}});
  EXPECT_EQ(pre.status, 204u);
  EXPECT_TRUE(pre.body.empty());
  EXPECT_EQ(pre.Header("Access-Control-Allow-Origin"), "https://app.example");
  EXPECT_EQ(pre.Header("Access-Control-Allow-Credentials"), "true");
  EXPECT_EQ(pre.Header("Access-Control-Allow-Methods"), "POST, GET, OPTIONS, DELETE, PUT");
  EXPECT_EQ(pre.Header("Access-Control-Allow-Headers"),
            "Authorization, Content-Type, Login-UID, Token");
  EXPECT_EQ(pre.Header("Access-Control-Expose-Headers"), "Current-Count, Total-Count, Per-Page");

  // The origins are a foreign host, one that starts with an allowed origin but goes on, and an
  // empty one. Each still gets 204 but no allow headers, so the match is on the whole string.
  for (const char* origin : {"https://evil.example", "https://app.example.evil", ""}) {
    const auto r = c.Send("OPTIONS", "/x", {{"Origin", origin}});
    EXPECT_EQ(r.status, 204u);
    EXPECT_FALSE(r.Has("Access-Control-Allow-Origin")) << origin;
    EXPECT_FALSE(r.Has("Access-Control-Allow-Credentials")) << origin;
  }
  // An ordinary request from an allowed origin gets that origin echoed back.
  const auto probe = c.Get("/estado_servidor", {{"Origin", "http://localhost:8080"}});
  EXPECT_EQ(probe.status, 200u);
  EXPECT_EQ(probe.Header("Access-Control-Allow-Origin"), "http://localhost:8080");
  // Vary: Origin marks both the plain reply and the preflight, because their headers depend on the
  // Origin sent.
  EXPECT_EQ(probe.Header("Vary"), "Origin");
  EXPECT_EQ(pre.Header("Vary"), "Origin");
}

TEST_F(EngineTest, BodyOverTheLimitIsRefused) {
  EngineOptions options;
  // With a limit of 1024 bytes, the 1000-byte body below fits and the 5000-byte one does not.
  options.max_body = 1024;
  Start({}, options);
  HttpClient c = Client();
  const auto ok = c.Send("POST", "/mercadopago/notification", {}, std::string(1000, 'a'));
  EXPECT_EQ(ok.status, 200u);
  const auto big = c.Send("POST", "/mercadopago/notification", {}, std::string(5000, 'a'));
  EXPECT_EQ(big.status, 413u);
  // Chunked bodies are counted as they arrive.
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket s(ioc);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
  // Five chunks of 0x400, that is 1024 bytes each, make 5120 bytes with no Content-Length. The
  // limit can only be seen as the chunks arrive.
  std::string req =
      "POST /mercadopago/notification HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n";
  for (int i = 0; i < 5; ++i) req += "400\r\n" + std::string(1024, 'b') + "\r\n";
  req += "0\r\n\r\n";
  boost::system::error_code ec;
  boost::asio::write(s, boost::asio::buffer(req), ec);
  // Only the first read, at most 64 bytes, is looked at. The min keeps substr inside what was read
  // when fewer than 12 bytes came.
  std::string answer(64, '\0');
  const auto n = s.read_some(boost::asio::buffer(answer), ec);
  EXPECT_EQ(answer.substr(0, std::min<std::size_t>(n, 12)), "HTTP/1.1 413");
}

// Sends bytes as they are and reads what comes back until the server closes.
// Sends `bytes` and reads until the server closes; the reading starts `read_after` later.
std::string RawExchange(int port, const std::string& bytes,
                        std::chrono::milliseconds read_after = {}) {
  // Connects with a plain blocking socket, so the test controls exactly which bytes go out and
  // when reading starts.
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket s(ioc);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)});
  // A five-second receive timeout ends the read loop with an error if the server never closes, so
  // the test cannot hang.
  const timeval limit{5, 0};
  setsockopt(s.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  boost::system::error_code ec;
  boost::asio::write(s, boost::asio::buffer(bytes), ec);
  // Delaying the read lets replies pile up beyond what the socket buffers hold. The large-reply
  // tests need this so the server must keep part of a reply pending.
  std::this_thread::sleep_for(read_after);
  std::string answer;
  char buf[4096];
  // Reads until any error: end of stream, reset or the receive timeout. Every byte that arrived
  // before that is kept.
  while (!ec) {
    const auto n = s.read_some(boost::asio::buffer(buf), ec);
    answer.append(buf, n);
  }
  return answer;
}

// Counts status lines by finding each "HTTP/1." and searching again one byte past it. Two
// pipelined replies give 2. The framing test expects 1, proving that trailing bytes did not run as
// a second request.
int Replies(const std::string& answer) {
  int n = 0;
  for (auto at = answer.find("HTTP/1."); at != std::string::npos;
       at = answer.find("HTTP/1.", at + 1))
    ++n;
  return n;
}

// The fields of a reply's head (its status line and fields, each line ending in CRLF), in order.
std::multimap<std::string, std::string> HeadFields(const std::string& head) {
  // A multimap, so a field sent twice shows up as a count of 2.
  std::multimap<std::string, std::string> fields;
  // Starts after the first CRLF, which skips the status line. The head must end in CRLF, which
  // CutReplies ensures. For "HTTP/1.1 200 OK\r\nA: 1\r\n", the one line at 17 gives A = 1, and
  // then line reaches the size and stops.
  for (auto line = head.find("\r\n") + 2; line < head.size();) {
    const auto end = head.find("\r\n", line);
    const std::string text = head.substr(line, end - line);
    const auto colon = text.find(": ");
    // A line without ": " records a failure and is still stored, whole as the name with an empty
    // value.
    if (colon == std::string::npos) ADD_FAILURE() << "not a field: " << text;
    fields.emplace(text.substr(0, colon), colon == std::string::npos ? "" : text.substr(colon + 2));
    line = end + 2;
  }
  return fields;
}

// One reply cut from answers sent back together: its head (status line and fields, each line
// ending in CRLF), its fields and a body of the length the caller expects.
struct CutReply {
  // The status line and fields up to and including the last field's CRLF, without the blank line.
  std::string head;
  std::multimap<std::string, std::string> fields;
  std::string body;
};

// Cuts `answer` into replies whose bodies have the given lengths; what follows the last goes to
// `rest`. A reply without a whole head ends the cut with a failure.
std::vector<CutReply> CutReplies(const std::string& answer,
                                 const std::vector<std::size_t>& body_sizes, std::string& rest) {
  // Walks the answer once, with at marking where the next reply's head starts.
  std::vector<CutReply> out;
  std::size_t at = 0;
  for (const std::size_t size : body_sizes) {
    // The first blank line after at ends this reply's head. If there is none, the answer was cut
    // short, and what was cut so far is returned.
    const auto head_end = answer.find("\r\n\r\n", at);
    if (head_end == std::string::npos) {
      ADD_FAILURE() << "no whole head in: " << answer.substr(at);
      break;
    }
    CutReply r;
    // The head keeps the first CRLF of the blank line, so every line in it ends in CRLF as
    // HeadFields expects.
    r.head = answer.substr(at, head_end + 2 - at);
    r.fields = HeadFields(r.head);
    at = head_end + 4;
    // The body is taken by the caller's length, not the reply's Content-Length, so a wrong
    // Content-Length shows up as a misplaced next head.
    r.body = answer.substr(at, size);
    // The clamp keeps at within the answer when it ends inside a body, so the substr for rest
    // cannot throw.
    at = std::min(answer.size(), at + size);
    out.push_back(std::move(r));
  }
  // Whatever follows the last expected body. Tests expect it empty, meaning no extra bytes or
  // extra reply.
  rest = answer.substr(at);
  return out;
}

TEST_F(EngineTest, FramingThatCannotBeTrustedIsRefusedAndTheConnectionClosed) {
  Start();
  // A complete request that follows a body of unknown end. If the server ran it, a second reply
  // would appear.
  const std::string next = "GET /estado_servidor HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const struct {
    std::string request;
    const char* status;
  } cases[] = {
      // The bytes after a body of unknown end must never run as a request of their own.
      {"POST /mercadopago/notification HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: gzip\r\n\r\n" +
           next,
       "400"},
      {"POST /mercadopago/notification HTTP/1.1\r\nHost: x\r\n"
       "Transfer-Encoding: chunked, gzip\r\n\r\n" +
           next,
       "400"},
      {"GET /estado_servidor HTTP/1.1\r\nConnection: close\r\n\r\n", "400"},
      {"GET /estado_servidor HTTP/1.1\r\nHost: a\r\nHost: b\r\nConnection: close\r\n\r\n", "400"},
      {"GET /estado_servidor HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(70000, 'h') +
           "\r\nConnection: close\r\n\r\n",
       "431"},
      {"GET /estado_servidor HTTP/1.0\r\n\r\n", "200"},
      {"GET http://api.example:8080/estado_servidor HTTP/1.1\r\nHost: api.example:8080\r\n"
       "Connection: close\r\n\r\n",
       "200"},
  };
  // The cases are, in order: an unknown transfer coding, chunked not last, HTTP/1.1 without Host,
  // two Host fields, a 70000-byte field (431), HTTP/1.0 without Host (allowed) and an
  // absolute-form target (allowed).
  for (const auto& c : cases) {
    const std::string answer = RawExchange(port_, c.request);
    // Skips the minor version digit at index 7, so HTTP/1.0 and HTTP/1.1 both fit. "HTTP/1.1 400
    // Bad" becomes "HTTP/1." plus " 400".
    EXPECT_EQ(answer.substr(0, 7) + answer.substr(8, 4), std::string("HTTP/1. ") + c.status)
        << c.request.substr(0, 120) << "\n"
        << answer.substr(0, 300);
    // Exactly one reply, and RawExchange only returns once the server has closed, so every case
    // ends with the connection closed.
    EXPECT_EQ(Replies(answer), 1) << c.request.substr(0, 120) << "\n" << answer;
  }
}

// Requests sent together on one connection: each reply whole, in order, framed by its own
// Content-Length (none of a HEAD reply's body on the wire), nothing left over.
TEST_F(EngineTest, PipelinedRequestsGetWholeRepliesInOrder) {
  Start();
  // The probe body is 34 bytes, which gives the expected Content-Length in the table below.
  const std::string probe = R"({"resultado":"ESTADO_SERVIDOR_OK"})";
  struct Expected {
    std::string request;
    std::string status_line;
    std::string content_length;
    std::string body;
  };
  // The last request asks for Connection: close, so the server ends the connection after it and
  // RawExchange returns. The HEAD entry expects the GET's length but an empty body, and "404 page
  // not found" is 18 bytes.
  const std::vector<Expected> expected = {
      {"GET /estado_servidor HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK",
       std::to_string(probe.size()), probe},
      {"HEAD /estado_servidor HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 200 OK",
       std::to_string(probe.size()), ""},
      {"GET /nada HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 404 Not Found", "18",
       "404 page not found"},
      {"GET /estado_servidor HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 200 OK",
       std::to_string(probe.size()), probe},
  };
  // All four requests are joined and go out in a single write, so the server receives them
  // together.
  std::string sent;
  std::vector<std::size_t> sizes;
  for (const auto& e : expected) {
    sent += e.request;
    sizes.push_back(e.body.size());
  }
  std::string rest;
  // Each reply is cut by the body length this test expects, so a HEAD reply that sent body bytes
  // would shift every later head.
  const auto replies = CutReplies(RawExchange(port_, sent), sizes, rest);
  ASSERT_EQ(replies.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& e = expected[i];
    const auto& [head, fields, body] = replies[i];
    SCOPED_TRACE(e.request);
    EXPECT_EQ(head.substr(0, head.find("\r\n")), e.status_line);
    // Each reply must carry exactly one Content-Length and one Date.
    ASSERT_EQ(fields.count("Content-Length"), 1u) << head;
    EXPECT_EQ(fields.find("Content-Length")->second, e.content_length);
    ASSERT_EQ(fields.count("Date"), 1u) << head;
    EXPECT_FALSE(fields.find("Date")->second.empty());
    EXPECT_EQ(body, e.body);
  }
  EXPECT_EQ(rest, "");
  // An HTTP/1.0 client gets its own version back.
  const std::string old = RawExchange(port_, "GET /estado_servidor HTTP/1.0\r\n\r\n");
  EXPECT_EQ(old.substr(0, old.find("\r\n")), "HTTP/1.0 200 OK");
  EXPECT_EQ(old.substr(old.size() - probe.size()), probe);
}

// Handlers on the worker pool with replies far larger than a socket takes at once.
class LargeRepliesTest : public EngineTest {
 protected:
  // 24 MiB, that is 25,165,824 bytes, far more than loopback socket buffers take at once.
  static constexpr std::size_t kLarge = 24 * 1024 * 1024;
  void Extra(Engine& e) override {
    e.Handle("GET", "/grande", [](Context& c) { c.Reply(200, "text/plain", Large()); });
    e.Handle("GET", "/chico", [](Context& c) { c.Reply(200, "text/plain", "chico"); });
  }
  static std::string Large() {
    std::string body(kLarge, 'x');
    // Every 4096th byte becomes a letter chosen by its index modulo 26; at 4096 that is 'o'.
    // Pieces delivered out of order would then not compare equal.
    for (std::size_t i = 0; i < body.size(); i += 4096) body[i] = static_cast<char>('a' + i % 26);
    return body;
  }
};

// Pipelined requests to the workers, read late: the part of a reply the socket cannot take at
// once follows it, whole and before the next reply.
TEST_F(LargeRepliesTest, PipelinedWorkerRepliesArriveWholeAndInOrder) {
  Start();
  const std::string small = "GET /chico HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string large = "GET /grande HTTP/1.1\r\nHost: x\r\n\r\n";
  const std::string last = "GET /chico HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  std::string rest;
  // The read starts 500 ms late so both 24 MiB replies back up at the server. The expected body
  // lengths alternate 5 and kLarge in the order the requests were sent.
  const auto replies = CutReplies(
      RawExchange(port_, small + large + small + large + last, std::chrono::milliseconds(500)),
      {5, kLarge, 5, kLarge, 5}, rest);
  ASSERT_EQ(replies.size(), 5u);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(replies[i].head.substr(0, replies[i].head.find("\r\n")), "HTTP/1.1 200 OK");
    // Odd positions are the large replies and even ones the five-byte "chico".
    EXPECT_TRUE(replies[i].body == (i % 2 ? Large() : "chico"));
  }
  EXPECT_EQ(rest, "");
}

// A client that stops reading a reply the socket could not take at once is cut off at the
// write limit: the worker never waits for it, the loop does, and not for ever.
TEST_F(LargeRepliesTest, AReplyNobodyReadsEndsAtTheWriteLimit) {
  EngineOptions options;
  // A one-second write limit, well below the 2.5 s the client waits before reading.
  options.write_timeout = std::chrono::seconds(1);
  Start({}, options);
  const auto start = std::chrono::steady_clock::now();
  // The client reads nothing for 2.5 s, so the server gives up on the blocked write and closes,
  // and the client gets only part of the body.
  const std::string answer = RawExchange(port_, "GET /grande HTTP/1.1\r\nHost: x\r\n\r\n",
                                         std::chrono::milliseconds(2500));
  EXPECT_LT(answer.size(), kLarge);
  EXPECT_EQ(answer.substr(0, answer.find("\r\n")), "HTTP/1.1 200 OK");
  // Reports how long the cut took against a three-second bound.
  test::ReportDuration("cut", std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
  // The connection's end let the engine count the reply as done.
  HttpClient c = Client();
  EXPECT_EQ(c.Get("/chico").status, 200u);
}

TEST_F(EngineTest, RepliesCarryTheirDate) {
  Start();
  HttpClient c = Client();
  // The three replies come from a route, an unknown path and the payment stub; each must carry a
  // Date.
  for (const auto& r : {c.Get("/estado_servidor"), c.Get("/no/existe"),
                        c.Send("POST", "/mercadopago/notification", {}, "x")}) {
    std::tm tm{};
    const std::string date = r.Header("Date");
    // Parses the Date in the fixed GMT form. timegm reads the fields as UTC, so the comparison
    // with the current time below does not depend on the local zone.
    ASSERT_NE(strptime(date.c_str(), "%a, %d %b %Y %H:%M:%S GMT", &tm), nullptr) << date;
    const std::time_t when = timegm(&tm);
    EXPECT_LT(std::abs(std::difftime(when, std::time(nullptr))), 60.0) << date;
  }
  // A request without Host is refused with a 400, and even that refusal carries a Date.
  const std::string refused = RawExchange(port_, "GET / HTTP/1.1\r\n\r\n");
  EXPECT_NE(refused.find("\r\nDate: "), std::string::npos) << refused;
}

// User plus system CPU time of the whole process, server threads included. Microseconds absorb a
// sum of the two usec fields above one million.
std::chrono::microseconds ProcessCpu() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return std::chrono::seconds(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         std::chrono::microseconds(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// A raw socket, so running out of descriptors gives -1 here instead of an exception. The caller
// owns the returned descriptor and must close it.
int ConnectTo(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

TEST_F(EngineTest, OutOfDescriptorsTheAcceptLoopWaitsAndLogsOnce) {
  EngineOptions options;
  // A single I/O thread, so there is one accept loop whose behaviour the CPU measurement isolates.
  options.io_threads = 1;
  Start({}, options);
  test::LogCapture log;
  // The original limit is restored before any expectation is checked, so a failure cannot leave
  // the process starved of descriptors.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::vector<int> fds;
  {
    // A handful of descriptors more than are open now; clients take them all, then one more
    // connection waits in the backlog that the server cannot accept.
    int highest = 0;
    // Finds the highest descriptor open now. With highest 20 the limit becomes 36, leaving about
    // sixteen for clients and the connections the server accepts, since both sides live in this
    // process.
    for (const auto& e : fs::directory_iterator("/proc/self/fd"))
      highest = std::max(highest, std::stoi(e.path().filename().string()));
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest + 16);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    // Connects until the socket call or the connect fails, which is when the lowered limit is
    // reached.
    for (int fd; (fd = ConnectTo(port_)) >= 0;) fds.push_back(fd);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Closing one client frees a descriptor that the next connect takes. That connection then
    // waits in the backlog, because the server has no descriptor left to accept it.
    close(fds.back());
    fds.back() = ConnectTo(port_);
    // Measures CPU over one second while the server cannot accept. A loop retrying at once would
    // use close to a full core, far above the 300 ms bound.
    const auto cpu = ProcessCpu();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto spent = ProcessCpu() - cpu;
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_LT(spent, std::chrono::milliseconds(300)) << "the accept loop spins";
  }
  for (const int fd : fds)
    if (fd >= 0) close(fd);
  // With descriptors back, the loop accepts again.
  HttpClient c = Client();
  EXPECT_EQ(c.Get("/estado_servidor").status, 200u);
  // Once per time out of descriptors: a slow machine may hand the freed descriptor to the
  // server between the test's close and connect, and that is a second time.
  const std::string text = log.text();
  // At least one accept failure must have been logged.
  EXPECT_NE(text.find("accept: "), std::string::npos) << text;
  // Walks the log in order. An "accept: " line may only follow another after an "accepting again"
  // line has come between them.
  bool waiting = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("accept: ") != std::string::npos) {
      EXPECT_FALSE(waiting) << "logged twice while out of descriptors:\n" << text;
      waiting = true;
    } else if (line.find("accepting again") != std::string::npos) {
      waiting = false;
    }
  }
}

TEST_F(EngineTest, ConnectionsPastTheCapAreClosed) {
  EngineOptions options;
  // Two connections at most; the third client below is closed without being served.
  options.max_connections = 2;
  Start({}, options);
  std::optional<HttpClient> a, b;
  a.emplace(port_);
  b.emplace(port_);
  EXPECT_EQ(a->Get("/estado_servidor").status, 200u);
  EXPECT_EQ(b->Get("/estado_servidor").status, 200u);
  HttpClient third = Client();
  // The third connection gets no reply, which the client reports as status 0.
  EXPECT_EQ(third.Get("/estado_servidor").status, 0u);
  // Resetting the optional destroys its client, which closes that connection.
  a.reset();
  // Once a connection has gone a new one is served.
  unsigned status = 0;
  // The server learns of the close asynchronously, so the test polls up to 50 times 50 ms before
  // it expects a new client to be served.
  for (int i = 0; i < 50 && status != 200u; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    status = Client().Get("/estado_servidor").status;
  }
  EXPECT_EQ(status, 200u);
}

TEST_F(EngineTest, SlowClientsTimeOut) {
  EngineOptions options;
  options.read_timeout = std::chrono::seconds(1);
  Start({}, options);
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket s(ioc);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
  boost::system::error_code ec;
  // The request line is sent cut off inside the Host field name, so the head can never complete.
  boost::asio::write(s, boost::asio::buffer(std::string("GET /estado_servidor HTTP/1.1\r\nHo")),
                     ec);
  const auto start = std::chrono::steady_clock::now();
  char buf[16];
  s.read_some(boost::asio::buffer(buf), ec);  // blocks until the server gives up
  // Either an orderly close or a reset counts as the server giving up.
  EXPECT_TRUE(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset)
      << ec.message();
  test::ReportDuration("read_limit", std::chrono::steady_clock::now() - start,
                       std::chrono::seconds(3));
}

// The read limit over a kept connection's life: a handler's own time does not count, each request
// starts the limit again, and a connection left idle after a reply is closed at it.
class ReadLimitTest : public EngineTest {
 protected:
  void Extra(Engine& e) override {
    // The handler sleeps 1.5 s, longer than the one-second read limit that Start sets below.
    e.Handle("GET", "/lento", [](Context& c) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1500));
      c.Reply(200, "text/plain", "lento");
    });
  }
  // Hides the base Start so every test in this group runs with the one-second read limit.
  void Start() {
    EngineOptions options;
    options.read_timeout = std::chrono::seconds(1);
    EngineTest::Start({}, options);
  }
};

TEST_F(ReadLimitTest, AHandlerLongerThanTheLimitAnswersAndTheConnectionServesOn) {
  Start();
  HttpClient c = Client();
  // The slow handler must still reply, and the connection must stay open for the next request.
  const auto slow = c.Get("/lento");
  EXPECT_EQ(slow.status, 200u);
  EXPECT_EQ(slow.body, "lento");
  const auto next = c.Get("/estado_servidor");
  EXPECT_EQ(next.status, 200u);
  EXPECT_FALSE(next.closed);
}

TEST_F(ReadLimitTest, RequestsWithinTheLimitKeepTheConnectionPastIt) {
  Start();
  HttpClient c = Client();
  const auto start = std::chrono::steady_clock::now();
  // Requests go out about every 400 ms for 2.5 s. Each gap is under the one-second limit while the
  // whole span is past it, so the timer must restart with each request.
  for (int i = 0; std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500); ++i) {
    const auto r = c.Get("/estado_servidor");
    ASSERT_EQ(r.status, 200u) << i;
    ASSERT_FALSE(r.closed) << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
  }
}

TEST_F(ReadLimitTest, AConnectionIdleAfterAReplyIsClosedAtTheLimit) {
  Start();
  boost::asio::io_context ioc;
  boost::asio::ip::tcp::socket s(ioc);
  s.connect({boost::asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_)});
  boost::system::error_code ec;
  boost::asio::write(
      s, boost::asio::buffer(std::string("GET /estado_servidor HTTP/1.1\r\nHost: x\r\n\r\n")), ec);
  std::string got;
  char buf[512];
  // Records when the probe's body first arrived, so the idle time is measured from the reply and
  // not from the connect.
  std::optional<std::chrono::steady_clock::time_point> answered;
  while (!ec) {
    const auto n = s.read_some(boost::asio::buffer(buf), ec);
    got.append(buf, n);
    if (!answered && got.find("ESTADO_SERVIDOR_OK") != std::string::npos) {
      answered = std::chrono::steady_clock::now();
    }
  }
  ASSERT_TRUE(answered) << got;
  EXPECT_TRUE(ec == boost::asio::error::eof || ec == boost::asio::error::connection_reset)
      << ec.message();
  const auto idle = std::chrono::steady_clock::now() - *answered;
  // At least 900 ms, which leaves a little slack below the one-second limit for timer granularity.
  EXPECT_GE(idle, std::chrono::milliseconds(900));
  test::ReportDuration("idle", idle, std::chrono::seconds(3));
}

// The cross-origin headers shared by every reply, beside a handler's own headers: each field
// once, a handler's value where it set one, and the framing the reply's kind needs.
class ReplyHeadersTest : public EngineTest {
 protected:
  void Extra(Engine& e) override {
    // Written in Extra, before the engine listens, so the file exists before any request.
    WriteFile(dir_.path() / "archivo.txt", "contenido");
    // The handler sets its own Vary, which must replace the shared Vary: Origin rather than be
    // sent beside it.
    e.Handle("GET", "/vary", [](Context& c) {
      c.SetHeader("Vary", "Accept");
      c.Reply(200, "text/plain", "v");
    });
    e.Handle("HEAD", "/vary", [](Context& c) {
      c.SetHeader("Vary", "Accept");
      c.Reply(200, "text/plain", "v");
    });
    // Captures this to reach dir_. ReplyFile must report success for the file written above.
    e.Handle("GET", "/archivo", [this](Context& c) {
      ASSERT_TRUE(c.ReplyFile(200, "text/plain", (dir_.path() / "archivo.txt").string()));
    });
    // A 204 with no body, so its Content-Length is not checked below.
    e.Handle("GET", "/vacio", [](Context& c) { c.Empty(204); });
  }
};

TEST_F(ReplyHeadersTest, SharedHeadersGoOnceBesideTheHandlersOwn) {
  Start();
  const std::string probe = R"({"resultado":"ESTADO_SERVIDOR_OK"})";
  const struct {
    std::string request;
    std::string status;
    std::string vary;
    std::string content_length;  // empty: not looked at
    std::string body;
  } cases[] = {
      {"GET /vary HTTP/1.1\r\nHost: x\r\n\r\n", "200", "Accept", "1", "v"},
      {"HEAD /vary HTTP/1.1\r\nHost: x\r\n\r\n", "200", "Accept", "1", ""},
      {"GET /archivo HTTP/1.1\r\nHost: x\r\n\r\n", "200", "Origin", "9", "contenido"},
      {"GET /vacio HTTP/1.1\r\nHost: x\r\n\r\n", "204", "Origin", "", ""},
      {"GET /estado_servidor HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "200", "Origin",
       std::to_string(probe.size()), probe},
  };
  std::string sent;
  std::vector<std::size_t> sizes;
  for (const auto& c : cases) {
    sent += c.request;
    sizes.push_back(c.body.size());
  }
  std::string rest;
  const auto replies = CutReplies(RawExchange(port_, sent), sizes, rest);
  ASSERT_EQ(replies.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    const auto& [head, fields, body] = replies[i];
    SCOPED_TRACE(c.request);
    // Characters 9 to 11 of "HTTP/1.1 200 OK" are the status code.
    EXPECT_EQ(head.substr(9, 3), c.status) << head;
    // Each shared header must appear exactly once, whatever kind of reply it is.
    for (const char* name :
         {"Vary", "Access-Control-Expose-Headers", "Access-Control-Allow-Headers",
          "Access-Control-Allow-Methods", "Date"}) {
      EXPECT_EQ(fields.count(name), 1u) << name << "\n" << head;
    }
    // A handler's own Vary wins, and every other reply keeps Origin.
    EXPECT_EQ(fields.find("Vary")->second, c.vary) << head;
    if (!c.content_length.empty()) {
      ASSERT_EQ(fields.count("Content-Length"), 1u) << head;
      EXPECT_EQ(fields.find("Content-Length")->second, c.content_length);
    }
    EXPECT_EQ(body, c.body);
  }
  EXPECT_EQ(rest, "");
}

// Routes of the test itself, to see how failures become replies.
class FailureRepliesTest : public EngineTest {
  void Extra(Engine& e) override {
    // These cover four kinds of failure: a JSON error with its own status and body, a bad request,
    // a standard exception whose message becomes the error text, and a thrown int, which the test
    // expects as a bare 500.
    e.Handle("GET", "/falla/http", [](Context&) { throw JsonError(404, {{"error", "x"}}); });
    e.Handle("GET", "/falla/bad", [](Context&) { throw BadRequest("Credenciales Inválidas"); });
    e.Handle("GET", "/falla/std", [](Context&) { throw std::runtime_error("división por cero"); });
    e.Handle("GET", "/falla/otra", [](Context&) { throw 42; });
    // :id takes one segment and *resto takes the rest with its leading slash. For /eco/7/a/b that
    // is id 7 and resto /a/b, and full_path gives back the pattern, not the path.
    e.Handle("GET", "/eco/:id/*resto", [](Context& c) {
      c.Json(200, {{"id", c.Param("id")}, {"resto", c.Param("resto")}, {"ruta", c.full_path()}});
    });
  }
};

TEST_F(FailureRepliesTest, EachFailureKindHasItsReply) {
  Start();
  HttpClient c = Client();
  const auto http = c.Get("/falla/http");
  EXPECT_EQ(http.status, 404u);
  EXPECT_EQ(http.body, R"({"error":"x"})");
  const auto bad = c.Get("/falla/bad");
  EXPECT_EQ(bad.status, 400u);
  EXPECT_EQ(bad.body, R"({"error":"Credenciales Inválidas"})");
  EXPECT_EQ(bad.Header("Content-Type"), "application/json; charset=utf-8");
  const auto std_fail = c.Get("/falla/std");
  EXPECT_EQ(std_fail.status, 400u);
  EXPECT_EQ(std_fail.body, R"({"error":"división por cero"})");
  const auto other = c.Get("/falla/otra");
  EXPECT_EQ(other.status, 500u);
  EXPECT_TRUE(other.body.empty());
  // The connection survives every one of them.
  EXPECT_EQ(c.Get("/estado_servidor").status, 200u);
  const auto eco = c.Get("/eco/7/a/b");
  EXPECT_EQ(nlohmann::json::parse(eco.body),
            (nlohmann::json{{"id", "7"}, {"resto", "/a/b"}, {"ruta", "/eco/:id/*resto"}}));
}

// Routes that overlap, added in this order: which one answers must follow the order of adding
// (a route without parameters first), whatever the first segment is.
class OverlappingRoutesTest : public EngineTest {
  void Extra(Engine& e) override {
    // Registered in this order. The test below shows the first matching pattern wins, except that
    // /a/b, which has no parameters, answers its exact path even though /a/:x was added before it.
    for (const auto& [method, pattern] :
         std::vector<std::pair<std::string, std::string>>{{"GET", "/:p/d"},
                                                          {"GET", "/a/:x"},
                                                          {"GET", "/a/b"},
                                                          {"GET", "/:p/e"},
                                                          {"GET", "/a/:x/c"},
                                                          {"GET", "/:p/:q/:z"},
                                                          {"POST", "/a/:x"},
                                                          {"GET", "/r/*resto"}}) {
      // Param returns an empty string for a name the matched pattern lacks, as the expected empty
      // x and resto values show.
      e.Handle(method, pattern, [](Context& c) {
        c.Json(200, {{"ruta", c.method() + " " + c.full_path()},
                     {"x", c.Param("x")},
                     {"resto", c.Param("resto")}});
      });
    }
  }
};

TEST_F(OverlappingRoutesTest, TheRouteAddedFirstAnswers) {
  Start();
  HttpClient c = Client();
  struct Case {
    const char* method;
    const char* target;
    unsigned status;
    const char* route;
    const char* x;
    const char* resto;
  };
  // For example, /a/d fits both /:p/d and /a/:x, and the earlier /:p/d answers. /r/x/y has three
  // segments, so /:p/:q/:z, added before the wildcard, answers. /q/z/c/w matches nothing and gives
  // 404.
  for (const Case& k : std::vector<Case>{
           {"GET", "/a/d", 200, "GET /:p/d", "", ""},
           {"GET", "/a/e", 200, "GET /a/:x", "e", ""},
           {"GET", "/a/b", 200, "GET /a/b", "", ""},
           {"GET", "/q/e", 200, "GET /:p/e", "", ""},
           {"GET", "/a/z/c", 200, "GET /a/:x/c", "z", ""},
           {"GET", "/q/z/c", 200, "GET /:p/:q/:z", "", ""},
           {"POST", "/a/z", 200, "POST /a/:x", "z", ""},
           {"GET", "/r/x/y/w", 200, "GET /r/*resto", "", "/x/y/w"},
           {"GET", "/r/x/y", 200, "GET /:p/:q/:z", "", ""},
           {"PUT", "/a/z", 404, nullptr, nullptr, nullptr},
           {"GET", "/a", 404, nullptr, nullptr, nullptr},
           {"GET", "/q/z/c/w", 404, nullptr, nullptr, nullptr},
       }) {
    SCOPED_TRACE(std::string(k.method) + " " + k.target);
    const auto reply = c.Send(k.method, k.target, {});
    ASSERT_EQ(reply.status, k.status);
    // Unmatched cases have no body to compare.
    if (!k.route) continue;
    EXPECT_EQ(nlohmann::json::parse(reply.body),
              (nlohmann::json{{"ruta", k.route}, {"x", k.x}, {"resto", k.resto}}));
  }
}

TEST_F(EngineTest, PaymentStubAnswersOkAndLogsNoSecret) {
  Start();
  test::LogCapture log;
  HttpClient c = Client();
  // The query carries Token and password values that must not reach the log, while the topic is
  // logged.
  const auto get = c.Get("/mercadopago/notification?topic=payment&id=5&Token=abc123&password=pw9");
  EXPECT_EQ(get.status, 200u);
  EXPECT_EQ(get.body, R"({"message":"ok"})");
  // A secret in the query under access_token and another in the JSON body under token.
  const auto post = c.Send("POST", "/mercadopago/notification?access_token=tk777",
                           {{"Content-Type", "application/json"}},
                           R"({"action":"payment.created","token":"zz999"})");
  EXPECT_EQ(post.body, R"({"message":"ok"})");
  // An empty body still gets the ok reply.
  const auto empty = c.Send("POST", "/mercadopago/notification", {}, "");
  EXPECT_EQ(empty.body, R"({"message":"ok"})");
  const std::string text = log.text();
  EXPECT_NE(text.find("/mercadopago/notification"), std::string::npos);
  // The topic appears in the log written as topic:[payment].
  EXPECT_NE(text.find("topic:[payment]"), std::string::npos);
  EXPECT_NE(text.find("payment.created"), std::string::npos);
  for (const char* secret : {"abc123", "pw9", "tk777", "zz999"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text;
  }
}

TEST_F(EngineTest, PaymentStubSurvivesADeeplyNestedBodyAndStillMasks) {
  Start();
  test::LogCapture log;
  HttpClient c = Client();
  // 200,000 opening brackets then as many closing ones, 400,000 bytes of nesting. The stub must
  // still answer 200.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  const auto post =
      c.Send("POST", "/mercadopago/notification", {{"Content-Type", "application/json"}}, deep);
  EXPECT_EQ(post.status, 200u);
  // Bodies the log masks without a parse: a deep one, and ones that are not well-formed.
  for (const std::string body : {R"({"a":[[[[{"token":"zz1"}]]]],"b":2})",
                                 R"({"password": "zz2",})", R"({"clave":{"x":["zz3"]}})"}) {
    EXPECT_EQ(
        c.Send("POST", "/mercadopago/notification", {{"Content-Type", "application/json"}}, body)
            .status,
        200u);
  }
  // The connection still serves a request after all of these bodies.
  EXPECT_EQ(c.Get("/estado_servidor").status, 200u);
  const std::string text = log.text();
  for (const char* secret : {"zz1", "zz2", "zz3"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text.substr(0, 2000);
  }
}

TEST_F(EngineTest, PaymentStubLogsEveryBodyFormMaskedAndBoundedOnItsOwnLines) {
  Start();
  test::LogCapture log;
  HttpClient c = Client();
  const struct {
    std::string type, body;
  } bodies[] = {
      {"application/x-www-form-urlencoded", "a=1;Token=zz4&b=2"},
      {"text/plain", "token=zz5"},
      {"multipart/form-data; boundary=x",
       "--x\r\nContent-Disposition: form-data; name=\"password\"\r\n\r\nzz6\r\n--x--\r\n"},
      {"application/json", R"({"token":"zz7")" + std::string(5000, ' ') + "}"},
      {"", std::string(100000, 'q')},
  };
  for (const auto& b : bodies) {
    const auto reply =
        c.Send("POST", "/mercadopago/notification", {{"Content-Type", b.type}}, b.body);
    EXPECT_EQ(reply.status, 200u) << b.type;
  }
  // Decoded, the query holds a newline and an escape byte. The log must show neither raw, so no
  // forged line can start.
  EXPECT_EQ(c.Get("/mercadopago/notification?x=1%0AFORGED%20line&y=%1b[31m").status, 200u);
  const std::string text = log.text();
  for (const char* secret : {"zz4", "zz5", "zz6", "zz7"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret << " in\n" << text.substr(0, 3000);
  }
  EXPECT_EQ(text.find("\nFORGED"), std::string::npos);
  EXPECT_EQ(text.find('\x1b'), std::string::npos);
  // The oversized body is logged by its size, and no run of 3000 of its bytes appears.
  EXPECT_NE(text.find("100000 bytes"), std::string::npos);
  EXPECT_EQ(text.find(std::string(3000, 'q')), std::string::npos);
}

// The request log goes to the standard output: runs `serve` with it caught in a file, stops the
// engine (which writes what is left) and answers what was written.
std::string RequestLogOf(const fs::path& out, const std::function<void()>& serve) {
  // Flushing first keeps earlier buffered output out of the file. Flushing again after serve
  // pushes the log into the file before descriptor 1 goes back to the saved one.
  std::fflush(stdout);
  // Keeps a copy of the real standard output so it can be put back afterwards.
  const int saved = dup(STDOUT_FILENO);
  FILE* f = std::fopen(out.c_str(), "w");
  // From here, anything written to descriptor 1 lands in the file.
  dup2(fileno(f), STDOUT_FILENO);
  serve();
  std::fflush(stdout);
  dup2(saved, STDOUT_FILENO);
  close(saved);
  std::fclose(f);
  // Reads the whole captured file back as one string.
  std::ifstream in(out);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST_F(EngineTest, RequestLogMasksSecrets) {
  service::Config cfg;
  // With this set to 1 the engine writes one line per request to standard output, as both log
  // tests check.
  cfg.RestServer.DebugGin = 1;
  const std::string text = RequestLogOf(dir_.path() / "stdout.txt", [&] {
    Start(cfg);
    {
      HttpClient c = Client();
      // The values of Token, clave, cipher_text and datos_json must come out as ***, while
      // nombre_base keeps DEMO.
      c.Get(
          "/estado_servidor?nombre_base=DEMO&Token=s3cr3t&clave=k3y&cipher_text=c1f&datos_json="
          "dj5");
      // A secret after a semicolon separator is masked too.
      c.Get("/estado_servidor?a=1;Token=semi7");
      // The encoded newline in the path must not split the log line.
      c.Get("/estado%0AFORGED%20line");
    }
    // Stop runs inside the capture, so lines still pending go to the file and not to the terminal.
    engine_->Stop();
  });
  EXPECT_NE(text.find("/estado_servidor?nombre_base=DEMO&Token=***&clave=***&cipher_text=***&"
                      "datos_json=***"),
            std::string::npos)
      << text;
  for (const char* secret : {"s3cr3t", "k3y", "c1f", "dj5", "semi7"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << secret;
  }
  EXPECT_EQ(text.find("\nFORGED"), std::string::npos) << text;
  // How long the request waited for a worker, on its own line.
  EXPECT_NE(text.find("| waited "), std::string::npos) << text;
}

// Whatever the line is built with, readers of the log see the same columns: stamp, status,
// duration, client, method, quoted target (control bytes and the backslash escaped), wait.
TEST_F(EngineTest, RequestLogLinesKeepTheirColumns) {
  service::Config cfg;
  cfg.RestServer.DebugGin = 1;
  // With the leading slash the target is 3001 bytes. The log keeps the first 2048 (the slash and
  // 2047 p's) and then appends "... (3001 bytes)".
  const std::string long_tail(3000, 'p');
  const std::string text = RequestLogOf(dir_.path() / "stdout.txt", [&] {
    Start(cfg);
    HttpClient c = Client();
    c.Get("/estado_servidor");
    c.Send("POST", "/nada?x=1");
    // %5C and %09 decode to a backslash and a tab, which the log writes as \x5c and \x09 inside
    // the quotes.
    c.Get("/a%5Cb%09c");
    c.Get("/" + long_tail);
    engine_->Stop();
  });
  const std::string stamp = R"(\[HTTP\] \d{4}/\d{2}/\d{2} - \d{2}:\d{2}:\d{2} \| )";
  // The duration is right-aligned with milliseconds to three decimals. The client address is
  // padded to fifteen columns, six blanks before 127.0.0.1.
  const std::string took = R"( \| {1,9}\d+\.\d{3}ms \|       127\.0\.0\.1 \| )";
  const std::string waited = R"( \| waited \d+\.\d{3}ms)";
  const std::vector<std::string> expected = {
      stamp + "200" + took + R"(GET     "/estado_servidor")" + waited,
      stamp + "404" + took + R"(POST    "/nada\?x=1")" + waited,
      stamp + "404" + took + R"(GET     "/a\\x5cb\\x09c")" + waited,
      stamp + "404" + took + "GET     \"/" + std::string(2047, 'p') +
          R"re(\.\.\. \(3001 bytes\)")re" + waited,
  };
  std::istringstream in(text);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    // Only lines that start with "[HTTP] " are request lines, and any other output is ignored.
    if (line.rfind("[HTTP] ", 0) == 0) lines.push_back(line);
  }
  ASSERT_EQ(lines.size(), expected.size()) << text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    // regex_match must cover the whole line, so an extra or missing column fails.
    EXPECT_TRUE(std::regex_match(lines[i], std::regex(expected[i]))) << lines[i];
  }
}

// A pool whose one worker is held by a handler until the test lets it go.
class BusyPoolTest : public EngineTest {
  void Extra(Engine& e) override {
    // Counts the entry and wakes the test, then blocks while holding the worker until open_ is
    // set.
    e.Handle("GET", "/lento", [this](Context& c) {
      std::unique_lock lock(mutex_);
      ++entered_;
      changed_.notify_all();
      // The predicate form handles spurious wakeups and the case where open_ was set before the
      // wait began.
      changed_.wait(lock, [this] { return open_; });
      c.Json(200, {{"ok", true}});
    });
  }

 protected:
  // Guards open_, entered_ and any reply vectors the tests fill from client threads.
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
  int entered_ = 0;
};

TEST_F(BusyPoolTest, StopRefusesNewClientsAndLetsTheRequestInHandFinish) {
  Start();
  std::optional<test::HttpReply> slow;
  // The client thread stores its reply under the mutex, because the main thread reads it after
  // join.
  std::thread client([this, &slow] {
    HttpClient c = Client();
    auto r = c.Get("/lento");
    std::lock_guard lock(mutex_);
    slow = std::move(r);
  });
  {
    std::unique_lock lock(mutex_);
    // Waits up to 20 s for the handler to start, so Stop begins with a request in hand.
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(20), [this] { return entered_ > 0; }));
  }
  // Stop runs on its own thread because it blocks until the held handler finishes.
  std::thread stopper([this] { engine_->Stop(); });
  // While Stop waits for the request in hand, a new client is refused, not left hanging.
  bool refused = false;
  // Tries up to 100 times, 20 ms apart, because a connect may still succeed before the listener
  // has closed.
  for (int i = 0; i < 100 && !refused; ++i) {
    const int fd = ConnectTo(port_);
    refused = fd < 0;
    if (fd >= 0) close(fd);
    if (!refused) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(refused);
  {
    std::lock_guard lock(mutex_);
    // Set under the lock and then notified, so the handler's wait sees the change.
    open_ = true;
  }
  changed_.notify_all();
  // The client finishes first; Stop can only return once the request it waits on is done.
  client.join();
  stopper.join();
  ASSERT_TRUE(slow.has_value());
  EXPECT_EQ(slow->status, 200u);
}

TEST_F(BusyPoolTest, AFullQueueIsAnsweredAtOnceWith503AndRetryAfter) {
  EngineOptions options;
  options.workers = 1;
  // One worker and a queue of one, so with the worker held, one request can wait and the rest must
  // be refused.
  options.max_queue = 1;
  Start({}, options);
  constexpr int kClients = 5;
  std::vector<test::HttpReply> replies;
  std::vector<std::thread> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.emplace_back([this, &replies] {
      HttpClient c = Client();
      auto r = c.Get("/lento");
      std::lock_guard lock(mutex_);
      replies.push_back(std::move(r));
      changed_.notify_all();
    });
  }
  {
    // One request holds the worker and one waits: every other one is refused without waiting.
    std::unique_lock lock(mutex_);
    // Waits up to 20 s for at least three replies while the handler still blocks, so those replies
    // can only be refusals.
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(20),
                                  [&] { return replies.size() >= kClients - 2; }));
    // Releases the held worker under the lock, so the handler and any queued request can finish.
    open_ = true;
    changed_.notify_all();
  }
  for (auto& t : clients) t.join();
  int busy = 0;
  for (const auto& r : replies) {
    if (r.status == 503u) {
      ++busy;
      // Each refusal asks the client to retry after one second.
      EXPECT_EQ(r.Header("Retry-After"), "1");
    } else {
      EXPECT_EQ(r.status, 200u);
    }
  }
  // At least three were refused and at least one was served. Whether the queued request was also
  // refused depends on timing, so four is allowed.
  EXPECT_GE(busy, kClients - 2);
  EXPECT_LT(busy, kClients);
  HttpClient c = Client();
  // With open_ still true, a new slow request passes straight through, so the pool serves again
  // after the burst.
  EXPECT_EQ(c.Get("/lento").status, 200u);
}

// A certificate made at test time.
bool MakeCertificate(const fs::path& dir) {
  // A self-signed P-256 certificate valid for one day, with an unencrypted key, written into dir.
  // It needs the openssl command on the path, and the command's output is discarded.
  const std::string cmd =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
      "-nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
      (dir / "key.pem").string() + " -out " + (dir / "cert.pem").string() + " >/dev/null 2>&1";
  // True only when the command exits with status 0.
  return std::system(cmd.c_str()) == 0;
}

TEST_F(EngineTest, HttpsListenerServesTheSameEngine) {
  ASSERT_TRUE(MakeCertificate(dir_.path()));
  Start();
  // A second, TLS listener on the same engine serves the same routes on another port.
  auto tls_port = engine_->ListenTls("127.0.0.1:0", (dir_.path() / "cert.pem").string(),
                                     (dir_.path() / "key.pem").string());
  ASSERT_TRUE(tls_port.ok()) << tls_port.error();
  // The second argument makes this client speak TLS.
  HttpClient c(*tls_port, true);
  for (int i = 0; i < 3; ++i) {
    const auto r = c.Get("/estado_servidor");
    EXPECT_EQ(r.status, 200u);
    EXPECT_EQ(r.body, R"({"resultado":"ESTADO_SERVIDOR_OK"})");
  }
  // A key that does not match, or no files: the listener does not start.
  ASSERT_TRUE(
      MakeCertificate(dir_.path() / "otra") ||
      (fs::create_directories(dir_.path() / "otra"), MakeCertificate(dir_.path() / "otra")));
  // The first certificate paired with the second key does not match, so the listener must not
  // start.
  auto mismatch = engine_->ListenTls("127.0.0.1:0", (dir_.path() / "cert.pem").string(),
                                     (dir_.path() / "otra" / "key.pem").string());
  EXPECT_FALSE(mismatch.ok());
  // Certificate and key files that do not exist.
  EXPECT_FALSE(engine_->ListenTls("127.0.0.1:0", "/nada/cert.pem", "/nada/key.pem").ok());
}

// Handlers wait on the database; the pool runs them side by side and the network threads stay free.
class SlowHandlersTest : public EngineTest {
  void Extra(Engine& e) override {
    e.Handle("GET", "/lento", [](Context& c) {
      // Each handler holds its worker for one second.
      std::this_thread::sleep_for(std::chrono::milliseconds(1000));
      c.Json(200, {{"ok", true}});
    });
  }
};

TEST_F(SlowHandlersTest, PoolRunsHandlersTogetherAndProbesStayFast) {
  EngineOptions options;
  options.workers = 4;
  // Four workers serving eight clients.
  Start({}, options);
  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> clients;
  std::atomic<int> ok{0};
  for (int i = 0; i < 8; ++i) {
    clients.emplace_back([&] {
      HttpClient c = Client();
      if (c.Get("/lento").status == 200) ++ok;
    });
  }
  // Every worker is busy now; the health probe does not wait for them.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  // Timing starts only once every worker is busy.
  const auto probe_start = std::chrono::steady_clock::now();
  HttpClient probe = Client();
  EXPECT_EQ(probe.Get("/estado_servidor").status, 200u);
  // A probe that waited for a worker would come after a handler of a second had ended.
  EXPECT_EQ(ok, 0) << "the probe waited for a busy worker";
  // The probe must take under half a second even with the pool full.
  test::ReportDuration("probe", std::chrono::steady_clock::now() - probe_start,
                       std::chrono::milliseconds(500));
  for (auto& t : clients) t.join();
  EXPECT_EQ(ok, 8);
  // Eight handlers of a second on four workers: two rounds, not eight.
  const auto all = std::chrono::steady_clock::now() - start;
  // Run one after another, the eight handlers would take eight seconds; on four workers it is
  // about two.
  EXPECT_LT(all, std::chrono::seconds(8)) << "the handlers ran one after another";
  test::ReportDuration("handlers", all, std::chrono::seconds(3));
}

// Loops and workers follow the cores the process may use (taskset, a container's CPU set), not
// the machine's count.
TEST(EngineThreads, FollowTheCoresTheProcessMayUse) {
  cpu_set_t all;
  ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
  std::vector<int> cpus;
  // Collects the CPUs this process may run on.
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &all)) cpus.push_back(i);
  // Tries one and three allowed CPUs, and skips a count the process does not have.
  for (const std::size_t n : {std::size_t{1}, std::size_t{3}}) {
    if (cpus.size() < n) continue;
    // sched_setaffinity with 0 narrows only the calling thread, so the set is changed on a fresh
    // thread. The engine built there sees only n CPUs.
    std::thread([&] {
      cpu_set_t some;
      CPU_ZERO(&some);
      for (std::size_t i = 0; i < n; ++i) CPU_SET(cpus[i], &some);
      ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
      Engine engine;
      EXPECT_EQ(engine.options().io_threads, n);
      // Workers are four per CPU with a floor of eight: n = 1 gives 8 and n = 3 gives 12.
      EXPECT_EQ(engine.workers(), std::max<unsigned>(8, 4 * n));
      // Served by every loop: more connections than loops, each with its own request.
      const int port = *engine.Listen("127.0.0.1:0");
      std::vector<std::unique_ptr<HttpClient>> clients;
      // 2n + 1 connections, 7 when n = 3, more than there are loops, so every loop gets at least
      // one.
      for (std::size_t i = 0; i < 2 * n + 1; ++i)
        clients.push_back(std::make_unique<HttpClient>(port));
      for (int round = 0; round < 2; ++round) {
        // A bare engine answers 200 to any path, and each connection is used in two rounds.
        for (auto& c : clients) EXPECT_EQ(c->Get("/cualquiera").status, 200u);
      }
    }).join();
  }
}

TEST(ListenAddress, PortFormsOfTheSettings) {
  Engine engine;
  // A colon with no port lets the system choose one.
  EXPECT_GT(*engine.Listen(":"), 0);  // the system chooses
  // A malformed port form is refused.
  EXPECT_FALSE(engine.Listen(":0.0.0.03000").ok());
  const int port = test::FreePort();
  EXPECT_EQ(*engine.Listen(":" + std::to_string(port)), port);
  // A second listen on a port already in use fails.
  EXPECT_FALSE(engine.Listen(":" + std::to_string(port)).ok());  // in use
}

}  // namespace
}  // namespace ov::rest
