// Compact result rows: values come back as they went in, whatever mix a column holds.
#include "helper/sql/result_rows.h"

#include <gtest/gtest.h>

namespace ov::helper {
namespace {

TEST(ResultRows, GiveBackEveryKindAndTextLengthAsAppended) {
  const std::string long_text(300, 'x');  // a length that takes two bytes to record
  const std::vector<std::vector<Value>> input = {
      {std::int64_t{-5}, 2.5, std::string("uno"), DateTime::FromCivil(2024, 3, 5, 14, 7, 9)},
      {std::int64_t{9000000000}, -0.0, std::string(), DateTime()},
      {std::int64_t{0}, 1e300, long_text, DateTime::FromCivil(1, 1, 1)},
  };
  ResultRows rows(4);
  for (const auto& row : input)
    for (const Value& v : row) rows.Append(v);
  ASSERT_EQ(rows.size(), 3u);
  for (std::size_t r = 0; r < input.size(); ++r)
    for (std::size_t c = 0; c < 4; ++c) EXPECT_EQ(rows[r][c], input[r][c]) << r << "," << c;
  EXPECT_EQ(rows[2].TextAt(2), long_text);
  EXPECT_EQ(rows[0].LongAt(0), -5);
  EXPECT_EQ(rows[0].DateTimeAt(3), DateTime::FromCivil(2024, 3, 5, 14, 7, 9));
}

TEST(ResultRows, AColumnOfMixedKindsKeepsEachValuesKind) {
  // An expression column: NULL first, then numbers and texts.
  const std::vector<Value> column = {
      Value(), std::int64_t{7}, std::string("7"), true, Bytes{0, 255}, 1.5, Value(), 3};
  ResultRows rows(2);
  for (const Value& v : column) {
    rows.AppendLong(1);
    rows.Append(v);
  }
  ASSERT_EQ(rows.size(), column.size());
  for (std::size_t r = 0; r < column.size(); ++r) {
    EXPECT_EQ(rows[r][0], Value(std::int64_t{1}));
    EXPECT_EQ(rows[r][1], column[r]) << r;
    EXPECT_EQ(rows[r].KindAt(1), column[r].kind()) << r;
  }
}

TEST(ResultRows, TypedReadsAnswerZeroForAnotherKind) {
  ResultRows rows(2);
  rows.AppendText("12");
  rows.AppendDouble(4.5);
  const RowView row = rows.front();
  EXPECT_EQ(row.LongAt(0), 0);
  EXPECT_EQ(row.DoubleAt(0), 0);
  EXPECT_TRUE(row.DateTimeAt(0).IsZero());
  EXPECT_TRUE(row.BytesAt(0).empty());
  EXPECT_EQ(row.TextAt(1), "");
  EXPECT_FALSE(row.BoolAt(1));
  EXPECT_THROW(rows.at(1), std::out_of_range);
  EXPECT_THROW(row.at(2), std::out_of_range);
}

}  // namespace
}  // namespace ov::helper
