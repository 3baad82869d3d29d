// The general address of MercadoPago's payment notifications: logged and acknowledged.
#pragma once

#include "service/http/http_engine.h"

namespace ov::rest {

void HandleMercadoPago(Context& ctx);

}  // namespace ov::rest
