/*
 * Tests the Base64 and hex codecs in both directions. The Base64 tests round-trip every padding
 * case and check known encodings. They also check that decoding refuses bad padding, stray
 * characters and blanks, and that CRLF line breaks are accepted unless Base64Lines::kRefused is
 * passed. The hex tests encode in lower or upper case and decode mixed case, and they refuse odd
 * lengths and non-hex characters.
 */
#include "helper/encoding.h"

#include <gtest/gtest.h>

namespace ov::helper {
namespace {

std::string Text(const std::optional<Bytes>& b) {
  return b ? std::string(b->begin(), b->end()) : "<none>";
}

TEST(Base64, RoundTripsEveryTailLength) {
  std::string all;
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(i));
  for (std::size_t n = 0; n <= 7; ++n) {
    // Takes the n bytes that end at offset 249, for n from 0 to 7. This covers every length mod 3
    // more than once, so two pad characters (n=1), one (n=2) and none (n=3) are all round-tripped.
    const std::string s = all.substr(250 - n, n);
    EXPECT_EQ(Text(DecodeBase64(EncodeBase64(s))), s) << n;
  }
  // The full 256-byte run checks that every byte value, including 0x00 and 0xFF, survives encode
  // then decode.
  EXPECT_EQ(Text(DecodeBase64(EncodeBase64(all))), all);
  EXPECT_EQ(EncodeBase64(std::string_view("hola")), "aG9sYQ==");
  EXPECT_EQ(EncodeBase64(std::string_view("hol")), "aG9s");
  EXPECT_EQ(EncodeBase64(std::string_view("")), "");
  // A single byte with all bits set checks that the encoder reaches '/' in the alphabet and pads
  // with "==".
  const Bytes ff{0xFF};
  EXPECT_EQ(EncodeBase64(ff), "/w==");
}

TEST(Base64, DecodesOnlyStrictText) {
  const struct {
    const char* text;
    const char* decoded;  // nullptr: refused
  } cases[] = {
      {"aG9sYQ==", "hola"},
      {"aGk=", "hi"},
      {"", ""},
      {"aG9s\r\nYQ==", "hola"},  // wrapped lines, as mail carries them
      {"aG9sYQ=", nullptr},      // a quartet cut short
      {"aG9s*Q==", nullptr},
      {"aG=sYQ==", nullptr},  // padding inside: the decoder would read it as zero bits
      {"a===", nullptr},
      {"aG9sYQ=a", nullptr},
      {" aG9sYQ==", nullptr},  // blanks the decoder would otherwise skip
      {"aG9sYQ== ", nullptr},
      {"aG9s YQ==", nullptr},
      {"aG9s-Q==", nullptr},
  };
  // Each case must either decode to exactly the listed text or yield no value at all; a partial
  // result is never accepted for a refused case.
  for (const auto& c : cases) {
    const auto got = DecodeBase64(c.text);
    if (c.decoded) {
      EXPECT_EQ(Text(got), c.decoded) << c.text;
    } else {
      EXPECT_FALSE(got.has_value()) << c.text;
    }
  }
}

TEST(Base64, LineBreaksCanBeRefused) {
  // The same wrapped text that DecodeBase64 accepts is refused here, so line breaks are allowed
  // only by the caller's choice.
  EXPECT_FALSE(DecodeBase64Text("aG9s\r\nYQ==", Base64Lines::kRefused).has_value());
  EXPECT_EQ(DecodeBase64Text("aG9sYQ==", Base64Lines::kRefused).value_or("<none>"), "hola");
}

TEST(Hex, EncodesInEitherCaseAndDecodesStrictly) {
  const std::string bytes("\x00\x7f\xab\xff", 4);
  EXPECT_EQ(EncodeHex(bytes), "007fabff");
  EXPECT_EQ(EncodeHex(bytes, HexCase::kUpper), "007FABFF");
  EXPECT_EQ(Text(DecodeHex("007fABff")), bytes);
  EXPECT_EQ(Text(DecodeHex("")), "");
  // "abc" has an odd length, "zz" is not hex, and "0x" fails on the 'x', so a prefix is not
  // skipped.
  EXPECT_FALSE(DecodeHex("abc").has_value());
  EXPECT_FALSE(DecodeHex("zz").has_value());
  EXPECT_FALSE(DecodeHex("0x").has_value());
}

}  // namespace
}  // namespace ov::helper
