// The cooperative's monthly billing: the run's request, the settings it reads once, and the
// calculation of one connection's invoice.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "helper/helper_utils.h"
#include "helper/sql/helper_sql.h"
#include "service/tango/comprobante.h"
#include "service/tango/json_fields.h"

namespace ov::rest {

struct CodConexion {
  std::string cod_conexion;
  static const std::vector<tango::JsonField<CodConexion>>& JsonFields();
};
struct CodZona {
  std::string cod_zona;
  static const std::vector<tango::JsonField<CodZona>>& JsonFields();
};

// The body of POST /coop/comprobantes.
struct RegCmp {
  std::int64_t periodo = 0;
  std::int64_t mes = 0;
  helper::JsonOVDate fecha;
  std::optional<std::vector<CodConexion>> conexiones;
  std::optional<std::vector<CodZona>> zonas;
  std::string leyenda_1, leyenda_2, leyenda_3, leyenda_4, leyenda_5;
  bool solo_medicion = false;
  static const std::vector<tango::JsonField<RegCmp>>& JsonFields();
  // yyyymm.
  std::string Periodo() const;
  // As the run's messages show it: keys in declaration order, indented three blanks.
  std::string Texto() const;
};

// What a run reads once: the parameters row, the sales profile, the interest settings.
struct AjustesFacturacion {
  helper::Campos param;
  helper::Campos perfil;
  std::string cod_asiento;
  bool interes = false;  // interest settings present
  double tasa_diaria = 0;
  double tasa_interes = 0;
  std::string periodo_expresion_tasa;
  std::string articulo_interes, desc_interes;
  std::string desc_redondeo;
  int decimales_tot = 2;
};

// Checks of the run's settings, in their order; raises the first failing one's text. Answers
// the settings when they pass.
AjustesFacturacion LeerAjustesFacturacion(tango::Comprobante& doc, const RegCmp& req);

// One connection the run bills.
struct ConexionFacturar {
  std::int64_t cod_calculo = 0;
  std::string opcion_factura;
  std::string genera_interes;
  std::string cod_conexion;
  std::string cod_client;
  std::string iva_l, iva_d;
  std::string cod_categoria_iva;
};

// The connections a run selects, in code order.
std::vector<ConexionFacturar> ConexionesAFacturar(helper::ConnSQL& db, const RegCmp& req);

// The columns of an additional charge (`OVCpConexionAd`), as `OVCpConexionAdComp` keeps them
// beside the invoice that consumed them.
inline constexpr const char* kColumnasAdicional =
    "cod_conexion, cod_articu, importe, nro_de_lis, vencimiento, descuento, tipo_descuento, "
    "vencimiento_descuento, novedad, leyenda_1, leyenda_2, leyenda_3, leyenda_4, leyenda_5";

// What the calculation of one connection leaves for the run.
struct CalculoConexion {
  std::int64_t id_medicion = 0;  // linked to the invoice (0 when none)
  // The charge rows it deleted or whose discount it reset, as they were: kept with the invoice.
  std::vector<helper::Campos> adicionales_consumidos;
};

// Fills the fresh, initialised `doc` with the connection's invoice and does the cooperative
// writes that belong to it, inside the caller's transaction; raises failures.
CalculoConexion CalcularComprobante(tango::Comprobante& doc, const AjustesFacturacion& aj,
                                    const ConexionFacturar& cx, const RegCmp& req);

// The run on `db`: one transaction per selected connection, committed before the next; a
// failure rolls back the current one only and raises. Connections whose transaction could not
// begin are listed, not billed.
struct ResultadoFacturacion {
  int generados = 0;
  std::vector<std::string> sin_transaccion;
};
ResultadoFacturacion FacturarConexiones(helper::ConnSQL& db, const std::string& usuario,
                                        const std::string& password, const RegCmp& req);

}  // namespace ov::rest
