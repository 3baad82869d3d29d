// A small blocking HTTP(S) client for the tests: one connection, kept alive between requests.
#pragma once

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
  ~HttpClient();
  HttpReply Send(const std::string& method, const std::string& target,
                 const std::map<std::string, std::string>& headers = {},
                 const std::string& body = "");
  HttpReply Get(const std::string& target, const std::map<std::string, std::string>& h = {}) {
    return Send("GET", target, h);
  }

 private:
  // Beast stays in http_client.cpp, so the many tests that only send requests do not compile it.
  struct Connection;
  std::unique_ptr<Connection> conn_;
};

std::string BasicAuth(const std::string& user, const std::string& password);

}  // namespace ov::test
