// The ODBC driver on the embedded store's files through the SQLite ODBC driver, FreeTDS's
// connection text and loading, and (when one is named) a real SQL Server.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "helper/sql/drivers.h"
#include "helper/sql/helper_sql.h"
#include "tests/support/fixtures.h"

namespace ov::helper {
namespace {

namespace fs = std::filesystem;

// Runs a script of one or more statements straight through the SQLite library, with no driver in
// between, so the store files exist before any handle opens them. The error text is copied before
// sqlite3_free releases it, and the database is closed before the check, so a failing script still
// closes its file. A fatal assertion here only leaves this helper, so the caller carries on.
void RunSql(const fs::path& file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* err = nullptr;
  const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &err);
  const std::string message = err ? err : "";
  sqlite3_free(err);
  sqlite3_close(db);
  ASSERT_EQ(rc, SQLITE_OK) << message;
}

// A store folder: SHOP (the database opened), its dictionary DICC and one more database OTHER.
class OdbcStore : public testing::Test {
 protected:
  // Builds three files in the per-test folder, then sets the dictionary name to DICC so that
  // DICC.db is attached ahead of the folder's other databases. The settings are read, changed and
  // written back, so every other setting keeps its value.
  void SetUp() override {
    // Row 1 fills every column. Row 2 is NULL in all but Id and gives each type's zero value. Row
    // 3 writes the date-time in the server's dashed form with a fraction. Big holds 2^53 + 1,
    // which a double cannot hold exactly, so reading it back unchanged shows that it came through
    // as a 64-bit integer.
    RunSql(Folder() / "SHOP.db", R"(
      PRAGMA journal_mode=WAL;
      CREATE TABLE Item (
        Id INT PRIMARY KEY, Name VARCHAR(40), Price DECIMAL(18,2), Weight FLOAT,
        Stamp DATETIME, Active BIT, Photo VARBINARY, Big BIGINT, Small SMALLINT,
        Notes NVARCHAR(200), Code NUMERIC(10,0), Tiny TINYINT, Born DATE, Doc TEXT);
      INSERT INTO Item (Id, Name, Price, Weight, Stamp, Active, Photo, Big, Small, Notes, Code,
                        Tiny, Born, Doc)
      VALUES (1, 'Mate', 12.5, 0.25, '20240305 14:07:09', 1, x'00ff10', 9007199254740993, -3,
              'ñandú', 42, 7, '2024-03-05', 'long text'),
             (2, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL),
             (3, 'Yerba', 3, 1.5, '2024-01-02 03:04:05.000', 0, x'', 5, 6, 'x', 1, 1, NULL, '');
      CREATE TABLE Counter (Id INTEGER PRIMARY KEY, Owner VARCHAR(20), N INT);)");
    // Company 7 maps to SHOP; the attachment test reads this row back through the DICC schema
    // name.
    RunSql(Folder() / "DICC.db",
           "CREATE TABLE Empresa (IdEmpresa INT, NombreBD VARCHAR(40));"
           "INSERT INTO Empresa VALUES (7, 'SHOP');");
    // A third database with two rows, attached beside the dictionary and counted through
    // OTHER.Branch.
    RunSql(Folder() / "OTHER.db",
           "CREATE TABLE Branch (Code VARCHAR(10));"
           "INSERT INTO Branch VALUES ('B1'), ('B2');");
    DbSettings settings = GetDbSettings();
    settings.dictionary = "DICC";
    SetDbSettings(settings);
  }

  const fs::path& Folder() const { return dir_.path(); }

  // The odbc-sqlite: prefix on the server text, followed by the folder, picks the store path, and
  // the target names the folder and the database file to open. Returns the Result itself so the
  // error tests can read its message.
  Result<std::shared_ptr<DbHandle>> OpenStore(const std::string& database = "SHOP") {
    ConnectionParams params{"odbc-sqlite:" + Folder().string(), "sa", "demo", 1433, database};
    const StoreTarget target{Folder(), database};
    return OpenOdbcHandle(params, &target);
  }

  // Turns a failed open into a non-fatal failure and a null handle, so each caller stops with
  // ASSERT_TRUE(db).
  std::shared_ptr<DbHandle> Open(const std::string& database = "SHOP") {
    auto handle = OpenStore(database);
    if (!handle.ok()) {
      ADD_FAILURE() << handle.error();
      return nullptr;
    }
    return *handle;
  }

  // Answers the first column of the first row as a 64-bit integer; std::get throws if that value
  // read as any other kind. It answers -1, which no count can be, when the query fails or returns
  // no rows.
  static std::int64_t Count(DbHandle& db, const std::string& sql,
                            const std::vector<Value>& args = {}) {
    auto res = db.Query(sql, args);
    if (!res.ok() || res->rows.empty()) {
      ADD_FAILURE() << sql << ": " << res.error();
      return -1;
    }
    return std::get<std::int64_t>(res->rows[0][0]);
  }

  // Owned by each test, so every test starts from freshly built files.
  test::TempDir dir_;
};

// Checks each column's name, declared type name, kind, its value in row 1 and its NULL value in
// row 2, in column order.
TEST_F(OdbcStore, ReadsEveryTypeNameAsItsKindAndNullsAsZeroValues) {
  auto db = Open();
  ASSERT_TRUE(db);
  auto res = db->Query("SELECT * FROM Item ORDER BY Id", {});
  ASSERT_TRUE(res.ok()) << res.error();
  const struct {
    const char* name;
    const char* type;
    Kind kind;
    Value first;
    Value null;
  } cases[] = {
      {"Id", "INT", Kind::Long, std::int64_t{1}, std::int64_t{2}},
      {"Name", "VARCHAR", Kind::Text, "Mate", ""},
      {"Price", "DECIMAL", Kind::Double, 12.5, 0.0},
      {"Weight", "FLOAT", Kind::Double, 0.25, 0.0},
      {"Stamp", "DATETIME", Kind::DateTime, DateTime::FromCivil(2024, 3, 5, 14, 7, 9), DateTime()},
      {"Active", "BIT", Kind::Bool, true, false},
      {"Photo", "VARBINARY", Kind::Bytes, Bytes{0x00, 0xff, 0x10}, Bytes{}},
      {"Big", "BIGINT", Kind::Long, std::int64_t{9007199254740993}, std::int64_t{0}},
      {"Small", "SMALLINT", Kind::Long, std::int64_t{-3}, std::int64_t{0}},
      {"Notes", "NVARCHAR", Kind::Text, "ñandú", ""},
      {"Code", "DECIMAL", Kind::Double, 42.0, 0.0},
      // Types outside the converted list read as the empty text even with a value.
      {"Tiny", "TINYINT", Kind::Text, "", ""},
      {"Born", "DATE", Kind::Text, "", ""},
      {"Doc", "TEXT", Kind::Text, "long text", ""},
  };
  // One case per column of Item, so a column added to the table and not listed here fails at this
  // point.
  ASSERT_EQ(res->columns.size(), std::size(cases));
  ASSERT_EQ(res->rows.size(), 3u);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(res->columns[i].name, c.name);
    EXPECT_EQ(res->columns[i].type_name, c.type);
    EXPECT_EQ(res->columns[i].kind, c.kind);
    EXPECT_EQ(res->rows[0][i], c.first);
    // Id is skipped for row 2 because it is the key, 2, not a NULL.
    if (i > 0) {
      EXPECT_EQ(res->rows[1][i], c.null);
    }
  }
  // The server's date form reads as well as the store's.
  EXPECT_EQ(res->rows[2][4], Value(DateTime::FromCivil(2024, 1, 2, 3, 4, 5)));
}

// Each case inserts one value into a new row and reads it back through the same handle, so every
// bound kind makes a full round trip, NULLs included.
TEST_F(OdbcStore, BindsEveryKindOfValue) {
  auto db = Open();
  ASSERT_TRUE(db);
  const std::string long_text(10000, 'z');
  // 9000 bytes whose values run 0 to 255 over and over through the narrowing cast, so every byte
  // value appears, zeros included.
  Bytes long_bytes(9000);
  for (std::size_t i = 0; i < long_bytes.size(); ++i) long_bytes[i] = static_cast<std::uint8_t>(i);
  const struct {
    const char* column;
    Value value;
    Value read;
  } cases[] = {
      {"Name", "ñandú 'quoted' ?", "ñandú 'quoted' ?"},
      {"Name", "", ""},
      {"Doc", long_text, long_text},
      {"Big", std::int64_t{-9007199254740993}, std::int64_t{-9007199254740993}},
      {"Small", 12, std::int64_t{12}},
      {"Weight", 0.1 + 0.2, 0.3},  // the engine keeps 15 digits of a real's text
      {"Price", 1234.56, 1234.56},
      {"Active", true, true},
      {"Active", false, false},
      {"Photo", Bytes{0, 1, 0, 255}, Bytes{0, 1, 0, 255}},
      {"Photo", long_bytes, long_bytes},
      {"Stamp", DateTime::FromCivil(1999, 12, 31, 23, 59, 58),
       DateTime::FromCivil(1999, 12, 31, 23, 59, 58)},
      {"Name", Value(), ""},
      {"Stamp", Value(), DateTime()},
  };
  // Incremented before each insert, so the first case lands on Id 101. The twelfth case, the
  // date-time 1999-12-31 23:59:58, lands on Id 112, the row inspected after the loop.
  int id = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " = " + ValueToLogText(c.value));
    ++id;
    auto inserted = db->Exec(std::string("INSERT INTO Item (Id, ") + c.column + ") VALUES (?, ?)",
                             {id, c.value});
    ASSERT_TRUE(inserted.ok()) << inserted.error();
    EXPECT_EQ(*inserted, 1);
    auto res = db->Query(std::string("SELECT ") + c.column + " FROM Item WHERE Id = ?", {id});
    ASSERT_TRUE(res.ok()) << res.error();
    ASSERT_EQ(res->rows.size(), 1u);
    EXPECT_EQ(res->rows[0][0], c.read);
  }
  // The store keeps date-times as text in its own form.
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((Folder() / "SHOP.db").c_str(), &raw), SQLITE_OK);
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, "SELECT typeof(Stamp), Stamp FROM Item WHERE Id = 112", -1,
                               &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)), "text");
  // The compact form without dashes, the one used by the Stamp value written in SetUp.
  EXPECT_STREQ(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)), "19991231 23:59:58");
  sqlite3_finalize(stmt);
  sqlite3_close(raw);
}

// Columns with no declared type: the expected kinds come from the values in the one row, Id 1.
TEST_F(OdbcStore, ExpressionColumnsTakeTheirKindFromTheirValues) {
  auto db = Open();
  ASSERT_TRUE(db);
  // A DATETIME column carried through an alias, or cast to VARCHAR, and a literal in the same
  // compact form all read as DATETIME, while '0001' and 'x' stay text and a bare NULL reads as
  // empty text.
  auto res = db->Query(
      "SELECT Id + 1 AS n, Price * 2 AS d, Stamp AS s, CAST(Stamp AS VARCHAR(20)) AS st, "
      "'20240305 14:07:09' AS dt, '0001' AS code, 'x' AS t, NULL AS nul, "
      "(SELECT MAX(Id) FROM Item) AS mx "
      "FROM Item WHERE Id = 1",
      {});
  ASSERT_TRUE(res.ok()) << res.error();
  const struct {
    const char* type;
    Kind kind;
    Value value;
  } cases[] = {
      {"BIGINT", Kind::Long, std::int64_t{2}},
      {"FLOAT", Kind::Double, 25.0},
      {"DATETIME", Kind::DateTime, DateTime::FromCivil(2024, 3, 5, 14, 7, 9)},
      {"DATETIME", Kind::DateTime, DateTime::FromCivil(2024, 3, 5, 14, 7, 9)},
      {"DATETIME", Kind::DateTime, DateTime::FromCivil(2024, 3, 5, 14, 7, 9)},
      // Digits written as a text stay a text: leading zeros are not lost.
      {"VARCHAR", Kind::Text, "0001"},
      {"VARCHAR", Kind::Text, "x"},
      {"VARCHAR", Kind::Text, ""},
      {"BIGINT", Kind::Long, std::int64_t{3}},
  };
  ASSERT_EQ(res->columns.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(res->columns[i].name);
    EXPECT_EQ(res->columns[i].type_name, cases[i].type);
    EXPECT_EQ(res->columns[i].kind, cases[i].kind);
    // Values are compared after conversion, so 12.5 * 2 must arrive as the double 25.0.
    EXPECT_EQ(res->rows[0][i], cases[i].value);
  }

  // A NULL first and numbers later: the numbers decide; the NULL reads as 0.
  auto mixed = db->Query("SELECT Price + 1 AS p FROM Item ORDER BY Id DESC", {});
  ASSERT_TRUE(mixed.ok()) << mixed.error();
  // Rows come in Id order 3, 2, 1, so rows[1] is the NULL Price of Id 2, which reads as 0.0, and
  // rows[2] is 12.5 + 1 = 13.5.
  EXPECT_EQ(mixed->columns[0].type_name, "FLOAT");
  EXPECT_EQ(mixed->rows[1][0], Value(0.0));
  EXPECT_EQ(mixed->rows[2][0], Value(13.5));

  // A sum over no rows is NULL with no type at all.
  auto none = db->Query("SELECT SUM(Price) AS s FROM Item WHERE Id < 0", {});
  ASSERT_TRUE(none.ok()) << none.error();
  // With no value to look at, the column falls back to VARCHAR and its NULL reads as the empty
  // text.
  EXPECT_EQ(none->columns[0].type_name, "VARCHAR");
  EXPECT_EQ(none->rows[0][0], Value(""));
}

// The cases run in order on one table, so each count depends on the ones before. Owner a's rows
// become 11 and 12 after the update, b's row stays at 3, and N > 5 therefore deletes two rows.
TEST_F(OdbcStore, ExecAnswersTheAffectedRowCount) {
  auto db = Open();
  ASSERT_TRUE(db);
  const struct {
    const char* sql;
    std::vector<Value> args;
    std::int64_t count;
  } cases[] = {
      {"INSERT INTO Counter (Owner, N) VALUES (?, ?), (?, ?), (?, ?)", {"a", 1, "a", 2, "b", 3}, 3},
      {"UPDATE Counter SET N = N + 10 WHERE Owner = ?", {"a"}, 2},
      {"UPDATE Counter SET N = 0 WHERE Owner = ?", {"nobody"}, 0},
      {"DELETE FROM Counter WHERE N > ?", {5}, 2},
      {"CREATE TABLE Scratch (Id INT)", {}, 0},
  };
  for (const auto& c : cases) {
    auto res = db->Exec(c.sql, c.args);
    ASSERT_TRUE(res.ok()) << c.sql << ": " << res.error();
    EXPECT_EQ(*res, c.count) << c.sql;
  }
}

// Arguments are handed out across the statements in placeholder order: "a" goes to the first
// insert, and 2 and "b" go to the second. The semicolon inside 'x;y' and the trailing comment do
// not split a statement, giving 3 rows in all.
TEST_F(OdbcStore, BatchesRunEveryStatementWithItsOwnArguments) {
  auto db = Open();
  ASSERT_TRUE(db);
  auto written = db->Exec(
      "INSERT INTO Counter (Owner, N) VALUES (?, 1); -- a comment\n"
      "INSERT INTO Counter (Owner, N) VALUES ('x;y', ?), (?, 3);",
      {"a", 2, "b"});
  ASSERT_TRUE(written.ok()) << written.error();
  EXPECT_EQ(*written, 3);
  auto read = db->Query(
      "UPDATE Counter SET N = N * 10 WHERE Owner = ?; "
      "SELECT Owner, N FROM Counter WHERE N >= ? ORDER BY N; SELECT 1 AS other",
      {"a", 3});
  // The update makes a's N 10. The select then finds b at 3 and a at 10, ordered by N; the result
  // has the select's two columns, not those of the trailing SELECT 1.
  ASSERT_TRUE(read.ok()) << read.error();
  ASSERT_EQ(read->columns.size(), 2u);
  ASSERT_EQ(read->rows.size(), 2u);
  EXPECT_EQ(read->rows[0][0], Value("b"));
  EXPECT_EQ(read->rows[1][1], Value(std::int64_t{10}));
  // Two placeholders and only one argument: a batch with more placeholders than arguments fails
  // rather than running with a missing value.
  EXPECT_FALSE(
      db->Exec("DELETE FROM Counter WHERE N = ?; DELETE FROM Counter WHERE N = ?", {1}).ok());
}

// Begin gives a transaction object with its own Exec, Query, Commit and Rollback, separate from
// the handle's statements.
TEST_F(OdbcStore, TransactionsCommitRollBackAndStayIsolated) {
  auto db = Open();
  ASSERT_TRUE(db);
  const std::string count = "SELECT COUNT(*) AS n FROM Counter";

  auto tx = db->Begin();
  ASSERT_TRUE(tx.ok()) << tx.error();
  ASSERT_TRUE((*tx)->Exec("INSERT INTO Counter (Owner, N) VALUES (?, ?)", {"tx", 1}).ok());
  auto inside = (*tx)->Query(count, {});
  ASSERT_TRUE(inside.ok()) << inside.error();
  EXPECT_EQ(inside->rows[0][0], Value(std::int64_t{1}));
  // The handle's own statements run on other connections: the row is not there yet.
  EXPECT_EQ(Count(*db, count), 0);
  // After the commit the handle's own statements see the row.
  ASSERT_TRUE((*tx)->Commit().ok());
  EXPECT_EQ(Count(*db, count), 1);
  // Once ended, the transaction refuses further statements and a second commit.
  EXPECT_FALSE((*tx)->Exec("DELETE FROM Counter", {}).ok()) << "a finished transaction is dead";
  EXPECT_FALSE((*tx)->Commit().ok());

  auto rolled = db->Begin();
  ASSERT_TRUE(rolled.ok()) << rolled.error();
  ASSERT_TRUE((*rolled)->Exec("DELETE FROM Counter", {}).ok());
  // A failing statement leaves the transaction open for the caller to end.
  EXPECT_FALSE((*rolled)->Exec("INSERT INTO Missing VALUES (1)", {}).ok());
  ASSERT_TRUE((*rolled)->Rollback().ok());
  EXPECT_EQ(Count(*db, count), 1);

  {
    // This transaction goes out of scope with neither a commit nor a rollback; the count
    // afterwards shows that its delete was undone.
    auto dropped = db->Begin();
    ASSERT_TRUE(dropped.ok()) << dropped.error();
    ASSERT_TRUE((*dropped)->Exec("DELETE FROM Counter", {}).ok());
  }  // dropped without an end: rolled back
  EXPECT_EQ(Count(*db, count), 1);
  // The connection went back clean: a new transaction can take the write lock at once.
  auto next = db->Begin();
  ASSERT_TRUE(next.ok()) << next.error();
  EXPECT_TRUE((*next)->Commit().ok());
}

// Four threads each run ten read-then-update transactions on one counter. A final value of 40 with
// no failures shows that no update was lost and that no transaction failed to take the write lock
// after its read.
TEST_F(OdbcStore, ReadThenWriteTransactionsNeverFailOnTheWriteLock) {
  auto db = Open();
  ASSERT_TRUE(db);
  ASSERT_TRUE(db->Exec("INSERT INTO Counter (Id, Owner, N) VALUES (1, 'seq', 0)", {}).ok());
  constexpr int kThreads = 4;
  constexpr int kRounds = 10;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        auto tx = db->Begin();
        if (!tx.ok()) {
          ++failures;
          continue;
        }
        auto read = (*tx)->Query("SELECT N FROM Counter WHERE Id = 1", {});
        // A failed read still writes -1 + 1 so that the transaction ends through Commit; the
        // failure is counted on the next line.
        std::int64_t n = read.ok() ? std::get<std::int64_t>(read->rows[0][0]) : -1;
        auto write = (*tx)->Exec("UPDATE Counter SET N = ? WHERE Id = 1", {n + 1});
        if (!read.ok() || !write.ok() || !(*tx)->Commit().ok()) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(Count(*db, "SELECT N FROM Counter WHERE Id = 1"), kThreads * kRounds);
}

// Eight threads share one handle, each inserting under its own owner, counting its own rows,
// running a transaction every fifth round and pinging.
TEST_F(OdbcStore, OneHandleServesManyThreadsAtOnce) {
  auto db = Open();
  ASSERT_TRUE(db);
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string owner = "t" + std::to_string(t);
      for (int i = 0; i < kRounds; ++i) {
        if (!db->Exec("INSERT INTO Counter (Owner, N) VALUES (?, ?)", {owner, i}).ok()) ++failures;
        auto mine = db->Query("SELECT COUNT(*) AS n FROM Counter WHERE Owner = ?", {owner});
        // Each thread must see exactly its own i + 1 inserts right away, even though other threads
        // write at the same time.
        if (!mine.ok() || mine->rows[0][0] != Value(std::int64_t{i + 1})) ++failures;
        if (i % 5 == 0) {
          auto tx = db->Begin();
          if (!tx.ok() ||
              !(*tx)->Exec("UPDATE Counter SET N = N + 100 WHERE Owner = ?", {owner}).ok() ||
              !(*tx)->Commit().ok())
            ++failures;
        }
        if (!db->Ping().ok()) ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  // 8 threads times 20 rounds gives 160 rows. The transactions only update, so the count is
  // unchanged by them.
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) AS n FROM Counter"), kThreads * kRounds);
}

TEST_F(OdbcStore, AttachesTheDictionaryAndTheFolderOtherDatabases) {
  auto db = Open();
  ASSERT_TRUE(db);
  auto names = db->Query("SELECT name FROM pragma_database_list ORDER BY seq", {});
  ASSERT_TRUE(names.ok()) << names.error();
  std::vector<std::string> seen;
  for (const auto& row : names->rows) seen.push_back(std::get<std::string>(row[0]));
  EXPECT_EQ(seen, (std::vector<std::string>{"main", "DICC", "OTHER"}));

  EXPECT_EQ(Count(*db, "SELECT IdEmpresa FROM DICC.Empresa WHERE NombreBD = ?", {"SHOP"}), 7);
  EXPECT_EQ(Count(*db, "SELECT COUNT(*) AS n FROM OTHER.Branch"), 2);

  // Opened on another database, SHOP is the one attached and the dictionary comes first.
  auto other = Open("OTHER");
  ASSERT_TRUE(other);
  // Opened on OTHER, the SHOP file is attached under its own name and its three rows are visible.
  EXPECT_EQ(Count(*other, "SELECT COUNT(*) AS n FROM SHOP.Item"), 3);
}

// Another connection re-creates a table between two runs of the same statements on one pooled
// connection, whose schema is then out of date until a statement steps: the second run reads the
// table's new columns with their declared kinds, a text column become DATETIME included.
TEST_F(OdbcStore, StatementsRepeatedAfterATableWasReCreatedElsewhereReadItsNewColumns) {
  // The table is made outside the handle, then read twice by each query so that statements over
  // the old columns exist on the handle's connection.
  RunSql(Folder() / "SHOP.db",
         "CREATE TABLE Turn (Id INT, Note VARCHAR(20)); INSERT INTO Turn VALUES (1, 'a');");
  auto db = Open();
  ASSERT_TRUE(db);
  const char* every = "SELECT * FROM Turn";
  const char* named = "SELECT Id, Note FROM Turn";
  for (const char* sql : {every, named}) {
    auto res = db->Query(sql, {});
    ASSERT_TRUE(res.ok()) << res.error();
    ASSERT_EQ(res->columns.size(), 2u) << sql;
    EXPECT_EQ(res->columns[1].kind, Kind::Text) << sql;
  }
  // Done through a separate connection; the handle has no notice of the change before its next
  // run.
  RunSql(Folder() / "SHOP.db",
         "DROP TABLE Turn; CREATE TABLE Turn (Id INT, Note DATETIME, Since DATETIME);"
         "INSERT INTO Turn VALUES (1, '20240305 14:07:09', '20240306 00:00:00');");
  const Value note = DateTime::FromCivil(2024, 3, 5, 14, 7, 9);
  for (const char* sql : {every, named}) {
    SCOPED_TRACE(sql);
    auto res = db->Query(sql, {});
    ASSERT_TRUE(res.ok()) << res.error();
    // The star query now yields the new Since column; the named query keeps its two columns.
    ASSERT_EQ(res->columns.size(), sql == every ? 3u : 2u);
    EXPECT_EQ(res->columns[1].type_name, "DATETIME");
    EXPECT_EQ(res->columns[1].kind, Kind::DateTime);
    ASSERT_EQ(res->rows.size(), 1u);
    EXPECT_EQ(res->rows[0][1], note);
    if (sql == every) {
      EXPECT_EQ(res->rows[0][2], Value(DateTime::FromCivil(2024, 3, 6)));
    }
  }
}

// Creates empty files and a folder: only regular files ending in .db are listed, so notes.txt,
// c.db-wal and the folder folder.db are all left out.
TEST(StoreAttachments, ListDictionaryFirstThenOthersUpToTheEngineLimit) {
  test::TempDir dir;
  for (const char* name : {"main.db", "dicc.db", "b.db", "a.db", "notes.txt", "c.db-wal"}) {
    std::ofstream(dir.path() / name) << "";
  }
  fs::create_directory(dir.path() / "folder.db");
  DbSettings settings = GetDbSettings();
  settings.dictionary = "DICC";  // matched to dicc.db on the file's own spelling below
  SetDbSettings(settings);

  auto names = [](const std::vector<Attachment>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) out.push_back(a.name);
    return out;
  };
  // The dictionary file is named exactly: DICC.db does not exist, so dicc.db is just another.
  EXPECT_EQ(names(StoreAttachments({dir.path(), "MAIN"})),
            (std::vector<std::string>{"a", "b", "dicc"}));
  std::ofstream(dir.path() / "DICC.db") << "";
  const auto with_dictionary = StoreAttachments({dir.path(), "main"});
  ASSERT_FALSE(with_dictionary.empty());
  EXPECT_EQ(with_dictionary[0].name, "DICC");
  // Once DICC.db exists it comes first, under the configured spelling, with its full path.
  EXPECT_EQ(with_dictionary[0].file, dir.path() / "DICC.db");
  // Opening dicc leaves out both dicc.db and DICC.db, so neither is attached to itself.
  EXPECT_EQ(names(StoreAttachments({dir.path(), "dicc"})),
            (std::vector<std::string>{"a", "b", "main"}));

  sqlite3* engine = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &engine), SQLITE_OK);
  // A negative new value makes sqlite3_limit answer the current limit and change nothing.
  const int limit = sqlite3_limit(engine, SQLITE_LIMIT_ATTACHED, -1);
  sqlite3_close(engine);
  // Adds five more files than the engine can attach, so the list has to be cut.
  for (int i = 0; i < limit + 5; ++i) {
    std::ofstream(dir.path() / ("x" + std::to_string(i) + ".db")) << "";
  }
  const auto many = StoreAttachments({dir.path(), "main"});
  // The list is cut at the limit, and the dictionary stays at its head.
  EXPECT_EQ(many.size(), static_cast<std::size_t>(limit)) << "the engine's attachment limit";
  EXPECT_EQ(many[0].name, "DICC");
}

TEST_F(OdbcStore, ErrorsCarryTheDriverDiagnostics) {
  auto db = Open();
  ASSERT_TRUE(db);
  auto missing = db->Query("SELECT * FROM Nowhere", {});
  ASSERT_FALSE(missing.ok());
  // The engine's own message is carried in the error text.
  EXPECT_NE(missing.error().find("no such table: Nowhere"), std::string::npos) << missing.error();

  auto duplicate = db->Exec("INSERT INTO Item (Id) VALUES (?)", {1});
  ASSERT_FALSE(duplicate.ok());
  EXPECT_NE(duplicate.error().find("UNIQUE constraint failed"), std::string::npos)
      << duplicate.error();
  // The handle keeps working after failed statements.
  EXPECT_TRUE(db->Ping().ok());

  // A database file that does not exist is refused by name, with the file's name in the message.
  auto absent = OpenStore("NOPE");
  ASSERT_FALSE(absent.ok());
  EXPECT_NE(absent.error().find("NOPE.db does not exist"), std::string::npos) << absent.error();
  EXPECT_FALSE(fs::exists(Folder() / "NOPE.db")) << "opening never creates a database";

  // A name that leaves the folder is refused before any file is touched.
  auto escape = OpenStore("../SHOP");
  ASSERT_FALSE(escape.ok());
  EXPECT_NE(escape.error().find("invalid database name"), std::string::npos) << escape.error();

  // After Close, the handle's statements fail with an error that mentions that it is closed.
  ASSERT_TRUE(db->Close().ok());
  auto closed = db->Query("SELECT 1", {});
  ASSERT_FALSE(closed.ok());
  EXPECT_NE(closed.error().find("closed"), std::string::npos);
}

// A value containing a semicolon or a closing brace, one with leading or trailing spaces, or one
// starting with a brace is wrapped in braces, with each closing brace doubled. A port of 0 leaves
// Port out, and an empty password gives an empty PWD.
TEST(FreeTdsConnectionString, QuotesValuesThatWouldBreakTheText) {
  const struct {
    ConnectionParams params;
    const char* text;
  } cases[] = {
      {{"db1", "sa", "pw", 1433, "EMPRESA"},
       "Driver=FreeTDS;Server=db1;Port=1433;UID=sa;PWD=pw;Database=EMPRESA;TDS_Version=7.4;"
       "ClientCharset=UTF-8;"},
      {{"host\\SQL2019", "user", "a;b}c", 0, "X;Driver=Other"},
       "Driver=FreeTDS;Server=host\\SQL2019;UID=user;PWD={a;b}}c};Database={X;Driver=Other};"
       "TDS_Version=7.4;ClientCharset=UTF-8;"},
      {{"db1", "sa", " spaced ", 1, "{DB}"},
       "Driver=FreeTDS;Server=db1;Port=1;UID=sa;PWD={ spaced };Database={{DB}}};"
       "TDS_Version=7.4;ClientCharset=UTF-8;"},
      {{"db1", "sa", "", 1433, "D"},
       "Driver=FreeTDS;Server=db1;Port=1433;UID=sa;PWD=;Database=D;TDS_Version=7.4;"
       "ClientCharset=UTF-8;"},
  };
  for (const auto& c : cases) EXPECT_EQ(FreeTdsConnectionString(c.params), c.text);
}

TEST(FreeTds, DriverLoadsAndItsErrorsNeverShowThePassword) {
  // Nothing listens on the port: the failure comes from FreeTDS itself.
  const std::string password = "Zq9;secret}pw";
  // FreePort gives a port with nothing listening on it, so the connection fails inside the driver
  // after it has loaded.
  const ConnectionParams params{"127.0.0.1", "sa", password, test::FreePort(), "master"};
  auto handle = OpenOdbcHandle(params, nullptr);
  ASSERT_FALSE(handle.ok());
  EXPECT_NE(handle.error().find("FreeTDS"), std::string::npos) << handle.error();
  // The password's first characters must not appear anywhere in the error.
  EXPECT_EQ(handle.error().find("Zq9"), std::string::npos) << handle.error();
}

TEST(SqlServer, TypedReadsBindingAndTransactionsOnARealServer) {
  const char* text = std::getenv("OV_TEST_SQLSERVER");
  // Runs only when the environment variable holds a connection text; otherwise it is skipped
  // without failing.
  if (!text || !*text) {
    GTEST_SKIP() << "OV_TEST_SQLSERVER names no SQL Server (a connection text "
                    "\"server=...;user id=...;password=...;port=...;database=...;\"): skipped";
  }
  auto params = ParseConnectionText(text);
  ASSERT_TRUE(params.ok()) << params.error();
  auto handle = OpenOdbcHandle(*params, nullptr);
  ASSERT_TRUE(handle.ok()) << handle.error();
  auto& db = **handle;
  ASSERT_TRUE(db.Ping().ok());

  auto res = db.Query(
      "SELECT CAST(1 AS BIT) AS b, CAST(7 AS INT) AS i, CAST(12.5 AS DECIMAL(18,2)) AS d, "
      "CAST(12.5 AS NUMERIC(10,1)) AS n, CAST(0.1 AS FLOAT) AS f, "
      "CAST('2024-03-05 14:07:09' AS DATETIME) AS dt, CAST(N'ñandú' AS NVARCHAR(10)) AS t, "
      "CAST(0x00FF AS VARBINARY(10)) AS v, CAST(3 AS TINYINT) AS ti, CAST(NULL AS INT) AS z, "
      "? AS p1, ? AS p2",
      {"ñ", std::int64_t{5}});
  ASSERT_TRUE(res.ok()) << res.error();
  // The bound text reports as NVARCHAR and the bound 64-bit integer as BIGINT.
  const std::vector<std::string> types = {"BIT",     "INT",      "DECIMAL",  "DECIMAL",
                                          "FLOAT",   "DATETIME", "NVARCHAR", "VARBINARY",
                                          "TINYINT", "INT",      "NVARCHAR", "BIGINT"};
  ASSERT_EQ(res->columns.size(), types.size());
  for (std::size_t i = 0; i < types.size(); ++i) EXPECT_EQ(res->columns[i].type_name, types[i]);
  const auto& row = res->rows.at(0);
  EXPECT_EQ(row[0], Value(true));
  EXPECT_EQ(row[1], Value(std::int64_t{7}));
  EXPECT_EQ(row[2], Value(12.5));
  EXPECT_EQ(row[3], Value(12.5));
  EXPECT_EQ(row[4], Value(0.1));
  EXPECT_EQ(row[5], Value(DateTime::FromCivil(2024, 3, 5, 14, 7, 9)));
  EXPECT_EQ(row[6], Value("ñandú"));
  EXPECT_EQ(row[7], Value(Bytes{0x00, 0xff}));
  // TINYINT lies outside the converted types, so even the value 3 reads as the empty text.
  EXPECT_EQ(row[8], Value(""));
  EXPECT_EQ(row[9], Value(std::int64_t{0}));
  EXPECT_EQ(row[10], Value("ñ"));
  EXPECT_EQ(row[11], Value(std::int64_t{5}));

  auto tx = db.Begin();
  ASSERT_TRUE(tx.ok()) << tx.error();
  // A # table lives only on this session, so it needs no cleanup beyond the rollback.
  ASSERT_TRUE((*tx)->Exec("CREATE TABLE #ovtest (Id INT, Stamp DATETIME)", {}).ok());
  auto inserted = (*tx)->Exec("INSERT INTO #ovtest (Id, Stamp) VALUES (?, ?), (?, ?)",
                              {1, DateTime::FromCivil(2024, 1, 2), 2, Value()});
  ASSERT_TRUE(inserted.ok()) << inserted.error();
  EXPECT_EQ(*inserted, 2);
  auto missing = (*tx)->Query("SELECT * FROM ov_no_such_table", {});
  EXPECT_FALSE(missing.ok());
  // The failed query leaves the transaction open, and the rollback still succeeds.
  EXPECT_TRUE((*tx)->Rollback().ok());
}

}  // namespace
}  // namespace ov::helper
