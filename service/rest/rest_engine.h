// The service's HTTP engine assembled: middleware in its order, the fallback, the route tables.
#pragma once

#include <memory>
#include <string>

#include "service/config/config.h"
#include "service/http/http_engine.h"

namespace ov::rest {

// `folder` is the program folder (its `public` folder is served at "/").
std::unique_ptr<Engine> NewServiceEngine(const service::Config& config, const std::string& folder,
                                         EngineOptions options = {});

}  // namespace ov::rest
