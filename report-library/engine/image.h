// Pictures for reports: decoding files and binary columns into ARGB pixels.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "report-library/engine/report.h"

namespace ov::report {

// PNG, JPEG, BMP or GIF bytes; nothing when they are none of those.
std::shared_ptr<const Image> DecodeImage(const std::vector<std::uint8_t>& bytes);
std::shared_ptr<const Image> LoadImageFile(const std::string& path);

}  // namespace ov::report
