/*
 * Translates T-SQL statement text into the store's SQLite dialect. The text is tokenised, checked
 * for constructs refused outright, and built into a tree where each parenthesised group is one
 * node. Each ;-separated statement then goes through Statement: EXEC, savepoints and CREATE/ALTER
 * TABLE take their own rewrites, and everything else goes through Process, which finishes every
 * group before its parent. Rewrites edit the node sequences in place and set changed_; when none
 * did, the input comes back unchanged, otherwise the tree is emitted, with ? numbered when
 * parameters moved. TranslateToSqlite caches each result, refusals included, per current database
 * and text.
 */
#include "helper/sql/translate.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "helper/sql/quote_name.h"
#include "helper/sql/sqlite_ext.h"
#include "helper/sql/tsql_tokens.h"
#include "helper/text_case.h"

namespace ov::helper {
namespace {

// ---- Tokens and the tree of parenthesised groups -------------------------------------------

// The scanner's kinds first, in its order, then the translator's own.
enum class Tk { Space, Comment, String, Bracket, Quoted, Word, Number, Param, Punct, Raw };
// Tokenize casts the scanner's kinds straight across, so the values up to Punct must keep the
// scanner's order; the assert checks Punct's position, and Raw, past the last, is made only by
// RawNode.
static_assert(static_cast<int>(Tk::Punct) == static_cast<int>(TsqlTokenKind::Punct));

// A token or, when group is set, a parenthesised group: text and close hold its brackets and kids
// its contents. The tree from BuildTree and every rewrite work on vectors of these.
struct Node {
  Tk kind = Tk::Raw;
  std::string text;       // the token as written; for a group, "("
  bool n_prefix = false;  // N'...' literal: the N is dropped on output
  int param = 0;          // ordinal of a ? in the original text
  // Set by BuildTree on the '(' token it turns into a group, and by GroupOf. IsTrivia, IsWord and
  // the other queries test it first, so a group never matches as a word or as punctuation.
  bool group = false;
  std::vector<Node> kids;  // contents of a group
  std::string close;       // ")" of a group
};
using Seq = std::vector<Node>;

// Thrown inside the translator; becomes the error of the call.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// A refusal unwinds the whole translation; TranslateToSqlite turns the message into the call's
// error, and that error is cached like a success.
[[noreturn]] void Refuse(const std::string& construct) {
  throw Refused("unsupported T-SQL: " + construct);
}

// Raw nodes hold text the translator wrote itself. One ending in '.' is a database qualifier for
// EndsOperand, AtomStart and SkipName; other raw nodes count as operands or function names.
Node RawNode(std::string text) {
  Node n;
  n.kind = Tk::Raw;
  n.text = std::move(text);
  return n;
}

// A parenthesised group holding the nodes.
Node GroupOf(std::vector<Node> kids) {
  Node g;
  g.group = true;
  g.text = "(";
  g.close = ")";
  g.kids = std::move(kids);
  return g;
}

// Replaces s[from..to] by one group "(those nodes COLLATE name)": a single operand that
// compares by that collation.
void Collate(std::vector<Node>& s, std::size_t from, std::size_t to, const char* name) {
  // Example: s = [a, ' ', b] with from 0 and to 2 becomes one group node at index 0 reading (a b
  // COLLATE name). Nodes after to shift left by to - from.
  std::vector<Node> kids(std::make_move_iterator(s.begin() + static_cast<std::ptrdiff_t>(from)),
                         std::make_move_iterator(s.begin() + static_cast<std::ptrdiff_t>(to) + 1));
  kids.push_back(RawNode(std::string(" COLLATE ") + name));
  s.erase(s.begin() + static_cast<std::ptrdiff_t>(from) + 1,
          s.begin() + static_cast<std::ptrdiff_t>(to) + 1);
  s[from] = GroupOf(std::move(kids));
}

// Both helpers fold ASCII letters only; keywords, function names and database names are all
// compared through them.
std::string Upper(std::string_view s) { return AsciiUpper(s); }
bool IEquals(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

// Scanner syntax errors become refusals; each token becomes a Node with its kind cast across, its
// own copy of the text, and the N prefix and parameter ordinal kept.
std::vector<Node> Tokenize(std::string_view s) {
  std::vector<TsqlToken> tokens;
  try {
    tokens = TokenizeTsql(s);
  } catch (const TsqlSyntaxError& e) {
    throw Refused(e.what());
  }
  std::vector<Node> out;
  out.reserve(tokens.size());
  for (const TsqlToken& t : tokens) {
    Node node;
    node.kind = static_cast<Tk>(t.kind);
    node.text = std::string(t.text);
    node.n_prefix = t.n_prefix;
    node.param = t.param;
    out.push_back(std::move(node));
  }
  return out;
}

// stack holds one sequence per open level and opens the '(' tokens still waiting for their ')'. A
// ')' turns the latest '(' into a group holding the innermost sequence and appends it one level
// out: a ( b ( c ) ) gives [a, group(b, group(c))]. The tokens are moved from, so the input vector
// is left hollow.
Seq BuildTree(std::vector<Node>& tokens) {
  std::vector<Seq> stack(1);
  std::vector<Node> opens;
  for (Node& t : tokens) {
    if (t.kind == Tk::Punct && t.text == "(") {
      opens.push_back(std::move(t));
      stack.emplace_back();
    } else if (t.kind == Tk::Punct && t.text == ")") {
      if (opens.empty()) throw Refused("unbalanced parentheses");
      Node g = std::move(opens.back());
      opens.pop_back();
      g.group = true;
      g.kids = std::move(stack.back());
      g.close = t.text;
      stack.pop_back();
      stack.back().push_back(std::move(g));
    } else {
      stack.back().push_back(std::move(t));
    }
  }
  if (!opens.empty()) throw Refused("unbalanced parentheses");
  return std::move(stack.front());
}

// ---- Small queries on a sequence ------------------------------------------------------------

bool IsTrivia(const Node& n) { return !n.group && (n.kind == Tk::Space || n.kind == Tk::Comment); }
bool IsWord(const Node& n, std::string_view w) {
  return !n.group && n.kind == Tk::Word && IEquals(n.text, w);
}
bool IsAnyWord(const Node& n, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (IsWord(n, w)) return true;
  return false;
}
bool IsPunct(const Node& n, std::string_view p) {
  return !n.group && n.kind == Tk::Punct && n.text == p;
}
bool IsName(const Node& n) {
  return !n.group && (n.kind == Tk::Word || n.kind == Tk::Bracket || n.kind == Tk::Quoted);
}
// The name without its quotes.
std::string NameText(const Node& n) {
  return n.kind == Tk::Bracket || n.kind == Tk::Quoted ? UnquoteTsqlName(n.text) : n.text;
}

// Index of the first significant node at or after i, or s.size() when only trivia is left; callers
// compare the result with a bound, not with npos.
std::size_t NextSig(const Seq& s, std::size_t i) {
  while (i < s.size() && IsTrivia(s[i])) ++i;
  return i;
}
// Index of the previous significant node before i, or npos.
std::size_t PrevSig(const Seq& s, std::size_t i) {
  while (i > 0) {
    --i;
    if (!IsTrivia(s[i])) return i;
  }
  return std::string::npos;
}

// Ranges [from, to) of the comma-separated parts of a sequence.
std::vector<std::pair<std::size_t, std::size_t>> SplitCommas(const Seq& s, std::size_t from,
                                                             std::size_t to) {
  // Commas inside a group are never seen, since a group is one node. An empty range gives one
  // empty part, and a trailing comma gives an empty last part.
  std::vector<std::pair<std::size_t, std::size_t>> out;
  std::size_t start = from;
  for (std::size_t i = from; i < to; ++i) {
    if (IsPunct(s[i], ",")) {
      out.emplace_back(start, i);
      start = i + 1;
    }
  }
  out.emplace_back(start, to);
  return out;
}

// True when [from, to) holds only trivia, as the kids of GETDATE() do.
bool RangeEmpty(const Seq& s, std::size_t from, std::size_t to) { return NextSig(s, from) >= to; }

// The significant nodes of a range.
std::vector<const Node*> SigNodes(const Seq& s, std::size_t from, std::size_t to) {
  std::vector<const Node*> out;
  for (std::size_t i = from; i < to; ++i)
    if (!IsTrivia(s[i])) out.push_back(&s[i]);
  return out;
}

// The range with leading and trailing trivia trimmed.
std::pair<std::size_t, std::size_t> Trim(const Seq& s, std::size_t from, std::size_t to) {
  while (from < to && IsTrivia(s[from])) ++from;
  while (to > from && IsTrivia(s[to - 1])) --to;
  return {from, to};
}

// Rebuilds the text as written, without Emit's changes; used for the texts of refusals.
std::string Flatten(const Seq& s);
std::string Flatten(const Node& n) {
  if (n.group) return n.text + Flatten(n.kids) + n.close;
  return n.text;
}
std::string Flatten(const Seq& s) {
  std::string out;
  for (const Node& n : s) out += Flatten(n);
  return out;
}

// Wraps text in single quotes and doubles each quote inside: O'Brien becomes 'O''Brien'.
std::string SqlQuote(std::string_view text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// ---- The translator -------------------------------------------------------------------------

class Translator {
 public:
  // current is the database the statement runs in; names that give it as their database lose that
  // part.
  explicit Translator(std::string_view current) : current_(current) {}

  // Refused tokens are checked on the flat token list before the tree exists, so the checks see
  // neighbouring characters across parentheses; bracket names with ]] are requoted before
  // BuildTree as well.
  std::string Run(std::string_view tsql) {
    std::vector<Node> tokens = Tokenize(tsql);
    CheckRefusedTokens(tokens);
    QuoteEscapedBrackets(tokens);
    Seq tree = BuildTree(tokens);
    // Statements of a batch are translated one by one.
    Seq out;
    std::size_t start = 0;
    // i runs one past the end, so the last statement is translated with or without a closing ;.
    // Each ; is kept between its statements, and a ; inside parentheses sits in a group and splits
    // nothing.
    for (std::size_t i = 0; i <= tree.size(); ++i) {
      if (i == tree.size() || IsPunct(tree[i], ";")) {
        Seq stmt(std::make_move_iterator(tree.begin() + static_cast<std::ptrdiff_t>(start)),
                 std::make_move_iterator(tree.begin() + static_cast<std::ptrdiff_t>(i)));
        Statement(stmt);
        for (Node& n : stmt) out.push_back(std::move(n));
        if (i < tree.size()) out.push_back(std::move(tree[i]));
        start = i + 1;
      }
    }
    // Nothing was rewritten: the caller gets its own text back exactly. An N'...' literal already
    // counts as a change, since CheckRefusedTokens sets changed_ for it.
    if (!changed_) return std::string(tsql);
    // Example: SELECT TOP ? a FROM t WHERE b = ? has ordinals 1 and 2. Once Selects moves the
    // count to the end the order reads 2, 1, so the output is SELECT a FROM t WHERE b = ?2 LIMIT
    // ?1.
    std::vector<int> order;
    CollectParams(out, order);
    bool in_order = true;
    for (std::size_t k = 0; k < order.size(); ++k)
      in_order = in_order && order[k] == static_cast<int>(k + 1);
    // A ? that moved (TOP ? now at the end) keeps its place in the argument list by number.
    numbered_ = !in_order;
    std::string text;
    Emit(out, text);
    return text;
  }

 private:
  // Parameter ordinals in the order they now appear, group contents included, depth first.
  static void CollectParams(const Seq& s, std::vector<int>& order) {
    for (const Node& n : s) {
      if (n.group)
        CollectParams(n.kids, order);
      else if (n.kind == Tk::Param)
        order.push_back(n.param);
    }
  }

  // numbered_ must be set before this runs; Run sets it from CollectParams. The N of an N'...'
  // literal is its first character, so substr(1) leaves the plain literal.
  void Emit(const Seq& s, std::string& out) const {
    for (const Node& n : s) {
      if (n.group) {
        out += n.text;
        Emit(n.kids, out);
        out += n.close;
      } else if (n.kind == Tk::String && n.n_prefix) {
        out += n.text.substr(1);
      } else if (n.kind == Tk::Param && numbered_) {
        out += "?" + std::to_string(n.param);
      } else {
        out += n.text;
      }
    }
  }

  // The store's own dialect: what SQL Server would refuse must not run here either.
  static bool IsSqliteOnlyWord(std::string_view w) {
    static constexpr std::string_view kWords[] = {
        "LIMIT",  "GLOB", "REGEXP", "RETURNING", "AUTOINCREMENT", "PRAGMA",  "ATTACH", "DETACH",
        "VACUUM", "TRUE", "FALSE",  "NOTNULL",   "STRICT",        "REINDEX", "INDEXED"};
    for (std::string_view k : kWords)
      if (IEquals(w, k)) return true;
    return false;
  }
  static bool IsSqliteOnlyFunction(std::string_view w) {
    static constexpr std::string_view kFunctions[] = {"IFNULL",
                                                      "SUBSTR",
                                                      "LENGTH",
                                                      "STRFTIME",
                                                      "GROUP_CONCAT",
                                                      "INSTR",
                                                      "PRINTF",
                                                      "JULIANDAY",
                                                      "UNIXEPOCH",
                                                      "TYPEOF",
                                                      "LAST_INSERT_ROWID",
                                                      "CHANGES",
                                                      "TOTAL_CHANGES",
                                                      "RANDOMBLOB",
                                                      "ZEROBLOB",
                                                      "RANDOM",
                                                      "HEX",
                                                      "UNHEX",
                                                      "JSON_EXTRACT",
                                                      "LIKELIHOOD",
                                                      "LIKELY",
                                                      "UNLIKELY",
                                                      "TOTAL",
                                                      "SQLITE_VERSION",
                                                      "CHAR_LENGTH",
                                                      "OCTET_LENGTH"};
    for (std::string_view k : kFunctions)
      if (IEquals(w, k)) return true;
    return false;
  }

  // Words that start with @ or # are refused, as are keywords, functions and operators that SQLite
  // reads but T-SQL lacks, so text that SQL Server would reject fails here too. prev and next are
  // neighbours in the flat list, across parentheses.
  void CheckRefusedTokens(std::vector<Node>& tokens) {
    // Index of the next significant token after i, or the end.
    const auto next_sig = [&](std::size_t i) {
      while (++i < tokens.size() && IsTrivia(tokens[i])) {
      }
      return i;
    };
    const auto word_at = [&](std::size_t i, std::string_view w) {
      return i < tokens.size() && tokens[i].kind == Tk::Word && IEquals(tokens[i].text, w);
    };
    // tokens.size() stands for none yet, so member reads false for the first word.
    std::size_t prev = tokens.size();  // the previous significant token
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const Node& t = tokens[i];
      if (t.kind == Tk::Word) {
        if (t.text[0] == '@') Refuse("@variables (" + t.text + ")");
        if (t.text[0] == '#') Refuse("temporary tables (" + t.text + ")");
        if (IEquals(t.text, "OUTPUT")) Refuse("OUTPUT clause");
        if (IEquals(t.text, "MERGE")) Refuse("MERGE");
        if (IEquals(t.text, "DECLARE")) Refuse("DECLARE");
        if (IEquals(t.text, "IDENTITY_INSERT")) Refuse("IDENTITY insert");
        if (IsSqliteOnlyWord(t.text)) Refuse(Upper(t.text) + " (not T-SQL)");
        const std::size_t next = next_sig(i);
        const bool call = next < tokens.size() && IsPunct(tokens[next], "(");
        // A name after a dot is qualified (a column, or a schema's function), so a SQLite-only
        // function name there is not refused.
        const bool member = prev < tokens.size() && IsPunct(tokens[prev], ".");
        if (call && !member && IsSqliteOnlyFunction(t.text))
          Refuse(Upper(t.text) + "() (not T-SQL)");
        // ISNULL without a call is SQLite's postfix operator; the call form is left for
        // RewriteFunctions.
        if (IEquals(t.text, "ISNULL") && !call) Refuse("ISNULL as an operator (not T-SQL)");
        if (IEquals(t.text, "INSERT") && word_at(next, "OR")) {
          const std::size_t what = next_sig(next);
          Refuse("INSERT OR " + (what < tokens.size() ? Upper(tokens[what].text) : "") +
                 " (not T-SQL)");
        }
        if (IEquals(t.text, "REPLACE") && word_at(next, "INTO")) Refuse("REPLACE INTO (not T-SQL)");
        if (IEquals(t.text, "ON") && word_at(next, "CONFLICT")) Refuse("ON CONFLICT (not T-SQL)");
      } else if (t.kind == Tk::Punct && t.text.size() == 2 && t.text[1] == '=' &&
                 std::string_view("+-*/%&|^").find(t.text[0]) != std::string_view::npos) {
        // Compound assignment operators such as +=, -= and |= are refused as they stand.
        Refuse(t.text);
      } else if (t.kind == Tk::Punct && (t.text == "||" || t.text == "==")) {
        Refuse(t.text + " (not T-SQL)");
      } else if (t.kind == Tk::Punct && (t.text == "<" || t.text == ">" || t.text == "-")) {
        // << >> -> ->> come as single characters.
        const Node* next = i + 1 < tokens.size() ? &tokens[i + 1] : nullptr;
        // Only the token right after is compared, so the pair counts only when written together,
        // as in << or ->.
        if (next && next->kind == Tk::Punct &&
            ((t.text != "-" && next->text == t.text) || (t.text == "-" && next->text == ">")))
          Refuse(t.text + next->text + " (not T-SQL)");
      } else if (t.kind == Tk::String && t.n_prefix) {
        changed_ = true;  // the N of N'...' goes
      }
      if (!IsTrivia(t)) prev = i;
    }
  }

  // The store reads [name] but not the doubled ]] of a name that holds a bracket: such a name is
  // written as a quoted identifier instead.
  void QuoteEscapedBrackets(std::vector<Node>& tokens) {
    // Example: [a]]b] unquotes to a]b and is written back as a quoted name by QuoteStoreName; a
    // bracket name without ]] stays as written.
    for (Node& t : tokens) {
      if (t.kind != Tk::Bracket || t.text.find("]]") == std::string::npos) continue;
      t.text = QuoteStoreName(NameText(t));
      t.kind = Tk::Quoted;
      changed_ = true;
    }
  }

  // A statement of only trivia stays as it is. SET, IF and WHILE are refused. EXEC, savepoints and
  // CREATE/ALTER TABLE take their own rewrites and skip Process, so hints, functions and + in them
  // are not rewritten.
  void Statement(Seq& s) {
    const std::size_t first = NextSig(s, 0);
    if (first >= s.size()) return;
    const Node& head = s[first];
    if (IsAnyWord(head, {"SET", "IF", "WHILE"})) Refuse(Upper(head.text) + " statement");
    if (IsAnyWord(head, {"EXEC", "EXECUTE"})) {
      Exec(s, first);
      return;
    }
    if (IsAnyWord(head, {"SAVE", "ROLLBACK"}) && Savepoint(s, first)) return;
    if (IsAnyWord(head, {"CREATE", "ALTER"})) {
      const std::size_t what = NextSig(s, first + 1);
      if (what < s.size() && IsWord(s[what], "TABLE")) {
        TableDefinition(s, what + 1);
        return;
      }
    }
    Process(s, true);
  }

  // SAVE TRAN[SACTION] name -> SAVEPOINT name; ROLLBACK TRAN[SACTION] name -> ROLLBACK TO name.
  // A ROLLBACK without a name is the whole transaction's and stays as it is.
  bool Savepoint(Seq& s, std::size_t head) {
    // A plain ROLLBACK or ROLLBACK TRAN returns false and goes on to Process; the same shapes
    // after SAVE are refused. Example: SAVE TRAN sp1 becomes SAVEPOINT followed by sp1 as
    // QuoteStoreName writes it. The statement is replaced whole, its leading trivia included.
    const std::size_t tran = NextSig(s, head + 1);
    if (tran >= s.size() || !IsAnyWord(s[tran], {"TRAN", "TRANSACTION"})) {
      if (IsWord(s[head], "SAVE")) Refuse("SAVE without TRANSACTION");
      return false;
    }
    const std::size_t name = NextSig(s, tran + 1);
    if (name >= s.size() || !IsName(s[name])) {
      if (IsWord(s[head], "SAVE")) Refuse("SAVE TRANSACTION without a name");
      return false;
    }
    if (NextSig(s, name + 1) < s.size()) Refuse("savepoint statement with more words");
    const std::string target = NameText(s[name]);
    Seq out;
    out.push_back(RawNode((IsWord(s[head], "SAVE") ? "SAVEPOINT " : "ROLLBACK TO ") +
                          QuoteStoreName(target)));
    s = std::move(out);
    changed_ = true;
    return true;
  }

  // Column definitions of CREATE TABLE and ALTER TABLE ... ADD/ALTER COLUMN: text columns take
  // the store's collation (case and trailing blanks ignored, as on the server) and the (MAX)
  // length, which the store's type names cannot carry, is dropped.
  void TableDefinition(Seq& s, std::size_t from) {
    // Names come first, so dbo.t or db.dbo.t lose their parts before the columns are read. The
    // first group after from is taken as the column list and ends the search.
    RewriteNames(s);
    for (std::size_t i = from; i < s.size(); ++i) {
      if (s[i].group) {
        // From the last definition back, so an edit leaves the earlier ranges where they are.
        auto parts = SplitCommas(s[i].kids, 0, s[i].kids.size());
        for (auto it = parts.rbegin(); it != parts.rend(); ++it)
          ColumnDefinition(s[i].kids, it->first, it->second);
        break;
      }
      // ALTER TABLE ... ADD c type, or ALTER COLUMN c type: the definition runs to the end of the
      // statement.
      if (IsAnyWord(s[i], {"ADD", "COLUMN"})) {
        ColumnDefinition(s, i + 1, s.size());
        break;
      }
    }
  }

  // Example: name nvarchar(50) NOT NULL gets COLLATE kStoreCollation after (50); memo varchar(MAX)
  // loses (MAX) and gets the collation right after the type; data varbinary(max) only loses (max).
  // Table constraints, a type written as a group, and other types stay as they are.
  void ColumnDefinition(Seq& s, std::size_t from, std::size_t to) {
    const std::size_t name = NextSig(s, from);
    if (name >= to || IsAnyWord(s[name], {"CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "CHECK"}))
      return;
    const std::size_t type = NextSig(s, name + 1);
    if (type >= to || s[type].group) return;
    const bool text = IsAnyWord(s[type], {"CHAR", "VARCHAR", "NCHAR", "NVARCHAR", "TEXT", "NTEXT"});
    const bool binary = IsAnyWord(s[type], {"BINARY", "VARBINARY"});
    if (!text && !binary) return;
    std::size_t end = type + 1;
    const std::size_t len = NextSig(s, end);
    if (len < to && s[len].group) {
      const std::size_t m = NextSig(s[len].kids, 0);
      // Only the first significant word of the length is tested, so (MAX) and ( max ) both drop.
      if (m < s[len].kids.size() && IsWord(s[len].kids[m], "MAX")) {
        s.erase(s.begin() + static_cast<std::ptrdiff_t>(type) + 1,
                s.begin() + static_cast<std::ptrdiff_t>(len) + 1);
        // The erase removed len - type nodes, so the definition's end moves back by as many.
        to -= len - type;
        changed_ = true;
      } else {
        end = len + 1;
      }
    }
    if (!text) return;
    // A definition that already names a collation keeps it.
    for (std::size_t k = end; k < to; ++k)
      if (IsWord(s[k], "COLLATE")) return;
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(end),
             RawNode(std::string(" COLLATE ") + kStoreCollation));
    changed_ = true;
  }

  // Everything but EXEC, bottom-up: a group's contents are finished before the level that holds
  // them is looked at.
  void Process(Seq& s, bool statement_level) {
    // Groups first, so a subquery or argument list is finished before its parent sees it as one
    // node. Order matters: RewriteNames removes dbo. before RewriteFunctions looks up function
    // words, and the ov_* names it writes are Raw nodes that Additions takes as function names.
    // StatementForms runs only at statement level, and OPTION (...) is refused after the rewrites.
    for (Node& n : s)
      if (n.group) Process(n.kids, false);
    RemoveHints(s);
    RewriteNames(s);
    RewriteFunctions(s);
    Additions(s);
    ExpressionComparisons(s);
    if (statement_level) StatementForms(s);
    OffsetFetch(s);
    Selects(s);
    for (std::size_t i = 0; i < s.size(); ++i)
      if (IsWord(s[i], "OPTION") && NextSig(s, i + 1) < s.size() && s[NextSig(s, i + 1)].group)
        Refuse("OPTION query hints");
  }

  // Erases [from, to) plus the blanks just before it.
  void EraseWithBlanks(Seq& s, std::size_t from, std::size_t to) {
    while (from > 0 && !s[from - 1].group && s[from - 1].kind == Tk::Space) --from;
    // Only Space nodes before from are taken along, not comments; every erase counts as a change.
    s.erase(s.begin() + static_cast<std::ptrdiff_t>(from),
            s.begin() + static_cast<std::ptrdiff_t>(to));
    changed_ = true;
  }

  // Each comma part must be one known hint word, or start with INDEX, and an empty group is no
  // hint list. Example: (NOLOCK, ROWLOCK) and (INDEX(ix_1)) qualify; (a, b) and (NOLOCK x) do not.
  static bool IsHintList(const Seq& kids) {
    if (RangeEmpty(kids, 0, kids.size())) return false;
    for (auto [from, to] : SplitCommas(kids, 0, kids.size())) {
      const std::size_t f = NextSig(kids, from);
      if (f >= to) return false;
      if (IsWord(kids[f], "INDEX")) continue;  // INDEX(...) or INDEX = name
      if (!IsAnyWord(kids[f], {"NOLOCK", "UPDLOCK", "ROWLOCK", "HOLDLOCK", "READPAST",
                               "READUNCOMMITTED", "READCOMMITTED", "READCOMMITTEDLOCK",
                               "REPEATABLEREAD", "SERIALIZABLE", "TABLOCK", "TABLOCKX", "PAGLOCK",
                               "XLOCK", "NOWAIT", "FORCESEEK", "FORCESCAN", "NOEXPAND"}))
        return false;
      if (NextSig(kids, f + 1) < to) return false;
    }
    return true;
  }

  // Table hints have no meaning for the embedded store: SQLite locks the whole database.
  void RemoveHints(Seq& s) {
    // WITH (hints) is erased along with the blanks before WITH, and a bare (hints) right after a
    // table name is erased the same way. A WITH followed by a name, as a CTE starts, is left
    // alone. The scan restarts at 0 after each erase.
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (IsWord(s[i], "WITH")) {
        const std::size_t g = NextSig(s, i + 1);
        if (g < s.size() && s[g].group && IsHintList(s[g].kids)) {
          EraseWithBlanks(s, i, g + 1);
          i = 0;
        }
      } else if (s[i].group && IsHintList(s[i].kids)) {
        const std::size_t p = PrevSig(s, i);
        if (p != std::string::npos && IsName(s[p]) && !IsWord(s[p], "WITH")) {
          EraseWithBlanks(s, i, i + 1);
          i = 0;
        }
      }
    }
  }

  // Case ignored, ASCII only.
  bool IsCurrent(const std::string& db) const { return IEquals(db, current_); }

  // Multi-part names: db.schema.table, db..table, schema.table; the catalogue views.
  void RewriteNames(Seq& s) {
    // Example, current database erp: erp.dbo.clientes and erp..clientes become clientes,
    // otra.dbo.clientes keeps otra as a quoted prefix, dbo.clientes becomes clientes, sys.tables
    // becomes sys_tables, and alias.column stays. A name right after a dot belongs to a chain
    // already read.
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (!IsName(s[i])) continue;
      if (i > 0 && IsPunct(s[i - 1], ".")) continue;
      // Collect the chain of parts joined by dots ("" for the gap of db..table).
      std::vector<std::size_t> parts{i};
      std::vector<std::string> names{NameText(s[i])};
      std::size_t j = i + 1;
      while (j < s.size() && IsPunct(s[j], ".")) {
        if (j + 1 < s.size() && IsName(s[j + 1])) {
          parts.push_back(j + 1);
          names.push_back(NameText(s[j + 1]));
          j += 2;
        } else if (j + 1 < s.size() && IsPunct(s[j + 1], ".") && j + 2 < s.size() &&
                   IsName(s[j + 2])) {
          // The gap of db..table: an empty name and npos stand for the missing schema, and j stops
          // on the second dot so the next round reads the table.
          parts.push_back(std::string::npos);
          names.emplace_back();
          ++j;
        } else {
          break;
        }
      }
      const std::size_t end = j;  // one past the chain
      // A lone name needs nothing; four or more parts are refused.
      if (names.size() == 1) continue;
      if (names.size() >= 4)
        Refuse("four-part name " + Flatten(Seq(s.begin() + static_cast<std::ptrdiff_t>(i),
                                               s.begin() + static_cast<std::ptrdiff_t>(end))));
      auto is_schema = [](const std::string& n) {
        return n.empty() || IEquals(n, "dbo") || IEquals(n, "sys") ||
               IEquals(n, "information_schema");
      };
      std::optional<std::string> db;
      std::string schema, object;
      std::size_t object_index;
      // Three parts with a schema in the middle read as db.schema.object. Otherwise a chain led by
      // dbo, sys or information_schema reads as schema.object, and any other chain, such as
      // alias.column, is skipped whole.
      if (names.size() == 3 && is_schema(names[1])) {
        db = names[0];
        schema = names[1];
        object = names[2];
        object_index = parts[2];
      } else if (IEquals(names[0], "dbo") || IEquals(names[0], "sys") ||
                 IEquals(names[0], "information_schema")) {
        schema = names[0];
        object = names[1];
        object_index = parts[1];
      } else {
        i = end - 1;
        continue;
      }
      std::optional<std::string> view;
      if (IEquals(schema, "sys") && (IEquals(object, "tables") || IEquals(object, "columns")))
        view = IEquals(object, "tables") ? "sys_tables" : "sys_columns";
      else if (IEquals(schema, "information_schema") && IEquals(object, "columns"))
        view = "information_schema_columns";
      else if (!IEquals(schema, "dbo") && !schema.empty()) {
        // sys.objects, information_schema.tables ...: no view stands in for them.
        i = end - 1;
        continue;
      }
      Seq repl;
      // Another database's column views become a filtered subquery: otra.sys.columns gives (SELECT
      // * FROM <otra>.sys_columns WHERE ov_schema = 'otra'). Its sys_tables and its plain tables
      // only get the database prefix.
      if (db && !IsCurrent(*db) && view && *view != "sys_tables") {
        // The column views read pragma_table_info, which looks in the main database first
        // unless told the schema.
        repl.push_back(RawNode("(SELECT * FROM " + QuoteStoreName(*db) + "." + *view +
                               " WHERE ov_schema = " + SqlQuote(*db) + ")"));
      } else {
        if (db && !IsCurrent(*db)) repl.push_back(RawNode(QuoteStoreName(*db) + "."));
        repl.push_back(view ? RawNode(*view) : std::move(s[object_index]));
      }
      // A three-part column reference (dbo.table.column) keeps its column.
      if (names.size() == 3 && !db) {
        // dbo.t.col reads as schema dbo and object t; the dot and col after t are moved back in,
        // giving t.col.
        repl.push_back(std::move(s[parts[1] + 1]));
        repl.push_back(std::move(s[parts[2]]));
      }
      s.erase(s.begin() + static_cast<std::ptrdiff_t>(i),
              s.begin() + static_cast<std::ptrdiff_t>(end));
      s.insert(s.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(repl.begin()),
               std::make_move_iterator(repl.end()));
      changed_ = true;
      // Steps past the replacement, whose last node now sits at i + repl.size() - 1.
      i += repl.size() - 1;
    }
  }

  // Maps a part name or abbreviation, case ignored, to the quoted name the ov_* date functions
  // take: DATEADD(dd, 1, x) becomes ov_dateadd('day', 1, x). The part must be one bare word; a
  // string or an unknown abbreviation is refused.
  static std::string DatePart(const Seq& arg, const char* fn) {
    const auto sig = SigNodes(arg, 0, arg.size());
    if (sig.size() != 1 || sig[0]->kind != Tk::Word)
      Refuse(std::string(fn) + " part " + Flatten(arg));
    const std::string p = Upper(sig[0]->text);
    static constexpr struct {
      const char* canon;
      const char* names[3];
    } kParts[] = {{"year", {"YEAR", "YY", "YYYY"}},    {"quarter", {"QUARTER", "QQ", "Q"}},
                  {"month", {"MONTH", "MM", "M"}},     {"dayofyear", {"DAYOFYEAR", "DY", "Y"}},
                  {"day", {"DAY", "DD", "D"}},         {"week", {"WEEK", "WK", "WW"}},
                  {"weekday", {"WEEKDAY", "DW", "W"}}, {"hour", {"HOUR", "HH", nullptr}},
                  {"minute", {"MINUTE", "MI", "N"}},   {"second", {"SECOND", "SS", "S"}}};
    // HOUR has only two spellings; its third slot is null and skipped.
    for (const auto& part : kParts)
      for (const char* n : part.names)
        if (n && p == n) return std::string("'") + part.canon + "'";
    Refuse(std::string(fn) + " part " + sig[0]->text);
  }

  // A type as CONVERT and CAST name it: "varchar(10)", "decimal(18,2)", "datetime".
  static std::string TypeSpec(const Seq& s, std::size_t from, std::size_t to, const char* fn) {
    // Accepts a word and at most one group of numbers, MAX and commas. The base is lower-cased and
    // blanks drop out, so DECIMAL(18, 2) gives decimal(18,2) and VARCHAR(MAX) gives varchar(max).
    // Types outside kTypes are refused.
    const auto sig = SigNodes(s, from, to);
    if (sig.empty() || sig[0]->kind != Tk::Word || sig.size() > 2 ||
        (sig.size() == 2 && !sig[1]->group))
      Refuse(std::string(fn) + " to " +
             Flatten(Seq(s.begin() + static_cast<std::ptrdiff_t>(from),
                         s.begin() + static_cast<std::ptrdiff_t>(to))));
    const std::string base = AsciiLower(sig[0]->text);
    static constexpr std::string_view kTypes[] = {
        "char",    "varchar", "nchar",    "nvarchar", "text",          "ntext",     "int",
        "integer", "bigint",  "smallint", "tinyint",  "bit",           "decimal",   "numeric",
        "money",   "float",   "real",     "datetime", "smalldatetime", "datetime2", "date"};
    if (std::find(std::begin(kTypes), std::end(kTypes), base) == std::end(kTypes))
      Refuse(std::string(fn) + " to " + sig[0]->text);
    std::string spec = base;
    if (sig.size() == 2) {
      std::string args;
      for (const Node* n : SigNodes(sig[1]->kids, 0, sig[1]->kids.size())) {
        if (n->kind != Tk::Number && !IsWord(*n, "MAX") && !IsPunct(*n, ","))
          Refuse(std::string(fn) + " to " + base + Flatten(*sig[1]));
        args += IsWord(*n, "MAX") ? "max" : n->text;
      }
      spec += "(" + args + ")";
    }
    return spec;
  }

  // How a T-SQL function becomes the store's. A function returning a date that is compared
  // gets the date collation, so it meets a literal as a date column does.
  enum class Form { Rename, DatePartFirst, Format, Convert, Cast, IsNull, Refused };
  // min_args and max_args bound the call's comma parts and are checked for every form but Cast.
  // store_name replaces the function's name and is null only for the refused SCOPE_IDENTITY.
  // date_result asks for the OVDATE collation when the call is compared.
  struct FunctionRule {
    std::string_view name;
    std::size_t min_args, max_args;
    const char* store_name;
    Form form = Form::Rename;
    bool date_result = false;
  };
  // Linear search by the upper-cased name; a name with no rule stays as written.
  static const FunctionRule* RuleFor(std::string_view name) {
    static constexpr FunctionRule kRules[] = {
        {"GETDATE", 0, 0, "ov_getdate", Form::Rename, true},
        {"GETUTCDATE", 0, 0, "ov_getutcdate", Form::Rename, true},
        {"ISNULL", 2, 2, "ifnull", Form::IsNull},
        {"DATEADD", 3, 3, "ov_dateadd", Form::DatePartFirst, true},
        {"DATEDIFF", 3, 3, "ov_datediff", Form::DatePartFirst},
        {"DATEPART", 2, 2, "ov_datepart", Form::DatePartFirst},
        {"DATENAME", 2, 2, "ov_datename", Form::DatePartFirst},
        {"EOMONTH", 1, 2, "ov_eomonth", Form::Rename, true},
        {"YEAR", 1, 1, "ov_year"},
        {"MONTH", 1, 1, "ov_month"},
        {"DAY", 1, 1, "ov_day"},
        {"LEN", 1, 1, "ov_len"},
        {"ROUND", 2, 3, "ov_round"},
        {"FORMAT", 2, 3, "ov_format", Form::Format},
        {"CONVERT", 2, 3, "ov_convert", Form::Convert},
        {"CAST", 1, 1, "ov_convert", Form::Cast},
        {"LEFT", 2, 2, "ov_left"},
        {"RIGHT", 2, 2, "ov_right"},
        {"CHARINDEX", 2, 3, "ov_charindex"},
        {"REPLICATE", 2, 2, "ov_replicate"},
        {"STR", 1, 3, "ov_str"},
        {"NEWID", 0, 0, "ov_newid"},
        {"ISNUMERIC", 1, 1, "ov_isnumeric"},
        {"COL_LENGTH", 2, 2, "ov_col_length"},
        {"CONCAT", 2, 254, "ov_concat"},
        // The ERP's time of day of the company database (dbo. is gone by now).
        {"FN_AXHORASEGUNDO", 0, 0, "ov_fn_axhorasegundo"},
        // The store hands out identities through the counter procedures, not per scope.
        {"SCOPE_IDENTITY", 0, 0, nullptr, Form::Refused},
    };
    for (const FunctionRule& rule : kRules)
      if (rule.name == name) return &rule;
    return nullptr;
  }

  // One function call being rewritten: the name at s[at], its arguments in the group s[group].
  struct Call {
    // s is the sequence holding the call, and args are [from, to) ranges into the group's kids,
    // taken before any edit. SetArg turns a range into one node, so later ranges go stale; each
    // form edits at most argument 0 and reads the others first.
    Seq& s;
    std::size_t at, group;
    std::vector<std::pair<std::size_t, std::size_t>> args;
    Seq& kids() { return s[group].kids; }
    Seq Arg(std::size_t k) {
      return Seq(kids().begin() + static_cast<std::ptrdiff_t>(args[k].first),
                 kids().begin() + static_cast<std::ptrdiff_t>(args[k].second));
    }
    // Replaces argument k with one raw text.
    void SetArg(std::size_t k, std::string text) {
      // Trim keeps the blanks around the argument, so ( dd, 1, x) keeps its spacing around the new
      // text.
      auto [from, to] = Trim(kids(), args[k].first, args[k].second);
      kids().erase(kids().begin() + static_cast<std::ptrdiff_t>(from),
                   kids().begin() + static_cast<std::ptrdiff_t>(to));
      kids().insert(kids().begin() + static_cast<std::ptrdiff_t>(from), RawNode(std::move(text)));
    }
  };

  // Functions that SQLite lacks or computes differently become the store's ov_* functions.
  void RewriteFunctions(Seq& s) {
    // A word after a dot is a member name and is skipped. CURRENT_TIMESTAMP, written without
    // parentheses, becomes ov_getdate(), collated as a date when a comparison sits next to it.
    // Other names need a following group and a rule; the arguments are counted, reshaped by the
    // form, and the name replaced by store_name.
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i].group || s[i].kind != Tk::Word) continue;
      const std::size_t p = PrevSig(s, i);
      if (p != std::string::npos && IsPunct(s[p], ".")) continue;
      const std::size_t g = NextSig(s, i + 1);
      const std::string name = Upper(s[i].text);
      if (name == "CURRENT_TIMESTAMP") {
        const std::size_t next = NextSig(s, i + 1);
        const bool compared = (next < s.size() && IsComparison(s[next])) ||
                              (p != std::string::npos && IsComparison(s[p]));
        s[i] = RawNode(compared ? "(ov_getdate() COLLATE OVDATE)" : "ov_getdate()");
        changed_ = true;
        continue;
      }
      if (g >= s.size() || !s[g].group) continue;
      // SQLite's scalar MIN and MAX of several values; SQL Server's take one.
      if ((name == "MIN" || name == "MAX") &&
          SplitCommas(s[g].kids, 0, s[g].kids.size()).size() > 1)
        Refuse(name + " of several values (not T-SQL)");
      const FunctionRule* rule = RuleFor(name);
      if (!rule) continue;
      Call call{s, i, g, SplitCommas(s[g].kids, 0, s[g].kids.size())};
      // GETDATE() splits into one empty part; clearing it makes zero arguments, so NEWID( ) meets
      // its bound of 0.
      if (call.args.size() == 1 && RangeEmpty(call.kids(), 0, call.kids().size()))
        call.args.clear();
      // CAST(x AS t) is one comma part whatever the type; RewriteCast checks its shape.
      if (rule->form != Form::Cast &&
          (call.args.size() < rule->min_args || call.args.size() > rule->max_args))
        Refuse(name + " with " + std::to_string(call.args.size()) + " arguments");
      bool date_result = rule->date_result;
      switch (rule->form) {
        case Form::Refused:
          // Refuse never returns, so nothing falls through into Rename.
          Refuse(name + "()");
        case Form::Rename:
          break;
        case Form::DatePartFirst:
          call.SetArg(0, DatePart(call.Arg(0), name.c_str()));
          break;
        case Form::Format:
          CheckFormat(call);
          break;
        case Form::Convert: {
          const std::string spec =
              TypeSpec(call.kids(), call.args[0].first, call.args[0].second, "CONVERT");
          date_result = IsDateType(spec);
          call.SetArg(0, SqlQuote(spec));
          break;
        }
        case Form::Cast:
          // A CAST that SQLite already does the same way keeps its name and is not counted as a
          // change.
          if (!RewriteCast(call, date_result)) continue;
          break;
        case Form::IsNull:
          if (ComparedWithNumber(call)) {
            // ISNULL(date, 0) > 0 compares the date with 01/01/1900, as the number is converted
            // to the date's type.
            Seq inner;
            inner.push_back(RawNode("ifnull"));
            inner.push_back(std::move(s[g]));
            s[g] = GroupOf(std::move(inner));
            // Example: ISNULL(d, 0) > 0 becomes ov_as_number(ifnull(d, 0)) > 0; the old group is
            // wrapped in a new outer group behind the new name.
            s[i] = RawNode("ov_as_number");
            changed_ = true;
            continue;
          }
          break;
      }
      s[i] = RawNode(rule->store_name);
      changed_ = true;
      const std::size_t next = NextSig(s, g + 1);
      const bool compared = (next < s.size() && IsComparison(s[next])) ||
                            (p != std::string::npos && IsComparison(s[p]));
      // Example: GETDATE() > x becomes (ov_getdate() COLLATE OVDATE) > x. Only the nodes right
      // before the name and right after the group are tested, so a date call inside a larger
      // expression is not collated.
      if (date_result && compared) Collate(s, i, g, "OVDATE");
    }
  }

  // Reads the part before any length, so datetime2(3) counts as a date type.
  static bool IsDateType(const std::string& spec) {
    const std::string base = spec.substr(0, spec.find('('));
    return base == "datetime" || base == "smalldatetime" || base == "datetime2" || base == "date";
  }

  // Only a literal format is checked, case ignored: N alone, or N with one digit from 0 to 4. A
  // format given as a parameter or an expression passes unchecked.
  static void CheckFormat(Call& call) {
    const auto fmt = SigNodes(call.kids(), call.args[1].first, call.args[1].second);
    if (fmt.size() == 1 && fmt[0]->kind == Tk::String) {
      const std::string f = Upper(NameTextOfString(*fmt[0]));
      if (!(f == "N" || (f.size() == 2 && f[0] == 'N' && f[1] >= '0' && f[1] <= '4')))
        Refuse("FORMAT " + fmt[0]->text);
    }
  }

  // CAST(x AS type) → ov_convert('type', x); false when SQLite's own CAST means the same.
  static bool RewriteCast(Call& call, bool& date_result) {
    // Uses the last AS in the group. Whole-number and float targets return false and keep SQLite's
    // CAST; other types take ov_convert's form, CAST(x AS varchar(10)) giving
    // ov_convert('varchar(10)', x), and date targets set date_result.
    Seq& kids = call.kids();
    std::size_t as = std::string::npos;
    for (std::size_t k = 0; k < kids.size(); ++k)
      if (IsWord(kids[k], "AS")) as = k;
    if (call.args.size() != 1 || as == std::string::npos) Refuse("CAST without AS");
    const std::string spec = TypeSpec(kids, as + 1, kids.size(), "CAST");
    const std::string base = spec.substr(0, spec.find('('));
    // SQLite casts to whole numbers and floats as SQL Server does.
    if (base == "int" || base == "integer" || base == "bigint" || base == "smallint" ||
        base == "tinyint" || base == "float" || base == "real")
      return false;
    date_result = IsDateType(spec);
    auto [from, to] = Trim(kids, 0, as);
    Seq inner;
    inner.push_back(RawNode(SqlQuote(spec) + ", "));
    for (std::size_t k = from; k < to; ++k) inner.push_back(std::move(kids[k]));
    kids = std::move(inner);
    return true;
  }

  // Single comparison tokens only; BETWEEN, LIKE and IN are not among them.
  static bool IsComparison(const Node& n) {
    return IsPunct(n, "=") || IsPunct(n, "<") || IsPunct(n, ">") || IsPunct(n, "<=") ||
           IsPunct(n, ">=") || IsPunct(n, "<>") || IsPunct(n, "!=");
  }
  // A number, or - and a number, so the other side may be negative.
  static bool IsNumberAt(const Seq& s, std::size_t k) {
    if (k < s.size() && IsPunct(s[k], "-")) k = NextSig(s, k + 1);
    return k < s.size() && !s[k].group && s[k].kind == Tk::Number;
  }
  // ISNULL(x, <number>) on one side of a comparison whose other side is a number.
  static bool ComparedWithNumber(Call& call) {
    // The fallback must be a single number literal. The other side is then looked for after the
    // call (a number, signed or not) or before the operator in front of the name (a number node
    // only).
    const auto fallback = SigNodes(call.kids(), call.args[1].first, call.args[1].second);
    if (fallback.size() != 1 || fallback[0]->kind != Tk::Number) return false;
    const Seq& s = call.s;
    const std::size_t after = NextSig(s, call.group + 1);
    if (after < s.size() && IsComparison(s[after]) && IsNumberAt(s, NextSig(s, after + 1)))
      return true;
    const std::size_t before = PrevSig(s, call.at);
    if (before == std::string::npos || !IsComparison(s[before])) return false;
    const std::size_t operand = PrevSig(s, before);
    return operand != std::string::npos && !s[operand].group && s[operand].kind == Tk::Number;
  }

  // ---- T-SQL's + --------------------------------------------------------------------------
  // SQLite's + only adds. T-SQL's concatenates texts, adds numbers and moves a date by days,
  // by the operands' types, which only the values tell here: the store's ov_add decides per
  // value, as SQL Server decides per type. Two number literals keep SQLite's +.

  static bool IsOperatorWord(const Node& n) {
    // Keywords that neither end an operand nor name a function, so a + or comparison next to them
    // is not read as binary.
    return IsAnyWord(
        n, {"SELECT", "WHERE",  "AND",   "OR",       "NOT",    "ON",    "WHEN",    "THEN",
            "ELSE",   "SET",    "BY",    "CASE",     "IN",     "LIKE",  "BETWEEN", "IS",
            "AS",     "VALUES", "TOP",   "DISTINCT", "HAVING", "FROM",  "JOIN",    "EXISTS",
            "RETURN", "ALL",    "ANY",   "SOME",     "ESCAPE", "UNION", "EXCEPT",  "INTERSECT",
            "INTO",   "ORDER",  "GROUP", "OFFSET",   "ROWS",   "NEXT",  "ASC",     "DESC"});
  }
  // Whether n can be the last node of an operand: a group, literal, parameter, quoted name, a word
  // that is not a keyword, or raw text not ending in '.', since a prefix such as "db". still waits
  // for its name. A + after anything else is a sign.
  static bool EndsOperand(const Node& n) {
    if (n.group) return true;
    switch (n.kind) {
      case Tk::Number:
      case Tk::String:
      case Tk::Param:
      case Tk::Bracket:
      case Tk::Quoted:
        return true;
      case Tk::Raw:
        return n.text.empty() || n.text.back() != '.';
      case Tk::Word:
        return !IsOperatorWord(n) || IsWord(n, "END");
      default:
        return false;
    }
  }
  static bool IsMultiplicative(const Node& n) {
    return IsPunct(n, "*") || IsPunct(n, "/") || IsPunct(n, "%");
  }
  // Raw nodes count, so a call already renamed to ov_* is still one atom with its group.
  static bool IsFunctionName(const Node& n) {
    return !n.group && (n.kind == Tk::Raw || (n.kind == Tk::Word && !IsOperatorWord(n)));
  }

  // First node of the atom whose last node is s[e].
  static std::size_t AtomStart(const Seq& s, std::size_t e) {
    // A group takes the function name before it, an END is matched to its CASE by depth scanning
    // backwards, and a name takes its dotted qualifiers and a raw database prefix. Example: in x +
    // t.col, the atom ending at col starts at t.
    if (s[e].group) {
      const std::size_t f = PrevSig(s, e);
      return f != std::string::npos && IsFunctionName(s[f]) ? f : e;
    }
    if (IsWord(s[e], "END")) {
      int depth = 0;
      // k starts at e, so the END at e itself opens depth 1.
      for (std::size_t k = e + 1; k-- > 0;) {
        if (IsWord(s[k], "END")) ++depth;
        if (IsWord(s[k], "CASE") && --depth == 0) return k;
      }
      Refuse("END without CASE");
    }
    std::size_t k = e;
    while (k >= 2 && IsPunct(s[k - 1], ".") && (IsName(s[k - 2]) || s[k - 2].kind == Tk::Raw))
      k -= 2;
    if (k >= 1 && !s[k - 1].group && s[k - 1].kind == Tk::Raw && !s[k - 1].text.empty() &&
        s[k - 1].text.back() == '.')
      --k;
    return k;
  }
  // Last node of the atom that starts at s[b].
  static std::size_t AtomEnd(const Seq& s, std::size_t b) {
    // The mirror of AtomStart: CASE runs to its matching END, a name to its last dotted part and,
    // when a group follows, to that group.
    if (IsWord(s[b], "CASE")) {
      int depth = 0;
      for (std::size_t k = b; k < s.size(); ++k) {
        if (IsWord(s[k], "CASE")) ++depth;
        if (IsWord(s[k], "END") && --depth == 0) return k;
      }
      Refuse("CASE without END");
    }
    std::size_t k = b;
    if (!s[k].group && s[k].kind == Tk::Raw && !s[k].text.empty() && s[k].text.back() == '.') ++k;
    while (k + 2 < s.size() && IsPunct(s[k + 1], ".") && IsName(s[k + 2])) k += 2;
    const std::size_t g = NextSig(s, k + 1);
    if (IsFunctionName(s[k]) && g < s.size() && s[g].group) return g;
    return k;
  }
  // The left operand of a + whose previous significant node is s[e]: back over * / % and -.
  static std::size_t LeftOperand(const Seq& s, std::size_t e) {
    // The left operand also spans back over earlier - and + besides * / %, so a - b + c gives
    // ov_add(a - b, c). A sign with nothing operand-like before it joins the operand: = -a + b
    // gives ov_add(-a, b).
    std::size_t k = AtomStart(s, e);
    for (;;) {
      const std::size_t op = PrevSig(s, k);
      if (op == std::string::npos) return k;
      const bool minus = IsPunct(s[op], "-") || IsPunct(s[op], "+");
      if (!IsMultiplicative(s[op]) && !minus) return k;
      const std::size_t before = PrevSig(s, op);
      if (before == std::string::npos || !EndsOperand(s[before])) return minus ? op : k;
      k = AtomStart(s, before);
    }
  }
  // One past the right operand starting at s[b]: forward over * / %.
  static std::size_t RightOperand(const Seq& s, std::size_t b) {
    // Only * / % extend the right side, so a + or - after it stays outside: a + b * c - d gives
    // ov_add(a, b * c) - d. A leading sign is stepped over and kept.
    for (;;) {
      if (IsPunct(s[b], "-") || IsPunct(s[b], "+")) b = NextSig(s, b + 1);
      if (b >= s.size()) Refuse("+ without a right operand");
      const std::size_t e = AtomEnd(s, b);
      const std::size_t op = NextSig(s, e + 1);
      if (op >= s.size() || !IsMultiplicative(s[op])) return e + 1;
      b = NextSig(s, op + 1);
      if (b >= s.size()) return e + 1;
    }
  }

  // ---- Comparisons of expressions -----------------------------------------------------------
  // A column compares with its own collation; SQLite compares two expressions (Upper(col),
  // a CASE result, literals) byte by byte. Such a comparison gets the store's collation, as
  // every comparison on SQL Server gets the database's.

  // Whether s[b..e] is a column reference: a name, maybe qualified.
  static bool IsColumnRef(const Seq& s, std::size_t b, std::size_t e) {
    // Every node of the range must be a non-keyword name, a dot or a raw qualifier: t.col and
    // "db".col qualify, Upper(col) does not.
    for (std::size_t k = b; k <= e; ++k) {
      const bool name = IsName(s[k]) && !IsOperatorWord(s[k]);
      const bool dot = IsPunct(s[k], ".");
      const bool qualifier =
          !s[k].group && s[k].kind == Tk::Raw && !s[k].text.empty() && s[k].text.back() == '.';
      if (!name && !dot && !qualifier) return false;
    }
    return true;
  }
  // Looks one level deep, for a Raw node holding COLLATE that Collate or RewriteFunctions put into
  // a group.
  static bool HasCollate(const Node& n) {
    if (!n.group) return false;
    for (const Node& k : n.kids)
      if (!k.group && k.kind == Tk::Raw && k.text.find("COLLATE") != std::string::npos) return true;
    return false;
  }
  static bool IsArithmetic(const Node& n) {
    return IsMultiplicative(n) || IsPunct(n, "-") || IsPunct(n, "+");
  }

  // Example: UPPER(name) = 'ABC' becomes (UPPER(name) COLLATE OVCI) = 'ABC'; only the left operand
  // is wrapped. Skipped when arithmetic touches either side, a column is on either side, an
  // operand's last node is already collated or is a number, or the right side starts with a minus.
  // i moves on past the new group.
  void ExpressionComparisons(Seq& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (!IsComparison(s[i])) continue;
      const std::size_t e = PrevSig(s, i);
      const std::size_t b = NextSig(s, i + 1);
      if (e == std::string::npos || b >= s.size() || !EndsOperand(s[e])) continue;
      const std::size_t from = AtomStart(s, e);
      const std::size_t before = PrevSig(s, from);
      const std::size_t right_end = IsPunct(s[b], "-") ? std::string::npos : AtomEnd(s, b);
      if (right_end == std::string::npos) continue;
      const std::size_t after = NextSig(s, right_end + 1);
      // Arithmetic on either side compares numbers; a column on either side brings its own.
      if ((before != std::string::npos && IsArithmetic(s[before])) ||
          (after < s.size() && IsArithmetic(s[after])))
        continue;
      if (IsColumnRef(s, from, e) || IsColumnRef(s, b, right_end)) continue;
      if (HasCollate(s[e]) || HasCollate(s[right_end])) continue;
      if (s[e].kind == Tk::Number || s[right_end].kind == Tk::Number) continue;
      Collate(s, from, e, "OVCI");
      changed_ = true;
      i = from + 1;
    }
  }

  // Left to right, each + becomes ov_add(left, right) and the scan resumes at the new group, so
  // 'x' + name + 'y' nests to ov_add(ov_add('x', name), 'y'). A + between two number literals, as
  // in 1 + 2, is kept.
  void Additions(Seq& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (!IsPunct(s[i], "+")) continue;
      const std::size_t e = PrevSig(s, i);
      if (e == std::string::npos || !EndsOperand(s[e])) continue;  // a sign
      const std::size_t b = NextSig(s, i + 1);
      if (b >= s.size()) Refuse("+ without a right operand");
      const std::size_t from = LeftOperand(s, e);
      const std::size_t to = RightOperand(s, b);
      auto only_number = [&](std::size_t x, std::size_t y) {
        const auto sig = SigNodes(s, x, y);
        return sig.size() == 1 && sig[0]->kind == Tk::Number && !sig[0]->group;
      };
      if (only_number(from, e + 1) && only_number(b, to)) continue;
      Seq args;
      for (std::size_t k = from; k <= e; ++k) args.push_back(std::move(s[k]));
      args.push_back(RawNode(", "));
      for (std::size_t k = b; k < to; ++k) args.push_back(std::move(s[k]));
      s.erase(s.begin() + static_cast<std::ptrdiff_t>(from),
              s.begin() + static_cast<std::ptrdiff_t>(to));
      s.insert(s.begin() + static_cast<std::ptrdiff_t>(from), RawNode("ov_add"));
      s.insert(s.begin() + static_cast<std::ptrdiff_t>(from) + 1, GroupOf(std::move(args)));
      changed_ = true;
      i = from + 1;
    }
  }

  // The literal's content: the N and outer quotes drop and doubled quotes read once, so 'it''s'
  // gives it's.
  static std::string NameTextOfString(const Node& n) {
    std::string_view t = n.text;
    if (n.n_prefix) t.remove_prefix(1);
    std::string out;
    for (std::size_t i = 1; i + 1 < t.size(); ++i) {
      out += t[i];
      if (t[i] == '\'') ++i;
    }
    return out;
  }

  // One past a table name, also one already rewritten ("db". + name).
  static std::size_t SkipName(const Seq& s, std::size_t t) {
    // Steps over a raw database prefix, then a name or raw view name, then any .name parts;
    // without a name, t comes back unmoved apart from the prefix.
    if (t < s.size() && !s[t].group && s[t].kind == Tk::Raw && !s[t].text.empty() &&
        s[t].text.back() == '.')
      ++t;
    if (t < s.size() && (IsName(s[t]) || (!s[t].group && s[t].kind == Tk::Raw))) ++t;
    while (t + 1 < s.size() && IsPunct(s[t], ".") && IsName(s[t + 1])) t += 2;
    return t;
  }

  // delete T where → delete from T where; UPDATE/DELETE with FROM and joins; TOP refused.
  void StatementForms(Seq& s) {
    // Runs only at statement level, after the names in the statement were rewritten.
    const std::size_t first = NextSig(s, 0);
    if (first >= s.size()) return;
    if (IsWord(s[first], "DELETE")) {
      DeleteForms(s, first);
    } else if (IsWord(s[first], "UPDATE")) {
      UpdateForms(s, first);
    } else if (IsWord(s[first], "INSERT")) {
      const std::size_t t = NextSig(s, first + 1);
      if (t < s.size() && IsWord(s[t], "TOP")) Refuse("TOP in INSERT");
    }
  }

  // Searches this level only; words in subqueries sit inside groups.
  static std::size_t FindWord(const Seq& s, std::size_t from, std::string_view word) {
    for (std::size_t k = from; k < s.size(); ++k)
      if (IsWord(s[k], word)) return k;
    return s.size();
  }
  // A copy of the range without its outer trivia.
  static Seq Slice(const Seq& s, std::size_t from, std::size_t to) {
    auto [a, b] = Trim(s, from, to);
    return Seq(s.begin() + static_cast<std::ptrdiff_t>(a),
               s.begin() + static_cast<std::ptrdiff_t>(b));
  }
  static void Append(Seq& out, Seq part) {
    for (Node& n : part) out.push_back(std::move(n));
  }

  // One table source of a FROM list: [join words] table-or-derived-table [AS] [alias] [ON ...].
  struct Source {
    std::size_t join_from = 0;  // its join words, or the table for the first source
    std::size_t table_from = 0, table_to = 0;
    std::size_t alias = std::string::npos;  // the alias node, if any
    std::string name;                       // alias, or the table's own name
    // LEFT, RIGHT or FULL among its join words; UpdateForms refuses such a join to its target.
    bool outer = false;
    std::size_t on_word = std::string::npos;
    std::size_t end = 0;  // one past the source (its ON condition included)
  };
  static bool IsJoinWord(const Node& n) {
    return IsAnyWord(n, {"INNER", "LEFT", "RIGHT", "FULL", "OUTER", "CROSS", "JOIN"});
  }

  // Example: clientes c JOIN x ON c.id = x.id, y gives three sources: c (table clientes, alias c),
  // x (its ON condition running to the comma) and y. A source ends after its ON condition, or
  // after its table and alias; a comma between sources is skipped.
  static std::vector<Source> FromList(const Seq& s, std::size_t from, std::size_t to) {
    std::vector<Source> out;
    std::size_t k = NextSig(s, from);
    while (k < to) {
      Source src;
      src.join_from = k;
      while (k < to && IsJoinWord(s[k])) {
        src.outer = src.outer || IsAnyWord(s[k], {"LEFT", "RIGHT", "FULL"});
        k = NextSig(s, k + 1);
      }
      if (k >= to) Refuse("JOIN without a table");
      src.table_from = k;
      src.table_to = s[k].group ? k + 1 : SkipName(s, k);
      if (!s[k].group) src.name = NameText(s[src.table_to - 1]);
      std::size_t after = NextSig(s, src.table_to);
      if (after < to && IsWord(s[after], "AS")) after = NextSig(s, after + 1);
      // AS is optional; a following name that is neither a join word nor ON is the alias.
      if (after < to && IsName(s[after]) && !IsJoinWord(s[after]) && !IsWord(s[after], "ON")) {
        src.alias = after;
        src.name = NameText(s[after]);
        after = NextSig(s, after + 1);
      }
      if (after < to && IsWord(s[after], "ON")) {
        src.on_word = after;
        after = after + 1;
        while (after < to && !IsJoinWord(s[after]) && !IsPunct(s[after], ",")) ++after;
      }
      src.end = after < to ? after : to;
      out.push_back(src);
      k = src.end;
      if (k < to && IsPunct(s[k], ",")) k = NextSig(s, k + 1);
    }
    return out;
  }

  // Matches the alias, or the table's last name part when there is none, case ignored;
  // sources.size() when nothing matches.
  static std::size_t FindSource(const std::vector<Source>& sources, const std::string& target) {
    for (std::size_t m = 0; m < sources.size(); ++m)
      if (IEquals(sources[m].name, target)) return m;
    return sources.size();
  }

  // SET a.col = ... → SET col = ...: SQLite names the target's columns bare.
  static bool StripSetQualifiers(Seq& s, std::size_t from, std::size_t to) {
    bool stripped = false;
    for (auto [ib, ie] : SplitCommas(s, from, to)) {
      const std::size_t a = NextSig(s, ib);
      if (a + 2 < ie && IsName(s[a]) && IsPunct(s[a + 1], ".") && IsName(s[a + 2])) {
        // Blanking the qualifier and its dot with empty raw nodes keeps every index of the
        // sequence valid.
        s[a] = RawNode("");
        s[a + 1] = RawNode("");
        stripped = true;
      }
    }
    return stripped;
  }

  // UPDATE t SET ... FROM t JOIN x ON c WHERE w → UPDATE T AS t SET ... FROM x WHERE (c) AND (w):
  // SQLite joins the target to its FROM list itself.
  void UpdateForms(Seq& s, std::size_t first) {
    // Example: UPDATE t SET t.a = x.b FROM clientes t JOIN x ON t.id = x.id WHERE x.c = 1 becomes
    // UPDATE clientes AS t SET a = x.b FROM x WHERE (t.id = x.id) AND (x.c = 1). When SET does not
    // follow the target directly the statement is left alone.
    const std::size_t t = NextSig(s, first + 1);
    if (t < s.size() && IsWord(s[t], "TOP")) Refuse("TOP in UPDATE");
    const std::size_t target_end = SkipName(s, t);
    const std::size_t set = NextSig(s, target_end);
    if (set >= s.size() || !IsWord(s[set], "SET")) return;
    const std::size_t from = FindWord(s, set, "FROM");
    const std::size_t where = FindWord(s, from < s.size() ? from : set, "WHERE");
    // Qualifiers are stripped in every UPDATE ... SET, joined or not, up to FROM or WHERE.
    if (StripSetQualifiers(s, set + 1, std::min(from, where))) changed_ = true;
    if (from >= s.size()) return;
    const auto sources = FromList(s, from + 1, where);
    const std::size_t m = FindSource(sources, NameText(s[target_end - 1]));
    if (m == sources.size()) return;  // the target is not joined: SQLite's own UPDATE ... FROM
    // An outer join of the target, or a target listed first with an outer join right after it, has
    // no WHERE equivalent here and is refused.
    if (sources[m].outer || (m == 0 && sources.size() > 1 && sources[1].outer))
      Refuse("UPDATE with an outer join to its target");
    const Source& target = sources[m];
    Seq out = Slice(s, 0, first);
    out.push_back(RawNode(s[first].text + " "));
    Append(out, Slice(s, target.table_from, target.table_to));
    if (target.alias != std::string::npos) {
      out.push_back(RawNode(" AS "));
      out.push_back(s[target.alias]);
    }
    out.push_back(RawNode(" "));
    Append(out, Slice(s, set, from));
    std::vector<Seq> conditions;
    Seq rest;
    for (std::size_t j = 0; j < sources.size(); ++j) {
      if (j == m) continue;
      const Source& src = sources[j];
      // The first remaining source opens the new FROM without join words; later ones keep their
      // join words, or get a comma where they were listed with one.
      const bool leads = rest.empty();
      if (!leads) rest.push_back(RawNode(src.join_from == src.table_from ? ", " : " "));
      // The first source left keeps no join words; its ON condition joins the WHERE.
      if (leads && src.on_word != std::string::npos) {
        Append(rest, Slice(s, src.table_from, src.on_word));
        conditions.push_back(Slice(s, src.on_word + 1, src.end));
      } else {
        Append(rest, Slice(s, leads ? src.table_from : src.join_from, src.end));
      }
    }
    if (target.on_word != std::string::npos)
      conditions.push_back(Slice(s, target.on_word + 1, target.end));
    if (!rest.empty()) {
      out.push_back(RawNode(" FROM "));
      Append(out, std::move(rest));
    }
    // The original WHERE comes last; each condition is parenthesised so an OR inside one cannot
    // reach across the AND.
    if (where < s.size()) conditions.push_back(Slice(s, where + 1, s.size()));
    for (std::size_t c = 0; c < conditions.size(); ++c) {
      out.push_back(RawNode(c == 0 ? " WHERE (" : " AND ("));
      Append(out, std::move(conditions[c]));
      out.push_back(RawNode(")"));
    }
    s = std::move(out);
    changed_ = true;
  }

  // DELETE t FROM t JOIN x ON ... WHERE w → DELETE FROM T WHERE rowid IN (SELECT t.rowid FROM
  // t JOIN x ON ... WHERE w); delete T where → delete from T where.
  void DeleteForms(Seq& s, std::size_t first) {
    // Example: DELETE t FROM clientes t JOIN x ON t.id = x.id WHERE x.c = 1 becomes DELETE FROM
    // clientes WHERE rowid IN (SELECT t.rowid FROM clientes t JOIN x ON t.id = x.id WHERE x.c =
    // 1). A target its FROM list does not name is refused.
    const std::size_t t = NextSig(s, first + 1);
    if (t >= s.size()) return;
    if (IsWord(s[t], "TOP")) Refuse("TOP in DELETE");
    const bool has_from = IsWord(s[t], "FROM");
    const std::size_t table = has_from ? NextSig(s, t + 1) : t;
    const std::size_t after = SkipName(s, table);
    const std::size_t next = NextSig(s, after);
    if (next < s.size() && IsWord(s[next], "FROM")) {
      const auto sources = FromList(s, next + 1, FindWord(s, next, "WHERE"));
      const std::size_t m = FindSource(sources, NameText(s[after - 1]));
      if (m == sources.size()) Refuse("DELETE of a table its FROM does not name");
      const Source& target = sources[m];
      Seq out = Slice(s, 0, first);
      out.push_back(RawNode(s[first].text + " FROM "));
      Append(out, Slice(s, target.table_from, target.table_to));
      out.push_back(RawNode(" WHERE rowid IN (SELECT "));
      out.push_back(target.alias != std::string::npos ? s[target.alias] : s[target.table_to - 1]);
      out.push_back(RawNode(".rowid FROM "));
      Append(out, Slice(s, next + 1, s.size()));
      out.push_back(RawNode(")"));
      s = std::move(out);
      changed_ = true;
      return;
    }
    for (std::size_t k = after; k < s.size(); ++k)
      if (IsWord(s[k], "FROM") || IsWord(s[k], "JOIN")) Refuse("DELETE with FROM/JOIN");
    if (has_from) return;
    // After DELETE t only WHERE may follow.
    if (next < s.size() && !IsWord(s[next], "WHERE")) Refuse("DELETE with FROM/JOIN");
    // The inserted word follows the case of DELETE's first letter: delete t where becomes delete
    // from t where, DELETE t WHERE becomes DELETE FROM t WHERE.
    const bool lower = std::islower(static_cast<unsigned char>(s[first].text[0]));
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(first) + 1,
             RawNode(lower ? " from" : " FROM"));
    changed_ = true;
  }

  // OFFSET m ROWS [FETCH NEXT n ROWS ONLY] → LIMIT m, n (the comma form keeps ? in order).
  void OffsetFetch(Seq& s) {
    // Example: OFFSET 20 ROWS FETCH NEXT 10 ROWS ONLY becomes LIMIT 20, 10, and OFFSET ? ROWS
    // becomes LIMIT ov_offset_rows(?), -1. In SQLite's comma form the offset comes first.
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (!IsWord(s[i], "OFFSET")) continue;
      std::size_t rows = i + 1;
      while (rows < s.size() && !IsAnyWord(s[rows], {"ROW", "ROWS"})) ++rows;
      if (rows >= s.size()) Refuse("OFFSET without ROWS");
      Seq off(std::make_move_iterator(s.begin() + static_cast<std::ptrdiff_t>(i) + 1),
              std::make_move_iterator(s.begin() + static_cast<std::ptrdiff_t>(rows)));
      Seq count;
      std::size_t end = rows + 1;
      const std::size_t f = NextSig(s, rows + 1);
      if (f < s.size() && IsWord(s[f], "FETCH")) {
        const std::size_t nx = NextSig(s, f + 1);
        if (nx >= s.size() || !IsAnyWord(s[nx], {"NEXT", "FIRST"})) Refuse("FETCH without NEXT");
        std::size_t r2 = nx + 1;
        while (r2 < s.size() && !IsAnyWord(s[r2], {"ROW", "ROWS"})) ++r2;
        const std::size_t only = NextSig(s, r2 + 1);
        if (r2 >= s.size() || only >= s.size() || !IsWord(s[only], "ONLY"))
          Refuse("FETCH without ROWS ONLY");
        count.assign(std::make_move_iterator(s.begin() + static_cast<std::ptrdiff_t>(nx) + 1),
                     std::make_move_iterator(s.begin() + static_cast<std::ptrdiff_t>(r2)));
        end = only + 1;
      }
      auto trim_end = [](Seq& e) {
        while (!e.empty() && IsTrivia(e.back())) e.pop_back();
      };
      trim_end(off);
      trim_end(count);
      while (!off.empty() && IsTrivia(off.front())) off.erase(off.begin());
      while (!count.empty() && IsTrivia(count.front())) count.erase(count.begin());
      Seq repl;
      repl.push_back(RawNode("LIMIT "));
      Append(repl, CheckedCount(std::move(off), "ov_offset_rows", false));
      repl.push_back(RawNode(", "));
      // Without FETCH, -1 leaves the rows after the offset unlimited.
      if (count.empty()) repl.push_back(RawNode("-1"));
      Append(repl, CheckedCount(std::move(count), "ov_fetch_rows", true));
      s.erase(s.begin() + static_cast<std::ptrdiff_t>(i),
              s.begin() + static_cast<std::ptrdiff_t>(end));
      s.insert(s.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(repl.begin()),
               std::make_move_iterator(repl.end()));
      changed_ = true;
      i += repl.size() - 1;
    }
  }

  // A row count as SQL Server checks it (a negative offset, a FETCH below 1 and a negative TOP
  // are errors there; SQLite would take all rows): a literal that passes stays as written.
  static Seq CheckedCount(Seq count, const char* check, bool positive) {
    // A single number literal passes as written, and for a FETCH it must be at least 1. Anything
    // else, a ?, an expression or a signed number, is wrapped in the check function: TOP ? becomes
    // ov_top_rows(?), FETCH NEXT 0 ROWS gives ov_fetch_rows(0). An empty count stays empty.
    const auto sig = SigNodes(count, 0, count.size());
    if (count.empty() || (sig.size() == 1 && sig[0]->kind == Tk::Number && !sig[0]->group &&
                          (!positive || std::strtod(sig[0]->text.c_str(), nullptr) >= 1)))
      return count;
    Seq out;
    out.push_back(RawNode(check));
    out.push_back(GroupOf(std::move(count)));
    return out;
  }

  static bool IsCompoundWord(const Node& n) {
    return IsAnyWord(n, {"UNION", "EXCEPT", "INTERSECT"});
  }

  // TOP → LIMIT at the end of its SELECT; alias = expr → expr AS alias.
  void Selects(Seq& s) {
    // Members of a compound SELECT at this level.
    std::vector<std::pair<std::size_t, std::size_t>> members;
    // Splits this level at UNION, EXCEPT and INTERSECT, ALL skipped. Example: SELECT TOP 5 a FROM
    // t becomes SELECT a FROM t LIMIT 5; a compound's member is wrapped as SELECT * FROM (SELECT a
    // FROM t LIMIT 5), so its LIMIT applies to that member alone.
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (IsCompoundWord(s[i])) {
        members.emplace_back(start, i);
        std::size_t next = i + 1;
        const std::size_t a = NextSig(s, next);
        if (a < s.size() && IsWord(s[a], "ALL")) next = a + 1;
        start = next;
      }
    }
    members.emplace_back(start, s.size());
    const bool compound = members.size() > 1;
    // Last member first, so earlier indices stay valid.
    for (std::size_t m = members.size(); m-- > 0;) {
      auto [mb, me] = members[m];
      std::size_t sel = mb;
      while (sel < me && !IsWord(s[sel], "SELECT")) ++sel;
      if (sel >= me) continue;
      // The compound's ORDER BY belongs to the whole compound, not its last member.
      std::size_t end = me;
      if (compound && m + 1 == members.size())
        for (std::size_t k = sel; k < me; ++k)
          if (IsWord(s[k], "ORDER")) {
            end = k;
            break;
          }
      std::size_t list = NextSig(s, sel + 1);
      if (list < end && IsAnyWord(s[list], {"DISTINCT", "ALL"})) list = NextSig(s, list + 1);
      // TOP n / TOP (n) / TOP ?
      Seq limit;
      std::size_t top_from = 0, top_to = 0;
      // TOP takes a number, a ? or a group; PERCENT and WITH TIES are refused.
      if (list < end && IsWord(s[list], "TOP")) {
        const std::size_t v = NextSig(s, list + 1);
        if (v >= end || !(s[v].group || s[v].kind == Tk::Number || s[v].kind == Tk::Param))
          Refuse("TOP without a count");
        std::size_t after = NextSig(s, v + 1);
        if (after < end && IsWord(s[after], "PERCENT")) Refuse("TOP PERCENT");
        if (after < end && IsWord(s[after], "WITH")) Refuse("TOP WITH TIES");
        if (s[v].group)
          limit = std::move(s[v].kids);
        else
          limit.push_back(std::move(s[v]));
        // The count is moved out of s here, and the TOP nodes left behind are erased below.
        limit = CheckedCount(std::move(limit), "ov_top_rows", false);
        top_from = list;
        top_to = v + 1;
        list = after;
      }
      std::size_t list_end = list;
      while (list_end < end && !IsAnyWord(s[list_end], {"FROM", "INTO", "WHERE", "GROUP", "HAVING",
                                                        "ORDER", "LIMIT"}))
        ++list_end;
      if (!limit.empty()) {
        // The LIMIT goes after the member's last significant node, before its trailing trivia, or
        // before a compound's ORDER BY.
        std::size_t last = end;
        while (last > sel && IsTrivia(s[last - 1])) --last;
        Seq tail;
        tail.push_back(RawNode(" LIMIT "));
        for (Node& n : limit) tail.push_back(std::move(n));
        if (compound) tail.push_back(RawNode(")"));
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(last),
                 std::make_move_iterator(tail.begin()), std::make_move_iterator(tail.end()));
        changed_ = true;
      }
      // Runs after the LIMIT tail, which sits after the select list, and before TOP is erased, so
      // list and list_end still point at the select list.
      Aliases(s, list, list_end);
      if (!limit.empty()) {
        // Drop "TOP n" and the blanks after it.
        std::size_t to = top_to;
        while (to < s.size() && !s[to].group && s[to].kind == Tk::Space) ++to;
        s.erase(s.begin() + static_cast<std::ptrdiff_t>(top_from),
                s.begin() + static_cast<std::ptrdiff_t>(to));
        // The opening SELECT * FROM ( goes in front of SELECT; its ) came with the LIMIT.
        if (compound)
          s.insert(s.begin() + static_cast<std::ptrdiff_t>(sel), RawNode("SELECT * FROM ("));
      }
    }
  }

  // Items are handled last to first, so an edit leaves earlier ranges valid. Example: total =
  // SUM(x) becomes SUM(x) AS total; a bare column also gets its written name as its alias, through
  // NameAsWritten.
  void Aliases(Seq& s, std::size_t from, std::size_t to) {
    auto items = SplitCommas(s, from, to);
    for (std::size_t k = items.size(); k-- > 0;) {
      auto [ib, ie] = items[k];
      const std::size_t a = NextSig(s, ib);
      if (a >= ie) continue;
      NameAsWritten(s, a, ie);
      if (!IsName(s[a])) continue;
      const std::size_t eq = NextSig(s, a + 1);
      if (eq >= ie || !IsPunct(s[eq], "=")) continue;
      std::size_t last = ie;
      while (last > eq && IsTrivia(s[last - 1])) --last;
      if (NextSig(s, eq + 1) >= last) continue;
      // The alias moves behind the expression; the name, the = and the blanks before the
      // expression are erased.
      Node alias = std::move(s[a]);
      s.insert(s.begin() + static_cast<std::ptrdiff_t>(last), {RawNode(" AS "), std::move(alias)});
      std::size_t expr = eq + 1;
      while (expr < last && !s[expr].group && s[expr].kind == Tk::Space) ++expr;
      s.erase(s.begin() + static_cast<std::ptrdiff_t>(a),
              s.begin() + static_cast<std::ptrdiff_t>(expr));
      changed_ = true;
    }
  }

  // SQLite names an unaliased column as its table declares it (LEYENDA_1); SQL Server as the
  // statement writes it (leyenda_1): the written name becomes the column's alias.
  void NameAsWritten(Seq& s, std::size_t first, std::size_t end) {
    // Example: leyenda_1 gets AS and its name quoted, t.col gets AS col. An item such as col
    // alias, NULL, DEFAULT, or anything other than a plain column reference stays as it is.
    std::size_t last = end;
    while (last > first && IsTrivia(s[last - 1])) --last;
    if (last == first || !IsColumnRef(s, first, last - 1)) return;
    const Node& name = s[last - 1];
    if (!IsName(name) || IsAnyWord(name, {"NULL", "DEFAULT"})) return;
    // Two names without a dot are a column and its alias already.
    for (std::size_t k = first; k + 1 < last; ++k)
      if (IsName(s[k]) && !IsPunct(s[NextSig(s, k + 1)], ".")) return;
    s.insert(s.begin() + static_cast<std::ptrdiff_t>(last),
             RawNode(" AS " + QuoteStoreName(NameText(name))));
    changed_ = true;
  }

  // EXEC of the ERP's counter procedures: a SELECT of the store's function that reserves the block
  // (see store_counters.cpp), so that every driver reads the answer as a row.
  void Exec(Seq& s, std::size_t head) {
    // Example with current database erp: EXEC erp.dbo.p_GetIncrementalValue_Serializable ?, ?, ?
    // becomes SELECT of kCounterFunction('', 'p_GetIncrementalValue_Serializable', ?, ?, ?) AS
    // valor; naming another database passes that name instead of ''. The name reads as
    // db.schema.proc, db..proc or shorter.
    std::size_t i = NextSig(s, head + 1);
    std::vector<std::string> names;
    while (i < s.size() && IsName(s[i])) {
      names.push_back(NameText(s[i]));
      if (i + 1 < s.size() && IsPunct(s[i + 1], ".")) {
        i += 2;
        // A second dot is the gap of db..proc, kept as an empty part.
        if (i < s.size() && IsPunct(s[i], ".")) {
          names.emplace_back();
          ++i;
        }
      } else {
        ++i;
        break;
      }
    }
    if (names.empty()) Refuse("EXEC without a procedure name");
    const std::string proc = names.back();
    // want is the number of arguments; P_ProviderId_Serializable takes two and gets '' where the
    // column would go.
    std::size_t want = 0;
    bool has_column = true;
    if (IEquals(proc, "p_GetIncrementalValue_Serializable") ||
        IEquals(proc, "sp_OVGetIncrementalValue_Serializable")) {
      want = 3;
    } else if (IEquals(proc, "P_ProviderId_Serializable")) {
      want = 2;
      has_column = false;
    } else {
      Refuse("EXEC of procedure " + proc);
    }
    std::string schema;
    // Only a name of three or more parts carries a database; the current one passes as ''.
    if (names.size() >= 3 && !IsCurrent(names[names.size() - 3])) schema = names[names.size() - 3];
    std::size_t end = s.size();
    while (end > i && IsTrivia(s[end - 1])) --end;
    std::vector<Node> args;
    for (auto [from, to] : SplitCommas(s, i, end)) {
      const auto sig = SigNodes(s, from, to);
      // Each argument must be a single ?, string or number; the nodes are copied as they are, so
      // an N'...' literal still loses its N in Emit.
      if (sig.size() != 1 ||
          !(sig[0]->kind == Tk::Param || sig[0]->kind == Tk::String || sig[0]->kind == Tk::Number))
        Refuse("EXEC argument " + Flatten(Seq(s.begin() + static_cast<std::ptrdiff_t>(from),
                                              s.begin() + static_cast<std::ptrdiff_t>(to))));
      args.push_back(*sig[0]);
    }
    if (args.size() != want)
      Refuse("EXEC " + proc + " with " + std::to_string(args.size()) + " arguments");
    Seq out;
    // After the two quoted names come the first argument, then the column (or ''), then the last
    // argument.
    out.push_back(RawNode(std::string("SELECT ") + kCounterFunction + "(" + SqlQuote(schema) +
                          ", " + SqlQuote(proc) + ", "));
    out.push_back(std::move(args[0]));
    out.push_back(RawNode(", "));
    if (has_column)
      out.push_back(std::move(args[1]));
    else
      out.push_back(RawNode("''"));
    out.push_back(RawNode(", "));
    out.push_back(std::move(args.back()));
    out.push_back(RawNode(") AS valor"));
    for (std::size_t k = end; k < s.size(); ++k) out.push_back(std::move(s[k]));
    // Leading trivia of the statement stays.
    Seq lead(std::make_move_iterator(s.begin()),
             std::make_move_iterator(s.begin() + static_cast<std::ptrdiff_t>(head)));
    lead.insert(lead.end(), std::make_move_iterator(out.begin()),
                std::make_move_iterator(out.end()));
    s = std::move(lead);
    changed_ = true;
  }

  // The database the statement runs in, compared by IsCurrent with case ignored.
  std::string current_;
  // Set by every rewrite; while it is false Run returns the input untouched.
  bool changed_ = false;
  // Set by Run when parameters no longer appear in their original order; Emit then writes ?N.
  bool numbered_ = false;
};

// Translations shared by all threads: lookups take the shared lock, storing a new result the
// exclusive one.
struct Cache {
  std::shared_mutex mu;
  std::unordered_map<std::string, Result<std::string>> map;
};
Cache& TheCache() {
  static Cache cache;
  return cache;
}
// Statements come from the program's own texts; the bound only guards against a caller that
// builds texts with literals in them.
constexpr std::size_t kCacheLimit = 8192;

}  // namespace

Result<std::string> TranslateToSqlite(std::string_view tsql, std::string_view current_database) {
  // The same text translates differently per current database, so the upper-cased name leads the
  // key, with '\x1f' between it and the text.
  std::string key = Upper(current_database);
  key += '\x1f';
  key += tsql;
  Cache& cache = TheCache();
  {
    std::shared_lock lock(cache.mu);
    // A cached refusal comes back like a success, without translating again.
    if (auto it = cache.map.find(key); it != cache.map.end()) return it->second;
  }
  Result<std::string> result = [&]() -> Result<std::string> {
    try {
      return Translator(current_database).Run(tsql);
    } catch (const Refused& e) {
      return Status::Error(e.what());
    }
  }();
  std::unique_lock lock(cache.mu);
  // Past the bound the whole map is dropped at once rather than entry by entry.
  if (cache.map.size() >= kCacheLimit) cache.map.clear();
  // When another thread stored the same key meanwhile, emplace keeps that entry; both come from
  // the same text and database, and this call returns its own result.
  cache.map.emplace(std::move(key), result);
  return result;
}

}  // namespace ov::helper
