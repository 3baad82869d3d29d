/*
 * Decides by name alone whether a value is secret. A name matches when it is longer than "_json"
 * and ends with it, or when it contains any listed fragment anywhere; case is ignored for ASCII
 * letters.
 */
#include "helper/secret_name.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace ov::helper {

namespace {

// The cast to unsigned char keeps bytes above 127 from reaching tolower as negative values.
bool SameLetter(char a, char b) {
  return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
}

bool Contains(std::string_view text, std::string_view part) {
  return std::search(text.begin(), text.end(), part.begin(), part.end(), SameLetter) != text.end();
}

}  // namespace

bool IsSecretName(std::string_view name) {
  static constexpr std::array<std::string_view, 10> kParts = {
      "token",  "password",      "passwd", "pwd",     "clave",
      "secret", "authorization", "apikey", "api_key", "cipher_text"};
  // Stored JSON documents ("…_json" columns) may carry any of the above inside.
  constexpr std::string_view kJsonSuffix = "_json";
  // "Data_JSON" matches here, but "_json" on its own does not, because the name must be longer
  // than the suffix.
  if (name.size() > kJsonSuffix.size() && std::equal(kJsonSuffix.begin(), kJsonSuffix.end(),
                                                     name.end() - kJsonSuffix.size(), SameLetter)) {
    return true;
  }
  return std::any_of(kParts.begin(), kParts.end(),
                     [&](std::string_view part) { return Contains(name, part); });
}

}  // namespace ov::helper
