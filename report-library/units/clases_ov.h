// The named-value list shared by the report library and the desktop programs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report-library/units/variant.h"

namespace ov::report {

class TCampo {
 public:
  std::string Title;
  std::string Name;
  Variant Value;

  // Raise ConversionError for a null value and for a text that does not convert.
  std::string AsString() const;
  std::int32_t AsInteger() const;
  double AsCurrency() const;
  double AsDateTime() const;
  double AsFloat() const;
};

class TCampos {
 public:
  // How Add treats a name the list already holds: the report units always append; the front
  // end's build hands back the item it has.
  enum class AddMode { Append, KeepExisting };

  TCampos() = default;
  explicit TCampos(AddMode mode) : mode_(mode) {}

  TCampo& Add(const std::string& name, const Variant& value);
  TCampo& Add(const std::string& title, const std::string& name, const Variant& value);

  Variant GetValue(const std::string& name) const;
  Variant GetValue(int index) const;
  std::string GetStrValue(const std::string& name) const;
  std::string GetStrValue(int index) const;
  void SetValue(const std::string& name, const Variant& value);
  void SetValue(int index, const Variant& value);
  void ClearValues();

  // Raises std::out_of_range ("List index out of bounds (n)") outside 0 to Count() - 1.
  TCampo& Items(int index);
  const TCampo& Items(int index) const;
  int Count() const { return static_cast<int>(items_.size()); }
  void Delete(int index);
  void Clear() { items_.clear(); }

  // The index of the first item whose Name or Title matches; -1 when none.
  int IndexOf(const std::string& name) const;

 private:
  bool InRange(int index) const { return index >= 0 && index < Count(); }
  AddMode mode_ = AddMode::Append;
  std::vector<std::unique_ptr<TCampo>> items_;
};

// A report variable's value: the first item whose Name equals `name`, both upper-cased (Title
// plays no part). False leaves `value` as it was.
bool ReportVariable(const TCampos& list, const std::string& name, Variant& value);

}  // namespace ov::report
