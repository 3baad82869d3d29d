// Named queries of the ventas routes; each route family fills its own sections.
#include "service/rest/queries.h"

namespace ov::rest {

const std::string_view queryVentas = R"sql(
-- query: perfil_venta

-- query: perfil_venta_cuentas_fondo

-- query: maestro_clientes

-- query: cliente

-- query: cuenta_corriente

-- query: comprobante_fac

-- query: comprobante_fac_cuotas

-- query: comprobante_fac_imp

-- query: comprobante_rec

-- query: comprobante_rec_imp

-- query: comprobante_rec_fondo

-- query: comprobante_rec_tarjetas

-- query: consulta_comprobantes_ped

-- query: consulta_comprobantes_cot

-- query: consulta_comprobantes_rem

-- query: consulta_comprobantes_rec

-- query: consulta_comprobantes_fac

-- query: consulta_comprobantes_sin_cae

-- query: remitos_pendientes

-- query: detalle_remito_pendiente

-- query: pedidos_pendientes

-- query: detalle_pedido_pendiente

-- query: pedidos_pendientes_remitir

-- query: detalle_pedido_pendiente_remitir

-- query: cotizaciones_pendientes

-- query: detalle_cotizacion_pendiente
)sql";

}  // namespace ov::rest
