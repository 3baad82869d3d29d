// Named queries of the proveedores routes; each route family fills its own sections.
#include "service/rest/queries.h"

namespace ov::rest {

// Lists suppliers one page at a time, in two steps: the inner select picks only the cpa01 ids for
// one page, and the outer joins then fetch the full rows for those ids. Only suppliers whose
// fecha_inha is before the literal date are listed. The five placeholders are filled in order:
// extra filter text (it follows the fecha_inha test, so it must start with AND), page ORDER BY,
// offset, row count, and the outer ORDER BY. The outer ORDER BY is needed because the join back
// does not keep the page order. Offset 40 with count 20 yields rows 41 to 60.
const std::string_view queryProveedores = R"sql(
-- query: proveedores
SELECT cpa01.cod_provee AS codigo_proveedor, cpa01.nom_provee AS nombre_proveedor,
  cpa01.domicilio AS domicilio, cpa01.c_postal AS codigo_postal, cpa01.e_mail AS e_mail,
  cpa01.localidad AS localidad, cpa01.provincia AS codigo_provincia,
  cpa57.nom_provin AS desc_provincia, cpa01.tipo_doc AS tipo_documento, cpa01.n_cuit AS cuit,
  cpa01.telefono_1 AS telefono_1, cpa01.telefono_2 AS telefono_2
FROM (SELECT cpa01.id_cpa01 AS id_pagina FROM cpa01
  JOIN cpa57 ON cpa57.cod_provin = cpa01.provincia
  WHERE cpa01.fecha_inha < '19000101 00:00:00'%s
  ORDER BY %s OFFSET %d ROWS FETCH NEXT %d ROWS ONLY) AS pagina
JOIN cpa01 ON cpa01.id_cpa01 = pagina.id_pagina
JOIN cpa57 ON cpa57.cod_provin = cpa01.provincia
ORDER BY %s
)sql";

}  // namespace ov::rest
