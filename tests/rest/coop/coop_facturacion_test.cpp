// The cooperative's invoice calculation on the demo company, and the billing run, annulment and
// reversal over real HTTP.
#include "service/rest/coop/coop_facturacion.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "helper/helper_files.h"
#include "tests/rest/coop/coop_fixture.h"

namespace ov::rest {
namespace {

using helper::DateTime;
using Json = nlohmann::json;

// Fixture for the invoice calculation, run once per store driver. On top of the cooperative's demo
// data it sets up tariff 7 with three steps, three charge articles priced in list 1, and a request
// for March 2024. Each test changes the request, the connection or the database, then calls
// Calcular to build one invoice for connection cx_.
class CoopFacturacionTest : public test_coop::CoopDbTest,
                            public ::testing::WithParamInterface<test::Driver> {
 protected:
  // The suite's parameter picks the driver CoopDbTest uses to reach the store, so every test here
  // runs once per driver.
  CoopFacturacionTest() : CoopDbTest(GetParam()) {}
  void SetUp() override {
    // Base setup runs first because the inserts and updates below rely on the demo company it
    // loads.
    CoopDbTest::SetUp();
    // A tariff of three steps without VAT, billed under the parameters' article at 21 %.
    Sql("insert into OVCpCalculo (cod_calculo, desc_calculo, cod_articu, incluy_iva) values "
        "(7, 'Escalonada', 'NOART', 0)");
    // Steps are from-to ranges in m3, each with a price per m3. For 25 m3 the sum is 10 × 100 + 10
    // × 150 + 5 × 200 = 3500 net, 4235 with 21 % VAT.
    Sql("insert into OVCpValorMT3 (cod_calculo, desde, hasta, importe) values (7, 0, 10, 100), "
        "(7, 10, 20, 150), (7, 20, 999, 200)");
    // Points the parameters at tariff 7, which cx_.cod_calculo also carries.
    Sql("update OVCpParam set iva_a = 1, iva_b = 1, cod_calculo = 7 where ID = 1");
    // Charges' articles: 21 % and 0 %, priced in list 1 (prices with VAT).
    Sql("insert into sta11 (id_sta11, cod_articu, descripcio, stock, cod_iva, id_medida_ventas, "
        "id_medida_stock) values (6190, 'CARGO', 'Cargo fijo', 0, 1, 1, 1), (6191, 'CARGO0', "
        "'Cargo exento', 0, 91, 1, 1), (6192, 'CARGO2', 'Cargo menor', 0, 1, 1, 1)");
    // List 1 prices include VAT. CARGO at 1000 comes out as 1000 / 1.21 = 826.44 net plus 173.56
    // VAT.
    Sql("insert into gva17 (nro_de_lis, cod_articu, precio) values (1, 'CARGO', 1000), (1, "
        "'CARGO0', 0.29), (1, 'CARGO2', 10)");
    // C0001's own charges go: each case brings its own.
    Sql("delete from OVCpConexionAd");
    // Readings for this request are keyed by period '202403', the form in which Lectura writes
    // them.
    req_.periodo = 2024;
    req_.mes = 3;
    // The invoice date is 31 March, so a discount expiring on 30 March is past and one expiring on
    // 30 April is still in force.
    req_.fecha = helper::JsonOVDate(DateTime::FromCivil(2024, 3, 31));
    cx_.cod_calculo = 7;
    cx_.opcion_factura = "S";
    cx_.genera_interes = "S";
    // C0001 belongs to client 000001, the client named by the gva12 rows the tests insert.
    cx_.cod_conexion = "C0001";
    cx_.cod_client = "000001";
    cx_.cod_categoria_iva = "RI";
  }
  // Inserts an unbilled reading (estado 0) of `total` m3 for the period. The calculation tests
  // check the default id 900; the run tests give each connection its own id.
  void Lectura(const std::string& conexion, double total, std::int64_t id = 900) {
    Sql("insert into OVCpMedicion (IdMedicion, cod_conexion, periodo, estado, total) values (?, "
        "?, '202403', 0, ?)",
        {id, conexion, total});
  }
  // Adds a charge to C0001 in list 1 with novedad 'N'. extra_cols and extra_vals are spliced into
  // the insert, so each must start with a comma and list values in column order.
  void Cargo(const std::string& articulo, double importe, const std::string& extra_cols = "",
             const std::string& extra_vals = "") {
    Sql("insert into OVCpConexionAd (cod_conexion, cod_articu, importe, nro_de_lis, novedad" +
            extra_cols + ") values ('C0001', ?, ?, 1, 'N'" + extra_vals + ")",
        {articulo, importe});
  }
  // The calculation in a transaction rolled back afterwards, unless `confirmar`.
  tango::Comprobante Calcular(bool confirmar = false) {
    tango::Comprobante doc;
    doc.Init("SUPERVISOR", "Supervisor.2024", *rc_.Conn);
    // The calculation needs an open transaction on the fixture's connection. EXPECT records a
    // failed begin without stopping the test.
    EXPECT_TRUE(rc_.Conn->BeginTrans());
    // Settings are read through the same document and request, so they see parameter updates a
    // case made just before.
    const AjustesFacturacion aj = LeerAjustesFacturacion(doc, req_);
    // Only the id of the billed reading is kept, so a test can check it against the row Lectura
    // inserted.
    id_medicion_ = CalcularComprobante(doc, aj, cx_, req_).id_medicion;
    // Committing keeps what the calculation wrote: the reading marked billed, reset discounts,
    // deleted one-off charges and recorded interest. Later calculations in the same test see
    // these. A rollback leaves the database as it was for the next case.
    if (confirmar) {
      EXPECT_TRUE(rc_.Conn->Commit().ok());
    } else {
      (void)rc_.Conn->Rollback();
    }
    return doc;
  }
  // Gathers the texts hung on one invoice line as "Desc|DescAdic", in the document's order, so a
  // case can compare them as one vector.
  static std::vector<std::string> Textos(const tango::Comprobante& doc, int renglon) {
    std::vector<std::string> out;
    for (const auto& t : doc.DetalleAd) {
      if (t.Renglon == renglon) out.push_back(t.Desc + "|" + t.DescAdic);
    }
    return out;
  }

  // Request and connection shared by every Calcular call; SetUp fills them and cases change single
  // fields.
  RegCmp req_;
  ConexionFacturar cx_;
  std::int64_t id_medicion_ = 0;
};

// Each case rewrites tariff 7's VAT flag and the B code, bills a fresh reading of its m3, then
// checks the single consumption line, the total, and what the reading records as billed.
TEST_P(CoopFacturacionTest, ConsumptionByTariffSteps) {
  const struct {
    const char* nombre;
    double m3;
    bool incluye_iva;
    std::int64_t iva_b;  // the B code: 1 (21 %) is the client's rate, 2 (10.5 %) another
    // facturado is the amount the reading row keeps after billing, neto the line's net price,
    // total the invoice total.
    double facturado, neto, total;
    std::vector<std::string> textos;
  } cases[] = {
      {"three steps",
       25,
       false,
       1,
       4235,
       3500,
       4235,
       {"0.00 - 10.00 = 121.00| * 10.00 = 1210.00", "10.00 - 20.00 = 181.50| * 10.00 = 1815.00",
        "20.00 - 999.00 = 242.00| * 5.00 = 1210.00"}},
      {"below the minimum", 4, false, 1, 1210, 1000, 1210, {"Consumo Básico|1210.00"}},
      {"above the last step",
       1500,
       false,
       1,
       239943,
       198300,
       239943,
       {"0.00 - 10.00 = 121.00| * 10.00 = 1210.00", "10.00 - 20.00 = 181.50| * 10.00 = 1815.00",
        "20.00 - 999.00 = 242.00| * 979.00 = 236918.00"}},
      // Net and VAT are each cut down: the invoice may end a cent below the billed reading.
      {"VAT included at the B-rate", 25, true, 1, 3500, 2892.56, 3499.99, {}},
      {"VAT included off the B-rate", 15, true, 2, 1916.10, 1583.55, 1916.09, {}},
  };
  // Above the last step, 1500 m3 stops at 999, so the last step bills 979 m3: 1000 + 1500 + 979 ×
  // 200 = 198300 net, 239943 with VAT. Below the minimum, 4 m3 still pays the first step whole:
  // 1000 net, 1210 with VAT.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nombre);
    // With the flag set, step prices already hold VAT. A 25 m3 reading billed at 3500 then splits
    // into 3500 / 1.21 = 2892.56 net and 607.43 VAT, each cut to cents, for a total of 3499.99.
    Sql("update OVCpCalculo set incluy_iva = ? where cod_calculo = 7", {c.incluye_iva ? 1 : 0});
    // With B code 2, step prices hold 10.5 %. 100 / 1.105 cuts to 90.49, and × 1.21 to 109.49; 150
    // goes to 135.74, then 164.24. So 15 m3 bill 10 × 109.49 + 5 × 164.24 = 1916.10, net 1583.55.
    Sql("update OVCpParam set iva_b = ? where ID = 1", {c.iva_b});
    cx_.iva_l = cx_.iva_d = c.iva_b == 1 ? "N" : "S";  // iva_a (21 %) off the B-rate
    // The previous case committed and marked reading 900 billed, so it is deleted and inserted
    // anew, unbilled, with this case's m3.
    Sql("delete from OVCpMedicion where IdMedicion = 900");
    Lectura("C0001", c.m3);
    const tango::Comprobante doc = Calcular(true);
    ASSERT_EQ(doc.Detalle.size(), 1u);
    const auto& l = doc.Detalle[0];
    EXPECT_EQ(l.Renglon, 1);
    EXPECT_EQ(l.CodigoArticulo, "A002");
    EXPECT_EQ(l.UnidadMedida, "mt3");
    EXPECT_DOUBLE_EQ(l.PrecioNeto, c.neto);
    EXPECT_DOUBLE_EQ(l.ImporteGravado, c.neto);
    EXPECT_DOUBLE_EQ(doc.Total, c.total);
    // The VAT-included cases leave the step texts unchecked.
    if (!c.textos.empty()) {
      EXPECT_EQ(Textos(doc, 1), c.textos);
    }
    EXPECT_EQ(id_medicion_, 900);
    // After a committed calculation the reading is estado 1 and holds the billed sum before the
    // net is cut, e.g. 3500 against an invoice total of 3499.99.
    EXPECT_EQ(Cuenta("select count(*) from OVCpMedicion where IdMedicion = 900 and estado = 1 and "
                     "importe = ?",
                     {c.facturado}),
              1);
  }
  // VAT included off the B-rate: 100 → net at 10.5 % 90.49 → 109.49 at 21 %.
  EXPECT_EQ(Cuenta("select count(*) from OVCpMedicionValor where IdMedicion = 900 and orden = 1 "
                   "and importe = 109.49 and cantidad = 10 and cod_calculo = 7"),
            1);
}

// The 25 m3 reading and CARGO at 1000 give an invoice with the consumption line, its three step
// texts, and the charge.
TEST_P(CoopFacturacionTest, HeaderTalonarioVatEntryAndNextLineNumber) {
  Lectura("C0001", 25);
  Cargo("CARGO", 0);
  const struct {
    const char* categoria;
    int talonario;
  } cases[] = {{"RS", 32}, {"RI", 32}, {"CF", 33}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.categoria);
    cx_.cod_categoria_iva = c.categoria;
    const tango::Comprobante doc = Calcular();
    // The talonario follows the connection's VAT category: RS and RI give 32, CF gives 33.
    EXPECT_EQ(doc.Talonario, c.talonario);
    EXPECT_EQ(doc.Leyenda1, "Periodo: 202403");
    EXPECT_EQ(doc.TipoComprobanteVentas, "FC");
    EXPECT_EQ(doc.CodigoCondicion, 2);
    ASSERT_EQ(doc.Detalle.size(), 2u);
    // Three step texts under line 1: the charge is line 5.
    EXPECT_EQ(doc.Detalle[1].Renglon, 5);
    ASSERT_EQ(doc.Alicuotas.size(), 1u);
    // Both lines share one VAT rate entry: 3500 consumption net plus 826.44 charge net. The VAT
    // beside it is 735 + 173.56.
    EXPECT_DOUBLE_EQ(doc.Alicuotas[0].NetoGrav, 3500 + 826.44);
    EXPECT_DOUBLE_EQ(doc.Alicuotas[0].Importe, 735 + 173.56);
    EXPECT_DOUBLE_EQ(doc.Total, 4235 + 1000);
  }
}

// No reading is inserted here, so the invoice holds only charges. Each case bills its charge with
// CARGO2 after it, and the second line's number shows how many texts the first one took.
TEST_P(CoopFacturacionTest, ChargesDiscountsLegendsAndOneOffs) {
  cx_.opcion_factura = "I";
  // Columns spliced into Cargo for a discount: amount, kind and expiry; each case's vals give them
  // in this order.
  const std::string vigente = ", descuento, tipo_descuento, vencimiento_descuento";
  const struct {
    const char* nombre;
    double importe;
    std::string cols, vals;
    double bruto;
    std::vector<std::string> textos;
    // Only the last case sets its own article; the others bill CARGO.
    std::string articulo = "CARGO";
  } cases[] = {
      {"10 % discount",
       0,
       vigente,
       ", 10, 'Porcentaje', '20240430 00:00:00'",
       900,
       {"Importe: 1000|Desc.: [10%] 100"}},
      {"expired discount", 0, vigente, ", 10, 'Porcentaje', '20240330 00:00:00'", 1000, {}},
      {"amount discount above the price",
       0,
       vigente,
       ", 1500, 'Importe', '20240430 00:00:00'",
       1000,
       {}},
      {"two legends and a discount",
       0,
       vigente + ", leyenda_1, leyenda_3",
       ", 50, 'Importe', '20240430 00:00:00', 'Primera', 'Tercera'",
       950,
       {"Importe: 1000|Desc.: 50", "Primera|", "Tercera|"}},
      {"floor2 keeps 0.29", 0, "", "", 0.29, {}, "CARGO0"},
  };
  // A 10 % discount takes 1000 to 900; an expired one or an amount of 1500 above the price leaves
  // 1000 with no text; an amount of 50 gives 950. CARGO0's 0.29 has no exact binary value, so
  // cutting 0.29 × 100 to an integer would give 0.28.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nombre);
    // Charges from the previous case were committed, so the table is emptied first.
    Sql("delete from OVCpConexionAd");
    Cargo(c.articulo, c.importe, c.cols, c.vals);
    Cargo("CARGO2", 0);  // the line after it
    const tango::Comprobante doc = Calcular(true);
    ASSERT_EQ(doc.Detalle.size(), 2u);
    const auto& l = doc.Detalle[0];
    EXPECT_EQ(l.CodigoArticulo, c.articulo);
    EXPECT_DOUBLE_EQ(l.PrecioPan, c.bruto);
    EXPECT_EQ(Textos(doc, 1), c.textos);
    EXPECT_EQ(doc.Detalle[1].Renglon, 2 + static_cast<int>(c.textos.size()));
  }
  // An expired discount was reset by the calculation that found it expired.
  Sql("delete from OVCpConexionAd");
  // This discount expired on 30 March, before the 31 March invoice date; committing keeps the
  // reset for the count below.
  Cargo("CARGO", 0, vigente, ", 10, 'Porcentaje', '20240330 00:00:00'");
  (void)Calcular(true);
  EXPECT_EQ(Cuenta("select count(*) from OVCpConexionAd where cod_articu = 'CARGO' and "
                   "descuento = 0"),
            1);

  // A one-off charge already billed in the period on the talonario: not billed, still deleted.
  Sql("delete from OVCpConexionAd");
  // novedad 'S' marks the one-off charge, billed only once per period.
  Sql("insert into OVCpConexionAd (cod_conexion, cod_articu, importe, nro_de_lis, novedad) "
      "values ('C0001', 'CARGO', 0, 1, 'S')");
  // An invoice on talonario 32 for client 000001 already carrying a CARGO line.
  Sql("insert into gva12 (t_comp, n_comp, talonario, cod_client, estado) values ('FAC', "
      "'A0003200000050', 32, '000001', 'PEN')");
  Sql("insert into gva53 (t_comp, n_comp, cod_articu, cantidad) values ('FAC', "
      "'A0003200000050', 'CARGO', 1)");
  // The invoice is linked to C0006, the client's other connection, for 202403. That makes the
  // charge count as billed in the period although C0001 never billed it.
  Sql("insert into OVCpConexionComp (cod_conexion, t_comp, n_comp, IdMedicion, periodo) values "
      "('C0006', 'FAC', 'A0003200000050', 0, '202403')");
  const tango::Comprobante doc = Calcular(true);
  // There is no reading and no other charge, so the invoice is left without lines.
  EXPECT_TRUE(doc.Detalle.empty());
  EXPECT_EQ(Cuenta("select count(*) from OVCpConexionAd where cod_conexion = 'C0001'"), 0);
}

TEST_P(CoopFacturacionTest, InterestChargedOncePerInstalmentAndRounding) {
  Cargo("CARGO", 0);
  cx_.opcion_factura = "I";
  // An instalment of 1000 paid 10 days late; 36 % a year.
  Sql("insert into gva12 (t_comp, n_comp, talonario, cod_client, estado, importe) values ('FAC', "
      "'A0003200000040', 32, '000001', 'CAN', 1000)");
  // The instalment was due on 10 February, and gva07 shows it settled on 20 February by a receipt:
  // 10 days late.
  Sql("insert into gva46 (t_comp, n_comp, estado_vto, fecha_vto, importe_vt) values ('FAC', "
      "'A0003200000040', 'PAG', '20240210 00:00:00', 1000)");
  Sql("insert into gva07 (t_comp, n_comp, fecha_vto, f_comp_can, import_can, t_comp_can, "
      "n_comp_can) values ('FAC', 'A0003200000040', '20240210 00:00:00', '20240220 00:00:00', "
      "1000, 'REC', 'X0000100000001')");
  // Committed so that OVCpComprobanteIM keeps the interest record checked below.
  tango::Comprobante doc = Calcular(true);
  ASSERT_EQ(doc.Detalle.size(), 2u);
  EXPECT_EQ(doc.Detalle[1].CodigoArticulo, "CPINT");
  // The interest is 10.00 with VAT, and 10 / 1.21 = 8.264 cuts to 8.26 net.
  EXPECT_DOUBLE_EQ(doc.Detalle[1].PrecioPan, 10.00);
  EXPECT_DOUBLE_EQ(doc.Detalle[1].PrecioNeto, 8.26);
  EXPECT_EQ(Cuenta("select count(*) from OVCpComprobanteIM where cod_conexion = 'C0001' and "
                   "importe_interes = 10 and dias = 10 and fecha_vto = '20240210 00:00:00'"),
            1);
  // The client's other connection does not charge it again.
  cx_.cod_conexion = "C0006";
  // C0006 needs a charge of its own, because Cargo only writes C0001's.
  Sql("insert into OVCpConexionAd (cod_conexion, cod_articu, importe, nro_de_lis, novedad) "
      "values ('C0006', 'CARGO', 0, 1, 'N')");
  doc = Calcular(true);
  // Only C0006's charge is billed; the instalment's interest, recorded on C0001, is not charged
  // again.
  ASSERT_EQ(doc.Detalle.size(), 1u);

  // Rounding of a total of 1234.56 (the interest is charged already).
  cx_.cod_conexion = "C0001";
  Sql("delete from OVCpConexionAd");
  // The 1234.56 comes from this charge alone, since the instalment's interest is already recorded.
  Cargo("CARGO", 1234.56);
  const struct {
    int tipo;
    double r, total;
  } redondeos[] = {{0, 0, 1234.56}, {1, 0.56, 1234}, {2, 4.56, 1230}, {3, 4.56, 1230}};
  // Tipo 0 leaves 1234.56, tipo 1 takes 0.56 off to 1234, and tipos 2 and 3 take 4.56 off to 1230.
  for (const auto& c : redondeos) {
    SCOPED_TRACE(c.tipo);
    Sql("update OVCpParam set tipo_redondeo = ? where ID = 1", {c.tipo});
    // Each iteration starts from one charge of 1234.56 for C0001.
    Sql("delete from OVCpConexionAd");
    Cargo("CARGO", 1234.56);
    // Without confirmation the calculation rolls back, so no tipo leaves anything behind for the
    // next one.
    doc = Calcular();
    EXPECT_DOUBLE_EQ(doc.Total, c.total);
    ASSERT_EQ(doc.Detalle.size(), c.r > 0 ? 2u : 1u);
    if (c.r > 0) {
      const auto& l = doc.Detalle[1];
      EXPECT_EQ(l.CodigoArticulo, "CPRED");
      // The rounding amount is a CPRED line of quantity -1 at price r, which subtracts it from the
      // total.
      EXPECT_DOUBLE_EQ(l.Cantidad, -1);
      EXPECT_DOUBLE_EQ(l.PrecioPan, c.r);
    }
    // The header's taxed, VAT and exempt amounts must still add up to the rounded total.
    EXPECT_NEAR(doc.ImporteGravado + doc.ImporteIva + doc.ImporteExento, c.total, 1e-9);
  }
}

// ---- the run over HTTP

class CoopCorridaTest : public CoopFacturacionTest {
 protected:
  // Every run test starts with eight unbilled 12 m3 readings, ids 901 to 908, one per connection
  // C0001 to C0008.
  void SetUp() override {
    CoopFacturacionTest::SetUp();
    // C0001 to C0008 bill their readings; the rest have nothing to bill.
    for (int i = 1; i <= 8; ++i) Lectura(fmt::format("C{:04}", i), 12, 900 + i);
    // The HTTP server starts only after the data it serves is in place.
    StartHttp();
  }
  // Posts a billing run for March 2024 and returns its reply.
  test::HttpReply Correr(const Json& extra = Json::object()) {
    // Default request body. Fields in extra override these or add to them by JSON merge patch.
    Json body = {{"periodo", 2024}, {"mes", 3}, {"fecha", "31/03/2024"}};
    body.merge_patch(extra);
    // The task row read afterwards is this run's.
    Sql("delete from OVGateDB_Tarea2Plano where estado = 'Finalizado'");
    // The reply answers the request only; the billing itself runs detached. WaitDetached blocks
    // until it ends, so Tarea and the counts read its outcome.
    const auto r = Post("/coop/comprobantes", body);
    WaitDetached();
    return r;
  }
  // The top finished Cooperativa task. Correr and Anular clear finished rows first, so this is the
  // last run's.
  helper::Campos Tarea() {
    return conn_->RowSQL(
        "select top 1 estado, resultado, mensaje from OVGateDB_Tarea2Plano where sistema = "
        "'Cooperativa' and estado = 'Finalizado'");
  }
  // Counts connection-invoice links for period 202403, one per connection billed.
  std::int64_t Vinculadas() {
    return Cuenta("select count(*) from OVCpConexionComp where periodo = '202403'");
  }
  // The annulment request, with its run waited for; the task row read afterwards is its own.
  test::HttpReply Anular(const std::string& desde, const std::string& hasta,
                         const std::string& motivo) {
    // Clears finished tasks so that Tarea reads this annulment's row.
    Sql("delete from OVGateDB_Tarea2Plano where estado = 'Finalizado'");
    const auto r = Post("/coop/comprobantes/anular", {{"numero_comprobante_desde", desde},
                                                      {"numero_comprobante_hasta", hasta},
                                                      {"motivo", motivo}});
    WaitDetached();
    return r;
  }
};

// A run that fails midway keeps what it committed; later runs bill only what is left, never twice.
TEST_P(CoopCorridaTest, RunBillsOncePerPeriodAndKeepsWhatWasCommitted) {
  // The fifth connection fails when its link is written.
  Sql("create trigger falla_c0005 before insert on OVCpConexionComp when new.cod_conexion = "
      "'C0005' begin select raise(abort, 'falla inyectada'); end");
  // leyenda_1 is replaced by the period text on every invoice; leyenda_2 goes through as sent.
  const auto r = Correr({{"leyenda_1", "no se imprime"}, {"leyenda_2", "Segunda"}});
  // The request is accepted even though the run fails later; the failure shows only in the task
  // row.
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Body(r)["periodo"], 2024);
  helper::Campos t = Tarea();
  EXPECT_EQ(t.Get("resultado").AsString(), "Error");
  EXPECT_NE(t.Get("mensaje").AsString().find("falla inyectada"), std::string::npos);
  // C0001 to C0004 stay billed, since each invoice commits on its own. The abort undoes only
  // C0005's invoice, and C0006 to C0008 are left unbilled.
  EXPECT_EQ(Vinculadas(), 4);
  EXPECT_EQ(Cuenta("select count(*) from gva12 where t_comp = 'FAC' and leyenda_2 = 'Segunda' "
                   "and leyenda_1 = 'Periodo: 202403'"),
            4);
  // Reading 905 stays unbilled, so a later run can bill C0005.
  EXPECT_EQ(Cuenta("select count(*) from OVCpMedicion where IdMedicion = 905 and estado = 0"), 1);

  Sql("drop trigger falla_c0005");
  // With the trigger dropped, a second run bills only the four connections still without a link.
  ASSERT_EQ(Correr().status, 200u);
  t = Tarea();
  EXPECT_EQ(t.Get("resultado").AsString(), "Correcto");
  EXPECT_NE(t.Get("mensaje").AsString().find("Se generaron 4 comprobantes"), std::string::npos)
      << t.Get("mensaje").AsString();
  EXPECT_EQ(Vinculadas(), 8);
  // A third run of the period finds nothing left to bill.
  ASSERT_EQ(Correr().status, 200u);
  EXPECT_NE(Tarea().Get("mensaje").AsString().find("Se generaron 0 comprobantes"),
            std::string::npos);
  EXPECT_EQ(Vinculadas(), 8);
  // Eight distinct numbers: no invoice is shared between connections.
  EXPECT_EQ(Cuenta("select count(distinct n_comp) from OVCpConexionComp where periodo = "
                   "'202403'"),
            8);
}

// Request validation, refusal of a second concurrent run, and selection by zone and by client
// disablement date.
TEST_P(CoopCorridaTest, RequestChecksSecondStartAndSelection) {
  const struct {
    const char* nombre;
    Json extra;
    std::string entrada;
  } cases[] = {
      {"month", {{"mes", 13}}, "Field: mes - Tag: max - Value: 12"},
      {"year", {{"periodo", 1999}}, "Field: periodo - Tag: min - Value: 2000"},
      {"connection",
       {{"conexiones", {{{"cod_conexion", "C0001"}}, {{"cod_conexion", "NO"}}}}},
       "GrabarComprobantes: Código de conexión NO no existe"},
      {"zone",
       {{"zonas", {{{"cod_zona", "77"}}}}},
       "GrabarComprobantes: Código de zona 77 inválido"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nombre);
    const auto r = Correr(c.extra);
    EXPECT_EQ(r.status, 400u);
    // rfind at position 0 tests that the first error starts with the expected text.
    EXPECT_EQ(Primera(r).rfind(c.entrada, 0), 0u) << Primera(r);
  }
  // A run in process refuses a second one.
  Sql("insert into OVGateDB_Tarea2Plano (guid, sistema, proceso, descripcion, estado, usuario) "
      "values ('g-1', 'Cooperativa', 'Grabar Comprobantes', 'Grabar Comprobantes', 'En proceso', "
      "'SUPERVISOR')");
  // A Cooperativa task still 'En proceso' refuses any new run.
  EXPECT_EQ(Primera(Correr()), "Ya existe tarea en 2do plano en proceso");
  // Marked finished so the next Correr deletes it and can start.
  Sql("update OVGateDB_Tarea2Plano set estado = 'Finalizado' where guid = 'g-1'");

  // The client's zone selects; a client disabled after the invoice date is billed, one disabled
  // before is not.
  Sql("update gva14 set fecha_inha = NULL where cod_client = '000001'");
  // Client 000004 was disabled on 1 March, before the 31 March invoice date.
  Sql("update gva14 set fecha_inha = '20240301 00:00:00' where cod_client = '000004'");
  ASSERT_EQ(Correr({{"zonas", {{{"cod_zona", "01"}}}}, {"solo_medicion", true}}).status, 200u);
  EXPECT_EQ(Tarea().Get("resultado").AsString(), "Correcto");
  // Zone 01 holds 000001 (C0001, C0006), S00001 (C0004), S00002 (C0005) and 000004 (C0003,
  // C0008, disabled): four invoices.
  EXPECT_EQ(Cuenta("select count(*) from OVCpConexionComp where periodo = '202403' and "
                   "cod_conexion in ('C0001', 'C0004', 'C0005', 'C0006')"),
            4);
  // No connection outside zone 01 was billed.
  EXPECT_EQ(Vinculadas(), 4);
}

// Annulment checks, annulment on the non-electronic and electronic talonarios, refusal when an
// entry is posted, and reversal of invoices cancelled by credit notes.
TEST_P(CoopCorridaTest, AnnulmentLeavesNoGapAndReversalUndoesOnlyFullCredits) {
  ASSERT_EQ(Correr().status, 200u);
  ASSERT_EQ(Vinculadas(), 8);
  // Talonario 32 (A) billed C0001, C0003, C0006, C0008; the electronic 33 (B) C0002, C0004,
  // C0005, C0007, in that order.
  const auto anular = [&](const char* desde, const char* hasta) {
    // Every annulment in this test gives the same motive, checked later in moti_anu.
    return Anular(desde, hasta, "Error de lectura");
  };
  const struct {
    const char* nombre;
    const char* desde;
    const char* hasta;
    std::string entrada;
  } refusals[] = {
      {"length", "A000320000001", "A0003200000002",
       "Field: numero_comprobante_desde - Tag: len - Value: 14"},
      {"nothing", "A0009900000001", "A0009900000009", "No existen Comprobantes para Anular"},
      {"not the talonario's last", "B0003300000002", "B0003300000003",
       "No se puede anular el comprobante FAC B0003300000002: no es el último número del "
       "talonario 33"},
  };
  // 13 characters fail the length of 14; talonario 99 has no invoices; B 02-03 is refused because
  // B 04 is the last number of talonario 33.
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.nombre);
    EXPECT_EQ(Primera(anular(c.desde, c.hasta)), c.entrada);
  }
  // Balance of client 000004, the owner of C0003, which was billed as A 02.
  const double saldo = conn_->RowSQL("select saldo_cc from gva14 where cod_client = '000004'")
                           .Get("saldo_cc")
                           .AsFloat();
  const double importe = conn_->RowSQL("select importe from gva12 where n_comp = 'A0003200000002'")
                             .Get("importe")
                             .AsFloat();
  // An accounting state of the invoice as the sales writer stores it: the header's internal
  // number, read back as an integer.
  const auto asiento = [&](int id, const char* n_comp) {
    // The internal number is read as text and parsed to an integer for the insert.
    const std::int64_t ncomp_in_v =
        std::stoll(conn_->RowSQL("select ncomp_in_v from gva12 where n_comp = ?", {n_comp})
                       .Get("ncomp_in_v")
                       .AsString());
    // Inserts an accounting-state row for the invoice without an ASIENTO_GV row, i.e. not yet
    // posted.
    Sql("insert into ASIENTO_COMPROBANTE_GV (ID_ASIENTO_COMPROBANTE_GV, NCOMP_IN_V) values (?, ?)",
        {id, ncomp_in_v});
  };
  // One not yet posted (no ASIENTO_GV row) goes with its voucher.
  asiento(9900, "A0003200000002");
  // A 02-03 are C0003 and C0006 in the middle of talonario 32, since A 04 follows them.
  ASSERT_EQ(anular("A0003200000002", "A0003200000003").status, 200u);
  EXPECT_EQ(Tarea().Get("resultado").AsString(), "Correcto");
  EXPECT_EQ(Cuenta("select count(*) from ASIENTO_COMPROBANTE_GV where ID_ASIENTO_COMPROBANTE_GV = "
                   "9900"),
            0);
  // The annulled invoices stay in place with estado ANU, client 000000, amount 0 and the motive,
  // so talonario 32 keeps its numbers without a gap.
  EXPECT_EQ(Cuenta("select count(*) from gva12 where n_comp in ('A0003200000002', "
                   "'A0003200000003') and estado = 'ANU' and cod_client = '000000' and importe = "
                   "0 and moti_anu = 'Error de lectura'"),
            2);
  // The instalments of A 02 are deleted.
  EXPECT_EQ(Cuenta("select count(*) from gva46 where n_comp = 'A0003200000002'"), 0);
  // The client's balance drops by the annulled invoice's amount.
  EXPECT_NEAR(conn_->RowSQL("select saldo_cc from gva14 where cod_client = '000004'")
                  .Get("saldo_cc")
                  .AsFloat(),
              saldo - importe, 1e-6);
  // The links of C0003 and C0006 are gone.
  EXPECT_EQ(Cuenta("select count(*) from OVCpConexionComp where cod_conexion in ('C0003', "
                   "'C0006')"),
            0);
  // Readings 903 and 906 return to unbilled with amount 0, ready for the next run.
  EXPECT_EQ(Cuenta("select count(*) from OVCpMedicion where IdMedicion in (903, 906) and estado "
                   "= 0 and importe = 0"),
            2);
  EXPECT_EQ(Cuenta("select count(*) from OVCpMedicionValor where IdMedicion in (903, 906)"), 0);

  // The electronic tail goes and its numbers are used again.
  ASSERT_EQ(anular("B0003300000003", "B0003300000004").status, 200u);
  EXPECT_EQ(Tarea().Get("resultado").AsString(), "Correcto");
  // On electronic talonario 33 the annulled tail is deleted rather than kept.
  EXPECT_EQ(Cuenta("select count(*) from gva12 where n_comp in ('B0003300000003', "
                   "'B0003300000004')"),
            0);
  // The rerun bills C0003, C0006, C0005 and C0007 again; on talonario 33 they take B 03 and B 04
  // back.
  ASSERT_EQ(Correr().status, 200u);
  EXPECT_EQ(Vinculadas(), 8);
  EXPECT_EQ(Cuenta("select count(*) from OVCpConexionComp where n_comp in ('B0003300000003', "
                   "'B0003300000004')"),
            2);

  // An accounting entry on any invoice of the range refuses the whole range.
  asiento(9901, "A0003200000001");
  // The ASIENTO_GV row marks state 9901 of A 01 as posted.
  Sql("insert into ASIENTO_GV (ID_ASIENTO_COMPROBANTE_GV) values (9901)");
  // Because A 01 is posted, the whole range 01-09 is refused.
  EXPECT_EQ(Primera(anular("A0003200000001", "A0003200000009")),
            "No se puede anular. Uno o más comprobantes tienen asiento generado.");

  // Reversal: only an invoice a credit note cancelled in full loses its link.
  for (const char* n : {"A0003200000001", "A0003200000004"}) {
    // Both invoices are marked cancelled, as a credit note's imputation would leave them.
    Sql("update gva12 set estado = 'CAN' where t_comp = 'FAC' and n_comp = ?", {n});
  }
  // Inserts a cancelled credit note for importe and imputes imputado of it to the invoice through
  // gva07.
  const auto credito = [&](const char* factura, const char* nota, double importe, double imputado) {
    Sql("insert into gva12 (t_comp, n_comp, tcomp_in_v, importe, estado) values ('CRE', ?, 'CC', "
        "?, 'CAN')",
        {nota, importe});
    Sql("insert into gva07 (t_comp, n_comp, t_comp_can, n_comp_can, import_can) values ('FAC', "
        "?, 'CRE', ?, ?)",
        {factura, nota, imputado});
  };
  // Amount of A 01, so the credit note can cover it exactly.
  const double total = conn_->RowSQL("select importe from gva12 where n_comp = 'A0003200000001'")
                           .Get("importe")
                           .AsFloat();
  // A credit note covering A 01 in full.
  credito("A0003200000001", "A0000900000001", total, total);
  // A credit note only partly imputed to the invoice (a receipt paid the rest).
  credito("A0003200000004", "A0000900000002", 100, 1);
  // Reverses the range 01-09.
  const auto r =
      Post("/coop/comprobantes/revertir", {{"numero_comprobante_desde", "A0003200000001"},
                                           {"numero_comprobante_hasta", "A0003200000009"}});
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Body(r)["numero_comprobante_desde"], "A0003200000001");
  // A 01, cancelled in full by its credit note, loses its link.
  EXPECT_EQ(Cuenta("select count(*) from OVCpConexionComp where n_comp = 'A0003200000001'"), 0);
  // A 04, credited only 1 of its amount, keeps its link.
  EXPECT_EQ(Cuenta("select count(*) from OVCpConexionComp where n_comp = 'A0003200000004'"), 1);
  // Reversal removes only the link: the invoice stays cancelled.
  EXPECT_EQ(Cuenta("select count(*) from gva12 where n_comp = 'A0003200000001' and estado = "
                   "'CAN'"),
            1);
}

// An annulment refused over a partly paid invoice moves nothing; a receipt arriving mid-run stops
// it. An annulled invoice restores its charges, so rebilling yields the same invoice under a new
// number.
TEST_P(CoopCorridaTest, AnnulledInvoiceBillsAgainTheSameAndAPartlyPaidOneStays) {
  // C0001 bills its reading, a one-off charge and a charge whose discount has expired.
  Cargo("CARGO2", 0, ", descuento, tipo_descuento, vencimiento_descuento",
        ", 5, 'Importe', '20240330 00:00:00'");
  // A one-off charge carrying a legend, which billing deletes from the charges.
  Sql("insert into OVCpConexionAd (cod_conexion, cod_articu, importe, nro_de_lis, novedad, "
      "leyenda_1) values ('C0001', 'CARGO', 0, 1, 'S', 'Alta')");
  // The run bills all eight connections, C0001 with its extra charges.
  ASSERT_EQ(Correr().status, 200u);
  ASSERT_EQ(Vinculadas(), 8);
  // Returns the invoice number linked to the connection for 202403.
  const auto factura = [&](const char* conexion) {
    return conn_->GetDescripcion(
        "select n_comp from OVCpConexionComp where cod_conexion = ? and periodo = '202403'", "",
        {conexion});
  };
  // What the client is charged: the header's amounts, the lines and the instalments.
  const auto contenido = [&](const std::string& n_comp) {
    // Builds a text of the invoice's header amounts, then its lines and instalments, for comparing
    // two invoices.
    std::string out = conn_->GetDescripcion(
        "select concat(importe, '|', importe_gr, '|', importe_iv, '|', importe_ex) from gva12 "
        "where t_comp = 'FAC' and n_comp = ?",
        "", {n_comp});
    // Lines are ordered by article and instalments by due date, so the text does not depend on
    // insert order.
    for (const char* sql :
         {"select concat(cod_articu, '|', cantidad, '|', precio_pan) as x from gva53 where t_comp "
          "= 'FAC' and n_comp = ? order by cod_articu",
          "select concat(fecha_vto, '|', importe_vt) as x from gva46 where t_comp = 'FAC' and "
          "n_comp = ? order by fecha_vto"}) {
      auto rows = conn_->CursorSQL(sql, {n_comp});
      while (rows.Next()) out += "\n" + helper::Field{rows.ValueOf("x")}.AsString();
    }
    return out;
  };
  const std::string primera = factura("C0001");
  const std::string antes = contenido(primera);
  // Number of lines of C0001's invoice, compared after the failed annulment below.
  const std::int64_t lineas = Cuenta("select count(*) from gva53 where n_comp = ?", {primera});
  EXPECT_NE(antes.find("CARGO|"), std::string::npos) << antes;
  // The billed one-off charge has been deleted from C0001's charges.
  EXPECT_EQ(Cuenta("select count(*) from OVCpConexionAd where cod_conexion = 'C0001' and "
                   "cod_articu = 'CARGO'"),
            0);

  const auto anular = [&](const std::string& desde, const std::string& hasta) {
    return Anular(desde, hasta, "Refacturar");
  };
  // Half of the first instalment of C0003's invoice is collected at the counter.
  const std::string pagada = factura("C0003");
  // The earliest instalment of C0003's invoice, with its client.
  const helper::Campos cuota = conn_->RowSQL(
      "select top 1 gva12.cod_client, gva46.fecha_vto, gva46.importe_vt from gva46 inner join "
      "gva12 on gva12.t_comp = gva46.t_comp and gva12.n_comp = gva46.n_comp where gva46.t_comp "
      "= 'FAC' and gva46.n_comp = ? order by gva46.fecha_vto",
      {pagada});
  // Half the instalment, rounded to two decimals.
  const double mitad = helper::RedondeoTango(2, cuota.Get("importe_vt").AsFloat() / 2);
  const std::string cliente = cuota.Get("cod_client").AsString();
  // The due date in dd/MM/yyyy, the form the cobranza request takes.
  const std::string vto =
      helper::JsonOVDate(cuota.Get("fecha_vto").AsDateTime()).Format("dd/MM/yyyy");
  // A receipt on talonario 34 paying half of that instalment.
  const auto cobro =
      Post("/coop/cobranza", {{"codigo_cliente", cliente},
                              {"codigo_vendedor", "V1"},
                              {"talonario", 34},
                              {"fecha", vto},
                              {"cuentas_fondo", {{{"codigo_cuenta", 1}, {"importe", mitad}}}},
                              {"comprobantes",
                               {{{"tipo_comprobante", "FAC"},
                                 {"numero_comprobante", pagada},
                                 {"vencimiento", vto},
                                 {"importe", mitad}}}},
                              {"total", mitad}});
  ASSERT_EQ(cobro.status, 200u) << cobro.body;
  const std::string recibo = Body(cobro)["numero_comprobante"];
  // A partial payment leaves the invoice pending.
  ASSERT_EQ(conn_->GetDescripcion("select estado from gva12 where t_comp = 'FAC' and n_comp = ?",
                                  "", {pagada}),
            "PEN");
  const std::int64_t cuotas = Cuenta("select count(*) from gva46 where n_comp = ?", {pagada});
  const auto saldo = [&] {
    return conn_->RowSQL("select saldo_cc from gva14 where cod_client = ?", {cliente})
        .Get("saldo_cc")
        .AsFloat();
  };
  const double saldo_antes = saldo();
  // Its annulment is refused, naming the receipt, and nothing of the range moves.
  auto r = anular(primera, "A0003200000009");
  // The range from C0001's invoice to A 09 includes C0003's invoice, which holds the receipt.
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Primera(r), "No se puede anular el comprobante FAC " + pagada +
                            ": tiene cobros imputados: REC " + recibo);
  // The paid invoice keeps its instalments, the client's balance is unchanged, and all eight links
  // remain.
  EXPECT_EQ(Cuenta("select count(*) from gva46 where n_comp = ?", {pagada}), cuotas);
  EXPECT_DOUBLE_EQ(saldo(), saldo_antes);
  EXPECT_EQ(Vinculadas(), 8);

  // A receipt that comes between the request's check and the run stops the run at that invoice.
  Sql("create trigger cobro_tardio after insert on OVGateDB_Tarea2Plano begin insert into gva07 "
      "(t_comp, n_comp, t_comp_can, n_comp_can, import_can) values ('FAC', '" +
      primera + "', 'REC', 'X0003400000099', 1); end");
  // The trigger fires when the run's task row is inserted, after the request passed its checks. It
  // imputes a receipt to C0001's invoice.
  ASSERT_EQ(anular(primera, primera).status, 200u);
  // The run stops at that invoice with an error naming the receipt.
  EXPECT_EQ(Tarea().Get("resultado").AsString(), "Error");
  EXPECT_EQ(Tarea().Get("mensaje").AsString(), "No se puede anular el comprobante FAC " + primera +
                                                   ": tiene cobros imputados: REC X0003400000099");
  EXPECT_EQ(Vinculadas(), 8);
  // The invoice keeps every line.
  EXPECT_EQ(Cuenta("select count(*) from gva53 where n_comp = ?", {primera}), lineas);
  Sql("drop trigger cobro_tardio");
  // Removes the injected receipt so the next annulment can go through.
  Sql("delete from gva07 where n_comp_can = 'X0003400000099'");

  // Annulled, C0001's invoice gives its one-off charge and reset discount back ...
  ASSERT_EQ(anular(primera, primera).status, 200u);
  EXPECT_EQ(Tarea().Get("resultado").AsString(), "Correcto") << Tarea().Get("mensaje").AsString();
  // The one-off charge returns with its legend.
  EXPECT_EQ(Cuenta("select count(*) from OVCpConexionAd where cod_conexion = 'C0001' and "
                   "cod_articu = 'CARGO' and novedad = 'S' and leyenda_1 = 'Alta'"),
            1);
  // The expired discount, reset by billing, comes back as 5.
  EXPECT_EQ(Cuenta("select count(*) from OVCpConexionAd where cod_conexion = 'C0001' and "
                   "cod_articu = 'CARGO2' and descuento = 5"),
            1);
  // No charge-invoice rows remain for the annulled invoice.
  EXPECT_EQ(Cuenta("select count(*) from OVCpConexionAdComp where n_comp = ?", {primera}), 0);
  // ... so billing the period again makes the same invoice under a new number.
  ASSERT_EQ(Correr().status, 200u);
  // Only C0001 is left without a link, so the run makes one invoice.
  EXPECT_NE(Tarea().Get("mensaje").AsString().find("Se generaron 1 comprobantes"),
            std::string::npos);
  const std::string segunda = factura("C0001");
  ASSERT_FALSE(segunda.empty());
  // The annulled number stays in talonario 32, so the new invoice takes another one.
  EXPECT_NE(segunda, primera);
  // Same header amounts, lines and instalments as before.
  EXPECT_EQ(contenido(segunda), antes);
}

// PDFs for talonario 32 split by whether the client has an e-mail address; a template file that
// does not exist refuses both PDF and print requests.
TEST_P(CoopCorridaTest, VoucherPdfsBySelectionAndMissingTemplate) {
  ASSERT_EQ(Correr().status, 200u);
  // A temporary folder set as the PDF output path.
  test::TempDir carpeta;
  Sql("update OVGateDB_Param set WSFE_PathPDF = ? where ID = 1", {carpeta.path().string()});
  // Talonario 32 (not electronic): 000001 has an e-mail address, 000004 none.
  const auto pdfs = [&](int opcion) {
    // Emptied before each request so that only this request's files are counted.
    std::filesystem::remove_all(carpeta.path());
    std::filesystem::create_directories(carpeta.path());
    const auto r = Post("/coop/comprobantes/pdf", {{"tipo_comprobante", "FAC"},
                                                   {"fecha_desde", "01/03/2024"},
                                                   {"fecha_hasta", "31/03/2024"},
                                                   {"talonario", 32},
                                                   {"opcion_email", opcion}});
    EXPECT_EQ(r.status, 200u) << r.body;
    std::set<std::string> clientes;
    for (const auto& e : std::filesystem::directory_iterator(carpeta.path())) {
      const std::string n = e.path().stem().string();
      // Each file's stem ends in the client code after its last '_'.
      clientes.insert(n.substr(n.rfind('_') + 1));
    }
    return clientes;
  };
  // Option 0 gives both clients, 1 only the one with an address, 2 only the one without.
  EXPECT_EQ(pdfs(0), (std::set<std::string>{"000001", "000004"}));
  EXPECT_EQ(pdfs(1), (std::set<std::string>{"000001"}));
  EXPECT_EQ(pdfs(2), (std::set<std::string>{"000004"}));

  Sql("update OVCpParam set reporte_comprobante_pdf = 'falta.fr3' where ID = 1");
  // The expected path in the message: the executable's folder, then rpt, then the template name.
  const std::string falta =
      (std::filesystem::path(helper::GetPathExe()) / "rpt" / "falta.fr3").string();
  // Both endpoints answer the same refusal.
  for (const char* ruta : {"/coop/comprobantes/pdf", "/coop/comprobantes/print"}) {
    SCOPED_TRACE(ruta);
    const auto r = Post(ruta, {{"tipo_comprobante", "FAC"}, {"talonario", 32}});
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(Primera(r), "No existe modelo comprobante: " + falta);
  }
}

// Both ways into the store: native, and through ODBC as SQL Server is reached.
INSTANTIATE_TEST_SUITE_P(Drivers, CoopFacturacionTest, test::BothDrivers(), test::DriverParamName);
// The run tests also run once per driver.
INSTANTIATE_TEST_SUITE_P(Drivers, CoopCorridaTest, test::BothDrivers(), test::DriverParamName);

}  // namespace
}  // namespace ov::rest
