// Base64 and hexadecimal text of bytes: the one encoder and decoder of each for the system.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ov::helper {

using Bytes = std::vector<std::uint8_t>;

// Standard base64 (RFC 4648 alphabet) with padding, on one line.
std::string EncodeBase64(std::string_view bytes);
std::string EncodeBase64(std::span<const std::uint8_t> bytes);

// Whether CR and LF may stand between the characters (mail bodies wrap their base64).
enum class Base64Lines { kIgnored, kRefused };

// Strict standard base64: padding required and only at the end, no other characters. Nothing
// when the text does not decode; the empty text decodes to no bytes.
std::optional<Bytes> DecodeBase64(std::string_view text, Base64Lines lines = Base64Lines::kIgnored);
std::optional<std::string> DecodeBase64Text(std::string_view text,
                                            Base64Lines lines = Base64Lines::kIgnored);

enum class HexCase { kLower, kUpper };

// Two hexadecimal digits a byte.
std::string EncodeHex(std::string_view bytes, HexCase letters = HexCase::kLower);
std::string EncodeHex(std::span<const std::uint8_t> bytes, HexCase letters = HexCase::kLower);
// Digits of either case; nothing on an odd length or a character that is not a digit.
std::optional<Bytes> DecodeHex(std::string_view text);

}  // namespace ov::helper
