/*
 * Table-driven checks for the numeric and date helpers. CutDecimals must apply each rounding mode
 * to the decimal value meant, not to its binary approximation. Further tests cover money texts,
 * tolerant number readers, JsonOVDate text forms, due dates, date readers, check digits and small
 * text validations.
 */
#include "helper/helper_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ov::helper {
namespace {

// A short alias so cases compare dates as dd/MM/yyyy HH:mm:ss text.
std::string Dmy(const DateTime& t) { return t.ToDmy(); }

TEST(CutDecimals, IgnoresBinaryRepresentationError) {
  const struct {
    double in;
    int decimals;
    Rounding how;
    double out;
  } cases[] = {
      // floor(0.29 * 100) is 28: the cut must see 0.29.
      {0.29, 2, Rounding::kTruncate, 0.29},
      {0.29, 2, Rounding::kFloor, 0.29},
      {0.57, 2, Rounding::kTruncate, 0.57},
      {1.15, 1, Rounding::kTruncate, 1.1},
      {1.15, 1, Rounding::kHalfAwayFromZero, 1.2},
      {1.005, 2, Rounding::kHalfAwayFromZero, 1.01},
      {2.675, 2, Rounding::kHalfAwayFromZero, 2.68},
      {1.0049999, 2, Rounding::kHalfAwayFromZero, 1.0},
      {2.5, 0, Rounding::kHalfAwayFromZero, 3},
      {-2.5, 0, Rounding::kHalfAwayFromZero, -3},
      {2.5, 0, Rounding::kHalfEven, 2},
      {3.5, 0, Rounding::kHalfEven, 4},
      {0.125, 2, Rounding::kHalfEven, 0.12},
      {0.1251, 2, Rounding::kHalfEven, 0.13},
      {-0.291, 2, Rounding::kTruncate, -0.29},
      {-0.291, 2, Rounding::kFloor, -0.3},
      {0.291, 2, Rounding::kCeil, 0.3},
      {0.0004, 2, Rounding::kCeil, 0.01},
      {0.0004, 2, Rounding::kHalfAwayFromZero, 0},
      {0.005, 2, Rounding::kHalfAwayFromZero, 0.01},
      {9.999, 2, Rounding::kHalfAwayFromZero, 10},
      {99999.995, 2, Rounding::kHalfAwayFromZero, 100000},
      {123456789.12345, 3, Rounding::kTruncate, 123456789.123},
      {1e20, 2, Rounding::kTruncate, 1e20},
      {12.3, 2, Rounding::kTruncate, 12.3},
      {0, 2, Rounding::kCeil, 0},
      // Error left by arithmetic, not only by reading a literal.
      {4.35 * 100, 0, Rounding::kTruncate, 435},
      {1.15 * 3, 1, Rounding::kHalfAwayFromZero, 3.5},
      {0.1 * 3, 1, Rounding::kFloor, 0.3},
      {-4.35 * 100, 0, Rounding::kCeil, -435},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CutDecimals(c.in, c.decimals, c.how), c.out)
        << c.in << " at " << c.decimals << " mode " << static_cast<int>(c.how);
}

// All 1001 amounts from 0.00 to 10.00 must pass through truncation and floor unchanged. Adding
// 0.001 must still truncate back to the same amount. NaN stays NaN and infinity passes through.
TEST(CutDecimals, TruncatesEveryCentFromZeroToTenExactly) {
  // Every amount with two decimals must survive a two-decimal truncation unchanged.
  for (int cents = 0; cents <= 1000; ++cents) {
    const double v = cents / 100.0;
    ASSERT_EQ(CutDecimals(v, 2, Rounding::kTruncate), v) << v;
    ASSERT_EQ(CutDecimals(v, 2, Rounding::kFloor), v) << v;
    ASSERT_EQ(CutDecimals(v + 0.001, 2, Rounding::kTruncate), v) << v;
  }
  EXPECT_TRUE(std::isnan(CutDecimals(std::nan(""), 2, Rounding::kTruncate)));
  EXPECT_EQ(CutDecimals(std::numeric_limits<double>::infinity(), 2, Rounding::kFloor),
            std::numeric_limits<double>::infinity());
}

// The decimals come first and the value second. Halves round away from zero, so -2.5 gives -3, and
// 0.1 + 0.2 lands on exactly 0.3.
TEST(RedondeoTango, RoundsHalvesAwayFromZero) {
  EXPECT_EQ(RedondeoTango(2, 1.005), 1.01);
  EXPECT_EQ(RedondeoTango(0, 0.5), 1);
  EXPECT_EQ(RedondeoTango(2, 2.675), 2.68);
  EXPECT_EQ(RedondeoTango(0, -2.5), -3);
  EXPECT_EQ(RedondeoTango(2, 0.1 + 0.2), 0.3);
}

// Accepted forms are dd/MM/yyyy with an optional HH:mm or HH:mm:ss, and a one-digit hour is
// allowed. The escaped slashes are JSON escapes, removed by the parser. An empty string reads as
// 01/01/1900. Single-digit day or month, 31 February, hour 24, null and a bare number all throw.
TEST(JsonOVDate, ReadsItsTextFormsAndRefusesOthers) {
  const struct {
    const char* json;
    const char* dmy;  // nullptr: must fail
  } cases[] = {
      {R"("05/03/2024")", "05/03/2024 00:00:00"},
      {R"("05/03/2024 14:07")", "05/03/2024 14:07:00"},
      {R"("05/03/2024 14:07:09")", "05/03/2024 14:07:09"},
      {R"("05\/03\/2024 14:07:09")", "05/03/2024 14:07:09"},
      {R"("05/03/2024 9:07:00")", "05/03/2024 09:07:00"},
      {R"("")", "01/01/1900 00:00:00"},
      {R"("5/3/2024")", nullptr},
      {R"("31/02/2024")", nullptr},
      {R"("05/03/2024 24:00:00")", nullptr},
      {"null", nullptr},
      {"20240305", nullptr},
  };
  for (const auto& c : cases) {
    const auto j = nlohmann::json::parse(c.json);
    if (c.dmy) {
      EXPECT_EQ(j.get<JsonOVDate>().AsTime().ToDmy(), c.dmy) << c.json;
    } else {
      EXPECT_THROW(j.get<JsonOVDate>(), std::exception) << c.json;
    }
  }
}

// Writing gives dd/MM/yyyy HH:mm:ss, reading it back gives an equal value, and the SQL forms are
// yyyyMMdd. A default-built JsonOVDate holds the zero time.
TEST(JsonOVDate, WritesAndReadsBackAndFormats) {
  const JsonOVDate d(DateTime::FromCivil(2024, 3, 5, 14, 7, 9));
  const nlohmann::json j = d;
  EXPECT_EQ(j.dump(), R"("05/03/2024 14:07:09")");
  EXPECT_EQ(j.get<JsonOVDate>(), d);
  EXPECT_EQ(d.AsTimeSQL(), "20240305 14:07:09");
  EXPECT_EQ(d.AsDateSQL(), "20240305");
  EXPECT_EQ(d.Format("ddMMyyyy HH.mm.ss"), "05032024 14.07.09");
  EXPECT_TRUE(JsonOVDate().AsTime().IsZero());
}

// IntNum drops spaces and signs but refuses a decimal point, and it saturates at the int64 limits.
// GetNum refuses a comma, inf, nan, hex, overflow and a lone dot. StrToFloat reads a comma as the
// decimal mark, yet answers 0 when a dot also appears.
TEST(NumberReaders, AreTolerant) {
  EXPECT_EQ(IntNum("1 234"), 1234);
  EXPECT_EQ(IntNum("12.5"), 0);
  EXPECT_EQ(IntNum("-42"), -42);
  EXPECT_EQ(IntNum("+7"), 7);
  EXPECT_EQ(IntNum(""), 0);
  EXPECT_EQ(IntNum("abc"), 0);
  EXPECT_EQ(IntNum("99999999999999999999"), std::numeric_limits<std::int64_t>::max());
  EXPECT_EQ(IntNum("-99999999999999999999"), std::numeric_limits<std::int64_t>::min());
  EXPECT_EQ(GetNum("1 234,5"), 0);
  EXPECT_EQ(StrToFloat("1 234,5"), 1234.5);
  EXPECT_EQ(StrToFloat("1.234,5"), 0);
  EXPECT_EQ(GetNum(" 12.5 "), 12.5);
  EXPECT_EQ(GetNum("1e3"), 1000);
  EXPECT_EQ(GetNum("-.5"), -0.5);
  EXPECT_EQ(GetNum("inf"), 0);
  EXPECT_EQ(GetNum("nan"), 0);
  EXPECT_EQ(GetNum("0x10"), 0);
  EXPECT_EQ(GetNum("1e999"), 0);
  EXPECT_EQ(GetNum("."), 0);
}

// FormatoMonedaEx rounds halves away from zero, so -0.001 prints "0.00" with no minus sign.
// GetNumTXT writes value×100 as digits padded with zeros on the left, and the minus sign sits
// after the padding. When the digits do not fit the width it throws length_error.
TEST(NumberTexts, FixedDecimalsAndFixedWidths) {
  EXPECT_EQ(FormatoMonedaEx(2, 1234.5), "1234.50");
  EXPECT_EQ(FormatoMonedaEx(2, -0.001), "0.00");
  EXPECT_EQ(FormatoMonedaEx(2, -3.456), "-3.46");
  EXPECT_EQ(FormatoMonedaEx(0, 2.5), "3");
  EXPECT_EQ(FormatoMonedaEx(2, 2.675), "2.68");
  EXPECT_EQ(FormatoMonedaEx(2, 12.345), "12.35");
  EXPECT_EQ(FormatoMonedaEx(2, RedondeoTango(2, 1.005)), FormatoMonedaEx(2, 1.005));
  EXPECT_EQ(FormatoMonedaEx(2, 1e6), "1000000.00");
  EXPECT_EQ(GetNumTXT(10, 12.5), "0000001250");
  EXPECT_EQ(GetNumTXT(10, -12.5), "00000-1250");
  EXPECT_EQ(GetNumTXT(4, 12.5), "1250");
  EXPECT_EQ(GetNumTXT(6, 0.29), "000029");
  EXPECT_THROW(GetNumTXT(3, 12.5), std::length_error);
  EXPECT_EQ(FloatToStr(1500000), "1.5e+06");
  EXPECT_EQ(FloatToStr(0.1), "0.1");
  EXPECT_EQ(IntToStr(-5), "-5");
}

// The text is cut to width, then leading spaces are trimmed, then it is padded. For example "
// abcdef" at 4 cuts to "  ab", trims to "ab" and pads to "ab  ". Widths count characters, not
// bytes.
TEST(FormatStrLine, TrimsCutsAndPadsByCharacters) {
  const struct {
    const char* in;
    int width;
    const char* out;
  } cases[] = {
      {"abc", 5, "abc  "},
      {"abcdef", 3, "abc"},
      {"  abcdef", 4, "ab  "},
      {" x ", 3, "x  "},
      {"", 2, "  "},
      {"abc", 0, ""},
      // Never split a character: "ñ" is two bytes but one column.
      {"pañales", 3, "pañ"},
      {"ñandú", 7, "ñandú  "},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatStrLine(c.in, c.width), c.out) << c.in;
}

// Starting from 15/01/2024, mode 0 gives the last day of the target month: Feb 2024 gives 29, +11
// months gives 31/12 and +12 gives 31/01/2025. Mode 2 caps the day at the month's length, so 31
// gives 29/02. Mode 2 with day 0, mode 1, and the unrecognized mode 7 all give day 1. The time is
// always dropped.
TEST(FechaVencimiento, ChoosesTheDayByMode) {
  const JsonOVDate jan15(DateTime::FromCivil(2024, 1, 15, 10, 30));
  const struct {
    int months, mode, day;
    const char* out;
  } cases[] = {
      {1, 0, 0, "29/02/2024 00:00:00"},  {1, 2, 31, "29/02/2024 00:00:00"},
      {1, 2, 0, "01/02/2024 00:00:00"},  {1, 1, 20, "01/02/2024 00:00:00"},
      {11, 0, 0, "31/12/2024 00:00:00"}, {12, 0, 0, "31/01/2025 00:00:00"},
      {25, 2, 10, "10/02/2026 00:00:00"}, {1, 7, 9, "01/02/2024 00:00:00"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(Dmy(FechaVencimiento(jan15, c.months, c.mode, c.day).AsTime()), c.out)
        << c.months << "/" << c.mode << "/" << c.day;
  EXPECT_EQ(DaysInAMonth(2023, 2), 28);
  EXPECT_EQ(DaysInAMonth(2000, 2), 29);
}

// StrToDateTime reads only dd/MM/yyyy forms, and ISO text gives zero. GetDate needs text of the
// pattern's exact length and a real date. GetExcelTime reads serial 45000 as 15/03/2023 with .5 as
// noon, and also reads dd/MM/yyyy. Text it cannot read, or a negative serial, gives 01/01/1900.
TEST(DateReaders, ReadTheirFormsAndFallBack) {
  EXPECT_EQ(Dmy(StrToDateTime("05/03/2024")), "05/03/2024 00:00:00");
  EXPECT_EQ(Dmy(StrToDateTime("05/03/2024 14:07")), "05/03/2024 14:07:00");
  EXPECT_TRUE(StrToDateTime("").IsZero());
  EXPECT_TRUE(StrToDateTime("2024-03-05").IsZero());
  EXPECT_EQ(Dmy(GetDate("yyyyMMdd", "20240305")), "05/03/2024 00:00:00");
  EXPECT_EQ(Dmy(GetDate("ddMMyyyy", "05032024")), "05/03/2024 00:00:00");
  EXPECT_EQ(Dmy(GetDate("dd/MM/yyyy HH:mm:ss", "05/03/2024 14:07:09")), "05/03/2024 14:07:09");
  EXPECT_TRUE(GetDate("yyyyMMdd", "2024030").IsZero());
  EXPECT_TRUE(GetDate("yyyyMMdd", "20240230").IsZero());
  EXPECT_TRUE(GetDate("yyyyMMdd", "202403051").IsZero());
  EXPECT_EQ(Dmy(GetExcelTime("45000")), "15/03/2023 00:00:00");
  EXPECT_EQ(Dmy(GetExcelTime("45000.5")), "15/03/2023 12:00:00");
  EXPECT_EQ(Dmy(GetExcelTime("15/03/2023")), "15/03/2023 00:00:00");
  EXPECT_EQ(Dmy(GetExcelTime("hola")), "01/01/1900 00:00:00");
  EXPECT_EQ(Dmy(GetExcelTime("-3")), "01/01/1900 00:00:00");
  const DateTime today = GetCurrentDate();
  EXPECT_EQ(today.Hour() + today.Minute() + today.Second(), 0);
  EXPECT_EQ(today.Day(), DateTime::Now().Day());
}

// ValidaCUIT takes the number with or without dashes but needs 11 digits. In the mod-10 check a
// letter still takes a position with value 0. So for "1A2" the 2 gets weight 5: 1 + 10 = 11,
// halved to 5, giving "5".
TEST(CheckDigits, CuitAndModulus10) {
  EXPECT_TRUE(ValidaCUIT("20-12345678-6"));
  EXPECT_TRUE(ValidaCUIT("20123456786"));
  EXPECT_FALSE(ValidaCUIT("20-12345678-5"));
  EXPECT_FALSE(ValidaCUIT("2012345678"));
  EXPECT_FALSE(ValidaCUIT(""));
  EXPECT_FALSE(ValidaCUIT("02-12345678-6"));  // leading zeros vanish: 10 digits left
  EXPECT_EQ(CuitToInt("20-12345678-6"), 20123456786);
  EXPECT_EQ(CuitToInt("sin numero"), 0);
  EXPECT_EQ(CalculoDigitoVerificadorMod10("1"), "0");
  EXPECT_EQ(CalculoDigitoVerificadorMod10("12"), "3");
  EXPECT_EQ(CalculoDigitoVerificadorMod10("1A2"), "5");
  EXPECT_EQ(CalculoDigitoVerificadorMod10(""), "0");
  // Weights 1,3,5,7,9,3,5,7,9,3: 1+3+5+7+9+3+5+7+9+3 = 52 -> 26 -> 6.
  EXPECT_EQ(CalculoDigitoVerificadorMod10("1111111111"), "6");
}

// Emails are trimmed, matched regardless of case, may contain +, and need a top-level domain of
// two or more letters. Phone numbers keep only their digits. QuotedLista splits on commas, trims,
// doubles single quotes and keeps empty items. QRDocumento takes the fifth '@' field, or for a
// leading '@' the first 11 characters after it.
TEST(TextChecks, EmailPhoneListAndIdentityCard) {
  EXPECT_TRUE(EsEmailValido("  Juan.Perez+x@Example.COM "));
  EXPECT_FALSE(EsEmailValido("juan@example"));
  // Top-level domains of any length from two letters on.
  EXPECT_TRUE(EsEmailValido("juan@example.online"));
  EXPECT_TRUE(EsEmailValido("juan@arte.museum"));
  EXPECT_FALSE(EsEmailValido("juan@example.a"));
  EXPECT_FALSE(EsEmailValido("juan@examplecom"));
  EXPECT_FALSE(EsEmailValido("juan perez@example.com"));
  EXPECT_EQ(GetPhoneNumberValid("(011) 4555-1234"), "01145551234");
  EXPECT_EQ(QuotedLista("01, 02,03"), "'01','02','03'");
  EXPECT_EQ(QuotedLista(""), "''");
  EXPECT_EQ(QuotedLista("O'Neil"), "'O''Neil'");
  EXPECT_EQ(QuotedLista("a,,b"), "'a','','b'");
  EXPECT_EQ(QRDocumento(""), "");
  EXPECT_EQ(QRDocumento("00123@PEREZ@JUAN@M@28123456@A@01/01/1980"), "28123456");
  EXPECT_EQ(QRDocumento("@12345678901234567890"), "12345678901");
  // Too short for their layouts: answered safely.
  EXPECT_EQ(QRDocumento("@123"), "");
  EXPECT_EQ(QRDocumento("a@b@c"), "");
  EXPECT_EQ(QRDocumento("a@b@c@d@"), "");
}

}  // namespace
}  // namespace ov::helper
