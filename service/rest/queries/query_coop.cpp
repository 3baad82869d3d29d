// Named queries of the coop routes; each route family fills its own sections.
#include "service/rest/queries.h"

namespace ov::rest {

// Keeps every SQL statement for the coop routes in one raw string literal, each statement
// introduced by a '-- query: name' marker and running until the next marker. The statements follow
// SQL Server syntax, bind positional '?' parameters in the order they appear in the text, and
// contain printf-style '%s' and '%d' slots that have to be replaced with text before execution.
// Many statements share the same pending-balance subquery over gva07 and the same daily-interest
// subquery over INTERES_POR_MORA, so a change to either rule has to be repeated in every copy.
const std::string_view queryCoop = R"sql(
-- query: iva_cobrado
SELECT cod_cliente = gva14.cod_client, nombre_cliente = gva14.razon_soci, condicion_iva = ci.cod_categoria_iva, fecha_cobro = c.f_comp_can, tipo_comprobante_cobro = c.t_comp_can, numero_comprobante_cobro = c.n_comp_can, tipo_comprobante_imputado = f.t_comp, numero_comprobante_imputado = f.n_comp, cod_articulo = l.cod_articu, desc_articulo = sta11.descripcio, neto = l.imp_neto_p, cod_alicuota = sta11.cod_iva, porcentaje_iva = IsNull(gva41.porcentaje, 0), importe_iva = ROUND(l.imp_neto_p * IsNull(gva41.porcentaje, 0) / 100, 2), total_cobrado = l.imp_neto_p + ROUND(l.imp_neto_p * IsNull(gva41.porcentaje, 0) / 100, 2)
FROM gva07 c
INNER JOIN gva12 f ON f.t_comp = c.t_comp AND f.n_comp = c.n_comp
INNER JOIN gva53 l ON l.t_comp = f.t_comp AND l.n_comp = f.n_comp
INNER JOIN sta11 ON sta11.cod_articu = l.cod_articu
INNER JOIN gva14 ON gva14.cod_client = f.cod_client
INNER JOIN categoria_iva ci ON ci.id_categoria_iva = gva14.id_categoria_iva
LEFT JOIN gva41 ON gva41.cod_alicuo = sta11.cod_iva
WHERE c.t_comp_can = 'REC' AND c.f_comp_can BETWEEN ? AND ?
UNION
SELECT cod_cliente = gva14.cod_client, nombre_cliente = gva14.razon_soci, condicion_iva = ci.cod_categoria_iva, fecha_cobro = f.fecha_emis, tipo_comprobante_cobro = f.t_comp, numero_comprobante_cobro = f.n_comp, tipo_comprobante_imputado = f.t_comp, numero_comprobante_imputado = f.n_comp, cod_articulo = l.cod_articu, desc_articulo = sta11.descripcio, neto = l.imp_neto_p, cod_alicuota = sta11.cod_iva, porcentaje_iva = IsNull(gva41.porcentaje, 0), importe_iva = ROUND(l.imp_neto_p * IsNull(gva41.porcentaje, 0) / 100, 2), total_cobrado = l.imp_neto_p + ROUND(l.imp_neto_p * IsNull(gva41.porcentaje, 0) / 100, 2)
FROM gva12 f
INNER JOIN gva53 l ON l.t_comp = f.t_comp AND l.n_comp = f.n_comp
INNER JOIN sta11 ON sta11.cod_articu = l.cod_articu
INNER JOIN gva14 ON gva14.cod_client = f.cod_client
INNER JOIN categoria_iva ci ON ci.id_categoria_iva = gva14.id_categoria_iva
LEFT JOIN gva41 ON gva41.cod_alicuo = sta11.cod_iva
WHERE f.t_comp = 'FAC' AND f.estado = '***' AND f.fecha_emis BETWEEN ? AND ?
order by 4, 5, 6 offset %d rows fetch next %d rows only

-- query: medidor_cuenta_corriente
SELECT gva14.cod_client, gva14.razon_soci, gva14.domicilio, gva14.cod_zona, gva05.nombre_zon, gva14.telefono_1, gva14.telefono_2, gva14.telefono_movil, gva12.t_comp, gva12.n_comp, gva12.fecha_emis, gva12.importe, v.estado_vto, v.fecha_vto, v.importe_vt, v.alternativa_1, v.importe_total_1, imputacion = IsNull((select sum(case when IsNull(g15.tipo_comp, 'C') = 'C' then c7.import_can else -c7.import_can end) from gva07 c7 left join gva15 g15 on g15.ident_comp = c7.t_comp_can where c7.t_comp = v.t_comp and c7.n_comp = v.n_comp and c7.fecha_vto = v.fecha_vto), 0)
FROM gva46 v
INNER JOIN gva12 ON gva12.t_comp = v.t_comp AND gva12.n_comp = v.n_comp
INNER JOIN gva14 ON gva14.cod_client = gva12.cod_client
INNER JOIN gva05 ON gva05.cod_zona = gva14.cod_zona
INNER JOIN OVCpMedidorZona mz ON mz.cod_zona = gva14.cod_zona
INNER JOIN OVCpMedidor m ON m.usuario = mz.usuario
WHERE m.usuario = ? AND v.estado_vto = 'PEN' AND gva12.estado <> 'ANU' AND m.opcion IN ('C', 'A')
  AND (m.clientes = 'S' OR gva14.cod_vended = m.cod_vendedor)
order by gva14.cod_client, gva12.t_comp, gva12.n_comp, v.fecha_vto offset %d rows fetch next %d rows only

-- query: medidor_parametros
SELECT p.consumo_minimo, p.consumo_maximo, interes_mora = (select IsNull(max(case when i.PERIODO_EXPRESION_TASA = 'M' then i.TASA_INTERES / 30 when i.PERIODO_EXPRESION_TASA = 'A' then i.TASA_INTERES / 365 else i.TASA_INTERES end), 0) / 100 from INTERES_POR_MORA i inner join OVCpParam pm on pm.cod_interes_mora_debito = i.COD_INTERES_POR_MORA where pm.ID = 1), m.*
FROM OVCpParam p
INNER JOIN OVCpMedidor m ON m.usuario = ?
WHERE p.ID = 1

-- query: medidor_conexiones
SELECT cx.cod_zona, gva05.nombre_zon, cx.orden_medicion, cx.cod_cliente, cx.domicilio, cx.cod_medidor, cx.longitud, cx.latitud, cx.cod_conexion, cx.localidad, cx.cod_postal, cx.doble_lectura, gva14.razon_soci, gva14.e_mail, gva14.telefono_1, gva14.telefono_2, gva14.observacio
FROM OVCpConexion cx
INNER JOIN gva05 ON gva05.cod_zona = cx.cod_zona
INNER JOIN gva14 ON gva14.cod_client = cx.cod_cliente
INNER JOIN OVCpMedidorZona mz ON mz.cod_zona = cx.cod_zona
INNER JOIN OVCpMedidor m ON m.usuario = mz.usuario
WHERE m.usuario = ? AND IsNull(gva14.fecha_inha,'19000101 00:00:00') <= '19000101 00:00:00' AND cx.opcion_factura = 'S' AND m.opcion IN ('M', 'A')
order by cx.cod_zona, cx.orden_medicion offset %d rows fetch next %d rows only

-- query: medidor_ultimas_mediciones_total
SELECT total = count(*)
FROM OVCpMedicion b
INNER JOIN OVCpConexion cx ON cx.cod_conexion = b.cod_conexion
INNER JOIN gva14 ON gva14.cod_client = cx.cod_cliente
INNER JOIN OVCpMedidorZona mz ON mz.cod_zona = cx.cod_zona
INNER JOIN OVCpMedidor m ON m.usuario = mz.usuario
WHERE m.usuario = ? AND b.estado = 1 AND b.periodo = (SELECT max(b2.periodo) FROM OVCpMedicion b2 WHERE b2.cod_conexion = b.cod_conexion AND b2.estado = 1 AND IsNull(b2.periodo, '') <> '')
  AND IsNull(gva14.fecha_inha,'19000101 00:00:00') <= '19000101 00:00:00' AND cx.opcion_factura = 'S' AND m.opcion IN ('M', 'A')

-- query: medidor_ultimas_mediciones
SELECT b.cod_conexion, fecha = IsNull(pd.fecha_hora_medicion, '19000101 00:00:00'), inicial_1 = IsNull(pd.inicial, b.final), final_1 = IsNull(pd.final, 0), observacion = IsNull(pd.observacion, ''), fecha_inicial = b.fecha_hora_medicion, inicial_2 = IsNull(pd.inicial_2, b.final_2), final_2 = IsNull(pd.final_2, 0), estado = CASE WHEN IsNull(pd.final, 0) > 0 THEN 1 ELSE 0 END, longitud = IsNull(pd.longitud, 0), latitud = IsNull(pd.latitud, 0), cod_vended = IsNull(pd.cod_vended, '')
FROM OVCpMedicion b
INNER JOIN OVCpConexion cx ON cx.cod_conexion = b.cod_conexion
INNER JOIN gva14 ON gva14.cod_client = cx.cod_cliente
INNER JOIN OVCpMedidorZona mz ON mz.cod_zona = cx.cod_zona
INNER JOIN OVCpMedidor m ON m.usuario = mz.usuario
LEFT JOIN OVCpMedicion pd ON pd.cod_conexion = b.cod_conexion AND pd.estado = 0 AND pd.inicial > 0 AND pd.inicial = b.final
WHERE m.usuario = ? AND b.estado = 1 AND b.periodo = (SELECT max(b2.periodo) FROM OVCpMedicion b2 WHERE b2.cod_conexion = b.cod_conexion AND b2.estado = 1 AND IsNull(b2.periodo, '') <> '')
  AND IsNull(gva14.fecha_inha,'19000101 00:00:00') <= '19000101 00:00:00' AND cx.opcion_factura = 'S' AND m.opcion IN ('M', 'A')
order by b.cod_conexion offset %d rows fetch next %d rows only

-- query: conexion
SELECT OVCpConexion.*, desc_zona = IsNull(gva05.nombre_zon, ''), desc_provincia = IsNull(gva18.nombre_pro, ''), codigo_pais = IsNull(gva18.cod_pais, ''), desc_pais = IsNull(gva133.nom_pais, ''), nombre_cliente = gva14.razon_soci, gva14.telefono_1, gva14.telefono_2, gva14.telefono_movil, tipo_documento = gva14.tipo_doc, gva14.cuit, gva14.e_mail
FROM OVCpConexion
INNER JOIN gva14 ON gva14.cod_client = OVCpConexion.cod_cliente
LEFT JOIN gva05 ON gva05.cod_zona = OVCpConexion.cod_zona
LEFT JOIN gva18 ON gva18.cod_provin = OVCpConexion.cod_provincia
LEFT JOIN gva133 ON gva133.cod_pais = gva18.cod_pais
WHERE IsNull(gva14.fecha_inha,'19000101 00:00:00') <= '19000101 00:00:00'%s
order by %s offset %d rows fetch next %d rows only

-- query: conexion_id
SELECT OVCpConexion.*, desc_zona = IsNull(gva05.nombre_zon, ''), desc_provincia = IsNull(gva18.nombre_pro, ''), codigo_pais = IsNull(gva18.cod_pais, ''), desc_pais = IsNull(gva133.nom_pais, ''), nombre_cliente = gva14.razon_soci, gva14.telefono_1, gva14.telefono_2, gva14.telefono_movil, tipo_documento = gva14.tipo_doc, gva14.cuit, gva14.e_mail
FROM OVCpConexion
INNER JOIN gva14 ON gva14.cod_client = OVCpConexion.cod_cliente
LEFT JOIN gva05 ON gva05.cod_zona = OVCpConexion.cod_zona
LEFT JOIN gva18 ON gva18.cod_provin = OVCpConexion.cod_provincia
LEFT JOIN gva133 ON gva133.cod_pais = gva18.cod_pais
WHERE IsNull(gva14.fecha_inha,'19000101 00:00:00') <= '19000101 00:00:00' AND OVCpConexion.cod_conexion = ?

-- query: conexion_id_adicional
SELECT cod_articulo = ad.cod_articu, desc_articulo = sta11.descripcio, importe = CASE WHEN IsNull(ad.importe, 0) = 0 THEN gva17.precio ELSE ad.importe END, nro_lista = ad.nro_de_lis, ad.vencimiento, ad.novedad, ad.descuento, ad.tipo_descuento, ad.vencimiento_descuento, ad.leyenda_1, ad.leyenda_2, ad.leyenda_3, ad.leyenda_4, ad.leyenda_5
FROM OVCpConexionAd ad
INNER JOIN sta11 ON sta11.cod_articu = ad.cod_articu
INNER JOIN gva17 ON gva17.cod_articu = ad.cod_articu AND gva17.nro_de_lis = ad.nro_de_lis
WHERE ad.cod_conexion = ?
ORDER BY ad.cod_articu

-- query: conexion_id_plantilla
SELECT d.titulo, d.tipo_dato, d.exigible, d.lista_datos, d.n_renglon, valor = IsNull((SELECT max(x.valor) FROM OVCpConexionPlantilla x WHERE x.cod_plantilla = d.cod_plantilla AND x.titulo = d.titulo AND x.cod_conexion = ?), '')
FROM OVCpPlantillaDet d
WHERE d.cod_plantilla = ?
ORDER BY d.n_renglon

-- query: conexion_adicional
SELECT ad.*, cx.domicilio, cx.localidad, cx.cod_zona, cx.cod_cliente, nombre_cliente = gva14.razon_soci, sta11.descripcio, desc_zona = IsNull(gva05.nombre_zon, ''), precio = CASE WHEN ad.importe > 0 THEN ad.importe ELSE IsNull(gva17.precio, 0) END
FROM OVCpConexionAd ad
INNER JOIN OVCpConexion cx ON cx.cod_conexion = ad.cod_conexion
INNER JOIN gva14 ON gva14.cod_client = cx.cod_cliente
INNER JOIN sta11 ON sta11.cod_articu = ad.cod_articu
LEFT JOIN gva17 ON gva17.cod_articu = ad.cod_articu AND gva17.nro_de_lis = ad.nro_de_lis
LEFT JOIN gva10 ON gva10.nro_de_lis = ad.nro_de_lis
LEFT JOIN gva05 ON gva05.cod_zona = cx.cod_zona
WHERE IsNull(ad.cod_articu, '') <> ''%s
order by ad.cod_conexion, ad.cod_articu offset %d rows fetch next %d rows only

-- query: reclamo
SELECT r.*, nombre_cliente = gva14.razon_soci, cx.*
FROM OVCpReclamo r
INNER JOIN OVCpConexion cx ON cx.cod_conexion = r.cod_conexion
LEFT JOIN gva14 ON gva14.cod_client = cx.cod_cliente
WHERE IsNull(r.estado, '') <> ''%s
ORDER BY r.numero_reclamo

-- query: reclamo_id
SELECT r.*, nombre_cliente = gva14.razon_soci, cx.*
FROM OVCpReclamo r
INNER JOIN OVCpConexion cx ON cx.cod_conexion = r.cod_conexion
LEFT JOIN gva14 ON gva14.cod_client = cx.cod_cliente
WHERE r.numero_reclamo = ?

-- query: medicion
SELECT id_medicion = me.IdMedicion, cod_cliente = cx.cod_cliente, cx.cod_medidor, cx.domicilio, cx.localidad, cx.cod_zona, desc_zona = gva05.nombre_zon, cx.orden_medicion, nombre_cliente = gva14.razon_soci, me.cod_conexion, me.periodo, me.fecha, me.fecha_inicial, me.inicial, me.final, me.total, me.valor, me.importe, me.estado, desc_estado = CASE WHEN me.estado = 0 THEN 'Leido' ELSE 'Facturado' END, me.observacion, me.fecha_hora_medicion, me.latitud, me.longitud, me.inicial_2, me.final_2, me.total_2, me.importe_2, me.foto, cod_vendedor = me.cod_vended, nombre_vendedor = IsNull(gva23.nombre_ven, ''), me.[timestamp], tipo_comprobante = IsNull(cc.t_comp, ''), numero_comprobante = IsNull(cc.n_comp, '')
FROM OVCpMedicion me
INNER JOIN OVCpConexion cx ON cx.cod_conexion = me.cod_conexion
INNER JOIN gva05 ON gva05.cod_zona = cx.cod_zona
INNER JOIN gva14 ON gva14.cod_client = cx.cod_cliente
LEFT JOIN gva23 ON gva23.cod_vended = me.cod_vended
LEFT JOIN OVCpConexionComp cc ON cc.IdMedicion = me.IdMedicion
WHERE me.IdMedicion > 0%s
order by cx.cod_cliente, me.cod_conexion, me.IdMedicion offset %d rows fetch next %d rows only

-- query: ultimo_aviso
SELECT cx.cod_conexion, cx.cod_zona, cx.cod_medidor, cx.orden_factura, cx.orden_medicion, cx.domicilio, cod_cliente = gva14.cod_client, nombre_cliente = gva14.razon_soci, cod_zona_factura = gva14.cod_zona, domicilio_cliente = gva14.domicilio, gva14.telefono_1, gva14.telefono_2, ultima_fecha = (select max(f.fecha_emis) from gva12 f inner join gva53 l on l.t_comp = f.t_comp and l.n_comp = f.n_comp inner join OVCpParam pa on pa.ID = 1 and l.cod_articu = pa.cod_articu_aviso where f.cod_client = gva14.cod_client and f.estado <> 'ANU'), ultima_fecha_aviso = (select max(f.fecha_emis) from gva12 f inner join gva53 l on l.t_comp = f.t_comp and l.n_comp = f.n_comp inner join OVCpParam pa on pa.ID = 1 and l.cod_articu = pa.cod_articu_ultimo_aviso where f.cod_client = gva14.cod_client and f.estado <> 'ANU'), ultima_fecha_pago = (select max(c7.f_comp_can) from gva07 c7 inner join gva12 f on f.t_comp = c7.t_comp and f.n_comp = c7.n_comp where f.cod_client = gva14.cod_client), cantidad = count(*), total = sum(case when v.fecha_vto >= CAST(GETDATE() AS Date) then v.importe_vt when v.alternativa_1 >= CAST(GETDATE() AS Date) then v.importe_total_1 when IsNull(v.importe_total_1, 0) = 0 then v.importe_vt + DATEDIFF(day, v.fecha_vto, GETDATE()) * (select IsNull(max(case when i.PERIODO_EXPRESION_TASA = 'M' then i.TASA_INTERES / 30 when i.PERIODO_EXPRESION_TASA = 'A' then i.TASA_INTERES / 365 else i.TASA_INTERES end), 0) / 100 from INTERES_POR_MORA i inner join OVCpParam pm on pm.cod_interes_mora_debito = i.COD_INTERES_POR_MORA where pm.ID = 1) * v.importe_vt else v.importe_total_1 + DATEDIFF(day, v.alternativa_1, GETDATE()) * (select IsNull(max(case when i.PERIODO_EXPRESION_TASA = 'M' then i.TASA_INTERES / 30 when i.PERIODO_EXPRESION_TASA = 'A' then i.TASA_INTERES / 365 else i.TASA_INTERES end), 0) / 100 from INTERES_POR_MORA i inner join OVCpParam pm on pm.cod_interes_mora_debito = i.COD_INTERES_POR_MORA where pm.ID = 1) * v.importe_vt end - IsNull((select sum(case when IsNull(g15.tipo_comp, 'C') = 'C' then c7.import_can else -c7.import_can end) from gva07 c7 left join gva15 g15 on g15.ident_comp = c7.t_comp_can where c7.t_comp = v.t_comp and c7.n_comp = v.n_comp and c7.fecha_vto = v.fecha_vto), 0))
FROM OVCpConexion cx
INNER JOIN gva14 ON gva14.cod_client = cx.cod_cliente
INNER JOIN OVCpConexionComp cc ON cc.cod_conexion = cx.cod_conexion
INNER JOIN gva12 ON gva12.t_comp = cc.t_comp AND gva12.n_comp = cc.n_comp AND gva12.estado <> 'ANU'
INNER JOIN gva46 v ON v.t_comp = gva12.t_comp AND v.n_comp = gva12.n_comp AND v.estado_vto = 'PEN'
WHERE 1 = 1%s
GROUP BY cx.cod_conexion, cx.cod_zona, cx.cod_medidor, cx.orden_factura, cx.orden_medicion, cx.domicilio, gva14.cod_client, gva14.razon_soci, gva14.cod_zona, gva14.domicilio, gva14.telefono_1, gva14.telefono_2
HAVING count(*) >= (SELECT IsNull(max(pc.cantidad_comprobante_aviso), 0) FROM OVCpParam pc WHERE pc.ID = 1)
ORDER BY %s

-- query: ultimo_aviso_resumen
SELECT cx.*, cod_zona_factura = gva14.cod_zona, nombre_cliente = gva14.razon_soci, domicilio_cliente = gva14.domicilio, gva14.telefono_1, gva14.telefono_2, desc_zona = IsNull(z1.nombre_zon, ''), desc_zona_factura = IsNull(z2.nombre_zon, '')
FROM OVCpConexion cx
INNER JOIN OVCpConexionAd ad ON ad.cod_conexion = cx.cod_conexion
INNER JOIN OVCpParam pa ON pa.ID = 1 AND ad.cod_articu = pa.cod_articu_ultimo_aviso
INNER JOIN gva14 ON gva14.cod_client = cx.cod_cliente
LEFT JOIN gva05 z1 ON z1.cod_zona = cx.cod_zona
LEFT JOIN gva05 z2 ON z2.cod_zona = gva14.cod_zona
WHERE gva14.cod_zona = ? AND cx.cod_zona = ?
ORDER BY %s

-- query: ultimo_aviso_resumen_periodo
SELECT DISTINCT cx.*, cod_zona_factura = gva14.cod_zona, nombre_cliente = gva14.razon_soci, domicilio_cliente = gva14.domicilio, gva14.telefono_1, gva14.telefono_2, desc_zona = IsNull(z1.nombre_zon, ''), desc_zona_factura = IsNull(z2.nombre_zon, '')
FROM OVCpConexion cx
INNER JOIN OVCpConexionComp cc ON cc.cod_conexion = cx.cod_conexion
INNER JOIN gva14 ON gva14.cod_client = cx.cod_cliente
LEFT JOIN gva05 z1 ON z1.cod_zona = cx.cod_zona
LEFT JOIN gva05 z2 ON z2.cod_zona = gva14.cod_zona
WHERE gva14.cod_zona = ? AND cc.periodo = ?
  AND EXISTS (SELECT 1 FROM gva53 l INNER JOIN OVCpParam pa ON pa.ID = 1 AND l.cod_articu = pa.cod_articu_ultimo_aviso WHERE l.t_comp = cc.t_comp AND l.n_comp = cc.n_comp)
ORDER BY %s

-- query: notificacion_corte
SELECT cod_zona_factura = gva14.cod_zona, cx.cod_zona, cx.cod_medidor, cx.orden_factura, cx.orden_medicion, cx.cod_conexion, cod_cliente = gva14.cod_client, nombre_cliente = gva14.razon_soci, cx.domicilio, domicilio_cliente = gva14.domicilio, gva14.telefono_1, gva14.telefono_2, ultima_fecha = (select max(f.fecha_emis) from gva12 f inner join gva53 l on l.t_comp = f.t_comp and l.n_comp = f.n_comp inner join OVCpParam pa on pa.ID = 1 and l.cod_articu = pa.cod_articu_aviso where f.cod_client = gva14.cod_client and f.estado <> 'ANU'), ultima_fecha_pago = (select max(c7.f_comp_can) from gva07 c7 inner join gva12 f on f.t_comp = c7.t_comp and f.n_comp = c7.n_comp where f.cod_client = gva14.cod_client), cantidad = count(*), total_1 = sum(v.importe_vt - IsNull((select sum(case when IsNull(g15.tipo_comp, 'C') = 'C' then c7.import_can else -c7.import_can end) from gva07 c7 left join gva15 g15 on g15.ident_comp = c7.t_comp_can where c7.t_comp = v.t_comp and c7.n_comp = v.n_comp and c7.fecha_vto = v.fecha_vto), 0)), total = sum(case when v.fecha_vto >= CAST(GETDATE() AS Date) then v.importe_vt when v.alternativa_1 >= CAST(GETDATE() AS Date) then v.importe_total_1 when IsNull(v.importe_total_1, 0) = 0 then v.importe_vt + DATEDIFF(day, v.fecha_vto, GETDATE()) * (select IsNull(max(case when i.PERIODO_EXPRESION_TASA = 'M' then i.TASA_INTERES / 30 when i.PERIODO_EXPRESION_TASA = 'A' then i.TASA_INTERES / 365 else i.TASA_INTERES end), 0) / 100 from INTERES_POR_MORA i inner join OVCpParam pm on pm.cod_interes_mora_debito = i.COD_INTERES_POR_MORA where pm.ID = 1) * v.importe_vt else v.importe_total_1 + DATEDIFF(day, v.alternativa_1, GETDATE()) * (select IsNull(max(case when i.PERIODO_EXPRESION_TASA = 'M' then i.TASA_INTERES / 30 when i.PERIODO_EXPRESION_TASA = 'A' then i.TASA_INTERES / 365 else i.TASA_INTERES end), 0) / 100 from INTERES_POR_MORA i inner join OVCpParam pm on pm.cod_interes_mora_debito = i.COD_INTERES_POR_MORA where pm.ID = 1) * v.importe_vt end - IsNull((select sum(case when IsNull(g15.tipo_comp, 'C') = 'C' then c7.import_can else -c7.import_can end) from gva07 c7 left join gva15 g15 on g15.ident_comp = c7.t_comp_can where c7.t_comp = v.t_comp and c7.n_comp = v.n_comp and c7.fecha_vto = v.fecha_vto), 0))
FROM OVCpConexion cx
INNER JOIN gva14 ON gva14.cod_client = cx.cod_cliente
INNER JOIN OVCpConexionComp cc ON cc.cod_conexion = cx.cod_conexion
INNER JOIN gva12 ON gva12.t_comp = cc.t_comp AND gva12.n_comp = cc.n_comp AND gva12.estado <> 'ANU'
INNER JOIN gva46 v ON v.t_comp = gva12.t_comp AND v.n_comp = gva12.n_comp AND v.estado_vto = 'PEN'
WHERE cx.opcion_factura = 'S'%s
GROUP BY cx.cod_conexion, cx.cod_zona, cx.cod_medidor, cx.orden_factura, cx.orden_medicion, cx.domicilio, gva14.cod_client, gva14.razon_soci, gva14.cod_zona, gva14.domicilio, gva14.telefono_1, gva14.telefono_2
HAVING %s
ORDER BY %s

-- query: notificacion_corte_resumen
SELECT cx.*, cod_zona_factura = gva14.cod_zona, nombre_cliente = gva14.razon_soci, domicilio_cliente = gva14.domicilio, gva14.telefono_1, gva14.telefono_2, desc_zona = IsNull(z1.nombre_zon, ''), desc_zona_factura = IsNull(z2.nombre_zon, '')
FROM OVCpConexion cx
INNER JOIN OVCpConexionAd ad ON ad.cod_conexion = cx.cod_conexion
INNER JOIN OVCpParam pa ON pa.ID = 1 AND ad.cod_articu = pa.cod_articu_aviso
INNER JOIN gva14 ON gva14.cod_client = cx.cod_cliente
LEFT JOIN gva05 z1 ON z1.cod_zona = cx.cod_zona
LEFT JOIN gva05 z2 ON z2.cod_zona = gva14.cod_zona
WHERE gva14.cod_zona = ? AND cx.cod_zona = ?
ORDER BY %s

-- query: notificacion_corte_resumen_periodo
SELECT cx.*, cod_zona_factura = gva14.cod_zona, nombre_cliente = gva14.razon_soci, domicilio_cliente = gva14.domicilio, gva14.telefono_1, gva14.telefono_2, desc_zona = IsNull(z1.nombre_zon, ''), desc_zona_factura = IsNull(z2.nombre_zon, '')
FROM OVCpConexion cx
INNER JOIN gva14 ON gva14.cod_client = cx.cod_cliente
LEFT JOIN gva05 z1 ON z1.cod_zona = cx.cod_zona
LEFT JOIN gva05 z2 ON z2.cod_zona = gva14.cod_zona
INNER JOIN gva12 f ON f.cod_client = gva14.cod_client
INNER JOIN gva53 l ON l.t_comp = f.t_comp AND l.n_comp = f.n_comp
INNER JOIN OVCpParam pa ON pa.ID = 1 AND l.cod_articu = pa.cod_articu_aviso
INNER JOIN OVCpConexionComp cc ON cc.t_comp = f.t_comp AND cc.n_comp = f.n_comp
WHERE gva14.cod_zona = ? AND cx.cod_zona = ? AND cc.periodo = ?
ORDER BY %s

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
SELECT cod_conexion = IsNull(cx.cod_conexion, ''), cod_cliente = gva12.cod_client, fecha_emision = gva12.fecha_emis, fecha_vencimiento = v.fecha_vto, tipo_comprobante = gva12.t_comp, numero_comprobante = gva12.n_comp, importe_vencimiento = v.importe_vt, imputacion = IsNull((select sum(case when IsNull(g15.tipo_comp, 'C') = 'C' then c7.import_can else -c7.import_can end) from gva07 c7 left join gva15 g15 on g15.ident_comp = c7.t_comp_can where c7.t_comp = v.t_comp and c7.n_comp = v.n_comp and c7.fecha_vto = v.fecha_vto), 0), periodo = IsNull(cc.periodo, ''), v.alternativa_1, v.importe_total_1, vencimiento_pan = CASE WHEN v.importe_total_1 > 0 AND v.fecha_vto < CAST(GETDATE() AS Date) THEN v.alternativa_1 ELSE v.fecha_vto END, dif_vtos = CASE WHEN v.importe_total_1 > 0 AND v.fecha_vto < CAST(GETDATE() AS Date) THEN v.importe_total_1 - v.importe_vt ELSE 0 END, interes_mora = IsNull(CASE WHEN i.PERIODO_EXPRESION_TASA = 'M' THEN i.TASA_INTERES / 30 WHEN i.PERIODO_EXPRESION_TASA = 'A' THEN i.TASA_INTERES / 365 ELSE i.TASA_INTERES END / 100, 0), interes_tasa = IsNull(i.TASA_INTERES, 0), interes_periodo = IsNull(i.PERIODO_EXPRESION_TASA, ''), dias_mora = DATEDIFF(day, CASE WHEN v.importe_total_1 > 0 AND v.fecha_vto < CAST(GETDATE() AS Date) THEN v.alternativa_1 ELSE v.fecha_vto END, GETDATE()), interes = ROUND(CASE WHEN IsNull(CASE WHEN i.PERIODO_EXPRESION_TASA = 'M' THEN i.TASA_INTERES / 30 WHEN i.PERIODO_EXPRESION_TASA = 'A' THEN i.TASA_INTERES / 365 ELSE i.TASA_INTERES END / 100, 0) > 0 AND CASE WHEN v.importe_total_1 > 0 AND v.fecha_vto < CAST(GETDATE() AS Date) THEN v.alternativa_1 ELSE v.fecha_vto END < CAST(GETDATE() AS Date) THEN DATEDIFF(day, CASE WHEN v.importe_total_1 > 0 AND v.fecha_vto < CAST(GETDATE() AS Date) THEN v.alternativa_1 ELSE v.fecha_vto END, GETDATE()) * IsNull(CASE WHEN i.PERIODO_EXPRESION_TASA = 'M' THEN i.TASA_INTERES / 30 WHEN i.PERIODO_EXPRESION_TASA = 'A' THEN i.TASA_INTERES / 365 ELSE i.TASA_INTERES END / 100, 0) * v.importe_vt ELSE 0 END, 2) + CASE WHEN v.importe_total_1 > 0 AND v.fecha_vto < CAST(GETDATE() AS Date) THEN v.importe_total_1 - v.importe_vt ELSE 0 END
FROM gva46 v
INNER JOIN gva12 ON gva12.t_comp = v.t_comp AND gva12.n_comp = v.n_comp
LEFT JOIN OVCpConexionComp cc ON cc.t_comp = gva12.t_comp AND cc.n_comp = gva12.n_comp
LEFT JOIN OVCpConexion cx ON cx.cod_conexion = cc.cod_conexion AND cx.cod_cliente = gva12.cod_client
LEFT JOIN OVCpParam p ON p.ID = 1
LEFT JOIN INTERES_POR_MORA i ON i.COD_INTERES_POR_MORA = p.cod_interes_mora_debito
WHERE gva12.t_comp = 'FAC' AND v.estado_vto = 'PEN' AND v.importe_vt > 0 AND gva12.cod_client = ?
ORDER BY gva12.fecha_emis, gva12.t_comp, gva12.n_comp, v.fecha_vto

-- query: ultima_medicion_id
SELECT me.IdMedicion, me.cod_conexion, fecha_inicial = me.fecha_hora_medicion, inicial_1 = me.final, inicial_2 = me.final_2
FROM OVCpMedicion me
INNER JOIN OVCpConexion cx ON cx.cod_conexion = me.cod_conexion
WHERE me.cod_conexion = ? AND cx.opcion_factura = 'S' AND me.estado = 1
  AND me.periodo = (SELECT max(m2.periodo) FROM OVCpMedicion m2 WHERE m2.cod_conexion = me.cod_conexion AND m2.estado = 1 AND IsNull(m2.periodo, '') <> '')

-- query: cliente
SELECT codigo_cliente = gva14.cod_client, nombre_cliente = gva14.razon_soci, gva14.domicilio, gva14.e_mail, gva14.localidad, desc_provincia = IsNull(gva18.nombre_pro, ''), notas = gva14.observacio, gva14.telefono_1, gva14.telefono_2, gva14.telefono_movil, tipo_documento = gva14.tipo_doc, gva14.cuit, gva14.observaciones, codigo_zona = gva14.cod_zona, desc_zona = IsNull(gva05.nombre_zon, ''), codigo_pais = IsNull(gva18.cod_pais, ''), desc_pais = IsNull(gva133.nom_pais, ''), numero_lista = gva14.nro_lista, desc_lista = IsNull(gva10.nombre_lis, ''), codigo_condicion = gva14.cond_vta, desc_condicion = IsNull(gva01.desc_cond, ''), cupo_credito = gva14.cupo_credi, saldo_cta_cte = gva14.saldo_cc, foto = ft.foto, codigo_postal = gva14.c_postal, codigo_vendedor = gva14.cod_vended, nombre_vendedor = IsNull(gva23.nombre_ven, ''), fecha_inhabilitado = gva14.fecha_inha, gva14.porc_desc
FROM gva14
LEFT JOIN gva18 ON gva18.cod_provin = gva14.cod_provin
LEFT JOIN gva133 ON gva133.cod_pais = gva18.cod_pais
LEFT JOIN gva05 ON gva05.cod_zona = gva14.cod_zona
LEFT JOIN gva10 ON gva10.nro_de_lis = gva14.nro_lista
LEFT JOIN gva01 ON gva01.cond_vta = gva14.cond_vta
LEFT JOIN GVA_CLIENTE_FOTO ft ON ft.id_gva14 = gva14.id_gva14
LEFT JOIN gva23 ON gva23.cod_vended = gva14.cod_vended
WHERE IsNull(gva14.cod_client, '') <> ''%s
order by %s offset %d rows fetch next %d rows only

-- query: medidor_ultimas_mediciones_old
SELECT b.cod_conexion, fecha = IsNull(pd.fecha_hora_medicion, '19000101 00:00:00'), inicial_1 = IsNull(pd.inicial, b.final), final_1 = IsNull(pd.final, 0), observacion = IsNull(pd.observacion, ''), fecha_inicial = b.fecha_hora_medicion, inicial_2 = IsNull(pd.inicial_2, b.final_2), final_2 = IsNull(pd.final_2, 0), estado = CASE WHEN IsNull(pd.final, 0) > 0 THEN 1 ELSE 0 END, longitud = IsNull(pd.longitud, 0), latitud = IsNull(pd.latitud, 0), cod_vended = IsNull(pd.cod_vended, '')
FROM OVCpMedicion b
INNER JOIN OVCpConexion cx ON cx.cod_conexion = b.cod_conexion
INNER JOIN gva14 ON gva14.cod_client = cx.cod_cliente
INNER JOIN OVCpMedidorZona mz ON mz.cod_zona = cx.cod_zona
INNER JOIN OVCpMedidor m ON m.usuario = mz.usuario
LEFT JOIN OVCpMedicion pd ON pd.cod_conexion = b.cod_conexion AND pd.estado = 0 AND pd.inicial > 0 AND pd.inicial = b.final
WHERE m.usuario = ? AND b.estado = 1 AND b.periodo = (SELECT max(b2.periodo) FROM OVCpMedicion b2 WHERE b2.cod_conexion = b.cod_conexion AND b2.estado = 1 AND IsNull(b2.periodo, '') <> '')
  AND IsNull(gva14.fecha_inha,'19000101 00:00:00') <= '19000101 00:00:00' AND cx.opcion_factura = 'S' AND m.opcion IN ('M', 'A')
order by b.cod_conexion offset %d rows fetch next %d rows only


-- query: medicion_id
SELECT id_medicion = me.IdMedicion, cod_cliente = cx.cod_cliente, cx.cod_medidor, cx.domicilio, cx.localidad, cx.cod_zona, desc_zona = gva05.nombre_zon, cx.orden_medicion, nombre_cliente = gva14.razon_soci, me.cod_conexion, me.periodo, me.fecha, me.fecha_inicial, me.inicial, me.final, me.total, me.valor, me.importe, me.estado, desc_estado = CASE WHEN me.estado = 0 THEN 'Leido' ELSE 'Facturado' END, me.observacion, me.fecha_hora_medicion, me.latitud, me.longitud, me.inicial_2, me.final_2, me.total_2, me.importe_2, me.foto, cod_vendedor = me.cod_vended, nombre_vendedor = IsNull(gva23.nombre_ven, ''), me.[timestamp], tipo_comprobante = IsNull(cc.t_comp, ''), numero_comprobante = IsNull(cc.n_comp, '')
FROM OVCpMedicion me
INNER JOIN OVCpConexion cx ON cx.cod_conexion = me.cod_conexion
INNER JOIN gva05 ON gva05.cod_zona = cx.cod_zona
INNER JOIN gva14 ON gva14.cod_client = cx.cod_cliente
LEFT JOIN gva23 ON gva23.cod_vended = me.cod_vended
LEFT JOIN OVCpConexionComp cc ON cc.IdMedicion = me.IdMedicion
WHERE me.IdMedicion = ?


-- query: consulta_comprobantes
SELECT fecha = gva12.fecha_emis, tipo_comprobante = gva12.t_comp, gva12.talonario, numero_comprobante = gva12.n_comp, total = gva12.importe, codigo_cliente = gva12.cod_client, nombre_cliente = CASE WHEN gva12.cod_client = '000000' THEN gva38.razon_soci ELSE gva14.razon_soci END, domicilio = CASE WHEN gva12.cod_client = '000000' THEN gva38.domicilio ELSE gva14.domicilio END, localidad = CASE WHEN gva12.cod_client = '000000' THEN gva38.localidad ELSE gva14.localidad END, tipo_documento = CASE WHEN gva12.cod_client = '000000' THEN gva38.tipo_doc ELSE gva14.tipo_doc END, cuit = CASE WHEN gva12.cod_client = '000000' THEN gva38.n_cuit ELSE gva14.cuit END, e_mail = CASE WHEN gva12.cod_client = '000000' THEN gva38.e_mail ELSE gva14.e_mail END, codigo_transporte = gva12.cod_transp, desc_transporte = IsNull(gva24.nombre_tra, ''), codigo_vendedor = gva12.cod_vended, nombre_vendedor = IsNull(gva23.nombre_ven, ''), codigo_condicion = gva12.cond_vta, desc_condicion = IsNull(gva01.desc_cond, ''), numero_lista = gva12.nro_de_lis, desc_lista = IsNull(gva10.nombre_lis, ''), incluye_iva = gva10.incluy_iva, incluye_ii = gva10.incluy_imp, gva12.leyenda_1, gva12.leyenda_2, gva12.leyenda_3, gva12.leyenda_4, gva12.leyenda_5, gva12.usuario_ingreso, cae_vencimiento = gva12.caicae_vto, cae = gva12.caicae, gva12.estado
FROM gva12
LEFT JOIN gva14 ON gva14.cod_client = gva12.cod_client
LEFT JOIN gva38 ON gva38.t_comp = gva12.t_comp AND gva38.n_comp = gva12.n_comp AND gva38.talonario = gva12.talonario
LEFT JOIN gva24 ON gva24.cod_transp = gva12.cod_transp
LEFT JOIN gva23 ON gva23.cod_vended = gva12.cod_vended
LEFT JOIN gva01 ON gva01.cond_vta = gva12.cond_vta
LEFT JOIN gva10 ON gva10.nro_de_lis = gva12.nro_de_lis
WHERE gva12.estado <> 'ANU' AND gva12.tcomp_in_v IN ('FC', 'FR', 'CC', 'DC', 'RC')
  AND gva12.t_comp = ? AND gva12.fecha_emis BETWEEN ? AND ?%s
order by gva12.talonario, gva12.fecha_emis, gva12.n_comp offset %d rows fetch next %d rows only
)sql";

}  // namespace ov::rest
