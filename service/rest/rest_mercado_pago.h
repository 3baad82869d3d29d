// The general address of MercadoPago's payment notifications: logged and acknowledged.
#pragma once

#include <string_view>

#include "service/http/http_engine.h"

namespace ov::rest {

void HandleMercadoPago(Context& ctx);

// The log lines of a payment notification, alike on every notification route (they come
// unauthenticated): one line per value, control characters escaped, bounded; the body with its
// secret members masked. Callers log the path without its query: the token travels there.
void LogNotificacion(std::string_view etiqueta, std::string_view valor);
void LogCuerpoNotificacion(Context& ctx);

}  // namespace ov::rest
