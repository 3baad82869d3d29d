/*
 * Runs the report engine end to end on templates parsed from text or loaded from the source's rpt
 * folder. Each template is prepared against the demo database and a TCampos of variables, then
 * exported to PDF or HTML, and command-line PDF tools and zbarimg read back text, fonts, images
 * and barcodes. Lower-level tests compare the PDF writer's placement of a text with the same text
 * drawn alone and the cached line shaper with Pango's layout. The rest check paint order on a
 * rendered page image and the two barcode encoders.
 */
#include <cairo.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <tuple>
#include <vector>

#include "helper/sql/helper_sql.h"
#include "report-library/engine/barcode.h"
#include "report-library/engine/output.h"
#include "report-library/engine/report.h"
#include "report-library/engine/text_line.h"
#include "report-library/engine/valid_text.h"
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
using testing::WriteFile;

// Each test gets its own temporary folder, demo database connection and empty variable list, so
// inserts, tables and variables never carry over to another test.
class EngineTest : public ::testing::Test {
 protected:
  // Registers the report functions once for the suite, before any template expression can call
  // them.
  static void SetUpTestSuite() { testing::RegisterReportFunctions(); }

  Status PrepareText(const std::string& xml, PreparedReport& out) {
    // The temporary folder is passed as the template's base, and the pictures test relies on this
    // to find 'logo.png' by its bare name.
    auto tpl = ParseTemplate(xml, dir_.path().string());
    // A parse failure returns its own status, so Prepare never sees a template that failed to
    // parse.
    if (!tpl) return tpl.status();
    return PrepareTemplate(*tpl, out);
  }

  Status PrepareTemplate(const Template& tpl, PreparedReport& out) {
    // Datasets run their SQL on conn_ and variables resolve through vars_, so a test adds its
    // variables before it calls this.
    const PrepareInput in{conn_.get(), testing::LookupIn(vars_)};
    return Prepare(tpl, in, out);
  }

  // Joins the text items of one page in drawing order, one per line; pictures and boxes add
  // nothing, and pages.at throws for a page that was not produced.
  std::string AllText(const PreparedReport& r, int page) {
    std::string s;
    for (const auto& it : r.pages.at(page).items)
      if (it.kind == PreparedItem::Kind::Text) s += it.text + "\n";
    return s;
  }

  // The variables the voucher template reads. The number in N_COMP appears on the page as "Comp.
  // Nro: 00000123", its last eight digits, and CODEBARCAE and QRAFIP are what the barcode checks
  // later expect zbarimg to decode.
  void VoucherVariables() {
    vars_.Add("EMPRESA", Variant::Str("Cooperativa de Agua Demo"));
    vars_.Add("USUARIO", Variant::Str("SUPERVISOR"));
    vars_.Add("TALONARIO", Variant::Int(10));
    vars_.Add("T_COMP", Variant::Str("FAC"));
    vars_.Add("N_COMP", Variant::Str("A0001000000123"));
    vars_.Add("TIPO_COMP", Variant::Str("FACTURA"));
    vars_.Add("CBU", Variant::Str("0110599520000001234567"));
    vars_.Add("ALIAS_CBU", Variant::Str("AGUA.DEMO.COOP"));
    vars_.Add("CODIGO", Variant::Str("01"));
    vars_.Add("CAE", Variant::Str("74123456789012"));
    vars_.Add("CAEVTO", Variant::Str("25/03/2024"));
    vars_.Add("CODEBARCAE", Variant::Str("3070123456701000017412345678901220240325"));
    vars_.Add("QRAFIP", Variant::Str("https://www.afip.gob.ar/fe/qr/?p=eyJ2ZXIiOjF9"));
    vars_.Add("TIPO_IVA_CLIENTE", Variant::Str("RI"));
  }

  // The ERP's keys are texts: until the store compares texts as SQL Server does, joins on them
  // match every row.
  test::TempDir dir_;
  // Members are built in declaration order, so db_ already exists when conn_ is opened from it on
  // the next line.
  test::DemoDb db_;
  std::unique_ptr<helper::ConnSQL> conn_ = db_.Open();
  TCampos vars_;
};

fs::path Voucher() { return test::SourceDir() / "rpt" / "comprobante.fr3"; }

TEST_F(EngineTest, VoucherRendersToPdfWithEmbeddedFontsAndReadableBarcodes) {
  VoucherVariables();
  // LoadTemplate reads the voucher file from the source tree, unlike PrepareText, which parses a
  // string.
  auto tpl = LoadTemplate(Voucher().string());
  ASSERT_TRUE(tpl) << tpl.error();
  PreparedReport prepared;
  ASSERT_TRUE(PrepareTemplate(*tpl, prepared).ok());
  const fs::path pdf = dir_.path() / "fac.pdf";
  ASSERT_TRUE(ExportPdf(prepared, pdf.string()).ok());

  // The voucher fits on one page, which the "Hoja 1 de 1" text expected below also states.
  EXPECT_EQ(PdfPages(pdf), 1);
  const std::string text = PdfText(pdf);
  for (const char* expected : {"Empresa Demo S.A.",
                               "ORIGINAL",
                               "FACTURA",
                               "Punto de venta: 00010",
                               "Comp. Nro: 00000123",
                               "COD. 01",
                               "CUIT: 30-70123456-8",
                               "Ingresos Brutos: 0461234-5",
                               "Fecha de inicio de actividades: 01/07/2005",
                               "Domicilio comercial: Av. San Martín 2450",
                               "Condición de venta: Cuenta corriente 30 días",
                               "Fecha de vto. para el pago: 14/04/2024",
                               "Av. San Martín 1450 - Mendoza",
                               "Importe otros tributos",
                               "Fecha de emisión: 15/03/2024",
                               "Distribuidora Los Andes S.A.",
                               "CUIT: 30-70987654-3",
                               "Responsable Inscripto",
                               "Caño PVC 110 mm x 4 m",
                               "85.002,50",
                               "147.054,00",
                               "30.881,34",
                               "177.935,34",
                               "ciento setenta y siete mil novecientos treinta y cinco con 34/100",
                               "CAE Nº: 74123456789012",
                               "Fecha de vto. de CAE: 25/03/2024",
                               "Hoja 1 de 1",
                               "Alias: AGUA.DEMO.COOP",
                               "3070123456701000017412345678901220240325"})
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;

  // pdffonts prints one row per font with an "emb" column, so a " no  " anywhere in its output
  // marks a font that was not embedded.
  const std::string fonts = RunCommand("pdffonts '" + pdf.string() + "'");
  EXPECT_NE(fonts.find("DejaVu"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find(" no  "), std::string::npos) << "every font embedded:\n" << fonts;

  int status = 0;
  // At 200 dpi with -singlefile, pdftoppm writes a single page.png without a page-number suffix,
  // which is the file zbarimg reads next.
  RunCommand("pdftoppm -r 200 -png -singlefile '" + pdf.string() + "' '" +
                 (dir_.path() / "page").string() + "'",
             &status);
  ASSERT_EQ(status, 0);
  // Sending stderr to the output lets the failure message show what zbarimg reported when it finds
  // no code.
  const std::string codes =
      RunCommand("zbarimg --quiet '" + (dir_.path() / "page.png").string() + "' 2>&1");
  // zbarimg must find the CAE digits as an interleaved 2 of 5 symbol and the URL as a QR code.
  EXPECT_NE(codes.find("I2/5:3070123456701000017412345678901220240325"), std::string::npos)
      << codes;
  EXPECT_NE(codes.find("QR-Code:https://www.afip.gob.ar/fe/qr/?p=eyJ2ZXIiOjF9"), std::string::npos)
      << codes;
}

// Only the first variables are set, with no CAE ones, yet Prepare must still succeed.
TEST_F(EngineTest, VoucherWithoutItsRowStillRendersWithTheFirstVariables) {
  vars_.Add("EMPRESA", Variant::Str("Demo"));
  vars_.Add("USUARIO", Variant::Str("SUPERVISOR"));
  vars_.Add("TALONARIO", Variant::Int(10));
  vars_.Add("T_COMP", Variant::Str("FAC"));
  vars_.Add("N_COMP", Variant::Str("A0000199999999"));
  vars_.Add("TIPO_COMP", Variant::Str("FACTURA"));
  vars_.Add("CBU", Variant::Str(""));
  vars_.Add("ALIAS_CBU", Variant::Str(""));
  auto tpl = LoadTemplate(Voucher().string());
  ASSERT_TRUE(tpl) << tpl.error();
  PreparedReport prepared;
  const Status st = PrepareTemplate(*tpl, prepared);
  ASSERT_TRUE(st.ok()) << st.message();
  const std::string text = AllText(prepared, 0);
  // The last eight digits of N_COMP, 99999999, become the printed voucher number.
  EXPECT_NE(text.find("Comp. Nro: 99999999"), std::string::npos) << text;
  // With no CAE variables, no text on the page may contain "CAE".
  EXPECT_EQ(text.find("CAE"), std::string::npos) << text;
}

TEST_F(EngineTest, VoucherExportsToHtmlWithEscapedTextsAndImages) {
  VoucherVariables();
  auto tpl = LoadTemplate(Voucher().string());
  ASSERT_TRUE(tpl) << tpl.error();
  PreparedReport prepared;
  ASSERT_TRUE(PrepareTemplate(*tpl, prepared).ok());
  const fs::path html = dir_.path() / "fac.html";
  ASSERT_TRUE(ExportHtml(prepared, html.string()).ok());
  const std::string text = testing::ReadFile(html);
  // The quote in "Llave de paso 1/2"" must appear escaped as &quot;, and images must be inlined as
  // base64 PNG data URIs.
  for (const char* expected : {"<!DOCTYPE html>", "Distribuidora Los Andes S.A.", "177.935,34",
                               "Llave de paso 1/2&quot;", "data:image/png;base64,", "id=\"page1\""})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  // No folder named "none" exists in the temporary folder after the export.
  EXPECT_EQ(fs::remove_all(dir_.path() / "none"), 0u);
  // Nothing but the target is left in the folder.
  int files = 0;
  // Only regular files are counted. Because images are inlined, fac.html is the only file the
  // export may leave.
  for (const auto& e : fs::directory_iterator(dir_.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// Three groups of lines on small pages: headers and footers on every page, group totals,
// a summary and page numbers that know the page count.
TEST_F(EngineTest, GroupsBreakPagesWithHeadersFootersAndTotals) {
  // Inserts 45 lines at prices 10 + i: R001 gets 10..19 (sum 145, 10 lines), R002 gets 20..39 (sum
  // 590, 20 lines), and R003 gets 40..54 (sum 705, 15 lines), 1440 in all.
  for (int i = 0; i < 45; ++i) {
    conn_->EjecutarSQL(
        "insert into gva53 (t_comp, n_comp, n_rengl_v, cod_articu, cantidad, precio_net, porc_iva) "
        "values (?, ?, ?, ?, ?, ?, ?)",
        {"LST", "X0000000000001", i + 1, i < 10 ? "R001" : (i < 30 ? "R002" : "R003"), 1.0,
         10.0 + i, 21.0});
  }
  // The page is 100 by 80 with a margin of 5, so after the 5-high page footer, bands may reach
  // down to 80 - 5 - 5 = 70, which is the bound checked below. The format "0.00" prints the sums
  // with a decimal comma, as in "145,00".
  const std::string xml = R"(<report>
    <page paper="custom" width="100" height="80" margin="5"/>
    <dataset name="l"><sql>select cod_articu, n_rengl_v, precio_net from gva53 where t_comp = 'LST'
      order by cod_articu, n_rengl_v</sql></dataset>
    <title height="6"><text x="0" y="0" w="90" h="6">LISTADO</text></title>
    <pageheader height="5"><text x="0" y="0" w="90" h="5">Encabezado</text></pageheader>
    <pagefooter height="5"><text x="0" y="0" w="90" h="5">Página [Page] de [TotalPages]</text></pagefooter>
    <data dataset="l">
      <group condition="l.cod_articu">
        <header height="5"><text x="0" y="0" w="90" h="5">Artículo [l.cod_articu]</text></header>
        <footer height="5"><text x="0" y="0" w="90" h="5" format="0.00">Subtotal [l.cod_articu] [SUM(l.precio_net)] en [COUNT()]</text></footer>
      </group>
      <row height="4"><text x="0" y="0" w="90" h="4">[Line] [l.n_rengl_v]</text></row>
    </data>
    <summary height="5"><text x="0" y="0" w="90" h="5" format="0.00">Total [SUM(l.precio_net)] / [COUNT()]</text></summary>
  </report>)";
  PreparedReport prepared;
  const Status st = PrepareText(xml, prepared);
  ASSERT_TRUE(st.ok()) << st.message();
  // At least four pages: the title, 45 rows of 4, three group headers and footers and the summary
  // cannot fit on fewer with this page height.
  ASSERT_GE(prepared.pages.size(), 4u);
  // The page count as text must appear in every page footer, so [TotalPages] is only filled in
  // once every page is known.
  const std::string pages = std::to_string(prepared.pages.size());
  std::string all;
  for (std::size_t p = 0; p < prepared.pages.size(); ++p) {
    const std::string text = AllText(prepared, static_cast<int>(p));
    // On page 0, "LISTADO\n" (8 characters) comes first and the page header starts at 8; on every
    // other page the page header is the first text.
    EXPECT_EQ(text.find("Encabezado"), 0u + (p == 0 ? 8u : 0u)) << text;
    EXPECT_NE(text.find("Página " + std::to_string(p + 1) + " de " + pages), std::string::npos)
        << text;
    // Nothing runs into the page footer.
    for (const auto& it : prepared.pages[p].items)
      if (it.text.rfind("Página", 0) != 0) {
        EXPECT_LE(it.y + it.h, 80 - 5 - 5 + 1e-6) << it.text;
      }
    all += text;
  }
  // find and rfind both returning 0 means "LISTADO" occurs only at the very start, once in the
  // whole report.
  EXPECT_EQ(all.find("LISTADO"), 0u);
  EXPECT_EQ(all.rfind("LISTADO"), 0u) << "the title prints once";
  // 10..19, 20..39, 40..54
  EXPECT_NE(all.find("Subtotal R001 145,00 en 10"), std::string::npos) << all;
  EXPECT_NE(all.find("Subtotal R002 590,00 en 20"), std::string::npos) << all;
  EXPECT_NE(all.find("Subtotal R003 705,00 en 15"), std::string::npos) << all;
  EXPECT_NE(all.find("Total 1440,00 / 45"), std::string::npos) << all;
  // Each group header comes before its own footer, and the previous group's footer comes before
  // the next header.
  EXPECT_LT(all.find("Artículo R002"), all.find("Subtotal R002"));
  EXPECT_LT(all.find("Subtotal R001"), all.find("Artículo R002"));
  // "15 15" is line counter 15 beside n_rengl_v 15 (i = 14, in R002), so the counter carries on
  // through the group breaks instead of restarting in each group.
  EXPECT_NE(all.find("\n15 15\n"), std::string::npos) << "line numbers run through the data band";

  const fs::path pdf = dir_.path() / "list.pdf";
  ASSERT_TRUE(ExportPdf(prepared, pdf.string()).ok());
  // The PDF holds exactly as many pages as the engine prepared.
  EXPECT_EQ(PdfPages(pdf), static_cast<int>(prepared.pages.size()));
}

TEST_F(EngineTest, MasterDetailReopensTheDetailForEachMasterRow) {
  // Dataset d takes the current row of c as its two parameters and is reopened for each master
  // row. Its count(*) always yields one row, so each master line is followed by exactly one
  // "lineas" line, 0 where the voucher has no detail lines.
  const std::string xml = R"(<report>
    <dataset name="c"><sql>select t_comp, n_comp from gva12 order by t_comp, n_comp</sql></dataset>
    <dataset name="d"><sql>select count(*) as lineas from gva53 where t_comp = ? and n_comp = ?</sql>
      <param value="c.t_comp"/><param value="c.n_comp"/></dataset>
    <data dataset="c">
      <row height="5"><text x="0" y="0" w="90" h="5">[c.t_comp] [c.n_comp]</text></row>
      <data dataset="d"><row height="5"><text x="0" y="0" w="90" h="5">lineas [d.lineas]</text></row></data>
    </data>
  </report>)";
  PreparedReport prepared;
  const Status st = PrepareText(xml, prepared);
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(AllText(prepared, 0),
            "FAC A0001000000123\nlineas 5\nFAC A0001600000501\nlineas 0\nFAC A0001600000502\n"
            "lineas 0\nFAC A0003500000001\nlineas 0\nFAC A0003500000002\nlineas 0\n"
            "FAC B0000100000456\nlineas 2\nFAC B0001200000001\nlineas 0\n"
            "FAC B0001200000002\nlineas 0\nREC X0002000000045\nlineas 0\n");
}

TEST_F(EngineTest, GrowingTextStretchesItsBandAndVisibilityHidesObjects) {
  // LARGO is two 60-character words and "fin", 125 characters in all, in a 40-wide box.
  vars_.Add("LARGO", Variant::Str(std::string(60, 'x') + " " + std::string(60, 'y') + " fin"));
  // The hidden text's condition Length(LARGO) < 10 is false for 125 characters, so the page holds
  // just two items: the grown text and the summary.
  const std::string xml = R"(<report>
    <title height="5">
      <text x="0" y="0" w="40" h="5" grow="true">[LARGO]</text>
      <text x="50" y="0" w="40" h="5" visible="Length(LARGO) &lt; 10">oculto</text>
    </title>
    <summary height="5"><text x="0" y="0" w="40" h="5">debajo</text></summary>
  </report>)";
  PreparedReport prepared;
  const Status st = PrepareText(xml, prepared);
  ASSERT_TRUE(st.ok()) << st.message();
  const auto& items = prepared.pages.at(0).items;
  ASSERT_EQ(items.size(), 2u);
  // The grown height exceeds 10, twice the band's declared height of 5.
  EXPECT_GT(items[0].h, 10.0) << "three lines or more";
  // The summary band starts exactly at the bottom of the stretched text, so stretching pushes the
  // bands that follow down.
  EXPECT_NEAR(items[1].y, items[0].y + items[0].h, 1e-6) << "the next band starts below the text";
}

TEST_F(EngineTest, PicturesComeFromFilesAndBinaryColumns) {
  // Paints a solid red 40 by 20 PNG into the temporary folder, where the template's bare file name
  // 'logo.png' finds it.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  const fs::path png = dir_.path() / "logo.png";
  ASSERT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
  // The same PNG bytes go into a binary column, so both picture sources decode the same image.
  conn_->EjecutarSQL("create table rpt_fotos (id int, foto varbinary)");
  const std::string bytes = testing::ReadFile(png);
  conn_->EjecutarSQL("insert into rpt_fotos (id, foto) values (?, ?)",
                     {1, helper::Bytes(bytes.begin(), bytes.end())});

  const std::string xml = R"(<report>
    <dataset name="f"><sql>select foto from rpt_fotos</sql></dataset>
    <title height="30">
      <picture x="0" y="0" w="40" h="20" file="'logo.png'"/>
      <picture x="50" y="0" w="40" h="20" field="f.foto"/>
      <picture x="0" y="22" w="10" h="5" file="'no-existe.png'"/>
    </title>
  </report>)";
  PreparedReport prepared;
  const Status st = PrepareText(xml, prepared);
  ASSERT_TRUE(st.ok()) << st.message();
  const auto& items = prepared.pages.at(0).items;
  ASSERT_EQ(items.size(), 2u) << "a missing file leaves its place empty";
  for (const auto& it : items) {
    ASSERT_EQ(it.kind, PreparedItem::Kind::Image);
    EXPECT_EQ(it.image->width, 40);
    EXPECT_EQ(it.image->height, 20);
    // 0xFFFF0000 is opaque red in ARGB, the colour painted above, read from the first pixel.
    EXPECT_EQ(it.image->argb[0], 0xFFFF0000u);
  }
  const fs::path pdf = dir_.path() / "pics.pdf";
  ASSERT_TRUE(ExportPdf(prepared, pdf.string()).ok());
  // pdfimages -list prints two header lines and then one line per image, so 4 lines or more means
  // both pictures reached the PDF.
  const std::string list = RunCommand("pdfimages -list '" + pdf.string() + "'");
  EXPECT_GE(std::count(list.begin(), list.end(), '\n'), 4) << list;
}

// Faults met while a report is prepared come back as a status whose message names the dataset,
// variable or rule at fault. Faults in the template text itself are caught earlier, by
// ParseTemplate, with their own message.
TEST_F(EngineTest, FailuresNameTheirCauseAndLeavePreparedPagesOnly) {
  const struct {
    const char* what;
    const char* xml;
    const char* cause;
  } cases[] = {
      {"bad SQL",
       R"(<report><dataset name="x"><sql>select nada from tabla_inexistente</sql></dataset>
         <data dataset="x"><row height="5"/></data></report>)",
       "Dataset x"},
      {"unknown variable",
       R"(<report><title height="5"><text x="0" y="0" w="9" h="5">[NO_EXISTE]</text></title></report>)",
       "NO_EXISTE"},
      {"division by zero",
       R"(<report><title height="5"><text x="0" y="0" w="9" h="5">[1 / 0]</text></title></report>)",
       "Division by zero"},
      {"bad barcode",
       R"(<report><title height="5"><barcode x="0" y="0" w="9" h="5" value="'12AB'"/></title></report>)",
       "digits only"},
  };
  for (const auto& c : cases) {
    PreparedReport prepared;
    const Status st = PrepareText(c.xml, prepared);
    ASSERT_FALSE(st.ok()) << c.what;
    EXPECT_NE(st.message().find(c.cause), std::string::npos) << c.what << ": " << st.message();
  }
  const struct {
    const char* xml;
    const char* cause;
  } bad_templates[] = {
      {"<report><title height='x'/></report>", "not a number"},
      {"<report><data dataset='nada'><row height='5'/></data></report>", "undeclared dataset"},
      {"<report><title height='5'><text x='0' y='0' w='9' h='5'>[1 +]</text></title></report>",
       "Expression"},
      {"<report><title>", "XML"},
      {"<informe/>", "<report>"},
  };
  for (const auto& c : bad_templates) {
    // ParseTemplate is called without a base folder, since none of these templates refers to a
    // file.
    auto tpl = ParseTemplate(c.xml);
    ASSERT_FALSE(tpl) << c.xml;
    EXPECT_NE(tpl.error().find(c.cause), std::string::npos) << tpl.error();
  }
}

TEST_F(EngineTest, ReceiptAndCouponTemplatesPrintTheirDemoRows) {
  const struct {
    const char* file;
    std::vector<std::pair<const char*, Variant>> vars;
    std::vector<const char*> texts;
  } cases[] = {
      {"recibo.fr3",
       {{"EMPRESA", Variant::Str("Agua Demo")},
        {"USUARIO", Variant::Str("SUPERVISOR")},
        {"TALONARIO", Variant::Int(20)},
        {"T_COMP", Variant::Str("REC")},
        {"N_COMP", Variant::Str("X0002000000045")}},
       {"RECIBO", "Nº 00020-00000045", "Fecha: 20/03/2024", "Distribuidora Los Andes S.A.",
        "ciento setenta y siete mil novecientos treinta y cinco con 34/100", "$ 177.935,34"}},
      {"cupon.fr3",
       {{"EMPRESA", Variant::Str("Club Demo")},
        {"USUARIO", Variant::Str("SUPERVISOR")},
        {"COD_CLIENT", Variant::Str("000902")},
        {"PERIODO", Variant::Str("2024")},
        {"CUOTA", Variant::Int(3)}},
       {"CUPÓN DE PAGO", "Socio: Martín Gómez (000902)", "Cuota 03/2024", "10/03/2024", "15.000,00",
        "4.500,50", "$ 19.500,50", "diecinueve mil quinientos con 50/100"}},
  };
  for (const auto& c : cases) {
    // vars_ is emptied for each template, so one template's variables cannot satisfy the next
    // one's lookups.
    vars_.Clear();
    for (const auto& [name, value] : c.vars) vars_.Add(name, value);
    auto tpl = LoadTemplate((test::SourceDir() / "rpt" / c.file).string());
    ASSERT_TRUE(tpl) << tpl.error();
    PreparedReport prepared;
    const Status st = PrepareTemplate(*tpl, prepared);
    ASSERT_TRUE(st.ok()) << c.file << ": " << st.message();
    const fs::path pdf = dir_.path() / (std::string(c.file) + ".pdf");
    ASSERT_TRUE(ExportPdf(prepared, pdf.string()).ok());
    const std::string text = PdfText(pdf);
    for (const char* expected : c.texts)
      EXPECT_NE(text.find(expected), std::string::npos) << c.file << ": " << expected << "\n"
                                                        << text;
  }
}

// One word from the pdftotext -bbox output with its box.
struct WordBox {
  std::string word;
  // Left, top, right, bottom in points, as pdftotext reports them.
  double box[4];  // left, top, right, bottom in points
};

// Orders words by text, then by top, then by left, each rounded to whole points. The same word
// from two PDFs then sorts to the same index even where its coordinates differ by fractions of a
// point.
bool ByPlace(const WordBox& a, const WordBox& b) {
  return std::make_tuple(a.word, std::lround(a.box[1]), std::lround(a.box[0])) <
         std::make_tuple(b.word, std::lround(b.box[1]), std::lround(b.box[0]));
}

// The words of a PDF with their boxes, by word and place.
std::vector<WordBox> WordBoxes(const fs::path& pdf) {
  std::vector<WordBox> words;
  // pdftotext -bbox writes one <word> element per line with xMin, yMin, xMax and yMax attributes;
  // its error output is discarded.
  std::istringstream in(RunCommand("pdftotext -bbox '" + pdf.string() + "' - 2>/dev/null"));
  for (std::string line; std::getline(in, line);) {
    WordBox w;
    char text[256];
    // Only lines where all five fields match count, so page and header lines are skipped. %255[^<]
    // reads the word up to its closing tag and fits within the 256-byte buffer.
    if (std::sscanf(line.c_str(),
                    " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%255[^<]",
                    &w.box[0], &w.box[1], &w.box[2], &w.box[3], text) != 5)
      continue;
    w.word = text;
    words.push_back(w);
  }
  // Sorting puts words from separately written PDFs in the same order, so they can be compared
  // pair by pair.
  std::sort(words.begin(), words.end(), ByPlace);
  return words;
}

// The writer keeps the layouts of texts it draws and lays a new text out in a layout another
// text used: whatever came before, a text lands exactly where it lands drawn alone.
TEST(PdfWriter, ATextLandsAsDrawnAloneWhateverWasDrawnBefore) {
  // This text is far wider than the 40 boxes it is drawn in, so it wraps, both left-aligned and
  // justified.
  const std::string wrapping =
      "Cuota social de marzo con recargo por mora y bonificación del grupo familiar adherido";
  const struct {
    std::string text;
    HAlign align;
    bool wrap;
    bool underline;
  } cases[] = {
      {"Total", HAlign::Left, true, false},
      {wrapping, HAlign::Left, true, false},
      {"Total", HAlign::Left, true, false},
      {"שלום עולם", HAlign::Left, true, false},
      {"Total", HAlign::Left, true, false},
      {"1.234,56", HAlign::Right, false, false},
      {"987.654.321,00", HAlign::Right, false, false},
      {wrapping, HAlign::Justify, true, false},
      {"Línea uno\nLínea dos", HAlign::Justify, true, false},
      {"a\tb\tc", HAlign::Left, true, false},
      {"Subrayado", HAlign::Left, true, true},
      {"Sin subrayar", HAlign::Left, true, false},
      {"Subrayado", HAlign::Left, true, true},
  };
  test::TempDir dir;
  PreparedReport all;
  all.pages.resize(1);
  std::vector<WordBox> alone;
  double y = 10;
  int n = 0;
  // Each case goes both onto one shared page and, alone, into a PDF of its own at the same place.
  // Steps of 21 for 20-high boxes keep the texts from overlapping.
  for (const auto& c : cases) {
    PreparedItem it;
    it.kind = PreparedItem::Kind::Text;
    it.x = 10, it.y = y, it.w = 40, it.h = 20;
    it.text = c.text;
    it.align = c.align;
    it.wrap = c.wrap;
    it.font.underline = c.underline;
    y += 21;
    all.pages[0].items.push_back(it);
    PreparedReport one;
    one.pages.resize(1);
    one.pages[0].items.push_back(it);
    const fs::path pdf = dir.path() / ("alone" + std::to_string(n++) + ".pdf");
    ASSERT_TRUE(ExportPdf(one, pdf.string()).ok());
    const auto words = WordBoxes(pdf);
    // A case that produced no words would leave nothing to compare, so it fails here.
    ASSERT_FALSE(words.empty()) << c.text;
    alone.insert(alone.end(), words.begin(), words.end());
  }
  const fs::path pdf = dir.path() / "all.pdf";
  ASSERT_TRUE(ExportPdf(all, pdf.string()).ok());
  // Together and alone, the PDF places a text from a different point, and the glyphs of a
  // right-to-left run land a few thousandths of a point apart.
  std::sort(alone.begin(), alone.end(), ByPlace);
  const auto together = WordBoxes(pdf);
  // Equal counts first, then each word's four edges within 0.01 point of its drawn-alone box.
  ASSERT_EQ(together.size(), alone.size());
  for (std::size_t i = 0; i < together.size(); ++i) {
    EXPECT_EQ(together[i].word, alone[i].word);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(together[i].box[k], alone[i].box[k], 1e-2) << together[i].word;
  }
}

// Glyphs and their origins as Pango lays a text out on one line.
struct PangoLine {
  // Glyph ids in the order Pango placed them.
  std::vector<PangoGlyph> glyphs;
  // Each glyph's origin in Pango units: its run's logical x plus the glyph's x offset.
  std::vector<int> x;
  // One more each time a run uses a different font from the run before it, so a line using fonts
  // A, B, A counts 3.
  int fonts = 0;
};

// Walks every run of the layout, collecting each glyph and its origin by adding each glyph's width
// to the run's logical x.
PangoLine LaidOut(PangoLayout* layout) {
  PangoLine line;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  PangoFont* last = nullptr;
  do {
    PangoGlyphItem* run = pango_layout_iter_get_run_readonly(iter);
    // Inside do-while, continue jumps to the loop condition, so the iterator still advances past a
    // position that has no run.
    if (!run) continue;
    if (run->item->analysis.font != last) ++line.fonts, last = run->item->analysis.font;
    PangoRectangle extent;
    pango_layout_iter_get_run_extents(iter, nullptr, &extent);
    int x = extent.x;
    for (int i = 0; i < run->glyphs->num_glyphs; ++i) {
      const PangoGlyphInfo& g = run->glyphs->glyphs[i];
      line.glyphs.push_back(g.glyph);
      line.x.push_back(x + g.geometry.x_offset);
      x += g.geometry.width;
    }
  } while (pango_layout_iter_next_run(iter));
  // The iterator is freed here; the layout stays with the caller.
  pango_layout_iter_free(iter);
  return line;
}

// A line placed from cached advances and kerning lands glyph for glyph where Pango's layout puts
// it, with the same extents; a text the font cannot draw alone, or that needs shaping, is left to
// Pango.
TEST(TextLines, PlaceGlyphsAsPangoLaysThemOut) {
  // Same requires the fast path and identical placement. ToPango requires the line to be left to
  // Pango. Either compares the two only when the fast path was taken.
  enum Expect { Same, ToPango, Either };
  const struct {
    std::string family;
    double size;
    bool bold, italic;
    std::string text;
    Expect expect;
  } cases[] = {
      {"DejaVu Sans", 9, false, false, "1.234.567,89", Same},
      {"DejaVu Sans", 9, false, false, "Página 12 de 52", Same},
      {"DejaVu Sans", 9, true, false, "Listado de renglones", Same},
      {"DejaVu Sans", 10, false, true, "AVATAR Tówer Yo, \"Ñandú\" (año) 50%", Same},
      {"DejaVu Serif", 12, false, false, "L'été «déjà» — ¿qué? ¡sí! 7/8 @ #1", Same},
      {"Liberation Sans", 8, false, false, "AV To Wa LT 0123456789 $€ ‘x’ … ", Same},
      {"DejaVu Sans", 9, false, false, "  espacios  al  borde  ", Same},
      {"DejaVu Sans", 9, false, false, "1\u00a0234 \u2013 5\u2011b \u201cq\u201d \u2022", Same},
      {"DejaVu Sans", 9, false, false, "office fi ffl", Either},
      // Liberation Sans has no U+0180: Pango takes it from another font.
      {"Liberation Sans", 9, false, false, "Año ƀ 10", ToPango},
      {"DejaVu Sans", 9, false, false, "e\u0301", ToPango},
      {"DejaVu Sans", 9, false, false, "שלום", ToPango},
      {"DejaVu Sans", 9, false, false, "a\tb", ToPango},
      {"DejaVu Sans", 9, false, false, "uno\ndos", ToPango},
      {"DejaVu Sans", 9, false, false, std::string("mal\xff"), ToPango},
  };
  // A 1 by 1 surface is only a source for a cairo context. Scaling by 72/25.4 makes one user unit
  // a millimetre.
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, 72.0 / 25.4, 72.0 / 25.4);
  PangoContext* context = NewTextContext(cr);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.family + " " + c.text);
    FontDef font;
    font.family = c.family;
    font.size = c.size;
    font.bold = c.bold;
    font.italic = c.italic;
    TextLine* line = nullptr;
    // Returns true when the cached path placed the line and filled `line`; false leaves the text
    // to Pango, and `line` is read only when it returned true.
    const bool fast = TextLines::Of(context).Shape(context, c.text, font, line);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* desc = NewFontDescription(font);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    // Pango is given the text after ValidUtf8, because the last case is not valid UTF-8.
    const std::string valid = ValidUtf8(c.text);
    pango_layout_set_text(layout, valid.data(), static_cast<int>(valid.size()));
    const PangoLine pango = LaidOut(layout);
    if (c.expect == ToPango) {
      EXPECT_FALSE(fast);
      // For the character the font lacks, Pango's layout must use more than one font, which shows
      // that it falls back to another font.
      if (c.family == "Liberation Sans") {
        EXPECT_GT(pango.fonts, 1);
      }
    }
    if (c.expect == Same) {
      EXPECT_TRUE(fast);
    }
    // A line the fast path placed must match Pango exactly, in Pango units, for glyph ids,
    // origins, baseline, and logical and ink extents.
    if (fast) {
      PangoRectangle ink, logical;
      pango_layout_get_extents(layout, &ink, &logical);
      EXPECT_EQ(line->glyphs, pango.glyphs);
      EXPECT_EQ(line->x, pango.x);
      EXPECT_EQ(line->baseline, pango_layout_get_baseline(layout));
      EXPECT_EQ(
          std::tie(line->logical.x, line->logical.y, line->logical.width, line->logical.height),
          std::tie(logical.x, logical.y, logical.width, logical.height));
      EXPECT_EQ(std::tie(line->ink.x, line->ink.y, line->ink.width, line->ink.height),
                std::tie(ink.x, ink.y, ink.width, ink.height));
    }
    // The layout is released for each case; the context, cairo context and surface are released
    // once after the loop.
    g_object_unref(layout);
  }
  g_object_unref(context);
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
}

// A plain text lands in the PDF where Pango's layout puts it, in every alignment, wrapping box
// or not: the same text underlined is laid out by Pango, and underlining moves no glyph.
TEST(PdfWriter, APlainTextLandsWhereItsLayoutWould) {
  // 4 alignments, 2 wrap settings and 2 widths give 16 items per report; each item holds the two
  // words of "Total 1.234,56".
  const HAlign aligns[] = {HAlign::Left, HAlign::Center, HAlign::Right, HAlign::Justify};
  test::TempDir dir;
  PreparedReport report[2];
  // Report 0 holds the plain texts and report 1 the same texts underlined, which the writer leaves
  // to Pango.
  for (int underline = 0; underline < 2; ++underline) {
    report[underline].pages.resize(1);
    double y = 10;
    for (const HAlign align : aligns)
      for (const bool wrap : {true, false})
        for (const double w : {33.3, 41.7}) {
          PreparedItem it;
          // The fractional x and widths keep the text from starting on whole units.
          it.x = 10.3, it.y = y, it.w = w, it.h = 6;
          it.text = "Total 1.234,56";
          it.align = align;
          it.wrap = wrap;
          it.font.underline = underline == 1;
          report[underline].pages[0].items.push_back(it);
          y += 7;
        }
  }
  std::vector<WordBox> words[2];
  for (int underline = 0; underline < 2; ++underline) {
    const fs::path pdf = dir.path() / (std::to_string(underline) + ".pdf");
    ASSERT_TRUE(ExportPdf(report[underline], pdf.string()).ok());
    words[underline] = WordBoxes(pdf);
  }
  // 2 words x 4 alignments x 2 wrap settings x 2 widths = 32 words.
  ASSERT_EQ(words[0].size(), 2u * std::size(aligns) * 2 * 2);
  ASSERT_EQ(words[0].size(), words[1].size());
  // A plain word and its underlined twin must land within 0.01 point of each other.
  for (std::size_t i = 0; i < words[0].size(); ++i) {
    EXPECT_EQ(words[0][i].word, words[1][i].word);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(words[0][i].box[k], words[1][i].box[k], 1e-2) << words[0][i].word;
  }
}

// Texts are drawn together where they follow one another, yet what a page draws later still
// paints over them: a box filled over a text hides it, a text over a box shows.
TEST(PdfWriter, WhatIsDrawnLaterPaintsOverTexts) {
  PreparedReport report;
  // A 100 by 40 page without margins, so item coordinates are page coordinates.
  report.page.width = 100, report.page.height = 40;
  report.page.left = report.page.top = report.page.right = report.page.bottom = 0;
  report.pages.resize(1);
  auto text = [](double x) {
    PreparedItem it;
    it.x = x, it.y = 10, it.w = 40, it.h = 10;
    it.text = "MMMMMM";
    it.font.size = 16;
    return it;
  };
  auto box = [](double x) {
    PreparedItem it;
    it.kind = PreparedItem::Kind::Box;
    it.x = x, it.y = 10, it.w = 40, it.h = 10;
    it.fill = 0xFF0000;
    return it;
  };
  // The texts at 5 and 50 come first, then a red box over each, then a second text at 50. The
  // first text must end hidden under its box and the last one must show over its box.
  report.pages[0].items = {text(5), text(50), box(5), box(50), text(50)};
  // The pixel windows below sit one unit inside each box when read at four pixels per unit: rows
  // 44..75 are 11..19, columns 24..175 are 6..44 and columns 204..355 are 51..89.
  auto image = RenderPageImage(report, 0, 4);
  ASSERT_TRUE(image.ok());
  // Counts pixels whose red channel is below 0x80. Red box pixels have full red and so are not
  // counted, while dark text pixels are.
  auto dark = [&](int x0, int x1) {
    int n = 0;
    for (int y = 44; y < 76; ++y)
      for (int x = x0; x < x1; ++x)
        if ((image->argb[static_cast<std::size_t>(y) * image->width + x] & 0xFF0000) < 0x800000)
          ++n;
    return n;
  };
  // The box drawn after the first text covers it completely.
  EXPECT_EQ(dark(24, 176), 0);
  // The text drawn after the second box shows over it.
  EXPECT_GT(dark(204, 356), 100);
}

TEST(Barcodes, InterleavedTwoOfFiveHasStartPairsAndStop) {
  // "123" has an odd number of digits and gains a leading 0. The result is 4 start elements, 2
  // pairs of 10 elements each and 3 stop elements, 27 widths in all.
  auto bars = EncodeInterleaved2of5("123");  // padded to 0123
  ASSERT_TRUE(bars);
  ASSERT_EQ(bars->size(), 4u + 2 * 10 + 3);
  // The start is four narrow elements, where 1 is a narrow width and 3 a wide one.
  EXPECT_EQ(std::vector<std::uint8_t>(bars->begin(), bars->begin() + 4),
            (std::vector<std::uint8_t>{1, 1, 1, 1}));
  // 0 (nnwwn) in the bars, 1 (wnnnw) in the spaces
  EXPECT_EQ(std::vector<std::uint8_t>(bars->begin() + 4, bars->begin() + 14),
            (std::vector<std::uint8_t>{1, 3, 1, 1, 3, 1, 3, 1, 1, 3}));
  // The stop is a wide bar, then a narrow space and a narrow bar.
  EXPECT_EQ(std::vector<std::uint8_t>(bars->end() - 3, bars->end()),
            (std::vector<std::uint8_t>{3, 1, 1}));
  // A non-digit makes the encoder return nothing, not a partial code.
  EXPECT_FALSE(EncodeInterleaved2of5("12a4"));
  auto qr = EncodeQr("https://example.com");
  ASSERT_TRUE(qr);
  // The QR symbol is square: one dot per cell of a size by size grid.
  EXPECT_EQ(qr->dots.size(), static_cast<std::size_t>(qr->size * qr->size));
}

}  // namespace
}  // namespace ov::report
