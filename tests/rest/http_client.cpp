#include "tests/rest/http_client.h"

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "helper/encoding.h"

namespace ov::test {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
using tcp = net::ip::tcp;

struct HttpClient::Connection {
  Connection(int port, bool tls) : port_(port), tls_(tls) {
    // The handshake accepts whatever certificate the server presents.
    ssl_ctx_.set_verify_mode(net::ssl::verify_none);
  }
  void Connect();
  HttpReply Send(const std::string& method, const std::string& target,
                 const std::map<std::string, std::string>& headers, const std::string& body);

  int port_;
  bool tls_;
  net::io_context ioc_;
  net::ssl::context ssl_ctx_{net::ssl::context::tls_client};
  std::unique_ptr<beast::tcp_stream> plain_;
  std::unique_ptr<beast::ssl_stream<beast::tcp_stream>> secure_;
  beast::flat_buffer buffer_;
};

HttpClient::HttpClient(int port, bool tls) : conn_(std::make_unique<Connection>(port, tls)) {}

HttpClient::~HttpClient() = default;

HttpReply HttpClient::Send(const std::string& method, const std::string& target,
                           const std::map<std::string, std::string>& headers,
                           const std::string& body) {
  return conn_->Send(method, target, headers, body);
}

void HttpClient::Connection::Connect() {
  const tcp::endpoint ep(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port_));
  // Leftover bytes from a previous connection would otherwise be parsed as the start of the new
  // reply.
  buffer_.clear();
  if (tls_) {
    secure_ = std::make_unique<beast::ssl_stream<beast::tcp_stream>>(ioc_, ssl_ctx_);
    beast::get_lowest_layer(*secure_).connect(ep);
    beast::get_lowest_layer(*secure_).expires_after(std::chrono::seconds(10));
    secure_->handshake(net::ssl::stream_base::client);
  } else {
    plain_ = std::make_unique<beast::tcp_stream>(ioc_);
    plain_->connect(ep);
  }
}

HttpReply HttpClient::Connection::Send(const std::string& method, const std::string& target,
                                       const std::map<std::string, std::string>& headers,
                                       const std::string& body) {
  // Both streams are null on the first call and after a reset, so this reconnects lazily.
  if (!plain_ && !secure_) Connect();
  http::request<http::string_body> req;
  req.method_string(method);
  req.target(target);
  req.version(11);
  req.set(http::field::host, "127.0.0.1");
  for (const auto& [k, v] : headers) req.set(k, v);
  req.body() = body;
  // prepare_payload sets Content-Length, so a POST or PUT with an empty body still sends a length
  // of 0; other bodyless requests send none.
  if (!body.empty() || method == "POST" || method == "PUT") req.prepare_payload();
  http::response_parser<http::string_body> parser;
  parser.body_limit(64 * 1024 * 1024);
  // A HEAD reply may declare a Content-Length but carries no body, so the parser must not wait for
  // one.
  if (method == "HEAD") parser.skip(true);
  beast::error_code ec;
  if (tls_) {
    beast::get_lowest_layer(*secure_).expires_after(std::chrono::seconds(20));
    http::write(*secure_, req, ec);
    if (!ec) http::read(*secure_, buffer_, parser, ec);
  } else {
    plain_->expires_after(std::chrono::seconds(20));
    http::write(*plain_, req, ec);
    if (!ec) http::read(*plain_, buffer_, parser, ec);
  }
  HttpReply reply;
  // Errors include the 20-second expiry and bodies over 64 MiB; the reply then keeps status 0.
  if (ec) {
    reply.closed = true;
    plain_.reset();
    secure_.reset();
    return reply;
  }
  const auto& res = parser.get();
  reply.status = res.result_int();
  // A header name repeated in the reply keeps only its last value.
  for (const auto& f : res) reply.headers[std::string(f.name_string())] = std::string(f.value());
  reply.body = res.body();
  if (!res.keep_alive()) {
    plain_.reset();
    secure_.reset();
  }
  return reply;
}

std::string BasicAuth(const std::string& user, const std::string& password) {
  return "Basic " + helper::EncodeBase64(user + ":" + password);
}

}  // namespace ov::test
