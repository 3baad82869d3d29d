/*
 * Writes a prepared report as one self-contained HTML file that shows and prints like the PDF.
 * Lines and boxes go into one SVG per page, in sheet millimetres. Texts become absolutely placed
 * flex boxes, and pictures and barcodes are drawn by the PDF code into PNGs embedded as data URLs.
 * The whole document is built in memory, then written to a temporary sibling and renamed onto the
 * target.
 */
#include <cairo.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "helper/encoding.h"
#include "report-library/engine/output.h"
#include "report-library/engine/report.h"

namespace ov::report {

namespace {

// Replaces the five characters that could end a tag or a quoted attribute, so the result fits both
// element text and attribute values.
std::string Escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Two decimals plus the unit, for CSS lengths: 12.3 becomes "12.30mm".
std::string Mm(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.2fmm", v);
  return buf;
}

// Three decimals with no unit, for SVG coordinates, whose user unit is the millimetre through the
// viewBox.
std::string Num(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.3f", v);
  return buf;
}

// Only the low 24 bits are written, so 0xFF336699 becomes "#336699"; eight bytes hold '#', six
// digits and the terminator.
std::string Hex(std::uint32_t c) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "#%06x", c & 0xFFFFFF);
  return buf;
}

// Pictures and barcodes become PNG images drawn by the PDF code at 8 pixels per millimetre;
// nothing when the drawing fails.
std::optional<std::string> ItemAsPng(const PreparedItem& item) {
  constexpr double kPxPerMm = 8;
  // Rounded up and at least one pixel: a 25.1 mm wide item gives ceil(200.8) = 201 pixels.
  const int w = std::max(1, static_cast<int>(std::ceil(item.w * kPxPerMm)));
  const int h = std::max(1, static_cast<int>(std::ceil(item.h * kPxPerMm)));
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kPxPerMm, kPxPerMm);
  // A copy moved to the origin, so the item fills the small surface instead of drawing at its page
  // position.
  PreparedItem local = item;
  local.x = 0;
  local.y = 0;
  PangoContext* context = NewTextContext(cr);
  DrawItem(cr, context, local);
  g_object_unref(context);
  // Read before the context is destroyed, since a failed drawing is known only from the context's
  // status.
  const cairo_status_t drawn = cairo_status(cr);
  cairo_destroy(cr);
  if (drawn != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    return std::nullopt;
  }
  std::string png;
  // The callback appends each chunk of PNG bytes to the string passed as the closure.
  cairo_surface_write_to_png_stream(
      surface,
      [](void* closure, const unsigned char* data, unsigned int length) {
        static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
        return CAIRO_STATUS_SUCCESS;
      },
      &png);
  cairo_surface_destroy(surface);
  // Base64, so the bytes can sit inside the img element's data URL.
  return helper::EncodeBase64(png);
}

// Item positions are on the sheet; the HTML places them in the printable area, which the page
// rule's margins put where the PDF has it.
void WriteText(std::ostream& o, const PreparedItem& it, const PageDef& page) {
  // Class "n" turns wrapping off; positions are measured from the printable area, so an item at x
  // = 25 with a 10 mm left margin gets left:15.00mm.
  o << "<div class=\"" << (it.wrap ? "t" : "t n") << "\" style=\"left:" << Mm(it.x - page.left)
    << ";top:" << Mm(it.y - page.top) << ";width:" << Mm(it.w) << ";height:" << Mm(it.h)
    << ";padding:" << Mm(it.padding) << ";font-family:'" << Escape(it.font.family)
    << "';font-size:" << Num(it.font.size) << "pt;color:" << Hex(it.color);
  if (it.font.bold) o << ";font-weight:bold";
  if (it.font.italic) o << ";font-style:italic";
  if (it.font.underline) o << ";text-decoration:underline";
  // A negative fill means no background.
  if (it.fill >= 0) o << ";background:" << Hex(static_cast<std::uint32_t>(it.fill));
  o << ";text-align:"
    << (it.align == HAlign::Center    ? "center"
        : it.align == HAlign::Right   ? "right"
        : it.align == HAlign::Justify ? "justify"
                                      : "left");
  // A browser's font may measure a little wider than Pango's: a text that no longer fits grows
  // from its aligned edge (a right-aligned amount to the left) instead of losing its last digits.
  o << ";align-items:"
    << (it.align == HAlign::Center    ? "center"
        : it.align == HAlign::Right   ? "flex-end"
        : it.align == HAlign::Justify ? "stretch"
                                      : "flex-start");
  // The box is a column flex container, so justify-content sets the vertical alignment and
  // align-items the horizontal one.
  o << ";justify-content:"
    << (it.valign == VAlign::Center   ? "center"
        : it.valign == VAlign::Bottom ? "flex-end"
                                      : "flex-start");
  // Each character of the frame draws one side; any character other than 'l', 'r' or 't' draws the
  // bottom.
  for (char side : it.frame) {
    const char* name = side == 'l'   ? "left"
                       : side == 'r' ? "right"
                       : side == 't' ? "top"
                                     : "bottom";
    // Always black, as the PDF draws the frames of texts in black.
    o << ";border-" << name << ":" << Mm(it.line_width) << " solid #000";
  }
  o << "\"><span>" << Escape(it.text) << "</span></div>\n";
}

}  // namespace

Status ExportHtml(const PreparedReport& report, const std::string& path) {
  // Silences the GLib and Pango log domains while pictures are drawn.
  const QuietLibraryLog quiet;
  std::ostringstream o;
  const PageDef& pg = report.page;
  // The printable area; together with the padding of the .p class it gives back the full sheet,
  // because that box is content-box.
  const double area_w = pg.width - pg.left - pg.right;
  const double area_h = pg.height - pg.top - pg.bottom;
  // Printed, each page is one sheet of the PDF's size with the PDF's margins, a break after
  // every page but the last; on screen the margins are the sheet's padding.
  o << "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Reporte</title><style>\n"
       "@page{size:"
    << Mm(pg.width) << " " << Mm(pg.height) << ";margin:" << Mm(pg.top) << " " << Mm(pg.right)
    << " " << Mm(pg.bottom) << " " << Mm(pg.left)
    << "}\n"
       "body{margin:0;background:#e0e0e0}\n"
       ".p{box-sizing:content-box;background:#fff;margin:0 auto 4mm;width:"
    << Mm(area_w) << ";height:" << Mm(area_h) << ";padding:" << Mm(pg.top) << " " << Mm(pg.right)
    << " " << Mm(pg.bottom) << " " << Mm(pg.left)
    << ";break-after:page;page-break-after:always}\n"
       ".p:last-child{break-after:auto;page-break-after:auto}\n"
       ".c{position:relative;width:100%;height:100%}\n"
       ".c>svg{position:absolute;left:0;top:0;overflow:visible}\n"
       ".t{position:absolute;box-sizing:border-box;display:flex;flex-direction:column;"
       "overflow-x:visible;overflow-y:clip;white-space:pre-wrap;line-height:1.17}\n"
       ".t>span{max-width:100%}\n"
       ".n{white-space:pre}\n"
       ".n>span{max-width:none}\n"
       ".i{position:absolute}\n"
       "@media print{body{background:none}.p{margin:0;padding:0}}\n"
       "</style></head><body>\n";
  // One-based, for the page ids and for the error naming a failed picture.
  int number = 0;
  for (const auto& page : report.pages) {
    o << "<div class=\"p\" id=\"page" << ++number << "\"><div class=\"c\">\n";
    // The viewBox starts at the top left margin, so lines and boxes keep their sheet coordinates
    // while the SVG sits in the printable area.
    o << "<svg width=\"" << Mm(area_w) << "\" height=\"" << Mm(area_h) << "\" viewBox=\""
      << Num(pg.left) << " " << Num(pg.top) << " " << Num(area_w) << " " << Num(area_h) << "\">\n";
    for (const auto& it : page.items) {
      if (it.kind == PreparedItem::Kind::Line) {
        o << "<line x1=\"" << Num(it.x) << "\" y1=\"" << Num(it.y) << "\" x2=\"" << Num(it.x + it.w)
          << "\" y2=\"" << Num(it.y + it.h) << "\" stroke=\"" << Hex(it.color)
          << "\" stroke-width=\"" << Num(it.line_width) << "\"/>\n";
      } else if (it.kind == PreparedItem::Kind::Box) {
        // A box gets a filled rect only when its fill is not negative; its frame is drawn
        // separately.
        if (it.fill >= 0)
          o << "<rect x=\"" << Num(it.x) << "\" y=\"" << Num(it.y) << "\" width=\"" << Num(it.w)
            << "\" height=\"" << Num(it.h) << "\" fill=\""
            << Hex(static_cast<std::uint32_t>(it.fill)) << "\"/>\n";
        for (char side : it.frame) {
          // Defaults to the top side; 'l' and 'r' make a vertical line and 'b' moves the line to
          // the bottom edge, and any other character keeps the top.
          double x1 = it.x, y1 = it.y, x2 = it.x + it.w, y2 = it.y;
          if (side == 'l') x2 = it.x, y2 = it.y + it.h;
          if (side == 'r') x1 = x2 = it.x + it.w, y2 = it.y + it.h;
          if (side == 'b') y1 = y2 = it.y + it.h;
          o << "<line x1=\"" << Num(x1) << "\" y1=\"" << Num(y1) << "\" x2=\"" << Num(x2)
            << "\" y2=\"" << Num(y2) << "\" stroke=\"" << Hex(it.color) << "\" stroke-width=\""
            << Num(it.line_width) << "\"/>\n";
        }
      }
    }
    o << "</svg>\n";
    // A second pass after the SVG, so texts and pictures come later in the document and paint over
    // lines and boxes.
    for (const auto& it : page.items) {
      if (it.kind == PreparedItem::Kind::Text) {
        WriteText(o, it, pg);
      } else if (it.kind == PreparedItem::Kind::Image || it.kind == PreparedItem::Kind::Bars ||
                 it.kind == PreparedItem::Kind::Matrix) {
        const std::optional<std::string> png = ItemAsPng(it);
        // One failed picture fails the whole export before anything is written.
        if (!png)
          return Status::Error(path + ": a picture of page " + std::to_string(number) +
                               " could not be drawn");
        o << "<img class=\"i\" style=\"left:" << Mm(it.x - pg.left) << ";top:" << Mm(it.y - pg.top)
          << ";width:" << Mm(it.w) << ";height:" << Mm(it.h) << "\" alt=\"" << Escape(it.caption)
          << "\" src=\"data:image/png;base64," << *png << "\">\n";
      }
    }
    o << "</div></div>\n";
  }
  o << "</body></html>\n";

  // Writing to a sibling and renaming it means a failed write leaves the target untouched.
  const std::string tmp = TempSibling(path);
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    if (!f) return Status::Error(path + ": cannot be written");
    const std::string text = o.str();
    f.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Checked after close, so an error while flushing the last bytes also counts as a failure.
    f.close();
    if (!f) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return Status::Error(path + ": write failed");
    }
  }
  return CommitTemp(tmp, path);
}

}  // namespace ov::report
