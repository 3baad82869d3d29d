// The one place where reply values become JSON text.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ov::rest {

// Members in the order of their names, UTF-8 kept as it is; a value that cannot be encoded
// gives what was produced (invalid UTF-8 is replaced).
std::string EncodeJson(const nlohmann::json& value);

}  // namespace ov::rest
