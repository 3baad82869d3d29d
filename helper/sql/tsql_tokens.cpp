#include "helper/sql/tsql_tokens.h"

#include <algorithm>
#include <cctype>

namespace ov::helper {

namespace {

bool IsWordStart(unsigned char c) {
  return std::isalpha(c) || c == '_' || c == '@' || c == '#' || c >= 0x80;
}
bool IsWordPart(unsigned char c) { return IsWordStart(c) || std::isdigit(c) || c == '$'; }

}  // namespace

std::vector<TsqlToken> TokenizeTsql(std::string_view s) {
  std::vector<TsqlToken> out;
  int params = 0;
  std::size_t i = 0;
  const std::size_t n = s.size();
  auto push = [&](TsqlTokenKind kind, std::size_t from, std::size_t to) {
    out.push_back(TsqlToken{kind, s.substr(from, to - from)});
  };
  auto quoted_end = [&](std::size_t from, char close, const char* what) {
    std::size_t j = from + 1;
    while (true) {
      if (j >= n) throw TsqlSyntaxError(std::string("unterminated ") + what);
      if (s[j] == close) {
        if (j + 1 < n && s[j + 1] == close) {
          j += 2;
          continue;
        }
        return j + 1;
      }
      ++j;
    }
  };
  while (i < n) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (std::isspace(c)) {
      std::size_t j = i;
      while (j < n && std::isspace(static_cast<unsigned char>(s[j]))) ++j;
      push(TsqlTokenKind::Space, i, j);
      i = j;
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      std::size_t j = s.find('\n', i);
      if (j == std::string_view::npos) j = n;
      push(TsqlTokenKind::Comment, i, j);
      i = j;
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      // T-SQL block comments nest.
      std::size_t j = i + 2;
      int depth = 1;
      while (depth > 0) {
        if (j + 1 >= n) throw TsqlSyntaxError("unterminated comment");
        if (s[j] == '/' && s[j + 1] == '*') {
          ++depth;
          j += 2;
        } else if (s[j] == '*' && s[j + 1] == '/') {
          --depth;
          j += 2;
        } else {
          ++j;
        }
      }
      push(TsqlTokenKind::Comment, i, j);
      i = j;
    } else if (c == '\'') {
      const std::size_t j = quoted_end(i, '\'', "string literal");
      push(TsqlTokenKind::String, i, j);
      i = j;
    } else if ((c == 'N' || c == 'n') && i + 1 < n && s[i + 1] == '\'') {
      const std::size_t j = quoted_end(i + 1, '\'', "string literal");
      push(TsqlTokenKind::String, i, j);
      out.back().n_prefix = true;
      i = j;
    } else if (c == '[') {
      const std::size_t j = quoted_end(i, ']', "bracketed name");
      push(TsqlTokenKind::Bracket, i, j);
      i = j;
    } else if (c == '"') {
      const std::size_t j = quoted_end(i, '"', "quoted name");
      push(TsqlTokenKind::Quoted, i, j);
      i = j;
    } else if (IsWordStart(c)) {
      std::size_t j = i + 1;
      while (j < n && IsWordPart(static_cast<unsigned char>(s[j]))) ++j;
      push(TsqlTokenKind::Word, i, j);
      i = j;
    } else if (std::isdigit(c) ||
               (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      std::size_t j = i;
      while (j < n && (std::isdigit(static_cast<unsigned char>(s[j])) || s[j] == '.')) ++j;
      if (j < n && (s[j] == 'e' || s[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < n && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < n && std::isdigit(static_cast<unsigned char>(s[k]))) {
          j = k;
          while (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) ++j;
        }
      }
      push(TsqlTokenKind::Number, i, j);
      i = j;
    } else if (c == '?') {
      push(TsqlTokenKind::Param, i, i + 1);
      out.back().param = ++params;
      ++i;
    } else {
      static constexpr std::string_view kTwo[] = {"<=", ">=", "<>", "!=", "!<", "!>", "||", "==",
                                                  "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
      std::size_t len = 1;
      if (i + 1 < n) {
        const std::string_view two = s.substr(i, 2);
        if (std::find(std::begin(kTwo), std::end(kTwo), two) != std::end(kTwo)) len = 2;
      }
      push(TsqlTokenKind::Punct, i, i + len);
      i += len;
    }
  }
  return out;
}

}  // namespace ov::helper
