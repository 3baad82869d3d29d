// CONVERT(type, x[, style]) and CAST(x AS type) for the types the service converts to.
#include <charconv>
#include <cstdlib>
#include <iterator>

#include "helper/sql/store_api.h"

namespace ov::helper::store {
namespace {

// "varchar(10)" → base "varchar", first number 10 (-1 for max or none), second number.
struct TypeSpec {
  std::string base;
  int n1 = -2, n2 = -2;  // -2: not given, -1: max
};
// "decimal(10,2)" gives base decimal, n1 10 and n2 2, while "varchar" leaves both at -2. The base
// keeps its case, so Convert's lowercase names only match lowercase type texts. A non-numeric
// argument other than "max" reads as 0.
TypeSpec ParseType(std::string_view t) {
  TypeSpec spec;
  const std::size_t open = t.find('(');
  spec.base = std::string(t.substr(0, open));
  if (open == std::string_view::npos) return spec;
  std::string_view args = t.substr(open + 1);
  // The closing parenthesis is optional.
  if (!args.empty() && args.back() == ')') args.remove_suffix(1);
  const std::size_t comma = args.find(',');
  auto num = [](std::string_view s) { return s == "max" ? -1 : std::atoi(std::string(s).c_str()); };
  spec.n1 = num(args.substr(0, comma));
  if (comma != std::string_view::npos) spec.n2 = num(args.substr(comma + 1));
  return spec;
}

// The comparison is exact and case-sensitive.
bool IsOneOf(const std::string& s, std::initializer_list<std::string_view> names) {
  for (auto n : names)
    if (s == n) return true;
  return false;
}

// The value's text in SQL Server's words, for conversion errors.
struct Source {
  sqlite3_value* value;
  int type;
  // Every value that is not text, integers and blobs included, is named float.
  std::string Name() const { return type == SQLITE_TEXT ? "varchar" : "float"; }
};

void Failed(sqlite3_context* ctx, const Source& v, const std::string& to) {
  ResultError(ctx, "Conversion failed when converting the " + v.Name() + " value '" +
                       std::string(TextOf(v.value)) + "' to data type " + to + ".");
}

void ToText(sqlite3_context* ctx, const TypeSpec& type, const Source& v, bool has_style,
            int style) {
  std::string out;
  if (v.type == SQLITE_TEXT) {
    out = std::string(TextOf(v.value));
    Civil c;
    // A style reformats only texts that parse as dates; any other text passes through unchanged.
    // An unknown style is an error only when the text is a date.
    if (has_style && style != 0 && ParseDate(out, c) && !DateByStyle(c, style, out))
      return ResultError(ctx, "ov_convert: unsupported style " + std::to_string(style));
  } else {
    out = TextOfValue(v.value);
  }
  // CAST and CONVERT without a length give 30 characters, as on SQL Server.
  const int len = type.n1 == -2 ? 30 : type.n1;
  if (len >= 0) {
    out = std::string(CutChars(out, static_cast<std::size_t>(len)));
    // Fixed-length types are padded with blanks: char(5) of 'ab' gives 'ab   '.
    if (type.base == "char" || type.base == "nchar") {
      const std::size_t have = CodePoints(out);
      if (have < static_cast<std::size_t>(len))
        out.append(static_cast<std::size_t>(len) - have, ' ');
    }
  }
  ResultText(ctx, out);
}

void ToDate(sqlite3_context* ctx, const TypeSpec& type, const Source& v, int style) {
  Civil c;
  // Only texts use the style; numbers count days from 01/01/1900.
  const bool ok =
      v.type == SQLITE_TEXT ? ParseDate(TextOf(v.value), c, style) : DateOfValue(v.value, c);
  if (!ok) return ResultError(ctx, kBadDate);
  // Converting to date drops the time of day.
  if (type.base == "date") c.hh = c.mi = c.ss = 0;
  ResultText(ctx, FormatDate(c));
}

void ToInteger(sqlite3_context* ctx, const TypeSpec& type, const Source& v) {
  if (v.type == SQLITE_INTEGER) return sqlite3_result_int64(ctx, sqlite3_value_int64(v.value));
  // The cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (v.type == SQLITE_FLOAT)
    return sqlite3_result_int64(ctx, static_cast<std::int64_t>(sqlite3_value_double(v.value)));
  // A text must hold a whole number; an empty one reads as 0, as on SQL Server.
  std::string_view s = TextOf(v.value);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return sqlite3_result_int64(ctx, 0);
  // from_chars takes a '-' but not a '+', so the plus sign is dropped here.
  if (s.front() == '+') s.remove_prefix(1);
  std::int64_t n = 0;
  auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  // Leftover characters fail the conversion, as in '12.5' or '12a', and so does a number out of
  // int64 range.
  if (ec != std::errc() || ptr != s.data() + s.size()) return Failed(ctx, v, type.base);
  sqlite3_result_int64(ctx, n);
}

void ToBit(sqlite3_context* ctx, const TypeSpec& type, const Source& v) {
  if (v.type == SQLITE_TEXT) {
    const std::string_view s = TextOf(v.value);
    // Only these three spellings count as words. Any other casing goes to the number read below
    // and fails.
    if (s == "true" || s == "TRUE" || s == "True") return sqlite3_result_int(ctx, 1);
    if (s == "false" || s == "FALSE" || s == "False") return sqlite3_result_int(ctx, 0);
  }
  double x;
  bool is_int;
  std::int64_t ix = 0;
  if (!NumberArg(v.value, x, is_int, ix)) return Failed(ctx, v, type.base);
  // Any nonzero number gives 1, so '2.5' gives 1.
  sqlite3_result_int(ctx, x != 0);
}

void ToNumber(sqlite3_context* ctx, const TypeSpec& type, const Source& v) {
  const bool floating = type.base == "float" || type.base == "real";
  double x;
  bool is_int;
  std::int64_t ix = 0;
  if (!NumberArg(v.value, x, is_int, ix))
    return ResultError(ctx, floating ? "Error converting data type varchar to float."
                                     : "Error converting data type varchar to numeric.");
  if (floating) return sqlite3_result_double(ctx, x);
  // The scale is 4 for money, the given n2 otherwise, and 0 when none is given. So decimal(10,2)
  // of 2.345 gives 2.35, and plain decimal of 2.5 gives 3, rounding half away from zero.
  const int scale = type.base == "money" ? 4 : type.n2 >= 0 ? type.n2 : 0;
  sqlite3_result_double(ctx, DecimalAdjust(x, scale, false));
}

void Convert(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const TypeSpec type = ParseType(TextOf(argv[0]));
  const Source v{argv[1], sqlite3_value_type(argv[1])};
  // A NULL value converts to NULL whatever the target type.
  if (v.type == SQLITE_NULL) return sqlite3_result_null(ctx);
  // A NULL style counts as no style.
  const bool has_style = argc > 2 && !IsNull(argv[2]);
  const int style = has_style ? sqlite3_value_int(argv[2]) : 0;
  const std::string& b = type.base;
  if (IsOneOf(b, {"char", "varchar", "nchar", "nvarchar", "text", "ntext"}))
    return ToText(ctx, type, v, has_style, style);
  if (IsOneOf(b, {"datetime", "smalldatetime", "datetime2", "date"}))
    return ToDate(ctx, type, v, style);
  if (IsOneOf(b, {"int", "integer", "bigint", "smallint", "tinyint"}))
    return ToInteger(ctx, type, v);
  if (b == "bit") return ToBit(ctx, type, v);
  if (IsOneOf(b, {"float", "real", "decimal", "numeric", "money"})) return ToNumber(ctx, type, v);
  ResultError(ctx, "ov_convert: unsupported type " + b);
}

// One implementation is registered twice, for the two-argument form and for the form with a style.
constexpr FunctionEntry kConvertFunctions[] = {
    {"ov_convert", 2, Convert, true},
    {"ov_convert", 3, Convert, true},
};

}  // namespace

FunctionTable ConvertFunctions() { return {kConvertFunctions, std::size(kConvertFunctions)}; }

}  // namespace ov::helper::store
