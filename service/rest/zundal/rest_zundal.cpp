// The billing-formula routes.
#include "service/rest/routes.h"

namespace ov::rest {

void RoutesZundal(RouteGroup& group) { (void)group; }

}  // namespace ov::rest
