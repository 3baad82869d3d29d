// Pago Fácil files: frame, barcode, archive, upload and result records.
#include "helper/payments/pago_facil_archivo.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>

#include "helper/bloqueo_clave.h"
#include "helper/helper_utils.h"
#include "helper/iconv_text.h"
#include "helper/sftp.h"
#include "helper/text_case.h"

namespace ov::helper {

namespace fs = std::filesystem;
using namespace std::chrono;

namespace {

// Keeps only the ASCII digits and drops every other byte, so "12-3 4" gives "1234" and text
// without digits gives an empty string.
std::string Digitos(std::string_view text) {
  std::string out;
  for (const char c : text) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

// Each non-digit byte counts as a zero digit instead of being skipped, so " 12" gives 12 but "1 2"
// gives 102; the result is not checked for overflow.
int Entero(std::string_view text) {
  int v = 0;
  for (const char c : text) v = v * 10 + ((c >= '0' && c <= '9') ? c - '0' : 0);
  return v;
}

}  // namespace

std::string CampoTextoPagoFacil(std::string_view text, int width) {
  return CampoTextoAscii(text, width);
}

// A negative value is rejected because its sign would not be a digit. For example, 42 at width 5
// gives "00042", and 123456 at width 5 throws. Value 0 at width 0 also throws, since "0" already
// takes one position.
std::string CampoNumeroPagoFacil(std::int64_t value, int width) {
  std::string digits = std::to_string(value);
  if (value < 0 || digits.size() > static_cast<std::size_t>(width)) {
    throw std::length_error(fmt::format("el valor {} no entra en {} posiciones", value, width));
  }
  return std::string(static_cast<std::size_t>(width) - digits.size(), '0') + digits;
}

// The fields are 4 company digits, then the first amount (8), the year (2) and day of the year (3)
// of the first date, the member (8), the fee's year (4) and month (2), "0", the surcharge (6) and
// the days (2). That is 40 positions when GetNumTXT fills the width it is given, and the two check
// digits make 42.
std::string CodigoBarrasPagoFacil(const BarraPagoFacil& b) {
  // Bytes 4 to 7 of the company code are used; a code shorter than 8 bytes yields "0000".
  const std::string id = b.IDEmpresa.size() >= 8 ? b.IDEmpresa.substr(4, 4) : "0000";
  // The surcharge is the second amount's excess over the first, for example 1000 and 1050 give 50.
  // It is 0 when the second amount is not higher.
  const double recargo = b.importe2 > b.importe1 ? b.importe2 - b.importe1 : 0;
  std::int64_t dias = DiasEntre(b.fecha1, b.fecha2);
  // A count outside 1..99 becomes 0, so the field always holds two digits.
  if (dias <= 0 || dias >= 100) dias = 0;
  std::string code = id + GetNumTXT(8, b.importe1) + fmt::format("{:02}", b.fecha1.Year() % 100) +
                     fmt::format("{:03}", DiaDelAnio(b.fecha1)) +
                     CampoNumeroPagoFacil(b.id_gva14, 8) + fmt::format("{:04}", b.anio) +
                     fmt::format("{:02}", b.mes) + "0" + GetNumTXT(6, recargo) +
                     fmt::format("{:02}", dias);
  code += CalculoDigitoVerificadorMod10(code);
  // The second digit is computed over the code that already ends in the first one, so the order of
  // these two lines matters.
  code += CalculoDigitoVerificadorMod10(code);
  return code;
}

std::string CabeceraPagoFacil(std::size_t registros, bool reemplaza_base,
                              std::string_view id_empresa, const DateTime& hoy) {
  // The header is "01", the record count in 9 digits, "T" or "A", the company code in 8 positions
  // and the date, which makes 28 characters padded with spaces to 200. More than 999999999 records
  // throws length_error.
  std::string h = "01" + CampoNumeroPagoFacil(static_cast<std::int64_t>(registros), 9) +
                  (reemplaza_base ? "T" : "A") + CampoTextoPagoFacil(id_empresa, 8) + Yyyymmdd(hoy);
  h.append(kAnchoRegistroPagoFacil - h.size(), ' ');
  return h;
}

ArchivoPagoFacil NombresPagoFacil(const PagoFacil& s, const DateTime& hoy) {
  // Both names share the IDEmpresa_yyyymmdd base, so two publications on the same day target the
  // same paths.
  const std::string base = s.IDEmpresa + "_" + Yyyymmdd(hoy);
  return {s.Carpeta() / (base + ".ONL"), s.Carpeta() / (base + ".zip")};
}

bool SftpConfigurado(const PagoFacil& s) {
  std::error_code ec;
  // The error_code overload makes a missing or unreadable key path yield false instead of
  // throwing.
  return !s.SFTP_PrivateKeyFile.empty() && fs::is_regular_file(s.SFTP_PrivateKeyFile, ec) &&
         !s.SFTP_Hostname.empty() && !s.SFTP_Username.empty() && s.SFTP_Portumber > 0;
}

Result<ArchivoPagoFacil> PublicarArchivoPagoFacil(const PagoFacil& s,
                                                  const std::vector<std::string>& registros,
                                                  const DateTime& hoy) {
  // The whole text is built in memory, and every record's width is checked before anything is
  // written. A bad record therefore leaves no file behind.
  std::string texto = CabeceraPagoFacil(registros.size(), s.ReemplazaBase, s.IDEmpresa, hoy);
  texto += '\n';
  for (const std::string& r : registros) {
    if (r.size() != kAnchoRegistroPagoFacil) {
      return Status::Error(fmt::format("registro de {} posiciones", r.size()));
    }
    texto += r;
    texto += '\n';
  }
  const ArchivoPagoFacil nombres = NombresPagoFacil(s, hoy);
  // The steps run in order (write, zip, upload), and the first failing status is returned as is.
  if (Status st = EscribirArchivoNuevo(nombres.texto, texto); !st.ok()) return st;
  if (Status st = ComprimirArchivo(nombres.texto, nombres.archivo); !st.ok()) return st;
  // Without SFTP settings the local files are still written, and the call succeeds.
  if (SftpConfigurado(s)) {
    // The remote path joins SFTP_PathIN and the zip's file name with "/", so an empty SFTP_PathIN
    // gives "/name".
    const std::string remoto = s.SFTP_PathIN + "/" + nombres.archivo.filename().string();
    if (Status st = SFTPUploadFile(s.SFTP_Hostname, s.SFTP_Portumber, s.SFTP_Username,
                                   s.SFTP_PrivateKeyFile, nombres.archivo.string(), remoto);
        !st.ok()) {
      return st;
    }
  }
  return nombres;
}

Result<std::optional<PagoRegistroPagoFacil>> LeerPagoPagoFacil(std::string_view line) {
  // Stripping one trailing carriage return lets CRLF files be read. An empty line, or one not
  // starting with '3', yields an empty optional rather than an error.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.empty() || line.front() != '3') return std::optional<PagoRegistroPagoFacil>{};
  // 131 is where the payment date ends (positions 127..130).
  if (line.size() < 131) {
    return Status::Error(fmt::format("registro de pago de {} posiciones", line.size()));
  }
  // The barcode is positions 23..64 of the line, trimmed of spaces on both ends.
  std::string_view barra = line.substr(23, 42);
  while (!barra.empty() && barra.front() == ' ') barra.remove_prefix(1);
  while (!barra.empty() && barra.back() == ' ') barra.remove_suffix(1);
  // 31 characters cover the month field at barcode offsets 29..30.
  if (barra.size() < 31) return Status::Error("código de barras inválido: " + std::string(barra));
  PagoRegistroPagoFacil p;
  // Offsets 17, 25 and 29 follow the layout CodigoBarrasPagoFacil writes. The "0" prefix makes a
  // field with no digits parse as 0.
  p.id_gva14 = std::stoll("0" + Digitos(barra.substr(17, 8)));
  p.anio = Entero(barra.substr(25, 4));
  p.mes = Entero(barra.substr(29, 2));
  // The integer part is at 107..114 and the cents at 115..116, so "00001234" and "50" give
  // 1234.50.
  p.importe = Entero(line.substr(107, 8)) + Entero(line.substr(115, 2)) / 100.0;
  // The date is stored as ddmmyyyy at 123..130: day 123..124, month 125..126, year 127..130.
  p.fecha = DateTime::FromCivil(Entero(line.substr(127, 4)), Entero(line.substr(125, 2)),
                                Entero(line.substr(123, 2)));
  return std::optional<PagoRegistroPagoFacil>(p);
}

Result<std::vector<fs::path>> ArchivosResultadoPagoFacil(const std::string& path) {
  return ArchivosResultado(path, "PF");
}

std::string CodigoBarrasPagoFacilFactura(std::string_view id_empresa, const CuotaDeuda& c) {
  if (c.n_comp.size() < 9) {
    throw std::length_error("número de comprobante inválido: " + c.n_comp);
  }
  const std::string_view n = c.n_comp;
  // For "A000100012345", the letter is 'A', the point of sale is "0001" (everything between the
  // letter and the last 8 bytes), and the number is "00012345". A point of sale above 99999 throws
  // length_error.
  const std::int64_t sucursal = EnteroFijo(SinBlancos(n.substr(1, n.size() - 9)));
  const std::int64_t numero = EnteroFijo(SinBlancos(n.substr(n.size() - 8)));
  // Unlike the club frame, this takes the last 4 bytes of the company code.
  const std::string id =
      id_empresa.size() >= 4 ? std::string(id_empresa.substr(id_empresa.size() - 4)) : "0000";
  const double recargo = c.importe_total_1 > c.importe_vt ? c.importe_total_1 - c.importe_vt : 0;
  std::int64_t dias = DiasEntre(c.fecha_vto, c.alternativa_1);
  if (dias <= 0 || dias >= 100) dias = 0;
  // The fields are 4 + 8 + 5 + 1 + 5 + 8 + 1 + 6 + 2 = 40 positions. A letter 'A' becomes "1", and
  // any other letter becomes "2".
  std::string code = id + GetNumTXT(8, c.importe_vt) +
                     fmt::format("{:02}{:03}", c.fecha_vto.Year() % 100, DiaDelAnio(c.fecha_vto)) +
                     (n.front() == 'A' ? "1" : "2") + CampoNumeroPagoFacil(sucursal, 5) +
                     CampoNumeroPagoFacil(numero, 8) + "0" + GetNumTXT(6, recargo) +
                     fmt::format("{:02}", dias);
  code += CalculoDigitoVerificadorMod10(code);
  code += CalculoDigitoVerificadorMod10(code);
  return code;
}

std::string RegistroPagoFacilFactura(std::string_view id_empresa, const CuotaDeuda& c,
                                     const DateTime& hoy) {
  // With a 21-position client code and a 55-position barcode field, the pieces add up to 2 + 21 +
  // 30 + 6 + 20 + 40 + 55 + 8 + 8 + 1 + 9 = 200. The last date is 180 days after the due date.
  // PublicarArchivoPagoFacil rejects a record of any other width.
  std::string r =
      "02" + CodigoClienteCeros(c.cod_client, 21, 6) + CampoTextoAscii(c.t_comp + c.n_comp, 30) +
      "000000" +
      CampoTextoAscii(fmt::format("PERIODO {:02}/{:04}", c.fecha_vto.Month(), c.fecha_vto.Year()),
                      20) +
      CampoTextoAscii(c.razon_soci, 40) +
      Rellenar(CodigoBarrasPagoFacilFactura(id_empresa, c), 55) + Yyyymmdd(hoy) +
      Yyyymmdd(MasDias(c.fecha_vto, 180)) + "T" + std::string(9, ' ');
  return r;
}

Result<std::optional<PagoLeido>> LeerPagoPagoFacilFactura(std::string_view line) {
  // Unlike LeerPagoPagoFacil, an empty line here is an error, and a trailing carriage return is
  // not stripped.
  if (line.empty()) return Status::Error("línea vacía");
  if (line.front() != '3') return std::optional<PagoLeido>{};
  // 190 is where the cents of the amount end (positions 188..189).
  if (line.size() < 190) {
    return Status::Error(fmt::format("registro de pago de {} posiciones", line.size()));
  }
  PagoLeido p;
  const char letra = line[83];
  p.t_comp = "FAC";
  // A letter digit '1' becomes 'A' and '2' becomes 'B'; any other byte is kept as it is, followed
  // by the 13 bytes at 84..96.
  p.n_comp = std::string(1, letra == '1'   ? 'A'
                            : letra == '2' ? 'B'
                                           : letra) +
             std::string(line.substr(84, 13));
  p.vencimiento = FechaDiaDelAnio(line.substr(35, 2), line.substr(37, 3));
  p.fecha_cobro = GetDate("ddMMyyyy", line.substr(123, 8));
  // The integer part is at 175..186 and the cents at 188..189.
  p.importe = static_cast<double>(EnteroFijo(line.substr(175, 12))) +
              static_cast<double>(EnteroFijo(line.substr(188, 2))) / 100.0;
  return std::optional<PagoLeido>(std::move(p));
}

std::unique_lock<std::mutex> BloqueoCobroElectronico(const std::string& base,
                                                     const std::string& red) {
  // Only the base is upper-cased, so two bases that differ in letter case share a lock, while
  // networks that differ in case do not. The lock lasts as long as the returned unique_lock.
  return BloqueoPorClave("cobro\n" + AsciiUpper(base) + "\n" + red);
}

}  // namespace ov::helper
