/*
 * Masks secret values before request data is logged: raw query strings pair by pair, parsed query
 * maps, and bodies that are form-encoded or JSON. IsSecretName decides by key, and raw query keys
 * are URL-decoded first. Values that match become kMasked. Bodies that are not JSON or form data,
 * or that hold nothing to mask, come back unchanged.
 */
#include "service/rest/log_mask.h"

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>

namespace ov::rest {

namespace {

std::string Lower(std::string s) {
  // The cast to unsigned char avoids undefined behaviour when std::tolower receives a negative
  // char.
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

// A secret-named member's whole value is replaced, even when it is an object or an array; other
// members are descended. Array elements have no name, so only the objects nested in them are
// checked.
void MaskJson(nlohmann::json& j) {
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (IsSecretName(it.key())) {
        it.value() = kMasked;
      } else {
        MaskJson(it.value());
      }
    }
  } else if (j.is_array()) {
    for (auto& item : j) MaskJson(item);
  }
}

}  // namespace

// Example: if IsSecretName("pass") holds, "a=1&pass=x" becomes "a=1&pass=***". The key keeps its
// encoded form in the output. Pairs without '=' pass through unchanged.
std::string MaskQuery(const std::string& raw_query) {
  std::string out;
  std::size_t start = 0;
  // The `<=`, together with `end + 1`, keeps a trailing empty pair, so "a=1&" comes back as
  // "a=1&".
  while (start <= raw_query.size()) {
    auto end = raw_query.find('&', start);
    if (end == std::string::npos) end = raw_query.size();
    const std::string pair = raw_query.substr(start, end - start);
    const auto eq = pair.find('=');
    std::string key = pair.substr(0, eq);
    std::string decoded;
    if (!UnescapePath(key, decoded)) decoded = key;
    // `start > 0` writes the separator even while out is still empty, so a leading "&" in "&a=1"
    // is kept.
    if (!out.empty() || start > 0) out += '&';
    if (eq != std::string::npos && IsSecretName(decoded)) {
      out += key + "=" + kMasked;
    } else {
      out += pair;
    }
    start = end + 1;
  }
  return out;
}

// Example: {"a": ["1", "2"]} gives "map[a:[1 2]]". Each value of a secret key is masked on its
// own, so the number of values stays visible.
std::string FormatQueryValues(const QueryValues& values) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [key, list] : values) {
    if (!first) out += ' ';
    first = false;
    out += key + ":[";
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) out += ' ';
      out += IsSecretName(key) ? kMasked : list[i];
    }
    out += ']';
  }
  return out + "]";
}

std::string MaskBody(const std::string& body, const std::string& content_type) {
  const std::string type = Lower(content_type);
  // The match is a lowercase substring test, so a type carrying "; charset=utf-8" or written in
  // mixed case still matches.
  if (type.find("application/x-www-form-urlencoded") != std::string::npos) {
    return MaskQuery(body);
  }
  // Parsing without exceptions marks bad input as discarded instead of throwing. Scalars are
  // returned as they are.
  auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !(j.is_object() || j.is_array())) return body;
  nlohmann::json masked = j;
  MaskJson(masked);
  // When nothing was masked, the original text is returned, which keeps its formatting.
  if (masked == j) return body;
  return masked.dump();
}

}  // namespace ov::rest
