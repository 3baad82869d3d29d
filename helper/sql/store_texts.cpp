// The store's texts: SQL Server's default collation (case and trailing blanks ignored, accents
// kept), T-SQL LIKE patterns and the text functions the translator emits.
#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "helper/sql/store_api.h"

namespace ov::helper::store {
namespace {

// Reads one UTF-8 code point; a malformed byte reads as itself.
char32_t NextCodePoint(const unsigned char*& p, const unsigned char* end) {
  const unsigned char c = *p;
  int len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || p + len > end) {
    ++p;
    return c;
  }
  char32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (int k = 1; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) {
      ++p;
      return c;
    }
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  p += len;
  return cp;
}

std::vector<char32_t> CodePointsOf(std::string_view s) {
  std::vector<char32_t> out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const unsigned char*>(s.data());
  const auto* end = p + s.size();
  while (p < end) out.push_back(NextCodePoint(p, end));
  return out;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Unicode's simple case mappings, from the C library's UTF-8 locale.
locale_t Utf8Locale() {
  static const locale_t loc = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  return loc;
}
char32_t ToLower(char32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z' ? cp + 0x20 : cp;
  const locale_t loc = Utf8Locale();
  return loc ? static_cast<char32_t>(towlower_l(static_cast<wint_t>(cp), loc)) : cp;
}
char32_t ToUpper(char32_t cp) {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z' ? cp - 0x20 : cp;
  const locale_t loc = Utf8Locale();
  return loc ? static_cast<char32_t>(towupper_l(static_cast<wint_t>(cp), loc)) : cp;
}

// Primary weight (letter, case folded, accent removed; ñ sorts between n and o) and secondary
// weight (the accent) of a code point.
struct Weight {
  std::uint32_t primary;
  std::uint32_t secondary;
  friend bool operator==(const Weight&, const Weight&) = default;
  friend auto operator<=>(const Weight&, const Weight&) = default;
};
Weight WeightOf(char32_t cp) {
  cp = ToLower(cp);
  if (cp < 0x80) return {static_cast<std::uint32_t>(cp) * 2, 0};
  // Base letter and accent of à..ÿ; 0 where the letter has no base in a..z.
  static constexpr struct {
    char base;
    std::uint8_t accent;
  } kLatin1[32] = {
      {'a', 1}, {'a', 2}, {'a', 3}, {'a', 4}, {'a', 5}, {'a', 6}, {0, 0},   {'c', 7},   // à-ç
      {'e', 1}, {'e', 2}, {'e', 3}, {'e', 5}, {'i', 1}, {'i', 2}, {'i', 3}, {'i', 5},   // è-ï
      {0, 0},   {'n', 4}, {'o', 1}, {'o', 2}, {'o', 3}, {'o', 4}, {'o', 5}, {0, 0},     // ð-÷
      {0, 0},   {'u', 1}, {'u', 2}, {'u', 3}, {'u', 5}, {'y', 2}, {0, 0},   {'y', 5}};  // ø-ÿ
  if (cp >= 0xE0 && cp <= 0xFF) {
    const auto& l = kLatin1[cp - 0xE0];
    if (cp == 0xF1) return {'n' * 2 + 1, 0};  // ñ is a letter of its own in Spanish
    if (l.base) return {static_cast<std::uint32_t>(l.base) * 2, l.accent};
  }
  return {static_cast<std::uint32_t>(cp) * 2 + 0x100, 0};
}

std::string_view TrimTrailingBlanks(std::string_view s) {
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// ---- LIKE ------------------------------------------------------------------------------------

// One element of a T-SQL pattern.
struct PatternItem {
  enum class Kind { Any, One, Char, Set } kind;
  Weight weight{};                                // Char
  std::vector<std::pair<Weight, Weight>> ranges;  // Set: members as ranges (a = a-a)
  bool negated = false;
};

// Parses %, _, [abc], [a-z], [^...] and the escape character; a [ that never closes is a
// character of its own.
std::vector<PatternItem> ParsePattern(const std::vector<char32_t>& p,
                                      std::optional<char32_t> escape) {
  std::vector<PatternItem> items;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char32_t c = p[i];
    if (escape && c == *escape && i + 1 < p.size()) {
      items.push_back({PatternItem::Kind::Char, WeightOf(p[++i])});
    } else if (c == '%') {
      if (items.empty() || items.back().kind != PatternItem::Kind::Any)
        items.push_back({PatternItem::Kind::Any});
    } else if (c == '_') {
      items.push_back({PatternItem::Kind::One});
    } else if (c == '[') {
      std::size_t j = i + 1;
      PatternItem set{PatternItem::Kind::Set};
      if (j < p.size() && p[j] == '^') {
        set.negated = true;
        ++j;
      }
      const std::size_t first = j;
      while (j < p.size() && (p[j] != ']' || j == first)) ++j;
      if (j >= p.size()) {
        items.push_back({PatternItem::Kind::Char, WeightOf(c)});
        continue;
      }
      for (std::size_t k = first; k < j; ++k) {
        if (k + 2 < j && p[k + 1] == '-') {
          set.ranges.emplace_back(WeightOf(p[k]), WeightOf(p[k + 2]));
          k += 2;
        } else {
          set.ranges.emplace_back(WeightOf(p[k]), WeightOf(p[k]));
        }
      }
      items.push_back(std::move(set));
      i = j;
    } else {
      items.push_back({PatternItem::Kind::Char, WeightOf(c)});
    }
  }
  return items;
}

bool ItemMatches(const PatternItem& item, const Weight& w) {
  switch (item.kind) {
    case PatternItem::Kind::One:
      return true;
    case PatternItem::Kind::Char:
      return item.weight == w;
    case PatternItem::Kind::Set: {
      bool in = false;
      for (const auto& [lo, hi] : item.ranges)
        in = in || (lo.primary == hi.primary ? lo == w
                                             : lo.primary <= w.primary && w.primary <= hi.primary);
      return in != item.negated;
    }
    case PatternItem::Kind::Any:
      break;
  }
  return false;
}

// Wildcard matching with backtracking to the last %: every other item takes one character.
bool Matches(const std::vector<PatternItem>& items, std::span<const Weight> text) {
  std::size_t t = 0, p = 0;
  std::optional<std::size_t> star_p, star_t;
  while (t < text.size()) {
    if (p < items.size() && items[p].kind == PatternItem::Kind::Any) {
      star_p = p++;
      star_t = t;
    } else if (p < items.size() && ItemMatches(items[p], text[t])) {
      ++p;
      ++t;
    } else if (star_p) {
      p = *star_p + 1;
      t = ++*star_t;
    } else {
      return false;
    }
  }
  while (p < items.size() && items[p].kind == PatternItem::Kind::Any) ++p;
  return p == items.size();
}

std::vector<Weight> WeightsOf(std::string_view s) {
  std::vector<Weight> out;
  for (char32_t cp : CodePointsOf(s)) out.push_back(WeightOf(cp));
  return out;
}

struct ParsedPattern {
  std::vector<PatternItem> items;
  std::optional<char32_t> escape;
};

// The text matches with or without its trailing blanks (blanks are one weight each).
bool MatchesText(const std::vector<PatternItem>& items, std::string_view text) {
  const std::vector<Weight> weights = WeightsOf(text);
  const std::size_t trimmed = weights.size() - (text.size() - TrimTrailingBlanks(text).size());
  return Matches(items, weights) || Matches(items, std::span(weights).first(trimmed));
}

// like(pattern, text[, escape]): the pattern's blanks count, the text's trailing ones do not.
void Like(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (IsNull(argv[0]) || IsNull(argv[1]) || (argc > 2 && IsNull(argv[2])))
    return sqlite3_result_null(ctx);
  std::optional<char32_t> escape;
  if (argc > 2) {
    const auto e = CodePointsOf(TextOf(argv[2]));
    if (e.size() != 1) return ResultError(ctx, "ESCAPE expression must be a single character");
    escape = e[0];
  }
  // A constant pattern is parsed once per statement, not once per row.
  auto* cached = static_cast<ParsedPattern*>(sqlite3_get_auxdata(ctx, 0));
  if (!cached || cached->escape != escape) {
    auto parsed = std::make_unique<ParsedPattern>(
        ParsedPattern{ParsePattern(CodePointsOf(TextOf(argv[0])), escape), escape});
    cached = parsed.get();
    sqlite3_set_auxdata(ctx, 0, parsed.release(),
                        [](void* p) { delete static_cast<ParsedPattern*>(p); });
    // SQLite may drop it at once (a pattern that is no constant): read it back.
    cached = static_cast<ParsedPattern*>(sqlite3_get_auxdata(ctx, 0));
    if (!cached) {
      const auto items = ParsePattern(CodePointsOf(TextOf(argv[0])), escape);
      return sqlite3_result_int(ctx, MatchesText(items, TextOf(argv[1])));
    }
  }
  sqlite3_result_int(ctx, MatchesText(cached->items, TextOf(argv[1])));
}

// ---- Text functions --------------------------------------------------------------------------

// SQL Server's LEN: characters, trailing blanks not counted.
void Len(sqlite3_context* ctx, int, sqlite3_value** argv) {
  switch (sqlite3_value_type(argv[0])) {
    case SQLITE_NULL:
      return sqlite3_result_null(ctx);
    case SQLITE_BLOB:
      return sqlite3_result_int(ctx, sqlite3_value_bytes(argv[0]));
    default:
      sqlite3_result_int64(
          ctx, static_cast<sqlite3_int64>(CodePoints(TrimTrailingBlanks(TextOfValue(argv[0])))));
  }
}

// LEFT and RIGHT: the first or last n characters.
template <bool FromRight>
void Side(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  const std::int64_t n = sqlite3_value_int64(argv[1]);
  if (n < 0)
    return ResultError(ctx, FromRight ? "Invalid length parameter passed to the right function."
                                      : "Invalid length parameter passed to the left function.");
  const std::string text = TextOfValue(argv[0]);
  const std::size_t have = CodePoints(text);
  const std::size_t take = static_cast<std::size_t>(n) < have ? static_cast<std::size_t>(n) : have;
  if (!FromRight) return ResultText(ctx, CutChars(text, take));
  const std::string_view skipped = CutChars(text, have - take);
  ResultText(ctx, std::string_view(text).substr(skipped.size()));
}

// Whether `text` holds `find` at code point `at`, case ignored and accents kept.
bool SameAt(const std::vector<char32_t>& text, std::size_t at, const std::vector<char32_t>& find) {
  if (at + find.size() > text.size()) return false;
  for (std::size_t k = 0; k < find.size(); ++k)
    if (!(WeightOf(text[at + k]) == WeightOf(find[k]))) return false;
  return true;
}

// CHARINDEX(find, text[, start]): 1-based position of the first match, 0 for none.
void CharIndex(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  if (IsNull(argv[0]) || IsNull(argv[1]) || (argc > 2 && IsNull(argv[2])))
    return sqlite3_result_null(ctx);
  const auto find = CodePointsOf(TextOfValue(argv[0]));
  const auto text = CodePointsOf(TextOfValue(argv[1]));
  std::int64_t start = argc > 2 ? sqlite3_value_int64(argv[2]) : 1;
  if (start < 1) start = 1;
  if (find.empty()) return sqlite3_result_int(ctx, 0);
  for (std::size_t at = static_cast<std::size_t>(start - 1); at < text.size(); ++at)
    if (SameAt(text, at, find)) return sqlite3_result_int64(ctx, static_cast<std::int64_t>(at + 1));
  sqlite3_result_int(ctx, 0);
}

// REPLACE with the collation's idea of equal texts.
void Replace(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNull(argv[0]) || IsNull(argv[1]) || IsNull(argv[2])) return sqlite3_result_null(ctx);
  const std::string source = TextOfValue(argv[0]);
  const auto find = CodePointsOf(TextOfValue(argv[1]));
  if (find.empty()) return ResultText(ctx, source);
  const std::string with = TextOfValue(argv[2]);
  const auto text = CodePointsOf(source);
  std::string out;
  for (std::size_t at = 0; at < text.size();) {
    if (SameAt(text, at, find)) {
      out += with;
      at += find.size();
    } else {
      AppendUtf8(out, text[at++]);
    }
  }
  ResultText(ctx, out);
}

// Longer results of REPLICATE are cut there, as SQL Server cuts a non-max text: 8000 bytes of
// the ERP's single-byte code page, so 8000 characters here.
constexpr std::size_t kMaxTextChars = 8000;

void Replicate(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNull(argv[0]) || IsNull(argv[1])) return sqlite3_result_null(ctx);
  const std::int64_t n = sqlite3_value_int64(argv[1]);
  if (n < 0) return sqlite3_result_null(ctx);
  const std::string unit = TextOfValue(argv[0]);
  const std::size_t unit_chars = CodePoints(unit);
  std::string out;
  std::size_t chars = 0;
  for (std::int64_t k = 0; k < n && chars < kMaxTextChars && unit_chars > 0; ++k) {
    out += unit;
    chars += unit_chars;
  }
  if (chars > kMaxTextChars) out = std::string(CutChars(out, kMaxTextChars));
  ResultText(ctx, out);
}

// CONCAT: NULL counts as an empty text.
void Concat(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  std::string out;
  for (int k = 0; k < argc; ++k)
    if (!IsNull(argv[k])) out += TextOfValue(argv[k]);
  ResultText(ctx, out);
}

template <bool Upper>
void ChangeCase(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (IsNull(argv[0])) return sqlite3_result_null(ctx);
  std::string text = TextOfValue(argv[0]);
  // A name or a code in ASCII, as the login check's are, changes in place: no code points.
  if (std::all_of(text.begin(), text.end(), [](unsigned char c) { return c < 0x80; })) {
    for (char& c : text) c = static_cast<char>(Upper ? ToUpper(c) : ToLower(c));
    return ResultText(ctx, text);
  }
  std::string out;
  for (char32_t cp : CodePointsOf(text)) AppendUtf8(out, Upper ? ToUpper(cp) : ToLower(cp));
  ResultText(ctx, out);
}

constexpr FunctionEntry kTextFunctions[] = {
    {"like", 2, Like, true},
    {"like", 3, Like, true},
    {"upper", 1, ChangeCase<true>, true},
    {"lower", 1, ChangeCase<false>, true},
    {"replace", 3, Replace, true},
    {"ov_len", 1, Len, true},
    {"ov_left", 2, Side<false>, true},
    {"ov_right", 2, Side<true>, true},
    {"ov_charindex", 2, CharIndex, true},
    {"ov_charindex", 3, CharIndex, true},
    {"ov_replicate", 2, Replicate, true},
    {"ov_concat", -1, Concat, true},
};

}  // namespace

std::size_t CodePoints(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

std::string_view CutChars(std::string_view s, std::size_t count) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (seen == count) return s.substr(0, i);
      ++seen;
    }
  }
  return s;
}

std::string TextOfValue(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER:
      return std::to_string(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
      return NumberText(sqlite3_value_double(v));
    case SQLITE_NULL:
      return {};
    default:
      return std::string(TextOf(v));
  }
}

int CompareText(void*, int len_a, const void* a, int len_b, const void* b) {
  auto trim = [](const unsigned char* p, int len) {
    while (len > 0 && p[len - 1] == ' ') --len;
    return len;
  };
  const auto* pa = static_cast<const unsigned char*>(a);
  const auto* pb = static_cast<const unsigned char*>(b);
  const unsigned char* ea = pa + trim(pa, len_a);
  const unsigned char* eb = pb + trim(pb, len_b);
  // Keys of one index share long prefixes (numbers of one talonario): equal bytes are equal
  // letters, so they are passed a word at a time, back to the start of a character.
  const std::size_t shorter = static_cast<std::size_t>(std::min(ea - pa, eb - pb));
  std::size_t same = 0;
  for (std::uint64_t wa = 0, wb = 0; same + 8 <= shorter; same += 8) {
    std::memcpy(&wa, pa + same, 8);
    std::memcpy(&wb, pb + same, 8);
    if (wa != wb) break;
  }
  while (same < shorter && pa[same] == pb[same]) ++same;
  const auto inside = [](const unsigned char* p, const unsigned char* end) {
    return p < end && (*p & 0xC0) == 0x80;
  };
  while (same > 0 && (inside(pa + same, ea) || inside(pb + same, eb))) --same;
  pa += same;
  pb += same;
  // Plain ASCII, the common case: letters fold to lower case and nothing carries an accent.
  while (pa < ea && pb < eb && (*pa | *pb) < 0x80) {
    const unsigned char ca = *pa >= 'A' && *pa <= 'Z' ? *pa + 0x20 : *pa;
    const unsigned char cb = *pb >= 'A' && *pb <= 'Z' ? *pb + 0x20 : *pb;
    if (ca != cb) return ca < cb ? -1 : 1;
    ++pa;
    ++pb;
  }
  int secondary = 0;  // the first accent difference decides only between equal letters
  while (pa < ea && pb < eb) {
    const Weight wa = WeightOf(NextCodePoint(pa, ea));
    const Weight wb = WeightOf(NextCodePoint(pb, eb));
    if (wa.primary != wb.primary) return wa.primary < wb.primary ? -1 : 1;
    if (secondary == 0 && wa.secondary != wb.secondary)
      secondary = wa.secondary < wb.secondary ? -1 : 1;
  }
  if (pa < ea) return 1;
  if (pb < eb) return -1;
  return secondary;
}

FunctionTable TextFunctions() { return {kTextFunctions, std::size(kTextFunctions)}; }

}  // namespace ov::helper::store
