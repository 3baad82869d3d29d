// Pago Fácil debt files and result files: the fixed-width frame, the barcode and its check
// digits, the archive and its upload, the payment records, and the lock collections share.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/payments/archivo_fijo.h"
#include "helper/payments/pago_facil.h"
#include "helper/result.h"
#include "helper/sql/value.h"

namespace ov::helper {

inline constexpr int kAnchoRegistroPagoFacil = 200;

// A text field of a record: transliterated to ASCII first, so a width in bytes is a width in
// characters and an accented name never makes a record longer; then trimmed, cut and padded.
std::string CampoTextoPagoFacil(std::string_view text, int width);
// A number zero-filled on the left; std::length_error when it does not fit.
std::string CampoNumeroPagoFacil(std::int64_t value, int width);

// What a barcode carries (amounts in currency units, dates at midnight).
struct BarraPagoFacil {
  std::string IDEmpresa;
  double importe1 = 0;
  DateTime fecha1;
  std::int64_t id_gva14 = 0;
  int anio = 0;
  int mes = 0;
  double importe2 = 0;
  DateTime fecha2;
};
// The 42 digits with both check digits; std::length_error when an amount does not fit.
std::string CodigoBarrasPagoFacil(const BarraPagoFacil& b);

// The header record ("01"), exactly 200 characters.
std::string CabeceraPagoFacil(std::size_t registros, bool reemplaza_base,
                              std::string_view id_empresa, const DateTime& hoy);

// The files one publication writes in `Path`.
struct ArchivoPagoFacil {
  std::filesystem::path texto;    // IDEmpresa_yyyymmdd.ONL
  std::filesystem::path archivo;  // IDEmpresa_yyyymmdd.zip
};
ArchivoPagoFacil NombresPagoFacil(const PagoFacil& s, const DateTime& hoy);

// Whether the settings name a key file that exists, a host, a user and a port.
bool SftpConfigurado(const PagoFacil& s);

// Writes the header and the records (each 200 characters) with line feeds, zips the file as the
// archive's one deflated entry and uploads the archive to SFTP_PathIN when SFTP is set up.
Result<ArchivoPagoFacil> PublicarArchivoPagoFacil(const PagoFacil& s,
                                                  const std::vector<std::string>& registros,
                                                  const DateTime& hoy);

// One payment record of a result file.
struct PagoRegistroPagoFacil {
  DateTime fecha;
  double importe = 0;
  std::int64_t id_gva14 = 0;
  int anio = 0;
  int mes = 0;
};
// Nothing for a line that is not a payment record; an error for a malformed one.
Result<std::optional<PagoRegistroPagoFacil>> LeerPagoPagoFacil(std::string_view line);

// The result files of `Path` ("PF…", not folders), in name order.
Result<std::vector<std::filesystem::path>> ArchivosResultadoPagoFacil(const std::string& path);

// The cooperative's frame: its barcode carries the invoice's letter, point of sale and number
// where the club's carries the member and the fee.
// The 42 digits of an invoice instalment; std::length_error or std::invalid_argument when the
// voucher number (letter, point of sale, 8 digits) or an amount does not fit.
std::string CodigoBarrasPagoFacilFactura(std::string_view id_empresa, const CuotaDeuda& c);
// The detail record ("02") of an invoice instalment, exactly 200 characters.
std::string RegistroPagoFacilFactura(std::string_view id_empresa, const CuotaDeuda& c,
                                     const DateTime& hoy);
// The payment of a result line (type "3"); nothing for another line; an error for a short one.
Result<std::optional<PagoLeido>> LeerPagoPagoFacilFactura(std::string_view line);

// One lock per company database and network: reading, recording and renaming result files run
// under it, so two collections never read the same files.
std::unique_lock<std::mutex> BloqueoCobroElectronico(const std::string& base,
                                                     const std::string& red);

}  // namespace ov::helper
