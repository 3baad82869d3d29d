// Savepoints of a connection's open transaction: SAVE TRANSACTION / ROLLBACK TRANSACTION name,
// which the embedded store's translator writes as SAVEPOINT / ROLLBACK TO.
#pragma once

#include <string>

#include "helper/result.h"
#include "helper/sql/helper_sql.h"

namespace ov::helper {

// The name comes from code only (letters, digits, underscores). Rolling back to a savepoint
// keeps the transaction open; both fail when no transaction is open.
Status SaveTrans(ConnSQL& conn, const std::string& name);
Status RollbackTrans(ConnSQL& conn, const std::string& name);

}  // namespace ov::helper
