// Expressions of the report templates: parsed once, evaluated per row against a context.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "report-library/units/variant.h"

namespace ov::report {

// A template expression that does not parse or does not evaluate.
class ExprError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct ExprNode;

// What an expression reads while it runs: names (variables, dataset fields, page numbers) and
// the running totals of aggregates.
class EvalContext {
 public:
  virtual ~EvalContext() = default;
  // A bare name (EMPRESA, Page) or a dotted one (ds.field); raises ExprError when unknown.
  virtual Variant Resolve(const std::string& name) = 0;
  virtual Variant AggregateValue(const ExprNode& node) = 0;
};

struct ExprNode {
  enum class Kind { Literal, Name, Unary, Binary, Call, Aggregate };
  Kind kind;
  Variant value;     // literal
  std::string name;  // name, operator, function (upper case for calls)
  std::vector<std::unique_ptr<ExprNode>> args;
  int height = 1;  // levels of the tree from here down, bounded so evaluation cannot run deep
};

// Deeper expressions are refused when they are parsed: every walk over a tree recurses.
inline constexpr int kMaxExprDepth = 100;

class Expr {
 public:
  Expr() = default;
  // Raises ExprError with the position of what does not parse, or when it nests deeper than
  // kMaxExprDepth.
  static Expr Parse(std::string_view text);
  Variant Eval(EvalContext& ctx) const;
  // The aggregate calls (SUM, COUNT, AVG, MIN, MAX) inside, so the engine can feed them rows.
  std::vector<const ExprNode*> Aggregates() const;
  const std::string& text() const { return text_; }
  bool empty() const { return !root_; }

  // The argument of an aggregate evaluated for one row (null for COUNT without one).
  static Variant EvalNode(const ExprNode& node, EvalContext& ctx);

 private:
  std::string text_;
  std::shared_ptr<const ExprNode> root_;
};

// "Total: [SUM(det.importe)]" as literal pieces and expressions.
struct TextPiece {
  std::string literal;
  Expr expr;  // empty for a literal piece
};
std::vector<TextPiece> ParseTextTemplate(std::string_view text);

// Variant arithmetic and comparison as the report language applies them.
Variant ApplyBinary(const std::string& op, const Variant& a, const Variant& b);
int CompareVariants(const Variant& a, const Variant& b);

}  // namespace ov::report
