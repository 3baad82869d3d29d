// Values of a read column or of a column to write, with the kinds the data layer knows.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ov::helper {

using Bytes = std::vector<std::uint8_t>;

// A wall-clock date-time without zone, to the second. The zero value is 0001-01-01 00:00:00.
class DateTime {
 public:
  DateTime() : tp_(ZeroPoint()) {}
  explicit DateTime(std::chrono::sys_seconds tp) : tp_(tp) {}
  static DateTime FromCivil(int year, int month, int day, int hour = 0, int minute = 0,
                            int second = 0);
  // The current wall clock of the service's local time zone.
  static DateTime Now();
  // Reads "yyyyMMdd HH:mm:ss", "yyyy-MM-dd HH:mm:ss[.fff]", "yyyy-MM-ddTHH:mm:ss" and
  // "yyyy-MM-dd"; false when the text is none of them.
  static bool Parse(std::string_view text, DateTime* out);

  std::chrono::sys_seconds time_point() const { return tp_; }
  bool IsZero() const { return tp_ == ZeroPoint(); }
  int Year() const;
  int Month() const;
  int Day() const;
  int Hour() const;
  int Minute() const;
  int Second() const;

  // yyyyMMdd HH:mm:ss: the form bound to SQL and stored by the embedded store.
  std::string ToSql() const;
  static constexpr std::size_t kSqlSize = 17;
  // ToSql's text written over the kSqlSize bytes at `out`; false, and nothing written, for a
  // year of other than four digits.
  bool WriteSql(char* out) const;
  // dd/MM/yyyy HH:mm:ss.
  std::string ToDmy() const;
  // RFC 3339 as UTC ("2024-03-05T14:07:09Z").
  std::string ToRfc3339() const;

  friend bool operator==(const DateTime&, const DateTime&) = default;
  friend auto operator<=>(const DateTime&, const DateTime&) = default;

 private:
  static std::chrono::sys_seconds ZeroPoint();
  std::chrono::sys_seconds tp_;
};

// The kinds, in variant order: nothing, truth value, integer as callers store it, long integer
// as the readers store it, double, text, bytes, date-time.
enum class Kind { Nothing, Bool, Integer, Long, Double, Text, Bytes, DateTime };

using ValueVariant =
    std::variant<std::monostate, bool, int, std::int64_t, double, std::string, Bytes, DateTime>;

struct Value : ValueVariant {
  using ValueVariant::ValueVariant;
  Value() = default;
  Value(const char* text) : ValueVariant(std::string(text)) {}       // NOLINT: implicit by design
  Value(std::string_view text) : ValueVariant(std::string(text)) {}  // NOLINT

  Kind kind() const { return static_cast<Kind>(index()); }
  bool IsNothing() const { return kind() == Kind::Nothing; }
  const ValueVariant& variant() const { return *this; }
};

// The SQL Server type of a declared or reported column type in upper case: its first word, without
// arguments ("decimal real(18,2)" and "int identity" give DECIMAL and INT).
std::string BaseTypeName(std::string_view type_name);
// The kind a column of the given SQL Server type name is read as (case ignored; parameters such
// as "(18,2)" ignored). Types outside the known list read as text with an empty value.
Kind KindForTypeName(std::string_view type_name);
// True when the type name is outside the list whose values are converted (TINYINT, DATE, ...).
bool IsUnconvertedTypeName(std::string_view type_name);

// The shortest text that reads back as the same double: plain from 1e-4 up to 1e6, else
// exponent form with at least two exponent digits (1.234567e+06).
std::string ShortestDouble(double value);

// A value in words for logs: texts as they are, numbers in decimal, dates as yyyyMMdd HH:mm:ss.
std::string ValueToLogText(const Value& value);

}  // namespace ov::helper
