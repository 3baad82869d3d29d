#include "service/rest/rest_server.h"

#include "service/config/config.h"

namespace ov::rest {

Status RestServer::Init(Context& ctx) {
  if (Status st = ReadRequest(ctx); !st.ok()) return st;
  NombreBase = service::GetConfig().Tango.DiccionarioTango;
  if (Status st = Open(NombreBase); !st.ok()) return st;
  if (!ValidarDelta()) {
    Conn->CloseDB();
    Conn.reset();
    return Status::Error(kLoginIncorrecto);
  }
  Tg = tango::Tango{};
  Tg.Conn = Conn.get();
  Tg.Init();
  return {};
}

bool RestServer::ValidarDelta() { return SignInErp(Usuario, Password); }

}  // namespace ov::rest
