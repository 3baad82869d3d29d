// The sales routes.
#include "service/rest/routes.h"

namespace ov::rest {

void RoutesVentas(RouteGroup& group) { (void)group; }

}  // namespace ov::rest
