/*
 * Checks TranslateToSqlite, which turns one T-SQL statement into SQLite text for a given current
 * database and returns a Result holding either that text or an error message. Most tests feed Case
 * tables to ExpectTranslations, which demands success and an exact string match. Others check
 * unchanged passthrough, the counter-procedure emulation, refusals with their exact message,
 * caching per database, and calls from several threads at once.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "helper/sql/translate.h"

namespace ov::helper {
namespace {

struct Case {
  const char* what;
  const char* tsql;
  const char* sqlite;
};

// current defaults to DEMO, the database the multi-part name cases treat as local. ASSERT on a
// failed Result stops the test and prints the error before value() is read.
void ExpectTranslations(const std::vector<Case>& cases, const char* current = "DEMO") {
  for (const Case& c : cases) {
    const Result<std::string> r = TranslateToSqlite(c.tsql, current);
    ASSERT_TRUE(r.ok()) << c.what << ": " << r.error();
    EXPECT_EQ(r.value(), c.sqlite) << c.what;
  }
}

// Statements that need no rewrite must come back byte for byte, whitespace and case included. This
// holds even when hints, TOP or function names appear, as long as they sit only inside strings,
// quoted names or comments.
TEST(TranslateToSqlite, PassesPortableStatementsThroughByteForByte) {
  const char* same[] = {
      "select a, b from t where c = ? order by a",
      "SELECT  count(*)  AS TT\n\tFROM gva14 WHERE cod_client=?  ",
      "insert into [T] ([C], [a], [b])\nVALUES (?, ?, ?)",
      "update [T] set [a] = ?, [b] = ? where [k] = ? and [j] = ?",
      "select CONCAT(a, '-', b) from t -- with (nolock) top 5 getdate()",
      "select 'dbo.t with (nolock) ISNULL(a,b) TOP 5' from t",
      "select [dbo.t], \"x = y\" from t /* delete t where x = 1 */",
      "select a + b, CAST(x AS INT), CAST(y AS float) from t",
      "select t.year, t.len from t",
      "delete from t where id = ?",
      "begin transaction",
  };
  for (const char* s : same) {
    const Result<std::string> r = TranslateToSqlite(s, "DEMO");
    ASSERT_TRUE(r.ok()) << s << ": " << r.error();
    EXPECT_EQ(r.value(), s);
  }
}

// Hints are removed with or without the WITH keyword, with any number of entries, and with a
// nested INDEX(...) inside the list. The space before them goes too, so the following join or
// WHERE keeps a single space.
TEST(TranslateToSqlite, RemovesTableHints) {
  ExpectTranslations({
      {"nolock", "select a from gva14 with (nolock) where b = ?", "select a from gva14 where b = ?"},
      {"upper case and several", "SELECT COUNT(*) AS TT FROM [T] WITH (UPDLOCK, ROWLOCK, HOLDLOCK) WHERE [k] = ?",
       "SELECT COUNT(*) AS TT FROM [T] WHERE [k] = ?"},
      {"index hint", "select a from t WITH (NOLOCK, INDEX(ix_t_a)) join u with(nolock) on u.id = t.id",
       "select a from t join u on u.id = t.id"},
      {"without WITH", "select a from t (nolock) inner join u x (NOLOCK) on x.id = t.id",
       "select a from t inner join u x on x.id = t.id"},
      {"in a subquery", "select (select max(cotiz) from gva16 with (nolock)) as c",
       "select (select max(cotiz) from gva16) as c"},
  });
}

// LIMIT goes at the end of the SELECT that owned the TOP: after its ORDER BY, but before a
// trailing comment. In a compound query the limited member is wrapped as SELECT * FROM (...) so
// its LIMIT applies to that member alone, and the compound's own ORDER BY stays outside the
// wrapper.
TEST(TranslateToSqlite, MovesTopToLimitAtTheEndOfItsSelect) {
  ExpectTranslations({
      {"number", "select top 5 a from t order by a", "select a from t order by a LIMIT 5"},
      {"parenthesised", "SELECT TOP (10) * FROM t WHERE x = 1", "SELECT * FROM t WHERE x = 1 LIMIT 10"},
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
      {"insert select", "insert into t (a) select top 1 b from u", "insert into t (a) select b from u LIMIT 1"},
  });
}

// Traced: with arguments (5, x, y), ?1 binds 5 to LIMIT, ?2 binds x to b and ?3 binds y to c, the
// same slots they had in T-SQL order. The OFFSET/FETCH placeholders are already last and in order,
// so they stay unnumbered.
TEST(TranslateToSqlite, KeepsParametersInTheirOrderWhenTopMoves) {
  // TOP ? binds before the WHERE's ?; once at the end it is numbered to keep its argument.
  ExpectTranslations({
      {"top parameter", "select top (?) a from t where b = ? and c = ?",
       "select a from t where b = ?2 and c = ?3 LIMIT ?1"},
      {"offset fetch parameters", "select a from t order by a offset ? rows fetch next ? rows only",
       "select a from t order by a LIMIT ?, ?"},
  });
}

// LIMIT takes the offset first and the count second, so OFFSET 20 with FETCH NEXT 10 gives LIMIT
// 20, 10. OFFSET alone uses a count of -1, which SQLite reads as no limit. ROW and ROWS are
// accepted alike, as are FIRST and NEXT.
TEST(TranslateToSqlite, TurnsOffsetFetchIntoLimit) {
  ExpectTranslations({
      {"offset and fetch", "SELECT a FROM t ORDER BY a OFFSET 20 ROWS FETCH NEXT 10 ROWS ONLY",
       "SELECT a FROM t ORDER BY a LIMIT 20, 10"},
      {"offset only", "select a from t order by a offset 5 rows", "select a from t order by a LIMIT 5, -1"},
      {"fetch first row", "select a from t order by a offset 0 row fetch first 1 row only",
       "select a from t order by a LIMIT 0, 1"},
  });
}

// The dbo schema is dropped. A database part equal to the current one, compared without case, is
// dropped too, and any other database becomes a double-quoted prefix on the table. Bracketed table
// names keep their brackets, and a two-part name led by an alias, like g.cod_client, is left
// alone.
TEST(TranslateToSqlite, ResolvesMultiPartNames) {
  ExpectTranslations({
      {"other database", "select NombreEmpresa from [DICCIONARIO].dbo.Empresa where Habilita = 'S'",
       "select NombreEmpresa from \"DICCIONARIO\".Empresa where Habilita = 'S'"},
      {"current database, other case", "select a from demo.dbo.gva14", "select a from gva14"},
      {"double dot", "select a from DICCIONARIO..Usuario u", "select a from \"DICCIONARIO\".Usuario u"},
      {"bracketed parts", "select a from [DICCIONARIO].[dbo].[Permiso]",
       "select a from \"DICCIONARIO\".[Permiso]"},
      {"two-part", "select a from dbo.gva14 join [dbo].[sta11] s on s.x = gva14.x",
       "select a from gva14 join [sta11] s on s.x = gva14.x"},
      {"schema.table.column", "select dbo.gva14.cod_client from dbo.gva14", "select gva14.cod_client from gva14"},
      {"alias.column untouched", "select g.cod_client from gva14 g", "select g.cod_client from gva14 g"},
  });
}

// Catalogue names keep any database prefix but lose their schema part: the dotted sys and
// INFORMATION_SCHEMA views become single underscored, lower-case names, while sysobjects passes
// through as written.
TEST(TranslateToSqlite, MapsCatalogueViews) {
  ExpectTranslations({
      {"sysobjects of a database", "SELECT count(*) as TT FROM [DICCIONARIO].dbo.sysobjects WHERE lower(name) = lower(?)",
       "SELECT count(*) as TT FROM \"DICCIONARIO\".sysobjects WHERE lower(name) = lower(?)"},
      {"sysobjects here", "SELECT count(*) as TT FROM sysobjects WHERE name='p_GetIncrementalValue_Serializable'",
       "SELECT count(*) as TT FROM sysobjects WHERE name='p_GetIncrementalValue_Serializable'"},
      {"sys.tables and sys.columns",
       "select count(*) from sys.tables t inner join sys.columns c on c.object_id = t.object_id where c.name = ? and t.name = ?",
       "select count(*) from sys_tables t inner join sys_columns c on c.object_id = t.object_id where c.name = ? and t.name = ?"},
      {"information_schema", "select COLUMN_NAME from INFORMATION_SCHEMA.COLUMNS where TABLE_NAME = ?",
       "select COLUMN_NAME from information_schema_columns where TABLE_NAME = ?"},
      {"behind a database", "select COLUMN_NAME from DICCIONARIO.INFORMATION_SCHEMA.COLUMNS",
       "select COLUMN_NAME from \"DICCIONARIO\".information_schema_columns"},
      {"sys behind a database", "select name from [DICCIONARIO].sys.tables",
       "select name from \"DICCIONARIO\".sys_tables"},
  });
}

// DELETE gains FROM, and hints after its table are removed as elsewhere. In a select list, name =
// expr becomes expr AS name only at the top of a list item, so the a = 1 inside CASE stays. The N
// prefix of a Unicode literal is dropped and its text kept.
TEST(TranslateToSqlite, RewritesDeleteAndSelectAliases) {
  ExpectTranslations({
      {"delete without from", "delete gva14 where cod_client = ?", "delete from gva14 where cod_client = ?"},
      {"DELETE with hint", "DELETE [T] WITH (ROWLOCK) WHERE [k] = ?", "DELETE FROM [T] WHERE [k] = ?"},
      {"delete everything", "delete t", "delete from t"},
      {"aliases", "select total = sum(importe), [Cliente] = cod_client, n from gva12 group by cod_client",
       "select sum(importe) AS total, cod_client AS [Cliente], n from gva12 group by cod_client"},
      {"comparison in an expression stays", "select case when a = 1 then 'x' end as k from t",
       "select case when a = 1 then 'x' end as k from t"},
      {"N literal", "select a from t where b = N'año'", "select a from t where b = 'año'"},
  });
}

// Functions with store counterparts become ov_ calls, with date parts and target types passed as
// lower-case string literals. Abbreviations are spelled out, so mm becomes 'month', and spaces
// inside a type are removed, as decimal(18, 2) shows. ISNULL maps to ifnull. The nested case shows
// the rewrites apply at every depth, and the last case shows them combining with hint removal and
// TOP.
TEST(TranslateToSqlite, CallsTheStoreFunctions) {
  ExpectTranslations({
      {"getdate", "select GETDATE() as ahora", "select ov_getdate() as ahora"},
      {"current_timestamp", "select CURRENT_TIMESTAMP", "select ov_getdate()"},
      {"isnull", "select IsNull(ID_MEDIDA_STOCK_2,0) as TT from sta11", "select ifnull(ID_MEDIDA_STOCK_2,0) as TT from sta11"},
      {"dateadd", "select DATEADD(mm, -1, fecha) from t", "select ov_dateadd('month', -1, fecha) from t"},
      {"datediff", "select datediff(DAY, ?, getdate())", "select ov_datediff('day', ?, ov_getdate())"},
      {"eomonth", "select EOMONTH(fecha), eomonth(fecha, 1) from t", "select ov_eomonth(fecha), ov_eomonth(fecha, 1) from t"},
      {"parts", "select year(f), Month(f), DAY(f) from t", "select ov_year(f), ov_month(f), ov_day(f) from t"},
      {"len", "select len(cod_client) from t", "select ov_len(cod_client) from t"},
      {"convert with style", "select CONVERT(varchar(10), fecha, 103) from t",
       "select ov_convert('varchar(10)', fecha, 103) from t"},
      {"convert to datetime", "select convert(DATETIME, ?, 112)", "select ov_convert('datetime', ?, 112)"},
      {"convert to decimal", "select CONVERT(decimal(18, 2), x) from t", "select ov_convert('decimal(18,2)', x) from t"},
      {"cast to text", "select CAST(numero AS VARCHAR(20)) from t", "select ov_convert('varchar(20)', numero) from t"},
      {"cast to datetime", "select cast(? as datetime)", "select ov_convert('datetime', ?)"},
      {"format", "select FORMAT(importe, 'N2') from t", "select ov_format(importe, 'N2') from t"},
      {"round", "select ROUND(x, 2, 1), round(x, 0) from t", "select ov_round(x, 2, 1), ov_round(x, 0) from t"},
      {"nested", "select isnull(len(convert(varchar(8), dateadd(day, 1, getdate()), 112)), 0)",
       "select ifnull(ov_len(ov_convert('varchar(8)', ov_dateadd('day', 1, ov_getdate()), 112)), 0)"},
      {"within top", "select top 1 isnull(max(n), 0) as tt from t with (nolock)",
       "select ifnull(max(n), 0) as tt from t LIMIT 1"},
  });
}

// Counter procedures become an upsert into ov_counters that inserts only when ov_procedures lists
// the procedure. RETURNING yields the first value of the range just added: a stored 10 with
// increment 3 becomes 13 with paso 3 and returns 11, while a first insert leaves paso null and
// returns 1. The provider-id form gets '' as its missing middle argument.
TEST(TranslateToSqlite, EmulatesTheCounterProcedures) {
  const std::string tail =
      " WHERE EXISTS (SELECT 1 FROM ov_procedures WHERE name = '%P') ON CONFLICT(tabla, columna) "
      "DO UPDATE SET paso = excluded.valor, valor = valor + excluded.valor RETURNING valor - "
      "coalesce(paso, valor) + 1 AS valor";
  // Builds the expected statement from the argument list and the procedure name, which appears in
  // the tail exactly as written in the EXEC, case included, after brackets and the dbo prefix are
  // removed.
  auto with = [&](const std::string& head, const char* proc) {
    std::string t = tail;
    // tail holds exactly one %P, so find never returns npos here.
    t.replace(t.find("%P"), 2, proc);
    return "INSERT INTO ov_counters(tabla, columna, valor) SELECT " + head + t;
  };
  const struct {
    const char* tsql;
    std::string sqlite;
  } cases[] = {
      {"exec p_GetIncrementalValue_Serializable 'SBA04', 'N_INTERNO', 1",
       with("'SBA04', 'N_INTERNO', 1", "p_GetIncrementalValue_Serializable")},
      {"EXECUTE dbo.sp_OVGetIncrementalValue_Serializable ?, ?, ?",
       with("?, ?, ?", "sp_OVGetIncrementalValue_Serializable")},
      {"exec P_ProviderId_Serializable N'GVA14', 1", with("'GVA14', '', 1", "P_ProviderId_Serializable")},
      {"exec [p_providerid_serializable] ?, ?", with("?, '', ?", "p_providerid_serializable")},
  };
  for (const auto& c : cases) {
    const Result<std::string> r = TranslateToSqlite(c.tsql, "DEMO");
    ASSERT_TRUE(r.ok()) << c.tsql << ": " << r.error();
    EXPECT_EQ(r.value(), c.sqlite) << c.tsql;
  }
}

// Each refusal names the construct and, where it applies, the offending name, date part, type,
// format or argument count. An unterminated string and unbalanced parentheses report their own
// messages without the unsupported prefix.
TEST(TranslateToSqlite, RefusesWhatItCannotTranslateNamingTheConstruct) {
  const struct {
    const char* tsql;
    const char* error;
  } cases[] = {
      {"MERGE INTO t USING u ON t.a = u.a WHEN MATCHED THEN UPDATE SET b = u.b;", "unsupported T-SQL: MERGE"},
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
      {"delete t from t join u on u.id = t.id", "unsupported T-SQL: DELETE with FROM/JOIN"},
      {"update t set a = u.a from t join u on u.id = t.id", "unsupported T-SQL: UPDATE with FROM"},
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
    // On an unexpected success the produced SQL is printed, which is why value() is read in the
    // failure message.
    ASSERT_FALSE(r.ok()) << c.tsql << " gave " << r.value();
    EXPECT_EQ(r.error(), c.error) << c.tsql;
  }
}

// The cache is keyed on the current database as well as the text: the same statement gives t under
// DEMO but "DEMO".t under OTRA.
TEST(TranslateToSqlite, CachesPerDatabaseAndStatement) {
  const char* sql = "select a from [DEMO].dbo.t with (nolock) where b = ?";
  const Result<std::string> first = TranslateToSqlite(sql, "DEMO");
  const Result<std::string> again = TranslateToSqlite(sql, "DEMO");
  const Result<std::string> other = TranslateToSqlite(sql, "OTRA");
  ASSERT_TRUE(first.ok() && again.ok() && other.ok());
  EXPECT_EQ(first.value(), "select a from t where b = ?");
  EXPECT_EQ(again.value(), first.value());
  EXPECT_EQ(other.value(), "select a from \"DEMO\".t where b = ?");
  // A refusal is remembered too.
  EXPECT_FALSE(TranslateToSqlite("DECLARE @x int", "DEMO").ok());
  EXPECT_EQ(TranslateToSqlite("DECLARE @x int", "DEMO").error(), "unsupported T-SQL: DECLARE");
}

// Eight threads each translate twenty distinct statements ten times, so cache misses and hits
// happen concurrently. Each thread keeps only its last result, and 199 % 20 = 19 makes that t19.
TEST(TranslateToSqlite, IsSafeFromManyThreads) {
  std::vector<std::thread> threads;
  std::vector<std::string> results(8);
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([t, &results] {
      for (int k = 0; k < 200; ++k) {
        const std::string sql = "select top 1 a from dbo.t" + std::to_string(k % 20) + " with (nolock)";
        const Result<std::string> r = TranslateToSqlite(sql, "DEMO");
        // Each thread writes only its own slot, so results needs no lock; a failed last call
        // leaves the slot empty and fails the check below.
        if (k == 199 && r.ok()) results[static_cast<std::size_t>(t)] = r.value();
      }
    });
  }
  for (auto& th : threads) th.join();
  for (const auto& r : results) EXPECT_EQ(r, "select a from t19 LIMIT 1");
}

}  // namespace
}  // namespace ov::helper
