// The water cooperative routes.
#include "service/rest/routes.h"

namespace ov::rest {

void RoutesCoop(RouteGroup& group) { (void)group; }

}  // namespace ov::rest
