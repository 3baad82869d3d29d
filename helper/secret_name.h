// Which names (columns, query keys, JSON members) hold secrets whose values no log line shows.
#pragma once

#include <string_view>

namespace ov::helper {

// Token, password, clave, secret, authorization, cipher_text, "…_json"… (case ignored).
bool IsSecretName(std::string_view name);

}  // namespace ov::helper
