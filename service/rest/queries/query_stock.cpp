// Named queries of the stock routes; each route family fills its own sections.
#include "service/rest/queries.h"

namespace ov::rest {

// The detail sections of /articulos say "where" in lower case: the detail builder looks for it
// to join the key condition with "and".
const std::string_view queryStock = R"sql(
-- query: articulo
SELECT sta11.cod_articu AS codigo_articulo, sta11.descripcio AS desc_articulo,
  ISNULL(sta11.desc_adic, '') AS adicional, ISNULL(sta11.sinonimo, '') AS sinonimo,
  ISNULL(sta11.cod_barra, '') AS codigo_barra, ISNULL(sta11.usa_esc, '') AS usa_escala,
  ISNULL(ms.cod_medida, '') AS unidad_medida_stock, ISNULL(mv.cod_medida, '') AS unidad_medida_ventas,
  ISNULL(sta11.equivale_v, 0) AS equivalencia, ISNULL(iva.porcentaje, 0) AS porcentaje_iva,
  ISNULL(ii.porcentaje, 0) AS porcentaje_ii, ISNULL(siva.porcentaje, 0) AS porcentaje_siva,
  ISNULL(siva.importe, 0) AS importe_siva, gva10.nro_de_lis AS numero_lista,
  gva10.nombre_lis AS desc_lista, gva10.incluy_iva AS incluye_iva, gva10.incluy_imp AS incluye_ii,
  gva10.decimales AS decimales, ISNULL(gva17.precio, 0) AS precio, sta_articulo_foto.foto AS foto,
  sta11.lleva_doble_unidad_medida AS dum, ISNULL(ms2.cod_medida, '') AS unidad_medida_stock_2,
  CASE WHEN ms2.id_medida IS NULL THEN 0 ELSE ISNULL(sta11.equivalencia_stock_2, 0) END
    AS equivalencia_stock_2,
  sta11.stock AS descarga_stock, sta11.descarga_negativo_ventas AS descarga_negativo_ventas,
  sta11.descarga_negativo_stock AS descarga_negativo_stock, sta11.perfil AS perfil
FROM sta11
LEFT JOIN medida ms ON ms.id_medida = sta11.id_medida_stock
LEFT JOIN medida mv ON mv.id_medida = sta11.id_medida_ventas
LEFT JOIN gva41 iva ON iva.cod_alicuo = sta11.cod_iva
LEFT JOIN gva41 ii ON ii.cod_alicuo = sta11.cod_ii
LEFT JOIN gva41 siva ON siva.cod_alicuo = sta11.cod_s_iva
LEFT JOIN gva10 ON gva10.nro_de_lis = ?
LEFT JOIN gva17 ON gva17.nro_de_lis = gva10.nro_de_lis AND gva17.cod_articu = sta11.cod_articu
LEFT JOIN sta_articulo_foto ON sta_articulo_foto.id_sta11 = sta11.id_sta11
LEFT JOIN medida ms2 ON ms2.id_medida = sta11.id_medida_stock_2
WHERE sta11.perfil IN ('V', 'A', 'C') AND ISNULL(sta11.usa_esc, '') <> 'B'
  AND sta11.promo_menu IN ('A', 'M') AND (sta11.cod_articu = ? OR sta11.cod_barra = ?)

-- query: articulo_stock
SELECT sta19.cod_deposi AS codigo_deposito, sta22.nombre_suc AS desc_deposito,
  CASE WHEN sta19.cant_stock > 0 THEN sta19.cant_stock ELSE 0 END AS stock,
  CASE WHEN sta19.cant_stock > 0 AND sta11.equivale_v > 0
    THEN sta19.cant_stock / sta11.equivale_v ELSE 0 END AS stock_ventas
FROM sta11
JOIN sta19 ON sta19.cod_articu = sta11.cod_articu
JOIN sta22 ON sta22.cod_sucurs = sta19.cod_deposi
WHERE (sta11.cod_articu = ? OR sta11.cod_barra = ?)%s
ORDER BY sta11.cod_articu, sta19.cod_deposi

-- query: articulo_imagen_resto
SELECT imagen AS imagen FROM TRA_IMAGEN_ARTICULO_MOBILE WHERE cod_articulo = ?

-- query: articulo_precios
SELECT sta11.cod_articu AS codigo_articulo, gva10.nro_de_lis AS numero_lista,
  gva10.nombre_lis AS desc_lista, ISNULL(sta11.equivale_v, 0) AS equivalencia,
  ISNULL(iva.porcentaje, 0) AS porcentaje_iva, ISNULL(ii.porcentaje, 0) AS porcentaje_ii,
  ISNULL(siva.porcentaje, 0) AS porcentaje_siva, ISNULL(siva.importe, 0) AS importe_siva,
  gva10.incluy_iva AS incluye_iva, gva10.incluy_imp AS incluye_ii, gva10.decimales AS decimales,
  gva17.precio AS precio
FROM sta11
JOIN gva17 ON gva17.cod_articu = sta11.cod_articu
JOIN gva10 ON gva10.nro_de_lis = gva17.nro_de_lis
LEFT JOIN gva41 iva ON iva.cod_alicuo = sta11.cod_iva
LEFT JOIN gva41 ii ON ii.cod_alicuo = sta11.cod_ii
LEFT JOIN gva41 siva ON siva.cod_alicuo = sta11.cod_s_iva
WHERE (sta11.cod_articu = ? OR sta11.cod_barra = ?)
ORDER BY gva10.nro_de_lis

-- query: maestro_articulos
SELECT sta11.cod_articu AS codigo_articulo, sta11.descripcio AS desc_articulo,
  ISNULL(sta11.desc_adic, '') AS adicional, ISNULL(sta11.sinonimo, '') AS sinonimo,
  ISNULL(sta11.cod_barra, '') AS codigo_barra, ISNULL(ms.cod_medida, '') AS unidad_medida_stock,
  ISNULL(mv.cod_medida, '') AS unidad_medida_ventas, ISNULL(sta11.equivale_v, 0) AS equivalencia,
  ISNULL(sta11.usa_esc, '') AS usa_escala, sta_articulo_foto.foto AS foto,
  sta11.lleva_doble_unidad_medida AS dum, ISNULL(ms2.cod_medida, '') AS unidad_medida_stock_2,
  CASE WHEN ms2.id_medida IS NULL THEN 0 ELSE ISNULL(sta11.equivalencia_stock_2, 0) END
    AS equivalencia_stock_2,
  sta11.stock AS descarga_stock, sta11.descarga_negativo_ventas AS descarga_negativo_ventas,
  sta11.descarga_negativo_stock AS descarga_negativo_stock, sta11.perfil AS perfil
FROM (SELECT sta11.id_sta11 AS id_pagina FROM sta11
  WHERE sta11.perfil IN ('V', 'A', 'C') AND ISNULL(sta11.usa_esc, '') <> 'B'
    AND sta11.promo_menu IN ('A', 'M')%s
  ORDER BY %s OFFSET %d ROWS FETCH NEXT %d ROWS ONLY) AS pagina
JOIN sta11 ON sta11.id_sta11 = pagina.id_pagina
LEFT JOIN medida ms ON ms.id_medida = sta11.id_medida_stock
LEFT JOIN medida mv ON mv.id_medida = sta11.id_medida_ventas
LEFT JOIN sta_articulo_foto ON sta_articulo_foto.id_sta11 = sta11.id_sta11
LEFT JOIN medida ms2 ON ms2.id_medida = sta11.id_medida_stock_2
ORDER BY %s

-- query: articulos
SELECT sta11.cod_articu AS codigo_articulo, sta11.descripcio AS desc_articulo,
  ISNULL(sta11.desc_adic, '') AS adicional, ISNULL(sta11.sinonimo, '') AS sinonimo,
  ISNULL(sta11.cod_barra, '') AS codigo_barra, ISNULL(sta11.usa_esc, '') AS usa_escala,
  ISNULL(ms.cod_medida, '') AS unidad_medida_stock, ISNULL(mv.cod_medida, '') AS unidad_medida_ventas,
  ISNULL(sta11.equivale_v, 0) AS equivalencia, ISNULL(iva.porcentaje, 0) AS porcentaje_iva,
  ISNULL(ii.porcentaje, 0) AS porcentaje_ii, ISNULL(siva.porcentaje, 0) AS porcentaje_siva,
  ISNULL(siva.importe, 0) AS importe_siva, gva10.nro_de_lis AS numero_lista,
  gva10.nombre_lis AS desc_lista, gva10.incluy_iva AS incluye_iva, gva10.incluy_imp AS incluye_ii,
  gva10.decimales AS decimales, ISNULL(gva17.precio, 0) AS precio, sta_articulo_foto.foto AS foto,
  sta11.lleva_doble_unidad_medida AS dum, ISNULL(ms2.cod_medida, '') AS unidad_medida_stock_2,
  CASE WHEN ms2.id_medida IS NULL THEN 0 ELSE ISNULL(sta11.equivalencia_stock_2, 0) END
    AS equivalencia_stock_2,
  sta11.stock AS descarga_stock, sta11.descarga_negativo_ventas AS descarga_negativo_ventas,
  sta11.descarga_negativo_stock AS descarga_negativo_stock, sta11.perfil AS perfil
FROM (SELECT sta11.id_sta11 AS id_pagina, gva10.nro_de_lis AS lista_pagina FROM sta11
  JOIN gva10 ON gva10.nro_de_lis = ?
  JOIN gva17 ON gva17.nro_de_lis = gva10.nro_de_lis AND gva17.cod_articu = sta11.cod_articu
  WHERE sta11.perfil IN ('V', 'A') AND ISNULL(sta11.usa_esc, '') <> 'B'
    AND sta11.promo_menu IN ('A', 'M')%s
  ORDER BY %s OFFSET %d ROWS FETCH NEXT %d ROWS ONLY) AS pagina
JOIN sta11 ON sta11.id_sta11 = pagina.id_pagina
JOIN gva10 ON gva10.nro_de_lis = pagina.lista_pagina
JOIN gva17 ON gva17.nro_de_lis = gva10.nro_de_lis AND gva17.cod_articu = sta11.cod_articu
LEFT JOIN medida ms ON ms.id_medida = sta11.id_medida_stock
LEFT JOIN medida mv ON mv.id_medida = sta11.id_medida_ventas
LEFT JOIN gva41 iva ON iva.cod_alicuo = sta11.cod_iva
LEFT JOIN gva41 ii ON ii.cod_alicuo = sta11.cod_ii
LEFT JOIN gva41 siva ON siva.cod_alicuo = sta11.cod_s_iva
LEFT JOIN sta_articulo_foto ON sta_articulo_foto.id_sta11 = sta11.id_sta11
LEFT JOIN medida ms2 ON ms2.id_medida = sta11.id_medida_stock_2
ORDER BY %s

-- query: articulos_stock
SELECT sta11.cod_articu AS codigo_articulo, sta19.cod_deposi AS codigo_deposito,
  sta22.nombre_suc AS desc_deposito,
  CASE WHEN sta19.cant_stock > 0 THEN sta19.cant_stock ELSE 0 END AS stock,
  CASE WHEN sta19.cant_stock > 0 AND sta11.equivale_v > 0
    THEN sta19.cant_stock / sta11.equivale_v ELSE 0 END AS stock_ventas
FROM sta11
JOIN sta19 ON sta19.cod_articu = sta11.cod_articu
JOIN sta22 ON sta22.cod_sucurs = sta19.cod_deposi

-- query: articulos_unidad_compra
SELECT sta11.cod_articu AS codigo_articulo, medida.cod_medida AS codigo_medida,
  medida.desc_medida AS desc_medida, ISNULL(u.equivalencia, 0) AS equivalencia
FROM sta11
JOIN sta_articulo_unidad_compra u ON u.id_sta11 = sta11.id_sta11
JOIN medida ON medida.id_medida = u.id_medida_compra

-- query: articulos_precios
SELECT sta11.cod_articu AS codigo_articulo, gva10.nro_de_lis AS numero_lista,
  gva10.nombre_lis AS desc_lista, ISNULL(sta11.equivale_v, 0) AS equivalencia,
  ISNULL(iva.porcentaje, 0) AS porcentaje_iva, ISNULL(ii.porcentaje, 0) AS porcentaje_ii,
  ISNULL(siva.porcentaje, 0) AS porcentaje_siva, ISNULL(siva.importe, 0) AS importe_siva,
  gva10.incluy_iva AS incluye_iva, gva10.incluy_imp AS incluye_ii, gva10.decimales AS decimales,
  gva17.precio AS precio
FROM sta11
JOIN gva17 ON gva17.cod_articu = sta11.cod_articu
JOIN gva10 ON gva10.nro_de_lis = gva17.nro_de_lis
LEFT JOIN gva41 iva ON iva.cod_alicuo = sta11.cod_iva
LEFT JOIN gva41 ii ON ii.cod_alicuo = sta11.cod_ii
LEFT JOIN gva41 siva ON siva.cod_alicuo = sta11.cod_s_iva
)sql";

}  // namespace ov::rest
