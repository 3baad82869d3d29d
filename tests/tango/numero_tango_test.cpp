// The ERP's next-number form: both ways, its edges, and the shape of the embedded code table.
#include "service/tango/numero_tango.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "service/tango/tango.h"

namespace ov::tango {
namespace {

// Returns the two-character code the embedded table gives a digit at a position, as a string so it
// can be compared and kept in a set.
std::string Code(int digit, int position) {
  const auto& c = NumeroTangoCodes().codes[digit][position];
  return std::string(c.begin(), c.end());
}

// Ten distinct codes per position are what let a pair decode back to a single digit.
TEST(NumeroTango, EmbeddedTableHasDistinctCodesPerPosition) {
  ASSERT_TRUE(NumeroTangoCodes().ok);
  for (int pos = 0; pos < kNumeroTangoDigits; ++pos) {
    std::set<std::string> seen;
    for (int digit = 0; digit < 10; ++digit) seen.insert(Code(digit, pos));
    EXPECT_EQ(seen.size(), 10u) << "position " << pos;
  }
}

// 1234 is stored as eight digits, 0,0,0,0,1,2,3,4 from the left. Each digit is written as the two
// characters its position assigns, so digit i sits at offset 2*i of the 16-character form.
TEST(NumeroTango, EncodesEachDigitWithTheCodeOfItsPosition) {
  const std::string stored = EncriptaNumeroTango(1234);
  ASSERT_EQ(stored.size(), 16u);
  const int digits[] = {0, 0, 0, 0, 1, 2, 3, 4};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(stored.substr(2 * i, 2), Code(digits[i], i)) << i;
  EXPECT_EQ(DesencriptaNumeroTango(stored), 1234);
}

// Covers 1 up to 99999999, the largest number eight digits hold.
TEST(NumeroTango, RoundTripsAcrossTheRange) {
  for (std::int64_t n : {1LL, 9LL, 10LL, 1000LL, 12345678LL, 90000001LL, 99999999LL}) {
    EXPECT_EQ(DesencriptaNumeroTango(EncriptaNumeroTango(n)), n) << n;
  }
}

TEST(NumeroTango, NumbersWithoutAStoredFormAreAnErrorNotACrash) {
  Tango tg;  // the object's own method, as the writers call it
  // 100000000 needs a ninth digit and negatives have no digits to store, so each must throw
  // std::out_of_range.
  for (std::int64_t n :
       {100000000LL, -1LL, static_cast<long long>(INT64_MAX), static_cast<long long>(INT64_MIN)}) {
    EXPECT_THROW(tg.EncriptaNumeroTango(n), std::out_of_range) << n;
  }
  EXPECT_EQ(tg.DesencriptaNumeroTango(tg.EncriptaNumeroTango(99999999)), 99999999);
}

TEST(NumeroTango, UndecodableFormsGiveMinusOne) {
  const std::string good = EncriptaNumeroTango(1234);
  std::string unknown_pair = good;
  // A pair that is a code, but of another position, matches nothing at position 0.
  std::string foreign;
  // Looks for a position-1 code that is absent from position 0. The ASSERT below stops the test if
  // the table has none.
  for (int d = 0; d < 10 && foreign.empty(); ++d) {
    bool used_at_0 = false;
    for (int e = 0; e < 10; ++e) used_at_0 |= Code(e, 0) == Code(d, 1);
    if (!used_at_0) foreign = Code(d, 1);
  }
  ASSERT_FALSE(foreign.empty());
  unknown_pair.replace(0, 2, foreign);
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"15 characters", good.substr(0, 15)},
      {"17 characters", good + "0"},
      {"empty", ""},
      {"pair matching no code", unknown_pair},
      {"blanks", std::string(16, ' ')},
      {"form of 0", EncriptaNumeroTango(0)},
  };
  // The form of 0 also decodes to -1, so 0 reads as undecodable.
  for (const auto& c : cases) EXPECT_EQ(DesencriptaNumeroTango(c.text), -1) << c.what;
}

TEST(NumeroTango, TableTextMustBeTenRowsOfEightTwoCharacterCodes) {
  std::string rows;
  for (int d = 0; d < 10; ++d) {
    rows += std::to_string(d);
    // Row d holds the digit, then eight tab-separated codes made of the position's letter and that
    // digit, as in "3\tA3\tB3...\tH3". The comment line and blank line in front must be skipped.
    for (int p = 0; p < 8; ++p) rows += "\t" + std::string{char('A' + p), char('0' + d)};
    rows += "\n";
  }
  const auto table = ParseNumeroTangoTable("# comment\n\n" + rows);
  ASSERT_TRUE(table.ok);
  EXPECT_EQ(EncriptaNumeroTango(12345678, table), "A1B2C3D4E5F6G7H8");
  EXPECT_EQ(DesencriptaNumeroTango("A1B2C3D4E5F6G7H8", table), 12345678);

  const auto without = [&](const std::string& from, const std::string& to) {
    std::string t = rows;
    // Only the first occurrence of `from` is replaced, so each bad text differs from the good
    // table in one place.
    t.replace(t.find(from), from.size(), to);
    return t;
  };
  const struct {
    const char* what;
    std::string text;
  } bad[] = {
      {"nine rows", rows.substr(0, rows.find("9\tA9"))},
      {"eleven rows", rows + "9\tAA\tBB\tCC\tDD\tEE\tFF\tGG\tHH\n"},
      {"rows out of order", without("1\t", "2\t")},
      {"three-character code", without("\tA0", "\tA0X")},
      {"one-character code", without("\tA0", "\tA")},
      {"seven codes", without("\tH0\n", "\n")},
      {"nine codes", without("\tH0\n", "\tH0\tI0\n")},
  };
  for (const auto& c : bad) EXPECT_FALSE(ParseNumeroTangoTable(c.text).ok) << c.what;
}

}  // namespace
}  // namespace ov::tango
