#include <cairo-pdf.h>
#include <cairo.h>
#include <pango/pangocairo.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "helper/heap.h"
#include "report-library/engine/output.h"
#include "report-library/engine/report.h"
#include "report-library/engine/text_line.h"
#include "report-library/engine/valid_text.h"

namespace ov::report {

namespace {

constexpr double kPointsPerMm = 72.0 / 25.4;

struct LayoutDeleter {
  void operator()(PangoLayout* l) const { g_object_unref(l); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

}  // namespace

// A Pango context for a cairo context whose user units are millimetres, shared by every text
// drawn on it: making one per text costs more than the text itself.
PangoContext* NewTextContext(cairo_t* cr) {
  PangoContext* context = pango_cairo_create_context(cr);
  cairo_font_options_t* opts = cairo_font_options_create();
  cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
  pango_cairo_context_set_font_options(context, opts);
  cairo_font_options_destroy(opts);
  // Rounding glyph positions to whole millimetres would spread the letters.
  pango_context_set_round_glyph_positions(context, FALSE);
  return context;
}

namespace {

// A layout of a font, width, wrapping and alignment, without its text yet; fonts get their point
// size converted to millimetres.
LayoutPtr MakeLayout(PangoContext* context, const FontDef& font, double width_mm, bool wrap,
                     HAlign align) {
  LayoutPtr layout(pango_layout_new(context));
  PangoFontDescription* desc = NewFontDescription(font);
  pango_layout_set_font_description(layout.get(), desc);
  pango_font_description_free(desc);
  if (font.underline) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout.get(), attrs);
    pango_attr_list_unref(attrs);
  }
  if (wrap && width_mm > 0) {
    pango_layout_set_width(layout.get(), static_cast<int>(width_mm * PANGO_SCALE));
    pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout.get(), align == HAlign::Center  ? PANGO_ALIGN_CENTER
                                             : align == HAlign::Right ? PANGO_ALIGN_RIGHT
                                                                      : PANGO_ALIGN_LEFT);
    pango_layout_set_justify(layout.get(), align == HAlign::Justify);
  }
  return layout;
}

void SetText(PangoLayout* layout, const std::string& text) {
  // Pango would warn on standard error, and cairo stop drawing, at bytes that are not UTF-8.
  const std::string valid = ValidUtf8(text);
  pango_layout_set_text(layout, valid.c_str(), static_cast<int>(valid.size()));
}

LayoutPtr MakeLayout(PangoContext* context, const std::string& text, const FontDef& font,
                     double width_mm, bool wrap, HAlign align) {
  LayoutPtr layout = MakeLayout(context, font, width_mm, wrap, align);
  SetText(layout.get(), text);
  return layout;
}

// Shaped layouts of one Pango context, by everything that shapes them. A listing repeats many
// of its texts (codes, quantities, headings), and shaping is the larger part of drawing a text.
// Only a text seen before is kept: keeping every unique one costs more memory than shaping it.
// A text seen once is laid out in a layout kept for its font, width and alignment.
class LayoutCache {
 public:
  static constexpr const char* kKey = "ov-report-layouts";

  static LayoutCache& Of(PangoContext* context) {
    auto* cache = static_cast<LayoutCache*>(g_object_get_data(G_OBJECT(context), kKey));
    if (!cache) {
      cache = new LayoutCache;
      g_object_set_data_full(G_OBJECT(context), kKey, cache,
                             [](gpointer p) { delete static_cast<LayoutCache*>(p); });
    }
    return *cache;
  }

  // Valid until the next call.
  PangoLayout* Get(PangoContext* context, const std::string& text, const FontDef& font,
                   double width_mm, bool wrap, HAlign align) {
    // The key holds the numbers' bytes: formatting them costs more than a lookup. What shapes
    // the text comes first, so the key's start names the unkept layout to reuse.
    const double numbers[2] = {font.size, width_mm};
    key_.assign(font.family);
    key_ += '\0';
    key_.append(reinterpret_cast<const char*>(numbers), sizeof numbers);
    key_ += static_cast<char>(font.bold | font.italic << 1 | font.underline << 2 | wrap << 3 |
                              static_cast<int>(align) << 4);
    const std::size_t shape_size = key_.size();
    key_ += text;
    const auto it = layouts_.find(key_);
    if (it != layouts_.end()) return it->second.get();
    const auto hash = static_cast<std::uint32_t>(std::hash<std::string>{}(key_));
    std::uint32_t& seen = seen_[hash % kSeenSlots];
    if (seen != hash) {
      seen = hash;
      const std::string_view shape(key_.data(), shape_size);
      auto unkept = unkept_.find(shape);
      if (unkept == unkept_.end())
        unkept = unkept_.emplace(shape, MakeLayout(context, font, width_mm, wrap, align)).first;
      SetText(unkept->second.get(), text);
      return unkept->second.get();
    }
    // Bounded: a long report must not keep all of its texts.
    if (layouts_.size() >= kMaxLayouts) layouts_.clear();
    return layouts_.emplace(key_, MakeLayout(context, text, font, width_mm, wrap, align))
        .first->second.get();
  }

 private:
  static constexpr std::size_t kMaxLayouts = 1024;
  // Texts seen once, by hash; a slot another text takes over forgets the one before.
  // Small, as a cache is made for every output and every preparation.
  static constexpr std::size_t kSeenSlots = 8192;
  std::unordered_map<std::string, LayoutPtr> layouts_;
  std::vector<std::uint32_t> seen_ = std::vector<std::uint32_t>(kSeenSlots);
  std::map<std::string, LayoutPtr, std::less<>> unkept_;
  std::string key_;
};

void SetColour(cairo_t* cr, std::uint32_t c) {
  cairo_set_source_rgb(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                       (c & 0xFF) / 255.0);
}

void DrawFrame(cairo_t* cr, const PreparedItem& it) {
  if (it.fill >= 0) {
    SetColour(cr, static_cast<std::uint32_t>(it.fill));
    cairo_rectangle(cr, it.x, it.y, it.w, it.h);
    cairo_fill(cr);
  }
  if (it.frame.empty()) return;
  SetColour(cr, it.kind == PreparedItem::Kind::Text ? 0 : it.color);
  cairo_set_line_width(cr, it.line_width);
  for (char side : it.frame) {
    switch (side) {
      case 'l':
        cairo_move_to(cr, it.x, it.y);
        cairo_line_to(cr, it.x, it.y + it.h);
        break;
      case 'r':
        cairo_move_to(cr, it.x + it.w, it.y);
        cairo_line_to(cr, it.x + it.w, it.y + it.h);
        break;
      case 't':
        cairo_move_to(cr, it.x, it.y);
        cairo_line_to(cr, it.x + it.w, it.y);
        break;
      case 'b':
        cairo_move_to(cr, it.x, it.y + it.h);
        cairo_line_to(cr, it.x + it.w, it.y + it.h);
        break;
    }
  }
  cairo_stroke(cr);
}

// A text Pango would lay out on one line, placed as Pango places it: by the font's advances and
// kerning, and inside a wrapping width by the alignment. Null where a layout is needed.
const TextLine* OneLine(PangoContext* context, const std::string& text, const FontDef& font,
                        double width_mm, bool wrap, HAlign align, int& line_x) {
  TextLine* line = nullptr;
  line_x = 0;
  if (!TextLines::Of(context).Shape(context, text, font, line)) return nullptr;
  if (!wrap || width_mm <= 0) return line;
  const int width = static_cast<int>(width_mm * PANGO_SCALE);
  const int line_width = line->logical.width;
  if (line_width > width) return nullptr;
  if (align == HAlign::Right) {
    line_x = width - line_width;
  } else if (align == HAlign::Center) {
    line_x = (width - line_width) / 2;
    if (((width | line_width) & (PANGO_SCALE - 1)) == 0) line_x = PANGO_UNITS_ROUND(line_x);
  }
  return line;
}

// Consecutive one-line texts of one font and colour, drawn in one call: cairo's PDF writer
// analyses, records and replays each call on its own, and unites every call's extents.
class GlyphRun {
 public:
  void Add(cairo_t* cr, const TextLine& line, const std::string& text, double x, double y,
           std::uint32_t colour) {
    if (!glyphs_.empty() && (line.font != font_ || colour != colour_)) Flush(cr);
    font_ = line.font;
    colour_ = colour;
    const double base = y + static_cast<double>(line.baseline) / PANGO_SCALE;
    for (std::size_t i = 0; i < line.glyphs.size(); ++i) {
      glyphs_.push_back({line.glyphs[i], x + static_cast<double>(line.x[i]) / PANGO_SCALE, base});
      clusters_.push_back({line.bytes[i], 1});
    }
    utf8_ += text;
  }

  // Before anything else is drawn, so that what comes later still paints over it.
  void Flush(cairo_t* cr) {
    if (glyphs_.empty()) return;
    SetColour(cr, colour_);
    cairo_set_scaled_font(cr, font_);
    cairo_show_text_glyphs(cr, utf8_.data(), static_cast<int>(utf8_.size()), glyphs_.data(),
                           static_cast<int>(glyphs_.size()), clusters_.data(),
                           static_cast<int>(clusters_.size()),
                           static_cast<cairo_text_cluster_flags_t>(0));
    glyphs_.clear();
    clusters_.clear();
    utf8_.clear();
  }

 private:
  cairo_scaled_font_t* font_ = nullptr;
  std::uint32_t colour_ = 0;
  std::vector<cairo_glyph_t> glyphs_;
  std::vector<cairo_text_cluster_t> clusters_;
  std::string utf8_;
};

void DrawText(cairo_t* cr, PangoContext* context, const std::string& text, const FontDef& font,
              double x, double y, double w, double h, double pad, HAlign align, VAlign valign,
              bool wrap, std::uint32_t colour, GlyphRun& run) {
  if (text.empty()) return;
  const double inner_w = w - 2 * pad;
  PangoRectangle ink, logical;
  int line_x = 0;
  PangoLayout* layout = nullptr;
  const TextLine* line = OneLine(context, text, font, inner_w, wrap, align, line_x);
  if (line) {
    ink = line->ink;
    ink.x += line_x;
    logical = line->logical;
  } else {
    layout = LayoutCache::Of(context).Get(context, text, font, inner_w, wrap, align);
    pango_layout_get_extents(layout, &ink, &logical);
  }
  const double tw = static_cast<double>(logical.width) / PANGO_SCALE;
  const double th = static_cast<double>(logical.height) / PANGO_SCALE;
  double dx = x + pad, dy = y + pad;
  if (!wrap) {
    if (align == HAlign::Center)
      dx = x + (w - tw) / 2;
    else if (align == HAlign::Right)
      dx = x + w - pad - tw;
  }
  if (valign == VAlign::Center)
    dy = y + (h - th) / 2;
  else if (valign == VAlign::Bottom)
    dy = y + h - pad - th;
  // A text stays inside its box; the clip is set only for one whose ink would leave it, as a
  // clip per text is most of the cost of writing a page of a listing.
  const double ink_x = dx + static_cast<double>(ink.x) / PANGO_SCALE;
  const double ink_y = dy + static_cast<double>(ink.y) / PANGO_SCALE;
  const bool clip = ink_x < x || ink_y < y ||
                    ink_x + static_cast<double>(ink.width) / PANGO_SCALE > x + w ||
                    ink_y + static_cast<double>(ink.height) / PANGO_SCALE > y + h;
  if (line && !clip) {
    run.Add(cr, *line, text, dx + static_cast<double>(line_x) / PANGO_SCALE, dy, colour);
    return;
  }
  run.Flush(cr);
  if (clip) {
    cairo_save(cr);
    cairo_rectangle(cr, x, y, w, h);
    cairo_clip(cr);
  }
  SetColour(cr, colour);
  if (line) {
    GlyphRun alone;
    alone.Add(cr, *line, text, dx + static_cast<double>(line_x) / PANGO_SCALE, dy, colour);
    alone.Flush(cr);
    if (clip) cairo_restore(cr);
    return;
  }
  cairo_move_to(cr, dx, dy);
  pango_cairo_show_layout(cr, layout);
  cairo_new_path(cr);
  if (clip) cairo_restore(cr);
}

void DrawItem(cairo_t* cr, PangoContext* context, const PreparedItem& it, GlyphRun& run) {
  if (it.kind != PreparedItem::Kind::Text || it.fill >= 0 || !it.frame.empty()) run.Flush(cr);
  switch (it.kind) {
    case PreparedItem::Kind::Text:
      DrawFrame(cr, it);
      DrawText(cr, context, it.text, it.font, it.x, it.y, it.w, it.h, it.padding, it.align,
               it.valign, it.wrap, it.color, run);
      break;
    case PreparedItem::Kind::Line:
      SetColour(cr, it.color);
      cairo_set_line_width(cr, it.line_width);
      cairo_move_to(cr, it.x, it.y);
      cairo_line_to(cr, it.x + it.w, it.y + it.h);
      cairo_stroke(cr);
      break;
    case PreparedItem::Kind::Box:
      DrawFrame(cr, it);
      break;
    case PreparedItem::Kind::Image: {
      const Image& img = *it.image;
      const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, img.width);
      if (stride != img.width * 4) break;
      cairo_surface_t* surface = cairo_image_surface_create_for_data(
          reinterpret_cast<unsigned char*>(const_cast<std::uint32_t*>(img.argb.data())),
          CAIRO_FORMAT_ARGB32, img.width, img.height, stride);
      // Fitted into the box, keeping its proportions, centred.
      const double scale = std::min(it.w / img.width, it.h / img.height);
      cairo_save(cr);
      cairo_translate(cr, it.x + (it.w - img.width * scale) / 2,
                      it.y + (it.h - img.height * scale) / 2);
      cairo_scale(cr, scale, scale);
      cairo_set_source_surface(cr, surface, 0, 0);
      cairo_paint(cr);
      cairo_restore(cr);
      cairo_surface_destroy(surface);
      DrawFrame(cr, it);
      break;
    }
    case PreparedItem::Kind::Bars: {
      constexpr int kQuiet = 10;
      int total = 2 * kQuiet;
      for (std::uint8_t m : it.modules) total += m;
      const double module = it.w / total;
      const double text_h = it.caption.empty() ? 0 : it.font.size / kPointsPerMm * 1.4;
      const double bar_h = std::max(0.0, it.h - text_h);
      cairo_set_source_rgb(cr, 0, 0, 0);
      double x = it.x + kQuiet * module;
      for (std::size_t i = 0; i < it.modules.size(); ++i) {
        const double wdt = it.modules[i] * module;
        if (i % 2 == 0) cairo_rectangle(cr, x, it.y, wdt, bar_h);
        x += wdt;
      }
      cairo_fill(cr);
      if (!it.caption.empty()) {
        FontDef f;
        f.size = it.font.size;
        DrawText(cr, context, it.caption, f, it.x, it.y + bar_h, it.w, text_h, 0, HAlign::Center,
                 VAlign::Top, false, 0, run);
        run.Flush(cr);
      }
      break;
    }
    case PreparedItem::Kind::Matrix: {
      constexpr int kQuiet = 2;
      const int n = it.matrix_size + 2 * kQuiet;
      const double side = std::min(it.w, it.h);
      const double module = side / n;
      cairo_set_source_rgb(cr, 1, 1, 1);
      cairo_rectangle(cr, it.x, it.y, side, side);
      cairo_fill(cr);
      cairo_set_source_rgb(cr, 0, 0, 0);
      for (int r = 0; r < it.matrix_size; ++r)
        for (int c = 0; c < it.matrix_size; ++c)
          if (it.modules[static_cast<std::size_t>(r) * it.matrix_size + c])
            cairo_rectangle(cr, it.x + (c + kQuiet) * module, it.y + (r + kQuiet) * module, module,
                            module);
      cairo_fill(cr);
      break;
    }
  }
}

}  // namespace

void DrawItem(cairo_t* cr, PangoContext* context, const PreparedItem& item) {
  GlyphRun run;
  DrawItem(cr, context, item, run);
  run.Flush(cr);
}

void DrawItems(cairo_t* cr, PangoContext* context, const std::vector<PreparedItem>& items) {
  GlyphRun run;
  for (const auto& it : items) DrawItem(cr, context, it, run);
  run.Flush(cr);
}

namespace {

// Laid out as the PDF lays it out: the same units, hinting and font options.
PangoContext* MeasuringContext() {
  static PangoContext* const context = [] {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 1, 1);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, kPointsPerMm, kPointsPerMm);
    PangoContext* c = NewTextContext(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    return c;
  }();
  return context;
}

}  // namespace

double MeasureTextHeight(const std::string& text, const FontDef& font, double width_mm, bool wrap) {
  PangoContext* context = MeasuringContext();
  int line_x = 0;
  if (const TextLine* line = OneLine(context, text, font, width_mm, wrap, HAlign::Left, line_x))
    return static_cast<double>(line->logical.height) / PANGO_SCALE;
  PangoLayout* layout =
      LayoutCache::Of(context).Get(context, text, font, width_mm, wrap, HAlign::Left);
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  return static_cast<double>(logical.height) / PANGO_SCALE;
}

void ForgetMeasuredTexts() {
  g_object_set_data(G_OBJECT(MeasuringContext()), LayoutCache::kKey, nullptr);
}

std::size_t FittingTextLength(const std::string& text, const FontDef& font, double width_mm,
                              bool wrap, double height_mm) {
  LayoutPtr layout = MakeLayout(MeasuringContext(), text, font, width_mm, wrap, HAlign::Left);
  PangoLayoutIter* iter = pango_layout_get_iter(layout.get());
  std::size_t fit = 0;
  bool all = true;
  do {
    int top = 0, bottom = 0;
    pango_layout_iter_get_line_yrange(iter, &top, &bottom);
    if (static_cast<double>(bottom) / PANGO_SCALE > height_mm + 1e-6) {
      all = false;
      break;
    }
    const PangoLayoutLine* line = pango_layout_iter_get_line_readonly(iter);
    fit = static_cast<std::size_t>(line->start_index + line->length);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return all ? text.size() : std::min(fit, text.size());
}

namespace {

// GLib's default handler writes to standard error; the library writes nothing there.
void DiscardLogMessage(const gchar*, GLogLevelFlags, const gchar*, gpointer) {}

constexpr const char* kQuietDomains[] = {"Pango", "GLib", "GLib-GObject", "HarfBuzz"};

}  // namespace

QuietLibraryLog::QuietLibraryLog() {
  const auto levels =
      static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);
  for (std::size_t i = 0; i < std::size(kQuietDomains); ++i)
    handlers_[i] = g_log_set_handler(kQuietDomains[i], levels, DiscardLogMessage, nullptr);
}

QuietLibraryLog::~QuietLibraryLog() {
  for (std::size_t i = 0; i < std::size(kQuietDomains); ++i)
    g_log_remove_handler(kQuietDomains[i], handlers_[i]);
}

std::string TempSibling(const std::string& path) {
  std::random_device rd;
  const std::filesystem::path p(path);
  return (p.parent_path() / ("." + p.filename().string() + "." + std::to_string(getpid()) + "." +
                             std::to_string(rd()) + ".tmp"))
      .string();
}

Status CommitTemp(const std::string& tmp, const std::string& path) {
  std::error_code ec;
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return Status::Error(path + ": " + ec.message());
  }
  return {};
}

Status WritePdfFile(const PreparedReport& report, const std::string& file) {
  const QuietLibraryLog quiet;
  // Each page's compressed stream (about a quarter of a megabyte) is freed when the page ends.
  helper::KeepFreedHeap();
  cairo_surface_t* surface = cairo_pdf_surface_create(
      file.c_str(), report.page.width * kPointsPerMm, report.page.height * kPointsPerMm);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    const std::string why = cairo_status_to_string(cairo_surface_status(surface));
    cairo_surface_destroy(surface);
    return Status::Error(file + ": " + why);
  }
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "OVReporte");
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, kPointsPerMm, kPointsPerMm);
  PangoContext* context = NewTextContext(cr);
  const PageDef& pd = report.page;
  std::string failure;
  int number = 0;
  for (const auto& page : report.pages) {
    ++number;
    // Nothing reaches the margins, whatever a band holds.
    cairo_save(cr);
    cairo_rectangle(cr, pd.left, pd.top, pd.width - pd.left - pd.right,
                    pd.height - pd.top - pd.bottom);
    cairo_clip(cr);
    DrawItems(cr, context, page.items);
    cairo_restore(cr);
    cairo_show_page(cr);
    // A context in its error state draws nothing more: the rest of the file would be blank.
    if (const cairo_status_t st = cairo_status(cr); st != CAIRO_STATUS_SUCCESS) {
      failure = "page " + std::to_string(number) + ": " + cairo_status_to_string(st);
      break;
    }
  }
  g_object_unref(context);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  if (!failure.empty()) return Status::Error(file + ": " + failure);
  if (status != CAIRO_STATUS_SUCCESS)
    return Status::Error(file + ": " + cairo_status_to_string(status));
  return {};
}

Status ExportPdf(const PreparedReport& report, const std::string& path) {
  const std::string tmp = TempSibling(path);
  if (Status s = WritePdfFile(report, tmp); !s) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    return s;
  }
  return CommitTemp(tmp, path);
}

}  // namespace ov::report
