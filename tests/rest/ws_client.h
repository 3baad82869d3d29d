// A blocking web-socket client for the tests (Beast), with a time limit on every read.
#pragma once

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>
#include <chrono>
#include <optional>
#include <string>

namespace ov::test {

class WsClient {
 public:
  // Connects to ws://127.0.0.1:port<target>.
  WsClient(int port, const std::string& target) : ws_(ioc_) {
    boost::asio::ip::tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"),
                                      static_cast<unsigned short>(port));
    boost::beast::get_lowest_layer(ws_).connect(ep);
    ws_.handshake("127.0.0.1", target);
  }
  // The next text frame, or nothing when none arrives in time.
  std::optional<std::string> Read(std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    boost::beast::get_lowest_layer(ws_).expires_after(limit);
    std::optional<std::string> out;
    ws_.async_read(buffer_, [&](boost::beast::error_code ec, std::size_t) {
      if (!ec) out = boost::beast::buffers_to_string(buffer_.data());
      buffer_.clear();
    });
    ioc_.restart();
    ioc_.run();
    return out;
  }
  // Sends one text frame; false when it could not be written.
  bool Write(const std::string& text) {
    boost::beast::error_code ec;
    ws_.text(true);
    ws_.write(boost::asio::buffer(text), ec);
    return !ec;
  }
  void Close() {
    boost::beast::error_code ec;
    ws_.close(boost::beast::websocket::close_code::normal, ec);
  }

 private:
  boost::asio::io_context ioc_;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws_;
  boost::beast::flat_buffer buffer_;
};

}  // namespace ov::test
