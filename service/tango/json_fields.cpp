/*
 * Holds the non-template steps the header's field-list templates call for each field. FindKey
 * finds a key exactly first, then ignoring case. The DecodeScalar overloads convert one JSON value
 * into a member of matching type; they throw a type_error naming the expected kind. Breaks and
 * BreaksNumber decide whether one value fails one Rule.
 */
#include "service/tango/json_fields.h"

#include <cmath>
#include <limits>

namespace ov::tango::fields_detail {

namespace {

bool SameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Only ASCII letters are folded; other bytes must match exactly.
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

[[noreturn]] void WrongKind(const nlohmann::json& v, const char* expected) {
  throw nlohmann::json::type_error::create(302, std::string("se esperaba ") + expected, &v);
}

}  // namespace

const nlohmann::json* FindKey(const nlohmann::json& document, std::string_view key) {
  // An exact key wins over one that differs only in case.
  if (auto it = document.find(std::string(key)); it != document.end()) return &*it;
  // Among several case variants, the first in the object's iteration order wins.
  for (auto it = document.begin(); it != document.end(); ++it) {
    if (SameKey(it.key(), key)) return &*it;
  }
  return nullptr;
}

// A null leaves the member as it was, as an absent key does.
void DecodeScalar(std::string& out, const nlohmann::json& v) {
  if (v.is_null()) {
    return;
  } else if (v.is_string()) {
    out = v.get<std::string>();
  } else {
    WrongKind(v, "un texto");
  }
}

void DecodeScalar(std::int64_t& out, const nlohmann::json& v) {
  if (v.is_null()) {
    return;
  } else if (v.is_number_integer()) {
    out = v.get<std::int64_t>();
  } else if (v.is_number_float() && std::trunc(v.get<double>()) == v.get<double>() &&
             std::abs(v.get<double>()) < 9.2e18) {
    out = static_cast<std::int64_t>(v.get<double>());
  } else {
    WrongKind(v, "un entero");
  }
}

void DecodeScalar(int& out, const nlohmann::json& v) {
  // Starting from out lets a null keep the member's value. A value outside int, such as
  // 3000000000, throws.
  std::int64_t wide = out;
  DecodeScalar(wide, v);
  if (wide < std::numeric_limits<int>::min() || wide > std::numeric_limits<int>::max()) {
    WrongKind(v, "un entero");
  }
  out = static_cast<int>(wide);
}

void DecodeScalar(double& out, const nlohmann::json& v) {
  if (v.is_null()) {
    return;
  } else if (v.is_number()) {
    out = v.get<double>();
  } else {
    WrongKind(v, "un número");
  }
}

void DecodeScalar(bool& out, const nlohmann::json& v) {
  if (v.is_null()) {
    return;
  } else if (v.is_boolean()) {
    out = v.get<bool>();
  } else {
    WrongKind(v, "un valor lógico");
  }
}

void DecodeScalar(helper::JsonOVDate& out, const nlohmann::json& v) {
  // Unlike the other overloads, null is not checked here; JsonOVDate's own conversion decides
  // every value.
  out = v.get<helper::JsonOVDate>();
}

bool Breaks(const Rule& rule, const std::string& text) {
  if (rule.word.empty()) return false;
  if (rule.word == "required") return text.empty();
  // With omitempty, an empty text passes all rules after "required".
  if (rule.omitempty && text.empty()) return false;
  // The parameter is read as a number even for rules that do not use it.
  const auto n = static_cast<std::size_t>(helper::IntNum(rule.param));
  if (rule.word == "max") return Chars(text) > n;
  if (rule.word == "len") return Chars(text) != n;
  if (rule.word == "email") return !text.empty() && !helper::EsEmailValido(text);
  if (rule.word == "oneof") {
    // The parameter lists space-separated words matched exactly and case-sensitively. For example,
    // "A B" with text "B" skips "A", then matches "B", so the rule holds.
    std::string_view words = rule.param;
    while (!words.empty()) {
      const auto end = words.find(' ');
      if (words.substr(0, end) == text) return false;
      if (end == std::string_view::npos) break;
      words.remove_prefix(end + 1);
    }
    return true;
  }
  // Any rule word not handled above passes.
  return false;
}

// A number's "max" is its value; 0 is an absent value and holds every other rule.
bool BreaksNumber(const Rule& rule, double value) {
  if (rule.word == "required") return value == 0;
  // "max" is tested before the zero skip, so zero still fails when the parameter is negative.
  if (rule.word == "max") return value > static_cast<double>(helper::IntNum(rule.param));
  if (value == 0) return false;
  if (rule.word == "gte") return value < static_cast<double>(helper::IntNum(rule.param));
  if (rule.word == "lte") return value > static_cast<double>(helper::IntNum(rule.param));
  if (rule.word == "min") return value < static_cast<double>(helper::IntNum(rule.param));
  // The value is truncated before matching, so 2.7 is compared as "2".
  if (rule.word == "oneof") return Breaks(rule, std::to_string(static_cast<std::int64_t>(value)));
  return false;
}

}  // namespace ov::tango::fields_detail
