/*
 * Parses the XML report template into a Template, and reports each problem with the element's name
 * and its byte offset in the source. Read walks the children of the <report> root in any order,
 * using small readers for numbers, flags, colours, expressions, objects, bands, data sections and
 * dialogs. Each reader reports an error through Fail, which throws TemplateError; ParseTemplate
 * and LoadTemplate catch it and return it as an error Status. The root's font and size reach every
 * text object as its starting font. Once reading ends, every data section, nested ones included,
 * must name a declared dataset.
 */
#include <cstdlib>
#include <filesystem>
#include <pugixml.hpp>
#include <set>

#include "report-library/engine/report.h"

namespace ov::report {

namespace {

// Carries only the message; the entry points catch it as std::exception together with any other
// exception thrown while reading.
struct TemplateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Builds a message such as "<text> at offset 1234: align must be left, center, right or justify",
// where the offset is the node's position in the source text.
[[noreturn]] void Fail(const pugi::xml_node& node, const std::string& what) {
  throw TemplateError("<" + std::string(node.name()) + "> at offset " +
                      std::to_string(node.offset_debug()) + ": " + what);
}

// A missing attribute gives the fallback, but a present one must be a whole number text: "12mm"
// fails because end stops at 'm', and "" fails even though strtod would return 0.
double Number(const pugi::xml_node& node, const char* attr, double fallback) {
  const pugi::xml_attribute a = node.attribute(attr);
  if (!a) return fallback;
  const std::string text = a.value();
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0')
    Fail(node, std::string("attribute ") + attr + " is not a number");
  return v;
}

// Case-sensitive, with three spellings for each value, so "True" fails while "yes" and "1" are
// accepted.
bool Flag(const pugi::xml_node& node, const char* attr, bool fallback) {
  const pugi::xml_attribute a = node.attribute(attr);
  if (!a) return fallback;
  const std::string v = a.value();
  if (v == "true" || v == "1" || v == "yes") return true;
  if (v == "false" || v == "0" || v == "no") return false;
  Fail(node, std::string("attribute ") + attr + " is not true or false");
}

// A missing or empty attribute gives an empty Expr, which callers read as "not given", as the
// picture, barcode, group and param checks do; a parse error is reported with the attribute's
// name.
Expr ExprAttr(const pugi::xml_node& node, const char* attr) {
  const pugi::xml_attribute a = node.attribute(attr);
  if (!a || std::string(a.value()).empty()) return {};
  try {
    return Expr::Parse(a.value());
  } catch (const ExprError& e) {
    Fail(node, std::string(attr) + ": " + e.what());
  }
}

// Needs exactly '#' and six hex digits: "#ff8000" gives 0xFF8000, while "#12345g" fails because
// strtoul stops at 'g'; the fallback is used only when the attribute is absent.
std::uint32_t Colour(const pugi::xml_node& node, const char* attr, std::uint32_t fallback) {
  const pugi::xml_attribute a = node.attribute(attr);
  if (!a) return fallback;
  const std::string v = a.value();
  if (v.size() != 7 || v[0] != '#') Fail(node, std::string(attr) + " must be #rrggbb");
  char* end = nullptr;
  const unsigned long c = std::strtoul(v.c_str() + 1, &end, 16);
  if (*end != '\0') Fail(node, std::string(attr) + " must be #rrggbb");
  return static_cast<std::uint32_t>(c);
}

void ReadBox(const pugi::xml_node& n, ObjectDef& o) {
  o.x = Number(n, "x", 0);
  o.y = Number(n, "y", 0);
  o.w = Number(n, "w", 0);
  o.h = Number(n, "h", 0);
  o.visible = ExprAttr(n, "visible");
  o.color = Colour(n, "color", 0);
  // fill stays -1, meaning no background, unless the attribute is written.
  if (n.attribute("fill")) o.fill = Colour(n, "fill", 0xFFFFFF);
  o.line_width = Number(n, "line-width", 0.2);
  o.frame = n.attribute("frame").value();
  // An empty frame draws no sides; any mix of the four letters passes, repeats included.
  for (char c : o.frame)
    if (c != 'l' && c != 't' && c != 'r' && c != 'b') Fail(n, "frame takes the letters l, t, r, b");
}

// The element's name chooses the kind, and ReadBox runs first for every kind, so lines, boxes,
// pictures and barcodes all take position, colour, fill and frame.
ObjectDef ReadObject(const pugi::xml_node& n, const FontDef& band_font) {
  ObjectDef o;
  ReadBox(n, o);
  const std::string kind = n.name();
  if (kind == "text") {
    o.kind = ObjectDef::Kind::Text;
    // Starts from the root's font and overrides one field per attribute: with a root size of 9,
    // size="12" gives 12 and the other fields stay as the root set them.
    o.font = band_font;
    if (n.attribute("font")) o.font.family = n.attribute("font").value();
    o.font.size = Number(n, "size", o.font.size);
    o.font.bold = Flag(n, "bold", o.font.bold);
    o.font.italic = Flag(n, "italic", o.font.italic);
    o.font.underline = Flag(n, "underline", o.font.underline);
    const std::string align = n.attribute("align").as_string("left");
    if (align == "left")
      o.align = HAlign::Left;
    else if (align == "center")
      o.align = HAlign::Center;
    else if (align == "right")
      o.align = HAlign::Right;
    else if (align == "justify")
      o.align = HAlign::Justify;
    else
      Fail(n, "align must be left, center, right or justify");
    const std::string valign = n.attribute("valign").as_string("top");
    if (valign == "top")
      o.valign = VAlign::Top;
    else if (valign == "center")
      o.valign = VAlign::Center;
    else if (valign == "bottom")
      o.valign = VAlign::Bottom;
    else
      Fail(n, "valign must be top, center or bottom");
    o.wrap = Flag(n, "wrap", true);
    o.grow = Flag(n, "grow", false);
    o.format = n.attribute("format").value();
    o.padding = Number(n, "padding", 0.5);
    try {
      // The element's text content becomes the pieces to print; a syntax error in it is reported
      // against this element.
      o.text = ParseTextTemplate(n.text().get());
    } catch (const ExprError& e) {
      Fail(n, e.what());
    }
  } else if (kind == "line") {
    o.kind = ObjectDef::Kind::Line;
  } else if (kind == "box") {
    o.kind = ObjectDef::Kind::Box;
  } else if (kind == "picture") {
    o.kind = ObjectDef::Kind::Picture;
    o.source = ExprAttr(n, "file");
    o.field = n.attribute("field").value();
    // Exactly one of file and field: both empty or both given fails.
    if (o.source.empty() == o.field.empty()) Fail(n, "a picture takes either file or field");
  } else if (kind == "barcode") {
    o.kind = ObjectDef::Kind::Barcode;
    o.barcode_type = n.attribute("type").as_string("2of5");
    if (o.barcode_type != "2of5" && o.barcode_type != "qr") Fail(n, "type must be 2of5 or qr");
    o.source = ExprAttr(n, "value");
    if (o.source.empty()) Fail(n, "a barcode needs a value");
    // The caption under the code is shown by default for 2of5 and hidden for qr; font.size is the
    // caption's size, 7 unless given, and the family stays FontDef's default instead of the
    // band's.
    o.show_text = Flag(n, "text", o.barcode_type == "2of5");
    o.font.size = Number(n, "size", 7);
  } else {
    Fail(n, "unknown object");
  }
  return o;
}

// A null node, as child("header") gives when the element is absent, returns a default band with
// present false; this is how optional headers and footers are told apart from empty ones.
BandDef ReadBand(const pugi::xml_node& n, const FontDef& font) {
  BandDef b;
  if (!n) return b;
  b.present = true;
  b.height = Number(n, "height", 0);
  b.visible = ExprAttr(n, "visible");
  b.start_new_page = Flag(n, "new-page", false);
  b.repeat = Flag(n, "repeat", false);
  // Every element child is an object; text and comment nodes between them are skipped.
  for (const pugi::xml_node& child : n.children()) {
    if (child.type() != pugi::node_element) continue;
    b.objects.push_back(ReadObject(child, font));
  }
  return b;
}

// Master and detail bands deeper than this are a malformed template, not a report.
constexpr int kMaxDataDepth = 16;

// depth is 1 for a section directly under <report>, so the seventeenth nested level fails.
DataSection ReadData(const pugi::xml_node& n, const FontDef& font, int depth = 1) {
  if (depth > kMaxDataDepth)
    Fail(n, "data bands nested more than " + std::to_string(kMaxDataDepth) + " deep");
  DataSection s;
  s.dataset = n.attribute("dataset").value();
  if (s.dataset.empty()) Fail(n, "data needs a dataset");
  s.print_if_empty = Flag(n, "print-if-empty", false);
  for (const pugi::xml_node& child : n.children()) {
    if (child.type() != pugi::node_element) continue;
    const std::string name = child.name();
    // A repeated header, row or footer replaces the earlier one; groups and children keep document
    // order.
    if (name == "header")
      s.header = ReadBand(child, font);
    else if (name == "row")
      s.row = ReadBand(child, font);
    else if (name == "footer")
      s.footer = ReadBand(child, font);
    else if (name == "data")
      s.children.push_back(ReadData(child, font, depth + 1));
    else if (name == "group") {
      GroupDef g;
      g.condition = ExprAttr(child, "condition");
      if (g.condition.empty()) Fail(child, "a group needs a condition");
      g.header = ReadBand(child.child("header"), font);
      g.footer = ReadBand(child.child("footer"), font);
      s.groups.push_back(std::move(g));
    } else {
      Fail(child, "unknown element inside data");
    }
  }
  // A section is useless without its row band, so one is required even when header and footer
  // exist.
  if (!s.row.present) Fail(n, "data needs a row band");
  return s;
}

// Dialog width and height are truncated to whole pixels, so 300.7 becomes 300.
DialogDef ReadDialog(const pugi::xml_node& n) {
  DialogDef d;
  d.name = n.attribute("name").value();
  d.caption = n.attribute("caption").value();
  d.width = static_cast<int>(Number(n, "width", d.width));
  d.height = static_cast<int>(Number(n, "height", d.height));
  static const std::set<std::string> kinds = {"label", "edit", "camposele", "dateedit", "horaedit"};
  for (const pugi::xml_node& c : n.children()) {
    if (c.type() != pugi::node_element) continue;
    DialogControlDef control;
    control.kind = c.name();
    if (!kinds.count(control.kind)) Fail(c, "unknown dialog control");
    for (const pugi::xml_attribute& a : c.attributes()) {
      const std::string key = a.name();
      if (key == "name")
        control.name = a.value();
      else if (key == "x" || key == "y" || key == "w" || key == "h")
        (key == "x"   ? control.x
         : key == "y" ? control.y
         : key == "w" ? control.w
                      : control.h) = static_cast<int>(Number(c, key.c_str(), 0));
      else if (SameNameAscii(key, "text"))
        control.text = a.value();
      else
        control.properties[key] = a.value();
    }
    // A control is found by its name, so an unnamed one is rejected after all its attributes are
    // read.
    if (control.name.empty()) Fail(c, "a dialog control needs a name");
    d.controls.push_back(std::move(control));
  }
  return d;
}

Template Read(const pugi::xml_document& doc) {
  const pugi::xml_node root = doc.child("report");
  if (!root) throw TemplateError("the root element must be <report>");
  Template t;
  t.name = root.attribute("name").value();
  t.author = root.attribute("author").value();
  t.description = root.attribute("description").value();
  t.version = root.attribute("version").value();
  t.printer = root.attribute("printer").value();
  t.copies = static_cast<int>(Number(root, "copies", 1));
  // The root's font is read before its children, so it applies however the bands are ordered.
  FontDef font;
  if (root.attribute("font")) font.family = root.attribute("font").value();
  font.size = Number(root, "size", font.size);
  for (const pugi::xml_node& n : root.children()) {
    if (n.type() != pugi::node_element) continue;
    const std::string name = n.name();
    if (name == "page") {
      // Presets set the size first; custom keeps the current size, 210 by 297 unless an earlier
      // <page> changed it, and width and height then override either way.
      const std::string paper = n.attribute("paper").as_string("A4");
      if (paper == "A4")
        t.page.width = 210, t.page.height = 297;
      else if (paper == "Letter")
        t.page.width = 215.9, t.page.height = 279.4;
      else if (paper == "Legal")
        t.page.width = 215.9, t.page.height = 355.6;
      else if (paper != "custom")
        Fail(n, "paper must be A4, Letter, Legal or custom");
      t.page.width = Number(n, "width", t.page.width);
      t.page.height = Number(n, "height", t.page.height);
      // The swap comes after the size, so A4 landscape gives 297 by 210.
      if (std::string(n.attribute("orientation").as_string("portrait")) == "landscape")
        std::swap(t.page.width, t.page.height);
      // One margin attribute sets all four sides, and each side may override it.
      const double margin = Number(n, "margin", 10);
      t.page.left = Number(n, "left", margin);
      t.page.right = Number(n, "right", margin);
      t.page.top = Number(n, "top", margin);
      t.page.bottom = Number(n, "bottom", margin);
      // With width 210 and left and right margins of 105 each, 210 <= 210 fails, since nothing
      // could be placed.
      if (t.page.width <= t.page.left + t.page.right || t.page.height <= t.page.top + t.page.bottom)
        Fail(n, "the margins leave no room");
    } else if (name == "variable") {
      const std::string vname = n.attribute("name").value();
      if (vname.empty()) Fail(n, "a variable needs a name");
      t.variables.emplace_back(vname, ExprAttr(n, "value"));
    } else if (name == "dataset") {
      DatasetDef d;
      d.name = n.attribute("name").value();
      d.sql = n.attribute("sql").value();
      // The SQL may be an attribute or the text of an <sql> child; the attribute wins when both
      // are given.
      if (d.sql.empty()) d.sql = n.child_value("sql");
      if (d.name.empty() || d.sql.empty()) Fail(n, "a dataset needs a name and its SQL");
      // Parameters keep their document order.
      for (const pugi::xml_node& p : n.children("param")) {
        Expr e = ExprAttr(p, "value");
        if (e.empty()) Fail(p, "a param needs a value");
        d.params.push_back(std::move(e));
      }
      // Duplicate names are found through SameNameAscii against the datasets already read, so the
      // second declaration is the one reported.
      for (const auto& other : t.datasets)
        if (SameNameAscii(other.name, d.name)) Fail(n, "dataset " + d.name + " is declared twice");
      t.datasets.push_back(std::move(d));
    } else if (name == "dialog") {
      t.dialogs.push_back(ReadDialog(n));
    } else if (name == "title")
      t.title = ReadBand(n, font);
    else if (name == "pageheader")
      t.page_header = ReadBand(n, font);
    else if (name == "pagefooter")
      t.page_footer = ReadBand(n, font);
    else if (name == "summary")
      t.summary = ReadBand(n, font);
    else if (name == "data")
      t.data.push_back(ReadData(n, font));
    else
      Fail(n, "unknown element");
  }
  // Every data band names a declared dataset.
  std::function<void(const DataSection&)> check = [&](const DataSection& s) {
    bool found = false;
    for (const auto& d : t.datasets) found = found || SameNameAscii(d.name, s.dataset);
    if (!found) throw TemplateError("data names the undeclared dataset " + s.dataset);
    // The check recurses into detail sections; std::function lets the lambda call itself.
    for (const auto& c : s.children) check(c);
  };
  for (const auto& s : t.data) check(s);
  return t;
}

}  // namespace

// base_dir is set only after a successful read, and the error gives the XML parser's own
// description and offset.
Result<Template> ParseTemplate(const std::string& xml_text, const std::string& base_dir) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_string(xml_text.c_str());
  if (!parsed)
    return Status::Error(std::string("XML: ") + parsed.description() + " at offset " +
                         std::to_string(parsed.offset));
  try {
    Template t = Read(doc);
    t.base_dir = base_dir;
    return t;
  } catch (const std::exception& e) {
    return Status::Error(e.what());
  }
}

// base_dir is the file's directory: "reports/a.xml" gives "reports", and a bare "a.xml" gives an
// empty string.
Result<Template> LoadTemplate(const std::string& path) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_file(path.c_str());
  if (!parsed)
    return Status::Error(path + ": " + parsed.description() + " at offset " +
                         std::to_string(parsed.offset));
  try {
    Template t = Read(doc);
    t.base_dir = std::filesystem::path(path).parent_path().string();
    return t;
  } catch (const std::exception& e) {
    return Status::Error(path + ": " + e.what());
  }
}

}  // namespace ov::report
