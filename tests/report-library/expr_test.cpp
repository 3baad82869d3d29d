/*
 * Checks the report expression language end to end: each case parses a text with Expr::Parse,
 * evaluates it against a MapContext that answers names from a map, and compares the printed
 * result, which uses comma decimals. A second test separates texts that fail while parsing from
 * texts that parse but fail on evaluation, both with ExprError. A third checks how text templates
 * split literals from bracketed expressions.
 */
#include "report-library/engine/expr.h"

#include <gtest/gtest.h>

#include <map>

#include "report-library/units/ov_functions.h"
#include "tests/report-library/report_test_util.h"

namespace ov::report {
namespace {

class MapContext : public EvalContext {
 public:
  std::map<std::string, Variant> names;
  Variant Resolve(const std::string& name) override {
    // Keys are looked up upper-cased, so the map must be filled with upper-case keys such as
    // "CAB.CANT", while expressions may write them in any case, as "cab.cant" below.
    const auto it = names.find(UpperAscii(name));
    // An unknown name throws, which is what makes "unknown_name" an evaluation error in
    // BadExpressionsFailWithExprError.
    if (it == names.end()) throw ExprError("Undeclared identifier: '" + name + "'");
    return it->second;
  }
  // Every aggregate answers 42 whatever its argument, so "SUM(cab.importe)" expects "42" and not
  // 1234,5.
  Variant AggregateValue(const ExprNode&) override { return Variant::Float(42); }
};

class ExprTest : public ::testing::Test {
 protected:
  // Registered once for the suite, before any test, so names such as NumeroATexto or FormatFloat
  // resolve.
  static void SetUpTestSuite() { testing::RegisterReportFunctions(); }
  std::string Eval(const std::string& text) { return Expr::Parse(text).Eval(ctx_).ToString(); }
  MapContext ctx_;
};

TEST_F(ExprTest, EvaluatesOperatorsFunctionsAndNames) {
  ctx_.names["N_COMP"] = Variant::Str("A0000100000123");
  ctx_.names["CAB.IMPORTE"] = Variant::Float(1234.5);
  ctx_.names["CAB.CANT"] = Variant::Int(3);
  // Adding 10 to this date gives 25/03/2024 in the cases, so date arithmetic counts in days.
  ctx_.names["CAB.FECHA"] = Variant::Date(EncodeDateTime(2024, 3, 15));
  ctx_.names["VACIO"] = Variant::Null();
  // The case "IIF(vacio = null, 'sin valor', 1 / 0)" shows that the branch not taken is never
  // evaluated, since "1 / 0" on its own throws.
  const struct {
    const char* expr;
    const char* out;
  } cases[] = {
      {"1 + 2 * 3", "7"},
      {"(1 + 2) * 3", "9"},
      {"7 div 2", "3"},
      {"7 mod 2", "1"},
      {"7 / 2", "3,5"},
      {"-cab.cant + 1", "-2"},
      {"'a' + 'b' + 1", "ab1"},
      {"'It''s'", "It's"},
      {"cab.importe * 2", "2469"},
      {"cab.cant = 3", "True"},
      {"(cab.cant > 1) and (cab.cant < 2)", "False"},
      {"cab.cant > 1 and cab.cant <= 3", "True"},
      {"not (cab.cant <> 3)", "True"},
      {"IIF(cab.cant > 2, 'muchos', 'pocos')", "muchos"},
      {"IIF(vacio = null, 'sin valor', 1 / 0)", "sin valor"},
      {"Copy(N_COMP, 2, 5) + '-' + Copy(N_COMP, 7, 8)", "00001-00000123"},
      {"Copy('Ñandú', 2, 3)", "and"},
      {"Length('Ñandú')", "5"},
      {"UpperCase('abc') + LowerCase('DEF')", "ABCdef"},
      {"Trim('  x  ')", "x"},
      {"Pos('00', N_COMP)", "2"},
      {"FormatFloat('#,##0.00', cab.importe)", "1.234,50"},
      {"FormatDateTime('dd/mm/yyyy', cab.fecha)", "15/03/2024"},
      {"cab.fecha + 10", "25/03/2024"},
      {"Round(2.5) + Round(1.234, 2)", "4,23"},
      {"NumeroATexto(cab.importe)", "mil doscientos treinta y cuatro con 50/100"},
      {"numeroatextoen(100)", "a hundred "},
      {"QuotedList('a,b', ',')", "'a','b'"},
      {"StrToFloat('12,5') + 1", "13,5"},
      {"SUM(cab.importe)", "42"},
  };
  for (const auto& c : cases) {
    // Catching here reports a throwing case with its text and lets the loop go on to the rest.
    try {
      EXPECT_EQ(Eval(c.expr), c.out) << c.expr;
    } catch (const std::exception& e) {
      ADD_FAILURE() << c.expr << ": " << e.what();
    }
  }
}

TEST_F(ExprTest, BadExpressionsFailWithExprError) {
  // These fail in Parse alone; "SUM(1, 2)" counts as a parse error, while each text in eval_errors
  // parses and fails only in Eval.
  const char* parse_errors[] = {"1 +", "(1", "'open", "a ! b", "SUM(1, 2)", "f(,)"};
  for (const char* text : parse_errors) EXPECT_THROW(Expr::Parse(text), ExprError) << text;
  const char* eval_errors[] = {"unknown_name",      "1 / 0",     "5 mod 0",  "NoSuchFunction(1)",
                               "StrToFloat('abc')", "'abc' * 2", "Copy('a')"};
  for (const char* text : eval_errors) EXPECT_THROW(Eval(text), ExprError) << text;
}

TEST(TextTemplate, SplitsLiteralsAndBracketedExpressions) {
  // The bracket inside the quoted '[ok]' does not close the expression; an unclosed bracket
  // throws, as the last line checks.
  const auto pieces = ParseTextTemplate("Total: [IIF(1 = 1, '[ok]', 'no')] fin");
  ASSERT_EQ(pieces.size(), 3u);
  EXPECT_EQ(pieces[0].literal, "Total: ");
  EXPECT_EQ(pieces[1].expr.text(), "IIF(1 = 1, '[ok]', 'no')");
  EXPECT_EQ(pieces[2].literal, " fin");
  EXPECT_THROW(ParseTextTemplate("abierto [1 + 2"), ExprError);
}

}  // namespace
}  // namespace ov::report
