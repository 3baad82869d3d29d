#include "helper/sql/drivers.h"

namespace ov::helper {

Result<std::shared_ptr<DbHandle>> OpenOdbcHandle(const ConnectionParams&, const StoreTarget*) {
  return Status::Error("the ODBC driver is not built yet");
}

std::string FreeTdsConnectionString(const ConnectionParams&) { return {}; }

}  // namespace ov::helper
