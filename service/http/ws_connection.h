// A client's web-socket connection to the notification hub. The stream's kind is the parameter;
// each kind is compiled in a unit of its own, so the two Beast stacks build in parallel.
#pragma once

#include <spdlog/spdlog.h>

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket/stream.hpp>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "service/http/http_wire.h"
#include "service/http/ws_hub_link.h"

namespace ov::rest::ws_detail {

namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
namespace net = boost::asio;

template <class Stream>
class Connection : public ClientWS, public std::enable_shared_from_this<Connection<Stream>> {
 public:
  Connection(Stream&& stream, std::string sistema, std::string usuario, std::string base,
             const WebSocketLimits& limits)
      : ClientWS(std::move(sistema), std::move(usuario), std::move(base)),
        ws_(std::move(stream)),
        write_timer_(ws_.get_executor()),
        limits_(limits) {}

  // The connection holds the hub weakly: the hub holds its clients, and a stopped hub must be
  // able to go with every connection it had.
  void Start(const std::shared_ptr<HubLink>& hub, Request request) {
    hub_ = hub;
    request_ = std::move(request);
    websocket::stream_base::timeout limits =
        websocket::stream_base::timeout::suggested(beast::role_type::server);
    limits.idle_timeout = limits_.idle_timeout;
    limits.keep_alive_pings = true;
    ws_.set_option(limits);
    ws_.read_message_max(limits_.max_message);
    // The web-socket timeouts replace the HTTP ones from here on.
    beast::get_lowest_layer(ws_).expires_never();
    // Every origin is accepted: the channel carries no credentials and only notices go out.
    ws_.async_accept(request_, [self = this->shared_from_this()](beast::error_code ec) {
      self->request_ = {};
      if (ec) {
        SPDLOG_INFO("Upgrade: {}", ec.message());
        return;
      }
      auto hub = self->hub_.lock();
      if (!hub) return self->Close();
      hub->Register(self,
                    [self] { net::post(self->ws_.get_executor(), [self] { self->Read(); }); });
    });
  }

  void Write(std::shared_ptr<const std::string> text) override {
    net::post(ws_.get_executor(),
              [self = this->shared_from_this(), text = std::move(text)]() mutable {
                self->Enqueue(std::move(text));
              });
  }

  void Close() override {
    net::post(ws_.get_executor(), [self = this->shared_from_this()] { self->Shut(); });
  }

 private:
  // On the strand from here on.
  void Enqueue(std::shared_ptr<const std::string> text) {
    if (closed_) return;
    if (outbox_.size() >= limits_.max_queue) {
      Drop("cola llena");
      return;
    }
    outbox_.push_back(std::move(text));
    if (outbox_.size() == 1) WriteNext();
  }

  void WriteNext() {
    const std::uint64_t write = ++writes_;
    write_timer_.expires_after(limits_.write_limit);
    write_timer_.async_wait([self = this->shared_from_this(), write](beast::error_code ec) {
      // A timer already due when its write finished must not drop the client.
      if (!ec && self->written_ < write) self->Drop("escritura sin respuesta");
    });
    ws_.text(true);
    ws_.async_write(net::buffer(*outbox_.front()),
                    [self = this->shared_from_this(), write](beast::error_code ec, std::size_t) {
                      self->written_ = write;
                      self->write_timer_.cancel();
                      // A failed write needs nothing more: the client leaves when its read fails.
                      if (ec || self->closed_) return;
                      self->outbox_.pop_front();
                      if (!self->outbox_.empty()) self->WriteNext();
                    });
  }

  // The read fails once the socket is shut, and the client leaves the hub from there.
  void Drop(const char* why) {
    if (closed_) return;
    SPDLOG_INFO("pool.Unregister: {} - {} ({})", Sistema, Usuario, why);
    Shut();
  }

  void Shut() {
    if (closed_) return;
    closed_ = true;
    outbox_.clear();
    write_timer_.cancel();
    beast::error_code ec;
    beast::get_lowest_layer(ws_).socket().shutdown(net::ip::tcp::socket::shutdown_both, ec);
    beast::get_lowest_layer(ws_).close();
  }

  void Read() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      // What the client sends is dropped, and its room with it.
      self->buffer_.clear();
      self->buffer_.shrink_to_fit();
      if (!ec) return self->Read();
      // A failed read (closed, too large a message, silent past its time) is its end.
      auto hub = self->hub_.lock();
      if (!hub) return self->Shut();
      hub->Unregister(self, [self] { self->Close(); });
    });
  }

  websocket::stream<Stream> ws_;
  net::steady_timer write_timer_;
  const WebSocketLimits limits_;
  beast::flat_buffer buffer_{limits_.max_message};
  std::deque<std::shared_ptr<const std::string>> outbox_;
  std::uint64_t writes_ = 0, written_ = 0;
  bool closed_ = false;
  std::weak_ptr<HubLink> hub_;
  Request request_;
};

}  // namespace ov::rest::ws_detail
