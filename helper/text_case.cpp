/*
 * Changes case only for the ASCII letters A–Z and a–z, one byte at a time, so every other byte
 * keeps its value.
 */
#include "helper/text_case.h"

#include <algorithm>

namespace ov::helper {

namespace {
// Not std::tolower: that one follows the process locale.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
}  // namespace

std::string AsciiLower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Lower);
  return out;
}

std::string AsciiUpper(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(), Upper);
  return out;
}

// The four-iterator std::equal requires equal lengths, so "abc" and "ABCD" differ; each byte pair
// is compared after lowering.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](char x, char y) { return Lower(x) == Lower(y); });
}

}  // namespace ov::helper
