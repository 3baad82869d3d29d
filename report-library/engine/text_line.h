// One line of plain left-to-right text placed from each glyph's cached advance, without a layout.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <string_view>
#include <vector>

#include "report-library/engine/report.h"

namespace ov::report {

// The font a text of `font` is laid out in, its point size in millimetres; freed by the caller.
PangoFontDescription* NewFontDescription(const FontDef& font);

// A line as Pango would lay it out alone, in Pango units from the line's top-left corner.
struct TextLine {
  cairo_scaled_font_t* font = nullptr;  // owned by the context's font cache
  std::vector<PangoGlyph> glyphs;
  std::vector<int> x;      // each glyph's origin
  std::vector<int> bytes;  // each glyph's character in UTF-8 bytes
  PangoRectangle ink{}, logical{};
  int baseline = 0;
};

// Glyphs, advances and pair kerning of the fonts of one Pango context, learnt from Pango's own
// shaping of each character and pair the first time they are seen. Most texts of a report (codes,
// amounts, names) are short Latin lines, and laying each out anew is most of drawing it.
class TextLines {
 public:
  static TextLines& Of(PangoContext* context);
  TextLines() = default;
  ~TextLines();
  TextLines(const TextLines&) = delete;
  TextLines& operator=(const TextLines&) = delete;

  // False where Pango must lay the text out: a character outside the plain Latin ranges or
  // missing from the font, a control character, invalid UTF-8, underline, a pair the font joins
  // or places other than by kerning. Valid until the next call.
  bool Shape(PangoContext* context, std::string_view text, const FontDef& font, TextLine*& line);

 private:
  struct Font;
  Font* FontFor(PangoContext* context, const FontDef& font);

  std::vector<std::pair<std::string, Font*>> fonts_;
  Font* last_ = nullptr;
  FontDef last_def_;
  TextLine line_;
  std::vector<gunichar> chars_;
};

}  // namespace ov::report
