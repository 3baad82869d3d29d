// The embedded store's collation and SQL functions that stand in for SQL Server's.
#pragma once

struct sqlite3;

namespace ov::helper {

// The collation that ignores case and trailing blanks, as SQL Server's default does.
inline constexpr const char* kStoreCollation = "OVCI";

// Registers the collation and the functions the translator emits (ov_getdate, ov_dateadd, ...)
// on one connection. Answers a SQLite result code.
int RegisterStoreFunctions(sqlite3* db);

}  // namespace ov::helper
