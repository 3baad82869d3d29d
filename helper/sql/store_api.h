// Inside the store's functions: the SQLite API they call and the small helpers they share.
// Built twice: into the helper library (SQLite called directly) and, with OV_SQLITE_LOADABLE,
// into the loadable module, where every SQLite call goes through the loader's routine table.
#pragma once

#ifdef OV_SQLITE_LOADABLE
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT3
#else
#include <sqlite3.h>
#endif

#include <cstdint>
#include <string>
#include <string_view>

namespace ov::helper::store {

using Function = void (*)(sqlite3_context*, int, sqlite3_value**);

// One function the store registers; argc -1 takes any number of arguments.
struct FunctionEntry {
  const char* name;
  int argc;
  Function fn;
  bool deterministic;
};

inline void ResultText(sqlite3_context* ctx, std::string_view s) {
  sqlite3_result_text(ctx, s.data(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
}
inline void ResultError(sqlite3_context* ctx, const std::string& s) {
  sqlite3_result_error(ctx, s.data(), static_cast<int>(s.size()));
}
inline std::string_view TextOf(sqlite3_value* v) {
  const auto* p = reinterpret_cast<const char*>(sqlite3_value_text(v));
  return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_value_bytes(v)))
           : std::string_view();
}
inline bool IsNull(sqlite3_value* v) { return sqlite3_value_type(v) == SQLITE_NULL; }

// ---- Dates (store_dates.cpp) ----------------------------------------------------------------

struct Civil {
  int y = 1900, m = 1, d = 1, hh = 0, mi = 0, ss = 0;
};

// Reads a date-time as SQL Server reads a text for one: yyyyMMdd, yyyy-MM-dd, each with an
// optional time ([ |T]HH:mm[:ss[.fff]]), an empty text (01/01/1900) and, by CONVERT style,
// dd/mm/yyyy (103), mm/dd/yyyy (101), dd.mm.yyyy (104), dd-mm-yyyy (105).
bool ParseDate(std::string_view text, Civil& c, int style = 0);
// A value as a date-time: a text as above; a number counts days from 01/01/1900, as SQL
// Server converts an int or float to datetime.
bool DateOfValue(sqlite3_value* v, Civil& c);
// A number as a date-time: days (and fractions of a day) from 01/01/1900.
bool DateOfDays(double days, Civil& c);
double DaysOf(const Civil& c);
std::string FormatDate(const Civil& c);  // yyyyMMdd HH:mm:ss, the stored form
bool IsStoredDate(std::string_view text);
bool DateByStyle(const Civil& c, int style, std::string& out);

inline constexpr const char* kBadDate =
    "Conversion failed when converting date and/or time from character string.";

// ---- Texts (store_texts.cpp) ----------------------------------------------------------------

std::size_t CodePoints(std::string_view s);
// The first `count` characters of a UTF-8 text.
std::string_view CutChars(std::string_view s, std::size_t count);
// The text SQL Server makes of a value when it converts it to varchar.
std::string TextOfValue(sqlite3_value* v);

// ---- Numbers (store_numbers.cpp) ------------------------------------------------------------

// Rounds (half away from zero) or truncates at `digits` decimals on the value's 15
// significant decimal digits, so binary representation error does not leak.
double DecimalAdjust(double x, int digits, bool truncate);
// A double as text: up to 15 significant digits, never in exponent form.
std::string NumberText(double x);
// A number from a value: numbers as they are, numeric texts (blanks around allowed) read.
bool NumberArg(sqlite3_value* v, double& out, bool& is_int, std::int64_t& int_out);

// ---- The tables each unit registers ----------------------------------------------------------

struct FunctionTable {
  const FunctionEntry* entries;
  std::size_t size;
};
FunctionTable DateFunctions();
FunctionTable TextFunctions();
FunctionTable NumberFunctions();
FunctionTable ConvertFunctions();
FunctionTable CounterFunctions();

// The collations (store_texts.cpp, store_dates.cpp).
int CompareText(void*, int len_a, const void* a, int len_b, const void* b);
int CompareDates(void*, int len_a, const void* a, int len_b, const void* b);

}  // namespace ov::helper::store
