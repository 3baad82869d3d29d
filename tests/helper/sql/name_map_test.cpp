// A record's columns by name: one value per name, walked in name order whatever the adding order.
#include <gtest/gtest.h>

#include "helper/sql/helper_sql.h"

namespace ov::helper {
namespace {

TEST(Campos, KeepOneValuePerNameInNameOrder) {
  Campos record;
  for (const char* name : {"m", "b", "z", "a", "k", "c", "y", "d", "x", "e"})
    record.Add(name, std::string(name));
  record.Add("k", 5);  // a later value replaces the earlier one
  std::string order;
  for (const auto& [name, value] : record.Campo) order += name;
  EXPECT_EQ(order, "abcdekmxyz");
  EXPECT_EQ(record.Len(), 10u);
  EXPECT_EQ(record.AsInteger("k"), 5);
  EXPECT_EQ(record.Get("k").AsString(), "5");
  EXPECT_EQ(record.AsString("z"), "z");
  EXPECT_EQ(record.AsString("missing"), "");
  EXPECT_TRUE(record.Get("missing").value.IsNothing());
  EXPECT_THROW(record.Campo.at("missing"), std::out_of_range);
  EXPECT_EQ(record.Campo.erase("m"), 1u);
  EXPECT_FALSE(record.Campo.contains("m"));
  // Entries added after the erased one are still found and walked in order.
  order.clear();
  for (const auto& [name, value] : record.Campo) order += name + record.AsString(name);
  EXPECT_EQ(order, "aabbccddeekxxyyzz");
  const Campos copy = record;
  EXPECT_EQ(copy.AsString("x"), "x");
  using Entries = std::vector<std::pair<std::string, Value>>;
  EXPECT_EQ(Entries(copy.Campo.begin(), copy.Campo.end()).size(), 9u);
  record.Clear();
  EXPECT_EQ(record.Len(), 0u);
}

}  // namespace
}  // namespace ov::helper
