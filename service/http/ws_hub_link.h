// What a web-socket connection and the notification hub know of each other.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "service/http/http_wire.h"
#include "service/http/ws_server.h"

namespace ov::rest::ws_detail {

// One connected client as the hub sees it; the connection's own strand does the I/O.
class ClientWS {
 public:
  ClientWS(std::string sistema, std::string usuario, std::string base)
      : Sistema(std::move(sistema)), Usuario(std::move(usuario)), Base(std::move(base)) {}
  virtual ~ClientWS() = default;
  const std::string Sistema;
  const std::string Usuario;
  const std::string Base;  // the company database the client registered for; may be empty
  // Queues one text frame for the client and returns at once.
  virtual void Write(std::shared_ptr<const std::string> text) = 0;
  virtual void Close() = 0;
};

using ClientPtr = std::shared_ptr<ClientWS>;

// The hub as a connection uses it.
class HubLink {
 public:
  virtual ~HubLink() = default;
  virtual const WebSocketLimits& limits() const = 0;
  // `on_taken` runs on the hub's thread once the hub has taken the item, before it acts on it.
  virtual void Register(ClientPtr client, std::function<void()> on_taken) = 0;
  virtual void Unregister(ClientPtr client, std::function<void()> on_taken) = 0;
};

// Accepts the upgrade of `request` on the stream and registers the client with the hub.
void StartConnection(PlainStream&& stream, std::string sistema, std::string usuario,
                     std::string base, const std::shared_ptr<HubLink>& hub, Request request);
void StartConnection(TlsStream&& stream, std::string sistema, std::string usuario, std::string base,
                     const std::shared_ptr<HubLink>& hub, Request request);

}  // namespace ov::rest::ws_detail
