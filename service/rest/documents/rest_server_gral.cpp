// The general routes.
#include "service/rest/routes.h"

namespace ov::rest {

void RoutesGral(RouteGroup& group) { (void)group; }

}  // namespace ov::rest
