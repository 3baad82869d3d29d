// The report values: an OLE-style variant with the conversions and formats of the report units.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ov::report {

// Raised when a value cannot be read as the kind asked for (null, or a text that is no number).
class ConversionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// VARIANT type codes, so code that decides by kind reads like the standard it mirrors.
enum class VarType : std::uint16_t {
  Empty = 0,
  Null = 1,
  SmallInt = 2,
  Integer = 3,
  Single = 4,
  Double = 5,
  Currency = 6,
  Date = 7,
  String = 8,
  Boolean = 11,
  ShortInt = 16,
  Byte = 17,
  Word = 18,
  LongWord = 19,
  Int64 = 20,
};

// Dates are OLE dates: days since 1899-12-30, time as the fraction of a day.
class Variant {
 public:
  Variant() = default;
  static Variant Null() { return Variant(VarType::Null); }
  static Variant Int(std::int64_t v, VarType vt = VarType::Integer);
  static Variant Float(double v, VarType vt = VarType::Double);
  static Variant Currency(double v);
  static Variant Date(double ole_date);
  static Variant Bool(bool v);
  static Variant Str(std::string v);

  VarType type() const { return vt_; }
  bool IsEmpty() const { return vt_ == VarType::Empty; }
  bool IsNull() const { return vt_ == VarType::Null; }
  bool IsString() const { return vt_ == VarType::String; }
  bool IsNumeric() const;  // integer kinds, floats and currency
  bool IsIntegral() const;
  bool IsDate() const { return vt_ == VarType::Date; }
  bool IsBool() const { return vt_ == VarType::Boolean; }

  // Conversions as the platform's variant rules give them; raise ConversionError.
  std::string ToString() const;
  double ToFloat() const;
  std::int64_t ToInt() const;
  double ToDate() const;
  bool ToBool() const;

  // The raw text of a string variant (empty for others).
  const std::string& str() const { return s_; }

 private:
  explicit Variant(VarType vt) : vt_(vt) {}
  VarType vt_ = VarType::Empty;
  std::int64_t i_ = 0;
  double d_ = 0;
  std::string s_;
};

// The process's regional settings: the reports are Argentine, so decimal comma and Spanish names
// written with a capital first letter.
struct Regional {
  char decimal_separator = ',';
  char thousand_separator = '.';
  const char* short_months[12];
  const char* long_months[12];
  const char* short_days[7];  // from Sunday
  const char* long_days[7];
};
const Regional& RegionalSettings();

// General float text: up to 15 significant digits, exponent form as 1E20 / 1.5E-5.
std::string FloatToStr(double value, char decimal_separator);
// Reads a number from text; both '.' and the regional separator are accepted as the decimal
// point. False when the text is no number.
bool TryStrToFloat(std::string_view text, double* out);

// Formats of the report language (the same letters as the report designer's engine).
std::string FormatFloat(std::string_view format, double value);
std::string FormatDateTime(std::string_view format, double ole_date);

// OLE date from civil parts and back; false when outside years 1 to 9999.
double EncodeDateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);
bool DecodeDateTime(double ole_date, int* year, int* month, int* day, int* hour, int* minute,
                    int* second, int* day_of_week = nullptr);
// Reads dd/mm/yyyy [hh:nn[:ss]] and the stored forms yyyyMMdd HH:mm:ss, yyyy-MM-dd[ HH:mm:ss].
bool TryStrToDateTime(std::string_view text, double* out);

// A to Z folded to a to z and nothing else: the names of the report units compare this way.
bool SameNameAscii(std::string_view a, std::string_view b);
std::string UpperAscii(std::string_view text);

}  // namespace ov::report
