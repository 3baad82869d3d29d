/*
 * Calls the special report functions directly through TOVReportFunctions::CallMethod, with no
 * parser in between, and checks amounts in words in Spanish and English, FormatDateTimeEN,
 * StringReplace and QuotedList. It also checks the module's list of declarations. A last test
 * checks FormatFloat and FormatDateTime against comma decimals and period thousands.
 */
#include <gtest/gtest.h>

#include "report-library/units/ov_functions.h"

namespace ov::report {
namespace {

// The result is preset to "untouched", so a name the module does not handle shows as that text.
// Names are passed upper-case, and each call uses a fresh module.
Variant Call(const char* upper, std::vector<Variant> args) {
  Variant result = Variant::Str("untouched");
  TOVReportFunctions module;
  module.CallMethod(upper, args, result);
  return result;
}

// Values under a cent, text that is not a number, null and 1e19 all give empty text, while the
// text "21000" is read as a number.
TEST(ReportFunctions, AmountsInWordsReadTheirArgumentAsCurrency) {
  const struct {
    Variant in;
    const char* es;
    const char* en;
  } cases[] = {
      {Variant::Float(1234.5), "mil doscientos treinta y cuatro con 50/100",
       "a thousand two hundred thirty four 50/100"},
      {Variant::Float(0.004), "", ""},
      {Variant::Str("no es número"), "", ""},
      {Variant::Str("21000"), "veintiun mil ", "twenty one thousand "},
      {Variant::Null(), "", ""},
      {Variant::Float(1e19), "", ""},
      {Variant::Int(100), "cien", "a hundred "},
  };
  // Both language versions take the same input, so each row checks the two functions side by side.
  for (const auto& c : cases) {
    EXPECT_EQ(Call("NUMEROATEXTO", {c.in}).ToString(), c.es);
    EXPECT_EQ(Call("NUMEROATEXTOEN", {c.in}).ToString(), c.en);
  }
}

TEST(ReportFunctions, FormatDateTimeEnReplacesCapitalisedSpanishNamesOnly) {
  const double d = EncodeDateTime(2024, 3, 13, 9, 5, 0);  // a Wednesday
  EXPECT_EQ(Call("FORMATDATETIMEEN", {Variant::Str("dddd d 'de' mmmm yyyy"), Variant::Date(d)})
                .ToString(),
            "Wednesday 13 de March 2024");
  EXPECT_EQ(
      Call("FORMATDATETIMEEN", {Variant::Str("dd/mm/yyyy hh:nn"), Variant::Date(d)}).ToString(),
      "13/03/2024 09:05");
  // Names written in small letters by the format stay Spanish.
  EXPECT_EQ(FormatDateTimeEN("'marzo' mmmm", d), "marzo March");
  // A value that is no date throws ConversionError instead of yielding text.
  EXPECT_THROW(Call("FORMATDATETIMEEN", {Variant::Str("yyyy"), Variant::Str("not a date")}),
               ConversionError);
}

// StringReplace matches case: "A" leaves "banana" unchanged. QuotedList drops the spaces around
// items, doubles a quote inside an item, and turns empty input into a single pair of quotes.
TEST(ReportFunctions, StringReplaceAndQuotedList) {
  const struct {
    const char* fn;
    std::vector<Variant> args;
    const char* out;
  } cases[] = {
      {"STRINGREPLACE", {Variant::Str("banana"), Variant::Str("A"), Variant::Str("o")}, "banana"},
      {"STRINGREPLACE", {Variant::Str("banana"), Variant::Str("a"), Variant::Str("o")}, "bonono"},
      {"QUOTEDLIST", {Variant::Str("a, b,c"), Variant::Str(",")}, "'a','b','c'"},
      {"QUOTEDLIST", {Variant::Str(""), Variant::Str(",")}, "''"},
      {"QUOTEDLIST", {Variant::Str("O'Neil,Smith"), Variant::Str(",")}, "'O''Neil','Smith'"},
      {"QUOTEDLIST", {Variant::Str("a, b, c"), Variant::Str(", ")}, "'a,b,c'"},
  };
  for (const auto& c : cases) EXPECT_EQ(Call(c.fn, c.args).ToString(), c.out) << c.fn;
}

TEST(ReportFunctions, UnknownNamesLeaveTheResultAndDeclarationsAreTheFive) {
  EXPECT_EQ(Call("OTRA", {}).ToString(), "untouched");
  TOVReportFunctions module;
  // Exactly five declarations, all in one category, with NumeroATexto first; code that indexes the
  // list depends on this order.
  ASSERT_EQ(module.Declarations().size(), 5u);
  for (const auto& d : module.Declarations()) EXPECT_STREQ(d.category, "Funciones Especiales");
  EXPECT_STREQ(module.Declarations()[0].declaration,
               "function NumeroATexto(Valor: Currency): String");
}

// Worked examples: "0.00" turns 0.285 into "0,29" and "0" turns 2.5 into "3", both rounding the
// half up. After ';', the second section formats negatives, so -5 prints "(5,00)" with no minus
// sign.
TEST(Formats, FloatAndDateFormatsUseTheRegionalSeparators) {
  const struct {
    const char* fmt;
    double v;
    const char* out;
  } cases[] = {{"#,##0.00", 177935.34, "177.935,34"},
               {"#,##0.00", -1234.5, "-1.234,50"},
               {"0.00", 0.285, "0,29"},
               {"0", 2.5, "3"},
               {"#.##", 1.5, "1,5"},
               {"000", 7, "007"},
               {"#,##0.00;(#,##0.00)", -5, "(5,00)"},
               {"$ #,##0", 1000000, "$ 1.000.000"}};
  for (const auto& c : cases) EXPECT_EQ(FormatFloat(c.fmt, c.v), c.out) << c.fmt << " " << c.v;
  EXPECT_EQ(FormatDateTime("dd/mm/yyyy hh:nn:ss", EncodeDateTime(2024, 1, 31, 13, 5, 9)),
            "31/01/2024 13:05:09");
  // Day and month abbreviations come out in Spanish, capitalised.
  EXPECT_EQ(FormatDateTime("ddd d mmm yy", EncodeDateTime(2024, 3, 16)), "Sáb 16 Mar 24");
}

}  // namespace
}  // namespace ov::report
