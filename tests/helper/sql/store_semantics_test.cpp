// What the embedded store answers for each T-SQL construct, beside what SQL Server documents for
// it, on both drivers. Later constructs join the table in Semantics().
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helper/sql/helper_sql.h"
#include "helper/sql/store_builder.h"
#include "tests/support/fixtures.h"

namespace ov::helper {
namespace {

using test::DemoDb;
using test::Driver;

// Small rows the cases read: the ERP's empty date, a decimal of 5.00, an accented name.
constexpr const char* kRows = R"(
create table sem_fechas (id INT, fecha DATETIME, vence DATETIME);
create table sem_num (id INT, mora DECIMAL(18,2), cantidad DECIMAL(18,4), can_equi INT,
                      entero INT, precio MONEY);
create table sem_txt (id INT, nombre VARCHAR(30), clave CHAR(10), estado VARCHAR(5));
create table sem_mov (clase VARCHAR(2), numero VARCHAR(8), cant DECIMAL(18,2), ref INT NULL);
create index sem_fechas_vence on sem_fechas (id, vence);
insert into sem_fechas (id, fecha, vence) values (1, '19000101 00:00:00', NULL);
insert into sem_fechas (id, fecha, vence) values (2, '20240515 10:30:00', '20240531 00:00:00');
insert into sem_num (id, mora, cantidad, can_equi, entero, precio) values (1, 5.00, 5, 2, 5, 5);
insert into sem_num (id, mora, cantidad, can_equi, entero, precio) values (2, 0.5, 1, 1, 7, 1);
insert into sem_txt (id, nombre, clave, estado) values (1, 'MUÑOZ', 'abc  ', 'A');
insert into sem_txt (id, nombre, clave, estado) values (2, 'Lopez', 'xyz', 'A');
insert into sem_mov (clase, numero, cant) values ('VE', '00000009', 10);
insert into sem_mov (clase, numero, cant) values ('VE', '00000041', 5);
)";

// One row of the semantics table: a label, an optional write, the query whose first value is
// checked, its arguments and the expected text; Answer runs the row and
// AnswersAsSqlServerDocuments compares the result.
struct SemanticsCase {
  const char* construct;
  const char* write;  // run first, in a transaction rolled back after the case; may be null
  const char* query;  // its first value is the answer
  // Bound to the write when there is one and to the query otherwise, never to both; the yyyymmdd
  // update case binds its date only in the update, so its select runs with no arguments.
  std::vector<Value> args;
  // An expected text beginning "error: " passes when the rest of it appears anywhere in the
  // answer, so only part of the server's message needs to be written here.
  const char* expected;  // the first value as text, or "error: " and part of the message
};

// The answers SQL Server documents for these rows.
std::vector<SemanticsCase> Semantics() {
  // A real DateTime for the "date parameter as date" case; row 2's vence equals it and row 1's is
  // NULL, so vence >= ? matches id 2 alone.
  const Value may31 = DateTime::FromCivil(2024, 5, 31);
  // Worked from kRows: CASE inside UPDATE SET turns row 1 (mora 5.00, entero 5) into 4 and 5, and
  // row 2 (mora 0.5, entero 7) into 0 and 9, so the sums give 4 + 14 = 18; MAX(numero + 1) reads
  // '00000041' as 41 and answers 42; the UPDATE through a join marks only row 1, the single row
  // with mora > 1; REPLICATE of 9000 characters is expected cut to 8000.
  return {
      // Dates compare, sort and store as instants whatever the form.
      {"date literal yyyymmdd",
       nullptr,
       "select count(*) from sem_fechas where fecha <= '19000101'",
       {},
       "1"},
      {"date literal with time",
       nullptr,
       "select count(*) from sem_fechas where fecha > '20240515 10:00'",
       {},
       "1"},
      {"date literal ISO",
       nullptr,
       "select count(*) from sem_fechas where fecha = '2024-05-15T10:30:00'",
       {},
       "1"},
      {"date parameter as text",
       nullptr,
       "select id from sem_fechas where vence = ?",
       {"20240531"},
       "2"},
      {"date parameter as text through an index, in a join",
       nullptr,
       "select s.id from sem_fechas s inner join sem_num n on n.id = s.id where s.id = ? and "
       "s.vence = ?",
       {2, "20240531"},
       "2"},
      {"date parameter as date",
       nullptr,
       "select id from sem_fechas where vence >= ?",
       {may31},
       "2"},
      {"date written as yyyymmdd is stored as that day",
       "update sem_fechas set vence = ? where id = 1",
       "select vence from sem_fechas where id = 1",
       {"20240515"},
       "20240515 00:00:00"},
      {"date written as 0 is 01/01/1900",
       "update sem_fechas set vence = 0 where id = 1",
       "select count(*) from sem_fechas where vence = '19000101 00:00:00'",
       {},
       "1"},
      {"IsNull(date, 0) > 0",
       nullptr,
       "select count(*) from sem_fechas where IsNull(fecha, 0) > 0",
       {},
       "1"},
      {"IsNull(date, 0) compared with 0 for a missing date",
       nullptr,
       "select count(*) from sem_fechas where IsNull(vence, 0) = 0",
       {},
       "1"},
      {"dates sort as instants",
       "update sem_fechas set vence = '2024-06-01' where id = 1",
       "select top 1 id from sem_fechas order by vence desc",
       {},
       "1"},
      {"a date function compared with a literal",
       nullptr,
       "select count(*) from sem_fechas where DATEADD(day, 1, fecha) = '20240516 10:30'",
       {},
       "1"},
      {"date + days",
       nullptr,
       "select fecha + 1 from sem_fechas where id = 2",
       {},
       "20240516 10:30:00"},
      // Exact numerics divide as decimals, integers as integers.
      {"decimal / int", nullptr, "select mora / 100 from sem_num where id = 1", {}, "0.05"},
      {"decimal / int column",
       nullptr,
       "select cantidad / can_equi from sem_num where id = 1",
       {},
       "2.5"},
      {"money / int", nullptr, "select precio / 2 from sem_num where id = 1", {}, "2.5"},
      {"int / int", nullptr, "select entero / 2 from sem_num where id = 1", {}, "2"},
      {"int literal / int literal", nullptr, "select 5 / 2", {}, "2"},
      // + concatenates texts, NULL on either side gives NULL; CONCAT takes NULL as empty.
      {"text + FORMAT", nullptr, "select '% ' + FORMAT(1234.5, 'N2')", {}, "% 1,234.50"},
      {"like '%' + ? + '%'",
       nullptr,
       "select count(*) from sem_txt where nombre like '%' + ? + '%'",
       {"uño"},
       "1"},
      {"text + NULL",
       nullptr,
       "select IsNull(nombre + NULL, 'nulo') from sem_txt where id = 1",
       {},
       "nulo"},
      {"int column + 1", nullptr, "select entero + 1 from sem_num where id = 1", {}, "6"},
      {"text of digits + int", nullptr, "select '5' + 1", {}, "6"},
      {"text + int",
       nullptr,
       "select 'a' + 1",
       {},
       "error: Conversion failed when converting the varchar value 'a' to data type int."},
      {"a + b * c", nullptr, "select entero + entero * 2 from sem_num where id = 1", {}, "15"},
      {"CONCAT", nullptr, "select CONCAT('a', NULL, 1)", {}, "a1"},
      // Every text comparison ignores case and trailing blanks.
      {"Upper(col) = Upper(?)",
       nullptr,
       "select count(*) from sem_txt where Upper(nombre) = Upper(?)",
       {"muñoz  "},
       "1"},
      {"CASE result = text",
       nullptr,
       "select count(*) from sem_txt where case when id = 1 then nombre else '' end = 'muñoz'",
       {},
       "1"},
      {"literal = literal", nullptr, "select case when 'abc' = 'ABC  ' then 1 else 0 end", {}, "1"},
      {"Upper folds every letter",
       nullptr,
       "select upper(nombre) from sem_txt where id = 2",
       {},
       "LOPEZ"},
      {"Upper of ñ", nullptr, "select upper('muñoz')", {}, "MUÑOZ"},
      {"Upper and Lower of ASCII",
       nullptr,
       "select CONCAT(upper('aZ 09_@[`{~'), '|', lower('Az@[`{'))",
       {},
       "AZ 09_@[`{~|az@[`{"},
      {"Upper and Lower beside ñ",
       nullptr,
       "select CONCAT(upper('añB'), '|', lower('AÑb'))",
       {},
       "AÑB|añb"},
      // LIKE with T-SQL patterns and the same case rule.
      {"LIKE folds accented capitals",
       nullptr,
       "select count(*) from sem_txt where nombre like '%muñoz%'",
       {},
       "1"},
      {"LIKE [set]", nullptr, "select count(*) from sem_txt where nombre like '[LM]%'", {}, "2"},
      {"LIKE [range]", nullptr, "select count(*) from sem_txt where nombre like '[a-l]%'", {}, "1"},
      {"LIKE [^set]", nullptr, "select count(*) from sem_txt where nombre like '[^m]%'", {}, "1"},
      {"LIKE ignores the value's trailing blanks",
       nullptr,
       "select count(*) from sem_txt where clave like 'ABC'",
       {},
       "1"},
      {"LIKE keeps the pattern's blanks",
       nullptr,
       "select count(*) from sem_txt where clave like 'xyz '",
       {},
       "0"},
      // Paging.
      {"negative FETCH",
       nullptr,
       "select id from sem_txt order by id offset 0 rows fetch next ? rows only",
       {-1},
       "error: The number of rows provided for a FETCH clause must be greater then zero."},
      {"negative TOP",
       nullptr,
       "select top (?) id from sem_txt order by id",
       {-1},
       "error: A TOP N or FETCH rows count value may not be negative."},
      {"OFFSET and FETCH",
       nullptr,
       "select id from sem_txt order by id offset ? rows fetch next ? rows only",
       {1, 5},
       "2"},
      // Writes through joins.
      {"UPDATE t SET ... FROM t JOIN",
       "update sem_txt set sem_txt.estado = 'X' from sem_txt "
       "join sem_num n on n.id = sem_txt.id where n.mora > 1",
       "select count(*) from sem_txt where estado = 'X'",
       {},
       "1"},
      {"UPDATE alias FROM T alias JOIN grouped subquery",
       "update a set a.estado = t.total from sem_txt a inner join (select id, sum(entero) as "
       "total from sem_num group by id) t on t.id = a.id where a.id = 2",
       "select estado from sem_txt where id = 2",
       {},
       "7"},
      {"UPDATE with the target joined second",
       "update a set estado = 'Y' from sem_num n join sem_txt a on a.id = n.id where n.entero = 7",
       "select count(*) from sem_txt where estado = 'Y'",
       {},
       "1"},
      {"DELETE t FROM t JOIN",
       "delete s from sem_txt s join sem_num n on n.id = s.id where n.entero = 5",
       "select count(*) from sem_txt",
       {},
       "1"},
      {"INSERT ... SELECT with a scalar subquery and NULL",
       "insert into sem_mov (clase, numero, cant, ref) select (select nombre from sem_txt where "
       "id = 2), t.estado, NULL, NULL from sem_txt t where t.id = 1",
       "select count(*) from sem_mov where clase = 'LOPEZ' and numero = 'A' and cant is null and "
       "ref is null",
       {},
       "1"},
      {"CASE inside UPDATE SET",
       "update sem_num set mora = mora - (case when mora >= 1 then 1 else mora end), entero = "
       "entero + (case when mora >= 1 then 0 else 2 end)",
       "select sum(mora) + sum(entero) from sem_num",
       {},
       "18"},
      // Text numbers add as numbers; the hints only lock.
      {"MAX(text column + 1) under lock hints",
       nullptr,
       "SELECT MAX(numero + 1) AS n FROM sem_mov WITH (UPDLOCK, ROWLOCK, HOLDLOCK) WHERE clase = ?",
       {"VE"},
       "42"},
      {"MAX(text column + 1) of no rows",
       nullptr,
       "SELECT IsNull(MAX(numero + 1), -1) AS n FROM sem_mov WITH (UPDLOCK, ROWLOCK, HOLDLOCK) "
       "WHERE clase = ?",
       {"XX"},
       "-1"},
      // Functions.
      {"IsNumeric of a number text", nullptr, "select IsNumeric('12.5')", {}, "1"},
      {"IsNumeric of money text", nullptr, "select IsNumeric('$1,000')", {}, "1"},
      {"IsNumeric of a word", nullptr, "select IsNumeric('abc')", {}, "0"},
      {"COL_LENGTH", nullptr, "select COL_LENGTH('sem_txt', 'nombre')", {}, "30"},
      {"COL_LENGTH of a missing column",
       nullptr,
       "select IsNull(COL_LENGTH('dbo.sem_txt', 'nada'), -1)",
       {},
       "-1"},
      {"COL_LENGTH of an int", nullptr, "select COL_LENGTH('sem_num', 'entero')", {}, "4"},
      {"LEFT", nullptr, "select LEFT(nombre, 2) from sem_txt where id = 1", {}, "MU"},
      {"RIGHT", nullptr, "select RIGHT('ñandú', 2)", {}, "dú"},
      {"LEFT with a negative length",
       nullptr,
       "select LEFT('abc', -1)",
       {},
       "error: Invalid length parameter passed to the left function."},
      {"CHARINDEX", nullptr, "select CHARINDEX('C', 'abcabc')", {}, "3"},
      {"CHARINDEX from a start", nullptr, "select CHARINDEX('c', 'abcabc', 4)", {}, "6"},
      {"REPLICATE", nullptr, "select REPLICATE('ab', 3)", {}, "ababab"},
      // A text's length counts characters, as a varchar of the ERP's code page holds them.
      {"REPLICATE cut at 8000 characters", nullptr, "select LEN(REPLICATE('á', 9000))", {}, "8000"},
      {"DATEPART weekday", nullptr, "select DATEPART(weekday, '20240515')", {}, "4"},
      {"DATEPART week", nullptr, "select DATEPART(wk, '20240107')", {}, "2"},
      {"DATENAME month", nullptr, "select DATENAME(month, '20240515')", {}, "May"},
      {"STR", nullptr, "select STR(123.456, 7, 2)", {}, " 123.46"},
      {"STR too narrow", nullptr, "select STR(12345, 3)", {}, "***"},
      {"NEWID", nullptr, "select LEN(NEWID())", {}, "36"},
      {"GETUTCDATE", nullptr, "select DATEDIFF(hour, GETUTCDATE(), GETDATE())", {}, "-3"},
      {"SCOPE_IDENTITY refused by name",
       nullptr,
       "select SCOPE_IDENTITY()",
       {},
       "error: unsupported T-SQL: SCOPE_IDENTITY()"},
  };
}

// Parameterised by driver: each test gets a fresh DemoDb, the semantics tables written into its
// DEMO.db, and one open connection that all of its queries share.
class StoreSemantics : public ::testing::TestWithParam<Driver> {
 protected:
  void SetUp() override {
    db_ = std::make_unique<DemoDb>(GetParam());
    // The script runs on the DEMO.db file before Open, so the connection opened afterwards finds
    // the tables and rows already there.
    const Status st = RunScript(db_->folder() / "DEMO.db", kRows);
    // ASSERT in SetUp keeps the test body from running against a store that lacks the tables.
    ASSERT_TRUE(st.ok()) << st.message();
    conn_ = db_->Open();
  }

  // The first value of the query's first row as text (a date-time in the stored form), or
  // "error: " and the message.
  std::string Answer(const SemanticsCase& c) {
    // Every case runs in its own transaction, and the Rollback below undoes the updates, deletes
    // and inserts of the write cases; that is what lets all cases read the same rows of kRows
    // whatever their order.
    if (!conn_->BeginTrans()) return "error: no transaction";
    std::string out;
    try {
      // A failing write throws SqlError into the catch, so an expected "error: " can come from the
      // write as well as from the query.
      if (c.write) conn_->EjecutarSQL(c.write, c.args);
      // After a write the query gets no arguments, since they belonged to the write.
      auto result = conn_->Query(c.query, c.write ? std::vector<Value>{} : c.args);
      // A failed Query reports through its error text instead of throwing; both paths give the
      // same "error: " prefix. A DateTime answer goes through ToSql, so it reads like "20240515
      // 00:00:00"; other kinds go through Field::AsString; an empty result gives "no row", which
      // no expected value equals.
      if (!result)
        out = "error: " + result.error();
      else if (result->rows.empty())
        out = "no row";
      else if (result->rows[0][0].kind() == Kind::DateTime)
        out = std::get<DateTime>(result->rows[0][0]).ToSql();
      else
        out = Field{result->rows[0][0]}.AsString();
    } catch (const SqlError& e) {
      // Same prefix as the Query failure, so the matching in the test does not depend on which
      // path reported the error.
      out = std::string("error: ") + e.what();
    }
    // The rollback runs after errors too; EXPECT rather than ASSERT lets the answer still be
    // returned and the loop go on to the next case.
    EXPECT_TRUE(conn_->Rollback().ok());
    return out;
  }

  // Members are destroyed in reverse order, so conn_ is closed before the DemoDb that holds its
  // files goes away.
  std::unique_ptr<DemoDb> db_;
  std::unique_ptr<ConnSQL> conn_;
};

// All cases run in one test per driver; because EXPECT is used, a failing case prints its
// construct (and query) and the remaining cases still run.
TEST_P(StoreSemantics, AnswersAsSqlServerDocuments) {
  for (const SemanticsCase& c : Semantics()) {
    const std::string got = Answer(c);
    const std::string expected = c.expected;
    // rfind at position 0 is a prefix test; substr(7) drops the seven characters of "error: ".
    if (expected.rfind("error: ", 0) == 0)
      EXPECT_NE(got.find(expected.substr(7)), std::string::npos) << c.construct << ": " << got;
    else
      EXPECT_EQ(got, expected) << c.construct << "\n  " << c.query;
  }
}

// Runs outside any transaction: writing a text that is no date into a DATETIME column must throw
// rather than store the text.
TEST_P(StoreSemantics, ADateColumnRefusesATextThatIsNoDate) {
  EXPECT_THROW(conn_->EjecutarSQL("update sem_fechas set vence = 'mañana' where id = 1"), SqlError);
}

TEST_P(StoreSemantics, EveryBinaryTypeReadsAsBytes) {
  // The table is created through the file while conn_ is already open; the insert below expects
  // the connection to see it.
  ASSERT_TRUE(RunScript(db_->folder() / "DEMO.db",
                        "create table fotos (id INT, foto BLOB, firma BINARY(4), img IMAGE, "
                        "vb VARBINARY(MAX))")
                  .ok());
  // The value holds a zero byte, so a read that stopped at the first zero would not compare equal.
  const Bytes picture{0x89, 'P', 'N', 'G', 0, 1};
  // The same bytes go into BLOB, IMAGE and VARBINARY(MAX); BINARY(4) gets exactly four bytes,
  // matching its width.
  conn_->EjecutarSQL("insert into fotos (id, foto, firma, img, vb) values (1, ?, ?, ?, ?)",
                     {picture, Bytes{1, 2, 3, 4}, picture, picture});
  const Campos row = conn_->RowSQL("select foto, firma, img, vb from fotos where id = 1");
  // Each of the three columns must come back as the Bytes kind, not as text, and equal to what was
  // written.
  for (const char* column : {"foto", "img", "vb"}) {
    ASSERT_EQ(row.Campo.at(column).value.kind(), Kind::Bytes) << column;
    EXPECT_EQ(std::get<Bytes>(row.Campo.at(column).value), picture) << column;
  }
  // firma holds other bytes, so it is checked on its own.
  EXPECT_EQ(std::get<Bytes>(row.Campo.at("firma").value), (Bytes{1, 2, 3, 4}));
}

// VARCHAR(60) must take sixty accented letters, each more than one byte, without cutting or
// refusing them.
TEST_P(StoreSemantics, AColumnOf60HoldsSixtyAccentedCharacters) {
  ASSERT_TRUE(
      RunScript(db_->folder() / "DEMO.db", "create table leyendas (id INT, texto VARCHAR(60))")
          .ok());
  std::string sesenta;
  for (int i = 0; i < 60; ++i) sesenta += "á";
  conn_->EjecutarSQL("insert into leyendas (id, texto) values (1, ?)", {sesenta});
  // LEN, CONVERT to varchar(60) and LEFT(…, 60) must all count sixty characters, so none of them
  // shortens the text.
  const Campos row = conn_->RowSQL(
      "select texto, LEN(texto) as largo, CONVERT(varchar(60), texto) as convertido, "
      "LEFT(texto, 60) as izquierda from leyendas where id = 1");
  EXPECT_EQ(row.AsString("texto"), sesenta);
  EXPECT_EQ(Field{row.Campo.at("largo").value}.AsInteger(), 60);
  EXPECT_EQ(row.AsString("convertido"), sesenta);
  EXPECT_EQ(row.AsString("izquierda"), sesenta);
}

// SQL Server names an unaliased column as the statement writes it, whatever the table declares;
// an alias, a star and an expression keep their own names.
TEST_P(StoreSemantics, ColumnsAreNamedAsTheStatementWritesThem) {
  // Each query with the names expected in order; an empty name marks a position whose name is not
  // checked, such as count(*).
  const struct {
    const char* query;
    std::vector<std::string> names;
  } cases[] = {
      {"select nombre, ESTADO, sem_txt.clave, [id] from sem_txt",
       {"nombre", "ESTADO", "clave", "id"}},
      {"select t.NOMBRE, t.estado as Situacion, x = t.id, count(*) from sem_txt t group by "
       "t.NOMBRE, "
       "t.estado, t.id",
       {"NOMBRE", "Situacion", "x", ""}},
      {"select top 1 Clase from sem_mov order by clase", {"Clase"}},
      {"select distinct NUMERO from sem_mov where numero in (select numero from sem_mov)",
       {"NUMERO"}},
      {"select * from sem_mov", {"clase", "numero", "cant", "ref"}},
      {"select Clase from sem_mov union all select clase from sem_mov", {"Clase"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    auto rows = conn_->CursorSQL(c.query);
    const auto names = rows.Columns();
    // The count must match even where a name is left unchecked.
    ASSERT_EQ(names.size(), c.names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (!c.names[i].empty()) {
        EXPECT_EQ(names[i], c.names[i]);
      }
    }
  }
}

// Every TEST_P runs once on the SQLite driver and once on the ODBC one, each instance named by
// DriverName.
INSTANTIATE_TEST_SUITE_P(Drivers, StoreSemantics, ::testing::Values(Driver::Sqlite, Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace ov::helper
