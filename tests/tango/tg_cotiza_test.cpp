// The quote writer on the demo store, on both drivers: number and forms, header, lines and the
// occasional client.
#include <gtest/gtest.h>

#include "tests/tango/escritor_fixture.h"

namespace ov::tango {
namespace {

using helper::DateTime;
using test_escritor::Tienda;

RegDetalle LineaCotiza(int renglon, const char* articulo, double cantidad, double precio) {
  // Both the list price and the net price are set to precio; every other field comes from
  // LineaVenta.
  RegDetalle d = test_escritor::LineaVenta(renglon, articulo, cantidad);
  d.PrecioPan = precio;
  d.PrecioNeto = precio;
  return d;
}

class CotizaTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  void SetUp() override { Cotizacion(); }
  // Rebuilds cmp_ from scratch, so each pass of a loop saves a new quote on talonario 5 for 1000
  // plus 210 VAT.
  void Cotizacion() {
    t_.Preparar(cmp_);
    cmp_.TipoComprobante = "COT";
    cmp_.Fecha = DateTime::FromCivil(2024, 3, 25);
    cmp_.FechaVigencia = DateTime::FromCivil(2024, 4, 25);
    cmp_.CodigoCliente = "000001";
    cmp_.CodigoVendedor = "V1";
    cmp_.CodigoCondicion = 2;
    cmp_.NumeroLista = 1;
    cmp_.ImporteGravado = 1000;
    cmp_.ImporteIva = 210;
    cmp_.Usuario = "SUPERVISOR";
    cmp_.Detalle = {LineaCotiza(1, "A001", 2, 150)};
  }
  std::string Grabar(const std::function<void()>& antes_de_deshacer = {}) {
    // The 5 passed to GrabarCotizacion is the talonario that Cabecera and Proximo(5) read.
    return t_.EnTransaccion([&] { return cmp_.GrabarCotizacion(5); }, antes_de_deshacer);
  }
  helper::Campos Cabecera() {
    return t_.conn->RowSQL("select * from gva08 where talonario = 5 and n_cotiz = ?",
                           {cmp_.NumeroCotizacion});
  }
  helper::Campos Renglon(int n) {
    return t_.conn->RowSQL("select * from gva09 where n_cotiz = ? and nro_rengl = ?",
                           {cmp_.NumeroCotizacion, n});
  }

  Tienda t_{GetParam()};
  Comprobante cmp_;
};

TEST_P(CotizaTest, HeaderOfAQuote) {
  cmp_.Leyenda3 = "Entrega inmediata";
  ASSERT_EQ(Grabar(), "");
  // Talonario 5 starts with proximo 1001, which the quote takes before proximo moves on to 1002.
  EXPECT_EQ(cmp_.NumeroCotizacion, "X0000100001001");
  EXPECT_EQ(t_.Proximo(5), 1002);
  const helper::Campos h = Cabecera();
  EXPECT_EQ(h.AsString("t_cliente"), "H");
  EXPECT_EQ(h.AsString("estado"), "3");
  EXPECT_EQ(h.AsFloat("cotiz"), 1000);
  EXPECT_EQ(h.AsFloat("importe"), 1000);
  // The unit amount is the importe divided by the rate: 1000 / 1000 = 1.
  EXPECT_EQ(h.AsFloat("imp_unidad"), 1);
  EXPECT_EQ(h.AsFloat("importe_iv"), 210);
  EXPECT_EQ(h.AsString("hora"), "0000");
  EXPECT_EQ(h.AsString("hora_aut"), "0000");
  EXPECT_EQ(h.AsString("usuar_aut"), "SUPERVISOR");
  EXPECT_EQ(h.AsString("leyenda_3"), "Entrega inmediata");
  EXPECT_EQ(h.Get("fecha_aut").AsDateTime(), cmp_.Fecha);
  EXPECT_EQ(h.Get("fecha_vig").AsDateTime(), cmp_.FechaVigencia);
  EXPECT_EQ(h.Get("fecha_ingreso").AsDateTime(), cmp_.Fecha);
  EXPECT_EQ(h.Get("id_direccion_entrega").AsInteger(), 1);
  // A regular client writes no GVA38 row; only an occasional one does.
  EXPECT_EQ(t_.Value("select count(*) from GVA38"), 0);
}

TEST_P(CotizaTest, ValidityExtraDateIsTenCalendarDaysLater) {
  const struct {
    DateTime fecha, adi1;
  } cases[] = {
      {DateTime::FromCivil(2024, 3, 25), DateTime::FromCivil(2024, 4, 4)},
      {DateTime::FromCivil(2024, 12, 25), DateTime::FromCivil(2025, 1, 4)},
  };
  for (const auto& tc : cases) {
    Cotizacion();
    cmp_.Fecha = tc.fecha;
    ASSERT_EQ(Grabar(), "");
    // The extra date counts ten calendar days across month and year ends: 25 December gives 4
    // January.
    EXPECT_EQ(Cabecera().Get("fecha_adi1").AsDateTime(), tc.adi1) << tc.fecha.ToSql();
  }
}

TEST_P(CotizaTest, UnitAmountIsCutToTheTotalsDecimals) {
  // At a rate of 350, 1000 / 350 = 2.857…, which is cut rather than rounded to 2.85. A rate of 0
  // or -5 leaves the amount whole at 1000.
  const struct { double cotiz, imp_unidad; } cases[] = {{350, 2.85}, {0, 1000}, {-5, 1000}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.cotiz);
    t_.conn->EjecutarSQL("update gva16 set cotiz = ?", {tc.cotiz});
    Cotizacion();
    ASSERT_EQ(Grabar(), "");
    EXPECT_EQ(Cabecera().AsFloat("imp_unidad"), tc.imp_unidad);
  }
}

TEST_P(CotizaTest, LinesKeepTheCallersNumbersPricesAndUnits) {
  cmp_.Detalle = {LineaCotiza(1, "A001", 2, 150), LineaCotiza(4, "A003", 3, 10),
                  LineaCotiza(5, "S001", 1, 5)};
  cmp_.Detalle[0].PorcBonificacion = 10;
  cmp_.Detalle[1].Cantidad2 = 7;
  cmp_.Detalle[1].EquivalenciaStock2 = 2;
  cmp_.Detalle[2].CantidadStock = 4;
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(t_.Value("select count(*) from gva09 where n_cotiz = ?", {cmp_.NumeroCotizacion}), 3);

  const helper::Campos a = Renglon(1);
  // Two units at 150 with 10% off: the discounted price is 135 and the importe is 2 × 135 = 270.
  EXPECT_EQ(a.AsFloat("importe"), 270);
  EXPECT_EQ(a.AsFloat("precio_bonif"), 135);
  EXPECT_EQ(a.AsFloat("porc_dto"), 10);
  EXPECT_EQ(a.AsFloat("cant_total"), 2);
  EXPECT_EQ(a.AsFloat("cant_pend"), 2);
  EXPECT_EQ(a.AsFloat("precio_lista"), 12.5);
  EXPECT_EQ(a.AsString("unidad_medida_seleccionada"), "P");
  EXPECT_EQ(a.Get("id_medida_ventas").AsInteger(), 3);
  EXPECT_EQ(t_.Value("select count(*) from gva09 where nro_rengl = 1 and cant_total_2 is null "
                     "and cant_pend_2 is null and id_medida_stock_2 is null"),
            1);

  // A second stock unit: the stock quantity counts its equivalence, and its columns are filled.
  const helper::Campos b = Renglon(4);
  EXPECT_EQ(b.AsString("unidad_medida_seleccionada"), "V");
  EXPECT_EQ(b.AsFloat("cant_total"), 6);
  EXPECT_EQ(b.Get("id_medida_stock_2").AsInteger(), 2);
  EXPECT_EQ(b.AsFloat("cant_total_2"), 7);
  EXPECT_EQ(b.AsFloat("cant_pend_2"), 7);
  EXPECT_EQ(b.AsFloat("precio_lista"), 8500);

  const helper::Campos c = Renglon(5);
  // A given stock quantity of 4 replaces the one computed from the single unit ordered.
  EXPECT_EQ(c.AsFloat("cant_total"), 4) << "a given stock quantity";
  EXPECT_EQ(c.AsFloat("precio_lista"), 0);
}

TEST_P(CotizaTest, OccasionalClient) {
  const struct {
    const char* cliente;
    const char* t_cliente;
    double ocasionales;
  } cases[] = {{"000000", "O", 1}, {"0000000", "H", 0}};
  for (const auto& tc : cases) {
    Cotizacion();
    cmp_.CodigoCliente = tc.cliente;
    cmp_.RazonSocial = "Consumidor ocasional";
    ASSERT_EQ(Grabar(), "");
    EXPECT_EQ(Cabecera().AsString("t_cliente"), tc.t_cliente);
    EXPECT_EQ(t_.Value("select count(*) from GVA38 where t_comp = 'COT' and n_comp = ? and "
                       "talonario = 5",
                       {cmp_.NumeroCotizacion}),
              tc.ocasionales);
  }
}

TEST_P(CotizaTest, FormsAdvanceTheTalonario) {
  const struct {
    int por_hoja, renglones, avance;
  } cases[] = {{20, 45, 3}, {0, 45, 1}, {20, 20, 1}};
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.renglones);
    Cotizacion();
    cmp_.RenglonesPorHoja = tc.por_hoja;
    cmp_.Detalle.clear();
    for (int i = 1; i <= tc.renglones; ++i) cmp_.Detalle.push_back(LineaCotiza(i, "S001", 1, 1));
    const std::int64_t antes = t_.Proximo(5);
    ASSERT_EQ(Grabar(), "");
    EXPECT_EQ(t_.Proximo(5) - antes, tc.avance);
  }
}

TEST_P(CotizaTest, RefusalsLeaveNothing) {
  // Row 1001 is taken in advance, so the quote finds its number already in use and is refused.
  t_.conn->EjecutarSQL("insert into gva08 (TALONARIO, N_COTIZ) values (5, 'X0000100001001')");
  EXPECT_EQ(Grabar(), "TG GrabarCotizacion: Comprobante existente: X0000100001001\n");
  Cotizacion();
  cmp_.Fecha = DateTime::FromCivil(1799, 12, 31, 23, 59, 59);
  EXPECT_EQ(Grabar(), "TG GrabarCotizacion: Fecha Inválida17991231 23:59:59\n");
  Cotizacion();
  EXPECT_EQ(t_.EnTransaccion([&] { return cmp_.GrabarCotizacion(98); }),
            "TG GrabarCotizacion: Error al leer Talonario TANGO: 98\n");
  // None of the three refusals writes a line or moves proximo from 1001.
  EXPECT_EQ(t_.Value("select count(*) from gva09"), 0);
  EXPECT_EQ(t_.Proximo(5), 1001);
}

INSTANTIATE_TEST_SUITE_P(Drivers, CotizaTest,
                         ::testing::Values(test::Driver::Sqlite, test::Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace ov::tango
