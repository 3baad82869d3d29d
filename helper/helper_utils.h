// Shared conversions: request dates, tolerant number reading, money cuts, fixed-width fields,
// due dates, CUIT and modulus-10 check digits, and small text checks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "helper/sql/value.h"

namespace ov::helper {

// How CutDecimals drops the digits past the kept decimals.
enum class Rounding {
  kTruncate,          // toward zero
  kFloor,             // toward minus infinity
  kCeil,              // toward plus infinity
  kHalfAwayFromZero,  // nearest, a half away from zero
  kHalfEven,          // nearest, a half to the even digit
};

// The one money cut of the system: rounds or truncates the decimal number that the double
// stands for (read to 15 significant digits), so binary representation error never moves a
// digit: CutDecimals(0.29, 2, kTruncate) is 0.29 where floor(0.29 * 100) / 100 gives 0.28, and
// CutDecimals(1.005, 2, kHalfAwayFromZero) is 1.01. Decimals are clamped to 0..15.
double CutDecimals(double value, int decimals, Rounding how);

// The date-time of request and reply records; its JSON form is "dd/MM/yyyy HH:mm:ss".
class JsonOVDate {
 public:
  JsonOVDate() = default;
  explicit JsonOVDate(DateTime time) : time_(time) {}

  // Reads the JSON text forms; false when the text is none of them.
  static bool FromText(std::string_view raw, JsonOVDate* out);

  // Pattern tokens: yyyy, MM, dd, HH, mm, ss; anything else is copied.
  std::string Format(std::string_view pattern) const;
  DateTime AsTime() const { return time_; }
  std::string AsTimeSQL() const { return time_.ToSql(); }
  std::string AsDateSQL() const { return Format("yyyyMMdd"); }

  friend bool operator==(const JsonOVDate&, const JsonOVDate&) = default;

 private:
  DateTime time_;
};

// A value that is not one of the text forms (null included) fails the whole record's decoding.
void to_json(nlohmann::json& j, const JsonOVDate& date);
void from_json(const nlohmann::json& j, JsonOVDate& date);

// Blanks removed, read as a decimal integer with an optional sign; 0 when it is not one;
// clamped to the 64-bit range.
std::int64_t IntNum(std::string_view text);
// Blanks removed, read as a decimal number with a point (exponent accepted); 0 otherwise.
double GetNum(std::string_view text);
// Commas read as the decimal point, then GetNum.
double StrToFloat(std::string_view text);
std::string IntToStr(std::int64_t value);
// Shortest text that reads back as the same number (exponent form below 1e-4 and from 1e6).
std::string FloatToStr(double value);
// Exactly that many decimals, point separator, no grouping; cut by CutDecimals with halves away
// from zero, so it prints what RedondeoTango keeps (2.675 -> "2.68").
std::string FormatoMonedaEx(int decimals, double value);
// Exactly `width` characters for fixed-width files: trimmed, cut (never inside a character),
// padded with blanks on the right.
std::string FormatStrLine(std::string_view text, int width);
// The amount with two implied decimals, zero-padded on the left to the width (a minus sign
// stays after the zeros). Throws std::length_error when the digits do not fit.
std::string GetNumTXT(int width, double amount);
// Rounded to that many decimals, halves away from zero.
double RedondeoTango(int decimals, double value);

int DaysInAMonth(int year, int month);
// The month of the date plus `months`; day by mode: 0 the month's last day, 2 the given day
// capped at the month's length (0 or less gives 1), any other mode the 1st. At 00:00:00.
JsonOVDate FechaVencimiento(const JsonOVDate& date, int months, int mode, int day);
// Today's local calendar date at 00:00:00.
DateTime GetCurrentDate();
// dd/MM/yyyy[ HH:mm[:ss]]; the zero date-time and a log line when it does not read.
DateTime StrToDateTime(std::string_view text);
// The text read with a pattern of the Format tokens; the zero date-time and a log line when it
// does not read.
DateTime GetDate(std::string_view pattern, std::string_view text);
// A workbook cell's date: a serial day number above 0, else dd/MM/yyyy[ HH:mm[:ss]];
// 01/01/1900 00:00:00 when it is neither.
DateTime GetExcelTime(std::string_view text);

std::int64_t CuitToInt(std::string_view text);
bool ValidaCUIT(std::string_view text);
std::string CalculoDigitoVerificadorMod10(std::string_view digits);
std::string GetPhoneNumberValid(std::string_view text);
bool EsEmailValido(std::string_view text);
// "01, 02,03" -> "'01','02','03'" (quotes inside items doubled) for an SQL in list.
std::string QuotedLista(std::string_view text);
// The document number of the text read from an identity card's barcode; the empty text when
// the text is empty or too short for its layout.
std::string QRDocumento(std::string_view text);

// UTF-8 helpers for fixed widths.
std::size_t Utf8Length(std::string_view text);
// The first `count` characters (the whole text when it is shorter).
std::string_view Utf8Prefix(std::string_view text, std::size_t count);

}  // namespace ov::helper
