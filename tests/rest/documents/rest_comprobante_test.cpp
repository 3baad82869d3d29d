// The document request context: decoding and field rules, the profile, and the voucher checks
// against the demo store on both drivers.
#include "service/rest/documents/rest_comprobante.h"

#include <gtest/gtest.h>

#include "tests/rest/documents/detalles.h"
#include "tests/support/fixtures.h"

namespace ov::rest {
namespace {

using helper::DateTime;

using test_util::Detalles;

// ---- Decoding and rules (no database).

TEST(RegComprobanteJson, AbsentKeysKeepClearAndKeysIgnoreCase) {
  // Clear runs before decoding. Absent members keep what it sets, such as type "FAC" and a current
  // date.
  RestComprobante rc;
  rc.Clear();
  const auto antes = DateTime::Now();
  // Key names match regardless of case, an unknown key is skipped without logging, and the nested
  // cheque date is read as day/month/year.
  ASSERT_TRUE(rc.ValidarJson(R"({"CODIGO_Cliente": "000001", "Numero_Lista": 2,
    "detalle": [{"Codigo_Articulo": "A001", "cantidad": 2, "Renglon": 4, "PrecioNeto": 9.5}],
    "datos_cliente": {"NOMBRE_CLIENTE": "Ana"}, "desconocida": [1, 2],
    "cuentas_fondo": [{"codigo_cuenta": 3, "importe": 10,
      "datos_cheque": [{"numero_cheque": 5, "vencimiento": "26/12/2024"}]}]})"));
  EXPECT_EQ(rc.cmp.CodigoCliente, "000001");
  EXPECT_EQ(rc.cmp.NumeroLista, 2);
  EXPECT_EQ(rc.cmp.TipoComprobante, "FAC");
  // No fecha was sent, so the date is the current time, within two seconds of the stamp taken
  // before decoding.
  EXPECT_LE(std::chrono::abs(rc.cmp.Fecha.AsTime().time_point() - antes.time_point()),
            std::chrono::seconds(2));
  ASSERT_EQ(rc.cmp.Detalle.size(), 1u);
  EXPECT_EQ(rc.cmp.Detalle[0].CodigoArticulo, "A001");
  EXPECT_EQ(rc.cmp.Detalle[0].Renglon, 4);
  EXPECT_EQ(rc.cmp.Detalle[0].PrecioNeto, 9.5);
  ASSERT_TRUE(rc.cmp.Cliente.has_value());
  EXPECT_EQ(rc.cmp.Cliente->NombreCliente, "Ana");
  EXPECT_EQ(rc.cmp.CuentasFondo.at(0).Cheques.at(0).Vencimiento.AsTime(),
            DateTime::FromCivil(2024, 12, 26));
  // Absent optional sections stay unset rather than default-filled.
  EXPECT_FALSE(rc.cmp.Envio.has_value());
  EXPECT_TRUE(rc.log_err.empty());

  rc.Clear();
  // An empty fecha string gives 1900-01-01, not the current time. The second Clear also dropped
  // the lines and client data of the previous decode.
  ASSERT_TRUE(rc.ValidarJson(R"({"fecha": ""})"));
  EXPECT_EQ(rc.cmp.Fecha.AsTime(), DateTime::FromCivil(1900, 1, 1));
  EXPECT_TRUE(rc.cmp.Detalle.empty());
  EXPECT_FALSE(rc.cmp.Cliente.has_value());
}

TEST(RegComprobanteJson, AnUndecodableBodyIsOneEntryOfCode2000) {
  // In order: empty text, a top-level array, text for a number, an impossible date with trailing
  // characters, text for a quantity, and an object where an array is expected. Each must fail with
  // exactly one 2000 entry.
  for (const char* body : {"", "[1]", R"({"talonario": "uno"})", R"({"fecha": "31/02/2024x"})",
                           R"({"detalle": [{"cantidad": "dos"}]})", R"({"detalle": {}})"}) {
    RestComprobante rc;
    rc.Clear();
    EXPECT_FALSE(rc.ValidarJson(body)) << body;
    ASSERT_EQ(rc.log_err.size(), 1u) << body;
    EXPECT_EQ(rc.log_err[0].CodigoError, 2000);
    EXPECT_FALSE(rc.log_err[0].DetalleError.empty());
  }
}

TEST(RegComprobanteJson, RulesNameTheFailingMember) {
  // The body appends one more x, making 61 characters against a maximum of 60.
  const std::string sesenta(60, 'x');
  std::string acentos;
  // 60 two-byte characters are 120 bytes, yet leyenda_1 passes. The maximum counts characters, not
  // bytes.
  for (int i = 0; i < 60; ++i) acentos += "á";
  // Decoding succeeds every time. ValidateStruct alone produces the "1000 Field: name - Tag: rule
  // - Value: parameter;" entries. The name is sometimes the JSON key and sometimes the member
  // name, exactly as listed.
  const struct {
    std::string body;
    std::string errores;
  } cases[] = {
      {R"({"detalle": [{"codigo_articulo": "A001"}]})", ""},
      {R"({"numero_comprobante": "A000010000001"})",
       "1000 Field: numero_comprobante - Tag: len - Value: 14;"},
      {R"({"leyenda_3": ")" + sesenta + R"(x"})", "1000 Field: leyenda_3 - Tag: max - Value: 60;"},
      {R"({"leyenda_1": ")" + acentos + R"("})", ""},
      {R"({"cuentas_fondo": [{"codigo_cuenta": 2, "importe": 1, "datos_cheque": [
          {"numero_cheque": 1, "codigo_banco": "011", "vencimiento": "01/01/2025", "importe": 0},
          {"numero_cheque": 2, "codigo_banco": "011", "vencimiento": "01/01/2025", "importe": 1,
           "tipo": "X", "registrado": "SN", "clearing": 361}]}]})",
       "1000 Field: Importe - Tag: required - Value: ;1000 Field: Registrado - Tag: len - Value: "
       "1;1000 Field: Tipo - Tag: oneof - Value: C D;1000 Field: Clearing - Tag: max - Value: "
       "360;"},
      {R"({"detalle": [{"cantidad": 1}, {"codigo_articulo": "A1", "codigo_deposito": "123"}]})",
       "1000 Field: CodigoArticulo - Tag: required - Value: ;1000 Field: codigo_deposito - Tag: "
       "max - Value: 2;"},
      {R"({"cuentas_fondo": [{"codigo_cuenta": 3, "importe": 5,
          "datos_tarjeta": [{"lote": "", "importe": 5}]}]})",
       ""},
      {R"({"control_total_articulos": "NO"})",
       "1000 Field: control_total_articulos - Tag: max - Value: 1;"},
      {R"({"datos_cliente": {"codigo_cliente": "1234567", "e_mail": "no es", "codigo_categoria_iva": "R"}})",
       "1000 Field: codigo_cliente - Tag: max - Value: 6;1000 Field: EMail - Tag: email - Value: "
       ";1000 Field: CodigoCategoriaIva - Tag: len - Value: 2;"},
      {R"({"codigo_cliente": "0000001", "tipo_comprobante": "FA", "comprobantes": [{"tipo_comprobante": "FAC"}]})",
       "1000 Field: codigo_cliente - Tag: max - Value: 6;1000 Field: tipo_comprobante - Tag: len - "
       "Value: 3;1000 Field: numero_comprobante - Tag: required - Value: ;1000 Field: Vencimiento "
       "- Tag: required - Value: ;1000 Field: Importe - Tag: required - Value: ;"},
  };
  // In the cheque case, importe 0 fails required, so zero counts as missing. The second cheque
  // adds three more failures, and all are collected rather than stopping at the first.
  for (const auto& c : cases) {
    RestComprobante rc;
    rc.Clear();
    ASSERT_TRUE(rc.ValidarJson(c.body)) << c.body;
    const Status st = rc.ValidateStruct(rc.cmp);
    EXPECT_EQ(Detalles(rc), c.errores) << c.body;
    // The status is ok exactly when no entry was logged.
    EXPECT_EQ(st.ok(), c.errores.empty());
  }
}

TEST(ListaPerfil, ItemsTrimmedNumbersAsNumbersEmptyAdmitsNothing) {
  // An empty string, or one made only of blanks and commas, gives an empty list.
  EXPECT_TRUE(LeerListaPerfil("", false).Empty());
  EXPECT_TRUE(LeerListaPerfil(" , ,", true).Empty());
  // Items are split at commas and trimmed. With the numeric flag, "01" becomes 1 and the
  // non-number "x" is dropped, leaving three.
  const ListaPerfil numeros = LeerListaPerfil(" 01, 2 ,x, 3", true);
  ASSERT_EQ(numeros.items.size(), 3u);
  EXPECT_EQ(numeros.items[0], helper::Value(std::int64_t{1}));
  // In() gives one placeholder per item.
  EXPECT_EQ(numeros.In(), "(?, ?, ?)");
  // Splitting happens only at commas. The second item keeps its quotes, parenthesis and dashes
  // verbatim, as a value for a placeholder.
  const ListaPerfil textos = LeerListaPerfil("V1 , 'x') or 1=1 --", false);
  ASSERT_EQ(textos.items.size(), 2u);
  EXPECT_EQ(textos.items[1], helper::Value("'x') or 1=1 --"));
}

// ---- Against the demo store.

class DocumentosDb : public ::testing::TestWithParam<test::Driver> {
 protected:
  // Each test opens a fresh demo store for the parameter driver.
  DocumentosDb() : db_(GetParam()) {}
  // A context of `usuario` on the demo company, cleared, with the body decoded.
  std::unique_ptr<RestComprobante> Contexto(const std::string& body,
                                            const std::string& usuario = "SUPERVISOR") {
    // Usuario and Conn are set before Clear. Later calls still use both, so Clear leaves them in
    // place.
    auto rc = std::make_unique<RestComprobante>();
    rc->Usuario = usuario;
    rc->Conn = db_.Open();
    rc->Clear();
    EXPECT_TRUE(rc->ValidarJson(body)) << Detalles(*rc);
    return rc;
  }
  test::DemoDb db_;
};

TEST_P(DocumentosDb, IniciarPerfilLoadsTheUsersProfileWithoutFallback) {
  auto rc = Contexto("{}");
  // Profile 1 of SUPERVISOR. vendedores comes back as the raw stored text, not a parsed list.
  EXPECT_TRUE(rc->IniciarPerfil(1));
  EXPECT_EQ(rc->Perfil->AsString("vendedores"), "V1, 2, 3");
  EXPECT_EQ(rc->Perfil->Get("cuenta_fondo").AsFloat(), 1);
  EXPECT_EQ(rc->Perfil->Get("codigo_vendedor").AsString(), "");
  EXPECT_TRUE(rc->Perfil->Get("ingreso_comprobante").AsBool());

  auto vendedor = Contexto("{}", "VENDEDOR");
  // VENDEDOR's profile 2 ties it to seller V1 and fund account 0.
  EXPECT_TRUE(vendedor->IniciarPerfil(2));
  EXPECT_EQ(vendedor->Perfil->Get("codigo_vendedor").AsString(), "V1");
  EXPECT_EQ(vendedor->Perfil->Get("cuenta_fondo").AsFloat(), 0);

  // Profile 0, another user's profile and an unknown user all fail with the same single 3000
  // entry. No default profile is taken instead.
  for (const auto& [usuario, perfil] : std::vector<std::pair<std::string, int>>{
           {"SUPERVISOR", 0}, {"SUPERVISOR", 2}, {"VENDEDOR", 1}, {"NADIE", 1}}) {
    auto sin = Contexto("{}", usuario);
    EXPECT_FALSE(sin->IniciarPerfil(perfil)) << usuario << " " << perfil;
    EXPECT_EQ(Detalles(*sin), "3000 Perfil/Usuario inválido;");
  }
}

TEST_P(DocumentosDb, ValidarDatosAnswersTheFirstFailureOnly) {
  // A client-free tail valid for SUPERVISOR: list, condition, carrier, warehouse and seller.
  const std::string base =
      R"("numero_lista": 1, "codigo_condicion": 1, "codigo_transporte": "01",
         "codigo_deposito": "01", "codigo_vendedor": "V1")";
  const struct {
    const char* usuario;
    int perfil;
    std::string body;
    std::string error;  // empty: accepted
  } cases[] = {
      {"SUPERVISOR", 1, R"({"codigo_cliente": "000001", )" + base + "}", ""},
      {"SUPERVISOR", 1, R"({"codigo_cliente": "000003", )" + base + "}",
       "3000 Código de cliente 000003 no existe o está inhabilitado;"},
      {"SUPERVISOR", 1, R"({"codigo_cliente": "999999", "numero_lista": 9})",
       "3000 Código de cliente 999999 no existe o está inhabilitado;"},
      // VENDEDOR: seller V1's clients only, zone 01 only, lists 1 and 3, no carriers.
      {"VENDEDOR", 2, R"({"codigo_cliente": "000004", "numero_lista": 1, "codigo_condicion": 1})",
       "3000 Código de cliente 000004 no existe o está inhabilitado;"},
      {"VENDEDOR", 2, R"({"codigo_cliente": "000002", "numero_lista": 1, "codigo_condicion": 1})",
       "3000 Código de cliente 000002 no existe o está inhabilitado;"},
      {"VENDEDOR", 2, R"({"codigo_cliente": "000001", "numero_lista": 2})",
       "3000 Lista de Precios 2 inválida;"},
      {"VENDEDOR", 2, R"({"codigo_cliente": "000001", "numero_lista": 1, "codigo_condicion": 1})",
       "3000 Código Transporte  inválido;"},
      {"VENDEDOR", 2,
       R"({"codigo_cliente": "000001", "numero_lista": 3, "codigo_condicion": 1, "codigo_transporte": "01"})",
       "3000 Código Transporte 01 inválido;"},
      {"SUPERVISOR", 1, R"({"codigo_cliente": "000002", "numero_lista": 1, "codigo_condicion": 3})",
       "3000 Condición de Venta 3 inválido;"},
      {"SUPERVISOR", 1,
       R"({"codigo_cliente": "000002", "numero_lista": 1, "codigo_condicion": 2, "codigo_transporte": "02", "codigo_deposito": "03"})",
       "3000 Código Depósito 03 inválido;"},
      {"SUPERVISOR", 1,
       R"({"codigo_cliente": "000002", "numero_lista": 1, "codigo_condicion": 2, "codigo_transporte": "02", "codigo_deposito": "02", "codigo_vendedor": "V9"})",
       "3000 Código Vendedor V9 inválido;"},
      {"SUPERVISOR", 1, R"({"codigo_cliente": "000000", )" + base + "}",
       "1000 Json Inválido. Faltan datos de cliente ocasional;"},
      {"SUPERVISOR", 1,
       R"({"codigo_cliente": "000000", "datos_cliente": {"nombre_cliente": "Ana", "domicilio": "Mitre 1", "localidad": "Centro", "codigo_postal": "5500", "codigo_provincia": "13"}, )" +
           base + "}",
       "1000 Json Inválido. Faltan datos de cliente ocasional;"},
      {"SUPERVISOR", 1,
       R"({"codigo_cliente": "000000", "datos_cliente": {"nombre_cliente": "Ana", "domicilio": "Mitre 1", "localidad": "Centro", "codigo_postal": "5500", "codigo_provincia": "13", "cuit": "20-1"}, )" +
           base + "}",
       ""},
  };
  for (const auto& c : cases) {
    auto rc = Contexto(c.body, c.usuario);
    // ASSERT, so a profile failure never mixes its entry into the expected ValidarDatos text.
    ASSERT_TRUE(rc->IniciarPerfil(c.perfil));
    EXPECT_EQ(rc->ValidarDatos(), c.error.empty()) << c.body;
    EXPECT_EQ(Detalles(*rc), c.error) << c.body;
  }
}

// The same client 000004 is rejected for VENDEDOR above.
TEST_P(DocumentosDb, ClienteVendedorOffAdmitsAnySellersClient) {
  // SUPERVISOR's profile does not tie clients to sellers: client 000004 (seller 3) passes.
  auto rc = Contexto(R"({"codigo_cliente": "000004", "numero_lista": 1, "codigo_condicion": 1,
    "codigo_transporte": "01", "codigo_deposito": "01", "codigo_vendedor": "3"})");
  ASSERT_TRUE(rc->IniciarPerfil(1));
  EXPECT_TRUE(rc->ValidarDatos()) << Detalles(*rc);
}

// ControlTotalDatos recomputes the request's total for a given list. The list numbers pair with
// the cases by index through listas.
TEST_P(DocumentosDb, ControlTotalDatosCutsOnlyTheEnd) {
  const struct {
    std::string body;
    double total;
  } cases[] = {
      // Two lines of 12.10 with VAT 21 % included, 2 decimals.
      {R"({"codigo_cliente": "000002", "detalle": [
          {"codigo_articulo": "A002", "cantidad": 1, "precio": 12.10},
          {"codigo_articulo": "A002", "cantidad": 1, "precio": 12.10}]})",
       24.20},
      // 0 decimals: 99.99 gives 99.
      {R"({"codigo_cliente": "000002", "detalle": [
          {"codigo_articulo": "A002", "cantidad": 1, "precio": 99.99}]})",
       99},
      // A list without taxes: 1210 net, 21 % VAT and the article's fixed internal tax of 5, as
      // the stored amounts carry it (not its 8 % rate).
      {R"({"codigo_cliente": "000002", "detalle": [
          {"codigo_articulo": "B002", "cantidad": 10, "precio": 121}]})",
       1469.10},
      {R"({"codigo_cliente": "000002", "detalle": [
          {"codigo_articulo": "NOEXISTE", "cantidad": 1, "precio": 100}]})",
       0},
      // The stored amounts: 907.41 taxed, 117.05 VAT, 5 internal tax = 1029.46; the check's
      // uncut lines give 1029.50, within the tenth a voucher may differ.
      {R"({"codigo_cliente": "000002", "detalle": [
          {"codigo_articulo": "A002", "cantidad": 3, "precio": 3},
          {"codigo_articulo": "B001", "cantidad": 7, "precio": 110.5},
          {"codigo_articulo": "B002", "cantidad": 2, "precio": 121}]})",
       1029.50},
  };
  // Must stay aligned with cases. std::size(cases) drives the loop.
  const std::int64_t listas[] = {1, 3, 2, 1, 1};
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto rc = Contexto(cases[i].body);
    EXPECT_NEAR(rc->ControlTotalDatos(listas[i]), cases[i].total, 1e-9) << cases[i].body;
  }
}

INSTANTIATE_TEST_SUITE_P(Drivers, DocumentosDb,
                         ::testing::Values(test::Driver::Sqlite, test::Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace ov::rest
