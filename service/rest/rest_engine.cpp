/*
 * Builds the service's engine: debug mode and the connection cap from config.ini, then middleware
 * in this order (static files, CORS, the mobile control), the fallback route, the notification
 * route, and each route table in a group of its own. Finally it limits formulas to the engine's
 * worker count.
 */
#include "service/rest/rest_engine.h"

#include "service/http/middleware.h"
#include "service/http/ws_server.h"
#include "service/rest/routes.h"
#include "service/rest/zundal/zundal.h"

namespace ov::rest {

std::unique_ptr<Engine> NewServiceEngine(const service::Config& config, const std::string& folder,
                                         EngineOptions options) {
  options.debug = config.RestServer.DebugGin != 0;
  // A cap the caller already set wins, and a config value of zero or less leaves the caller's
  // value in place.
  if (config.RestServer.MaxConexiones > 0 && !options.max_connections) {
    options.max_connections = static_cast<std::size_t>(config.RestServer.MaxConexiones);
  }
  auto engine = std::make_unique<Engine>(options);
  engine->Use(StaticFiles(folder + "/public"));
  engine->Use(CORSMiddleware(config.RestServer.OrigenesPermitidos));
  engine->Use(ControlMovilMiddleware());
  engine->NoRoute(NoRoute);
  engine->Handle("GET", "/notifica", NotificaHandler);
  // Each table gets a fresh group of its own, in this order.
  for (auto* routes : {RoutesMain, RoutesGral, RoutesVentas, RoutesStock, RoutesCompras, RoutesClub,
                       RoutesCoop, RoutesZundal, RoutesMercadoPago, RoutesDevices}) {
    RouteGroup group = engine->Group();
    routes(group);
  }
  LimitarFormulas(engine->workers());
  return engine;
}

}  // namespace ov::rest
