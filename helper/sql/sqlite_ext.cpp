// Built twice: into the helper library (calls SQLite directly) and, with OV_SQLITE_LOADABLE, into
// the loadable module, where every SQLite call goes through the loader's routine table.
#ifdef OV_SQLITE_LOADABLE
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3
#else
#include <sqlite3.h>
#endif

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "helper/sql/sqlite_ext.h"

namespace ov::helper {
namespace {

// ---- Collation: case and trailing blanks ignored, accents kept ----------------------------

// Reads one UTF-8 code point; a malformed byte reads as itself.
char32_t NextCodePoint(const unsigned char*& p, const unsigned char* end) {
  const unsigned char c = *p;
  int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || p + len > end) {
    ++p;
    return c;
  }
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) {
      ++p;
      return c;
    }
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  p += len;
  return cp;
}

// Primary weight (letter, case folded, accent removed; ñ sorts between n and o) and secondary
// weight (the accent) of a code point.
struct Weight {
  std::uint32_t primary;
  std::uint32_t secondary;
};
Weight WeightOf(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') cp += 0x20;
  if (cp < 0x80) return {static_cast<std::uint32_t>(cp) * 2, 0};
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) cp += 0x20;  // Latin-1 upper → lower
  // Base letter and accent of à..ÿ; 0 where the letter has no base in a..z.
  static constexpr struct {
    char base;
    std::uint8_t accent;
  } kLatin1[32] = {
      {'a', 1}, {'a', 2}, {'a', 3}, {'a', 4}, {'a', 5}, {'a', 6}, {0, 0},   {'c', 7},   // à-ç
      {'e', 1}, {'e', 2}, {'e', 3}, {'e', 5}, {'i', 1}, {'i', 2}, {'i', 3}, {'i', 5},   // è-ï
      {0, 0},   {'n', 4}, {'o', 1}, {'o', 2}, {'o', 3}, {'o', 4}, {'o', 5}, {0, 0},     // ð-÷
      {0, 0},   {'u', 1}, {'u', 2}, {'u', 3}, {'u', 5}, {'y', 2}, {0, 0},   {'y', 5}};  // ø-ÿ
  if (cp >= 0xE0 && cp <= 0xFF) {
    const auto& l = kLatin1[cp - 0xE0];
    if (cp == 0xF1) return {'n' * 2 + 1, 0};  // ñ is a letter of its own in Spanish
    if (l.base) return {static_cast<std::uint32_t>(l.base) * 2, l.accent};
  }
  return {static_cast<std::uint32_t>(cp) * 2 + 0x100, 0};
}

int CompareCi(int len_a, const void* a, int len_b, const void* b) {
  auto trim = [](const unsigned char* p, int len) {
    while (len > 0 && p[len - 1] == ' ') --len;
    return len;
  };
  const auto* pa = static_cast<const unsigned char*>(a);
  const auto* pb = static_cast<const unsigned char*>(b);
  const unsigned char* ea = pa + trim(pa, len_a);
  const unsigned char* eb = pb + trim(pb, len_b);
  int secondary = 0;  // the first accent difference decides only between equal letters
  while (pa < ea && pb < eb) {
    const Weight wa = WeightOf(NextCodePoint(pa, ea));
    const Weight wb = WeightOf(NextCodePoint(pb, eb));
    if (wa.primary != wb.primary) return wa.primary < wb.primary ? -1 : 1;
    if (secondary == 0 && wa.secondary != wb.secondary)
      secondary = wa.secondary < wb.secondary ? -1 : 1;
  }
  if (pa < ea) return 1;
  if (pb < eb) return -1;
  return secondary;
}

int CollationCallback(void*, int len_a, const void* a, int len_b, const void* b) {
  return CompareCi(len_a, a, len_b, b);
}

// ---- Dates as 'yyyyMMdd HH:mm:ss' ------------------------------------------------------------

struct Civil {
  int y = 1900, m = 1, d = 1, hh = 0, mi = 0, ss = 0;
};

std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = static_cast<int>(y - era * 400);
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
void CivilFromDays(std::int64_t z, Civil& c) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int doe = static_cast<int>(z - era * 146097);
  const int yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int mp = (5 * doy + 2) / 153;
  c.d = doy - (153 * mp + 2) / 5 + 1;
  c.m = mp < 10 ? mp + 3 : mp - 9;
  c.y = static_cast<int>(yoe + era * 400) + (c.m <= 2);
}
bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int DaysInMonth(int y, int m) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}
std::int64_t Seconds(const Civil& c) {
  return DaysFromCivil(c.y, c.m, c.d) * 86400 + c.hh * 3600 + c.mi * 60 + c.ss;
}
Civil FromSeconds(std::int64_t s) {
  Civil c;
  std::int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  std::int64_t rest = s - days * 86400;
  CivilFromDays(days, c);
  c.hh = static_cast<int>(rest / 3600);
  c.mi = static_cast<int>(rest / 60 % 60);
  c.ss = static_cast<int>(rest % 60);
  return c;
}
bool Valid(const Civil& c) {
  return c.y >= 1 && c.y <= 9999 && c.m >= 1 && c.m <= 12 && c.d >= 1 &&
         c.d <= DaysInMonth(c.y, c.m) && c.hh >= 0 && c.hh < 24 && c.mi >= 0 && c.mi < 60 &&
         c.ss >= 0 && c.ss < 60;
}
std::string FormatDate(const Civil& c) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d %02d:%02d:%02d", c.y, c.m, c.d, c.hh, c.mi, c.ss);
  return buf;
}

// A cursor over a date text.
struct Reader {
  std::string_view s;
  std::size_t i = 0;
  bool Digits(int count, int& out) {
    if (i + static_cast<std::size_t>(count) > s.size()) return false;
    int v = 0;
    for (int k = 0; k < count; ++k) {
      const char c = s[i + static_cast<std::size_t>(k)];
      if (c < '0' || c > '9') return false;
      v = v * 10 + (c - '0');
    }
    out = v;
    i += static_cast<std::size_t>(count);
    return true;
  }
  // One or two digits (dd/mm/yyyy written as d/m/yyyy).
  bool Small(int& out) {
    if (!Digits(1, out)) return false;
    int more;
    if (i < s.size() && s[i] >= '0' && s[i] <= '9' && Digits(1, more)) out = out * 10 + more;
    return true;
  }
  bool Eat(char c) {
    if (i < s.size() && s[i] == c) {
      ++i;
      return true;
    }
    return false;
  }
  bool AtEnd() const { return i == s.size(); }
  // [ |T]HH:mm[:ss[.fff]] or nothing.
  bool Time(Civil& c) {
    if (AtEnd()) return true;
    if (!Eat(' ') && !Eat('T')) return false;
    while (Eat(' ')) {
    }
    if (!Small(c.hh) || !Eat(':') || !Digits(2, c.mi)) return false;
    if (Eat(':')) {
      if (!Digits(2, c.ss)) return false;
      if (Eat('.'))
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    Eat('Z');
    return AtEnd();
  }
};

// Reads the stored forms (yyyyMMdd[ HH:mm[:ss]], yyyy-MM-dd[ HH:mm:ss[.fff]]) and, by CONVERT
// style, dd/mm/yyyy (103), mm/dd/yyyy (101) and yyyymmdd (112).
bool ParseDate(std::string_view text, Civil& c, int style = 0) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  Reader r{text};
  c = Civil{};
  c.hh = c.mi = c.ss = 0;
  bool ok;
  if (style == 103 || style == 101 || style == 104 || style == 105) {
    const char sep = style == 104 ? '.' : style == 105 ? '-' : '/';
    int a = 0, b = 0;
    ok = r.Small(a) && r.Eat(sep) && r.Small(b) && r.Eat(sep) && r.Digits(4, c.y);
    c.d = style == 101 ? b : a;
    c.m = style == 101 ? a : b;
  } else if (text.size() >= 5 && text[4] == '-') {
    ok = r.Digits(4, c.y) && r.Eat('-') && r.Digits(2, c.m) && r.Eat('-') && r.Digits(2, c.d);
  } else {
    ok = r.Digits(4, c.y) && r.Digits(2, c.m) && r.Digits(2, c.d);
  }
  return ok && r.Time(c) && Valid(c);
}

void ResultText(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}
void ResultError(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_error(ctx, s.data(), static_cast<int>(s.size()));
}
std::string_view TextOf(sqlite3_value* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v)))
           : std::string_view();
}

constexpr const char* kBadDate =
    "Conversion failed when converting date and/or time from character string.";

// The date argument; false (with the result set: NULL or an error) when there is none.
bool DateArg(sqlite3_context* ctx, sqlite3_value* v, Civil& c) {
  if (sqlite3_value_type(v) == SQLITE_NULL) {
    sqlite3_result_null(ctx);
    return false;
  }
  if (sqlite3_value_type(v) != SQLITE_TEXT || !ParseDate(TextOf(v), c)) {
    ResultError(ctx, kBadDate);
    return false;
  }
  return true;
}

void GetDate(sqlite3_context* ctx, int, sqlite3_value**) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  Civil c{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  ResultText(ctx, FormatDate(c));
}

Civil AddMonths(Civil c, std::int64_t months) {
  std::int64_t total = static_cast<std::int64_t>(c.y) * 12 + (c.m - 1) + months;
  c.y = static_cast<int>(total >= 0 ? total / 12 : -((-total + 11) / 12));
  c.m = static_cast<int>(total - static_cast<std::int64_t>(c.y) * 12) + 1;
  if (c.d > DaysInMonth(c.y, c.m)) c.d = DaysInMonth(c.y, c.m);
  return c;
}

void DateAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const std::string_view part = TextOf(argv[0]);
  if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
  Civil c;
  if (!DateArg(ctx, argv[2], c)) return;
  const std::int64_t n = static_cast<std::int64_t>(sqlite3_value_double(argv[1]));
  Civil r;
  if (part == "year")
    r = AddMonths(c, n * 12);
  else if (part == "quarter")
    r = AddMonths(c, n * 3);
  else if (part == "month")
    r = AddMonths(c, n);
  else if (part == "day" || part == "dayofyear" || part == "weekday")
    r = FromSeconds(Seconds(c) + n * 86400);
  else if (part == "week")
    r = FromSeconds(Seconds(c) + n * 7 * 86400);
  else if (part == "hour")
    r = FromSeconds(Seconds(c) + n * 3600);
  else if (part == "minute")
    r = FromSeconds(Seconds(c) + n * 60);
  else if (part == "second")
    r = FromSeconds(Seconds(c) + n);
  else
    return ResultError(ctx, "ov_dateadd: unknown date part " + std::string(part));
  if (!Valid(r))
    return ResultError(ctx, "Adding a value to a 'datetime' column caused an overflow.");
  ResultText(ctx, FormatDate(r));
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Counts the boundaries of the part crossed between the two dates, as SQL Server does.
void DateDiff(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const std::string_view part = TextOf(argv[0]);
  Civil a, b;
  if (!DateArg(ctx, argv[1], a) || !DateArg(ctx, argv[2], b)) return;
  std::int64_t r;
  const std::int64_t da = DaysFromCivil(a.y, a.m, a.d), db = DaysFromCivil(b.y, b.m, b.d);
  if (part == "year")
    r = b.y - a.y;
  else if (part == "quarter")
    r = (b.y * 4 + (b.m - 1) / 3) - (a.y * 4 + (a.m - 1) / 3);
  else if (part == "month")
    r = (b.y * 12 + b.m) - (a.y * 12 + a.m);
  else if (part == "day" || part == "dayofyear" || part == "weekday")
    r = db - da;
  else if (part == "week")
    r = FloorDiv(db + 4, 7) - FloorDiv(da + 4, 7);  // weeks start on Sunday
  else if (part == "hour")
    r = FloorDiv(Seconds(b), 3600) - FloorDiv(Seconds(a), 3600);
  else if (part == "minute")
    r = FloorDiv(Seconds(b), 60) - FloorDiv(Seconds(a), 60);
  else if (part == "second")
    r = Seconds(b) - Seconds(a);
  else
    return ResultError(ctx, "ov_datediff: unknown date part " + std::string(part));
  sqlite3_result_int64(ctx, r);
}

void EoMonth(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  Civil c;
  if (!DateArg(ctx, argv[0], c)) return;
  std::int64_t add = 0;
  if (argc > 1) {
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL) return sqlite3_result_null(ctx);
    add = sqlite3_value_int64(argv[1]);
  }
  c.d = 1;
  c = AddMonths(c, add);
  c.d = DaysInMonth(c.y, c.m);
  c.hh = c.mi = c.ss = 0;
  if (!Valid(c))
    return ResultError(ctx, "Adding a value to a 'datetime' column caused an overflow.");
  ResultText(ctx, FormatDate(c));
}

template <int Civil::*Member>
void DatePartOf(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Civil c;
  if (!DateArg(ctx, argv[0], c)) return;
  sqlite3_result_int(ctx, c.*Member);
}

// ---- Texts --------------------------------------------------------------------------------

std::size_t CodePoints(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}
// The first `count` characters of a UTF-8 text.
std::string_view CutChars(std::string_view s, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == count) return s.substr(0, i);
      ++seen;
    }
  }
  return s;
}

// SQL Server's LEN: characters, trailing blanks not counted.
void Len(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
      return sqlite3_result_null(ctx);
    case SQLITE_BLOB:
      return sqlite3_result_int(ctx, sqlite3_value_bytes(argv[0]));
    default: {
      std::string_view s = TextOf(argv[0]);
      while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
      sqlite3_result_int64(ctx, static_cast<sqlite3_int64>(CodePoints(s)));
    }
  }
}

// ---- Numbers ------------------------------------------------------------------------------

// Rounds (half away from zero) or truncates at `digits` decimals (negative: tens, hundreds...)
// working on the value's 15 significant decimal digits, so binary representation error does not
// leak: 0.29*100 truncates to 29 and 2.675 rounds to 2.68.
double DecimalAdjust(double x, int digits, bool truncate) {
  if (!std::isfinite(x) || x == 0) return x;
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(x));  // d.dddddddddddddde±XX
  std::string mant;
  mant += buf[0];
  mant.append(buf + 2, 14);
  const int exp10 = std::atoi(std::strchr(buf, 'e') + 1);
  const int keep = exp10 + 1 + digits;  // significant digits that stay
  if (keep >= 15) return x;
  std::string kept = keep > 0 ? mant.substr(0, static_cast<std::size_t>(keep)) : std::string("0");
  const bool up = !truncate && (keep >= 0 ? mant[static_cast<std::size_t>(keep)] >= '5' : false);
  if (up) {
    int k = static_cast<int>(kept.size()) - 1;
    while (k >= 0 && kept[static_cast<std::size_t>(k)] == '9')
      kept[static_cast<std::size_t>(k--)] = '0';
    if (k < 0)
      kept.insert(kept.begin(), '1');
    else
      ++kept[static_cast<std::size_t>(k)];
  }
  const std::string text = kept + "e" + std::to_string(-digits);
  const double r = std::strtod(text.c_str(), nullptr);
  return x < 0 ? -r : r;
}

// A number from a value: numbers as they are, numeric texts read; false for other texts.
bool NumberArg(sqlite3_value* v, double& out, bool& is_int, std::int64_t& int_out) {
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
  out = std::strtod(str.c_str(), &end);
  if (end != str.c_str() + str.size()) return false;
  is_int = false;
  return true;
}

// ROUND(x, d[, f]): f other than 0 truncates.
void Round(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  const int digits = sqlite3_value_int(argv[1]);
  const bool truncate =
      argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL && sqlite3_value_int(argv[2]) != 0;
  double x;
  bool is_int;
  std::int64_t ix = 0;
  if (!NumberArg(argv[0], x, is_int, ix))
    return ResultError(ctx, "Error converting data type varchar to float.");
  if (is_int) {
    if (digits >= 0) return sqlite3_result_int64(ctx, ix);
    if (digits < -18) return sqlite3_result_int64(ctx, 0);
    std::int64_t p = 1;
    for (int k = 0; k < -digits; ++k) p *= 10;
    std::int64_t q = ix / p;
    const std::int64_t rest = ix % p;
    if (!truncate && (rest >= 0 ? rest : -rest) * 2 >= p) q += ix < 0 ? -1 : 1;
    return sqlite3_result_int64(ctx, q * p);
  }
  sqlite3_result_double(ctx, DecimalAdjust(x, digits, truncate));
}

// Fixed notation with `decimals` digits, thousands grouped: FORMAT(x, 'N2').
std::string GroupedNumber(double x, int decimals, char thousands, char point) {
  const double r = DecimalAdjust(x, decimals, false);
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, std::fabs(r));
  std::string digits = buf;
  const std::size_t dot = digits.find('.');
  std::string whole = digits.substr(0, dot);
  std::string out;
  for (std::size_t k = 0; k < whole.size(); ++k) {
    if (k > 0 && (whole.size() - k) % 3 == 0) out += thousands;
    out += whole[k];
  }
  if (dot != std::string::npos) out += point + digits.substr(dot + 1);
  const bool zero = out.find_first_not_of("0.,") == std::string::npos;
  return (r < 0 && !zero ? "-" : "") + out;
}

void Format(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL)
    return sqlite3_result_null(ctx);
  std::string fmt(TextOf(argv[1]));
  int decimals = -1;
  if ((fmt.size() == 1 || fmt.size() == 2) && (fmt[0] == 'N' || fmt[0] == 'n')) {
    decimals = fmt.size() == 1 ? 2 : fmt[1] - '0';
    if (decimals < 0 || decimals > 4) decimals = -1;
  }
  if (decimals < 0) return ResultError(ctx, "ov_format: unsupported format " + fmt);
  char thousands = ',', point = '.';
  if (argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL) {
    const std::string_view culture = TextOf(argv[2]);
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

// A double as text: up to 15 significant digits, never in exponent form.
std::string NumberText(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.15g", x);
  if (std::strchr(buf, 'e') == nullptr) return buf;
  char fixed[400];
  auto res = std::to_chars(fixed, fixed + sizeof fixed, x, std::chars_format::fixed);
  return std::string(fixed, res.ptr);
}

// "varchar(10)" → base "varchar", first number 10 (-1 for max or none), second number.
struct TypeSpec {
  std::string base;
  int n1 = -2, n2 = -2;  // -2: not given, -1: max
};
TypeSpec ParseType(std::string_view t) {
  TypeSpec spec;
  const std::size_t open = t.find('(');
  spec.base = std::string(t.substr(0, open));
  if (open == std::string_view::npos) return spec;
  std::string_view args = t.substr(open + 1);
  if (!args.empty() && args.back() == ')') args.remove_suffix(1);
  const std::size_t comma = args.find(',');
  auto num = [](std::string_view s) { return s == "max" ? -1 : std::atoi(std::string(s).c_str()); };
  spec.n1 = num(args.substr(0, comma));
  if (comma != std::string_view::npos) spec.n2 = num(args.substr(comma + 1));
  return spec;
}

// Date-time text by CONVERT style.
bool DateByStyle(const Civil& c, int style, std::string& out) {
  char buf[96];
  switch (style) {
    case 103:
      std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", c.d, c.m, c.y);
      break;
    case 3:
      std::snprintf(buf, sizeof buf, "%02d/%02d/%02d", c.d, c.m, c.y % 100);
      break;
    case 101:
      std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", c.m, c.d, c.y);
      break;
    case 104:
      std::snprintf(buf, sizeof buf, "%02d.%02d.%04d", c.d, c.m, c.y);
      break;
    case 105:
      std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", c.d, c.m, c.y);
      break;
    case 102:
      std::snprintf(buf, sizeof buf, "%04d.%02d.%02d", c.y, c.m, c.d);
      break;
    case 112:
      std::snprintf(buf, sizeof buf, "%04d%02d%02d", c.y, c.m, c.d);
      break;
    case 12:
      std::snprintf(buf, sizeof buf, "%02d%02d%02d", c.y % 100, c.m, c.d);
      break;
    case 8:
    case 108:
      std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", c.hh, c.mi, c.ss);
      break;
    case 23:
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", c.y, c.m, c.d);
      break;
    case 20:
    case 120:
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", c.y, c.m, c.d, c.hh, c.mi,
                    c.ss);
      break;
    case 21:
    case 121:
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d.000", c.y, c.m, c.d, c.hh, c.mi,
                    c.ss);
      break;
    case 126:
      std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", c.y, c.m, c.d, c.hh, c.mi,
                    c.ss);
      break;
    default:
      return false;
  }
  out = buf;
  return true;
}

// CONVERT(type, x[, style]) and CAST(x AS type) for the types the service converts to.
void Convert(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const TypeSpec type = ParseType(TextOf(argv[0]));
  sqlite3_value* v = argv[1];
  const int vtype = sqlite3_value_type(v);
  if (vtype == SQLITE_NULL) return sqlite3_result_null(ctx);
  const bool has_style = argc > 2 && sqlite3_value_type(argv[2]) != SQLITE_NULL;
  const int style = has_style ? sqlite3_value_int(argv[2]) : 0;
  const std::string& b = type.base;
  const std::string from = vtype == SQLITE_TEXT ? "varchar" : "float";
  auto failed = [&](const std::string& to) {
    ResultError(ctx, "Conversion failed when converting the " + from + " value '" +
                         std::string(TextOf(v)) + "' to data type " + to + ".");
  };

  if (b == "char" || b == "varchar" || b == "nchar" || b == "nvarchar" || b == "text" ||
      b == "ntext") {
    std::string out;
    Civil c;
    if (vtype == SQLITE_INTEGER) {
      out = std::to_string(sqlite3_value_int64(v));
    } else if (vtype == SQLITE_FLOAT) {
      out = NumberText(sqlite3_value_double(v));
    } else {
      out = std::string(TextOf(v));
      if (has_style && style != 0 && ParseDate(out, c) && !DateByStyle(c, style, out))
        return ResultError(ctx, "ov_convert: unsupported style " + std::to_string(style));
    }
    // CAST and CONVERT without a length give 30 characters, as on SQL Server.
    const int len = type.n1 == -2 ? 30 : type.n1;
    if (len >= 0) {
      out = std::string(CutChars(out, static_cast<std::size_t>(len)));
      if (b == "char" || b == "nchar") {
        const std::size_t have = CodePoints(out);
        if (have < static_cast<std::size_t>(len))
          out.append(static_cast<std::size_t>(len) - have, ' ');
      }
    }
    return ResultText(ctx, out);
  }

  if (b == "datetime" || b == "smalldatetime" || b == "datetime2" || b == "date") {
    Civil c;
    if (vtype != SQLITE_TEXT || !ParseDate(TextOf(v), c, style)) return ResultError(ctx, kBadDate);
    if (b == "date") c.hh = c.mi = c.ss = 0;
    return ResultText(ctx, FormatDate(c));
  }

  double x;
  bool is_int;
  std::int64_t ix = 0;
  if (b == "int" || b == "integer" || b == "bigint" || b == "smallint" || b == "tinyint") {
    if (vtype == SQLITE_INTEGER) return sqlite3_result_int64(ctx, sqlite3_value_int64(v));
    if (vtype == SQLITE_FLOAT)
      return sqlite3_result_int64(ctx, static_cast<std::int64_t>(sqlite3_value_double(v)));
    // A text must hold a whole number; an empty one reads as 0, as on SQL Server.
    std::string_view s = TextOf(v);
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    if (s.empty()) return sqlite3_result_int64(ctx, 0);
    if (s.front() == '+') s.remove_prefix(1);
    std::int64_t n = 0;
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
    if (ec != std::errc() || ptr != s.data() + s.size()) return failed(b);
    return sqlite3_result_int64(ctx, n);
  }
  if (b == "bit") {
    if (vtype == SQLITE_TEXT) {
      const std::string_view s = TextOf(v);
      if (s == "true" || s == "TRUE" || s == "True") return sqlite3_result_int(ctx, 1);
      if (s == "false" || s == "FALSE" || s == "False") return sqlite3_result_int(ctx, 0);
    }
    if (!NumberArg(v, x, is_int, ix)) return failed(b);
    return sqlite3_result_int(ctx, x != 0);
  }
  if (!NumberArg(v, x, is_int, ix)) {
    return ResultError(ctx, b == "float" || b == "real"
                                ? "Error converting data type varchar to float."
                                : "Error converting data type varchar to numeric.");
  }
  if (b == "float" || b == "real") return sqlite3_result_double(ctx, x);
  if (b == "decimal" || b == "numeric" || b == "money") {
    const int scale = b == "money" ? 4 : type.n2 >= 0 ? type.n2 : 0;
    return sqlite3_result_double(ctx, DecimalAdjust(x, scale, false));
  }
  ResultError(ctx, "ov_convert: unsupported type " + b);
}

}  // namespace

int RegisterStoreFunctions(sqlite3* db) {
  int rc = sqlite3_create_collation(db, kStoreCollation, SQLITE_UTF8, nullptr, CollationCallback);
  if (rc != SQLITE_OK) return rc;
  using Fn = void (*)(sqlite3_context*, int, sqlite3_value**);
  struct Entry {
    const char* name;
    int argc;
    Fn fn;
    bool deterministic;
  };
  static constexpr Entry kFunctions[] = {
      {"ov_getdate", 0, GetDate, false},
      {"ov_dateadd", 3, DateAdd, true},
      {"ov_datediff", 3, DateDiff, true},
      {"ov_eomonth", 1, EoMonth, true},
      {"ov_eomonth", 2, EoMonth, true},
      {"ov_year", 1, DatePartOf<&Civil::y>, true},
      {"ov_month", 1, DatePartOf<&Civil::m>, true},
      {"ov_day", 1, DatePartOf<&Civil::d>, true},
      {"ov_len", 1, Len, true},
      {"ov_round", 2, Round, true},
      {"ov_round", 3, Round, true},
      {"ov_format", 2, Format, true},
      {"ov_format", 3, Format, true},
      {"ov_convert", 2, Convert, true},
      {"ov_convert", 3, Convert, true},
  };
  for (const Entry& e : kFunctions) {
    const int flags = SQLITE_UTF8 | (e.deterministic ? SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS : 0);
    rc = sqlite3_create_function_v2(db, e.name, e.argc, flags, nullptr, e.fn, nullptr, nullptr,
                                    nullptr);
    if (rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

}  // namespace ov::helper
