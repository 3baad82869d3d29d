// Named queries of the club routes; each route family fills its own sections.
#include "service/rest/queries.h"

namespace ov::rest {

// Keeps every SQL statement for the club routes in one raw string literal, each statement
// introduced by a '-- query: name' marker and running until the next marker. The statements are
// SQL Server dialect (ISNULL, GETDATE, DATEDIFF, OFFSET/FETCH) and take positional '?' parameters,
// bound in the order they appear in the text. Some statements also carry printf-style '%s' and
// '%d' slots, which must be replaced by text before the statement can run, since neither is valid
// SQL. Several statements repeat the same join chain from gva14 to its lookup tables, so a column
// change usually has to be made in each copy.
const std::string_view queryClub = R"sql(
-- query: clientes
SELECT gva14.cod_client AS codigo_cliente, gva14.razon_soci AS nombre_cliente,
  gva14.domicilio AS domicilio, gva14.e_mail AS e_mail, gva14.localidad AS localidad,
  ISNULL(gva18.nombre_pro, '') AS desc_provincia, gva14.observacio AS notas,
  gva14.telefono_1 AS telefono_1, gva14.telefono_2 AS telefono_2,
  gva14.telefono_movil AS telefono_movil, gva14.tipo_doc AS tipo_documento, gva14.cuit AS cuit,
  gva14.observaciones AS observaciones, gva14.cod_zona AS codigo_zona,
  ISNULL(gva05.nombre_zon, '') AS desc_zona, ISNULL(gva18.cod_pais, '') AS codigo_pais,
  ISNULL(gva133.nom_pais, '') AS desc_pais,
  gva14.nro_lista AS numero_lista, ISNULL(gva10.nombre_lis, '') AS desc_lista,
  gva14.cond_vta AS codigo_condicion, ISNULL(gva01.desc_cond, '') AS desc_condicion,
  gva14.cupo_credi AS cupo_credito, gva14.saldo_cc AS saldo_cta_cte,
  gva_cliente_foto.foto AS foto, gva14.c_postal AS codigo_postal,
  gva14.cod_vended AS cod_vendedor, gva23.nombre_ven AS nombre_vendedor,
  gva14.fecha_inha AS fecha_inhabilitado,
  ad.FechaIngreso AS fecha_ingreso, ad.FechaNacido AS fecha_nacido, ad.Acta AS acta,
  ad.ActaVivienda AS acta_vivienda, ad.NroLote AS numero_lote, ad.Manzana AS manzana,
  MEstadoCivil.EstadoCivil AS estado_civil, MNacionalidad.Nacionalidad AS nacionalidad,
  MProfesion.Profesion AS profesion, MTipoSocio.TipoSocio AS tipo_socio,
  MUbicacion.Ubicacion AS ubicacion
FROM gva14
LEFT JOIN gva05 ON gva05.cod_zona = gva14.cod_zona
LEFT JOIN gva18 ON gva18.cod_provin = gva14.cod_provin
LEFT JOIN gva133 ON gva133.cod_pais = gva18.cod_pais
LEFT JOIN gva10 ON gva10.nro_de_lis = gva14.nro_lista
LEFT JOIN gva01 ON gva01.cond_vta = gva14.cond_vta
LEFT JOIN gva_cliente_foto ON gva_cliente_foto.id_gva14 = gva14.id_gva14
LEFT JOIN gva23 ON gva23.cod_vended = gva14.cod_vended
LEFT JOIN ClientesAD ad ON ad.Codigo = gva14.cod_client
LEFT JOIN MEstadoCivil ON MEstadoCivil.IdEstadoCivil = ad.EstadoCivil
LEFT JOIN MNacionalidad ON MNacionalidad.IdNacionalidad = ad.Nacionalidad
LEFT JOIN MProfesion ON MProfesion.IdProfesion = ad.Profesion
LEFT JOIN MTipoSocio ON MTipoSocio.IdTipoSocio = ad.TipoSocio
LEFT JOIN MUbicacion ON MUbicacion.IdUbicacion = ad.Ubicacion
WHERE IsNull(gva14.cod_client,'')  <> ''%s
order by %s offset %d rows fetch next %d rows only

-- query: cliente
SELECT gva14.cod_client AS codigo_cliente, gva14.razon_soci AS nombre_cliente,
  gva14.domicilio AS domicilio, gva14.e_mail AS e_mail, gva14.localidad AS localidad,
  ISNULL(gva18.nombre_pro, '') AS desc_provincia, gva14.observacio AS notas,
  gva14.telefono_1 AS telefono_1, gva14.telefono_2 AS telefono_2,
  gva14.telefono_movil AS telefono_movil, gva14.tipo_doc AS tipo_documento, gva14.cuit AS cuit,
  gva14.observaciones AS observaciones, gva14.cod_zona AS codigo_zona,
  ISNULL(gva05.nombre_zon, '') AS desc_zona, ISNULL(gva18.cod_pais, '') AS codigo_pais,
  ISNULL(gva133.nom_pais, '') AS desc_pais,
  gva14.nro_lista AS numero_lista, ISNULL(gva10.nombre_lis, '') AS desc_lista,
  gva14.cond_vta AS codigo_condicion, ISNULL(gva01.desc_cond, '') AS desc_condicion,
  gva14.cupo_credi AS cupo_credito, gva14.saldo_cc AS saldo_cta_cte,
  gva_cliente_foto.foto AS foto, gva14.c_postal AS codigo_postal,
  gva14.cod_vended AS cod_vendedor, gva23.nombre_ven AS nombre_vendedor,
  gva14.fecha_inha AS fecha_inhabilitado
FROM gva14
LEFT JOIN gva05 ON gva05.cod_zona = gva14.cod_zona
LEFT JOIN gva18 ON gva18.cod_provin = gva14.cod_provin
LEFT JOIN gva133 ON gva133.cod_pais = gva18.cod_pais
LEFT JOIN gva10 ON gva10.nro_de_lis = gva14.nro_lista
LEFT JOIN gva01 ON gva01.cond_vta = gva14.cond_vta
LEFT JOIN gva_cliente_foto ON gva_cliente_foto.id_gva14 = gva14.id_gva14
LEFT JOIN gva23 ON gva23.cod_vended = gva14.cod_vended
WHERE gva14.cod_client = ?

-- query: cliente_conceptos
SELECT cc.TipoCuota AS tipo_cuota, tc.Descripcion AS desc_tipo_cuota, tc.Importe AS importe
FROM ClientesConceptos cc
INNER JOIN MTipoCuota tc ON tc.IdTipoCuota = cc.TipoCuota
WHERE cc.Codigo = ?
ORDER BY cc.TipoCuota

-- query: cliente_periodos
SELECT DISTINCT periodo FROM CuotaSocio WHERE cod_client = ? ORDER BY periodo

-- query: cliente_periodos_pendientes
SELECT DISTINCT periodo FROM CuotaSocio WHERE cod_client = ? AND estado = 'PEN' ORDER BY periodo

-- query: cliente_periodos_vencidos
SELECT DISTINCT periodo FROM CuotaSocio
WHERE cod_client = ? AND estado = 'PEN' AND F_Vencimiento < CAST( GETDATE() AS Date )
ORDER BY periodo

-- query: cliente_cuotas_pendientes_vencidas
SELECT cs.periodo AS periodo, cs.cuota AS cuota, cs.TipoCuota AS tipo_cuota,
  MTipoCuota.Descripcion AS desc_tipo_cuota, cs.F_Emision AS fecha_emision,
  cs.F_Vencimiento AS fecha_vencimiento, cs.F_Pago AS fecha_pago, cs.Estado AS estado,
  cs.Importe AS importe, ISNULL(MTipoCuota.Mora, 0) AS mora,
  CASE WHEN cs.Estado = 'PEN' AND cs.F_Vencimiento < CAST( GETDATE() AS Date ) THEN
         CASE WHEN ClubParam.interes_porcentaje_mensual_fijo = 1
              THEN cs.Importe * (ISNULL(MTipoCuota.Mora, 0) / 100) * DATEDIFF(month, cs.F_Vencimiento, GETDATE())
              ELSE ISNULL(MTipoCuota.Mora, 0) END
       WHEN cs.Estado = 'PEN' THEN 0
       ELSE cs.Interes END AS interes
FROM CuotaSocio cs
INNER JOIN gva14 ON gva14.cod_client = cs.cod_client
INNER JOIN MTipoCuota ON cs.TipoCuota = MTipoCuota.IdTipoCuota
INNER JOIN ClubParam ON ClubParam.Id = 1
WHERE cs.cod_client = ? AND cs.Estado = 'PEN' AND cs.F_Vencimiento < CAST( GETDATE() AS Date )
ORDER BY cs.Periodo, cs.Cuota, cs.TipoCuota

-- query: cuotas
SELECT cs.cod_client AS codigo_cliente, cs.periodo AS periodo, cs.cuota AS cuota, cs.TipoCuota AS tipo_cuota,
  MTipoCuota.Descripcion AS desc_tipo_cuota, cs.F_Emision AS fecha_emision,
  cs.F_Vencimiento AS fecha_vencimiento, cs.F_Pago AS fecha_pago, cs.Estado AS estado,
  cs.Importe AS importe, ISNULL(MTipoCuota.Mora, 0) AS mora,
  CASE WHEN cs.Estado = 'PEN' AND cs.F_Vencimiento < CAST( GETDATE() AS Date ) THEN
         CASE WHEN ClubParam.interes_porcentaje_mensual_fijo = 1
              THEN cs.Importe * (ISNULL(MTipoCuota.Mora, 0) / 100) * DATEDIFF(month, cs.F_Vencimiento, GETDATE())
              ELSE ISNULL(MTipoCuota.Mora, 0) END
       WHEN cs.Estado = 'PEN' THEN 0
       ELSE cs.Interes END AS interes,
  ISNULL(cs.IdLiquidacion, 0) AS id_liquidacion, 'FAC' AS tipo_comprobante,
  ISNULL(lq.n_comp, '') AS numero_comprobante,
  CASE WHEN cs.F_Vencimiento < CAST( GETDATE() AS Date ) THEN 'S' ELSE 'N' END AS vencida
FROM CuotaSocio cs
INNER JOIN gva14 ON gva14.cod_client = cs.cod_client
INNER JOIN MTipoCuota ON cs.TipoCuota = MTipoCuota.IdTipoCuota
INNER JOIN ClubParam ON ClubParam.Id = 1
LEFT JOIN CuotaSocialLQ lq ON lq.IdLiquidacion = cs.IdLiquidacion
WHERE cs.cod_client = ?%s
ORDER BY cs.Periodo, cs.Cuota, cs.TipoCuota

-- query: cliente_adicional
SELECT gva14.cod_client AS codigo_cliente, gva14.razon_soci AS nombre_cliente,
  gva14.domicilio AS domicilio, gva14.e_mail AS e_mail, gva14.localidad AS localidad,
  ISNULL(gva18.nombre_pro, '') AS desc_provincia, gva14.observacio AS notas,
  gva14.telefono_1 AS telefono_1, gva14.telefono_2 AS telefono_2,
  gva14.telefono_movil AS telefono_movil, gva14.tipo_doc AS tipo_documento, gva14.cuit AS cuit,
  gva14.observaciones AS observaciones, gva14.cod_zona AS codigo_zona,
  ISNULL(gva05.nombre_zon, '') AS desc_zona, ISNULL(gva18.cod_pais, '') AS codigo_pais,
  ISNULL(gva133.nom_pais, '') AS desc_pais,
  gva14.cupo_credi AS cupo_credito, gva14.saldo_cc AS saldo_cta_cte,
  gva_cliente_foto.foto AS foto, gva14.c_postal AS codigo_postal,
  gva14.cod_vended AS cod_vendedor, gva23.nombre_ven AS nombre_vendedor,
  gva14.fecha_inha AS fecha_inhabilitado,
  gva14.fecha_modi AS fecha_modificado, gva14.cumpleanio AS cumpleanio,
  gva14.fecha_alta AS fecha_alta, ad.FechaBaja AS fecha_baja,
  ad.FechaReingreso AS fecha_reingreso, ad.FechaAcepta AS fecha_acepta,
  ad.FechaIngreso AS fecha_ingreso, ad.FechaNacido AS fecha_nacido, ad.Acta AS acta,
  ad.ActaVivienda AS acta_vivienda, ad.NroLote AS numero_lote, ad.Manzana AS manzana,
  ISNULL(ad.EstadoCivil, 0) AS id_estado_civil, ISNULL(ad.Nacionalidad, 0) AS id_nacionalidad,
  ISNULL(ad.Profesion, 0) AS id_profesion, ISNULL(ad.TipoSocio, 0) AS id_tipo_socio,
  ISNULL(ad.Ubicacion, 0) AS id_ubicacion,
  CAST(DATEDIFF(day, gva14.cumpleanio, GETDATE()) / 365.25 AS INT) AS edad,
  CAST(CASE WHEN ISNULL(ad.FechaBaja, '19000101 00:00:00') > '19000101 00:00:00' THEN
         CASE WHEN ISNULL(ad.FechaReingreso, '19000101 00:00:00') > ad.FechaBaja THEN
           (DATEDIFF(day, gva14.fecha_alta, GETDATE()) - ((SELECT ISNULL(SUM(DATEDIFF(day, t.fecha_desde, CASE WHEN t.fecha_hasta < GETDATE() THEN t.fecha_hasta ELSE GETDATE() END)), 0)
     FROM ClubClienteTramos t INNER JOIN ClubTipoTramo tt ON tt.tipo_tramo = t.tipo_tramo
     WHERE t.cod_client = gva14.cod_client AND tt.afecta_antiguedad = 'S'
       AND (GETDATE() BETWEEN t.fecha_desde AND t.fecha_hasta OR t.fecha_hasta < GETDATE()))
              + DATEDIFF(day, ad.FechaBaja, CASE WHEN ad.FechaReingreso < GETDATE() THEN ad.FechaReingreso ELSE GETDATE() END))) / 365.25
         ELSE 0 END
       ELSE (DATEDIFF(day, gva14.fecha_alta, GETDATE()) - (SELECT ISNULL(SUM(DATEDIFF(day, t.fecha_desde, CASE WHEN t.fecha_hasta < GETDATE() THEN t.fecha_hasta ELSE GETDATE() END)), 0)
     FROM ClubClienteTramos t INNER JOIN ClubTipoTramo tt ON tt.tipo_tramo = t.tipo_tramo
     WHERE t.cod_client = gva14.cod_client AND tt.afecta_antiguedad = 'S'
       AND (GETDATE() BETWEEN t.fecha_desde AND t.fecha_hasta OR t.fecha_hasta < GETDATE()))) / 365.25
  END AS INT) AS antiguedad
FROM gva14
LEFT JOIN gva05 ON gva05.cod_zona = gva14.cod_zona
LEFT JOIN gva18 ON gva18.cod_provin = gva14.cod_provin
LEFT JOIN gva133 ON gva133.cod_pais = gva18.cod_pais
LEFT JOIN gva10 ON gva10.nro_de_lis = gva14.nro_lista
LEFT JOIN gva01 ON gva01.cond_vta = gva14.cond_vta
LEFT JOIN gva_cliente_foto ON gva_cliente_foto.id_gva14 = gva14.id_gva14
LEFT JOIN gva23 ON gva23.cod_vended = gva14.cod_vended
LEFT JOIN ClientesAD ad ON ad.Codigo = gva14.cod_client
WHERE gva14.cod_client = ?

-- query: cliente_concepto
SELECT gva14.cod_client AS codigo_cliente, tc.IdTipoCuota AS id_tipo_cuota,
  tc.Descripcion AS descripcion, cc.Fecha AS fecha, tc.Importe AS importe
FROM gva14
INNER JOIN ClientesConceptos cc ON cc.Codigo = gva14.cod_client
INNER JOIN MTipoCuota tc ON tc.IdTipoCuota = cc.TipoCuota
WHERE gva14.cod_client = ?
ORDER BY tc.IdTipoCuota

-- query: cliente_tramo
SELECT t.cod_client AS cod_client, ClubTipoTramo.id AS id_tipo_tramo,
  t.tipo_tramo AS tipo_tramo, t.fecha_desde AS fecha_desde, t.fecha_hasta AS fecha_hasta,
  t.observacion AS observacion
FROM gva14
INNER JOIN ClubClienteTramos t ON t.cod_client = gva14.cod_client
INNER JOIN ClubTipoTramo ON ClubTipoTramo.tipo_tramo = t.tipo_tramo
WHERE gva14.cod_client = ?
ORDER BY t.tipo_tramo, t.fecha_desde

-- query: consulta_periodo
SELECT CuotaSocio.Periodo AS periodo, CuotaSocio.Cuota AS cuota,
  CuotaSocio.TipoCuota AS tipo_cuota, MTipoCuota.Descripcion AS desc_tipo_cuota,
  CuotaSocio.Estado AS estado, CuotaSocio.cod_client AS codigo_cliente,
  gva14.razon_soci AS nombre_cliente, gva14.e_mail AS e_mail,
  CuotaSocio.F_Vencimiento AS fecha_vencimiento, CuotaSocio.Importe AS total
FROM CuotaSocio
INNER JOIN gva14 ON gva14.cod_client = CuotaSocio.cod_client
INNER JOIN MTipoCuota ON MTipoCuota.IdTipoCuota = CuotaSocio.TipoCuota
WHERE CuotaSocio.Periodo = ?%s
ORDER BY CuotaSocio.cod_client, gva14.razon_soci, CuotaSocio.Periodo, CuotaSocio.Cuota, CuotaSocio.TipoCuota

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
  gva12.leyenda_1 AS leyenda_1, gva12.leyenda_2 AS leyenda_2, gva12.leyenda_3 AS leyenda_3,
  gva12.leyenda_4 AS leyenda_4, gva12.leyenda_5 AS leyenda_5,
  gva12.usuario_ingreso AS usuario_ingreso, gva12.CAICAE_VTO AS cae_vencimiento,
  gva12.CAICAE AS cae, gva12.estado AS estado
FROM gva12
INNER JOIN gva23 ON gva23.cod_vended = gva12.cod_vended
INNER JOIN gva01 ON gva01.cond_vta = gva12.cond_vta
LEFT JOIN gva10 ON gva10.nro_de_lis = gva12.nro_de_lis
LEFT JOIN gva24 ON gva24.cod_transp = gva12.cod_transp
LEFT JOIN gva14 ON gva14.cod_client = gva12.cod_client
LEFT JOIN gva38 ON gva38.t_comp = gva12.t_comp AND gva38.n_comp = gva12.n_comp AND gva38.talonario = gva12.talonario
WHERE gva12.estado <> 'ANU' AND gva12.tcomp_in_v IN ('FC', 'FR', 'CC', 'DC')
  AND gva12.t_comp = ? AND gva12.fecha_emis BETWEEN ? AND ?%s
ORDER BY gva12.talonario, gva12.fecha_emis

-- query: dashboard_cliente_tipo_socio
SELECT MTipoSocio.TipoSocio AS titulo, COUNT(*) AS total
FROM ClientesAD
INNER JOIN gva14 ON gva14.cod_client = ClientesAD.Codigo
INNER JOIN MTipoSocio ON MTipoSocio.IdTipoSocio = ClientesAD.TipoSocio
WHERE IsNull(gva14.fecha_inha,'19000101 00:00:00') <= '19000101 00:00:00'
GROUP BY MTipoSocio.TipoSocio
ORDER BY MTipoSocio.TipoSocio

-- query: dashboard_cliente_ubicacion
SELECT MUbicacion.Ubicacion AS titulo, COUNT(*) AS total
FROM ClientesAD
INNER JOIN gva14 ON gva14.cod_client = ClientesAD.Codigo
INNER JOIN MUbicacion ON MUbicacion.IdUbicacion = ClientesAD.Ubicacion
WHERE IsNull(gva14.fecha_inha,'19000101 00:00:00') <= '19000101 00:00:00'
GROUP BY MUbicacion.Ubicacion
ORDER BY MUbicacion.Ubicacion

-- query: dashboard_cliente_profesion
SELECT MProfesion.Profesion AS titulo, COUNT(*) AS total
FROM ClientesAD
INNER JOIN gva14 ON gva14.cod_client = ClientesAD.Codigo
INNER JOIN MProfesion ON MProfesion.IdProfesion = ClientesAD.Profesion
WHERE IsNull(gva14.fecha_inha,'19000101 00:00:00') <= '19000101 00:00:00'
GROUP BY MProfesion.Profesion

-- query: dashboard_cliente_tipo_cuota
SELECT MTipoCuota.Descripcion AS titulo, COUNT(*) AS total
FROM ClientesConceptos
INNER JOIN gva14 ON gva14.cod_client = ClientesConceptos.Codigo
INNER JOIN MTipoCuota ON MTipoCuota.IdTipoCuota = ClientesConceptos.TipoCuota
WHERE IsNull(gva14.fecha_inha,'19000101 00:00:00') <= '19000101 00:00:00' AND ClientesConceptos.Habilitado = 'S'
GROUP BY MTipoCuota.Descripcion

-- query: dashboard_deuda_periodo
SELECT CuotaSocio.Periodo AS periodo, CuotaSocio.Cuota AS cuota,
  SUM(CASE WHEN ISNULL(CuotaSocio.Estado, '') = 'PAG' THEN ISNULL(CuotaSocio.Importe, 0.0) ELSE 0.0 END) AS cobrado,
  SUM(CASE WHEN ISNULL(CuotaSocio.Estado, '') = 'PEN' THEN ISNULL(CuotaSocio.Importe, 0.0) ELSE 0.0 END) AS pendiente,
  SUM(ISNULL(CuotaSocio.Importe, 0.0)) AS total
FROM CuotaSocio
INNER JOIN gva14 ON gva14.cod_client = CuotaSocio.cod_client
WHERE IsNull(gva14.fecha_inha,'19000101 00:00:00') <= '19000101 00:00:00' AND CuotaSocio.Periodo = ?
GROUP BY CuotaSocio.Periodo, CuotaSocio.Cuota
ORDER BY CuotaSocio.Periodo, CuotaSocio.Cuota

-- query: dashboard_deuda_tipo_socio
SELECT MTipoSocio.TipoSocio AS titulo,
  SUM(CASE WHEN ISNULL(CuotaSocio.Estado, '') = 'PAG' THEN ISNULL(CuotaSocio.Importe, 0.0) ELSE 0.0 END) AS cobrado,
  SUM(CASE WHEN ISNULL(CuotaSocio.Estado, '') = 'PEN' THEN ISNULL(CuotaSocio.Importe, 0.0) ELSE 0.0 END) AS pendiente,
  SUM(ISNULL(CuotaSocio.Importe, 0.0)) AS total
FROM MTipoSocio
LEFT JOIN ClientesAD ON ClientesAD.TipoSocio = MTipoSocio.IdTipoSocio
LEFT JOIN gva14 ON gva14.cod_client = ClientesAD.Codigo
LEFT JOIN CuotaSocio ON CuotaSocio.cod_client = gva14.cod_client AND CuotaSocio.Periodo = ? AND CuotaSocio.Cuota = ?
WHERE gva14.cod_client IS NOT NULL AND IsNull(gva14.fecha_inha,'19000101 00:00:00') <= '19000101 00:00:00'
GROUP BY MTipoSocio.TipoSocio
ORDER BY MTipoSocio.TipoSocio

-- query: dashboard_deuda_tipo_cuota
SELECT MTipoCuota.Descripcion AS titulo,
  SUM(CASE WHEN ISNULL(CuotaSocio.Estado, '') = 'PAG' THEN ISNULL(CuotaSocio.Importe, 0.0) ELSE 0.0 END) AS cobrado,
  SUM(CASE WHEN ISNULL(CuotaSocio.Estado, '') = 'PEN' THEN ISNULL(CuotaSocio.Importe, 0.0) ELSE 0.0 END) AS pendiente,
  SUM(ISNULL(CuotaSocio.Importe, 0.0)) AS total
FROM MTipoCuota
LEFT JOIN CuotaSocio ON CuotaSocio.TipoCuota = MTipoCuota.IdTipoCuota AND CuotaSocio.Periodo = ? AND CuotaSocio.Cuota = ?
LEFT JOIN gva14 ON gva14.cod_client = CuotaSocio.cod_client
WHERE gva14.cod_client IS NOT NULL AND IsNull(gva14.fecha_inha,'19000101 00:00:00') <= '19000101 00:00:00'
GROUP BY MTipoCuota.Descripcion
ORDER BY MTipoCuota.Descripcion

-- query: dashboard_deuda_profesion
SELECT MProfesion.Profesion AS titulo,
  SUM(CASE WHEN ISNULL(CuotaSocio.Estado, '') = 'PAG' THEN ISNULL(CuotaSocio.Importe, 0.0) ELSE 0.0 END) AS cobrado,
  SUM(CASE WHEN ISNULL(CuotaSocio.Estado, '') = 'PEN' THEN ISNULL(CuotaSocio.Importe, 0.0) ELSE 0.0 END) AS pendiente,
  SUM(ISNULL(CuotaSocio.Importe, 0.0)) AS total
FROM MProfesion
LEFT JOIN ClientesAD ON ClientesAD.Profesion = MProfesion.IdProfesion
LEFT JOIN gva14 ON gva14.cod_client = ClientesAD.Codigo
LEFT JOIN CuotaSocio ON CuotaSocio.cod_client = gva14.cod_client AND CuotaSocio.Periodo = ? AND CuotaSocio.Cuota = ?
WHERE gva14.cod_client IS NOT NULL AND IsNull(gva14.fecha_inha,'19000101 00:00:00') <= '19000101 00:00:00'
GROUP BY MProfesion.Profesion
ORDER BY MProfesion.Profesion

-- query: liquidacion
SELECT lq.IdLiquidacion AS id_liquidacion, lq.fecha AS fecha,
  lq.cobrador AS codigo_vendedor, gva23.nombre_ven AS nombre_vendedor, lq.importe AS importe,
  lq.comision AS comision, 'FAC' AS tipo_comprobante, lq.n_comp AS numero_comprobante
FROM CuotaSocialLQ lq
INNER JOIN gva23 ON gva23.cod_vended = lq.cobrador
WHERE lq.IdLiquidacion > 0 AND ISNULL(lq.n_comp, '') <> ''
  AND lq.fecha BETWEEN ? AND ? AND lq.cobrador = ?
ORDER BY lq.cobrador, lq.fecha

-- query: liquidacion_id
SELECT cs.cod_client AS codigo_cliente, gva14.razon_soci AS nombre_cliente,
  cs.periodo AS periodo, cs.cuota AS cuota, cs.TipoCuota AS tipo_cuota,
  MTipoCuota.Descripcion AS desc_tipo_cuota, cs.F_Emision AS fecha_emision,
  cs.F_Vencimiento AS fecha_vencimiento, cs.F_Pago AS fecha_pago, cs.Estado AS estado,
  cs.Importe AS importe, ISNULL(MTipoCuota.Mora, 0) AS mora,
  CASE WHEN cs.Estado = 'PEN' AND cs.F_Vencimiento < CAST( GETDATE() AS Date ) THEN
         CASE WHEN ClubParam.interes_porcentaje_mensual_fijo = 1
              THEN cs.Importe * (ISNULL(MTipoCuota.Mora, 0) / 100) * DATEDIFF(month, cs.F_Vencimiento, GETDATE())
              ELSE ISNULL(MTipoCuota.Mora, 0) END
       WHEN cs.Estado = 'PEN' THEN 0
       ELSE cs.Interes END AS interes,
  CASE WHEN ISNULL(MTipoCuota.Comision, 0.0) > 0
       THEN CONCAT(CASE WHEN ClubParam.calculo_comision = 1 THEN '% ' ELSE '$ ' END, FORMAT(IsNull(MTipoCuota.Comision,0.0), 'N2'))
       ELSE FORMAT(IsNull(MTipoCuota.Comision,0.0), 'N2') END AS tipo_comision,
  cs.comision AS comision, 'FAC' AS tipo_comprobante, ISNULL(lq.n_comp, '') AS numero_comprobante
FROM CuotaSocio cs
INNER JOIN gva14 ON gva14.cod_client = cs.cod_client
INNER JOIN MTipoCuota ON cs.TipoCuota = MTipoCuota.IdTipoCuota
INNER JOIN ClubParam ON ClubParam.Id = 1
INNER JOIN CuotaSocialLQ lq ON lq.IdLiquidacion = cs.IdLiquidacion
WHERE cs.IdLiquidacion = ?
ORDER BY cs.cod_client, cs.periodo, cs.TipoCuota, cs.cuota

-- query: liquidacion_pendiente_vendedor_id
SELECT lq.Cobrador AS codigo_vendedor, gva23.nombre_ven AS nombre_vendedor,
  lq.IdLiquidacion AS id_liquidacion, lq.fecha AS fecha
FROM CuotaSocialLQ lq
LEFT JOIN gva23 ON gva23.cod_vended = lq.Cobrador
WHERE lq.Cobrador = ? AND ISNULL(lq.n_comp, '') = ''
ORDER BY lq.Cobrador
)sql";

}  // namespace ov::rest
