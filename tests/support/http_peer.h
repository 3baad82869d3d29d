// An HTTP/1.1 peer on a loopback port, served on a thread of its own, that counts what it gets.
#pragma once

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace ov::test {

// All handlers run on the one thread running ioc_, and a connection serves its requests in turn:
// each reply is written before the next read. The counters are atomic so a test thread can read
// them meanwhile.
class HttpPeer {
 public:
  using Request = boost::beast::http::request<boost::beast::http::string_body>;
  using Reply = boost::beast::http::response<boost::beast::http::string_body>;
  // Fills the reply to a request; false drops the connection without one. `close` ends the
  // connection after the reply (whatever the reply says about it).
  using Answer = std::function<bool(const Request& request, Reply& reply, bool& close)>;

  // Accept is queued before the thread starts, so run() finds work and does not return at once.
  explicit HttpPeer(Answer answer) : answer_(std::move(answer)) {
    Accept();
    thread_ = std::thread([this] { ioc_.run(); });
  }
  // stop() makes run() return with work still pending; the join comes before the members are
  // destroyed, as the thread's handlers use them.
  ~HttpPeer() {
    ioc_.stop();
    thread_.join();
  }
  HttpPeer(const HttpPeer&) = delete;
  HttpPeer& operator=(const HttpPeer&) = delete;

  std::string base_url() const {
    return "http://127.0.0.1:" + std::to_string(acceptor_.local_endpoint().port());
  }
  int connections() const { return connections_; }
  int requests() const { return requests_; }

 private:
  using tcp = boost::asio::ip::tcp;
  struct Connection {
    explicit Connection(tcp::socket s) : socket(std::move(s)) {}
    tcp::socket socket;
    boost::beast::flat_buffer buffer;
    Request request;
    Reply reply;
  };

  void Accept() {
    acceptor_.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
      if (ec) return;
      ++connections_;
      // Each handler holds the shared_ptr, keeping the connection alive across its asynchronous
      // steps.
      Read(std::make_shared<Connection>(std::move(socket)));
      Accept();
    });
  }
  void Read(const std::shared_ptr<Connection>& c) {
    // The request is emptied before each read, but the buffer is kept as it may already hold bytes
    // of the next request.
    c->request = {};
    boost::beast::http::async_read(
        c->socket, c->buffer, c->request, [this, c](boost::system::error_code ec, std::size_t) {
          if (ec) return;
          ++requests_;
          // Version 11 is HTTP/1.1; the answer starts from an empty 200 it may change.
          c->reply = {boost::beast::http::status::ok, 11};
          bool close = false;
          if (!answer_(c->request, c->reply, close)) {
            c->socket.close(ec);
            return;
          }
          c->reply.prepare_payload();
          boost::beast::http::async_write(
              c->socket, c->reply, [this, c, close](boost::system::error_code e, std::size_t) {
                if (e) return;
                if (close) {
                  c->socket.close(e);
                } else {
                  Read(c);
                }
              });
        });
  }

  Answer answer_;
  boost::asio::io_context ioc_;
  tcp::acceptor acceptor_{ioc_, {boost::asio::ip::make_address("127.0.0.1"), 0}};
  std::atomic<int> connections_{0}, requests_{0};
  std::thread thread_;
};

}  // namespace ov::test
