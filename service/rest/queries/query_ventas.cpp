// Named queries of the ventas routes; each route family fills its own sections.
#include "service/rest/queries.h"

namespace ov::rest {

// Each section starts with a "-- query: name" line. Each ? is a positional bound parameter, and
// each %s takes SQL text, so a filter placed after a WHERE condition must start with AND. When the
// client code is '000000', name, address and tax fields come from gva38, matched on the document,
// instead of gva14. The aplicado subquery sums gva07 imputations per due date: an amount counts as
// positive when gva15.tipo_comp is 'C' or has no match, and as negative otherwise. For example, a
// 1000 due with imputations of 300 ('C') and 100 (other) gives imputado 200 and saldo_vencimiento
// 800.
const std::string_view queryVentas = R"sql(
-- query: perfil_venta
SELECT gva51.cod_perfil AS codigo_perfil_venta, gva51.descripcio AS desc_perfil,
  gva51.fecha AS fecha, gva51.tal_factur AS talonario_factura,
  gva51.d_tal_fact AS talonario_factura_valor, gva51.control_d AS control_bonificacion,
  gva51.bonific AS bonificacion_cliente, gva51.bonif_def AS bonificacion_cliente_opcion,
  gva51.bc_cot_inf AS bonificacion_cliente_cot_inf, gva51.bc_cot_sup AS bonificacion_cliente_cot_sup,
  gva51.cond_venta AS condicion_venta, gva51.cond_def AS condicion_venta_opcion,
  gva51.d_cond_ven AS condicion_venta_valor, gva51.lista_prec AS lista_precio,
  gva51.def_lista AS lista_precio_opcion, gva51.d_lista_pr AS lista_precio_valor,
  gva51.vendedor AS vendedor, gva51.d_vendedor AS vendedor_valor, gva51.transporte AS transporte,
  gva51.d_transpor AS transpor_valor, gva51.deposito AS deposito,
  gva51.d_deposito AS deposito_valor, gva51.asiento_modelo AS asiento_modelo,
  asiento_modelo_gv.cod_asiento_modelo_gv AS asiento_modelo_valor,
  gva51.unidad_ven AS unidad_venta, gva51.cantidad AS cantidad, gva51.d_cantidad AS cantidad_valor,
  gva51.precio AS precio, gva51.cota_inf AS precio_cota_inf, gva51.cota_sup AS precio_cota_sup,
  gva51.criter_b_a AS criterio_bonificacion_articulo, gva51.bonif_arti AS bonificacion_articulo,
  gva51.ba_cot_inf AS bonificacion_articulo_cot_inf,
  gva51.ba_cot_sup AS bonificacion_articulo_cot_sup, perfil_factura_pos.leyendas AS leyendas,
  gva51.d_ley1 AS leyenda1, gva51.d_ley2 AS leyenda2, gva51.d_ley3 AS leyenda3,
  gva51.d_ley4 AS leyenda4, gva51.d_ley5 AS leyenda5,
  perfil_factura_pos.titulo_leyenda_1 AS titulo_leyenda_1,
  perfil_factura_pos.titulo_leyenda_2 AS titulo_leyenda_2,
  perfil_factura_pos.titulo_leyenda_3 AS titulo_leyenda_3,
  perfil_factura_pos.titulo_leyenda_4 AS titulo_leyenda_4,
  perfil_factura_pos.titulo_leyenda_5 AS titulo_leyenda_5
FROM gva51
INNER JOIN gva52 ON gva52.cod_perfil = gva51.cod_perfil
LEFT JOIN asiento_modelo_gv ON asiento_modelo_gv.id_asiento_modelo_gv = gva51.id_asiento_modelo_gv
LEFT JOIN perfil_factura_pos ON perfil_factura_pos.cod_perfil = gva51.cod_perfil
WHERE UPPER(gva52.usuario) = ? AND gva51.cod_perfil = ?

-- query: perfil_venta_cuentas_fondo
SELECT gva122.cod_cta AS codigo_cuenta, sba01.descripcio AS desc_cuenta,
  gva122.leyenda_cc AS leyenda, sba01.tipo AS tipo_cuenta, ISNULL(sba01.forma_cobro, '') AS forma_cobro
FROM gva122
INNER JOIN gva51 ON gva51.cod_perfil = gva122.cod_per
INNER JOIN gva52 ON gva52.cod_perfil = gva51.cod_perfil
INNER JOIN sba01 ON sba01.cod_cta = gva122.cod_cta
WHERE UPPER(gva52.usuario) = ? AND gva51.cod_perfil = ?
ORDER BY gva122.orden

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
  gva14.c_postal AS codigo_postal, gva14.porc_desc AS porc_desc,
  categoria_iva.cod_categoria_iva AS cod_categoria_iva,
  gva14.cod_vended AS codigo_vendedor, gva23.nombre_ven AS nombre_vendedor
FROM gva14
LEFT JOIN gva05 ON gva05.cod_zona = gva14.cod_zona
LEFT JOIN gva18 ON gva18.cod_provin = gva14.cod_provin
LEFT JOIN gva133 ON gva133.cod_pais = gva18.cod_pais
LEFT JOIN gva10 ON gva10.nro_de_lis = gva14.nro_lista
LEFT JOIN gva01 ON gva01.cond_vta = gva14.cond_vta
LEFT JOIN gva_cliente_foto ON gva_cliente_foto.id_gva14 = gva14.id_gva14
LEFT JOIN gva23 ON gva23.cod_vended = gva14.cod_vended
LEFT JOIN categoria_iva ON categoria_iva.id_categoria_iva = gva14.id_categoria_iva
WHERE gva14.fecha_inha <= '19000101 00:00:00'%s
ORDER BY gva14.cod_client

-- query: cuenta_corriente
SELECT gva12.cod_client AS codigo_cliente, gva12.fecha_emis AS fecha, gva12.t_comp AS tipo_comprobante,
  gva12.n_comp AS numero_comprobante, gva12.estado AS estado, gva12.importe AS importe_comprobante,
  gva46.fecha_vto AS fecha_vencimiento, gva46.importe_vt AS importe_vencimiento,
  ISNULL(aplicado.imputado, 0.0) AS total_imputacion,
  ISNULL(gva46.alternativa_1, 0) AS fecha_vencimiento_2,
  ISNULL(gva46.importe_total_1, 0) AS importe_vencimiento_2,
  gva46.importe_vt - ISNULL(aplicado.imputado, 0) AS saldo_vencimiento
FROM gva12
INNER JOIN gva14 ON gva14.cod_client = gva12.cod_client
INNER JOIN gva46 ON gva46.t_comp = gva12.t_comp AND gva46.n_comp = gva12.n_comp
LEFT JOIN (SELECT gva07.t_comp, gva07.n_comp, gva07.fecha_vto,
    SUM(CASE WHEN gva15.tipo_comp = 'C' OR gva15.tipo_comp IS NULL THEN gva07.import_can
             ELSE -gva07.import_can END) AS imputado
  FROM gva07 LEFT JOIN gva15 ON gva15.ident_comp = gva07.t_comp_can
  GROUP BY gva07.t_comp, gva07.n_comp, gva07.fecha_vto) AS aplicado
  ON aplicado.t_comp = gva46.t_comp AND aplicado.n_comp = gva46.n_comp
  AND aplicado.fecha_vto = gva46.fecha_vto
WHERE gva12.t_comp = 'FAC' AND gva12.estado = 'PEN' AND gva12.cod_client = ?
  AND gva46.estado_vto = 'PEN' AND gva46.importe_vt - ISNULL(aplicado.imputado, 0) > 0
ORDER BY gva12.fecha_emis, gva12.t_comp, gva12.n_comp, gva46.fecha_vto

-- query: comprobante_fac
SELECT gva12.fecha_emis AS fecha, gva12.t_comp AS tipo_comprobante,
  gva12.talonario AS talonario, gva12.n_comp AS numero_comprobante, gva12.importe AS total,
  gva12.estado AS estado, gva12.cod_client AS codigo_cliente,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.razon_soci ELSE gva14.razon_soci END AS nombre_cliente,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.domicilio ELSE gva14.domicilio END AS domicilio,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.localidad ELSE gva14.localidad END AS localidad,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.n_cuit ELSE gva14.cuit END AS cuit,
  gva12.cod_transp AS codigo_transporte, gva24.nombre_tra AS desc_transporte,
  gva12.cod_vended AS codigo_vendedor, gva23.nombre_ven AS nombre_vendedor,
  gva12.cond_vta AS codigo_condicion, gva01.desc_cond AS desc_condicion,
  gva12.nro_de_lis AS numero_lista, gva10.nombre_lis AS desc_lista,
  gva10.incluy_iva AS incluye_iva, gva10.incluy_imp AS incluye_ii,
  gva12.leyenda_1 AS leyenda_1, gva12.leyenda_2 AS leyenda_2, gva12.leyenda_3 AS leyenda_3,
  gva12.leyenda_4 AS leyenda_4, gva12.leyenda_5 AS leyenda_5
FROM gva12
INNER JOIN gva23 ON gva23.cod_vended = gva12.cod_vended
INNER JOIN gva01 ON gva01.cond_vta = gva12.cond_vta
LEFT JOIN gva10 ON gva10.nro_de_lis = gva12.nro_de_lis
LEFT JOIN gva24 ON gva24.cod_transp = gva12.cod_transp
LEFT JOIN gva14 ON gva14.cod_client = gva12.cod_client
LEFT JOIN gva38 ON gva38.talonario = gva12.talonario AND gva38.t_comp = gva12.t_comp AND gva38.n_comp = gva12.n_comp
WHERE gva12.t_comp = ? AND gva12.n_comp = ? AND gva12.talonario = ?

-- query: comprobante_fac_cuotas
SELECT gva12.fecha_emis AS fecha, gva12.t_comp AS tipo_comprobante, gva12.talonario AS talonario,
  gva12.n_comp AS numero_comprobante, gva12.estado AS estado, gva12.importe AS importe_comprobante,
  gva46.fecha_vto AS fecha_vencimiento, gva46.importe_vt AS importe_vencimiento,
  ISNULL(aplicado.imputado, 0.0) AS total_imputacion,
  ISNULL(gva46.alternativa_1, 0) AS fecha_vencimiento_2,
  ISNULL(gva46.importe_total_1, 0) AS importe_vencimiento_2,
  gva46.importe_vt - ISNULL(aplicado.imputado, 0) AS saldo_vencimiento
FROM gva12
INNER JOIN gva46 ON gva46.t_comp = gva12.t_comp AND gva46.n_comp = gva12.n_comp
LEFT JOIN (SELECT gva07.t_comp, gva07.n_comp, gva07.fecha_vto,
    SUM(CASE WHEN gva15.tipo_comp = 'C' OR gva15.tipo_comp IS NULL THEN gva07.import_can
             ELSE -gva07.import_can END) AS imputado
  FROM gva07 LEFT JOIN gva15 ON gva15.ident_comp = gva07.t_comp_can
  GROUP BY gva07.t_comp, gva07.n_comp, gva07.fecha_vto) AS aplicado
  ON aplicado.t_comp = gva46.t_comp AND aplicado.n_comp = gva46.n_comp
  AND aplicado.fecha_vto = gva46.fecha_vto
WHERE gva12.talonario = ? AND gva12.t_comp = ? AND gva12.n_comp = ? AND gva46.t_comp = 'FAC'
ORDER BY gva46.fecha_vto

-- query: comprobante_fac_imp
SELECT gva07.t_comp_can AS tipo_comprobate, gva07.n_comp_can AS numero_comprobante,
  gva07.f_comp_can AS fecha, gva07.import_can AS importe
FROM gva07
WHERE gva07.t_comp = ? AND gva07.n_comp = ?
ORDER BY gva07.f_comp_can

-- query: comprobante_rec
SELECT gva12.fecha_emis AS fecha, gva12.t_comp AS tipo_comprobante,
  gva12.talonario AS talonario, gva12.n_comp AS numero_comprobante, gva12.importe AS total,
  gva12.cod_client AS codigo_cliente,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.razon_soci ELSE gva14.razon_soci END AS nombre_cliente,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.domicilio ELSE gva14.domicilio END AS domicilio,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.localidad ELSE gva14.localidad END AS localidad,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.n_cuit ELSE gva14.cuit END AS cuit,
  gva12.cod_vended AS codigo_vendedor, gva23.nombre_ven AS nombre_vendedor,
  gva12.leyenda_1 AS leyenda_1, gva12.leyenda_2 AS leyenda_2, gva12.leyenda_3 AS leyenda_3,
  gva12.leyenda_4 AS leyenda_4, gva12.leyenda_5 AS leyenda_5
FROM gva12
INNER JOIN gva23 ON gva23.cod_vended = gva12.cod_vended
LEFT JOIN gva14 ON gva14.cod_client = gva12.cod_client
LEFT JOIN gva38 ON gva38.talonario = gva12.talonario AND gva38.t_comp = gva12.t_comp AND gva38.n_comp = gva12.n_comp
WHERE gva12.t_comp = ? AND gva12.n_comp = ? AND gva12.talonario = ?

-- query: comprobante_rec_imp
SELECT gva07.t_comp AS tipo_comprobante, gva07.n_comp AS numero_comprobante,
  gva07.fecha_vto AS fecha_vencimiento, gva07.importe_vt AS importe_vencimiento,
  gva07.import_can AS importe_cancelado
FROM gva07
WHERE gva07.t_comp_can = ? AND gva07.n_comp_can = ?
ORDER BY gva07.t_comp, gva07.n_comp

-- query: comprobante_rec_fondo
SELECT sba05.cod_comp AS tipo_comprobante, sba05.n_comp AS numero_comprobante,
  sba05.fecha AS fecha, sba05.monto AS importe, sba05.leyenda AS leyenda,
  sba05.cod_cta AS codigo_cuenta, sba01.descripcio AS desc_cuenta, sba01.tipo AS tipo_cuenta,
  sba05.renglon AS renglon
FROM sba05
INNER JOIN sba01 ON sba01.cod_cta = sba05.cod_cta
WHERE sba05.cod_comp = ? AND sba05.n_comp = ? AND sba05.d_h = 'D'
ORDER BY sba05.renglon

-- query: comprobante_rec_tarjetas
SELECT sba05.cod_comp AS tipo_comprobante, sba05.n_comp AS numero_comprobante,
  sba05.cod_cta AS codigo_cuenta, sba01.descripcio AS desc_cuenta, sba01.tipo AS tipo_cuenta,
  sba20.n_cupon AS cupon, sba20.cant_cuota AS cuotas, sba20.importe_to AS importe,
  sba20.n_autoriza AS codigo_autorizacion
FROM sba05
INNER JOIN sba01 ON sba01.cod_cta = sba05.cod_cta
INNER JOIN sba20 ON sba20.t_comp_rec = sba05.cod_comp AND sba20.n_comp_rec = sba05.n_comp
  AND sba20.cod_cta = sba05.cod_cta
WHERE sba05.cod_comp = ? AND sba05.n_comp = ? AND sba05.d_h = 'D'
ORDER BY sba05.renglon

-- query: consulta_comprobantes_ped
SELECT gva21.fecha_pedi AS fecha, 'PED' AS tipo_comprobante,
  gva21.talon_ped AS talonario, gva21.nro_pedido AS numero_comprobante, gva21.total_pedi AS total,
  gva21.cod_client AS codigo_cliente,
  CASE WHEN gva21.cod_client = '000000' THEN gva38.razon_soci ELSE gva14.razon_soci END AS nombre_cliente,
  CASE WHEN gva21.cod_client = '000000' THEN gva38.domicilio ELSE gva14.domicilio END AS domicilio,
  CASE WHEN gva21.cod_client = '000000' THEN gva38.localidad ELSE gva14.localidad END AS localidad,
  CASE WHEN gva21.cod_client = '000000' THEN gva38.n_cuit ELSE gva14.cuit END AS cuit,
  gva21.cod_transp AS codigo_transporte, gva24.nombre_tra AS desc_transporte,
  gva21.cod_vended AS codigo_vendedor, gva23.nombre_ven AS nombre_vendedor,
  gva21.cond_vta AS codigo_condicion, gva01.desc_cond AS desc_condicion,
  gva21.cod_sucurs AS codigo_deposito, sta22.nombre_suc AS desc_deposito,
  gva21.n_lista AS numero_lista, gva10.nombre_lis AS desc_lista,
  gva10.incluy_iva AS incluye_iva, gva10.incluy_imp AS incluye_ii,
  gva21.leyenda_1 AS leyenda_1,
  gva21.leyenda_2 AS leyenda_2,
  gva21.leyenda_3 AS leyenda_3,
  gva21.leyenda_4 AS leyenda_4,
  gva21.leyenda_5 AS leyenda_5,
  gva21.usuario_ingreso AS usuario_ingreso,
  CASE gva21.estado WHEN 1 THEN 'Ingresado' WHEN 2 THEN 'Aprobado' WHEN 3 THEN 'Cumplido'
    WHEN 4 THEN 'Cerrado' WHEN 5 THEN 'Anulado' WHEN 6 THEN 'Revisado' ELSE 'Desaprobado' END
    AS estado
FROM gva21
INNER JOIN gva23 ON gva23.cod_vended = gva21.cod_vended
INNER JOIN gva01 ON gva01.cond_vta = gva21.cond_vta
INNER JOIN sta22 ON sta22.cod_sucurs = gva21.cod_sucurs
LEFT JOIN gva24 ON gva24.cod_transp = gva21.cod_transp
LEFT JOIN gva10 ON gva10.nro_de_lis = gva21.n_lista
LEFT JOIN gva14 ON gva14.cod_client = gva21.cod_client
LEFT JOIN gva38 ON gva38.talonario = gva21.talon_ped AND gva38.t_comp = 'PED' AND gva38.n_comp = gva21.nro_pedido
WHERE gva21.fecha_pedi BETWEEN ? AND ?%s
ORDER BY gva21.talon_ped, gva21.fecha_pedi

-- query: consulta_comprobantes_cot
SELECT gva08.fecha_emis AS fecha, 'COT' AS tipo_comprobante,
  gva08.talonario AS talonario, gva08.n_cotiz AS numero_comprobante, gva08.importe AS total,
  gva08.importe_iv AS importe_iv, gva08.cod_client AS codigo_cliente,
  CASE WHEN gva08.cod_client = '000000' THEN gva38.razon_soci ELSE gva14.razon_soci END AS nombre_cliente,
  CASE WHEN gva08.cod_client = '000000' THEN gva38.domicilio ELSE gva14.domicilio END AS domicilio,
  CASE WHEN gva08.cod_client = '000000' THEN gva38.localidad ELSE gva14.localidad END AS localidad,
  CASE WHEN gva08.cod_client = '000000' THEN gva38.n_cuit ELSE gva14.cuit END AS cuit,
  gva08.cod_transp AS codigo_transporte, gva24.nombre_tra AS desc_transporte,
  gva08.cod_vended AS codigo_vendedor, gva23.nombre_ven AS nombre_vendedor,
  gva08.cond_vta AS codigo_condicion, gva01.desc_cond AS desc_condicion,
  gva08.nro_de_lis AS numero_lista, gva10.nombre_lis AS desc_lista,
  gva10.incluy_iva AS incluye_iva, gva10.incluy_imp AS incluye_ii,
  gva08.leyenda_1 AS leyenda_1,
  gva08.leyenda_2 AS leyenda_2,
  gva08.leyenda_3 AS leyenda_3,
  gva08.leyenda_4 AS leyenda_4,
  gva08.leyenda_5 AS leyenda_5,
  gva08.usuario_ingreso AS usuario_ingreso, gva08.estado AS estado
FROM gva08
INNER JOIN gva23 ON gva23.cod_vended = gva08.cod_vended
INNER JOIN gva01 ON gva01.cond_vta = gva08.cond_vta
LEFT JOIN gva24 ON gva24.cod_transp = gva08.cod_transp
LEFT JOIN gva10 ON gva10.nro_de_lis = gva08.nro_de_lis
LEFT JOIN gva14 ON gva14.cod_client = gva08.cod_client
LEFT JOIN gva38 ON gva38.talonario = gva08.talonario AND gva38.t_comp = 'COT' AND gva38.n_comp = gva08.n_cotiz
WHERE gva08.fecha_emis BETWEEN ? AND ?%s
ORDER BY gva08.talonario, gva08.fecha_emis

-- query: consulta_comprobantes_rem
SELECT sta14.fecha_mov AS fecha, sta14.t_comp AS tipo_comprobante,
  sta14.talonario AS talonario, sta14.n_comp AS numero_comprobante, sta14.importe_to AS total,
  sta14.cod_pro_cl AS codigo_cliente,
  CASE WHEN sta14.cod_pro_cl = '000000' THEN gva38.razon_soci ELSE gva14.razon_soci END AS nombre_cliente,
  CASE WHEN sta14.cod_pro_cl = '000000' THEN gva38.domicilio ELSE gva14.domicilio END AS domicilio,
  CASE WHEN sta14.cod_pro_cl = '000000' THEN gva38.localidad ELSE gva14.localidad END AS localidad,
  CASE WHEN sta14.cod_pro_cl = '000000' THEN gva38.n_cuit ELSE gva14.cuit END AS cuit,
  sta14.cod_transp AS codigo_transporte, gva24.nombre_tra AS desc_transporte,
  sta14.leyenda1 AS leyenda1,
  sta14.leyenda2 AS leyenda2,
  sta14.leyenda3 AS leyenda3,
  sta14.leyenda4 AS leyenda4,
  sta14.leyenda5 AS leyenda5,
  sta14.usuario_ingreso AS usuario_ingreso, sta14.estado_mov AS estado
FROM sta14
LEFT JOIN gva24 ON gva24.cod_transp = sta14.cod_transp
LEFT JOIN gva14 ON gva14.cod_client = sta14.cod_pro_cl
LEFT JOIN gva38 ON gva38.talonario = sta14.talonario AND gva38.t_comp = sta14.t_comp AND gva38.n_comp = sta14.n_comp
WHERE sta14.t_comp = 'REM' AND sta14.fecha_mov BETWEEN ? AND ?%s
ORDER BY sta14.talonario, sta14.fecha_mov

-- query: consulta_comprobantes_rec
SELECT gva12.fecha_emis AS fecha, gva12.t_comp AS tipo_comprobante,
  gva12.talonario AS talonario, gva12.n_comp AS numero_comprobante, gva12.importe AS total,
  gva12.cod_client AS codigo_cliente,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.razon_soci ELSE gva14.razon_soci END AS nombre_cliente,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.domicilio ELSE gva14.domicilio END AS domicilio,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.localidad ELSE gva14.localidad END AS localidad,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.n_cuit ELSE gva14.cuit END AS cuit,
  gva12.cod_vended AS codigo_vendedor, gva23.nombre_ven AS nombre_vendedor,
  gva12.leyenda_1 AS leyenda_1,
  gva12.leyenda_2 AS leyenda_2,
  gva12.leyenda_3 AS leyenda_3,
  gva12.leyenda_4 AS leyenda_4,
  gva12.leyenda_5 AS leyenda_5,
  gva12.usuario_ingreso AS usuario_ingreso, gva12.estado AS estado
FROM gva12
INNER JOIN gva23 ON gva23.cod_vended = gva12.cod_vended
LEFT JOIN gva14 ON gva14.cod_client = gva12.cod_client
LEFT JOIN gva38 ON gva38.talonario = gva12.talonario AND gva38.t_comp = gva12.t_comp AND gva38.n_comp = gva12.n_comp
WHERE gva12.t_comp = ? AND gva12.t_comp = 'REC' AND gva12.fecha_emis BETWEEN ? AND ?%s
ORDER BY gva12.talonario, gva12.fecha_emis

-- query: consulta_comprobantes_fac
SELECT gva12.fecha_emis AS fecha, gva12.t_comp AS tipo_comprobante,
  gva12.talonario AS talonario, gva12.n_comp AS numero_comprobante, gva12.importe AS total,
  gva12.cod_client AS codigo_cliente,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.razon_soci ELSE gva14.razon_soci END AS nombre_cliente,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.domicilio ELSE gva14.domicilio END AS domicilio,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.localidad ELSE gva14.localidad END AS localidad,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.tipo_doc ELSE gva14.tipo_doc END AS tipo_documento,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.n_cuit ELSE gva14.cuit END AS cuit,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.e_mail ELSE gva14.e_mail END AS e_mail,
  gva12.cod_transp AS codigo_transporte, gva24.nombre_tra AS desc_transporte,
  gva12.cod_vended AS codigo_vendedor, gva23.nombre_ven AS nombre_vendedor,
  gva12.cond_vta AS codigo_condicion, gva01.desc_cond AS desc_condicion,
  gva12.nro_de_lis AS numero_lista, gva10.nombre_lis AS desc_lista,
  gva10.incluy_iva AS incluye_iva, gva10.incluy_imp AS incluye_ii,
  gva12.leyenda_1 AS leyenda_1,
  gva12.leyenda_2 AS leyenda_2,
  gva12.leyenda_3 AS leyenda_3,
  gva12.leyenda_4 AS leyenda_4,
  gva12.leyenda_5 AS leyenda_5,
  gva12.usuario_ingreso AS usuario_ingreso, gva12.caicae_vto AS cae_vencimiento,
  gva12.caicae AS cae, gva12.estado AS estado
FROM gva12
INNER JOIN gva23 ON gva23.cod_vended = gva12.cod_vended
INNER JOIN gva01 ON gva01.cond_vta = gva12.cond_vta
LEFT JOIN gva24 ON gva24.cod_transp = gva12.cod_transp
LEFT JOIN gva10 ON gva10.nro_de_lis = gva12.nro_de_lis
LEFT JOIN gva14 ON gva14.cod_client = gva12.cod_client
LEFT JOIN gva38 ON gva38.talonario = gva12.talonario AND gva38.t_comp = gva12.t_comp AND gva38.n_comp = gva12.n_comp
WHERE gva12.t_comp = ? AND gva12.estado <> 'ANU' AND gva12.tcomp_in_v IN ('FC', 'FR', 'CC', 'DC')
  AND gva12.fecha_emis BETWEEN ? AND ?%s
ORDER BY gva12.talonario, gva12.fecha_emis

-- query: consulta_comprobantes_sin_cae
SELECT gva12.t_comp AS tipo_comprobante, gva12.n_comp AS numero_comprobante,
  gva12.talonario AS talonario, gva12.cod_client AS codigo_cliente,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.razon_soci ELSE gva14.razon_soci END AS nombre_cliente,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.tipo_doc ELSE gva14.tipo_doc END AS tipo_documento,
  CASE WHEN gva12.cod_client = '000000' THEN gva38.n_cuit ELSE gva14.cuit END AS cuit,
  gva12.importe AS importe, gva12.fecha_emis AS fecha
FROM gva12
LEFT JOIN gva14 ON gva14.cod_client = gva12.cod_client
LEFT JOIN gva38 ON gva38.talonario = gva12.talonario AND gva38.t_comp = gva12.t_comp AND gva38.n_comp = gva12.n_comp
WHERE gva12.estado <> 'ANU' AND gva12.tcomp_in_v IN ('FC', 'FR', 'CC', 'DC')
  AND (gva12.caicae IS NULL OR gva12.caicae = '') AND gva12.doc_electr = 1%s
ORDER BY gva12.t_comp, gva12.n_comp

-- query: remitos_pendientes
SELECT DISTINCT sta14.cod_pro_cl AS codigo_cliente, sta14.talonario AS talonario,
  sta14.t_comp AS tipo_comprobante, sta14.n_comp AS numero_comprobante, sta14.fecha_mov AS fecha
FROM sta14
INNER JOIN sta20 ON sta20.tcomp_in_s = sta14.tcomp_in_s AND sta20.ncomp_in_s = sta14.ncomp_in_s
WHERE sta14.estado_mov = 'P' AND sta20.cant_pend > 0 AND sta14.cod_pro_cl = ?%s
ORDER BY sta14.talonario, sta14.t_comp, sta14.n_comp

-- query: detalle_remito_pendiente
SELECT sta11.cod_articu AS codigo_articulo, sta11.descripcio AS desc_articulo,
  sta11.desc_adic AS adicional, sta11.sinonimo AS sinonimo, sta11.cod_barra AS codigo_barra,
  medida_stock.cod_medida AS unidad_medida_stock, medida_ventas.cod_medida AS unidad_medida_ventas,
  sta11.equivale_v AS equivalencia, iva.porcentaje AS porcentaje_iva,
  ii.porcentaje AS porcentaje_ii, siva.porcentaje AS porcentaje_siva,
  gva10.nro_de_lis AS numero_lista, gva10.nombre_lis AS desc_lista,
  gva10.incluy_iva AS incluye_iva, gva10.incluy_imp AS incluye_ii, gva17.precio AS precio,
  sta_articulo_foto.foto AS foto, sta11.lleva_doble_unidad_medida AS dum,
  ISNULL(medida_stock_2.cod_medida, '') AS unidad_medida_stock_2,
  ISNULL(sta11.equivalencia_stock_2, 0) AS equivalencia_stock_2, sta11.perfil AS perfil,
  sta14.talonario AS talonario_remito, sta14.n_comp AS numero_remito,
  sta20.cant_pend AS cantidad_pendiente, sta20.cant_pend_2 AS cantidad_pendiente_2,
  sta20.n_rengl_s AS renglon_remito,
  CASE WHEN gva17.precio IS NULL THEN 1 ELSE 0 END AS sin_precio
FROM sta14
INNER JOIN sta20 ON sta20.tcomp_in_s = sta14.tcomp_in_s AND sta20.ncomp_in_s = sta14.ncomp_in_s
INNER JOIN sta11 ON sta11.cod_articu = sta20.cod_articu
INNER JOIN medida AS medida_stock ON medida_stock.id_medida = sta11.id_medida_stock
INNER JOIN medida AS medida_ventas ON medida_ventas.id_medida = sta11.id_medida_ventas
LEFT JOIN gva41 AS iva ON iva.cod_alicuo = sta11.cod_iva
LEFT JOIN gva41 AS ii ON ii.cod_alicuo = sta11.cod_ii
LEFT JOIN gva41 AS siva ON siva.cod_alicuo = sta11.cod_s_iva
LEFT JOIN gva10 ON gva10.nro_de_lis = ?
LEFT JOIN gva17 ON gva17.nro_de_lis = gva10.nro_de_lis AND gva17.cod_articu = sta11.cod_articu
LEFT JOIN sta_articulo_foto ON sta_articulo_foto.id_sta11 = sta11.id_sta11
LEFT JOIN medida AS medida_stock_2 ON medida_stock_2.id_medida = sta11.id_medida_stock_2
WHERE sta14.talonario = ? AND sta14.n_comp = ? AND sta14.estado_mov = 'P' AND sta20.cant_pend > 0
  AND sta11.perfil IN ('V', 'A', 'C') AND sta11.promo_menu IN ('A', 'M')
ORDER BY sta20.n_rengl_s

-- query: pedidos_pendientes
SELECT DISTINCT gva21.talon_ped AS talonario, gva21.nro_pedido AS numero_comprobante,
  gva21.fecha_pedi AS fecha
FROM gva21
INNER JOIN gva03 ON gva03.talon_ped = gva21.talon_ped AND gva03.nro_pedido = gva21.nro_pedido
WHERE gva21.estado = 2 AND gva03.cant_a_fac > 0 AND gva03.cant_pen_f > 0 AND gva21.cod_client = ?%s
ORDER BY gva21.talon_ped, gva21.nro_pedido

-- query: detalle_pedido_pendiente
SELECT sta11.cod_articu AS codigo_articulo, sta11.descripcio AS desc_articulo,
  sta11.desc_adic AS adicional, sta11.sinonimo AS sinonimo, sta11.cod_barra AS codigo_barra,
  medida_stock.cod_medida AS unidad_medida_stock, medida_ventas.cod_medida AS unidad_medida_ventas,
  sta11.equivale_v AS equivalencia, iva.porcentaje AS porcentaje_iva,
  ii.porcentaje AS porcentaje_ii, siva.porcentaje AS porcentaje_siva,
  gva10.nro_de_lis AS numero_lista, gva10.nombre_lis AS desc_lista,
  gva10.incluy_iva AS incluye_iva, gva10.incluy_imp AS incluye_ii, gva17.precio AS precio,
  sta_articulo_foto.foto AS foto, sta11.lleva_doble_unidad_medida AS dum,
  ISNULL(medida_stock_2.cod_medida, '') AS unidad_medida_stock_2,
  ISNULL(sta11.equivalencia_stock_2, 0) AS equivalencia_stock_2, sta11.perfil AS perfil,
  gva03.talon_ped AS talonario_pedido, gva03.nro_pedido AS numero_pedido,
  gva03.cant_a_fac AS cantidad_pendiente, gva03.cant_a_fac_2 AS cantidad_pendiente_2,
  gva03.n_renglon AS renglon, gva03.n_renglon AS renglon_pedido
FROM gva21
INNER JOIN gva03 ON gva03.talon_ped = gva21.talon_ped AND gva03.nro_pedido = gva21.nro_pedido
INNER JOIN sta11 ON sta11.cod_articu = gva03.cod_articu
INNER JOIN medida AS medida_stock ON medida_stock.id_medida = sta11.id_medida_stock
INNER JOIN medida AS medida_ventas ON medida_ventas.id_medida = sta11.id_medida_ventas
LEFT JOIN gva41 AS iva ON iva.cod_alicuo = sta11.cod_iva
LEFT JOIN gva41 AS ii ON ii.cod_alicuo = sta11.cod_ii
LEFT JOIN gva41 AS siva ON siva.cod_alicuo = sta11.cod_s_iva
INNER JOIN gva10 ON gva10.nro_de_lis = ?
INNER JOIN gva17 ON gva17.nro_de_lis = gva10.nro_de_lis AND gva17.cod_articu = sta11.cod_articu
LEFT JOIN sta_articulo_foto ON sta_articulo_foto.id_sta11 = sta11.id_sta11
LEFT JOIN medida AS medida_stock_2 ON medida_stock_2.id_medida = sta11.id_medida_stock_2
WHERE gva21.talon_ped = ? AND gva21.nro_pedido = ? AND gva03.cant_a_fac > 0 AND gva03.cant_pen_f > 0
  AND sta11.perfil IN ('V', 'A') AND sta11.promo_menu IN ('A', 'M')
ORDER BY gva03.n_renglon

-- query: pedidos_pendientes_remitir
SELECT DISTINCT gva21.talon_ped AS talonario, gva21.nro_pedido AS numero_comprobante,
  gva21.fecha_pedi AS fecha
FROM gva21
INNER JOIN gva03 ON gva03.talon_ped = gva21.talon_ped AND gva03.nro_pedido = gva21.nro_pedido
WHERE gva21.estado = 2 AND gva03.cant_a_des > 0 AND gva03.cant_pen_d > 0 AND gva21.cod_client = ?%s
ORDER BY gva21.talon_ped, gva21.nro_pedido

-- query: detalle_pedido_pendiente_remitir
SELECT sta11.cod_articu AS codigo_articulo, sta11.descripcio AS desc_articulo,
  sta11.desc_adic AS adicional, sta11.sinonimo AS sinonimo, sta11.cod_barra AS codigo_barra,
  medida_stock.cod_medida AS unidad_medida_stock, medida_ventas.cod_medida AS unidad_medida_ventas,
  sta11.equivale_v AS equivalencia, iva.porcentaje AS porcentaje_iva,
  ii.porcentaje AS porcentaje_ii, siva.porcentaje AS porcentaje_siva,
  gva10.nro_de_lis AS numero_lista, gva10.nombre_lis AS desc_lista,
  gva10.incluy_iva AS incluye_iva, gva10.incluy_imp AS incluye_ii, gva17.precio AS precio,
  sta_articulo_foto.foto AS foto, sta11.lleva_doble_unidad_medida AS dum,
  ISNULL(medida_stock_2.cod_medida, '') AS unidad_medida_stock_2,
  ISNULL(sta11.equivalencia_stock_2, 0) AS equivalencia_stock_2, sta11.perfil AS perfil,
  gva03.talon_ped AS talonario_pedido, gva03.nro_pedido AS numero_pedido,
  gva03.cant_a_des AS cantidad_pendiente, gva03.cant_a_des_2 AS cantidad_pendiente_2,
  gva03.n_renglon AS renglon, gva03.n_renglon AS renglon_pedido
FROM gva21
INNER JOIN gva03 ON gva03.talon_ped = gva21.talon_ped AND gva03.nro_pedido = gva21.nro_pedido
INNER JOIN sta11 ON sta11.cod_articu = gva03.cod_articu
INNER JOIN medida AS medida_stock ON medida_stock.id_medida = sta11.id_medida_stock
INNER JOIN medida AS medida_ventas ON medida_ventas.id_medida = sta11.id_medida_ventas
LEFT JOIN gva41 AS iva ON iva.cod_alicuo = sta11.cod_iva
LEFT JOIN gva41 AS ii ON ii.cod_alicuo = sta11.cod_ii
LEFT JOIN gva41 AS siva ON siva.cod_alicuo = sta11.cod_s_iva
INNER JOIN gva10 ON gva10.nro_de_lis = ?
INNER JOIN gva17 ON gva17.nro_de_lis = gva10.nro_de_lis AND gva17.cod_articu = sta11.cod_articu
LEFT JOIN sta_articulo_foto ON sta_articulo_foto.id_sta11 = sta11.id_sta11
LEFT JOIN medida AS medida_stock_2 ON medida_stock_2.id_medida = sta11.id_medida_stock_2
WHERE gva21.talon_ped = ? AND gva21.nro_pedido = ? AND gva03.cant_a_des > 0 AND gva03.cant_pen_d > 0
  AND sta11.perfil IN ('V', 'A') AND sta11.promo_menu IN ('A', 'M')
ORDER BY gva03.n_renglon

-- query: cotizaciones_pendientes
SELECT DISTINCT gva08.talonario AS talonario, gva08.n_cotiz AS numero_comprobante,
  gva08.fecha_emis AS fecha, gva08.fecha_vig AS fecha_vigencia, gva08.cod_client AS codigo_cliente,
  CASE WHEN gva08.cod_client = '000000' THEN gva38.razon_soci ELSE gva14.razon_soci END
    AS nombre_cliente
FROM gva08
INNER JOIN gva09 ON gva09.talonario = gva08.talonario AND gva09.n_cotiz = gva08.n_cotiz
LEFT JOIN gva14 ON gva14.cod_client = gva08.cod_client
LEFT JOIN gva38 ON gva38.talonario = gva08.talonario AND gva38.t_comp = 'COT' AND gva38.n_comp = gva08.n_cotiz
WHERE gva08.estado = 3 AND gva08.fecha_vig >= GETDATE() AND gva09.cant_pend > 0
  AND gva08.cod_client = ?%s
ORDER BY gva08.talonario, gva08.n_cotiz

-- query: detalle_cotizacion_pendiente
SELECT sta11.cod_articu AS codigo_articulo, sta11.descripcio AS desc_articulo,
  sta11.desc_adic AS adicional, sta11.sinonimo AS sinonimo, sta11.cod_barra AS codigo_barra,
  medida_stock.cod_medida AS unidad_medida_stock, medida_ventas.cod_medida AS unidad_medida_ventas,
  sta11.equivale_v AS equivalencia, iva.porcentaje AS porcentaje_iva,
  ii.porcentaje AS porcentaje_ii, siva.porcentaje AS porcentaje_siva,
  gva10.nro_de_lis AS numero_lista, gva10.nombre_lis AS desc_lista,
  gva10.incluy_iva AS incluye_iva, gva10.incluy_imp AS incluye_ii, gva09.precio AS precio,
  sta_articulo_foto.foto AS foto, sta11.lleva_doble_unidad_medida AS dum,
  ISNULL(medida_stock_2.cod_medida, '') AS unidad_medida_stock_2,
  ISNULL(sta11.equivalencia_stock_2, 0) AS equivalencia_stock_2, sta11.perfil AS perfil,
  gva17.precio AS precio_actual, gva09.talonario AS talonario_cotiza,
  gva09.n_cotiz AS numero_cotiza, gva09.cant_pend AS cantidad_cotiza,
  gva09.nro_rengl AS renglon_cotiza, gva09.porc_dto AS descuento_cotiza
FROM gva08
INNER JOIN gva09 ON gva09.talonario = gva08.talonario AND gva09.n_cotiz = gva08.n_cotiz
INNER JOIN sta11 ON sta11.cod_articu = gva09.cod_articu
INNER JOIN medida AS medida_stock ON medida_stock.id_medida = sta11.id_medida_stock
INNER JOIN medida AS medida_ventas ON medida_ventas.id_medida = sta11.id_medida_ventas
LEFT JOIN gva41 AS iva ON iva.cod_alicuo = sta11.cod_iva
LEFT JOIN gva41 AS ii ON ii.cod_alicuo = sta11.cod_ii
LEFT JOIN gva41 AS siva ON siva.cod_alicuo = sta11.cod_s_iva
INNER JOIN gva10 ON gva10.nro_de_lis = ?
INNER JOIN gva17 ON gva17.nro_de_lis = gva10.nro_de_lis AND gva17.cod_articu = sta11.cod_articu
LEFT JOIN sta_articulo_foto ON sta_articulo_foto.id_sta11 = sta11.id_sta11
LEFT JOIN medida AS medida_stock_2 ON medida_stock_2.id_medida = sta11.id_medida_stock_2
WHERE gva08.talonario = ? AND gva08.n_cotiz = ? AND gva08.estado = 3
  AND gva08.fecha_vig >= GETDATE() AND gva09.cant_pend > 0
  AND sta11.perfil IN ('V', 'A') AND sta11.promo_menu IN ('A', 'M')
ORDER BY gva09.nro_rengl

)sql";

}  // namespace ov::rest
