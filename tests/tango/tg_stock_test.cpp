// The stock movement writer on the demo store, on both drivers: numbering per class, quantities,
// directions, balances, batches, serial numbers, and concurrent movements.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <set>
#include <thread>

#include "helper/sql/sqlite_ext.h"
#include "helper/sql/store_builder.h"
#include "helper/sql/translate.h"
#include "service/tango/comprobante.h"
#include "service/tango/tg_comun.h"
#include "tests/support/fixtures.h"

namespace ov::tango {
namespace {

using helper::DateTime;

// Exercises the stock movement writer GrabarStock on a fresh demo store per test, once per driver
// through the parameterized fixture. Each test fills a Comprobante with lines from LineaStock,
// whose stock quantity defaults to the quantity with equivalence 1. It posts the record in its own
// transaction through Grabar, then reads the header, line, balance, batch and serial tables back
// with plain queries. The concurrency tests open one connection per thread on the same store and
// check numbers and balances once every thread has joined. The last test runs the translated
// highest-number query on a raw SQLite handle to check that it reads one index entry.
RegDetalle LineaStock(int renglon, const char* articulo, double cantidad, const char* tipo_mov = "",
                      const char* deposito = "") {
  RegDetalle d;
  d.Renglon = renglon;
  d.CodigoArticulo = articulo;
  d.Cantidad = cantidad;
  d.CantidadStock = cantidad;
  d.Equivalencia = 1;
  d.TipoMovimiento = tipo_mov;
  d.CodigoDeposito = deposito;
  return d;
}

// Fixture holding one demo store of the test's driver, its connection and the record; db_ is
// declared first, so the store exists before SetUp opens it and outlives the connection and record
// on destruction.
class StockTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  void SetUp() override {
    conn_ = db_.Open();
    // Reset is static so the concurrency tests can prepare a record on their own per-thread
    // connection in exactly the same way.
    Reset(cmp_, *conn_);
  }
  static void Reset(Comprobante& c, helper::ConnSQL& conn) {
    // Init receives the connection before Clear resets the fields; every test then starts from a
    // VS movement for client 000001 from warehouse 01 on a fixed date.
    c.Init("SUPERVISOR", "", conn);
    c.Clear();
    c.TipoComprobanteStock = "VS";
    c.TipoComprobante = "";
    c.Fecha = DateTime::FromCivil(2024, 6, 10);
    c.CodigoCliente = "000001";
    c.CodigoDeposito = "01";
    c.NumeroLista = 1;
  }
  // Writes the record's movement in a transaction of its own; the failure's text, if any.
  std::string Grabar(const std::string& estado = "") {
    // A failed begin is reported as text rather than thrown, so the test's assertion shows it.
    if (!conn_->BeginTrans()) return "no transaction";
    try {
      // Any exception rolls back first, so a refused post leaves nothing for the test's later
      // queries, and its text becomes the result the tests compare.
      cmp_.GrabarStock(estado);
    } catch (const std::exception& e) {
      (void)conn_->Rollback();
      return e.what();
    }
    // Empty means committed; a refused commit reads as "commit".
    return conn_->Commit().ok() ? "" : "commit";
  }
  double Saldo(const char* articulo, const char* deposito) {
    // MaxCodigo gives the query's single value as a number, with the article and warehouse bound
    // in that order.
    return conn_->MaxCodigo("select CANT_STOCK from STA19 where COD_ARTICU = ? and COD_DEPOSI = ?",
                            {articulo, deposito});
  }
  // Reuses MaxCodigo for any single-value query, whether a count or a column.
  double Count(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    return conn_->MaxCodigo(sql, args);
  }

  test::DemoDb db_{GetParam()};
  std::unique_ptr<helper::ConnSQL> conn_;
  Comprobante cmp_;
};

TEST_P(StockTest, NumbersPerClassStartingAtOne) {
  cmp_.TipoComprobanteStock = "TI";
  cmp_.Detalle = {LineaStock(1, "A002", 1, "E")};
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(cmp_.NumeroComprobanteStock, "00000001") << "an empty class starts at 1";
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(cmp_.NumeroComprobanteStock, "00000002");
  // Plants a VS number above anything the class holds, so the next VS post must continue from 41.
  conn_->EjecutarSQL("insert into STA14 (TCOMP_IN_S, NCOMP_IN_S) values ('VS', '00000041')");
  cmp_.TipoComprobanteStock = "VS";
  cmp_.NumeroComprobanteStock = "99999999";  // replaced
  ASSERT_EQ(Grabar(), "");
  // The preset 99999999 is overwritten by the highest number plus one: 41 + 1 = 42.
  EXPECT_EQ(cmp_.NumeroComprobanteStock, "00000042");
  // The demo store's three VE headers stay at three after the TI and VS posts.
  EXPECT_EQ(Count("select count(*) from STA14 where TCOMP_IN_S = 'VE'"), 3) << "other classes";
}

TEST_P(StockTest, HeaderColumns) {
  cmp_.Usuario = "JUAN";
  cmp_.Talonario = 7;
  cmp_.TipoComprobante = "REM";
  cmp_.NumeroComprobante = "R0000100000012";
  cmp_.NumeroRemito = "R0000100000012";
  cmp_.Leyenda3 = "tercera";
  cmp_.Detalle = {LineaStock(1, "A001", 2)};
  // The state passed to GrabarStock lands in ESTADO_MOV; the number starts at 00000001 because the
  // demo store holds no VS header.
  ASSERT_EQ(Grabar("P"), "");
  const helper::Campos h = conn_->RowSQL("select * from STA14 where TCOMP_IN_S = 'VS'");
  EXPECT_EQ(h.AsString("ncomp_in_s"), "00000001");
  EXPECT_EQ(h.AsString("estado_mov"), "P");
  // The record sets neither the exchange rate nor the delivery address id, so both come from the
  // store's data for client 000001.
  EXPECT_EQ(h.Get("cotiz").AsFloat(), 1000);
  EXPECT_EQ(h.Get("id_direccion_entrega").AsInteger(), 1);
  EXPECT_EQ(h.AsString("usuario_ingreso"), "JUAN");
  EXPECT_EQ(h.AsString("leyenda3"), "tercera");
  EXPECT_EQ(h.AsString("motivo_rem"), "V");
  EXPECT_EQ(h.Get("fecha_ingreso").AsDateTime(), cmp_.Fecha);
  // Only the length of the time of day is checked, since its value depends on the clock at
  // posting.
  EXPECT_EQ(h.AsString("hora_comp").size(), 6u);

  // A client without a delivery address leaves the column out; no exchange rate reads as 1.
  conn_->EjecutarSQL("delete from gva16");
  // Second VS post in this test, hence number 00000002 in the query below.
  cmp_.CodigoCliente = "000002";
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(Count("select count(*) from STA14 where TCOMP_IN_S = 'VS' and NCOMP_IN_S = "
                  "'00000002' and ID_DIRECCION_ENTREGA is null and COTIZ = 1"),
            1);
}

TEST_P(StockTest, QuantitiesDirectionsAndPendingByState) {
  // Each case line is 3 units with equivalence 12 and a second quantity of 4; cantidad_stock 0
  // makes the writer derive the stock quantity, and any other value is taken as given.
  const auto linea = [](double cantidad_stock, double equivalencia2, const char* articulo) {
    RegDetalle d = LineaStock(1, articulo, 3);
    d.CantidadStock = cantidad_stock;
    d.Equivalencia = 12;
    d.EquivalenciaStock2 = equivalencia2;
    d.Cantidad2 = 4;
    return d;
  };
  // Expected quantity 36 is 3 x 12; for A003, which has a second unit, 3 x 12 x 0.5 = 18; a given
  // 5 is used as is. With no direction on the line, VS exits and CC enters, and a lower-case "e"
  // is stored as written yet counts as an exit. Pending equals the quantity only in state P.
  const struct {
    const char* name;
    RegDetalle linea;
    const char* clase;
    const char* estado;
    double cantidad;
    const char* tipo_mov;
    double pend;
    double saldo_a003;  // balance of A003 in 01 after the movement (starts at none)
  } cases[] = {
      {"3 x 12", linea(0, 0.5, "A001"), "VS", "F", 36, "S", 0, 0},
      {"3 x 12 x 0.5 with a second unit", linea(0, 0.5, "A003"), "VS", "", 18, "S", 0, -18},
      {"stock quantity given", linea(5, 0.5, "A003"), "VS", "P", 5, "S", 5, -23},
      {"credit note enters", linea(5, 0, "A003"), "CC", "F", 5, "E", 0, -18},
      {"lower-case e is an exit",
       [&] {
         RegDetalle d = linea(5, 0, "A003");
         d.TipoMovimiento = "e";
         return d;
       }(),
       "CC", "F", 5, "e", 0, -23},
  };
  // Cases run in order on one store, so each A003 balance carries the earlier ones: -18, then -18
  // - 5 = -23, the credit note's entry back to -18, and the lower-case exit down to -23.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cmp_.TipoComprobanteStock = c.clase;
    cmp_.Detalle = {c.linea};
    // Every case posts a new movement of its class, so its line is found by the number just
    // assigned.
    ASSERT_EQ(Grabar(c.estado), "");
    const helper::Campos l =
        conn_->RowSQL("select * from STA20 where TCOMP_IN_S = ? and NCOMP_IN_S = ?",
                      {c.clase, cmp_.NumeroComprobanteStock});
    EXPECT_DOUBLE_EQ(l.Get("cantidad").AsFloat(), c.cantidad);
    EXPECT_EQ(l.AsString("tipo_mov"), c.tipo_mov);
    EXPECT_DOUBLE_EQ(l.Get("cant_pend").AsFloat(), c.pend);
    const bool dos = std::string(c.linea.CodigoArticulo) == "A003";
    // Only A003 carries a second unit, with measure id 2; its second pending quantity is the
    // line's Cantidad2.
    EXPECT_EQ(l.Get("id_medida_stock_2").AsInteger(), dos ? 2 : 0);
    EXPECT_EQ(l.Get("cant_pend_2").AsFloat(), dos ? 4 : 0) << "in every state";
    EXPECT_DOUBLE_EQ(Saldo("A003", "01"), c.saldo_a003);
  }
  // A001 starts at 5 in warehouse 01, and its one case took 36 out.
  EXPECT_DOUBLE_EQ(Saldo("A001", "01"), 5 - 36);
  // Each A003 case moves the second quantity of 4: -4 - 4 + 4 - 4 = -8.
  EXPECT_EQ(conn_->MaxCodigo("select CANT_STOCK_2 from STA19 where COD_ARTICU = 'A003'"), -8);
}

TEST_P(StockTest, TransferNoStockArticleAndMissingBalanceRow) {
  cmp_.TipoComprobanteStock = "TI";
  // The entry names 01 as its origin warehouse; the origin is only stored on the line and moves no
  // stock there.
  RegDetalle entra = LineaStock(1, "A002", 2, "E", "02");
  entra.CodigoDepositoOrigen = "01";
  RegDetalle sale = LineaStock(2, "A002", 5, "S", "03");
  // S001 keeps no balance, and its line gives no direction, so under TI it leaves; its serial
  // matches it by line number 3.
  cmp_.Detalle = {entra, sale, LineaStock(3, "S001", 1, "", "02")};
  cmp_.Series = {{3, "S001", "", "SER-1"}};
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(Count("select count(*) from STA20 where TCOMP_IN_S = 'TI'"), 3);
  EXPECT_EQ(conn_->GetDescripcion(
                "select DEPOSI_DDE from STA20 where TCOMP_IN_S = 'TI' and N_RENGL_S = 1", "?"),
            "01");
  EXPECT_EQ(Count("select count(*) from STA20 where TCOMP_IN_S = 'TI' and COD_DEPOSI = '01'"), 0)
      << "no row for the origin warehouse";
  EXPECT_DOUBLE_EQ(Saldo("A002", "02"), 2);
  // Warehouse 02 ends at the 2 entered.
  EXPECT_DOUBLE_EQ(Saldo("A002", "03"), -5) << "an exit without a row inserts it negative";
  EXPECT_DOUBLE_EQ(Saldo("A002", "01"), 1) << "untouched";
  // S001 gets no balance row at all, one STA07 row for its serial, and no STA06 row because the
  // movement is an exit.
  EXPECT_EQ(Count("select count(*) from STA19 where COD_ARTICU = 'S001'"), 0);
  EXPECT_EQ(Count("select count(*) from STA07 where COD_ARTICU = 'S001'"), 1);
  EXPECT_EQ(Count("select count(*) from STA06 where COD_ARTICU = 'S001'"), 0) << "an exit";
}

TEST_P(StockTest, BatchesAndSerialNumbers) {
  // Batch L-OTRO already exists, so the post must reuse it rather than add a second row.
  conn_->EjecutarSQL("insert into STA08 (N_PARTIDA, COMENTARIO) values ('L-OTRO', 'de A001')");
  cmp_.TipoComprobanteStock = "VE";
  cmp_.Detalle = {LineaStock(1, "A003", 10, "E"), LineaStock(2, "A001", 1, "E")};
  RegPartida nueva{1, "A003", 6, 1, "L-1", "D1", "AR", "BA", {}, "nuevo"};
  RegPartida compartida{1, "A003", 4, 0, "L-OTRO"};
  RegPartida ajena{2, "A001", 1, 0, "L-A001"};  // A001 keeps no batches
  // No detail line has number 5, so this batch is ignored.
  RegPartida otra_linea{5, "A003", 1, 0, "L-X"};
  cmp_.Partidas = {nueva, compartida, ajena, otra_linea};
  cmp_.Series = {{1, "A003", "L-1", "S-1"}, {1, "A003", "L-1", "S-2"}};
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(Count("select count(*) from STA08"), 2) << "L-1 added, L-OTRO kept";
  // Neither L-A001 nor L-X reaches STA08, STA09 or STA10; only the two A003 batches do, with 6 and
  // 4 units.
  EXPECT_EQ(Count("select count(*) from STA09"), 2);
  EXPECT_EQ(Count("select CANTIDAD from STA10 where N_PARTIDA = 'L-1'"), 6);
  EXPECT_EQ(Count("select CANTIDAD from STA10 where N_PARTIDA = 'L-OTRO'"), 4);
  EXPECT_EQ(Count("select count(*) from STA06"), 2);

  // The exit of one serial and part of a batch.
  cmp_.TipoComprobanteStock = "VS";
  cmp_.Detalle = {LineaStock(1, "A003", 2, "S")};
  // Two units out of L-1 leave 6 - 2 = 4, updating the existing row, so STA10 still has two rows.
  cmp_.Partidas = {{1, "A003", 2, 0, "L-1"}};
  cmp_.Series = {{1, "A003", "L-1", "S-1"}};
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(Count("select CANTIDAD from STA10 where N_PARTIDA = 'L-1'"), 4);
  EXPECT_EQ(Count("select count(*) from STA10"), 2);
  // The exiting serial is removed from STA06, while its sibling stays.
  EXPECT_EQ(Count("select count(*) from STA06 where N_SERIE = 'S-1'"), 0);
  EXPECT_EQ(Count("select count(*) from STA06 where N_SERIE = 'S-2'"), 1);
  // 10 entered and 2 left, giving 8, so A003 had no stock in 01 before this test.
  EXPECT_DOUBLE_EQ(Saldo("A003", "01"), 8);
}

// Each thread opens its own connection and record and posts to AJ, a class with no movements, so
// numbering must serialize across connections: the 32 numbers must be exactly 00000001 to
// 00000032, with no gap and no repeat.
TEST_P(StockTest, ConcurrentMovementsOfANewClassGetConsecutiveNumbers) {
  constexpr int kMovements = 32;
  std::vector<std::string> numbers(kMovements);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kMovements; ++i) {
    threads.emplace_back([&, i] {
      try {
        auto conn = db_.Open();
        Comprobante c;
        Reset(c, *conn);
        c.TipoComprobanteStock = "AJ";
        c.Detalle = {LineaStock(1, "A002", 1, "E")};
        // return void(++failures) counts the failure and leaves the lambda in one statement.
        if (!conn->BeginTrans()) return void(++failures);
        c.GrabarStock("");
        if (!conn->Commit().ok()) return void(++failures);
        // Each thread writes only its own slot, so the vector needs no lock; a failed thread
        // leaves its slot empty, which the set comparison rejects.
        numbers[i] = c.NumeroComprobanteStock;
      } catch (const std::exception&) {
        ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  std::set<std::string> expected;
  for (int n = 1; n <= kMovements; ++n) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%08d", n);
    expected.insert(buf);
  }
  EXPECT_EQ(std::set<std::string>(numbers.begin(), numbers.end()), expected);
  // Every post adds one A002 to warehouse 01 on top of its starting stock of 1.
  EXPECT_DOUBLE_EQ(Saldo("A002", "01"), 1 + kMovements);
}

TEST_P(StockTest, ConcurrentMovementsOfTwoClassesLoseNoBalanceChange) {
  constexpr int kMovements = 32;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  // The expectation is built on the main thread before any thread starts. Even i enter i + 1 and
  // odd i take 1 out, so the 32 movements add 1 + 3 + ... + 31 = 256 and remove 16, a net 240.
  double expected = Saldo("A001", "01");
  for (int i = 0; i < kMovements; ++i) {
    const bool entra = i % 2 == 0;
    expected += entra ? (i + 1) : -1.0;
    // VE and VS number separately, so posts of both classes run side by side while all update the
    // same A001 balance; a lost update would leave the final balance off.
    threads.emplace_back([&, i, entra] {
      try {
        auto conn = db_.Open();
        Comprobante c;
        Reset(c, *conn);
        c.TipoComprobanteStock = entra ? "VE" : "VS";
        c.Detalle = {LineaStock(1, "A001", entra ? i + 1 : 1, entra ? "E" : "S")};
        if (!conn->BeginTrans()) return void(++failures);
        c.GrabarStock("");
        if (!conn->Commit().ok()) ++failures;
      } catch (const std::exception&) {
        ++failures;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  EXPECT_DOUBLE_EQ(Saldo("A001", "01"), expected);
}

TEST_P(StockTest, AFailedLastInsertLeavesNoRowAndNoBalanceChange) {
  // A movement marked by its serial number fails at its last insert.
  ASSERT_TRUE(helper::RunScript(db_.folder() / "DEMO.db",
                                "CREATE TRIGGER sta06_falla BEFORE INSERT ON STA06 "
                                "WHEN NEW.N_SERIE = 'FALLA' BEGIN "
                                "SELECT RAISE(ABORT, 'serie rechazada'); END;")
                  .ok());
  // Taken after the trigger is in place and before the post, for comparison once the post fails.
  const double antes = Saldo("A003", "01");
  cmp_.TipoComprobanteStock = "VE";
  cmp_.Detalle = {LineaStock(1, "A001", 3, "E"), LineaStock(2, "A003", 2, "E")};
  cmp_.Partidas = {{2, "A003", 2, 0, "L-9"}};
  // The serial FALLA meets the trigger's condition, so its STA06 insert aborts with the trigger's
  // message.
  cmp_.Series = {{2, "A003", "L-9", "FALLA"}};
  // Grabar rolls back and returns the exception text, which carries the trigger's message.
  EXPECT_NE(Grabar().find("serie rechazada"), std::string::npos);
  // Nothing of the post survives the rollback: the three demo VE headers and lines stay, the batch
  // and serial tables stay empty, and A001 stays at 5.
  EXPECT_EQ(Count("select count(*) from STA14 where TCOMP_IN_S = 'VE'"), 3);
  EXPECT_EQ(Count("select count(*) from STA20 where TCOMP_IN_S = 'VE'"), 3);
  EXPECT_EQ(Count("select count(*) from STA07"), 0);
  EXPECT_EQ(Count("select count(*) from STA08"), 0);
  EXPECT_EQ(Count("select count(*) from STA10"), 0);
  EXPECT_DOUBLE_EQ(Saldo("A001", "01"), 5);
  EXPECT_DOUBLE_EQ(Saldo("A003", "01"), antes);
}

// Every post of a class reads its highest number inside the write turn: read through all the
// class's movements, that read grows with the file and every other poster waits for it.
TEST(StockNumbers, HighestNumberOfAClassIsReadFromOneIndexEntry) {
  // A default demo store, opened here through the raw SQLite API rather than a driver connection.
  test::DemoDb db;
  sqlite3* raw = nullptr;
  ASSERT_EQ(sqlite3_open((db.folder() / "DEMO.db").c_str(), &raw), SQLITE_OK);
  std::unique_ptr<sqlite3, decltype(&sqlite3_close)> guard(raw, sqlite3_close);
  // The store's SQL functions are registered on this raw handle before the translated query is
  // prepared.
  helper::RegisterStoreFunctions(raw);
  // Adds 3000 ZZ numbers, a short '999' that sorts above '00003000' as text but is smaller as a
  // number, and a higher number in class ZY, so 3000 comes back only if numbers compare
  // numerically and within the class.
  ASSERT_EQ(sqlite3_exec(raw,
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE "
                         "i < 3000) INSERT INTO STA14 (TCOMP_IN_S, NCOMP_IN_S) SELECT 'ZZ', "
                         "printf('%08d', i) FROM n; INSERT INTO STA14 (TCOMP_IN_S, NCOMP_IN_S) "
                         "VALUES ('ZZ', '999'), ('ZY', '00009000')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK)
      << sqlite3_errmsg(raw);
  // kUltimoNumeroStock is translated for SQLite with the test company.
  auto sql = helper::TranslateToSqlite(kUltimoNumeroStock, test::kCompany);
  ASSERT_TRUE(sql.ok()) << sql.error();
  sqlite3_stmt* st = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(raw, sql->c_str(), -1, &st, nullptr), SQLITE_OK)
      << sqlite3_errmsg(raw);
  std::unique_ptr<sqlite3_stmt, decltype(&sqlite3_finalize)> stmt(st, sqlite3_finalize);
  // Binds the class as the query's only parameter; SQLITE_STATIC holds because the literal
  // outlives the statement.
  sqlite3_bind_text(st, 1, "ZZ", -1, SQLITE_STATIC);
  ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(st, 0), 3000) << "numbers compare as numbers, by class";
  // Fewer than 100 virtual-machine steps over 3000 rows of the class means the plan reached one
  // index entry instead of scanning.
  EXPECT_LT(sqlite3_stmt_status(st, SQLITE_STMTSTATUS_VM_STEP, 0), 100)
      << "the class's movements were read one by one";
}

// Runs every StockTest once per driver, naming each instance after its driver.
INSTANTIATE_TEST_SUITE_P(Drivers, StockTest,
                         ::testing::Values(test::Driver::Sqlite, test::Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace ov::tango
