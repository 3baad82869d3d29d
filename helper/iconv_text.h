// Transcoding of the service's UTF-8 texts into the single-byte code pages some peers demand.
#pragma once

#include <string>
#include <string_view>

namespace ov::helper {

// The text in the given single-byte charset (an iconv name such as "CP850" or "ISO-8859-1").
// Characters the charset lacks are transliterated when glibc knows a form, else become "?";
// bytes that are not UTF-8 become "?" too, so the result always has something for each input.
std::string Utf8ToCharset(std::string_view utf8, const char* charset);

}  // namespace ov::helper
