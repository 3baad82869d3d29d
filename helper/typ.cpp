/*
 * Renders ticket templates. ParserTyp splits TextoTyp at line feeds and passes lines outside
 * detail blocks to ReplaceItem with the master values. It repeats each block's body once per
 * record of the numbered detail set and appends every output line plus "\n" to TextoSalida.
 * ReplaceItem finds "@name" with an optional ":width.decimals" tail and writes the value over it.
 * KeysOf orders keys longest first so that a short name cannot take a longer one.
 */
#include "helper/typ.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <optional>

#include "helper/helper_utils.h"
#include "helper/iconv_text.h"

namespace ov::helper {

namespace {

// Lines are handled as code points so widths never cut a character; bytes that are not UTF-8
// travel through unchanged.
std::u32string Decode(std::string_view s) { return Utf8ToUtf32(s, BadUtf8::kKept); }
std::string Encode(std::u32string_view s) { return Utf32ToUtf8(s); }

// A letter right after the name means a longer word, so "@TOTALES" is left alone for key TOTAL.
// Digits are read as a tail, which is why KeysOf sorts longest first.
bool IsLetter(char32_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsVariableTail(char32_t c) { return c == '.' || c == ':' || (c >= '0' && c <= '9'); }

// Optional sign, digits with an optional point and exponent, nothing else.
bool ReadsAsNumber(std::string_view s) {
  // Examples: "-12.50" and ".5" pass; "1e", "." and "" fail.
  std::size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  if (i < s.size() && s[i] == '.') {
    ++i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
  }
  if (digits == 0) return false;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t exp = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++exp;
    if (exp == 0) return false;
  }
  return i == s.size();
}

// Carriage returns and line feeds removed, trailing blanks cut.
std::string CleanLine(std::string line) {
  line.erase(
      std::remove_if(line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n'; }),
      line.end());
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

std::string VariableName(const std::string& key) {
  // A key holding '@' anywhere is used as it is; "TOTAL" becomes "@TOTAL".
  return key.find('@') != std::string::npos ? key : "@" + key;
}

// Longer names first, so "@T1" is filled before "@T" could take it as "@T" plus a width.
std::vector<std::pair<std::string, Value>> KeysOf(const Campos& record) {
  std::vector<std::pair<std::string, Value>> keys;
  keys.reserve(record.Len());
  for (const auto& [name, field] : record.Campo) keys.emplace_back(name, field.value);
  // Stable, so names of equal length keep the record's order.
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) {
    return VariableName(a.first).size() > VariableName(b.first).size();
  });
  return keys;
}

// The printed form of a detail value; texts exactly as written.
std::string DetailText(const Value& value) {
  switch (value.kind()) {
    case Kind::Text:
      return std::get<std::string>(value);
    case Kind::DateTime:
      return std::get<DateTime>(value).ToDmy();
    case Kind::Double:
      return FormatoMonedaEx(2, std::get<double>(value));
    case Kind::Integer:
      return std::to_string(std::get<int>(value));
    case Kind::Long:
      return std::to_string(std::get<std::int64_t>(value));
    default:
      return Field{value}.AsString();
  }
}

}  // namespace

bool ReplaceItem(std::string& line, const std::string& key, const std::string& value,
                 bool is_text) {
  if (line.empty()) return false;
  // Most names are in no given line: such a line is not decoded. The check on bytes is exact,
  // as a name's code points can only come from its own bytes.
  const std::string variable_name = VariableName(key);
  // A line without the variable's bytes is returned untouched, and still reports true.
  if (line.find(variable_name) == std::string::npos) return true;
  const std::u32string name = Decode(variable_name);
  std::u32string text = Decode(line);
  // Only a value that reads as a number gets money formatting and right alignment; any other value
  // is cut to the width.
  const bool number = !is_text && ReadsAsNumber(value);
  std::size_t pos = 0;
  bool changed = false;
  for (;;) {
    const std::size_t at = text.find(name, pos);
    if (at == std::u32string::npos) break;
    std::size_t end = at + name.size();
    if (end < text.size() && IsLetter(text[end])) {
      SPDLOG_DEBUG("forma parte de otro comando");
      pos = end;
      continue;
    }
    while (end < text.size() && IsVariableTail(text[end])) ++end;
    const std::u32string variable = text.substr(at, end - at);
    const std::string spec = Encode(variable.substr(name.size()));

    std::u32string out;
    const std::size_t colon = spec.find(':');
    if (colon != std::string::npos) {
      const std::size_t point = spec.find('.', colon + 1);
      // The width is the digits between the colon and the point, raised to at least 0; the
      // decimals are kept within 0..15. With ":10.2", the value "1234.5" goes through
      // FormatoMonedaEx(2, …) and is padded on the left to 10 characters. With ":5", the text
      // "ABCDEFG" becomes "ABCDE".
      const std::int64_t width = std::max<std::int64_t>(
          0, IntNum(spec.substr(
                 colon + 1, point == std::string::npos ? std::string::npos : point - colon - 1)));
      const std::int64_t decimals =
          point == std::string::npos
              ? 0
              : std::clamp<std::int64_t>(IntNum(spec.substr(point + 1)), 0, 15);
      if (number) {
        out = Decode(FormatoMonedaEx(static_cast<int>(decimals), GetNum(value)));
        if (out.size() < static_cast<std::size_t>(width))
          out.insert(0, static_cast<std::size_t>(width) - out.size(), U' ');
      } else {
        out = Decode(value);
        if (out.size() > static_cast<std::size_t>(width))
          out.resize(static_cast<std::size_t>(width));
      }
    } else {
      out = Decode(value);
    }
    // Padding to the variable's length blanks the whole placeholder: for the six-character
    // "@NOM:8" and value "AB", out becomes "AB" plus four blanks.
    if (out.size() < variable.size()) out.append(variable.size() - out.size(), U' ');
    // A value that reaches the end of the line ends the line there. Otherwise replace overwrites
    // out.size() characters from at, so columns keep their places and a value wider than the
    // variable covers what follows it.
    if (at + out.size() >= text.size()) {
      text = text.substr(0, at) + out;
    } else {
      text.replace(at, out.size(), out);
    }
    changed = true;
    // The search resumes after the written value, so a value that contains the name is not
    // replaced again.
    pos = at + out.size();
  }
  // Only a changed line is encoded again, so an untouched line keeps its exact bytes.
  if (changed) line = Encode(text);
  return true;
}

void RegTyp::ParserTyp() {
  TextoSalida.clear();
  std::vector<std::string> lines;
  // A trailing line feed yields a final empty line, which is still emitted as "\n".
  for (std::size_t start = 0;;) {
    const std::size_t lf = TextoTyp.find('\n', start);
    lines.push_back(
        TextoTyp.substr(start, lf == std::string::npos ? std::string::npos : lf - start));
    if (lf == std::string::npos) break;
    start = lf + 1;
  }
  const auto master_keys = KeysOf(Maestro);

  bool in_block = false;
  std::int64_t set_number = 0;
  std::optional<std::int64_t> line_count;
  std::vector<std::string> body;

  for (const std::string& raw : lines) {
    std::string line = CleanLine(raw);
    if (line.find("@DETALLE") != std::string::npos) {
      // A new opening line starts the block anew.
      in_block = true;
      body.clear();
      line_count.reset();
      set_number = 0;
      // "@DETALLE:2.10" selects set 2 and pads the block to 10 lines. "@DETALLE:2" selects set 2
      // with no padding. Without a colon the set is 0, and the block prints no records.
      const std::size_t colon = line.find(':');
      if (colon != std::string::npos) {
        const std::size_t point = line.find('.', colon + 1);
        if (point == std::string::npos) {
          set_number = IntNum(line.substr(colon + 1));
        } else {
          set_number = IntNum(line.substr(colon + 1, point - colon - 1));
          line_count = IntNum(line.substr(point + 1));
        }
      }
      continue;
    }
    if (line.find("@FINDETALLE") != std::string::npos) {
      if (!in_block) continue;  // a stray closing marker is never printed
      in_block = false;
      std::int64_t printed = 0;
      // A set number out of range prints no records, but the padding below still applies.
      if (set_number >= 1 && static_cast<std::size_t>(set_number) <= Detalles.size()) {
        for (const Campos& record : Detalles[static_cast<std::size_t>(set_number - 1)].Campos) {
          const auto keys = KeysOf(record);
          for (const std::string& body_line : body) {
            std::string out = CleanLine(body_line);
            for (const auto& [key, value] : keys) ReplaceItem(out, key, DetailText(value), false);
            TextoSalida += out + "\n";
            ++printed;
          }
        }
      }
      // Blank lines fill the block up to the count. When more lines were printed than the count,
      // none are removed.
      for (; line_count && printed < *line_count; ++printed) TextoSalida += "\n";
      continue;
    }
    // Raw lines are kept and cleaned only when printed. A block with no closing marker is never
    // printed.
    if (in_block) {
      body.push_back(raw);
      continue;
    }
    // Master values arrive as AsString text with is_text false, so numeric text still gets width
    // and decimals.
    for (const auto& [key, value] : master_keys)
      ReplaceItem(line, key, Field{value}.AsString(), false);
    TextoSalida += line + "\n";
  }
}

}  // namespace ov::helper
