// Instalment plans: terms, percentages, alternative dates and rounding of the shares.
#include "service/tango/cuotas.h"

#include <gtest/gtest.h>

namespace ov::tango {
namespace {

using helper::DateTime;

// Builds a condition line from the six fields these tests vary. Alternative dates appear only
// where a test sets them afterwards.
RenglonCondicionVenta Line(const char* tipo, int a_vencer, int cant_cuota, int cant_dias,
                           const char* dia_mes, double porc_monto) {
  RenglonCondicionVenta r;
  r.tipo_vencimiento = tipo;
  r.a_vencer = a_vencer;
  r.cant_cuota = cant_cuota;
  r.cant_dias = cant_dias;
  r.dia_mes = dia_mes;
  r.porc_monto = porc_monto;
  return r;
}

struct Expected {
  DateTime fecha;
  double importe;
};

DateTime D(int y, int m, int d) { return DateTime::FromCivil(y, m, d); }

// All cases use two decimals. In the first case, 30 days after 15 March is 14 April, and 30-day
// steps then give 14 May and 13 June. 100 in three shares is cut to 33.33 twice, and the last
// share takes 100 - 66.66 = 33.34. In the monthly cases from 31 December, February clamps to its
// last day. March then repeats that clamped day (29 in 2024, 28 in 2023) rather than 30.
TEST(CalcularCuotas, DueDatesAndSharesOfTheConditionLines) {
  const DateTime voucher = DateTime::FromCivil(2024, 3, 15, 10, 30, 0);
  // Each case gives the voucher date, the condition lines, the total to split and the instalments
  // expected, in order.
  const struct {
    const char* what;
    DateTime fecha;
    std::vector<RenglonCondicionVenta> lines;
    double total;
    std::vector<Expected> expected;
  } cases[] = {
      {"30/60/90 days",
       voucher,
       {Line("V", 30, 3, 30, "D", 100)},
       100,
       {{D(2024, 4, 14), 33.33}, {D(2024, 5, 14), 33.33}, {D(2024, 6, 13), 33.34}}},
      {"monthly from 31 December keeps the previous due day",
       DateTime::FromCivil(2023, 12, 31),
       {Line("V", 30, 3, 1, "M", 100)},
       90,
       {{D(2024, 1, 30), 30}, {D(2024, 2, 29), 30}, {D(2024, 3, 29), 30}}},
      {"monthly from 31 December in a common year",
       DateTime::FromCivil(2022, 12, 31),
       {Line("V", 30, 3, 1, "M", 100)},
       90,
       {{D(2023, 1, 30), 30}, {D(2023, 2, 28), 30}, {D(2023, 3, 28), 30}}},
      {"on the 10th of the following months",
       voucher,
       {Line("D", 10, 3, 1, "M", 100)},
       300,
       {{D(2024, 4, 10), 100}, {D(2024, 5, 10), 100}, {D(2024, 6, 10), 100}}},
      {"day 31 in a 30-day month",
       DateTime::FromCivil(2024, 3, 5),
       {Line("D", 31, 2, 1, "M", 100)},
       20,
       {{D(2024, 4, 30), 10}, {D(2024, 5, 31), 10}}},
      {"day 0 reads as 1, years carried",
       DateTime::FromCivil(2024, 11, 20),
       {Line("D", 0, 2, 2, "M", 100)},
       20,
       {{D(2025, 1, 1), 10}, {D(2025, 3, 1), 10}}},
      {"type D: first date a month step away, the next ones a day apart",
       voucher,
       {Line("D", 10, 3, 1, "D", 100)},
       30,
       {{D(2024, 4, 10), 10}, {D(2024, 4, 11), 10}, {D(2024, 4, 12), 10}}},
      {"two lines of half each, numbered across lines",
       voucher,
       {Line("V", 0, 1, 0, "D", 50), Line("V", 30, 2, 30, "D", 50)},
       100,
       {{D(2024, 3, 15), 50}, {D(2024, 4, 14), 25}, {D(2024, 5, 14), 25}}},
      {"shares cut, never rounded up",
       voucher,
       {Line("V", 0, 3, 30, "D", 100)},
       10,
       {{D(2024, 3, 15), 3.33}, {D(2024, 4, 14), 3.33}, {D(2024, 5, 14), 3.34}}},
      {"shares whose product lies just below a cent",
       voucher,
       {Line("V", 0, 1, 0, "D", 29), Line("V", 0, 1, 0, "D", 71)},
       1,
       {{D(2024, 3, 15), 0.29}, {D(2024, 3, 15), 0.71}}},
      {"lines of types M and U add nothing",
       voucher,
       {Line("M", 0, 1, 0, "D", 50), Line("U", 0, 1, 0, "D", 50), Line("V", 10, 1, 0, "D", 100)},
       80,
       {{D(2024, 3, 25), 80}}},
      {"a type longer than one character adds nothing",
       voucher,
       {Line("VV", 10, 1, 0, "D", 100), Line("V", 5, 1, 0, "D", 100)},
       7,
       {{D(2024, 3, 20), 7}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The last argument is the number of decimals shares are cut to.
    auto cuotas = CalcularCuotas(c.fecha, c.lines, c.total, 2);
    // ASSERT ends the whole test at the first failing case, since the later checks would read from
    // an error result.
    ASSERT_TRUE(cuotas.ok()) << cuotas.error();
    ASSERT_EQ(cuotas->size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const RegCuota& got = (*cuotas)[i];
      // Numbering starts at 1 and runs on across condition lines, as the two-line case shows with
      // 1, 2 and 3.
      EXPECT_EQ(got.Cuota, static_cast<int>(i + 1));
      EXPECT_EQ(got.Fecha, c.expected[i].fecha)
          << "instalment " << i + 1 << ": " << got.Fecha.ToDmy();
      // EXPECT_DOUBLE_EQ allows only a few units in the last place, so each share must be the cut
      // value itself.
      EXPECT_DOUBLE_EQ(got.Importe, c.expected[i].importe) << "instalment " << i + 1;
      EXPECT_TRUE(got.Alternativa1.IsZero());
      EXPECT_EQ(got.ImporteTotal1, 0);
    }
  }
}

// 200.01 over two instalments gives 100.005, which is cut to 100, and the last instalment takes
// 100.01. The alternatives fall 10 and 20 days after the first due date of 14 April and keep the
// voucher's 10:30. Their amounts are the share plus or minus 5 percent: 105 and 95.
TEST(CalcularCuotas, AlternativeDatesCarrySurchargeOrDiscount) {
  RenglonCondicionVenta line = Line("V", 30, 2, 30, "D", 100);
  line.alternativa_1 = 10;
  line.recargo_descuento_1 = 5;
  line.alternativa_2 = 20;
  line.recargo_descuento_2 = -5;
  const DateTime voucher = DateTime::FromCivil(2024, 3, 15, 10, 30, 0);
  auto cuotas = CalcularCuotas(voucher, {line}, 200.01, 2);
  ASSERT_TRUE(cuotas.ok());
  ASSERT_EQ(cuotas->size(), 2u);
  const RegCuota& first = (*cuotas)[0];
  EXPECT_DOUBLE_EQ(first.Importe, 100);
  EXPECT_EQ(first.Alternativa1, DateTime::FromCivil(2024, 4, 24, 10, 30, 0));
  EXPECT_DOUBLE_EQ(first.ImporteTotal1, 105);
  EXPECT_EQ(first.Alternativa2, DateTime::FromCivil(2024, 5, 4, 10, 30, 0));
  EXPECT_DOUBLE_EQ(first.ImporteTotal2, 95);
  // The last instalment takes the remainder; its alternative amounts stay those of the share.
  const RegCuota& last = (*cuotas)[1];
  EXPECT_DOUBLE_EQ(last.Importe, 100.01);
  EXPECT_DOUBLE_EQ(last.ImporteTotal1, 105);
  EXPECT_DOUBLE_EQ(last.ImporteTotal2, 95);
}

// 100 in three shares: with 0 decimals this gives 33 and a last share of 34. With 4 decimals it
// gives 33.3333 and 100 - 99.9999 = 33.3334.
TEST(CalcularCuotas, DecimalsOfPricesDecideTheCut) {
  const DateTime voucher = DateTime::FromCivil(2024, 3, 15);
  const struct {
    int decimales;
    double first, last;
  } cases[] = {{0, 33, 34}, {2, 33.33, 33.34}, {4, 33.3333, 33.3334}};
  for (const auto& c : cases) {
    auto cuotas = CalcularCuotas(voucher, {Line("V", 0, 3, 30, "D", 100)}, 100, c.decimales);
    ASSERT_TRUE(cuotas.ok());
    EXPECT_DOUBLE_EQ((*cuotas)[0].Importe, c.first) << c.decimales;
    EXPECT_DOUBLE_EQ((*cuotas)[2].Importe, c.last) << c.decimales;
  }
}

// A count of 0 or -2 on the second line must fail with a message naming tango.GetCuotas, even
// though the first line is valid.
TEST(CalcularCuotas, LineWithoutInstalmentsIsAnErrorNotADivisionByZero) {
  const DateTime voucher = DateTime::FromCivil(2024, 3, 15);
  for (int cant : {0, -2}) {
    auto cuotas = CalcularCuotas(
        voucher, {Line("V", 0, 1, 0, "D", 50), Line("V", 30, cant, 30, "D", 50)}, 100, 2);
    ASSERT_FALSE(cuotas.ok()) << cant;
    EXPECT_NE(cuotas.error().find("tango.GetCuotas"), std::string::npos);
  }
  // Only lines that give instalments divide by their count.
  auto ignored =
      CalcularCuotas(voucher, {Line("U", 0, 0, 0, "D", 100), Line("V", 0, 1, 0, "D", 100)}, 100, 2);
  EXPECT_TRUE(ignored.ok());
}

// A condition whose lines are all ignored is not an error: the call succeeds and returns no
// instalments.
TEST(CalcularCuotas, NoLineGivesAnEmptyList) {
  auto cuotas =
      CalcularCuotas(DateTime::FromCivil(2024, 3, 15), {Line("U", 0, 1, 0, "D", 100)}, 100, 2);
  ASSERT_TRUE(cuotas.ok());
  EXPECT_TRUE(cuotas->empty());
}

// Cutting goes down, not toward zero: -1.234 becomes -1.24. 0.29 must stay 0.29 although 0.29 *
// 100 in doubles is just under 29, so a plain floor of that product would give 0.28.
TEST(CortarDecimales, CutsDownImmuneToBinaryRepresentation) {
  const struct {
    double v;
    int d;
    double expected;
  } cases[] = {{0.29, 2, 0.29},
               {1.005, 2, 1.0},
               {2.675, 2, 2.67},
               {3.339999, 2, 3.33},
               {33.3333333, 4, 33.3333},
               {-1.234, 2, -1.24},
               {123456789.129, 2, 123456789.12},
               {5, 0, 5}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(CortarDecimales(c.v, c.d), c.expected) << c.v;
}

}  // namespace
}  // namespace ov::tango
