// The ERP access object on the embedded demo store: decimals, identities, VAT categories, units,
// exchange rate, stock rules and instalment plans as the ERP's tables give them.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <stdexcept>

#include "helper/sql/sqlite_ext.h"
#include "service/tango/tango.h"
#include "tests/support/fixtures.h"

namespace ov::tango {
namespace {

using helper::DateTime;

class TangoDbTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  // Conn has to be set before Init, because Init reads the decimals through that connection. tg_
  // keeps the values read here even after a test changes tganum, until it calls Init again.
  void SetUp() override {
    conn_ = db_.Open();
    tg_.Conn = conn_.get();
    tg_.Init();
  }
  // Runs on the connection that tg_ and every Tango from Initialised share, so a change made here
  // shows in their next read.
  void Exec(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    conn_->EjecutarSQL(sql, args);
  }
  // A Tango on the fixture's connection, its decimals read now.
  Tango Initialised() {
    Tango tg;
    tg.Conn = conn_.get();
    tg.Init();
    return tg;
  }

  // db_ is declared before conn_, so it is built first and destroyed last: the connection conn_
  // owns closes while the store still exists.
  test::DemoDb db_{GetParam()};
  std::unique_ptr<helper::ConnSQL> conn_;
  Tango tg_;
};

// The demo's tganum gives totals 2, prices 4, quantities 2 and percentages 2.
TEST_P(TangoDbTest, InitReadsTheLargestDecimalsOfTganum) {
  EXPECT_EQ(tg_.Decimales_TOT, 2);
  EXPECT_EQ(tg_.Decimales_IMP, 4);
  EXPECT_EQ(tg_.Decimales_CNT, 2);
  EXPECT_EQ(tg_.Decimales_POR, 2);

  Exec("delete from tganum");
  // There are two rows here, with importes 2 and 2, precios 4 and 2, and cantidades 3 and 1. The
  // largest of each column wins, giving TOT 2, IMP 4 and CNT 3. A smaller value in another row
  // never lowers the result.
  Exec("insert into tganum (ID, importes, precios, cantidades) values (1, 2, 4, 3), (2, 2, 2, 1)");
  Tango tg = Initialised();
  EXPECT_EQ(tg.Decimales_TOT, 2);
  EXPECT_EQ(tg.Decimales_IMP, 4);
  EXPECT_EQ(tg.Decimales_CNT, 3);

  // No rows, then no table at all: zeros, never a failure.
  Exec("delete from tganum");
  // Init runs again on the same object and overwrites its earlier decimals: with tganum empty, IMP
  // falls from 4 to 0 instead of keeping the old value.
  tg.Init();
  EXPECT_EQ(tg.Decimales_IMP, 0);
  Exec("drop table tganum");
  tg.Init();
  EXPECT_EQ(tg.Decimales_TOT, 0);
  // Decimales_POR stays 2 whether tganum has rows, has no rows, or is gone.
  EXPECT_EQ(tg.Decimales_POR, 2);
}

// If only cantidades is missing, the other columns still count: importes 3 and precios 5 give TOT
// 3 and IMP 5, and only CNT falls to 0.
TEST_P(TangoDbTest, InitKeepsTheDecimalsOfATganumThatLacksAColumn) {
  Exec("drop table tganum");
  Exec("create table tganum (ID int, importes int, precios int)");
  Exec("insert into tganum (ID, importes, precios) values (1, 3, 5)");
  const Tango tg = Initialised();
  EXPECT_EQ(tg.Decimales_TOT, 3);
  EXPECT_EQ(tg.Decimales_IMP, 5);
  EXPECT_EQ(tg.Decimales_CNT, 0);
  EXPECT_EQ(tg.Decimales_POR, 2);
}

TEST_P(TangoDbTest, IdentitiesComeFromTheErpProceduresInOrder) {
  // Both draws run inside one open transaction, which must commit cleanly at the end. Two draws on
  // the same table and column give consecutive values.
  ASSERT_TRUE(conn_->BeginTrans());
  const std::int64_t first = tg_.GetIncrementalValue_Serializable("SBA04", "N_INTERNO");
  EXPECT_GT(first, 0);
  EXPECT_EQ(tg_.GetIncrementalValue_Serializable("SBA04", "N_INTERNO"), first + 1);
  EXPECT_GT(tg_.ProviderId_Serializable("DIRECCION_ENTREGA"), 0);
  EXPECT_TRUE(conn_->Commit().ok());
}

TEST_P(TangoDbTest, IncrementalValueFallsBackToTheServiceProcedureThenZero) {
  // The counter holds 41 and the draw returns 42, so the value handed out is the counter after its
  // increment.
  Exec("insert into ov_counters (tabla, columna, valor) values ('CuotaSocio', 'IdCuotaSocio', 41)");
  Exec("delete from ov_procedures where name = 'p_GetIncrementalValue_Serializable'");
  EXPECT_EQ(tg_.GetIncrementalValue_Serializable("CuotaSocio", "IdCuotaSocio"), 42)
      << "the service's own procedure";
  // With neither procedure registered, the draw yields 0 instead of throwing. Callers have to
  // treat 0 as "no identity".
  Exec("delete from ov_procedures where name = 'sp_OVGetIncrementalValue_Serializable'");
  EXPECT_EQ(tg_.GetIncrementalValue_Serializable("CuotaSocio", "IdCuotaSocio"), 0);
  Exec("delete from ov_procedures where name = 'P_ProviderId_Serializable'");
  EXPECT_EQ(tg_.ProviderId_Serializable("GVA14"), 0);
}

// The lookup runs before every voucher: it must not read each table's definition to find one
// of the few procedures.
TEST_P(TangoDbTest, AProcedureIsLookedUpAmongProceduresOnly) {
  // The name matches regardless of case and trailing spaces, as the second check shows.
  EXPECT_TRUE(tg_.ProcedimientoExiste("P_ProviderId_Serializable"));
  EXPECT_TRUE(tg_.ProcedimientoExiste("p_providerid_serializable  "));
  EXPECT_FALSE(tg_.ProcedimientoExiste("GVA12")) << "a table is no procedure";
  EXPECT_FALSE(tg_.ProcedimientoExiste("P_No_Existe"));

  // A separate read-only handle on the demo file, outside the fixture's connection, so the plan of
  // the catalogue query can be inspected directly.
  sqlite3* raw = nullptr;
  ASSERT_EQ(
      sqlite3_open_v2((db_.folder() / "DEMO.db").c_str(), &raw, SQLITE_OPEN_READONLY, nullptr),
      SQLITE_OK);
  // The store's functions are registered on this raw handle before sysobjects is prepared. The
  // prepare is asserted to succeed, with SQLite's message printed if it fails.
  helper::RegisterStoreFunctions(raw);
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(
      sqlite3_prepare_v2(raw, "SELECT count(*) FROM sysobjects WHERE name = ? AND xtype = 'P'", -1,
                         &st, nullptr),
      SQLITE_OK)
      << sqlite3_errmsg(raw);
  sqlite3_bind_text(st, 1, "P_ProviderId_Serializable", -1, SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int(st, 0), 1);
  // SQLITE_STMTSTATUS_FULLSCAN_STEP counts the steps taken by full-table scans. A count of 0 means
  // the name and xtype filter found the procedure without walking every catalogue row.
  EXPECT_EQ(sqlite3_stmt_status(st, SQLITE_STMTSTATUS_FULLSCAN_STEP, 0), 0)
      << "the catalogue of tables was scanned";
  // The statement is finalized before the handle closes, because sqlite3_close refuses to close
  // while a statement is still open.
  sqlite3_finalize(st);
  sqlite3_close(raw);
}

TEST_P(TangoDbTest, IdentityZeroOrAlreadyUsedIsRefused) {
  // A counter behind its rows (the demo's stand past them): the identity drawn is a used one.
  Exec("update ov_counters set valor = 0 where tabla = 'GVA14' and columna = ''");
  const std::int64_t used = tg_.ProviderId_Serializable("GVA14");
  EXPECT_EQ(used, 1);
  EXPECT_FALSE(tg_.IdentidadDisponible("GVA14", "ID_GVA14", used));
  EXPECT_FALSE(tg_.IdentidadDisponible("GVA14", "ID_GVA14", 0));
  // An identity counts as free only if it is nonzero and absent from the column; 1000 is beyond
  // every demo row.
  EXPECT_TRUE(tg_.IdentidadDisponible("GVA14", "ID_GVA14", 1000));
  // Names outside plain identifiers never reach the statement; unreadable means not free.
  EXPECT_FALSE(tg_.IdentidadDisponible("GVA14; drop table GVA14", "ID_GVA14", 1000));
  EXPECT_FALSE(tg_.IdentidadDisponible("GVA14", "ID_GVA14]", 1000));
  EXPECT_FALSE(tg_.IdentidadDisponible("NO_EXISTE", "ID", 1000));
  // A counter set past the rows draws a free one.
  Exec("update ov_counters set valor = 4 where tabla = 'GVA14'");
  const std::int64_t next = tg_.ProviderId_Serializable("GVA14");
  EXPECT_EQ(next, 5);
  EXPECT_TRUE(tg_.IdentidadDisponible("GVA14", "ID_GVA14", next));
}

TEST_P(TangoDbTest, VatCategories) {
  const struct {
    const char* l;
    const char* d;
    const char* code;
    int id;
  } cases[] = {{"S", "S", "RI", 2}, {"S", "N", "CF", 1}, {"S", "s", "CF", 1}, {"", "S", "RI", 2},
               {"N", "", "EXE", 1}, {"I", "", "INR", 5}, {"E", "", "EX", 3},  {"M", "", "RS", 4},
               {"C", "", "SNC", 6}, {"X", "S", "CF", 1}, {"SN", "S", "RI", 2}};
  // A "S" in the second letter gives RI only when the first letter is empty, "S" or "SN". The same
  // "S" after "X" gives CF, and a lower-case "s" gives CF too. The other first letters pick their
  // own code whatever follows. Ids come from the demo's CATEGORIA_IVA rows.
  for (const auto& c : cases) {
    EXPECT_EQ(tg_.TipoIVA(c.l, c.d), c.code) << c.l << c.d;
    // EXE is missing from the demo's CATEGORIA_IVA: 1.
    EXPECT_EQ(tg_.GetIDCategoriaIVA(c.l, c.d), c.id) << c.l << c.d;
  }
  // The client's own category decides the code. A client without a category, or a code with no
  // client, falls back to CF rather than failing.
  EXPECT_EQ(tg_.TipoIVACliente("000001"), "RI");
  EXPECT_EQ(tg_.TipoIVACliente("000004"), "RS");
  EXPECT_EQ(tg_.TipoIVACliente("000003"), "CF") << "no category";
  EXPECT_EQ(tg_.TipoIVACliente("999999"), "CF") << "no client";
}

TEST_P(TangoDbTest, UnitsOfAnArticle) {
  // The flag picks one of the article's two unit columns: 3 with true and 1 with false for A001.
  // An unknown article gives 0.
  EXPECT_EQ(tg_.GetIdMedidaArticulo("A001", true), 3);
  EXPECT_EQ(tg_.GetIdMedidaArticulo("A001", false), 1);
  EXPECT_EQ(tg_.GetIdMedidaArticulo("NOEXISTE", true), 0);
  // 0 means the article has no second stock unit; A003 has one (2) and A001 none.
  EXPECT_EQ(tg_.GetIdMedidaStock2("A003"), 2);
  EXPECT_EQ(tg_.GetIdMedidaStock2("A001"), 0);
  EXPECT_EQ(tg_.GetIdMedidaComprasArticulo("A001"), 3) << "the usual purchase unit";
  EXPECT_EQ(tg_.GetIdMedidaComprasArticulo("A002"), 0);
  EXPECT_EQ(tg_.GetIdMedida("KG"), 2);
  // Unit codes match regardless of case and trailing spaces, so "kg " finds KG. An unknown code
  // gives 0.
  EXPECT_EQ(tg_.GetIdMedida("kg "), 2) << "the ERP's collation";
  EXPECT_EQ(tg_.GetIdMedida("LT"), 0);
}

TEST_P(TangoDbTest, ExchangeRateIsOneWhenNoneIsSet) {
  // The demo rate is 1000. A stored 0, or no gva16 row at all, reads as 1, never 0.
  EXPECT_EQ(tg_.GetCotizaActual(), 1000);
  Exec("update gva16 set cotiz = 0");
  EXPECT_EQ(tg_.GetCotizaActual(), 1);
  Exec("delete from gva16");
  EXPECT_EQ(tg_.GetCotizaActual(), 1);
}

TEST_P(TangoDbTest, StockRulesOfAnArticle) {
  // A missing article reads as keeping no stock, the same as a service article like S001.
  EXPECT_TRUE(tg_.LlevaStock("A001"));
  EXPECT_FALSE(tg_.LlevaStock("S001"));
  EXPECT_FALSE(tg_.LlevaStock("NOEXISTE"));
  EXPECT_TRUE(tg_.UsaPartidas("A003"));
  EXPECT_FALSE(tg_.UsaPartidas("A001"));
}

TEST_P(TangoDbTest, NegativeStockOfSalesAndMovements) {
  // A001 in warehouse 01: 10 in, 5 out.
  const struct {
    const char* what;
    const char* deposito;
    const char* articulo;
    double cantidad;
    bool ventas, stock;
  } cases[] = {
      {"within the balance", "01", "A001", 5, false, false},
      {"within 0.01 of it", "01", "A001", 5.005, false, false},
      {"above it", "01", "A001", 6, true, true},
      {"other warehouse's balance", "02", "A001", 4, true, true},
      {"warehouse without movements", "09", "A001", 0.5, true, true},
      {"negative allowed", "01", "A002", 1000, false, false},
      {"keeps no stock", "01", "S001", 1000, false, false},
      {"no such article", "01", "NOEXISTE", 1000, false, false},
  };
  // Each check is true when the quantity exceeds the warehouse balance by more than 0.01. With a
  // balance of 5, 5.005 passes and 6 fails. A warehouse without movements has balance 0, so even
  // 0.5 fails. An article that allows negative stock, keeps no stock or does not exist always
  // passes.
  for (const auto& c : cases) {
    EXPECT_EQ(tg_.StockNegativoVentas(c.deposito, c.articulo, c.cantidad), c.ventas) << c.what;
    EXPECT_EQ(tg_.StockNegativoStock(c.deposito, c.articulo, c.cantidad), c.stock) << c.what;
  }
  // Each check reads its own permission.
  Exec("update sta11 set descarga_negativo_stock = 1 where cod_articu = 'A001'");
  // After descarga_negativo_stock is set on A001, the stock-movement check lets 6 through while
  // the sales check still refuses it.
  EXPECT_TRUE(tg_.StockNegativoVentas("01", "A001", 6));
  EXPECT_FALSE(tg_.StockNegativoStock("01", "A001", 6));
}

TEST_P(TangoDbTest, InstalmentsOfTheDemoConditions) {
  const DateTime fecha = DateTime::FromCivil(2024, 3, 15, 9, 0, 0);
  // Instalments are cut to Decimales_IMP, set by hand here to 2.
  tg_.Decimales_IMP = 2;
  // Condition 2 splits 100 into three instalments of 33.33, 33.33 and 33.34: the last one takes
  // the remainder, so the sum stays exactly 100. The first falls due 30 days after 15 March, on 14
  // April, with the 09:00 time of day dropped.
  auto plan = tg_.GetCuotas(fecha, 2, 100);
  ASSERT_TRUE(plan.ok()) << plan.error();
  ASSERT_EQ(plan->size(), 3u);
  EXPECT_EQ((*plan)[0].Fecha, DateTime::FromCivil(2024, 4, 14));
  EXPECT_DOUBLE_EQ((*plan)[0].Importe, 33.33);
  EXPECT_DOUBLE_EQ((*plan)[2].Importe, 33.34);

  auto halves = tg_.GetCuotas(fecha, 4, 100);
  ASSERT_TRUE(halves.ok()) << halves.error();
  ASSERT_EQ(halves->size(), 3u);
  EXPECT_DOUBLE_EQ((*halves)[1].Importe, 25);

  auto alternatives = tg_.GetCuotas(fecha, 5, 100);
  ASSERT_TRUE(alternatives.ok());
  EXPECT_DOUBLE_EQ((*alternatives)[0].ImporteTotal1, 105);
  EXPECT_DOUBLE_EQ((*alternatives)[0].ImporteTotal2, 95);

  // The cut follows the prices' decimals of the ERP (4 in the demo).
  tg_.Init();
  auto fine = tg_.GetCuotas(fecha, 2, 100);
  ASSERT_TRUE(fine.ok());
  EXPECT_DOUBLE_EQ((*fine)[0].Importe, 33.3333);
}

TEST_P(TangoDbTest, ConditionsWithoutInstalments) {
  const DateTime fecha = DateTime::FromCivil(2024, 3, 15);
  // Condition 1 and the unknown 99 make GetCuotas throw, while condition 7 below comes back as a
  // failed result. Callers must handle both ways of failing.
  for (int cond : {1, 99}) {
    try {
      (void)tg_.GetCuotas(fecha, cond, 100);
      ADD_FAILURE() << "condition " << cond << " gave instalments";
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "tango.GetCuotas: No se generaron cuotas");
    }
  }
  Exec(
      "insert into renglon_condicion_venta (ID_RENGLON_CONDICION_VENTA, COND_VTA, N_RENGLON, "
      "TIPO_VENCIMIENTO, A_VENCER, CANT_CUOTA, CANT_DIAS, DIA_MES, PORC_MONTO) "
      "values (50, 7, 1, 'V', 30, 0, 30, 'D', 100)");
  auto zero = tg_.GetCuotas(fecha, 7, 100);
  EXPECT_FALSE(zero.ok()) << "a line of 0 instalments";
  // NULL columns read as 0 or empty: a line of no instalments, not a failure to read.
  Exec(
      "insert into renglon_condicion_venta (ID_RENGLON_CONDICION_VENTA, COND_VTA, N_RENGLON, "
      "TIPO_VENCIMIENTO, CANT_CUOTA, PORC_MONTO) values (51, 8, 1, 'V', 1, 100)");
  auto nulls = tg_.GetCuotas(fecha, 8, 10);
  ASSERT_TRUE(nulls.ok()) << nulls.error();
  EXPECT_EQ((*nulls)[0].Fecha, fecha);
  EXPECT_DOUBLE_EQ((*nulls)[0].Importe, 10);
}

TEST_P(TangoDbTest, QueryFailureOfTheConditionIsReturned) {
  // Without the table, the query's failure comes back inside the result instead of as an
  // exception.
  Exec("drop table renglon_condicion_venta");
  auto plan = tg_.GetCuotas(DateTime::FromCivil(2024, 3, 15), 2, 100);
  EXPECT_FALSE(plan.ok());
}

// Both ways into the embedded store: native, and through ODBC as SQL Server is reached.
INSTANTIATE_TEST_SUITE_P(Drivers, TangoDbTest,
                         ::testing::Values(test::Driver::Sqlite, test::Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace ov::tango
