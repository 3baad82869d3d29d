/*
 * Implements the strict readers the gateway records use. Find locates a member, and each Read
 * overload checks the member's kind before assigning, throwing DecodeError otherwise. Parse turns
 * text into a document or into a DecodeError that carries only a byte position. An absent or null
 * member never touches the output, so a record keeps its defaults or earlier values.
 */
#include "helper/payments/gateway_json.h"

#include <spdlog/spdlog.h>
#include <strings.h>

#include "helper/helper_json.h"

namespace ov::helper::gw {

namespace {

// Shared throwing helper; the message holds the key and the expected kind in Spanish, never the
// value that was found.
[[noreturn]] void Wrong(std::string_view key, const char* expected) {
  throw DecodeError(std::string(key) + ": se esperaba " + expected);
}

}  // namespace

const json* Find(const json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const json* found = nullptr;
  if (auto it = object.find(std::string(key)); it != object.end()) {
    found = &*it;
  } else {
    // Falls back to a linear, case-insensitive scan; the first match in the object's iteration
    // order wins.
    for (auto it2 = object.begin(); it2 != object.end(); ++it2) {
      const std::string& name = it2.key();
      if (name.size() == key.size() &&
          strncasecmp(name.data(), key.data(), key.size()) == 0) {
        found = &*it2;
        break;
      }
    }
  }
  // A null member counts as absent, so "key": null leaves the field unchanged.
  return found && !found->is_null() ? found : nullptr;
}

json Parse(std::string_view text) {
  json j = ParseOutsideJson(text);
  if (!j.is_discarded()) return j;
  // Parsed again only to name the byte where it went wrong.
  try {
    [[maybe_unused]] const json whole = json::parse(text);
  } catch (const json::parse_error& e) {
    throw DecodeError("JSON inválido (byte " + std::to_string(e.byte) + ")");
  }
  // The library accepted the whole text, so the earlier rejection is reported as the nesting
  // limit.
  throw DecodeError("JSON anidado más de " + std::to_string(kMaxJsonDepth) + " niveles");
}

void RequireObject(const json& value, std::string_view what) {
  if (!value.is_object()) Wrong(what, "un objeto");
}

void Read(const json& object, std::string_view key, std::string& out) {
  if (const json* v = Find(object, key)) {
    if (!v->is_string()) Wrong(key, "un texto");
    out = v->get<std::string>();
  }
}

void Read(const json& object, std::string_view key, double& out) {
  if (const json* v = Find(object, key)) {
    if (!v->is_number()) Wrong(key, "un número");
    out = v->get<double>();
  }
}

void Read(const json& object, std::string_view key, std::int64_t& out) {
  if (const json* v = Find(object, key)) {
    if (v->is_number_integer()) {
      out = v->get<std::int64_t>();
    } else if (v->is_number_float()) {
      const double d = v->get<double>();
      // A float is accepted only when whole and within about ±9.2e18, just inside the int64 range:
      // 12.0 reads as 12, while 12.5 or 1e19 fail.
      if (std::trunc(d) != d || std::fabs(d) > 9.2e18) Wrong(key, "un número entero");
      out = static_cast<std::int64_t>(d);
    } else {
      Wrong(key, "un número entero");
    }
  }
}

void Read(const json& object, std::string_view key, int& out) {
  // Starts from the current value, so an absent key writes it back unchanged. A value like
  // 3000000000 passes the 64-bit read, then fails the 32-bit check.
  std::int64_t wide = out;
  Read(object, key, wide);
  if (wide < INT32_MIN || wide > INT32_MAX) Wrong(key, "un número entero de 32 bits");
  out = static_cast<int>(wide);
}

void Read(const json& object, std::string_view key, bool& out) {
  if (const json* v = Find(object, key)) {
    if (!v->is_boolean()) Wrong(key, "true o false");
    out = v->get<bool>();
  }
}

void LogDecodeError(std::string_view network, std::string_view operation, const DecodeError& e) {
  SPDLOG_ERROR("{}. Error {}: {}", network, operation, e.what());
}

}  // namespace ov::helper::gw
