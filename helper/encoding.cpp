/*
 * Turns bytes into base64 or hex text and back, using OpenSSL's block coders for base64 and plain
 * loops for hex. Base64 decoding first drops line breaks when allowed, then checks the text
 * strictly, then decodes in chunks and trims the padding bytes. Each decoder answers nothing
 * rather than a partial result.
 */
#include "helper/encoding.h"

#include <openssl/evp.h>

#include <algorithm>

namespace ov::helper {

namespace {

constexpr std::string_view kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

const unsigned char* Data(std::string_view s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// EVP_DecodeBlock reads '=' anywhere as zero bits and skips blanks at both ends, so the text is
// checked here first: alphabet only, whole quartets, padding only at the very end.
bool IsStrictBase64(std::string_view text) {
  // Padding is stripped from the end before the alphabet check: "QQ==" drops both '=' and checks
  // "QQ", while "Q=Q=" drops only the last and fails on the '=' left inside.
  if (text.size() % 4 != 0) return false;
  std::size_t data = text.size();
  if (data > 0 && text[data - 1] == '=') --data;
  if (data > 0 && text[data - 1] == '=' && data + 1 == text.size()) --data;
  return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(data),
                     [](char c) { return kBase64Alphabet.find(c) != std::string_view::npos; });
}

}  // namespace

std::string EncodeBase64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  // EVP_EncodeBlock counts in int: whole triplets a chunk keep the output one text.
  constexpr std::size_t kChunk = 3u << 20;
  for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
    const std::string_view part = bytes.substr(at, kChunk);
    const std::size_t start = out.size();
    // One extra byte for the NUL that EVP_EncodeBlock writes; the second resize drops it, since n
    // counts only the text.
    out.resize(start + (part.size() + 2) / 3 * 4 + 1);
    const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data() + start), Data(part),
                                  static_cast<int>(part.size()));
    out.resize(start + static_cast<std::size_t>(n));
  }
  return out;
}

std::string EncodeBase64(std::span<const std::uint8_t> bytes) {
  return EncodeBase64(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::optional<std::string> DecodeBase64Text(std::string_view text, Base64Lines lines) {
  std::string clean;
  // The text is copied only when a break is present; otherwise it is used as given.
  if (lines == Base64Lines::kIgnored && text.find_first_of("\r\n") != std::string_view::npos) {
    clean.reserve(text.size());
    for (const char c : text)
      if (c != '\r' && c != '\n') clean.push_back(c);
    text = clean;
  }
  if (!IsStrictBase64(text)) return std::nullopt;
  if (text.empty()) return std::string();
  // Three bytes per quartet, padding included; the result is cut down afterwards.
  std::string out(text.size() / 4 * 3, '\0');
  std::size_t written = 0;
  // Chunks of whole quartets; only the last one may carry padding.
  constexpr std::size_t kChunk = 4u << 20;
  for (std::size_t at = 0; at < text.size(); at += kChunk) {
    const std::string_view part = text.substr(at, kChunk);
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data() + written),
                                  Data(part), static_cast<int>(part.size()));
    if (n < 0) return std::nullopt;
    written += static_cast<std::size_t>(n);
  }
  // The decoder writes the padding's zero bits as bytes.
  written -= static_cast<std::size_t>(std::count(text.end() - 2, text.end(), '='));
  // For "QQ==" the decoder writes 3 bytes and the two '=' take 2 off, leaving 1. The text has at
  // least four characters here, so the last two always exist.
  out.resize(written);
  return out;
}

std::optional<Bytes> DecodeBase64(std::string_view text, Base64Lines lines) {
  auto decoded = DecodeBase64Text(text, lines);
  if (!decoded) return std::nullopt;
  return Bytes(decoded->begin(), decoded->end());
}

std::string EncodeHex(std::string_view bytes, HexCase letters) {
  const char* digits = letters == HexCase::kLower ? "0123456789abcdef" : "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    // High nibble first: byte 0xAF gives "af", or "AF" with kUpper.
    out.push_back(digits[b >> 4]);
    out.push_back(digits[b & 0xF]);
  }
  return out;
}

std::string EncodeHex(std::span<const std::uint8_t> bytes, HexCase letters) {
  return EncodeHex(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                   letters);
}

std::optional<Bytes> DecodeHex(std::string_view text) {
  if (text.size() % 2 != 0) return std::nullopt;
  const auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  Bytes out;
  out.reserve(text.size() / 2);
  for (std::size_t i = 0; i < text.size(); i += 2) {
    const int hi = nibble(text[i]);
    const int lo = nibble(text[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>((hi << 4) | lo));
  }
  return out;
}

}  // namespace ov::helper
