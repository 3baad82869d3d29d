// The data layer's behaviour, run on both drivers of the embedded store.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "helper/sql/drivers.h"
#include "helper/sql/helper_sql.h"
#include "helper/sql/quote_name.h"
#include "helper/sql/spool_sql.h"
#include "helper/sql/sqlite_ext.h"
#include "helper/sql/store_builder.h"
#include "helper/sql/store_vfs.h"
#include "helper/text_case.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"

namespace ov::helper {
namespace {

using test::DemoDb;
using test::Driver;

class ConnSqlTest : public ::testing::TestWithParam<Driver> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<DemoDb>(GetParam());
    // Tables made the way the demo scripts make theirs (collation, VARCHAR(MAX)).
    const Status st = RunScript(
        db_->folder() / "DEMO.db",
        "create table tipos (id INT, b BIT, i INT, bi BIGINT, si SMALLINT, f FLOAT, "
        "d DECIMAL(18,2), n NUMERIC(10,3), dt DATETIME, img IMAGE, vb VARBINARY(MAX), "
        "c CHAR(5), vc VARCHAR(20), nc NCHAR(5), nvc NVARCHAR(20), t TEXT, nt NTEXT, x XML, "
        "ti TINYINT, da DATE, m MONEY);"
        "create table personas (id INT, Nombre VARCHAR(30), clave VARCHAR(30));"
        "create table T (C FLOAT, a VARCHAR(10), b INT, f VARCHAR(20), z INT);");
    ASSERT_TRUE(st.ok()) << st.message();
    conn_ = db_->Open();
  }
  void TearDown() override {
    conn_.reset();
    SetDbSettings({});
  }

  // A statement or a transaction waits for locks at most this long (TearDown restores it).
  static void LimitWaitsTo(int seconds) {
    DbSettings settings = GetDbSettings();
    settings.statement_timeout_seconds = seconds;
    SetDbSettings(settings);
  }

  // Runs `reads` as plain reads (mode 0), inside a transaction committed after (1) and inside
  // shared reads (2), so that a stale snapshot or a read path of its own would show.
  template <class Reads>
  void InEachReadMode(Reads reads) {
    for (const int mode : {0, 1, 2}) {
      std::optional<SnapshotReads> shared;
      if (mode == 1) {
        ASSERT_TRUE(conn_->BeginTrans());
      } else if (mode == 2) {
        shared.emplace();
      }
      reads(mode);
      if (mode == 1) {
        ASSERT_TRUE(conn_->Commit().ok());
      }
    }
  }

  using Columns = std::vector<std::pair<const char*, Value>>;
  // Inserts the values into personas, or updates the rows the keys match when there are keys.
  void WritePersona(const Columns& set, const Columns& where) {
    Campos values, keys;
    for (const auto& [name, value] : set) values.Add(name, value);
    for (const auto& [name, value] : where) keys.Add(name, value);
    if (keys.Len() == 0)
      conn_->InsertCommand(values, "personas");
    else
      conn_->UpdateCommand(values, keys, "personas");
  }
  // Each row of a read of a number and two texts as "number:text:text".
  std::vector<std::string> Filas(const std::string& sql) {
    RowsEx rows = conn_->CursorSQL(sql);
    std::vector<std::string> seen;
    while (rows.Next()) {
      std::int64_t n = 0;
      std::string a, b;
      EXPECT_TRUE(rows.Scan({&n, &a, &b}).ok());
      seen.push_back(std::to_string(n) + ":" + a + ":" + b);
    }
    return seen;
  }
  // Each row of personas as "id:Nombre:clave", in id order.
  std::vector<std::string> Personas() {
    return Filas("select id, Nombre, clave from personas order by id");
  }

  std::unique_ptr<DemoDb> db_;
  std::unique_ptr<ConnSQL> conn_;
};

TEST_P(ConnSqlTest, OpenDBRefusesIncompleteSettings) {
  const char* kMessage =
      "Error al abrir base de datos. Revise parámetros de conexión con SQL Server";
  struct Case {
    const char* what;
    void (*spoil)(ConnSQL&);
  } cases[] = {
      {"port 0", [](ConnSQL& c) { c.ServerPort = 0; }},
      {"no server", [](ConnSQL& c) { c.ServerName.clear(); }},
      {"no user", [](ConnSQL& c) { c.UserName.clear(); }},
      {"no database", [](ConnSQL& c) { c.Database.clear(); }},
  };
  for (const auto& c : cases) {
    auto conn = db_->Conn();
    c.spoil(*conn);
    const Status st = conn->OpenDB();
    EXPECT_EQ(st.message(), kMessage) << c.what;
    EXPECT_EQ(conn->Db, nullptr) << c.what;
  }
  auto no_password = db_->Conn();
  no_password->Password.clear();
  EXPECT_TRUE(no_password->OpenDB().ok());
}

TEST_P(ConnSqlTest, OpenDBFailsForDatabasesOutsideTheStore) {
  for (const char* name : {"NOEXISTE", "../DEMO", "/etc/passwd", ".hidden"}) {
    auto conn = db_->Conn(name);
    EXPECT_FALSE(conn->OpenDB().ok()) << name;
  }
}

TEST_P(ConnSqlTest, TransactionsAreNeverNestedAndFirstCommitEndsThem) {
  ASSERT_TRUE(conn_->BeginTrans());
  ASSERT_TRUE(conn_->BeginTrans());
  conn_->EjecutarSQL("insert into personas (id, Nombre) values (?, ?)", {1, "Ana"});
  auto other = db_->Open();
  EXPECT_EQ(other->MaxCodigo("select count(*) from personas"), 0) << "uncommitted row seen";
  EXPECT_TRUE(conn_->Commit().ok());
  EXPECT_FALSE(conn_->InTransaction());
  EXPECT_TRUE(conn_->Commit().ok());  // nothing open: no error
  EXPECT_EQ(other->MaxCodigo("select count(*) from personas"), 1);
}

TEST_P(ConnSqlTest, RollbackDiscardsAndAFailedStatementKeepsTheTransactionOpen) {
  ASSERT_TRUE(conn_->BeginTrans());
  conn_->EjecutarSQL("insert into personas (id, Nombre) values (?, ?)", {1, "Ana"});
  EXPECT_THROW(conn_->EjecutarSQL("insert into no_existe (a) values (1)"), SqlError);
  EXPECT_TRUE(conn_->InTransaction());
  EXPECT_TRUE(conn_->Rollback().ok());
  EXPECT_EQ(conn_->MaxCodigo("select count(*) from personas"), 0);
}

TEST_P(ConnSqlTest, EjecutarSQLReportsRowsAffected) {
  conn_->EjecutarSQL("insert into personas (id, Nombre) values (1, 'a'), (2, 'b'), (3, 'c')");
  EXPECT_EQ(conn_->EjecutarSQL("update personas set Nombre = ? where id > ?", {"z", 1}), 2);
  EXPECT_EQ(conn_->EjecutarSQL("delete from personas where id = ?", {9}), 0);
}

TEST_P(ConnSqlTest, RowSQLKeepsTheLastRowUnderLowerCaseNames) {
  conn_->EjecutarSQL("insert into personas (id, Nombre) values (1, 'a'), (2, 'b'), (3, 'c')");
  const Campos row = conn_->RowSQL("select id, Nombre from personas order by id");
  EXPECT_EQ(row.Get("nombre").AsString(), "c");
  EXPECT_EQ(row.Get("id").AsInteger(), 3);
  EXPECT_EQ(row.AsInteger("id"), 0) << "a long read from the database is not a caller integer";
  EXPECT_EQ(row.Get("Nombre").AsString(), "");
  EXPECT_EQ(conn_->RowSQL("select id from personas where id = 99").Len(), 0u);
  // A later column whose name is the same in lower case replaces the earlier one.
  const Campos same = conn_->RowSQL("select Nombre, id as NOMBRE from personas order by id");
  ASSERT_EQ(same.Len(), 1u);
  EXPECT_EQ(same.Get("nombre").AsInteger(), 3);
  EXPECT_EQ(std::get<std::int64_t>(same.Campo.at("nombre").value), 3);
}

TEST_P(ConnSqlTest, FailingReadsRaiseTheServerMessageAndLogIt) {
  test::LogCapture log;
  try {
    conn_->RowSQL(
        "select * from no_existe where clave = ? and cipher_text = ? and apikey = ? and id = ?",
        {"secreto1", "cifrado2", "llave3", 5});
    FAIL() << "no failure raised";
  } catch (const SqlError& e) {
    EXPECT_NE(std::string(e.what()).find("no_existe"), std::string::npos) << e.what();
  }
  EXPECT_THROW(conn_->CursorSQL("select * from no_existe"), SqlError);
  const std::string text = log.text();
  EXPECT_NE(text.find("Origen: RowSQL - Error: "), std::string::npos) << text;
  EXPECT_NE(text.find("Origen: CursorSQL - Error: "), std::string::npos) << text;
  EXPECT_NE(text.find("[**** **** **** 5]"), std::string::npos) << text;
  for (const char* secret : {"secreto1", "cifrado2", "llave3"}) {
    EXPECT_EQ(text.find(secret), std::string::npos) << "secret value logged: " << text;
  }

  // Text that does not split into tokens names no column: every value is hidden.
  test::LogCapture unsplit;
  EXPECT_THROW(conn_->RowSQL("select * from personas where id = ? and [clave = ?", {3, "llave4"}),
               SqlError);
  EXPECT_NE(unsplit.text().find("[**** ****]"), std::string::npos) << unsplit.text();
  EXPECT_EQ(unsplit.text().find("llave4"), std::string::npos) << unsplit.text();
}

TEST_P(ConnSqlTest, FailingWritesLogOnlyTheNumberOfValues) {
  test::LogCapture log;
  EXPECT_THROW(conn_->EjecutarSQL("insert into no_existe (clave) values (?)", {"llave-del-equipo"}),
               SqlError);
  EXPECT_EQ(log.text().find("llave-del-equipo"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("Origen: EjecutarSQL - Error: "), std::string::npos);
}

TEST_P(ConnSqlTest, TypedReadsFollowTheColumnTypeName) {
  conn_->EjecutarSQL(
      "insert into tipos (id, b, i, bi, si, f, d, n, dt, img, vb, c, vc, nc, nvc, t, nt, x, ti, "
      "da, m) values (1, 1, -7, 9000000000, 12, 2.5, 12.34, 1.5, '20240305 14:07:09', ?, ?, "
      "'ab', 'texto', 'cd', 'ñandú', 'largo', 'n', '<a/>', 5, '20240305', 3.5)",
      {Bytes{1, 2}, Bytes{3}});
  conn_->EjecutarSQL("insert into tipos (id) values (2)");
  RowsEx rows = conn_->CursorSQL("select * from tipos order by id");
  const std::vector<std::pair<std::string, Kind>> expected = {
      {"b", Kind::Bool},    {"i", Kind::Long},   {"bi", Kind::Long},  {"si", Kind::Long},
      {"f", Kind::Double},  {"d", Kind::Double}, {"n", Kind::Double}, {"dt", Kind::DateTime},
      {"img", Kind::Bytes}, {"vb", Kind::Bytes}, {"c", Kind::Text},   {"vc", Kind::Text},
      {"nvc", Kind::Text},  {"x", Kind::Text},   {"ti", Kind::Text},  {"da", Kind::Text},
      {"m", Kind::Text}};
  ASSERT_TRUE(rows.Next());
  for (const auto& [column, kind] : expected) {
    EXPECT_EQ(rows.ValueOf(column).kind(), kind) << column;
  }
  EXPECT_EQ(std::get<bool>(rows.ValueOf("b")), true);
  EXPECT_EQ(std::get<std::int64_t>(rows.ValueOf("bi")), 9000000000);
  EXPECT_DOUBLE_EQ(std::get<double>(rows.ValueOf("d")), 12.34);
  EXPECT_EQ(std::get<DateTime>(rows.ValueOf("dt")), DateTime::FromCivil(2024, 3, 5, 14, 7, 9));
  EXPECT_EQ(std::get<Bytes>(rows.ValueOf("img")), (Bytes{1, 2}));
  EXPECT_EQ(std::get<std::string>(rows.ValueOf("nvc")), "ñandú");
  EXPECT_EQ(std::get<std::string>(rows.ValueOf("ti")), "") << "unconverted types read empty";
  EXPECT_EQ(std::get<std::string>(rows.ValueOf("da")), "");

  ASSERT_TRUE(rows.Next());  // the row of NULLs reads as zero values
  EXPECT_EQ(std::get<bool>(rows.ValueOf("b")), false);
  EXPECT_EQ(std::get<double>(rows.ValueOf("d")), 0);
  EXPECT_TRUE(std::get<DateTime>(rows.ValueOf("dt")).IsZero());
  EXPECT_TRUE(std::get<Bytes>(rows.ValueOf("vb")).empty());
  EXPECT_EQ(std::get<std::string>(rows.ValueOf("vc")), "");

  EXPECT_EQ(rows.ColumnTypes()[6].DatabaseTypeName(), "DECIMAL");
  EXPECT_EQ(rows.Columns()[1], "b");
}

TEST_P(ConnSqlTest, ExpressionColumnsAreTypedByTheirValues) {
  conn_->EjecutarSQL("insert into tipos (id, d, dt) values (1, 2.5, '20240305 14:07:09')");
  const Campos row = conn_->RowSQL(
      "select count(*) as n, max(d) as maxd, max(dt) as maxdt, min(vc) as nada from tipos");
  EXPECT_EQ(row.Campo.at("n").value.kind(), Kind::Long);
  EXPECT_EQ(row.Campo.at("maxd").value.kind(), Kind::Double);
  EXPECT_EQ(row.Campo.at("maxdt").value.kind(), Kind::DateTime);
}

TEST_P(ConnSqlTest, RowSQLAnswersTheCursorsLastRowOutsideAndInsideTransactionsAndSharedReads) {
  conn_->EjecutarSQL(
      "insert into tipos (id, b, d, dt, vb, vc, ti) values (1, 1, 2.5, '20240305 14:07:09', ?, "
      "'texto', 5)",
      {Bytes{1, 2}});
  conn_->EjecutarSQL("insert into tipos (id) values (2)");
  conn_->EjecutarSQL("insert into personas (id, Nombre) values (1, 'a'), (2, 'b')");
  // Declared columns, NULLs, unconverted types; expression columns whose last value is NULL after
  // typed ones, or NULL only; names equal in lower case; no row; a batch; a date read as text.
  const char* const reads[] = {
      "select * from tipos order by id",
      "select id, d + 1 as e, case when id = 1 then dt else null end as w, null as nada "
      "from tipos order by id",
      "select Nombre, id as NOMBRE from personas order by id",
      "select id from tipos where id = 99",
      "select id, vc from tipos order by id; select 5 as otro",
      "select max(dt) as Ultima, count(*) as n from tipos",
  };
  const auto last_of_cursor = [&](const char* sql) {
    RowsEx rows = conn_->CursorSQL(sql);
    Campos last;
    while (rows.Next()) {
      last.Clear();
      const RowView row = rows.Row();
      for (std::size_t c = 0; c < row.size(); ++c) last.Add(AsciiLower(rows.Columns()[c]), row[c]);
    }
    return last;
  };
  InEachReadMode([&](int mode) {
    for (const char* sql : reads) {
      const Campos expected = last_of_cursor(sql);
      for (int round = 0; round < 2; ++round) {
        const Campos row = conn_->RowSQL(sql);
        ASSERT_EQ(row.Len(), expected.Len()) << sql;
        for (const auto& [name, field] : expected.Campo) {
          ASSERT_TRUE(row.Campo.contains(name)) << sql << ": " << name;
          EXPECT_TRUE(row.Campo.at(name).value.variant() == field.value.variant())
              << "mode " << mode << ", " << sql << ": " << name << " "
              << ValueToLogText(row.Campo.at(name).value) << " vs " << ValueToLogText(field.value);
        }
      }
    }
  });
}

TEST_P(ConnSqlTest, CursorWalksRowsAndRewinds) {
  conn_->EjecutarSQL("insert into personas (id, Nombre) values (1, 'a'), (2, 'b'), (3, 'c')");
  RowsEx rows = conn_->CursorSQL("select id, Nombre from personas order by id");
  std::int64_t id = 0;
  EXPECT_EQ(rows.Scan({&id}).message(), "No existen datos a convertir");
  std::vector<bool> steps;
  for (int i = 0; i < 4; ++i) steps.push_back(rows.Next());
  EXPECT_EQ(steps, (std::vector<bool>{true, true, true, false}));
  ASSERT_TRUE(rows.Next());
  ASSERT_TRUE(rows.Next());
  rows.Close();
  ASSERT_TRUE(rows.Next());
  std::string name;
  ASSERT_TRUE(rows.Scan({&id, &name}).ok());
  EXPECT_EQ(id, 1);
  EXPECT_EQ(name, "a");
  EXPECT_FALSE(conn_->CursorSQL("select id from personas where id > 5").Next());
}

TEST_P(ConnSqlTest, ScanConvertsOnlyWhereTheKindsAgree) {
  conn_->EjecutarSQL("insert into tipos (id, d, vc) values (4, 7.5, '12')");
  RowsEx rows = conn_->CursorSQL("select id, id, d, vc from tipos");
  ASSERT_TRUE(rows.Next());
  double as_double = 0;
  int as_int = 0, from_decimal = -1, from_text = -1;
  ASSERT_TRUE(rows.Scan({&as_double, &as_int, &from_decimal, &from_text}).ok());
  EXPECT_EQ(as_double, 4.0);
  EXPECT_EQ(as_int, 4);
  EXPECT_EQ(from_decimal, -1) << "a DECIMAL leaves an integer destination unchanged";
  EXPECT_EQ(from_text, -1);
}

TEST_P(ConnSqlTest, NumberReadsAnswerTheCursorsFirstRowOutsideAndInsideTransactionsAndSharedReads) {
  conn_->EjecutarSQL("insert into tipos (id, d, vc, f) values (1, 2.5, ' 42 ', 1.25)");
  conn_->EjecutarSQL("insert into tipos (id, d, vc) values (2, 9.5, 'x')");
  conn_->EjecutarSQL("insert into tipos (id) values (3)");
  // Several rows (the first counts, not the last); expression columns NULL in the first row and
  // typed later; texts; no row; a batch whose first statement with columns answers; aggregates.
  const char* const reads[] = {
      "select id, d, vc, f from tipos order by id",
      "select id, d, vc, f from tipos order by id desc",
      "select case when id = 1 then null else d end as e, null as nada, id * 2 as doble "
      "from tipos order by id",
      "select id from tipos where id = 99",
      "select d from tipos where id = 2; select 5 as otro",
      "select max(d) as TT, max(f) as TP, count(*) as TC from tipos",
  };
  const auto first_of_cursor = [&](const char* sql) {
    RowsEx rows = conn_->CursorSQL(sql);
    std::vector<double> first(rows.Columns().size(), 0.0);
    if (rows.Next()) {
      const RowView row = rows.Row();
      for (std::size_t c = 0; c < row.size(); ++c) first[c] = NumberOf(row[c]);
    }
    return first;
  };
  InEachReadMode([&](int mode) {
    for (const char* sql : reads) {
      const std::vector<double> expected = first_of_cursor(sql);
      for (int round = 0; round < 2; ++round) {
        const auto numbers = conn_->ReadNumbers(sql);
        ASSERT_TRUE(numbers.ok()) << sql << ": " << numbers.error();
        EXPECT_EQ(numbers.value(), expected) << "mode " << mode << ", " << sql;
        EXPECT_EQ(conn_->ReadNumber(sql).value(), expected.empty() ? 0.0 : expected[0]) << sql;
      }
    }
    EXPECT_FALSE(conn_->ReadNumbers("select d from no_existe").ok()) << "mode " << mode;
  });
  EXPECT_EQ(conn_->ReadNumbers("select d, vc from tipos where id = 1").value(),
            (std::vector<double>{2.5, 42}));
}

TEST_P(ConnSqlTest, ScalarReadsAnswerDefaults) {
  conn_->EjecutarSQL("insert into tipos (id, d, vc, dt) values (1, 7.9, '', '20240305 14:07:09')");
  conn_->EjecutarSQL("insert into tipos (id, d) values (2, -7.9)");
  EXPECT_EQ(conn_->MaxCodigo("select max(d) from tipos where id > 5"), 0);
  EXPECT_EQ(conn_->MaxCodigo("select d from no_existe"), 0);
  EXPECT_EQ(conn_->IntMaxCodigo("select d from tipos where id = 1"), 7);
  EXPECT_EQ(conn_->IntMaxCodigo("select d from tipos where id = 2"), -7);
  EXPECT_EQ(conn_->MaxCodigo("select ' 42 '"), 42);
  EXPECT_EQ(conn_->GetDescripcion("select vc from tipos where id = 1", "def"), "def");
  EXPECT_EQ(conn_->GetDescripcion("select vc from no_existe", "def"), "def");
  EXPECT_EQ(conn_->GetDescripcion("select d from tipos where id = 1", "def"), "7.9");
  EXPECT_EQ(conn_->GetDescripcion("select dt from tipos where id = 1", ""), "2024-03-05T14:07:09Z");
}

TEST_P(ConnSqlTest, DecisionReadsFailLoudly) {
  conn_->EjecutarSQL("insert into personas (id, Nombre) values (1, 'Ana')");
  EXPECT_EQ(conn_->ReadNumber("select count(*) from personas").value(), 1);
  EXPECT_EQ(conn_->ReadNumber("select max(id) from personas where id > 5").value(), 0);
  EXPECT_FALSE(conn_->ReadNumber("select d from no_existe").ok());
  EXPECT_TRUE(conn_->CountIsPositive("select count(*) from personas"));
  EXPECT_THROW(conn_->CountIsPositive("select count(*) from no_existe"), SqlError);

  // The catalogue unreadable (in every database, or the attached dictionary's would answer):
  // the checks raise where they used to answer "no".
  for (const char* database : {"DEMO", test::kDictionary}) {
    auto other = db_->Open(database);
    other->EjecutarSQL("drop view sysobjects");
    other->EjecutarSQL("drop view sys_columns");
  }
  EXPECT_THROW(conn_->ExisteTabla("DEMO", "personas"), SqlError);
  EXPECT_THROW(conn_->ExisteCampoTabla("personas", "clave"), SqlError);
}

TEST_P(ConnSqlTest, CatalogueAndCompanyLookups) {
  EXPECT_TRUE(conn_->ExisteTabla("DEMO", "PERSONAS"));
  EXPECT_FALSE(conn_->ExisteTabla("DEMO", "no_existe"));
  EXPECT_TRUE(conn_->ExisteTabla(test::kDictionary, "Empresa"));
  EXPECT_TRUE(conn_->ExisteCampoTabla("personas", "clave"));
  EXPECT_FALSE(conn_->ExisteCampoTabla("personas", "otra"));
  EXPECT_EQ(conn_->GetNombreEmpresa("demo"), "Empresa Demo S.A.");
  EXPECT_EQ(conn_->GetNombreEmpresa("VIEJA"), "VIEJA") << "a disabled company is not listed";
  EXPECT_EQ(conn_->GetIdEmpresa("DEMO"), 1);
  EXPECT_EQ(conn_->GetIdEmpresa("OTRA"), 0);
}

// The store's databases are its folder's files; other files there are no database.
TEST_P(ConnSqlTest, ListDatabasesNamesTheStoreFilesInOrder) {
  std::ofstream(db_->folder() / "notas.txt") << "x";
  std::ofstream(db_->folder() / "ARCHIVO.db") << "";
  auto names = ListDatabases(conn_->ConnectionText());
  ASSERT_TRUE(names.ok()) << names.status().message();
  EXPECT_EQ(*names, (std::vector<std::string>{"ARCHIVO", "DEMO", test::kDictionary}));

  auto missing = ListDatabases("server=sqlite:" + (db_->folder() / "no_existe").string() +
                               ";database=master;");
  EXPECT_FALSE(missing.ok());
  EXPECT_FALSE(ListDatabases("server=;database=;").ok());
}

// A company the dictionary lists without its database would be logged by every request that
// names it; it is told once per name. Other failures to open are told every time.
TEST(StoreOpen, ADatabaseTheStoreLacksIsLoggedOnce) {
  const DemoDb db;
  const struct {
    const char* database;
    std::size_t lines;
  } cases[] = {{"SINARCHIVO", 1}, {"sin/archivo", 3}};
  for (const auto& tc : cases) {
    test::LogCapture log;
    for (int i = 0; i < 3; ++i) {
      auto conn = db.Conn(tc.database);
      EXPECT_FALSE(conn->OpenDB().ok()) << tc.database;
    }
    const std::string text = log.text();
    std::size_t lines = 0;
    for (std::size_t at = 0; (at = text.find("unable to open database", at)) != std::string::npos;
         ++at) {
      ++lines;
    }
    EXPECT_EQ(lines, tc.lines) << tc.database << ": " << text;
  }
}

// QuoteName's doubled ] reaches the store too: the names are read as written, never as SQL.
TEST_P(ConnSqlTest, NamesHoldingBracketsAndQuotesWorkThroughQuoteName) {
  const std::string table = "raro]tabla";
  const std::string column = "col]\"x";
  const std::string hostile = "x]; drop table personas --";
  conn_->EjecutarSQL("create table " + QuoteName(table) + " (id INT, " + QuoteName(column) +
                     " VARCHAR(20), " + QuoteName(hostile) + " INT)");
  EXPECT_TRUE(conn_->ExisteTabla("DEMO", table));
  EXPECT_TRUE(conn_->ExisteCampoTabla(table, column));
  EXPECT_TRUE(conn_->ExisteCampoTabla(table, hostile));

  Campos values;
  values.Add("id", 1);
  values.Add(column, "uno");
  values.Add(hostile, 7);
  conn_->InsertCommand(values, table);
  Campos keys, changed;
  keys.Add(column, "uno");
  changed.Add(hostile, 8);
  conn_->UpdateTable(changed, keys, table);

  const Campos row = conn_->RowSQL(
      "select " + QuoteName(hostile) + " as h, t." + QuoteName(column) + " as c from DEMO.dbo." +
          QuoteName(table) + " t where t." + QuoteName(column) + " = ?",
      {"uno"});
  EXPECT_EQ(row.Get("h").AsInteger(), 8);
  EXPECT_EQ(row.Get("c").AsString(), "uno");
  EXPECT_TRUE(conn_->ExisteTabla("DEMO", "personas"));
}

TEST_P(ConnSqlTest, TextComparisonIgnoresCaseAndTrailingBlanks) {
  conn_->EjecutarSQL("insert into personas (id, Nombre) values (1, 'Muñoz')");
  for (const char* probe : {"Muñoz", "MUÑOZ", "muñoz   "}) {
    EXPECT_EQ(conn_->MaxCodigo("select count(*) from personas where Nombre = ?", {probe}), 1)
        << probe;
  }
  EXPECT_EQ(conn_->MaxCodigo("select count(*) from personas where Nombre = ?", {" Muñoz"}), 0);
}

TEST_P(ConnSqlTest, InsertCommandBindsSortedColumns) {
  Campos values;
  values.Add("b", 1);
  values.Add("a", "x'y");
  values.Add("C", 2.5);
  values.Add("f", DateTime::FromCivil(2024, 3, 5, 14, 7, 9));
  values.Add("z", Value{});
  conn_->InsertCommand(values, "T");
  ASSERT_EQ(conn_->Args.size(), 5u);
  EXPECT_EQ(std::get<double>(conn_->Args[0]), 2.5);
  EXPECT_EQ(std::get<std::string>(conn_->Args[1]), "x'y");
  EXPECT_EQ(std::get<int>(conn_->Args[2]), 1);
  EXPECT_EQ(std::get<std::string>(conn_->Args[3]), "20240305 14:07:09");
  EXPECT_TRUE(conn_->Args[4].IsNothing());
  const Campos row =
      conn_->RowSQL("select a, f, z, z is null as znull from T where a = ?", {"x'y"});
  EXPECT_EQ(row.Get("a").AsString(), "x'y");
  EXPECT_EQ(row.Get("f").AsString(), "20240305 14:07:09");
  EXPECT_EQ(row.Get("znull").AsInteger(), 1);
}

TEST_P(ConnSqlTest, GenericWritersKeepOneStatementPerTableAndColumns) {
  // The same table written with other columns, then other keys, between repeats.
  WritePersona({{"id", 1}, {"Nombre", "a"}}, {});
  WritePersona({{"id", 2}}, {});
  WritePersona({{"id", 3}, {"Nombre", "c"}, {"clave", "k"}}, {});
  WritePersona({{"id", 4}, {"Nombre", "d"}}, {});
  WritePersona({{"Nombre", "uno"}}, {{"id", 1}});
  WritePersona({{"Nombre", "tres"}}, {{"clave", "k"}});
  WritePersona({{"clave", "z"}}, {{"id", 4}, {"Nombre", "d"}});
  EXPECT_EQ(Personas(), (std::vector<std::string>{"1:uno:", "2::", "3:tres:k", "4:d:z"}));
}

TEST_P(ConnSqlTest, AKeptStatementTakesOnlyTheValuesOfItsOwnRun) {
  const std::string insert = "insert into personas (id, Nombre, clave) values (?, ?, ?)";
  conn_->EjecutarSQL(insert, {1, std::string(40, 'n'), std::string(40, 'k')});
  EXPECT_THROW(conn_->EjecutarSQL(insert, {2, "dos"}), SqlError);
  conn_->EjecutarSQL(insert, {3, "tres", Value{}});
  RowsEx rows = conn_->CursorSQL(
      "select id, Nombre, clave, case when clave is null then 1 else 0 end from personas "
      "order by id");
  std::vector<std::string> seen;
  while (rows.Next()) {
    std::int64_t id = 0, no_clave = 0;
    std::string nombre, clave;
    ASSERT_TRUE(rows.Scan({&id, &nombre, &clave, &no_clave}).ok());
    seen.push_back(std::to_string(id) + ":" + std::to_string(nombre.size()) + ":" +
                   std::to_string(clave.size()) + ":" + std::to_string(no_clave));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1:40:40:0", "3:4:0:1"}));
}

TEST_P(ConnSqlTest, AStatementGivenTooFewValuesFailsNewKeptOrLateInABatch) {
  const std::string insert = "insert into T (b, z) values (?, ?)";
  const std::string batch = "insert into T (b) values (?); insert into T (z) values (?)";
  struct Case {
    const char* what;
    const std::string& sql;
    std::vector<Value> args;
    const char* native_message;
  };
  const Case cases[] = {
      {"new", insert, {1}, "sql: expected 2 arguments, got 1"},
      {"kept", insert, {1}, "sql: expected 2 arguments, got 1"},
      {"none", insert, {}, "sql: expected 2 arguments, got 0"},
      {"late in a batch", batch, {1}, "sql: expected 1 arguments, got 1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      conn_->EjecutarSQL(c.sql, c.args);
      ADD_FAILURE() << "no error";
    } catch (const SqlError& e) {
      if (GetParam() == Driver::Sqlite) {
        EXPECT_EQ(std::string(e.what()), c.native_message);
      }
    }
  }
  conn_->EjecutarSQL(insert, {4, 5});
  EXPECT_EQ(conn_->CountIsPositive("select count(*) from T where b = 4 and z = 5"), true);
  EXPECT_FALSE(conn_->CountIsPositive("select count(*) from T where z is not null and z <> 5"));
}

TEST_P(ConnSqlTest, AKeptStatementWritesEachRowsValuesWhateverTheLastRowBound) {
  // One argument list written over row after row, as the generic writers keep theirs: values
  // repeated, a text changed in place at its address, kinds changing, the table altered by
  // another connection between two like rows, and the last text's bytes from another list.
  const struct {
    Value b, f, c;
    bool alter_before = false;
  } rows[] = {
      {1, "primera fila aaaa", 1.5},
      {1, "primera fila aaaa", 1.5},
      {2, "primera fila aaab", 1.5},
      {Value{}, 3, 4.0},
      {Value{}, 3, 4.0},
      {0, "primera fila aaab", 2.5},
      {0, "primera fila aaab", 2.5, true},
  };
  const std::string insert = "insert into T (b, f, C) values (?, ?, ?)";
  std::vector<Value> args(3);
  for (const auto& row : rows) {
    if (row.alter_before) {
      ASSERT_TRUE(RunScript(db_->folder() / "DEMO.db", "alter table T add column w INT;").ok());
    }
    const Value* values[] = {&row.b, &row.f, &row.c};
    for (std::size_t i = 0; i < args.size(); ++i) {
      auto* to = std::get_if<std::string>(&args[i]);
      const auto* from = std::get_if<std::string>(values[i]);
      if (to && from) {
        to->assign(*from);  // in place: the same address
      } else {
        args[i] = *values[i];
      }
    }
    conn_->EjecutarSQL(insert, args);
  }
  // The same bytes at another address, while the last address holds another text by then.
  std::vector<Value> other = args;
  std::get<std::string>(args[1]).assign("primera fila zzzz");
  conn_->EjecutarSQL(insert, other);
  RowsEx read = conn_->CursorSQL(
      "select case when b is null then 1 else 0 end, b, f, C from T order by rowid");
  std::vector<std::string> seen;
  while (read.Next()) {
    std::int64_t no_b = 0, b = 0;
    std::string f;
    double c = 0;
    ASSERT_TRUE(read.Scan({&no_b, &b, &f, &c}).ok());
    seen.push_back((no_b ? "null" : std::to_string(b)) + ":" + f + ":" + ShortestDouble(c));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"1:primera fila aaaa:1.5", "1:primera fila aaaa:1.5",
                                            "2:primera fila aaab:1.5", "null:3:4", "null:3:4",
                                            "0:primera fila aaab:2.5", "0:primera fila aaab:2.5",
                                            "0:primera fila aaab:2.5"}));
}

TEST_P(ConnSqlTest, WritersLeaveOnlyTheirOwnArgumentsRowAfterRow) {
  // Each write follows the one above it: more columns, fewer, a column changing kind, a date.
  const struct {
    Columns values, keys;
    std::vector<Value> args;
  } writes[] = {
      {{{"id", 1}, {"Nombre", std::string(40, 'u')}, {"clave", "k"}},
       {},
       {std::string(40, 'u'), "k", 1}},
      {{{"id", 2}, {"clave", 7}}, {}, {7, 2}},
      {{{"id", 3}, {"Nombre", DateTime::FromCivil(2024, 3, 5, 14, 7, 9)}, {"clave", "t"}},
       {},
       {"20240305 14:07:09", "t", 3}},
      {{{"Nombre", Value{}}}, {{"id", 1}}, {Value{}, 1}},
      {{{"clave", "dos"}, {"Nombre", "d"}}, {{"id", 2}}, {"d", "dos", 2}},
  };
  for (const auto& w : writes) {
    WritePersona(w.values, w.keys);
    ASSERT_EQ(conn_->Args.size(), w.args.size());
    for (std::size_t i = 0; i < w.args.size(); ++i) {
      EXPECT_TRUE(conn_->Args[i].variant() == w.args[i].variant())
          << "argument " << i << ": " << ValueToLogText(conn_->Args[i]);
    }
  }
  EXPECT_EQ(Personas(), (std::vector<std::string>{"1::k", "2:d:dos", "3:20240305 14:07:09:t"}));
}

TEST_P(ConnSqlTest, ARowWithAsManyColumnsAsTheLastButOtherNamesGetsItsOwnStatement) {
  // A run of one layout, then rows of as many columns whose last name, then first name, differ.
  const struct {
    Columns values;
    std::vector<Value> args;
  } writes[] = {
      {{{"id", 1}, {"Nombre", "a"}}, {"a", 1}},
      {{{"id", 2}, {"Nombre", DateTime::FromCivil(2024, 3, 5, 14, 7, 9)}},
       {"20240305 14:07:09", 2}},
      {{{"Nombre", "c"}, {"clave", "k"}}, {"c", "k"}},
      {{{"id", 4}, {"clave", "m"}}, {"m", 4}},
  };
  for (const auto& w : writes) {
    WritePersona(w.values, {});
    ASSERT_EQ(conn_->Args.size(), w.args.size());
    for (std::size_t i = 0; i < w.args.size(); ++i) {
      EXPECT_TRUE(conn_->Args[i].variant() == w.args[i].variant())
          << "argument " << i << ": " << ValueToLogText(conn_->Args[i]);
    }
  }
  EXPECT_EQ(Personas(),
            (std::vector<std::string>{"0:c:k", "1:a:", "2:20240305 14:07:09:", "4::m"}));
}

TEST_P(ConnSqlTest, ARowLikeTheLastButForLateBytesCaseOrOrderGetsItsOwnValues) {
  // Each row follows the one above it; names of one length that differ past the first word,
  // in the last byte or in case, texts of one length that differ in the last byte.
  conn_->EjecutarSQL(
      "create table largos (codigo_articulo_a INT, codigo_articulo_b VARCHAR(20), "
      "descripcion VARCHAR(20))");
  const struct {
    Columns values;
    std::vector<Value> args;
  } writes[] = {
      {{{"codigo_articulo_a", 1}, {"descripcion", "abcdefghij"}}, {1, "abcdefghij"}},
      {{{"codigo_articulo_b", "2"}, {"descripcion", "abcdefghiz"}}, {"2", "abcdefghiz"}},
      {{{"Codigo_articulo_b", "3"}, {"descripcion", "abcdefghiy"}}, {"3", "abcdefghiy"}},
      {{{"descripcion", "uno"}, {"codigo_articulo_b", "4"}}, {"4", "uno"}},
      {{{"codigo_articulo_b", "5"}, {"descripcion", "dos"}, {"codigo_articulo_a", 5}},
       {5, "5", "dos"}},
      {{{"codigo_articulo_b", "6"}}, {"6"}},
      {{{"codigo_articulo_b", 7}, {"descripcion", "tres"}}, {7, "tres"}},
      {{{"codigo_articulo_b", "8"}, {"descripcion", "cuatro"}}, {"8", "cuatro"}},
  };
  for (const auto& w : writes) {
    Campos values;
    for (const auto& [name, value] : w.values) values.Add(name, value);
    conn_->InsertCommand(values, "largos");
    ASSERT_EQ(conn_->Args.size(), w.args.size());
    for (std::size_t i = 0; i < w.args.size(); ++i) {
      EXPECT_TRUE(conn_->Args[i].variant() == w.args[i].variant())
          << "argument " << i << ": " << ValueToLogText(conn_->Args[i]);
    }
  }
  EXPECT_EQ(Filas("select codigo_articulo_a, codigo_articulo_b, descripcion from largos order by "
                  "rowid"),
            (std::vector<std::string>{"1::abcdefghij", "0:2:abcdefghiz", "0:3:abcdefghiy",
                                      "0:4:uno", "5:5:dos", "0:6:", "0:7:tres", "0:8:cuatro"}));
}

TEST_P(ConnSqlTest, WriterTextsServeTheThreadsLaterConnectionsAndNoOtherThread) {
  // Two threads each write rows of more layouts than are kept, inserts and keyed updates, through
  // one connection and then again through a new one. A row that took another layout's text, or
  // the values of the row before, shows in its columns.
  conn_->EjecutarSQL(
      "create table ancho (hilo INT, fila INT, c0 INT, c1 INT, c2 INT, c3 INT, c4 INT, c5 INT, "
      "c6 INT, c7 INT, c8 INT)");
  constexpr int kLayouts = 511;
  const auto value = [](int hilo, int fila, int k) { return hilo * 1000000 + fila * 10 + k; };
  const auto write = [&](int hilo) {
    for (int pass = 0; pass < 2; ++pass) {
      auto conn = db_->Open();
      for (int mask = 1 + pass; mask <= kLayouts; mask += 7) {
        const int fila = pass * 1000 + mask;
        Campos values, keys;
        values.Add("hilo", hilo);
        values.Add("fila", fila);
        for (int k = 0; k < 9; ++k) {
          if (mask & (1 << k)) values.Add("c" + std::to_string(k), -value(hilo, fila, k));
        }
        conn->InsertCommand(values, "ancho");
        // The same columns set again under the row's keys.
        keys.Add("hilo", hilo);
        keys.Add("fila", fila);
        values.Campo.clear();
        for (int k = 0; k < 9; ++k) {
          if (mask & (1 << k)) values.Add("c" + std::to_string(k), value(hilo, fila, k));
        }
        conn->UpdateCommand(values, keys, "ancho");
      }
    }
  };
  std::thread other(write, 2);
  write(1);
  other.join();
  std::vector<std::string> seen, expected;
  for (int hilo = 1; hilo <= 2; ++hilo) {
    for (int pass = 0; pass < 2; ++pass) {
      for (int mask = 1 + pass; mask <= kLayouts; mask += 7) {
        const int fila = pass * 1000 + mask;
        std::string row = std::to_string(hilo) + ":" + std::to_string(fila);
        for (int k = 0; k < 9; ++k) {
          // A column left out reads as 0 (a NULL number); no written value is 0.
          row += ":" + std::to_string(mask & (1 << k) ? value(hilo, fila, k) : 0);
        }
        expected.push_back(row);
      }
    }
  }
  RowsEx rows = conn_->CursorSQL(
      "select hilo, fila, c0, c1, c2, c3, c4, c5, c6, c7, c8 from ancho order by hilo, fila");
  while (rows.Next()) {
    std::string row = ValueToLogText(rows.ValueOf("hilo"));
    row += ":" + ValueToLogText(rows.ValueOf("fila"));
    for (int k = 0; k < 9; ++k) row += ":" + ValueToLogText(rows.ValueOf("c" + std::to_string(k)));
    seen.push_back(row);
  }
  EXPECT_EQ(seen, expected);
}

TEST_P(ConnSqlTest, DatesOverTheLastRowsTextsAreWrittenWhole) {
  // Each row over the one above it: a date over a date, over a text of a date's length, over a
  // shorter text, over a number; a year of five digits over a date.
  const struct {
    Value nombre;
    const char* stored;
  } rows[] = {
      {DateTime::FromCivil(2024, 3, 5, 14, 7, 9), "20240305 14:07:09"},
      {DateTime::FromCivil(1800, 1, 1), "18000101 00:00:00"},
      {std::string("abcdefghijklmnopq"), "abcdefghijklmnopq"},
      {DateTime::FromCivil(2025, 12, 31, 23, 59, 59), "20251231 23:59:59"},
      {std::string("corto"), "corto"},
      {DateTime::FromCivil(1999, 9, 9, 9, 9, 9), "19990909 09:09:09"},
      {DateTime::FromCivil(10000, 1, 2, 3, 4, 5), "100000102 03:04:05"},
      {7, "7"},
      {DateTime::FromCivil(1, 1, 1), "00010101 00:00:00"},
  };
  std::vector<std::string> expected;
  for (const auto& row : rows) {
    const int id = static_cast<int>(expected.size()) + 1;
    WritePersona({{"id", id}, {"Nombre", row.nombre}}, {});
    expected.push_back(std::to_string(id) + ":" + row.stored + ":");
  }
  EXPECT_EQ(Personas(), expected);
}

TEST_P(ConnSqlTest, ARepeatedReadAnswersItsOwnRowsWhateverTheLastOnesSize) {
  for (int id = 1; id <= 300; ++id) {
    conn_->EjecutarSQL(
        "insert into personas (id, Nombre) values (?, ?)",
        {id, std::string(static_cast<std::size_t>(id % 30), static_cast<char>('a' + id % 26))});
  }
  const std::string sql = "select id, Nombre from personas where id <= ? order by id";
  for (const int limit : {300, 1, 0, 2, 300, 150}) {
    RowsEx rows = conn_->CursorSQL(sql, {limit});
    ASSERT_EQ(rows.RowCount(), static_cast<std::size_t>(limit));
    int expected = 0;
    while (rows.Next()) {
      ++expected;
      std::int64_t id = 0;
      std::string nombre;
      ASSERT_TRUE(rows.Scan({&id, &nombre}).ok());
      ASSERT_EQ(id, expected);
      ASSERT_EQ(nombre, std::string(static_cast<std::size_t>(expected % 30),
                                    static_cast<char>('a' + expected % 26)));
    }
  }
}

TEST_P(ConnSqlTest, MoreStatementsThanAreKeptEachAnswerTheirOwnText) {
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 70; ++i) {
      const std::string sql = "select " + std::to_string(i) + " + ? as n";
      EXPECT_EQ(conn_->IntMaxCodigo(sql, {round}), i + round) << sql;
      EXPECT_EQ(conn_->IntMaxCodigo(sql, {round}), i + round) << sql;
    }
  }
}

TEST_P(ConnSqlTest, TextsThatDifferOnlyInTheirLastByteAreTheirOwnStatements) {
  const struct {
    const char* sql;
    int plus;
  } texts[] = {{"select ? + 1", 1},
               {"select ? + 2", 2},
               {"select ? + 10000001", 10000001},
               {"select ? + 10000002", 10000002}};
  for (int round = 0; round < 2; ++round) {
    for (const auto& t : texts) {
      EXPECT_EQ(conn_->IntMaxCodigo(t.sql, {round}), t.plus + round) << t.sql;
      EXPECT_EQ(conn_->IntMaxCodigo(t.sql, {round}), t.plus + round) << t.sql;
    }
  }
}

// The native driver keeps each statement with its columns; ODBC's SQLite driver keeps its own.
class StatementCacheTest : public ConnSqlTest {};

TEST_P(StatementCacheTest, ARepeatedReadSeesTheTableAsItIsNow) {
  const std::string read = "select a, b from cambia";
  ASSERT_TRUE(RunScript(db_->folder() / "DEMO.db",
                        "create table cambia (a INT, b VARCHAR(10));"
                        "insert into cambia values (1, 'x');")
                  .ok());
  RowsEx before = conn_->CursorSQL(read);
  ASSERT_TRUE(before.Next());
  EXPECT_EQ(before.ValueOf("a"), Value(std::int64_t{1}));
  // Another connection makes the table again with other types.
  ASSERT_TRUE(RunScript(db_->folder() / "DEMO.db",
                        "drop table cambia;"
                        "create table cambia (a VARCHAR(10), b DATETIME, c INT);"
                        "insert into cambia values ('uno', '20240102 03:04:05', 1);")
                  .ok());
  RowsEx after = conn_->CursorSQL(read);
  ASSERT_TRUE(after.Next());
  EXPECT_EQ(after.ColumnTypes()[1].DatabaseTypeName(), "DATETIME");
  EXPECT_EQ(after.ValueOf("a"), Value("uno"));
  EXPECT_EQ(after.ValueOf("b"), Value(DateTime::FromCivil(2024, 1, 2, 3, 4, 5)));
}

TEST_P(ConnSqlTest, UpdateCommandRefusesMissingKeys) {
  Campos values, keys;
  values.Add("Nombre", "x");
  EXPECT_THROW(conn_->UpdateCommand(values, keys, "personas"), SqlError);
}

TEST_P(ConnSqlTest, UpdateTableUpdatesOneMatchInsertsNoneAndRefusesSeveral) {
  Campos values, keys;
  values.Add("id", 1);
  values.Add("Nombre", "primero");
  keys.Add("id", 1);
  conn_->UpdateTable(values, keys, "personas");  // none: insert
  values.Add("Nombre", "segundo");
  conn_->UpdateTable(values, keys, "personas");  // one: update
  EXPECT_EQ(conn_->MaxCodigo("select count(*) from personas"), 1);
  EXPECT_EQ(conn_->GetDescripcion("select Nombre from personas where id = 1", ""), "segundo");

  conn_->EjecutarSQL("insert into personas (id, Nombre) values (1, 'duplicado')");
  try {
    conn_->UpdateTable(values, keys, "personas");
    FAIL() << "two matching rows accepted";
  } catch (const SqlError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Panic: ", 0), 0u) << e.what();
  }
  EXPECT_EQ(conn_->MaxCodigo("select count(*) from personas"), 2) << "no third row";
  EXPECT_FALSE(conn_->InTransaction());
}

TEST_P(ConnSqlTest, UpdateTableWithoutKeysInsertsAndFailuresCarryPanic) {
  Campos values, keys;
  values.Add("Nombre", "sin clave");
  conn_->UpdateTable(values, keys, "personas");
  conn_->UpdateTable(values, keys, "personas");
  EXPECT_EQ(conn_->MaxCodigo("select count(*) from personas"), 2);
  keys.Add("id", 5);
  try {
    conn_->UpdateTable(values, keys, "no_existe");
    FAIL() << "failed count accepted";
  } catch (const SqlError& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Panic: ", 0), 0u) << e.what();
    EXPECT_EQ(std::string(e.what()).back(), '\n');
  }
}

TEST_P(ConnSqlTest, UpdateTableJoinsTheCallersTransaction) {
  ASSERT_TRUE(conn_->BeginTrans());
  Campos values, keys;
  values.Add("id", 7);
  keys.Add("id", 7);
  conn_->UpdateTable(values, keys, "personas");
  EXPECT_TRUE(conn_->InTransaction());
  ASSERT_TRUE(conn_->Rollback().ok());
  EXPECT_EQ(conn_->MaxCodigo("select count(*) from personas"), 0);
}

TEST_P(ConnSqlTest, ConcurrentUpsertsOfOneKeyLeaveOneRow) {
  constexpr int kWriters = 6;
  std::vector<std::thread> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back([&, w] {
      try {
        auto conn = db_->Open();
        Campos values, keys;
        values.Add("id", 1);
        values.Add("Nombre", "escritor " + std::to_string(w));
        keys.Add("id", 1);
        conn->UpdateTable(values, keys, "personas");
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(conn_->MaxCodigo("select count(*) from personas"), 1);
}

TEST_P(ConnSqlTest, PoolSharesOneHandlePerConnectionText) {
  test::LogCapture log;
  SetDbSettings({.use_pool = true, .dictionary = test::kDictionary});
  IniciarPoolSql();
  auto first = db_->Open();
  auto second = db_->Open();
  auto dictionary = db_->Open(test::kDictionary);
  EXPECT_EQ(first->Db, second->Db);
  EXPECT_NE(first->Db, dictionary->Db);
  first->CloseDB();
  EXPECT_EQ(second->MaxCodigo("select count(*) from personas"), 0);
  EXPECT_NE(log.text().find("Nueva Conn: server="), std::string::npos);
  EXPECT_NE(log.text().find("password=;"), std::string::npos);
  EXPECT_EQ(log.text().find("password=demo"), std::string::npos) << log.text();
  ClosePoolSQL();
  IniciarPoolSql();
}

TEST_P(ConnSqlTest, PooledHandlesDifferForEveryPartOfTheConnectionText) {
  ConnSQL base;
  base.ServerName = "sqlite:/datos";
  base.ServerPort = 1433;
  base.UserName = "sa";
  base.Password = "clave";
  base.Database = "DEMO";
  EXPECT_EQ(base.ConnectionText(),
            "server=sqlite:/datos;user id=sa;password=clave;port=1433;database=DEMO;"
            "encrypt=disable;");

  SetDbSettings({.use_pool = true, .dictionary = test::kDictionary});
  IniciarPoolSql();
  auto first = db_->Open();
  // The same database under another user, password or port is another entry of the pool.
  const std::function<void(ConnSQL&)> changes[] = {
      [](ConnSQL& c) { c.UserName += "x"; },
      [](ConnSQL& c) { c.Password += "x"; },
      [](ConnSQL& c) { c.ServerPort += 1; },
  };
  std::vector<std::shared_ptr<DbHandle>> seen{first->Db};
  for (const auto& change : changes) {
    auto other = db_->Conn(test::kCompany);
    change(*other);
    ASSERT_TRUE(other->OpenDB().ok());
    for (const auto& handle : seen) EXPECT_NE(other->Db, handle);
    seen.push_back(other->Db);
  }
  EXPECT_EQ(PoolSize(), seen.size());
  EXPECT_EQ(db_->Open()->Db, first->Db);
  ClosePoolSQL();
  IniciarPoolSql();
}

TEST_P(ConnSqlTest, AHandleThatFailsItsPingLeavesThePoolButServesItsHolders) {
  namespace fs = std::filesystem;
  SetDbSettings({.use_pool = true, .dictionary = test::kDictionary});
  IniciarPoolSql();
  auto holder = db_->Open();
  // The transaction holds the handle's only connection, so a ping needs a new one.
  ASSERT_TRUE(holder->BeginTrans());
  holder->EjecutarSQL("insert into personas (id, Nombre) values (1, 'a')");
  const fs::path file = db_->folder() / "DEMO.db";
  const fs::path moved = db_->folder() / "DEMO.moved";
  fs::rename(file, moved);
  {
    test::LogCapture log;
    auto second = db_->Conn();
    EXPECT_FALSE(second->OpenDB().ok()) << "the ping opens a connection to a missing file";
  }
  fs::rename(moved, file);
  EXPECT_TRUE(holder->Commit().ok());
  EXPECT_EQ(holder->IntMaxCodigo("select count(*) from personas"), 1)
      << "the handle was closed under the request that held it";
  ClosePoolSQL();
  IniciarPoolSql();
}

TEST_P(ConnSqlTest, ABatchFailsOnAnErrorInALaterStatement) {
  conn_->EjecutarSQL("insert into T (a) values ('1'), ('x')");
  test::LogCapture log;
  EXPECT_THROW(conn_->RowSQL("select 1 as uno; select convert(int, a) from T"), SqlError);
}

TEST_P(ConnSqlTest, AStatementWaitingForALockFailsAtItsTimeLimit) {
  LimitWaitsTo(1);
  auto writer = db_->Open();
  ASSERT_TRUE(writer->BeginTrans());
  writer->EjecutarSQL("insert into personas (id, Nombre) values (1, 'a')");
  auto waiter = db_->Open();
  test::LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(waiter->EjecutarSQL("insert into personas (id, Nombre) values (2, 'b')"), SqlError);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(writer->Rollback().ok());
}

TEST_P(ConnSqlTest, ATransactionWaitingForTheWriteTurnFailsAtItsTimeLimit) {
  LimitWaitsTo(1);
  auto writer = db_->Open();
  ASSERT_TRUE(writer->BeginTrans());
  auto waiter = db_->Open();
  test::LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(waiter->BeginTrans());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  EXPECT_TRUE(writer->Rollback().ok());
  EXPECT_TRUE(waiter->BeginTrans()) << "the turn is free again";
  EXPECT_TRUE(waiter->Rollback().ok());
}

TEST_P(ConnSqlTest, WithoutThePoolEachConnectionHasItsOwnHandle) {
  IniciarPoolSql();
  auto first = db_->Open();
  auto second = db_->Open();
  EXPECT_NE(first->Db, second->Db);
  EXPECT_EQ(PoolSize(), 0u);
}

// The native driver's commits in WAL mode: written to the log before they return, the log
// copied back into the file by the driver itself.
class StoreDurabilityTest : public ConnSqlTest {};

TEST_P(StoreDurabilityTest, ACommittedRowSurvivesTheProcessBeingKilled) {
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    auto conn = db_->Open();
    if (!conn->BeginTrans()) std::_Exit(2);
    conn->EjecutarSQL("insert into personas (id, Nombre) values (7, 'comprometida')");
    if (!conn->Commit().ok()) std::_Exit(3);
    std::raise(SIGKILL);  // no close, no checkpoint, no exit handlers
    std::_Exit(4);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "child ended with " << WEXITSTATUS(status);
  EXPECT_EQ(conn_->IntMaxCodigo("select count(*) from personas where id = 7"), 1);
}

TEST_P(StoreDurabilityTest, TheLogIsCopiedBackAsCommitsFillIt) {
  const auto wal = db_->folder() / "DEMO.db-wal";
  const std::string fila(16000, 'x');
  // About 6 pages a commit, 3600 commits: several times the log's checkpoint threshold.
  for (int i = 0; i < 3600; ++i) {
    ASSERT_TRUE(conn_->BeginTrans());
    conn_->EjecutarSQL("insert into T (f, b) values (?, ?)", {fila, i});
    ASSERT_TRUE(conn_->Commit().ok());
  }
  EXPECT_EQ(conn_->IntMaxCodigo("select count(*) from T"), 3600);
  // A log never checkpointed would hold every commit (about 88 MB).
  EXPECT_LT(std::filesystem::file_size(wal), 24u << 20);
}

// With posts coming one after another and readers always in between, the copy back never
// reaches the log's end, and a log that is never started over grows by every commit.
TEST_P(StoreDurabilityTest, TheLogStartsOverWhileWritersAndReadersKeepComing) {
  const auto wal = db_->folder() / "DEMO.db-wal";
  const std::string fila(40000, 'x');
  std::atomic<bool> escribiendo{true};
  std::atomic<int> fallas{0};
  std::vector<std::thread> lectores, escritores;
  for (int r = 0; r < 4; ++r) {
    lectores.emplace_back([&] {
      auto conn = db_->Open();
      // Brief reads, as a request's are: a scan of the whole growing table (slow under a
      // sanitizer) would outlast the writer's short wait on every turn.
      while (escribiendo) (void)conn->IntMaxCodigo("select top 1 b from T");
    });
  }
  // About 12 pages a commit, 2400 commits: about 118 MB of log if it never starts over; the
  // limit allows four times the checkpoint threshold, should the first tries meet readers (on a
  // loaded machine three times was passed now and then).
  for (int w = 0; w < 2; ++w) {
    escritores.emplace_back([&, w] {
      auto conn = db_->Open();
      for (int i = 0; i < 1200; ++i) {
        if (!conn->BeginTrans()) {
          ++fallas;
          continue;
        }
        conn->EjecutarSQL("insert into T (f, b) values (?, ?)", {fila, w * 10000 + i});
        if (!conn->Commit().ok()) ++fallas;
      }
    });
  }
  for (auto& t : escritores) t.join();
  escribiendo = false;
  for (auto& t : lectores) t.join();
  EXPECT_EQ(fallas, 0);
  EXPECT_EQ(conn_->IntMaxCodigo("select count(*) from T"), 2400);
  EXPECT_LT(std::filesystem::file_size(wal), 64u << 20);
}

TEST_P(StoreDurabilityTest, EachTransactionSeesWhatOthersWroteSinceTheLastOne) {
  // Write transactions run on the connection kept for them; what other connections and other
  // processes commit between two of them must not be hidden by what it read before.
  conn_->EjecutarSQL("insert into T (a, b) values ('n', 0)");
  auto otra = db_->Open();
  for (int i = 1; i <= 6; ++i) {
    ASSERT_TRUE(conn_->BeginTrans());
    const std::int64_t visto = conn_->IntMaxCodigo("select b from T where a = 'n'");
    conn_->EjecutarSQL("update T set b = ? where a = 'n'", {visto + 1});
    ASSERT_TRUE(conn_->Commit().ok());
    if (i % 2 == 0) {
      otra->EjecutarSQL("update T set b = b + 10 where a = 'n'");
    } else {
      const pid_t child = ::fork();
      ASSERT_NE(child, -1);
      if (child == 0) {
        // A connection of its own: none of the parent's is carried across the fork.
        sqlite3* propia = nullptr;
        if (sqlite3_open_v2((db_->folder() / "DEMO.db").c_str(), &propia, SQLITE_OPEN_READWRITE,
                            nullptr) != SQLITE_OK) {
          std::_Exit(2);
        }
        helper::RegisterStoreFunctions(propia);
        sqlite3_busy_timeout(propia, 10000);
        const int rc = sqlite3_exec(propia, "update T set b = b + 100 where a = 'n'", nullptr,
                                    nullptr, nullptr);
        sqlite3_close(propia);
        std::_Exit(rc == SQLITE_OK ? 0 : 3);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }
  EXPECT_EQ(conn_->IntMaxCodigo("select b from T where a = 'n'"), 6 + 3 * 10 + 3 * 100);
}

// A transaction too large for its page cache writes frames to the log before it ends. Rolled
// back, whatever of them the file layer kept back must reach the file before the write lock is
// given up: later it would land over the frames another writer committed meanwhile.
TEST_P(StoreDurabilityTest, FramesOfARolledBackTransactionNeverLandOverLaterCommits) {
  const std::string archivo = (db_->folder() / "DEMO.db").string();
  sqlite3* grande = nullptr;
  ASSERT_EQ(sqlite3_open_v2(archivo.c_str(), &grande, SQLITE_OPEN_READWRITE, StoreVfsName()),
            SQLITE_OK);
  RegisterStoreFunctions(grande);
  sqlite3_busy_timeout(grande, 10000);
  ASSERT_EQ(
      sqlite3_exec(grande, "PRAGMA cache_size = 10; BEGIN IMMEDIATE", nullptr, nullptr, nullptr),
      SQLITE_OK);
  sqlite3_stmt* insert = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(grande, "insert into T (f, b) values (?, ?)", -1, &insert, nullptr),
            SQLITE_OK);
  const std::string fila(3000, 'g');
  for (int i = 0; i < 300; ++i) {
    sqlite3_bind_text(insert, 1, fila.c_str(), -1, SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, i);
    ASSERT_EQ(sqlite3_step(insert), SQLITE_DONE);
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  ASSERT_EQ(sqlite3_exec(grande, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);

  for (int i = 0; i < 20; ++i) conn_->EjecutarSQL("insert into T (a, b) values ('c', ?)", {i});
  // The large transaction's connection reads the log again, then closes.
  const auto contar = [](sqlite3* db) {
    sqlite3_stmt* st = nullptr;
    std::int64_t n = -1;
    if (sqlite3_prepare_v2(db, "select count(*) from T", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW) {
      n = sqlite3_column_int64(st, 0);
    }
    sqlite3_finalize(st);
    return n;
  };
  EXPECT_EQ(contar(grande), 20);
  sqlite3_close(grande);

  EXPECT_EQ(Filas("select count(*), min(a), max(a) from T"), std::vector<std::string>{"20:c:c"});
  sqlite3* otra = nullptr;
  ASSERT_EQ(sqlite3_open_v2(archivo.c_str(), &otra, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
  RegisterStoreFunctions(otra);
  std::string integridad;
  sqlite3_exec(
      otra, "PRAGMA integrity_check",
      [](void* out, int, char** values, char**) {
        *static_cast<std::string*>(out) += values[0] ? values[0] : "";
        return 0;
      },
      &integridad, nullptr);
  EXPECT_EQ(integridad, "ok");
  EXPECT_EQ(contar(otra), 20);
  sqlite3_close(otra);
}

class SnapshotReadsTest : public ConnSqlTest {
 protected:
  std::int64_t B() { return conn_->IntMaxCodigo("select b from T where a = 'n'"); }
  // A commit of another thread, as another request's would be.
  void Elsewhere(ConnSQL& conn, const std::string& sql) {
    std::thread([&] { conn.EjecutarSQL(sql); }).join();
  }
  // A connection of its own on the company file, beside the service's.
  std::unique_ptr<sqlite3, int (*)(sqlite3*)> OwnConnection() {
    sqlite3* db = nullptr;
    const int rc =
        sqlite3_open_v2((db_->folder() / "DEMO.db").c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
    EXPECT_EQ(rc, SQLITE_OK);
    return {db, sqlite3_close};
  }
};

TEST_P(SnapshotReadsTest, ReadsSeeTheFirstReadsStoreUntilTheThreadWrites) {
  conn_->EjecutarSQL("insert into T (a, b) values ('n', 1)");
  auto otra = db_->Open();
  {
    SnapshotReads lecturas;
    EXPECT_EQ(B(), 1);
    Elsewhere(*otra, "update T set b = 2 where a = 'n'");
    EXPECT_EQ(B(), 1) << "the store as of the first read";
    // A write outside a transaction changes the latest commit, and is read back.
    conn_->EjecutarSQL("update T set b = b + 10 where a = 'n'");
    EXPECT_EQ(B(), 12);
    Elsewhere(*otra, "update T set b = b + 100 where a = 'n'");
    EXPECT_EQ(B(), 12);
    // So does a transaction.
    ASSERT_TRUE(conn_->BeginTrans());
    EXPECT_EQ(B(), 112);
    conn_->EjecutarSQL("update T set b = b + 1000 where a = 'n'");
    ASSERT_TRUE(conn_->Commit().ok());
    EXPECT_EQ(B(), 1112);
    // A write of the thread through another handle too.
    Elsewhere(*otra, "update T set b = b + 10000 where a = 'n'");
    EXPECT_EQ(B(), 1112);
    otra->EjecutarSQL("update T set b = b + 100000 where a = 'n'");
    EXPECT_EQ(B(), 111112);
    // A statement that writes, asked for as a read, runs on the latest commit.
    Elsewhere(*otra, "update T set b = b + 1 where a = 'n'");
    EXPECT_EQ(conn_->IntMaxCodigo("update T set b = b + 1 where a = 'n'; "
                                  "select b from T where a = 'n'"),
              111114);
    Elsewhere(*otra, "update T set b = 7 where a = 'n'");
    EXPECT_EQ(B(), 7);
  }
  Elsewhere(*otra, "update T set b = 8 where a = 'n'");
  EXPECT_EQ(B(), 8) << "reads after the scope see every commit";
}

TEST_P(SnapshotReadsTest, AnEndedScopeNoLongerHoldsTheLogBack) {
  conn_->EjecutarSQL("insert into T (a, b) values ('n', 1)");
  auto otra = db_->Open();
  auto own = OwnConnection();
  sqlite3* propia = own.get();
  // Read once, so that the connection knows the file's log.
  ASSERT_EQ(sqlite3_exec(propia, "select count(*) from sqlite_schema", nullptr, nullptr, nullptr),
            SQLITE_OK);
  // Whether a checkpoint could copy the whole log back and empty it.
  const auto log_emptied = [&] {
    int log = -1, copied = -1;
    const int rc =
        sqlite3_wal_checkpoint_v2(propia, "main", SQLITE_CHECKPOINT_TRUNCATE, &log, &copied);
    return rc == SQLITE_OK && log == 0;
  };
  {
    SnapshotReads lecturas;
    EXPECT_EQ(B(), 1);
    Elsewhere(*otra, "update T set b = 2 where a = 'n'");
    EXPECT_FALSE(log_emptied()) << "the snapshot keeps the commit before it";
    EXPECT_EQ(B(), 1);
  }
  EXPECT_TRUE(log_emptied());
  own.reset();
  EXPECT_EQ(B(), 2);
}

// Reads in a row share a read transaction until a commit of the process, whichever way it was
// written; a commit outside the process is seen with the next one.
TEST_P(SnapshotReadsTest, ScopesUntilACommitSeeEveryCommitOfTheProcess) {
  conn_->EjecutarSQL("insert into T (a, b) values ('n', 1)");
  auto otra = db_->Open();
  auto own = OwnConnection();
  sqlite3* fuera = own.get();
  const struct {
    const char* how;
    std::function<void()> commit;
  } commits[] = {
      {"a statement", [&] { otra->EjecutarSQL("update T set b = b + 10 where a = 'n'"); }},
      {"a write asked for as a read",
       [&] {
         otra->IntMaxCodigo("update T set b = b + 10 where a = 'n'; select b from T where a = 'n'");
       }},
      {"a transaction",
       [&] {
         ASSERT_TRUE(otra->BeginTrans());
         otra->EjecutarSQL("update T set b = b + 10 where a = 'n'");
         ASSERT_TRUE(otra->Commit().ok());
       }},
  };
  {
    SnapshotReads lecturas(SnapshotReads::Until::kAnyCommit);
    std::int64_t b = 1;
    for (const auto& c : commits) {
      EXPECT_EQ(B(), b) << c.how;
      ASSERT_EQ(sqlite3_exec(fuera, "update T set b = b + 1", nullptr, nullptr, nullptr),
                SQLITE_OK);
      EXPECT_EQ(B(), b) << c.how << ": the outside commit waits for the next of the process";
      std::thread(c.commit).join();
      b += 11;
      EXPECT_EQ(B(), b) << c.how;
    }
    {
      SnapshotReads whole;
      EXPECT_EQ(B(), b);
      Elsewhere(*otra, "update T set b = b + 100 where a = 'n'");
      EXPECT_EQ(B(), b) << "a scope until the thread writes keeps its first read's store";
    }
    EXPECT_EQ(B(), b + 100) << "and ends it with itself";
  }
}

// Each poster reads before its turn, as a request checks its voucher, then counts in a
// transaction and reads its count back: none loses another's count or reads a count older than
// its own.
TEST_P(SnapshotReadsTest, PostersWithSharedReadsLoseNoCountAndReadTheirOwn) {
  conn_->EjecutarSQL("insert into T (a, b) values ('n', 0)");
  constexpr int kPosters = 8, kEach = 25;
  std::atomic<int> fallas{0};
  std::vector<std::thread> hilos;
  for (int p = 0; p < kPosters; ++p) {
    hilos.emplace_back([&] {
      auto conn = db_->Open();
      for (int i = 0; i < kEach; ++i) {
        SnapshotReads lecturas;
        const std::int64_t antes = conn->IntMaxCodigo("select b from T where a = 'n'");
        if (conn->IntMaxCodigo("select b from T where a = 'n'") != antes) ++fallas;
        if (!conn->BeginTrans()) {
          ++fallas;
          continue;
        }
        const std::int64_t visto = conn->IntMaxCodigo("select b from T where a = 'n'");
        if (visto < antes) ++fallas;
        conn->EjecutarSQL("update T set b = ? where a = 'n'", {visto + 1});
        if (!conn->Commit().ok()) ++fallas;
        if (conn->IntMaxCodigo("select b from T where a = 'n'") < visto + 1) ++fallas;
      }
    });
  }
  for (auto& h : hilos) h.join();
  EXPECT_EQ(fallas, 0);
  EXPECT_EQ(B(), kPosters * kEach);
}

INSTANTIATE_TEST_SUITE_P(Native, SnapshotReadsTest, ::testing::Values(Driver::Sqlite),
                         [](const auto& info) { return test::DriverName(info.param); });

INSTANTIATE_TEST_SUITE_P(Native, StoreDurabilityTest, ::testing::Values(Driver::Sqlite),
                         [](const auto& info) { return test::DriverName(info.param); });

INSTANTIATE_TEST_SUITE_P(Drivers, ConnSqlTest, ::testing::Values(Driver::Sqlite, Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });
INSTANTIATE_TEST_SUITE_P(Native, StatementCacheTest, ::testing::Values(Driver::Sqlite),
                         [](const auto& info) { return test::DriverName(info.param); });

TEST(Field, TolerantGetters) {
  EXPECT_EQ(Field{" 12 "}.AsInteger(), 12);
  EXPECT_EQ(Field{" 12 "}.AsFloat(), 12);
  EXPECT_EQ(Field{"1,5"}.AsFloat(), 0);
  EXPECT_EQ(Field{2.9}.AsInteger(), 2);
  EXPECT_EQ(Field{-2.9}.AsInteger(), -2);
  EXPECT_EQ(Field{1234567.0}.AsString(), "1.234567e+06");
  EXPECT_EQ(Field{0.5}.AsString(), "0.5");
  EXPECT_EQ(Field{100.0}.AsString(), "100");
  EXPECT_EQ(Field{std::int64_t{-42}}.AsString(), "-42");
  const Field nothing;
  EXPECT_EQ(nothing.AsString(), "");
  EXPECT_EQ(nothing.AsInteger(), 0);
  EXPECT_FALSE(nothing.AsBool());
  EXPECT_TRUE(nothing.AsDateTime().IsZero());
  EXPECT_TRUE(nothing.AsByte().empty());
  EXPECT_FALSE(Field{1}.AsBool());
  EXPECT_TRUE(Field{true}.AsBool());
}

TEST(Campos, StrictGettersWantTheExactKind) {
  Campos c;
  c.Add("i", 5);
  c.Add("l", std::int64_t{5});
  c.Add("s", "x");
  EXPECT_EQ(c.AsInteger("i"), 5);
  EXPECT_EQ(c.AsInteger("l"), 0);
  EXPECT_EQ(c.AsString("i"), "");
  EXPECT_EQ(c.AsString("s"), "x");
  EXPECT_EQ(c.AsFloat("missing"), 0);
  EXPECT_EQ(c.Get("l").AsInteger(), 5);
  EXPECT_EQ(c.Len(), 3u);
  c.Clear();
  EXPECT_EQ(c.Len(), 0u);
}

TEST(ConnectionText, ValuesAreBracedAsOdbcSaysAndThePasswordNeverShows) {
  for (const std::string password : {"Head;Tail-Secret-321", "a}b;Tail-Secret-321{",
                                     " Tail-Secret-321 ", "{Tail-Secret-321}", "Tail-Secret-321"}) {
    SCOPED_TRACE(password);
    ConnSQL c;
    c.ServerName = "h";
    c.ServerPort = 1433;
    c.UserName = "s;a";
    c.Password = password;
    c.Database = "D";
    const std::string text = c.ConnectionText();
    auto params = ParseConnectionText(text);
    ASSERT_TRUE(params.ok()) << text;
    EXPECT_EQ(params->password, password);
    EXPECT_EQ(params->user, "s;a");
    EXPECT_EQ(params->database, "D");
    EXPECT_EQ(params->port, 1433);
    const std::string masked = MaskConnectionText(text);
    EXPECT_EQ(masked.find("Tail-Secret-321"), std::string::npos) << masked;
    EXPECT_NE(masked.find("password=;port=1433;database=D;encrypt=disable;"), std::string::npos)
        << masked;
  }
  // A text written by hand: a plain password runs to the next `;`.
  EXPECT_EQ(MaskConnectionText("server=h;password=s3cret;port=1;database=D"),
            "server=h;password=;port=1;database=D");
}

TEST_P(ConnSqlTest, APasswordWithSeparatorsOpensAndStaysOutOfTheLog) {
  SetDbSettings({.use_pool = true, .dictionary = test::kDictionary});
  IniciarPoolSql();
  test::LogCapture log;
  auto conn = db_->Conn(test::kCompany);
  conn->Password = "Head;Tail-Secret-321}";
  ASSERT_TRUE(conn->OpenDB().ok());
  EXPECT_EQ(log.text().find("Tail-Secret"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("Nueva Conn"), std::string::npos) << log.text();
  ClosePoolSQL();
  IniciarPoolSql();
}

}  // namespace
}  // namespace ov::helper
