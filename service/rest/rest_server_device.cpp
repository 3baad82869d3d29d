// The device pairing routes.
#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>

#include "service/config/config.h"
#include "service/http/ws_server.h"
#include "service/rest/detached.h"
#include "service/rest/regdevice.h"
#include "service/rest/rest_server.h"
#include "service/rest/routes.h"

namespace ov::rest {

namespace {

constexpr const char* kSolicitudInvalida = "Solicitud registro dispositivo invalida";
constexpr const char* kRegistroInvalido = "Control registro dispositivo invalido";

// One method serves both pairing routes and picks the step by the request path.
struct RestDevice : RestServer {
  void DevicesGet(Context& ctx) {
    try {
      const std::string cipher_text = ctx.Query("cipher_text");
      const std::string id = ctx.Query("id");
      RegDevice reg(*Conn, service::GetConfig().RestServer.DiasVencimientoRegistro);
      if (ctx.path() == "/solicitar_registro") {
        const auto [key, device_name] = reg.SolicitarRegistro(cipher_text, id);
        // An empty key means the request was refused, and the route answers 400.
        if (key.empty()) throw BadRequest(kSolicitudInvalida);
        nlohmann::ordered_json front;
        front["mensaje"] = "Ingrese esta clave [" + key + "] en el dispositivo";
        front["titulo"] = "Registro Dispositivo " + device_name;
        // The key reaches the operator only through the front end, never in the HTTP reply. The
        // send is detached so the reply does not wait on it. The replace handler keeps a device
        // name with invalid UTF-8 from throwing here.
        Detach([text = front.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)] {
          SendDebugToFront(text);
        });
        SendJson(ctx, nlohmann::json{{"resultado", "SOLICITUD_OK"}});
        // The notice carries the outcome only, not the key.
        EnviarNotifica({"", "", "solicitar_registro_ok", 9999, 0, std::nullopt});
      } else {
        if (!reg.VerificarRegistro(id, cipher_text)) throw BadRequest(kRegistroInvalido);
        SendJson(ctx, nlohmann::json{{"resultado", "REGISTRO_OK"}});
        EnviarNotifica({"", "", "verificar_registro_ok: " + id, 9999, 0, std::nullopt});
      }
    } catch (const HttpError&) {
      // HTTP errors, including the two raised above, pass through unchanged; any other exception
      // is logged and answered as a BadRequest carrying its text.
      throw;
    } catch (const std::exception& e) {
      SPDLOG_ERROR("stacktrace from panic: \n{}", e.what());
      throw BadRequest(std::string("DevicesGet: ") + e.what());
    }
  }
};

}  // namespace

void RoutesDevices(RouteGroup& group) {
  // Both paths bind the same handler, which branches on ctx.path().
  group.GET("/solicitar_registro", Bind(&RestDevice::DevicesGet));
  group.GET("/verificar_registro", Bind(&RestDevice::DevicesGet));
}

}  // namespace ov::rest
