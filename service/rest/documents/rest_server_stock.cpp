// The stock routes.
#include "service/rest/routes.h"

namespace ov::rest {

void RoutesStock(RouteGroup& group) { (void)group; }

}  // namespace ov::rest
