// Instalment plans of a sale condition: the instalments its lines give a voucher's total.
#pragma once

#include <string>
#include <vector>

#include "helper/result.h"
#include "helper/sql/value.h"

namespace ov::tango {

// One instalment of a voucher.
struct RegCuota {
  int Cuota = 0;
  helper::DateTime Fecha;  // the due date's calendar date at 00:00
  double Importe = 0;
  helper::DateTime Alternativa1;  // zero when the line offers none
  double ImporteTotal1 = 0;
  helper::DateTime Alternativa2;
  double ImporteTotal2 = 0;
};

// One line of a sale condition (renglon_condicion_venta), NULLs read as 0 or empty.
struct RenglonCondicionVenta {
  int a_vencer = 0;
  int cant_cuota = 0;
  int cant_dias = 0;
  int alternativa_1 = 0;
  int alternativa_2 = 0;
  double porc_int = 0;
  double porc_monto = 0;
  double recargo_descuento_1 = 0;
  double recargo_descuento_2 = 0;
  std::string dia_mes;
  std::string tipo_vencimiento;
};

inline constexpr const char* kSinCuotas = "tango.GetCuotas: No se generaron cuotas";

// The instalments of a voucher of that date and total, amounts cut down to `decimales`.
// An error for a line that spreads over no instalment; an empty list when no line gives any.
Result<std::vector<RegCuota>> CalcularCuotas(const helper::DateTime& fecha,
                                             const std::vector<RenglonCondicionVenta>& renglones,
                                             double total, int decimales);

// v cut down (towards minus infinity) to `decimales`, immune to the binary representation of
// decimal amounts: 0.29 at two decimals stays 0.29.
double CortarDecimales(double v, int decimales);

// The due date `meses` months after the month of `fecha` on `dia` (capped at the month's last
// day, 0 read as 1), at 00:00.
helper::DateTime VencimientoEnMes(const helper::DateTime& fecha, int meses, int dia);

}  // namespace ov::tango
