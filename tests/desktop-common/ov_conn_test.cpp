/*
 * Exercises the database connection class against each test driver, plus the global connection
 * helpers built on it. Each parameterised test connects a fresh TOVConn to a demo database and
 * creates a Prueba table. It then checks failure reporting, scalar reads, the insert-or-update
 * rule, writes bound by Variant kind, data-set loading, and the error and trace logs. Logs land in
 * a temporary program folder. The message callback, DebugLevel and the global connection settings
 * are process-wide, so each test resets what it sets.
 */
#include "desktop-common/ov_conn.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "desktop-common/general.h"
#include "desktop-common/general_ado.h"
#include "tests/support/fixtures.h"

namespace ov::desktop {
namespace {

using test::DemoDb;
using test::Driver;

// Reads the whole file as raw bytes, keeping the "\r\n" line ends that the log checks rely on.
std::string Leer(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Members are built in declaration order, so db_ exists before conn_ and conn_ is destroyed before
// db_.
class OVConnTest : public testing::TestWithParam<Driver> {
 protected:
  void SetUp() override {
    conn_.Servidor = db_.ServerName();
    conn_.BaseDatos = test::kCompany;
    conn_.Usuario = "sa";
    conn_.Clave = "demo";
    conn_.ListaLog = &log_;
    // The last log line is shown when the connection fails, since a silent connect only logs its
    // cause.
    ASSERT_TRUE(conn_.Conectar(true)) << (log_.empty() ? "" : log_.back());
    // "[raro]]col]" escapes a ']' inside brackets, so the column's real name is raro]col.
    conn_.EjecutarSentencia(
        "create table Prueba (id INT NULL, nombre VARCHAR(30) NULL, activo BIT NULL, "
        "[raro]]col] INT NULL, fecha DATETIME NULL)");
    // Points the program folder at the temporary directory so the log files are written there;
    // TearDown clears it with an empty path.
    EstablecerCarpetaPrograma(dir_.path());
  }
  void TearDown() override { EstablecerCarpetaPrograma({}); }

  // Returns -1 if the count fails, which no expected row count can equal.
  int Filas(const std::string& where = "1 = 1") {
    return conn_.ValorEntero("select count(*) from Prueba where " + where, -1);
  }

  DemoDb db_{GetParam()};
  test::TempDir dir_;
  std::vector<std::string> log_;
  TOVConn conn_;
};

TEST_P(OVConnTest, ConnectFailuresAnswerFalseSilentlyAndLogTheCause) {
  struct Case {
    const char* name;
    TTipoConexion tipo;
    std::string base;
  } cases[] = {{"missing database", tcSQLServer, "NO_EXISTE"},
               {"access file", tcAccess, "x.mdb"},
               {"dbase folder", tcDBase, "x"},
               {"workbook", tcExcel, "x.xlsx"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> mensajes;
    // The callback captures a local vector by reference, so it is removed at the end of each case.
    EstablecerMensajero([&](TipoMensaje, const std::string& t) { mensajes.push_back(t); });
    TOVConn otra;
    std::vector<std::string> log;
    otra.ListaLog = &log;
    otra.Servidor = db_.ServerName();
    otra.Usuario = "sa";
    otra.Clave = "secreta";
    otra.BaseDatos = c.base;
    otra.Tipo = c.tipo;
    // With the silent flag set, a failure returns false and shows no message.
    EXPECT_FALSE(otra.Conectar(true));
    EXPECT_FALSE(otra.Conectado());
    EXPECT_TRUE(mensajes.empty());
    // Exactly one log line is written. It omits the password, is tab-separated, and has '/' as its
    // third character.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].find("secreta"), std::string::npos) << log[0];
    EXPECT_EQ(log[0][2], '/');
    EXPECT_NE(log[0].find('\t'), std::string::npos);
    // Without the silent flag, the same failure shows exactly one message.
    EXPECT_FALSE(otra.Conectar(false));
    EXPECT_EQ(mensajes.size(), 1u);
    EstablecerMensajero({});
  }
}

TEST_P(OVConnTest, ValorEnteroReadsNullAsZeroAndFailureAsDefault) {
  // max over an empty table is NULL, which reads as 0 rather than the default.
  EXPECT_EQ(conn_.ValorEntero("select max(id) from Prueba", 7), 0);
  EXPECT_EQ(conn_.ValorEntero("select max(id) from NoExiste", 7), 7);
  EXPECT_EQ(conn_.ValorEntero("select '12'", 7), 12);
  // Text that cannot become an integer falls back to the default, and is logged like a failed
  // statement.
  EXPECT_EQ(conn_.ValorEntero("select 'doce'", 7), 7);
  ASSERT_FALSE(log_.empty());
  EXPECT_NE(log_.back().find("Error al ejecutar sentencia sql: select 'doce' - Error: "),
            std::string::npos);
}

TEST_P(OVConnTest, FailedStatementRaisesTheTextAndLogsIt) {
  try {
    conn_.EjecutarSentencia("insert into NoExiste (a) values (?)", {Variant::Int(1)});
    FAIL() << "no exception";
  } catch (const ErrorSQL& e) {
    const std::string t = e.what();
    EXPECT_TRUE(t.starts_with(
        "Error al ejecutar sentencia sql: insert into NoExiste (a) values (?) - Error: "))
        << t;
    // The exception text also appears in the last log line.
    EXPECT_NE(log_.back().find(t), std::string::npos);
  }
  EXPECT_THROW(conn_.AbrirConsulta("select * from NoExiste"), ErrorSQL);
}

TEST_P(OVConnTest, UpsertUpdatesOneMatchInsertsNoneAndRefusesTwoOrAFailedCount) {
  TCampos valores, claves;
  valores.Add("id", Variant::Int(1));
  valores.Add("nombre", Variant::Str("uno"));
  claves.Add("id", Variant::Int(1));
  // Counts the rows matching the keys: none means insert, one means update.
  EXPECT_TRUE(conn_.ActualizarTabla(valores, claves, "Prueba"));  // 0 matches: insert
  EXPECT_EQ(Filas(), 1);
  valores.SetValue("nombre", Variant::Str("UNO"));
  EXPECT_TRUE(conn_.ActualizarTabla(valores, claves, "Prueba"));  // 1 match: update
  EXPECT_EQ(Filas(), 1);
  EXPECT_EQ(conn_.ValorTexto("select nombre from Prueba where id = 1", ""), "UNO");

  conn_.EjecutarSentencia("insert into Prueba (id, nombre) values (1, 'otro')");
  try {
    // Two matches throw instead of touching either row.
    conn_.ActualizarTabla(valores, claves, "Prueba");  // 2 matches: no third row
    FAIL() << "no exception";
  } catch (const ErrorSQL& e) {
    EXPECT_TRUE(std::string(e.what()).starts_with("Error al ejecutar actualizar tabla: Prueba - "));
    EXPECT_NE(std::string(e.what()).find("Prueba"), std::string::npos);
  }
  EXPECT_EQ(Filas(), 2);

  // A count that fails never turns into an insert.
  EXPECT_THROW(conn_.ActualizarTabla(valores, claves, "NoExiste"), ErrorSQL);
  TCampos nula;
  nula.Add("id", Variant::Null());
  // A Null key throws and inserts nothing, so the row count stays at 2.
  EXPECT_THROW(conn_.ActualizarTabla(valores, nula, "Prueba"), ErrorSQL);
  EXPECT_EQ(Filas(), 2);
}

TEST_P(OVConnTest, WritersBindByVariantKind) {
  TCampos campos;
  campos.Add("id", Variant::Int(5));
  campos.Add("nombre", Variant::Str("O'Hara"));
  campos.Add("activo", Variant::Bool(true));
  // The raw name is given; the writer must escape the ']' itself.
  campos.Add("raro]col", Variant::Int(9));
  campos.Add("fecha", Variant::Date(report::EncodeDateTime(2024, 1, 31, 14, 5, 9)));
  ASSERT_TRUE(conn_.InsertarRegistro(campos, "Prueba"));
  auto q = conn_.AbrirConsulta("select * from Prueba where id = ?", {Variant::Int(5)});
  ASSERT_EQ(q->RecordCount(), 1);
  EXPECT_EQ(q->Valor(0, "nombre").ToString(), "O'Hara");
  // true is written as -1; the bit column still reads true.
  EXPECT_TRUE(q->Valor(0, "activo").ToBool());
  // No row reads as false in the bit column.
  EXPECT_EQ(conn_.ValorEntero("select count(*) from Prueba where activo = 0", -1), 0);
  EXPECT_EQ(q->Valor(0, "raro]col").ToInt(), 9);
  EXPECT_EQ(report::FormatDateTime("yyyy-mm-dd hh:nn:ss", q->Valor(0, "fecha").ToDate()),
            "2024-01-31 14:05:09");

  TCampos valores, claves;
  valores.Add("nombre", Variant::Null());
  claves.Add("id", Variant::Int(5));
  // A Null value writes SQL NULL into the column.
  ASSERT_TRUE(conn_.ActualizarRegistro(valores, claves, "Prueba"));
  EXPECT_EQ(Filas("nombre is null"), 1);
}

TEST_P(OVConnTest, ExisteCampoLooksAtTheCatalogue) {
  EXPECT_TRUE(conn_.ExisteCampo("Prueba", "nombre"));
  EXPECT_FALSE(conn_.ExisteCampo("Prueba", "falta"));
  // A missing table answers false rather than throwing.
  EXPECT_FALSE(conn_.ExisteCampo("NoExiste", "nombre"));
}

TEST_P(OVConnTest, DataSetLoadsEmptiesAndFormats) {
  conn_.EjecutarSentencia(
      "insert into Prueba (id, nombre, fecha) values (1, 'a', '20240131 14:05:09'), (2, 'b', "
      "NULL)");
  std::unique_ptr<TDataSet> cds;
  conn_.CargarDataSet(cds, "select id, nombre, fecha, 2.5 as importe from Prueba order by id",
                      false);
  ASSERT_TRUE(cds);
  EXPECT_EQ(cds->RecordCount(), 2);
  // Without the empty flag, the new rows are appended to the loaded set: 2 plus 2 gives 4.
  conn_.CargarDataSet(cds, "select id, nombre, fecha, 2.5 as importe from Prueba", false);
  EXPECT_EQ(cds->RecordCount(), 4);
  // With the empty flag, the set is cleared before loading, which leaves 2 rows.
  conn_.CargarDataSet(cds, "select id, nombre, fecha, 2.5 as importe from Prueba order by id",
                      true);
  EXPECT_EQ(cds->RecordCount(), 2);
  // After formatting with 2 decimals, dates show as dd/mm/yyyy hh:nn, a NULL date shows empty, and
  // the constant real column gets "0.00".
  TOVConn::FormatearDataSet(cds.get(), 2);
  EXPECT_EQ(cds->TextoVisual(0, 0), "1");
  EXPECT_EQ(cds->TextoVisual(0, 2), "31/01/2024 14:05");
  EXPECT_EQ(cds->TextoVisual(1, 2), "");
  EXPECT_EQ(cds->Campo(3).FormatoVisual, "0.00");
  TOVConn::VaciarDataSet(cds.get());
  EXPECT_EQ(cds->RecordCount(), 0);
  // A null data set is accepted.
  TOVConn::VaciarDataSet(nullptr);
}

TEST_P(OVConnTest, ErrorLogLinesHaveFiveFieldsHereAndFourOnTheGlobalConnection) {
  std::filesystem::create_directory(dir_.path() / "log");
  // The line carries the database name as its own field, then the text and source, and ends with
  // an empty field and "\r\n". The last argument is false, so no message is shown.
  conn_.RegistrarError(std::runtime_error("falló"), true, "Origen.Sub", false);
  const std::string linea = Leer(dir_.path() / "log" / "errores.log");
  EXPECT_NE(linea.find("\tDEMO\tfalló\tOrigen.Sub\t\r\n"), std::string::npos) << linea;

  // The global style writes one field fewer, leaving out the database name.
  TOVConn global(TOVConn::Estilo::Global);
  std::vector<std::string> mensajes;
  EstablecerMensajero([&](TipoMensaje t, const std::string& m) {
    EXPECT_EQ(t, TipoMensaje::Aviso);
    mensajes.push_back(m);
  });
  // With the last argument true, one Aviso message is shown as "Error: <text> | Sub: <source>".
  global.RegistrarError(std::runtime_error("otro"), true, "Sub", true);
  EstablecerMensajero({});
  EXPECT_EQ(mensajes, std::vector<std::string>{"Error: otro | Sub: Sub"});
  const std::string todo = Leer(dir_.path() / "log" / "errores.log");
  EXPECT_NE(todo.find("\totro\tSub\t\r\n"), std::string::npos);
  // Both lines go to the same file, and the global one has no database field.
  EXPECT_EQ(todo.find("\tDEMO\totro"), std::string::npos);
}

TEST_P(OVConnTest, TraceFollowsTheDebugLevel) {
  const auto applog = dir_.path() / "applog.txt";
  struct Case {
    int level;
    bool consultas, sentencias;
  } cases[] = {{0, false, false}, {16, false, true}, {20, true, true}, {4 | 128, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.level);
    // Removing the file first leaves only this case's lines in it.
    std::filesystem::remove(applog);
    DebugLevel = c.level;
    conn_.ValorEntero("select 1 as consulta_uno", 0);
    conn_.EjecutarSentencia("delete from Prueba where id = 99");
    // Reset before reading, so later tests run untraced.
    DebugLevel = 0;
    const std::string log = Leer(applog);
    EXPECT_EQ(log.find("consulta_uno") != std::string::npos, c.consultas);
    EXPECT_EQ(log.find("delete from Prueba") != std::string::npos, c.sentencias);
    if (c.sentencias) {
      EXPECT_TRUE(log.starts_with("Fecha/Hora: ")) << log;
      EXPECT_NE(log.find("\tAplicación: desktop_common_tests\tIDProceso: 0\tTerminal: "),
                std::string::npos);
      EXPECT_NE(log.find("\tMensaje: delete from Prueba where id = 99"), std::string::npos);
    }
  }
}

// Runs every OVConnTest on both drivers, naming each run after its driver.
INSTANTIATE_TEST_SUITE_P(Drivers, OVConnTest, testing::Values(Driver::Sqlite, Driver::Odbc),
                         [](const auto& info) {
                           return std::string(test::DriverName(info.param));
                         });

TEST(OVConnLiterals, DateLiteralsByKindAndNumbersWithAPoint) {
  const double fecha = report::EncodeDateTime(2024, 1, 31, 14, 5, 9);
  struct Case {
    TTipoConexion tipo;
    const char* esperado;
  } cases[] = {{tcSQLServer, "'20240131 14:05:09'"},
               {tcAccess, "#2024-01-31 14:05:09#"},
               {tcDBase, "{^2024-01-31 14:05:09}"},
               {tcExcel, ""}};
  for (const auto& c : cases) {
    TOVConn conn;
    conn.Tipo = c.tipo;
    EXPECT_EQ(conn.FechaSQL(fecha), c.esperado);
  }
  // Numbers always use a point, whatever the locale.
  EXPECT_EQ(TOVConn::NumeroSQL(1234.5), "1234.5");
  EXPECT_EQ(TOVConn::NumeroSQL(-0.25), "-0.25");
}

class GeneralAdoTest : public testing::Test {
 protected:
  void SetUp() override {
    ServerName = db_.ServerName();
    UserName = "sa";
    Password = "demo";
    DatabaseTango = test::kCompany;
    DiccionarioTango = test::kDictionary;
    // Cleared so that ConectarDiccionario falls back to ServerName, as the test checks.
    ServidorDiccionario.clear();
  }
  // Closes the global connections so the next test opens them anew.
  void TearDown() override { CerrarBases(); }
  DemoDb db_;
};

TEST_F(GeneralAdoTest, ConnectionsOpenOnceAndValorTextoKeepsItsOneRowRule) {
  ASSERT_TRUE(ConectarBase());
  ASSERT_TRUE(ConectarDiccionario());
  EXPECT_EQ(ServidorDiccionario, ServerName);
  // A second ConectarDiccionario keeps the same global connection object.
  TOVConn* antes = &ConexionDiccionarioGlobal();
  EXPECT_TRUE(ConectarDiccionario());
  EXPECT_EQ(antes, &ConexionDiccionarioGlobal());

  // More than one row gives the default.
  EXPECT_EQ(ValorTexto("select NombreUsuario from Usuario", "def", &ConexionDiccionarioGlobal()),
            "def");  // two rows
  EXPECT_EQ(ValorTexto("select NombreUsuario from Usuario where IDUsuario = 1", "def",
                       &ConexionDiccionarioGlobal()),
            "SUPERVISOR");
  // An empty result gives the default, which here is "def".
  EXPECT_EQ(ValorTexto("select ''", "def"), "def");
  EXPECT_EQ(ValorTexto("select ''", ""), "");
  EXPECT_EQ(ValorEntero("select count(*) from OVGateDB_Param where ID = 1", -1), 1);
}

TEST_F(GeneralAdoTest, QueryFailureBreaksTheLineBeforeError) {
  ASSERT_TRUE(ConectarBase());
  try {
    AbrirConsulta("select * from NoExiste");
    FAIL();
  } catch (const ErrorSQL& e) {
    // AbrirConsulta separates the statement from the cause with "\r\n".
    EXPECT_TRUE(std::string(e.what()).starts_with(
        "Error al ejecutar sentencia sql: select * from NoExiste\r\nError: "));
  }
  try {
    EjecutarSentencia("delete from NoExiste where 1 = 1");
    FAIL();
  } catch (const ErrorSQL& e) {
    // EjecutarSentencia instead joins them with " - Error: ".
    EXPECT_NE(std::string(e.what()).find(" - Error: "), std::string::npos);
  }
}

}  // namespace
}  // namespace ov::desktop
