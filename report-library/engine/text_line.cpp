/*
 * Lays out one line of text from cached glyphs and kerning instead of a full Pango layout, for
 * text whose characters need nothing beyond pairwise kerning. TextLines hangs off a PangoContext
 * and keeps one Font per family, size, bold and italic. Each Font shapes a character, or a pair of
 * them, once with Pango and caches the glyph or kerning found. Shape decodes the text, requires
 * every glyph and pair to be usable, and fills a reused TextLine with glyph ids, x positions, and
 * logical and ink extents. When any condition fails it returns false and leaves out untouched.
 */
#include "report-library/engine/text_line.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>

#include "report-library/engine/valid_text.h"

namespace ov::report {

namespace {

// The conversion from points to millimetres, with 72 points to the inch.
constexpr double kPointsPerMm = 72.0 / 25.4;

// Characters no script shaping, mark or direction change applies to.
bool Plain(gunichar c) {
  // Printable ASCII, U+00A0 to U+024F without the soft hyphen U+00AD, the range U+2010 to U+2027
  // and the euro sign.
  return (c >= 0x20 && c <= 0x7E) || (c >= 0xA0 && c <= 0x24F && c != 0xAD) ||
         (c >= 0x2010 && c <= 0x2027) || c == 0x20AC;
}

// UTF-8 to code points; false at invalid bytes or a character outside Plain.
bool Decode(std::string_view text, std::vector<gunichar>& out, std::vector<int>& bytes) {
  // bytes holds each character's length in UTF-8, so a position among the code points can be
  // turned back into a byte offset.
  out.clear();
  bytes.clear();
  const char* p = text.data();
  const char* end = p + text.size();
  while (p < end) {
    const gunichar c = g_utf8_get_char_validated(p, end - p);
    // -1 marks invalid bytes and -2 an incomplete sequence at the end.
    if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) || !Plain(c)) return false;
    const char* next = g_utf8_next_char(p);
    out.push_back(c);
    bytes.push_back(static_cast<int>(next - p));
    p = next;
  }
  return true;
}

struct FontUnref {
  void operator()(PangoFont* f) const { g_object_unref(f); }
};

}  // namespace

// The size is made absolute in millimetres: 9 pt divided by about 2.835 gives 3.175, times
// PANGO_SCALE. The caller owns the returned description and frees it.
PangoFontDescription* NewFontDescription(const FontDef& font) {
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, ValidUtf8(font.family).c_str());
  pango_font_description_set_absolute_size(desc, font.size / kPointsPerMm * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  return desc;
}

struct TextLines::Font {
  struct Glyph {
    // Unseen glyphs are shaped on first use; the result is then fixed as Usable or Unusable for
    // the font's life.
    enum State : std::uint8_t { Unseen, Usable, Unusable } state = Unseen;
    PangoGlyph id = 0;
    int width = 0;
    PangoRectangle ink{};
  };
  // INT_MIN cannot be a real kerning value, so it marks a pair that must not take the direct path.
  static constexpr int kNotByKerning = INT_MIN;

  std::unique_ptr<PangoFont, FontUnref> font;
  cairo_scaled_font_t* scaled = nullptr;
  PangoAnalysis analysis{};
  int height = 0, baseline = 0;
  // Code points below 0x250 are looked up in this array, and every other one in the map.
  Glyph latin[0x250];
  std::unordered_map<gunichar, Glyph> other;
  std::unordered_map<std::uint64_t, int> kerning;
  PangoGlyphString* shaped = pango_glyph_string_new();

  ~Font() { pango_glyph_string_free(shaped); }

  void ShapeText(const char* utf8, int len) {
    pango_shape_with_flags(utf8, len, utf8, len, &analysis, shaped, PANGO_SHAPE_NONE);
  }

  const Glyph& Of(gunichar c) {
    // The state is set to Unusable before any check, so each early return caches the refusal.
    Glyph& g = c < 0x250 ? latin[c] : other[c];
    if (g.state != Glyph::Unseen) return g;
    g.state = Glyph::Unusable;
    // A character the font lacks is drawn from another font: Pango's to choose.
    if (!pango_font_has_char(font.get(), c)) return g;
    char utf8[6];
    ShapeText(utf8, g_unichar_to_utf8(c, utf8));
    // More than one glyph, or any offset, means the character is not drawn as a single glyph
    // advanced by its width.
    if (shaped->num_glyphs != 1) return g;
    const PangoGlyphInfo& info = shaped->glyphs[0];
    if (info.glyph & PANGO_GLYPH_UNKNOWN_FLAG || info.glyph == PANGO_GLYPH_EMPTY ||
        info.geometry.x_offset != 0 || info.geometry.y_offset != 0)
      return g;
    g.id = info.glyph;
    g.width = info.geometry.width;
    pango_font_get_glyph_extents(font.get(), g.id, &g.ink, nullptr);
    g.state = Glyph::Usable;
    return g;
  }

  // What the pair's kerning adds to the first one's advance, or kNotByKerning where the font
  // joins, substitutes or moves the pair's glyphs.
  int Kerning(gunichar a, const Glyph& ga, gunichar b, const Glyph& gb) {
    // a fills the high 32 bits and b the low ones, so the pair (a, b) has a different key from (b,
    // a).
    const std::uint64_t key = static_cast<std::uint64_t>(a) << 32 | b;
    const auto it = kerning.find(key);
    if (it != kerning.end()) return it->second;
    char utf8[12];
    int len = g_unichar_to_utf8(a, utf8);
    len += g_unichar_to_utf8(b, utf8 + len);
    ShapeText(utf8, len);
    int kern = kNotByKerning;
    if (shaped->num_glyphs == 2 && shaped->glyphs[0].glyph == ga.id &&
        shaped->glyphs[1].glyph == gb.id && shaped->glyphs[1].geometry.width == gb.width &&
        shaped->glyphs[0].geometry.x_offset == 0 && shaped->glyphs[0].geometry.y_offset == 0 &&
        shaped->glyphs[1].geometry.x_offset == 0 && shaped->glyphs[1].geometry.y_offset == 0)
      kern = shaped->glyphs[0].geometry.width - ga.width;
    return kerning.emplace(key, kern).first->second;
  }
};

// One TextLines per context, stored as its object data and deleted when the context is destroyed,
// so its caches live exactly as long as the context.
TextLines& TextLines::Of(PangoContext* context) {
  static constexpr const char* kKey = "ov-report-text-lines";
  auto* lines = static_cast<TextLines*>(g_object_get_data(G_OBJECT(context), kKey));
  if (!lines) {
    lines = new TextLines;
    g_object_set_data_full(G_OBJECT(context), kKey, lines,
                           [](gpointer p) { delete static_cast<TextLines*>(p); });
  }
  return *lines;
}

TextLines::~TextLines() {
  for (auto& [key, font] : fonts_) delete font;
}

TextLines::Font* TextLines::FontFor(PangoContext* context, const FontDef& def) {
  // Consecutive requests for the same font skip the key search; underline is not compared because
  // Shape refuses underlined text.
  if (last_ && def.family == last_def_.family && def.size == last_def_.size &&
      def.bold == last_def_.bold && def.italic == last_def_.italic)
    return last_;
  // The key joins the family, a NUL separator, the raw bytes of the size and a bold/italic bit
  // pair.
  std::string key = def.family;
  key += '\0';
  key.append(reinterpret_cast<const char*>(&def.size), sizeof def.size);
  key += static_cast<char>(def.bold | def.italic << 1);
  Font* found = nullptr;
  for (auto& [k, f] : fonts_)
    if (k == key) found = f;
  if (!found) {
    auto font = std::make_unique<Font>();
    PangoFontDescription* desc = NewFontDescription(def);
    font->font.reset(pango_context_load_font(context, desc));
    // The line's height and baseline, as a layout of the font gives them.
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    // A layout of "x" supplies the line height and baseline, so lines from this path match Pango's
    // own layouts in height.
    pango_layout_set_text(layout, "x", 1);
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    font->height = logical.height;
    font->baseline = pango_layout_get_baseline(layout);
    g_object_unref(layout);
    // Only a cairo font has a scaled font to draw with; otherwise scaled stays null and Shape
    // refuses this font.
    if (font->font && PANGO_IS_CAIRO_FONT(font->font.get())) {
      font->scaled = pango_cairo_font_get_scaled_font(PANGO_CAIRO_FONT(font->font.get()));
      font->analysis.font = font->font.get();
      font->analysis.level = 0;
      font->analysis.gravity = PANGO_GRAVITY_SOUTH;
      font->analysis.script = G_UNICODE_SCRIPT_LATIN;
      font->analysis.language = pango_context_get_language(context);
    }
    found = font.get();
    fonts_.emplace_back(std::move(key), font.release());
  }
  last_ = found;
  last_def_ = def;
  return found;
}

bool TextLines::Shape(PangoContext* context, std::string_view text, const FontDef& def,
                      TextLine*& out) {
  // Refusal comes before FontFor, so unsuitable text never creates a font.
  if (def.underline || text.empty() || !Decode(text, chars_, line_.bytes)) return false;
  Font* font = FontFor(context, def);
  if (!font->scaled) return false;
  TextLine& line = line_;
  line.font = font->scaled;
  line.glyphs.clear();
  line.x.clear();
  int x = 0;
  bool inked = false;
  int ink_x0 = 0, ink_y0 = 0, ink_x1 = 0, ink_y1 = 0;
  // The next glyph is looked up one step ahead, so its usability and the pair's kerning are
  // checked before the current advance is known.
  const Font::Glyph* next = &font->Of(chars_[0]);
  for (std::size_t i = 0; i < chars_.size(); ++i) {
    const Font::Glyph& g = *next;
    if (g.state != Font::Glyph::Usable) return false;
    int advance = g.width;
    if (i + 1 < chars_.size()) {
      next = &font->Of(chars_[i + 1]);
      if (next->state != Font::Glyph::Usable) return false;
      const int kern = font->Kerning(chars_[i], g, chars_[i + 1], *next);
      if (kern == Font::kNotByKerning) return false;
      advance += kern;
    }
    if (g.ink.width > 0 && g.ink.height > 0) {
      // Each glyph's ink box is moved to its pen position and merged into one box whose y is
      // relative to the baseline.
      const int x0 = x + g.ink.x, y0 = g.ink.y;
      const int x1 = x0 + g.ink.width, y1 = y0 + g.ink.height;
      if (!inked) {
        ink_x0 = x0, ink_y0 = y0, ink_x1 = x1, ink_y1 = y1;
        inked = true;
      } else {
        ink_x0 = std::min(ink_x0, x0), ink_y0 = std::min(ink_y0, y0);
        ink_x1 = std::max(ink_x1, x1), ink_y1 = std::max(ink_y1, y1);
      }
    }
    line.glyphs.push_back(g.id);
    line.x.push_back(x);
    x += advance;
  }
  line.baseline = font->baseline;
  // The logical width is the final pen position after every advance and kerning.
  line.logical = {0, 0, x, font->height};
  line.ink = inked
                 ? PangoRectangle{ink_x0, font->baseline + ink_y0, ink_x1 - ink_x0, ink_y1 - ink_y0}
                 : PangoRectangle{0, 0, 0, 0};
  // out points into the reused line_ member, so the next Shape on this context overwrites it.
  out = &line;
  return true;
}

}  // namespace ov::report
