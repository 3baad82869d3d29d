/*
 * Implements TCampo, a named value with conversions that refuse null, and TCampos, an ordered list
 * looked up by Name or Title. ReportVariable reads a list entry by upper-cased Name. Items are
 * held through unique_ptr, so references from Add and Items stay valid while more items are
 * appended, until that item is deleted or the list is cleared. Lookups by name go through IndexOf.
 * An index outside the list reads as null or empty and is ignored by SetValue, but it throws from
 * Items and Delete.
 */
#include "report-library/units/clases_ov.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace ov::report {

namespace {

// Each As* accessor calls this first, so a null value throws instead of converting to a default.
void RefuseNull(const Variant& v) {
  if (v.IsNull()) throw ConversionError("Could not convert variant of type (Null)");
}

}  // namespace

std::string TCampo::AsString() const {
  RefuseNull(Value);
  return Value.ToString();
}

std::int32_t TCampo::AsInteger() const {
  RefuseNull(Value);
  const std::int64_t v = Value.ToInt();
  // Values outside 32 bits throw rather than wrap: 3000000000 raises "Integer overflow".
  if (v < INT32_MIN || v > INT32_MAX) throw ConversionError("Integer overflow");
  return static_cast<std::int32_t>(v);
}

double TCampo::AsCurrency() const {
  RefuseNull(Value);
  // Rounds to four decimals: 1.23456 becomes 12345.6, then 12346, then 1.2346.
  return std::nearbyint(Value.ToFloat() * 10000) / 10000;
}

double TCampo::AsDateTime() const {
  RefuseNull(Value);
  return Value.ToDate();
}

double TCampo::AsFloat() const {
  RefuseNull(Value);
  return Value.ToFloat();
}

TCampo& TCampos::Add(const std::string& name, const Variant& value) {
  // In KeepExisting mode a name found by Name, or failing that by Title, returns that item with
  // its value unchanged, and the value argument is unused.
  if (mode_ == AddMode::KeepExisting) {
    // The front end looks at names first and only then at titles.
    for (auto& item : items_)
      if (SameNameAscii(item->Name, name)) return *item;
    for (auto& item : items_)
      if (SameNameAscii(item->Title, name)) return *item;
  }
  auto item = std::make_unique<TCampo>();
  item->Title = name;
  item->Name = name;
  item->Value = value;
  items_.push_back(std::move(item));
  return *items_.back();
}

TCampo& TCampos::Add(const std::string& title, const std::string& name, const Variant& value) {
  // Title is set after Add, so in KeepExisting mode the three-argument form also retitles an item
  // it found.
  TCampo& item = Add(name, value);
  item.Title = title;
  return item;
}

int TCampos::IndexOf(const std::string& name) const {
  for (int i = 0; i < Count(); ++i)
    if (SameNameAscii(items_[i]->Name, name) || SameNameAscii(items_[i]->Title, name)) return i;
  return -1;
}

Variant TCampos::GetValue(const std::string& name) const { return GetValue(IndexOf(name)); }

Variant TCampos::GetValue(int index) const {
  // A name not in the list gives IndexOf -1, and so a null variant.
  return InRange(index) ? items_[index]->Value : Variant::Null();
}

std::string TCampos::GetStrValue(const std::string& name) const {
  return GetStrValue(IndexOf(name));
}

// Integers print as digits, floats with a dot as decimal separator, dates as a quoted 'yyyymmdd
// hh:mm:ss', and booleans as 1 or 0. Null values and indexes outside the list give an empty
// string, and a date that does not decode gives a fixed literal.
std::string TCampos::GetStrValue(int index) const {
  if (!InRange(index)) return {};
  const Variant& v = items_[index]->Value;
  switch (v.type()) {
    case VarType::Null:
      return {};
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
      return std::to_string(v.ToInt());
    case VarType::Double:
    case VarType::Currency: {
      std::string t = FloatToStr(v.ToFloat(), RegionalSettings().decimal_separator);
      // Commas are replaced with dots whatever the regional separator, so a result of 3,25 becomes
      // 3.25.
      for (char& c : t)
        if (c == ',') c = '.';
      return t;
    }
    case VarType::Date: {
      int y, mo, d, h, mi, s;
      if (!DecodeDateTime(v.ToFloat(), &y, &mo, &d, &h, &mi, &s)) return "'19900101 00:00:00'";
      char buf[40];
      std::snprintf(buf, sizeof buf, "'%04d%02d%02d %02d:%02d:%02d'", y, mo, d, h, mi, s);
      return buf;
    }
    case VarType::Boolean:
      return v.ToBool() ? "1" : "0";
    default:
      return v.ToString();
  }
}

void TCampos::SetValue(const std::string& name, const Variant& value) {
  SetValue(IndexOf(name), value);
}

void TCampos::SetValue(int index, const Variant& value) {
  if (InRange(index)) items_[index]->Value = value;
}

void TCampos::ClearValues() {
  // Keeps every item with its Name and Title; only the values become null.
  for (auto& item : items_) item->Value = Variant::Null();
}

TCampo& TCampos::Items(int index) {
  if (!InRange(index))
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[index];
}

const TCampo& TCampos::Items(int index) const {
  if (!InRange(index))
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  return *items_[index];
}

void TCampos::Delete(int index) {
  if (!InRange(index))
    throw std::out_of_range("List index out of bounds (" + std::to_string(index) + ")");
  items_.erase(items_.begin() + index);
}

bool ReportVariable(const TCampos& list, const std::string& name, Variant& value) {
  const std::string upper = UpperAscii(name);
  for (int i = 0; i < list.Count(); ++i) {
    const TCampo& item = list.Items(i);
    if (UpperAscii(item.Name) == upper) {
      value = item.Value;
      return true;
    }
  }
  return false;
}

}  // namespace ov::report
