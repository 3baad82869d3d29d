#include <gtest/gtest.h>

#include "helper/sql/value.h"

namespace ov::helper {
namespace {

TEST(ShortestDouble, UsesPlainFormBetweenTenThousandthAndMillion) {
  const struct { double in; const char* out; } cases[] = {
      {1234567, "1.234567e+06"}, {0.5, "0.5"}, {100, "100"}, {0.0001, "0.0001"},
      {1e-05, "1e-05"}, {1.5e7, "1.5e+07"}, {123456, "123456"}, {12.5, "12.5"},
      {-2.9, "-2.9"}, {0, "0"}, {0.1 + 0.2, "0.30000000000000004"}};
  for (const auto& c : cases) EXPECT_EQ(ShortestDouble(c.in), c.out) << c.in;
}

TEST(DateTime, ParsesStoreAndServerFormsAndRejectsOthers) {
  DateTime dt;
  ASSERT_TRUE(DateTime::Parse("20240305 14:07:09", &dt));
  EXPECT_EQ(dt.ToSql(), "20240305 14:07:09");
  ASSERT_TRUE(DateTime::Parse("2024-03-05 14:07:09.000", &dt));
  EXPECT_EQ(dt.ToDmy(), "05/03/2024 14:07:09");
  ASSERT_TRUE(DateTime::Parse("2024-03-05", &dt));
  EXPECT_EQ(dt.ToSql(), "20240305 00:00:00");
  EXPECT_FALSE(DateTime::Parse("20240230 00:00:00", &dt));
  EXPECT_FALSE(DateTime::Parse("hello", &dt));
  EXPECT_TRUE(DateTime().IsZero());
  EXPECT_EQ(DateTime().ToSql(), "00010101 00:00:00");
}

TEST(KindForTypeName, FollowsSqlServerTypeFamilies) {
  EXPECT_EQ(KindForTypeName("bit"), Kind::Bool);
  EXPECT_EQ(KindForTypeName("DECIMAL(18,2)"), Kind::Double);
  EXPECT_EQ(KindForTypeName("numeric"), Kind::Double);
  EXPECT_EQ(KindForTypeName("SmallInt"), Kind::Long);
  EXPECT_EQ(KindForTypeName("DATETIME"), Kind::DateTime);
  EXPECT_EQ(KindForTypeName("varbinary(max)"), Kind::Bytes);
  EXPECT_EQ(KindForTypeName("NVARCHAR(40)"), Kind::Text);
  EXPECT_TRUE(IsUnconvertedTypeName("TINYINT"));
  EXPECT_TRUE(IsUnconvertedTypeName("DATE"));
  EXPECT_FALSE(IsUnconvertedTypeName("VARCHAR(10)"));
}

}  // namespace
}  // namespace ov::helper
