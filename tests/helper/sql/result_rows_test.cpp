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

TEST(ResultRows, RowsPastEachStepOfGrowthKeepTheirValues) {
  // Room is kept for one row, then for a batch, then doubled; a column turning mixed at any
  // row must keep the kinds of the cells before it.
  const struct {
    std::size_t rows;
    std::size_t mixed_at;  // the row whose text column holds a number instead; none past the end
  } cases[] = {{1, 1}, {2, 2}, {2, 1}, {64, 64}, {65, 64}, {65, 1}, {300, 129}, {1000, 1000}};
  for (const auto& c : cases) {
    ResultRows rows(3);
    for (std::size_t r = 0; r < c.rows; ++r) {
      rows.AppendLong(static_cast<std::int64_t>(r));
      if (r == c.mixed_at)
        rows.AppendDouble(0.5);
      else
        rows.AppendText(std::string(r % 20, 'a'));
      rows.AppendDateTime(DateTime::FromCivil(2024, 1, 1 + static_cast<int>(r % 28)));
    }
    rows.Shrink();
    ASSERT_EQ(rows.size(), c.rows);
    for (std::size_t r = 0; r < c.rows; ++r) {
      const RowView row = rows[r];
      ASSERT_EQ(row.LongAt(0), static_cast<std::int64_t>(r)) << c.rows << " row " << r;
      if (r == c.mixed_at) {
        EXPECT_EQ(row.DoubleAt(1), 0.5) << c.rows << " row " << r;
      } else {
        EXPECT_EQ(row.TextAt(1), std::string(r % 20, 'a')) << c.rows << " row " << r;
      }
      EXPECT_EQ(row.DateTimeAt(2), DateTime::FromCivil(2024, 1, 1 + static_cast<int>(r % 28)));
    }
  }
}

TEST(ResultRows, OneRowHoldsLittleMoreThanItsValues) {
  ResultRows rows(4);
  rows.AppendLong(7);
  rows.AppendText("articulo 7");
  rows.AppendDouble(10.5);
  rows.AppendDateTime(DateTime::FromCivil(2024, 1, 1));
  rows.Shrink();
  // Four cells, four kinds and the text with its length, and an allocator's rounding.
  EXPECT_LE(rows.MemoryBytes(), 4 * 8 + 4 + 11 + 128u);
  EXPECT_EQ(rows[0].TextAt(1), "articulo 7");
}

}  // namespace
}  // namespace ov::helper
