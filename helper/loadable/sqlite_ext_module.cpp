// Entry point of the loadable SQLite extension: the same functions the native driver registers.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <mutex>

#include "helper/sql/sqlite_ext.h"

extern "C" int sqlite3_ovsqliteext_init(sqlite3* db, char**, const sqlite3_api_routines* api) {
  // Every connection loads the extension, from any thread, while others already call through
  // the routine table: it is set once (the same table for the whole process).
  static std::once_flag once;
  std::call_once(once, [api] { SQLITE_EXTENSION_INIT2(api); });
  return ov::helper::RegisterStoreFunctions(db);
}
