// Line pricing and taxes, fund accounts and talonario templates against the demo store.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "helper/helper_files.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/tango/comprobante.h"
#include "tests/rest/documents/detalles.h"
#include "tests/support/fixtures.h"

namespace ov::rest {
namespace {

using helper::DateTime;

using test_util::Detalles;

// Same setup as DocumentosDb, always as SUPERVISOR and with the body decoded.
class DocumentosDetalle : public ::testing::TestWithParam<test::Driver> {
 protected:
  DocumentosDetalle() : db_(GetParam()) {}
  std::unique_ptr<RestComprobante> Contexto(const std::string& body) {
    auto rc = std::make_unique<RestComprobante>();
    rc->Usuario = "SUPERVISOR";
    rc->Conn = db_.Open();
    rc->Clear();
    EXPECT_TRUE(rc->ValidarJson(body)) << Detalles(*rc);
    return rc;
  }
  test::DemoDb db_;
};

// One priced line: list, article, quantities, price, discounts.
struct LineaCaso {
  const char* nombre;
  std::string body;
  double precio_neto, neto, iva, interno;
};

TEST_P(DocumentosDetalle, ProcesarDetallePricesEachLine) {
  // Cut, not rounded: 100 / 1.21 = 82.6446 gives 82.64. VAT is 82.64 x 0.21 = 17.3544, giving
  // 17.35, not the 17.36 left from 100. Likewise 0.29 x 0.105 = 0.03045 gives 0.03.
  const LineaCaso cases[] = {
      {"VAT included: 121 is 100 + 21", R"("numero_lista": 1, "detalle": [
        {"codigo_articulo": "A002", "cantidad": 1, "precio": 121}])",
       100, 100, 21, 0},
      {"100 / 1.21 is cut to 82.64, not rounded", R"("numero_lista": 1, "detalle": [
        {"codigo_articulo": "A002", "cantidad": 1, "precio": 100}])",
       82.64, 82.64, 17.35, 0},
      {"0.29 stays 0.29", R"("numero_lista": 2, "detalle": [
        {"codigo_articulo": "B001", "cantidad": 1, "precio": 0.29}])",
       0.29, 0.29, 0.03, 0},
      {"line and header discounts", R"("numero_lista": 2, "porc_bonificacion": 5, "detalle": [
        {"codigo_articulo": "A002", "cantidad": 2, "precio": 100, "descuento": 10}])",
       90, 171, 35.91, 0},
      {"the stock quantity wins over equivalence x quantity", R"("numero_lista": 2, "detalle": [
        {"codigo_articulo": "A001", "cantidad": 1, "cantidad_stock": 6, "precio": 10}])",
       10, 60, 12.6, 0},
      {"a fixed internal tax is not multiplied", R"("numero_lista": 2, "detalle": [
        {"codigo_articulo": "B002", "cantidad": 10, "precio": 10}])",
       10, 100, 21, 5},
      {"no price in the list: the list's VAT is still included, whole units",
       R"("numero_lista": 3, "detalle": [
        {"codigo_articulo": "B001", "cantidad": 1, "precio": 110.5}])",
       100, 100, 10.5, 0},
      {"two stock units multiply by their equivalence", R"("numero_lista": 2, "detalle": [
        {"codigo_articulo": "B004", "cantidad": 2, "precio": 10}])",
       10, 90, 18.9, 7.2},
  };
  for (const LineaCaso& c : cases) {
    SCOPED_TRACE(c.nombre);
    auto rc = Contexto(R"({"codigo_cliente": "000002", )" + c.body + "}");
    tango::Comprobante doc;
    // The last argument is false, so no stock check. MissingArticlesAndStock shows that true
    // rejects lines without stock.
    const TotalesDetalle t = rc->ProcesarDetalle(doc, rc->cmp, false);
    ASSERT_TRUE(t.ok) << Detalles(*rc);
    ASSERT_EQ(doc.Detalle.size(), 1u);
    const tango::RegDetalle& d = doc.Detalle[0];
    EXPECT_NEAR(d.PrecioNeto, c.precio_neto, 1e-9);
    EXPECT_NEAR(d.ImporteNetoPan, c.neto, 1e-9);
    EXPECT_NEAR(d.Total, c.neto, 1e-9);
    EXPECT_NEAR(t.gravado, c.neto, 1e-9);
    EXPECT_NEAR(t.iva, c.iva, 1e-9);
    EXPECT_NEAR(t.interno, c.interno, 1e-9);
    EXPECT_EQ(t.exento, 0);
    EXPECT_EQ(d.Renglon, 1);
    // PrecioPan keeps the price exactly as sent, while PrecioNeto holds the derived one.
    EXPECT_EQ(d.PrecioPan, rc->cmp.Detalle[0].Precio);
  }
}

TEST_P(DocumentosDetalle, ProcesarDetalleCompletesTheRequestAndAddsTaxTotals) {
  // Both lines are in list 2, which carries no VAT.
  auto rc = Contexto(R"({"codigo_cliente": "000002", "numero_lista": 2, "detalle": [
    {"codigo_articulo": "B002", "cantidad": 10, "precio": 10},
    {"codigo_articulo": "A002", "cantidad": 1, "precio": 100}]})");
  tango::Comprobante doc;
  ASSERT_TRUE(rc->ProcesarDetalle(doc, rc->cmp, false).ok);
  // ProcesarDetalle also writes back into the request line, filling descriptions, synonym, unit,
  // internal tax rate and the VAT flag from the article.
  const tango::RegDetalle& req = rc->cmp.Detalle[0];
  EXPECT_EQ(req.DescArticulo, "Bebida cola 2 l");
  EXPECT_EQ(req.DescAdicional, "Botella");
  EXPECT_EQ(req.Sinonimo, "COLA");
  EXPECT_EQ(req.UnidadMedidaVentas, "UNI");
  EXPECT_EQ(req.PorcentajeII, 8);
  EXPECT_FALSE(req.IncluyeIva);
  // VAT comes first: code 1, 21 % of 100 + 100 = 42. Code 25 carries the fixed internal tax of 5,
  // although the article's rate reads 8.
  ASSERT_EQ(doc.Alicuotas.size(), 2u);
  EXPECT_EQ(doc.Alicuotas[0].CodAlicuo, 1);
  EXPECT_NEAR(doc.Alicuotas[0].Importe, 42, 1e-9);
  EXPECT_NEAR(doc.Alicuotas[0].NetoGrav, 200, 1e-9);
  EXPECT_EQ(doc.Alicuotas[1].CodAlicuo, 25);
  EXPECT_NEAR(doc.Alicuotas[1].Importe, 5, 1e-9);
  // Line numbers are assigned in request order.
  EXPECT_EQ(doc.Detalle[1].Renglon, 2);
}

TEST_P(DocumentosDetalle, SurchargeOnlyForRegisteredClientsAboveTheMinimum) {
  // Client 000001, a single B003 at each price. At 800 there is no surcharge. At 1200 the
  // surcharge is 10.5 % of 1200 = 126, on a base equal to the price.
  for (const auto& [precio, sobretasa] : {std::pair{800.0, 0.0}, std::pair{1200.0, 126.0}}) {
    auto rc = Contexto(R"({"codigo_cliente": "000001", "numero_lista": 2, "detalle": [
      {"codigo_articulo": "B003", "cantidad": 1, "precio": )" +
                       std::to_string(precio) + "}]}");
    tango::Comprobante doc;
    const TotalesDetalle t = rc->ProcesarDetalle(doc, rc->cmp, false);
    ASSERT_TRUE(t.ok) << Detalles(*rc);
    double s = 0;
    for (const auto& a : doc.Alicuotas) {
      // The surcharge is looked for by code 6 among the tax entries.
      if (a.CodAlicuo == 6) {
        s = a.Importe;
        EXPECT_NEAR(a.NetoGrav, precio, 1e-9);
      }
    }
    EXPECT_NEAR(s, sobretasa, 1e-9) << precio;
    // The surcharge is counted in no total.
    EXPECT_NEAR(t.gravado + t.iva + t.interno + t.exento, precio * 1.21, 1e-9);
  }
  // A final consumer pays no surcharge.
  auto cf = Contexto(R"({"codigo_cliente": "000002", "numero_lista": 2, "detalle": [
    {"codigo_articulo": "B003", "cantidad": 1, "precio": 1200}]})");
  tango::Comprobante doc;
  ASSERT_TRUE(cf->ProcesarDetalle(doc, cf->cmp, false).ok);
  // Client 000002 gets only the VAT entry, with no code 6.
  EXPECT_EQ(doc.Alicuotas.size(), 1u);
}

TEST_P(DocumentosDetalle, DescriptionPiecesTakeLineNumbers) {
  // 65 bytes: three pieces; a cut inside "ñ" moves before it.
  const std::string larga = std::string(29, 'a') + "ñ" + std::string(34, 'b');
  auto rc = Contexto(R"({"codigo_cliente": "000002", "numero_lista": 2, "detalle": [
    {"codigo_articulo": "A002", "cantidad": 1, "precio": 1, "descripcion": ")" +
                     larga + R"("},
    {"codigo_articulo": "A002", "cantidad": 1, "precio": 1, "descripcion": "Clavo 2 pulgadas"},
    {"codigo_articulo": "A002", "cantidad": 1, "precio": 1}]})");
  tango::Comprobante doc;
  ASSERT_TRUE(rc->ProcesarDetalle(doc, rc->cmp, false).ok);
  ASSERT_EQ(doc.DetalleAd.size(), 3u);
  EXPECT_EQ(doc.DetalleAd[0].Desc, std::string(29, 'a'));
  EXPECT_EQ(doc.DetalleAd[1].Desc, "ñ" + std::string(28, 'b'));
  EXPECT_EQ(doc.DetalleAd[2].Desc, std::string(6, 'b'));
  for (int k = 0; k < 3; ++k) {
    EXPECT_EQ(doc.DetalleAd[k].Renglon, 1);
    EXPECT_EQ(doc.DetalleAd[k].Orden, k);
  }
  ASSERT_EQ(doc.Detalle.size(), 3u);
  EXPECT_EQ(doc.Detalle[1].Renglon, 4);
  EXPECT_EQ(doc.Detalle[2].Renglon, 5);
}

TEST_P(DocumentosDetalle, MissingArticlesAndStock) {
  const std::string body = R"({"codigo_cliente": "000002", "numero_lista": 1,
    "codigo_deposito": "01", "detalle": [
    {"codigo_articulo": "B005", "cantidad": 1, "precio": 1},
    {"codigo_articulo": "A002", "cantidad": 1, "precio": 1},
    {"codigo_articulo": "ZZZ", "cantidad": 1, "precio": 1}]})";
  const std::string b005 =
      "1000 Código de artículo B005 no existe, no tiene precio en la lista o está inhabilitado.;";
  // ControlDetalle reports every bad article, both B005 and ZZZ.
  auto control = Contexto(body);
  EXPECT_FALSE(control->ControlDetalle(control->cmp));
  EXPECT_EQ(Detalles(*control),
            b005 +
                "1000 Código de artículo ZZZ no existe, no tiene precio en la lista o está "
                "inhabilitado.;");
  // ProcesarDetalle stops at the first bad line, so only B005 is reported.
  auto procesa = Contexto(body);
  tango::Comprobante doc;
  EXPECT_FALSE(procesa->ProcesarDetalle(doc, procesa->cmp, false).ok);
  EXPECT_EQ(Detalles(*procesa), b005);

  // A001 moves 12 stock units per sales unit; warehouse 01 holds 5.
  const std::string sin_stock = R"({"codigo_cliente": "000002", "numero_lista": 1,
    "codigo_deposito": "01", "detalle": [{"codigo_articulo": "A001", "cantidad": 1, "precio": 1}]})";
  auto factura = Contexto(sin_stock);
  tango::Comprobante f;
  // With true, 1 unit needs 12 stock units and warehouse 01 holds 5, so the line is rejected with
  // a 3000 entry.
  EXPECT_FALSE(factura->ProcesarDetalle(f, factura->cmp, true).ok);
  EXPECT_EQ(Detalles(*factura), "3000 Artículo [A001] Tornillo 8 mm - No tiene stock.;");
  auto credito = Contexto(sin_stock);
  tango::Comprobante c;
  // The same line passes with false, as stock is not checked.
  EXPECT_TRUE(credito->ProcesarDetalle(c, credito->cmp, false).ok);
}

// ---- Fund accounts.

std::string Cupones(double cuenta, std::initializer_list<std::pair<const char*, double>> cupones) {
  // Builds fund account 3 with card coupons. Each coupon takes its batch and amount, with coupon 1
  // and one instalment. No coupons gives an empty list.
  std::string out = R"({"codigo_cuenta": 3, "importe": )" + helper::FloatToStr(cuenta) +
                    R"(, "datos_tarjeta": [)";
  bool first = true;
  for (const auto& [lote, importe] : cupones) {
    out += std::string(first ? "" : ",") + R"({"lote": ")" + lote +
           R"(", "cupon": 1, "cuotas": 1, "importe": )" + helper::FloatToStr(importe) + "}";
    first = false;
  }
  return out + "]}";
}

TEST_P(DocumentosDetalle, CardAccountsAddUpWithinLessThan09) {
  const struct {
    std::string cuenta;
    std::string error;
    std::size_t cupones;
  } cases[] = {
      {Cupones(1500, {{"0101", 1000}, {"0101", 500}}), "", 2},
      {Cupones(1500, {{"0101", 1000}, {"0101", 499.2}}), "", 2},
      {Cupones(1500, {{"0101", 1000}, {"0101", 499.1}}),
       "Total Cuenta Tarjeta: 1500 distinto Total Cupones: 1499.1", 2},
      {Cupones(0.5, {}), "", 0},
      {Cupones(100, {}), "Total Cuenta Tarjeta: 100 distinto Total Cupones: 0", 0},
      {Cupones(100, {{"", 100}}), "Total Cuenta Tarjeta: 100 distinto Total Cupones: 0", 0},
  };
  for (const auto& c : cases) {
    auto rc = Contexto(R"({"codigo_cliente": "000002", "cuentas_fondo": [)" + c.cuenta + "]}");
    tango::Comprobante doc;
    std::string error;
    try {
      // Failures arrive as thrown exceptions, not log entries. What the call throws becomes the
      // compared text.
      rc->ProcesarCuentasFondo(doc, rc->cmp);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.cuenta;
    EXPECT_EQ(doc.Cupones.size(), c.cupones) << c.cuenta;
  }
}

TEST_P(DocumentosDetalle, CouponsTakeTheCardsTerminalUnlessManual) {
  auto rc = Contexto(R"({"codigo_cliente": "000002", "fecha": "10/05/2024 09:30",
    "cuentas_fondo": [)" +
                     Cupones(300, {{"0000", 100}, {"0042", 200}}) + "]}");
  tango::Comprobante doc;
  rc->ProcesarCuentasFondo(doc, rc->cmp);
  ASSERT_EQ(doc.Cupones.size(), 2u);
  EXPECT_EQ(doc.Cupones[0].Lote, "0000");
  // Batch "0000" takes a zero terminal and origin M. Any other batch takes the card's terminal
  // with origin N.
  EXPECT_EQ(doc.Cupones[0].TermId, "00000000");
  EXPECT_EQ(doc.Cupones[0].Origen, "M");
  EXPECT_EQ(doc.Cupones[1].Lote, "0042");
  EXPECT_EQ(doc.Cupones[1].TermId, "12345678");
  EXPECT_EQ(doc.Cupones[1].Origen, "N");
  EXPECT_EQ(doc.Cupones[1].Renglon, 2);
  EXPECT_EQ(doc.Cupones[1].IdPlanTarjeta, 1);
  EXPECT_EQ(doc.Cupones[1].DescTarje, "VISA");
  // The member number is the client code. The received date keeps the request's date and time.
  EXPECT_EQ(doc.Cupones[1].NSocio, "000002");
  EXPECT_EQ(doc.Cupones[1].FechaRec, DateTime::FromCivil(2024, 5, 10, 9, 30));
  // Both coupons sit under one fund value of type T.
  ASSERT_EQ(doc.Valores.size(), 1u);
  EXPECT_EQ(doc.Valores[0].Tipo, "T");
}

TEST_P(DocumentosDetalle, ChequesDaysAndRewrites) {
  const auto cheque = [](const char* tipo, const char* emision, const char* vencimiento) {
    return std::string(R"({"codigo_cuenta": 2, "importe": 50, "datos_cheque": [
      {"numero_cheque": 77, "codigo_banco": "011", "importe": 50, "tipo": ")") +
           tipo + R"(", "fecha_emision": ")" + emision + R"(", "vencimiento": ")" + vencimiento +
           R"(", "registrado": "X", "fecha_registro": "01/01/2023"}]})";
  };
  const struct {
    std::string cuenta;
    std::string error;
    int dias;
  } cases[] = {
      {cheque("D", "01/01/2024", "26/12/2024"), "", 360},
      {cheque("D", "01/01/2024", "27/12/2024"),
       "Cheque 77 Fecha Vencimiento/Emisión Inválida. 361 > 360", 0},
      {cheque("D", "02/01/2024", "01/01/2024"), "Cheque 77 Fecha Emisión Inválida", 0},
      {cheque("", "01/01/2024", "27/12/2024"), "", 0},
  };
  for (const auto& c : cases) {
    auto rc = Contexto(R"({"codigo_cliente": "000002", "fecha": "10/05/2024",
      "cuentas_fondo": [)" +
                       c.cuenta + "]}");
    tango::Comprobante doc;
    std::string error;
    try {
      rc->ProcesarCuentasFondo(doc, rc->cmp);
    } catch (const std::exception& e) {
      error = e.what();
    }
    EXPECT_EQ(error, c.error) << c.cuenta;
    if (!c.error.empty()) continue;
    ASSERT_EQ(doc.Cheques.size(), 1u);
    const tango::RegCheque& k = doc.Cheques[0];
    EXPECT_EQ(k.Dias, c.dias);
    // The sent "X" and its 2023 registry date are replaced by "N" and 1900-01-01. The received
    // date is the voucher date.
    EXPECT_EQ(k.Registrado, "N");
    EXPECT_EQ(k.FechaRegistro, DateTime::FromCivil(1900, 1, 1));
    EXPECT_EQ(k.FechaRecibido, DateTime::FromCivil(2024, 5, 10));
    EXPECT_EQ(k.Origen, "C");
    // The request's entry is rewritten in place.
    const DatosCheque& q = rc->cmp.CuentasFondo[0].Cheques[0];
    EXPECT_EQ(q.Registrado, "N");
    EXPECT_EQ(k.Tipo, q.Tipo);
    if (c.dias == 0) {
      EXPECT_EQ(q.Tipo, "C");
      EXPECT_EQ(k.FechaEmision, DateTime::FromCivil(2024, 12, 27));
    }
  }
}

// Account 1 appears twice and its amounts are summed to 15.
TEST_P(DocumentosDetalle, AccountsSumSkipAndMustExist) {
  auto rc = Contexto(R"({"codigo_cliente": "000002", "cuentas_fondo": [
    {"codigo_cuenta": 1, "importe": 10.5}, {"codigo_cuenta": 1, "importe": 4.5},
    {"codigo_cuenta": 4, "importe": -1}, {"codigo_cuenta": 0, "importe": 3},
    {"codigo_cuenta": 999, "importe": 3}]})");
  tango::Comprobante doc;
  rc->ProcesarCuentasFondo(doc, rc->cmp);
  ASSERT_EQ(doc.Valores.size(), 1u);
  EXPECT_EQ(doc.Valores[0].CodigoCuenta, 1);
  EXPECT_EQ(doc.Valores[0].Importe, 15);
  EXPECT_EQ(doc.Valores[0].Tipo, "E");

  auto control = Contexto(R"({"cuentas_fondo": [{"codigo_cuenta": 11011, "importe": 1},
    {"codigo_cuenta": 1, "importe": 1}, {"codigo_cuenta": 1000000, "importe": 1}]})");
  // Both unknown accounts are reported. The code is held as a floating number, so 1000000 prints
  // as "1e+06".
  EXPECT_FALSE(control->ControlCuentasFondo(control->cmp));
  EXPECT_EQ(Detalles(*control),
            "1000 Cuenta 11011 no existe en Tango;1000 Cuenta 1e+06 no existe en Tango;");
  auto vacia = Contexto("{}");
  // No accounts at all passes.
  EXPECT_TRUE(vacia->ControlCuentasFondo(vacia->cmp));
}

// ---- Talonario templates.

TEST_P(DocumentosDetalle, TalonarioEntries) {
  const struct {
    std::string observaciones;
    std::string reporte;
    std::string typ;
    std::int64_t copias, impresora;
  } cases[] = {
      {"Facturas del mostrador FR3:factura_a.fr3", "factura_a.fr3", "", 0, 0},
      {"TYP:ticket.typ, 2, 5", "", "ticket.typ", 2, 5},
      {"TYP:ticket.typ,2", "", "", 0, 0},
      {"TYP:ticket.typ", "", "", 0, 0},
      {"TYP:ticket.typ,x,5", "", "ticket.typ", 0, 5},
      {"fr3:a.fr3 typ:t.typ,1,1", "", "", 0, 0},
      {"TYP:ticket.typ,1,3 FR3:factura.fr3", "factura.fr3", "ticket.typ", 1, 0},
      {"FR3:a.fr3 FR3:b.fr3", "a.fr3", "", 0, 0},
      {"\tFR3: \n a.fr3 \r\n", "a.fr3", "", 0, 0},
      {"FR3:../x TYP:../t.typ,1,1", "", "", 0, 0},
      {"FR3:/etc/passwd", "", "", 0, 0},
      {"", "", "", 0, 0},
  };
  auto rc = Contexto("{}");
  for (const auto& c : cases) {
    rc->Conn->EjecutarSQL("update gva43 set observaciones = ? where talonario = 6",
                          {c.observaciones});
    EXPECT_EQ(rc->GetModeloReporteComprobante(6), c.reporte) << c.observaciones;
    const ModeloTyp t = rc->GetModeloTypComprobante(6);
    EXPECT_EQ(t.texto, c.typ) << c.observaciones;
    EXPECT_EQ(t.copias, c.copias) << c.observaciones;
    EXPECT_EQ(t.impresora, c.impresora) << c.observaciones;
  }
  // An unknown talonario gives an empty report name.
  EXPECT_EQ(rc->GetModeloReporteComprobante(999), "");
}

TEST_P(DocumentosDetalle, TicketTemplateContents) {
  auto rc = Contexto("{}");
  // The expected text is the template file in the executable's typ folder. The check on @DETALLE:1
  // guards against comparing against an empty or missing file.
  std::ifstream in(helper::GetPathExe() + "/typ/ticket.typ");
  std::stringstream esperado;
  esperado << in.rdbuf();
  ASSERT_NE(esperado.str().find("@DETALLE:1"), std::string::npos);
  // Talonario 1's observations name ticket.typ with 2 copies for printer 5. GetStrTypComprobante
  // also returns the file's contents.
  const ModeloTyp t = rc->GetStrTypComprobante(1);
  EXPECT_EQ(t.texto, esperado.str());
  EXPECT_EQ(t.copias, 2);
  EXPECT_EQ(t.impresora, 5);
  EXPECT_EQ(rc->GetModeloReporteComprobante(1), "comprobante.fr3");

  rc->Conn->EjecutarSQL("update gva43 set observaciones = 'TYP:falta.typ,2,5' where talonario = 1");
  // A named file that does not exist gives empty text and zero copies and printer, not the parsed
  // numbers.
  const ModeloTyp falta = rc->GetStrTypComprobante(1);
  EXPECT_EQ(falta.texto, "");
  EXPECT_EQ(falta.copias, 0);
  EXPECT_EQ(falta.impresora, 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, DocumentosDetalle,
                         ::testing::Values(test::Driver::Sqlite, test::Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });

// Checked without a store, so it is not parameterised by driver.
TEST(RutaPlantilla, OnlyPlainFileNamesInsideTheFolder) {
  // Empty names, parent references, either slash, and ".." anywhere in a name are rejected.
  for (const char* malo : {"", "../x", "a/b", "/etc/passwd", "..", "a\\b", "x..y"}) {
    EXPECT_FALSE(helper::RutaPlantilla("typ", malo)) << malo;
  }
  // A plain name resolves to the executable's folder, then typ, then the name.
  EXPECT_EQ(helper::RutaPlantilla("typ", "ticket.typ").value(),
            helper::GetPathExe() + "/typ/ticket.typ");
}

}  // namespace
}  // namespace ov::rest
