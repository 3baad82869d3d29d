// The read-back queries of stored documents, on both drivers of the demo store.
#include <gtest/gtest.h>

#include "helper/helper_json.h"
#include "service/rest/queries.h"
#include "tests/rest/documents/documentos_demo.h"
#include "tests/support/fixtures.h"

namespace ov::rest {
namespace {

// Stored documents to read back: an invoice of list 2 (no VAT included) to 000001, partly
// credited; the credit note; an invoice of the occasional client; a quote, an order, a delivery
// note and a receipt paid by card. Kept out of the demo, whose voucher counts other tests rely on.
constexpr const char* kDocumentosConsulta = R"sql(
INSERT INTO GVA12 (T_COMP, N_COMP, TALONARIO, TCOMP_IN_V, COD_CLIENT, FECHA_EMIS, ESTADO, IMPORTE,
                   COD_VENDED, COND_VTA, NRO_DE_LIS, COD_TRANSP, LEYENDA_1, CAICAE, CAICAE_VTO)
VALUES
  ('FAC', 'A0000100000900', 1, 'FC', '000001', '20240510 00:00:00', 'PEN', 121, 'V1', 2, 2, '01',
   'Gracias por su compra', '74000000000001', '20240520 00:00:00'),
  ('CRE', 'A0000100000901', 1, 'CC', '000001', '20240511 00:00:00', 'PEN', 12.1, 'V1', 2, 2,
   NULL, NULL, NULL, NULL),
  ('FAC', 'B0000200000902', 2, 'FC', '000000', '20240512 00:00:00', 'PEN', 242, 'V1', 1, 1, NULL,
   NULL, NULL, NULL),
  ('REC', 'X0000100000903', 4, 'RC', '000001', '20240513 00:00:00', 'CAN', 50, 'V1', 1, NULL,
   NULL, 'Recibo de prueba', NULL, NULL);

INSERT INTO GVA53 (T_COMP, N_COMP, N_RENGL_V, COD_ARTICU, CANTIDAD, CAN_EQUI_V, CANTIDAD_2,
                   PRECIO_PAN, PORC_DTO) VALUES
  ('FAC', 'A0000100000900', 1, 'A002', 1, 1, 0, 100, 0),
  ('FAC', 'A0000100000900', 2, 'B001', 3, 1, 0, 33.335, 0),
  ('FAC', 'B0000200000902', 1, 'A002', 2, 1, 0, 121, 0);

INSERT INTO GVA38 (T_COMP, N_COMP, TALONARIO, RAZON_SOCI, DOMICILIO, LOCALIDAD, C_POSTAL, N_CUIT,
                   TELEFONO_1, TELEFONO_2, IVA_L, II_L) VALUES
  ('FAC', 'B0000200000902', 2, 'Consumidor de paso', 'Mitre 10', 'Centro', '5500', '20111111112',
   '261-5550000', NULL, 'S', 'N');

INSERT INTO GVA46 (T_COMP, N_COMP, ESTADO_VTO, FECHA_VTO, IMPORTE_VT, ALTERNATIVA_1,
                   IMPORTE_TOTAL_1) VALUES
  ('FAC', 'A0000100000900', 'PEN', '20240609 00:00:00', 121, NULL, NULL),
  ('CRE', 'A0000100000901', 'PEN', '20240511 00:00:00', 12.1, NULL, NULL);

INSERT INTO GVA07 (T_COMP, N_COMP, FECHA_VTO, IMPORTE_VT, T_COMP_CAN, N_COMP_CAN, F_COMP_CAN,
                   IMPORT_CAN) VALUES
  ('FAC', 'A0000100000900', '20240609 00:00:00', 121, 'CRE', 'A0000100000901',
   '20240511 00:00:00', 12.1),
  ('FAC', 'A0001000000123', '20240414 00:00:00', 50, 'REC', 'X0000100000903',
   '20240513 00:00:00', 50);

INSERT INTO SBA05 (COD_COMP, N_COMP, RENGLON, FECHA, COD_CTA, D_H, MONTO, LEYENDA) VALUES
  ('REC', 'X0000100000903', 1, '20240513 00:00:00', 3, 'D', 50, 'VISA 3 cuotas'),
  ('REC', 'X0000100000903', 2, '20240513 00:00:00', 10, 'H', 50, NULL);

INSERT INTO SBA20 (T_COMP_REC, N_COMP_REC, COD_CTA, N_CUPON, CANT_CUOTA, IMPORTE_TO, N_AUTORIZA)
VALUES ('REC', 'X0000100000903', 3, 1234, 3, 50, 'AUT001');
)sql";

// Each test builds a fresh demo store for its driver. It adds the rows above and the quote, order
// and delivery-note script, then parses the query set, so every query reads the same fixed data.
class QueryDocumentos : public ::testing::TestWithParam<test::Driver> {
 protected:
  // The members are built in declaration order: db_, then conn_ from db_.Open(), then helper_ over
  // *conn_. Reordering the fields in the class would hand helper_ a null connection.
  QueryDocumentos() : db_(GetParam()), conn_(db_.Open()), helper_(*conn_) {
    // The rows go in before any query runs. Both scripts use the same connection the helper reads
    // through.
    test_util::EjecutarGuion(*conn_, kDocumentosConsulta);
    test_util::EjecutarGuion(*conn_, test_util::kCotizaPedidoRemito);
    auto parsed = ParseQueries(queryDocumentos);
    // EXPECT rather than ASSERT, because this is a constructor. On a parse failure queries_ stays
    // empty, so every later Fila or Lista fails through std::map::at throwing std::out_of_range.
    EXPECT_TRUE(parsed.ok());
    if (parsed.ok()) queries_ = std::move(*parsed);
  }
  // Runs the named query with positional arguments and returns one row as a JSON object. When no
  // row matches it returns an empty object, as the last test relies on.
  nlohmann::json Fila(const std::string& name, const std::vector<helper::Value>& args) {
    return helper_.DatasetToJSON(queries_.at(name), 0, args);
  }
  // Same as Fila but returns every row as a JSON array. No rows gives an empty array rather than
  // null.
  nlohmann::json Lista(const std::string& name, const std::vector<helper::Value>& args) {
    return helper_.DatasetToJSONList(queries_.at(name), 0, args);
  }
  test::DemoDb db_;
  std::unique_ptr<helper::ConnSQL> conn_;
  helper::Helper helper_;
  std::map<std::string, std::string> queries_;
};

TEST_P(QueryDocumentos, VoucherHeaderLinesAndInstalments) {
  // The argument order is talonario, voucher type, number. These match the first GVA12 row, which
  // has TALONARIO 1.
  const std::vector<helper::Value> fac = {std::int64_t{1}, "FAC", "A0000100000900"};
  const auto enc = Fila("v_OVComprobanteEnc", fac);
  EXPECT_EQ(enc["nombre_cliente"], "Ferretería del Centro S.R.L.");
  EXPECT_EQ(enc["cuit"], "30-71234567-1");
  EXPECT_EQ(enc["telefono_1"], "261-4200000");
  EXPECT_EQ(enc["desc_zona"], "Centro");
  EXPECT_EQ(enc["nombre_vendedor"], "Carlos Gómez");
  EXPECT_EQ(enc["desc_condicion"], "Cuenta corriente 30 días");
  EXPECT_EQ(enc["desc_transporte"], "Expreso Sur");
  // List 2 carries prices without VAT, so the header reports 0.
  EXPECT_EQ(enc["incluye_iva"], 0);
  EXPECT_EQ(enc["cae"], "74000000000001");
  // Stored as '20240520 00:00:00', dates come back as day/month/year with time, the same on both
  // drivers.
  EXPECT_EQ(enc["cae_vencimiento"], "20/05/2024 00:00:00");
  EXPECT_EQ(enc["leyenda_1"], "Gracias por su compra");
  // The stored IMPORTE is returned as is, not recomputed from the lines.
  EXPECT_EQ(enc["total"], 121);
  EXPECT_EQ(enc["talonario"], 1);

  // The lines come back ordered by line number. A002 at 100 with 21 % VAT gives 100 net, 121 unit
  // with VAT and 121 line total.
  const auto det = Lista("v_OVComprobanteDet", fac);
  ASSERT_EQ(det.size(), 2u);
  EXPECT_EQ(det[0]["renglon"], 1);
  EXPECT_EQ(det[0]["precio_iva"], 121);
  EXPECT_EQ(det[0]["importe_pan"], 100);
  EXPECT_EQ(det[0]["importe_iva"], 121);
  EXPECT_EQ(det[0]["unidad_medida_ventas"], "UNI");
  // 33.335 x 3 = 100.005 rounds half away from zero; x 1.105 = 36.835175 rounds to 36.84.
  EXPECT_EQ(det[1]["importe_pan"], 100.01);
  EXPECT_EQ(det[1]["precio_iva"], 36.84);
  // 100.005 x 1.105 = 110.505525 rounds to 110.51. Three times the rounded unit price would give
  // 110.52, so the line total is not built from precio_iva.
  EXPECT_EQ(det[1]["importe_iva"], 110.51);

  // The invoice has one due date of 121. The GVA07 row imputes the 12.1 credit note against it, so
  // the balance is 121 - 12.1 = 108.9.
  const auto cuotas = Lista("v_OVComprobanteCuotas", fac);
  ASSERT_EQ(cuotas.size(), 1u);
  EXPECT_EQ(cuotas[0]["fecha_vencimiento"], "09/06/2024 00:00:00");
  EXPECT_EQ(cuotas[0]["total_imputacion"], 12.1);
  EXPECT_EQ(cuotas[0]["saldo_vencimiento"], 108.9);
  // With no second amount stored, the field reads 0 and not null.
  EXPECT_EQ(cuotas[0]["importe_vencimiento_2"], 0);
  EXPECT_EQ(Lista("v_OVComprobanteCuotas", {std::int64_t{1}, "CRE", "A0000100000901"}),
            nlohmann::json::array());
}

// Each instalment adds only the imputations of its own voucher and due date: receipts and credit
// notes, and types the store does not know, lower the balance; a debit raises it.
TEST_P(QueryDocumentos, InstalmentsAddOnlyTheirOwnImputations) {
  // Two due dates are added for the talonario 2 invoice. The imputations on 12/06 are REC 50, DEB
  // 10 and an unknown type of 5. An REC of 1 sits on a due date that has no instalment, and an REC
  // of 7 belongs to the other invoice. The last two must not reach either row.
  test_util::EjecutarGuion(*conn_, R"sql(
INSERT INTO GVA46 (T_COMP, N_COMP, ESTADO_VTO, FECHA_VTO, IMPORTE_VT) VALUES
  ('FAC', 'B0000200000902', 'PEN', '20240612 00:00:00', 121),
  ('FAC', 'B0000200000902', 'PEN', '20240712 00:00:00', 121);
INSERT INTO GVA07 (T_COMP, N_COMP, FECHA_VTO, IMPORTE_VT, T_COMP_CAN, N_COMP_CAN, IMPORT_CAN)
VALUES
  ('FAC', 'B0000200000902', '20240612 00:00:00', 121, 'REC', 'X0000100000911', 50),
  ('FAC', 'B0000200000902', '20240612 00:00:00', 121, 'DEB', 'A0000100000912', 10),
  ('FAC', 'B0000200000902', '20240612 00:00:00', 121, 'ZZZ', 'A0000100000913', 5),
  ('FAC', 'B0000200000902', '20240613 00:00:00', 121, 'REC', 'X0000100000914', 1),
  ('FAC', 'A0000100000900', '20240612 00:00:00', 121, 'REC', 'X0000100000915', 7);
)sql");
  // The talonario 2 argument must match the B invoice's header row.
  const auto cuotas = Lista("v_OVComprobanteCuotas", {std::int64_t{2}, "FAC", "B0000200000902"});
  ASSERT_EQ(cuotas.size(), 2u);
  const struct {
    const char* vencimiento;
    double imputado, saldo;
  } casos[] = {{"12/06/2024 00:00:00", 45, 76}, {"12/07/2024 00:00:00", 0, 121}};
  // Indexes assume the rows come ordered by due date.
  for (std::size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(casos[i].vencimiento);
    EXPECT_EQ(cuotas[i]["fecha_vencimiento"], casos[i].vencimiento);
    EXPECT_EQ(cuotas[i]["total_imputacion"], casos[i].imputado);
    EXPECT_EQ(cuotas[i]["saldo_vencimiento"], casos[i].saldo);
  }
}

TEST_P(QueryDocumentos, OccasionalClientComesFromTheDocumentsOwnRow) {
  const std::vector<helper::Value> fac = {std::int64_t{2}, "FAC", "B0000200000902"};
  // Client 000000 has no master data to join. Name, address, postal code, CUIT and phone come from
  // the voucher's own GVA38 row.
  const auto enc = Fila("v_OVComprobanteEnc", fac);
  EXPECT_EQ(enc["codigo_cliente"], "000000");
  EXPECT_EQ(enc["nombre_cliente"], "Consumidor de paso");
  EXPECT_EQ(enc["domicilio"], "Mitre 10");
  EXPECT_EQ(enc["codigo_postal"], "5500");
  // The CUIT is returned exactly as stored in that row, without the hyphens shown for the
  // registered client.
  EXPECT_EQ(enc["cuit"], "20111111112");
  EXPECT_EQ(enc["telefono_1"], "261-5550000");
  // List 1 includes VAT and the client is billed VAT: the price stays.
  const auto det = Lista("v_OVComprobanteDet", fac);
  ASSERT_EQ(det.size(), 1u);
  // 2 units x 121 = 242.
  EXPECT_EQ(det[0]["precio_iva"], 121);
  EXPECT_EQ(det[0]["importe_iva"], 242);
}

TEST_P(QueryDocumentos, QuoteOrderAndDeliveryNote) {
  // Quotes and orders are looked up by talonario and number only, with no type argument.
  const auto cot = Fila("v_OVCotizaEnc", {std::int64_t{5}, "X0000100000001"});
  EXPECT_EQ(cot["tipo_comprobante"], "COT");
  EXPECT_EQ(cot["nombre_cliente"], "Ferretería del Centro S.R.L.");
  EXPECT_EQ(cot["leyenda_1"], "Válida 10 días");
  const auto cot_det = Lista("v_OVCotizaDet", {std::int64_t{5}, "X0000100000001"});
  ASSERT_EQ(cot_det.size(), 1u);
  EXPECT_EQ(cot_det[0]["cantidad"], 2);
  EXPECT_EQ(cot_det[0]["porc_descuento"], 10);
  EXPECT_EQ(cot_det[0]["precio_iva"], 121);
  // 2 units at 100 with 10 % off gives 180 net. With 21 % VAT that is 217.8. precio_iva stays the
  // undiscounted 121.
  EXPECT_EQ(cot_det[0]["importe_pan"], 180);
  EXPECT_EQ(cot_det[0]["importe_iva"], 217.8);

  const auto ped = Fila("v_OVPedidoEnc", {std::int64_t{6}, "X0000100000001"});
  EXPECT_EQ(ped["tipo_comprobante"], "PED");
  EXPECT_EQ(ped["desc_deposito"], "Depósito central");
  // The order's stored total of 242 matches its single line.
  EXPECT_EQ(ped["total"], 242);
  const auto ped_det = Lista("v_OVPedidoDet", {std::int64_t{6}, "X0000100000001"});
  ASSERT_EQ(ped_det.size(), 1u);
  EXPECT_EQ(ped_det[0]["importe_iva"], 242);

  const std::vector<helper::Value> rem = {std::int64_t{7}, "REM", "R0000700000001"};
  const auto rem_enc = Fila("v_OVRemitoEnc", rem);
  EXPECT_EQ(rem_enc["codigo_vendedor"], "SUPERVISOR");
  // With no sale condition the delivery note still comes back, with code 0 and an empty
  // description rather than a dropped row.
  EXPECT_EQ(rem_enc["codigo_condicion"], 0);
  EXPECT_EQ(rem_enc["desc_condicion"], "");
  EXPECT_EQ(rem_enc["leyenda_1"], "Entregar por la tarde");
  const auto rem_det = Lista("v_OVRemitoDet", rem);
  ASSERT_EQ(rem_det.size(), 1u);
  EXPECT_EQ(rem_det[0]["porc_descuento"], 0);
  // The net amount keeps all three decimals (100.005), hence the near match. The total with VAT,
  // 121.00605, is rounded to 121.01.
  EXPECT_NEAR(rem_det[0]["importe_pan"].get<double>(), 100.005, 1e-9);
  EXPECT_EQ(rem_det[0]["importe_iva"], 121.01);
}

TEST_P(QueryDocumentos, Receipt) {
  // The receipt header is keyed by talonario 4, matching the REC row.
  const auto enc = Fila("v_OVReciboEnc", {std::int64_t{4}, "REC", "X0000100000903"});
  EXPECT_EQ(enc["total"], 50);
  EXPECT_EQ(enc["nombre_vendedor"], "Carlos Gómez");
  EXPECT_EQ(enc["leyenda_1"], "Recibo de prueba");
  // The receipt's sub-queries take only type and number.
  const std::vector<helper::Value> rec = {"REC", "X0000100000903"};
  // Only the GVA07 row whose cancelling voucher is this receipt comes back: 50 against the older
  // invoice. The credit-note row for invoice 900 is excluded.
  const auto comp = Lista("v_OVReciboComp", rec);
  ASSERT_EQ(comp.size(), 1u);
  EXPECT_EQ(comp[0]["numero_comprobante"], "A0001000000123");
  EXPECT_EQ(comp[0]["importe_cancelado"], 50);
  // SBA05 holds two rows for the receipt, one 'D' and one 'H', yet one row is returned.
  const auto fondos = Lista("v_OVReciboFondos", rec);
  ASSERT_EQ(fondos.size(), 1u);
  EXPECT_EQ(fondos[0]["desc_cuenta"], "Tarjeta VISA");
  // The card details come from the SBA20 row: coupon 1234, authorisation AUT001.
  const auto tarjetas = Lista("v_OVReciboTarjetas", rec);
  ASSERT_EQ(tarjetas.size(), 1u);
  EXPECT_EQ(tarjetas[0]["cupon"], 1234);
  EXPECT_EQ(tarjetas[0]["codigo_autorizacion"], "AUT001");
}

TEST_P(QueryDocumentos, RequiredJoinsDropTheRow) {
  // The voucher of 90-reportes has no seller: not found.
  EXPECT_EQ(Fila("v_OVComprobanteEnc", {std::int64_t{10}, "FAC", "A0001000000123"}),
            nlohmann::json::object());
  // An order number absent from the store also yields an empty object.
  EXPECT_EQ(Fila("v_OVPedidoEnc", {std::int64_t{6}, "X0000100000999"}), nlohmann::json::object());
}

// Every test runs once per driver. The suite name is built from the driver name.
INSTANTIATE_TEST_SUITE_P(Drivers, QueryDocumentos,
                         ::testing::Values(test::Driver::Sqlite, test::Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace ov::rest
