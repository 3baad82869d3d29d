// The HTTP engine's wire types: Beast's messages and streams, for the engine itself and the units
// that take a connection over (web sockets). Route files include http_engine.h only.
#pragma once

#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/file_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <functional>
#include <optional>

#include "service/http/http_engine.h"

namespace ov::rest {

namespace http = boost::beast::http;
using Request = http::request<http::string_body>;
using Response = http::response<http::string_body>;

using PlainStream = boost::beast::tcp_stream;
using TlsStream = boost::beast::ssl_stream<boost::beast::tcp_stream>;

// The messages of one Context.
struct Wire {
  Request request;
  Response response;
  // A file reply: streamed from disk in pieces in place of `response`'s body.
  std::optional<http::file_body::value_type> file;
};

// Who receives the connection when a handler takes it over (web sockets): the engine writes no
// reply and hands the stream to the callback of its kind.
struct TakeOver {
  std::function<void(PlainStream&&)> plain;
  std::function<void(TlsStream&&)> tls;
};

}  // namespace ov::rest
