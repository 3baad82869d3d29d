// The web-socket notification hub: clients on /notifica and the notices sent to them.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "service/rest/http_engine.h"

namespace ov::rest {

// One notice; `id` is stamped by the hub when it sends it.
struct NotificaWS {
  std::string sistema;
  std::string usuario;
  std::string mensaje;
  int tipo = 0;
  std::int64_t id = 0;
  std::optional<std::string> data;  // raw bytes, sent in base64; none is null
};

// The notice's JSON text, members in their fixed order.
std::string NotificaJson(const NotificaWS& notice);

// Creates the hub and its queues once; later calls change nothing. `write_limit` bounds how long
// one client's write may take before the hub drops that client.
void IniciarWebSocket(std::chrono::milliseconds write_limit = std::chrono::seconds(10));
// Ends the hub and closes its clients (at the end of the process, before the engine stops).
void DetenerWebSocket();

// Hands a notice to the hub; returns once the hub has taken it.
void EnviarNotifica(NotificaWS notice);

// The number of registered clients (what the hub's set holds right now).
std::size_t ClientesWebSocket();

// Handler of GET /notifica.
void NotificaHandler(Context& ctx);

}  // namespace ov::rest
