/*
 * Holds MercadoPago's notification route, which logs the request's path, full path, query, method
 * and masked body and always acknowledges with 200, and the creation of an in-store QR order.
 * GenerarQRMercadopago parses the body, checks the required fields and items, reads the settings
 * row named by `tabla` on the request's connection, and answers the created order as JSON. Every
 * failure leaves an error entry, except an order that AddOrderQR did not produce, and returns
 * nothing.
 */
#include "service/rest/rest_mercado_pago.h"

#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "helper/payments/mercado_pago.h"
#include "service/http/log_mask.h"
#include "service/rest/rest_base.h"
#include "service/rest/routes.h"

namespace ov::rest {

void LogNotificacion(std::string_view etiqueta, std::string_view valor) {
  SPDLOG_INFO("{}{}", etiqueta, LogPrefix(valor));
}

void LogCuerpoNotificacion(Context& ctx) {
  SPDLOG_INFO("{}", LogBody(ctx.body(), ctx.Header("Content-Type")));
}

void HandleMercadoPago(Context& ctx) {
  LogNotificacion("", ctx.path());
  LogNotificacion("", ctx.full_path());
  LogNotificacion("", FormatQueryValues(ctx.query()));
  LogNotificacion("", ctx.method());
  LogCuerpoNotificacion(ctx);
  ctx.Json(200, nlohmann::json{{"message", "ok"}}, kJsonUtf8);
}

void RoutesMercadoPago(RouteGroup& group) {
  group.GET("/mercadopago/notification", HandleMercadoPago);
  group.POST("/mercadopago/notification", HandleMercadoPago);
}

std::optional<std::string> RestBase::GenerarQRMercadopago(std::string_view body,
                                                          const std::string& tabla,
                                                          const std::string& end_point) {
  std::string external_reference, pos;
  std::vector<helper::mp::Item> items;
  try {
    // Malformed JSON, a member of the wrong type, a non-array "items" and an item FromJson rejects
    // all reach the catch below as a single unknown-error entry.
    const nlohmann::json j = nlohmann::json::parse(body);
    if (!j.is_object()) throw std::runtime_error("el pedido no es un objeto JSON");
    // An absent or null member leaves the field empty, which the required check below then
    // reports.
    if (const auto it = j.find("external_reference"); it != j.end() && !it->is_null()) {
      external_reference = it->get<std::string>();
    }
    if (const auto it = j.find("pos"); it != j.end() && !it->is_null())
      pos = it->get<std::string>();
    if (const auto it = j.find("items"); it != j.end() && !it->is_null()) {
      for (const auto& i : it->get_ref<const nlohmann::json::array_t&>()) {
        items.emplace_back().FromJson(i);
      }
    }
  } catch (const std::exception& e) {
    AddLog(e.what(), kErrorDesconocido);
    return std::nullopt;
  }
  bool valido = true;
  // Both fields are checked before returning, so a body missing both gets two entries.
  for (const auto& [clave, valor] :
       {std::pair<const char*, const std::string&>{"external_reference", external_reference},
        {"pos", pos}}) {
    if (!valor.empty()) continue;
    AddLog(std::string("Field: ") + clave + " - Tag: required - Value: ", kJsonInvalido);
    valido = false;
  }
  if (!valido) return std::nullopt;
  if (items.empty()) {
    AddLog("Faltan items", kErrorDesconocido);
    return std::nullopt;
  }
  try {
    helper::MercadoPago mp;
    mp.Conn = Conn.get();
    // The table name picks the settings row: LeerDatos takes only the parameters tables.
    if (!mp.LeerDatos(tabla)) {
      AddLog("Error al leer parámetros Mercado Pago", kErrorDesconocido);
      return std::nullopt;
    }
    // The order's notices go to the caller's own route.
    mp.NotificationEndPoint = end_point;
    const auto orden = mp.AddOrderQR(items, external_reference, pos);
    // An empty answer from AddOrderQR returns nothing without adding an entry here.
    if (!orden) return std::nullopt;
    // Invalid UTF-8 in the order is replaced rather than made to throw.
    return orden->ToJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    SPDLOG_ERROR("stacktrace from panic: \nGenerarQRMercadopago: {}", e.what());
    AddLog(std::string("GenerarQRMercadopago: ") + e.what() + "\n", kErrorDesconocido);
    // The connection is shared with the request's other contexts, so a transaction left open by
    // the failing step is rolled back.
    if (Conn && Conn->InTransaction()) (void)Conn->Rollback();
    return std::nullopt;
  }
}

}  // namespace ov::rest
