// The request context of the dictionary routes and its login check through the ERP web API.
#pragma once

#include "service/rest/rest_base.h"

namespace ov::rest {

class RestServer : public RestBase {
 public:
  // As RestBase::Init on the dictionary database, with ValidarDelta as the check.
  Status Init(Context& ctx);
  bool ValidarDelta();
};

}  // namespace ov::rest
