// The HTTP engine of the service: listeners, sessions, middleware, routing and the one place
// where a thrown failure becomes a reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "helper/result.h"

namespace ov::rest {

using QueryValues = std::map<std::string, std::vector<std::string>>;

// Reply headers that many requests share, kept as ready wire text: written ahead of a reply's own
// headers without a field of each being stored per request.
struct FixedHeaders {
  explicit FixedHeaders(std::vector<std::pair<std::string, std::string>> fields);
  std::vector<std::pair<std::string, std::string>> fields;
  std::string text;  // "Name: value\r\n" for each, in order
};

// Handlers see requests and replies through Context only; the wire types (Beast's messages and
// streams) are in http_wire.h, so the many route files do not compile Beast.
struct Wire;
struct TakeOver;

inline constexpr const char* kJson = "application/json";
inline constexpr const char* kJsonUtf8 = "application/json; charset=utf-8";

// A reply carried by an exception: handlers throw it and the engine sends it.
class HttpError : public std::runtime_error {
 public:
  HttpError(unsigned status, std::string content_type, std::string body);
  unsigned status() const { return status_; }
  const std::string& content_type() const { return content_type_; }
  const std::string& body() const { return body_; }

 private:
  unsigned status_;
  std::string content_type_;
  std::string body_;
};

// 400 with {"error": text}: an Init failure or a failure a handler recovered from.
HttpError BadRequest(const std::string& text);
// A JSON object as the reply of a failure with any status.
HttpError JsonError(unsigned status, const nlohmann::json& body,
                    const std::string& content_type = kJsonUtf8);

// One request on its way through the middleware to its handler, and the reply it gets.
class Context {
 public:
  Context(Wire wire, std::string client_ip);
  ~Context();
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  const std::string& method() const { return method_; }
  // The decoded URL path and the raw query text.
  const std::string& path() const { return path_; }
  const std::string& raw_query() const { return raw_query_; }
  const QueryValues& query() const { return query_; }
  // The first value of a query key, empty when absent.
  std::string Query(const std::string& key) const;
  // The route pattern that matched ("/proveedor/:id"); empty for no route.
  const std::string& full_path() const { return full_path_; }
  // A parameter of the route pattern (":id" gives "id").
  std::string Param(const std::string& name) const;
  const std::string& client_ip() const { return client_ip_; }
  std::string Header(const std::string& name) const;
  const std::string& body() const;

  // The reply: headers may be set by several steps; Reply ends the request.
  void SetHeader(const std::string& name, const std::string& value);
  // Headers of a long-lived set, as if each were set with SetHeader; a later SetHeader of one of
  // their names replaces it as usual.
  void SetHeaders(const FixedHeaders* fixed);
  const FixedHeaders* fixed_headers() const { return fixed_; }
  // The fixed headers stored as ordinary fields, for a reply written by other means.
  void StoreFixedHeaders();
  void Reply(unsigned status, const std::string& content_type, std::string body);
  void Json(unsigned status, const nlohmann::json& value, const std::string& content_type = kJson);
  void Empty(unsigned status);
  // A file as the reply, streamed from disk when written; false (nothing answered) when it
  // cannot be opened.
  bool ReplyFile(unsigned status, const std::string& content_type, const std::string& path);
  bool answered() const { return answered_; }
  // The request and reply as Beast messages, for the engine and the web-socket upgrade.
  Wire& wire() { return *wire_; }
  // The handler keeps the connection: no reply is written and the session ends.
  void TakeConnection(TakeOver take_over);
  const std::shared_ptr<TakeOver>& take_over() const { return take_over_; }

  // Runs after the handler has finished, also when it failed.
  void Defer(std::function<void()> fn) { deferred_.push_back(std::move(fn)); }
  void RunDeferred();

 private:
  friend class Engine;
  std::unique_ptr<Wire> wire_;
  std::string method_, path_, raw_query_, full_path_, client_ip_;
  QueryValues query_;
  std::map<std::string, std::string> params_;
  std::vector<std::function<void()>> deferred_;
  std::shared_ptr<TakeOver> take_over_;
  const FixedHeaders* fixed_ = nullptr;
  bool answered_ = false;
  std::chrono::steady_clock::duration queue_wait_{};  // waited for a worker
};

using Handler = std::function<void(Context&)>;

// A step ahead of every route; answers the request or lets it go on. `blocking` says whether
// the step touches the database (then it runs on the worker pool) for this request.
struct Middleware {
  std::function<bool(Context&)> run;  // true: the request goes on
  std::function<bool(const Context&)> blocking;
};

class Engine;

// Where a registrar adds its routes (base path empty, no handlers of its own).
class RouteGroup {
 public:
  explicit RouteGroup(Engine& engine, std::string base = "") : engine_(engine), base_(base) {}
  void Handle(const std::string& method, const std::string& pattern, Handler handler);
  void GET(const std::string& pattern, Handler h) { Handle("GET", pattern, std::move(h)); }
  void POST(const std::string& pattern, Handler h) { Handle("POST", pattern, std::move(h)); }
  void PUT(const std::string& pattern, Handler h) { Handle("PUT", pattern, std::move(h)); }
  void DELETE(const std::string& pattern, Handler h) { Handle("DELETE", pattern, std::move(h)); }

 private:
  Engine& engine_;
  std::string base_;
};

struct EngineOptions {
  // Route table at start and a request-log line per request on the standard output.
  bool debug = false;
  std::size_t max_body = 32 * 1024 * 1024;
  std::chrono::seconds read_timeout{30};  // whole request, also the keep-alive idle time
  std::chrono::seconds write_timeout{30};
  unsigned io_threads = 0;  // 0: from the machine
  unsigned workers = 0;     // 0: from the machine
  // Requests waiting for a worker beyond this are answered 503 at once: a pool stuck on the
  // database must not gather an unbounded backlog. 0: 8 per worker.
  std::size_t max_queue = 0;
  // Connections held at once; one more is closed as soon as it is accepted. 0: 4096.
  std::size_t max_connections = 0;
  // How long Stop waits for requests already being handled to get their replies.
  std::chrono::seconds drain_timeout{10};
};

class Engine {
 public:
  explicit Engine(EngineOptions options = {});
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  void Use(Middleware middleware);
  void NoRoute(Handler handler);
  RouteGroup Group() { return RouteGroup(*this); }
  void Handle(const std::string& method, const std::string& pattern, Handler handler);

  // Starts a listener on "[host]:port" (":" lets the system choose, "" is port 80);
  // answers the bound port.
  Result<int> Listen(const std::string& address);
  Result<int> ListenTls(const std::string& address, const std::string& cert_file,
                        const std::string& key_file);
  // Closes the listeners, lets the requests being handled finish (up to drain_timeout), then
  // stops the threads; idle connections end.
  void Stop();
  const EngineOptions& options() const { return options_; }
  unsigned workers() const;

  // Runs a request through the middleware and routes (used by the sessions).
  struct Impl;

 private:
  friend class RouteGroup;
  EngineOptions options_;
  std::unique_ptr<Impl> impl_;
};

// Decoding of URL parts: false on a malformed escape.
bool UnescapePath(const std::string& in, std::string& out);
QueryValues ParseQuery(const std::string& raw);

}  // namespace ov::rest
