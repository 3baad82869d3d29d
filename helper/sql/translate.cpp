#include "helper/sql/translate.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

#include "helper/sql/tsql_tokens.h"
#include "helper/text_case.h"

namespace ov::helper {
namespace {

// ---- Tokens and the tree of parenthesised groups -------------------------------------------

// The scanner's kinds first, in its order, then the translator's own.
enum class Tk { Space, Comment, String, Bracket, Quoted, Word, Number, Param, Punct, Raw };
static_assert(static_cast<int>(Tk::Punct) == static_cast<int>(TsqlTokenKind::Punct));

struct Node {
  Tk kind = Tk::Raw;
  std::string text;       // the token as written; for a group, "("
  bool n_prefix = false;  // N'...' literal: the N is dropped on output
  int param = 0;          // ordinal of a ? in the original text
  bool group = false;
  std::vector<Node> kids;  // contents of a group
  std::string close;       // ")" of a group
};
using Seq = std::vector<Node>;

// Thrown inside the translator; becomes the error of the call.
struct Refused : std::runtime_error {
  using std::runtime_error::runtime_error;
};
[[noreturn]] void Refuse(const std::string& construct) {
  throw Refused("unsupported T-SQL: " + construct);
}

Node RawNode(std::string text) {
  Node n;
  n.kind = Tk::Raw;
  n.text = std::move(text);
  return n;
}

std::string Upper(std::string_view s) { return AsciiUpper(s); }
bool IEquals(std::string_view a, std::string_view b) { return EqualsIgnoringAsciiCase(a, b); }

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
  if (n.kind == Tk::Bracket || n.kind == Tk::Quoted) {
    const char close = n.kind == Tk::Bracket ? ']' : '"';
    std::string out;
    for (std::size_t i = 1; i + 1 < n.text.size(); ++i) {
      out += n.text[i];
      if (n.text[i] == close) ++i;
    }
    return out;
  }
  return n.text;
}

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
  explicit Translator(std::string_view current) : current_(current) {}

  std::string Run(std::string_view tsql) {
    std::vector<Node> tokens = Tokenize(tsql);
    CheckRefusedTokens(tokens);
    Seq tree = BuildTree(tokens);
    // Statements of a batch are translated one by one.
    Seq out;
    std::size_t start = 0;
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
    if (!changed_) return std::string(tsql);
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
  static void CollectParams(const Seq& s, std::vector<int>& order) {
    for (const Node& n : s) {
      if (n.group)
        CollectParams(n.kids, order);
      else if (n.kind == Tk::Param)
        order.push_back(n.param);
    }
  }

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

  void CheckRefusedTokens(std::vector<Node>& tokens) {
    for (const Node& t : tokens) {
      if (t.kind == Tk::Word) {
        if (t.text[0] == '@') Refuse("@variables (" + t.text + ")");
        if (t.text[0] == '#') Refuse("temporary tables (" + t.text + ")");
        if (IEquals(t.text, "OUTPUT")) Refuse("OUTPUT clause");
        if (IEquals(t.text, "MERGE")) Refuse("MERGE");
        if (IEquals(t.text, "DECLARE")) Refuse("DECLARE");
        if (IEquals(t.text, "IDENTITY_INSERT")) Refuse("IDENTITY insert");
      } else if (t.kind == Tk::Punct && t.text.size() == 2 && t.text[1] == '=' &&
                 std::string_view("+-*/%&|^").find(t.text[0]) != std::string_view::npos) {
        Refuse(t.text);
      } else if (t.kind == Tk::String && t.n_prefix) {
        changed_ = true;  // the N of N'...' goes
      }
    }
  }

  void Statement(Seq& s) {
    const std::size_t first = NextSig(s, 0);
    if (first >= s.size()) return;
    const Node& head = s[first];
    if (IsAnyWord(head, {"SET", "IF", "WHILE"})) Refuse(Upper(head.text) + " statement");
    if (IsAnyWord(head, {"EXEC", "EXECUTE"})) {
      Exec(s, first);
      return;
    }
    Process(s, true);
  }

  // Everything but EXEC, bottom-up: a group's contents are finished before the level that holds
  // them is looked at.
  void Process(Seq& s, bool statement_level) {
    for (Node& n : s)
      if (n.group) Process(n.kids, false);
    RemoveHints(s);
    RewriteNames(s);
    RewriteFunctions(s);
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
    s.erase(s.begin() + static_cast<std::ptrdiff_t>(from),
            s.begin() + static_cast<std::ptrdiff_t>(to));
    changed_ = true;
  }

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

  bool IsCurrent(const std::string& db) const { return IEquals(db, current_); }

  // Multi-part names: db.schema.table, db..table, schema.table; the catalogue views.
  void RewriteNames(Seq& s) {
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
          parts.push_back(std::string::npos);
          names.emplace_back();
          ++j;
        } else {
          break;
        }
      }
      const std::size_t end = j;  // one past the chain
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
      if (db && !IsCurrent(*db)) {
        std::string q = "\"";
        for (char c : *db) q += c == '"' ? std::string("\"\"") : std::string(1, c);
        repl.push_back(RawNode(q + "\"."));
      }
      repl.push_back(view ? RawNode(*view) : std::move(s[object_index]));
      // A three-part column reference (dbo.table.column) keeps its column.
      if (names.size() == 3 && !db) {
        repl.push_back(std::move(s[parts[1] + 1]));
        repl.push_back(std::move(s[parts[2]]));
      }
      s.erase(s.begin() + static_cast<std::ptrdiff_t>(i),
              s.begin() + static_cast<std::ptrdiff_t>(end));
      s.insert(s.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(repl.begin()),
               std::make_move_iterator(repl.end()));
      changed_ = true;
      i += repl.size() - 1;
    }
  }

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
    for (const auto& part : kParts)
      for (const char* n : part.names)
        if (n && p == n) return std::string("'") + part.canon + "'";
    Refuse(std::string(fn) + " part " + sig[0]->text);
  }

  // A type as CONVERT and CAST name it: "varchar(10)", "decimal(18,2)", "datetime".
  static std::string TypeSpec(const Seq& s, std::size_t from, std::size_t to, const char* fn) {
    const auto sig = SigNodes(s, from, to);
    if (sig.empty() || sig[0]->kind != Tk::Word || sig.size() > 2 ||
        (sig.size() == 2 && !sig[1]->group))
      Refuse(std::string(fn) + " to " +
             Flatten(Seq(s.begin() + static_cast<std::ptrdiff_t>(from),
                         s.begin() + static_cast<std::ptrdiff_t>(to))));
    std::string base = sig[0]->text;
    for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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

  // Functions that SQLite lacks or computes differently become the store's ov_* functions.
  void RewriteFunctions(Seq& s) {
    for (std::size_t i = 0; i < s.size(); ++i) {
      if (s[i].group || s[i].kind != Tk::Word) continue;
      const std::size_t p = PrevSig(s, i);
      if (p != std::string::npos && IsPunct(s[p], ".")) continue;
      const std::size_t g = NextSig(s, i + 1);
      const std::string name = Upper(s[i].text);
      if (name == "CURRENT_TIMESTAMP") {
        s[i] = RawNode("ov_getdate()");
        changed_ = true;
        continue;
      }
      if (g >= s.size() || !s[g].group) continue;
      Seq& kids = s[g].kids;
      auto ranges = SplitCommas(kids, 0, kids.size());
      if (ranges.size() == 1 && RangeEmpty(kids, 0, kids.size())) ranges.clear();
      const std::size_t argc = ranges.size();
      auto need = [&](std::size_t lo, std::size_t hi) {
        if (argc < lo || argc > hi) Refuse(name + " with " + std::to_string(argc) + " arguments");
      };
      auto rename = [&](const char* to) {
        s[i] = RawNode(to);
        changed_ = true;
      };
      // Replaces argument k (a range of kids) with one raw text.
      auto set_arg = [&](std::size_t k, std::string text) {
        auto [from, to] = Trim(kids, ranges[k].first, ranges[k].second);
        kids.erase(kids.begin() + static_cast<std::ptrdiff_t>(from),
                   kids.begin() + static_cast<std::ptrdiff_t>(to));
        kids.insert(kids.begin() + static_cast<std::ptrdiff_t>(from), RawNode(std::move(text)));
      };
      if (name == "GETDATE") {
        need(0, 0);
        rename("ov_getdate");
      } else if (name == "ISNULL") {
        need(2, 2);
        rename("ifnull");
      } else if (name == "DATEADD" || name == "DATEDIFF") {
        need(3, 3);
        const std::string part =
            DatePart(Seq(kids.begin() + static_cast<std::ptrdiff_t>(ranges[0].first),
                         kids.begin() + static_cast<std::ptrdiff_t>(ranges[0].second)),
                     name.c_str());
        set_arg(0, part);
        rename(name == "DATEADD" ? "ov_dateadd" : "ov_datediff");
      } else if (name == "EOMONTH") {
        need(1, 2);
        rename("ov_eomonth");
      } else if (name == "YEAR" || name == "MONTH" || name == "DAY") {
        need(1, 1);
        rename(name == "YEAR" ? "ov_year" : name == "MONTH" ? "ov_month" : "ov_day");
      } else if (name == "LEN") {
        need(1, 1);
        rename("ov_len");
      } else if (name == "ROUND") {
        need(2, 3);
        rename("ov_round");
      } else if (name == "FORMAT") {
        need(2, 3);
        const auto fmt = SigNodes(kids, ranges[1].first, ranges[1].second);
        if (fmt.size() == 1 && fmt[0]->kind == Tk::String) {
          const std::string f = Upper(NameTextOfString(*fmt[0]));
          if (!(f == "N" || (f.size() == 2 && f[0] == 'N' && f[1] >= '0' && f[1] <= '4')))
            Refuse("FORMAT " + fmt[0]->text);
        }
        rename("ov_format");
      } else if (name == "CONVERT") {
        need(2, 3);
        set_arg(0, SqlQuote(TypeSpec(kids, ranges[0].first, ranges[0].second, "CONVERT")));
        rename("ov_convert");
      } else if (name == "CAST") {
        std::size_t as = std::string::npos;
        for (std::size_t k = 0; k < kids.size(); ++k)
          if (IsWord(kids[k], "AS")) as = k;
        if (argc != 1 || as == std::string::npos) Refuse("CAST without AS");
        const std::string spec = TypeSpec(kids, as + 1, kids.size(), "CAST");
        const std::string base = spec.substr(0, spec.find('('));
        // SQLite casts to whole numbers and floats as SQL Server does.
        if (base == "int" || base == "integer" || base == "bigint" || base == "smallint" ||
            base == "tinyint" || base == "float" || base == "real")
          continue;
        auto [from, to] = Trim(kids, 0, as);
        Seq inner;
        inner.push_back(RawNode(SqlQuote(spec) + ", "));
        for (std::size_t k = from; k < to; ++k) inner.push_back(std::move(kids[k]));
        kids = std::move(inner);
        rename("ov_convert");
      }
    }
  }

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
    if (t < s.size() && !s[t].group && s[t].kind == Tk::Raw && !s[t].text.empty() &&
        s[t].text.back() == '.')
      ++t;
    if (t < s.size() && (IsName(s[t]) || (!s[t].group && s[t].kind == Tk::Raw))) ++t;
    while (t + 1 < s.size() && IsPunct(s[t], ".") && IsName(s[t + 1])) t += 2;
    return t;
  }

  // delete T where → delete from T where; UPDATE/DELETE/INSERT forms SQLite cannot take.
  void StatementForms(Seq& s) {
    const std::size_t first = NextSig(s, 0);
    if (first >= s.size()) return;
    if (IsWord(s[first], "DELETE")) {
      const std::size_t t = NextSig(s, first + 1);
      if (t >= s.size()) return;
      if (IsWord(s[t], "TOP")) Refuse("TOP in DELETE");
      const bool has_from = IsWord(s[t], "FROM");
      const std::size_t table = has_from ? NextSig(s, t + 1) : t;
      const std::size_t after = SkipName(s, table);
      for (std::size_t k = after; k < s.size(); ++k)
        if (IsWord(s[k], "FROM") || IsWord(s[k], "JOIN")) Refuse("DELETE with FROM/JOIN");
      if (has_from) return;
      const std::size_t next = NextSig(s, after);
      if (next < s.size() && !IsWord(s[next], "WHERE")) Refuse("DELETE with FROM/JOIN");
      const bool lower = std::islower(static_cast<unsigned char>(s[first].text[0]));
      s.insert(s.begin() + static_cast<std::ptrdiff_t>(first) + 1,
               RawNode(lower ? " from" : " FROM"));
      changed_ = true;
    } else if (IsWord(s[first], "UPDATE")) {
      const std::size_t t = NextSig(s, first + 1);
      if (t < s.size() && IsWord(s[t], "TOP")) Refuse("TOP in UPDATE");
      for (std::size_t k = t; k < s.size(); ++k)
        if (IsWord(s[k], "FROM")) Refuse("UPDATE with FROM");
    } else if (IsWord(s[first], "INSERT")) {
      const std::size_t t = NextSig(s, first + 1);
      if (t < s.size() && IsWord(s[t], "TOP")) Refuse("TOP in INSERT");
    }
  }

  // OFFSET m ROWS [FETCH NEXT n ROWS ONLY] → LIMIT m, n (the comma form keeps ? in order).
  void OffsetFetch(Seq& s) {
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
      while (!count.empty() && IsTrivia(count.front())) count.erase(count.begin());
      Seq repl;
      repl.push_back(RawNode("LIMIT"));
      for (Node& n : off) repl.push_back(std::move(n));
      repl.push_back(RawNode(", "));
      if (count.empty()) repl.push_back(RawNode("-1"));
      for (Node& n : count) repl.push_back(std::move(n));
      s.erase(s.begin() + static_cast<std::ptrdiff_t>(i),
              s.begin() + static_cast<std::ptrdiff_t>(end));
      s.insert(s.begin() + static_cast<std::ptrdiff_t>(i), std::make_move_iterator(repl.begin()),
               std::make_move_iterator(repl.end()));
      changed_ = true;
      i += repl.size() - 1;
    }
  }

  static bool IsCompoundWord(const Node& n) {
    return IsAnyWord(n, {"UNION", "EXCEPT", "INTERSECT"});
  }

  // TOP → LIMIT at the end of its SELECT; alias = expr → expr AS alias.
  void Selects(Seq& s) {
    // Members of a compound SELECT at this level.
    std::vector<std::pair<std::size_t, std::size_t>> members;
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
        top_from = list;
        top_to = v + 1;
        list = after;
      }
      std::size_t list_end = list;
      while (list_end < end && !IsAnyWord(s[list_end], {"FROM", "INTO", "WHERE", "GROUP", "HAVING",
                                                        "ORDER", "LIMIT"}))
        ++list_end;
      if (!limit.empty()) {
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
      Aliases(s, list, list_end);
      if (!limit.empty()) {
        // Drop "TOP n" and the blanks after it.
        std::size_t to = top_to;
        while (to < s.size() && !s[to].group && s[to].kind == Tk::Space) ++to;
        s.erase(s.begin() + static_cast<std::ptrdiff_t>(top_from),
                s.begin() + static_cast<std::ptrdiff_t>(to));
        if (compound)
          s.insert(s.begin() + static_cast<std::ptrdiff_t>(sel), RawNode("SELECT * FROM ("));
      }
    }
  }

  void Aliases(Seq& s, std::size_t from, std::size_t to) {
    auto items = SplitCommas(s, from, to);
    for (std::size_t k = items.size(); k-- > 0;) {
      auto [ib, ie] = items[k];
      const std::size_t a = NextSig(s, ib);
      if (a >= ie || !IsName(s[a])) continue;
      const std::size_t eq = NextSig(s, a + 1);
      if (eq >= ie || !IsPunct(s[eq], "=")) continue;
      std::size_t last = ie;
      while (last > eq && IsTrivia(s[last - 1])) --last;
      if (NextSig(s, eq + 1) >= last) continue;
      Node alias = std::move(s[a]);
      s.insert(s.begin() + static_cast<std::ptrdiff_t>(last), {RawNode(" AS "), std::move(alias)});
      std::size_t expr = eq + 1;
      while (expr < last && !s[expr].group && s[expr].kind == Tk::Space) ++expr;
      s.erase(s.begin() + static_cast<std::ptrdiff_t>(a),
              s.begin() + static_cast<std::ptrdiff_t>(expr));
      changed_ = true;
    }
  }

  // EXEC of the ERP's counter procedures, emulated over the store's counters table.
  void Exec(Seq& s, std::size_t head) {
    std::size_t i = NextSig(s, head + 1);
    std::vector<std::string> names;
    while (i < s.size() && IsName(s[i])) {
      names.push_back(NameText(s[i]));
      if (i + 1 < s.size() && IsPunct(s[i + 1], ".")) {
        i += 2;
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
    std::string qualifier;
    if (names.size() >= 3 && !IsCurrent(names[names.size() - 3])) {
      qualifier = "\"";
      for (char c : names[names.size() - 3])
        qualifier += c == '"' ? std::string("\"\"") : std::string(1, c);
      qualifier += "\".";
    }
    std::size_t end = s.size();
    while (end > i && IsTrivia(s[end - 1])) --end;
    std::vector<Node> args;
    for (auto [from, to] : SplitCommas(s, i, end)) {
      const auto sig = SigNodes(s, from, to);
      if (sig.size() != 1 ||
          !(sig[0]->kind == Tk::Param || sig[0]->kind == Tk::String || sig[0]->kind == Tk::Number))
        Refuse("EXEC argument " + Flatten(Seq(s.begin() + static_cast<std::ptrdiff_t>(from),
                                              s.begin() + static_cast<std::ptrdiff_t>(to))));
      args.push_back(*sig[0]);
    }
    if (args.size() != want)
      Refuse("EXEC " + proc + " with " + std::to_string(args.size()) + " arguments");
    // valor is the last value handed out, paso the size of the last reservation: the answer
    // is the first value of the block just reserved (1 for a new counter).
    Seq out;
    out.push_back(
        RawNode("INSERT INTO " + qualifier + "ov_counters(tabla, columna, valor) SELECT "));
    out.push_back(std::move(args[0]));
    out.push_back(RawNode(", "));
    if (has_column)
      out.push_back(std::move(args[1]));
    else
      out.push_back(RawNode("''"));
    out.push_back(RawNode(", "));
    out.push_back(std::move(args.back()));
    out.push_back(RawNode(
        " WHERE EXISTS (SELECT 1 FROM " + qualifier +
        "ov_procedures WHERE name = " + SqlQuote(proc) +
        ") ON CONFLICT(tabla, columna) DO UPDATE SET paso = excluded.valor, "
        "valor = valor + excluded.valor RETURNING valor - coalesce(paso, valor) + 1 AS valor"));
    for (std::size_t k = end; k < s.size(); ++k) out.push_back(std::move(s[k]));
    // Leading trivia of the statement stays.
    Seq lead(std::make_move_iterator(s.begin()),
             std::make_move_iterator(s.begin() + static_cast<std::ptrdiff_t>(head)));
    lead.insert(lead.end(), std::make_move_iterator(out.begin()),
                std::make_move_iterator(out.end()));
    s = std::move(lead);
    changed_ = true;
  }

  std::string current_;
  bool changed_ = false;
  bool numbered_ = false;
};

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
  std::string key = Upper(current_database);
  key += '\x1f';
  key += tsql;
  Cache& cache = TheCache();
  {
    std::shared_lock lock(cache.mu);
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
  if (cache.map.size() >= kCacheLimit) cache.map.clear();
  cache.map.emplace(std::move(key), result);
  return result;
}

}  // namespace ov::helper
