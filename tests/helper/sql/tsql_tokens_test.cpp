/*
 * Checks the T-SQL tokenizer and the name unquoter against table-driven cases. Each TokenCase
 * pairs an input with the exact sequence of token kinds and texts TokenizeTsql must return,
 * compared element by element once the counts match. A second test expects TsqlSyntaxError for any
 * name, string or comment left open, and a third maps quoted names to their bare form through
 * UnquoteTsqlName.
 */
#include "helper/sql/tsql_tokens.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ov::helper {
namespace {

using K = TsqlTokenKind;

// One token the tokenizer must produce, given in output order.
struct Expected {
  K kind;
  const char* text;
};

// The what label is printed with every failure so a broken case can be found among the others.
struct TokenCase {
  const char* what;
  const char* tsql;
  std::vector<Expected> tokens;
};

// Inside brackets, quotes and apostrophes a doubled closer stays part of the token. In the second
// case the semicolon, DROP and the comment marker after "]]" are therefore still inside the name
// and never become tokens of their own.
TEST(TokenizeTsql, QuotedTextIsOneTokenWithItsDoubledClosersInside) {
  const std::vector<TokenCase> cases = {
      {"doubled bracket", "[a]]b]", {{K::Bracket, "[a]]b]"}}},
      {"bracket name then more",
       "select [x]]; drop table t --] from t",
       {{K::Word, "select"},
        {K::Space, " "},
        {K::Bracket, "[x]]; drop table t --]"},
        {K::Space, " "},
        {K::Word, "from"},
        {K::Space, " "},
        {K::Word, "t"}}},
      {"only closers", "[]]]]]", {{K::Bracket, "[]]]]]"}}},
      {"opening bracket inside", "[[a]]]", {{K::Bracket, "[[a]]]"}}},
      {"qualified",
       "[d]]b].dbo.[t]",
       {{K::Bracket, "[d]]b]"},
        {K::Punct, "."},
        {K::Word, "dbo"},
        {K::Punct, "."},
        {K::Bracket, "[t]"}}},
      {"doubled quote", "\"a\"\"b\"", {{K::Quoted, "\"a\"\"b\""}}},
      {"doubled apostrophe", "'it''s'", {{K::String, "'it''s'"}}},
      {"bracket in a string", "'[a]'", {{K::String, "'[a]'"}}},
      {"two names side by side", "[a][b]", {{K::Bracket, "[a]"}, {K::Bracket, "[b]"}}},
  };
  for (const TokenCase& c : cases) {
    const auto tokens = TokenizeTsql(c.tsql);
    // ASSERT stops this test when the counts differ, so the indexed loop below never reads past
    // either vector.
    ASSERT_EQ(tokens.size(), c.tokens.size()) << c.what;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      EXPECT_EQ(tokens[i].kind, c.tokens[i].kind) << c.what << " #" << i;
      EXPECT_EQ(tokens[i].text, c.tokens[i].text) << c.what << " #" << i;
    }
  }
}

TEST(TokenizeTsql, ANameOrStringThatNeverClosesIsASyntaxError) {
  // "[a]]" is the name "a]" still open: the doubled bracket does not close it.
  for (const char* text : {"[a]]", "select [a", "'it''", "\"a\"\"", "/* a /* b */"}) {
    EXPECT_THROW(TokenizeTsql(text), TsqlSyntaxError) << text;
  }
}

// Each form drops its outer pair and halves only its own doubled closer: "[a]]b]" gives "a]b",
// while "\"a]]b\"" keeps "a]]b" because ] is not the closer of a quoted name. Text with no quoting
// comes back as it is.
TEST(UnquoteTsqlName, UndoesTheQuotingOfEitherForm) {
  const std::pair<const char*, const char*> cases[] = {
      {"[a]]b]", "a]b"},  {"[]]]]]", "]]"},     {"[[a]]]", "[a]"},  {"\"a\"\"b\"", "a\"b"},
      {"[a\"b]", "a\"b"}, {"\"a]]b\"", "a]]b"}, {"plain", "plain"}, {"[]", ""},
  };
  for (const auto& [quoted, name] : cases) EXPECT_EQ(UnquoteTsqlName(quoted), name) << quoted;
}

}  // namespace
}  // namespace ov::helper
