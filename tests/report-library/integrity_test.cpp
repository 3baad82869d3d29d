// What a user of the reports must be able to trust: no text, page or total silently damaged, no
// half output, and no template or picture that takes the process down.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <numeric>

#include "helper/sql/helper_sql.h"
#include "report-library/engine/image.h"
#include "report-library/engine/report.h"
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

// What the process writes to its standard error while it lives.
class StderrCapture {
 public:
  // Flushing first sends text already buffered to the old target. dup keeps a copy of descriptor
  // 2, dup2 points 2 at the truncated file, and the file's own descriptor is closed because 2 now
  // holds it.
  explicit StderrCapture(const fs::path& file) : file_(file) {
    fflush(stderr);
    saved_ = dup(2);
    const int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
  }
  ~StderrCapture() { Restore(); }
  // Restoring before reading flushes everything written into the file and sends later writes back
  // to the real standard error.
  std::string Text() {
    Restore();
    return testing::ReadFile(file_);
  }

 private:
  void Restore() {
    // A saved_ of -1 marks the stream as restored, so the destructor does nothing after Text has
    // run.
    if (saved_ < 0) return;
    fflush(stderr);
    dup2(saved_, 2);
    close(saved_);
    saved_ = -1;
  }
  fs::path file_;
  int saved_ = -1;
};

class IntegrityTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::RegisterReportFunctions(); }

  // The template is parsed with the temporary directory as its base path, and names are looked up
  // in vars_ through LookupIn. A parse failure is returned as its own status, without preparing.
  Status PrepareText(const std::string& xml, PreparedReport& out) {
    auto tpl = ParseTemplate(xml, dir_.path().string());
    if (!tpl) return tpl.status();
    const PrepareInput in{conn_.get(), testing::LookupIn(vars_)};
    return Prepare(*tpl, in, out);
  }

  // Only file names are kept. The failed-export test compares them with an empty list to prove
  // nothing was left behind.
  std::vector<fs::path> FilesInDir() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(dir_.path())) files.push_back(e.path().filename());
    return files;
  }

  test::TempDir dir_;
  // db_ is declared before conn_, so it is constructed before conn_'s initializer calls Open on
  // it.
  test::DemoDb db_;
  std::unique_ptr<helper::ConnSQL> conn_ = db_.Open();
  TCampos vars_;
};

// Well-formed UTF-8, including four-byte sequences, passes through unchanged. Any other byte is
// mapped one by one; NUL and some bytes become U+FFFD, and the ill-formed sequences are read byte
// by byte.
TEST(ValidUtf8, KeepsUtf8AndReadsOtherBytesAsTheErpCodePage) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"Caño 90°", "Caño 90°"},
      {"Ca\xF1o 90\xB0", "Caño 90°"},
      {"\x80 10 \x93ok\x94", "€ 10 “ok”"},
      {std::string("a\x81z\0b", 5), "a\uFFFDz\uFFFDb"},
      // A sequence cut short, an overlong form and a surrogate are no UTF-8.
      {"\xE2\x82", "â‚"},
      {"\xC0\xAF", "À¯"},
      {"\xED\xA0\x80", "í\u00A0€"},
      {"\xF0\x9F\x98\x80 emoji", "\xF0\x9F\x98\x80 emoji"},
  };
  for (const auto& c : cases) EXPECT_EQ(ValidUtf8(c.in), c.out) << c.in;
}

// A description stored as Latin-1 and a binary column placed in a text used to stop every
// drawing after them, while the job answered success.
TEST_F(IntegrityTest, BadBytesInAFieldAreShownAndNothingAfterThemIsLost) {
  conn_->EjecutarSQL("create table rpt_textos (descripcion varchar(60), crudo varbinary(20))");
  // The binary value holds a NUL and bytes that are not text, and its text in the PDF is expected
  // to show U+FFFD.
  const std::string raw("\x00\x89PNG\xFF\xFE", 6);
  conn_->EjecutarSQL("insert into rpt_textos (descripcion, crudo) values (?, ?)",
                     {std::string("Ca\xF1o PVC 110 mm"), helper::Bytes(raw.begin(), raw.end())});
  // The barcode's value attribute names this variable.
  vars_.Add("QR", Variant::Str("https://example.com/qr"));
  PreparedReport prepared;
  const Status st = PrepareText(R"(<report>
    <dataset name="t"><sql>select descripcion, crudo from rpt_textos</sql></dataset>
    <data dataset="t"><row height="30">
      <text x="0" y="0" w="150" h="5">Artículo: [t.descripcion]</text>
      <text x="0" y="5" w="150" h="5">Crudo: [t.crudo]</text>
      <text x="0" y="10" w="150" h="5">Total final 177.935,34</text>
      <barcode x="0" y="16" w="12" h="12" type="qr" value="QR"/>
    </row></data>
  </report>)",
                                prepared);
  ASSERT_TRUE(st.ok()) << st.message();
  const fs::path pdf = dir_.path() / "bytes.pdf";
  const Status exported = ExportPdf(prepared, pdf.string());
  ASSERT_TRUE(exported.ok()) << exported.message();
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Artículo: Caño PVC 110 mm"), std::string::npos) << text;
  EXPECT_NE(text.find("Crudo: \uFFFD"), std::string::npos) << text;
  // The line after the two bad fields is still in the PDF, so drawing did not stop at them.
  EXPECT_NE(text.find("Total final 177.935,34"), std::string::npos) << text;
}

// The PDF writer on its own, given bytes no preparation would pass on: it draws the text as the
// preparation would have made it, and Pango's complaint does not reach standard error.
TEST_F(IntegrityTest, TheWriterDrawsBadBytesAsTextAndPrintsNothing) {
  PreparedReport report;
  report.pages.resize(1);
  PreparedItem bad;
  bad.kind = PreparedItem::Kind::Text;
  bad.x = 10, bad.y = 10, bad.w = 100, bad.h = 6;
  bad.text = "Ca\xF1o";
  // The font family also carries invalid bytes, not just the text.
  bad.font.family = "DejaVu\xA0Sans\xFF";
  report.pages[0].items.push_back(bad);
  bad.y = 20;
  bad.text = "Después";
  report.pages[0].items.push_back(bad);
  const fs::path pdf = dir_.path() / "bad.pdf";
  Status st;
  std::string err;
  {
    StderrCapture capture(dir_.path() / "stderr.txt");
    st = ExportPdf(report, pdf.string());
    err = capture.Text();
  }
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(err, "");
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("Caño"), std::string::npos) << text;
  EXPECT_NE(text.find("Después"), std::string::npos) << text;
}

// A picture cairo cannot draw (wider than its largest surface) stops the drawing of the page:
// the export fails, names the page, and leaves no file and no temporary behind.
TEST_F(IntegrityTest, AFailedDrawingAnswersFailureAndWritesNoFile) {
  // 40000 by 2 pixels, so argb needs 80000 entries, one per pixel.
  auto wide = std::make_shared<Image>();
  wide->width = 40000;
  wide->height = 2;
  wide->argb.assign(80000, 0xFF000000u);
  PreparedReport report;
  // Two pages with the picture on the second, so both error messages must name "page 2".
  report.pages.resize(2);
  PreparedItem picture;
  picture.kind = PreparedItem::Kind::Image;
  picture.x = 10, picture.y = 10, picture.w = 100, picture.h = 5;
  picture.image = wide;
  report.pages[1].items.push_back(picture);
  const fs::path pdf = dir_.path() / "wide.pdf", html = dir_.path() / "wide.html";
  const Status to_pdf = ExportPdf(report, pdf.string());
  EXPECT_FALSE(to_pdf.ok());
  EXPECT_NE(to_pdf.message().find("page 2"), std::string::npos) << to_pdf.message();
  const Status to_html = ExportHtml(report, html.string());
  EXPECT_FALSE(to_html.ok());
  EXPECT_NE(to_html.message().find("page 2"), std::string::npos) << to_html.message();
  // The temporary directory must be empty: neither output nor any temporary file.
  EXPECT_EQ(FilesInDir(), std::vector<fs::path>{}) << "no file, no temporary";
}

// Builds count words separated by single spaces; count must be at least one, since pop_back
// removes the trailing space.
std::string Words(int count) {
  std::string s;
  for (int i = 1; i <= count; ++i) {
    char w[24];
    // %04d keeps every word 11 characters long, so 1200 words with their spaces make 1200 × 12 − 1
    // = 14399 characters.
    std::snprintf(w, sizeof w, "palabra%04d ", i);
    s += w;
  }
  s.pop_back();
  return s;
}

// A row whose text needs several pages used to be moved whole and run off the sheet, over the
// page footer. It goes on page after page, cut between lines, and nothing leaves the body.
TEST_F(IntegrityTest, ATextTallerThanThePageSplitsAtLinesAndStaysInsideTheBody) {
  const std::string long_text = Words(1200);  // about 14,000 characters
  vars_.Add("LARGO", Variant::Str(long_text));
  PreparedReport prepared;
  const Status st = PrepareText(R"(<report>
    <page paper="custom" width="120" height="100" margin="10"/>
    <dataset name="d"><sql>select 1 as n</sql></dataset>
    <pageheader height="6"><text x="0" y="0" w="100" h="6">Encabezado</text></pageheader>
    <pagefooter height="12"><text x="0" y="0" w="100" h="12">CAE Nº 74123456789012</text></pagefooter>
    <data dataset="d">
      <row height="10">
        <box x="0" y="0" w="100" h="10"/>
        <text x="0" y="0" w="100" h="6" grow="true">[LARGO]</text>
        <text x="0" y="6" w="100" h="4">Debajo del texto</text>
      </row>
    </data>
    <summary height="5"><text x="0" y="0" w="100" h="5">FIN</text></summary>
  </report>)",
                                prepared);
  ASSERT_TRUE(st.ok()) << st.message();
  ASSERT_GE(prepared.pages.size(), 5u);
  // The body starts below the 10 mm margin and the 6 mm header, at 16, and ends above the 10 mm
  // margin and the 12 mm footer, at 100 − 10 − 12 = 78.
  const double body_top = 10 + 6, body_bottom = 100 - 10 - 12;
  std::string joined;
  std::string order;
  for (std::size_t p = 0; p < prepared.pages.size(); ++p) {
    for (const auto& it : prepared.pages[p].items) {
      // Header and footer items lie outside the body, so they are skipped from the bounds check.
      const bool page_band = it.text == "Encabezado" || it.text.rfind("CAE", 0) == 0;
      if (page_band) continue;
      EXPECT_GE(it.y, body_top - 1e-6) << "page " << p + 1 << ": " << it.text.substr(0, 20);
      EXPECT_LE(it.y + it.h, body_bottom + 1e-6)
          << "page " << p + 1 << ": " << it.text.substr(0, 20);
      // The pieces are joined with nothing between them, so equality with long_text proves each
      // word appears once, in order, across all pages.
      if (it.text.rfind("palabra", 0) == 0) joined += it.text;
      // The text under the long text must come after it, and the summary last.
      if (it.text == "Debajo del texto" || it.text == "FIN") order += it.text + ";";
    }
  }
  EXPECT_EQ(joined, long_text) << "every word once, in order";
  EXPECT_EQ(order, "Debajo del texto;FIN;");

  const fs::path pdf = dir_.path() / "long.pdf";
  ASSERT_TRUE(ExportPdf(prepared, pdf.string()).ok());
  // One PDF page per prepared page.
  EXPECT_EQ(PdfPages(pdf), static_cast<int>(prepared.pages.size()));
  const std::string text = PdfText(pdf);
  EXPECT_NE(text.find("palabra1200"), std::string::npos);
  std::size_t caes = 0;
  for (std::size_t at = text.find("CAE Nº"); at != std::string::npos;
       at = text.find("CAE Nº", at + 1))
    ++caes;
  // The footer text is counted once per page.
  EXPECT_EQ(caes, prepared.pages.size()) << "the footer is whole on every page";
}

// A legal name of four lines pushes down what is below it: the box around it stretches, as does
// the line that ends where the box ends, and what stands beside it stays.
TEST_F(IntegrityTest, ObjectsBelowAGrowingTextFloatWithIt) {
  vars_.Add("EMPRESA", Variant::Str("Cooperativa de Provisión de Obras y Servicios Públicos, "
                                    "Vivienda y Crédito de la Ciudad Limitada"));
  PreparedReport prepared;
  const Status st = PrepareText(R"(<report>
    <title height="40">
      <box x="0" y="0" w="190" h="30"/>
      <line x="95" y="10" w="0" h="20"/>
      <text x="2" y="2" w="60" h="6" size="12" grow="true">[EMPRESA]</text>
      <text x="2" y="9" w="80" h="5">Domicilio</text>
      <text x="100" y="9" w="80" h="5">Factura</text>
      <text x="0" y="32" w="190" h="5">Cliente</text>
    </title>
    <summary height="5"><text x="0" y="0" w="50" h="5">Resumen</text></summary>
  </report>)",
                                prepared);
  ASSERT_TRUE(st.ok()) << st.message();
  std::map<std::string, PreparedItem> by_text;
  const auto& items = prepared.pages.at(0).items;
  for (const auto& it : items) by_text[it.kind == PreparedItem::Kind::Text ? it.text : "#"] = it;
  // Indexes follow template order: 0 the box, 1 the line, 2 the name.
  const PreparedItem& name = items[2];
  // Growth is the name's height beyond its declared 6 mm. Expected positions below add 10 for
  // where the title band sits on the page.
  const double growth = name.h - 6;
  ASSERT_GT(growth, 8) << "four lines or so";
  // "Domicilio" starts at 9, below the name's bottom at 2 + 6 = 8, so it moves down. "Factura" at
  // x 100 lies beside the name, which spans x 2 to 62, so it stays.
  EXPECT_NEAR(by_text["Domicilio"].y, 10 + 9 + growth, 1e-6);
  EXPECT_NEAR(by_text["Factura"].y, 10 + 9, 1e-6) << "beside the name, not below it";
  EXPECT_NEAR(by_text["Cliente"].y, 10 + 32 + growth, 1e-6);
  // The box spans 0 to 30 and contains the name, so its height grows by the same amount.
  EXPECT_NEAR(items[0].h, 30 + growth, 1e-6) << "the box encloses the name";
  // The line runs from 10 to 30, ending where the box ends, so its end moves with the box.
  EXPECT_NEAR(items[1].y + items[1].h, 10 + 30 + growth, 1e-6) << "the line ends with the box";
  // The summary follows the 40 mm title band plus the growth.
  EXPECT_NEAR(by_text["Resumen"].y, 10 + 40 + growth, 1e-6);
}

struct ListedRow {
  int number;
  double amount;
};

// Rows on small pages: each page footer sums its own page and shows its own last row, the page
// header carries what the pages before summed, and the column headings open every page.
TEST_F(IntegrityTest, PageFootersSumTheirOwnPageAndHeadingsRepeat) {
  // Forty rows priced 101 to 140, so the total is 40 × 100 + 820 = 4820.
  for (int i = 1; i <= 40; ++i)
    conn_->EjecutarSQL(
        "insert into gva53 (t_comp, n_comp, n_rengl_v, cod_articu, cantidad, precio_net, "
        "porc_iva) values ('LST', 'X0000000000001', ?, 'R001', 1, ?, 21)",
        {i, 100.0 + i});
  PreparedReport prepared;
  const Status st = PrepareText(R"(<report>
    <page paper="custom" width="100" height="80" margin="5"/>
    <dataset name="l"><sql>select n_rengl_v, precio_net from gva53 where t_comp = 'LST'
      order by n_rengl_v</sql></dataset>
    <pageheader height="5"><text x="0" y="0" w="90" h="5" format="0.00">Transporte [SUM(l.precio_net)]</text></pageheader>
    <pagefooter height="5"><text x="0" y="0" w="90" h="5" format="0.00">Suma [SUM(l.precio_net)] hasta [IntToStr(l.n_rengl_v)]</text></pagefooter>
    <data dataset="l">
      <header height="5" repeat="true"><text x="0" y="0" w="90" h="5">Renglón;Importe</text></header>
      <row height="4"><text x="0" y="0" w="90" h="4" format="0.00">[IntToStr(l.n_rengl_v)];[l.precio_net]</text></row>
    </data>
  </report>)",
                                prepared);
  ASSERT_TRUE(st.ok()) << st.message();
  ASSERT_GE(prepared.pages.size(), 4u);
  double carried = 0;
  for (std::size_t p = 0; p < prepared.pages.size(); ++p) {
    std::vector<std::string> texts;
    for (const auto& it : prepared.pages[p].items) texts.push_back(it.text);
    ASSERT_GE(texts.size(), 3u);
    std::vector<ListedRow> rows;
    for (std::string t : texts) {
      // Only detail rows carry both ';' and a decimal comma. The heading "Renglón;Importe" has no
      // comma, and the header and footer have no ';'.
      if (t.find(';') == std::string::npos || t.find(',') == std::string::npos) continue;
      // Commas become periods so atof reads the decimals; atoi stops at ';' and reads the row
      // number.
      std::replace(t.begin(), t.end(), ',', '.');
      rows.push_back({std::atoi(t.c_str()), std::atof(t.c_str() + t.find(';') + 1)});
    }
    ASSERT_FALSE(rows.empty()) << "page " << p + 1;
    const double sum = std::accumulate(rows.begin(), rows.end(), 0.0,
                                       [](double a, const ListedRow& r) { return a + r.amount; });
    auto with_comma = [](double v) {
      char buf[32];
      std::snprintf(buf, sizeof buf, "%.2f", v);
      std::string s = buf;
      std::replace(s.begin(), s.end(), '.', ',');
      return s;
    };
    // texts[0] is the page header carrying the sum of earlier pages, "0,00" on the first page.
    // texts[1] is the repeated heading, and the last text is the footer.
    EXPECT_EQ(texts[0], "Transporte " + with_comma(carried)) << "page " << p + 1;
    EXPECT_EQ(texts[1], "Renglón;Importe") << "page " << p + 1;
    EXPECT_EQ(texts.back(),
              "Suma " + with_comma(sum) + " hasta " + std::to_string(rows.back().number))
        << "page " << p + 1;
    carried += sum;
  }
  // 40 × 41 / 2 = 820, so carried must reach 4820.
  EXPECT_NEAR(carried, 40 * 100 + 40 * 41 / 2, 1e-6) << "every row counted once";
}

// Whatever the template nests (brackets, operator chains, signs, detail bands, variables
// naming each other), it ends as an error of the template, never as a crash.
TEST_F(IntegrityTest, DeepNestingIsATemplateError) {
  // Each expression case nests 100000 levels. The band case opens 5000 data bands and closes them
  // afterwards.
  const int deep = 100000;
  auto text_band = [](const std::string& expr) {
    return "<report><title height='5'><text x='0' y='0' w='9' h='5'>[" + expr +
           "]</text></title></report>";
  };
  std::string data_bands = "<report><dataset name='d'><sql>select 1 as n</sql></dataset>";
  for (int i = 0; i < 5000; ++i) data_bands += "<data dataset='d'><row height='1'/>";
  for (int i = 0; i < 5000; ++i) data_bands += "</data>";
  data_bands += "</report>";
  const struct {
    const char* what;
    std::string xml;
  } cases[] = {
      {"brackets", text_band(std::string(deep, '(') + "1" + std::string(deep, ')'))},
      {"operator chain", text_band([&] {
         std::string s = "1";
         for (int i = 0; i < deep; ++i) s += "+1";
         return s;
       }())},
      {"signs", text_band(std::string(deep, '-') + "1")},
      {"not", text_band([&] {
         std::string s;
         for (int i = 0; i < deep; ++i) s += "not ";
         return s + "True";
       }())},
      {"function calls", text_band([&] {
         std::string s;
         for (int i = 0; i < deep; ++i) s += "Trim(";
         return s + "'x'" + std::string(deep, ')');
       }())},
      {"detail bands", data_bands},
  };
  for (const auto& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    auto tpl = ParseTemplate(c.xml);
    ASSERT_FALSE(tpl) << c.what;
    // Each case must fail with a message that mentions "nested", within five seconds.
    EXPECT_NE(tpl.error().find("nested"), std::string::npos) << c.what << ": " << tpl.error();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.what;
  }

  // Variables that name one another, each a short expression.
  std::string chain = "<report>";
  // V0 is V1 + 1 and so on down to V5000, which is 0. Each expression is short, so this chain
  // fails in Prepare rather than in parsing.
  for (int i = 0; i < 5000; ++i)
    chain +=
        "<variable name='V" + std::to_string(i) + "' value='V" + std::to_string(i + 1) + " + 1'/>";
  chain += "<variable name='V5000' value='0'/>";
  chain += "<title height='5'><text x='0' y='0' w='9' h='5'>[V0]</text></title></report>";
  PreparedReport prepared;
  const Status st = PrepareText(chain, prepared);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.message().find("nested"), std::string::npos) << st.message();
}

// A PNG of a few kilobytes that declares 12000 x 12000 pixels, as one stored in a picture column.
std::vector<std::uint8_t> HugeDeclaredPng(int side) {
  // The eight-byte PNG signature. Each chunk is then a big-endian length, a four-letter type, the
  // data, and a CRC-32 over type and data.
  std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  auto put32 = [](std::vector<std::uint8_t>& v, std::uint32_t x) {
    for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<std::uint8_t>(x >> s));
  };
  auto chunk = [&](const char* type, const std::vector<std::uint8_t>& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    std::vector<std::uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    put32(out, static_cast<std::uint32_t>(crc32(0, body.data(), static_cast<uInt>(body.size()))));
  };
  std::vector<std::uint8_t> ihdr;
  put32(ihdr, static_cast<std::uint32_t>(side));
  put32(ihdr, static_cast<std::uint32_t>(side));
  // Bit depth 1 and colour type 0 (grey), then compression, filter and interlace all 0.
  ihdr.insert(ihdr.end(), {1, 0, 0, 0, 0});  // one bit of grey per pixel
  chunk("IHDR", ihdr);
  // Every row: filter 0 and white pixels.
  const std::size_t row = 1 + static_cast<std::size_t>(side + 7) / 8;
  std::vector<std::uint8_t> raw(row * side, 0xFF);
  // The first byte of each row is set to filter type 0.
  for (std::size_t r = 0; r < static_cast<std::size_t>(side); ++r) raw[r * row] = 0;
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::vector<std::uint8_t> idat(size);
  compress2(idat.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9);
  idat.resize(size);
  chunk("IDAT", idat);
  chunk("IEND", {});
  return out;
}

TEST(Pictures, APictureAboveThePixelLimitIsNotDecoded) {
  const auto small = HugeDeclaredPng(64);
  // A side of 64 decodes, so the builder makes a valid PNG, and the null for 12000 comes from the
  // size alone.
  ASSERT_NE(DecodeImage(small), nullptr) << "the hand-made PNG decodes at a normal size";
  const auto huge = HugeDeclaredPng(12000);
  ASSERT_LT(huge.size(), 100u * 1024) << "small on disk";
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(DecodeImage(huge), nullptr);
  // The one-second bound checks that the refusal does not come after inflating all the rows.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
}

}  // namespace
}  // namespace ov::report
