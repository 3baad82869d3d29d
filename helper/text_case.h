// ASCII case: keywords, names, header and setting words. Other bytes (UTF-8 included) are left
// as they are.
#pragma once

#include <string>
#include <string_view>

namespace ov::helper {

std::string AsciiLower(std::string_view text);
std::string AsciiUpper(std::string_view text);
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace ov::helper
