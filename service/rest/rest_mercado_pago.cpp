#include "service/rest/rest_mercado_pago.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "service/rest/log_mask.h"
#include "service/rest/routes.h"

namespace ov::rest {

void HandleMercadoPago(Context& ctx) {
  SPDLOG_INFO("{}", LogPrefix(ctx.path()));
  SPDLOG_INFO("{}", LogPrefix(ctx.full_path()));
  SPDLOG_INFO("{}", LogPrefix(FormatQueryValues(ctx.query())));
  SPDLOG_INFO("{}", ctx.method());
  SPDLOG_INFO("{}", LogPrefix(MaskBody(ctx.body(), ctx.Header("Content-Type"))));
  ctx.Json(200, nlohmann::json{{"message", "ok"}}, kJsonUtf8);
}

void RoutesMercadoPago(RouteGroup& group) {
  group.GET("/mercadopago/notification", HandleMercadoPago);
  group.POST("/mercadopago/notification", HandleMercadoPago);
}

}  // namespace ov::rest
