// A connection's session: one request at a time, keep-alive, bounded reads, time limits. The
// stream's kind is the parameter; each kind is compiled in a unit of its own.
#pragma once

#include <array>
#include <atomic>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/stream_traits.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/error.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <chrono>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "service/http/http_engine_impl.h"
#include "service/http/http_wire.h"
#include "service/http/json_reply.h"

namespace ov::rest::engine_detail {

namespace beast = boost::beast;

template <class Derived>
class Session {
 public:
  Session(Engine::Impl& engine, std::string client_ip)
      : engine_(engine), client_ip_(std::move(client_ip)) {
    ++engine_.connections;
  }
  ~Session() { --engine_.connections; }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

 protected:
  Derived& self() { return static_cast<Derived&>(*this); }

  void DoRead() {
    parser_.emplace();
    parser_->header_limit(64 * 1024);
    parser_->body_limit(engine_.options.max_body);
    if (stream_limited_) {
      beast::get_lowest_layer(self().stream()).expires_never();
      stream_limited_ = false;
    }
    read_deadline_.store((Clock::now() + engine_.options.read_timeout).time_since_epoch().count(),
                         std::memory_order_relaxed);
    if (!read_timer_) {
      read_timer_.emplace(beast::get_lowest_layer(self().stream()).get_executor());
      WatchRead(engine_.options.read_timeout);
    }
    http::async_read_header(
        self().stream(), buffer_, *parser_,
        [s = self().shared_from_this()](beast::error_code ec, std::size_t) { s->OnHeader(ec); });
  }

  void OnHeader(beast::error_code ec) {
    if (ec) return OnReadError(ec);
    const auto& req = parser_->get();
    // A Transfer-Encoding not ending in chunked leaves the body's end unknown: reading on would
    // run the body as the next request (smuggling behind a proxy). HTTP/1.1 requires one Host.
    if ((req.count(http::field::transfer_encoding) && !req.chunked()) ||
        (req.version() >= 11 && req.count(http::field::host) != 1)) {
      return SendAndClose(http::status::bad_request, "text/plain; charset=utf-8",
                          "400 Bad Request");
    }
    if (const auto len = parser_->content_length(); len && *len > engine_.options.max_body) {
      return SendTooLarge();
    }
    if (beast::iequals(req[http::field::expect], "100-continue")) {
      auto cont = std::make_shared<http::response<http::empty_body>>(http::status::continue_,
                                                                     req.version());
      http::async_write(self().stream(), *cont,
                        [s = self().shared_from_this(), cont](beast::error_code ec2, std::size_t) {
                          if (ec2) return s->Close();
                          s->ReadBody();
                        });
      return;
    }
    ReadBody();
  }

  void ReadBody() {
    // A request without a body is whole with its header: Beast's read of a finished message
    // would only post a turn of the loop.
    if (parser_->is_done()) return Process(parser_->release());
    http::async_read(self().stream(), buffer_, *parser_,
                     [s = self().shared_from_this()](beast::error_code ec, std::size_t) {
                       if (ec) return s->OnReadError(ec);
                       s->Process(s->parser_->release());
                     });
  }

  void OnReadError(beast::error_code ec) {
    if (ec == http::error::body_limit) return SendTooLarge();
    if (ec == http::error::header_limit) {
      return SendAndClose(http::status::request_header_fields_too_large,
                          "text/plain; charset=utf-8", "431 Request Header Fields Too Large");
    }
    if (ec == http::error::end_of_stream || ec == beast::error::timeout ||
        ec == net::error::operation_aborted || ec == net::error::connection_reset ||
        ec == net::error::eof || ec == net::ssl::error::stream_truncated) {
      return self().Close();
    }
    // A malformed request: answered, then the connection is closed.
    SendAndClose(http::status::bad_request, "text/plain; charset=utf-8", "400 Bad Request");
  }

  void SendTooLarge() {
    SendAndClose(http::status::payload_too_large, kJsonUtf8,
                 EncodeJson(nlohmann::json{{"error", "request body too large"}}));
  }

  // The request cannot be read on: what is left of it on the connection means nothing.
  void SendAndClose(http::status status, const char* content_type, std::string body) {
    auto res = std::make_shared<Response>(status, 11);
    res->set(http::field::content_type, content_type);
    res->body() = std::move(body);
    res->keep_alive(false);
    res->prepare_payload();
    WriteAndClose(res);
  }

  void WriteAndClose(std::shared_ptr<Response> res) {
    res->set(http::field::date, HttpDateNow());
    LimitStream(engine_.options.write_timeout);
    http::async_write(
        self().stream(), *res,
        [s = self().shared_from_this(), res](beast::error_code, std::size_t) { s->Close(); });
  }

  void Process(Request req) {
    ++engine_.in_flight;
    start_ = std::chrono::steady_clock::now();
    ctx_ = std::make_shared<Context>(Wire{std::move(req), {}}, client_ip_);
    // No time limit runs while the handler works; the write sets its own.
    read_deadline_.store(kNoDeadline, std::memory_order_relaxed);
    auto s = self().shared_from_this();
    // A reply is written by the thread that made it: one made on a worker needs no turn of the
    // loop, which has nothing of this connection in hand until the next read is started. A
    // hand-over or a file goes back to the loop.
    engine_.Dispatch(ctx_, [s] {
      if (s->ctx_->take_over() || s->ctx_->wire().file) {
        net::dispatch(beast::get_lowest_layer(s->stream()).get_executor(), [s] { s->Write(); });
      } else {
        s->Write();
      }
    });
  }

  void Write() {
    Context& ctx = *ctx_;
    engine_.LogRequest(ctx, start_);
    if (auto take_over = ctx.take_over()) {
      --engine_.in_flight;
      ctx_.reset();
      // The connection is no longer this session's to close.
      if (read_timer_) read_timer_->cancel();
      beast::get_lowest_layer(self().stream()).expires_never();
      return self().HandOver(*take_over);
    }
    const bool keep_alive = ctx.wire().request.keep_alive();
    if (ctx.wire().file) {
      ctx.StoreFixedHeaders();
      return WriteFile(keep_alive);
    }
    res_ = std::move(ctx.wire().response);
    const FixedHeaders* fixed = ctx.fixed_headers();
    const std::string_view fixed_text = fixed ? std::string_view(fixed->text) : std::string_view();
    if (keep_alive && res_.version() == 11 && ctx.method() != "HEAD" && PlainFraming(res_)) {
      // The common reply: its framing fields written straight, never stored.
      SerializeHeader(res_, head_, fixed_text, HttpDateNow(), res_.body().size());
    } else {
      res_.set(http::field::date, HttpDateNow());
      res_.keep_alive(keep_alive);
      if (ctx.method() == "HEAD") {
        const auto size = res_.body().size();
        if (!res_.has_content_length()) res_.content_length(size);
        res_.body().clear();
      } else {
        res_.prepare_payload();
      }
      SerializeHeader(res_, head_, fixed_text);
    }
    ctx_.reset();
    std::array<net::const_buffer, 2> wire{net::buffer(head_), net::buffer(res_.body())};
    // Most replies fit the socket's room and go in one call, without a timer or a loop turn.
    beast::error_code ec;
    const std::size_t sent = self().TrySend(wire, ec);
    if (ec == net::error::would_block || ec == net::error::try_again) ec = {};
    if (ec || sent == head_.size() + res_.body().size()) return Written(ec, keep_alive);
    if (sent < head_.size()) {
      wire[0] += sent;
    } else {
      wire = {net::const_buffer(), wire[1] + (sent - head_.size())};
    }
    // The rest waits on the loop for the socket to take it, under the write time limit.
    net::dispatch(beast::get_lowest_layer(self().stream()).get_executor(),
                  [s = self().shared_from_this(), wire, keep_alive] {
                    s->LimitStream(s->engine_.options.write_timeout);
                    net::async_write(s->stream(), wire,
                                     [s, keep_alive](beast::error_code ec2, std::size_t) {
                                       s->Written(ec2, keep_alive);
                                     });
                  });
  }

  void Written(beast::error_code ec, bool keep_alive) {
    --engine_.in_flight;
    const bool large = res_.body().capacity() >= kLargeReply;
    res_ = Response{};
    if (large) ReturnFreedMemory();
    if (ec || !keep_alive) return self().Close();
    DoRead();
  }

  // A reply whose framing prepare_payload would only add: a Content-Length, no Date, no
  // Connection, and a status that carries a body.
  static bool PlainFraming(const Response& res) {
    const unsigned status = res.result_int();
    if (status < 200 || status == 204 || status == 304) return false;
    for (const auto& field : res) {
      switch (field.name()) {
        case http::field::date:
        case http::field::content_length:
        case http::field::transfer_encoding:
        case http::field::connection:
          return false;
        default:
          break;
      }
    }
    return true;
  }

  // The file is read piece by piece as the socket takes it, never whole into memory.
  void WriteFile(bool keep_alive) {
    Context& ctx = *ctx_;
    auto res = std::make_shared<http::response<http::file_body>>();
    res->base() = std::move(ctx.wire().response.base());
    res->body() = std::move(*ctx.wire().file);
    res->set(http::field::date, HttpDateNow());
    res->keep_alive(keep_alive);
    res->prepare_payload();
    ctx_.reset();
    LimitStream(engine_.options.write_timeout);
    http::async_write(
        self().stream(), *res,
        [s = self().shared_from_this(), res, keep_alive](beast::error_code ec, std::size_t) {
          --s->engine_.in_flight;
          if (ec || !keep_alive) return s->Close();
          s->DoRead();
        });
  }

  // A time limit on the stream's own operations (writes, the TLS handshake): Beast's timer then
  // runs with each of them until the next read takes it off.
  void LimitStream(std::chrono::steady_clock::duration limit) {
    beast::get_lowest_layer(self().stream()).expires_after(limit);
    stream_limited_ = true;
  }

  // The read limit: one timer per connection, set going once and re-armed only when it fires, so
  // a read merely moves the deadline (a worker may start the read; the timer stays on the loop).
  // Beast's per-read timer cost a wait, a cancel and a completion on every request.
  void WatchRead(std::chrono::steady_clock::duration after) {
    read_timer_->expires_after(after);
    read_timer_->async_wait([w = self().weak_from_this()](beast::error_code ec) {
      if (auto s = w.lock(); s && !ec) s->OnReadTimer();
    });
  }

  void OnReadTimer() {
    const auto deadline = read_deadline_.load(std::memory_order_relaxed);
    const auto now = Clock::now();
    // A handler at work: looked at again later.
    if (deadline == kNoDeadline) return WatchRead(engine_.options.read_timeout);
    if (now.time_since_epoch().count() >= deadline) {
      // As Beast's limit did: the read ends with the socket closed, and the session with it.
      beast::get_lowest_layer(self().stream()).close();
      return;
    }
    WatchRead(Clock::duration(deadline) - now.time_since_epoch());
  }

  using Clock = std::chrono::steady_clock;
  static constexpr Clock::rep kNoDeadline = Clock::duration::max().count();

  Engine::Impl& engine_;
  std::string client_ip_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::shared_ptr<Context> ctx_;
  Response res_;      // the reply being written
  std::string head_;  // its status line and fields; the room serves the next reply
  std::chrono::steady_clock::time_point start_;
  std::optional<net::steady_timer> read_timer_;
  std::atomic<Clock::rep> read_deadline_{kNoDeadline};
  bool stream_limited_ = false;  // Beast's timer set by LimitStream
};

}  // namespace ov::rest::engine_detail
