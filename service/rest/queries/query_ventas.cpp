// Named queries of the ventas routes; each route family fills its own sections.
#include "service/rest/queries.h"

namespace ov::rest {

const std::string_view queryVentas = R"sql(
-- query: perfil_venta

-- query: perfil_venta_cuentas_fondo

-- query: maestro_clientes
SELECT gva14.cod_client AS codigo_cliente, gva14.razon_soci AS nombre_cliente,
  gva14.domicilio AS domicilio, gva14.e_mail AS e_mail, gva14.localidad AS localidad,
  ISNULL(gva18.nombre_pro, '') AS desc_provincia, gva14.observacio AS notas,
  gva14.telefono_1 AS telefono_1, gva14.telefono_2 AS telefono_2,
  gva14.telefono_movil AS telefono_movil, gva14.tipo_doc AS tipo_documento, gva14.cuit AS cuit,
  gva14.observaciones AS observaciones, gva14.cod_zona AS codigo_zona,
  ISNULL(gva05.nombre_zon, '') AS desc_zona, ISNULL(gva18.cod_pais, '') AS codigo_pais,
  ISNULL(gva133.nom_pais, '') AS desc_pais, gva14.nro_lista AS numero_lista,
  ISNULL(gva10.nombre_lis, '') AS desc_lista, gva14.cond_vta AS codigo_condicion,
  ISNULL(gva01.desc_cond, '') AS desc_condicion, gva14.cupo_credi AS cupo_credito,
  gva14.saldo_cc AS saldo_cta_cte, gva_cliente_foto.foto AS foto,
  gva14.c_postal AS codigo_postal, gva14.cod_vended AS codigo_vendedor,
  gva23.nombre_ven AS nombre_vendedor, gva14.fecha_inha AS fecha_inhabilitado,
  gva14.porc_desc AS porc_desc, categoria_iva.cod_categoria_iva AS cod_categoria_iva
FROM (SELECT gva14.id_gva14 AS id_pagina FROM gva14
  WHERE gva14.cod_client IS NOT NULL AND gva14.cod_client <> ''%s
  ORDER BY %s OFFSET %d ROWS FETCH NEXT %d ROWS ONLY) AS pagina
JOIN gva14 ON gva14.id_gva14 = pagina.id_pagina
LEFT JOIN gva05 ON gva05.cod_zona = gva14.cod_zona
LEFT JOIN gva18 ON gva18.cod_provin = gva14.cod_provin
LEFT JOIN gva133 ON gva133.cod_pais = gva18.cod_pais
LEFT JOIN gva10 ON gva10.nro_de_lis = gva14.nro_lista
LEFT JOIN gva01 ON gva01.cond_vta = gva14.cond_vta
LEFT JOIN gva_cliente_foto ON gva_cliente_foto.id_gva14 = gva14.id_gva14
LEFT JOIN gva23 ON gva23.cod_vended = gva14.cod_vended
LEFT JOIN categoria_iva ON categoria_iva.id_categoria_iva = gva14.id_categoria_iva
ORDER BY %s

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
