// The device pairing routes.
#include "service/rest/routes.h"

namespace ov::rest {

void RoutesDevices(RouteGroup& group) { (void)group; }

}  // namespace ov::rest
