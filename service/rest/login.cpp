#include "service/config/config.h"
#include "service/rest/rest_base.h"

namespace ov::rest {

bool SignInErp(const std::string& user, const std::string& password) {
  const auto& cfg = service::GetConfig().Tango;
  // No address, no sign-in: nothing leaves the machine.
  if (cfg.UrlSrvDelta.empty()) return false;
  (void)user;
  (void)password;
  return false;
}

}  // namespace ov::rest
