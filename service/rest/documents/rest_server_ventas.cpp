// The sales routes: the document posts, dispatched by path to their writers.
#include <nlohmann/json.hpp>

#include "service/rest/documents/rest_comprobante.h"
#include "service/rest/json_reply.h"
#include "service/rest/routes.h"

namespace ov::rest {

namespace {

struct RestVentas : RestBase {
  void PostVentas(Context& ctx) {
    try {
      if (Path == "/comprobante") return Comprobante(ctx);
      if (Path == "/cliente") return Cliente(ctx);
      throw BadRequest("Método " + Path + " no soportado");
    } catch (const HttpError&) {
      throw;
    } catch (const std::exception& e) {
      throw BadRequest(std::string("PostVentas: ") + e.what());
    }
  }

  void Cliente(Context& ctx) {
    RestComprobante rc(*this);
    rc.Path = Path;
    rc.Param = Param;
    auto [ok, cliente] = rc.GrabarCliente(StrJson);
    if (!ok) throw ErrorLog(rc);
    SendDocumento(ctx, cliente);
  }

  void Comprobante(Context& ctx) {
    RestComprobante rc(*this);
    rc.Path = Path;
    rc.Param = Param;
    rc.Clear();
    if (!rc.GrabarComprobante(StrJson)) throw ErrorLog(rc);
    // Stored and committed: whatever fails now is told as a warning of a success, or the
    // client would post the voucher again and store it twice.
    std::string advertencia;
    try {
      if (auto reply = rc.ToJSON())
        return SendDocumento(ctx, *reply);
      else
        advertencia = reply.error();
    } catch (const std::exception& e) {
      advertencia = e.what();
    }
    nlohmann::json aviso{{"talonario", rc.cmp.Talonario},
                         {"tipo_comprobante", rc.cmp.TipoComprobante},
                         {"numero_comprobante", rc.cmp.NumeroComprobante},
                         {"advertencia", advertencia}};
    SendDocumento(ctx, EncodeJson(aviso));
  }
};

}  // namespace

void RoutesVentas(RouteGroup& group) {
  RoutesVentasConsultas(group);
  for (const char* path : {"/comprobante", "/remito", "/cotiza", "/cliente", "/pedido", "/recibo",
                           "/preferencia_mercado_pago", "/comanda"}) {
    group.POST(path, Bind(&RestVentas::PostVentas));
  }
}

}  // namespace ov::rest
