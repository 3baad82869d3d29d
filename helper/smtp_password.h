// The stored form of the company's mail password (SMTP_Password): shared by the service, which
// reads it, and the front end, which writes it.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "helper/encoding.h"

namespace ov::helper {

// The stored format is a byte-wise exclusive-or with this fixed stream, so both programs must
// carry the same values; it is obfuscation of an existing format, not a secret.
inline constexpr std::array<std::uint8_t, 100> kSmtpPasswordKeyStream = {
    0xb6, 0x80, 0xc1, 0x0e, 0xf1, 0x59, 0x74, 0x6b, 0x6c, 0x1e, 0xdc, 0x14,
    0x46, 0xa9, 0x29, 0x2d, 0x55, 0x9c, 0x7d, 0x37, 0xfa, 0x22, 0x6e, 0xae,
    0x2d, 0x26, 0x2e, 0xb0, 0x07, 0x26, 0x09, 0x85, 0xd3, 0x65, 0x79, 0xcb,
    0x63, 0xb3, 0x8c, 0xae, 0x0d, 0x80, 0xb2, 0xea, 0x0a, 0xd3, 0x9b, 0x2e,
    0x2d, 0xa9, 0x99, 0xf4, 0x19, 0x6f, 0xd5, 0x49, 0x60, 0x32, 0x0a, 0x99,
    0x1b, 0x31, 0x17, 0xb2, 0xc9, 0x57, 0xcf, 0x41, 0xd7, 0xf2, 0xa7, 0xb4,
    0xbe, 0x8f, 0x75, 0x17, 0xb1, 0x75, 0xa8, 0xba, 0x3d, 0xec, 0x43, 0x54,
    0x4f, 0x98, 0xc7, 0x5a, 0x34, 0xa1, 0x8d, 0x6b, 0xf7, 0x29, 0x11, 0x52,
    0x59, 0x45, 0xed, 0x72};

// Reader: the stored hexadecimal text (either case) back to the password as UTF-8. Each byte is
// one character code (codes above 127 become their UTF-8 form). The empty text when the stored
// text is not hexadecimal, has an odd length or is longer than the key stream.
inline std::string DecryptSmtpPassword(std::string_view stored) {
  const auto bytes = DecodeHex(stored);
  if (!bytes || bytes->size() > kSmtpPasswordKeyStream.size()) return {};
  std::string out;
  for (std::size_t i = 0; i < bytes->size(); ++i) {
    const auto code = static_cast<unsigned>((*bytes)[i] ^ kSmtpPasswordKeyStream[i]);
    if (code < 0x80) {
      out.push_back(static_cast<char>(code));
    } else {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
      out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return out;
}

// The reader under the name the mail settings' documentation gives it; it decrypts.
inline std::string Encrypt(std::string_view stored) { return DecryptSmtpPassword(stored); }

// Writer: the password (UTF-8, characters up to U+00FF, at most 100 of them) to the stored
// lower-case hexadecimal text; nothing when the password does not fit the format.
inline std::optional<std::string> EncryptSmtpPassword(std::string_view password) {
  std::string bytes;
  std::size_t pos = 0;
  for (std::size_t i = 0; i < password.size(); ++pos) {
    const auto b = static_cast<unsigned char>(password[i]);
    unsigned code = 0;
    if (b < 0x80) {
      code = b;
      i += 1;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < password.size() &&
               (static_cast<unsigned char>(password[i + 1]) & 0xC0) == 0x80) {
      code = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(password[i + 1]) & 0x3Fu);
      i += 2;
    } else {
      return std::nullopt;
    }
    if (code > 0xFF || pos >= kSmtpPasswordKeyStream.size()) return std::nullopt;
    bytes.push_back(static_cast<char>(code ^ kSmtpPasswordKeyStream[pos]));
  }
  return EncodeHex(bytes);
}

}  // namespace ov::helper
