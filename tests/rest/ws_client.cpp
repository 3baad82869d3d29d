#include "tests/rest/ws_client.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

namespace ov::test {

struct WsClient::Impl {
  boost::asio::io_context ioc;
  boost::beast::websocket::stream<boost::beast::tcp_stream> ws{ioc};
  boost::beast::flat_buffer buffer;
};

WsClient::WsClient(int port, const std::string& target) : impl_(std::make_unique<Impl>()) {
  boost::asio::ip::tcp::endpoint ep(boost::asio::ip::make_address("127.0.0.1"),
                                    static_cast<unsigned short>(port));
  boost::beast::get_lowest_layer(impl_->ws).connect(ep);
  impl_->ws.handshake("127.0.0.1", target);
}

WsClient::~WsClient() = default;

std::optional<std::string> WsClient::Read(std::chrono::milliseconds limit) {
  auto& ws = impl_->ws;
  auto& buffer = impl_->buffer;
  // Once the deadline passes, the pending read completes with an error, so out stays empty.
  boost::beast::get_lowest_layer(ws).expires_after(limit);
  std::optional<std::string> out;
  ws.async_read(buffer, [&](boost::beast::error_code ec, std::size_t) {
    if (!ec) out = boost::beast::buffers_to_string(buffer.data());
    buffer.clear();
  });
  // An earlier run leaves the context stopped, and restart lets run process this one read.
  impl_->ioc.restart();
  impl_->ioc.run();
  return out;
}

bool WsClient::Write(const std::string& text) {
  boost::beast::error_code ec;
  impl_->ws.text(true);
  impl_->ws.write(boost::asio::buffer(text), ec);
  return !ec;
}

void WsClient::Close() {
  boost::beast::error_code ec;
  impl_->ws.close(boost::beast::websocket::close_code::normal, ec);
}

}  // namespace ov::test
