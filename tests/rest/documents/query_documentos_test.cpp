// The read-back queries of stored documents, on both drivers of the demo store.
#include <gtest/gtest.h>

#include "helper/helper_json.h"
#include "service/rest/queries.h"
#include "tests/support/fixtures.h"

namespace ov::rest {
namespace {

class QueryDocumentos : public ::testing::TestWithParam<test::Driver> {
 protected:
  QueryDocumentos() : db_(GetParam()), conn_(db_.Open()), helper_(*conn_) {
    auto parsed = ParseQueries(queryDocumentos);
    EXPECT_TRUE(parsed.ok());
    if (parsed.ok()) queries_ = std::move(*parsed);
  }
  nlohmann::json Fila(const std::string& name, const std::vector<helper::Value>& args) {
    return helper_.DatasetToJSON(queries_.at(name), 0, args);
  }
  nlohmann::json Lista(const std::string& name, const std::vector<helper::Value>& args) {
    return helper_.DatasetToJSONList(queries_.at(name), 0, args);
  }
  test::DemoDb db_;
  std::unique_ptr<helper::ConnSQL> conn_;
  helper::Helper helper_;
  std::map<std::string, std::string> queries_;
};

TEST_P(QueryDocumentos, VoucherHeaderLinesAndInstalments) {
  const std::vector<helper::Value> fac = {std::int64_t{1}, "FAC", "A0000100000900"};
  const auto enc = Fila("v_OVComprobanteEnc", fac);
  EXPECT_EQ(enc["nombre_cliente"], "Ferretería del Centro S.R.L.");
  EXPECT_EQ(enc["cuit"], "30-71234567-1");
  EXPECT_EQ(enc["telefono_1"], "261-4200000");
  EXPECT_EQ(enc["desc_zona"], "Centro");
  EXPECT_EQ(enc["nombre_vendedor"], "Carlos Gómez");
  EXPECT_EQ(enc["desc_condicion"], "Cuenta corriente 30 días");
  EXPECT_EQ(enc["desc_transporte"], "Expreso Sur");
  EXPECT_EQ(enc["incluye_iva"], 0);
  EXPECT_EQ(enc["cae"], "74000000000001");
  EXPECT_EQ(enc["cae_vencimiento"], "20/05/2024 00:00:00");
  EXPECT_EQ(enc["leyenda_1"], "Gracias por su compra");
  EXPECT_EQ(enc["total"], 121);
  EXPECT_EQ(enc["talonario"], 1);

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
  EXPECT_EQ(det[1]["importe_iva"], 110.51);

  const auto cuotas = Lista("v_OVComprobanteCuotas", fac);
  ASSERT_EQ(cuotas.size(), 1u);
  EXPECT_EQ(cuotas[0]["fecha_vencimiento"], "09/06/2024 00:00:00");
  EXPECT_EQ(cuotas[0]["total_imputacion"], 12.1);
  EXPECT_EQ(cuotas[0]["saldo_vencimiento"], 108.9);
  EXPECT_EQ(cuotas[0]["importe_vencimiento_2"], 0);
  EXPECT_EQ(Lista("v_OVComprobanteCuotas", {std::int64_t{1}, "CRE", "A0000100000901"}),
            nlohmann::json::array());
}

TEST_P(QueryDocumentos, OccasionalClientComesFromTheDocumentsOwnRow) {
  const std::vector<helper::Value> fac = {std::int64_t{2}, "FAC", "B0000200000902"};
  const auto enc = Fila("v_OVComprobanteEnc", fac);
  EXPECT_EQ(enc["codigo_cliente"], "000000");
  EXPECT_EQ(enc["nombre_cliente"], "Consumidor de paso");
  EXPECT_EQ(enc["domicilio"], "Mitre 10");
  EXPECT_EQ(enc["codigo_postal"], "5500");
  EXPECT_EQ(enc["cuit"], "20111111112");
  EXPECT_EQ(enc["telefono_1"], "261-5550000");
  // List 1 includes VAT and the client is billed VAT: the price stays.
  const auto det = Lista("v_OVComprobanteDet", fac);
  ASSERT_EQ(det.size(), 1u);
  EXPECT_EQ(det[0]["precio_iva"], 121);
  EXPECT_EQ(det[0]["importe_iva"], 242);
}

TEST_P(QueryDocumentos, QuoteOrderAndDeliveryNote) {
  const auto cot = Fila("v_OVCotizaEnc", {std::int64_t{5}, "X0000100000001"});
  EXPECT_EQ(cot["tipo_comprobante"], "COT");
  EXPECT_EQ(cot["nombre_cliente"], "Ferretería del Centro S.R.L.");
  EXPECT_EQ(cot["leyenda_1"], "Válida 10 días");
  const auto cot_det = Lista("v_OVCotizaDet", {std::int64_t{5}, "X0000100000001"});
  ASSERT_EQ(cot_det.size(), 1u);
  EXPECT_EQ(cot_det[0]["cantidad"], 2);
  EXPECT_EQ(cot_det[0]["porc_descuento"], 10);
  EXPECT_EQ(cot_det[0]["precio_iva"], 121);
  EXPECT_EQ(cot_det[0]["importe_pan"], 180);
  EXPECT_EQ(cot_det[0]["importe_iva"], 217.8);

  const auto ped = Fila("v_OVPedidoEnc", {std::int64_t{6}, "X0000100000001"});
  EXPECT_EQ(ped["tipo_comprobante"], "PED");
  EXPECT_EQ(ped["desc_deposito"], "Depósito central");
  EXPECT_EQ(ped["total"], 242);
  const auto ped_det = Lista("v_OVPedidoDet", {std::int64_t{6}, "X0000100000001"});
  ASSERT_EQ(ped_det.size(), 1u);
  EXPECT_EQ(ped_det[0]["importe_iva"], 242);

  const std::vector<helper::Value> rem = {std::int64_t{7}, "REM", "R0000700000001"};
  const auto rem_enc = Fila("v_OVRemitoEnc", rem);
  EXPECT_EQ(rem_enc["codigo_vendedor"], "SUPERVISOR");
  EXPECT_EQ(rem_enc["codigo_condicion"], 0);
  EXPECT_EQ(rem_enc["desc_condicion"], "");
  EXPECT_EQ(rem_enc["leyenda_1"], "Entregar por la tarde");
  const auto rem_det = Lista("v_OVRemitoDet", rem);
  ASSERT_EQ(rem_det.size(), 1u);
  EXPECT_EQ(rem_det[0]["porc_descuento"], 0);
  EXPECT_NEAR(rem_det[0]["importe_pan"].get<double>(), 100.005, 1e-9);
  EXPECT_EQ(rem_det[0]["importe_iva"], 121.01);
}

TEST_P(QueryDocumentos, Receipt) {
  const auto enc = Fila("v_OVReciboEnc", {std::int64_t{4}, "REC", "X0000100000903"});
  EXPECT_EQ(enc["total"], 50);
  EXPECT_EQ(enc["nombre_vendedor"], "Carlos Gómez");
  EXPECT_EQ(enc["leyenda_1"], "Recibo de prueba");
  const std::vector<helper::Value> rec = {"REC", "X0000100000903"};
  const auto comp = Lista("v_OVReciboComp", rec);
  ASSERT_EQ(comp.size(), 1u);
  EXPECT_EQ(comp[0]["numero_comprobante"], "A0000100000123");
  EXPECT_EQ(comp[0]["importe_cancelado"], 50);
  const auto fondos = Lista("v_OVReciboFondos", rec);
  ASSERT_EQ(fondos.size(), 1u);
  EXPECT_EQ(fondos[0]["desc_cuenta"], "Tarjeta VISA");
  const auto tarjetas = Lista("v_OVReciboTarjetas", rec);
  ASSERT_EQ(tarjetas.size(), 1u);
  EXPECT_EQ(tarjetas[0]["cupon"], 1234);
  EXPECT_EQ(tarjetas[0]["codigo_autorizacion"], "AUT001");
}

TEST_P(QueryDocumentos, RequiredJoinsDropTheRow) {
  // The voucher of 90-reportes has no seller: not found.
  EXPECT_EQ(Fila("v_OVComprobanteEnc", {std::int64_t{10}, "FAC", "A0000100000123"}),
            nlohmann::json::object());
  EXPECT_EQ(Fila("v_OVPedidoEnc", {std::int64_t{6}, "X0000100000999"}), nlohmann::json::object());
}

INSTANTIATE_TEST_SUITE_P(Drivers, QueryDocumentos,
                         ::testing::Values(test::Driver::Sqlite, test::Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace ov::rest
