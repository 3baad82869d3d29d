// The store's date-times: stored as 'yyyyMMdd HH:mm:ss', read in every form SQL Server reads.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>

#include "helper/sql/store_api.h"

namespace ov::helper::store {
namespace {

// Counts days from 1970-01-01 (negative before it) on the Gregorian calendar, with a year that
// starts in March so the leap day falls last; for 1970-01-01, y becomes 1969, era 4, yoe 369, doy
// 306, doe 135080, and 4*146097+135080-719468 gives 0.
std::int64_t DaysFromCivil(int y, int m, int d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int yoe = static_cast<int>(y - era * 400);
  const int doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}
// Inverse of DaysFromCivil: fills only year, month and day of c from a day count since 1970-01-01;
// the time fields are left as they were.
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
// Seconds since 1970-01-01 00:00:00, negative for earlier instants; comparisons and hour, minute
// and second arithmetic all go through this one scale.
std::int64_t Seconds(const Civil& c) {
  return DaysFromCivil(c.y, c.m, c.d) * 86400 + c.hh * 3600 + c.mi * 60 + c.ss;
}
Civil FromSeconds(std::int64_t s) {
  Civil c;
  // Floor division, so a negative count still leaves a time of day in 0..86399: s = -1 gives days
  // -1 and rest 86399, that is 1969-12-31 23:59:59.
  std::int64_t days = s >= 0 ? s / 86400 : -((-s + 86399) / 86400);
  std::int64_t rest = s - days * 86400;
  CivilFromDays(days, c);
  c.hh = static_cast<int>(rest / 3600);
  c.mi = static_cast<int>(rest / 60 % 60);
  c.ss = static_cast<int>(rest % 60);
  return c;
}
// The range this code accepts and writes: years 1 to 9999, real calendar days (29 February only in
// leap years) and times up to 23:59:59.
bool Valid(const Civil& c) {
  return c.y >= 1 && c.y <= 9999 && c.m >= 1 && c.m <= 12 && c.d >= 1 &&
         c.d <= DaysInMonth(c.y, c.m) && c.hh >= 0 && c.hh < 24 && c.mi >= 0 && c.mi < 60 &&
         c.ss >= 0 && c.ss < 60;
}
// -25567, the day number of the base date that numeric day counts are relative to, and the Monday
// the weekday number counts from.
const std::int64_t kDay1900 = DaysFromCivil(1900, 1, 1);

// A cursor over a date text.
struct Reader {
  std::string_view s;
  std::size_t i = 0;
  // Reads exactly count digits; on failure i stays where it was.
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
    // Checks for a digit first, so a single-digit field followed by a separator is still accepted.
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
    // After the date only one space or a T may follow, then any further spaces.
    if (!Eat(' ') && !Eat('T')) return false;
    while (Eat(' ')) {
    }
    // The hour takes one or two digits, the minutes exactly two.
    if (!Small(c.hh) || !Eat(':') || !Digits(2, c.mi)) return false;
    if (Eat(':')) {
      if (!Digits(2, c.ss)) return false;
      // Fraction digits are skipped, not rounded: '10:00:00.999' reads as 10:00:00.
      if (Eat('.'))
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    Eat('Z');
    // Anything left after the time, other than one trailing Z, rejects the whole text.
    return AtEnd();
  }
};

// Only spaces are trimmed; a tab makes the text unreadable.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  return text;
}

// A text of digits other than yyyymmdd, or a decimal: what a number written to a date column
// becomes under the column's text affinity.
bool DaysOfText(std::string_view text, Civil& c) {
  text = TrimBlanks(text);
  // The 24-character limit keeps the copy within buf with its terminator.
  if (text.empty() || text.size() > 24) return false;
  // An optional leading minus, then digits and at most one point, with at least one digit:
  // '45000', '-1.25' and '.5' pass, '1e5' and '1.2.3' do not.
  std::size_t i = text[0] == '-' ? 1 : 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    if (text[i] >= '0' && text[i] <= '9')
      digits = true;
    else if (text[i] == '.' && !point)
      point = true;
    else
      return false;
  }
  if (!digits) return false;
  char buf[32];
  // strtod needs a terminated string, and the view is not one.
  std::snprintf(buf, sizeof buf, "%.*s", static_cast<int>(text.size()), text.data());
  return DateOfDays(std::strtod(buf, nullptr), c);
}

// The instant a stored value or a compared operand stands for.
bool Instant(std::string_view text, Civil& c) {
  const std::string_view t = TrimBlanks(text);
  // An eight-digit text is only ever yyyymmdd: '20240131' is 31 January 2024, never a count of
  // days, and an impossible one such as '20241399' is rejected rather than read as days.
  if (t.size() == 8 && t.find_first_not_of("0123456789") == std::string_view::npos)
    return ParseDate(t, c);
  // Any other text tries the date forms first, then a day count, so '45000' becomes 45000 days
  // after 01/01/1900.
  return ParseDate(t, c) || DaysOfText(t, c);
}

// ---- Functions ------------------------------------------------------------------------------

// The date argument; false (with the result set: NULL or an error) when there is none.
bool DateArg(sqlite3_context* ctx, sqlite3_value* v, Civil& c) {
  // Callers return at once on false, because the result is already set.
  if (IsNull(v)) {
    sqlite3_result_null(ctx);
    return false;
  }
  if (!DateOfValue(v, c)) {
    ResultError(ctx, kBadDate);
    return false;
  }
  return true;
}

void ResultClock(sqlite3_context* ctx, bool utc) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (utc)
    gmtime_r(&now, &tm);
  else
    localtime_r(&now, &tm);
  // Whole seconds only; the clock's sub-second part is dropped.
  Civil c{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
  ResultText(ctx, FormatDate(c));
}
void GetDate(sqlite3_context* ctx, int, sqlite3_value**) { ResultClock(ctx, false); }
void GetUtcDate(sqlite3_context* ctx, int, sqlite3_value**) { ResultClock(ctx, true); }
// The ERP's dbo.Fn_axhorasegundo(): the local time of day as HHMMSS, the form of the time
// slots' hora_desde and hora_hasta, so a text comparison orders it.
void HoraSegundo(sqlite3_context* ctx, int, sqlite3_value**) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  char texto[8];
  // For 09:05:07 this gives '090507'.
  std::snprintf(texto, sizeof texto, "%02d%02d%02d", tm.tm_hour, tm.tm_min, tm.tm_sec);
  ResultText(ctx, texto);
}

Civil AddMonths(Civil c, std::int64_t months) {
  // One month count lets the year carry both ways: 2024-01-31 plus 1 gives total 24289, year 2024,
  // month 2, and day 31 is clamped to 29.
  std::int64_t total = static_cast<std::int64_t>(c.y) * 12 + (c.m - 1) + months;
  // Floor division for negative totals, so the month stays in 1..12.
  c.y = static_cast<int>(total >= 0 ? total / 12 : -((-total + 11) / 12));
  c.m = static_cast<int>(total - static_cast<std::int64_t>(c.y) * 12) + 1;
  if (c.d > DaysInMonth(c.y, c.m)) c.d = DaysInMonth(c.y, c.m);
  return c;
}

constexpr const char* kOverflow = "Adding a value to a 'datetime' column caused an overflow.";

void DateAdd(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const std::string_view part = TextOf(argv[0]);
  // A NULL count or date gives NULL before the part is looked at, so an unknown part with a NULL
  // operand is not an error.
  if (IsNull(argv[1])) return sqlite3_result_null(ctx);
  Civil c;
  if (!DateArg(ctx, argv[2], c)) return;
  // The count is truncated toward zero: 1.9 days adds one day.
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
  // The result must stay within Valid's range, years 1 to 9999, or SQL Server's overflow message
  // is given.
  if (!Valid(r)) return ResultError(ctx, kOverflow);
  ResultText(ctx, FormatDate(r));
}

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  // Floor division: FloorDiv(-1, 7) is -1 where plain / gives 0, so instants before 1970 fall in
  // the right week, hour or minute.
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// Weeks start on Sunday (1970-01-01 was a Thursday).
std::int64_t SundayWeeks(std::int64_t days) { return FloorDiv(days + 4, 7); }

// Counts the boundaries of the part crossed between the two dates, as SQL Server does.
void DateDiff(sqlite3_context* ctx, int, sqlite3_value** argv) {
  const std::string_view part = TextOf(argv[0]);
  Civil a, b;
  // A NULL first date stops before the second is read; either NULL gives NULL.
  if (!DateArg(ctx, argv[1], a) || !DateArg(ctx, argv[2], b)) return;
  std::int64_t r;
  // Day numbers ignore the time, so day and week counts depend on the dates only.
  const std::int64_t da = DaysFromCivil(a.y, a.m, a.d), db = DaysFromCivil(b.y, b.m, b.d);
  // Only the named part and larger ones count: 2023-12-31 to 2024-01-01 gives 1 year, 10:59:59 to
  // 11:00:00 gives 1 hour; a second date before the first gives a negative count.
  if (part == "year")
    r = b.y - a.y;
  else if (part == "quarter")
    r = (b.y * 4 + (b.m - 1) / 3) - (a.y * 4 + (a.m - 1) / 3);
  else if (part == "month")
    r = (b.y * 12 + b.m) - (a.y * 12 + a.m);
  else if (part == "day" || part == "dayofyear" || part == "weekday")
    r = db - da;
  else if (part == "week")
    r = SundayWeeks(db) - SundayWeeks(da);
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
    // A NULL month offset gives NULL, while an absent one keeps the date's own month.
    if (IsNull(argv[1])) return sqlite3_result_null(ctx);
    add = sqlite3_value_int64(argv[1]);
  }
  // Starting from day 1 keeps AddMonths from clamping, and the last day is set afterwards:
  // 2024-01-15 with 1 gives 20240229 00:00:00.
  c.d = 1;
  c = AddMonths(c, add);
  c.d = DaysInMonth(c.y, c.m);
  c.hh = c.mi = c.ss = 0;
  if (!Valid(c)) return ResultError(ctx, kOverflow);
  ResultText(ctx, FormatDate(c));
}

// DATEPART's number for a part, with SQL Server's defaults (us_english: weeks and weekdays
// start on Sunday).
bool PartNumber(std::string_view part, const Civil& c, std::int64_t& out) {
  // Day number since 1970-01-01, used for day of year, week and weekday.
  const std::int64_t days = DaysFromCivil(c.y, c.m, c.d);
  if (part == "year")
    out = c.y;
  else if (part == "quarter")
    out = (c.m - 1) / 3 + 1;
  else if (part == "month")
    out = c.m;
  else if (part == "dayofyear")
    out = days - DaysFromCivil(c.y, 1, 1) + 1;
  else if (part == "day")
    out = c.d;
  else if (part == "week")
    out = SundayWeeks(days) - SundayWeeks(DaysFromCivil(c.y, 1, 1)) + 1;
  else if (part == "weekday")
    out = (days - kDay1900 + 1) % 7 + 1;  // 01/01/1900 was a Monday
  else if (part == "hour")
    out = c.hh;
  else if (part == "minute")
    out = c.mi;
  else if (part == "second")
    out = c.ss;
  else
    return false;
  return true;
}

void DatePart(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Civil c;
  if (!DateArg(ctx, argv[1], c)) return;
  std::int64_t n;
  // The date is read first, so a NULL date gives NULL even with an unknown part.
  if (!PartNumber(TextOf(argv[0]), c, n))
    return ResultError(ctx, "ov_datepart: unknown date part " + std::string(TextOf(argv[0])));
  sqlite3_result_int64(ctx, n);
}

void DateName(sqlite3_context* ctx, int, sqlite3_value** argv) {
  static constexpr const char* kMonths[] = {"January",   "February", "March",    "April",
                                            "May",       "June",     "July",     "August",
                                            "September", "October",  "November", "December"};
  static constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                          "Thursday", "Friday", "Saturday"};
  Civil c;
  if (!DateArg(ctx, argv[1], c)) return;
  const std::string_view part = TextOf(argv[0]);
  std::int64_t n;
  if (!PartNumber(part, c, n))
    return ResultError(ctx, "ov_datename: unknown date part " + std::string(part));
  // Only month and weekday have names, in English; every other part is its number as text.
  if (part == "month") return ResultText(ctx, kMonths[n - 1]);
  if (part == "weekday") return ResultText(ctx, kDays[n - 1]);
  ResultText(ctx, std::to_string(n));
}

// One function per Civil member, chosen at compile time by the member pointer; the table
// instantiates it for year, month and day.
template <int Civil::*Member>
void DatePartOf(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Civil c;
  if (!DateArg(ctx, argv[0], c)) return;
  sqlite3_result_int(ctx, c.*Member);
}

// What a date column keeps: the stored form of whatever was written to it.
void StoreDate(sqlite3_context* ctx, int, sqlite3_value** argv) {
  Civil c;
  // '2024-01-31' and 45000 both come back as text in the stored form, such as '20240131 00:00:00'.
  if (!DateArg(ctx, argv[0], c)) return;
  ResultText(ctx, FormatDate(c));
}
// True when a value written to a date column is not yet in the stored form.
void DateUnstored(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // NULL gives 0; any number, and any text not already in the 17-character stored form, gives 1.
  sqlite3_result_int(ctx, !IsNull(argv[0]) && (sqlite3_value_type(argv[0]) != SQLITE_TEXT ||
                                               !IsStoredDate(TextOf(argv[0]))));
}

// Each name with one argument count; ov_eomonth has one entry per count it accepts, and the
// entries with false in the last field are those that read the clock.
constexpr FunctionEntry kDateFunctions[] = {
    {"ov_getdate", 0, GetDate, false},
    {"ov_getutcdate", 0, GetUtcDate, false},
    {"ov_fn_axhorasegundo", 0, HoraSegundo, false},
    {"ov_dateadd", 3, DateAdd, true},
    {"ov_datediff", 3, DateDiff, true},
    {"ov_datepart", 2, DatePart, true},
    {"ov_datename", 2, DateName, true},
    {"ov_eomonth", 1, EoMonth, true},
    {"ov_eomonth", 2, EoMonth, true},
    {"ov_year", 1, DatePartOf<&Civil::y>, true},
    {"ov_month", 1, DatePartOf<&Civil::m>, true},
    {"ov_day", 1, DatePartOf<&Civil::d>, true},
    {"ov_store_date", 1, StoreDate, true},
    {"ov_date_unstored", 1, DateUnstored, true},
};

}  // namespace

bool ParseDate(std::string_view text, Civil& c, int style) {
  text = TrimBlanks(text);
  c = Civil{};
  if (text.empty()) return true;  // SQL Server reads '' as 01/01/1900
  Reader r{text};
  bool ok;
  // These styles are day and month of one or two digits with a four-digit year; only 101 puts the
  // month first, so '1/31/2024' reads as 31 January in style 101.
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
  // Time and calendar checks apply to every form; an impossible date such as '20230229' fails
  // here.
  return ok && r.Time(c) && Valid(c);
}

bool DateOfDays(double days, Civil& c) {
  // Bounds on the day count keep the seconds arithmetic within int64; Valid then applies the year
  // range.
  if (!std::isfinite(days) || days < -700000 || days > 3000000) return false;
  const double whole = std::floor(days);
  // The fraction is a part of a day rounded to the nearest second: -0.25 gives whole -1 plus 0.75
  // of a day, that is 1899-12-31 18:00:00.
  const auto seconds = static_cast<std::int64_t>(std::llround((days - whole) * 86400));
  c = FromSeconds((kDay1900 + static_cast<std::int64_t>(whole)) * 86400 + seconds);
  return Valid(c);
}

// Inverse of DateOfDays for whole seconds: 1900-01-02 12:00:00 gives 1.5.
double DaysOf(const Civil& c) {
  return static_cast<double>(DaysFromCivil(c.y, c.m, c.d) - kDay1900) +
         (c.hh * 3600 + c.mi * 60 + c.ss) / 86400.0;
}

bool DateOfValue(sqlite3_value* v, Civil& c) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
    case SQLITE_FLOAT:
      // Numbers are day counts from 01/01/1900, fraction included.
      return DateOfDays(sqlite3_value_double(v), c);
    case SQLITE_TEXT:
      return Instant(TextOf(v), c);
    // Blobs and NULL are not dates.
    default:
      return false;
  }
}

std::string FormatDate(const Civil& c) {
  // Large enough for any int values, so even a Civil outside the valid range is never cut short.
  char buf[96];
  std::snprintf(buf, sizeof buf, "%04d%02d%02d %02d:%02d:%02d", c.y, c.m, c.d, c.hh, c.mi, c.ss);
  return buf;
}

bool IsStoredDate(std::string_view text) {
  Civil c;
  // The shape checks reject other forms before ParseDate runs; ParseDate then rejects impossible
  // dates with the right shape.
  return text.size() == 17 && text[8] == ' ' && text[11] == ':' && text[14] == ':' &&
         ParseDate(text, c);
}

// CONVERT's style numbers; false for any style not listed, with out left unchanged.
bool DateByStyle(const Civil& c, int style, std::string& out) {
  char buf[96];
  switch (style) {
    case 103:
      std::snprintf(buf, sizeof buf, "%02d/%02d/%04d", c.d, c.m, c.y);
      break;
    // Styles 3 and 12 keep only the last two digits of the year.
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
      // No milliseconds are kept, so this style always shows .000.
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

// Instants in order; a text that is no date sorts after every date, by its bytes.
int CompareDates(void*, int len_a, const void* a, int len_b, const void* b) {
  const std::string_view ta(static_cast<const char*>(a), static_cast<std::size_t>(len_a));
  const std::string_view tb(static_cast<const char*>(b), static_cast<std::size_t>(len_b));
  // In the stored form byte order is time order, so two stored values compare without parsing.
  if (IsStoredDate(ta) && IsStoredDate(tb)) return ta.compare(tb) < 0 ? -1 : ta == tb ? 0 : 1;
  Civil ca, cb;
  const bool da = Instant(ta, ca), db = Instant(tb, cb);
  if (da && db) {
    const std::int64_t sa = Seconds(ca), sb = Seconds(cb);
    return sa < sb ? -1 : sa > sb ? 1 : 0;
  }
  // A readable date sorts before any text that is not one.
  if (da != db) return da ? -1 : 1;
  // Only two unreadable texts get here; the comparison is narrowed to -1, 0 or 1.
  const int r = ta.compare(tb);
  return r < 0 ? -1 : r > 0 ? 1 : 0;
}

FunctionTable DateFunctions() { return {kDateFunctions, std::size(kDateFunctions)}; }

}  // namespace ov::helper::store
