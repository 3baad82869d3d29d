// Named queries of the stock routes; each route family fills its own sections.
#include "service/rest/queries.h"

namespace ov::rest {

const std::string_view queryStock = R"sql(
-- query: articulo

-- query: articulo_stock

-- query: articulo_imagen_resto

-- query: articulo_precios

-- query: maestro_articulos

-- query: articulos

-- query: articulos_stock

-- query: articulos_unidad_compra

-- query: articulos_precios
)sql";

}  // namespace ov::rest
