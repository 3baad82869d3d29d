// Transcoding at the edges: UTF-8 to the single-byte code pages some peers demand, and between
// UTF-8, UTF-16 and UTF-32 (the report job, fixed-width ticket lines).
#pragma once

#include <string>
#include <string_view>

namespace ov::helper {

// The text in the given single-byte charset (an iconv name such as "CP850" or "ISO-8859-1").
// Characters the charset lacks are transliterated when glibc knows a form, else become "?";
// bytes that are not UTF-8 become "?" too, so the result always has something for each input.
std::string Utf8ToCharset(std::string_view utf8, const char* charset);

// UTF-16 and UTF-32 are in the machine's byte order. A byte that does not belong to a
// well-formed UTF-8 sequence becomes U+FFFD, one for each such byte.
std::u16string Utf8ToUtf16(std::string_view utf8);
// A surrogate without its pair becomes U+FFFD.
std::string Utf16ToUtf8(std::u16string_view utf16);

// What a byte that is not UTF-8 becomes when read into code points.
enum class BadUtf8 {
  kReplaced,  // U+FFFD
  kKept,      // U+DC80..U+DCFF, which Utf32ToUtf8 writes back as the byte itself
};
std::u32string Utf8ToUtf32(std::string_view utf8, BadUtf8 bad = BadUtf8::kReplaced);
// U+DC80..U+DCFF become the byte they keep; any other value that is not a character, U+FFFD.
std::string Utf32ToUtf8(std::u32string_view utf32);

}  // namespace ov::helper
