#include "helper/iconv_text.h"

#include <iconv.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace ov::helper {

namespace {

// Length of the UTF-8 sequence a lead byte opens (1 for a stray byte, so it is skipped alone).
std::size_t SequenceLength(unsigned char lead) {
  if (lead >= 0xF0 && lead < 0xF8) return 4;
  if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
  if (lead >= 0xC2) return 2;
  return 1;
}

class Iconv {
 public:
  Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Iconv() {
    if (ok()) iconv_close(cd_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

constexpr bool kLittle = std::endian::native == std::endian::little;
constexpr const char* kUtf16 = kLittle ? "UTF-16LE" : "UTF-16BE";
constexpr const char* kUtf32 = kLittle ? "UTF-32LE" : "UTF-32BE";

// Given what is left of the input at a sequence iconv refused, appends the stand-in to the
// output and answers how many input bytes it stands for.
using OnRefused = std::function<std::size_t(const char* in, std::size_t in_left, std::string& out)>;

// The input's bytes converted; false only when iconv has no such conversion.
// A descriptor per conversion and thread, kept: opening one loads and relocates the charset
// modules again each time.
const Iconv& Descriptor(const char* to, const char* from) {
  thread_local std::map<std::pair<std::string, std::string>, std::unique_ptr<Iconv>> open;
  auto& cd = open[{to, from}];
  if (!cd) cd = std::make_unique<Iconv>(to, from);
  if (cd->ok()) iconv(cd->get(), nullptr, nullptr, nullptr, nullptr);  // back to the initial state
  return *cd;
}

bool Transcode(const char* to, const char* from, std::string_view input, std::string& out,
               const OnRefused& on_refused) {
  const Iconv& cd = Descriptor(to, from);
  if (!cd.ok()) return false;
  out.reserve(input.size());
  char* in = const_cast<char*>(input.data());
  std::size_t in_left = input.size();
  char buffer[1024];
  while (in_left > 0) {
    char* dst = buffer;
    std::size_t dst_left = sizeof buffer;
    const std::size_t rc = iconv(cd.get(), &in, &in_left, &dst, &dst_left);
    out.append(buffer, static_cast<std::size_t>(dst - buffer));
    if (rc != static_cast<std::size_t>(-1)) continue;
    if (errno == E2BIG) continue;
    // EILSEQ or EINVAL: a sequence the target cannot hold, or broken or cut input.
    std::size_t skip = on_refused(in, in_left, out);
    if (skip == 0 || skip > in_left) skip = in_left;
    in += skip;
    in_left -= skip;
    iconv(cd.get(), nullptr, nullptr, nullptr, nullptr);
  }
  char* dst = buffer;
  std::size_t dst_left = sizeof buffer;
  iconv(cd.get(), nullptr, nullptr, &dst, &dst_left);
  out.append(buffer, static_cast<std::size_t>(dst - buffer));
  return true;
}

template <class Char>
std::basic_string<Char> Units(const std::string& bytes) {
  std::basic_string<Char> out(bytes.size() / sizeof(Char), Char{});
  std::memcpy(out.data(), bytes.data(), out.size() * sizeof(Char));
  return out;
}

template <class Char>
std::string_view BytesOf(std::basic_string_view<Char> text) {
  return {reinterpret_cast<const char*>(text.data()), text.size() * sizeof(Char)};
}

template <class Char>
void AppendUnit(std::string& out, Char unit) {
  out.append(reinterpret_cast<const char*>(&unit), sizeof unit);
}

constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

}  // namespace

std::string Utf8ToCharset(std::string_view utf8, const char* charset) {
  std::string out;
  const bool known = Transcode((std::string(charset) + "//TRANSLIT").c_str(), "UTF-8", utf8, out,
                               [](const char* in, std::size_t, std::string& o) {
                                 o.push_back('?');
                                 return SequenceLength(static_cast<unsigned char>(*in));
                               });
  return known ? out : std::string(utf8);
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::string out;
  Transcode(kUtf16, "UTF-8", utf8, out, [](const char*, std::size_t, std::string& o) {
    AppendUnit(o, u'\uFFFD');
    return std::size_t{1};
  });
  return Units<char16_t>(out);
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  Transcode("UTF-8", kUtf16, BytesOf(utf16), out, [](const char*, std::size_t, std::string& o) {
    o += kReplacementUtf8;
    return sizeof(char16_t);
  });
  return out;
}

std::u32string Utf8ToUtf32(std::string_view utf8, BadUtf8 bad) {
  std::string out;
  Transcode(kUtf32, "UTF-8", utf8, out, [bad](const char* in, std::size_t, std::string& o) {
    AppendUnit(
        o, bad == BadUtf8::kKept ? char32_t{0xDC00u + static_cast<unsigned char>(*in)} : U'\uFFFD');
    return std::size_t{1};
  });
  return Units<char32_t>(out);
}

std::string Utf32ToUtf8(std::u32string_view utf32) {
  std::string out;
  Transcode("UTF-8", kUtf32, BytesOf(utf32), out, [](const char* in, std::size_t, std::string& o) {
    char32_t unit = 0;
    std::memcpy(&unit, in, sizeof unit);
    if (unit >= 0xDC80 && unit <= 0xDCFF) {
      o.push_back(static_cast<char>(unit - 0xDC00));
    } else {
      o += kReplacementUtf8;
    }
    return sizeof(char32_t);
  });
  return out;
}

}  // namespace ov::helper
