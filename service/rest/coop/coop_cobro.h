// The cooperative's electronic-collection records: the request of the debt files and of the
// collection, and one paid instalment read from a network's result file.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "helper/helper_utils.h"
#include "service/rest/club/rest_club.h"

namespace ov::rest {

struct CobroElectronicoCoop {
  helper::JsonOVDate fecha;
  helper::JsonOVDate fecha_desde;
  helper::JsonOVDate fecha_hasta;
  bool link = false;
  bool pago_facil = false;
  bool rapi_pago = false;
  bool mercado_pago = false;
  bool pagos_360 = false;
  bool e_mail = false;
  bool simular_cobro = false;
  std::vector<CodigoCliente> clientes;
  std::vector<VendedorCodigoClub> vendedores;
  static const std::vector<JsonField<CobroElectronicoCoop>>& JsonFields();
};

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

inline constexpr const char* kSimulacionCobro = "Simulación. Cuota no cobrada";

}  // namespace ov::rest
