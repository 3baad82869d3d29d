// Texts made safe for layout: whatever bytes a column holds, what reaches Pango and cairo is UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace ov::report {

// The text unchanged when it is valid UTF-8. Otherwise every byte that does not start a valid
// sequence is read as the ERP's single-byte code page (Windows-1252, which is Latin-1 above 0x9F)
// and bytes that code page leaves undefined, and NUL, become U+FFFD.
std::string ValidUtf8(std::string_view text);

}  // namespace ov::report
