// Strict JSON reading for the gateway records: keys matched without regard to case, a missing
// or null key leaves the field as it is, a value of the wrong kind fails the whole read.
#pragma once

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace ov::helper::gw {

using nlohmann::json;
using nlohmann::ordered_json;

// A read that failed; the text names the key and the expected kind, never the value.
class DecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The member of an object under the key (exact spelling first, then ignoring case); nullptr
// when absent or null.
const json* Find(const json& object, std::string_view key);

// Parses a whole document; DecodeError with the position only, so no content reaches a log.
json Parse(std::string_view text);

void Read(const json& object, std::string_view key, std::string& out);
void Read(const json& object, std::string_view key, double& out);
void Read(const json& object, std::string_view key, std::int64_t& out);
void Read(const json& object, std::string_view key, int& out);
void Read(const json& object, std::string_view key, bool& out);

// The value must be an object; throws otherwise.
void RequireObject(const json& value, std::string_view what);

// A nested record: T must have `void FromJson(const json&)`.
template <class T>
void ReadObject(const json& object, std::string_view key, T& out) {
  if (const json* v = Find(object, key)) {
    RequireObject(*v, key);
    out.FromJson(*v);
  }
}

// A list of records: absent or null leaves the list absent.
template <class T>
void ReadList(const json& object, std::string_view key, std::optional<std::vector<T>>& out) {
  const json* v = Find(object, key);
  if (!v) return;
  if (!v->is_array()) throw DecodeError(std::string(key) + ": se esperaba una lista");
  std::vector<T> list;
  for (const auto& element : *v) {
    T item{};
    if (!element.is_null()) {
      RequireObject(element, key);
      item.FromJson(element);
    }
    list.push_back(std::move(item));
  }
  out = std::move(list);
}

// A double as a JSON number in its shortest form: whole values without a fraction.
inline ordered_json Number(double value) {
  if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) < 1e15) {
    return static_cast<std::int64_t>(value);
  }
  return value;
}

// Serialises without raising: text that is not UTF-8 is replaced, never thrown on.
template <class J>
std::string Dump(const J& value) {
  return value.dump(-1, ' ', false, J::error_handler_t::replace);
}

template <class T>
ordered_json ListJson(const std::optional<std::vector<T>>& list) {
  if (!list) return nullptr;
  ordered_json out = ordered_json::array();
  for (const auto& item : *list) out.push_back(item.ToJson());
  return out;
}

// Logs a network's answer that did not decode: "<network>. Error <operation>: <why>".
void LogDecodeError(std::string_view network, std::string_view operation, const DecodeError& e);

// A network's answer as the record T (an object), or nothing when it does not decode.
template <class T>
std::optional<T> DecodeAnswer(const std::string& body, std::string_view network,
                              std::string_view operation, bool log = true) {
  try {
    const json j = Parse(body);
    RequireObject(j, "respuesta");
    T out{};
    out.FromJson(j);
    return out;
  } catch (const DecodeError& e) {
    if (log) LogDecodeError(network, operation, e);
    return std::nullopt;
  }
}

}  // namespace ov::helper::gw
