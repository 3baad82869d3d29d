// Typed access to read values: Field, Campos and the in-memory cursor RowsEx.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>

#include "helper/sql/helper_sql.h"
#include "helper/text_case.h"

namespace ov::helper {

namespace {

// Drops whitespace anywhere in the text, not only at the ends: " 1 2 " becomes "12".
std::string WithoutBlanks(std::string_view text) {
  std::string out;
  for (char ch : text)
    if (!std::isspace(static_cast<unsigned char>(ch))) out.push_back(ch);
  return out;
}

// A decimal integer after every blank is removed; 0 when the text is not one.
std::int64_t TextToInteger(std::string_view text) {
  const std::string s = WithoutBlanks(text);
  std::int64_t value = 0;
  const char* first = s.data();
  // from_chars does not accept a leading '+', so one is skipped; a '-' is left for from_chars to
  // read.
  if (!s.empty() && s[0] == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), value);
  // The whole string must be consumed and hold at least one digit: "12a", "+" and "" give 0, and
  // so does an out-of-range value such as "99999999999999999999".
  return ec == std::errc() && ptr == s.data() + s.size() && first != ptr ? value : 0;
}

// A number with a decimal point after every blank is removed; 0 when the text is not one.
double TextToDouble(std::string_view text) {
  const std::string s = WithoutBlanks(text);
  double value = 0;
  const char* first = s.data();
  if (!s.empty() && s[0] == '+') ++first;
  const auto [ptr, ec] = std::from_chars(first, s.data() + s.size(), value);
  return ec == std::errc() && ptr == s.data() + s.size() && first != ptr ? value : 0;
}

// The field Get answers for an absent name: one default-constructed static that lives for the
// whole program.
const Field& EmptyField() {
  static const Field empty;
  return empty;
}

}  // namespace

std::int64_t Field::AsInteger() const {
  switch (value.kind()) {
    case Kind::Integer:
      return std::get<int>(value);
    case Kind::Long:
      return std::get<std::int64_t>(value);
    case Kind::Double: {
      // Truncates toward zero (3.9 gives 3, -3.9 gives -3). NaN, infinities and magnitudes of
      // 9.2e18 or more give 0, which keeps the cast within int64_t's range.
      const double d = std::trunc(std::get<double>(value));
      if (!std::isfinite(d) || std::fabs(d) >= 9.2e18) return 0;
      return static_cast<std::int64_t>(d);
    }
    case Kind::Text:
      return TextToInteger(std::get<std::string>(value));
    default:
      return 0;
  }
}

double Field::AsFloat() const {
  switch (value.kind()) {
    case Kind::Integer:
      return std::get<int>(value);
    case Kind::Long:
      return static_cast<double>(std::get<std::int64_t>(value));
    case Kind::Double:
      return std::get<double>(value);
    case Kind::Text:
      return TextToDouble(std::get<std::string>(value));
    default:
      return 0;
  }
}

std::string Field::AsString() const {
  switch (value.kind()) {
    case Kind::Integer:
      return std::to_string(std::get<int>(value));
    case Kind::Long:
      return std::to_string(std::get<std::int64_t>(value));
    case Kind::Double:
      return ShortestDouble(std::get<double>(value));
    case Kind::Text:
      return std::get<std::string>(value);
    default:
      return {};
  }
}

// Only a Bool holding true answers true; a Long 1 or the text "1" answers false.
bool Field::AsBool() const { return value.kind() == Kind::Bool && std::get<bool>(value); }

DateTime Field::AsDateTime() const {
  return value.kind() == Kind::DateTime ? std::get<DateTime>(value) : DateTime();
}

Bytes Field::AsByte() const {
  return value.kind() == Kind::Bytes ? std::get<Bytes>(value) : Bytes();
}

void Campos::Replace(Field& field, Value&& value) { field.value = std::move(value); }

// When the name is already present, Replace overwrites that field's value, so the last Add for a
// name wins.
void Campos::Add(std::string_view name, Value value) {
  if (auto [entry, added] = Campo.try_emplace(name, std::move(value)); !added)
    Replace(entry->second, std::move(value));
}

const Field& Campos::Get(std::string_view name) const {
  auto it = Campo.find(name);
  return it == Campo.end() ? EmptyField() : it->second;
}

namespace {
// Answers the value only when the variant holds exactly T, with no conversion: AsInteger on a
// field holding a Long answers 0, where Field::AsInteger would answer the number.
template <class T>
T Strict(const NameMap<Field>& m, std::string_view name) {
  auto it = m.find(name);
  if (it == m.end()) return T{};
  if (const T* v = std::get_if<T>(&it->second.value.variant())) return *v;
  return T{};
}
}  // namespace

int Campos::AsInteger(std::string_view name) const { return Strict<int>(Campo, name); }
double Campos::AsFloat(std::string_view name) const { return Strict<double>(Campo, name); }
std::string Campos::AsString(std::string_view name) const {
  return Strict<std::string>(Campo, name);
}
bool Campos::AsBool(std::string_view name) const { return Strict<bool>(Campo, name); }
Bytes Campos::AsByte(std::string_view name) const { return Strict<Bytes>(Campo, name); }

// Past the last row the index goes back to -1 and false is answered, so the next call starts again
// at row 0; with no rows it stays at -1.
bool RowsEx::Next() {
  ++index_;
  if (index_ >= static_cast<int>(rows_.size())) index_ = -1;
  return index_ >= 0;
}

RowView RowsEx::Row() const {
  return index_ >= 0 ? rows_[static_cast<std::size_t>(index_)] : RowView();
}

// Linear search over the column names, ignoring ASCII case; the first match wins. An empty Value
// comes back when no row is current or no name matches.
Value RowsEx::ValueOf(const std::string& column) const {
  if (index_ < 0) return {};
  for (std::size_t i = 0; i < columns_.size(); ++i) {
    const std::string& name = columns_[i].name;
    if (EqualsIgnoringAsciiCase(name, column)) return rows_[static_cast<std::size_t>(index_)][i];
  }
  return {};
}

std::vector<std::string> RowsEx::Columns() const {
  std::vector<std::string> names;
  for (const auto& c : columns_) names.push_back(c.name);
  return names;
}

// Cells and destinations are paired by position up to the shorter of the two counts. A null
// destination is skipped. A destination whose type does not fit the cell's kind is left unchanged,
// and Ok is still answered: a Long 5 fills a double with 5.0 but leaves a std::string as it was.
Status RowsEx::Scan(const std::vector<ScanDest>& dests) const {
  if (index_ < 0) return Status::Error("No existen datos a convertir");
  const RowView row = rows_[static_cast<std::size_t>(index_)];
  for (std::size_t i = 0; i < row.size() && i < dests.size(); ++i) {
    const Kind kind = row.KindAt(i);
    std::visit(
        [&](auto* dest) {
          using D = std::remove_pointer_t<decltype(dest)>;
          if (dest == nullptr) return;
          if constexpr (std::is_same_v<D, Value>) {
            *dest = row[i];
          } else if constexpr (std::is_same_v<D, double>) {
            if (kind == Kind::Double)
              *dest = row.DoubleAt(i);
            else if (kind == Kind::Long)
              *dest = static_cast<double>(row.LongAt(i));
          } else if constexpr (std::is_same_v<D, std::int64_t> || std::is_same_v<D, int>) {
            // An int destination receives the Long through static_cast.
            if (kind == Kind::Long) *dest = static_cast<D>(row.LongAt(i));
          } else if constexpr (std::is_same_v<D, std::string>) {
            if (kind == Kind::Text) dest->assign(row.TextAt(i));
          } else if constexpr (std::is_same_v<D, Bytes>) {
            if (kind == Kind::Bytes) {
              const auto bytes = row.BytesAt(i);
              dest->assign(bytes.begin(), bytes.end());
            }
          } else if constexpr (std::is_same_v<D, DateTime>) {
            if (kind == Kind::DateTime) *dest = row.DateTimeAt(i);
          } else if constexpr (std::is_same_v<D, bool>) {
            if (kind == Kind::Bool) *dest = row.BoolAt(i);
          }
        },
        dests[i]);
  }
  return {};
}

// Logs each row's index and the kind name of each of its cells. kNames is indexed by the Kind
// value, so its order must follow the Kind enumeration.
void RowsEx::Test() const {
  static const char* const kNames[] = {"nothing", "bool", "integer", "long",
                                       "double",  "text", "bytes",   "datetime"};
  for (std::size_t r = 0; r < rows_.size(); ++r) {
    SPDLOG_INFO("row: {}", r);
    const RowView row = rows_[r];
    for (std::size_t c = 0; c < row.size(); ++c)
      SPDLOG_INFO("{}", kNames[static_cast<int>(row.KindAt(c))]);
  }
}

}  // namespace ov::helper
