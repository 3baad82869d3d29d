/*
 * Runs the store's SQLite functions and OVCI collation against private in-memory databases and
 * compares the text SQLite returns. Fixture tests get a fresh connection with everything
 * registered. Scalar takes the first column of the first row and turns a prepare or step failure
 * into "error: " plus SQLite's message, so expected errors sit beside expected values. Two
 * standalone tests cover an exception thrown by a registered function and loading the built module
 * into a plain connection.
 */
#include "helper/sql/sqlite_ext.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "helper/sql/value.h"
#include "tests/support/fixtures.h"

namespace ov::helper {
namespace {

// Closes the connection when its Db leaves scope, even when an ASSERT returns early.
struct Closer {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, Closer>;

// Each call gives a separate empty database that is gone once closed; a failed open is reported
// without stopping the test.
Db OpenMemory() {
  sqlite3* raw = nullptr;
  EXPECT_EQ(sqlite3_open(":memory:", &raw), SQLITE_OK);
  return Db(raw);
}

// The first column of the first row as text ("NULL" for NULL), or "error: <message>".
std::string Scalar(sqlite3* db, const std::string& sql) {
  sqlite3_stmt* st = nullptr;
  // Only the first statement in sql is prepared; any text after it is ignored.
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK)
    return std::string("error: ") + sqlite3_errmsg(db);
  std::string out = "no row";
  const int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    const auto* text = sqlite3_column_text(st, 0);
    // The NULL check avoids building a string from a null pointer. SQLite renders a real with a
    // decimal point, so 29.0 and 29 tell a real result from an integer one.
    out = sqlite3_column_type(st, 0) == SQLITE_NULL ? "NULL" : reinterpret_cast<const char*>(text);
  } else if (rc != SQLITE_DONE) {
    // Failures raised while stepping, such as a throwing function or a broken constraint, land
    // here rather than at prepare.
    out = std::string("error: ") + sqlite3_errmsg(db);
  }
  sqlite3_finalize(st);
  return out;
}

// Runs every statement in sql, so one call may both create and fill a table.
void Exec(sqlite3* db, const std::string& sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  EXPECT_EQ(rc, SQLITE_OK) << sql << ": " << (err ? err : "");
  sqlite3_free(err);
}

// A fresh database per test, so tables made in one test never reach another.
class StoreFunctions : public ::testing::Test {
 protected:
  void SetUp() override {
    db_ = OpenMemory();
    ASSERT_EQ(RegisterStoreFunctions(db_.get()), SQLITE_OK);
  }
  struct Case {
    const char* expr;
    const char* expected;
  };
  // The streamed expression names which case failed.
  void ExpectAll(const std::vector<Case>& cases) {
    for (const Case& c : cases)
      EXPECT_EQ(Scalar(db_.get(), std::string("select ") + c.expr), c.expected) << c.expr;
  }
  Db db_;
};

TEST_F(StoreFunctions, DateArithmeticKeepsMonthEndsAndLeapYears) {
  // A month step keeps the day unless the target month is shorter, and then takes its last day:
  // Jan 31 plus one month is Feb 29 in 2024 and Feb 28 in 2023, and a quarter is three months.
  // Inputs may lack the time or use dashes and milliseconds, results drop the fraction, and a NULL
  // argument gives NULL.
  ExpectAll({
      {"ov_dateadd('month', 1, '20240131 10:20:30')", "20240229 10:20:30"},
      {"ov_dateadd('month', 1, '20230131 00:00:00')", "20230228 00:00:00"},
      {"ov_dateadd('month', -1, '20240331 00:00:00')", "20240229 00:00:00"},
      {"ov_dateadd('month', 13, '20231130 00:00:00')", "20241230 00:00:00"},
      {"ov_dateadd('month', -14, '20240115 00:00:00')", "20221115 00:00:00"},
      {"ov_dateadd('year', 1, '20240229 00:00:00')", "20250228 00:00:00"},
      {"ov_dateadd('year', 4, '20240229 00:00:00')", "20280229 00:00:00"},
      {"ov_dateadd('quarter', 1, '20241130 00:00:00')", "20250228 00:00:00"},
      {"ov_dateadd('day', 1, '20240228 12:00:00')", "20240229 12:00:00"},
      {"ov_dateadd('day', -1, '20240301 00:00:00')", "20240229 00:00:00"},
      {"ov_dateadd('day', 1, '20230228')", "20230301 00:00:00"},
      {"ov_dateadd('week', 1, '20241228 00:00:00')", "20250104 00:00:00"},
      {"ov_dateadd('second', 1, '20231231 23:59:59')", "20240101 00:00:00"},
      {"ov_dateadd('hour', -1, '20240101 00:30:00')", "20231231 23:30:00"},
      {"ov_dateadd('minute', 90, '2024-03-05 14:07:09.123')", "20240305 15:37:09"},
      {"ov_dateadd('day', NULL, '20240101 00:00:00')", "NULL"},
      {"ov_dateadd('day', 1, NULL)", "NULL"},
  });
}

TEST_F(StoreFunctions, DateDiffCountsBoundariesCrossed) {
  // Counts boundaries crossed, not whole units: one second over midnight is a day, and Jan 31 to
  // Feb 1 is a month. An earlier second date counts backwards, so 10:00:00 to 09:58:30 crosses two
  // minute marks. Weeks turn on Sunday. The seconds case is the last second of Feb 28 plus all of
  // Feb 29, 1 + 86400.
  ExpectAll({
      {"ov_datediff('day', '20240228 23:59:59', '20240229 00:00:00')", "1"},
      {"ov_datediff('day', '20240201 00:00:00', '20240301 00:00:00')", "29"},
      {"ov_datediff('day', '20230201 00:00:00', '20230301 00:00:00')", "28"},
      {"ov_datediff('day', '20240310 00:00:00', '20240301 00:00:00')", "-9"},
      {"ov_datediff('month', '20240131 00:00:00', '20240201 00:00:00')", "1"},
      {"ov_datediff('month', '20240201 00:00:00', '20240229 23:59:59')", "0"},
      {"ov_datediff('year', '20231231 23:59:59', '20240101 00:00:00')", "1"},
      {"ov_datediff('quarter', '20240331 00:00:00', '20240401 00:00:00')", "1"},
      {"ov_datediff('week', '20240302 00:00:00', '20240303 00:00:00')", "1"},  // Saturday → Sunday
      {"ov_datediff('week', '20240303 00:00:00', '20240309 00:00:00')", "0"},
      {"ov_datediff('hour', '20240101 10:59:59', '20240101 11:00:00')", "1"},
      {"ov_datediff('minute', '20240101 10:00:00', '20240101 09:58:30')", "-2"},
      {"ov_datediff('second', '20240228 23:59:59', '20240301 00:00:00')", "86401"},
  });
}

TEST_F(StoreFunctions, EndOfMonthAndDateParts) {
  // The time drops to midnight, and 2100 is no leap year while 2000 is. The second argument moves
  // months first, so December 2024 plus two ends on 2025-02-28.
  ExpectAll({
      {"ov_eomonth('20240215 13:14:15')", "20240229 00:00:00"},
      {"ov_eomonth('20230215 00:00:00')", "20230228 00:00:00"},
      {"ov_eomonth('21000201 00:00:00')", "21000228 00:00:00"},
      {"ov_eomonth('20000201 00:00:00')", "20000229 00:00:00"},
      {"ov_eomonth('20240131 00:00:00', 1)", "20240229 00:00:00"},
      {"ov_eomonth('20240315 00:00:00', -1)", "20240229 00:00:00"},
      {"ov_eomonth('20241215 00:00:00', 2)", "20250228 00:00:00"},
      {"ov_year('20240305 14:07:09')", "2024"},
      {"ov_month('20240305 14:07:09')", "3"},
      {"ov_day('2024-03-05')", "5"},
      {"ov_year(NULL)", "NULL"},
  });
}

TEST_F(StoreFunctions, RefusesTextsThatAreNotDates) {
  // Each bad input gets the same message: a day past the month's end, text that is no date, a bare
  // number even with date-like digits, and month 13.
  const std::string bad =
      "error: Conversion failed when converting date and/or time from character string.";
  ExpectAll({{"ov_year('20240230 00:00:00')", bad.c_str()},
             {"ov_dateadd('day', 1, 'mañana')", bad.c_str()},
             {"ov_eomonth(20240101)", bad.c_str()},
             {"ov_datediff('day', '20241301 00:00:00', '20240101 00:00:00')", bad.c_str()}});
}

TEST_F(StoreFunctions, GetDateGivesLocalWallClockInStoredForm) {
  const std::string text = Scalar(db_.get(), "select ov_getdate()");
  DateTime got;
  // Parsing and rendering back unchanged shows the text is in the stored date form.
  ASSERT_TRUE(DateTime::Parse(text, &got)) << text;
  EXPECT_EQ(got.ToSql(), text);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  // Local time, not UTC; the allowance covers the two clocks being read at different moments.
  localtime_r(&now, &tm);
  const DateTime local = DateTime::FromCivil(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                                             tm.tm_hour, tm.tm_min, tm.tm_sec);
  EXPECT_LE(std::abs((local.time_point() - got.time_point()).count()), 5) << text;
}

TEST_F(StoreFunctions, LenIgnoresTrailingBlanksAndCountsCharacters) {
  // Length is counted in characters after trailing blanks are dropped: 'ñandú ' is 5 though ñ and
  // ú take two UTF-8 bytes each. A number is measured as its text.
  ExpectAll({
      {"ov_len('abc  ')", "3"},
      {"ov_len('  abc')", "5"},
      {"ov_len('   ')", "0"},
      {"ov_len('')", "0"},
      {"ov_len('ñandú ')", "5"},
      {"ov_len(12345)", "5"},
      {"ov_len(NULL)", "NULL"},
  });
}

TEST_F(StoreFunctions, RoundAndTruncateAreSafeFromBinaryRepresentation) {
  // A nonzero third argument truncates toward zero; otherwise halves round away from zero, so -2.5
  // gives -3.0. Both act on the decimal value: 0.29 * 100 is just under 29 as a double yet gives
  // 29.0, and 1.005 gives 1.01. Negative places work left of the point, so 1250 gives 1300.
  // Integers stay integers, and text is converted first.
  ExpectAll({
      {"ov_round(0.29 * 100, 0, 1)", "29.0"},
      {"ov_round(8.7 * 100, 0, 1)", "870.0"},
      {"ov_round(1.1 * 3, 1, 1)", "3.3"},
      {"ov_round(5.999, 2, 1)", "5.99"},
      {"ov_round(-5.999, 2, 1)", "-5.99"},
      {"ov_round(2.675, 2, 0)", "2.68"},
      {"ov_round(1.005, 2)", "1.01"},
      {"ov_round(-2.5, 0)", "-3.0"},
      {"ov_round(0.125, 2)", "0.13"},
      {"ov_round(999.995, 2)", "1000.0"},
      {"ov_round(1234, -2)", "1200"},
      {"ov_round(1250, -2)", "1300"},
      {"ov_round(1299, -2, 1)", "1200"},
      {"ov_round(1234.5678, -2)", "1200.0"},
      {"ov_round(7, 2)", "7"},
      {"ov_round('12.345', 1)", "12.3"},
      {"ov_round(NULL, 2)", "NULL"},
      {"ov_round('abc', 2)", "error: Error converting data type varchar to float."},
  });
}

TEST_F(StoreFunctions, FormatGroupsThousandsWithFixedDecimals) {
  // N followed by digits fixes the decimals, bare N means two, and case is ignored. Halves round
  // away from zero, so 999.995 gains a thousands group, and -0.001 shows no sign. 'es-AR' swaps
  // the separators.
  ExpectAll({
      {"ov_format(1234567.891, 'N2')", "1,234,567.89"},
      {"ov_format(1234.5, 'N2')", "1,234.50"},
      {"ov_format(-1234.5, 'N2')", "-1,234.50"},
      {"ov_format(999.995, 'N2')", "1,000.00"},
      {"ov_format(2.675, 'N2')", "2.68"},
      {"ov_format(0, 'N2')", "0.00"},
      {"ov_format(-0.001, 'N2')", "0.00"},
      {"ov_format(0.5, 'N0')", "1"},
      {"ov_format(1234567, 'n0')", "1,234,567"},
      {"ov_format(3.14159, 'N4')", "3.1416"},
      {"ov_format(100, 'N')", "100.00"},
      {"ov_format(1234.5, 'N2', 'es-AR')", "1.234,50"},
      {"ov_format(NULL, 'N2')", "NULL"},
      {"ov_format(1, 'C')", "error: ov_format: unsupported format C"},
  });
}

TEST_F(StoreFunctions, ConvertFollowsSqlServerForTheTypesInUse) {
  // Style 103 is day/month/year, 112 is yyyymmdd, 108 is the time only and 120 is dashed with
  // time. Text targets cut by characters, char pads with blanks, and a bare varchar keeps 30
  // characters. int trims blanks, reads empty text as 0 and truncates reals toward zero, yet
  // refuses text with a point. decimal and numeric round half away from zero at their scale, and
  // numeric(10) keeps no decimals, so 7.5 gives 8.0.
  ExpectAll({
      {"ov_convert('varchar(10)', '20240305 14:07:09', 103)", "05/03/2024"},
      {"ov_convert('varchar(8)', '20240305 14:07:09', 112)", "20240305"},
      {"ov_convert('char(8)', '20240305 14:07:09', 108)", "14:07:09"},
      {"ov_convert('varchar(19)', '20240305 14:07:09', 120)", "2024-03-05 14:07:09"},
      {"ov_convert('datetime', '05/03/2024', 103)", "20240305 00:00:00"},
      {"ov_convert('datetime', '5/3/2024 14:07:09', 103)", "20240305 14:07:09"},
      {"ov_convert('datetime', '20240305', 112)", "20240305 00:00:00"},
      {"ov_convert('datetime', '2024-03-05T14:07:09')", "20240305 14:07:09"},
      {"ov_convert('date', '20240305 14:07:09')", "20240305 00:00:00"},
      {"ov_convert('datetime', '31/02/2024', 103)",
       "error: Conversion failed when converting date and/or time from character string."},
      {"ov_convert('varchar', 12.5)", "12.5"},
      {"ov_convert('varchar', 3.0)", "3"},
      {"ov_convert('varchar(20)', 0.1 + 0.2)", "0.3"},
      {"ov_convert('varchar(20)', 1234567.5)", "1234567.5"},
      {"ov_convert('varchar(3)', 'abcdef')", "abc"},
      {"ov_convert('varchar(2)', 'ñandú')", "ña"},
      {"ov_convert('char(5)', 'ab')", "ab   "},
      {"ov_convert('varchar', 'texto que pasa de los treinta caracteres')",
       "texto que pasa de los treinta "},
      {"ov_convert('varchar(max)', 'texto que pasa de los treinta caracteres')",
       "texto que pasa de los treinta caracteres"},
      {"ov_convert('int', ' 12 ')", "12"},
      {"ov_convert('int', '')", "0"},
      {"ov_convert('int', 12.9)", "12"},
      {"ov_convert('int', -12.9)", "-12"},
      {"ov_convert('int', '12.5')",
       "error: Conversion failed when converting the varchar value '12.5' to data type int."},
      {"ov_convert('decimal(18,2)', 2.675)", "2.68"},
      {"ov_convert('decimal(18,2)', '10.005')", "10.01"},
      {"ov_convert('numeric(10)', 7.5)", "8.0"},
      {"ov_convert('float', '1.5')", "1.5"},
      {"ov_convert('bit', 5)", "1"},
      {"ov_convert('bit', 'false')", "0"},
      {"ov_convert('varchar(10)', NULL)", "NULL"},
  });
}

TEST_F(StoreFunctions, CollationIgnoresCaseAndTrailingBlanksButNotAccents) {
  // OVCI is declared on the column, so the queries below need no COLLATE clause.
  Exec(db_.get(), "create table p (n VARCHAR(30) COLLATE OVCI)");
  Exec(db_.get(),
       "insert into p values ('Muñoz'), ('Munoz'), ('ábaco'), ('Zeta'), ('ñandú'), ('nube'), "
       "('oso')");
  const struct {
    const char* probe;
    const char* count;
  } cases[] = {{"Muñoz", "1"}, {"MUÑOZ", "1"}, {"muñoz   ", "1"}, {"MUNOZ", "1"},
               {"Ábaco", "1"}, {"abaco", "0"}, {" muñoz", "0"},   {"zeta", "1"}};
  for (const auto& c : cases)
    EXPECT_EQ(Scalar(db_.get(), std::string("select count(*) from p where n = '") + c.probe + "'"),
              c.count)
        << c.probe;
  // Accented letters sort beside their base letter; ñ between n and o.
  EXPECT_EQ(Scalar(db_.get(), "select group_concat(n, ',') from (select n from p order by n)"),
            "ábaco,Munoz,Muñoz,nube,ñandú,oso,Zeta");
  // A unique key sees 'ABC' and 'abc  ' as the same value.
  Exec(db_.get(), "create table k (c VARCHAR(10) COLLATE OVCI PRIMARY KEY)");
  Exec(db_.get(), "insert into k values ('ABC')");
  // Run through Scalar rather than Exec, so the constraint failure raised while stepping comes
  // back as text to compare.
  EXPECT_EQ(Scalar(db_.get(), "insert into k values ('abc  ') returning c"),
            "error: UNIQUE constraint failed: k.c");
}

TEST_F(StoreFunctions, CollationComparesPastALongSharedPrefix) {
  // Past the bytes both texts share, case, accents and blanks still count as above, including a
  // difference inside a character whose first byte is shared.
  const struct {
    const char* a;
    const char* b;
    // 0 when equal, -1 when a sorts first, 1 when it sorts after; a text that extends the other
    // sorts after it.
    int order;
  } cases[] = {
      {"B0000800000123", "B0000800000123", 0},     {"B0000800000123x", "b0000800000123X  ", 0},
      {"B0000800000123", "B0000800000124", -1},    {"B00008000001230", "B0000800000123", 1},
      {"prefijo largo é", "prefijo largo è", 1},   {"prefijo largo è", "prefijo largo E", 1},
      {"prefijo largo ñ", "prefijo largo o", -1},  {"prefijo largo Ñ", "prefijo largo é", 1},
      {"prefijo largo ña", "prefijo largo NA", 1}, {"prefijo largo ñb", "prefijo largo na", 1},
  };
  for (const auto& c : cases) {
    // A COLLATE on one operand sets the collation for the whole comparison, so both = and < use
    // OVCI.
    const std::string sql = std::string("select case when '") + c.a + "' = '" + c.b +
                            "' collate OVCI then 0 when '" + c.a + "' < '" + c.b +
                            "' collate OVCI then -1 else 1 end";
    EXPECT_EQ(Scalar(db_.get(), sql), std::to_string(c.order)) << c.a << " / " << c.b;
  }
}

TEST_F(StoreFunctions, DeterministicFunctionsCanBeIndexedButGetDateCannot) {
  Exec(db_.get(), "create table t (d VARCHAR(20))");
  Exec(db_.get(), "create index ix_t_year on t (ov_year(d))");
  char* err = nullptr;
  // SQLite refuses non-deterministic functions in index expressions, so this index is expected to
  // fail.
  EXPECT_NE(
      sqlite3_exec(db_.get(), "create index ix_t_now on t (ov_getdate())", nullptr, nullptr, &err),
      SQLITE_OK);
  sqlite3_free(err);
}

TEST(StoreFunctionBarrier, AnExceptionBecomesTheStatementsError) {
  Db db = OpenMemory();
  // Throws on every call, so the first row already fails the statement.
  const StoreFunction throws = [](sqlite3_context*, int, sqlite3_value**) {
    throw std::runtime_error("no se pudo convertir");
  };
  ASSERT_EQ(CreateStoreFunction(db.get(), "ov_throws", 1, throws, true), SQLITE_OK);
  Exec(db.get(), "create table t (x INT); insert into t values (1), (2)");
  EXPECT_EQ(Scalar(db.get(), "select ov_throws(x) from t"), "error: no se pudo convertir");
  EXPECT_EQ(Scalar(db.get(), "select count(*) from t"), "2") << "the connection goes on";
}

TEST(StoreExtensionModule, LoadsTheSameFunctionsIntoAPlainConnection) {
  Db db = OpenMemory();
  // Extension loading is off by default and must be enabled on this connection first.
  ASSERT_EQ(sqlite3_enable_load_extension(db.get(), 1), SQLITE_OK);
  const std::string module = (test::BinaryDir() / "bin" / "libov_sqlite_ext.so").string();
  char* err = nullptr;
  const int rc = sqlite3_load_extension(db.get(), module.c_str(), "sqlite3_ovsqliteext_init", &err);
  ASSERT_EQ(rc, SQLITE_OK) << (err ? err : "");
  sqlite3_free(err);
  // One probe from each group, the collation included, shows the module registers the same
  // functions.
  EXPECT_EQ(Scalar(db.get(), "select ov_dateadd('month', 1, '20240131 00:00:00')"),
            "20240229 00:00:00");
  EXPECT_EQ(Scalar(db.get(), "select ov_round(0.29 * 100, 0, 1)"), "29.0");
  EXPECT_EQ(Scalar(db.get(), "select 'ÑANDÚ  ' = 'ñandú' collate OVCI"), "1");
  EXPECT_EQ(Scalar(db.get(), "select ov_format(1234.5, 'N2')"), "1,234.50");
  EXPECT_EQ(Scalar(db.get(), "select ov_convert('varchar(10)', '20240305 00:00:00', 103)"),
            "05/03/2024");
}

}  // namespace
}  // namespace ov::helper
