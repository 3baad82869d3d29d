// Purchase numbering, the purchase-order writer and the purchase delivery-note writer on the
// demo store: numbers, rows, order links, balances and batches, and concurrent documents.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <tuple>

#include "tests/tango/escritor_fixture.h"

namespace ov::tango {
namespace {

using helper::DateTime;
using test_escritor::Tienda;

// Returns the stored text, zero-padded to eight digits as in "00000002", so tests compare strings
// rather than numbers.
std::string ProximoCompras(Tienda& t, int talonario) {
  return t.Text("select proximo from cpa56 where talonario = ?", {talonario});
}

// A line at price 10 and 21% VAT, so the amounts scale with the quantity: for 3 units that is 30
// taxed, 6.3 VAT and 36.3 total. EquivalenciaCompras 1 makes the stock quantity equal to the
// purchase quantity unless a test changes it.
RegDetalle LineaCompras(int renglon, const char* articulo, double cantidad) {
  RegDetalle d;
  d.Renglon = renglon;
  d.CodigoArticulo = articulo;
  d.DescArticulo = "Descripción";
  d.Cantidad = cantidad;
  d.EquivalenciaCompras = 1;
  d.PrecioPan = 10;
  d.ImporteGravado = 10 * cantidad;
  d.ImporteIva = 2.1 * cantidad;
  d.Total = 12.1 * cantidad;
  d.PorcentajeIva = 21;
  d.CodigoDeposito = "01";
  return d;
}

// A purchase order of talonario 20 from supplier P01; `c` is bound to its connection.
void OrdenCompra(Comprobante& c) {
  // Clear runs first, so a Comprobante reused across saves carries no number, batches or lines
  // from the previous document.
  c.Clear();
  c.Talonario = 20;
  c.Fecha = DateTime::FromCivil(2024, 6, 10);
  c.CodigoProveedor = "P01";
  c.CodigoComprador = "C1";
  c.CodigoCondicion = 1;
  c.CodigoDeposito = "01";
  c.NumeroLista = 1;
  c.ImporteGravado = 100;
  c.ImporteIva = 21;
  c.Total = 121;
  c.Detalle = {LineaCompras(1, "A001", 2)};
}

// A purchase delivery note of talonario 22 from supplier P01, the supplier's number R...77.
void RemitoCompras(Comprobante& c) {
  c.Clear();
  // "REM" is kept as t_comp in STA14, while the note's internal type becomes RP and it gets a
  // number of its own.
  c.TipoComprobante = "REM";
  c.Talonario = 22;
  c.NumeroComprobante = "R0000100000077";
  c.Fecha = DateTime::FromCivil(2024, 6, 10);
  c.CodigoProveedor = "P01";
  c.Observaciones = "Entrega parcial";
  c.Detalle = {LineaCompras(1, "A002", 3)};
}

// Every test has to bind cmp_ with t_.Preparar before filling it and saving.
class ComprasTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  Tienda t_{GetParam()};
  Comprobante cmp_;
};

TEST_P(ComprasTest, PurchaseNumbering) {
  const struct {
    const char* name;
    const char* sucursal;
    const char* proximo;
    int edita;
    int hasta;
    const char* dado;
    const char* n_comp;
    std::int64_t numero;
    const char* error;
  } cases[] = {
      {"fixed number, a given one ignored", "00001", "00000042", 0, 99999999, "X0000100000077",
       " 0000100000042", 42, ""},
      {"editable, given", "00001", "00000042", 1, 99999999, "X0000100000077", "X0000100000077", 77,
       ""},
      {"editable, none given", "00001", "00000042", 1, 99999999, "", " 0000100000042", 42, ""},
      {"editable, seven characters", "00001", "00000042", 1, 99999999, "0000077", "", 0,
       "Número de comprobante Compras Inválido. Tamaño - 0000077"},
      {"editable, number 0", "00001", "00000042", 1, 99999999, "X0000100000000", "", 0,
       "Error al leer número de comprobante compras TANGO"},
      {"past nro_hasta", "00001", "00000501", 0, 500, "", "", 0,
       "Error al leer próximo número de Talonario Compras TANGO. Numeración vencida"},
      {"short point of sale", "1", "00000042", 0, 99999999, "", "", 0,
       "Número de comprobante Compras Inválido. Tamaño -  100000042"},
      {"proximo 0", "00001", "00000000", 0, 99999999, "", "", 0,
       "Número de comprobante Compras Inválido. Proximo = 0"},
  };
  Comprobante c;
  t_.Preparar(c);
  // Each case rewrites talonario 20 and asks for a number, passing the given one. With edita 0,
  // n_comp is a space, the five-character sucursal and proximo: " " + "00001" + "00000042" gives "
  // 0000100000042" and numero 42. With edita 1, a given 14-character number is kept and its last
  // eight digits give numero 77.
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    t_.conn->EjecutarSQL(
        "update cpa56 set sucursal = ?, proximo = ?, edita_nro = ?, nro_desde = 0, nro_hasta = ? "
        "where talonario = 20",
        {tc.sucursal, tc.proximo, tc.edita == 1, tc.hasta});
    const ProximoNumeroCompras p = c.GetProximoNumeroCompras(20, tc.dado);
    EXPECT_EQ(p.error.message(), tc.error);
    // A refused case returns an error message, and its n_comp and numero are not checked.
    if (*tc.error) continue;
    EXPECT_EQ(p.n_comp, tc.n_comp);
    EXPECT_EQ(p.numero, tc.numero);
  }
  // A talonario missing from cpa56 is reported with its code in the message.
  EXPECT_EQ(c.GetProximoNumeroCompras(99, "").error.message(),
            "Error al leer Talonario Compras TANGO: 99");
}

TEST_P(ComprasTest, DeliveryNoteMovesStockAndLinksItsOrderLine) {
  // Order 901 has one line, 902, with 36 units of A002 pending and none received; estado 3 is the
  // state before any receipt.
  t_.conn->EjecutarSQL(
      "insert into cpa35 (ID_CPA35, TALONARIO, N_ORDEN_CO, ESTADO) values (901, 20, "
      "' 0000100000005', 3)");
  t_.conn->EjecutarSQL(
      "insert into cpa36 (ID_CPA36, TALONARIO, N_ORDEN_CO, N_RENGL_OC, COD_ARTICU, CAN_PENDIE, "
      "CAN_RECIBI) values (902, 20, ' 0000100000005', 1, 'A002', 36, 0)");
  // The balance is read first, so the test checks the increase of 36 rather than an absolute
  // stock.
  const double stock = t_.Value("select cant_stock from STA19 where cod_articu = 'A002'");
  t_.Preparar(cmp_);
  RemitoCompras(cmp_);
  cmp_.Detalle[0].EquivalenciaCompras = 12;  // 3 of 12 move 36
  cmp_.Detalle[0].TalonarioOrdenCompra = 20;
  cmp_.Detalle[0].NumeroOrdenCompra = " 0000100000005";
  cmp_.Detalle[0].RenglonOrdenCompra = 1;
  // EnTransaccion returns an empty string when the save succeeds and the transaction commits.
  ASSERT_EQ(t_.EnTransaccion([&] { return cmp_.GrabarRemitoCompras(); }), "");
  EXPECT_EQ(cmp_.TipoComprobanteCompras, "RP");
  EXPECT_EQ(cmp_.NumeroComprobanteCompras, "00000001");
  EXPECT_EQ(cmp_.NumeroComprobante, "R0000100000077") << "the supplier's number is kept";
  EXPECT_EQ(ProximoCompras(t_, 22), "00000002");

  const helper::Campos h =
      t_.conn->RowSQL("select * from STA14 where tcomp_in_s = 'RP' and ncomp_in_s = '00000001'");
  EXPECT_EQ(h.AsString("t_comp"), "REM");
  EXPECT_EQ(h.AsString("n_comp"), "R0000100000077");
  EXPECT_EQ(h.AsString("cod_pro_cl"), "P01");
  EXPECT_EQ(h.AsString("motivo_rem"), "C");
  EXPECT_EQ(h.AsString("observacio"), "Entrega parcial");
  EXPECT_EQ(h.Get("fecha_ingreso").AsDateTime(), cmp_.Fecha);

  const helper::Campos l = t_.conn->RowSQL("select * from STA20 where tcomp_in_s = 'RP'");
  EXPECT_EQ(l.AsFloat("cantidad"), 36);
  EXPECT_EQ(l.AsFloat("cant_oc"), 36);
  EXPECT_EQ(l.AsString("tipo_mov"), "E");
  EXPECT_EQ(l.AsString("n_orden_co"), " 0000100000005");
  EXPECT_EQ(l.Get("n_rengl_oc").AsInteger(), 1);

  EXPECT_EQ(t_.Value("select cantidad from CPA_OC_REMITO where ncomp_in_s = '00000001'"), 36);
  EXPECT_EQ(t_.Value("select can_pendie from cpa36 where id_cpa36 = 902"), 0);
  EXPECT_EQ(t_.Value("select can_recibi from cpa36 where id_cpa36 = 902"), 36);
  // With nothing left pending on its only line, the order's estado moves from 3 to "10".
  EXPECT_EQ(t_.Text("select estado from cpa35 where id_cpa35 = 901"), "10");
  EXPECT_EQ(t_.Value("select cant_stock from STA19 where cod_articu = 'A002'") - stock, 36);

  // A line asking for more than is pending: no link, no change, the order columns kept.
  t_.conn->EjecutarSQL("update cpa36 set can_pendie = 10 where id_cpa36 = 902");
  t_.conn->EjecutarSQL("update cpa35 set estado = 3 where id_cpa35 = 901");
  t_.Preparar(cmp_);
  RemitoCompras(cmp_);
  // A new supplier number is needed, because the same number from the same supplier on talonario
  // 22 is refused (see SupplierNumbers).
  cmp_.NumeroComprobante = "R0000100000078";
  cmp_.Detalle[0].CantidadStock = 36;
  cmp_.Detalle[0].TalonarioOrdenCompra = 20;
  cmp_.Detalle[0].NumeroOrdenCompra = " 0000100000005";
  cmp_.Detalle[0].RenglonOrdenCompra = 1;
  ASSERT_EQ(t_.EnTransaccion([&] { return cmp_.GrabarRemitoCompras(); }), "");
  EXPECT_EQ(t_.Value("select count(*) from CPA_OC_REMITO"), 1);
  EXPECT_EQ(t_.Value("select can_pendie from cpa36 where id_cpa36 = 902"), 10);
  EXPECT_EQ(t_.Text("select estado from cpa35 where id_cpa35 = 901"), "3");
  EXPECT_EQ(
      t_.Value("select cant_oc from STA20 where tcomp_in_s = 'RP' and ncomp_in_s = '00000002'"),
      36);
  EXPECT_EQ(
      t_.Value(
          "select talonario_oc from STA20 where tcomp_in_s = 'RP' and ncomp_in_s = '00000002'"),
      20);
}

TEST_P(ComprasTest, DeliveryNoteBalancesAndBatches) {
  // L-7 already exists with a comment of its own. The save is expected to reuse that master row,
  // neither adding a second row nor overwriting the comment.
  t_.conn->EjecutarSQL("insert into STA08 (N_PARTIDA, COMENTARIO) values ('L-7', 'de otro')");
  t_.Preparar(cmp_);
  RemitoCompras(cmp_);
  // Two lines of one article and warehouse, with a given stock quantity of 5 and 3 x 1.
  cmp_.Detalle = {LineaCompras(1, "A001", 2), LineaCompras(2, "A001", 3),
                  LineaCompras(3, "A003", 4)};
  cmp_.Detalle[0].CantidadStock = 5;
  // A001 has no second stock unit (GetIdMedidaStock2 gives 0), yet its balance still adds this
  // 1.5, while its STA20 lines keep the second-unit columns NULL.
  cmp_.Detalle[0].Cantidad2 = 1.5;
  cmp_.Detalle[2].Cantidad2 = 2;
  RegPartida p;
  p.Renglon = 3;
  p.CodigoArticulo = "A003";
  p.Cantidad = 4;
  p.Cantidad2 = 2;
  p.NumeroPartida = "L-7";
  cmp_.Partidas = {p};
  p.NumeroPartida = "L-8";
  p.Renglon = 2;  // a batch of a line of an article without batches: ignored
  p.CodigoArticulo = "A001";
  cmp_.Partidas.push_back(p);
  // Both A001 balances are read before the save, so the checks below compare increases.
  const double a001 = t_.Value(
      "select cant_stock from STA19 where cod_articu = 'A001' and "
      "cod_deposi = '01'");
  const double a001_2 = t_.Value(
      "select cant_stock_2 from STA19 where cod_articu = 'A001' and "
      "cod_deposi = '01'");
  ASSERT_EQ(t_.EnTransaccion([&] { return cmp_.GrabarRemitoCompras(); }), "");
  EXPECT_EQ(t_.Value("select cant_stock from STA19 where cod_articu = 'A001' and cod_deposi = "
                     "'01'") -
                a001,
            8);
  EXPECT_EQ(t_.Value("select cant_stock_2 from STA19 where cod_articu = 'A001' and cod_deposi = "
                     "'01'") -
                a001_2,
            1.5)
      << "the second-unit balance counts without a second unit";
  EXPECT_EQ(t_.Value("select count(*) from STA20 where tcomp_in_s = 'RP' and cod_articu = 'A001' "
                     "and cantidad_2 is null and cant_pend_2 is null and id_medida_stock_2 is "
                     "null"),
            2);
  EXPECT_EQ(t_.Value("select cantidad_2 from STA20 where tcomp_in_s = 'RP' and cod_articu = "
                     "'A003'"),
            2);
  // The shared batch number keeps its master row; its movement and balance are written.
  EXPECT_EQ(t_.Value("select count(*) from STA08"), 1);
  EXPECT_EQ(t_.Text("select comentario from STA08"), "de otro");
  EXPECT_EQ(t_.Value("select cantidad from STA09 where tcomp_in_s = 'RP' and n_partida = 'L-7'"),
            4);
  EXPECT_EQ(t_.Value("select cantidad from STA10 where cod_articu = 'A003' and n_partida = "
                     "'L-7'"),
            4);
  // L-8 sits on a line of A001, an article without batches, so no batch movement is written for
  // it.
  EXPECT_EQ(t_.Value("select count(*) from STA09 where n_partida = 'L-8'"), 0);
}

TEST_P(ComprasTest, SupplierNumbers) {
  // Each call prepares a fresh note with supplier number R0000100000077 and returns the message
  // from EnTransaccion, which is empty on success.
  const auto grabar = [&](int talonario, const char* proveedor) {
    t_.Preparar(cmp_);
    RemitoCompras(cmp_);
    cmp_.Talonario = talonario;
    cmp_.CodigoProveedor = proveedor;
    return t_.EnTransaccion([&] { return cmp_.GrabarRemitoCompras(); });
  };
  // A fixed talonario: the same number again from the same supplier is refused, from another
  // one accepted under its own internal number.
  ASSERT_EQ(grabar(22, "P01"), "");
  EXPECT_EQ(grabar(22, "P01"),
            "TG GrabarRemitoCompras: Número de Remito Compras R0000100000077 Existente\n");
  ASSERT_EQ(grabar(22, "P02"), "");
  EXPECT_EQ(cmp_.NumeroComprobanteCompras, "00000002");
  EXPECT_EQ(ProximoCompras(t_, 22), "00000003");
  // An editable talonario: the supplier's number is the internal number, so a second supplier
  // with that number is refused instead of sharing it.
  t_.conn->EjecutarSQL("delete from STA14 where TCOMP_IN_S = 'RP'");
  ASSERT_EQ(grabar(23, "P01"), "");
  // On editable talonario 23, the last eight digits of the supplier's number, 77, become the
  // internal number, and proximo moves past it to 78.
  EXPECT_EQ(cmp_.NumeroComprobanteCompras, "00000077");
  EXPECT_EQ(ProximoCompras(t_, 23), "00000078");
  EXPECT_EQ(grabar(23, "P02"),
            "TG GrabarRemitoCompras: Número interno de Remito Compras 00000077 Existente\n");
  EXPECT_EQ(t_.Value("select count(*) from STA14 where TCOMP_IN_S = 'RP'"), 1);
  // Not a delivery-note talonario of purchases; a date before 1800.
  EXPECT_EQ(grabar(20, "P01"), "TG GrabarRemitoCompras: Código Talonario Inválido\n");
  t_.Preparar(cmp_);
  RemitoCompras(cmp_);
  cmp_.Fecha = DateTime::FromCivil(1799, 12, 31);
  EXPECT_EQ(t_.EnTransaccion([&] { return cmp_.GrabarRemitoCompras(); }),
            "TG GrabarRemitoCompras: Fecha Inválida17991231 00:00:00\n");
}

TEST_P(ComprasTest, OrderWithoutIdentitiesIsRefusedBeforeANumberIsTaken) {
  // Without this procedure the identity draw yields 0. The order must be refused before proximo is
  // read, so the number stays unused and no cpa35 row is left.
  t_.conn->EjecutarSQL("delete from ov_procedures where name = 'P_ProviderId_Serializable'");
  t_.Preparar(cmp_);
  OrdenCompra(cmp_);
  EXPECT_EQ(t_.EnTransaccion([&] { return cmp_.GrabarOrdenCompra(); }),
            "TG GrabarOrdenCompra: ERROR ID_CPA35\n");
  EXPECT_EQ(ProximoCompras(t_, 20), "00000001");
  EXPECT_EQ(t_.Value("select count(*) from cpa35"), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, ComprasTest, test::BothDrivers(), test::DriverParamName);

class OrdenCompraTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  // Every test starts from a bound order on talonario 20 with one A001 line; a test may replace
  // the lines before calling Grabar.
  void SetUp() override {
    t_.Preparar(cmp_);
    OrdenCompra(cmp_);
  }
  std::string Grabar() {
    return t_.EnTransaccion([&] { return cmp_.GrabarOrdenCompra(); });
  }
  Tienda t_{GetParam()};
  Comprobante cmp_;
};

TEST_P(OrdenCompraTest, OrderHeaderLinesAndDeliveryPlan) {
  cmp_.Leyenda2 = "Segunda";
  cmp_.Detalle = {LineaCompras(1, "A001", 2), LineaCompras(2, "A003", 5),
                  LineaCompras(3, "S001", 1)};
  cmp_.Detalle[1].DescAdicional = "Adicional";
  cmp_.Detalle[1].TituloArticulo = "Título";
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(cmp_.NumeroComprobante, " 0000100000001");
  EXPECT_EQ(ProximoCompras(t_, 20), "00000002");

  const helper::Campos h = t_.conn->RowSQL("select * from cpa35");
  EXPECT_EQ(h.AsString("n_orden_co"), " 0000100000001");
  EXPECT_EQ(h.AsString("cod_provee"), "P01");
  EXPECT_EQ(h.AsString("cod_cpa01"), "P01");
  EXPECT_EQ(h.AsString("autorizo"), "SUPERVISOR");
  EXPECT_EQ(h.AsString("hora_autor").size(), 4u);
  EXPECT_EQ(h.AsString("hora_ingreso").size(), 6u);
  EXPECT_EQ(h.AsString("inc_iva"), "N");
  EXPECT_EQ(h.AsString("estado"), "3");
  EXPECT_EQ(h.AsString("leyenda_2"), "Segunda");
  EXPECT_EQ(h.AsFloat("total_iva"), 21);
  // The foreign amounts are the local ones divided by the demo rate of 1000: 100 / 1000 = 0.1 and
  // 121 / 1000 = 0.121.
  EXPECT_NEAR(h.AsFloat("subtotal_ext"), 0.1, 1e-9);
  EXPECT_NEAR(h.AsFloat("total_ext"), 0.121, 1e-9);
  EXPECT_EQ(h.Get("fec_emisio").AsDateTime(), cmp_.Fecha);

  const std::int64_t id35 = h.Get("id_cpa35").AsInteger();
  EXPECT_GT(id35, 0);
  std::set<std::int64_t> ids;
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const helper::Campos l = t_.conn->RowSQL("select * from cpa36 where n_rengl_oc = ?", {n});
    const helper::Campos p = t_.conn->RowSQL("select * from cpa37 where n_rengl_oc = ?", {n});
    EXPECT_EQ(l.Get("id_cpa35").AsInteger(), id35);
    EXPECT_EQ(p.Get("id_cpa36").AsInteger(), l.Get("id_cpa36").AsInteger());
    EXPECT_EQ(p.Get("id_cpa35").AsInteger(), id35);
    // Each order line gets one cpa37 delivery row for its whole quantity, on the order's date,
    // carrying both the line's and the header's identities.
    EXPECT_EQ(p.AsFloat("cantidad"), l.AsFloat("can_pedida")) << "the whole quantity planned";
    EXPECT_EQ(p.Get("fec_recepc").AsDateTime(), cmp_.Fecha);
    EXPECT_EQ(l.AsFloat("can_pendie"), l.AsFloat("can_pedida"));
    EXPECT_EQ(l.AsString("unidad_medida_seleccionada"), "C");
    ids.insert(l.Get("id_cpa36").AsInteger());
    // Offsetting the cpa37 ids keeps them apart from the cpa36 ids in one set, so six entries mean
    // no identity repeats within either table, as long as ids stay below 1000000.
    ids.insert(p.Get("id_cpa37").AsInteger() + 1000000);
  }
  EXPECT_EQ(ids.size(), 6u);
  const helper::Campos b = t_.conn->RowSQL("select * from cpa36 where n_rengl_oc = 2");
  EXPECT_EQ(b.AsString("desc_adicional_articulo"), "Adicional");
  EXPECT_EQ(b.AsString("titulo_articulo"), "Título");
  EXPECT_EQ(b.Get("id_medida_compra").AsInteger(), 1);
  EXPECT_EQ(t_.Value("select id_medida_compra from cpa36 where n_rengl_oc = 1"), 3);
  EXPECT_EQ(t_.Value("select id_medida_compra from cpa36 where n_rengl_oc = 3"), 0);
}

TEST_P(OrdenCompraTest, FixedTalonarioAdvancesAndAUsedNumberIsRefused) {
  // On a fixed talonario, the number comes from proximo and each save advances it by one: 42, 43,
  // then proximo 44.
  t_.conn->EjecutarSQL("update cpa56 set proximo = '00000042' where talonario = 20");
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(cmp_.NumeroComprobante, " 0000100000042");
  OrdenCompra(cmp_);
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(cmp_.NumeroComprobante, " 0000100000043");
  EXPECT_EQ(ProximoCompras(t_, 20), "00000044");

  // An editable talonario: the given number, then the same number again.
  OrdenCompra(cmp_);
  cmp_.Talonario = 21;
  cmp_.NumeroComprobante = " 0000200000077";
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(ProximoCompras(t_, 21), "00000078");
  OrdenCompra(cmp_);
  cmp_.Talonario = 21;
  cmp_.NumeroComprobante = " 0000200000077";
  // Only the first of the two orders numbered 77 on talonario 21 is written, so cpa35 holds the
  // two from talonario 20 plus that one.
  EXPECT_EQ(Grabar(), "TG GrabarOrdenCompra: Comprobante  0000200000077 ya existe\n");
  EXPECT_EQ(t_.Value("select count(*) from cpa35"), 3);

  // The highest number leaves proximo as it is.
  t_.conn->EjecutarSQL("update cpa56 set proximo = '99999999' where talonario = 20");
  OrdenCompra(cmp_);
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(ProximoCompras(t_, 20), "99999999");
}

// Purchase orders and purchase delivery notes on fixed talonarios at once: distinct numbers,
// none skipped; a document whose last insert fails leaves nothing and the next takes its number.
class ComprasConcurrentes : public ::testing::TestWithParam<test::Driver> {};

TEST_P(ComprasConcurrentes, FixedTalonariosGiveDistinctNumbers) {
  Tienda t(GetParam());
  // This trigger aborts an order at its CPA37 insert, its last one, when LEYENDA_1 is 'ABORTA'.
  // The next one aborts a note when it inserts B003's first balance in STA19.
  t.conn->EjecutarSQL(
      "CREATE TRIGGER test_aborta_oc AFTER INSERT ON CPA37 WHEN (select LEYENDA_1 from CPA35 "
      "where ID_CPA35 = NEW.ID_CPA35) = 'ABORTA' BEGIN SELECT RAISE(ABORT, 'abortado por la "
      "prueba'); END");
  t.conn->EjecutarSQL(
      "CREATE TRIGGER test_aborta_rp AFTER INSERT ON STA19 WHEN NEW.COD_ARTICU = 'B003' BEGIN "
      "SELECT RAISE(ABORT, 'abortado por la prueba'); END");
  // B003 must keep stock, or the note would never insert a balance for it and its trigger would
  // not fire.
  t.conn->EjecutarSQL("update sta11 set stock = 1 where cod_articu = 'B003'");
  constexpr int kHilos = 32;
  const auto ordenes = test_escritor::EnParalelo(
      t.db, kHilos,
      [](Comprobante& c, int i) {
        OrdenCompra(c);
        // Threads 5, 11, 17, 23 and 29 abort, which is 32 / 6 = 5 documents. That leaves 27 saved,
        // numbered 1 to 27, with proximo 00000028.
        c.Leyenda1 = i % 6 == 5 ? "ABORTA" : "";
        return c.GrabarOrdenCompra();
      },
      [](const Comprobante& c) { return c.NumeroComprobante; });
  const auto remitos = test_escritor::EnParalelo(
      t.db, kHilos,
      [](Comprobante& c, int i) {
        RemitoCompras(c);
        // Each thread gives a different supplier number, so no note is refused as "Existente" and
        // only the trigger makes saves fail.
        c.NumeroComprobante = Comprobante::SetNComp("R", 1, 100 + i);
        // A new article's first balance is the note's last insert.
        if (i % 6 == 5) c.Detalle[0].CodigoArticulo = "B003";
        return c.GrabarRemitoCompras();
      },
      [](const Comprobante& c) { return c.NumeroComprobanteCompras; });
  for (const auto& [corridas, talonario, primero] :
       {std::tuple{&ordenes, 20, std::string(" 0000100000001")},
        std::tuple{&remitos, 22, std::string("00000001")}}) {
    SCOPED_TRACE(talonario);
    std::set<std::string> numeros;
    for (const auto& r : *corridas) {
      if (r.ok) {
        numeros.insert(r.numero);
      } else {
        EXPECT_NE(r.error.find("abortado por la prueba"), std::string::npos) << r.error;
      }
    }
    const int grabados = static_cast<int>(numeros.size());
    // Every failure must come from the trigger; any other error would also show up here as a
    // shortfall of saved numbers.
    EXPECT_EQ(grabados, kHilos - kHilos / 6);
    EXPECT_EQ(*numeros.begin(), primero);
    EXPECT_EQ(Comprobante::GetNumeroComp(*numeros.rbegin()), grabados) << "none skipped";
    char proximo[16];
    std::snprintf(proximo, sizeof proximo, "%08d", grabados + 1);
    EXPECT_EQ(ProximoCompras(t, talonario), proximo);
  }
  EXPECT_EQ(t.Value("select count(*) from cpa35 where leyenda_1 = 'ABORTA'"), 0);
  EXPECT_EQ(t.Value("select count(*) from STA20 where cod_articu = 'B003'"), 0);
  // Each order has one line, and an aborted order leaves neither its header nor its line, so the
  // two counts match.
  EXPECT_EQ(t.Value("select count(*) from cpa36"), t.Value("select count(*) from cpa35"));
}

INSTANTIATE_TEST_SUITE_P(Drivers, OrdenCompraTest, test::BothDrivers(), test::DriverParamName);
INSTANTIATE_TEST_SUITE_P(Drivers, ComprasConcurrentes, test::BothDrivers(), test::DriverParamName);

}  // namespace
}  // namespace ov::tango
