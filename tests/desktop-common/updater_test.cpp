/*
 * Tests the SQL script runner and the schema updater against a new, empty SQLite database. FreshDb
 * opens that database through either the native or the ODBC driver, chosen by the test parameter,
 * so every case runs once per driver. ScriptRunnerTest passes lines to EjecutarScript and
 * EjecutarScriptCompleto, then checks the rows that land in table T and the error texts that come
 * back. UpdaterTest writes versioned scripts into a sql folder and points TOVUpdateSys at it. It
 * then checks which scripts ran, in what order, and which version VersionBase reads afterwards.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "desktop-common/actualizar_sis.h"
#include "desktop-common/general.h"
#include "desktop-common/general_ado.h"
#include "helper/sql/store_builder.h"
#include "tests/support/fixtures.h"

namespace ov::desktop {
namespace {

namespace fs = std::filesystem;
using test::Driver;

// A database file with nothing in it, opened as the company connection would be.
class FreshDb : public testing::TestWithParam<Driver> {
 protected:
  // The file BASE.db is created by running a trivial script, so that the connection finds an
  // existing database. Servidor holds a driver scheme followed by the folder, and BaseDatos holds
  // the file stem. The sql folder is made last so that Script can write into it.
  void SetUp() override {
    ASSERT_TRUE(helper::RunScript(dir_.path() / "BASE.db", "select 1;").ok());
    conn_.Servidor =
        (GetParam() == Driver::Odbc ? "odbc-sqlite:" : "sqlite:") + dir_.path().string();
    conn_.BaseDatos = "BASE";
    conn_.Usuario = "sa";
    // This is an ASSERT because a fatal failure in SetUp makes gtest skip the test body, so no
    // test runs on a closed connection.
    ASSERT_TRUE(conn_.Conectar(true));
    fs::create_directory(sql_);
  }

  // std::getline splits on newlines and drops them, so "a\nb\n" gives {"a", "b"} with no empty
  // last element. That matches the one-string-per-line input the runners take.
  std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> out;
    std::string line;
    std::istringstream in(text);
    while (std::getline(in, line)) out.push_back(line);
    return out;
  }
  // Column 0 of each row is collected as text in the order the query returns it, so it can be
  // compared directly with an expected vector.
  std::vector<std::string> Rows(const std::string& sql) {
    std::vector<std::string> out;
    auto q = conn_.AbrirConsulta(sql);
    for (int r = 0; r < q->RecordCount(); ++r) out.push_back(q->Valor(r, 0).ToString());
    return out;
  }
  // The temporary ofstream flushes and closes at the end of the statement, so the updater reads
  // the whole text. Writing the same name again replaces the file, which the failing-script test
  // relies on.
  void Script(const std::string& name, const std::string& text) {
    std::ofstream(sql_ / name) << text;
  }
  // This asks sqlite_master directly, so the answer does not depend on the driver under test.
  bool TableExists(const std::string& name) {
    return conn_.ValorEntero("select count(*) from sqlite_master where type = 'table' and name = ?",
                             0, {Variant::Str(name)}) > 0;
  }

  test::TempDir dir_;
  // This line depends on dir_ being declared above it, because members are initialised in
  // declaration order.
  fs::path sql_ = dir_.path() / "sql";
  TOVConn conn_;
};

using ScriptRunnerTest = FreshDb;

// Each case lists the rows of T it expects, in order, and how many errors it expects.
// EjecutarScript must return true exactly when no statement failed.
TEST_P(ScriptRunnerTest, StatementByStatementScripts) {
  struct Case {
    const char* name;
    const char* script;
    std::vector<std::string> rows;  // of T, in order
    std::size_t errors;
  } cases[] = {
      {"GO on a line of its own, any case",
       "create table T (v VARCHAR(40) NULL)\n  go  \n"
       "insert into T (v) values ('a')\nGo\n",
       {"a"},
       0},
      {"GO inside a word stays",
       "create table T (v VARCHAR(40) NULL);\n"
       "insert into T (v) values ('CATEGORIA_GOLD');\n",
       {"CATEGORIA_GOLD"},
       0},
      {"-- in the middle of a statement",
       "create table T (v VARCHAR(40) NULL) -- the table\n;\ninsert into T (v) -- column\n"
       "values ('b');\n",
       {"b"},
       0},
      {"/* */ lines and comments inside lines",
       "/* header\n   over lines */\ncreate table T (v VARCHAR(40) NULL);\n"
       "insert into T (v) /* inline */ values ('c');\n",
       {"c"},
       0},
      {"SET ANSI_NULLS with GO is skipped",
       "SET ANSI_NULLS ON\nGO\nset quoted_identifier on\nGO\ncreate table T (v VARCHAR(40) NULL)\n"
       "GO\n",
       {},
       0},
      {"semicolons end statements, not inside strings",
       "create table T (v VARCHAR(40) NULL); insert into T (v) values ('x;y');\n"
       "insert into T (v) values ('GO')\n",
       {"x;y", "GO"},
       0},
      {"without endings the whole text is one statement",
       "create table T\n(v VARCHAR(40) NULL)\n",
       {},
       0},
      {"a failing statement does not stop the next",
       "create table T (v VARCHAR(40) NULL);\ninsert into NoExiste (v) values (1);\n"
       "insert into T (v) values ('d');\n",
       {"d"},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    conn_.EjecutarSentencia("drop table if exists T");
    std::vector<std::string> errores;
    EXPECT_EQ(EjecutarScript(Lines(c.script), errores, &conn_), c.errors == 0);
    ASSERT_EQ(errores.size(), c.errors);
    if (c.errors) {
      // Each error text starts with "Error: " and names the failing statement after " | Sentencia:
      // ".
      EXPECT_TRUE(errores[0].starts_with("Error: ")) << errores[0];
      EXPECT_NE(errores[0].find(" | Sentencia: insert into NoExiste (v) values (1)"),
                std::string::npos)
          << errores[0];
    }
    EXPECT_TRUE(TableExists("T"));
    EXPECT_EQ(Rows("select v from T"), c.rows);
  }
}

TEST_P(ScriptRunnerTest, FullScriptRunsAsOneBatchAndNeedsItsMark) {
  const std::string body =
      "create table T (v VARCHAR(40) NULL);\n-- a comment line\ninsert into T (v) values "
      "('GO -- not a comment');\nGO\ninsert into T (v) values ('z');\n";
  std::vector<std::string> errores;
  EXPECT_FALSE(EjecutarScriptCompleto(Lines("create table X (a INT NULL);\n" + body), errores, true,
                                      &conn_));
  EXPECT_TRUE(errores.empty());
  EXPECT_FALSE(TableExists("X"));

  EXPECT_TRUE(
      EjecutarScriptCompleto(Lines("  /* script completo */\n" + body), errores, true, &conn_));
  EXPECT_EQ(Rows("select v from T"), (std::vector<std::string>{"GO -- not a comment", "z"}));

  EXPECT_FALSE(EjecutarScriptCompleto(Lines("insert into NoExiste (v) values (1);"), errores, false,
                                      &conn_));
  ASSERT_EQ(errores.size(), 1u);
  EXPECT_TRUE(errores[0].starts_with("Error al ejecutar script: ")) << errores[0];
}

using UpdaterTest = FreshDb;

// Script names are prefix + "de" + from-version + "a" + to-version. Only emp_ scripts run here:
// the dic_ script never runs, and vista_uno.sql runs only for the updater built with true, after
// the versioned scripts. The first script creates the parameter table itself.
TEST_P(UpdaterTest, RunsTheScriptsAboveTheStoredVersionInVersionOrder) {
  Script(
      "emp_de000000a101000.sql",
      "create table OVGateDB_Param (id INT NOT NULL PRIMARY KEY, version VARCHAR(20) NULL);\n"
      "create table Corrida (n VARCHAR(40) NULL);\ninsert into Corrida (n) values ('101000');\n");
  Script("emp_de101000a102000.sql", "insert into Corrida (n) values ('102000');\n");
  Script("emp_de102000a102004.sql", "insert into Corrida (n) values ('102004');\n");
  Script("emp_de102004a103000.sql", "insert into Corrida (n) values ('103000');\n");
  Script("dic_de000000a999999.sql", "insert into Corrida (n) values ('dic');\n");
  Script("vista_uno.sql", "insert into Corrida (n) values ('vista');\n");

  TOVUpdateSys u("OVGateDB_Param", "id", false, "emp_", &conn_);
  u.CarpetaScripts = sql_;
  u.VersionPrograma = "103000";
  std::vector<std::string> progreso;
  u.OnProgreso = [&](const std::string& t) { progreso.push_back(t); };
  // Before the parameter table exists, the stored version reads as "000000".
  EXPECT_EQ(u.VersionBase(), "000000");
  EXPECT_FALSE(u.EstaActualizado());
  ASSERT_TRUE(u.GrabarDatos()) << (u.Errores.empty() ? "" : u.Errores[0]);
  EXPECT_EQ(Rows("select n from Corrida"),
            (std::vector<std::string>{"101000", "102000", "102004", "103000"}));
  // OnProgreso receives "Procesando " plus the full path before each script, so the first message
  // names the lowest script.
  EXPECT_EQ(progreso.front(), "Procesando " + (sql_ / "emp_de000000a101000.sql").string());
  EXPECT_EQ(u.VersionBase(), "103000");
  EXPECT_TRUE(u.EstaActualizado());

  // From 102003 only the last two run, in order; view scripts run with ConVistas.
  conn_.EjecutarSentencia("delete from Corrida where 1 = 1");
  // From a stored version of 102003, emp_de101000a102000 (target 102000, not above 102003) is
  // skipped. The scripts targeting 102004 and 103000 run in that order.
  conn_.EjecutarSentencia("update OVGateDB_Param set version = '102003' where id = 1");
  TOVUpdateSys v("OVGateDB_Param", "id", true, "emp_", &conn_);
  v.CarpetaScripts = sql_;
  v.VersionPrograma = "103000";
  ASSERT_TRUE(v.GrabarDatos());
  EXPECT_EQ(Rows("select n from Corrida"), (std::vector<std::string>{"102004", "103000", "vista"}));
}

// Versions compare as numbers: 1000000 is above 999999, although the string "1000000" sorts before
// "999999". The name with an unreadable target makes GrabarDatos return false with one error
// naming the file. The readable script still runs and the version still moves to 1000000.
TEST_P(UpdaterTest, VersionsCompareAsNumbers) {
  Script("emp_de000000a999999.sql",
         "create table OVGateDB_Param (id INT NOT NULL PRIMARY KEY, version VARCHAR(20) NULL);\n"
         "create table Corrida (n VARCHAR(40) NULL);\n");
  Script("emp_de999999a1000000.sql", "insert into Corrida (n) values ('10.0.0');\n");
  Script("emp_de000000aX1.sql", "insert into Corrida (n) values ('ilegible');\n");
  TOVUpdateSys u("OVGateDB_Param", "id", false, "emp_", &conn_);
  u.CarpetaScripts = sql_;
  u.VersionPrograma = VersionCompactaDe("10.0.0");
  EXPECT_EQ(u.VersionPrograma, "1000000");
  EXPECT_FALSE(u.GrabarDatos());  // the unreadable name is reported
  ASSERT_EQ(u.Errores.size(), 1u);
  EXPECT_NE(u.Errores[0].find("emp_de000000aX1.sql"), std::string::npos);
  EXPECT_EQ(Rows("select n from Corrida"), std::vector<std::string>{"10.0.0"});
  EXPECT_EQ(u.VersionBase(), "1000000");
  EXPECT_TRUE(u.EstaActualizado());
}

// The failing script leaves nothing behind: table Nueva, created before the bad insert, is absent.
// The version stays at 100000, and the next script does not run. Once the file is rewritten,
// calling GrabarDatos again on the same object resumes from 100000 and runs both remaining
// scripts.
TEST_P(UpdaterTest, AFailingScriptLeavesVersionAndSchemaAndRunsAgain) {
  Script("emp_de000000a100000.sql",
         "create table OVGateDB_Param (id INT NOT NULL PRIMARY KEY, version VARCHAR(20) NULL);\n");
  Script("emp_de100000a100001.sql",
         "create table Nueva (a INT NULL);\ninsert into NoExiste (a) values (1);\n");
  Script("emp_de100001a100002.sql", "create table Despues (a INT NULL);\n");
  TOVUpdateSys u("OVGateDB_Param", "id", false, "emp_", &conn_);
  u.CarpetaScripts = sql_;
  u.VersionPrograma = "100002";
  EXPECT_FALSE(u.GrabarDatos());
  ASSERT_EQ(u.Errores.size(), 1u);
  EXPECT_EQ(u.VersionBase(), "100000");
  EXPECT_FALSE(TableExists("Nueva"));
  EXPECT_FALSE(TableExists("Despues"));

  // Mended at the next start, the script runs again.
  Script("emp_de100000a100001.sql", "create table Nueva (a INT NULL);\n");
  EXPECT_TRUE(u.GrabarDatos());
  EXPECT_TRUE(TableExists("Nueva"));
  EXPECT_TRUE(TableExists("Despues"));
  EXPECT_EQ(u.VersionBase(), "100002");
}

// With no script folder at all, GrabarDatos still succeeds and writes VersionPrograma into the
// existing parameter table.
TEST_P(UpdaterTest, NoScriptsStillRecordTheVersionWhenTheTableExists) {
  conn_.EjecutarSentencia(
      "create table OVGateDB_Param (id INT NOT NULL PRIMARY KEY, version VARCHAR(20) NULL)");
  TOVUpdateSys u("OVGateDB_Param", "id", false, "emp_", &conn_);
  u.CarpetaScripts = dir_.path() / "no-existe";
  u.VersionPrograma = "100000";
  EXPECT_TRUE(u.GrabarDatos());
  EXPECT_EQ(u.VersionBase(), "100000");
}

// This runs the project's own sql folder on an empty database for each prefix. It checks that the
// result reaches the program's compact version and has the expected tables and indexes.
TEST_P(UpdaterTest, TheProjectScriptsCreateTheOwnTablesOnAnEmptyDatabase) {
  for (const char* prefijo : {"emp_", "dic_"}) {
    SCOPED_TRACE(prefijo);
    // A folder of its own: the store would attach the other database of the folder.
    test::TempDir propio;
    TOVConn otra;
    ASSERT_TRUE(
        helper::RunScript(propio.path() / (std::string(prefijo) + "X.db"), "select 1;").ok());
    otra.Servidor =
        (GetParam() == Driver::Odbc ? "odbc-sqlite:" : "sqlite:") + propio.path().string();
    otra.BaseDatos = std::string(prefijo) + "X";
    otra.Usuario = "sa";
    ASSERT_TRUE(otra.Conectar(true));
    TOVUpdateSys u("OVGateDB_Param", "id", false, prefijo, &otra);
    u.CarpetaScripts = test::SourceDir() / "sql";
    ASSERT_TRUE(u.GrabarDatos()) << (u.Errores.empty() ? "" : u.Errores[0]);
    // VersionPrograma is not set here, yet the stored version ends equal to VersionCompacta().
    EXPECT_EQ(u.VersionBase(), VersionCompacta());
    const std::vector<std::string> tablas =
        std::string(prefijo) == "emp_"
            ? std::vector<std::string>{"OVGateDB_Param",      "OVGateDB_Perfil", "OVGateDB_Usuario",
                                       "OVGateDB_Cliente",    "OVGateDB_Log",    "OVGateDB_Comp",
                                       "OVGateDB_Tarea2Plano"}
            : std::vector<std::string>{"OVGateDB_Param", "OVGateDB_Device", "OVGateDB_ImpresoraIP"};
    for (const auto& t : tablas) {
      EXPECT_EQ(
          otra.ValorEntero("select count(*) from sqlite_master where type = 'table' and name = ?",
                           0, {Variant::Str(t)}),
          1)
          << t;
    }
    // The lookups a post makes inside its write turn find their rows through an index.
    if (std::string(prefijo) == "emp_") {
      for (const char* indice : {"IX_OVGateDB_Log_Comprobante", "IX_OVGateDB_Comp_Comprobante"}) {
        EXPECT_EQ(
            otra.ValorEntero("select count(*) from sqlite_master where type = 'index' and name = ?",
                             0, {Variant::Str(indice)}),
            1)
            << indice;
      }
    }
    // Text columns compare as the server's do.
    if (std::string(prefijo) == "emp_") {
      otra.EjecutarSentencia("insert into OVGateDB_Log (t_comp, n_comp) values ('FAC', 'a1')");
      // The row stored as 'FAC' matches 'fac ', so comparisons on t_comp ignore letter case and
      // trailing spaces.
      EXPECT_EQ(otra.ValorEntero("select count(*) from OVGateDB_Log where t_comp = 'fac '", 0), 1);
    }
  }
}

// The name generator appends the driver's name to each instantiated test, so a failure shows which
// driver it ran on.
INSTANTIATE_TEST_SUITE_P(Drivers, ScriptRunnerTest, testing::Values(Driver::Sqlite, Driver::Odbc),
                         [](const auto& info) {
                           return std::string(test::DriverName(info.param));
                         });
INSTANTIATE_TEST_SUITE_P(Drivers, UpdaterTest, testing::Values(Driver::Sqlite, Driver::Odbc),
                         [](const auto& info) {
                           return std::string(test::DriverName(info.param));
                         });

// Both demo databases hold the program's compact version in parameter row 1. The dictionary also
// holds 3000 in puerto_https.
TEST(DemoSchema, TheDemoDatabasesCarryTheProgramVersion) {
  test::DemoDb db;
  for (const char* base : {test::kDictionary, test::kCompany}) {
    auto conn = db.Open(base);
    EXPECT_EQ(conn->GetDescripcion("select version from OVGateDB_Param where id = 1", ""),
              VersionCompacta());
  }
  EXPECT_EQ(db.Open(test::kDictionary)
                ->IntMaxCodigo("select puerto_https from OVGateDB_Param where id = 1"),
            3000);
}

}  // namespace
}  // namespace ov::desktop
