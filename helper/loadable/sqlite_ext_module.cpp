// Entry point of the loadable SQLite extension: the same functions the native driver registers.
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include "helper/sql/sqlite_ext.h"

extern "C" int sqlite3_ovsqliteext_init(sqlite3* db, char**, const sqlite3_api_routines* api) {
  SQLITE_EXTENSION_INIT2(api);
  return ov::helper::RegisterStoreFunctions(db);
}
