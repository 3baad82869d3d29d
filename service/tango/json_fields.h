// Records whose JSON keys and field rules are listed once as data: the request decoder, the
// encoder and the declarative validator all walk that one list.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "helper/helper_utils.h"

namespace ov::tango {

// A field rule as the validator reports it: the rule's word and its parameter as written.
struct Rule {
  std::string_view word;  // "", "required", "max", "len", "email", "oneof", "gte", "lte", "min"
  std::string_view param;
  bool omitempty = false;  // the rule holds for an empty value ("exactly 1 when present")
};
inline constexpr Rule kNoRule{};
inline constexpr Rule Required() { return {"required", ""}; }
inline constexpr Rule Max(std::string_view n) { return {"max", n}; }
inline constexpr Rule Len(std::string_view n, bool omitempty = false) {
  return {"len", n, omitempty};
}
// Bounds of a number.
inline constexpr Rule Gte(std::string_view n) { return {"gte", n}; }
inline constexpr Rule Min(std::string_view n) { return {"min", n}; }
inline constexpr Rule Lte(std::string_view n) { return {"lte", n}; }
inline constexpr Rule OneOf(std::string_view words) { return {"oneof", words}; }

// One field that breaks a rule: its declared name, the rule's word and parameter.
struct FieldError {
  std::string name;
  std::string rule;
  std::string param;
};

// How a nested record or list is decoded, encoded and validated; made by Nested<&R::member>.
template <class R>
struct NestedField {
  void (*decode)(R&, const nlohmann::json&);
  nlohmann::ordered_json (*encode)(const R&);
  void (*validate)(const R&, std::vector<FieldError>&);
  bool (*present)(const R&);
};

template <class R>
using FieldMember = std::variant<std::string R::*, int R::*, std::int64_t R::*, double R::*,
                                 bool R::*, helper::JsonOVDate R::*, NestedField<R>>;

template <class R>
struct JsonField {
  std::string_view key;   // JSON key, matched without regard to case
  std::string_view name;  // the member's declared name, shown by rule failures
  FieldMember<R> member;
  Rule rule = kNoRule;
  Rule rule2 = kNoRule;  // checked only when the first holds
  Rule rule3 = kNoRule;  // checked only when the first two hold
};

// A record type R supplies `static const std::vector<JsonField<R>>& JsonFields();`.
template <class R>
void DecodeFields(R& record, const nlohmann::json& document);
template <class R>
nlohmann::ordered_json EncodeFields(const R& record);
template <class R>
void ValidateFields(const R& record, std::vector<FieldError>& errors);

namespace fields_detail {

// Characters, not bytes, as the rules count them.
inline std::size_t Chars(const std::string& text) { return helper::Utf8Length(text); }

const nlohmann::json* FindKey(const nlohmann::json& document, std::string_view key);
void DecodeScalar(std::string& out, const nlohmann::json& v);
void DecodeScalar(int& out, const nlohmann::json& v);
void DecodeScalar(std::int64_t& out, const nlohmann::json& v);
void DecodeScalar(double& out, const nlohmann::json& v);
void DecodeScalar(bool& out, const nlohmann::json& v);
void DecodeScalar(helper::JsonOVDate& out, const nlohmann::json& v);
// Whether a text or number value breaks the rule; numbers know "required" and "max".
bool Breaks(const Rule& rule, const std::string& text);
bool BreaksNumber(const Rule& rule, double value);

template <class T>
struct Shape;
template <class E>
struct Shape<std::vector<E>> {
  static void Decode(std::vector<E>& out, const nlohmann::json& v) {
    out.clear();
    if (v.is_null()) return;
    if (!v.is_array()) throw nlohmann::json::type_error::create(302, "se esperaba una lista", &v);
    for (const auto& item : v) DecodeFields(out.emplace_back(), item);
  }
  static nlohmann::ordered_json Encode(const std::vector<E>& in) {
    auto out = nlohmann::ordered_json::array();
    for (const E& item : in) out.push_back(EncodeFields(item));
    return out;
  }
  static void Validate(const std::vector<E>& in, std::vector<FieldError>& errors) {
    for (const E& item : in) ValidateFields(item, errors);
  }
  static bool Present(const std::vector<E>&) { return true; }
};
template <class E>
struct Shape<std::optional<E>> {
  static void Decode(std::optional<E>& out, const nlohmann::json& v) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    DecodeFields(out.emplace(), v);
  }
  static nlohmann::ordered_json Encode(const std::optional<E>& in) {
    return in ? EncodeFields(*in) : nlohmann::ordered_json();
  }
  static void Validate(const std::optional<E>& in, std::vector<FieldError>& errors) {
    if (in) ValidateFields(*in, errors);
  }
  static bool Present(const std::optional<E>& in) { return in.has_value(); }
};
template <class T>
struct Shape {
  static void Decode(T& out, const nlohmann::json& v) { DecodeFields(out, v); }
  static nlohmann::ordered_json Encode(const T& in) { return EncodeFields(in); }
  static void Validate(const T& in, std::vector<FieldError>& errors) { ValidateFields(in, errors); }
  static bool Present(const T&) { return true; }
};

template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using Record = R;
  using Type = T;
};

}  // namespace fields_detail

// A nested record, list of records or optional record member.
template <auto Member>
auto Nested() {
  using R = typename fields_detail::MemberOf<decltype(Member)>::Record;
  using T = typename fields_detail::MemberOf<decltype(Member)>::Type;
  using S = fields_detail::Shape<T>;
  return NestedField<R>{[](R& r, const nlohmann::json& v) { S::Decode(r.*Member, v); },
                        [](const R& r) { return S::Encode(r.*Member); },
                        [](const R& r, std::vector<FieldError>& e) { S::Validate(r.*Member, e); },
                        [](const R& r) { return S::Present(r.*Member); }};
}

// Fills the listed fields from the document's keys (case ignored); absent keys keep their value,
// unknown keys are ignored. Throws nlohmann::json::exception when a value has the wrong kind.
template <class R>
void DecodeFields(R& record, const nlohmann::json& document) {
  if (!document.is_object()) {
    throw nlohmann::json::type_error::create(302, "se esperaba un objeto", &document);
  }
  for (const JsonField<R>& f : R::JsonFields()) {
    const nlohmann::json* v = fields_detail::FindKey(document, f.key);
    if (!v) continue;
    std::visit(
        [&](auto member) {
          if constexpr (std::is_same_v<decltype(member), NestedField<R>>) {
            member.decode(record, *v);
          } else {
            fields_detail::DecodeScalar(record.*member, *v);
          }
        },
        f.member);
  }
}

// The listed fields in list order; an absent optional record is left out.
template <class R>
nlohmann::ordered_json EncodeFields(const R& record) {
  nlohmann::ordered_json out = nlohmann::ordered_json::object();
  for (const JsonField<R>& f : R::JsonFields()) {
    std::visit(
        [&](auto member) {
          if constexpr (std::is_same_v<decltype(member), NestedField<R>>) {
            if (member.present(record)) out[std::string(f.key)] = member.encode(record);
          } else if constexpr (std::is_same_v<decltype(member), helper::JsonOVDate R::*>) {
            nlohmann::json date;
            to_json(date, record.*member);
            out[std::string(f.key)] = date.get<std::string>();
          } else {
            out[std::string(f.key)] = record.*member;
          }
        },
        f.member);
  }
  return out;
}

// The rules of the listed fields in list order, descending into nested records and list
// entries where they stand; one entry per failing field.
template <class R>
void ValidateFields(const R& record, std::vector<FieldError>& errors) {
  for (const JsonField<R>& f : R::JsonFields()) {
    std::visit(
        [&](auto member) {
          using M = decltype(member);
          bool broken = false;
          if constexpr (std::is_same_v<M, NestedField<R>>) {
            member.validate(record, errors);
          } else {
            for (const Rule* rule : {&f.rule, &f.rule2, &f.rule3}) {
              if constexpr (std::is_same_v<M, std::string R::*>) {
                broken = fields_detail::Breaks(*rule, record.*member);
              } else if constexpr (std::is_same_v<M, helper::JsonOVDate R::*>) {
                broken = rule->word == "required" && (record.*member).AsTime().IsZero();
              } else {
                broken = fields_detail::BreaksNumber(*rule, static_cast<double>(record.*member));
              }
              if (broken) {
                errors.push_back(
                    {std::string(f.name), std::string(rule->word), std::string(rule->param)});
                break;
              }
            }
          }
        },
        f.member);
  }
}

}  // namespace ov::tango
