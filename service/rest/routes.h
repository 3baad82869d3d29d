// The route tables of the service, registered by the main routine in this order.
#pragma once

#include "service/http/http_engine.h"

namespace ov::rest {

// Business documents API.
void RoutesMain(RouteGroup& group);
void RoutesGral(RouteGroup& group);
void RoutesVentas(RouteGroup& group);
// The GET rows of the sales table, registered by RoutesVentas.
void RoutesVentasConsultas(RouteGroup& group);
void RoutesStock(RouteGroup& group);
void RoutesCompras(RouteGroup& group);
// Verticals.
void RoutesClub(RouteGroup& group);
void RoutesCoop(RouteGroup& group);
void RoutesZundal(RouteGroup& group);
// Payment notifications and device pairing.
void RoutesMercadoPago(RouteGroup& group);
void RoutesDevices(RouteGroup& group);

}  // namespace ov::rest
