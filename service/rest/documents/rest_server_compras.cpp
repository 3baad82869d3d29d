// The purchase routes.
#include "service/rest/routes.h"

namespace ov::rest {

void RoutesCompras(RouteGroup& group) { (void)group; }

}  // namespace ov::rest
