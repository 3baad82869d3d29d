// The order writer on the demo store, on both drivers: seller, approval settings, number,
// header, lines, texts, occasional client and the quote lines an order takes; concurrent orders
// of one quote line.
#include <gtest/gtest.h>

#include <set>

#include "tests/tango/escritor_fixture.h"

namespace ov::tango {
namespace {

using helper::DateTime;
using test_escritor::Tienda;

// Quote number shared by the gva08/gva09 rows seeded in SetUp and by DeCotizacion, so every linked
// order line points at those seeded rows.
constexpr const char* kCotizacion = "X0000100000900";

// Starts from the shared LineaVenta line and fixes its two prices; LinesAreNumberedByPosition
// expects them back as precio_bonif 10 and precio_lista 12 in gva03.
RegDetalle LineaPedidos(int renglon, const char* articulo, double cantidad) {
  RegDetalle d = test_escritor::LineaVenta(renglon, articulo, cantidad);
  d.PrecioPan = 10;
  d.PrecioLista = 12;
  return d;
}

void DeCotizacion(RegDetalle& d) {
  d.TalonarioCotiza = 5;
  d.NumeroCotiza = kCotizacion;
  d.RenglonCotiza = 1;
}

// An order of client 000001 to be invoiced with talonario 1; `c` is bound to its connection.
void Pedido(Comprobante& c) {
  // Clear comes first so that the number, lines and codes left by an earlier save in the same test
  // do not carry into the next order; Preparar depends on this when a test saves several orders in
  // a row.
  c.Clear();
  c.TipoComprobante = "PED";
  c.Talonario = 1;
  c.Fecha = DateTime::FromCivil(2024, 6, 10);
  c.CodigoCliente = "000001";
  c.CodigoVendedor = "V1";
  c.CodigoDeposito = "01";
  c.CodigoCondicion = 2;
  c.NumeroLista = 1;
  c.CodigoAsiento = "VTA";
  // 121 is the value HeaderOfAnOrder reads back from total_pedi.
  c.Total = 121;
  c.Detalle = {LineaPedidos(1, "A001", 2)};
}

// Each test runs once per driver, and every instance builds its own Tienda, so rows written by one
// test never reach another.
class PedidosTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  void SetUp() override {
    // A quote whose first line has 5 pending; its second line has nothing left.
    t_.conn->EjecutarSQL("insert into gva08 (TALONARIO, N_COTIZ, ESTADO) values (5, ?, '3')",
                         {kCotizacion});
    t_.conn->EjecutarSQL(
        "insert into gva09 (TALONARIO, N_COTIZ, NRO_RENGL, COD_ARTICU, CANT_TOTAL, CANT_PEND) "
        "values (5, ?, 1, 'A001', 5, 5), (5, ?, 2, 'A002', 4, 0)",
        {kCotizacion, kCotizacion});
    // Runs after the seed inserts, so every test starts with a freshly bound order and the quote
    // already in place.
    Preparar();
  }
  // Binds cmp_ to the store's connection, then refills it as a fresh order; tests call it between
  // saves so each save takes a new number and starts from clean fields.
  void Preparar() {
    t_.Preparar(cmp_);
    Pedido(cmp_);
  }
  // Saves the order under talonario 6 inside EnTransaccion and returns the error text, which is
  // empty on success. `compromete` becomes GrabarPedido's second argument: HeaderOfAnOrder sees
  // comp_stk true with it and false without it. `antes` is handed to EnTransaccion so a test can
  // read the store while the transaction is still open.
  std::string Grabar(bool compromete = false, const std::function<void()>& antes = {}) {
    return t_.EnTransaccion([&] { return cmp_.GrabarPedido(6, compromete); }, antes);
  }
  // Finds the header by talonario 6 and by the number GrabarPedido wrote back into
  // cmp_.NumeroComprobante.
  helper::Campos Cabecera() {
    return t_.conn->RowSQL("select * from gva21 where talon_ped = 6 and nro_pedido = ?",
                           {cmp_.NumeroComprobante});
  }
  // Looks a line up by its stored n_renglon, which follows the line's position in Detalle and not
  // the renglon the caller passed.
  helper::Campos Renglon(int n) {
    return t_.conn->RowSQL("select * from gva03 where nro_pedido = ? and n_renglon = ?",
                           {cmp_.NumeroComprobante, n});
  }
  double Pendiente() {
    return t_.Value("select cant_pend from gva09 where n_cotiz = ? and nro_rengl = 1",
                    {kCotizacion});
  }

  // One store per test, built on this instance's driver.
  Tienda t_{GetParam()};
  Comprobante cmp_;
};

// A refused seller has to fail before the talonario is touched. The callback reads the next number
// inside the transaction and still sees 41, and cmp_ gets no number.
TEST_P(PedidosTest, UnknownSellerIsRefusedBeforeANumberIsTaken) {
  cmp_.CodigoVendedor = "ZZ";
  std::int64_t dentro = 0;
  EXPECT_EQ(Grabar(false, [&] { dentro = t_.Proximo(6); }),
            "TG GrabarPedido: Código Vendedor Inválido\n");
  EXPECT_EQ(dentro, 41) << "no number consumed inside the transaction";
  EXPECT_EQ(cmp_.NumeroComprobante, "");
}

TEST_P(PedidosTest, HeaderOfAnOrder) {
  cmp_.Leyenda5 = "Urgente";
  ASSERT_EQ(Grabar(true), "");
  // Talonario 6 starts at 41 in the demo store, so the first order is X0000100000041 and the next
  // number becomes 42.
  EXPECT_EQ(cmp_.NumeroComprobante, "X0000100000041");
  EXPECT_EQ(t_.Proximo(6), 42);
  const helper::Campos h = Cabecera();
  // The header keeps Pedido's invoicing talonario 1, while the order itself is stored under
  // talonario 6 in talon_ped.
  EXPECT_EQ(h.Get("talonario").AsInteger(), 1) << "the invoice talonario";
  // comp_stk is true because Grabar(true) passes compromete.
  EXPECT_TRUE(h.Get("comp_stk").AsBool());
  EXPECT_EQ(h.AsString("n_remito"), " 000000000000");
  EXPECT_EQ(h.AsString("origen"), "T");
  EXPECT_EQ(h.AsFloat("cotiz"), 1000);
  EXPECT_EQ(h.AsFloat("total_pedi"), 121);
  EXPECT_EQ(h.AsString("leyenda_5"), "Urgente");
  EXPECT_EQ(h.AsString("tipo_asien"), "");
  EXPECT_EQ(h.Get("id_asiento_modelo_gv").AsInteger(), 1);
  EXPECT_EQ(h.Get("id_direccion_entrega").AsInteger(), 1);
  EXPECT_EQ(h.Get("fecha_apru").AsDateTime(), DateTime::FromCivil(1900, 1, 1))
      << "the empty date, not the integer 0";
  EXPECT_EQ(h.Get("fecha_pedi").AsDateTime(), cmp_.Fecha);
  // fecha_ingreso holds the moment of the save, so it differs from the fixed order date of
  // 2024-06-10.
  EXPECT_NE(h.Get("fecha_ingreso").AsDateTime(), cmp_.Fecha) << "now";

  // No accounting model: its code is kept in TIPO_ASIEN.
  Preparar();
  cmp_.CodigoAsiento = "ZZ";
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(Cabecera().AsString("tipo_asien"), "ZZ");
  // Grabar() defaults compromete to false, so this second order gets comp_stk false.
  EXPECT_FALSE(Cabecera().Get("comp_stk").AsBool());
}

// Each case writes aprueba_pe and aprue_cond into every gva16 row, then saves a fresh order. The
// pair decides estado and the three review marks: for example 0/1 gives estado 2 with marks I, and
// 1/0 gives estado 1 with marks A. In the last case the word null is spliced into the SQL, so both
// settings become null, and the order gets estado 2 with marks A.
TEST_P(PedidosTest, ApprovalSettingsGiveStateAndReviewMarks) {
  const struct {
    const char* aprueba_pe;
    const char* aprue_cond;
    const char* estado;
    const char* revision;
  } cases[] = {
      {"0", "1", "2", "I"},
      {"1", "1", "1", "I"},
      {"1", "0", "1", "A"},
      {"null", "null", "2", "A"},
  };
  for (const auto& tc : cases) {
    // The trace names the failing pair, for example "1/0".
    SCOPED_TRACE(std::string(tc.aprueba_pe) + "/" + tc.aprue_cond);
    t_.conn->EjecutarSQL(std::string("update gva16 set aprueba_pe = ") + tc.aprueba_pe +
                         ", aprue_cond = " + tc.aprue_cond);
    // Preparar runs in each case so every save takes a new number and Cabecera reads that order's
    // own row.
    Preparar();
    ASSERT_EQ(Grabar(), "");
    const helper::Campos h = Cabecera();
    EXPECT_EQ(h.AsString("estado"), tc.estado);
    for (const char* col : {"reviso_fac", "reviso_pre", "reviso_stk"}) {
      EXPECT_EQ(h.AsString(col), tc.revision) << col;
    }
  }
}

// The caller's renglon values 1, 4 and 5 are stored as 1, 2 and 3, so the count and the maximum
// are both 3.
TEST_P(PedidosTest, LinesAreNumberedByPosition) {
  cmp_.Detalle = {LineaPedidos(1, "A001", 2), LineaPedidos(4, "A003", 2),
                  LineaPedidos(5, "S001", 1)};
  cmp_.Detalle[1].Equivalencia = 6;
  cmp_.Detalle[1].Cantidad2 = 3;
  cmp_.Detalle[2].DescArticulo = "Flete a domicilio";
  cmp_.Detalle[0].DescArticulo = "Tornillo 8 mm";  // the article's own
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(t_.Value("select count(*) from gva03 where nro_pedido = ?", {cmp_.NumeroComprobante}),
            3);
  EXPECT_EQ(
      t_.Value("select max(n_renglon) from gva03 where nro_pedido = ?", {cmp_.NumeroComprobante}),
      3);

  // 2 units of equivalence 6 order 12 everywhere; the second unit goes to its columns.
  const helper::Campos b = Renglon(2);
  // 2 units times equivalence 6 gives 12 in each of the five quantity columns.
  for (const char* col : {"cant_pedid", "cant_a_des", "cant_a_fac", "cant_pen_d", "cant_pen_f"}) {
    EXPECT_EQ(b.AsFloat(col), 12) << col;
  }
  // Cantidad2 3 is copied unchanged into every second-unit column.
  for (const char* col :
       {"cant_pedid_2", "cant_a_des_2", "cant_a_fac_2", "cant_pen_d_2", "cant_pen_f_2"}) {
    EXPECT_EQ(b.AsFloat(col), 3) << col;
  }
  EXPECT_EQ(b.AsString("unidad_medida_seleccionada"), "P");
  EXPECT_EQ(b.Get("id_medida_stock_2").AsInteger(), 2);
  EXPECT_EQ(b.AsFloat("can_equi_v"), 6);

  const helper::Campos a = Renglon(1);
  EXPECT_EQ(a.AsString("unidad_medida_seleccionada"), "V");
  EXPECT_EQ(a.AsFloat("precio_bonif"), 10);
  EXPECT_EQ(a.AsFloat("precio_lista"), 12);
  EXPECT_EQ(a.AsFloat("pen_rem_fc"), 0);
  EXPECT_EQ(t_.Value("select count(*) from gva03 where n_renglon = 1 and id_medida_stock_2 is "
                     "null and nro_pedido = ?",
                     {cmp_.NumeroComprobante}),
            1);

  // Only a description of its own is written, under the line's position.
  EXPECT_EQ(t_.Value("select count(*) from gva45 where n_comp = ?", {cmp_.NumeroComprobante}), 1);
  const helper::Campos texto =
      t_.conn->RowSQL("select * from gva45 where n_comp = ?", {cmp_.NumeroComprobante});
  EXPECT_EQ(texto.AsString("t_comp"), "PED");
  EXPECT_EQ(texto.Get("talonario").AsInteger(), 6);
  EXPECT_EQ(texto.Get("n_renglon").AsInteger(), 3);
  EXPECT_EQ(texto.AsString("desc"), "Flete a domicilio");
  EXPECT_EQ(texto.AsString("desc_adic"), "");
}

TEST_P(PedidosTest, QuoteLinksTakeOnlyWhatIsPendingAndCloseTheQuote) {
  const struct {
    double cantidad;
    double pendiente;
    double vinculos;
    const char* estado;
  } steps[] = {
      {3, 2, 1, "3"},  // takes 3 of 5
      {6, 2, 1, "3"},  // more than pending: no link, the line unchanged
      {2, 0, 2, "4"},  // the last pending quantity closes the quote
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.cantidad);
    Preparar();
    cmp_.Detalle = {LineaPedidos(1, "A001", s.cantidad)};
    DeCotizacion(cmp_.Detalle[0]);
    // The order is saved even when its link is refused.
    ASSERT_EQ(Grabar(), "");
    EXPECT_EQ(Pendiente(), s.pendiente);
    EXPECT_EQ(t_.Value("select count(*) from GVA37"), s.vinculos);
    EXPECT_EQ(t_.Text("select estado from gva08 where n_cotiz = ?", {kCotizacion}), s.estado);
  }
  const helper::Campos v = t_.conn->RowSQL("select * from GVA37 where cantidad = 3");
  EXPECT_EQ(v.Get("talon_ped").AsInteger(), 6);
  EXPECT_EQ(v.AsString("nro_pedido"), "X0000100000041");
  EXPECT_EQ(v.Get("n_reng_ped").AsInteger(), 1);
  EXPECT_EQ(v.Get("talon_cot").AsInteger(), 5);
  EXPECT_EQ(v.AsString("n_cotiz"), kCotizacion);
  EXPECT_EQ(v.Get("n_reng_cot").AsInteger(), 1);
}

// Client 000000 with a RazonSocial is stored as an occasional client, with a GVA38 row keyed by
// PED, talonario 6 and the order number.
TEST_P(PedidosTest, OccasionalClientAndUsedNumber) {
  cmp_.CodigoCliente = "000000";
  cmp_.RazonSocial = "Ocasional";
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(t_.Value("select count(*) from GVA38 where t_comp = 'PED' and talonario = 6 and "
                     "n_comp = 'X0000100000041'"),
            1);
  // An order already stored under the next number.
  t_.conn->EjecutarSQL("insert into gva21 (TALON_PED, NRO_PEDIDO) values (6, 'X0000100000042')");
  Preparar();
  // The first order took 41, so the next save would take 42, which is already in gva21, and the
  // save is refused.
  EXPECT_EQ(Grabar(),
            "TG GrabarPedido: Número de Pedido Inválido. Ya existe. Talonario:6 - Nro: "
            "X0000100000042\n");
  // The refusal leaves the next number at 42.
  EXPECT_EQ(t_.Proximo(6), 42);
}

// Instances are named after their driver.
INSTANTIATE_TEST_SUITE_P(Drivers, PedidosTest,
                         ::testing::Values(test::Driver::Sqlite, test::Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });

// Orders taking 1 to 3 units from one quote line with 20 pending: every link is backed by the
// same drop of the pending quantity, which never goes below 0; an order whose last insert
// fails leaves nothing, and the next order takes its number.
TEST(PedidosConcurrentes, ShareOneQuoteLineWithoutOverdrawingIt) {
  Tienda t;
  t.conn->EjecutarSQL("insert into gva08 (TALONARIO, N_COTIZ, ESTADO) values (5, ?, '3')",
                      {kCotizacion});
  t.conn->EjecutarSQL(
      "insert into gva09 (TALONARIO, N_COTIZ, NRO_RENGL, COD_ARTICU, CANT_TOTAL, CANT_PEND) "
      "values (5, ?, 1, 'A001', 20, 20)",
      {kCotizacion});
  // The trigger aborts the insert of any gva03 line whose order header has LEYENDA_1 'ABORTA', so
  // those orders fail after their header has been written. The checks below show that nothing of
  // them stays.
  t.conn->EjecutarSQL(
      "CREATE TRIGGER test_aborta AFTER INSERT ON GVA03 WHEN (select LEYENDA_1 from GVA21 where "
      "TALON_PED = NEW.TALON_PED and NRO_PEDIDO = NEW.NRO_PEDIDO) = 'ABORTA' BEGIN SELECT "
      "RAISE(ABORT, 'abortado por la prueba'); END");
  // Lines already in gva03 before the run, so the final count measures only new lines.
  const double lineas = t.Value("select count(*) from gva03");
  constexpr int kHilos = 32;
  const auto corridas = test_escritor::EnParalelo(
      t.db, kHilos,
      [&](Comprobante& c, int i) {
        Pedido(c);
        // Across i = 0..31, i % 7 == 6 holds for 6, 13, 20 and 27, so 4 orders abort, which equals
        // kHilos / 7.
        c.Leyenda1 = i % 7 == 6 ? "ABORTA" : "";
        // Quantities cycle through 1, 2 and 3. The orders that do not abort still ask for 45 units
        // in all, far more than 20, so some links must be refused.
        c.Detalle = {LineaPedidos(1, "A001", 1 + i % 3)};
        DeCotizacion(c.Detalle[0]);
        return c.GrabarPedido(6, false);
      },
      [](const Comprobante& c) { return c.NumeroComprobante; });
  std::set<std::string> numeros;
  for (const auto& r : corridas) {
    // Only successful runs are counted; the set also shows that no two runs share a number.
    if (r.ok) numeros.insert(r.numero);
  }
  const int grabados = static_cast<int>(numeros.size());
  // 32 - 4 = 28 orders saved.
  EXPECT_EQ(grabados, kHilos - kHilos / 7);
  // Numbers start at 41, so 28 saved orders end at 40 + 28 = 68 with no gap; aborted orders leave
  // no number behind.
  EXPECT_EQ(*numeros.rbegin(), Comprobante::SetNComp("X", 1, 40 + grabados)) << "none skipped";
  EXPECT_EQ(t.Proximo(6), 41 + grabados);
  const double pendiente = t.Value("select cant_pend from gva09 where n_cotiz = ?", {kCotizacion});
  EXPECT_GE(pendiente, 0);
  // The link quantities add up to exactly what left the pending quantity.
  EXPECT_EQ(t.Value("select isnull(sum(cantidad), 0) from GVA37"), 20 - pendiente);
  // No header of an aborted order remains.
  EXPECT_EQ(t.Value("select count(*) from gva21 where leyenda_1 = 'ABORTA'"), 0);
  // Each saved order adds exactly one line.
  EXPECT_EQ(t.Value("select count(*) from gva03") - lineas, grabados);
}

}  // namespace
}  // namespace ov::tango
