// The band report engine: templates, preparation into pages, and their outputs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/result.h"
#include "helper/sql/driver.h"
#include "report-library/engine/expr.h"

namespace ov::helper {
class ConnSQL;
}

namespace ov::report {

// ---- Template (all lengths in millimetres, font sizes in points) ----

struct FontDef {
  std::string family = "DejaVu Sans";
  double size = 9;
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

enum class HAlign { Left, Center, Right, Justify };
enum class VAlign { Top, Center, Bottom };

struct ObjectDef {
  enum class Kind { Text, Line, Box, Picture, Barcode };
  Kind kind = Kind::Text;
  double x = 0, y = 0, w = 0, h = 0;
  Expr visible;
  std::uint32_t color = 0x000000;  // text or line colour
  std::int64_t fill = -1;          // background, -1 for none
  double line_width = 0.2;
  std::string frame;  // sides of the frame: some of "ltrb"
  // Text
  std::vector<TextPiece> text;
  FontDef font;
  HAlign align = HAlign::Left;
  VAlign valign = VAlign::Top;
  bool wrap = true;
  bool grow = false;
  std::string format;  // number or date format of the expressions
  double padding = 0.5;
  // Picture: a file name expression, or the bytes of a binary field
  Expr source;
  std::string field;
  // Barcode
  std::string barcode_type;  // "2of5" or "qr"
  bool show_text = true;
};

struct BandDef {
  double height = 0;
  Expr visible;
  bool start_new_page = false;
  bool repeat = false;  // a data band's header: printed again at the top of every page
  std::vector<ObjectDef> objects;
  bool present = false;
};

struct GroupDef {
  Expr condition;
  BandDef header;
  BandDef footer;
};

struct DataSection {
  std::string dataset;
  BandDef header;                     // before the first row
  BandDef row;                        // once per row
  BandDef footer;                     // after the last row
  std::vector<GroupDef> groups;       // outermost first
  std::vector<DataSection> children;  // detail sections, re-read for each row
  bool print_if_empty = false;
};

struct DatasetDef {
  std::string name;
  std::string sql;
  std::vector<Expr> params;
};

struct PageDef {
  double width = 210, height = 297;
  double left = 10, right = 10, top = 10, bottom = 10;
};

// One control of a dialog page; positions and sizes in pixels, as a form lays them out.
struct DialogControlDef {
  std::string kind;  // label, edit, camposele, dateedit, horaedit
  std::string name;
  int x = 0, y = 0, w = 121, h = 21;
  std::string text;
  std::map<std::string, std::string> properties;  // every other attribute, as written
};

// A form shown before the report is prepared, so the user can give its parameters.
struct DialogDef {
  std::string name;
  std::string caption;
  int width = 300, height = 200;
  std::vector<DialogControlDef> controls;
};

struct Template {
  PageDef page;
  // The report's own description.
  std::string name, author, description, version;
  std::vector<DialogDef> dialogs;
  std::string base_dir;  // pictures named by a relative path are looked up here
  std::string printer;   // empty: the default destination
  int copies = 1;
  std::vector<DatasetDef> datasets;
  std::vector<std::pair<std::string, Expr>> variables;  // the template's own defaults
  BandDef title, page_header, page_footer, summary;
  std::vector<DataSection> data;
};

// Reads a template file; the error names the file and what is wrong.
Result<Template> LoadTemplate(const std::string& path);
Result<Template> ParseTemplate(const std::string& xml_text, const std::string& base_dir = {});

// ---- Prepared pages ----

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint32_t> argb;  // premultiplied ARGB32, row by row
};

struct PreparedItem {
  enum class Kind { Text, Line, Box, Image, Bars, Matrix };
  Kind kind = Kind::Text;
  double x = 0, y = 0, w = 0, h = 0;  // absolute, on the page
  std::string text;
  FontDef font;
  HAlign align = HAlign::Left;
  VAlign valign = VAlign::Top;
  bool wrap = true;
  double padding = 0.5;
  std::uint32_t color = 0;
  std::int64_t fill = -1;
  double line_width = 0.2;
  std::string frame;
  std::shared_ptr<const Image> image;
  std::vector<std::uint8_t> modules;  // Bars: widths bar/space alternating; Matrix: row-major dots
  int matrix_size = 0;
  std::string caption;  // text under a barcode
};

struct PreparedPage {
  std::vector<PreparedItem> items;
};

struct PreparedReport {
  PageDef page;
  std::vector<PreparedPage> pages;
};

// ---- Preparation ----

// Answers a variable the job supplies; false leaves the template's own handling.
using VariableLookup = std::function<bool(const std::string& name, Variant& value)>;

// What a dataset ran: its SQL and the values bound to it.
struct DatasetRun {
  std::string name;
  std::string sql;
  std::vector<helper::Value> args;
};

struct PrepareInput {
  helper::ConnSQL* conn = nullptr;  // datasets run here; none: a template with datasets fails
  // Also asked for dotted names that are no dataset's (a dialog control's `edCliente.Text`).
  VariableLookup variables;
  // Rows a caller supplies under a dataset's name (upper case): used in place of its SQL.
  std::map<std::string, std::shared_ptr<const helper::QueryResult>> caller_datasets;
  // Told of every query a dataset runs, with its bound values.
  std::function<void(const DatasetRun&)> on_dataset_run;
};

// Fills `out` page by page; on failure `out` keeps the pages made so far.
Status Prepare(const Template& tpl, const PrepareInput& input, PreparedReport& out);

// ---- Outputs; each writes a temporary file beside the target and renames it ----

Status ExportPdf(const PreparedReport& report, const std::string& path);
Status ExportHtml(const PreparedReport& report, const std::string& path);
// To `printer`, or the default destination when empty.
Status PrintCups(const PreparedReport& report, const std::string& printer, int copies,
                 const std::string& title);

// One page drawn as the PDF draws it, `pixels_per_mm` pixels to the millimetre, on white.
Result<Image> RenderPageImage(const PreparedReport& report, std::size_t page, double pixels_per_mm);

// Text height in millimetres for a width, as the PDF output lays it out.
double MeasureTextHeight(const std::string& text, const FontDef& font, double width_mm, bool wrap);
// Bytes of `text` in the whole lines that fit in `height_mm`, laid out as MeasureTextHeight does;
// the text's size when all of it fits.
std::size_t FittingTextLength(const std::string& text, const FontDef& font, double width_mm,
                              bool wrap, double height_mm);

}  // namespace ov::report
