/*
 * Text-to-value helpers: numbers parsed with spaces removed, saturating integers, decimal cutting
 * with five rounding rules, dd/MM/yyyy dates through JsonOVDate and DateTime, check digits, list
 * quoting and UTF-8 counting. Bad input mostly yields 0, an empty text or a default DateTime (the
 * date readers log it), while from_json and GetNumTXT throw instead. Every dd/MM/yyyy reader goes
 * through ParseDmyCompleted and ParseDmyTime, which check the calendar with std::chrono before
 * DateTime::FromCivil. CutDecimals underlies FormatoMonedaEx, RedondeoTango and GetNumTXT.
 */
#include "helper/helper_utils.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <regex>
#include <stdexcept>

#include "helper/text_case.h"

namespace ov::helper {

using namespace std::chrono;

namespace {

// IsBlank is the space character only; IsSpace is any whitespace of the C library.
bool IsBlank(char c) { return c == ' '; }
bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Only spaces go, so "1 234" becomes "1234" while a tab stays and makes a number unreadable.
std::string RemoveBlanks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text)
    if (!IsBlank(c)) out.push_back(c);
  return out;
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Optional sign, digits with an optional point, optional exponent; at least one digit.
bool IsDecimalNumber(std::string_view s) {
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && IsDigit(s[i])) ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp_digits = 0;
    while (i < s.size() && IsDigit(s[i])) ++i, ++exp_digits;
    if (exp_digits == 0) return false;
  }
  return i == s.size();
}

bool ParseDecimal(std::string_view s, double* out) {
  if (!IsDecimalNumber(s)) return false;
  // from_chars does not take a leading '+', so it is dropped once the form is validated.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  double value = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // A value beyond double's range, such as "1e400", gives an error here, so GetNum answers 0 for
  // it.
  if (ec != std::errc() || ptr != s.data() + s.size()) return false;
  *out = value;
  return true;
}

// Reads dd/MM/yyyy H[H]:mm:ss exactly.
bool ParseDmyTime(std::string_view s, DateTime* out) {
  auto num = [&](std::size_t pos, std::size_t count, int* v) {
    if (pos + count > s.size()) return false;
    int r = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
      if (!IsDigit(s[i])) return false;
      r = r * 10 + (s[i] - '0');
    }
    *v = r;
    return true;
  };
  int d = 0, mo = 0, y = 0, h = 0, mi = 0, se = 0;
  // num checks its own bounds, and the size test precedes the reads of s[2], s[5] and s[10].
  if (!num(0, 2, &d) || s.size() < 11 || s[2] != '/' || !num(3, 2, &mo) || s[5] != '/' ||
      !num(6, 4, &y) || s[10] != ' ')
    return false;
  std::size_t p = 11;
  // The hour has one digit when the character after its first digit is ':'.
  const std::size_t hour_digits = (s.size() > p + 1 && s[p + 1] == ':') ? 1 : 2;
  if (!num(p, hour_digits, &h)) return false;
  p += hour_digits;
  // The length must end exactly after the seconds, so trailing text is rejected.
  if (s.size() != p + 6 || s[p] != ':' || !num(p + 1, 2, &mi) || s[p + 3] != ':' ||
      !num(p + 4, 2, &se))
    return false;
  // Ranges are checked before the chrono conversion; ymd.ok() then rejects days past a month's
  // end, such as 31 in a 30-day month or 29 in February of a common year.
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || se > 59 || y < 1) return false;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                           day{static_cast<unsigned>(d)}};
  if (!ymd.ok()) return false;
  *out = DateTime::FromCivil(y, mo, d, h, mi, se);
  return true;
}

// Completes the short forms by their length, then reads dd/MM/yyyy HH:mm:ss.
bool ParseDmyCompleted(std::string_view text, DateTime* out) {
  // A 10-character date gets midnight and a 16-character one (with HH:mm) gets ":00". Any other
  // length goes unchanged, so a 15-character "H:mm" text is rejected.
  std::string s(text);
  if (s.size() == 10) s += " 00:00:00";
  else if (s.size() == 16) s += ":00";
  return ParseDmyTime(s, out);
}

std::string Pad2(int v) { return fmt::format("{:02d}", v); }

}  // namespace

// Works on the decimal digits rather than the binary value. For example 2.675 (stored just below
// 2.675), decimals 2, half away: digits "267500000000000", exponent 0, keep 3, kept "267", first
// dropped 5, so it becomes "268" and reads back as 2.68.
double CutDecimals(double value, int decimals, Rounding how) {
  // Zero, NaN and infinities come back as they are.
  if (!std::isfinite(value) || value == 0) return value;
  decimals = std::clamp(decimals, 0, 15);
  // Fifteen significant digits hold the decimal number the double was meant to be, also after a
  // few operations have moved it by some units in the last place (4.35 * 100 is 434.99999999999994).
  char buf[64];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific, 14);
  const std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  const bool negative = sci.front() == '-';
  const std::size_t e_at = sci.find('e');
  std::string digits;
  for (const char c : sci.substr(0, e_at))
    if (IsDigit(c)) digits.push_back(c);
  int exponent = 0;
  std::string_view exp_text = sci.substr(e_at + 1);
  if (!exp_text.empty() && exp_text.front() == '+') exp_text.remove_prefix(1);
  std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);
  // value = 0.digits * 10^(exponent + 1); keep the digits down to 10^-decimals.
  const int keep = exponent + 1 + decimals;
  // When no digit lies beyond the kept places, as with large values or many decimals, the value
  // comes back unchanged.
  if (keep >= static_cast<int>(digits.size())) return value;
  std::string kept = keep > 0 ? digits.substr(0, static_cast<std::size_t>(keep)) : "";
  const std::string_view rest =
      std::string_view(digits).substr(static_cast<std::size_t>(std::max(keep, 0)));
  // Leading zeros of the dropped part when the kept part lies left of the first digit.
  const int missing_zeros = keep < 0 ? -keep : 0;
  const bool any_dropped = rest.find_first_not_of('0') != std::string_view::npos;
  int first_dropped = missing_zeros > 0 ? 0 : rest.front() - '0';
  const bool tail_after_first =
      missing_zeros > 0 ? any_dropped
                        : rest.substr(1).find_first_not_of('0') != std::string_view::npos;
  const int last_kept = kept.empty() ? 0 : kept.back() - '0';
  // kFloor rounds a negative value away from zero and kCeil a positive one; truncation never
  // rounds up.
  bool up = false;  // away from zero in magnitude
  switch (how) {
    case Rounding::kTruncate: up = false; break;
    case Rounding::kFloor: up = negative && any_dropped; break;
    case Rounding::kCeil: up = !negative && any_dropped; break;
    case Rounding::kHalfAwayFromZero: up = first_dropped >= 5; break;
    case Rounding::kHalfEven:
      // An exact half (5 with only zeros after it) is rounded so that the last kept digit becomes
      // even.
      up = first_dropped > 5 || (first_dropped == 5 && (tail_after_first || last_kept % 2 == 1));
      break;
  }
  if (kept.empty()) kept = "0";
  if (up) {
    // The carry runs through the nines: "199" becomes "200" and "99" becomes "100".
    int i = static_cast<int>(kept.size()) - 1;
    while (i >= 0 && kept[static_cast<std::size_t>(i)] == '9') kept[static_cast<std::size_t>(i--)] = '0';
    if (i < 0) kept.insert(kept.begin(), '1');
    else ++kept[static_cast<std::size_t>(i)];
  }
  // The result is parsed from the decimal text "kept e-decimals", so it is the double nearest that
  // decimal; the sign is applied afterwards.
  const std::string text = fmt::format("{}e-{}", kept, decimals);
  double out = 0;
  std::from_chars(text.data(), text.data() + text.size(), out);
  return negative ? -out : out;
}

// ---- JsonOVDate ----

bool JsonOVDate::FromText(std::string_view raw, JsonOVDate* out) {
  while (!raw.empty() && raw.front() == '"') raw.remove_prefix(1);
  while (!raw.empty() && raw.back() == '"') raw.remove_suffix(1);
  // Surrounding quotes and every backslash are dropped, so JSON-escaped slashes ("\/") read as
  // '/'.
  std::string s;
  for (const char c : raw)
    if (c != '\\') s.push_back(c);
  // An empty text is accepted and gives the same fixed default date that GetExcelTime falls back
  // to.
  if (s.empty()) {
    *out = JsonOVDate(DateTime::FromCivil(1900, 1, 1));
    return true;
  }
  DateTime t;
  if (!ParseDmyCompleted(s, &t)) return false;
  *out = JsonOVDate(t);
  return true;
}

// The tokens are case-sensitive: "MM" is the month and "mm" the minute. Any other character is
// copied, so "yyyy-MM-dd" works while "yy" alone stays literal.
std::string JsonOVDate::Format(std::string_view pattern) const {
  std::string out;
  for (std::size_t i = 0; i < pattern.size();) {
    const std::string_view rest = pattern.substr(i);
    if (rest.starts_with("yyyy")) out += fmt::format("{:04d}", time_.Year()), i += 4;
    else if (rest.starts_with("MM")) out += Pad2(time_.Month()), i += 2;
    else if (rest.starts_with("dd")) out += Pad2(time_.Day()), i += 2;
    else if (rest.starts_with("HH")) out += Pad2(time_.Hour()), i += 2;
    else if (rest.starts_with("mm")) out += Pad2(time_.Minute()), i += 2;
    else if (rest.starts_with("ss")) out += Pad2(time_.Second()), i += 2;
    else out.push_back(pattern[i++]);
  }
  return out;
}

void to_json(nlohmann::json& j, const JsonOVDate& date) {
  // This is the layout ParseDmyTime reads, so a value written here reads back the same.
  j = date.Format("dd/MM/yyyy HH:mm:ss");
}

void from_json(const nlohmann::json& j, JsonOVDate& date) {
  // A non-string or unreadable text throws invalid_argument; an empty string is accepted.
  if (!j.is_string()) throw std::invalid_argument("JsonOVDate: fecha invalida " + j.dump());
  JsonOVDate parsed;
  if (!JsonOVDate::FromText(j.get_ref<const std::string&>(), &parsed))
    throw std::invalid_argument("JsonOVDate: fecha invalida " + j.dump());
  date = parsed;
}

// ---- numbers ----

std::int64_t IntNum(std::string_view text) {
  // After the spaces are removed, only an optional sign and digits are accepted; "12.5" or ""
  // gives 0.
  const std::string s = RemoveBlanks(text);
  std::string_view v(s);
  bool negative = false;
  if (!v.empty() && (v.front() == '+' || v.front() == '-')) {
    negative = v.front() == '-';
    v.remove_prefix(1);
  }
  if (v.empty() || !std::all_of(v.begin(), v.end(), IsDigit)) return 0;
  std::uint64_t magnitude = 0;
  constexpr std::uint64_t kLimit = std::uint64_t{1} << 63;  // |INT64_MIN|
  for (const char c : v) {
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // The test means magnitude * 10 + digit > 2^63. The magnitude then saturates, so the result is
    // INT64_MAX, or INT64_MIN when negative; "-9223372036854775808" gives INT64_MIN exactly.
    if (magnitude > (kLimit - digit) / 10) {
      magnitude = kLimit;
      break;
    }
    magnitude = magnitude * 10 + digit;
  }
  if (negative) return magnitude >= kLimit ? std::numeric_limits<std::int64_t>::min()
                                           : -static_cast<std::int64_t>(magnitude);
  return magnitude >= kLimit ? std::numeric_limits<std::int64_t>::max()
                             : static_cast<std::int64_t>(magnitude);
}

double GetNum(std::string_view text) {
  double value = 0;
  // Anything that is not a decimal number after removing spaces gives 0.
  return ParseDecimal(RemoveBlanks(text), &value) ? value : 0;
}

double StrToFloat(std::string_view text) {
  std::string s(text);
  // Every comma becomes a point: "1,5" gives 1.5, but "1.234,5" becomes "1.234.5" and gives 0.
  std::replace(s.begin(), s.end(), ',', '.');
  return GetNum(s);
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string FloatToStr(double value) { return ShortestDouble(value); }

std::string FormatoMonedaEx(int decimals, double value) {
  decimals = std::clamp(decimals, 0, 15);
  // The value is rounded on its decimal digits first, so 2.675 with 2 decimals prints "2.68"
  // rather than the "2.67" its binary value would print.
  const double cut = CutDecimals(value, decimals, Rounding::kHalfAwayFromZero);
  std::string out = fmt::format("{:.{}f}", cut, decimals);
  // No "-0.00": a value that rounds to zero has no sign.
  if (out.front() == '-' && out.find_first_not_of("-0.") == std::string::npos) out.erase(0, 1);
  return out;
}

std::string FormatStrLine(std::string_view text, int width) {
  if (width <= 0) return {};
  const auto w = static_cast<std::size_t>(width);
  std::string_view value = Trim(text);
  // Width counts UTF-8 characters. A text that is too long is cut from the untrimmed input and
  // trimmed again, and the padding then fills it back to exactly width characters.
  if (Utf8Length(value) > w) value = Trim(Utf8Prefix(text, w));
  std::string out(value);
  out.append(w - Utf8Length(value), ' ');
  return out;
}

std::string GetNumTXT(int width, double amount) {
  // Two decimals with the point removed, padded on the left with zeros: 12.5 at width 8 gives
  // "1250", then "00001250". A result longer than width, or a negative width, throws length_error.
  std::string digits = FormatoMonedaEx(2, amount);
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  if (width < 0 || digits.size() > static_cast<std::size_t>(width))
    throw std::length_error(fmt::format("GetNumTXT: el importe {} no entra en {} posiciones",
                                        FormatoMonedaEx(2, amount), width));
  return std::string(static_cast<std::size_t>(width) - digits.size(), '0') + digits;
}

double RedondeoTango(int decimals, double value) {
  return CutDecimals(value, decimals, Rounding::kHalfAwayFromZero);
}

// ---- dates ----

int DaysInAMonth(int y, int m) {
  // 0 for a month outside 1..12; leap years come from std::chrono.
  if (m < 1 || m > 12) return 0;
  return static_cast<int>(static_cast<unsigned>(
      year_month_day_last{year{y}, month_day_last{month{static_cast<unsigned>(m)}}}.day()));
}

JsonOVDate FechaVencimiento(const JsonOVDate& date, int months, int mode, int day_of_month) {
  const DateTime t = date.AsTime();
  int y = t.Year();
  int m = t.Month() + months;
  while (m > 12) m -= 12, ++y;
  while (m < 1) m += 12, --y;
  int d = 1;
  // Mode 0 gives the month's last day. Mode 2 gives day_of_month clamped to the month, so 31 in a
  // 30-day month gives 30. Any other mode gives day 1. The time of day is dropped.
  if (mode == 0) {
    d = DaysInAMonth(y, m);
  } else if (mode == 2) {
    d = std::clamp(day_of_month, 1, DaysInAMonth(y, m));
  }
  return JsonOVDate(DateTime::FromCivil(y, m, d));
}

DateTime GetCurrentDate() {
  const DateTime now = DateTime::Now();
  // Only the year, month and day of DateTime::Now are kept.
  return DateTime::FromCivil(now.Year(), now.Month(), now.Day());
}

DateTime StrToDateTime(std::string_view text) {
  DateTime t;
  // Logs a text that cannot be read and answers a default DateTime.
  if (ParseDmyCompleted(text, &t)) return t;
  SPDLOG_ERROR("StrToDateTime: fecha invalida \"{}\"", text);
  return DateTime();
}

// Each token reads a fixed number of digits, and any other pattern character must match the text
// exactly. The text must be used up. Fields missing from the pattern stay year 1, month 1, day 1,
// 00:00:00; for example "yyyyMMdd" reads exactly eight digits.
DateTime GetDate(std::string_view pattern, std::string_view text) {
  int y = 1, mo = 1, d = 1, h = 0, mi = 0, s = 0;
  std::size_t t = 0;
  bool ok = true;
  for (std::size_t i = 0; i < pattern.size() && ok;) {
    const std::string_view rest = pattern.substr(i);
    int* target = nullptr;
    std::size_t width = 0;
    if (rest.starts_with("yyyy")) target = &y, width = 4;
    else if (rest.starts_with("MM")) target = &mo, width = 2;
    else if (rest.starts_with("dd")) target = &d, width = 2;
    else if (rest.starts_with("HH")) target = &h, width = 2;
    else if (rest.starts_with("mm")) target = &mi, width = 2;
    else if (rest.starts_with("ss")) target = &s, width = 2;
    if (target) {
      if (t + width > text.size()) { ok = false; break; }
      int v = 0;
      for (std::size_t k = t; k < t + width; ++k) {
        // This break leaves only the digit loop; ok == false then stops the outer loop through its
        // condition.
        if (!IsDigit(text[k])) { ok = false; break; }
        v = v * 10 + (text[k] - '0');
      }
      *target = v;
      t += width;
      i += width;
    } else {
      if (t >= text.size() || text[t] != pattern[i]) ok = false;
      ++t, ++i;
    }
  }
  ok = ok && t == text.size() && mo >= 1 && mo <= 12 && d >= 1 && h <= 23 && mi <= 59 &&
       s <= 59 && y >= 1 &&
       year_month_day{year{y}, month{static_cast<unsigned>(mo)}, day{static_cast<unsigned>(d)}}
           .ok();
  if (ok) return DateTime::FromCivil(y, mo, d, h, mi, s);
  SPDLOG_ERROR("GetDate: \"{}\" no se puede leer como {}", text, pattern);
  return DateTime();
}

DateTime GetExcelTime(std::string_view text) {
  const double serial = GetNum(text);
  // A number above 0 and below 3e6 counts days from the base date below, its fraction being the
  // time of day: 1.5 is one day and twelve hours later. The 1e-6 keeps a product just below a
  // whole second from losing that second.
  if (serial > 0 && serial < 3e6) {
    const auto base = sys_days{year{1899} / December / 30};
    const auto secs = static_cast<std::int64_t>(std::floor(serial * 86400.0 + 1e-6));
    return DateTime(base + seconds{secs});
  }
  DateTime t;
  // A non-number (GetNum gave 0) is read as a dd/MM/yyyy text, and otherwise the fixed default
  // date is returned.
  if (ParseDmyCompleted(text, &t)) return t;
  return DateTime::FromCivil(1900, 1, 1);
}

// ---- check digits and text checks ----

std::int64_t CuitToInt(std::string_view text) {
  // Every non-digit is dropped before IntNum, so dashes and spaces do not matter; too many digits
  // saturate.
  std::string digits;
  for (const char c : text)
    if (IsDigit(c)) digits.push_back(c);
  return IntNum(digits);
}

bool ValidaCUIT(std::string_view text) {
  // Converting back through to_string loses leading zeros, so only a value of exactly 11 digits
  // passes.
  const std::string digits = std::to_string(CuitToInt(text));
  if (digits.size() != 11) return false;
  static constexpr int kWeights[10] = {5, 4, 3, 2, 7, 6, 5, 4, 3, 2};
  int sum = 0;
  for (int i = 0; i < 10; ++i) sum += (digits[static_cast<std::size_t>(i)] - '0') * kWeights[i];
  // The first ten digits are weighted by kWeights and summed mod 11; the check digit is 11 - r, or
  // 0 when r is 0. A remainder of 1 yields 10, which matches no digit.
  const int r = sum % 11;
  const int expected = r == 0 ? 0 : 11 - r;
  return expected == digits[10] - '0';
}

std::string CalculoDigitoVerificadorMod10(std::string_view digits) {
  static constexpr int kCycle[4] = {3, 5, 7, 9};
  long long sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    const int value = IsDigit(digits[i]) ? digits[i] - '0' : 0;
    // The first position has weight 1, then 3, 5, 7, 9 repeat; a non-digit counts as 0 but keeps
    // its position. "12" gives 1 + 6 = 7, then 7 / 2 = 3, so "3"; an empty text gives "0".
    const int weight = i == 0 ? 1 : kCycle[(i - 1) % 4];
    sum += static_cast<long long>(value) * weight;
  }
  return std::to_string((sum / 2) % 10);
}

std::string GetPhoneNumberValid(std::string_view text) {
  std::string out;
  for (const char c : text)
    if (IsDigit(c)) out.push_back(c);
  return out;
}

bool EsEmailValido(std::string_view text) {
  static const std::regex kPattern(R"(^[a-z0-9._%+\-]+@[a-z0-9.\-]+\.[a-z]{2,}$)");
  const std::string s = AsciiLower(Trim(text));
  return std::regex_match(s, kPattern);
}

// Each comma-separated item is cut of spaces, has its quotes doubled and is wrapped in single
// quotes: "a, b'c" gives "'a','b''c'", and an empty text gives "''".
std::string QuotedLista(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    std::string_view item = text.substr(start, comma == std::string_view::npos ? text.npos
                                                                               : comma - start);
    while (!item.empty() && IsBlank(item.front())) item.remove_prefix(1);
    while (!item.empty() && IsBlank(item.back())) item.remove_suffix(1);
    if (!out.empty() || start > 0) out.push_back(',');
    out.push_back('\'');
    for (const char c : item) {
      if (c == '\'') out.push_back('\'');
      out.push_back(c);
    }
    out.push_back('\'');
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return out;
}

// A leading '@' means the 11 characters after it, or "" when fewer follow. Otherwise it is the
// field after the fourth '@', up to the next '@' or the end ("a@b@c@d@X@e" gives "X"), or "" with
// fewer than four.
std::string QRDocumento(std::string_view text) {
  if (text.empty()) return {};
  if (text.front() == '@') {
    if (text.size() < 12) return {};
    return std::string(text.substr(1, 11));
  }
  std::size_t start = 0;
  for (int field = 0; field < 4; ++field) {
    const std::size_t at = text.find('@', start);
    if (at == std::string_view::npos) return {};
    start = at + 1;
  }
  const std::size_t end = text.find('@', start);
  return std::string(text.substr(start, end == std::string_view::npos ? text.npos : end - start));
}

// ---- UTF-8 ----

namespace {
// Continuation bytes have the form 10xxxxxx.
bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

// Counts every byte that is not a continuation byte, so each invalid lone byte counts as one
// character.
std::size_t Utf8Length(std::string_view text) {
  std::size_t n = 0;
  for (const char c : text)
    if (!IsContinuation(c)) ++n;
  return n;
}

// Cuts before the lead byte of character count + 1; a text of count characters or fewer comes back
// whole, and count 0 gives "".
std::string_view Utf8Prefix(std::string_view text, std::size_t count) {
  std::size_t chars = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!IsContinuation(text[i])) {
      if (chars == count) return text.substr(0, i);
      ++chars;
    }
  }
  return text;
}

}  // namespace ov::helper
