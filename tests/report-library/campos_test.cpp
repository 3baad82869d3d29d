/*
 * Tests TCampos, a list of named Variant items, through its public calls. The checks cover lookup
 * by name or title with only ASCII letters folded, SetValue and ClearValues changing values but
 * never the item count, the text GetStrValue writes for each Variant kind, the As conversions of
 * single items, and the KeepExisting add mode. Each test builds its own list, so no state passes
 * between them.
 */
#include <gtest/gtest.h>

#include "report-library/units/clases_ov.h"

namespace ov::report {
namespace {

TEST(TCampos, LookupFoldsOnlyAsciiLettersAndTakesTheFirstMatchByNameOrTitle) {
  TCampos list;
  list.Add("Empresa", Variant::Int(5));
  // Lookup ignores the case of ASCII letters, so both spellings find the item added as "Empresa".
  EXPECT_EQ(list.GetValue("EMPRESA").ToInt(), 5);
  EXPECT_EQ(list.GetValue("empresa").ToInt(), 5);

  // Only the ASCII letters a, n and d fold, while Ñ and ú must match byte for byte: "ÑANDú" is the
  // one spelling of the three that matches "Ñandú".
  list.Add("Ñandú", Variant::Int(1));
  EXPECT_TRUE(list.GetValue("ñandú").IsNull()) << "accented capitals are not folded";
  EXPECT_TRUE(list.GetValue("ÑANDÚ").IsNull());
  EXPECT_EQ(list.GetValue("ÑANDú").ToInt(), 1);

  TCampos by_title;
  // The three-argument Add also gives the item the title "A", and both items answer to "x"; the
  // earlier one wins, so "x" and the title "a" both reach "from A".
  by_title.Add("X", "A", Variant::Str("from A"));
  by_title.Add("X", Variant::Str("from B"));
  EXPECT_EQ(by_title.GetValue("x").ToString(), "from A");
  EXPECT_EQ(by_title.GetValue("a").ToString(), "from A");

  TCampos dup;
  // In the default mode a name that differs only in ASCII case adds a second item, and lookup
  // returns the earlier one.
  dup.Add("v", Variant::Int(1));
  dup.Add("V", Variant::Int(2));
  EXPECT_EQ(dup.Count(), 2);
  EXPECT_EQ(dup.GetValue("v").ToInt(), 1);
}

TEST(TCampos, SetValueAndClearValuesNeverAddOrRemoveItems) {
  TCampos list;
  list.Add("a", Variant::Int(1));
  list.Add("b", Variant::Str("x"));
  list.Add("c", Variant::Bool(true));
  // Neither an unknown name nor index 7 of a three-item list adds an item or touches an existing
  // value.
  list.SetValue("zzz", Variant::Int(9));
  list.SetValue(7, Variant::Int(9));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.GetValue("a").ToInt(), 1);
  // SetValue finds its target by the same case-folding lookup as GetValue.
  list.SetValue("B", Variant::Str("y"));
  EXPECT_EQ(list.GetStrValue("b"), "y");

  // ClearValues sets each value to null but keeps every item, with its name, in its place.
  list.ClearValues();
  ASSERT_EQ(list.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(list.GetValue(i).IsNull());
    EXPECT_EQ(list.GetStrValue(i), "");
    EXPECT_EQ(list.Items(i).Name, std::string(1, static_cast<char>('a' + i)));
  }
  // GetStrValue gives "" for a null, but AsString on the item itself throws ConversionError.
  EXPECT_THROW((void)list.Items(0).AsString(), ConversionError) << "null does not convert";
}

// The expected texts show each kind: numbers plain or in E notation (1e20 gives "1E20"), booleans
// as 1 and 0, strings unquoted with the apostrophe left single, and dates quoted as 'yyyymmdd
// hh:nn:ss'. A date serial as large as 3e6 comes out as the fixed '19900101 00:00:00', and a null
// or a missing name gives "".
TEST(TCampos, GetStrValueWritesSqlReadyTextByVariantKind) {
  TCampos list;
  list.Add("d", Variant::Float(1234.5));
  list.Add("i", Variant::Int(10));
  list.Add("neg", Variant::Int(-7, VarType::ShortInt));
  list.Add("b", Variant::Bool(true));
  list.Add("f", Variant::Bool(false));
  list.Add("s", Variant::Str("O'Brien"));
  list.Add("when", Variant::Date(EncodeDateTime(2024, 1, 31, 13, 5, 9)));
  list.Add("bad_date", Variant::Date(3e6));
  list.Add("cur", Variant::Currency(0.1));
  list.Add("big", Variant::Float(1e20));
  list.Add("null", Variant::Null());
  const struct {
    const char* name;
    const char* text;
  } cases[] = {{"d", "1234.5"},
               {"i", "10"},
               {"neg", "-7"},
               {"b", "1"},
               {"f", "0"},
               {"s", "O'Brien"},
               {"when", "'20240131 13:05:09'"},
               {"bad_date", "'19900101 00:00:00'"},
               {"cur", "0.1"},
               {"big", "1E20"},
               {"null", ""},
               {"missing", ""}};
  for (const auto& c : cases) EXPECT_EQ(list.GetStrValue(c.name), c.text) << c.name;
  // Index -1 and index Count() fall outside the list, and GetStrValue and GetValue answer "" and
  // null for them; only Items throws std::out_of_range.
  EXPECT_EQ(list.GetStrValue(-1), "");
  EXPECT_EQ(list.GetStrValue(list.Count()), "");
  EXPECT_TRUE(list.GetValue(list.Count()).IsNull());
  EXPECT_THROW(list.Items(list.Count()), std::out_of_range);
}

TEST(TCampos, AsConversionsFollowVariantRules) {
  TCampos list;
  list.Add("t", Variant::Bool(true));
  list.Add("n", Variant::Str("12,5"));
  list.Add("x", Variant::Str("abc"));
  list.Add("e", Variant());
  // True converts to -1, "12,5" reads the comma as the decimal separator, and an empty Variant
  // gives "" and 0 where "abc" throws.
  EXPECT_EQ(list.Items(0).AsInteger(), -1);
  EXPECT_DOUBLE_EQ(list.Items(1).AsFloat(), 12.5);
  EXPECT_THROW((void)list.Items(2).AsFloat(), ConversionError);
  EXPECT_EQ(list.Items(3).AsString(), "");
  EXPECT_EQ(list.Items(3).AsInteger(), 0);
}

TEST(TCampos, FrontEndBuildKeepsTheItemItAlreadyHas) {
  // With KeepExisting, adding a name the list already holds (ignoring ASCII case) returns the
  // existing item and keeps its value of 1.
  TCampos list(TCampos::AddMode::KeepExisting);
  TCampo& first = list.Add("Codigo", Variant::Int(1));
  TCampo& again = list.Add("CODIGO", Variant::Int(2));
  EXPECT_EQ(&first, &again);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.GetValue("codigo").ToInt(), 1);
}

}  // namespace
}  // namespace ov::report
