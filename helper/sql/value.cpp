/*
 * DateTime holds one sys_seconds wall-clock point. FromCivil builds it from civil fields, and
 * ToCivil splits it back for every accessor and text form. Parse reads the store's "yyyyMMdd
 * HH:mm:ss" form by fixed places and counts the day directly; other forms go through a general
 * scan that checks the fields with ValidCivil before calling FromCivil. The type-name helpers map
 * SQL Server names to a Kind through BaseTypeName, and ValueToLogText uses ToSql for dates and
 * ShortestDouble for doubles.
 */
#include "helper/sql/value.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>

namespace ov::helper {

using namespace std::chrono;

// Built once on the first call; the default constructor and IsZero both use this point.
sys_seconds DateTime::ZeroPoint() {
  static const sys_seconds zero = sys_days{year{1} / January / 1};
  return zero;
}

// Fields are not checked here, which is why Parse calls ValidCivil first. Time parts are added as
// durations, so FromCivil(2024, 1, 1, 25) lands on 2 January at 01:00.
DateTime DateTime::FromCivil(int y, int mo, int d, int h, int mi, int s) {
  const sys_days day = sys_days{year{y} / month{static_cast<unsigned>(mo)} /
                                std::chrono::day{static_cast<unsigned>(d)}};
  return DateTime(day + hours{h} + minutes{mi} + seconds{s});
}

DateTime DateTime::Now() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // localtime_r gives years since 1900 and months from 0, hence the +1900 and +1.
  return FromCivil(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                   local.tm_min, local.tm_sec);
}

namespace {

// Reads exactly count decimal digits starting at pos. It returns false, leaving out untouched,
// when the text is too short or a byte is not a digit. Callers read at most four digits, so value
// cannot overflow.
bool Digits(std::string_view text, std::size_t pos, std::size_t count, int* out) {
  if (pos + count > text.size()) return false;
  int value = 0;
  for (std::size_t i = pos; i < pos + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  *out = value;
  return true;
}

// The fourteen digit places of "yyyyMMdd HH:mm:ss" (the blank and colons already checked) hold
// digits: eight bytes at a time, each byte's high half 3 and its value plus 6 still below 0x40.
bool AllDigits(const char* p) {
  // Worked bytes: '7' is 0x37 and 0x37+6 = 0x3D, so both high halves are 3 and it passes. ':' is
  // 0x3A, and 0x3A+6 = 0x40 has high half 4, so it fails. '/' is 0x2F, whose high half 2 fails the
  // first test.
  constexpr std::uint64_t kHigh = 0xF0F0F0F0F0F0F0F0ull;
  const auto digits = [](std::uint64_t x) {
    return ((x & kHigh) | (((x + 0x0606060606060606ull) & kHigh) >> 4)) == 0x3333333333333333ull;
  };
  std::uint64_t date = 0, time = 0;
  std::memcpy(&date, p, 8);
  std::memcpy(&time, p + 9, 8);
  // The colons at places 2 and 5 of "HH:mm:ss" read as zeros (the same bits in either byte order).
  time = (time & ~0x0000FF0000FF0000ull) | 0x0000300000300000ull;
  return digits(date) && digits(time);
}

bool ValidCivil(int y, int mo, int d, int h, int mi, int s) {
  if (mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59 || y < 1) return false;
  const year_month_day ymd{year{y}, month{static_cast<unsigned>(mo)},
                           std::chrono::day{static_cast<unsigned>(d)}};
  return ymd.ok();
}

}  // namespace

// A bad field in the fast form returns false at once, because the general scan would apply the
// same layout and the same limits.
bool DateTime::Parse(std::string_view text, DateTime* out) {
  // The store's own form, which nearly every read of a date column sees, without the general
  // scan: fixed places, and the day counted directly (days from civil, proleptic Gregorian).
  if (text.size() == 17 && text[8] == ' ' && text[11] == ':' && text[14] == ':') {
    const char* p = text.data();
    const auto at = [p](int i) {
      return static_cast<unsigned>(static_cast<unsigned char>(p[i])) - '0';
    };
    if (AllDigits(p)) {
      const int y = static_cast<int>(at(0) * 1000 + at(1) * 100 + at(2) * 10 + at(3));
      const int mo = static_cast<int>(at(4) * 10 + at(5));
      const int d = static_cast<int>(at(6) * 10 + at(7));
      const int h = static_cast<int>(at(9) * 10 + at(10));
      const int mi = static_cast<int>(at(12) * 10 + at(13));
      const int s = static_cast<int>(at(15) * 10 + at(16));
      if (y < 1 || mo < 1 || mo > 12 || d < 1 || h > 23 || mi > 59 || s > 59) return false;
      static constexpr int kMonthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
      const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
      if (d > kMonthDays[mo - 1] + (mo == 2 && leap ? 1 : 0)) return false;
      // Days from civil, with March as the first month so that a leap day ends its year. For
      // 19700101: ya = 1969, era = 4, yoe = 369, doy = 1532/5 = 306, doe = 134685 + 92 − 3 + 306 =
      // 135080, and 4·146097 + 135080 − 719468 = 0. Since y ≥ 1, ya is never negative and the
      // divisions need no floor.
      const int ya = y - (mo <= 2 ? 1 : 0);
      const int era = ya / 400;
      const int yoe = ya - era * 400;
      const int doy = (153 * (mo + (mo > 2 ? -3 : 9)) + 2) / 5 + d - 1;
      const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
      const std::int64_t days = std::int64_t{era} * 146097 + doe - 719468;
      *out = DateTime(sys_seconds(seconds(days * 86400 + h * 3600 + mi * 60 + s)));
      return true;
    }
  }
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  int y = 0, mo = 0, d = 0, h = 0, mi = 0, s = 0;
  std::size_t time_at = 0;
  if (Digits(text, 0, 4, &y) && text.size() >= 10 && text[4] == '-' && text[7] == '-') {
    if (!Digits(text, 5, 2, &mo) || !Digits(text, 8, 2, &d)) return false;
    time_at = 10;
  } else if (Digits(text, 0, 4, &y) && Digits(text, 4, 2, &mo) && Digits(text, 6, 2, &d)) {
    time_at = 8;
  } else {
    return false;
  }
  // No text after the date means midnight. Seconds are optional, so "2024-03-05T14:07" reads as
  // 14:07:00.
  if (time_at < text.size()) {
    const char sep = text[time_at];
    if (sep != ' ' && sep != 'T') return false;
    if (!Digits(text, time_at + 1, 2, &h) || text.size() < time_at + 6 ||
        text[time_at + 3] != ':' || !Digits(text, time_at + 4, 2, &mi))
      return false;
    std::size_t rest = time_at + 6;
    if (rest < text.size() && text[rest] == ':') {
      if (!Digits(text, rest + 1, 2, &s)) return false;
      rest += 3;
    }
    // Fractions and a trailing zone designator (Z) are accepted and dropped.
    if (rest < text.size() && text[rest] == '.') {
      ++rest;
      while (rest < text.size() && std::isdigit(static_cast<unsigned char>(text[rest]))) ++rest;
    }
    if (rest < text.size() && text[rest] == 'Z') ++rest;
    // Any other trailing text rejects the whole input; this includes a zone offset such as
    // "+02:00".
    if (rest != text.size()) return false;
  }
  if (!ValidCivil(y, mo, d, h, mi, s)) return false;
  *out = FromCivil(y, mo, d, h, mi, s);
  return true;
}

namespace {
struct Civil {
  int y, mo, d, h, mi, s;
};
Civil ToCivil(sys_seconds tp) {
  // floor rather than a cast, so a point before 1970 still gives its own day and a non-negative
  // time of day.
  const sys_days day = floor<days>(tp);
  const year_month_day ymd{day};
  const hh_mm_ss<seconds> hms{tp - day};
  return {static_cast<int>(ymd.year()),
          static_cast<int>(static_cast<unsigned>(ymd.month())),
          static_cast<int>(static_cast<unsigned>(ymd.day())),
          static_cast<int>(hms.hours().count()),
          static_cast<int>(hms.minutes().count()),
          static_cast<int>(hms.seconds().count())};
}
}  // namespace

// Each accessor runs ToCivil in full, so reading all six fields splits the time point six times.
int DateTime::Year() const { return ToCivil(tp_).y; }
int DateTime::Month() const { return ToCivil(tp_).mo; }
int DateTime::Day() const { return ToCivil(tp_).d; }
int DateTime::Hour() const { return ToCivil(tp_).h; }
int DateTime::Minute() const { return ToCivil(tp_).mi; }
int DateTime::Second() const { return ToCivil(tp_).s; }

// Digit by digit: a voucher's rows bind a dozen dates inside the write turn, and the formatting
// library's parse of the pattern cost more than the rest of the conversion.
bool DateTime::WriteSql(char* out) const {
  const Civil c = ToCivil(tp_);
  if (c.y < 0 || c.y > 9999) return false;
  const auto two = [out](int at, int v) {
    out[at] = static_cast<char>('0' + v / 10);
    out[at + 1] = static_cast<char>('0' + v % 10);
  };
  // Two digits per call: the year 2024 is written as 20, then 24. The check above keeps the year
  // within four places.
  two(0, c.y / 100);
  two(2, c.y % 100);
  two(4, c.mo);
  two(6, c.d);
  out[8] = ' ';
  two(9, c.h);
  out[11] = ':';
  two(12, c.mi);
  out[14] = ':';
  two(15, c.s);
  return true;
}

std::string DateTime::ToSql() const {
  std::string text(kSqlSize, ' ');
  if (WriteSql(text.data())) return text;
  // Reached only when WriteSql refuses the year. fmt widths are minimums, so a longer year makes
  // the text longer than kSqlSize.
  const Civil c = ToCivil(tp_);
  return fmt::format("{:04}{:02}{:02} {:02}:{:02}:{:02}", c.y, c.mo, c.d, c.h, c.mi, c.s);
}

std::string DateTime::ToDmy() const {
  const Civil c = ToCivil(tp_);
  return fmt::format("{:02}/{:02}/{:04} {:02}:{:02}:{:02}", c.d, c.mo, c.y, c.h, c.mi, c.s);
}

std::string DateTime::ToRfc3339() const {
  const Civil c = ToCivil(tp_);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", c.y, c.mo, c.d, c.h, c.mi, c.s);
}

std::string BaseTypeName(std::string_view type_name) {
  while (!type_name.empty() && std::isspace(static_cast<unsigned char>(type_name.front())))
    type_name.remove_prefix(1);
  std::string base;
  // Example: "  nvarchar(50) not null" gives NVARCHAR. An empty or blank-only name gives "".
  for (char ch : type_name) {
    if (ch == '(' || std::isspace(static_cast<unsigned char>(ch))) break;
    base.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(ch))));
  }
  return base;
}

// Kind::Integer is never returned; whole numbers of every listed type read as Long. Any other
// name, even an empty one, reads as Text.
Kind KindForTypeName(std::string_view type_name) {
  const std::string base = BaseTypeName(type_name);
  if (base == "BIT") return Kind::Bool;
  // INTEGER is the embedded store's row-identity type.
  if (base == "INT" || base == "BIGINT" || base == "SMALLINT" || base == "INTEGER")
    return Kind::Long;
  if (base == "FLOAT" || base == "DECIMAL" || base == "NUMERIC") return Kind::Double;
  if (base == "DATETIME") return Kind::DateTime;
  if (base == "IMAGE" || base == "VARBINARY" || base == "BINARY" || base == "BLOB")
    return Kind::Bytes;
  return Kind::Text;
}

bool IsUnconvertedTypeName(std::string_view type_name) {
  const std::string base = BaseTypeName(type_name);
  static const char* const kText[] = {"CHAR", "VARCHAR", "NCHAR", "NVARCHAR",
                                      "TEXT", "NTEXT",   "XML"};
  // True only for names that fall back to Text and are not text types. TINYINT gives true;
  // NVARCHAR(20) and INT give false. base is already upper case, so KindForTypeName's own
  // BaseTypeName leaves it unchanged.
  if (KindForTypeName(base) != Kind::Text) return false;
  return std::none_of(std::begin(kText), std::end(kText), [&](const char* t) { return base == t; });
}

std::string ShortestDouble(double value) {
  if (value == 0) return "0";
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
  char buf[64];
  // Shortest round-trip digits in scientific form, then laid out by the exponent.
  auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, res.ptr);
  // Examples: 1234567.0 gives "1.234567e+06" with exponent 6, so the exponent form stays. 0.5
  // gives "5e-01" with exponent -1, so it is printed again in fixed form as "0.5". 1e-5 becomes
  // "1e-05".
  const auto e_pos = sci.find('e');
  std::string mantissa = sci.substr(0, e_pos);
  const int exponent = std::stoi(sci.substr(e_pos + 1));
  if (exponent < -4 || exponent >= 6) {
    return fmt::format("{}e{}{:02}", mantissa, exponent < 0 ? '-' : '+', std::abs(exponent));
  }
  // The fixed form without a precision also keeps the shortest round-trip digits, so 123456.0
  // prints as "123456".
  res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  return std::string(buf, res.ptr);
}

std::string ValueToLogText(const Value& value) {
  switch (value.kind()) {
    case Kind::Nothing:
      return "<nil>";
    case Kind::Bool:
      return std::get<bool>(value) ? "true" : "false";
    case Kind::Integer:
      return std::to_string(std::get<int>(value));
    case Kind::Long:
      return std::to_string(std::get<std::int64_t>(value));
    case Kind::Double:
      return ShortestDouble(std::get<double>(value));
    case Kind::Text:
      return std::get<std::string>(value);
    case Kind::Bytes:
      return fmt::format("<{} bytes>", std::get<Bytes>(value).size());
    case Kind::DateTime:
      return std::get<DateTime>(value).ToSql();
  }
  return {};
}

}  // namespace ov::helper
