/*
 * Parses and evaluates report expressions. A lexer feeds a recursive-descent parser that builds
 * ExprNode trees, and EvalNode walks them, asking EvalContext for names and aggregate values.
 * Calls are tried against three built-in function families in turn, then against the registered
 * script modules. Bracketed text templates are split into literal and expression pieces.
 * kMaxExprDepth bounds both parser recursion and tree height.
 */
#include "report-library/engine/expr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <functional>
#include <optional>

#include "report-library/units/ov_functions.h"

namespace ov::report {

namespace {

// pos is the byte offset of the token, reported 1-based in errors; integral decides whether a
// number literal becomes Int or Float.
struct Token {
  enum class Type { End, Number, String, Ident, Op } type;
  std::string text;
  double number = 0;
  bool integral = false;
  std::size_t pos = 0;
};

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

class Lexer {
 public:
  explicit Lexer(std::string_view s) : s_(s) {}

  Token Next() {
    while (i_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[i_]))) ++i_;
    Token t;
    t.pos = i_;
    if (i_ >= s_.size()) {
      t.type = Token::Type::End;
      return t;
    }
    const char c = s_[i_];
    if (std::isdigit(static_cast<unsigned char>(c))) {
      std::size_t j = i_;
      while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) ++j;
      bool integral = true;
      // A fraction counts only when a digit follows the dot, so "3." leaves a '.' that the
      // operator check later rejects.
      if (j + 1 < s_.size() && s_[j] == '.' &&
          std::isdigit(static_cast<unsigned char>(s_[j + 1]))) {
        integral = false;
        ++j;
        while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) ++j;
      }
      // An exponent counts only when digits follow it: "2e" lexes as the number 2 and then the
      // identifier "e".
      if (j < s_.size() && (s_[j] == 'e' || s_[j] == 'E')) {
        std::size_t k = j + 1;
        if (k < s_.size() && (s_[k] == '+' || s_[k] == '-')) ++k;
        if (k < s_.size() && std::isdigit(static_cast<unsigned char>(s_[k]))) {
          integral = false;
          j = k;
          while (j < s_.size() && std::isdigit(static_cast<unsigned char>(s_[j]))) ++j;
        }
      }
      t.type = Token::Type::Number;
      t.text = std::string(s_.substr(i_, j - i_));
      t.number = std::strtod(t.text.c_str(), nullptr);
      // Only values below 2^31 without a fraction or exponent become integers, so 3000000000 and
      // 1e3 are Float literals.
      t.integral = integral && t.number < 2147483648.0;
      i_ = j;
      return t;
    }
    // Both quote kinds delimit strings, and a doubled quote inside stands for one: 'it''s' reads
    // as it's.
    if (c == '\'' || c == '"') {
      t.type = Token::Type::String;
      t.text = ReadQuoted();
      return t;
    }
    if (IsIdentStart(c)) {
      std::size_t j = i_;
      while (j < s_.size() && IsIdentChar(s_[j])) ++j;
      t.type = Token::Type::Ident;
      t.text = std::string(s_.substr(i_, j - i_));
      i_ = j;
      // ds.field or ds."field name"
      if (i_ + 1 < s_.size() && s_[i_] == '.' && (IsIdentStart(s_[i_ + 1]) || s_[i_ + 1] == '"')) {
        ++i_;
        if (s_[i_] == '"') {
          t.text += "." + ReadQuoted();
        } else {
          std::size_t k = i_;
          while (k < s_.size() && IsIdentChar(s_[k])) ++k;
          t.text += "." + std::string(s_.substr(i_, k - i_));
          i_ = k;
        }
      }
      return t;
    }
    t.type = Token::Type::Op;
    // Two-character operators are matched first, so "<=" is not read as "<" followed by "=".
    static const char* const two[] = {"<>", "<=", ">="};
    for (const char* op : two) {
      if (s_.substr(i_, 2) == op) {
        t.text = op;
        i_ += 2;
        return t;
      }
    }
    if (std::strchr("+-*/=<>(),", c) == nullptr)
      throw ExprError("Unexpected character '" + std::string(1, c) + "' at " +
                      std::to_string(i_ + 1));
    t.text = std::string(1, c);
    ++i_;
    return t;
  }

 private:
  std::string ReadQuoted() {
    const char q = s_[i_++];
    std::string out;
    for (;;) {
      if (i_ >= s_.size()) throw ExprError("Unterminated string");
      if (s_[i_] == q) {
        if (i_ + 1 < s_.size() && s_[i_ + 1] == q) {
          out += q;
          i_ += 2;
          continue;
        }
        ++i_;
        return out;
      }
      out += s_[i_++];
    }
  }

  std::string_view s_;
  std::size_t i_ = 0;
};

using NodePtr = std::unique_ptr<ExprNode>;

bool IsAggregateName(const std::string& upper) {
  return upper == "SUM" || upper == "COUNT" || upper == "AVG" || upper == "MIN" || upper == "MAX";
}

// Precedence from lowest to highest: OR/XOR, AND, NOT, comparisons, + -, * / DIV MOD, sign,
// primary. Binary levels loop left-associatively, and keywords match in any case.
class Parser {
 public:
  // Primes tok_ so every Parse method starts at its first token.
  explicit Parser(std::string_view s) : lex_(s) { Advance(); }

  NodePtr ParseAll() {
    NodePtr n = ParseOr();
    // The whole text must be consumed: "1 2" fails at the 2.
    if (tok_.type != Token::Type::End) Fail("unexpected '" + tok_.text + "'");
    return n;
  }

 private:
  void Advance() { tok_ = lex_.Next(); }
  bool IsKeyword(const char* kw) const {
    return tok_.type == Token::Type::Ident && UpperAscii(tok_.text) == kw;
  }
  bool IsOp(const char* op) const { return tok_.type == Token::Type::Op && tok_.text == op; }
  [[noreturn]] void Fail(const std::string& what) const {
    throw ExprError("Expression error at " + std::to_string(tok_.pos + 1) + ": " + what);
  }
  // Counts the parser's own recursion (brackets, arguments, chains of signs and NOT).
  class Nesting {
   public:
    explicit Nesting(Parser& p) : p_(p) {
      if (++p_.nesting_ > kMaxExprDepth) p_.Fail("nested too deeply");
    }
    ~Nesting() { --p_.nesting_; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;

   private:
    Parser& p_;
  };

  // A node above its arguments; long operator chains make deep trees without deep parsing.
  NodePtr Above(NodePtr n) const {
    for (const auto& a : n->args) n->height = std::max(n->height, a->height + 1);
    if (n->height > kMaxExprDepth) Fail("nested too deeply");
    return n;
  }
  NodePtr Binary(std::string op, NodePtr a, NodePtr b) const {
    auto n = std::make_unique<ExprNode>();
    n->kind = ExprNode::Kind::Binary;
    n->name = std::move(op);
    n->args.push_back(std::move(a));
    n->args.push_back(std::move(b));
    return Above(std::move(n));
  }

  NodePtr ParseOr() {
    const Nesting nesting(*this);
    NodePtr left = ParseAnd();
    // XOR shares OR's level, so "a OR b XOR c" is "(a OR b) XOR c".
    while (IsKeyword("OR") || IsKeyword("XOR")) {
      const std::string op = UpperAscii(tok_.text);
      Advance();
      left = Binary(op, std::move(left), ParseAnd());
    }
    return left;
  }
  NodePtr ParseAnd() {
    NodePtr left = ParseNot();
    while (IsKeyword("AND")) {
      Advance();
      left = Binary("AND", std::move(left), ParseNot());
    }
    return left;
  }
  NodePtr ParseNot() {
    // NOT binds looser than comparisons: "NOT a = b" is "NOT (a = b)".
    if (IsKeyword("NOT")) {
      const Nesting nesting(*this);
      Advance();
      auto n = std::make_unique<ExprNode>();
      n->kind = ExprNode::Kind::Unary;
      n->name = "NOT";
      n->args.push_back(ParseNot());
      return Above(std::move(n));
    }
    return ParseCompare();
  }
  NodePtr ParseCompare() {
    NodePtr left = ParseAdd();
    // Comparisons chain left: "1 < 2 < 3" compares the Bool result of 1 < 2 with 3.
    while (IsOp("=") || IsOp("<>") || IsOp("<") || IsOp(">") || IsOp("<=") || IsOp(">=")) {
      const std::string op = tok_.text;
      Advance();
      left = Binary(op, std::move(left), ParseAdd());
    }
    return left;
  }
  NodePtr ParseAdd() {
    NodePtr left = ParseMul();
    while (IsOp("+") || IsOp("-")) {
      const std::string op = tok_.text;
      Advance();
      left = Binary(op, std::move(left), ParseMul());
    }
    return left;
  }
  NodePtr ParseMul() {
    NodePtr left = ParseUnary();
    while (IsOp("*") || IsOp("/") || IsKeyword("DIV") || IsKeyword("MOD")) {
      const std::string op = UpperAscii(tok_.text);
      Advance();
      left = Binary(op, std::move(left), ParseUnary());
    }
    return left;
  }
  NodePtr ParseUnary() {
    if (IsOp("-") || IsOp("+")) {
      const Nesting nesting(*this);
      const std::string op = tok_.text;
      Advance();
      auto n = std::make_unique<ExprNode>();
      n->kind = ExprNode::Kind::Unary;
      n->name = op;
      n->args.push_back(ParseUnary());
      return Above(std::move(n));
    }
    return ParsePrimary();
  }
  NodePtr ParsePrimary() {
    auto n = std::make_unique<ExprNode>();
    switch (tok_.type) {
      case Token::Type::Number:
        n->kind = ExprNode::Kind::Literal;
        n->value = tok_.integral ? Variant::Int(static_cast<std::int64_t>(tok_.number))
                                 : Variant::Float(tok_.number);
        Advance();
        return n;
      case Token::Type::String:
        n->kind = ExprNode::Kind::Literal;
        n->value = Variant::Str(tok_.text);
        Advance();
        return n;
      case Token::Type::Ident: {
        const std::string name = tok_.text;
        const std::string upper = UpperAscii(name);
        Advance();
        // TRUE, FALSE and NULL are matched in any case and cannot be field names.
        if (upper == "TRUE" || upper == "FALSE") {
          n->kind = ExprNode::Kind::Literal;
          n->value = Variant::Bool(upper == "TRUE");
          return n;
        }
        if (upper == "NULL") {
          n->kind = ExprNode::Kind::Literal;
          n->value = Variant::Null();
          return n;
        }
        if (IsOp("(")) {
          Advance();
          // The name is stored upper-case, so all function lookups use upper-case names.
          n->kind = IsAggregateName(upper) ? ExprNode::Kind::Aggregate : ExprNode::Kind::Call;
          n->name = upper;
          if (!IsOp(")")) {
            for (;;) {
              n->args.push_back(ParseOr());
              if (IsOp(",")) {
                Advance();
                continue;
              }
              break;
            }
          }
          if (!IsOp(")")) Fail("')' expected");
          Advance();
          // SUM, AVG, MIN and MAX take exactly one argument; COUNT takes zero or one.
          if (n->kind == ExprNode::Kind::Aggregate && n->args.size() > 1)
            Fail(upper + " takes one argument");
          if (n->kind == ExprNode::Kind::Aggregate && n->args.empty() && upper != "COUNT")
            Fail(upper + " needs an argument");
          return Above(std::move(n));
        }
        n->kind = ExprNode::Kind::Name;
        // Plain names keep their written case for ctx.Resolve.
        n->name = name;
        return n;
      }
      case Token::Type::Op:
        if (IsOp("(")) {
          Advance();
          NodePtr inner = ParseOr();
          if (!IsOp(")")) Fail("')' expected");
          Advance();
          // Brackets return the inner node with no wrapper, so they add nothing to its height.
          return inner;
        }
        // Fail never returns, so no case falls through.
        Fail("unexpected '" + tok_.text + "'");
      case Token::Type::End:
        Fail("unexpected end");
    }
    Fail("unexpected token");
  }

  Lexer lex_;
  Token tok_;
  int nesting_ = 0;
};

bool BothIntegral(const Variant& a, const Variant& b) { return a.IsIntegral() && b.IsIntegral(); }

// Counted in characters, not bytes, so Copy and Length work on accented texts.
std::vector<std::size_t> CharStarts(const std::string& s) {
  // Returns the byte index of every UTF-8 lead byte: "añb" gives {0,1,3}, three characters.
  std::vector<std::size_t> starts;
  for (std::size_t i = 0; i < s.size(); ++i)
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) starts.push_back(i);
  return starts;
}

std::string TrimText(const std::string& s) {
  // Strips every byte up to the space character, control characters included; bytes above ASCII
  // stay.
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

double Today(bool with_time) {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // Without the time the result falls at midnight of the local date.
  return with_time ? EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                                    tm.tm_min, tm.tm_sec)
                   : EncodeDateTime(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}

void NeedArgs(const ExprNode& n, std::size_t count) {
  if (n.args.size() != count)
    throw ExprError(n.name + ": " + std::to_string(count) + " argument(s) expected");
}

// The evaluated arguments of one call, with the checks every function makes of them.
struct Args {
  const ExprNode& node;
  std::vector<Variant> values;

  void Need(std::size_t count) const { NeedArgs(node, count); }
  std::string Text(std::size_t i) const {
    // Null reads as the empty text, so text functions accept null arguments.
    return values[i].IsNull() ? std::string() : values[i].ToString();
  }
  const Variant& operator[](std::size_t i) const { return values[i]; }
};

std::optional<Variant> CallTextFunction(const std::string& f, const Args& a) {
  if (f == "COPY") {
    a.Need(3);
    const std::string s = a.Text(0);
    const auto starts = CharStarts(s);
    // Positions are 1-based and in characters. A start below 1 clamps to the first character and a
    // count past the end stops at the end. COPY('añbc', 2, 2) takes starts {0,1,3,4} to bytes 1 to
    // 4, giving "ñb".
    std::int64_t from = a[1].ToInt() - 1, count = a[2].ToInt();
    if (from < 0) from = 0;
    if (count <= 0 || from >= static_cast<std::int64_t>(starts.size())) return Variant::Str("");
    const std::size_t b = starts[from];
    const std::size_t end_index = static_cast<std::size_t>(from + count);
    const std::size_t e = end_index >= starts.size() ? s.size() : starts[end_index];
    return Variant::Str(s.substr(b, e - b));
  }
  if (f == "LENGTH") {
    a.Need(1);
    return Variant::Int(static_cast<std::int64_t>(CharStarts(a.Text(0)).size()));
  }
  if (f == "UPPERCASE") {
    a.Need(1);
    // UpperAscii and the loop below change ASCII letters only; accented letters stay as they are.
    return Variant::Str(UpperAscii(a.Text(0)));
  }
  if (f == "LOWERCASE") {
    a.Need(1);
    std::string s = a.Text(0);
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return Variant::Str(s);
  }
  if (f == "TRIM") {
    a.Need(1);
    return Variant::Str(TrimText(a.Text(0)));
  }
  if (f == "POS") {
    a.Need(2);
    const std::string sub = a.Text(0), s = a.Text(1);
    // An empty needle or no match gives 0. A byte offset becomes a 1-based character position:
    // POS('b', 'añb') finds byte 3 after two characters and gives 3.
    const auto at = sub.empty() ? std::string::npos : s.find(sub);
    if (at == std::string::npos) return Variant::Int(0);
    return Variant::Int(static_cast<std::int64_t>(CharStarts(s.substr(0, at)).size()) + 1);
  }
  return std::nullopt;
}

// Numbers and dates to texts and back.
std::optional<Variant> CallConversion(const std::string& f, const Args& a) {
  if (f == "FORMATFLOAT") {
    a.Need(2);
    // A null value formats as 0, while FORMATDATETIME below gives "" for null.
    return Variant::Str(FormatFloat(a.Text(0), a[1].IsNull() ? 0 : a[1].ToFloat()));
  }
  if (f == "FORMATDATETIME") {
    a.Need(2);
    if (a[1].IsNull()) return Variant::Str("");
    return Variant::Str(FormatDateTime(a.Text(0), a[1].ToDate()));
  }
  if (f == "INTTOSTR") {
    a.Need(1);
    return Variant::Str(std::to_string(a[0].ToInt()));
  }
  if (f == "FLOATTOSTR") {
    a.Need(1);
    return Variant::Str(FloatToStr(a[0].ToFloat(), RegionalSettings().decimal_separator));
  }
  if (f == "STRTOFLOAT") {
    a.Need(1);
    double v = 0;
    if (!TryStrToFloat(a.Text(0), &v))
      throw ExprError("'" + a.Text(0) + "' is not a valid floating point value");
    return Variant::Float(v);
  }
  if (f == "STRTOINT") {
    a.Need(1);
    double v = 0;
    // Any text TryStrToFloat reads as a whole number passes; one with a fractional part fails.
    if (!TryStrToFloat(a.Text(0), &v) || v != std::trunc(v))
      throw ExprError("'" + a.Text(0) + "' is not a valid integer value");
    return Variant::Int(static_cast<std::int64_t>(v));
  }
  if (f == "DATETOSTR") {
    a.Need(1);
    // Always day/month/year, whatever the regional settings.
    return Variant::Str(FormatDateTime("dd/mm/yyyy", a[0].ToDate()));
  }
  if (f == "STRTODATE") {
    a.Need(1);
    double v = 0;
    if (!TryStrToDateTime(a.Text(0), &v))
      throw ExprError("'" + a.Text(0) + "' is not a valid date");
    return Variant::Date(v);
  }
  return std::nullopt;
}

std::optional<Variant> CallArithmetic(const std::string& f, const Args& a) {
  if (f == "DATE") {
    a.Need(0);
    return Variant::Date(Today(false));
  }
  if (f == "NOW") {
    a.Need(0);
    return Variant::Date(Today(true));
  }
  if (f == "ROUND") {
    if (a.values.size() != 1 && a.values.size() != 2)
      throw ExprError("ROUND: 1 or 2 arguments expected");
    // Rounds half away from zero, and the 1e-9 nudge absorbs binary error: ROUND(1.005, 2) scales
    // to 100.49999999999999, adds 0.5 and the nudge, floors to 101 and gives 1.01. One argument
    // returns Int, two return Float.
    const double digits = a.values.size() == 2 ? static_cast<double>(a[1].ToInt()) : 0;
    const double scale = std::pow(10.0, digits);
    const double v = a[0].ToFloat() * scale;
    const double r = std::floor(std::fabs(v) + 0.5 + 1e-9) * (v < 0 ? -1 : 1);
    return a.values.size() == 2 ? Variant::Float(r / scale)
                                : Variant::Int(static_cast<std::int64_t>(r));
  }
  if (f == "TRUNC") {
    a.Need(1);
    // Truncates toward zero: TRUNC(-2.7) is -2.
    return Variant::Int(static_cast<std::int64_t>(std::trunc(a[0].ToFloat())));
  }
  if (f == "ABS") {
    a.Need(1);
    // An integral argument stays Int and any other becomes Float.
    if (a[0].IsIntegral()) return Variant::Int(std::llabs(a[0].ToInt()));
    return Variant::Float(std::fabs(a[0].ToFloat()));
  }
  return std::nullopt;
}

Variant CallBuiltin(const ExprNode& n, EvalContext& ctx) {
  const std::string& f = n.name;
  // Only the chosen branch is evaluated, so IIF guards what the other would fail on.
  if (f == "IIF") {
    NeedArgs(n, 3);
    const Variant c = Expr::EvalNode(*n.args[0], ctx);
    // A null condition picks the third argument.
    return Expr::EvalNode(*n.args[!c.IsNull() && c.ToBool() ? 1 : 2], ctx);
  }
  Args a{n, {}};
  a.values.reserve(n.args.size());
  // Every other function evaluates all its arguments before the lookup, so an error in any
  // argument fails the call.
  for (const auto& arg : n.args) a.values.push_back(Expr::EvalNode(*arg, ctx));
  // The families are tried in order and the first that knows the name wins, so a script module
  // cannot replace a built-in name.
  for (auto* family : {&CallTextFunction, &CallConversion, &CallArithmetic})
    if (std::optional<Variant> v = family(f, a)) return std::move(*v);
  // The system's own script functions, and any other extension module, by upper-case name.
  Variant result;
  for (const ScriptModule* module : ScriptModules())
    if (module->CallMethod(f, a.values, result)) return result;
  throw ExprError("Undeclared identifier: '" + f + "'");
}

}  // namespace

// Syntax errors throw ExprError at parse time, before any evaluation.
Expr Expr::Parse(std::string_view text) {
  Expr e;
  e.text_ = std::string(text);
  Parser p(text);
  e.root_ = p.ParseAll();
  return e;
}

Variant Expr::Eval(EvalContext& ctx) const {
  // A default-constructed Expr has no tree and evaluates to a default Variant.
  if (!root_) return Variant();
  return EvalNode(*root_, ctx);
}

// ConversionError is rethrown as ExprError, so callers catch one exception type for every
// evaluation failure.
Variant Expr::EvalNode(const ExprNode& n, EvalContext& ctx) {
  try {
    switch (n.kind) {
      case ExprNode::Kind::Literal:
        return n.value;
      case ExprNode::Kind::Name:
        return ctx.Resolve(n.name);
      case ExprNode::Kind::Unary: {
        const Variant v = EvalNode(*n.args[0], ctx);
        // A sign or NOT applied to null gives null.
        if (v.IsNull()) return v;
        if (n.name == "NOT") return Variant::Bool(!v.ToBool());
        if (n.name == "+") return v;
        if (v.IsIntegral()) return Variant::Int(-v.ToInt());
        return Variant::Float(-v.ToFloat());
      }
      case ExprNode::Kind::Binary: {
        const Variant a = EvalNode(*n.args[0], ctx);
        // AND stops at a false left side and OR at a true one; a null left side still evaluates
        // the right.
        if (n.name == "AND" && !a.IsNull() && !a.ToBool()) return Variant::Bool(false);
        if (n.name == "OR" && !a.IsNull() && a.ToBool()) return Variant::Bool(true);
        return ApplyBinary(n.name, a, EvalNode(*n.args[1], ctx));
      }
      case ExprNode::Kind::Call:
        return CallBuiltin(n, ctx);
      case ExprNode::Kind::Aggregate:
        return ctx.AggregateValue(n);
    }
  } catch (const ConversionError& e) {
    throw ExprError(e.what());
  }
  // Reached only for a kind outside the switch.
  return Variant();
}

namespace {
void CollectAggregates(const ExprNode& n, std::vector<const ExprNode*>& out) {
  // It stops at an aggregate, so an aggregate inside another aggregate's argument is not listed
  // separately.
  if (n.kind == ExprNode::Kind::Aggregate) {
    out.push_back(&n);
    return;
  }
  for (const auto& a : n.args) CollectAggregates(*a, out);
}
}  // namespace

std::vector<const ExprNode*> Expr::Aggregates() const {
  std::vector<const ExprNode*> out;
  if (root_) CollectAggregates(*root_, out);
  return out;
}

int CompareVariants(const Variant& a, const Variant& b) {
  // Null sorts before everything and equals only null, so "NULL = NULL" is true.
  if (a.IsNull() || b.IsNull()) {
    if (a.IsNull() && b.IsNull()) return 0;
    return a.IsNull() ? -1 : 1;
  }
  if (a.IsString() && b.IsString()) {
    const int c = a.str().compare(b.str());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  if (a.IsString() || b.IsString()) {
    // A text against a number compares as numbers when the text is one, else as texts.
    double x = 0, y = 0;
    // '10' against 9 compares as 10 > 9, while 'abc' against 9 compares the texts "abc" and "9".
    const bool nx = a.IsString() ? TryStrToFloat(a.str(), &x) : (x = a.ToFloat(), true);
    const bool ny = b.IsString() ? TryStrToFloat(b.str(), &y) : (y = b.ToFloat(), true);
    if (nx && ny) return x < y ? -1 : (x > y ? 1 : 0);
    const int c = a.ToString().compare(b.ToString());
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  }
  const double x = a.ToFloat(), y = b.ToFloat();
  return x < y ? -1 : (x > y ? 1 : 0);
}

Variant ApplyBinary(const std::string& op, const Variant& a, const Variant& b) {
  // Logical operators treat null as false and never return null.
  if (op == "AND") return Variant::Bool(!a.IsNull() && !b.IsNull() && a.ToBool() && b.ToBool());
  if (op == "OR") return Variant::Bool((!a.IsNull() && a.ToBool()) || (!b.IsNull() && b.ToBool()));
  if (op == "XOR") return Variant::Bool((!a.IsNull() && a.ToBool()) != (!b.IsNull() && b.ToBool()));
  if (op == "=") return Variant::Bool(CompareVariants(a, b) == 0);
  if (op == "<>") return Variant::Bool(CompareVariants(a, b) != 0);
  if (op == "<") return Variant::Bool(CompareVariants(a, b) < 0);
  if (op == ">") return Variant::Bool(CompareVariants(a, b) > 0);
  if (op == "<=") return Variant::Bool(CompareVariants(a, b) <= 0);
  if (op == ">=") return Variant::Bool(CompareVariants(a, b) >= 0);
  // From here on, arithmetic with a null side gives null.
  if (a.IsNull() || b.IsNull()) return Variant::Null();
  if (op == "+") {
    // Text on either side concatenates, so 'No ' + 5 gives a text.
    if (a.IsString() || b.IsString()) return Variant::Str(a.ToString() + b.ToString());
    if (BothIntegral(a, b)) return Variant::Int(a.ToInt() + b.ToInt());
    // A date plus a number stays a date.
    if (a.IsDate() || b.IsDate()) return Variant::Date(a.ToFloat() + b.ToFloat());
    return Variant::Float(a.ToFloat() + b.ToFloat());
  }
  if (op == "-") {
    if (BothIntegral(a, b)) return Variant::Int(a.ToInt() - b.ToInt());
    // A date minus a number is a date, while a date minus a date is a Float count of days.
    if (a.IsDate() && !b.IsDate()) return Variant::Date(a.ToFloat() - b.ToFloat());
    return Variant::Float(a.ToFloat() - b.ToFloat());
  }
  if (op == "*") {
    if (BothIntegral(a, b)) return Variant::Int(a.ToInt() * b.ToInt());
    return Variant::Float(a.ToFloat() * b.ToFloat());
  }
  if (op == "/") {
    // "/" always gives Float: 7 / 2 is 3.5.
    const double d = b.ToFloat();
    if (d == 0) throw ExprError("Division by zero");
    return Variant::Float(a.ToFloat() / d);
  }
  if (op == "DIV" || op == "MOD") {
    const std::int64_t d = b.ToInt();
    if (d == 0) throw ExprError("Division by zero");
    // These use C++ integer division, truncating toward zero: -7 DIV 2 is -3 and -7 MOD 2 is -1.
    return Variant::Int(op == "DIV" ? a.ToInt() / d : a.ToInt() % d);
  }
  throw ExprError("Unknown operator " + op);
}

// "Total: [SUM(x)] kg" gives a literal, an expression and a literal. Any '[' opens an expression
// with no escape; brackets inside quotes and nested pairs do not close it, and a lone ']' stays
// literal.
std::vector<TextPiece> ParseTextTemplate(std::string_view text) {
  std::vector<TextPiece> pieces;
  std::string literal;
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] != '[') {
      literal += text[i++];
      continue;
    }
    // The matching ']' outside quotes and nested brackets.
    std::size_t j = i + 1;
    int depth = 1;
    char quote = 0;
    for (; j < text.size(); ++j) {
      const char c = text[j];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '\'' || c == '"') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']' && --depth == 0) {
        break;
      }
    }
    // An unclosed '[' fails the whole text instead of staying literal.
    if (j >= text.size()) throw ExprError("Unclosed '[' in text \"" + std::string(text) + "\"");
    if (!literal.empty()) pieces.push_back({std::move(literal), {}});
    literal.clear();
    pieces.push_back({{}, Expr::Parse(text.substr(i + 1, j - i - 1))});
    i = j + 1;
  }
  if (!literal.empty()) pieces.push_back({std::move(literal), {}});
  return pieces;
}

}  // namespace ov::report
