/*
 * Turns a sale condition's lines into a voucher's numbered instalments. CalcularCuotas skips lines
 * whose tipo_vencimiento is neither "V" nor "D". It gives each instalment its line's share,
 * truncated by CortarDecimales, and steps due dates by days or by calendar months through
 * VencimientoEnMes. The instalment number and the running sum carry across all lines, so the
 * plan's last instalment takes what truncation left over.
 */
#include "service/tango/cuotas.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace ov::tango {

namespace ch = std::chrono;
using helper::DateTime;

double CortarDecimales(double v, int decimales) {
  const double p = std::pow(10.0, decimales);
  const double scaled = v * p;
  const double nearest = std::round(scaled);
  // A product a few units in the last place below a whole number is that whole number
  // (0.29 * 100 = 28.999999999999996).
  const double tolerance = std::max(1e-9, std::abs(scaled) * 1e-15);
  // A near-whole product is rounded, and anything else is floored. For example, 0.29 at 2 gives
  // 28.999999999999996, which rounds to 29, so the result is 0.29. In contrast, 1.239 gives 123.9,
  // which floors to 123, so the result is 1.23.
  const double whole = std::abs(scaled - nearest) <= tolerance ? nearest : std::floor(scaled);
  return whole / p;
}

DateTime VencimientoEnMes(const DateTime& fecha, int meses, int dia) {
  // Month arithmetic carries into the year, and the day is capped at the target month's last day.
  // For example, 31 Jan 2024 plus 1 month gives 2024/Feb, whose last day is 29, so dia 31 becomes
  // 29.
  const ch::year_month ym =
      ch::year{fecha.Year()} / ch::month{static_cast<unsigned>(fecha.Month())} + ch::months{meses};
  const unsigned last = static_cast<unsigned>((ym / ch::last).day());
  const unsigned day = dia <= 0 ? 1u : std::min(static_cast<unsigned>(dia), last);
  return DateTime::FromCivil(static_cast<int>(ym.year()), static_cast<int>(unsigned(ym.month())),
                             static_cast<int>(day));
}

namespace {

DateTime PlusDays(const DateTime& d, int days) { return DateTime(d.time_point() + ch::days{days}); }

DateTime CalendarDate(const DateTime& d) {
  return DateTime::FromCivil(d.Year(), d.Month(), d.Day());
}

}  // namespace

Result<std::vector<RegCuota>> CalcularCuotas(const DateTime& fecha,
                                             const std::vector<RenglonCondicionVenta>& renglones,
                                             double total, int decimales) {
  std::vector<RegCuota> cuotas;
  int k = 1;
  double sum = 0;
  for (const auto& r : renglones) {
    if (r.tipo_vencimiento != "V" && r.tipo_vencimiento != "D") continue;
    const bool por_dia = r.tipo_vencimiento == "D";
    // The share divides by the number of instalments: a line without any has no plan.
    if (r.cant_cuota <= 0) {
      return Status::Error("tango.GetCuotas: un renglón de la condición de venta no tiene cuotas");
    }
    // The share is porc_monto percent of total, split evenly. For example, 50 % over 2 instalments
    // of 1000 gives 50/2/100*1000 = 250.
    const double share = CortarDecimales(r.porc_monto / r.cant_cuota / 100 * total, decimales);
    DateTime due =
        por_dia ? VencimientoEnMes(fecha, r.cant_dias, r.a_vencer) : PlusDays(fecha, r.a_vencer);
    for (int i = 0; i < r.cant_cuota; ++i) {
      if (i > 0) {
        if (r.dia_mes == "M") {
          // For non-"D" lines the current day is kept, so once a short month has capped it, it
          // stays capped: 31 Jan becomes 29 Feb, then 29 Mar.
          due = VencimientoEnMes(due, r.cant_dias, por_dia ? r.a_vencer : due.Day());
        } else {
          due = PlusDays(due, r.cant_dias);
        }
      }
      RegCuota c;
      c.Cuota = k++;
      c.Fecha = CalendarDate(due);
      c.Importe = share;
      if (r.alternativa_1 > 0) {
        // Alternative dates count from due itself, not from its calendar date as Fecha does.
        c.Alternativa1 = PlusDays(due, r.alternativa_1);
        // The rate is a percentage applied on top of the share. For example, a rate of 10 on 250
        // gives 1.1 * 250 = 275.
        c.ImporteTotal1 = CortarDecimales((r.recargo_descuento_1 / 100 + 1) * share, decimales);
      }
      if (r.alternativa_2 > 0) {
        c.Alternativa2 = PlusDays(due, r.alternativa_2);
        c.ImporteTotal2 = CortarDecimales((r.recargo_descuento_2 / 100 + 1) * share, decimales);
      }
      sum += share;
      cuotas.push_back(c);
    }
  }
  if (!cuotas.empty()) {
    RegCuota& last = cuotas.back();
    // The last instalment absorbs the truncation gap; its alternative totals are not recomputed.
    // For example, with a total of 100 and three shares of 33.33, the sum is 99.99, so the last
    // becomes 100 - 99.99 + 33.33 = 33.34.
    last.Importe = CortarDecimales(total - sum + last.Importe, decimales);
  }
  return cuotas;
}

}  // namespace ov::tango
