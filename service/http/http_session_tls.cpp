// Sessions on TLS connections.
#include <boost/asio/ssl/stream_base.hpp>

#include "service/http/http_session.h"

namespace ov::rest::engine_detail {

namespace {

class TlsSession : public Session<TlsSession>, public std::enable_shared_from_this<TlsSession> {
 public:
  TlsSession(Engine::Impl& engine, tcp::socket socket, ssl::context& tls, std::string ip)
      : Session(engine, std::move(ip)), stream_(std::move(socket), tls) {}
  beast::ssl_stream<beast::tcp_stream>& stream() { return stream_; }
  // Runs on the stream's executor: the handshake is bounded by the read timeout, and a failed
  // handshake closes the session before any request is read.
  void Start() {
    net::dispatch(stream_.get_executor(), [s = shared_from_this()] {
      s->LimitStream(s->engine_.options.read_timeout);
      s->stream_.async_handshake(ssl::stream_base::server, [s](beast::error_code ec) {
        if (ec) return s->Close();
        s->DoRead();
      });
    });
  }
  void Close() {
    // The five-second deadline bounds the TLS close exchange, so a peer that never answers cannot
    // keep the socket open; the callback closes the socket whatever error the shutdown gives.
    beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(5));
    stream_.async_shutdown([s = shared_from_this()](beast::error_code) {
      beast::get_lowest_layer(s->stream_).close();
    });
  }
  void HandOver(const TakeOver& t) {
    // Without a tls callback the stream stays with the session.
    if (t.tls) t.tls(std::move(stream_));
  }
  // Records go through the TLS engine on the loop: nothing is written straight.
  std::size_t TrySend(const std::array<net::const_buffer, 2>&, beast::error_code&) { return 0; }

 private:
  friend class Session<TlsSession>;
  beast::ssl_stream<beast::tcp_stream> stream_;
};

}  // namespace

void StartTlsSession(Engine::Impl& engine, tcp::socket socket, ssl::context& tls,
                     std::string client_ip) {
  // The pending handlers hold the session through shared_from_this, so the pointer made here can
  // be dropped at once.
  std::make_shared<TlsSession>(engine, std::move(socket), tls, std::move(client_ip))->Start();
}

}  // namespace ov::rest::engine_detail
