// Named queries of the proveedores routes; each route family fills its own sections.
#include "service/rest/queries.h"

namespace ov::rest {

const std::string_view queryProveedores = R"sql(
-- query: proveedores
)sql";

}  // namespace ov::rest
