/*
 * Converts a number of up to eight digits to its sixteen-character stored form and back through a
 * digit-by-position code table, using the table embedded at build time by default.
 */
#include "service/tango/numero_tango.h"

#include <stdexcept>

#include "service/tango/numero_tango_table.h"

namespace ov::tango {

namespace {
// Parsed in a constant expression, so a malformed embedded table stops the build at the
// static_assert rather than at run time.
constexpr NumeroTangoTable kEmbedded = ParseNumeroTangoTable(kNumeroTangoTsv);
static_assert(kEmbedded.ok,
              "numero_tango.tsv must hold ten rows (digits 0 to 9) of eight two-character codes");
}  // namespace

const NumeroTangoTable& NumeroTangoCodes() { return kEmbedded; }

std::string EncriptaNumeroTango(std::int64_t n, const NumeroTangoTable& table) {
  if (n < 0 || n > kNumeroTangoMax) {
    throw std::out_of_range("tango.EncriptaNumeroTango: el número " + std::to_string(n) +
                            " no tiene forma de 8 dígitos");
  }
  std::string digits = std::to_string(n);
  // Zero-pads to eight digits: 4521 becomes 00004521, so position 4 takes digit 4's code and
  // position 7 takes digit 1's.
  digits.insert(0, kNumeroTangoDigits - digits.size(), '0');
  std::string out;
  out.reserve(2 * kNumeroTangoDigits);
  for (int i = 0; i < kNumeroTangoDigits; ++i) {
    const auto& code = table.codes[digits[i] - '0'][i];
    out.append(code.begin(), code.end());
  }
  return out;
}

std::int64_t DesencriptaNumeroTango(std::string_view stored, const NumeroTangoTable& table) {
  if (stored.size() != 2 * kNumeroTangoDigits) return -1;
  std::int64_t number = 0;
  int found = 0;
  for (int i = 0; i < kNumeroTangoDigits; ++i) {
    const std::string_view pair = stored.substr(2 * i, 2);
    for (int digit = 0; digit < 10; ++digit) {
      const auto& code = table.codes[digit][i];
      // The first matching digit wins, and a pair with no match leaves found short, so the check
      // below rejects it.
      if (pair[0] == code[0] && pair[1] == code[1]) {
        number = number * 10 + digit;
        ++found;
        break;
      }
    }
  }
  if (found < kNumeroTangoDigits || number == 0) return -1;
  return number;
}

}  // namespace ov::tango
