// The HTML export prints as the PDF looks: the sheet's size and margins in the page rule, one
// printed page per report page, and texts that grow from their aligned edge rather than losing
// characters when a browser's font measures wider.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "report-library/engine/output.h"
#include "report-library/engine/report.h"
#include "tests/report-library/report_test_util.h"
#include "tests/support/fixtures.h"

namespace ov::report {
namespace {

namespace fs = std::filesystem;

PreparedItem Text(double x, double y, double w, const std::string& text, HAlign align, bool wrap) {
  PreparedItem it;
  it.kind = PreparedItem::Kind::Text;
  it.x = x;
  it.y = y;
  it.w = w;
  it.h = 5;
  it.text = text;
  it.font.family = "DejaVu Sans";
  it.font.size = 9;
  it.align = align;
  it.wrap = wrap;
  return it;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The CSS rule that starts with `selector{`.
std::string Rule(const std::string& html, const std::string& selector) {
  const auto at = html.find("\n" + selector + "{");
  if (at == std::string::npos) return {};
  return html.substr(at + 1, html.find('}', at) - at);
}

class HtmlExportTest : public ::testing::Test {
 protected:
  std::string Export(const PreparedReport& report) {
    const fs::path out = dir_.path() / "r.html";
    const Status st = ExportHtml(report, out.string());
    EXPECT_TRUE(st.ok()) << st.message();
    return testing::ReadFile(out);
  }
  test::TempDir dir_;
};

TEST_F(HtmlExportTest, EachPagePrintsOnOneSheetOfThePdfsSizeAndMargins) {
  PreparedReport report;
  report.page = {100, 80, 7, 5, 6, 4};  // width, height, left, right, top, bottom
  for (int i = 0; i < 3; ++i) {
    PreparedPage page;
    page.items.push_back(Text(17, 9, 40, "Página " + std::to_string(i + 1), HAlign::Left, true));
    PreparedItem line;
    line.kind = PreparedItem::Kind::Line;
    line.x = 7;
    line.y = 20;
    line.w = 88;
    page.items.push_back(line);
    report.pages.push_back(page);
  }
  const std::string html = Export(report);

  EXPECT_EQ(Rule(html, "@page"), "@page{size:100.00mm 80.00mm;margin:6.00mm 5.00mm 4.00mm 7.00mm}");
  const std::string sheet = Rule(html, ".p");
  EXPECT_NE(sheet.find("width:88.00mm;height:70.00mm"), std::string::npos) << sheet;
  EXPECT_NE(sheet.find("break-after:page"), std::string::npos) << sheet;
  EXPECT_NE(Rule(html, ".p:last-child").find("break-after:auto"), std::string::npos);
  EXPECT_NE(html.find("@media print{body{background:none}.p{margin:0;padding:0}}"),
            std::string::npos);
  EXPECT_EQ(Count(html, "<div class=\"p\""), 3u);
  // The last page is the body's last child, or the break-after rule would leave a blank sheet.
  EXPECT_NE(html.find("</div></div>\n</body>"), std::string::npos);
  // Positions are measured from the printable area's corner; the drawing's view starts there.
  EXPECT_NE(html.find("left:10.00mm;top:3.00mm;width:40.00mm"), std::string::npos);
  EXPECT_NE(html.find("viewBox=\"7.000 6.000 88.000 70.000\""), std::string::npos);
}

TEST_F(HtmlExportTest, TextsGrowFromTheirAlignedEdgeInsteadOfBeingCut) {
  struct Case {
    HAlign align;
    bool wrap;
    const char* cls;
    const char* items;
  };
  const Case cases[] = {
      {HAlign::Right, false, "t n", "align-items:flex-end"},
      {HAlign::Right, true, "t", "align-items:flex-end"},
      {HAlign::Center, false, "t n", "align-items:center"},
      {HAlign::Left, false, "t n", "align-items:flex-start"},
      {HAlign::Justify, true, "t", "align-items:stretch"},
  };
  for (const auto& c : cases) {
    PreparedReport report;
    PreparedPage page;
    page.items.push_back(Text(150, 50, 20, "1.234.567,89", c.align, c.wrap));
    report.pages.push_back(page);
    const std::string html = Export(report);
    const auto div = html.find("<div class=\"" + std::string(c.cls) + "\" style=");
    ASSERT_NE(div, std::string::npos) << c.cls;
    const std::string style = html.substr(div, html.find('>', div) - div);
    EXPECT_NE(style.find(c.items), std::string::npos) << style;
    const std::string text_rule = Rule(html, ".t");
    EXPECT_NE(text_rule.find("overflow-x:visible;overflow-y:clip"), std::string::npos) << text_rule;
    EXPECT_EQ(text_rule.find("overflow:hidden"), std::string::npos) << text_rule;
    EXPECT_NE(Rule(html, ".n").find("white-space:pre"), std::string::npos);
  }
}

}  // namespace
}  // namespace ov::report
