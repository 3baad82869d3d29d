// RapiPago debt files of invoice instalments and the payments of its result files.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/payments/archivo_fijo.h"
#include "helper/payments/rapi_pago.h"
#include "helper/result.h"

namespace ov::helper {

inline constexpr int kAnchoRegistroRapiPago = 90;
// The installation's fixed code in the debt file's name.
inline constexpr std::string_view kCodigoArchivoRapiPago = "0000001";

struct ArchivoRapiPago {
  std::string nombre;      // FC + ddmmyyyy + fixed code + "." + IDEmpresa2
  std::string nombre_zip;  // IDEmpresa2 + "G" + day + "01.zip"
  std::string texto;
};

// The debt file of a publication: header and trailer dated `fecha`, names dated `hoy`;
// std::length_error when a client code or an amount does not fit.
ArchivoRapiPago ArmarArchivoRapiPago(const RapiPago& s, const DateTime& fecha, const DateTime& hoy,
                                     const std::vector<CuotaDeuda>& cuotas);

// The payment of a result line; an error for a line too short for its kind.
Result<PagoLeido> LeerPagoRapiPago(std::string_view line);

}  // namespace ov::helper
