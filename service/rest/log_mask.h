// Keeps secrets out of log lines: query values and JSON members with secret names are masked.
#pragma once

#include <string>

#include "helper/secret_name.h"
#include "service/rest/http_engine.h"

namespace ov::rest {

inline constexpr const char* kMasked = "***";

using helper::IsSecretName;
// The raw query with the values of secret keys replaced by the mask.
std::string MaskQuery(const std::string& raw_query);
// Query values as "map[key:[v1 v2] ...]" with secret values masked.
std::string FormatQueryValues(const QueryValues& values);
// A body for the log: JSON objects and form bodies get their secret members masked.
std::string MaskBody(const std::string& body, const std::string& content_type);

}  // namespace ov::rest
