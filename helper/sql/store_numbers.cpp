// The store's numbers: rounding safe from binary representation error, FORMAT, STR, ISNUMERIC,
// T-SQL's + (which adds, concatenates or moves a date by the operands' types) and row counts.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "helper/sql/store_api.h"

namespace ov::helper::store {
namespace {

// ROUND(x, d[, f]): f other than 0 truncates.
void Round(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // A NULL value or NULL digit count gives NULL; a NULL third argument rounds.
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  const int digits = sqlite3_value_int(argv[1]);
  const bool truncate = argc > 2 && !IsNull(argv[2]) && sqlite3_value_int(argv[2]) != 0;
  double x;
  bool is_int;
  std::int64_t ix = 0;
  if (!NumberArg(argv[0], x, is_int, ix))
    return ResultError(ctx, "Error converting data type varchar to float.");
  if (is_int) {
    // A whole number has nothing right of the point, so any non-negative digit count leaves it as
    // it is.
    if (digits >= 0) return sqlite3_result_int64(ctx, ix);
    // 10 to the 19th does not fit in int64, so such counts give 0 without building p.
    if (digits < -18) return sqlite3_result_int64(ctx, 0);
    std::int64_t p = 1;
    for (int k = 0; k < -digits; ++k) p *= 10;
    std::int64_t q = ix / p;
    const std::int64_t rest = ix % p;
    // Halves round away from zero: 1250 at -2 gives q 12 and rest 50, so 1300, and -1250 gives
    // -1300; truncating gives 1200.
    if (!truncate && (rest >= 0 ? rest : -rest) * 2 >= p) q += ix < 0 ? -1 : 1;
    return sqlite3_result_int64(ctx, q * p);
  }
  // Non-integers round on their decimal digits through DecimalAdjust.
  sqlite3_result_double(ctx, DecimalAdjust(x, digits, truncate));
}

// Fixed notation with `decimals` digits, thousands grouped: FORMAT(x, 'N2').
std::string GroupedNumber(double x, int decimals, char thousands, char point) {
  const double r = DecimalAdjust(x, decimals, false);
  char buf[400];
  // The sign is left out here and added at the end, after the digits are grouped.
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(r));
  std::string digits = buf;
  const std::size_t dot = digits.find('.');
  std::string whole = digits.substr(0, dot);
  std::string out;
  for (std::size_t k = 0; k < whole.size(); ++k) {
    // A separator goes before each digit whose distance from the end of the whole part is a
    // multiple of three: 1234567.891 with N2 gives '1,234,567.89'.
    if (k > 0 && (whole.size() - k) % 3 == 0) out += thousands;
    out += whole[k];
  }
  if (dot != std::string::npos) out += point + digits.substr(dot + 1);
  // A value that rounds to zero, such as -0.001 with N2, shows as '0.00' without a minus.
  const bool zero = out.find_first_not_of("0.,") == std::string::npos;
  return (r < 0 && !zero ? "-" : "") + out;
}

void Format(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  std::string fmt(TextOf(argv[1]));
  int decimals = -1;
  // Only N, meaning N2, and N0 to N4 are accepted, in either case.
  if ((fmt.size() == 1 || fmt.size() == 2) && (fmt[0] == 'N' || fmt[0] == 'n')) {
    decimals = fmt.size() == 1 ? 2 : fmt[1] - '0';
    if (decimals < 0 || decimals > 4) decimals = -1;
  }
  if (decimals < 0) return ResultError(ctx, "ov_format: unsupported format " + fmt);
  char thousands = ',', point = '.';
  if (argc > 2 && !IsNull(argv[2])) {
    const std::string_view culture = TextOf(argv[2]);
    // Cultures match by their first two letters: es swaps the separators, en and a NULL culture
    // keep the English ones, anything else is an error.
    if (culture.substr(0, 2) == "es") {
      thousands = '.';
      point = ',';
    } else if (culture.substr(0, 2) != "en") {
      return ResultError(ctx, "ov_format: unsupported culture " + std::string(culture));
    }
  }
  double x;
  bool is_int;
  std::int64_t ix;
  if (!NumberArg(argv[0], x, is_int, ix))
    return ResultError(ctx,
                       "Argument data type varchar is invalid for argument 1 of format function.");
  ResultText(ctx, GroupedNumber(x, decimals, thousands, point));
}

// STR(x[, length[, decimals]]): right-aligned; fewer decimals when the number would not fit,
// asterisks when its whole part does not.
void Str(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // NULL in any argument gives NULL.
  for (int k = 0; k < argc; ++k)
    if (IsNull(argv[k])) return sqlite3_result_null(ctx);
  const std::int64_t length = argc > 1 ? sqlite3_value_int64(argv[1]) : 10;
  std::int64_t decimals = argc > 2 ? sqlite3_value_int64(argv[2]) : 0;
  // A length outside 1..8000 or negative decimals gives NULL; decimals above 16 are held at 16.
  if (length <= 0 || length > 8000 || decimals < 0) return sqlite3_result_null(ctx);
  if (decimals > 16) decimals = 16;
  double x;
  bool is_int;
  std::int64_t ix;
  if (!NumberArg(argv[0], x, is_int, ix))
    return ResultError(ctx, "Error converting data type varchar to float.");
  const auto width = static_cast<std::size_t>(length);
  // Tries the requested decimals first, then one fewer each time: STR(123.456, 6, 2) gives
  // '123.46', STR(123.456, 5, 2) gives '123.5', and STR(123456, 3) ends in '***'.
  for (int d = static_cast<int>(decimals); d >= 0; --d) {
    char buf[400];
    std::snprintf(buf, sizeof buf, "%.*f", d, DecimalAdjust(x, d, false));
    const std::string text = buf;
    if (text.size() <= width) return ResultText(ctx, std::string(width - text.size(), ' ') + text);
  }
  ResultText(ctx, std::string(width, '*'));
}

// ISNUMERIC: whether the value converts to one of the numeric types (money takes a currency
// sign and thousands commas, float an exponent).
bool LooksNumeric(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  if (s.empty()) return false;
  std::size_t i = 0;
  auto eat = [&](char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  };
  // A dollar sign may come before or after the sign, but only once: '$-5' and '-$5' both pass.
  const bool currency = eat('$');
  if (!eat('+')) eat('-');
  if (!currency) eat('$');
  std::size_t digits = 0;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == ',')) digits += s[i++] != ',';
  if (eat('.'))
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  // An exponent, written e or d, needs a digit before it and one after: '1e5' passes, '1e' does
  // not.
  if (digits > 0 && i < s.size() && (s[i] == 'e' || s[i] == 'E' || s[i] == 'd' || s[i] == 'D')) {
    ++i;
    if (!eat('+')) eat('-');
    const std::size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
  }
  // Any character left over makes the text non-numeric.
  return i == s.size();
}

void IsNumeric(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      // Stored numbers are always numeric; NULL and blobs are not.
      return sqlite3_result_int(ctx, 1);
    case SQLITE_TEXT:
      return sqlite3_result_int(ctx, LooksNumeric(TextOf(argv[0])));
    default:
      return sqlite3_result_int(ctx, 0);
  }
}

bool IsNumber(sqlite3_value* v) {
  const int t = sqlite3_value_type(v);
  return t == SQLITE_INTEGER || t == SQLITE_FLOAT;
}

// A text turned into the number it is added to or compared with, or SQL Server's error.
bool TextAsNumber(sqlite3_context* ctx, sqlite3_value* text, bool to_int, double& out, bool& is_int,
                  std::int64_t& int_out) {
  // Text that NumberArg cannot read fails with SQL Server's message for the target type.
  if (NumberArg(text, out, is_int, int_out)) {
    // An int meeting a text of digits keeps the sum an int.
    std::string_view digits = TextOf(text);
    while (!digits.empty() && digits.front() == ' ') digits.remove_prefix(1);
    while (!digits.empty() && digits.back() == ' ') digits.remove_suffix(1);
    std::int64_t whole = 0;
    const auto res = std::from_chars(digits.data(), digits.data() + digits.size(), whole);
    // With to_int, a text that is exactly a whole number once its blanks are trimmed is taken as
    // an int, so 1 + ' 2 ' stays an int.
    if (to_int && res.ec == std::errc() && res.ptr == digits.data() + digits.size()) {
      is_int = true;
      int_out = whole;
    }
    return true;
  }
  ResultError(ctx, to_int ? "Conversion failed when converting the varchar value '" +
                                std::string(TextOf(text)) + "' to data type int."
                          : std::string("Error converting data type varchar to numeric."));
  return false;
}

void ResultSum(sqlite3_context* ctx, double a, bool a_int, std::int64_t ia, double b, bool b_int,
               std::int64_t ib) {
  // Two whole operands give an int sum; one float operand makes the sum a float.
  if (a_int && b_int) return sqlite3_result_int64(ctx, ia + ib);
  sqlite3_result_double(ctx, a + b);
}

// T-SQL's +: texts concatenate, numbers add, a number moves a date by days, a text meeting a
// number becomes a number; NULL on either side gives NULL.
void Add(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_value* a = argv[0];
  sqlite3_value* b = argv[1];
  if (IsNull(a) || IsNull(b)) return sqlite3_result_null(ctx);
  const bool na = IsNumber(a), nb = IsNumber(b);
  // With no number on either side both texts are joined: '1' + '2' gives '12'.
  if (!na && !nb) return ResultText(ctx, TextOfValue(a) + TextOfValue(b));
  if (na != nb) {
    sqlite3_value* text = na ? b : a;
    sqlite3_value* number = na ? a : b;
    // A stored date meeting a number moves by that many days, fraction included: '20240131
    // 00:00:00' + 1.5 gives '20240201 12:00:00'.
    if (IsStoredDate(TextOf(text))) {
      Civil c;
      ParseDate(TextOf(text), c);
      Civil r;
      if (!DateOfDays(DaysOf(c) + sqlite3_value_double(number), r))
        return ResultError(ctx,
                           "Arithmetic overflow error converting expression to data type "
                           "datetime.");
      return ResultText(ctx, FormatDate(r));
    }
  }
  double x, y;
  bool xi, yi;
  std::int64_t ix = 0, iy = 0;
  // The number side decides whether the text must read as an int; with two numbers this value is
  // not used.
  const bool to_int = sqlite3_value_type(na ? a : b) == SQLITE_INTEGER;
  if (na) {
    // A stored number always reads, so the result is not checked.
    NumberArg(a, x, xi, ix);
  } else if (!TextAsNumber(ctx, a, to_int, x, xi, ix)) {
    return;
  }
  if (nb) {
    NumberArg(b, y, yi, iy);
  } else if (!TextAsNumber(ctx, b, to_int, y, yi, iy)) {
    return;
  }
  ResultSum(ctx, x, xi, ix, y, yi, iy);
}

// The operand of a comparison with a number: a date as its days from 01/01/1900 (as SQL Server
// converts the number to a date), a numeric text as its number.
void AsNumber(sqlite3_context* ctx, int, sqlite3_value** argv) {
  sqlite3_value* v = argv[0];
  // NULL and numbers pass through unchanged.
  if (IsNull(v) || IsNumber(v)) return sqlite3_result_value(ctx, v);
  Civil c;
  // '19000102 12:00:00' becomes 1.5.
  if (IsStoredDate(TextOf(v)) && ParseDate(TextOf(v), c))
    return sqlite3_result_double(ctx, DaysOf(c));
  double x;
  bool is_int;
  std::int64_t ix = 0;
  // Any other text must be a number; a non-numeric one gives the int conversion error.
  if (!TextAsNumber(ctx, v, true, x, is_int, ix)) return;
  if (is_int) return sqlite3_result_int64(ctx, ix);
  sqlite3_result_double(ctx, x);
}

// Row counts of TOP, OFFSET and FETCH, checked as SQL Server checks them.
template <int Least>
void RowCount(sqlite3_context* ctx, int, sqlite3_value** argv) {
  static constexpr const char* kMessages[] = {
      "The offset specified in a OFFSET clause may not be negative.",
      "The number of rows provided for a FETCH clause must be greater then zero."};
  // Least 0 is OFFSET, which allows zero; Least 1 is FETCH, which does not.
  const char* message = Least == 0 ? kMessages[0] : kMessages[1];
  double x;
  bool is_int;
  std::int64_t ix = 0;
  // Checked before truncation, so a FETCH of 0.5 fails while an OFFSET of 2.7 becomes 2.
  if (IsNull(argv[0]) || !NumberArg(argv[0], x, is_int, ix) || x < Least)
    return ResultError(ctx, message);
  sqlite3_result_int64(ctx, static_cast<std::int64_t>(x));
}
void TopCount(sqlite3_context* ctx, int, sqlite3_value** argv) {
  double x;
  bool is_int;
  std::int64_t ix = 0;
  if (IsNull(argv[0]) || !NumberArg(argv[0], x, is_int, ix) || x < 0)
    return ResultError(ctx, "A TOP N or FETCH rows count value may not be negative.");
  // A fractional count is truncated toward zero.
  sqlite3_result_int64(ctx, static_cast<std::int64_t>(x));
}

// NEWID: a random (version 4) identifier in SQL Server's upper-case form.
void NewId(sqlite3_context* ctx, int, sqlite3_value**) {
  unsigned char b[16];
  sqlite3_randomness(sizeof b, b);
  // Version 4 goes in the high nibble of byte 6 and the variant bits 10 in the top of byte 8.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  // 32 hex digits, 4 hyphens and the terminator.
  char out[37];
  std::snprintf(out, sizeof out,
                "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", b[0], b[1],
                b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14],
                b[15]);
  ResultText(ctx, out);
}

// Each accepted argument count is its own entry; ov_newid is the only one with false in the last
// field.
constexpr FunctionEntry kNumberFunctions[] = {
    {"ov_round", 2, Round, true},
    {"ov_round", 3, Round, true},
    {"ov_format", 2, Format, true},
    {"ov_format", 3, Format, true},
    {"ov_str", 1, Str, true},
    {"ov_str", 2, Str, true},
    {"ov_str", 3, Str, true},
    {"ov_isnumeric", 1, IsNumeric, true},
    {"ov_add", 2, Add, true},
    {"ov_as_number", 1, AsNumber, true},
    {"ov_offset_rows", 1, RowCount<0>, true},
    {"ov_fetch_rows", 1, RowCount<1>, true},
    {"ov_top_rows", 1, TopCount, true},
    {"ov_newid", 0, NewId, false},
};

}  // namespace

// Rounds or truncates at digits places after the point (left of it when negative), on the 15
// significant decimal digits of x rather than its binary value: 2.675 at 2 has digits 267 then 5,
// so it rounds up to '268e-2', that is 2.68.
double DecimalAdjust(double x, int digits, bool truncate) {
  if (!std::isfinite(x) || x == 0) return x;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));  // d.dddddddddddddde±XX
  std::string mant;
  // The leading digit and the 14 after the point, without the point: 15 digits.
  mant += buf[0];
  mant.append(buf + 2, 14);
  const int exp10 = std::atoi(std::strchr(buf, 'e') + 1);
  // For 2.675 at 2 places exp10 is 0 and keep 3.
  const int keep = exp10 + 1 + digits;  // significant digits that stay
  // Fifteen or more digits kept means nothing is dropped, so x comes back as it is.
  if (keep >= 15) return x;
  // Keeping no digits leaves 0 unless the first dropped digit is 5 or more: 60 at -2 has keep 0
  // and rounds up to '1e2', that is 100, while 4 at -2 has keep -1 and gives 0.
  std::string kept = keep > 0 ? mant.substr(0, static_cast<std::size_t>(keep)) : std::string("0");
  const bool up = !truncate && (keep >= 0 ? mant[static_cast<std::size_t>(keep)] >= '5' : false);
  if (up) {
    int k = static_cast<int>(kept.size()) - 1;
    // A carry through nines adds a digit: 9.995 at 2 turns '999' into '1000', that is 10.
    while (k >= 0 && kept[static_cast<std::size_t>(k)] == '9')
      kept[static_cast<std::size_t>(k--)] = '0';
    if (k < 0)
      kept.insert(kept.begin(), '1');
    else
      ++kept[static_cast<std::size_t>(k)];
  }
  // The kept digits are the value in units of 10 to the -digits, so strtod rebuilds it without a
  // binary multiplication.
  const std::string text = kept + "e" + std::to_string(-digits);
  const double r = std::strtod(text.c_str(), nullptr);
  // The sign was set aside when formatting and goes back here.
  return x < 0 ? -r : r;
}

bool NumberArg(sqlite3_value* v, double& out, bool& is_int, std::int64_t& int_out) {
  // sqlite3_value_numeric_type applies numeric affinity, so a text that looks like a number comes
  // back here as an integer or a float.
  const int type = sqlite3_value_numeric_type(v);
  if (type == SQLITE_INTEGER) {
    is_int = true;
    int_out = sqlite3_value_int64(v);
    out = static_cast<double>(int_out);
    return true;
  }
  if (type == SQLITE_FLOAT) {
    is_int = false;
    out = sqlite3_value_double(v);
    return true;
  }
  // Blanks around a number are allowed, as SQL Server allows them.
  std::string_view s = TextOf(v);
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  if (s.empty()) return false;
  std::string str(s);
  char* end = nullptr;
  // Any other text must be read in full by strtod once its blanks are trimmed; an empty or partly
  // numeric text fails.
  out = std::strtod(str.c_str(), &end);
  if (end != str.c_str() + str.size()) return false;
  is_int = false;
  return true;
}

// Numbers as text: up to 15 significant digits, and never an exponent.
std::string NumberText(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  // When %.15g would use an exponent, the fixed form is written instead: 1e20 gives
  // '100000000000000000000'.
  if (std::strchr(buf, 'e') == nullptr) return buf;
  // The largest double has 309 whole digits in fixed notation, so 400 bytes hold any value.
  char fixed[400];
  auto res = std::to_chars(fixed, fixed + sizeof fixed, x, std::chars_format::fixed);
  return std::string(fixed, res.ptr);
}

FunctionTable NumberFunctions() { return {kNumberFunctions, std::size(kNumberFunctions)}; }

}  // namespace ov::helper::store
