#include "service/http/log_mask.h"

#include <algorithm>
#include <cctype>

#include "helper/text_case.h"

namespace ov::rest {

namespace {

// The end of the JSON string that opens at `open` (its closing quote), or npos.
std::size_t StringEnd(const std::string& text, std::size_t open) {
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] == '\\') {
      ++i;
    } else if (text[i] == '"') {
      return i;
    }
  }
  return std::string::npos;
}

// One past the JSON value that starts at `from`: a string, a bracketed value (counted, never
// recursed into, so any depth is safe) or a bare scalar.
std::size_t ValueEnd(const std::string& text, std::size_t from) {
  if (from >= text.size()) return from;
  if (text[from] == '"') {
    const auto close = StringEnd(text, from);
    return close == std::string::npos ? text.size() : close + 1;
  }
  if (text[from] == '{' || text[from] == '[') {
    std::size_t depth = 0;
    for (std::size_t i = from; i < text.size(); ++i) {
      if (text[i] == '"') {
        i = StringEnd(text, i);
        if (i == std::string::npos) return text.size();
      } else if (text[i] == '{' || text[i] == '[') {
        ++depth;
      } else if ((text[i] == '}' || text[i] == ']') && --depth == 0) {
        return i + 1;
      }
    }
    return text.size();
  }
  const auto stop = text.find_first_of(",}] \t\r\n", from);
  return stop == std::string::npos ? text.size() : stop;
}

// Masks the value of every member with a secret name, reading the text as JSON tokens without
// building a document: a body is never parsed only to be logged, and a body that is not
// well-formed (a trailing comma, a bad byte) is masked all the same.
std::string MaskJsonText(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '"') {
      out += text[i++];
      continue;
    }
    const auto close = StringEnd(text, i);
    if (close == std::string::npos) {
      out.append(text, i, std::string::npos);
      break;
    }
    const std::string name = text.substr(i + 1, close - i - 1);
    out.append(text, i, close + 1 - i);
    i = close + 1;
    std::size_t colon = i;
    while (colon < text.size() && std::isspace(static_cast<unsigned char>(text[colon]))) ++colon;
    if (colon >= text.size() || text[colon] != ':' || !IsSecretName(name)) continue;
    std::size_t value = colon + 1;
    while (value < text.size() && std::isspace(static_cast<unsigned char>(text[value]))) ++value;
    out.append(text, i, value - i);
    out += std::string("\"") + kMasked + "\"";
    i = ValueEnd(text, value);
  }
  return out;
}

}  // namespace

std::string MaskQuery(const std::string& raw_query) {
  std::string out;
  std::size_t start = 0;
  // `;` separates pairs for some parsers behind a proxy: a secret after one is masked as well.
  while (start <= raw_query.size()) {
    auto end = raw_query.find_first_of("&;", start);
    if (end == std::string::npos) end = raw_query.size();
    const std::string pair = raw_query.substr(start, end - start);
    const auto eq = pair.find('=');
    std::string key = pair.substr(0, eq);
    std::string decoded;
    if (!UnescapePath(key, decoded)) decoded = key;
    if (eq != std::string::npos && IsSecretName(decoded)) {
      out += key + "=" + kMasked;
    } else {
      out += pair;
    }
    if (end < raw_query.size()) out += raw_query[end];
    start = end + 1;
  }
  return out;
}

std::string LogPrefix(std::string_view text, std::size_t limit) {
  std::string out;
  AppendLogPrefix(out, text, limit);
  return out;
}

void AppendLogPrefix(std::string& out, std::string_view text, std::size_t limit) {
  static constexpr char kHex[] = "0123456789abcdef";
  const std::size_t shown = std::min(text.size(), limit);
  out.reserve(out.size() + shown + 32);
  // Runs of plain bytes are copied whole: most paths have nothing to escape.
  std::size_t plain = 0;
  for (std::size_t i = 0; i < shown; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f || c == '\\') {
      out.append(text.data() + plain, i - plain);
      plain = i + 1;
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
    }
  }
  out.append(text.data() + plain, shown - plain);
  if (shown < text.size()) out += "... (" + std::to_string(text.size()) + " bytes)";
}

std::string FormatQueryValues(const QueryValues& values) {
  std::string out = "map[";
  bool first = true;
  for (const auto& [key, list] : values) {
    if (!first) out += ' ';
    first = false;
    out += key + ":[";
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i) out += ' ';
      out += IsSecretName(key) ? kMasked : list[i];
    }
    out += ']';
  }
  return out + "]";
}

namespace {

// `body` may be the first bytes of a body of `size` bytes; `whole` tells whether the answer
// stands for the whole body (a summary) rather than for the bytes given.
std::string MaskBodyOfSize(const std::string& body, std::size_t size,
                           const std::string& content_type, bool& whole) {
  whole = false;
  const std::string type = helper::AsciiLower(content_type);
  if (type.find("application/x-www-form-urlencoded") != std::string::npos) {
    return MaskQuery(body);
  }
  const auto first = body.find_first_not_of(" \t\r\n");
  if (type.find("json") != std::string::npos ||
      (first != std::string::npos && (body[first] == '{' || body[first] == '['))) {
    return MaskJsonText(body);
  }
  // Text, multipart and the rest carry secrets in forms no mask can know: their size only.
  if (size == 0) return body;
  whole = true;
  return "(" + std::to_string(size) + " bytes of " +
         (content_type.empty() ? std::string("no stated type") : content_type) + ")";
}

}  // namespace

std::string MaskBody(const std::string& body, const std::string& content_type) {
  bool whole;
  return MaskBodyOfSize(body, body.size(), content_type, whole);
}

std::string LogBody(std::string_view body, const std::string& content_type, std::size_t limit) {
  // A secret cut by the window is still masked: its value runs to the window's end.
  const std::size_t window = std::min(body.size(), limit + 1);
  bool whole;
  const std::string masked =
      MaskBodyOfSize(std::string(body.substr(0, window)), body.size(), content_type, whole);
  std::string line;
  AppendLogPrefix(line, std::string_view(masked).substr(0, limit), limit);
  if (!whole && (masked.size() > limit || window < body.size())) {
    line += "... (" + std::to_string(body.size()) + " bytes)";
  }
  return line;
}

}  // namespace ov::rest
