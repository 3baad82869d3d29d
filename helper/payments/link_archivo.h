// Red Link refresh and control files of invoice instalments, and the payments of its result
// files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/payments/archivo_fijo.h"
#include "helper/payments/link.h"
#include "helper/result.h"

namespace ov::helper {

struct ArchivosLink {
  std::string nombre_refresh;  // P + Ente + 1 + month character + day
  std::string refresh;
  std::string nombre_control;  // C + Ente + 1 + month character + day
  std::string control;
};

// Both files of one publication dated `fecha`; std::length_error when a record or a client code
// does not fit its configured width.
ArchivosLink ArmarArchivosLink(const Link& s, const DateTime& fecha,
                               const std::vector<CuotaDeuda>& cuotas);

// What one line of a result file is.
struct LineaLink {
  enum class Tipo { kOtra, kCabecera, kPago } tipo = Tipo::kOtra;
  bool ente_correcto = true;  // of a header
  PagoLeido pago;             // of a payment
};
// An error for an empty line, one too short for a configured position, or a payment with fewer
// than three blank-separated parts.
Result<LineaLink> LeerLineaLink(const Link& s, std::string_view line);

}  // namespace ov::helper
