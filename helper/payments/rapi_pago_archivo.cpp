// RapiPago files: debt records and payment lines.
#include "helper/payments/rapi_pago_archivo.h"

#include <fmt/format.h>

#include "helper/helper_utils.h"

namespace ov::helper {

namespace {
// A run of n '0' characters that fills numeric fields left unused.
std::string Ceros(int n) { return std::string(static_cast<std::size_t>(n), '0'); }
}  // namespace

ArchivoRapiPago ArmarArchivoRapiPago(const RapiPago& s, const DateTime& fecha, const DateTime& hoy,
                                     const std::vector<CuotaDeuda>& cuotas) {
  // The header carries the file date followed by 76 zeros. Each instalment then adds a "5" record,
  // and a "981400" trailer closes the file.
  std::string texto = "081400" + Yyyymmdd(fecha) + Ceros(76) + "\n";
  double total = 0;
  for (const CuotaDeuda& c : cuotas) {
    // The second due date and amount are written only when importe_total_1 is positive; otherwise
    // both fields are zero-filled.
    const bool segundo = c.importe_total_1 > 0;
    texto += "5" + CodigoClienteCeros(c.cod_client, 19, 6) +
             CampoTextoAscii(c.t_comp + c.n_comp, 20) + "1" + Yyyymmdd(c.fecha_vto) +
             GetNumTXT(11, c.importe_vt) + (segundo ? Yyyymmdd(c.alternativa_1) : Ceros(8)) +
             (segundo ? GetNumTXT(11, c.importe_total_1) : Ceros(11)) + Ceros(11) + "\n";
    // The total adds both amounts of each instalment, so 100 and 110 count as 210.
    total += c.importe_vt + c.importe_total_1;
  }
  texto += "981400" + Yyyymmdd(fecha) + fmt::format("{:07}", cuotas.size()) + Ceros(7) +
           GetNumTXT(11, total) + Ceros(11) + Ceros(40) + "\n";
  ArchivoRapiPago out;
  // Names use `hoy`, while the records use `fecha`. On the 5th of the month the zip is IDEmpresa2
  // + "G0501.zip".
  out.nombre = "FC" + fmt::format("{:02}{:02}{:04}", hoy.Day(), hoy.Month(), hoy.Year()) +
               std::string(kCodigoArchivoRapiPago) + "." + s.IDEmpresa2;
  out.nombre_zip = s.IDEmpresa2 + "G" + fmt::format("{:02}", hoy.Day()) + "01.zip";
  out.texto = std::move(texto);
  return out;
}

Result<PagoLeido> LeerPagoRapiPago(std::string_view line) {
  if (line.size() < 23) return Status::Error(fmt::format("línea de {} posiciones", line.size()));
  PagoLeido p;
  p.t_comp = "FAC";
  // The first 23 positions are the yyyyMMdd collection date, then a 13-digit integer part and 2
  // digits of cents, rounded to two decimals.
  p.fecha_cobro = GetDate("yyyyMMdd", line.substr(0, 8));
  p.importe = RedondeoTango(2, static_cast<double>(EnteroFijo(line.substr(8, 13))) +
                                   static_cast<double>(EnteroFijo(line.substr(21, 2))) / 100.0);
  // A line containing "FAC" anywhere is read as a voucher line (number at 45..61, due date at
  // 63..70). Any other line is read from its barcode.
  if (line.find("FAC") != std::string_view::npos) {
    if (line.size() < 71) {
      return Status::Error(fmt::format("línea FAC de {} posiciones", line.size()));
    }
    p.n_comp = std::string(SinBlancos(line.substr(45, 17)));
    p.vencimiento = GetDate("yyyyMMdd", line.substr(63, 8));
    return p;
  }
  if (line.size() < 65) {
    return Status::Error(fmt::format("línea de código de barras de {} posiciones", line.size()));
  }
  const std::string_view barra = SinBlancos(line.substr(23, 42));
  if (barra.size() < 31) return Status::Error("código de barras inválido: " + std::string(barra));
  // Offsets 12, 14, 17 and 18 follow the layout CodigoBarrasPagoFacilFactura writes: due year, day
  // of the year, letter digit, then point of sale and number (13 bytes). '1' becomes 'A', '2'
  // becomes 'B', and any other byte is kept.
  const char letra = barra[17];
  p.n_comp = std::string(1, letra == '1'   ? 'A'
                            : letra == '2' ? 'B'
                                           : letra) +
             std::string(barra.substr(18, 13));
  p.vencimiento = FechaDiaDelAnio(barra.substr(12, 2), barra.substr(14, 3));
  return p;
}

}  // namespace ov::helper
