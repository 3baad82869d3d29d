/*
 * Checks both quoting forms: brackets around the name with each ] doubled, and double quotes with
 * each " doubled while brackets stay as they are.
 */
#include "helper/sql/quote_name.h"

#include <gtest/gtest.h>

namespace ov::helper {
namespace {

TEST(QuoteName, DoublesClosingBrackets) {
  EXPECT_EQ(QuoteName("DEMO"), "[DEMO]");
  EXPECT_EQ(QuoteName(""), "[]");
  EXPECT_EQ(QuoteName("a]b"), "[a]]b]");
  EXPECT_EQ(QuoteName("x]; drop table t --"), "[x]]; drop table t --]");
  // An opening bracket is left single; only closing ones double.
  EXPECT_EQ(QuoteName("[a]"), "[[a]]]");
}

TEST(QuoteName, StoreFormDoublesQuotes) {
  EXPECT_EQ(QuoteStoreName("DEMO"), "\"DEMO\"");
  EXPECT_EQ(QuoteStoreName("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(QuoteStoreName("a]]b"), "\"a]]b\"");
}

}  // namespace
}  // namespace ov::helper
