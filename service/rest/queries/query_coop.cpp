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
SELECT gva12.t_comp AS tipo_comprobante, gva12.n_comp AS numero_comprobante,
  gva12.talonario AS talonario, gva12.cod_client AS codigo_cliente,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.razon_soci ELSE gva14.razon_soci END AS nombre_cliente,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.tipo_doc ELSE gva14.tipo_doc END AS tipo_documento,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.n_cuit ELSE gva14.cuit END AS cuit,
  gva12.importe AS importe, gva12.fecha_emis AS fecha
FROM gva12
LEFT JOIN gva14 ON gva14.cod_client = gva12.cod_client
LEFT JOIN gva38 ON gva38.t_comp = gva12.t_comp AND gva38.n_comp = gva12.n_comp AND gva38.talonario = gva12.talonario
WHERE gva12.estado <> 'ANU' AND gva12.tcomp_in_v IN ('FC', 'FR', 'CC', 'DC')
  AND IsNull(gva12.CAICAE,'') = '' AND gva12.doc_electr = 1
  AND gva12.t_comp = ? AND gva12.talonario = ?
order by gva12.t_comp, gva12.n_comp offset %d rows fetch next %d rows only

-- query: cuenta_corriente

-- query: ultima_medicion_id

-- query: cliente

-- query: consulta_comprobantes
)sql";

}  // namespace ov::rest
