// The HTTP engine's inner part, shared by the engine and its session units (plain and TLS
// sessions compile apart, so the two Beast stacks build in parallel). For the engine only.
#pragma once

#include <atomic>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/thread_pool.hpp>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "service/http/http_engine.h"
#include "service/http/http_wire.h"

namespace ov::rest {

class RequestLog;

namespace engine_detail {

namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using WorkGuard = net::executor_work_guard<net::io_context::executor_type>;

struct Segment {
  enum Kind { kLiteral, kParam, kCatchAll } kind;
  std::string text;
};

struct Route {
  std::string method;
  std::string pattern;
  std::vector<Segment> segments;
  Handler handler;

  bool Match(const std::vector<std::string>& parts,
             std::map<std::string, std::string>& params) const;
};

// The date of a reply, formatted once a second per thread.
const std::string& HttpDateNow();
// The status line, the fixed headers' text, the fields as stored and the blank line, as Beast's
// serializer writes them; the body follows as it is. A plain write of two buffers instead of the
// serializer's buffer sequences, which cost more than all the rest of a probe's reply. With a
// date, the Date and Content-Length fields are written last without being stored.
void SerializeHeader(const Response& res, std::string& out, std::string_view fixed = {},
                     std::string_view date = {}, std::size_t content_length = 0);

// A reply body from this size on gives its memory back to the system once written.
inline constexpr std::size_t kLargeReply = std::size_t{1} << 20;
// Hands the allocator's free memory back to the system: a large reply's pieces, freed on the
// threads that built and wrote it, would otherwise stay with those threads' arenas. One call at a
// time; a call while another runs does nothing, as that one returns the same memory.
void ReturnFreedMemory();

// A new connection's session, started on the connection's loop.
void StartPlainSession(Engine::Impl& engine, tcp::socket socket, std::string client_ip);
void StartTlsSession(Engine::Impl& engine, tcp::socket socket, ssl::context& tls,
                     std::string client_ip);

}  // namespace engine_detail

// The engine's inner part: threads, pool, routes, middleware and the dispatch of one request.
struct Engine::Impl {
  explicit Impl(const EngineOptions& o);
  ~Impl();

  // An event loop with one thread. A connection lives on one loop from accept to close, so its
  // handlers never run at once and need no strand, and the loops share nothing on the way.
  struct Loop {
    engine_detail::net::io_context ioc{1};
    std::thread thread;
  };

  EngineOptions options;
  std::vector<std::unique_ptr<Loop>> loops;
  std::atomic<std::size_t> next_loop{0};
  engine_detail::net::thread_pool pool;
  std::unique_ptr<RequestLog> request_log;
  std::atomic<std::size_t> queued{0};  // posted to the pool, not yet started
  std::atomic<std::size_t> connections{0};
  std::atomic<std::size_t> in_flight{0};  // read, reply not yet written
  // Each trouble of the accept loop is logged when it starts, not at every turn.
  std::atomic<bool> accept_failing{false}, at_connection_cap{false};
  std::vector<engine_detail::WorkGuard> work;
  std::vector<std::shared_ptr<engine_detail::tcp::acceptor>> acceptors;
  std::vector<std::shared_ptr<engine_detail::ssl::context>> tls_contexts;

  std::vector<Middleware> middleware;
  Handler no_route;
  std::unordered_map<std::string, std::size_t> exact;  // "METHOD /path" without parameters
  // Routes with parameters by "METHOD first-segment", and by method alone those whose first
  // segment is a parameter; each list in the order the routes were added. A path that matches
  // nothing (the health probe) is then not compared with every route.
  std::unordered_map<std::string, std::vector<std::size_t>> by_first, by_method;
  std::vector<engine_detail::Route> routes;

  bool started() const { return !work.empty(); }
  void StartThreads();

  // Where the next listener waits for connections.
  engine_detail::net::io_context& ListenerLoop(std::size_t listeners) {
    return loops[listeners % loops.size()]->ioc;
  }
  // Where the next connection lives: the loops in turn.
  engine_detail::net::io_context& NextLoop() { return loops[next_loop++ % loops.size()]->ioc; }

  const engine_detail::Route* Find(Context& ctx) const;
  // Runs one step; a failure is turned into the reply here and nowhere else.
  template <class Step>
  static void Guard(Context& ctx, bool is_handler, const Step& step);
  // Runs the request from middleware step `step` on; hops to the worker pool before the first
  // step or handler that may block. `done` is called once the reply is ready.
  void Run(std::shared_ptr<Context> ctx, std::size_t step, const engine_detail::Route* route,
           bool on_pool, std::function<void()> done);
  void ToPool(std::shared_ptr<Context> ctx, std::size_t step, const engine_detail::Route* route,
              std::function<void()> done);
  void Finish(Context& ctx, const std::function<void()>& done);
  void Dispatch(std::shared_ptr<Context> ctx, std::function<void()> done);
  void LogRequest(const Context& ctx, std::chrono::steady_clock::time_point start) const;
};

}  // namespace ov::rest
