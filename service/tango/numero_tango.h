// The ERP's stored form of a sales talonario's next number: eight digits as two-character codes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ov::tango {

inline constexpr int kNumeroTangoDigits = 8;
inline constexpr std::int64_t kNumeroTangoMax = 99'999'999;

// codes[digit][position] holds the two characters of that digit at that position.
struct NumeroTangoTable {
  std::array<std::array<std::array<char, 2>, kNumeroTangoDigits>, 10> codes{};
  bool ok = false;
};

// Reads the table's text form: lines "digit<TAB>code0 ... code7" for the digits 0 to 9 in order,
// lines starting with '#' and blank lines ignored. `ok` is false for any other shape.
constexpr NumeroTangoTable ParseNumeroTangoTable(std::string_view text) {
  // Plain indexing only, so the embedded table is also checked at compile time under sanitizers.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  NumeroTangoTable table;
  int row = 0;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    std::size_t end = i;
    while (end < n && text[end] != '\n') ++end;
    while (i < end && blank(text[i])) ++i;
    if (i == end || text[i] == '#') {
      i = end + 1;
      continue;
    }
    if (row >= 10) return {};
    // The digit of the row, then the eight codes.
    if (text[i] != static_cast<char>('0' + row) || i + 1 >= end || !blank(text[i + 1])) return {};
    ++i;
    for (int col = 0; col < kNumeroTangoDigits; ++col) {
      while (i < end && blank(text[i])) ++i;
      if (i + 2 > end || blank(text[i]) || blank(text[i + 1])) return {};
      if (i + 2 < end && !blank(text[i + 2])) return {};
      table.codes[row][col] = {text[i], text[i + 1]};
      i += 2;
    }
    while (i < end && blank(text[i])) ++i;
    if (i != end) return {};
    ++row;
    i = end + 1;
  }
  table.ok = row == 10;
  return table;
}

// The table this build embeds (from numero_tango.tsv).
const NumeroTangoTable& NumeroTangoCodes();

// The 16-character stored form of n; throws std::out_of_range when n is outside 0 to 99,999,999.
std::string EncriptaNumeroTango(std::int64_t n, const NumeroTangoTable& table = NumeroTangoCodes());

// The number a stored form holds, or -1 when it is not 16 characters, a pair matches no code of
// its position, or it holds 0.
std::int64_t DesencriptaNumeroTango(std::string_view stored,
                                    const NumeroTangoTable& table = NumeroTangoCodes());

}  // namespace ov::tango
