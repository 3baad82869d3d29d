/*
 * Decodes PNG, JPEG, BMP or GIF bytes through stb_image into an Image of premultiplied ARGB
 * pixels, shared and read-only once built. LoadImageFile reads a whole file into memory and hands
 * it to DecodeImage. The header is checked against helper::kMaxPicturePixels before any pixels are
 * decoded. Every failure, whether an unreadable file, an unknown format or a picture too large,
 * returns null instead of throwing.
 */
#include "report-library/engine/image.h"

#include <fstream>
#include <iterator>

#include "helper/helper_json.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_NO_STDIO
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#include <stb/stb_image.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace ov::report {

std::shared_ptr<const Image> DecodeImage(const std::vector<std::uint8_t>& bytes) {
  // stb takes the length as an int, so a larger buffer could not be passed without wrapping.
  if (bytes.empty() || bytes.size() > 0x7fffffff) return nullptr;
  int w = 0, h = 0, channels = 0;
  // The header alone says how much decoding would take; a picture above the limit stays out.
  if (!stbi_info_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels) ||
      w <= 0 || h <= 0 || static_cast<long long>(w) * h > helper::kMaxPicturePixels)
    return nullptr;
  // Asking for 4 channels gives RGBA for every source format. The deleter frees stb's buffer on
  // each return path.
  std::unique_ptr<stbi_uc, decltype(&stbi_image_free)> pixels(
      stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4),
      &stbi_image_free);
  // The load writes w and h again, so they are checked once more before sizing the pixel array.
  if (!pixels || w <= 0 || h <= 0) return nullptr;
  auto img = std::make_shared<Image>();
  img->width = w;
  img->height = h;
  img->argb.resize(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < img->argb.size(); ++i) {
    const stbi_uc* p = pixels.get() + i * 4;
    const std::uint32_t a = p[3];
    // Cairo wants premultiplied alpha.
    const std::uint32_t r = p[0] * a / 255, g = p[1] * a / 255, b = p[2] * a / 255;
    // Packed as 0xAARRGGBB. For example, red 200 at alpha 128 is stored as 200*128/255 = 100.
    img->argb[i] = (a << 24) | (r << 16) | (g << 8) | b;
  }
  return img;
}

std::shared_ptr<const Image> LoadImageFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened gives null, the same as bytes that do not decode.
  if (!in) return nullptr;
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  return DecodeImage(bytes);
}

}  // namespace ov::report
