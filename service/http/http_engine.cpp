/*
 * Turns HTTP requests into Context objects, routes them through middleware and handlers, and owns
 * the listeners' lifecycle. Handle files each route into an exact table, a list keyed by method
 * and first literal segment, or a per-method list, and Find consults them in that order. Run
 * executes middleware on the event loop, moving to the worker pool when a middleware says it
 * blocks and always before a route handler, within max_queue. Guard turns exceptions into replies,
 * and Finish runs deferred steps and supplies a default 200. Stop closes the acceptors, drains
 * in-flight requests up to drain_timeout, then stops the loops and the pool.
 */
#include "service/http/http_engine.h"

#include <fmt/chrono.h>
#include <fmt/format.h>
#include <malloc.h>
#include <sched.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/file_base.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>
#include <unordered_map>

#include "service/http/http_engine_impl.h"
#include "service/http/http_wire.h"
#include "service/http/json_reply.h"
#include "service/http/log_mask.h"
#include "service/http/request_log.h"

namespace ov::rest {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using engine_detail::Route;
using engine_detail::Segment;

// ---------------------------------------------------------------------------------------------
// Replies carried by exceptions.

HttpError::HttpError(unsigned status, std::string content_type, std::string body)
    : std::runtime_error(body),
      status_(status),
      content_type_(std::move(content_type)),
      body_(std::move(body)) {}

// The body is {"error": text}; Guard turns the thrown HttpError into the reply.
HttpError BadRequest(const std::string& text) {
  return HttpError(400, kJsonUtf8, EncodeJson(nlohmann::json{{"error", text}}));
}

HttpError JsonError(unsigned status, const nlohmann::json& body, const std::string& content_type) {
  return HttpError(status, content_type, EncodeJson(body));
}

// ---------------------------------------------------------------------------------------------
// URL parts.

namespace {

// A text whose percent escapes are all well formed, decoded; nothing otherwise.
bool Decode(std::string_view in, std::string& out, bool plus_is_space) {
  // Without an escape (or a plus that means a space) the text is its own decoding.
  if (in.find('%') == std::string_view::npos &&
      (!plus_is_space || in.find('+') == std::string_view::npos)) {
    // Fast path: a text such as "/users/7" is copied as is, without building a percent view.
    out.assign(in);
    return true;
  }
  // Fails on a malformed escape such as "%zz" or a trailing "%4"; callers then drop or empty the
  // text.
  const auto escaped = boost::urls::make_pct_string_view(in);
  if (escaped.has_error()) return false;
  boost::urls::encoding_opts opts;
  // In a query, "a+b" decodes to "a b"; in a path the plus is kept.
  opts.space_as_plus = plus_is_space;
  out = escaped->decode(opts);
  return true;
}

}  // namespace

bool UnescapePath(const std::string& in, std::string& out) { return Decode(in, out, false); }

namespace {

// The target's path and query; an absolute form's are made in `made`.
std::string_view OriginForm(std::string_view target, std::string& made) {
  // A client talking to a proxy may send "http://host/path" (absolute form); the server
  // must take it and route its path.
  for (const std::string_view scheme : {"http://", "https://"}) {
    if (target.size() >= scheme.size() && beast::iequals(target.substr(0, scheme.size()), scheme)) {
      const auto rest = target.substr(scheme.size());
      const auto path = rest.find_first_of("/?");
      if (path == std::string_view::npos) return "/";
      made = (rest[path] == '?' ? "/" : "") + std::string(rest.substr(path));
      return made;
    }
  }
  // An origin-form target is returned as a view, with no copy.
  return target;
}

std::string FormatHttpDate(std::time_t t) {
  std::tm tm{};
  // gmtime_r keeps this thread-safe; tm_mon and tm_wday are zero-based indexes into the name
  // tables, and tm_year counts from 1900.
  gmtime_r(&t, &tm);
  // The IMF-fixdate of RFC 9110, in English whatever the locale.
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return fmt::format("{}, {:02d} {} {:04d} {:02d}:{:02d}:{:02d} GMT", kDays[tm.tm_wday], tm.tm_mday,
                     kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// The request log's time stamp, in local time: localtime takes the time zone's process-wide lock,
// so each thread asks once a second.
const std::string& LogStampNow() {
  // Per-thread cache: the text is reformatted only when the second changes, so most requests reuse
  // it without touching the time zone lock.
  thread_local std::time_t second = -1;
  thread_local std::string text;
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  if (now != second) {
    text = fmt::format("{:%Y/%m/%d - %H:%M:%S}", fmt::localtime(now));
    second = now;
  }
  return text;
}

}  // namespace

// The date of a reply changes once a second: each thread formats it once for that second.
const std::string& engine_detail::HttpDateNow() {
  // The returned reference stays valid until this thread's next call in a later second.
  thread_local std::time_t second = -1;
  thread_local std::string text;
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  if (now != second) {
    text = FormatHttpDate(now);
    second = now;
  }
  return text;
}

void engine_detail::ReturnFreedMemory() {
  static std::atomic<bool> busy{false};
  // A caller arriving while another thread is trimming skips instead of running a second
  // malloc_trim at the same time.
  if (busy.exchange(true, std::memory_order_acquire)) return;
  ::malloc_trim(0);
  busy.store(false, std::memory_order_release);
}

// Writes the status line, the fixed header text, the response's own fields and, when date is
// non-empty, Date and Content-Length. An empty date leaves both out.
void engine_detail::SerializeHeader(const Response& res, std::string& out, std::string_view fixed,
                                    std::string_view date, std::size_t content_length) {
  out.clear();
  // Written by hand: a format call cost more than the rest of the header.
  const unsigned version = res.version();
  // The status is cut to three digits, so 404 writes '4','0','4'. Beast keeps the version as
  // 10*major+minor, so 11 becomes "1.1".
  const unsigned status = res.result_int() % 1000;
  char line[] = "HTTP/1.1 200 ";
  line[5] = static_cast<char>('0' + version / 10 % 10);
  line[7] = static_cast<char>('0' + version % 10);
  line[9] = static_cast<char>('0' + status / 100);
  line[10] = static_cast<char>('0' + status / 10 % 10);
  line[11] = static_cast<char>('0' + status % 10);
  // sizeof - 1 leaves out the array's terminator; the template's trailing space then separates the
  // code from the reason.
  out.append(line, sizeof line - 1);
  const auto reason = res.reason();
  out.append(reason.data(), reason.size());
  out += "\r\n";
  out.append(fixed.data(), fixed.size());
  for (const auto& field : res) {
    const auto name = field.name_string();
    const auto value = field.value();
    out.append(name.data(), name.size());
    out += ": ";
    out.append(value.data(), value.size());
    out += "\r\n";
  }
  if (!date.empty()) {
    out += "Date: ";
    out.append(date.data(), date.size());
    out += "\r\nContent-Length: ";
    const fmt::format_int length(content_length);
    out.append(length.data(), length.size());
    out += "\r\n";
  }
  out += "\r\n";
}

// "a=1&b=x%20y&a=2" gives a:["1","2"] and b:["x y"]. Empty pairs (from "&&"), pairs holding ';'
// and badly escaped pairs are skipped. A pair without '=' stores its key with an empty value.
QueryValues ParseQuery(const std::string& raw) {
  QueryValues values;
  // Pair by pair, so one badly escaped pair costs only itself.
  std::string_view rest(raw);
  while (!rest.empty()) {
    const auto end = std::min(rest.find('&'), rest.size());
    const std::string_view pair = rest.substr(0, end);
    // The min keeps the cut inside the text after the last pair, which has no '&' after it.
    rest.remove_prefix(std::min(end + 1, rest.size()));
    if (pair.empty() || pair.find(';') != std::string_view::npos) continue;
    const auto eq = pair.find('=');
    std::string key, value;
    if (!Decode(pair.substr(0, eq), key, true)) continue;
    if (eq != std::string_view::npos && !Decode(pair.substr(eq + 1), value, true)) continue;
    values[key].push_back(value);
  }
  return values;
}

// ---------------------------------------------------------------------------------------------
// Context.

Context::Context(Wire wire, std::string client_ip)
    : wire_(std::make_unique<Wire>(std::move(wire))), client_ip_(std::move(client_ip)) {
  const Request& request = wire_->request;
  method_ = std::string(request.method_string());
  std::string made;
  // made must outlive target, which may point into it.
  const std::string_view target = OriginForm(request.target(), made);
  const auto q = target.find('?');
  if (q != std::string_view::npos) raw_query_ = target.substr(q + 1);
  // A badly escaped path is emptied, which Dispatch then answers with a 400.
  if (!Decode(target.substr(0, q), path_, false)) path_.clear();
  query_ = ParseQuery(raw_query_);
  // The reply speaks the request's HTTP version.
  wire_->response.version(request.version());
}

Context::~Context() = default;

const std::string& Context::body() const { return wire_->request.body(); }

std::string Context::Query(const std::string& key) const {
  const auto it = query_.find(key);
  // Gives the first value for a repeated key, and an empty string when the key is missing.
  if (it == query_.end() || it->second.empty()) return {};
  return it->second.front();
}

std::string Context::Param(const std::string& name) const {
  const auto it = params_.find(name);
  return it == params_.end() ? std::string() : it->second;
}

std::string Context::Header(const std::string& name) const {
  const auto it = wire_->request.find(name);
  return it == wire_->request.end() ? std::string() : std::string(it->value());
}

FixedHeaders::FixedHeaders(std::vector<std::pair<std::string, std::string>> f)
    : fields(std::move(f)) {
  // The wire text is built once per header set, so each reply appends it whole.
  for (const auto& [name, value] : fields) text += name + ": " + value + "\r\n";
}

void Context::SetHeader(const std::string& name, const std::string& value) {
  // If the name matches one of the shared fixed headers, those headers are first copied into the
  // response, so the set below replaces that value there instead of it also being sent from the
  // fixed text.
  if (fixed_) {
    for (const auto& field : fixed_->fields) {
      if (beast::iequals(field.first, name)) {
        StoreFixedHeaders();
        break;
      }
    }
  }
  wire_->response.set(name, value);
}

void Context::SetHeaders(const FixedHeaders* fixed) {
  // Any previous fixed set is copied into the response before switching, so its fields are kept.
  StoreFixedHeaders();
  fixed_ = fixed;
}

void Context::StoreFixedHeaders() {
  if (!fixed_) return;
  // Ahead of the fields already there, where the wire text would have put them.
  Response& response = wire_->response;
  // The header is moved out and rebuilt: version and status are restored, the fixed fields go in
  // first, then the existing fields are reinserted with insert, which keeps repeated names.
  Response::header_type fields = std::move(response.base());
  response.base() = Response::header_type{};
  response.version(fields.version());
  response.result(fields.result_int());
  for (const auto& [name, value] : fixed_->fields) response.set(name, value);
  for (const auto& field : fields) response.insert(field.name_string(), field.value());
  fixed_ = nullptr;
}

void Context::Reply(unsigned status, const std::string& content_type, std::string body) {
  Response& response = wire_->response;
  response.result(status);
  // An empty content type leaves any Content-Type already set; answered_ ends the middleware chain
  // in Run.
  if (!content_type.empty()) response.set(http::field::content_type, content_type);
  response.body() = std::move(body);
  answered_ = true;
}

void Context::Json(unsigned status, const nlohmann::json& value, const std::string& content_type) {
  Reply(status, content_type, EncodeJson(value));
}

void Context::Empty(unsigned status) { Reply(status, "", ""); }

// Returns false and leaves the response untouched when the file cannot be opened. Otherwise the
// body text is empty, and Content-Length is the file's size, even for HEAD.
bool Context::ReplyFile(unsigned status, const std::string& content_type, const std::string& path) {
  http::file_body::value_type file;
  beast::error_code ec;
  file.open(path.c_str(), beast::file_mode::scan, ec);
  if (ec) return false;
  const auto size = file.size();
  Reply(status, content_type, "");
  wire_->response.content_length(size);
  // A HEAD reply is the headers alone.
  if (method_ != "HEAD") wire_->file = std::move(file);
  return true;
}

void Context::TakeConnection(TakeOver take_over) {
  take_over_ = std::make_shared<TakeOver>(std::move(take_over));
  // Counts as an answer, so the middleware chain stops and Finish adds no default 200.
  answered_ = true;
}

void Context::RunDeferred() {
  // The list is moved out first, so a step that defers again cannot change the list being walked.
  auto deferred = std::move(deferred_);
  deferred_.clear();
  // Steps run last-added first. A throwing step is logged, and the rest still run.
  for (auto it = deferred.rbegin(); it != deferred.rend(); ++it) {
    try {
      (*it)();
    } catch (const std::exception& e) {
      SPDLOG_ERROR("deferred step failed: {}", e.what());
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Routes.

namespace {

// "/a/b" gives ["a","b"], "/" gives [""], and "/a/" gives ["a",""]. The result always has at least
// one element.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> out;
  std::size_t start = path.empty() || path[0] != '/' ? 0 : 1;
  for (;;) {
    const auto end = path.find('/', start);
    out.push_back(path.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

}  // namespace

bool engine_detail::Route::Match(const std::vector<std::string>& parts,
                                 std::map<std::string, std::string>& params) const {
  std::map<std::string, std::string> found;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    const Segment& s = segments[i];
    if (s.kind == Segment::kCatchAll) {
      std::string rest;
      for (std::size_t j = i; j < parts.size(); ++j) rest += "/" + parts[j];
      found[s.text] = rest;
      params = std::move(found);
      return true;
    }
    if (i >= parts.size()) return false;
    if (s.kind == Segment::kParam) {
      if (parts[i].empty()) return false;
      found[s.text] = parts[i];
    } else if (s.text != parts[i]) {
      return false;
    }
  }
  if (parts.size() != segments.size()) return false;
  params = std::move(found);
  return true;
}

namespace {

std::string ClientAddress(const tcp::endpoint& ep) {
  auto addr = ep.address();
  // An IPv4 client on the dual-stack listener arrives as a v4-mapped IPv6 address; it is logged in
  // dotted IPv4 form.
  if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
    addr = net::ip::make_address_v4(net::ip::v4_mapped, addr.to_v6());
  }
  return addr.to_string();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// The engine's inner part.

Engine::Impl::Impl(const EngineOptions& o) : options(o), pool(o.workers) {
  // One io_context per io thread. The request log exists only in debug mode.
  for (unsigned i = 0; i < o.io_threads; ++i) loops.push_back(std::make_unique<Loop>());
  if (o.debug) request_log = std::make_unique<RequestLog>(stdout);
}

Engine::Impl::~Impl() = default;

void Engine::Impl::StartThreads() {
  // Called by each Listen, so only the first call starts threads. The work guard keeps run() from
  // returning while idle, and an exception out of a handler is logged before run() resumes.
  if (started()) return;
  for (auto& loop : loops) {
    work.push_back(net::make_work_guard(loop->ioc));
    loop->thread = std::thread([&ioc = loop->ioc] {
      for (;;) {
        try {
          ioc.run();
          return;
        } catch (const std::exception& e) {
          SPDLOG_ERROR("http engine: {}", e.what());
        }
      }
    });
  }
}

const Route* Engine::Impl::Find(Context& ctx) const {
  thread_local std::string key;
  // The thread-local key saves an allocation per lookup. The exact table is keyed like "GET
  // /health".
  key.assign(ctx.method_).append(1, ' ').append(ctx.path_);
  if (auto it = exact.find(key); it != exact.end()) return &routes[it->second];
  static const std::vector<std::size_t> kNone;
  const std::string_view path(ctx.path_);
  const std::size_t start = path.empty() || path[0] != '/' ? 0 : 1;
  // The second key is the method and first path segment: "/users/7" gives "GET users". For
  // "/users", find returns npos and the substring runs to the end.
  key.assign(ctx.method_).append(1, ' ').append(path.substr(start, path.find('/', start) - start));
  const auto first = by_first.find(key);
  const auto& named = first == by_first.end() ? kNone : first->second;
  const auto any = by_method.find(ctx.method_);
  const auto& open = any == by_method.end() ? kNone : any->second;
  // A path no route can match (the health probe) is not cut into segments.
  if (named.empty() && open.empty()) return nullptr;
  const auto parts = SplitPath(ctx.path_);
  // Both lists merged in the order of adding: the route added first wins.
  for (std::size_t i = 0, j = 0; i < named.size() || j < open.size();) {
    // Each list holds route indexes in ascending order, so taking the smaller index each time
    // visits routes in the order they were added.
    const bool from_named = j == open.size() || (i < named.size() && named[i] < open[j]);
    const Route& r = routes[from_named ? named[i++] : open[j++]];
    if (r.Match(parts, ctx.params_)) return &r;
  }
  return nullptr;
}

template <class Step>
void Engine::Impl::Guard(Context& ctx, bool is_handler, const Step& step) {
  try {
    step();
  } catch (const HttpError& e) {
    ctx.Reply(e.status(), e.content_type(), e.body());
  } catch (const std::exception& e) {
    if (is_handler) {
      // The handler's own boundary: the cause becomes a 400 with its text.
      SPDLOG_ERROR("stacktrace from panic: \n{}", e.what());
      ctx.Reply(400, kJsonUtf8, EncodeJson(nlohmann::json{{"error", e.what()}}));
    } else {
      fmt::print(stderr, "[Recovery] {} {}: {}\n", ctx.method_, ctx.path_, e.what());
      ctx.wire_->response = Response{};
      ctx.wire_->response.version(ctx.wire_->request.version());
      ctx.fixed_ = nullptr;
      ctx.Empty(500);
    }
  } catch (...) {
    fmt::print(stderr, "[Recovery] {} {}: unknown failure\n", ctx.method_, ctx.path_);
    ctx.wire_->response = Response{};
    ctx.wire_->response.version(ctx.wire_->request.version());
    ctx.fixed_ = nullptr;
    ctx.Empty(500);
  }
}

void Engine::Impl::Run(std::shared_ptr<Context> ctx, std::size_t step, const Route* route,
                       bool on_pool, std::function<void()> done) {
  // Resumes at step after a move to the pool, so no middleware runs twice.
  for (; step < middleware.size(); ++step) {
    const Middleware& mw = middleware[step];
    // On an event loop thread, a middleware that reports it would block sends itself and the rest
    // of the chain to the pool.
    if (!on_pool && mw.blocking && mw.blocking(*ctx)) {
      return ToPool(std::move(ctx), step, route, std::move(done));
    }
    bool go_on = false;
    Guard(*ctx, false, [&] { go_on = mw.run(*ctx); });
    // A middleware returning false or answering ends the chain; the route handler is then skipped.
    if (!go_on || ctx->answered()) return Finish(*ctx, done);
  }
  if (route) {
    // Route handlers always run on the pool, never on an event loop. no_route runs on whatever
    // thread got here.
    if (!on_pool) return ToPool(std::move(ctx), step, route, std::move(done));
    Guard(*ctx, true, [&] { route->handler(*ctx); });
  } else if (no_route) {
    Guard(*ctx, false, [&] { no_route(*ctx); });
  }
  Finish(*ctx, done);
}

void Engine::Impl::ToPool(std::shared_ptr<Context> ctx, std::size_t step, const Route* route,
                          std::function<void()> done) {
  // fetch_add returns the previous count. With max_queue 64, the 65th waiting request is refused
  // with a 503 and Retry-After, and the count is given back.
  if (queued.fetch_add(1) >= options.max_queue) {
    queued.fetch_sub(1);
    ctx->SetHeader("Retry-After", "1");
    ctx->Json(503, nlohmann::json{{"error", "service busy, retry later"}}, kJsonUtf8);
    return Finish(*ctx, done);
  }
  const auto posted = std::chrono::steady_clock::now();
  net::post(pool, [this, ctx, step, route, posted, done = std::move(done)]() mutable {
    queued.fetch_sub(1);
    // The time spent waiting in the queue goes into the request log.
    ctx->queue_wait_ = std::chrono::steady_clock::now() - posted;
    Run(std::move(ctx), step, route, true, std::move(done));
  });
}

void Engine::Impl::Finish(Context& ctx, const std::function<void()>& done) {
  // Deferred steps run before the default reply, so they can still answer; a request nothing
  // answered gets an empty 200.
  ctx.RunDeferred();
  if (!ctx.answered()) ctx.Empty(200);
  done();
}

void Engine::Impl::Dispatch(std::shared_ptr<Context> ctx, std::function<void()> done) {
  // Also catches a path emptied by a failed decode in the Context constructor.
  if (ctx->path_.empty() || ctx->path_[0] != '/') {
    ctx->Reply(400, "text/plain; charset=utf-8", "400 Bad Request");
    return done();
  }
  const Route* route = Find(*ctx);
  // The route's pattern, not the concrete path, is kept as the request's full path.
  if (route) ctx->full_path_ = route->pattern;
  Run(std::move(ctx), 0, route, false, std::move(done));
}

void Engine::Impl::LogRequest(const Context& ctx,
                              std::chrono::steady_clock::time_point start) const {
  if (!request_log) return;
  const auto elapsed = std::chrono::steady_clock::now() - start;
  // Built in buffers each thread keeps: a request's line costs no allocation.
  thread_local std::string target, line;
  // Thread-local buffers keep their capacity between requests. The query is masked before it is
  // logged.
  target.assign(ctx.path_);
  if (!ctx.raw_query_.empty()) {
    target += '?';
    target += MaskQuery(ctx.raw_query_);
  }
  line.clear();
  // "[HTTP] stamp | status | elapsed ms | client | method "target" | waited ms"
  fmt::format_to(std::back_inserter(line), "[HTTP] {} | {:3d} | ", LogStampNow(),
                 ctx.wire_->response.result_int());
  AppendMillis(line, elapsed, 10);
  fmt::format_to(std::back_inserter(line), "ms | {:>15} | {:<7} \"", ctx.client_ip_, ctx.method_);
  AppendLogPrefix(line, target);
  line += "\" | waited ";
  AppendMillis(line, ctx.queue_wait_, 0);
  line += "ms\n";
  request_log->Add(line);
}

namespace {

Result<tcp::endpoint> ParseAddress(const std::string& address) {
  // ":8080" listens on all interfaces, an empty address uses port 80, and "host:" means port 0
  // (any free port). rfind lets a bracketed IPv6 host keep its own colons, and the brackets are
  // stripped below.
  std::string host, port = "80";
  if (!address.empty()) {
    const auto colon = address.rfind(':');
    if (colon == std::string::npos)
      return Status::Error("listen tcp " + address + ": missing port in address");
    host = address.substr(0, colon);
    port = address.substr(colon + 1);
    if (port.empty()) port = "0";
  }
  if (host.size() > 1 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  unsigned long n = 0;
  // More than five digits is refused before stoul, which keeps the conversion in range. A host
  // name is not resolved: make_address takes only literal addresses.
  if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos ||
      (n = std::stoul(port)) > 65535) {
    return Status::Error("listen tcp " + address + ": unknown port");
  }
  if (host.empty())
    return tcp::endpoint(net::ip::address_v6::any(), static_cast<unsigned short>(n));
  beast::error_code ec;
  const auto addr = net::ip::make_address(host, ec);
  if (ec) return Status::Error("listen tcp " + address + ": " + ec.message());
  return tcp::endpoint(addr, static_cast<unsigned short>(n));
}

Result<std::shared_ptr<tcp::acceptor>> OpenAcceptor(net::io_context& ioc,
                                                    const std::string& address) {
  auto ep = ParseAddress(address);
  if (!ep) return ep.status();
  auto acceptor = std::make_shared<tcp::acceptor>(ioc);
  beast::error_code ec;
  acceptor->open(ep->protocol(), ec);
  // v6_only off makes one IPv6 socket also accept IPv4 clients.
  if (!ec && ep->address().is_v6()) acceptor->set_option(net::ip::v6_only(false), ec);
  if (ec && ep->address().is_v6() && ep->address().is_unspecified()) {
    // No IPv6 on this machine: all IPv4 interfaces instead.
    *ep = tcp::endpoint(net::ip::address_v4::any(), ep->port());
    acceptor = std::make_shared<tcp::acceptor>(ioc);
    acceptor->open(ep->protocol(), ec);
  }
  // reuse_address lets a restart bind a port whose old connections are still closing.
  if (!ec) acceptor->set_option(net::socket_base::reuse_address(true), ec);
  if (!ec) acceptor->bind(*ep, ec);
  if (!ec) acceptor->listen(net::socket_base::max_listen_connections, ec);
  if (ec) return Status::Error("listen tcp " + address + ": " + ec.message());
  return acceptor;
}

constexpr std::chrono::milliseconds kAcceptRetry{100};

void Accept(Engine::Impl& engine, std::shared_ptr<tcp::acceptor> acceptor,
            std::shared_ptr<ssl::context> tls) {
  // Each accepted socket goes to NextLoop, so sessions spread over the event loops. Closing the
  // acceptor ends the loop through operation_aborted.
  acceptor->async_accept(
      engine.NextLoop(), [&engine, acceptor, tls](beast::error_code ec, tcp::socket socket) {
        if (ec == net::error::operation_aborted) return;
        if (ec) {
          // Out of descriptors (or another passing failure): accepting again at once would spin
          // on the same error at full speed, so the loop waits for sessions to end.
          if (!engine.accept_failing.exchange(true)) {
            SPDLOG_ERROR("http engine: accept: {}; retried every {} ms", ec.message(),
                         kAcceptRetry.count());
          }
          // The timer captures itself, so it stays alive until it fires. The retry is skipped once
          // the acceptor is closed.
          auto timer = std::make_shared<net::steady_timer>(acceptor->get_executor(), kAcceptRetry);
          timer->async_wait([&engine, acceptor, tls, timer](beast::error_code timer_ec) {
            if (!timer_ec && acceptor->is_open()) Accept(engine, acceptor, tls);
          });
          return;
        }
        if (engine.accept_failing.exchange(false)) SPDLOG_INFO("http engine: accepting again");
        // Over the cap, the socket is closed at once, and the warning is logged once until a
        // connection is accepted again.
        if (engine.connections.load() >= engine.options.max_connections) {
          if (!engine.at_connection_cap.exchange(true)) {
            SPDLOG_WARN("http engine: {} connections held; new ones are closed",
                        engine.options.max_connections);
          }
          beast::error_code close_ec;
          socket.close(close_ec);
        } else {
          engine.at_connection_cap = false;
          beast::error_code ep_ec;
          const auto remote = socket.remote_endpoint(ep_ec);
          std::string ip = ep_ec ? std::string() : ClientAddress(remote);
          // no_delay sends small replies without waiting to batch them. Its error, like a missing
          // peer address, does not stop the session.
          socket.set_option(tcp::no_delay(true), ep_ec);
          if (tls) {
            engine_detail::StartTlsSession(engine, std::move(socket), *tls, std::move(ip));
          } else {
            engine_detail::StartPlainSession(engine, std::move(socket), std::move(ip));
          }
        }
        // Re-armed after every socket, accepted or closed, so the listener keeps accepting.
        Accept(engine, acceptor, tls);
      });
}

// The cores this process may run on (a taskset or a container's CPU set counts, not the machine).
unsigned Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Falls back to the machine's count if the affinity cannot be read; both paths give at least 1.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    return std::max(1u, static_cast<unsigned>(CPU_COUNT(&set)));
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

unsigned FromMachine(unsigned wanted, unsigned min, unsigned max, unsigned factor) {
  // Zero means derive from the cores. On 4 cores, workers are clamp(16, 8, 64) = 16; on 1 core the
  // minimum gives 8.
  if (wanted) return wanted;
  return std::clamp(Cores() * factor, min, max);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Engine.

Engine::Engine(EngineOptions options) : options_(options) {
  // An event loop per core; database handlers wait on the server, so the pool is wider.
  options_.io_threads = FromMachine(options.io_threads, 1, 64, 1);
  options_.workers = FromMachine(options.workers, 8, 64, 4);
  // Defaults to 8 waiting requests per worker: 16 workers allow 128.
  if (!options_.max_queue) options_.max_queue = 8 * std::size_t{options_.workers};
  if (!options_.max_connections) options_.max_connections = 4096;
  impl_ = std::make_unique<Impl>(options_);
}

Engine::~Engine() { Stop(); }

unsigned Engine::workers() const { return options_.workers; }

void Engine::Use(Middleware middleware) { impl_->middleware.push_back(std::move(middleware)); }

void Engine::NoRoute(Handler handler) { impl_->no_route = std::move(handler); }

void Engine::Handle(const std::string& method, const std::string& pattern, Handler handler) {
  // "/users/:id" gives a literal "users" and a param "id", filed under "GET users". "/:x" goes to
  // the method-wide list, and a pattern with no params goes to the exact table as written.
  Route route{method, pattern, {}, std::move(handler)};
  bool has_params = false;
  for (const auto& part : SplitPath(pattern)) {
    if (!part.empty() && part[0] == ':') {
      route.segments.push_back({Segment::kParam, part.substr(1)});
      has_params = true;
    } else if (!part.empty() && part[0] == '*') {
      route.segments.push_back({Segment::kCatchAll, part.substr(1)});
      has_params = true;
    } else {
      route.segments.push_back({Segment::kLiteral, part});
    }
  }
  if (options_.debug) fmt::print("[HTTP-debug] {:<7} {}\n", method, pattern);
  // front() always exists, since SplitPath yields at least one part.
  const Segment first = route.segments.front();
  impl_->routes.push_back(std::move(route));
  const std::size_t index = impl_->routes.size() - 1;
  if (!has_params) {
    impl_->exact.emplace(method + " " + pattern, index);
  } else if (first.kind == Segment::kLiteral) {
    impl_->by_first[method + " " + first.text].push_back(index);
  } else {
    impl_->by_method[method].push_back(index);
  }
}

void RouteGroup::Handle(const std::string& method, const std::string& pattern, Handler handler) {
  // The group's base is a plain prefix: "/api" with "/items" registers "/api/items".
  engine_.Handle(method, base_ + pattern, std::move(handler));
}

Result<int> Engine::Listen(const std::string& address) {
  // Each acceptor is placed on a loop chosen by its index. The returned port is the one actually
  // bound, which matters when port 0 was asked for.
  auto acceptor = OpenAcceptor(impl_->ListenerLoop(impl_->acceptors.size()), address);
  if (!acceptor) return acceptor.status();
  impl_->acceptors.push_back(*acceptor);
  Accept(*impl_, *acceptor, nullptr);
  impl_->StartThreads();
  return static_cast<int>((*acceptor)->local_endpoint().port());
}

Result<int> Engine::ListenTls(const std::string& address, const std::string& cert_file,
                              const std::string& key_file) {
  auto tls = std::make_shared<ssl::context>(ssl::context::tls_server);
  beast::error_code ec;
  // Only TLS 1.2 and later are offered. The certificate chain and key are loaded before anything
  // listens, so a bad file fails the start.
  tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                       ssl::context::no_sslv3 | ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1,
                   ec);
  tls->use_certificate_chain_file(cert_file, ec);
  if (ec) return Status::Error("open " + cert_file + ": " + ec.message());
  tls->use_private_key_file(key_file, ssl::context::pem, ec);
  if (ec) return Status::Error("open " + key_file + ": " + ec.message());
  // Checks that the private key matches the loaded certificate.
  if (SSL_CTX_check_private_key(tls->native_handle()) != 1) {
    return Status::Error("tls: private key does not match public key");
  }
  auto acceptor = OpenAcceptor(impl_->ListenerLoop(impl_->acceptors.size()), address);
  if (!acceptor) return acceptor.status();
  impl_->acceptors.push_back(*acceptor);
  impl_->tls_contexts.push_back(tls);
  Accept(*impl_, *acceptor, tls);
  impl_->StartThreads();
  return static_cast<int>((*acceptor)->local_endpoint().port());
}

void Engine::Stop() {
  if (!impl_) return;
  // The listeners close first, on their strands while the threads still run: a client arriving
  // now is refused instead of waiting in a backlog nobody reads.
  std::vector<std::future<void>> closed;
  for (auto& a : impl_->acceptors) {
    auto done = std::make_shared<std::promise<void>>();
    closed.push_back(done->get_future());
    auto close = [a, done] {
      beast::error_code ec;
      a->close(ec);
      done->set_value();
    };
    // Before the threads start, nobody would run a posted close, so the close happens here
    // directly; otherwise it runs on the acceptor's own executor and is awaited.
    if (!impl_->started()) {
      close();
    } else {
      net::post(a->get_executor(), close);
    }
  }
  for (auto& c : closed) c.wait();
  impl_->acceptors.clear();
  const auto deadline = std::chrono::steady_clock::now() + options_.drain_timeout;
  // In-flight requests are polled every 10 ms until none remain or drain_timeout passes.
  while (impl_->in_flight.load() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Dropping the work guards and stopping each io_context lets run() return, so the joins below
  // finish.
  impl_->work.clear();
  for (auto& loop : impl_->loops) loop->ioc.stop();
  for (auto& loop : impl_->loops) {
    if (loop->thread.joinable()) loop->thread.join();
  }
  impl_->pool.stop();
  impl_->pool.join();
  // The request log is flushed last, after no thread can add lines.
  if (impl_->request_log) impl_->request_log->Flush();
}

}  // namespace ov::rest
