// The cooperative's electronic-collection records: the request of the debt files and of the
// collection, and one paid instalment read from a network's result file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "helper/helper_utils.h"
#include "service/rest/club/rest_club.h"

namespace ov::rest {

// The cooperative's: the date of the debt files and the issue dates of the invoices whose
// instalments are published.
struct FechasCobroCoop {
  helper::JsonOVDate fecha;
  helper::JsonOVDate fecha_desde;
  helper::JsonOVDate fecha_hasta;
  template <class R>
  static std::vector<JsonField<R>> Campos() {
    return {{"fecha", "fecha", &R::fecha, tango::Required()},
            {"fecha_desde", "fecha_desde", &R::fecha_desde, tango::Required()},
            {"fecha_hasta", "fecha_hasta", &R::fecha_hasta, tango::Required()}};
  }
};
using CobroElectronicoCoop = CobroElectronico<FechasCobroCoop>;

struct RegCuotaCoop {
  std::string codigo_cliente;
  std::string nombre_cliente;
  helper::DateTime fecha_cobro;
  helper::DateTime fecha_vencimiento;
  double importe_vencimiento = 0;
  double importe_banco = 0;
  double interes = 0;
  std::string tipo_comprobante;
  std::string numero_comprobante;
  helper::DateTime fecha_comprobante;
  std::string tipo_comprobante_rec;
  std::string numero_comprobante_rec;
  helper::DateTime fecha_comprobante_rec;
  std::string observacion;
  std::string archivo;
  std::string origen_cobro;
  double codigo_cuenta = 0;
  std::string codigo_vendedor;
  int talonario = 0;
  std::string pdf_base64;
  nlohmann::ordered_json ToJson() const;
};

}  // namespace ov::rest
