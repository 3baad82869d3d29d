/*
 * Implements the report variant: typed constructors, conversions between integer, float, currency,
 * date, boolean and string kinds, and the number and date formats of the report language.
 * Conversions read text through TryStrToFloat and TryStrToDateTime and write it through FloatToStr
 * and the fixed regional settings, so a float written with the decimal comma reads back.
 * FormatFloat splits a format into sections, reads one section into a NumberPattern, rounds the
 * scaled magnitude away from zero and lets PlaceDigits lay out the digits. FormatDateTime decodes
 * the OLE date once into parts and expands each run of pattern letters through DateField.
 */
#include "report-library/units/variant.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace ov::report {

namespace {

constexpr double kMaxOleDate = 2958466.0;  // 10000-01-01
constexpr double kMinOleDate = -693593.0;  // 0001-01-01

// Strips only space, tab, CR and LF from both ends; a form feed or vertical tab stays, unlike
// TrimIni.
std::string Trim(std::string_view t) {
  std::size_t b = 0, e = t.size();
  while (b < e && (t[b] == ' ' || t[b] == '\t' || t[b] == '\r' || t[b] == '\n')) ++b;
  while (e > b && (t[e - 1] == ' ' || t[e - 1] == '\t' || t[e - 1] == '\r' || t[e - 1] == '\n'))
    --e;
  return std::string(t.substr(b, e - b));
}

// Halves away from zero, with a tolerance so 0.285 * 100 does not fall below the half.
double RoundAway(double scaled) {
  const double fl = std::floor(std::fabs(scaled));
  const double frac = std::fabs(scaled) - fl;
  // The tolerance grows with the magnitude. Example: 0.285 * 100 is 28.499999999999996, so frac is
  // about 0.4999999999999964; adding 1e-9 * 28 lifts it past 0.5, and the result is 29.
  const double r = frac + 1e-9 * std::max(1.0, fl) >= 0.5 ? fl + 1 : fl;
  return scaled < 0 ? -r : r;
}

}  // namespace

// The value goes to i_ under whichever tag is given; the conversions read i_ only for the integral
// kinds and Boolean.
Variant Variant::Int(std::int64_t v, VarType vt) {
  Variant r(vt);
  r.i_ = v;
  return r;
}
Variant Variant::Float(double v, VarType vt) {
  Variant r(vt);
  r.d_ = v;
  return r;
}
// Keeps four decimals. nearbyint follows the current rounding mode, which halves to even by
// default, unlike the away-from-zero rounding of FormatFloat.
Variant Variant::Currency(double v) {
  return Float(std::nearbyint(v * 10000) / 10000, VarType::Currency);
}
Variant Variant::Date(double ole_date) { return Float(ole_date, VarType::Date); }
// True is stored as 1, but ToFloat and ToInt turn it into -1, the variant convention.
Variant Variant::Bool(bool v) {
  Variant r(VarType::Boolean);
  r.i_ = v ? 1 : 0;
  return r;
}
Variant Variant::Str(std::string v) {
  Variant r(VarType::String);
  r.s_ = std::move(v);
  return r;
}

// Boolean is not integral here, so each conversion handles it in its own branch.
bool Variant::IsIntegral() const {
  switch (vt_) {
    case VarType::SmallInt:
    case VarType::Integer:
    case VarType::ShortInt:
    case VarType::Byte:
    case VarType::Word:
    case VarType::LongWord:
    case VarType::Int64:
      return true;
    default:
      return false;
  }
}

bool Variant::IsNumeric() const {
  return IsIntegral() || vt_ == VarType::Single || vt_ == VarType::Double ||
         vt_ == VarType::Currency;
}

std::string Variant::ToString() const {
  const char sep = RegionalSettings().decimal_separator;
  // Integral kinds print plain digits with no separator; only the float kinds use the regional
  // decimal comma.
  if (IsIntegral()) return std::to_string(i_);
  switch (vt_) {
    case VarType::Empty:
      return {};
    case VarType::Null:
      throw ConversionError("Could not convert variant of type (Null) into type (String)");
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
      return FloatToStr(d_, sep);
    case VarType::Date: {
      int y, mo, d, h, mi, s;
      // DecodeDateTime fails outside years 1 to 9999, so such a date throws instead of printing.
      if (!DecodeDateTime(d_, &y, &mo, &d, &h, &mi, &s)) throw ConversionError("Invalid date");
      char buf[32];
      // A date at exactly midnight prints only dd/mm/yyyy, so a pure date never shows 00:00:00.
      if (h == 0 && mi == 0 && s == 0)
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", d, mo, y);
      else
        std::snprintf(buf, sizeof buf, "%02d/%02d/%04d %02d:%02d:%02d", d, mo, y, h, mi, s);
      return buf;
    }
    case VarType::Boolean:
      // This text is what ToBool reads back, in any letter case.
      return i_ ? "True" : "False";
    case VarType::String:
      return s_;
    default:
      return {};
  }
}

// Empty reads as 0 and Null throws. A Date returns its OLE day count. A string goes through
// TryStrToFloat, so "1,5" and "1.5" both give 1.5, while "" or "abc" throw.
double Variant::ToFloat() const {
  if (IsIntegral()) return static_cast<double>(i_);
  switch (vt_) {
    case VarType::Empty:
      return 0;
    case VarType::Null:
      throw ConversionError("Could not convert variant of type (Null) into type (Double)");
    case VarType::Single:
    case VarType::Double:
    case VarType::Currency:
    case VarType::Date:
      return d_;
    case VarType::Boolean:
      return i_ ? -1 : 0;
    case VarType::String: {
      double v = 0;
      if (TryStrToFloat(s_, &v)) return v;
      throw ConversionError("Could not convert variant of type (String) into type (Double)");
    }
    default:
      throw ConversionError("Could not convert variant into type (Double)");
  }
}

std::int64_t Variant::ToInt() const {
  if (IsIntegral()) return i_;
  if (vt_ == VarType::Boolean) return i_ ? -1 : 0;
  // Strings, dates and the float kinds reach here. nearbyint rounds halves to even in the default
  // mode, so 2.5 gives 2 and 3.5 gives 4.
  const double f = ToFloat();
  // The negated comparison also sends NaN to the overflow error, and the bound keeps the cast
  // within int64.
  if (!(std::fabs(f) < 9.2e18)) throw ConversionError("Integer overflow");
  return static_cast<std::int64_t>(std::nearbyint(f));
}

// A string is read as date text, not as a number; every other kind gives its numeric value as an
// OLE day count.
double Variant::ToDate() const {
  if (vt_ == VarType::String) {
    double v = 0;
    if (TryStrToDateTime(s_, &v)) return v;
    throw ConversionError("Could not convert variant of type (String) into type (Date)");
  }
  return ToFloat();
}

// After trimming, "true" or "false" in any case decide directly. Any other string must be a
// number, and non-zero means true, so "yes" throws ConversionError from ToFloat.
bool Variant::ToBool() const {
  if (vt_ == VarType::String) {
    const std::string u = UpperAscii(Trim(s_));
    if (u == "TRUE") return true;
    if (u == "FALSE") return false;
  }
  return ToFloat() != 0;
}

// Built once on first call and never changed; every separator and every month or day name in this
// file comes from here.
const Regional& RegionalSettings() {
  static const Regional r{
      ',',
      '.',
      {"Ene", "Feb", "Mar", "Abr", "May", "Jun", "Jul", "Ago", "Sep", "Oct", "Nov", "Dic"},
      {"Enero", "Febrero", "Marzo", "Abril", "Mayo", "Junio", "Julio", "Agosto", "Septiembre",
       "Octubre", "Noviembre", "Diciembre"},
      {"Dom", "Lun", "Mar", "Mié", "Jue", "Vie", "Sáb"},
      {"Domingo", "Lunes", "Martes", "Miércoles", "Jueves", "Viernes", "Sábado"}};
  return r;
}

std::string FloatToStr(double value, char decimal_separator) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  char buf[64];
  // %.15G gives at most 15 significant digits and switches to exponent form on its own rule.
  // Example: 1.5e-5 becomes "1.5E-05", and the steps below turn it into "1,5E-5"; 1e20 "1E+20"
  // becomes "1E20".
  std::snprintf(buf, sizeof buf, "%.15G", value);
  std::string s = buf;
  const auto e = s.find('E');
  std::string mant = e == std::string::npos ? s : s.substr(0, e);
  std::string exp = e == std::string::npos ? "" : s.substr(e + 1);
  // Trailing zeros are cut only when a point exists, so the integer mantissa "100" keeps its
  // zeros.
  if (mant.find('.') != std::string::npos) {
    while (!mant.empty() && mant.back() == '0') mant.pop_back();
    if (!mant.empty() && mant.back() == '.') mant.pop_back();
  }
  for (char& c : mant)
    if (c == '.') c = decimal_separator;
  // -0.0 prints as "-0" and is written as "0".
  if (exp.empty()) return mant == "-0" ? "0" : mant;
  const bool neg = exp[0] == '-';
  // The exponent loses its '+' and its leading zeros but keeps at least one digit.
  std::size_t k = (exp[0] == '-' || exp[0] == '+') ? 1 : 0;
  while (k + 1 < exp.size() && exp[k] == '0') ++k;
  return mant + "E" + (neg ? "-" : "") + exp.substr(k);
}

bool TryStrToFloat(std::string_view text, double* out) {
  std::string t = Trim(text);
  if (t.empty()) return false;
  // The regional comma becomes '.' before strtod. Grouped text such as "1.234,5" turns into
  // "1.234.5", which strtod stops reading at the second point, so it is rejected.
  for (char& c : t)
    if (c == RegionalSettings().decimal_separator) c = '.';
  char* end = nullptr;
  const double v = std::strtod(t.c_str(), &end);
  // strtod must have consumed the whole trimmed text; trailing letters or a second number make the
  // read fail.
  if (end != t.c_str() + t.size()) return false;
  // strtod also reads hexadecimal, inf and nan, which a report text never means as a number.
  for (char c : t)
    if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' ||
          c == 'e' || c == 'E'))
      return false;
  *out = v;
  return true;
}

namespace {

// The sections of a number format: positive;negative;zero. Quoted ';' belong to the text.
std::vector<std::string> FormatSections(std::string_view format) {
  std::vector<std::string> sections;
  std::string cur;
  char quote = 0;
  for (char c : format) {
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == ';') {
      sections.push_back(cur);
      cur.clear();
      continue;
    }
    cur += c;
  }
  sections.push_back(cur);
  return sections;
}

// One section read: its digit placeholders, and the literal text before the first and after
// the last of them.
struct NumberPattern {
  int int_zeros = 0, dec_zeros = 0, dec_hashes = 0;
  bool grouping = false;
  std::string prefix, suffix;
  int decimals() const { return dec_zeros + dec_hashes; }
};

// Literal text before the first placeholder goes to prefix, and everything after it to suffix.
// Once the suffix has a character, later '.' and ',' go into the suffix and later placeholders are
// dropped. Example: "#,##0.00" gives grouping, int_zeros 1, dec_zeros 2.
NumberPattern ReadNumberPattern(std::string_view fmt) {
  NumberPattern p;
  bool seen_point = false, any_digit = false;
  char quote = 0;
  for (char c : fmt) {
    if (quote) {
      if (c == quote)
        quote = 0;
      else
        (any_digit ? p.suffix : p.prefix) += c;
      continue;
    }
    if (c == '\'' || c == '"') {
      quote = c;
      continue;
    }
    if (c == '0' || c == '#') {
      any_digit = true;
      if (!p.suffix.empty()) continue;
      if (seen_point) {
        if (c == '0') {
          // "0.#0" gives dec_zeros 2: a required digit after an optional one makes both required.
          p.dec_zeros += 1 + p.dec_hashes;
          p.dec_hashes = 0;
        } else
          ++p.dec_hashes;
      } else if (c == '0') {
        ++p.int_zeros;
      }
    } else if (c == '.' && p.suffix.empty()) {
      seen_point = true;
    } else if (c == ',' && !seen_point && p.suffix.empty()) {
      p.grouping = true;
    } else {
      (any_digit ? p.suffix : p.prefix) += c;
    }
  }
  return p;
}

// Puts the separator before each position whose remaining digit count is a multiple of three:
// "1234567" becomes "1.234.567". It takes unsigned digits only; the caller adds any sign.
std::string GroupThousands(const std::string& int_part) {
  if (int_part.size() <= 3) return int_part;
  std::string g;
  const int n = static_cast<int>(int_part.size());
  for (int k = 0; k < n; ++k) {
    if (k > 0 && (n - k) % 3 == 0) g += RegionalSettings().thousand_separator;
    g += int_part[k];
  }
  return g;
}

// The digits of an already scaled and rounded magnitude, laid out as the pattern asks.
std::string PlaceDigits(double rounded, const NumberPattern& p) {
  // Example: rounded 5 with "#.##" (two decimals, int_zeros 0). The digits are padded to "005",
  // split into "0" and "05"; the leading zero is then stripped with nothing padded back, so the
  // output is ",05".
  const int decimals = p.decimals();
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.0f", rounded);
  std::string digits = buf;
  while (static_cast<int>(digits.size()) <= decimals) digits.insert(digits.begin(), '0');
  std::string int_part = digits.substr(0, digits.size() - decimals);
  std::string dec_part = digits.substr(digits.size() - decimals);
  // Trailing decimal zeros are cut down to dec_zeros only. With "0.0#", 123400 from 1234 gives
  // "1234,0".
  while (static_cast<int>(dec_part.size()) > p.dec_zeros && !dec_part.empty() &&
         dec_part.back() == '0')
    dec_part.pop_back();
  // Leading zeros only as many as the format asks for.
  std::size_t lead = 0;
  while (lead < int_part.size() && int_part[lead] == '0') ++lead;
  int_part = int_part.substr(lead);
  while (static_cast<int>(int_part.size()) < p.int_zeros) int_part.insert(int_part.begin(), '0');
  if (p.grouping) int_part = GroupThousands(int_part);
  std::string out = p.prefix + int_part;
  if (!dec_part.empty()) out += RegionalSettings().decimal_separator + dec_part;
  return out + p.suffix;
}

}  // namespace

// Example: "#,##0.00" with -1234.567 scales to 123456.7, rounds to 123457, lays out "1.234,57" and
// becomes "-1.234,57".
std::string FormatFloat(std::string_view format, double value) {
  const std::vector<std::string> sections = FormatSections(format);
  std::string fmt = sections[0];
  bool negative_section = false;
  // The negative section is used only when it exists and is non-empty; it is written without a
  // minus sign, since that section carries its own signs.
  if (value < 0 && sections.size() > 1 && !sections[1].empty()) {
    fmt = sections[1];
    negative_section = true;
  }
  if (format.empty()) return FloatToStr(value, RegionalSettings().decimal_separator);

  const NumberPattern pattern = ReadNumberPattern(fmt);
  const double rounded = RoundAway(std::fabs(value) * std::pow(10.0, pattern.decimals()));
  // The zero section applies when the magnitude rounds to 0, so -0.004 under "0.00;;Zero" gives
  // "Zero". The recursive call cannot recurse again because the section has no unquoted ';'.
  if (rounded == 0 && sections.size() > 2 && !sections[2].empty()) {
    return FormatFloat(sections[2], 0);
  }
  std::string out = PlaceDigits(rounded, pattern);
  // The sign is added only for a non-zero rounded result, so -0.004 with "0.00" prints "0,00".
  if (value < 0 && rounded != 0 && !negative_section) out = "-" + out;
  return out;
}

// The caller must pass a valid calendar date; TryStrToDateTime checks this before calling. Before
// the base day, the time fraction is subtracted, so day -1 at 06:00 encodes as -1.25.
double EncodeDateTime(int y, int mo, int d, int h, int mi, int s) {
  using namespace std::chrono;
  const sys_days day = sys_days{year{y} / month{static_cast<unsigned>(mo)} /
                                std::chrono::day{static_cast<unsigned>(d)}};
  const sys_days base = sys_days{year{1899} / December / 30};
  const double days = static_cast<double>((day - base).count());
  const double frac = (h * 3600.0 + mi * 60.0 + s) / 86400.0;
  return days >= 0 ? days + frac : days - frac;
}

// trunc and fabs mirror the encoding, so -1.25 decodes as day -1 at 06:00. Rounding the fraction
// to seconds can reach 86400, which carries one day away from zero.
bool DecodeDateTime(double ole, int* y, int* mo, int* d, int* h, int* mi, int* s, int* dow) {
  using namespace std::chrono;
  if (!(ole > kMinOleDate - 1 && ole < kMaxOleDate)) return false;
  const double whole = std::trunc(ole);
  double frac = std::fabs(ole - whole);
  long secs = std::lround(frac * 86400.0);
  long day_count = static_cast<long>(whole);
  if (secs >= 86400) {
    secs -= 86400;
    day_count += ole >= 0 ? 1 : -1;
  }
  const sys_days base = sys_days{year{1899} / December / 30};
  const sys_days day = base + days{day_count};
  const year_month_day ymd{day};
  if (static_cast<int>(ymd.year()) < 1 || static_cast<int>(ymd.year()) > 9999) return false;
  *y = static_cast<int>(ymd.year());
  *mo = static_cast<int>(static_cast<unsigned>(ymd.month()));
  *d = static_cast<int>(static_cast<unsigned>(ymd.day()));
  *h = static_cast<int>(secs / 3600);
  *mi = static_cast<int>(secs / 60 % 60);
  *s = static_cast<int>(secs % 60);
  // c_encoding counts from 0 for Sunday, the order of short_days and long_days.
  if (dow) *dow = static_cast<int>(weekday{day}.c_encoding());
  return true;
}

bool TryStrToDateTime(std::string_view text, double* out) {
  const std::string t = Trim(text);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  int n = 0;
  bool ok = false;
  // The forms are tried in order. dd/mm/yyyy accepts one-digit day and month, and a two-digit year
  // is taken as that year number. %n records how much was consumed, so any text left after the
  // optional " hh:mm" and ":ss" rejects the whole string.
  if (std::sscanf(t.c_str(), "%2d/%2d/%4d%n", &d, &mo, &y, &n) == 3) {
    ok = true;
    if (n < static_cast<int>(t.size())) {
      int n2 = 0;
      if (std::sscanf(t.c_str() + n, " %2d:%2d%n", &h, &mi, &n2) != 2) return false;
      n += n2;
      if (n < static_cast<int>(t.size()) && std::sscanf(t.c_str() + n, ":%2d%n", &s, &n2) == 1)
        n += n2;
      if (n != static_cast<int>(t.size())) return false;
    }
  } else if (t.size() >= 8 && std::sscanf(t.c_str(), "%4d%2d%2d", &y, &mo, &d) == 3 &&
             t.find('-') == std::string::npos) {
    ok = true;
    if (t.size() > 8 && std::sscanf(t.c_str() + 8, " %2d:%2d:%2d", &h, &mi, &s) < 2) return false;
  } else if (std::sscanf(t.c_str(), "%4d-%2d-%2d", &y, &mo, &d) == 3) {
    ok = true;
    // The time is read from index 11, skipping the single character that separates it from the
    // date.
    if (t.size() > 10 && std::sscanf(t.c_str() + 11, "%2d:%2d:%2d", &h, &mi, &s) < 2) return false;
  }
  if (!ok || mo < 1 || mo > 12 || d < 1 || d > 31 || y < 1 || y > 9999 || h > 23 || mi > 59 ||
      s > 59)
    return false;
  using namespace std::chrono;
  // This rejects days past the end of the month, such as 31/04, or 29/02 in a non-leap year, which
  // the range checks above allow.
  if (!year_month_day{year{y}, month{static_cast<unsigned>(mo)},
                      std::chrono::day{static_cast<unsigned>(d)}}
           .ok())
    return false;
  *out = EncodeDateTime(y, mo, d, h, mi, s);
  return true;
}

namespace {

struct DateParts {
  // dow counts from 0 for Sunday, as DecodeDateTime fills it.
  int y, mo, d, h, mi, s, dow;
};

std::string TwoDigits(int v) {
  char b[8];
  std::snprintf(b, sizeof b, "%02d", v);
  return b;
}

std::string ShortDate(const DateParts& t) {
  return TwoDigits(t.d) + "/" + TwoDigits(t.mo) + "/" + std::to_string(t.y);
}

// A run of `n` letters `c` (lower case) of a date format; `after_hour` reads m as minutes, as
// the designer's engine does right after an hour.
std::string DateField(char c, std::size_t n, const DateParts& t, bool after_hour) {
  const Regional& r = RegionalSettings();
  // One letter gives an unpadded number; two or more give two digits, so "hhh" still prints two.
  auto number = [n](int v) { return n == 1 ? std::to_string(v) : TwoDigits(v); };
  // For d, 1 or 2 letters give the day number, 3 and 4 the short and long weekday, 5 the short
  // date, and 6 or more the spelled date "d de Month de yyyy". For m, 3 letters give the short
  // month name and 4 or more the long one. For y, up to 2 letters give two digits, and 3 or more
  // the full year.
  switch (c) {
    case 'd':
      if (n <= 2) return number(t.d);
      if (n == 3) return r.short_days[t.dow];
      if (n == 4) return r.long_days[t.dow];
      if (n == 5) return ShortDate(t);
      return std::to_string(t.d) + " de " + r.long_months[t.mo - 1] + " de " + std::to_string(t.y);
    case 'm':
      if (after_hour && n <= 2) return number(t.mi);
      if (n <= 2) return number(t.mo);
      return n == 3 ? r.short_months[t.mo - 1] : r.long_months[t.mo - 1];
    case 'y':
      return n <= 2 ? TwoDigits(t.y % 100) : std::to_string(t.y);
    case 'h':
      return number(t.h);
    case 'n':
      return number(t.mi);
    case 's':
      return number(t.s);
  }
  return {};
}

}  // namespace

std::string FormatDateTime(std::string_view f, double ole) {
  DateParts t{};
  if (!DecodeDateTime(ole, &t.y, &t.mo, &t.d, &t.h, &t.mi, &t.s, &t.dow))
    throw ConversionError("Invalid date");
  std::string out;
  // Pattern letters match in either case. Literal text keeps its own case, so it is copied from f,
  // not from c.
  auto lower = [](char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); };
  bool last_was_hour = false;
  for (std::size_t i = 0; i < f.size();) {
    const char c = lower(f[i]);
    // Quoted text is copied without its quotes; an unclosed quote copies the rest of the format.
    if (f[i] == '\'' || f[i] == '"') {
      const char q = f[i++];
      while (i < f.size() && f[i] != q) out += f[i++];
      if (i < f.size()) ++i;
      continue;
    }
    if (c == 'c') {
      out += ShortDate(t);
      if (t.h || t.mi || t.s)
        out += " " + TwoDigits(t.h) + ":" + TwoDigits(t.mi) + ":" + TwoDigits(t.s);
      ++i;
    } else if (std::string_view("dmyhns").find(c) != std::string_view::npos) {
      std::size_t n = 0;
      while (i + n < f.size() && lower(f[i + n]) == c) ++n;
      out += DateField(c, n, t, last_was_hour);
      // Only a field run resets the flag. Literals in between keep it, so in "hh:mm" the mm after
      // ':' is minutes, while "hh dd mm" reads mm as the month.
      last_was_hour = c == 'h';
      i += n;
    } else {
      out += f[i++];
    }
  }
  return out;
}

// Only ASCII A to Z are folded, so the bytes of an accented letter must match exactly.
bool SameNameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return out;
}

}  // namespace ov::report
