// Red Link files: refresh, control and result records.
#include "helper/payments/link_archivo.h"

#include <fmt/format.h>

#include <algorithm>
#include <stdexcept>

#include "helper/helper_utils.h"

namespace ov::helper {

namespace {

// Month as one character: 1 to 9 as digits, then 10, 11 and 12 as 'A', 'B' and 'C'.
char CaracterMes(int mes) { return mes <= 9 ? static_cast<char>('0' + mes) : "ABC"[mes - 10]; }

std::string Ceros(int n) { return std::string(static_cast<std::size_t>(n), '0'); }

// Every record padded to the line width, then a line feed when the settings ask for it.
std::string Registro(std::string r, int ancho, bool salto) {
  r = Rellenar(std::move(r), ancho);
  if (salto) r += '\n';
  return r;
}

// Positions are 1-based; std::out_of_range names the field when the line is too short.
std::string_view Tramo(std::string_view line, int ini, std::size_t len, const char* campo) {
  // Positions are 1-based: ini 5 with len 8 needs a line of at least 12 characters. An ini of 0,
  // or a shorter line, throws with the field's name.
  if (ini < 1 || static_cast<std::size_t>(ini - 1) + len > line.size()) {
    throw std::out_of_range(
        fmt::format("línea de {} posiciones sin {} en {}", line.size(), campo, ini));
  }
  return line.substr(static_cast<std::size_t>(ini - 1), len);
}

}  // namespace

ArchivosLink ArmarArchivosLink(const Link& s, const DateTime& fecha,
                               const std::vector<CuotaDeuda>& cuotas) {
  const int ancho = s.RefreshLineLen;
  const bool salto = s.RefreshLineFeed;
  // Header record: a literal tag, Ente, the publication date as yymmdd and a fixed lot number.
  std::string refresh = Registro("HRFACTURACION" + s.Ente + Yymmdd(fecha) + "00001", ancho, salto);
  double suma1 = 0, suma2 = 0;
  // Starts at 2 to count the header and trailer along with each instalment; three instalments give
  // 5, written as "00000005".
  std::int64_t registros = 2;
  DateTime ultimo = DateTime::FromCivil(1900, 1, 1);
  for (const CuotaDeuda& c : cuotas) {
    const std::string_view codigo = SinBlancos(c.cod_client);
    // A code longer than the configured digit count is refused rather than truncated.
    if (codigo.size() > static_cast<std::size_t>(s.RefreshIDDigits)) {
      throw std::length_error(fmt::format("código de cliente {} demasiado largo", codigo));
    }
    const std::string id =
        Rellenar(CodigoClienteCeros(codigo, s.RefreshIDDigits, s.RefreshIDDigits), s.RefreshIDLen);
    // A second due date and amount are written only when importe_total_1 is positive; otherwise
    // both slots are zero-filled.
    const bool segundo = c.importe_total_1 > 0;
    refresh +=
        Registro(fmt::format("{:02}{:03}", c.fecha_vto.Year() % 100, DiaDelAnio(c.fecha_vto)) +
                     s.Concepto + id + Yymmdd(c.fecha_vto) + GetNumTXT(12, c.importe_vt) +
                     (segundo ? Yymmdd(c.alternativa_1) : Ceros(6)) +
                     (segundo ? GetNumTXT(12, c.importe_total_1) : Ceros(12)) + Ceros(6) +
                     Ceros(12) + c.t_comp + c.n_comp + Yyyymmdd(c.fecha_vto),
                 ancho, salto);
    suma1 += c.importe_vt;
    suma2 += c.importe_total_1;
    ++registros;
    // The latest of all due dates and alternatives. It starts from a floor, so an empty list still
    // yields a date for the FINAL record.
    ultimo = std::max({ultimo, c.fecha_vto, c.alternativa_1});
  }
  const std::string cuenta = fmt::format("{:08}", registros);
  // Three 18-position amounts: first-due total, second-due total and a zero field. The same text
  // closes the refresh file and fills the control file's lot and final records.
  const std::string sumas = GetNumTXT(18, suma1) + GetNumTXT(18, suma2) + Ceros(18);
  refresh += Registro("TRFACTURACION" + cuenta + sumas, ancho, salto);

  ArchivosLink out;
  // Example: Ente "123" published on day 7 of month 11 gives suffix "1231B07", so the files are
  // "P1231B07" and "C1231B07".
  const std::string sufijo =
      s.Ente + "1" + CaracterMes(fecha.Month()) + fmt::format("{:02}", fecha.Day());
  out.nombre_refresh = "P" + sufijo;
  out.nombre_control = "C" + sufijo;
  const int ancho_c = s.ControlLineLen;
  const bool salto_c = s.ControlLineFeed;
  // Built only after the refresh text is complete. Its header carries the refresh file's final
  // size in bytes, padding and line feeds included, right-aligned in ten positions.
  out.control = Registro("HRPASCTRL" + Yyyymmdd(fecha) + s.Ente + out.nombre_refresh +
                             fmt::format("{:>10}", refresh.size()),
                         ancho_c, salto_c) +
                Registro("LOTES00001" + cuenta + sumas, ancho_c, salto_c) +
                Registro("FINAL" + cuenta + sumas + Yyyymmdd(ultimo), ancho_c, salto_c);
  out.refresh = std::move(refresh);
  return out;
}

Result<LineaLink> LeerLineaLink(const Link& s, std::string_view line) {
  if (line.empty()) return Status::Error("línea vacía");
  LineaLink out;
  try {
    // A line starting with '0' is a header. Its Ente is compared only when the configured length
    // matches, which also skips the slice and its possible throw.
    if (line.front() == '0') {
      out.tipo = LineaLink::Tipo::kCabecera;
      out.ente_correcto = static_cast<int>(s.Ente.size()) == s.ExtractEnteLen &&
                          Tramo(line, s.ExtractEnteIni, static_cast<std::size_t>(s.ExtractEnteLen),
                                "ente") == s.Ente;
      return out;
    }
    // A line that is neither header nor payment comes back as kOtra with no error.
    if (line.front() != '1') return out;
    out.tipo = LineaLink::Tipo::kPago;
    if (s.ExtractCompIni < 1 || static_cast<std::size_t>(s.ExtractCompIni) > line.size()) {
      throw std::out_of_range(fmt::format("línea de {} posiciones sin comprobante en {}",
                                          line.size(), s.ExtractCompIni));
    }
    std::vector<std::string_view> partes;
    std::string_view resto = line.substr(static_cast<std::size_t>(s.ExtractCompIni - 1));
    // Splits from the voucher position on single spaces, so two spaces in a row yield an empty
    // part. Only the first three parts are used: type, number and due date.
    for (std::size_t pos; (pos = resto.find(' ')) != std::string_view::npos;) {
      partes.push_back(resto.substr(0, pos));
      resto.remove_prefix(pos + 1);
    }
    partes.push_back(resto);
    if (partes.size() < 3) {
      return Status::Error("registro de pago sin tipo, número y vencimiento: " + std::string(line));
    }
    out.pago.t_comp = std::string(partes[0]);
    out.pago.n_comp = std::string(partes[1]);
    out.pago.vencimiento = GetDate("yyyyMMdd", partes[2]);
    out.pago.fecha_cobro = GetDate("yyyyMMdd", Tramo(line, s.ExtractDateIni, 8, "fecha"));
    const std::string_view importe = Tramo(line, s.ExtractValueIni, 12, "importe");
    // The 12-position amount holds ten integer digits, then two for cents: "000000012345" gives
    // 123 + 45/100 = 123.45, rounded to two places.
    out.pago.importe =
        RedondeoTango(2, static_cast<double>(EnteroFijo(importe.substr(0, 10))) +
                             static_cast<double>(EnteroFijo(importe.substr(10))) / 100.0);
    return out;
  } catch (const std::out_of_range& e) {
    return Status::Error(e.what());
  }
}

}  // namespace ov::helper
