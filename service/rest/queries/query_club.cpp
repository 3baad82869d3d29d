// Named queries of the club routes; each route family fills its own sections.
#include "service/rest/queries.h"

namespace ov::rest {

const std::string_view queryClub = R"sql(
-- query: clientes

-- query: cliente

-- query: cliente_conceptos

-- query: cliente_periodos

-- query: cliente_periodos_pendientes

-- query: cliente_periodos_vencidos

-- query: cliente_cuotas_pendientes_vencidas

-- query: cuotas

-- query: cliente_adicional

-- query: cliente_concepto

-- query: cliente_tramo

-- query: consulta_periodo

-- query: consulta_comprobantes_fac

-- query: dashboard_cliente_tipo_socio

-- query: dashboard_cliente_ubicacion

-- query: dashboard_cliente_profesion

-- query: dashboard_cliente_tipo_cuota

-- query: dashboard_deuda_periodo

-- query: dashboard_deuda_tipo_socio

-- query: dashboard_deuda_tipo_cuota

-- query: dashboard_deuda_profesion

-- query: liquidacion

-- query: liquidacion_id

-- query: liquidacion_pendiente_vendedor_id
)sql";

}  // namespace ov::rest
