// The steps ahead of every route (static files, CORS, device check) and the fallback handler.
#pragma once

#include <string>
#include <vector>

#include "service/http/http_engine.h"

namespace ov::rest {

// Files of `public_dir` at "/", with listings; GET and HEAD only, never outside the folder.
Middleware StaticFiles(const std::string& public_dir);
// CORS headers; origins get credentials only when listed; OPTIONS ends here with 204.
Middleware CORSMiddleware(std::vector<std::string> allowed_origins);
// The device check on the dictionary database when a request carries `id` and `cipher_text`.
Middleware ControlMovilMiddleware();
// The health probe "/estado_servidor" for any method, else 404.
void NoRoute(Context& ctx);

}  // namespace ov::rest
