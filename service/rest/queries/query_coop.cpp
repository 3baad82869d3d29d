// Named queries of the coop routes; each route family fills its own sections.
#include "service/rest/queries.h"

namespace ov::rest {

const std::string_view queryCoop = R"sql(
-- query: iva_cobrado

-- query: medidor_cuenta_corriente

-- query: medidor_parametros

-- query: medidor_conexiones

-- query: medidor_ultimas_mediciones_total

-- query: medidor_ultimas_mediciones

-- query: conexion

-- query: conexion_id

-- query: conexion_id_adicional

-- query: conexion_id_plantilla

-- query: conexion_adicional

-- query: reclamo

-- query: reclamo_id

-- query: medicion

-- query: ultimo_aviso

-- query: ultimo_aviso_resumen

-- query: ultimo_aviso_resumen_periodo

-- query: notificacion_corte

-- query: notificacion_corte_resumen

-- query: notificacion_corte_resumen_periodo

-- query: consulta_comprobantes_sin_cae

-- query: cuenta_corriente

-- query: ultima_medicion_id

-- query: cliente

-- query: consulta_comprobantes
)sql";

}  // namespace ov::rest
