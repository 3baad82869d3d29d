/*
 * Handles two concerns of the dictionary routes. Init reads the request, opens the dictionary
 * database named in the configuration, checks the user and password with SignInErp, and only then
 * builds the Tango state on that connection. SendDebugToFront logs the text with device keys
 * masked when VerboseMode is 1, then sends it as the body of a GET /debug to localhost on TCPPort.
 * That exchange is a chain of asynchronous steps run to completion on a private io_context, with
 * every failure swallowed.
 */
#include "service/rest/rest_server.h"

#include <spdlog/spdlog.h>

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <regex>

#include "service/config/config.h"

namespace ov::rest {

Status RestServer::Init(Context& ctx) {
  if (Status st = ReadRequest(ctx); !st.ok()) return st;
  NombreBase = service::GetConfig().Tango.DiccionarioTango;
  if (Status st = Open(NombreBase); !st.ok()) return st;
  // Starts ok; a false check and a thrown LoginNoVerificado both set it, so either refusal leads
  // to the same close.
  Status refused;
  try {
    if (!ValidarDelta()) refused = Status::Error(kLoginIncorrecto);
  } catch (const LoginNoVerificado& e) {
    SPDLOG_ERROR("ValidarDelta: {}", e.what());
    refused = Status::Error(e.what());
  }
  if (!refused.ok()) {
    // A refused context keeps no open dictionary connection.
    Conn->CloseDB();
    Conn.reset();
    return refused;
  }
  Tg = tango::Tango{};
  // Tg holds the raw pointer only, so Conn must keep the connection alive for as long as Tg uses
  // it.
  Tg.Conn = Conn.get();
  Tg.Init();
  return {};
}

bool RestServer::ValidarDelta() { return SignInErp(Usuario, Password); }

}  // namespace ov::rest

namespace ov::rest {

namespace {

// A device key shown to the operator is a secret: the log gets asterisks.
std::string MaskKeys(const std::string& text) {
  static const std::regex kKey("\\b[0-9]{8}\\b");
  return std::regex_replace(text, kKey, "********");
}

}  // namespace

void SendDebugToFront(const std::string& text) {
  const auto& cfg = service::GetConfig();
  if (cfg.Tango.VerboseMode == 1) SPDLOG_INFO("Debug: {}", MaskKeys(text));
  namespace beast = boost::beast;
  namespace http = boost::beast::http;
  const int port = cfg.TCPServer.TCPPort;
  // A port outside 1..65535 skips the send; the log line above has already been written.
  if (port <= 0 || port > 65535) return;
  try {
    boost::asio::io_context ioc;
    boost::asio::ip::tcp::resolver resolver(ioc);
    beast::tcp_stream stream(ioc);
    http::request<http::string_body> req(http::verb::get, "/debug", 11);
    req.set(http::field::host, "localhost:" + std::to_string(port));
    req.body() = text;
    req.prepare_payload();
    http::response<http::string_body> res;
    beast::flat_buffer buffer;
    // The whole exchange, connection included, within one limit.
    stream.expires_after(std::chrono::seconds(3));
    // The handlers capture locals by reference, which holds because ioc.run_for below runs them
    // all on this thread before the function returns.
    resolver.async_resolve(
        "localhost", std::to_string(port),
        [&](beast::error_code ec, boost::asio::ip::tcp::resolver::results_type results) {
          if (ec) return;
          stream.async_connect(results, [&](beast::error_code ec2, auto) {
            if (ec2) return;
            http::async_write(stream, req, [&](beast::error_code ec3, std::size_t) {
              if (ec3) return;
              // The reply is read and dropped; its completion only triggers the shutdown.
              http::async_read(stream, buffer, res, [&](beast::error_code, std::size_t) {
                beast::error_code ignored;
                stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_both, ignored);
              });
            });
          });
        });
    // Bounds the whole chain even if the 3-second stream limit never fires.
    ioc.run_for(std::chrono::seconds(4));
  } catch (const std::exception&) {
    // The front end may not be running; the pairing does not depend on it.
  }
}

}  // namespace ov::rest
