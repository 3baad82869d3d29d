// Keeps secrets out of log lines: query values and JSON members with secret names are masked.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "helper/secret_name.h"
#include "service/http/http_engine.h"

namespace ov::rest {

inline constexpr const char* kMasked = "***";

using helper::IsSecretName;
// The raw query with the values of secret keys replaced by the mask.
std::string MaskQuery(const std::string& raw_query);
// Query values as "map[key:[v1 v2] ...]" with secret values masked.
std::string FormatQueryValues(const QueryValues& values);
// Text from a request as one log line: control characters (and the backslash) as \xNN, so a
// decoded %0A cannot start a forged line, and no more than `limit` bytes of it.
inline constexpr std::size_t kLogPrefixBytes = 2048;
std::string LogPrefix(std::string_view text, std::size_t limit = kLogPrefixBytes);
// The same, added to the end of `out` (a line built in a reused buffer).
void AppendLogPrefix(std::string& out, std::string_view text, std::size_t limit = kLogPrefixBytes);
// A body for the log: JSON (read as text, never parsed) and form bodies with their secret
// members masked; any other body as its size and type only.
std::string MaskBody(const std::string& body, const std::string& content_type);
// A request body as one log line: masked as MaskBody does, escaped and bounded as LogPrefix does,
// and only its first bytes ever read, so a body of many megabytes costs the log no copy of it.
std::string LogBody(std::string_view body, const std::string& content_type,
                    std::size_t limit = kLogPrefixBytes);

}  // namespace ov::rest
