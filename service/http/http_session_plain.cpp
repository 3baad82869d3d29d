// Sessions on plain TCP connections.
#include "service/http/http_session.h"

namespace ov::rest::engine_detail {

namespace {

class PlainSession : public Session<PlainSession>,
                     public std::enable_shared_from_this<PlainSession> {
 public:
  PlainSession(Engine::Impl& engine, tcp::socket socket, std::string ip)
      : Session(engine, std::move(ip)), stream_(std::move(socket)) {}
  beast::tcp_stream& stream() { return stream_; }
  void Start() {
    // A reply is first offered to the socket as it is; one that does not fit waits on the loop.
    beast::error_code ec;
    stream_.socket().non_blocking(true, ec);
    net::dispatch(stream_.get_executor(), [s = shared_from_this()] { s->DoRead(); });
  }
  std::size_t TrySend(const std::array<net::const_buffer, 2>& wire, beast::error_code& ec) {
    return stream_.socket().write_some(wire, ec);
  }
  void Close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.close();
  }
  void HandOver(const TakeOver& t) {
    beast::error_code ec;
    stream_.socket().non_blocking(false, ec);
    if (t.plain) t.plain(std::move(stream_));
  }

 private:
  friend class Session<PlainSession>;
  beast::tcp_stream stream_;
};

}  // namespace

void StartPlainSession(Engine::Impl& engine, tcp::socket socket, std::string client_ip) {
  std::make_shared<PlainSession>(engine, std::move(socket), std::move(client_ip))->Start();
}

}  // namespace ov::rest::engine_detail
