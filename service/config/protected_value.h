// Passwords and authorisation values of config.ini protected at rest (see docs/config.md).
#pragma once

#include <string>

#include "helper/result.h"

namespace ov::service {

// Marks a protected value; anything without it is a plain value of an earlier installation.
inline constexpr const char* kProtectedPrefix = "ovenc:v1:";
// The key file beside config.ini in the program folder.
inline constexpr const char* kConfigKeyFile = "config.key";

bool IsProtected(const std::string& value);
// A new random key, as the text the key file holds (base64 of 32 bytes).
std::string NewConfigKey();
// Reads the key file of the folder (base64 of 32 bytes on its first line).
Result<std::string> ReadConfigKey(const std::string& folder);

// The protected form of `plain` under the key (base64 text of 32 bytes).
Result<std::string> ProtectValue(const std::string& plain, const std::string& key_b64);
// The plain text of a protected value; a value without the prefix comes back unchanged.
Result<std::string> RevealValue(const std::string& value, const std::string& key_b64);

}  // namespace ov::service
