/*
 * Splits T-SQL text into a flat list of tokens that covers every input character in order, so
 * joining the token texts gives back the input. TokenizeTsql walks the text with a Scanner, whose
 * methods each take a start offset and return where that token ends. The first matching case in
 * TokenizeTsql decides the token kind. Unterminated comments, strings and quoted names throw
 * TsqlSyntaxError. UnquoteTsqlName strips brackets or double quotes and collapses doubled closers.
 */
#include "helper/sql/tsql_tokens.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace ov::helper {

namespace {

bool IsWordStart(unsigned char c) {
  // Bytes at or above 0x80 count as word characters, so UTF-8 letters stay inside names. '@' and
  // '#' make variables and temp-table names read as single words.
  return std::isalpha(c) || c == '_' || c == '@' || c == '#' || c >= 0x80;
}
bool IsWordPart(unsigned char c) { return IsWordStart(c) || std::isdigit(c) || c == '$'; }
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// Each method reads one token that starts at `at` and answers where it ends.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}

  std::size_t Blanks(std::size_t at) const {
    while (at < s_.size() && std::isspace(static_cast<unsigned char>(s_[at]))) ++at;
    return at;
  }

  std::size_t LineComment(std::size_t at) const {
    const std::size_t end = s_.find('\n', at);
    return end == std::string_view::npos ? s_.size() : end;
  }

  // T-SQL block comments nest.
  std::size_t BlockComment(std::size_t at) const {
    std::size_t j = at + 2;
    int depth = 1;
    while (depth > 0) {
      if (j + 1 >= s_.size()) throw TsqlSyntaxError("unterminated comment");
      if (s_[j] == '/' && s_[j + 1] == '*') {
        ++depth;
        j += 2;
      } else if (s_[j] == '*' && s_[j + 1] == '/') {
        --depth;
        j += 2;
      } else {
        ++j;
      }
    }
    return j;
  }

  // A string or quoted name from its opening character; a doubled closing one stays inside.
  std::size_t Quoted(std::size_t at, char close, const char* what) const {
    std::size_t j = at + 1;
    for (;;) {
      if (j >= s_.size()) throw TsqlSyntaxError(std::string("unterminated ") + what);
      if (s_[j] != close) {
        ++j;
      } else if (j + 1 < s_.size() && s_[j + 1] == close) {
        j += 2;
      } else {
        return j + 1;
      }
    }
  }

  std::size_t Word(std::size_t at) const {
    std::size_t j = at + 1;
    while (j < s_.size() && IsWordPart(static_cast<unsigned char>(s_[j]))) ++j;
    return j;
  }

  // Digits and points, then an exponent only when digits follow it.
  std::size_t Number(std::size_t at) const {
    std::size_t j = at;
    while (j < s_.size() && (IsDigit(s_[j]) || s_[j] == '.')) ++j;
    // The exponent is taken only when a digit follows "e" or a sign. In "1e+" the number stays
    // "1", and "e" starts the next token.
    if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
      std::size_t k = j + 1;
      if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
      if (k < s_.size() && IsDigit(s_[k])) {
        j = k;
        while (j < s_.size() && IsDigit(s_[j])) ++j;
      }
    }
    return j;
  }

  std::size_t Punct(std::size_t at) const {
    static constexpr std::string_view kTwo[] = {"<=", ">=", "<>", "!=", "!<", "!>", "||", "==",
                                                "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^="};
    // Two-character operators are matched before single ones, so "<=" becomes one token. Any other
    // byte becomes a one-character punctuation token.
    if (at + 1 < s_.size() &&
        std::find(std::begin(kTwo), std::end(kTwo), s_.substr(at, 2)) != std::end(kTwo))
      return at + 2;
    return at + 1;
  }

  bool StartsNumber(std::size_t at) const {
    return IsDigit(s_[at]) || (s_[at] == '.' && at + 1 < s_.size() && IsDigit(s_[at + 1]));
  }
  bool At(std::size_t at, std::string_view two) const { return s_.substr(at, 2) == two; }

 private:
  std::string_view s_;
};

}  // namespace

std::vector<TsqlToken> TokenizeTsql(std::string_view s) {
  const Scanner scan(s);
  std::vector<TsqlToken> out;
  int params = 0;
  std::size_t i = 0;
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    TsqlToken token{TsqlTokenKind::Punct, {}};
    std::size_t end;
    if (std::isspace(c)) {
      token.kind = TsqlTokenKind::Space;
      end = scan.Blanks(i);
    } else if (scan.At(i, "--")) {
      token.kind = TsqlTokenKind::Comment;
      end = scan.LineComment(i);
    } else if (scan.At(i, "/*")) {
      token.kind = TsqlTokenKind::Comment;
      end = scan.BlockComment(i);
    } else if (c == '\'') {
      token.kind = TsqlTokenKind::String;
      end = scan.Quoted(i, '\'', "string literal");
    } else if ((c == 'N' || c == 'n') && i + 1 < s.size() && s[i + 1] == '\'') {
      token.kind = TsqlTokenKind::String;
      token.n_prefix = true;
      end = scan.Quoted(i + 1, '\'', "string literal");
    } else if (c == '[') {
      token.kind = TsqlTokenKind::Bracket;
      end = scan.Quoted(i, ']', "bracketed name");
    } else if (c == '"') {
      token.kind = TsqlTokenKind::Quoted;
      end = scan.Quoted(i, '"', "quoted name");
    } else if (IsWordStart(c)) {
      token.kind = TsqlTokenKind::Word;
      end = scan.Word(i);
    } else if (scan.StartsNumber(i)) {
      token.kind = TsqlTokenKind::Number;
      end = scan.Number(i);
    } else if (c == '?') {
      token.kind = TsqlTokenKind::Param;
      // Parameters are numbered from 1 in order of appearance.
      token.param = ++params;
      end = i + 1;
    } else {
      end = scan.Punct(i);
    }
    token.text = s.substr(i, end - i);
    out.push_back(token);
    i = end;
  }
  return out;
}

std::string UnquoteTsqlName(std::string_view text) {
  // Text shorter than two characters, or without an opening quote character, is returned
  // unchanged.
  if (text.size() < 2 || (text.front() != '[' && text.front() != '"')) return std::string(text);
  const char close = text.front() == '[' ? ']' : '"';
  std::string out;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    out += text[i];
    // The second of a doubled closer is skipped. "[a]]b]" yields "a]b" because the loop stops
    // before the last character.
    if (text[i] == close) ++i;
  }
  return out;
}

}  // namespace ov::helper
