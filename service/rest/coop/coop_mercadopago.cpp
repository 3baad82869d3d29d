// The cooperative's MercadoPago routes: stores and points of sale for QR orders, and the
// notifications of the orders it created.
#include "service/rest/coop/rest_coop.h"

namespace ov::rest {

namespace {

constexpr MercadoPagoVertical kCoop{"OVCpParam", "GetCoopMercadoPago", "HandleCoopMercadoPago",
                                    "zundal", "/coop/mercadopago/notification"};

}  // namespace

void GetCoopMercadoPago(Context& ctx) { LeerMercadoPago(ctx, kCoop); }

void HandleCoopMercadoPago(Context& ctx) {
  ContextoNotificacion<RestCoop> rc;
  SeguimientoNotificacion seguir;
  // The body's `resource` names the order; the client reads it only on its own API's address.
  seguir.direccion = [](const helper::MercadoPago&, const std::string&,
                        const nlohmann::json& body) -> std::string {
    const auto it = body.find("resource");
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
  };
  AtenderNotificacionMercadoPago(
      ctx, rc, [&rc](const std::string& base) { return rc.Abrir(base); }, kCoop, seguir);
}

}  // namespace ov::rest
