/*
 * Turns texts into barcode module patterns. Interleaved 2 of 5 becomes a flat list of element
 * widths with start and stop, and QR becomes a square dot matrix built with libqrencode. Bad input
 * returns an error status, not an exception.
 */
#include "report-library/engine/barcode.h"

#include <qrencode.h>

#include <memory>

namespace ov::report {

// Each digit has five elements, two of them wide. Digit pairs interleave, the first digit giving
// the bars and the second the spaces: "12" adds 3,1,1,3,1,1,1,1,3,3. Empty input gives only the
// start and stop, seven elements.
Result<std::vector<std::uint8_t>> EncodeInterleaved2of5(const std::string& input) {
  static const char* const kPatterns[10] = {"nnwwn", "wnnnw", "nwnnw", "wwnnn", "nnwnw",
                                            "wnwnn", "nwwnn", "nnnww", "wnnwn", "nwnwn"};
  constexpr std::uint8_t kNarrow = 1, kWide = 3;
  std::string digits = input;
  for (char c : digits)
    if (c < '0' || c > '9') return Status::Error("Interleaved 2 of 5 takes digits only: " + input);
  // Interleaving needs pairs: "123" is encoded as "0123".
  if (digits.size() % 2) digits.insert(digits.begin(), '0');
  // The start is four narrow elements: bar, space, bar, space.
  std::vector<std::uint8_t> out{kNarrow, kNarrow, kNarrow, kNarrow};
  for (std::size_t i = 0; i < digits.size(); i += 2) {
    const char* bars = kPatterns[digits[i] - '0'];
    const char* spaces = kPatterns[digits[i + 1] - '0'];
    for (int k = 0; k < 5; ++k) {
      out.push_back(bars[k] == 'w' ? kWide : kNarrow);
      out.push_back(spaces[k] == 'w' ? kWide : kNarrow);
    }
  }
  // The stop is a wide bar, a narrow space and a narrow bar.
  out.insert(out.end(), {kWide, kNarrow, kNarrow});
  return out;
}

Result<QrMatrix> EncodeQr(const std::string& text) {
  // Version 0 lets libqrencode choose the smallest symbol; level M sets the error correction.
  std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
      QRcode_encodeData(static_cast<int>(text.size()),
                        reinterpret_cast<const unsigned char*>(text.data()), 0, QR_ECLEVEL_M),
      &QRcode_free);
  if (!code) return Status::Error("QR: the text cannot be encoded");
  QrMatrix m;
  m.size = code->width;
  m.dots.resize(static_cast<std::size_t>(m.size) * m.size);
  // Only bit 0 of each byte marks a dark module; the other bits are masked away.
  for (std::size_t i = 0; i < m.dots.size(); ++i) m.dots[i] = code->data[i] & 1;
  return m;
}

}  // namespace ov::report
