/*
 * Tests TranslateToSqlite, which turns a T-SQL statement and the name of the current database into
 * the store's SQL or into a refusal naming the construct, by exact text for each family of
 * rewrites, then runs translated statements on a demo store through both drivers. Most text cases
 * go through ExpectTranslations, which strips the AS "name" alias that every bare column receives,
 * so each case shows only its own rewrite; the cases about those aliases compare the raw output.
 * The TranslatedOnTheStore fixture writes a ventas table into DEMO.db before opening its
 * connection, and in TearDown it closes the connection before calling SetDbSettings with an empty
 * value. Its tests cover counters, savepoints, catalogue views, parameter order, date functions
 * and row counts.
 */
#include "helper/sql/translate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <regex>
#include <numeric>
#include <string>
#include <thread>
#include <vector>

#include "helper/sql/driver.h"
#include "helper/sql/helper_sql.h"
#include "helper/sql/savepoint.h"
#include "helper/sql/store_builder.h"
#include "tests/support/fixtures.h"

namespace ov::helper {
namespace {

// One expected rewrite: a label printed on failure, the T-SQL input, and the exact store SQL
// expected once the written-name aliases are removed.
struct TranslateCase {
  const char* what;
  const char* tsql;
  const char* sqlite;
};

// The written name every bare column gets (NamesABareColumnAsTheStatementWritesIt) is left out
// where a case looks at another rewrite.
std::string WithoutWrittenNames(const std::string& sql) {
  // Matches a space, AS and a double-quoted name in which an inner quote is doubled, such as ` AS
  // "a""b"`; taking the leading space keeps single spacing in what remains. Aliases that cases
  // write themselves are unquoted or bracketed (`as x`, `AS [Cliente]`), so the pattern leaves
  // them. Static, so it is compiled once.
  static const std::regex written(R"( AS "(?:[^"]|"")*")");
  return std::regex_replace(sql, written, "");
}

// current names the database whose own prefixes are dropped, DEMO by default; ASSERT stops at the
// first refusal and skips the cases after it.
void ExpectTranslations(const std::vector<TranslateCase>& cases, const char* current = "DEMO") {
  for (const TranslateCase& c : cases) {
    const Result<std::string> r = TranslateToSqlite(c.tsql, current);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    EXPECT_EQ(WithoutWrittenNames(r.value()), c.sqlite) << c.what;
  }
}

// Statements with nothing to rewrite come back unchanged, spacing and line breaks included, even
// where hint words, TOP, or function names appear only inside comments, strings or quoted
// identifiers.
TEST(TranslateToSqlite, PassesPortableStatementsThroughByteForByte) {
  const char* same[] = {
      "select a, b from t where c = ? order by a",
      "SELECT  count(*)  AS TT\n\tFROM gva14 WHERE cod_client=?  ",
      "insert into [T] ([C], [a], [b])\nVALUES (?, ?, ?)",
      "update [T] set [a] = ?, [b] = ? where [k] = ? and [j] = ?",
      "select a from t -- with (nolock) top 5 getdate() CONCAT(a, b)",
      "select 'dbo.t with (nolock) ISNULL(a,b) TOP 5' from t",
      "select [dbo.t], \"x = y\" from t /* delete t where x = 1 */",
      "select 1 + 2, CAST(x AS INT), CAST(y AS float) from t",
      "select t.year, t.len from t",
      "delete from t where id = ?",
      "begin transaction",
  };
  for (const char* s : same) {
    const Result<std::string> r = TranslateToSqlite(s, "DEMO");
    ASSERT_TRUE(r.ok()) << s << ": " << r.error();
    // Only the written-name aliases are removed before the comparison; any other change fails.
    EXPECT_EQ(WithoutWrittenNames(r.value()), s);
  }
}

// SQL Server names a bare column as the statement writes it, the store as its table declares
// it: the written name becomes the alias, so the reply's keys are the same on both.
TEST(TranslateToSqlite, NamesABareColumnAsTheStatementWritesIt) {
  // Compared without WithoutWrittenNames, since the aliases are the subject. `g.TALONARIO` gets
  // `AS "TALONARIO"` without its qualifier, and `[a"b]` gets `"a""b"` with the quote doubled;
  // items with an alias, stars and expressions get none, and `z = d` becomes `d AS z`.
  const TranslateCase cases[] = {
      {"bare and qualified", "select leyenda_1, g.TALONARIO, [cuit] from gva12 g",
       "select leyenda_1 AS \"leyenda_1\", g.TALONARIO AS \"TALONARIO\", [cuit] AS \"cuit\" "
       "from gva12 g"},
      {"aliases, stars and expressions keep theirs",
       "select a as x, b y, t.*, *, count(*), isnull(c, 0), z = d from t",
       "select a as x, b y, t.*, *, count(*), ifnull(c, 0), d AS z from t"},
      {"a subquery's columns", "select n from (select N from t) as s",
       "select n AS \"n\" from (select N AS \"N\" from t) as s"},
      {"a quoted name", "select [a\"b] from t", "select [a\"b] AS \"a\"\"b\" from t"},
  };
  for (const TranslateCase& c : cases) {
    const Result<std::string> r = TranslateToSqlite(c.tsql, "DEMO");
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    EXPECT_EQ(r.value(), c.sqlite) << c.what;
  }
}

// Text types gain COLLATE OVCI unless they already declare a collation, and a (MAX) length is
// dropped, so NVARCHAR(MAX) becomes NVARCHAR. Binary types get no collation, and constraint
// clauses pass unchanged.
TEST(TranslateToSqlite, TableDefinitionsGetTheStoreCollationAndNoMaxLength) {
  ExpectTranslations({
      {"create",
       "CREATE TABLE [P] ([id] INT NOT NULL PRIMARY KEY, [v] VARCHAR(20) NULL, "
       "j NVARCHAR(MAX) NULL, f VARBINARY(MAX) NULL, c char NULL)",
       "CREATE TABLE [P] ([id] INT NOT NULL PRIMARY KEY, [v] VARCHAR(20) COLLATE OVCI NULL, "
       "j NVARCHAR COLLATE OVCI NULL, f VARBINARY NULL, c char COLLATE OVCI NULL)"},
      {"own collation kept", "create table t (a varchar(10) collate Latin1_General_CI_AS)",
       "create table t (a varchar(10) collate Latin1_General_CI_AS)"},
      {"alter add", "ALTER TABLE t ADD nota TEXT NULL",
       "ALTER TABLE t ADD nota TEXT COLLATE OVCI NULL"},
      {"constraints untouched", "create table t (a INT, CONSTRAINT pk PRIMARY KEY (a))",
       "create table t (a INT, CONSTRAINT pk PRIMARY KEY (a))"},
  });
}

// A bracketed name holding "]]" becomes a double-quoted identifier with one bracket and any quote
// doubled; names with no escaped bracket stay bracketed. The current database's prefix is dropped,
// and another database's stays as a quoted schema.
TEST(TranslateToSqlite, NamesWithABracketBecomeQuotedIdentifiers) {
  ExpectTranslations({
      {"doubled bracket", "insert into [T] ([raro]]col], [b]) values (?, ?)",
       "insert into [T] (\"raro]col\", [b]) values (?, ?)"},
      {"quote inside", "select [a\"]]b] from t", "select \"a\"\"]b\" from t"},
      {"other database", "select [a]]b] from [D]]B].dbo.[t]]x]",
       "select \"a]b\" from \"D]B\".\"t]x\""},
      {"current database", "select * from [DEMO].dbo.[t]]x] where [k]]] = ?",
       "select * from \"t]x\" where \"k]\" = ?"},
      {"table made", "create table [t]]x] ([c]]1] VARCHAR(10), [n] INT)",
       "create table \"t]x\" (\"c]1\" VARCHAR(10) COLLATE OVCI, [n] INT)"},
  });
}

// Hints in WITH (...) or bare after a table or its alias are removed along with the space before
// them, and so are hints inside subqueries.
TEST(TranslateToSqlite, RemovesTableHints) {
  ExpectTranslations({
      {"nolock", "select a from gva14 with (nolock) where b = ?",
       "select a from gva14 where b = ?"},
      {"upper case and several",
       "SELECT COUNT(*) AS TT FROM [T] WITH (UPDLOCK, ROWLOCK, HOLDLOCK) WHERE [k] = ?",
       "SELECT COUNT(*) AS TT FROM [T] WHERE [k] = ?"},
      {"index hint",
       "select a from t WITH (NOLOCK, INDEX(ix_t_a)) join u with(nolock) on u.id = t.id",
       "select a from t join u on u.id = t.id"},
      {"without WITH", "select a from t (nolock) inner join u x (NOLOCK) on x.id = t.id",
       "select a from t inner join u x on x.id = t.id"},
      {"in a subquery", "select (select max(cotiz) from gva16 with (nolock)) as c",
       "select (select max(cotiz) from gva16) as c"},
  });
}

// TOP n leaves the select list and becomes LIMIT n at the end of its own SELECT, before any
// trailing comment. A compound member with TOP is wrapped in SELECT * FROM (...), so its LIMIT
// does not bind to the whole union, and the compound's ORDER BY stays outside the wrapper.
TEST(TranslateToSqlite, MovesTopToLimitAtTheEndOfItsSelect) {
  ExpectTranslations({
      {"number", "select top 5 a from t order by a", "select a from t order by a LIMIT 5"},
      {"parenthesised", "SELECT TOP (10) * FROM t WHERE x = 1",
       "SELECT * FROM t WHERE x = 1 LIMIT 10"},
      {"distinct", "select distinct top 1 a from t", "select distinct a from t LIMIT 1"},
      {"before a trailing comment", "select top 1 a from t -- first\n",
       "select a from t LIMIT 1 -- first\n"},
      {"subquery", "select a, (select top 1 b from u where u.k = t.k order by c desc) as b from t",
       "select a, (select b from u where u.k = t.k order by c desc LIMIT 1) as b from t"},
      {"outer and subquery", "select top 2 a from t where b in (select top 3 b from u)",
       "select a from t where b in (select b from u LIMIT 3) LIMIT 2"},
      {"union member", "select top 1 a from t union all select b from u order by 1",
       "SELECT * FROM (select a from t LIMIT 1) union all select b from u order by 1"},
      {"last union member keeps the compound's ORDER BY",
       "select a from t union select top 2 b from u order by 1",
       "select a from t union SELECT * FROM (select b from u LIMIT 2) order by 1"},
      {"insert select", "insert into t (a) select top 1 b from u",
       "insert into t (a) select b from u LIMIT 1"},
  });
}

// Worked case: in `top (?) ... b = ? and c = ?` the first argument belongs to TOP. Once the limit
// sits at the end, placeholders ?2, ?3 and ?1 keep each argument in its place. With OFFSET and
// FETCH the order is the same before and after, so plain ? stay; the counts reach the store
// wrapped in ov_ functions.
TEST(TranslateToSqlite, KeepsParametersInTheirOrderWhenTopMoves) {
  // TOP ? binds before the WHERE's ?; once at the end it is numbered to keep its argument.
  ExpectTranslations({
      {"top parameter", "select top (?) a from t where b = ? and c = ?",
       "select a from t where b = ?2 and c = ?3 LIMIT ov_top_rows(?1)"},
      {"offset fetch parameters", "select a from t order by a offset ? rows fetch next ? rows only",
       "select a from t order by a LIMIT ov_offset_rows(?), ov_fetch_rows(?)"},
  });
}

// Literal OFFSET m FETCH n becomes LIMIT m, n; OFFSET alone gives LIMIT m, -1; the ROW and FIRST
// spellings translate the same way.
TEST(TranslateToSqlite, TurnsOffsetFetchIntoLimit) {
  ExpectTranslations({
      {"offset and fetch", "SELECT a FROM t ORDER BY a OFFSET 20 ROWS FETCH NEXT 10 ROWS ONLY",
       "SELECT a FROM t ORDER BY a LIMIT 20, 10"},
      {"offset only", "select a from t order by a offset 5 rows",
       "select a from t order by a LIMIT 5, -1"},
      {"fetch first row", "select a from t order by a offset 0 row fetch first 1 row only",
       "select a from t order by a LIMIT 0, 1"},
  });
}

// The current database's prefix is dropped whatever its case; another database becomes a
// double-quoted schema, with dbo or the empty part between two dots removed. dbo. goes from tables
// and from table.column, while alias.column stays as written.
TEST(TranslateToSqlite, ResolvesMultiPartNames) {
  ExpectTranslations({
      {"other database", "select NombreEmpresa from [DICCIONARIO].dbo.Empresa where Habilita = 'S'",
       "select NombreEmpresa from \"DICCIONARIO\".Empresa where Habilita = 'S'"},
      {"current database, other case", "select a from demo.dbo.gva14", "select a from gva14"},
      {"double dot", "select a from DICCIONARIO..Usuario u",
       "select a from \"DICCIONARIO\".Usuario u"},
      {"bracketed parts", "select a from [DICCIONARIO].[dbo].[Permiso]",
       "select a from \"DICCIONARIO\".[Permiso]"},
      {"two-part", "select a from dbo.gva14 join [dbo].[sta11] s on s.x = gva14.x",
       "select a from gva14 join [sta11] s on s.x = gva14.x"},
      {"schema.table.column", "select dbo.gva14.cod_client from dbo.gva14",
       "select gva14.cod_client from gva14"},
      {"alias.column untouched", "select g.cod_client from gva14 g",
       "select g.cod_client from gva14 g"},
  });
}

// sys.X becomes sys_X and INFORMATION_SCHEMA.COLUMNS becomes information_schema_columns. Behind
// another database that view becomes a subquery kept to rows whose ov_schema names that database,
// while sys views only gain the schema. A lower(name) comparison gains COLLATE OVCI on its left
// side.
TEST(TranslateToSqlite, MapsCatalogueViews) {
  ExpectTranslations({
      {"sysobjects of a database",
       "SELECT count(*) as TT FROM [DICCIONARIO].dbo.sysobjects WHERE lower(name) = lower(?)",
       "SELECT count(*) as TT FROM \"DICCIONARIO\".sysobjects WHERE (lower(name) COLLATE OVCI) = "
       "lower(?)"},
      {"sysobjects here",
       "SELECT count(*) as TT FROM sysobjects WHERE name='p_GetIncrementalValue_Serializable'",
       "SELECT count(*) as TT FROM sysobjects WHERE name='p_GetIncrementalValue_Serializable'"},
      {"sys.tables and sys.columns",
       "select count(*) from sys.tables t inner join sys.columns c on c.object_id = t.object_id "
       "where c.name = ? and t.name = ?",
       "select count(*) from sys_tables t inner join sys_columns c on c.object_id = t.object_id "
       "where c.name = ? and t.name = ?"},
      {"information_schema",
       "select COLUMN_NAME from INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = ?",
       "select COLUMN_NAME from information_schema_columns where TABLE_NAME = ?"},
      {"behind a database", "select COLUMN_NAME from DICCIONARIO.INFORMATION_SCHEMA.COLUMNS",
       "select COLUMN_NAME from (SELECT * FROM \"DICCIONARIO\".information_schema_columns WHERE "
       "ov_schema = 'DICCIONARIO')"},
      {"sys behind a database", "select name from [DICCIONARIO].sys.tables",
       "select name from \"DICCIONARIO\".sys_tables"},
  });
}

// DELETE without FROM gains it, hints included; `alias = expr` in the select list becomes `expr AS
// alias`, while `=` inside CASE stays a comparison; the N prefix of a literal is dropped.
TEST(TranslateToSqlite, RewritesDeleteAndSelectAliases) {
  ExpectTranslations({
      {"delete without from", "delete gva14 where cod_client = ?",
       "delete from gva14 where cod_client = ?"},
      {"DELETE with hint", "DELETE [T] WITH (ROWLOCK) WHERE [k] = ?",
       "DELETE FROM [T] WHERE [k] = ?"},
      {"delete everything", "delete t", "delete from t"},
      {"aliases",
       "select total = sum(importe), [Cliente] = cod_client, n from gva12 group by cod_client",
       "select sum(importe) AS total, cod_client AS [Cliente], n from gva12 group by cod_client"},
      {"comparison in an expression stays", "select case when a = 1 then 'x' end as k from t",
       "select case when a = 1 then 'x' end as k from t"},
      {"N literal", "select a from t where b = N'año'", "select a from t where b = 'año'"},
  });
}

// Functions map to ifnull or to ov_ store functions. Date parts become quoted full names (mm to
// 'month', dw to 'weekday'). A CONVERT or CAST target becomes a lowercase quoted string without
// spaces, so decimal(18, 2) becomes 'decimal(18,2)'. A compared date result gains COLLATE OVDATE,
// and an IsNull compared with a number is wrapped in ov_as_number. LEFT as a function is told
// apart from LEFT JOIN.
TEST(TranslateToSqlite, CallsTheStoreFunctions) {
  ExpectTranslations({
      {"getdate", "select GETDATE() as ahora", "select ov_getdate() as ahora"},
      {"current_timestamp", "select CURRENT_TIMESTAMP", "select ov_getdate()"},
      {"time of day of the company database",
       "select top 1 cod_tramo from tra01 where dbo.Fn_axhorasegundo() between hora_desde and "
       "hora_hasta",
       "select cod_tramo from tra01 where ov_fn_axhorasegundo() between hora_desde and "
       "hora_hasta LIMIT 1"},
      {"isnull", "select IsNull(ID_MEDIDA_STOCK_2,0) as TT from sta11",
       "select ifnull(ID_MEDIDA_STOCK_2,0) as TT from sta11"},
      {"dateadd", "select DATEADD(mm, -1, fecha) from t",
       "select ov_dateadd('month', -1, fecha) from t"},
      {"datediff", "select datediff(DAY, ?, getdate())",
       "select ov_datediff('day', ?, ov_getdate())"},
      {"eomonth", "select EOMONTH(fecha), eomonth(fecha, 1) from t",
       "select ov_eomonth(fecha), ov_eomonth(fecha, 1) from t"},
      {"parts", "select year(f), Month(f), DAY(f) from t",
       "select ov_year(f), ov_month(f), ov_day(f) from t"},
      {"len", "select len(cod_client) from t", "select ov_len(cod_client) from t"},
      {"convert with style", "select CONVERT(varchar(10), fecha, 103) from t",
       "select ov_convert('varchar(10)', fecha, 103) from t"},
      {"convert to datetime", "select convert(DATETIME, ?, 112)",
       "select ov_convert('datetime', ?, 112)"},
      {"convert to decimal", "select CONVERT(decimal(18, 2), x) from t",
       "select ov_convert('decimal(18,2)', x) from t"},
      {"cast to text", "select CAST(numero AS VARCHAR(20)) from t",
       "select ov_convert('varchar(20)', numero) from t"},
      {"cast to datetime", "select cast(? as datetime)", "select ov_convert('datetime', ?)"},
      {"format", "select FORMAT(importe, 'N2') from t", "select ov_format(importe, 'N2') from t"},
      {"round", "select ROUND(x, 2, 1), round(x, 0) from t",
       "select ov_round(x, 2, 1), ov_round(x, 0) from t"},
      {"nested", "select isnull(len(convert(varchar(8), dateadd(day, 1, getdate()), 112)), 0)",
       "select ifnull(ov_len(ov_convert('varchar(8)', ov_dateadd('day', 1, ov_getdate()), 112)), "
       "0)"},
      {"within top", "select top 1 isnull(max(n), 0) as tt from t with (nolock)",
       "select ifnull(max(n), 0) as tt from t LIMIT 1"},
      {"compared date result", "select a from t where dateadd(day, 1, f) > ?",
       "select a from t where (ov_dateadd('day', 1, f) COLLATE OVDATE) > ?"},
      {"isnull compared with a number", "select a from t where IsNull(f, 0) > 0",
       "select a from t where ov_as_number(ifnull(f, 0)) > 0"},
      {"left, right, charindex",
       "select LEFT(a, 2), RIGHT(a, 1), CHARINDEX('x', a) from t "
       "left join u on u.id = t.id",
       "select ov_left(a, 2), ov_right(a, 1), ov_charindex('x', a) from t left join u on u.id = "
       "t.id"},
      {"other functions",
       "select REPLICATE('0', 3), STR(x, 8, 2), NEWID(), GETUTCDATE(), "
       "ISNUMERIC(a), COL_LENGTH('t', 'a'), DATEPART(dw, f), DATENAME(mm, f), CONCAT(a, b)",
       "select ov_replicate('0', 3), ov_str(x, 8, 2), ov_newid(), ov_getutcdate(), "
       "ov_isnumeric(a), ov_col_length('t', 'a'), ov_datepart('weekday', f), "
       "ov_datename('month', f), ov_concat(a, b)"},
  });
}

// `+` with a non-literal operand becomes ov_add, grouped from the left: '%' + ? + '%' nests as
// ov_add(ov_add('%', ?), '%'). Products and a left-hand subtraction stay whole as operands. Unary
// signs and sums of number literals stay, and an UPDATE target loses its qualifier.
TEST(TranslateToSqlite, PlusAddsConcatenatesOrMovesADateByTheValues) {
  ExpectTranslations({
      {"two columns", "select a + b from t", "select ov_add(a, b) from t"},
      {"chain", "select '%' + ? + '%'", "select ov_add(ov_add('%', ?), '%')"},
      {"multiplication binds first", "select a * 2 + b * c from t",
       "select ov_add(a * 2, b * c) from t"},
      {"minus on the left", "select a - b + c from t", "select ov_add(a - b, c) from t"},
      {"case and function operands",
       "select case when x = 1 then a else b end + FORMAT(y, 'N2') from t",
       "select ov_add(case when x = 1 then a else b end, ov_format(y, 'N2')) from t"},
      {"qualified names", "update t set t.saldo = t.saldo + ? where t.id = ?",
       "update t set saldo = ov_add(t.saldo, ?) where t.id = ?"},
      {"signs stay", "select -a, +b from t where c > +1", "select -a, +b from t where c > +1"},
      {"number literals keep +", "select 1 + 2", "select 1 + 2"},
  });
}

// UPDATE ... FROM target JOIN other ON cond drops the target from FROM and moves the ON condition
// into WHERE, each part parenthesised and joined by AND; an aliased target becomes `T AS a`. A
// joined DELETE becomes a rowid IN subquery over the original FROM and WHERE.
TEST(TranslateToSqlite, WritesThroughJoinsAsSqliteTakesThem) {
  ExpectTranslations({
      {"update joined target",
       "update t set t.a = u.a from t inner join u on u.id = t.id where u.b = ?",
       "update t set a = u.a FROM u WHERE (u.id = t.id) AND (u.b = ?)"},
      {"update alias target",
       "UPDATE a SET a.x = s.total FROM T a JOIN (select id, sum(v) total from V group by id) s "
       "ON s.id = a.id",
       "UPDATE T AS a SET x = s.total FROM (select id, sum(v) total from V group by id) s WHERE "
       "(s.id = a.id)"},
      {"target joined second", "update a set x = 1 from u join t a on a.id = u.id",
       "update t AS a set x = 1 FROM u WHERE (a.id = u.id)"},
      {"update without the target in from", "update t set a = u.a from u where u.id = t.id",
       "update t set a = u.a from u where u.id = t.id"},
      {"delete joined", "delete s from T s join U on U.id = s.id where U.b = ?",
       "delete FROM T WHERE rowid IN (SELECT s.rowid FROM T s join U on U.id = s.id where U.b = "
       "?)"},
      {"delete from joined", "DELETE FROM t FROM t INNER JOIN u ON u.id = t.id",
       "DELETE FROM t WHERE rowid IN (SELECT t.rowid FROM t INNER JOIN u ON u.id = t.id)"},
  });
}

// EXEC of a counter procedure becomes a SELECT of ov_next_counter with the schema, the procedure
// name as written and the arguments, aliased valor. The schema is empty for the current database
// (demo.dbo included) and the database's name otherwise. P_ProviderId gets '' as its second
// argument; brackets and the N prefix are dropped.
TEST(TranslateToSqlite, EmulatesTheCounterProcedures) {
  auto with = [](const char* schema, const char* proc, const std::string& args) {
    return std::string("SELECT ov_next_counter('") + schema + "', '" + proc + "', " + args +
           ") AS valor";
  };
  // Expected texts are built by the lambda, so each case writes only the schema, the name and the
  // argument list.
  const struct {
    const char* tsql;
    std::string sqlite;
  } cases[] = {
      {"exec p_GetIncrementalValue_Serializable 'SBA04', 'N_INTERNO', 1",
       with("", "p_GetIncrementalValue_Serializable", "'SBA04', 'N_INTERNO', 1")},
      {"EXECUTE dbo.sp_OVGetIncrementalValue_Serializable ?, ?, ?",
       with("", "sp_OVGetIncrementalValue_Serializable", "?, ?, ?")},
      {"exec P_ProviderId_Serializable N'GVA14', 1",
       with("", "P_ProviderId_Serializable", "'GVA14', '', 1")},
      {"exec [p_providerid_serializable] ?, ?", with("", "p_providerid_serializable", "?, '', ?")},
      {"exec demo.dbo.P_ProviderId_Serializable ?, 1",
       with("", "P_ProviderId_Serializable", "?, '', 1")},
      {"exec [DICCIONARIO].dbo.sp_OVGetIncrementalValue_Serializable 'T', 'C', 1",
       with("DICCIONARIO", "sp_OVGetIncrementalValue_Serializable", "'T', 'C', 1")},
  };
  // Compared exactly: the output of these cases has no written-name aliases to strip.
  for (const auto& c : cases) {
    const Result<std::string> r = TranslateToSqlite(c.tsql, "DEMO");
    ASSERT_TRUE(r.ok()) << c.tsql << ": " << r.error();
    EXPECT_EQ(r.value(), c.sqlite) << c.tsql;
  }
}

// SAVE TRAN[SACTION] name becomes SAVEPOINT "name" and ROLLBACK TRANSACTION name becomes ROLLBACK
// TO "name"; a plain rollback stays as it is.
TEST(TranslateToSqlite, WritesSavepointsAsTheStoreNamesThem) {
  ExpectTranslations({
      {"save", "SAVE TRANSACTION articulo_1", "SAVEPOINT \"articulo_1\""},
      {"save tran", "save tran p2", "SAVEPOINT \"p2\""},
      {"rollback to", "ROLLBACK TRANSACTION articulo_1", "ROLLBACK TO \"articulo_1\""},
      {"whole rollback", "rollback", "rollback"},
  });
  // A savepoint with no name is refused.
  EXPECT_FALSE(TranslateToSqlite("SAVE TRANSACTION", "DEMO").ok());
}

// Each refusal is compared by its full text, which carries the construct and, where it matters,
// the name or count found, e.g. "CONCAT with 1 arguments" or a four-part name. Lexical failures
// such as an open string or unbalanced parentheses report their own messages.
TEST(TranslateToSqlite, RefusesWhatItCannotTranslateNamingTheConstruct) {
  const struct {
    const char* tsql;
    const char* error;
  } cases[] = {
      {"MERGE INTO t USING u ON t.a = u.a WHEN MATCHED THEN UPDATE SET b = u.b;",
       "unsupported T-SQL: MERGE"},
      {"insert into t (a) output inserted.id values (?)", "unsupported T-SQL: OUTPUT clause"},
      {"update t set saldo += ? where id = ?", "unsupported T-SQL: +="},
      {"select @n = count(*) from t", "unsupported T-SQL: @variables (@n)"},
      {"select @@IDENTITY", "unsupported T-SQL: @variables (@@IDENTITY)"},
      {"DECLARE @x int", "unsupported T-SQL: DECLARE"},
      {"SET IDENTITY_INSERT gva14 ON", "unsupported T-SQL: IDENTITY insert"},
      {"set nocount on", "unsupported T-SQL: SET statement"},
      {"if exists (select 1 from t) delete t", "unsupported T-SQL: IF statement"},
      {"select * into #tmp from t", "unsupported T-SQL: temporary tables (#tmp)"},
      {"select top 10 percent a from t", "unsupported T-SQL: TOP PERCENT"},
      {"select top 3 with ties a from t order by a", "unsupported T-SQL: TOP WITH TIES"},
      {"delete top (5) from t", "unsupported T-SQL: TOP in DELETE"},
      {"delete t join u on u.id = t.id", "unsupported T-SQL: DELETE with FROM/JOIN"},
      {"delete t from u join v on v.id = u.id",
       "unsupported T-SQL: DELETE of a table its FROM does not name"},
      {"update t set a = u.a from t left join u on u.id = t.id",
       "unsupported T-SQL: UPDATE with an outer join to its target"},
      {"select SCOPE_IDENTITY()", "unsupported T-SQL: SCOPE_IDENTITY()"},
      {"select CONCAT(a)", "unsupported T-SQL: CONCAT with 1 arguments"},
      {"exec sp_who", "unsupported T-SQL: EXEC of procedure sp_who"},
      {"exec p_GetIncrementalValue_Serializable 'T', 'C'",
       "unsupported T-SQL: EXEC p_GetIncrementalValue_Serializable with 2 arguments"},
      {"select a from srv.db.dbo.t", "unsupported T-SQL: four-part name srv.db.dbo.t"},
      {"select dateadd(millisecond, 1, f) from t", "unsupported T-SQL: DATEADD part millisecond"},
      {"select convert(xml, a) from t", "unsupported T-SQL: CONVERT to xml"},
      {"select cast(a as uniqueidentifier) from t", "unsupported T-SQL: CAST to uniqueidentifier"},
      {"select format(a, 'C') from t", "unsupported T-SQL: FORMAT 'C'"},
      {"select a from t option (recompile)", "unsupported T-SQL: OPTION query hints"},
      {"select a from t where b = 'open", "unterminated string literal"},
      {"select (a from t", "unbalanced parentheses"},
  };
  for (const auto& c : cases) {
    const Result<std::string> r = TranslateToSqlite(c.tsql, "DEMO");
    // The failure message shows the translation that was produced instead of the expected refusal.
    ASSERT_FALSE(r.ok()) << c.tsql << " gave " << r.value();
    EXPECT_EQ(r.error(), c.error) << c.tsql;
  }
}

// What runs on the store alone would pass every test and fail on the real server: refused by
// name, so a statement written in the store's own dialect shows up here.
TEST(TranslateToSqlite, RefusesWhatSqlServerLacksNamingTheConstruct) {
  const struct {
    const char* tsql;
    const char* error;
  } cases[] = {
      {"select ifnull(a, 0) from t", "IFNULL() (not T-SQL)"},
      {"select a from t limit 5", "LIMIT (not T-SQL)"},
      {"select a || b from t", "|| (not T-SQL)"},
      {"select substr(a, 1, 2) from t", "SUBSTR() (not T-SQL)"},
      {"select length(a) from t", "LENGTH() (not T-SQL)"},
      {"select strftime('%Y', f) from t", "STRFTIME() (not T-SQL)"},
      {"select group_concat(a) from t", "GROUP_CONCAT() (not T-SQL)"},
      {"insert or replace into t (a) values (?)", "INSERT OR REPLACE (not T-SQL)"},
      {"insert or ignore into t (a) values (?)", "INSERT OR IGNORE (not T-SQL)"},
      {"replace into t (a) values (?)", "REPLACE INTO (not T-SQL)"},
      {"insert into t (a) values (?) returning a", "RETURNING (not T-SQL)"},
      {"select a from t where b = true", "TRUE (not T-SQL)"},
      {"update t set b = false", "FALSE (not T-SQL)"},
      {"insert into t (a) values (?) on conflict (a) do nothing", "ON CONFLICT (not T-SQL)"},
      {"select a from t where b glob 'x*'", "GLOB (not T-SQL)"},
      {"select a from t where b regexp 'x'", "REGEXP (not T-SQL)"},
      {"select instr(a, 'x') from t", "INSTR() (not T-SQL)"},
      {"select printf('%d', a) from t", "PRINTF() (not T-SQL)"},
      {"select julianday(f) from t", "JULIANDAY() (not T-SQL)"},
      {"select typeof(a) from t", "TYPEOF() (not T-SQL)"},
      {"select last_insert_rowid()", "LAST_INSERT_ROWID() (not T-SQL)"},
      {"select hex(a) from t", "HEX() (not T-SQL)"},
      {"select total(a) from t", "TOTAL() (not T-SQL)"},
      {"select json_extract(a, '$.b') from t", "JSON_EXTRACT() (not T-SQL)"},
      {"select max(a, b) from t", "MAX of several values (not T-SQL)"},
      {"select a from t where b isnull", "ISNULL as an operator (not T-SQL)"},
      {"select a from t where b notnull", "NOTNULL (not T-SQL)"},
      {"select a from t where b == 1", "== (not T-SQL)"},
      {"select a << 2 from t", "<< (not T-SQL)"},
      {"select a -> '$.b' from t", "-> (not T-SQL)"},
      {"pragma table_info(t)", "PRAGMA (not T-SQL)"},
      {"attach database 'x' as y", "ATTACH (not T-SQL)"},
  };
  for (const auto& c : cases) {
    const Result<std::string> r = TranslateToSqlite(c.tsql, "DEMO");
    ASSERT_FALSE(r.ok()) << c.tsql << " gave " << r.value();
    // The common "unsupported T-SQL: " prefix is added here, so the table above holds only the
    // construct.
    EXPECT_EQ(r.error(), std::string("unsupported T-SQL: ") + c.error) << c.tsql;
  }
  // What T-SQL has of the same names passes: ISNULL(), MAX of one value, a member named like one.
  for (const char* ok : {"select isnull(a, 0), max(b) from t", "select t.length, t.total from t",
                         "select replace(a, 'x', 'y') from t"}) {
    // Names shared with T-SQL must still pass: the ISNULL function, MAX of one value, members
    // named length or total after a qualifier, and the REPLACE function as opposed to REPLACE
    // INTO.
    EXPECT_TRUE(TranslateToSqlite(ok, "DEMO").ok()) << ok;
  }
}

// Translations are keyed by statement and current database together: the same text under "OTRA"
// keeps DEMO as another database's quoted schema.
TEST(TranslateToSqlite, CachesPerDatabaseAndStatement) {
  const char* sql = "select a from [DEMO].dbo.t with (nolock) where b = ?";
  const Result<std::string> first = TranslateToSqlite(sql, "DEMO");
  const Result<std::string> again = TranslateToSqlite(sql, "DEMO");
  const Result<std::string> other = TranslateToSqlite(sql, "OTRA");
  ASSERT_TRUE(first.ok() && again.ok() && other.ok());
  // The hint and the current database's prefix are gone, and the bare column gains its written
  // name.
  EXPECT_EQ(first.value(), "select a AS \"a\" from t where b = ?");
  EXPECT_EQ(again.value(), first.value());
  EXPECT_EQ(other.value(), "select a AS \"a\" from \"DEMO\".t where b = ?");
  // A refusal is remembered too.
  EXPECT_FALSE(TranslateToSqlite("DECLARE @x int", "DEMO").ok());
  // The second call of a refused statement returns the same error text.
  EXPECT_EQ(TranslateToSqlite("DECLARE @x int", "DEMO").error(), "unsupported T-SQL: DECLARE");
}

// Eight threads share the translation cache, each making 200 calls over 20 distinct statements.
TEST(TranslateToSqlite, IsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &results] {
      for (int k = 0; k < 200; ++k) {
        // k % 20 cycles through t0..t19; the last call, k = 199, gives 19, so every thread's
        // recorded answer is for t19.
        const std::string sql =
            "select top 1 a from dbo.t" + std::to_string(k % 20) + " with (nolock)";
        const Result<std::string> r = TranslateToSqlite(sql, "DEMO");
        // Only an ok result is recorded; a failed one leaves the string empty, which fails the
        // check below.
        if (k == 199 && r.ok()) results[static_cast<std::size_t>(t)] = r.value();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& r : results) EXPECT_EQ(r, "select a AS \"a\" from t19 LIMIT 1");
}

// Translated statements run on a real store built from the demo scripts: DEMO with the
// dictionary attached, the catalogue views and the counters table; through both drivers.
class TranslatedOnTheStore : public ::testing::TestWithParam<test::Driver> {
 protected:
  // Five sales: clients that differ only by case or trailing blanks (ANA, 'beto  ', Ana, CARLA,
  // ana), nota NULL in three rows, and dates on month ends including 29 February.
  void SetUp() override {
    db_ = std::make_unique<test::DemoDb>(GetParam());
    const Status st =
        RunScript(db_->folder() / "DEMO.db",
                  "create table ventas (id INT PRIMARY KEY, cliente VARCHAR(20), fecha DATETIME, "
                  "importe DECIMAL(18,2), nota VARCHAR(20) NULL);"
                  "insert into ventas (id, cliente, fecha, importe, nota) values "
                  "(1, 'ANA', '20240131 10:00:00', 1234.5, NULL), (2, 'beto  ', '20240215 "
                  "00:00:00', 10, 'x'),"
                  "(3, 'Ana', '20240229 23:59:59', 0.125, NULL), (4, 'CARLA', '20240301 00:00:00', "
                  "99.995, 'y'),"
                  "(5, 'ana', '20240331 08:00:00', 5, NULL);");
    ASSERT_TRUE(st.ok()) << st.message();
    conn_ = db_->Open();
  }
  // The connection is released before the settings are changed, so it never runs under the new
  // ones.
  void TearDown() override {
    conn_.reset();
    SetDbSettings({});
  }
  // Joins the first column of every row with commas through ValueToLogText; no rows give an empty
  // string.
  std::string Ids(const std::string& sql, const std::vector<Value>& args = {}) {
    RowsEx rows = conn_->CursorSQL(sql, args);
    std::string out;
    while (rows.Next()) out += (out.empty() ? "" : ",") + ValueToLogText(rows.Row()[0]);
    return out;
  }
  std::unique_ptr<test::DemoDb> db_;
  std::unique_ptr<ConnSQL> conn_;
};

// The counter persists between calls: 1, then 2, then 3 with table and field in lower case.
TEST_P(TranslatedOnTheStore, CounterProceduresHandOutConsecutiveValues) {
  const char* get = "exec p_GetIncrementalValue_Serializable 'SBA04', 'N_INTERNO', 1";
  EXPECT_EQ(conn_->IntMaxCodigo(get), 1);
  EXPECT_EQ(conn_->IntMaxCodigo(get), 2);
  // Table names compare as the ERP's do: case ignored.
  EXPECT_EQ(conn_->IntMaxCodigo("EXEC p_GetIncrementalValue_Serializable ?, ?, ?",
                                {"sba04", "n_interno", 1}),
            3);
  // A reservation of 5 answers the first value of its block.
  EXPECT_EQ(conn_->IntMaxCodigo("exec sp_OVGetIncrementalValue_Serializable ?, ?, ?",
                                {"SBA04", "N_INTERNO", 5}),
            4);
  // The block of 5 answered 4 and took values 4 to 8, so the next single draw gives 9.
  EXPECT_EQ(conn_->IntMaxCodigo(get), 9);
  // A table with rows draws past them, as in a live company.
  const std::int64_t clientes = conn_->IntMaxCodigo("select max(id_gva14) from gva14");
  ASSERT_GT(clientes, 0);
  EXPECT_EQ(conn_->IntMaxCodigo("exec P_ProviderId_Serializable 'GVA14', 1"), clientes + 1);
  EXPECT_EQ(conn_->IntMaxCodigo("exec P_ProviderId_Serializable ?, ?", {"GVA14", 1}), clientes + 2);
  EXPECT_EQ(conn_->IntMaxCodigo("exec P_ProviderId_Serializable 'STA13', 1"), 1);
  // Inside a transaction that rolls back, the values come back.
  ASSERT_TRUE(conn_->BeginTrans());
  EXPECT_EQ(conn_->IntMaxCodigo(get), 10);
  ASSERT_TRUE(conn_->Rollback().ok());
  EXPECT_EQ(conn_->IntMaxCodigo(get), 10);
}

// Writers on their own connections draw from one counter at once, inside their transactions and
// outside any: every value is handed out once, none skipped; the dictionary's counters are its own.
TEST_P(TranslatedOnTheStore, CounterProceduresDrawEveryValueOnceUnderConcurrency) {
  // 8 threads × 12 draws = 96 values, each thread on its own connection, with every other draw
  // inside a transaction ((t + i) even).
  constexpr int kThreads = 8;
  constexpr int kDraws = 12;
  std::vector<std::vector<std::int64_t>> drawn(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto conn = db_->Open();
      for (int i = 0; i < kDraws; ++i) {
        const bool in_transaction = (t + i) % 2 == 0;
        // A failed BeginTrans or Commit ends that thread early; the missing draws make the list
        // shorter than expected and the test fails.
        if (in_transaction && !conn->BeginTrans()) return;
        drawn[t].push_back(
            conn->IntMaxCodigo("exec p_GetIncrementalValue_Serializable 'SBA04', 'N_INTERNO', 1"));
        if (in_transaction && !conn->Commit().ok()) return;
      }
    });
  }
  for (auto& th : threads) th.join();
  std::vector<std::int64_t> all;
  for (const auto& mine : drawn) all.insert(all.end(), mine.begin(), mine.end());
  // Sorted, the draws must equal 1..96 exactly, so a duplicate or a gap fails.
  std::sort(all.begin(), all.end());
  std::vector<std::int64_t> expected(kThreads * kDraws);
  std::iota(expected.begin(), expected.end(), 1);
  EXPECT_EQ(all, expected);
  // The dictionary's counter for the same table and field starts at 1 of its own, and DEMO's next
  // draw is 97.
  EXPECT_EQ(
      conn_->IntMaxCodigo(
          "exec [DICCIONARIO].dbo.sp_OVGetIncrementalValue_Serializable 'SBA04', 'N_INTERNO', 1"),
      1);
  EXPECT_EQ(conn_->IntMaxCodigo("exec p_GetIncrementalValue_Serializable 'SBA04', 'N_INTERNO', 1"),
            kThreads * kDraws + 1);
}

// A draw is a write: inside shared reads it runs on a connection of its own and commits at once,
// leaving no write lock behind in the reads' transaction.
TEST_P(TranslatedOnTheStore, ACounterDrawnInsideSharedReadsCommitsAtOnce) {
  // A fresh counter, starting at 1; the reads stay shared while `reads` lives. After the draw the
  // reads still answer, and another connection's transaction draws 2 and commits, so conn_ is
  // holding no write lock.
  const char* draw = "exec p_GetIncrementalValue_Serializable 'T', 'C', 1";
  SnapshotReads reads;
  EXPECT_EQ(conn_->IntMaxCodigo("select count(*) from ventas"), 5);
  EXPECT_EQ(conn_->IntMaxCodigo(draw), 1);
  EXPECT_EQ(conn_->IntMaxCodigo("select count(*) from ventas"), 5);
  auto other = db_->Open();
  ASSERT_TRUE(other->BeginTrans());
  EXPECT_EQ(other->IntMaxCodigo(draw), 2);
  EXPECT_TRUE(other->Commit().ok());
}

// Row 1 is deleted before the savepoint and row 2 after it; rolling back to the savepoint restores
// row 2 only, so the commit leaves 2,3,4,5.
TEST_P(TranslatedOnTheStore, RollingBackToASavepointKeepsTheRowsBeforeIt) {
  ASSERT_TRUE(conn_->BeginTrans());
  conn_->EjecutarSQL("delete from ventas where id = 1");
  ASSERT_TRUE(SaveTrans(*conn_, "punto_1").ok());
  conn_->EjecutarSQL("delete from ventas where id = 2");
  ASSERT_TRUE(RollbackTrans(*conn_, "punto_1").ok());
  // Still inside the transaction, which commits what came before the savepoint.
  EXPECT_TRUE(conn_->InTransaction());
  ASSERT_TRUE(conn_->Commit().ok());
  EXPECT_EQ(Ids("select id from ventas order by id"), "2,3,4,5");
  // Names come from code only, and a savepoint needs a transaction.
  EXPECT_FALSE(SaveTrans(*conn_, "x").ok());
  ASSERT_TRUE(conn_->BeginTrans());
  EXPECT_FALSE(SaveTrans(*conn_, "x; delete from ventas").ok());
  ASSERT_TRUE(conn_->Rollback().ok());
}

// The procedure is found in sysobjects in either spelling. Once its row is deleted from
// ov_procedures, sysobjects no longer lists it and the exec answers 0 without moving GVA14's
// counter; the other procedure still draws.
TEST_P(TranslatedOnTheStore, ADatabaseWithoutAProcedureAnswersZero) {
  const char* exists =
      "SELECT count(*) as TT FROM sysobjects WHERE name='P_ProviderId_Serializable'";
  EXPECT_EQ(conn_->MaxCodigo(exists), 1);
  EXPECT_EQ(conn_->MaxCodigo(
                "SELECT count(*) as TT FROM sysobjects WHERE name='p_providerid_serializable'"),
            1);
  const char* contador = "select valor from ov_counters where tabla = 'GVA14'";
  const std::int64_t antes = conn_->IntMaxCodigo(contador);
  conn_->EjecutarSQL("delete ov_procedures where name = 'P_ProviderId_Serializable'");
  EXPECT_EQ(conn_->MaxCodigo(exists), 0);
  EXPECT_EQ(conn_->MaxCodigo("exec P_ProviderId_Serializable 'GVA14', 1"), 0);
  EXPECT_EQ(conn_->IntMaxCodigo(contador), antes);
  EXPECT_EQ(conn_->IntMaxCodigo("exec p_GetIncrementalValue_Serializable 'T', 'C', 1"), 1);
}

TEST_P(TranslatedOnTheStore, CatalogueViewsDescribeEachDatabase) {
  // %s is replaced by the database name; find and replace touch only its first occurrence.
  const char* in_db = "select count(*) as TT from [%s].dbo.sysobjects where lower(name) = lower(?)";
  auto count = [&](const char* db, const char* object) {
    std::string sql = in_db;
    sql.replace(sql.find("%s"), 2, db);
    return conn_->MaxCodigo(sql, {object});
  };
  // Each database lists only its own objects: DEMO has ventas and not Usuario, the dictionary has
  // EMPRESA and its counter procedure but not ventas. A table's xtype is U and a catalogue view's
  // is V.
  EXPECT_EQ(count("DEMO", "VENTAS"), 1);
  EXPECT_EQ(count("DEMO", "Usuario"), 0);
  EXPECT_EQ(count(test::kDictionary, "EMPRESA"), 1);
  EXPECT_EQ(count(test::kDictionary, "ventas"), 0);
  EXPECT_EQ(count(test::kDictionary, "sp_OVGetIncrementalValue_Serializable"), 1);
  EXPECT_EQ(conn_->GetDescripcion("select xtype from sysobjects where name = 'ventas'", ""), "U");
  EXPECT_EQ(conn_->GetDescripcion("select xtype from sysobjects where name = 'sys_tables'", ""),
            "V");
  const char* column =
      "select count(*) from sys.tables t inner join sys.columns c on c.object_id = t.object_id "
      "where c.name = ? and t.name = ?";
  // Column and table names compare without case, so IMPORTE in Ventas is found.
  EXPECT_EQ(conn_->MaxCodigo(column, {"IMPORTE", "Ventas"}), 1);
  EXPECT_EQ(conn_->MaxCodigo(column, {"precio", "ventas"}), 0);
  // max_length reports the declared width of cliente's VARCHAR(20).
  EXPECT_EQ(
      conn_->MaxCodigo(
          "select max_length from sys.columns c join sys.tables t on t.object_id = c.object_id "
          "where t.name = 'ventas' and c.name = 'cliente'"),
      20);
  EXPECT_EQ(
      conn_->GetDescripcion("select DATA_TYPE from INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = ? "
                            "and COLUMN_NAME = ?",
                            "", {"ventas", "importe"}),
      "decimal");
  // The dictionary's Empresa table is expected to list four columns, with a numeric scale of 0 for
  // IdEmpresa.
  EXPECT_EQ(conn_->MaxCodigo("select NUMERIC_SCALE from DICCIONARIO.information_schema.columns "
                             "where TABLE_NAME = 'Empresa' and COLUMN_NAME = 'IdEmpresa'"),
            0);
  EXPECT_EQ(conn_->MaxCodigo("select count(*) from [DICCIONARIO].INFORMATION_SCHEMA.COLUMNS "
                             "where TABLE_NAME = 'Empresa'"),
            4);
}

// The engine's column list looks in the main database first; a dictionary table that the
// company also has must still show its own columns.
TEST_P(TranslatedOnTheStore, ColumnViewsOfAnAttachedDatabaseIgnoreTheMainOnesNamesake) {
  // A Usuario table with a single column is made in DEMO. Unqualified, the view shows that one
  // column; qualified by the dictionary, both the information schema and the sys views must show
  // the dictionary's own Usuario columns, more than one and none named solo.
  conn_->EjecutarSQL("create table Usuario (solo INT)");
  const std::string dic = std::string("[") + test::kDictionary + "]";
  const auto count = [&](const std::string& sql) { return conn_->MaxCodigo(sql); };
  EXPECT_EQ(count("select count(*) from INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = 'Usuario'"),
            1);
  const std::int64_t own = count("select count(*) from " + dic +
                                 ".INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = 'Usuario'");
  EXPECT_GT(own, 1);
  EXPECT_EQ(count("select count(*) from " + dic + ".sys.tables t inner join " + dic +
                  ".sys.columns c on c.object_id = t.object_id where t.name = 'Usuario'"),
            own);
  EXPECT_EQ(count("select count(*) from " + dic +
                  ".information_schema.columns c where "
                  "c.TABLE_NAME = 'Usuario' and c.COLUMN_NAME = 'solo'"),
            0);
}

// top (?) = 2 with cliente = 'ana' matches ANA, Ana and ana (1, 3, 5) and keeps 1,3. Offset 1,
// fetch 2 gives 2,3. Descending 5..1 offset 3 gives 2,1. The union takes 1 and 4, and the largest
// importe, 1234.5, belongs to id 1.
TEST_P(TranslatedOnTheStore, QueriesRunWithTheirParametersInOrder) {
  EXPECT_EQ(
      Ids("select top (?) id from ventas with (nolock) where cliente = ? order by id", {2, "ana"}),
      "1,3");
  EXPECT_EQ(
      Ids("select id from dbo.ventas order by id offset ? rows fetch next ? rows only", {1, 2}),
      "2,3");
  EXPECT_EQ(Ids("select id from [DEMO].dbo.ventas order by id desc offset 3 rows"), "2,1");
  EXPECT_EQ(Ids("select top 1 id from ventas where cliente = 'ANA' union all "
                "select top 1 id from ventas where cliente = 'carla' order by 1"),
            "1,4");
  EXPECT_EQ(Ids("select id from ventas where id = (select top 1 id from ventas (nolock) order by "
                "importe desc)"),
            "1");
  EXPECT_EQ(conn_->GetDescripcion("select top 1 NombreEmpresa from [DICCIONARIO].dbo.Empresa "
                                  "where Habilita = 'S' and Upper(NombreBD) = ?",
                                  "none", {"DEMO"}),
            "Empresa Demo S.A.");
  // The alias = column form returns the value with its trailing blanks kept.
  EXPECT_EQ(conn_->GetDescripcion("select nombre = cliente, total = sum(importe) from ventas "
                                  "where id = 2 group by cliente",
                                  ""),
            "beto  ");
  // The column is named by the alias written before the equals sign.
  RowsEx rows = conn_->CursorSQL("select total = count(*) from ventas");
  ASSERT_TRUE(rows.Next());
  EXPECT_EQ(rows.Columns().at(0), "total");
}

TEST_P(TranslatedOnTheStore, FunctionsAgreeWithTheStoredDates) {
  // DATEADD(month, -1) of 31 March 08:00 gives 29 February 08:00, so rows 3, 4 and 5 qualify. No
  // fecha equals its EOMONTH, because EOMONTH is midnight and row 4 falls on the 1st. Truncated to
  // the day through style 112, rows 1, 3 and 5 fall on month ends.
  EXPECT_EQ(Ids("select id from ventas where fecha >= DATEADD(month, -1, ?) order by id",
                {"20240331 08:00:00"}),
            "3,4,5");
  EXPECT_EQ(Ids("select id from ventas where EOMONTH(fecha) = fecha order by id"), "");
  EXPECT_EQ(Ids("select id from ventas where EOMONTH(fecha) = CONVERT(datetime, "
                "CONVERT(varchar(8), fecha, 112), 112) "
                "order by id"),
            "1,3,5");
  // From 29 February 23:59:59 to 1 March is one day boundary, so only row 3 gives 1.
  EXPECT_EQ(Ids("select id from ventas where DATEDIFF(day, fecha, '20240301 00:00:00') = 1"), "3");
  EXPECT_EQ(Ids("select id from ventas where YEAR(fecha) = 2024 and MONTH(fecha) = 2 and "
                "DAY(fecha) > 20"),
            "3");
  EXPECT_EQ(
      conn_->GetDescripcion("select CONVERT(varchar(10), fecha, 103) from ventas where id = 3", ""),
      "29/02/2024");
  EXPECT_EQ(conn_->GetDescripcion("select FORMAT(importe, 'N2') from ventas where id = 1", ""),
            "1,234.50");
  // ROUND(0.125, 2) = 0.13 and ROUND(99.995, 2) = 100.00, so the sum is 100.13.
  EXPECT_EQ(conn_->MaxCodigo("select sum(ROUND(importe, 2)) from ventas where id in (3, 4)"),
            100.13);
  // LEN ignores trailing blanks: 'beto  ' counts 4.
  EXPECT_EQ(conn_->MaxCodigo("select LEN(cliente) from ventas where id = 2"), 4);
  EXPECT_EQ(conn_->GetDescripcion("select ISNULL(nota, 'sin nota') from ventas where id = 1", ""),
            "sin nota");
  EXPECT_EQ(conn_->MaxCodigo("select count(*) from ventas where fecha < GETDATE()"), 5);
  // HHMMSS of the local clock, read around the call.
  const auto hhmmss = [] {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm.tm_hour * 10000 + tm.tm_min * 100 + tm.tm_sec;
  };
  const int antes = hhmmss();
  const std::string hora = conn_->GetDescripcion("select [dbo].Fn_axhorasegundo()", "");
  const int despues = hhmmss();
  ASSERT_EQ(hora.size(), 6u) << hora;
  // If midnight passes between the readings, despues is smaller and the bounds are skipped.
  if (despues >= antes) {  // not across midnight
    EXPECT_GE(std::stoi(hora), antes);
    EXPECT_LE(std::stoi(hora), despues);
  }
  // CAST to INT truncates 1234.5 to 1234.
  EXPECT_EQ(conn_->MaxCodigo("select CAST(importe AS INT) from ventas where id = 1"), 1234);
  EXPECT_EQ(conn_->GetDescripcion("select CAST(id AS VARCHAR(5)) from ventas where id = 1", ""),
            "1");
}

TEST_P(TranslatedOnTheStore, WritesReportTheRowsTheyTouched) {
  // Writes return their row counts: the update matches ANA, Ana and ana without case (3 rows).
  EXPECT_EQ(conn_->EjecutarSQL("update ventas with (rowlock) set nota = ? where cliente = ?",
                               {"z", "ANA"}),
            3);
  // 'beto' matches 'beto  ' because trailing blanks are ignored, so one row goes.
  EXPECT_EQ(conn_->EjecutarSQL("delete ventas where cliente = ?", {"beto"}), 1);
  // Ids 4 and 5 go, leaving 1 and 3, whose nota 'z' matches 'Z' without case: 2.
  EXPECT_EQ(conn_->EjecutarSQL("DELETE [DEMO].dbo.ventas WHERE id > ?", {3}), 2);
  EXPECT_EQ(conn_->MaxCodigo("select count(*) from ventas where nota = 'Z'"), 2);
  // += is refused, and EjecutarSQL reports it by throwing SqlError.
  EXPECT_THROW(conn_->EjecutarSQL("update ventas set importe += 1"), SqlError);
}

// Every TEST_P of the fixture runs on both drivers, each instance named by DriverParamName.
INSTANTIATE_TEST_SUITE_P(Drivers, TranslatedOnTheStore, test::BothDrivers(), test::DriverParamName);

}  // namespace
}  // namespace ov::helper
