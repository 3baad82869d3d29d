// The company, user, login and profile routes.
#include "service/rest/routes.h"

namespace ov::rest {

void RoutesMain(RouteGroup& group) { (void)group; }

}  // namespace ov::rest
