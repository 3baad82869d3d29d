#include "helper/sql/sqlite_ext.h"

#include <sqlite3.h>

namespace ov::helper {

int RegisterStoreFunctions(sqlite3* db) {
  return sqlite3_create_collation(db, kStoreCollation, SQLITE_UTF8, nullptr,
                                  [](void*, int, const void*, int, const void*) { return 0; });
}

}  // namespace ov::helper
