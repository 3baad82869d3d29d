// The delivery-note writer on the demo store, on both drivers: number and forms, the stock
// movement, the order lines it delivers and closes, texts and the occasional client;
// concurrent notes of one order line.
#include <gtest/gtest.h>

#include <set>

#include "tests/tango/escritor_fixture.h"

namespace ov::tango {
namespace {

using helper::DateTime;
using test_escritor::LineaVenta;
using test_escritor::Tienda;

// The order SetUp inserts with 10 to deliver; DePedido links to it by default.
constexpr const char* kPedido = "X0000100000030";

void DePedido(RegDetalle& d, const char* pedido = kPedido) {
  d.TalonarioPedido = 6;
  d.NumeroPedido = pedido;
  d.RenglonPedido = 1;
  d.FechaPedido = helper::JsonOVDate(DateTime::FromCivil(2024, 6, 1));
}

// A delivery note of talonario 7 for client 000001; `c` is bound to its connection.
void Remito(Comprobante& c) {
  // Clear comes first so fields from an earlier save do not carry into the next note.
  c.Clear();
  c.TipoComprobante = "REM";
  c.Talonario = 7;
  c.Fecha = DateTime::FromCivil(2024, 6, 10);
  c.CodigoCliente = "000001";
  c.CodigoDeposito = "01";
  c.NumeroLista = 1;
  // One unit of A002 with no order link unless DePedido is applied afterwards.
  c.Detalle = {LineaVenta(1, "A002", 1)};
}

// An order of talonario 6 whose one line has `a_des` to deliver and `a_fac` to invoice.
void InsertarPedido(helper::ConnSQL& conn, const char* pedido, double a_des, double a_fac,
                    double pen_rem_fc) {
  // Headers start with estado 2; the tests expect an order to keep it while anything remains and
  // to move to 3 once the order is closed.
  conn.EjecutarSQL("insert into gva21 (TALON_PED, NRO_PEDIDO, ESTADO) values (6, ?, '2')",
                   {pedido});
  // a_des fills cant_pedid, cant_a_des and cant_pen_d; a_fac fills both invoice columns;
  // pen_fac_re starts at 0.
  conn.EjecutarSQL(
      "insert into gva03 (TALON_PED, NRO_PEDIDO, N_RENGLON, COD_ARTICU, CANT_PEDID, CANT_A_DES, "
      "CANT_PEN_D, CANT_A_FAC, CANT_PEN_F, PEN_REM_FC, PEN_FAC_RE) values (6, ?, 1, 'A002', ?, ?, "
      "?, ?, ?, ?, 0)",
      {pedido, a_des, a_des, a_des, a_fac, a_fac, pen_rem_fc});
}

class RemitosTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  void SetUp() override {
    // 10 to deliver, nothing to invoice, and pen_rem_fc 3.
    InsertarPedido(*t_.conn, kPedido, 10, 0, 3);
    Preparar();
  }
  void Preparar() {
    t_.Preparar(cmp_);
    Remito(cmp_);
  }
  std::string Grabar() {
    // Saves with state "P", which comes back as estado_mov P in STA14.
    return t_.EnTransaccion([&] { return cmp_.GrabarRemito("P"); });
  }
  helper::Campos LineaPedido(const char* pedido = kPedido) {
    return t_.conn->RowSQL("select * from gva03 where nro_pedido = ?", {pedido});
  }
  std::string Estado(const char* pedido = kPedido) {
    return t_.Text("select estado from gva21 where nro_pedido = ?", {pedido});
  }

  Tienda t_{GetParam()};
  Comprobante cmp_;
};

// Talonario 7 starts at 12 with letter R. The stock movement is numbered apart, as type RE,
// starting at 00000001.
TEST_P(RemitosTest, ANoteIsAStockMovementOfItsNumber) {
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(cmp_.NumeroComprobante, "R0000100000012");
  EXPECT_EQ(cmp_.NumeroRemito, "R0000100000012");
  EXPECT_EQ(cmp_.TipoComprobanteStock, "RE");
  EXPECT_EQ(cmp_.NumeroComprobanteStock, "00000001");
  EXPECT_EQ(t_.Proximo(7), 13);
  const helper::Campos h =
      t_.conn->RowSQL("select * from STA14 where tcomp_in_s = 'RE' and ncomp_in_s = '00000001'");
  EXPECT_EQ(h.AsString("t_comp"), "REM");
  EXPECT_EQ(h.AsString("n_comp"), "R0000100000012");
  EXPECT_EQ(h.AsString("n_remito"), "R0000100000012");
  EXPECT_EQ(h.AsString("estado_mov"), "P");
  // The stock line's pending quantity equals the line's 1 unit.
  EXPECT_EQ(t_.Value("select cant_pend from STA20 where tcomp_in_s = 'RE'"), 1);
  EXPECT_EQ(t_.Value("select count(*) from GVA106"), 0) << "a line without an order";
  // No line has a description of its own, so no texts are written.
  EXPECT_EQ(t_.Value("select count(*) from gva45"), 0);
  // Client 000001 is not occasional, so no GVA38 row is written.
  EXPECT_EQ(t_.Value("select count(*) from GVA38"), 0);
}

// Delivering 4 of 10 leaves 6. pen_rem_fc's 3 covers 3 of those 4, and the remaining 1 goes to
// pen_fac_re, with one link. 12 is more than the 6 left, so the note is stored but the order line
// is unchanged and no link is made. The last 6 bring cant_a_des to 0 and pen_fac_re to 1 + 6 = 7,
// add a second link, and close the order with estado 3.
TEST_P(RemitosTest, OrderLinesMoveTowardsDeliveredAndTheOrderCloses) {
  const struct {
    double cantidad;
    double a_des, pen_d, pen_rem_fc, pen_fac_re;
    double vinculos;
    const char* estado;
  } steps[] = {
      {4, 6, 6, 0, 1, 1, "2"},   // pen_rem_fc covers 3 of 4, the rest goes to pen_fac_re
      {12, 6, 6, 0, 1, 1, "2"},  // more than left: the order line unchanged, no link
      {6, 0, 0, 0, 7, 2, "3"},   // the last quantity closes the order
  };
  std::set<std::string> notas;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.cantidad);
    Preparar();
    cmp_.Detalle = {LineaVenta(1, "A002", s.cantidad)};
    DePedido(cmp_.Detalle[0]);
    ASSERT_EQ(Grabar(), "") << "the note is stored either way";
    notas.insert(cmp_.NumeroComprobante);
    const helper::Campos l = LineaPedido();
    EXPECT_EQ(l.AsFloat("cant_a_des"), s.a_des);
    EXPECT_EQ(l.AsFloat("cant_pen_d"), s.pen_d);
    EXPECT_EQ(l.AsFloat("pen_rem_fc"), s.pen_rem_fc);
    EXPECT_EQ(l.AsFloat("pen_fac_re"), s.pen_fac_re);
    EXPECT_EQ(t_.Value("select count(*) from GVA106"), s.vinculos);
    EXPECT_EQ(Estado(), s.estado);
  }
  EXPECT_EQ(notas.size(), 3u);
  const helper::Campos v = t_.conn->RowSQL("select * from GVA106 where cant_rem = 4");
  EXPECT_EQ(v.AsString("tcomp_in_s"), "RE");
  EXPECT_EQ(v.AsString("ncomp_in_s"), "00000001");
  EXPECT_EQ(v.Get("n_rengl_s").AsInteger(), 1);
  EXPECT_EQ(v.Get("talon_ped").AsInteger(), 6);
  EXPECT_EQ(v.AsString("nro_pedido"), kPedido);
  EXPECT_EQ(v.Get("fecha_ped").AsDateTime(), DateTime::FromCivil(2024, 6, 1));
  EXPECT_EQ(v.Get("fecha_rem").AsDateTime(), DateTime::FromCivil(2024, 6, 10));
}

// Delivering all 5 brings cant_a_des to 0, yet with 5 still to invoice the order keeps estado 2.
TEST_P(RemitosTest, AnOrderStillToInvoiceStaysOpen) {
  InsertarPedido(*t_.conn, "X0000100000031", 5, 5, 0);
  cmp_.Detalle = {LineaVenta(1, "A002", 5)};
  DePedido(cmp_.Detalle[0], "X0000100000031");
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(LineaPedido("X0000100000031").AsFloat("cant_a_des"), 0);
  EXPECT_EQ(Estado("X0000100000031"), "2");
  EXPECT_EQ(Estado(), "2") << "another order untouched";
}

// Each variant breaks one part of the link: talonario, number, order line or quantity. All four
// notes are saved, yet none makes a link, and the order keeps its 10 to deliver.
TEST_P(RemitosTest, LinesWithoutACompleteOrderLinkChangeNoOrder) {
  const std::function<void(RegDetalle&)> incompletos[] = {
      [](RegDetalle& d) { d.TalonarioPedido = 0; },
      [](RegDetalle& d) { d.NumeroPedido.clear(); },
      [](RegDetalle& d) { d.RenglonPedido = 0; },
      [](RegDetalle& d) { d.Cantidad = 0; },
  };
  for (const auto& incompleto : incompletos) {
    Preparar();
    cmp_.Detalle = {LineaVenta(1, "A002", 2)};
    DePedido(cmp_.Detalle[0]);
    incompleto(cmp_.Detalle[0]);
    ASSERT_EQ(Grabar(), "");
  }
  EXPECT_EQ(t_.Value("select count(*) from GVA106"), 0);
  EXPECT_EQ(LineaPedido().AsFloat("cant_a_des"), 10);
}

TEST_P(RemitosTest, TextsAreWrittenAsGivenUnderTheLinesOwnNumber) {
  const std::string largo = "Un texto adicional de más de treinta caracteres";
  cmp_.Detalle = {LineaVenta(1, "A001", 1), LineaVenta(2, "A002", 1)};
  cmp_.Detalle[0].DescArticulo = "Descripción propia";
  cmp_.DetalleAd = {{2, 1, largo, "adicional de más de veinte"}, {2, 2, "segunda", ""}};
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(t_.Value("select count(*) from gva45"), 2) << "none for line 1";
  EXPECT_EQ(t_.Value("select count(*) from gva45 where n_renglon = 2 and t_comp = 'REM' and "
                     "talonario = 7 and n_comp = 'R0000100000012'"),
            2);
  EXPECT_EQ(t_.Text("select [desc] from gva45 where desc_adic <> ''"), largo) << "not cut";
  EXPECT_EQ(t_.Text("select desc_adic from gva45 where desc_adic <> ''"),
            "adicional de más de veinte");

  // Without texts, a description of its own gets one row with an empty addition.
  Preparar();
  cmp_.Detalle = {LineaVenta(3, "A001", 1), LineaVenta(4, "A002", 1)};
  cmp_.Detalle[0].DescArticulo = "Tornillo especial";
  cmp_.Detalle[1].DescArticulo = "Clavo 2 pulgadas";
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(t_.Value("select count(*) from gva45 where n_comp = ?", {cmp_.NumeroComprobante}), 1);
  EXPECT_EQ(t_.Text("select [desc] from gva45 where n_comp = ? and n_renglon = 3 and "
                    "desc_adic = ''",
                    {cmp_.NumeroComprobante}),
            "Tornillo especial");
}

// Client 000000 with 20 lines per sheet and 45 lines uses ceil(45 / 20) = 3 numbers and gets a
// GVA38 row. Client 0000000, with 0 per sheet and 1 line, advances by 1 and is not stored as
// occasional. Client 000001 with 20 lines fits one sheet and advances by 1.
TEST_P(RemitosTest, OccasionalClientAndForms) {
  const struct {
    const char* cliente;
    int por_hoja, renglones;
    double ocasionales;
    int avance;
  } cases[] = {
      {"000000", 20, 45, 1, 3},
      {"0000000", 0, 1, 0, 1},
      {"000001", 20, 20, 0, 1},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.renglones);
    Preparar();
    cmp_.CodigoCliente = tc.cliente;
    cmp_.RazonSocial = "Ocasional";
    cmp_.RenglonesPorHoja = tc.por_hoja;
    cmp_.Detalle.clear();
    for (int i = 1; i <= tc.renglones; ++i) cmp_.Detalle.push_back(LineaVenta(i, "S001", 1));
    const std::int64_t antes = t_.Proximo(7);
    ASSERT_EQ(Grabar(), "");
    EXPECT_EQ(t_.Proximo(7) - antes, tc.avance);
    EXPECT_EQ(t_.Value("select count(*) from GVA38 where t_comp = 'REM' and talonario = 7 and "
                       "n_comp = ?",
                       {cmp_.NumeroComprobante}),
              tc.ocasionales);
  }
}

TEST_P(RemitosTest, Refusals) {
  cmp_.Fecha = DateTime::FromCivil(1799, 12, 31);
  // A date before 1800 is refused.
  EXPECT_EQ(Grabar(), "TG GrabarRemito: Fecha Inválida17991231 00:00:00\n");
  // The next number already stored, in this talonario and in another one.
  t_.conn->EjecutarSQL(
      "insert into STA14 (TCOMP_IN_S, NCOMP_IN_S, T_COMP, N_COMP, TALONARIO) values ('XX', "
      "'00000001', 'REM', 'R0000100000012', 7)");
  Preparar();
  EXPECT_EQ(Grabar(), "TG GrabarRemito: Comprobante existente: REM R0000100000012\n");
  // The clash is also found under talonario 8, so the check goes by type and number whatever the
  // talonario.
  t_.conn->EjecutarSQL("update STA14 set TALONARIO = 8 where TCOMP_IN_S = 'XX'");
  Preparar();
  EXPECT_EQ(Grabar(), "TG GrabarRemito: Comprobante existente: REM R0000100000012\n");
  // Refusals leave the next number at 12.
  EXPECT_EQ(t_.Proximo(7), 12);
  // No RE stock movement is written.
  EXPECT_EQ(t_.Value("select count(*) from STA14 where TCOMP_IN_S = 'RE'"), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, RemitosTest,
                         ::testing::Values(test::Driver::Sqlite, test::Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });

// Notes delivering 1 to 3 units of one order line with 20 to deliver: every link is backed by
// the same drop of the quantity to deliver, which never goes below 0; a note whose last insert
// (its occasional client) fails leaves nothing, and the next note takes its number.
TEST(RemitosConcurrentes, ShareOneOrderLineWithoutOverdrawingIt) {
  Tienda t;
  InsertarPedido(*t.conn, kPedido, 20, 0, 0);
  // The trigger aborts the GVA38 insert, which is the note's occasional-client row, when
  // RAZON_SOCI is 'ABORTA'.
  t.conn->EjecutarSQL(
      "CREATE TRIGGER test_aborta AFTER INSERT ON GVA38 WHEN NEW.RAZON_SOCI = 'ABORTA' BEGIN "
      "SELECT RAISE(ABORT, 'abortado por la prueba'); END");
  constexpr int kHilos = 32;
  const auto corridas = test_escritor::EnParalelo(
      t.db, kHilos,
      [&](Comprobante& c, int i) {
        Remito(c);
        // Across i = 0..31, i % 7 == 0 holds for 0, 7, 14, 21 and 28, so 5 notes abort.
        if (i % 7 == 0) {
          c.CodigoCliente = "000000";
          c.RazonSocial = "ABORTA";
        }
        c.Detalle = {LineaVenta(1, "A002", 1 + i % 3)};
        DePedido(c.Detalle[0]);
        return c.GrabarRemito("P");
      },
      [](const Comprobante& c) { return c.NumeroComprobante; });
  std::set<std::string> numeros;
  for (const auto& r : corridas) {
    if (r.ok) numeros.insert(r.numero);
  }
  const int grabados = static_cast<int>(numeros.size());
  EXPECT_EQ(grabados, kHilos - 5);
  // 27 saved notes numbered from 12 end at 11 + 27 = 38 with no gap.
  EXPECT_EQ(*numeros.rbegin(), Comprobante::SetNComp("R", 1, 11 + grabados)) << "none skipped";
  EXPECT_EQ(t.Proximo(7), 12 + grabados);
  const double a_des = t.Value("select cant_a_des from gva03 where nro_pedido = ?", {kPedido});
  EXPECT_GE(a_des, 0);
  // The links' cant_rem add up to exactly the drop from 20.
  EXPECT_EQ(t.Value("select isnull(sum(cant_rem), 0) from GVA106"), 20 - a_des);
  // Only the aborted notes used client 000000, so no stock header of theirs remains.
  EXPECT_EQ(t.Value("select count(*) from STA14 where COD_PRO_CL = '000000'"), 0);
  // Each saved note has exactly one RE stock movement.
  EXPECT_EQ(t.Value("select count(*) from STA14 where TCOMP_IN_S = 'RE'"), grabados);
}

}  // namespace
}  // namespace ov::tango
