// Splits T-SQL text into tokens, keeping strings, bracketed names and comments whole.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace ov::helper {

enum class TsqlTokenKind { Space, Comment, String, Bracket, Quoted, Word, Number, Param, Punct };

struct TsqlToken {
  TsqlTokenKind kind;
  std::string_view text;  // as written, a view into the tokenized text
  bool n_prefix = false;  // N'...' literal
  int param = 0;          // ordinal of a ? in the text, from 1
};

// An unterminated string, name or comment.
struct TsqlSyntaxError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws TsqlSyntaxError on text that cannot be split. Block comments nest, as in T-SQL.
std::vector<TsqlToken> TokenizeTsql(std::string_view text);

// The name a [bracketed] or "quoted" name token stands for: quotes off, doubled closers undone.
// Other text is returned as it is.
std::string UnquoteTsqlName(std::string_view text);

}  // namespace ov::helper
