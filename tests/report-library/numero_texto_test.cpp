/*
 * Checks the Spanish and English number-to-words converters against one shared table of amounts,
 * comparing whole strings with their blanks. It also checks that amounts too large for the word
 * groups throw std::overflow_error, while the largest amount tried still converts.
 */
#include <gtest/gtest.h>

#include "report-library/units/clase_numero_texto.h"
#include "report-library/units/clase_numero_texto_en.h"

namespace ov::report {
namespace {

// One row of the table: the amount and the exact text each converter must answer for it, with
// trailing and double blanks kept.
struct Case {
  double amount;
  const char* spanish;
  const char* english;
};

// Blanks matter: trailing and double blanks are part of the texts.
const Case kCases[] = {
    {0, "", ""},
    {1, "uno", "one"},
    {16, "dieciseis", "sixteen"},
    {21, "veintiuno", "twenty one"},
    {22, "veintidos", "twenty two"},
    {100, "cien", "a hundred "},
    {101, "ciento uno", "one hundred one"},
    {200, "doscientos ", "two hundred "},
    {1000, "mil ", "a thousand "},
    {1001, "mil uno", "a thousand one"},
    {1100, "mil cien", "a thousand a hundred "},
    {21000, "veintiun mil ", "twenty one thousand "},
    {31000, "treinta y un mil ", "thirty one thousand "},
    {101000, "ciento uno mil ", "one hundred one thousand "},
    {121000, "ciento veintiun mil ", "one hundred twenty one thousand "},
    {200000, "doscientos  mil ", "two hundred  thousand "},
    {1000000, "un millón ", "a million "},
    {2000000, "dos millones ", "two million "},
    {21000000, "veintiun millones ", "twenty one million "},
    {2500000000.0, "dos mil quinientos  millones ", "two thousand five hundred  million "},
    {1234567.89, "un millón doscientos treinta y cuatro mil quinientos sesenta y siete con 89/100",
     "a million two hundred thirty four thousand five hundred sixty seven 89/100"},
    {1000.5, "mil  con 50/100", "a thousand  50/100"},
    {1.05, "uno con 05/100", "one 05/100"},
    {0.5, " con 50/100", " 50/100"},
    {-5.5, "menos cinco con 50/100", "negative five 50/100"},
    {-0.5, "menos  con 50/100", "negative  50/100"},
    {1.999, "uno", "one"},
    {0.999, "", ""},
    {0.004, "", ""},
    {-0.004, "menos ", "negative "},
    {0.29, " con 29/100", " 29/100"},
    {177935.34, "ciento setenta y siete mil novecientos treinta y cinco con 34/100",
     "one hundred seventy seven thousand nine hundred thirty five 34/100"},
    // Implementer's choice: a thousands-of-millions group with no millions still says millions.
    {2000000000.0, "dos mil millones ", "two thousand million "},
};

// Rows such as 1.999 and 0.999 answer no cents at all, and -0.004 keeps only the sign word, so the
// cents rule is exercised as well as the whole part.
TEST(NumeroTexto, SpanishAndEnglishFollowTheTablesWithTheirBlanks) {
  for (const Case& c : kCases) {
    // A fresh converter is built for each amount, so nothing left over from an earlier row can
    // change the answer; the amount is streamed so a failure names its row.
    EXPECT_EQ(TNumeroTexto().NumeroTexto(c.amount), c.spanish) << c.amount;
    EXPECT_EQ(TNumeroTextoEN().NumeroTexto(c.amount), c.english) << c.amount;
  }
}

// The Spanish converter is tested with a large positive amount and the English one with a large
// negative amount; both must throw rather than answer a truncated text.
TEST(NumeroTexto, AmountsBeyondTheGroupsRaise) {
  EXPECT_THROW(TNumeroTexto().NumeroTexto(1e19), std::overflow_error);
  EXPECT_THROW(TNumeroTextoEN().NumeroTexto(-1e13), std::overflow_error);
  // Twelve nines is the largest amount tried here, and it must convert without throwing.
  EXPECT_NO_THROW(TNumeroTexto().NumeroTexto(999999999999.0));
}

}  // namespace
}  // namespace ov::report
