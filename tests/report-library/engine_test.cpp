#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <tuple>
#include <vector>

#include "helper/sql/helper_sql.h"
#include "report-library/engine/barcode.h"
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
using testing::WriteFile;

class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::RegisterReportFunctions(); }

  Status PrepareText(const std::string& xml, PreparedReport& out) {
    auto tpl = ParseTemplate(xml, dir_.path().string());
    if (!tpl) return tpl.status();
    return PrepareTemplate(*tpl, out);
  }

  Status PrepareTemplate(const Template& tpl, PreparedReport& out) {
    const PrepareInput in{conn_.get(), testing::LookupIn(vars_)};
    return Prepare(tpl, in, out);
  }

  std::string AllText(const PreparedReport& r, int page) {
    std::string s;
    for (const auto& it : r.pages.at(page).items)
      if (it.kind == PreparedItem::Kind::Text) s += it.text + "\n";
    return s;
  }

  void VoucherVariables() {
    vars_.Add("EMPRESA", Variant::Str("Cooperativa de Agua Demo"));
    vars_.Add("USUARIO", Variant::Str("SUPERVISOR"));
    vars_.Add("TALONARIO", Variant::Int(10));
    vars_.Add("T_COMP", Variant::Str("FAC"));
    vars_.Add("N_COMP", Variant::Str("A0000100000123"));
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
  test::DemoDb db_;
  std::unique_ptr<helper::ConnSQL> conn_ = db_.Open();
  TCampos vars_;
};

fs::path Voucher() { return test::SourceDir() / "rpt" / "comprobante.fr3"; }

TEST_F(EngineTest, VoucherRendersToPdfWithEmbeddedFontsAndReadableBarcodes) {
  VoucherVariables();
  auto tpl = LoadTemplate(Voucher().string());
  ASSERT_TRUE(tpl) << tpl.error();
  PreparedReport prepared;
  ASSERT_TRUE(PrepareTemplate(*tpl, prepared).ok());
  const fs::path pdf = dir_.path() / "fac.pdf";
  ASSERT_TRUE(ExportPdf(prepared, pdf.string()).ok());

  EXPECT_EQ(PdfPages(pdf), 1);
  const std::string text = PdfText(pdf);
  for (const char* expected : {"Cooperativa de Agua Potable Los",
                               "ORIGINAL",
                               "FACTURA",
                               "Punto de venta: 00001",
                               "Comp. Nro: 00000123",
                               "COD. 01",
                               "CUIT: 30-70123456-8",
                               "Ingresos Brutos: 0461234-5",
                               "Fecha de inicio de actividades: 01/07/2005",
                               "Domicilio comercial: Ruta 40 km 3250",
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

  const std::string fonts = RunCommand("pdffonts '" + pdf.string() + "'");
  EXPECT_NE(fonts.find("DejaVu"), std::string::npos) << fonts;
  EXPECT_EQ(fonts.find(" no  "), std::string::npos) << "every font embedded:\n" << fonts;

  int status = 0;
  RunCommand("pdftoppm -r 200 -png -singlefile '" + pdf.string() + "' '" +
                 (dir_.path() / "page").string() + "'",
             &status);
  ASSERT_EQ(status, 0);
  const std::string codes =
      RunCommand("zbarimg --quiet '" + (dir_.path() / "page.png").string() + "' 2>&1");
  EXPECT_NE(codes.find("I2/5:3070123456701000017412345678901220240325"), std::string::npos)
      << codes;
  EXPECT_NE(codes.find("QR-Code:https://www.afip.gob.ar/fe/qr/?p=eyJ2ZXIiOjF9"), std::string::npos)
      << codes;
}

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
  EXPECT_NE(text.find("Comp. Nro: 99999999"), std::string::npos) << text;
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
  for (const char* expected : {"<!DOCTYPE html>", "Distribuidora Los Andes S.A.", "177.935,34",
                               "Llave de paso 1/2&quot;", "data:image/png;base64,", "id=\"page1\""})
    EXPECT_NE(text.find(expected), std::string::npos) << expected;
  EXPECT_EQ(fs::remove_all(dir_.path() / "none"), 0u);
  // Nothing but the target is left in the folder.
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir_.path())) files += e.is_regular_file();
  EXPECT_EQ(files, 1);
}

// Three groups of lines on small pages: headers and footers on every page, group totals,
// a summary and page numbers that know the page count.
TEST_F(EngineTest, GroupsBreakPagesWithHeadersFootersAndTotals) {
  for (int i = 0; i < 45; ++i) {
    conn_->EjecutarSQL(
        "insert into gva53 (t_comp, n_comp, n_rengl_v, cod_articu, cantidad, precio_net, porc_iva) "
        "values (?, ?, ?, ?, ?, ?, ?)",
        {"LST", "X0000000000001", i + 1, i < 10 ? "R001" : (i < 30 ? "R002" : "R003"), 1.0,
         10.0 + i, 21.0});
  }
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
  ASSERT_GE(prepared.pages.size(), 4u);
  const std::string pages = std::to_string(prepared.pages.size());
  std::string all;
  for (std::size_t p = 0; p < prepared.pages.size(); ++p) {
    const std::string text = AllText(prepared, static_cast<int>(p));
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
  EXPECT_EQ(all.find("LISTADO"), 0u);
  EXPECT_EQ(all.rfind("LISTADO"), 0u) << "the title prints once";
  // 10..19, 20..39, 40..54
  EXPECT_NE(all.find("Subtotal R001 145,00 en 10"), std::string::npos) << all;
  EXPECT_NE(all.find("Subtotal R002 590,00 en 20"), std::string::npos) << all;
  EXPECT_NE(all.find("Subtotal R003 705,00 en 15"), std::string::npos) << all;
  EXPECT_NE(all.find("Total 1440,00 / 45"), std::string::npos) << all;
  EXPECT_LT(all.find("Artículo R002"), all.find("Subtotal R002"));
  EXPECT_LT(all.find("Subtotal R001"), all.find("Artículo R002"));
  EXPECT_NE(all.find("\n15 15\n"), std::string::npos) << "line numbers run through the data band";

  const fs::path pdf = dir_.path() / "list.pdf";
  ASSERT_TRUE(ExportPdf(prepared, pdf.string()).ok());
  EXPECT_EQ(PdfPages(pdf), static_cast<int>(prepared.pages.size()));
}

TEST_F(EngineTest, MasterDetailReopensTheDetailForEachMasterRow) {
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
            "FAC A0000100000123\nlineas 5\nFAC A0000100000501\nlineas 0\nFAC A0000100000502\n"
            "lineas 0\nFAC A0003500000001\nlineas 0\nFAC A0003500000002\nlineas 0\n"
            "FAC B0000100000456\nlineas 2\nFAC B0001200000001\nlineas 0\n"
            "FAC B0001200000002\nlineas 0\nREC X0000100000045\nlineas 0\n");
}

TEST_F(EngineTest, GrowingTextStretchesItsBandAndVisibilityHidesObjects) {
  vars_.Add("LARGO", Variant::Str(std::string(60, 'x') + " " + std::string(60, 'y') + " fin"));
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
  EXPECT_GT(items[0].h, 10.0) << "three lines or more";
  EXPECT_NEAR(items[1].y, items[0].y + items[0].h, 1e-6) << "the next band starts below the text";
}

TEST_F(EngineTest, PicturesComeFromFilesAndBinaryColumns) {
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 40, 20);
  cairo_t* cr = cairo_create(s);
  cairo_set_source_rgb(cr, 1, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  const fs::path png = dir_.path() / "logo.png";
  ASSERT_EQ(cairo_surface_write_to_png(s, png.c_str()), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(s);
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
    EXPECT_EQ(it.image->argb[0], 0xFFFF0000u);
  }
  const fs::path pdf = dir_.path() / "pics.pdf";
  ASSERT_TRUE(ExportPdf(prepared, pdf.string()).ok());
  const std::string list = RunCommand("pdfimages -list '" + pdf.string() + "'");
  EXPECT_GE(std::count(list.begin(), list.end(), '\n'), 4) << list;
}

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
        {"N_COMP", Variant::Str("X0000100000045")}},
       {"RECIBO", "Nº 00001-00000045", "Fecha: 20/03/2024", "Distribuidora Los Andes S.A.",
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

struct WordBox {
  std::string word;
  double box[4];  // left, top, right, bottom in points
};

bool ByPlace(const WordBox& a, const WordBox& b) {
  return std::make_tuple(a.word, std::lround(a.box[1]), std::lround(a.box[0])) <
         std::make_tuple(b.word, std::lround(b.box[1]), std::lround(b.box[0]));
}

// The words of a PDF with their boxes, by word and place.
std::vector<WordBox> WordBoxes(const fs::path& pdf) {
  std::vector<WordBox> words;
  std::istringstream in(RunCommand("pdftotext -bbox '" + pdf.string() + "' - 2>/dev/null"));
  for (std::string line; std::getline(in, line);) {
    WordBox w;
    char text[256];
    if (std::sscanf(line.c_str(),
                    " <word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\" yMax=\"%lf\">%255[^<]",
                    &w.box[0], &w.box[1], &w.box[2], &w.box[3], text) != 5)
      continue;
    w.word = text;
    words.push_back(w);
  }
  std::sort(words.begin(), words.end(), ByPlace);
  return words;
}

// The writer keeps the layouts of texts it draws and lays a new text out in a layout another
// text used: whatever came before, a text lands exactly where it lands drawn alone.
TEST(PdfWriter, ATextLandsAsDrawnAloneWhateverWasDrawnBefore) {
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
    ASSERT_FALSE(words.empty()) << c.text;
    alone.insert(alone.end(), words.begin(), words.end());
  }
  const fs::path pdf = dir.path() / "all.pdf";
  ASSERT_TRUE(ExportPdf(all, pdf.string()).ok());
  // Together and alone, the PDF places a text from a different point, and the glyphs of a
  // right-to-left run land a few thousandths of a point apart.
  std::sort(alone.begin(), alone.end(), ByPlace);
  const auto together = WordBoxes(pdf);
  ASSERT_EQ(together.size(), alone.size());
  for (std::size_t i = 0; i < together.size(); ++i) {
    EXPECT_EQ(together[i].word, alone[i].word);
    for (int k = 0; k < 4; ++k)
      EXPECT_NEAR(together[i].box[k], alone[i].box[k], 1e-2) << together[i].word;
  }
}

TEST(Barcodes, InterleavedTwoOfFiveHasStartPairsAndStop) {
  auto bars = EncodeInterleaved2of5("123");  // padded to 0123
  ASSERT_TRUE(bars);
  ASSERT_EQ(bars->size(), 4u + 2 * 10 + 3);
  EXPECT_EQ(std::vector<std::uint8_t>(bars->begin(), bars->begin() + 4),
            (std::vector<std::uint8_t>{1, 1, 1, 1}));
  // 0 (nnwwn) in the bars, 1 (wnnnw) in the spaces
  EXPECT_EQ(std::vector<std::uint8_t>(bars->begin() + 4, bars->begin() + 14),
            (std::vector<std::uint8_t>{1, 3, 1, 1, 3, 1, 3, 1, 1, 3}));
  EXPECT_EQ(std::vector<std::uint8_t>(bars->end() - 3, bars->end()),
            (std::vector<std::uint8_t>{3, 1, 1}));
  EXPECT_FALSE(EncodeInterleaved2of5("12a4"));
  auto qr = EncodeQr("https://example.com");
  ASSERT_TRUE(qr);
  EXPECT_EQ(qr->dots.size(), static_cast<std::size_t>(qr->size * qr->size));
}

}  // namespace
}  // namespace ov::report
