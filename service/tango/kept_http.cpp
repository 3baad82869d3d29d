#include "service/tango/kept_http.h"

#include <fmt/format.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/url/parse.hpp>
#include <cerrno>
#include <utility>

namespace ov::tango {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

// What libcurl accepts in a status line and fields together.
constexpr std::uint32_t kHeaderLimit = 100 * 1024;

struct Address {
  std::string host;         // to connect to (an IPv6 literal without brackets)
  std::string port;         // decimal
  std::string host_header;  // as libcurl writes it: the port only when not 80
  std::string target;       // path and query
  std::string peer;         // "host port", naming the kept connection
};

// Addresses of a peer by its IP address that libcurl would send exactly as written; anything
// else keeps to libcurl.
std::optional<Address> PlainAddress(std::string_view url) {
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed || !beast::iequals(parsed->scheme(), "http") || parsed->has_userinfo() ||
      parsed->has_fragment() ||
      // A name would need a lookup, which cannot be bounded in time here; libcurl's can.
      (parsed->host_type() != boost::urls::host_type::ipv4 &&
       parsed->host_type() != boost::urls::host_type::ipv6)) {
    return std::nullopt;
  }
  const std::string_view path = parsed->encoded_path();
  // libcurl resolves "." and ".." segments first.
  if (path.find("/.") != std::string_view::npos) return std::nullopt;
  Address a;
  a.host = parsed->host_address();
  a.port = parsed->has_port() && !parsed->port().empty() ? std::string(parsed->port()) : "80";
  if (a.port.find_first_not_of("0123456789") != std::string::npos || a.port.size() > 5 ||
      std::stoul(a.port) > 65535) {
    return std::nullopt;
  }
  a.host_header = parsed->encoded_host();
  if (a.port != "80") a.host_header += ":" + a.port;
  a.target = path.empty() ? "/" : std::string(path);
  if (parsed->has_query()) a.target += "?" + std::string(parsed->encoded_query());
  a.peer = a.host + " " + a.port;
  return a;
}

// The address of a URL, parsed once for the calls of a thread that all go to one.
const std::optional<Address>& CachedAddress(std::string_view url) {
  thread_local std::string parsed_url;
  thread_local std::optional<Address> parsed;
  thread_local bool any = false;
  if (!any || parsed_url != url) {
    parsed = PlainAddress(url);
    parsed_url = url;
    any = true;
  }
  return parsed;
}

bool ProxyInEnvironment() {
  for (char** entry = environ; entry && *entry; ++entry) {
    const char first = **entry;
    if (first != 'h' && first != 'H' && first != 'a' && first != 'A') continue;
    const std::string_view e(*entry);
    const auto eq = e.find('=');
    if (eq == std::string_view::npos || eq + 1 == e.size()) continue;
    const auto name = e.substr(0, eq);
    if (beast::iequals(name, "http_proxy") || beast::iequals(name, "all_proxy")) return true;
  }
  return false;
}

// The thread's connection and the buffers its calls reuse.
struct Kept {
  net::io_context ioc{1};
  tcp::socket socket{ioc};
  std::string peer;  // "host port" of the open connection
  std::chrono::milliseconds receive_limit{0};  // SO_RCVTIMEO of the open connection
  beast::flat_buffer buffer;
  std::string request;
  std::optional<http::response_parser<http::string_body>> parser;

  void Drop() {
    beast::error_code ec;
    socket.close(ec);
    peer.clear();
    receive_limit = {};
    buffer.clear();
  }
};

// Runs the operation started on the thread's loop to its end, or closes the socket at the
// deadline, which ends it. False: the deadline came first.
bool RunUntil(Kept& k, Clock::time_point deadline) {
  k.ioc.restart();
  k.ioc.run_until(deadline);
  if (k.ioc.stopped()) return true;
  beast::error_code ec;
  k.socket.close(ec);
  k.ioc.restart();
  k.ioc.run();
  return false;
}

std::string TimedOut(std::chrono::milliseconds timeout) {
  return fmt::format("Timeout was reached: no answer within {} ms", timeout.count());
}

bool Connect(Kept& k, const Address& a, Clock::time_point deadline,
             std::chrono::milliseconds timeout, std::string& cause) {
  k.Drop();
  beast::error_code ec;
  const tcp::endpoint to(net::ip::make_address(a.host, ec),
                         static_cast<unsigned short>(std::stoul(a.port)));
  if (ec) {
    cause = "Could not use address " + a.host + ": " + ec.message();
    return false;
  }
  k.socket.async_connect(to, [&](beast::error_code e) { ec = e; });
  if (!RunUntil(k, deadline)) {
    k.Drop();
    cause = TimedOut(timeout);
    return false;
  }
  if (ec) {
    k.Drop();
    cause = "Failed to connect to " + a.host + " port " + a.port + ": " + ec.message();
    return false;
  }
  k.socket.set_option(tcp::no_delay(true), ec);
  // Each call says whether it may wait (see Receive); the rest never block.
  k.socket.native_non_blocking(false, ec);
  k.peer = a.peer;
  return true;
}

// A receive that may block waits at most this long; set once for the connection's calls. False
// when the limit could not be set.
bool LimitReceive(Kept& k, std::chrono::milliseconds limit) {
  if (k.receive_limit == limit) return true;
  const auto us = std::chrono::duration_cast<std::chrono::microseconds>(limit).count();
  const timeval tv{static_cast<time_t>(us / 1000000), static_cast<suseconds_t>(us % 1000000)};
  if (::setsockopt(k.socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) != 0)
    return false;
  k.receive_limit = limit;
  return true;
}

// A kept connection the peer closed while it lay idle shows it at the first write or read.
bool ClosedWhileIdle(beast::error_code ec) {
  return ec == http::error::end_of_stream || ec == net::error::eof ||
         ec == net::error::connection_reset || ec == net::error::broken_pipe ||
         ec == net::error::not_connected;
}

// Waits until the socket can take `events`; false at the deadline.
bool WaitFor(int fd, short events, Clock::time_point deadline, beast::error_code& ec) {
  for (;;) {
    int wait_ms = -1;
    if (deadline != Clock::time_point::max()) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) return false;
      wait_ms = static_cast<int>(std::min<std::int64_t>(left.count(), 1 << 30));
    }
    pollfd p{fd, events, 0};
    const int n = ::poll(&p, 1, wait_ms);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) {
      ec.assign(errno, boost::system::system_category());
      return true;
    }
  }
}

// After a send or recv that failed: waits for the socket when it would block (false at the
// deadline), retries after a signal, sets `ec` for any other failure.
bool AfterFailedCall(int fd, short events, Clock::time_point deadline, beast::error_code& ec) {
  if (errno == EAGAIN || errno == EWOULDBLOCK) return WaitFor(fd, events, deadline, ec);
  if (errno != EINTR) ec.assign(errno, boost::system::system_category());
  return true;
}

// The request written straight on the socket, which the peer's answer follows at once: no event
// loop turn, no timer per call. False at the deadline.
// `waited` tells whether the socket had to be waited for.
bool Send(Kept& k, const std::string& req, Clock::time_point deadline, beast::error_code& ec,
          bool& waited) {
  const int fd = k.socket.native_handle();
  std::size_t sent = 0;
  waited = false;
  while (sent < req.size()) {
    const ssize_t n = ::send(fd, req.data() + sent, req.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n >= 0) {
      sent += static_cast<std::size_t>(n);
    } else if (waited = true; !AfterFailedCall(fd, POLLOUT, deadline, ec)) {
      return false;
    } else if (ec) {
      return true;
    }
  }
  return true;
}

// Reads until the parser holds a whole message, as Beast's read does (a close before any byte is
// end_of_stream). False at the deadline. With `may_block`, the deadline is no nearer than the
// connection's receive limit.
bool Receive(Kept& k, http::response_parser<http::string_body>& parser, Clock::time_point deadline,
             bool may_block, beast::error_code& ec) {
  parser.eager(true);
  const int fd = k.socket.native_handle();
  // The peer's answer is hardly ever there the moment the request has left: a first recv that
  // does not wait would only say so. The first waits in the call itself when it may, else in poll.
  int flags = MSG_DONTWAIT;
  if (k.buffer.size() == 0) {
    if (may_block) {
      flags = 0;
    } else if (!WaitFor(fd, POLLIN, deadline, ec)) {
      return false;
    }
  }
  if (ec) return true;
  for (;;) {
    if (k.buffer.size() > 0) {
      k.buffer.consume(parser.put(k.buffer.data(), ec));
      if (ec == http::error::need_more) {
        ec = {};
      } else if (ec || parser.is_done()) {
        return true;
      } else if (k.buffer.size() > 0) {
        continue;
      }
    }
    const auto room =
        k.buffer.prepare(std::max<std::size_t>(k.buffer.capacity() - k.buffer.size(), 16 * 1024));
    const ssize_t n = ::recv(fd, room.data(), room.size(), std::exchange(flags, MSG_DONTWAIT));
    if (n > 0) {
      k.buffer.commit(static_cast<std::size_t>(n));
    } else if (n == 0) {
      if (!parser.got_some()) {
        ec = http::error::end_of_stream;
      } else {
        parser.put_eof(ec);
      }
      return true;
    } else if (!AfterFailedCall(fd, POLLIN, deadline, ec)) {
      return false;
    } else if (ec) {
      return true;
    }
  }
}

}  // namespace

bool KeptHttpServes(std::string_view url) {
  return CachedAddress(url).has_value() && !ProxyInEnvironment();
}

std::optional<KeptHttpReply> KeptHttpExchange(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& headers,
    const std::string* body, std::chrono::milliseconds timeout, std::size_t max_body,
    KeptHttpFailure& failure) {
  failure = {};
  const auto& parsed = CachedAddress(url);
  if (!parsed) {
    failure.cause = "not a plain http address";
    return std::nullopt;
  }
  const Address& a = *parsed;
  thread_local Kept k;

  // The bytes libcurl writes for the same call: request line, Host, Accept, the given headers
  // ("Name:" alone for an empty value), Content-Length of a body, the body.
  std::string& req = k.request;
  req.clear();
  req.append(body ? "POST " : "GET ").append(a.target).append(" HTTP/1.1\r\nHost: ");
  req.append(a.host_header).append("\r\nAccept: */*\r\n");
  for (const auto& [name, value] : headers) {
    req.append(name).append(value.empty() ? ":" : ": ").append(value).append("\r\n");
  }
  if (body) fmt::format_to(std::back_inserter(req), "Content-Length: {}\r\n", body->size());
  req.append("\r\n");
  if (body) req.append(*body);

  const auto deadline = timeout.count() > 0 ? Clock::now() + timeout : Clock::time_point::max();
  for (int attempt = 0;; ++attempt) {
    const bool reused = k.socket.is_open() && k.peer == a.peer;
    if (!reused && !Connect(k, a, deadline, timeout, failure.cause)) return std::nullopt;
    k.parser.reset();
    beast::error_code ec;
    bool send_waited = false;
    bool in_time = Send(k, req, deadline, ec, send_waited);
    // On a kept connection whose request went at once, the whole time limit is still ahead: the
    // first receive may wait under the connection's limit instead of in poll.
    bool may_block = reused && !send_waited && timeout.count() > 0 && LimitReceive(k, timeout);
    KeptHttpReply reply;
    bool answered = false;
    while (in_time && !ec) {
      auto& parser = k.parser.emplace();
      parser.header_limit(kHeaderLimit);
      parser.body_limit(max_body);
      in_time = Receive(k, parser, deadline, std::exchange(may_block, false), ec);
      if (parser.is_header_done()) reply.status = parser.get().result_int();
      if (!in_time || ec) break;
      // An interim answer (100 Continue) comes before the real one.
      if (reply.status >= 100 && reply.status < 200 && reply.status != 101) continue;
      answered = true;
      break;
    }
    if (answered) {
      auto& res = k.parser->get();
      reply.body = std::move(res.body());
      // The connection is kept only when it is sure where the next answer starts.
      if (!res.keep_alive() || k.parser->need_eof() || k.buffer.size() > 0) k.Drop();
      return reply;
    }
    const bool nothing_came = k.parser ? !k.parser->got_some() : true;
    k.Drop();
    if (in_time && reused && attempt == 0 && nothing_came && ClosedWhileIdle(ec)) continue;
    failure.answer_began = reply.status != 0;
    if (!in_time) {
      failure.cause = TimedOut(timeout);
    } else if (ec == http::error::body_limit) {
      failure.cause =
          fmt::format("the peer's answer is larger than the limit of {} bytes", max_body);
    } else {
      failure.cause = ec.message();
    }
    return std::nullopt;
  }
}

}  // namespace ov::tango
