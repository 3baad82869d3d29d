// A small blocking HTTP(S) client for the tests: one connection, kept alive between requests.
#pragma once

#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <map>
#include <memory>
#include <string>

namespace ov::test {

struct HttpReply {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names as sent
  std::string body;
  bool closed = false;  // the server ended the connection
  std::string Header(const std::string& name) const {
    const auto it = headers.find(name);
    return it == headers.end() ? std::string() : it->second;
  }
  bool Has(const std::string& name) const { return headers.count(name) != 0; }
};

class HttpClient {
 public:
  explicit HttpClient(int port, bool tls = false);
  HttpReply Send(const std::string& method, const std::string& target,
                 const std::map<std::string, std::string>& headers = {},
                 const std::string& body = "");
  HttpReply Get(const std::string& target, const std::map<std::string, std::string>& h = {}) {
    return Send("GET", target, h);
  }

 private:
  void Connect();
  int port_;
  bool tls_;
  boost::asio::io_context ioc_;
  boost::asio::ssl::context ssl_ctx_{boost::asio::ssl::context::tls_client};
  std::unique_ptr<boost::beast::tcp_stream> plain_;
  std::unique_ptr<boost::beast::ssl_stream<boost::beast::tcp_stream>> secure_;
  boost::beast::flat_buffer buffer_;
};

std::string BasicAuth(const std::string& user, const std::string& password);

}  // namespace ov::test
