// What the payment networks' fixed-width debt files and result files share: the instalment a
// debt file publishes, text and date fields, the listing of result files and their lines.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "helper/result.h"
#include "helper/sql/value.h"

namespace ov::helper {

// One pending instalment of a sales invoice, as a debt file publishes it.
struct CuotaDeuda {
  std::string t_comp;
  std::string n_comp;
  std::string cod_client;
  std::string razon_soci;
  std::int64_t id_gva14 = 0;
  DateTime fecha_vto;
  DateTime alternativa_1;
  double importe_vt = 0;
  double importe_total_1 = 0;
};

// One payment of a result file: the invoice instalment it pays, when and how much.
struct PagoLeido {
  std::string t_comp;
  std::string n_comp;
  DateTime vencimiento;
  DateTime fecha_cobro;
  double importe = 0;
};

// A text field: transliterated to ASCII first, so a width in bytes is a width in characters and
// an accented name never makes a record longer; then trimmed, cut and padded with blanks.
std::string CampoTextoAscii(std::string_view text, int width);
// The text with blanks removed at both ends.
std::string_view SinBlancos(std::string_view text);
// The client code, trimmed and zero-filled on the left to the width; std::length_error when it
// is longer than `max_chars`.
std::string CodigoClienteCeros(std::string_view codigo, int width, std::size_t max_chars);
// The text padded with blanks to the width; std::length_error when it is longer.
std::string Rellenar(std::string text, int width);

std::string Yyyymmdd(const DateTime& d);
std::string Yymmdd(const DateTime& d);
// 1 for 1 January.
int DiaDelAnio(const DateTime& d);
// The day numbered `dia` (1 = 1 January) of the year 2000 + `yy`; the zero date-time when the
// digits do not read.
DateTime FechaDiaDelAnio(std::string_view yy, std::string_view dia);
DateTime MasDias(const DateTime& d, int dias);
// Whole days from one date to the other (hours divided by 24, fraction dropped).
std::int64_t DiasEntre(const DateTime& desde, const DateTime& hasta);
// Digits read as an integer; 0 when any character is not a digit.
std::int64_t EnteroFijo(std::string_view digits);

// The result files of a folder: not folders, names beginning with `prefijo` (exact case), in
// name order.
Result<std::vector<std::filesystem::path>> ArchivosResultado(const std::string& path,
                                                             std::string_view prefijo);

// Result files are read line by line, each line at most this long.
inline constexpr std::size_t kLineaMaxima = 64 * 1024;
// The lines of a file without their line breaks ("\r\n" too); an error when it cannot be read
// or a line is longer than kLineaMaxima (a cut line would drop the payments after it).
Result<std::vector<std::string>> LeerLineasResultado(const std::filesystem::path& file);

// Writes the text as the whole file (an earlier file of that name is removed first), owner read
// and write, others read.
Status EscribirArchivoNuevo(const std::filesystem::path& file, std::string_view text);
// Zips the file as the archive's one deflated entry, named as the file; the archive replaces one
// of the same name.
Status ComprimirArchivo(const std::filesystem::path& file, const std::filesystem::path& archive);

}  // namespace ov::helper
