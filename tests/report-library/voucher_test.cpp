// The system's three templates against the demo rows, as an accountant reads them: each output
// is also grabbed to PNG in build/screenshots/ so a person can look at it.
#include <gtest/gtest.h>

#include "helper/sql/helper_sql.h"
#include "report-library/engine/report.h"
#include "report-library/units/clases_ov.h"
#include "report-library/units/ov_functions.h"
#include "tests/report-library/report_test_util.h"
#include "tests/support/fixtures.h"

namespace ov::report {
namespace {

namespace fs = std::filesystem;
using testing::PdfPages;
using testing::PdfText;
using testing::RunCommand;

using Values = std::vector<std::pair<const char*, Variant>>;

// Renders the system's templates from rpt/ against the demo database with the values the service
// would send, and checks the PDF text as an accountant would read it. Render loads and prepares a
// template, then exports it to a temporary PDF and screenshots its first pages. The prepared
// report and its page count stay in the fixture, so a test can also check item positions after the
// render. Tests that need other rows insert or update them through conn_ before rendering, so each
// render reads the rows as changed so far.
class VoucherTest : public ::testing::Test {
 protected:
  // Registered once for the whole suite, before any template is prepared, because templates call
  // these functions in their expressions.
  static void SetUpTestSuite() { testing::RegisterReportFunctions(); }

  // Renders a template of rpt/ with the values the service sends; the PDF's path.
  fs::path Render(const char* file, const Values& values, const std::string& name) {
    // The values become the report's variables through LookupIn, which Prepare uses to resolve
    // names such as [N_COMP] in the template.
    TCampos vars;
    for (const auto& [n, v] : values) vars.Add(n, v);
    auto tpl = LoadTemplate((test::SourceDir() / "rpt" / file).string());
    EXPECT_TRUE(tpl) << tpl.error();
    // A template that fails to load has already failed the test, and an empty path is returned
    // without preparing or exporting anything.
    if (!tpl) return {};
    PreparedReport prepared;
    // Datasets run on conn_, so rows that a test inserted or updated before this call are part of
    // the report.
    const PrepareInput in{conn_.get(), testing::LookupIn(vars)};
    const Status st = Prepare(*tpl, in, prepared);
    EXPECT_TRUE(st.ok()) << name << ": " << st.message();
    // Taken from prepared before the move, because prepared is moved from on the next line.
    pages_ = prepared.pages.size();
    // The last render is kept so tests can walk its pages and items; each new call to Render
    // replaces it.
    prepared_ = std::move(prepared);
    // The PDF is named after name in the test's temporary folder, so two renders in one test need
    // different names or the second overwrites the first.
    const fs::path pdf = dir_.path() / (name + ".pdf");
    const Status exported = ExportPdf(prepared_, pdf.string());
    EXPECT_TRUE(exported.ok()) << exported.message();
    Grab(pdf, name);
    return pdf;
  }

  // The first pages as PNG, for a person to look at.
  static void Grab(const fs::path& pdf, const std::string& name) {
    // Screenshots go under the build folder, which is created on first use.
    const fs::path shots = test::BinaryDir() / "screenshots";
    fs::create_directories(shots);
    int status = 0;
    // pdftoppm writes the first three pages at most (-l 3) at 60 dpi, as PNG files whose names
    // start with name; a non-zero exit status fails the test.
    RunCommand("pdftoppm -r 60 -png -l 3 '" + pdf.string() + "' '" + (shots / name).string() + "'",
               &status);
    EXPECT_EQ(status, 0) << name;
  }

  static Values InvoiceValues(const char* n_comp, int talonario, const char* cae) {
    // Values for comprobante.fr3. CODIGO and TIPO_IVA_CLIENTE come from the first letter of
    // n_comp: "A0001000000123" gives "01" and "RI", and any other letter, such as
    // "B0000100000456", gives "06" and "CF". Tests that need another CODIGO replace that entry
    // after the call.
    return {{"EMPRESA", Variant::Str("Cooperativa de Agua Demo")},
            {"USUARIO", Variant::Str("SUPERVISOR")},
            {"TALONARIO", Variant::Int(talonario)},
            {"T_COMP", Variant::Str("FAC")},
            {"N_COMP", Variant::Str(n_comp)},
            {"TIPO_COMP", Variant::Str("FACTURA")},
            {"CBU", Variant::Str("0110599520000001234567")},
            {"ALIAS_CBU", Variant::Str("AGUA.DEMO.COOP")},
            {"CODIGO", Variant::Str(n_comp[0] == 'A' ? "01" : "06")},
            {"CAE", Variant::Str(cae)},
            {"CAEVTO", Variant::Str("25/03/2024")},
            {"CODEBARCAE", Variant::Str("3070123456801000017412345678901220240325")},
            {"QRAFIP", Variant::Str("https://www.afip.gob.ar/fe/qr/?p=eyJ2ZXIiOjF9")},
            {"TIPO_IVA_CLIENTE", Variant::Str(n_comp[0] == 'A' ? "RI" : "CF")}};
  }

  // Checks every expected substring on its own and prints the whole text on each failure, so one
  // run lists all the missing pieces.
  static void ExpectAll(const std::string& text, const std::vector<std::string>& expected,
                        const std::string& what) {
    for (const auto& e : expected)
      EXPECT_NE(text.find(e), std::string::npos) << what << ": " << e << "\n" << text;
  }

  test::TempDir dir_;
  test::DemoDb db_;
  // db_ is declared before conn_, so the demo database exists by the time its connection is opened
  // in the member initializer.
  std::unique_ptr<helper::ConnSQL> conn_ = db_.Open();
  PreparedReport prepared_;
  std::size_t pages_ = 0;
};

// B to a final consumer: prices with VAT included, no VAT by rate, the billed period of a
// service and the VAT the consumer paid, as the consumer-transparency law asks.
TEST_F(VoucherTest, InvoiceBToAFinalConsumerShowsPricesWithVatIncluded) {
  // Uses the demo voucher B 456, with no rows added.
  const fs::path pdf = Render(
      "comprobante.fr3", InvoiceValues("B0000100000456", 11, "74133355577799"), "comprobante-b");
  const std::string text = PdfText(pdf);
  ExpectAll(
      text,
      {"Punto de venta: 00001", "Comp. Nro: 00000456", "Laura Fernández", "DNI: 30123456",
       "Consumidor Final", "Condición de venta: Contado", "Período facturado desde: 01/03/2024",
       "hasta: 31/03/2024", "Fecha de vto. para el pago: 15/04/2024", "14.520,00", "29.040,00",
       "8.047,87", "Subtotal", "37.087,87", "1.094,50", "38.182,37", "IVA contenido: $ 5.804,73",
       "CAE Nº: 74133355577799"},
      "B");
  // Neither the VAT breakdown of an A invoice nor a net price may show; 12.000,00 is the net price
  // of the line that appears as 14.520,00, which is 12.000 × 1.21.
  for (const char* absent : {"% IVA", "Importe neto gravado", "IVA 21", "12.000,00"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
}

// Consumers' vouchers (B and C) show the VAT and the other national indirect taxes they
// contain: those the voucher row carries, else its internal-tax rows.
TEST_F(VoucherTest, ConsumerVouchersShowTheTaxesTheyContain) {
  // A second B voucher with no tax totals sent for the consumer: 258 = 200 net + 42 VAT + 16 of
  // other tax, which its gva42 rows must supply.
  conn_->EjecutarSQL(
      "insert into gva12 (t_comp, n_comp, talonario, tcomp_in_v, cod_client, fecha_emis, estado, "
      "importe, importe_gr, importe_iv, importe_ex, caicae, caicae_vto, doc_electr, cond_vta) "
      "values ('FAC', 'B0000100000457', 11, 'FC', '000903', '20240402 00:00:00', 'PEN', 258, "
      "200, 42, 0, '74133355577800', '20240412 00:00:00', 1, 1)");
  // Rate code 1 at 21 % gives 42 of VAT on 200, and code 11 at 8 % gives 16, which the template
  // shows as other indirect taxes and as "Importe otros tributos".
  conn_->EjecutarSQL(
      "insert into gva42 (t_comp, n_comp, cod_alicuo, neto_grav, porcentaje, importe) values "
      "('FAC', 'B0000100000457', 1, 200, 21, 42), ('FAC', 'B0000100000457', 11, 200, 8, 16)");
  // A C voucher with the whole 100 exempt, so both contained amounts must read zero.
  conn_->EjecutarSQL(
      "insert into gva12 (t_comp, n_comp, talonario, tcomp_in_v, cod_client, fecha_emis, estado, "
      "importe, importe_gr, importe_iv, importe_ex, caicae, caicae_vto, doc_electr, cond_vta) "
      "values ('FAC', 'C0000100000010', 11, 'FC', '000903', '20240402 00:00:00', 'PEN', 100, "
      "0, 0, 100, '74133355577801', '20240412 00:00:00', 1, 1)");
  // One case per voucher, with the CODIGO it is sent with and the texts it must contain.
  const struct {
    const char* n_comp;
    const char* codigo;
    std::vector<std::string> esperado;
  } cases[] = {
      {"B0000100000456",
       "06",
       {"IVA contenido: $ 5.804,73", "Otros Impuestos Nacionales Indirectos: $ 1.094,50"}},
      {"B0000100000457",
       "06",
       {"IVA contenido: $ 42,00", "Otros Impuestos Nacionales Indirectos: $ 16,00",
        "Importe otros tributos"}},
      {"C0000100000010",
       "11",
       {"IVA contenido: $ 0,00", "Otros Impuestos Nacionales Indirectos: $ 0,00"}},
  };
  for (const auto& tc : cases) {
    Values v = InvoiceValues(tc.n_comp, 11, "74133355577799");
    for (auto& [n, val] : v) {
      // Only CODIGO is replaced; the other values stay as InvoiceValues built them.
      if (std::string(n) == "CODIGO") val = Variant::Str(tc.codigo);
    }
    const std::string text =
        PdfText(Render("comprobante.fr3", v, std::string("transparencia-") + tc.n_comp));
    ExpectAll(text, tc.esperado, tc.n_comp);
    // The legend that cites the law appears on every consumer voucher, whatever its amounts.
    EXPECT_NE(text.find("Ley 27.743"), std::string::npos) << tc.n_comp;
  }
}

// A MiPyME credit invoice shows its title (wrapped), the payment due date it sent (its
// instalment's) and the issuer's CBU; its notes their own titles.
TEST_F(VoucherTest, CreditInvoicesShowTitleDueDateAndCbu) {
  // An instalment for the A voucher; its due date is the one the credit invoice must print.
  conn_->EjecutarSQL(
      "insert into gva46 (t_comp, n_comp, fecha_vto, importe_vt, estado_vto) values "
      "('FAC', 'A0001000000123', '20240430 00:00:00', 177935.34, 'PEN')");
  const struct {
    const char* codigo;
    std::vector<std::string> esperado;
  } cases[] = {
      {"201",
       {"FACTURA DE CRÉDITO ELECTRÓNICA", "(FCE)", "Fecha de vto. para el pago: 30/04/2024",
        "CBU: 0110599520000001234567"}},
      {"203", {"NOTA DE CRÉDITO ELECTRÓNICA", "(FCE)"}},
      {"202", {"NOTA DE DÉBITO ELECTRÓNICA", "(FCE)"}},
  };
  for (const auto& tc : cases) {
    // Same voucher and CAE for every case, so only CODIGO changes the title and the fields shown.
    Values v = InvoiceValues("A0001000000123", 10, "74123456789012");
    for (auto& [n, val] : v) {
      if (std::string(n) == "CODIGO") val = Variant::Str(tc.codigo);
    }
    const std::string text = PdfText(Render("comprobante.fr3", v, std::string("fce-") + tc.codigo));
    ExpectAll(text, tc.esperado, tc.codigo);
    // Another date in the demo rows must not appear in place of the instalment's due date.
    EXPECT_EQ(text.find("14/04/2024"), std::string::npos) << "the instalment's date, not another";
  }
}

// An A invoice to a registered customer: net prices, with VAT split by rate and no contained VAT.
TEST_F(VoucherTest, InvoiceAShowsNetPricesAndVatByRate) {
  // A sixth line at 10.5 %: 1000 × 10.5 % = 105, the second VAT rate that must appear.
  conn_->EjecutarSQL(
      "insert into gva53 (t_comp, n_comp, n_rengl_v, cod_articu, cantidad, precio_net, porc_iva) "
      "values ('FAC', 'A0001000000123', 6, 'R006', 1, 1000, 10.5)");
  // Totals that include the new line: 148.054 net + 30.986,34 VAT = 179.040,34, of which 30.986,34
  // − 105 = 30.881,34 is VAT at 21 %.
  conn_->EjecutarSQL(
      "update gva12 set importe_gr = 148054, importe_iv = 30986.34, importe = 179040.34 "
      "where n_comp = 'A0001000000123'");
  const std::string text = PdfText(Render(
      "comprobante.fr3", InvoiceValues("A0001000000123", 10, "74123456789012"), "comprobante-a"));
  ExpectAll(text,
            {"Importe neto gravado", "148.054,00", "IVA 10,5 %", "105,00", "IVA 21 %", "30.881,34",
             "Importe exento", "Importe otros tributos", "179.040,34", "Responsable Inscripto"},
            "A");
  EXPECT_EQ(text.find("IVA contenido"), std::string::npos);
}

// A legal name of four lines and a customer's of two push the rest down; 5,000 lines run on
// page after page with the column headings on each and the totals only at the end.
TEST_F(VoucherTest, LongNamesAndThousandsOfLinesKeepTheLayout) {
  // Both names are long enough to wrap: the issuer's into four lines and the customer's into two.
  conn_->EjecutarSQL(
      "update OVDatosEmpresa set razon_social = ?",
      {"Cooperativa de Provisión de Agua Potable, Obras y Servicios Públicos, Vivienda, Consumo "
       "y Crédito de Luján de Cuyo y Zonas Aledañas Limitada"});
  conn_->EjecutarSQL("update gva14 set razon_soci = ? where cod_client = '000901'",
                     {"Distribuidora Mayorista de Materiales Sanitarios y de la Construcción "
                      "Los Andes Sociedad Anónima Comercial"});
  const fs::path name_pdf =
      Render("comprobante.fr3", InvoiceValues("A0001000000123", 10, "74123456789012"),
             "comprobante-largo");
  // The long names alone must not push the voucher onto a second page.
  EXPECT_EQ(pages_, 1u);
  // Nothing overlaps what is below it in the page header: each text starts below the one above
  // it in its column.
  const auto& items = prepared_.pages.at(0).items;
  // Returns the first item whose text starts with start, since rfind from position 0 can only
  // match a prefix; it returns nullptr when none does.
  auto find = [&](const std::string& start) -> const PreparedItem* {
    for (const auto& it : items)
      if (it.text.rfind(start, 0) == 0) return &it;
    return nullptr;
  };
  const PreparedItem* name = find("Cooperativa de Provisión");
  const PreparedItem* address = find("Domicilio comercial");
  const PreparedItem* customer = find("Apellido y nombre");
  const PreparedItem* customer_address = find("Domicilio: ");
  ASSERT_TRUE(name && address && customer && customer_address);
  // At least 4.0 of height per line, so four lines need 16.
  EXPECT_GE(name->h, 4 * 4.0) << "four lines";
  // The small tolerance lets an item that starts exactly where the one above ends pass despite
  // floating-point rounding.
  EXPECT_GE(address->y, name->y + name->h - 1e-6);
  EXPECT_GE(customer_address->y, customer->y + customer->h - 1e-6);
  ExpectAll(PdfText(name_pdf), {"Aledañas Limitada", "Sociedad Anónima Comercial", "177.935,34"},
            "long names");

  // The lines from 6 to 5000 are inserted in one transaction, which must commit before the render
  // reads them.
  conn_->BeginTrans();
  for (int i = 6; i <= 5000; ++i)
    conn_->EjecutarSQL(
        "insert into gva53 (t_comp, n_comp, n_rengl_v, cod_articu, cantidad, precio_net, "
        "porc_iva) values ('FAC', 'A0001000000123', ?, 'R004', 1, 10, 21)",
        {i});
  ASSERT_TRUE(conn_->Commit());
  const fs::path lines_pdf = Render(
      "comprobante.fr3", InvoiceValues("A0001000000123", 10, "74123456789012"), "comprobante-5000");
  // Over 50 pages, and the PDF must have exactly as many pages as the prepared report.
  ASSERT_GT(pages_, 50u);
  EXPECT_EQ(PdfPages(lines_pdf), static_cast<int>(pages_));
  for (std::size_t p = 0; p < pages_; ++p) {
    int headings = 0, totals = 0;
    for (const auto& it : prepared_.pages[p].items) {
      headings += it.text == "Producto / Servicio";
      totals += it.text == "Importe total";
    }
    EXPECT_EQ(headings, 1) << "page " << p + 1;
    // The totals appear on the last page only (p + 1 == pages_), while every page carries one
    // column heading.
    EXPECT_EQ(totals, p + 1 == pages_ ? 1 : 0) << "page " << p + 1;
  }
}

// The receipt and the coupon use their own templates and variables, not InvoiceValues.
TEST_F(VoucherTest, ReceiptAndCouponShowWhatWasPaidAndBothDueDates) {
  const std::string receipt = PdfText(Render("recibo.fr3",
                                             {{"EMPRESA", Variant::Str("Agua Demo")},
                                              {"USUARIO", Variant::Str("SUPERVISOR")},
                                              {"TALONARIO", Variant::Int(20)},
                                              {"T_COMP", Variant::Str("REC")},
                                              {"N_COMP", Variant::Str("X0002000000045")}},
                                             "recibo"));
  ExpectAll(
      receipt,
      {"X", "Documento no válido como factura", "CUIT: 30-70123456-8", "RECIBO",
       "Nº 00020-00000045", "Comprobantes cancelados", "FAC", "A 00010-00000123", "14/04/2024",
       "177.935,34", "Valores recibidos", "Banco Nación cta. cte.", "Transferencia 0045871",
       "100.000,00", "Cheque Banco Galicia Nº 12345678", "77.935,34", "Total $ 177.935,34"},
      "receipt");
  // The receipt lists the cancelled vouchers and the values received, but not the entry that
  // credits the customer's account.
  EXPECT_EQ(receipt.find("Deudores por ventas"), std::string::npos) << "credit side left out";

  // 5 % a month over ten days is 5 % × 10/30: 15.000,00 + 250,00 = 15.250,00 and 4.500,50 + 75,01
  // = 4.575,51, so the totals are 19.500,50 and 19.825,51.
  const std::string coupon = PdfText(Render("cupon.fr3",
                                            {{"EMPRESA", Variant::Str("Club Demo")},
                                             {"USUARIO", Variant::Str("SUPERVISOR")},
                                             {"COD_CLIENT", Variant::Str("000902")},
                                             {"PERIODO", Variant::Str("2024")},
                                             {"CUOTA", Variant::Int(3)}},
                                            "cupon"));
  // 5 % a month prorated over the ten days to the second due date.
  ExpectAll(
      coupon,
      {"CUPÓN DE PAGO", "Cuota social", "Pileta temporada de verano", "10/03/2024", "20/03/2024",
       "15.000,00", "15.250,00", "4.500,50", "4.575,51", "$ 19.500,50", "$ 19.825,51"},
      "coupon");
}

}  // namespace
}  // namespace ov::report
