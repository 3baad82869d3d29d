// The paged-list builder, proven on the client master on both drivers.
#include "service/rest/lista_paginada.h"

#include <gtest/gtest.h>

#include "service/rest/queries.h"
#include "tests/support/fixtures.h"

namespace ov::rest {
namespace {

TEST(ListaPaginada, ConditionsBindValuesAndOrderIsAFixedText) {
  FiltroClientes f;
  f.q = "x' OR 1=1 --";
  f.cuit = "30";
  f.sort_by = "ALPHA-ASC";
  f.page = 3;
  f.per_page = 20;
  const ListaPaginada l = ListaMaestroClientes(f);
  const std::string sql = l.Sql("W%s O %s S %d F %d");
  EXPECT_EQ(sql.find("1=1"), std::string::npos);
  EXPECT_NE(sql.find(" O gva14.razon_soci S 40 F 20"), std::string::npos) << sql;
  ASSERT_EQ(l.Args().size(), 8u);
  EXPECT_EQ(l.Args()[0], helper::Value("%x' OR 1=1 --%"));
  EXPECT_EQ(l.Args()[7], helper::Value("%30%"));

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
  EXPECT_THROW(ListaPaginada().Sql("%s %s %d"), std::logic_error);
}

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
  EXPECT_EQ(primera.list[0]["codigo_cliente"], "000001");
  EXPECT_EQ(primera.list[0]["desc_provincia"], "Mendoza");
  EXPECT_EQ(primera.list[0]["desc_pais"], "Argentina");
  EXPECT_EQ(primera.list[0]["desc_zona"], "Centro");
  EXPECT_EQ(primera.list[0]["nombre_vendedor"], "Carlos Gómez");
  EXPECT_EQ(primera.list[0]["cod_categoria_iva"], "RI");
  EXPECT_EQ(primera.list[0]["foto"], "data:image/png;base64,iVBORw0KGgo=");
  EXPECT_EQ(primera.list[1]["desc_provincia"], "");

  FiltroClientes lejos = todos;
  lejos.page = 1000;
  const auto vacia = Leer(lejos);
  EXPECT_EQ(vacia.total, primera.total);
  EXPECT_TRUE(vacia.list.empty());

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

INSTANTIATE_TEST_SUITE_P(Drivers, MaestroClientes,
                         ::testing::Values(test::Driver::Sqlite, test::Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace ov::rest
