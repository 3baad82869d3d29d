// The paged-list builder, proven on the client master on both drivers.
#include "service/rest/lista_paginada.h"

#include <gtest/gtest.h>

#include "helper/sql/store_builder.h"
#include "service/rest/queries.h"
#include "tests/support/fixtures.h"

namespace ov::rest {
namespace {

// The search text holds a quote and a comment mark on purpose. It must reach the database only as
// a bound argument, so "1=1" may never appear in the statement text.
TEST(ListaPaginada, ConditionsBindValuesAndOrderIsAFixedText) {
  FiltroClientes f;
  f.q = "x' OR 1=1 --";
  f.cuit = "30";
  // Sort keys match whatever their case: "ALPHA-ASC" picks the same order column that "alpha-asc"
  // would.
  f.sort_by = "ALPHA-ASC";
  f.page = 3;
  f.per_page = 20;
  const ListaPaginada l = ListaMaestroClientes(f);
  // The four placeholders take, in order, the conditions, the order, the rows to skip and the rows
  // to fetch. Page 3 of 20 rows skips (3 - 1) * 20 = 40.
  const std::string sql = l.Sql("W%s O %s S %d F %d");
  EXPECT_EQ(sql.find("1=1"), std::string::npos);
  EXPECT_NE(sql.find(" O gva14.razon_soci S 40 F 20"), std::string::npos) << sql;
  // Eight arguments are bound. The search text fills the first and the CUIT the last, each wrapped
  // in % for a substring match.
  ASSERT_EQ(l.Args().size(), 8u);
  EXPECT_EQ(l.Args()[0], helper::Value("%x' OR 1=1 --%"));
  EXPECT_EQ(l.Args()[7], helper::Value("%30%"));

  // Pages count from 1 and page 0 is read as page 1, so both skip 0 rows. Page 2 of 20 skips 20.
  for (const auto& [page, skip] :
       {std::pair{0, "S 0 "}, std::pair{1, "S 0 "}, std::pair{2, "S 20 "}}) {
    FiltroClientes p;
    p.page = page;
    p.per_page = 20;
    p.sort_by = "code-desc";
    const std::string s = ListaMaestroClientes(p).Sql("W%s O %s S %d F %d");
    EXPECT_NE(s.find(skip), std::string::npos) << s;
    EXPECT_NE(s.find("gva14.cod_client DESC"), std::string::npos);
  }
  // A template without the placeholders the builder expects, here on an empty builder, throws
  // std::logic_error.
  EXPECT_THROW(ListaPaginada().Sql("%s %s %d"), std::logic_error);
}

// With five placeholders, the order text fills both the inner ORDER BY, which picks the page's
// keys, and the outer one, which orders the joined rows.
TEST(ListaPaginada, AKeyFirstStatementTakesTheOrderTwiceAndCountsItsKeySubquery) {
  FiltroClientes f;
  f.nombre_cliente = "sur";
  f.sort_by = "code-desc";
  f.page = 2;
  f.per_page = 10;
  const ListaPaginada l = ListaMaestroClientes(f);
  const std::string plantilla =
      "SELECT a FROM (SELECT k FROM t WHERE 1%s ORDER BY %s OFFSET %d "
      "ROWS FETCH NEXT %d ROWS ONLY) p JOIN t ON t.k = p.k ORDER BY %s";
  // Each condition is appended as " AND (...)", which is why the template writes "WHERE 1%s". Page
  // 2 of 10 gives OFFSET 10 and FETCH NEXT 10.
  EXPECT_EQ(l.Sql(plantilla),
            "SELECT a FROM (SELECT k FROM t WHERE 1 AND (gva14.razon_soci LIKE ?) ORDER BY "
            "gva14.cod_client DESC OFFSET 10 ROWS FETCH NEXT 10 ROWS ONLY) p JOIN t ON t.k = p.k "
            "ORDER BY gva14.cod_client DESC");
  // The count statement is the inner key select alone, from its SELECT up to its ORDER BY, with
  // the conditions filled in and no paging.
  EXPECT_EQ(l.SqlTotal(plantilla), "SELECT k FROM t WHERE 1 AND (gva14.razon_soci LIKE ?) ");
  // Placeholders in any other arrangement are refused, and so is a count template that has no
  // inner key select.
  EXPECT_THROW(l.Sql("%s %s %d %d %s %s"), std::logic_error);
  EXPECT_THROW(l.SqlTotal("SELECT k FROM t WHERE 1%s ORDER BY %s"), std::logic_error);
}

// The client master's columns and lookups as one plain statement paged at its end: what the
// key-first statement must answer row for row.
std::string FormaPlana(const std::string& sql) {
  // The select list is everything before the key subquery. The lookups run from the first LEFT
  // JOIN up to the final ORDER BY, which is dropped in favour of the plain statement's own filter,
  // order and paging.
  const auto claves = sql.find("FROM (SELECT");
  const auto lookups = sql.find("LEFT JOIN");
  const auto orden = sql.rfind("ORDER BY");
  return sql.substr(0, claves) + "FROM gva14\n" + sql.substr(lookups, orden - lookups) +
         "WHERE gva14.cod_client IS NOT NULL AND gva14.cod_client <> ''%s\n"
         "order by %s OFFSET %d ROWS FETCH NEXT %d ROWS ONLY";
}

// Each instance runs on one driver against the demo store and reads the "maestro_clientes" text
// from the sales query set.
class MaestroClientes : public ::testing::TestWithParam<test::Driver> {
 protected:
  MaestroClientes() : db_(GetParam()), conn_(db_.Open()) {
    sql_ = ParseQueries(queryVentas)->at("maestro_clientes");
  }
  helper::PagedList Leer(const FiltroClientes& f) {
    return ListaMaestroClientes(f).Leer(*conn_, sql_, 0);
  }
  test::DemoDb db_;
  std::unique_ptr<helper::ConnSQL> conn_;
  std::string sql_;
};

TEST_P(MaestroClientes, PagesCountsAndLookups) {
  FiltroClientes todos;
  todos.sort_by = "code-asc";
  todos.per_page = 2;
  const auto primera = Leer(todos);
  ASSERT_GT(primera.total, 2);
  ASSERT_EQ(primera.list.size(), 2u);
  // Ordered by code, the first client is 000001. Its row carries every lookup's description and
  // its picture as a data URL.
  EXPECT_EQ(primera.list[0]["codigo_cliente"], "000001");
  EXPECT_EQ(primera.list[0]["desc_provincia"], "Mendoza");
  EXPECT_EQ(primera.list[0]["desc_pais"], "Argentina");
  EXPECT_EQ(primera.list[0]["desc_zona"], "Centro");
  EXPECT_EQ(primera.list[0]["nombre_vendedor"], "Carlos Gómez");
  EXPECT_EQ(primera.list[0]["cod_categoria_iva"], "RI");
  EXPECT_EQ(primera.list[0]["foto"], "data:image/png;base64,iVBORw0KGgo=");
  // A client whose province lookup finds nothing still appears, with an empty description.
  EXPECT_EQ(primera.list[1]["desc_provincia"], "");

  // A page far past the end returns no rows but the same total, because the count ignores paging.
  FiltroClientes lejos = todos;
  lejos.page = 1000;
  const auto vacia = Leer(lejos);
  EXPECT_EQ(vacia.total, primera.total);
  EXPECT_TRUE(vacia.list.empty());

  // Search text and CUIT combine, so both must match. Changing only the CUIT to "20-" leaves no
  // client.
  FiltroClientes buscar;
  buscar.q = "ferreter";
  buscar.cuit = "30-7";
  const auto una = Leer(buscar);
  EXPECT_EQ(una.total, 1);
  ASSERT_EQ(una.list.size(), 1u);
  EXPECT_EQ(una.list[0]["codigo_cliente"], "000001");
  buscar.cuit = "20-";
  EXPECT_EQ(Leer(buscar).total, 0);
}

TEST_P(MaestroClientes, KeyFirstPagesAnswerWhatThePlainStatementAnswers) {
  // Names that tie (case and trailing blanks are ignored), an excluded empty code, lookups that
  // are missing for some clients, rows added out of key order.
  std::string script;
  // Keys fall by 7 from 500 while codes rise from T100, so rows go in against key order. Names
  // cycle through two spellings of one tie and a distinct name, and the lookup codes alternate
  // from row to row.
  for (int i = 0; i < 23; ++i) {
    const int id = 500 - i * 7;
    script +=
        "INSERT INTO GVA14 (ID_GVA14, COD_CLIENT, RAZON_SOCI, CUIT, COD_ZONA, COD_PROVIN, "
        "NRO_LISTA, COND_VTA, COD_VENDED, ID_CATEGORIA_IVA) VALUES (" +
        std::to_string(id) + ", 'T" + std::to_string(100 + i) + "', '" +
        (i % 3 == 0   ? "Sur Hnos"
         : i % 3 == 1 ? "SUR HNOS  "
                      : "Norte " + std::to_string(i)) +
        "', '30-" + std::to_string(i) + "', '0" + std::to_string(1 + i % 3) + "', '" +
        (i % 2 ? "13" : "99") + "', " + std::to_string(1 + i % 4) + ", " +
        std::to_string(1 + i % 2) + ", '" + (i % 2 ? "V1" : "2") + "', " +
        std::to_string(1 + i % 5) + ");\n";
  }
  // A row with an empty code and the tied name; the statement must leave it out.
  script += "INSERT INTO GVA14 (ID_GVA14, COD_CLIENT, RAZON_SOCI) VALUES (900, '', 'Sur Hnos');\n";
  ASSERT_TRUE(helper::RunScript(db_.folder() / "DEMO.db", script).ok());

  std::vector<FiltroClientes> filtros;
  // Six sort texts, one of them unknown, times six pages of four rows give 36 cases. Page 9 lies
  // past the last row.
  for (const char* sort_by : {"", "code-asc", "code-desc", "alpha-asc", "alpha-desc", "bogus"}) {
    for (const int page : {0, 1, 2, 3, 4, 9}) {
      FiltroClientes f;
      f.sort_by = sort_by;
      f.page = page;
      f.per_page = 4;
      filtros.push_back(f);
    }
  }
  // A search paged by five, then the same search narrowed by code and CUIT, then a name that
  // matches nothing: 39 cases in all.
  FiltroClientes sur;
  sur.q = "sur";
  sur.per_page = 5;
  sur.page = 2;
  filtros.push_back(sur);
  sur.codigo_cliente = "T1";
  sur.cuit = "30-";
  sur.page = 1;
  filtros.push_back(sur);
  FiltroClientes nadie;
  nadie.nombre_cliente = "nadie";
  filtros.push_back(nadie);

  for (const FiltroClientes& f : filtros) {
    SCOPED_TRACE("sort_by " + f.sort_by + " page " + std::to_string(f.page) + " q " + f.q);
    // The plain statement through the same conditions, counted by the cut before "order by".
    const helper::PagedList antes = helper::Helper(*conn_).DatasetToJSONListPagination(
        ListaMaestroClientes(f).Sql(FormaPlana(sql_)), 0, ListaMaestroClientes(f).Args());
    const helper::PagedList ahora = Leer(f);
    // Totals and rows must agree item by item, so tied names have to come out in the same order
    // from both statements.
    EXPECT_EQ(ahora.total, antes.total);
    EXPECT_EQ(ahora.list, antes.list);
  }
  FiltroClientes todos;
  todos.per_page = 1000;
  // One page of 1000 holds every row, so the list size equals the total. No row may carry an empty
  // code.
  const auto todas = Leer(todos);
  EXPECT_EQ(todas.list.size(), static_cast<std::size_t>(todas.total));
  for (const auto& fila : todas.list) EXPECT_NE(fila["codigo_cliente"], "");
}

// Each instance is named after its driver.
INSTANTIATE_TEST_SUITE_P(Drivers, MaestroClientes,
                         ::testing::Values(test::Driver::Sqlite, test::Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace ov::rest
