// A record's columns by name: one value per name, walked in name order whatever the adding order.
#include <gtest/gtest.h>

#include <algorithm>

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

TEST(Campos, AddKeepsNameOrderWhenTheMapsWereFilledApart) {
  // A caller filled the maps on their own, so a name's place differs between them.
  Campos record;
  record.Campo.insert_or_assign("b", Value(1));
  record.Campo.insert_or_assign("d", Value(2));
  record.Fields.insert_or_assign("e", Field{Value(3)});
  for (const char* name : {"c", "a", "f", "d"}) record.Add(name, std::string(name));
  std::string campo, fields;
  for (const auto& [name, value] : record.Campo) campo += name;
  for (const auto& [name, field] : record.Fields) fields += name;
  EXPECT_EQ(campo, "abcdf");
  EXPECT_EQ(fields, "acdef");
  EXPECT_EQ(record.AsString("d"), "d");
  EXPECT_EQ(record.Get("e").AsInteger(), 3);
}

TEST(Campos, RecordsOfManyColumnsSurviveCopyMoveAndErase) {
  // Past the room a record keeps in itself: 40 names added out of order.
  Campos record;
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("c" + std::to_string((i * 17) % 40 + 10));
  for (const auto& name : names) record.Add(name, name + "v");
  Campos moved = std::move(record);
  Campos copy = moved;
  EXPECT_EQ(copy.Campo.erase("c25"), 1u);
  EXPECT_EQ(moved.Len(), 40u);
  EXPECT_EQ(copy.Len(), 39u);
  std::vector<std::string> walked;
  for (const auto& [name, value] : copy.Campo) {
    EXPECT_EQ(std::get<std::string>(value), name + "v");
    walked.push_back(name);
  }
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
  EXPECT_EQ(walked.size(), 39u);
  EXPECT_EQ(moved.AsString("c25"), "c25v");
  EXPECT_EQ(copy.Get("c49").AsString(), "c49v");
}

}  // namespace
}  // namespace ov::helper
