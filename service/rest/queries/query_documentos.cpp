// Named queries of the documentos routes: each stored document read back as the ERP holds it.
// Client data come from the document's own GVA38 row for client "000000"; a line's billed
// price adds the taxes its client is billed and removes those its list includes.
#include "service/rest/queries.h"

namespace ov::rest {

// Holds thirteen SQL sections, each headed by a '-- query: name' line and taking positional ?
// parameters: talonario and number for the COT and PED queries, talonario, t_comp and n_comp for
// the other Enc, Det and Cuotas queries and for ReciboEnc, and type and number for the other
// recibo queries. Example: a precio of 121 on a list that includes 21% IVA, for a client with
// iva_l 'S', gives 121/1.21*1.21 = 121; with iva_l 'N' it gives 100. Cuotas returns rows only for
// 'FAC'. Remito lines carry a 0 discount and an unrounded importe_pan.
const std::string_view queryDocumentos = R"sql(
-- query: v_OVCotizaEnc
SELECT c.fecha_emis AS fecha, 'COT' AS tipo_comprobante, c.talonario AS talonario,
  c.n_cotiz AS numero_comprobante, c.cod_client AS codigo_cliente,
  CASE WHEN c.cod_client = '000000' THEN o.razon_soci ELSE g.razon_soci END AS nombre_cliente,
  CASE WHEN c.cod_client = '000000' THEN o.domicilio ELSE g.domicilio END AS domicilio,
  CASE WHEN c.cod_client = '000000' THEN o.localidad ELSE g.localidad END AS localidad,
  CASE WHEN c.cod_client = '000000' THEN o.c_postal ELSE g.c_postal END AS codigo_postal,
  CASE WHEN c.cod_client = '000000' THEN o.n_cuit ELSE g.cuit END AS cuit,
  CASE WHEN c.cod_client = '000000' THEN o.telefono_1 ELSE g.telefono_1 END AS telefono_1,
  CASE WHEN c.cod_client = '000000' THEN o.telefono_2 ELSE g.telefono_2 END AS telefono_2,
  c.cod_transp AS codigo_transporte, t.nombre_tra AS desc_transporte,
  c.cod_vended AS codigo_vendedor, v.nombre_ven AS nombre_vendedor,
  c.cond_vta AS codigo_condicion, cv.desc_cond AS desc_condicion,
  c.nro_de_lis AS numero_lista, l.nombre_lis AS desc_lista, l.incluy_iva AS incluye_iva,
  l.incluy_imp AS incluye_ii, c.leyenda_1 AS leyenda_1, c.leyenda_2 AS leyenda_2, c.leyenda_3 AS leyenda_3, c.leyenda_4 AS leyenda_4, c.leyenda_5 AS leyenda_5,
  g.cod_zona AS codigo_zona, z.nombre_zon AS desc_zona
FROM gva08 c
INNER JOIN gva23 v ON v.cod_vended = c.cod_vended
INNER JOIN gva01 cv ON cv.cond_vta = c.cond_vta
LEFT JOIN gva10 l ON l.nro_de_lis = c.nro_de_lis
LEFT JOIN gva24 t ON t.cod_transp = c.cod_transp
LEFT JOIN gva14 g ON g.cod_client = c.cod_client
LEFT JOIN gva38 o ON o.talonario = c.talonario AND o.t_comp = 'COT' AND o.n_comp = c.n_cotiz
LEFT JOIN gva05 z ON z.cod_zona = g.cod_zona
WHERE c.talonario = ? AND c.n_cotiz = ?

-- query: v_OVCotizaDet
SELECT 'COT' AS tipo_comprobante, c.talonario AS talonario, c.n_cotiz AS numero_comprobante,
  d.nro_rengl AS renglon,
  a.cod_articu AS codigo_articulo, a.descripcio AS desc_articulo, a.desc_adic AS adicional,
  a.sinonimo AS sinonimo, a.cod_barra AS codigo_barra, ms.cod_medida AS unidad_medida_stock,
  mv.cod_medida AS unidad_medida_ventas, iva.porcentaje AS porcentaje_iva,
  ii.porcentaje AS porcentaje_ii, l.incluy_iva AS incluye_iva, l.incluy_imp AS incluye_ii,
  d.cant_total / d.equival_ve AS cantidad, d.cant_total AS cantidad_stock, d.cant_total_2 AS cantidad_2,
  d.porc_dto AS porc_descuento, d.precio AS precio_unitario,
  ROUND(d.precio / (1 + (CASE WHEN l.incluy_iva = 1 THEN ISNULL(iva.porcentaje, 0) ELSE 0 END + CASE WHEN l.incluy_imp = 1 THEN ISNULL(ii.porcentaje, 0) ELSE 0 END) / 100) * (1 + (CASE WHEN (CASE WHEN c.cod_client = '000000' THEN o.iva_l ELSE g.iva_l END) = 'S' THEN ISNULL(iva.porcentaje, 0) ELSE 0 END + CASE WHEN (CASE WHEN c.cod_client = '000000' THEN o.ii_l ELSE g.ii_l END) = 'S' THEN ISNULL(ii.porcentaje, 0) ELSE 0 END) / 100), 2) AS precio_iva,
  ROUND(d.precio * d.cant_total * (1 - d.porc_dto / 100), 2) AS importe_pan,
  ROUND(d.precio * d.cant_total * (1 - d.porc_dto / 100) / (1 + (CASE WHEN l.incluy_iva = 1 THEN ISNULL(iva.porcentaje, 0) ELSE 0 END + CASE WHEN l.incluy_imp = 1 THEN ISNULL(ii.porcentaje, 0) ELSE 0 END) / 100) * (1 + (CASE WHEN (CASE WHEN c.cod_client = '000000' THEN o.iva_l ELSE g.iva_l END) = 'S' THEN ISNULL(iva.porcentaje, 0) ELSE 0 END + CASE WHEN (CASE WHEN c.cod_client = '000000' THEN o.ii_l ELSE g.ii_l END) = 'S' THEN ISNULL(ii.porcentaje, 0) ELSE 0 END) / 100), 2) AS importe_iva
FROM gva08 c
INNER JOIN gva09 d ON d.talonario = c.talonario AND d.n_cotiz = c.n_cotiz
INNER JOIN gva10 l ON l.nro_de_lis = c.nro_de_lis
LEFT JOIN gva14 g ON g.cod_client = c.cod_client
LEFT JOIN gva38 o ON o.talonario = c.talonario AND o.t_comp = 'COT' AND o.n_comp = c.n_cotiz
INNER JOIN sta11 a ON a.cod_articu = d.cod_articu
INNER JOIN medida ms ON ms.id_medida = a.id_medida_stock
INNER JOIN medida mv ON mv.id_medida = a.id_medida_ventas
LEFT JOIN gva41 iva ON iva.cod_alicuo = a.cod_iva
LEFT JOIN gva41 ii ON ii.cod_alicuo = a.cod_ii
WHERE c.talonario = ? AND c.n_cotiz = ?
ORDER BY d.nro_rengl

-- query: v_OVPedidoEnc
SELECT c.fecha_pedi AS fecha, 'PED' AS tipo_comprobante, c.talon_ped AS talonario,
  c.nro_pedido AS numero_comprobante, c.total_pedi AS total, c.cod_client AS codigo_cliente,
  CASE WHEN c.cod_client = '000000' THEN o.razon_soci ELSE g.razon_soci END AS nombre_cliente,
  CASE WHEN c.cod_client = '000000' THEN o.domicilio ELSE g.domicilio END AS domicilio,
  CASE WHEN c.cod_client = '000000' THEN o.localidad ELSE g.localidad END AS localidad,
  CASE WHEN c.cod_client = '000000' THEN o.c_postal ELSE g.c_postal END AS codigo_postal,
  CASE WHEN c.cod_client = '000000' THEN o.n_cuit ELSE g.cuit END AS cuit,
  CASE WHEN c.cod_client = '000000' THEN o.telefono_1 ELSE g.telefono_1 END AS telefono_1,
  CASE WHEN c.cod_client = '000000' THEN o.telefono_2 ELSE g.telefono_2 END AS telefono_2,
  c.cod_transp AS codigo_transporte, t.nombre_tra AS desc_transporte,
  c.cod_vended AS codigo_vendedor, v.nombre_ven AS nombre_vendedor,
  c.cond_vta AS codigo_condicion, cv.desc_cond AS desc_condicion,
  c.cod_sucurs AS codigo_deposito, s.nombre_suc AS desc_deposito,
  c.n_lista AS numero_lista, l.nombre_lis AS desc_lista, l.incluy_iva AS incluye_iva,
  l.incluy_imp AS incluye_ii, c.leyenda_1 AS leyenda_1, c.leyenda_2 AS leyenda_2, c.leyenda_3 AS leyenda_3, c.leyenda_4 AS leyenda_4, c.leyenda_5 AS leyenda_5,
  g.cod_zona AS codigo_zona, z.nombre_zon AS desc_zona
FROM gva21 c
INNER JOIN gva23 v ON v.cod_vended = c.cod_vended
INNER JOIN gva01 cv ON cv.cond_vta = c.cond_vta
INNER JOIN sta22 s ON s.cod_sucurs = c.cod_sucurs
LEFT JOIN gva10 l ON l.nro_de_lis = c.n_lista
LEFT JOIN gva24 t ON t.cod_transp = c.cod_transp
LEFT JOIN gva14 g ON g.cod_client = c.cod_client
LEFT JOIN gva38 o ON o.talonario = c.talon_ped AND o.t_comp = 'PED' AND o.n_comp = c.nro_pedido
LEFT JOIN gva05 z ON z.cod_zona = g.cod_zona
WHERE c.talon_ped = ? AND c.nro_pedido = ?

-- query: v_OVPedidoDet
SELECT 'PED' AS tipo_comprobante, c.talon_ped AS talonario, c.nro_pedido AS numero_comprobante,
  d.n_renglon AS renglon,
  a.cod_articu AS codigo_articulo, a.descripcio AS desc_articulo, a.desc_adic AS adicional,
  a.sinonimo AS sinonimo, a.cod_barra AS codigo_barra, ms.cod_medida AS unidad_medida_stock,
  mv.cod_medida AS unidad_medida_ventas, iva.porcentaje AS porcentaje_iva,
  ii.porcentaje AS porcentaje_ii, l.incluy_iva AS incluye_iva, l.incluy_imp AS incluye_ii,
  d.cant_pedid / d.can_equi_v AS cantidad, d.cant_pedid AS cantidad_stock, d.cant_pedid_2 AS cantidad_2,
  d.descuento AS porc_descuento, d.precio AS precio_unitario,
  ROUND(d.precio / (1 + (CASE WHEN l.incluy_iva = 1 THEN ISNULL(iva.porcentaje, 0) ELSE 0 END + CASE WHEN l.incluy_imp = 1 THEN ISNULL(ii.porcentaje, 0) ELSE 0 END) / 100) * (1 + (CASE WHEN (CASE WHEN c.cod_client = '000000' THEN o.iva_l ELSE g.iva_l END) = 'S' THEN ISNULL(iva.porcentaje, 0) ELSE 0 END + CASE WHEN (CASE WHEN c.cod_client = '000000' THEN o.ii_l ELSE g.ii_l END) = 'S' THEN ISNULL(ii.porcentaje, 0) ELSE 0 END) / 100), 2) AS precio_iva,
  ROUND(d.precio * d.cant_pedid * (1 - d.descuento / 100), 2) AS importe_pan,
  ROUND(d.precio * d.cant_pedid * (1 - d.descuento / 100) / (1 + (CASE WHEN l.incluy_iva = 1 THEN ISNULL(iva.porcentaje, 0) ELSE 0 END + CASE WHEN l.incluy_imp = 1 THEN ISNULL(ii.porcentaje, 0) ELSE 0 END) / 100) * (1 + (CASE WHEN (CASE WHEN c.cod_client = '000000' THEN o.iva_l ELSE g.iva_l END) = 'S' THEN ISNULL(iva.porcentaje, 0) ELSE 0 END + CASE WHEN (CASE WHEN c.cod_client = '000000' THEN o.ii_l ELSE g.ii_l END) = 'S' THEN ISNULL(ii.porcentaje, 0) ELSE 0 END) / 100), 2) AS importe_iva
FROM gva21 c
INNER JOIN gva03 d ON d.talon_ped = c.talon_ped AND d.nro_pedido = c.nro_pedido
INNER JOIN gva10 l ON l.nro_de_lis = c.n_lista
LEFT JOIN gva14 g ON g.cod_client = c.cod_client
LEFT JOIN gva38 o ON o.talonario = c.talon_ped AND o.t_comp = 'PED' AND o.n_comp = c.nro_pedido
INNER JOIN sta11 a ON a.cod_articu = d.cod_articu
INNER JOIN medida ms ON ms.id_medida = a.id_medida_stock
INNER JOIN medida mv ON mv.id_medida = a.id_medida_ventas
LEFT JOIN gva41 iva ON iva.cod_alicuo = a.cod_iva
LEFT JOIN gva41 ii ON ii.cod_alicuo = a.cod_ii
WHERE c.talon_ped = ? AND c.nro_pedido = ?
ORDER BY d.n_renglon

-- query: v_OVComprobanteEnc
SELECT c.fecha_emis AS fecha, c.t_comp AS tipo_comprobante, c.talonario AS talonario,
  c.n_comp AS numero_comprobante, c.cod_client AS codigo_cliente,
  CASE WHEN c.cod_client = '000000' THEN o.razon_soci ELSE g.razon_soci END AS nombre_cliente,
  CASE WHEN c.cod_client = '000000' THEN o.domicilio ELSE g.domicilio END AS domicilio,
  CASE WHEN c.cod_client = '000000' THEN o.localidad ELSE g.localidad END AS localidad,
  CASE WHEN c.cod_client = '000000' THEN o.c_postal ELSE g.c_postal END AS codigo_postal,
  CASE WHEN c.cod_client = '000000' THEN o.n_cuit ELSE g.cuit END AS cuit,
  CASE WHEN c.cod_client = '000000' THEN o.telefono_1 ELSE g.telefono_1 END AS telefono_1,
  CASE WHEN c.cod_client = '000000' THEN o.telefono_2 ELSE g.telefono_2 END AS telefono_2,
  g.cod_zona AS codigo_zona, z.nombre_zon AS desc_zona,
  c.cod_transp AS codigo_transporte, t.nombre_tra AS desc_transporte,
  c.cod_vended AS codigo_vendedor, v.nombre_ven AS nombre_vendedor,
  c.cond_vta AS codigo_condicion, cv.desc_cond AS desc_condicion,
  c.nro_de_lis AS numero_lista, l.nombre_lis AS desc_lista, l.incluy_iva AS incluye_iva,
  l.incluy_imp AS incluye_ii, c.leyenda_1 AS leyenda_1, c.leyenda_2 AS leyenda_2, c.leyenda_3 AS leyenda_3, c.leyenda_4 AS leyenda_4, c.leyenda_5 AS leyenda_5,
  c.caicae AS cae, c.caicae_vto AS cae_vencimiento, c.importe AS total
FROM gva12 c
INNER JOIN gva23 v ON v.cod_vended = c.cod_vended
INNER JOIN gva01 cv ON cv.cond_vta = c.cond_vta
LEFT JOIN gva14 g ON g.cod_client = c.cod_client
LEFT JOIN gva38 o ON o.talonario = c.talonario AND o.t_comp = c.t_comp AND o.n_comp = c.n_comp
LEFT JOIN gva05 z ON z.cod_zona = g.cod_zona
LEFT JOIN gva24 t ON t.cod_transp = c.cod_transp
LEFT JOIN gva10 l ON l.nro_de_lis = c.nro_de_lis
WHERE c.talonario = ? AND c.t_comp = ? AND c.n_comp = ?

-- query: v_OVComprobanteDet
SELECT c.t_comp AS tipo_comprobante, c.talonario AS talonario, c.n_comp AS numero_comprobante,
  d.n_rengl_v AS renglon,
  a.cod_articu AS codigo_articulo, a.descripcio AS desc_articulo, a.desc_adic AS adicional,
  a.sinonimo AS sinonimo, a.cod_barra AS codigo_barra, ms.cod_medida AS unidad_medida_stock,
  mv.cod_medida AS unidad_medida_ventas, iva.porcentaje AS porcentaje_iva,
  ii.porcentaje AS porcentaje_ii, l.incluy_iva AS incluye_iva, l.incluy_imp AS incluye_ii,
  d.cantidad / d.can_equi_v AS cantidad, d.cantidad AS cantidad_stock, d.cantidad_2 AS cantidad_2,
  d.porc_dto AS porc_descuento, d.precio_pan AS precio_unitario,
  ROUND(d.precio_pan / (1 + (CASE WHEN l.incluy_iva = 1 THEN ISNULL(iva.porcentaje, 0) ELSE 0 END + CASE WHEN l.incluy_imp = 1 THEN ISNULL(ii.porcentaje, 0) ELSE 0 END) / 100) * (1 + (CASE WHEN (CASE WHEN c.cod_client = '000000' THEN o.iva_l ELSE g.iva_l END) = 'S' THEN ISNULL(iva.porcentaje, 0) ELSE 0 END + CASE WHEN (CASE WHEN c.cod_client = '000000' THEN o.ii_l ELSE g.ii_l END) = 'S' THEN ISNULL(ii.porcentaje, 0) ELSE 0 END) / 100), 2) AS precio_iva,
  ROUND(d.precio_pan * d.cantidad * (1 - d.porc_dto / 100), 2) AS importe_pan,
  ROUND(d.precio_pan * d.cantidad * (1 - d.porc_dto / 100) / (1 + (CASE WHEN l.incluy_iva = 1 THEN ISNULL(iva.porcentaje, 0) ELSE 0 END + CASE WHEN l.incluy_imp = 1 THEN ISNULL(ii.porcentaje, 0) ELSE 0 END) / 100) * (1 + (CASE WHEN (CASE WHEN c.cod_client = '000000' THEN o.iva_l ELSE g.iva_l END) = 'S' THEN ISNULL(iva.porcentaje, 0) ELSE 0 END + CASE WHEN (CASE WHEN c.cod_client = '000000' THEN o.ii_l ELSE g.ii_l END) = 'S' THEN ISNULL(ii.porcentaje, 0) ELSE 0 END) / 100), 2) AS importe_iva
FROM gva12 c
INNER JOIN gva53 d ON d.t_comp = c.t_comp AND d.n_comp = c.n_comp
INNER JOIN gva10 l ON l.nro_de_lis = c.nro_de_lis
LEFT JOIN gva14 g ON g.cod_client = c.cod_client
LEFT JOIN gva38 o ON o.talonario = c.talonario AND o.t_comp = c.t_comp AND o.n_comp = c.n_comp
INNER JOIN sta11 a ON a.cod_articu = d.cod_articu
INNER JOIN medida ms ON ms.id_medida = a.id_medida_stock
INNER JOIN medida mv ON mv.id_medida = a.id_medida_ventas
LEFT JOIN gva41 iva ON iva.cod_alicuo = a.cod_iva
LEFT JOIN gva41 ii ON ii.cod_alicuo = a.cod_ii
WHERE c.talonario = ? AND c.t_comp = ? AND c.n_comp = ?
ORDER BY d.n_rengl_v

-- query: v_OVComprobanteCuotas
SELECT q.fecha, q.tipo_comprobante, q.talonario, q.numero_comprobante, q.estado,
  q.importe_comprobante, q.fecha_vencimiento, q.importe_vencimiento, q.total_imputacion,
  q.fecha_vencimiento_2, q.importe_vencimiento_2,
  q.importe_vencimiento - q.total_imputacion AS saldo_vencimiento
FROM (SELECT c.fecha_emis AS fecha, c.t_comp AS tipo_comprobante, c.talonario AS talonario,
    c.n_comp AS numero_comprobante, c.estado AS estado, c.importe AS importe_comprobante,
    v.fecha_vto AS fecha_vencimiento, v.importe_vt AS importe_vencimiento,
    ISNULL((SELECT SUM(CASE WHEN f.tipo_comp = 'C' OR f.tipo_comp IS NULL THEN x.import_can
          ELSE -x.import_can END)
        FROM gva07 x LEFT JOIN gva15 f ON f.ident_comp = x.t_comp_can
        WHERE x.t_comp = v.t_comp AND x.n_comp = v.n_comp AND x.fecha_vto = v.fecha_vto), 0)
      AS total_imputacion,
    ISNULL(v.alternativa_1, '19000101 00:00:00') AS fecha_vencimiento_2,
    ISNULL(v.importe_total_1, 0) AS importe_vencimiento_2
  FROM gva12 c
  INNER JOIN gva46 v ON v.t_comp = c.t_comp AND v.n_comp = c.n_comp
  WHERE c.talonario = ? AND c.t_comp = ? AND c.n_comp = ? AND c.t_comp = 'FAC') q
ORDER BY q.fecha_vencimiento

-- query: v_OVRemitoEnc
SELECT c.fecha_mov AS fecha, c.t_comp AS tipo_comprobante, c.talonario AS talonario,
  c.n_comp AS numero_comprobante, c.cod_pro_cl AS codigo_cliente,
  CASE WHEN c.cod_pro_cl = '000000' THEN o.razon_soci ELSE g.razon_soci END AS nombre_cliente,
  CASE WHEN c.cod_pro_cl = '000000' THEN o.domicilio ELSE g.domicilio END AS domicilio,
  CASE WHEN c.cod_pro_cl = '000000' THEN o.localidad ELSE g.localidad END AS localidad,
  CASE WHEN c.cod_pro_cl = '000000' THEN o.c_postal ELSE g.c_postal END AS codigo_postal,
  CASE WHEN c.cod_pro_cl = '000000' THEN o.n_cuit ELSE g.cuit END AS cuit,
  CASE WHEN c.cod_pro_cl = '000000' THEN o.telefono_1 ELSE g.telefono_1 END AS telefono_1,
  CASE WHEN c.cod_pro_cl = '000000' THEN o.telefono_2 ELSE g.telefono_2 END AS telefono_2,
  g.cod_zona AS codigo_zona, z.nombre_zon AS desc_zona,
  c.cod_transp AS codigo_transporte, t.nombre_tra AS desc_transporte,
  c.usuario AS codigo_vendedor, c.usuario AS nombre_vendedor,
  0 AS codigo_condicion, '' AS desc_condicion,
  c.lista_rem AS numero_lista, l.nombre_lis AS desc_lista, l.incluy_iva AS incluye_iva,
  l.incluy_imp AS incluye_ii, c.leyenda1 AS leyenda_1, c.leyenda2 AS leyenda_2, c.leyenda3 AS leyenda_3, c.leyenda4 AS leyenda_4, c.leyenda5 AS leyenda_5, c.importe_to AS total
FROM sta14 c
LEFT JOIN gva24 t ON t.cod_transp = c.cod_transp
LEFT JOIN gva14 g ON g.cod_client = c.cod_pro_cl
LEFT JOIN gva38 o ON o.talonario = c.talonario AND o.t_comp = c.t_comp AND o.n_comp = c.n_comp
LEFT JOIN gva05 z ON z.cod_zona = g.cod_zona
LEFT JOIN gva10 l ON l.nro_de_lis = c.lista_rem
WHERE c.talonario = ? AND c.t_comp = ? AND c.n_comp = ?

-- query: v_OVRemitoDet
SELECT c.t_comp AS tipo_comprobante, c.talonario AS talonario, c.n_comp AS numero_comprobante,
  d.n_rengl_s AS renglon,
  a.cod_articu AS codigo_articulo, a.descripcio AS desc_articulo, a.desc_adic AS adicional,
  a.sinonimo AS sinonimo, a.cod_barra AS codigo_barra, ms.cod_medida AS unidad_medida_stock,
  mv.cod_medida AS unidad_medida_ventas, iva.porcentaje AS porcentaje_iva,
  ii.porcentaje AS porcentaje_ii, l.incluy_iva AS incluye_iva, l.incluy_imp AS incluye_ii,
  d.cantidad / d.can_equi_v AS cantidad, d.cantidad AS cantidad_stock, d.cantidad_2 AS cantidad_2,
  0.0 AS porc_descuento, d.precio_rem AS precio_unitario,
  ROUND(d.precio_rem / (1 + (CASE WHEN l.incluy_iva = 1 THEN ISNULL(iva.porcentaje, 0) ELSE 0 END + CASE WHEN l.incluy_imp = 1 THEN ISNULL(ii.porcentaje, 0) ELSE 0 END) / 100) * (1 + (CASE WHEN (CASE WHEN c.cod_pro_cl = '000000' THEN o.iva_l ELSE g.iva_l END) = 'S' THEN ISNULL(iva.porcentaje, 0) ELSE 0 END + CASE WHEN (CASE WHEN c.cod_pro_cl = '000000' THEN o.ii_l ELSE g.ii_l END) = 'S' THEN ISNULL(ii.porcentaje, 0) ELSE 0 END) / 100), 2) AS precio_iva,
  d.precio_rem * d.cantidad AS importe_pan,
  ROUND(d.precio_rem * d.cantidad / (1 + (CASE WHEN l.incluy_iva = 1 THEN ISNULL(iva.porcentaje, 0) ELSE 0 END + CASE WHEN l.incluy_imp = 1 THEN ISNULL(ii.porcentaje, 0) ELSE 0 END) / 100) * (1 + (CASE WHEN (CASE WHEN c.cod_pro_cl = '000000' THEN o.iva_l ELSE g.iva_l END) = 'S' THEN ISNULL(iva.porcentaje, 0) ELSE 0 END + CASE WHEN (CASE WHEN c.cod_pro_cl = '000000' THEN o.ii_l ELSE g.ii_l END) = 'S' THEN ISNULL(ii.porcentaje, 0) ELSE 0 END) / 100), 2) AS importe_iva
FROM sta14 c
INNER JOIN sta20 d ON d.tcomp_in_s = c.tcomp_in_s AND d.ncomp_in_s = c.ncomp_in_s
LEFT JOIN gva10 l ON l.nro_de_lis = c.lista_rem
LEFT JOIN gva14 g ON g.cod_client = c.cod_pro_cl
LEFT JOIN gva38 o ON o.talonario = c.talonario AND o.t_comp = c.t_comp AND o.n_comp = c.n_comp
INNER JOIN sta11 a ON a.cod_articu = d.cod_articu
INNER JOIN medida ms ON ms.id_medida = a.id_medida_stock
INNER JOIN medida mv ON mv.id_medida = a.id_medida_ventas
LEFT JOIN gva41 iva ON iva.cod_alicuo = a.cod_iva
LEFT JOIN gva41 ii ON ii.cod_alicuo = a.cod_ii
WHERE c.talonario = ? AND c.t_comp = ? AND c.n_comp = ?
ORDER BY d.n_rengl_s

-- query: v_OVReciboEnc
SELECT c.fecha_emis AS fecha, c.t_comp AS tipo_comprobante, c.talonario AS talonario,
  c.n_comp AS numero_comprobante, c.importe AS total, c.cod_client AS codigo_cliente,
  CASE WHEN c.cod_client = '000000' THEN o.razon_soci ELSE g.razon_soci END AS nombre_cliente,
  CASE WHEN c.cod_client = '000000' THEN o.domicilio ELSE g.domicilio END AS domicilio,
  CASE WHEN c.cod_client = '000000' THEN o.localidad ELSE g.localidad END AS localidad,
  CASE WHEN c.cod_client = '000000' THEN o.n_cuit ELSE g.cuit END AS cuit,
  c.cod_vended AS codigo_vendedor, v.nombre_ven AS nombre_vendedor, c.leyenda_1 AS leyenda_1, c.leyenda_2 AS leyenda_2, c.leyenda_3 AS leyenda_3, c.leyenda_4 AS leyenda_4, c.leyenda_5 AS leyenda_5
FROM gva12 c
INNER JOIN gva23 v ON v.cod_vended = c.cod_vended
LEFT JOIN gva14 g ON g.cod_client = c.cod_client
LEFT JOIN gva38 o ON o.talonario = c.talonario AND o.t_comp = c.t_comp AND o.n_comp = c.n_comp
WHERE c.talonario = ? AND c.t_comp = ? AND c.n_comp = ?

-- query: v_OVReciboComp
SELECT t_comp AS tipo_comprobante, n_comp AS numero_comprobante,
  fecha_vto AS fecha_vencimiento, importe_vt AS importe_vencimiento,
  import_can AS importe_cancelado, t_comp_can AS tipo_comprobante_can,
  n_comp_can AS numero_comprobante_can
FROM gva07
WHERE t_comp_can = ? AND n_comp_can = ?
ORDER BY t_comp, n_comp

-- query: v_OVReciboFondos
SELECT f.cod_comp AS tipo_comprobante, f.n_comp AS numero_comprobante, f.fecha AS fecha,
  f.monto AS importe, f.leyenda AS leyenda, f.cod_cta AS codigo_cuenta, c.descripcio AS desc_cuenta,
  f.renglon AS renglon
FROM sba05 f
LEFT JOIN sba01 c ON c.cod_cta = f.cod_cta
WHERE f.cod_comp = ? AND f.n_comp = ? AND f.d_h = 'D'
ORDER BY f.renglon

-- query: v_OVReciboTarjetas
SELECT f.cod_comp AS tipo_comprobante, f.n_comp AS numero_comprobante,
  f.cod_cta AS codigo_cuenta, c.descripcio AS desc_cuenta, k.n_cupon AS cupon,
  k.cant_cuota AS cuotas, k.importe_to AS importe, k.n_autoriza AS codigo_autorizacion,
  f.renglon AS renglon
FROM sba05 f
INNER JOIN sba20 k ON k.t_comp_rec = f.cod_comp AND k.n_comp_rec = f.n_comp AND k.cod_cta = f.cod_cta
LEFT JOIN sba01 c ON c.cod_cta = f.cod_cta
WHERE f.cod_comp = ? AND f.n_comp = ? AND f.d_h = 'D'
ORDER BY f.renglon
)sql";

}  // namespace ov::rest
