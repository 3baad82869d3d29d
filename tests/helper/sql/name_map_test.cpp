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
  for (const auto& [name, field] : record.Campo) order += name;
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
  for (const auto& [name, field] : record.Campo) order += name + record.AsString(name);
  EXPECT_EQ(order, "aabbccddeekxxyyzz");
  const Campos copy = record;
  EXPECT_EQ(copy.AsString("x"), "x");
  using Entries = std::vector<std::pair<std::string, Field>>;
  EXPECT_EQ(Entries(copy.Campo.begin(), copy.Campo.end()).size(), 9u);
  record.Clear();
  EXPECT_EQ(record.Len(), 0u);
}

TEST(Campos, NamesThatDifferLateOrOnlyInCaseAreTheirOwnEntries) {
  // Names of one length that differ in the first word, past it, in the last byte or in case;
  // a record of a few of them and one past the room it keeps in itself.
  const std::vector<std::string> all = {"codigo_articulo_a",
                                        "codigo_articulo_b",
                                        "Codigo_articulo_b",
                                        "codigo_",
                                        "codigo",
                                        "codigo_articula_b",
                                        "dodigo_articulo_b",
                                        "codigo_b",
                                        "codigo_c",
                                        "codiga",
                                        "codxgo",
                                        "cod"};
  for (const std::size_t count : {std::size_t{5}, all.size()}) {
    SCOPED_TRACE(count);
    const std::vector<std::string> names(all.begin(), all.begin() + count);
    Campos record;
    for (const auto& name : names) record.Add(name, name + "!");
    ASSERT_EQ(record.Len(), count);
    for (const auto& name : names) {
      EXPECT_EQ(record.AsString(name), name + "!") << name;
      record.Add(name, name);
    }
    EXPECT_EQ(record.Len(), count);
    for (const auto& name : names) EXPECT_EQ(record.AsString(name), name);
    std::vector<std::string> walked, sorted = names;
    for (const auto& [name, field] : record.Campo) walked.push_back(name);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(walked, sorted);
    EXPECT_FALSE(record.Campo.contains("codigo_articulo_c"));
    EXPECT_FALSE(record.Campo.contains("CODIGO_ARTICULO_A"));
  }
}

TEST(Campos, AddKeepsNameOrderWhenTheMapWasFilledDirectly) {
  // A caller filled the map on its own before adding: one store, so every getter sees the same.
  Campos record;
  record.Campo.insert_or_assign("b", Field{Value(1)});
  record.Campo.insert_or_assign("d", Field{Value(2)});
  record.Campo.insert_or_assign("e", Field{Value(3)});
  for (const char* name : {"c", "a", "f", "d"}) record.Add(name, std::string(name));
  std::string names;
  for (const auto& [name, field] : record.Campo) names += name;
  EXPECT_EQ(names, "abcdef");
  EXPECT_EQ(record.AsString("d"), "d");
  EXPECT_EQ(record.Get("d").AsString(), "d");
  EXPECT_EQ(record.Get("e").AsInteger(), 3);
  EXPECT_EQ(record.AsInteger("b"), 1);
}

TEST(Campos, RecordsAroundTheRoomOfTheirOwnIndexKeepNameOrder) {
  // The index of a few columns is kept in the record itself and moves to the heap past that:
  // sizes on both sides, names added backwards and interleaved, then erased and copied.
  struct Case {
    int count;
    bool backwards;
  };
  for (const Case c : {Case{23, false}, Case{24, true}, Case{25, false}, Case{25, true},
                       Case{26, true}, Case{60, false}}) {
    SCOPED_TRACE(testing::Message() << c.count << (c.backwards ? " backwards" : " interleaved"));
    Campos record;
    std::vector<std::string> names;
    for (int i = 0; i < c.count; ++i) {
      const int k = c.backwards ? c.count - 1 - i : (i % 2 ? i / 2 : c.count - 1 - i / 2);
      names.push_back("n" + std::to_string(100 + k));
    }
    for (const auto& name : names) record.Add(name, name);
    record.Add(names[3], 7);  // replaces, adds nothing
    ASSERT_EQ(record.Len(), static_cast<std::size_t>(c.count));
    EXPECT_EQ(record.Campo.erase(names[0]), 1u);
    const Campos copy = record;
    record.Add("n000", 0);
    std::vector<std::string> sorted(names.begin() + 1, names.end());
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> walked;
    for (const auto& [name, field] : copy.Campo) walked.push_back(name);
    EXPECT_EQ(walked, sorted);
    for (std::size_t i = 1; i < names.size(); ++i) {
      if (i == 3) continue;
      EXPECT_EQ(copy.AsString(names[i]), names[i]);
    }
    EXPECT_EQ(copy.AsInteger(names[3]), 7);
    EXPECT_TRUE(copy.Get(names[0]).value.IsNothing());
    EXPECT_EQ(record.Campo.begin()->first, "n000");
    EXPECT_EQ(record.Len(), static_cast<std::size_t>(c.count));
  }
}

TEST(Campos, RecordsAroundTheRoomOfTheirOwnEntriesSurviveCopyMoveAndReplace) {
  // A record of a few columns keeps its entries in itself and moves them to the heap past that:
  // sizes on both sides; texts past the short-text room, so a shared or lost buffer shows.
  for (const int count : {1, 4, 5, 6, 7, 12}) {
    SCOPED_TRACE(count);
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i)  // interleaved: each name lands inside the index
      names.push_back("k" + std::to_string(10 + (i % 2 ? i / 2 : count - 1 - i / 2)));
    const auto long_text = [](const std::string& name) { return name + std::string(40, 'x'); };
    Campos record;
    for (const auto& name : names) record.Add(name, long_text(name));
    record.Add(names[0], long_text("replaced"));  // the first entry added, kept inline
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    const auto check = [&](const Campos& c, const char* what) {
      SCOPED_TRACE(what);
      ASSERT_EQ(c.Len(), names.size());
      std::vector<std::string> walked;
      for (const auto& [name, field] : c.Campo) walked.push_back(name);
      EXPECT_EQ(walked, sorted);
      EXPECT_EQ(c.AsString(names[0]), long_text("replaced"));
      for (std::size_t i = 1; i < names.size(); ++i)
        EXPECT_EQ(c.AsString(names[i]), long_text(names[i]));
    };
    Campos copy = record;
    record.Add(names[0], 1);  // the copy keeps its own value
    check(copy, "copy");
    record.Add(names[0], long_text("replaced"));
    Campos moved = std::move(record);
    check(moved, "moved");
    Campos assigned;
    assigned.Add("zz", 1);
    assigned = moved;
    check(assigned, "copy-assigned");
    Campos move_assigned;
    move_assigned.Add("a", long_text("a"));
    move_assigned = std::move(assigned);
    check(move_assigned, "move-assigned");
    record.Clear();  // a moved-from record is filled again
    record.Add("b", 2);
    record.Add("a", 1);
    EXPECT_EQ(record.Campo.begin()->first, "a");
    EXPECT_EQ(record.AsInteger("b"), 2);
    EXPECT_EQ(copy.Campo.erase(names[0]), 1u);
    EXPECT_EQ(copy.Len(), names.size() - 1);
    EXPECT_TRUE(copy.Get(names[0]).value.IsNothing());
    check(moved, "moved after the copy's erase");
  }
}

TEST(Campos, AddStoresWhatTheValueOfTheArgumentHoldsWhetherTheNameIsNewOrThere) {
  // Each kind a caller passes, onto a new name and over a value of another kind; a text the
  // caller keeps must be copied, never taken.
  std::string kept = "kept text past the short-text room of a string";
  const Bytes bytes{1, 2, 3};
  const DateTime when = DateTime::FromCivil(2024, 3, 5, 14, 7, 9);
  const auto check = [](const char* what, const Value& want, auto&& make) {
    SCOPED_TRACE(what);
    Campos record;
    record.Add("new", make());
    record.Add("there", "a text past the short-text room that the next value replaces");
    record.Add("there", make());
    for (const char* name : {"new", "there"}) {
      const Value& got = record.Get(name).value;
      EXPECT_EQ(got.kind(), want.kind()) << name;
      EXPECT_TRUE(got.variant() == want.variant()) << name;
    }
  };
  check("literal", Value(std::string("literal")), [] { return "literal"; });
  check("kept text", Value(kept), [&]() -> std::string& { return kept; });
  check("temporary text", Value(kept + "!"), [&] { return kept + "!"; });
  check("text view", Value(std::string("view")), [] { return std::string_view("view"); });
  check("int", Value(7), [] { return 7; });
  check("long", Value(std::int64_t{1} << 40), [] { return std::int64_t{1} << 40; });
  check("double", Value(1.5), [] { return 1.5; });
  check("bool", Value(true), [] { return true; });
  check("bytes", Value(bytes), [&]() -> const Bytes& { return bytes; });
  check("date", Value(when), [&] { return when; });
  check("nothing after text", Value(), [] { return Value(); });
  check("value", Value(2.5), [] { return Value(2.5); });
  EXPECT_EQ(kept, "kept text past the short-text room of a string");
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
  for (const auto& [name, field] : copy.Campo) {
    EXPECT_EQ(std::get<std::string>(field.value), name + "v");
    walked.push_back(name);
  }
  EXPECT_TRUE(std::is_sorted(walked.begin(), walked.end()));
  EXPECT_EQ(walked.size(), 39u);
  EXPECT_EQ(moved.AsString("c25"), "c25v");
  EXPECT_EQ(copy.Get("c49").AsString(), "c49v");
}

}  // namespace
}  // namespace ov::helper
