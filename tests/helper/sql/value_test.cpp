/*
 * Checks value formatting and parsing. ShortestDouble must pick plain or exponent notation and the
 * shortest digits; DateTime must parse the compact store form and dashed server forms, print them
 * back, and refuse impossible dates and times; type names must map to a Kind family. Each test is
 * a table walked in a loop, with every failure labelled by its input.
 */
#include "helper/sql/value.h"

#include <gtest/gtest.h>

namespace ov::helper {
namespace {

// The cases bound the plain range: 0.0001 and 123456 print plainly, while 1e-05 and 1234567 switch
// to exponent form. 0.1 + 0.2 shows the shortest text that still round-trips, not a rounded one.
TEST(ShortestDouble, UsesPlainFormBetweenTenThousandthAndMillion) {
  const struct {
    double in;
    const char* out;
  } cases[] = {{1234567, "1.234567e+06"},
               {0.5, "0.5"},
               {100, "100"},
               {0.0001, "0.0001"},
               {1e-05, "1e-05"},
               {1.5e7, "1.5e+07"},
               {123456, "123456"},
               {12.5, "12.5"},
               {-2.9, "-2.9"},
               {0, "0"},
               {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& c : cases) EXPECT_EQ(ShortestDouble(c.in), c.out) << c.in;
}

// Dashed input, with or without fractional seconds or a time, is accepted. ToSql writes it back in
// the compact form, a date with no time parses as midnight, and ToDmy puts the day before the
// month.
TEST(DateTime, ParsesStoreAndServerFormsAndRejectsOthers) {
  DateTime dt;
  ASSERT_TRUE(DateTime::Parse("20240305 14:07:09", &dt));
  EXPECT_EQ(dt.ToSql(), "20240305 14:07:09");
  ASSERT_TRUE(DateTime::Parse("2024-03-05 14:07:09.000", &dt));
  EXPECT_EQ(dt.ToDmy(), "05/03/2024 14:07:09");
  ASSERT_TRUE(DateTime::Parse("2024-03-05", &dt));
  EXPECT_EQ(dt.ToSql(), "20240305 00:00:00");
  // February 30 is refused even though each field is in range on its own.
  EXPECT_FALSE(DateTime::Parse("20240230 00:00:00", &dt));
  EXPECT_FALSE(DateTime::Parse("hello", &dt));
  // A default DateTime is the zero value and prints as the first day of year 1.
  EXPECT_TRUE(DateTime().IsZero());
  EXPECT_EQ(DateTime().ToSql(), "00010101 00:00:00");
}

// Each accepted text must equal the instant FromCivil builds from the same fields and must print
// back unchanged, so Parse and ToSql agree in both directions.
TEST(DateTime, TheStoreFormIsTheInstantItNamesOrRefused) {
  const struct {
    const char* text;
    // A y of 0 marks text that Parse must refuse; the remaining fields are then left zero.
    int y, mo, d, h, mi, s;  // y 0: refused
  } cases[] = {
      {"20240305 14:07:09", 2024, 3, 5, 14, 7, 9},
      {"18000101 00:00:00", 1800, 1, 1, 0, 0, 0},
      {"00010101 00:00:00", 1, 1, 1, 0, 0, 0},
      {"99991231 23:59:59", 9999, 12, 31, 23, 59, 59},
      {"20000229 12:00:00", 2000, 2, 29, 12, 0, 0},
      {"20240229 00:00:00", 2024, 2, 29, 0, 0, 0},
      {"19691231 23:59:59", 1969, 12, 31, 23, 59, 59},
      {"20230301 00:00:00", 2023, 3, 1, 0, 0, 0},
      {"20230229 00:00:00", 0},
      {"19000229 00:00:00", 0},
      {"20240431 00:00:00", 0},
      {"20241301 00:00:00", 0},
      {"20240001 00:00:00", 0},
      {"20240100 00:00:00", 0},
      {"00000101 00:00:00", 0},
      {"20240101 24:00:00", 0},
      {"20240101 23:60:00", 0},
      {"20240101 23:59:60", 0},
      {"2024a101 00:00:00", 0},
      {"20240101 0/:00:00", 0},
      // Every place read eight at a time: a non-digit at either end of each group, and a byte
      // whose value plus 6 carries into the next.
      {"/0240101 00:00:00", 0},
      {"2024010: 00:00:00", 0},
      {"20240101 :0:00:00", 0},
      {"20240101 00:00:0:", 0},
      {"2024\xfa"
       "101 00:00:00",
       0},
      {"20240101 00:0\xfa:00", 0},
  };
  for (const auto& c : cases) {
    DateTime dt;
    const bool parsed = DateTime::Parse(c.text, &dt);
    // Refused inputs include 1900-02-29, since 1900 is not a leap year though 2000 is. Year 0000,
    // month 13, day 0, hour 24, minute 60 and second 60 are refused too, as is any non-digit in a
    // digit place.
    if (c.y == 0) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(dt, DateTime::FromCivil(c.y, c.mo, c.d, c.h, c.mi, c.s)) << c.text;
    EXPECT_EQ(dt.ToSql(), c.text);
  }
}

// Type names match regardless of case and of any length or precision in parentheses. The integer
// families map to Long, and decimal and numeric map to Double.
TEST(KindForTypeName, FollowsSqlServerTypeFamilies) {
  EXPECT_EQ(KindForTypeName("bit"), Kind::Bool);
  EXPECT_EQ(KindForTypeName("DECIMAL(18,2)"), Kind::Double);
  EXPECT_EQ(KindForTypeName("numeric"), Kind::Double);
  EXPECT_EQ(KindForTypeName("SmallInt"), Kind::Long);
  EXPECT_EQ(KindForTypeName("DATETIME"), Kind::DateTime);
  EXPECT_EQ(KindForTypeName("varbinary(max)"), Kind::Bytes);
  EXPECT_EQ(KindForTypeName("NVARCHAR(40)"), Kind::Text);
  // This is checked apart from KindForTypeName: TINYINT and DATE are flagged as unconverted, while
  // VARCHAR(10) is not.
  EXPECT_TRUE(IsUnconvertedTypeName("TINYINT"));
  EXPECT_TRUE(IsUnconvertedTypeName("DATE"));
  EXPECT_FALSE(IsUnconvertedTypeName("VARCHAR(10)"));
}

}  // namespace
}  // namespace ov::helper
