// The club membership routes.
#include "service/rest/routes.h"

namespace ov::rest {

void RoutesClub(RouteGroup& group) { (void)group; }

}  // namespace ov::rest
