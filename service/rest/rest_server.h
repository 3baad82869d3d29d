// The request context of the dictionary routes and its login check through the ERP web API.
#pragma once

#include <string>

#include "service/rest/rest_base.h"

namespace ov::rest {

class RestServer : public RestBase {
 public:
  // As RestBase::Init on the dictionary database, with ValidarDelta as the check.
  Status Init(Context& ctx);
  bool ValidarDelta();
};

// Shows a text on the desktop front end through its debug listener on TCPPort; never reports.
void SendDebugToFront(const std::string& text);

}  // namespace ov::rest
