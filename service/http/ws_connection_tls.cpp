// Web-socket clients on TLS connections.
#include <boost/beast/websocket/ssl.hpp>

#include "service/http/ws_connection.h"

namespace ov::rest::ws_detail {

// Builds the connection over a TLS stream, taking its limits from the hub it will register with.
void StartConnection(TlsStream&& stream, std::string sistema, std::string usuario, std::string base,
                     const std::shared_ptr<HubLink>& hub, Request request) {
  // The shared_ptr made here ends with the statement; the connection lives on through the handlers
  // that Start queues.
  std::make_shared<Connection<TlsStream>>(std::move(stream), std::move(sistema), std::move(usuario),
                                          std::move(base), hub->limits())
      ->Start(hub, std::move(request));
}

}  // namespace ov::rest::ws_detail
