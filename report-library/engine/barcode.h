// Barcode symbols as module patterns: Interleaved 2 of 5 (the CAE barcode) and QR.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "helper/result.h"

namespace ov::report {

// Bar and space widths in modules, alternating and starting with a bar, start and stop
// included (no quiet zone). An odd count of digits gets a leading zero.
Result<std::vector<std::uint8_t>> EncodeInterleaved2of5(const std::string& digits);

struct QrMatrix {
  int size = 0;
  std::vector<std::uint8_t> dots;  // row-major, 1 for a dark module
};
Result<QrMatrix> EncodeQr(const std::string& text);

}  // namespace ov::report
