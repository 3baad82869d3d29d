/*
 * Checks the conversions between UTF-8, UTF-16, UTF-32 and named legacy character sets. Valid text
 * must round-trip exactly, and each invalid UTF-8 byte or lone UTF-16 surrogate becomes one
 * U+FFFD. The BadUtf8::kKept mode instead carries bad bytes through UTF-32 and back unchanged.
 */
#include "helper/iconv_text.h"

#include <gtest/gtest.h>

namespace ov::helper {
namespace {

TEST(Utf16, RoundTripsEveryPlane) {
  const std::string text = "año €  \xF0\x9F\x98\x80 fin";  // 1, 2, 3 and 4-byte characters
  const std::u16string wide = Utf8ToUtf16(text);
  EXPECT_EQ(wide, u"año €  \U0001F600 fin");
  EXPECT_EQ(Utf16ToUtf8(wide), text);
  EXPECT_EQ(Utf8ToUtf16(""), u"");
}

// Replacement counts bytes, not sequences: the cut lead "\xE2\x82" before "x" gives two U+FFFD.
// The overlong, surrogate and out-of-range forms also give one per byte.
TEST(Utf16, EveryBadByteBecomesOneReplacement) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } cases[] = {
      {"a\xFF"
       "b",
       u"a\uFFFDb"},
      {"\xC3", u"\uFFFD"},  // cut at the end
      {"\xE2\x82"
       "x",
       u"\uFFFD\uFFFDx"},                                 // cut in the middle
      {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // a surrogate written as UTF-8
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
  };
  for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16(c.utf8), c.utf16) << c.utf8;
}

TEST(Utf16, LoneSurrogatesBecomeReplacements) {
  const char16_t lone_high[] = {u'a', 0xD83D, u'b', 0};
  const char16_t lone_low[] = {0xDE00, u'c', 0};
  const char16_t cut[] = {u'd', 0xD83D, 0};
  EXPECT_EQ(Utf16ToUtf8(lone_high),
            "a\xEF\xBF\xBD"
            "b");
  EXPECT_EQ(Utf16ToUtf8(lone_low),
            "\xEF\xBF\xBD"
            "c");
  EXPECT_EQ(Utf16ToUtf8(cut), "d\xEF\xBF\xBD");
}

TEST(Utf32, KeptBadBytesComeBackUnchanged) {
  const std::string text = "ñ\xFF\xC3 \xF0\x9F\x98\x80";
  const std::u32string kept = Utf8ToUtf32(text, BadUtf8::kKept);
  // In kKept mode a bad byte b is held as 0xDC00 plus b, so 0xFF becomes 0xDCFF, and Utf32ToUtf8
  // writes it back as the raw byte.
  EXPECT_EQ(kept, (std::u32string{U'ñ', 0xDCFF, 0xDCC3, U' ', U'\U0001F600'}));
  EXPECT_EQ(Utf32ToUtf8(kept), text);
  EXPECT_EQ(Utf8ToUtf32(text), (std::u32string{U'ñ', 0xFFFD, 0xFFFD, U' ', U'\U0001F600'}));
  // 0xD800, not of that kept-byte form, and 0x110000, past the Unicode range, each become U+FFFD.
  EXPECT_EQ(Utf32ToUtf8(std::u32string{U'a', 0xD800, 0x110000, U'b'}),
            "a\xEF\xBF\xBD\xEF\xBF\xBD"
            "b");
}

TEST(Charset, LatinOneAndCodePage850) {
  // Characters the target set lacks get substitutes: the euro sign becomes "EUR", and in CP850 the
  // bad byte becomes "?".
  EXPECT_EQ(Utf8ToCharset("Peña €", "ISO-8859-1"),
            "Pe\xF1"
            "a EUR");
  EXPECT_EQ(Utf8ToCharset("ñ\xFF", "CP850"), "\xA4?");
}

}  // namespace
}  // namespace ov::helper
