// The sales routes: the document posts, dispatched by path to their writers.
#include <nlohmann/json.hpp>

#include "helper/helper_utils.h"
#include "helper/text_case.h"
#include "service/http/json_reply.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/rest/documents/rest_documentos.h"
#include "service/rest/route_util.h"
#include "service/rest/routes.h"

namespace ov::rest {

namespace {

struct RestVentas : RestBase {
  // A document's writer reads the ERP's decimals into its own record with its checks: the
  // route's copy went unused and took a read transaction of its own after the sign-in.
  Status Init(Context& ctx) {
    const std::string& path = ctx.path();
    return RestBase::Init(ctx, path != "/comprobante" && path != "/cotiza" && path != "/pedido" &&
                                   path != "/remito" && path != "/recibo");
  }

  void PostVentas(Context& ctx) {
    try {
      if (Path == "/cliente") return Cliente(ctx);
      if (Path == "/comprobante")
        return Documento<RestComprobante>(ctx, &RestComprobante::GrabarComprobante);
      if (Path == "/cotiza")
        return Documento<RestCotizacion>(ctx, &RestCotizacion::GrabarCotizacion);
      if (Path == "/pedido") return Documento<RestPedido>(ctx, &RestPedido::GrabarPedido);
      if (Path == "/remito") return Documento<RestRemito>(ctx, &RestRemito::GrabarRemito);
      if (Path == "/recibo") return Documento<RestRecibo>(ctx, &RestRecibo::GrabarRecibo);
      if (Path == "/comanda") return Comanda(ctx);
      if (Path == "/preferencia_mercado_pago") return Preferencia(ctx);
      NoSoportado(Path);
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

  // A stored document's reply; once committed, whatever fails is told as a warning of a
  // success, or the client would post the document again and store it twice.
  template <class R>
  void Documento(Context& ctx, bool (R::*grabar)(std::string_view)) {
    R rc(*this);
    rc.Path = Path;
    rc.Param = Param;
    // The writer clears the record itself.
    if (!(rc.*grabar)(StrJson)) throw ErrorLog(rc);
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

  void Preferencia(Context& ctx) {
    RestComprobante rc(*this);
    rc.Path = Path;
    rc.Param = Param;
    const auto preferencia = rc.PreferenciaMercadoPago(StrJson);
    if (!preferencia) throw ErrorLog(rc);
    SendDocumento(ctx, *preferencia);
  }

  void Comanda(Context& ctx) {
    RestComanda rc(*this);
    rc.Path = Path;
    rc.Param = Param;
    rc.Clear();
    if (!rc.GrabarComanda(StrJson)) throw ErrorLog(rc);
    SendDocumento(ctx, rc.ToJSON());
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
