// The web-socket notification hub: clients on /notifica and the notices sent to them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "service/http/http_engine.h"

namespace ov::rest {

// One notice; `id` is stamped by the hub when it sends it.
struct NotificaWS {
  std::string sistema;
  std::string usuario;
  std::string mensaje;
  int tipo = 0;
  std::int64_t id = 0;
  std::optional<std::string> data;  // raw bytes, sent in base64; none is null
  // Not sent: when set, only clients that registered with this `nombre_base` receive it.
  std::string base;
};

// The notice's JSON text, members in their fixed order.
std::string NotificaJson(const NotificaWS& notice);

// What one client of /notifica may hold or cost; none of it waits on a client.
struct WebSocketLimits {
  // How long one write to a client may take before that client is dropped.
  std::chrono::milliseconds write_limit = std::chrono::seconds(10);
  // A client silent for half of it gets a ping; silent for all of it, it is dropped (a half-open
  // connection leaves the hub). Beast's suggested server value.
  std::chrono::milliseconds idle_timeout = std::chrono::seconds(300);
  // Clients send nothing the hub uses: a larger message closes the connection.
  std::size_t max_message = 4096;
  // Notices waiting for one client; a client whose queue is full is dropped.
  std::size_t max_queue = 64;
};

// Creates the hub and its queue once; later calls change nothing.
void IniciarWebSocket(WebSocketLimits limits = {});
// Ends the hub and closes its clients (at the end of the process, before the engine stops).
void DetenerWebSocket();

// Hands a notice to the hub; returns once the hub has taken it.
void EnviarNotifica(NotificaWS notice);

// The number of registered clients (what the hub's set holds right now).
std::size_t ClientesWebSocket();

// Handler of GET /notifica.
void NotificaHandler(Context& ctx);

}  // namespace ov::rest
