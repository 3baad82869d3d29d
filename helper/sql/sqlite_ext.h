// The embedded store's collations and SQL functions that stand in for SQL Server's.
#pragma once

struct sqlite3;
struct sqlite3_context;
struct sqlite3_value;

namespace ov::helper {

// The collation that ignores case and trailing blanks, as SQL Server's default does. The store
// also gives it the name BINARY, SQLite's default, so that a comparison of expressions (CASE
// results, Upper(col) = Upper(?), literals) follows it as a comparison of columns does.
inline constexpr const char* kStoreCollation = "OVCI";
// The collation of date-time columns: values compare as the instants they stand for, whatever
// form SQL Server would accept them in ('yyyymmdd', with a time, ISO, a number of days).
inline constexpr const char* kStoreDateCollation = "OVDATE";

// The function that answers the ERP's counter procedures (store_counters.cpp): a SELECT of it
// writes.
inline constexpr const char* kCounterFunction = "ov_next_counter";

// Registers the collations and the functions the translator emits (ov_getdate, ov_dateadd, ...)
// on one connection. Answers a SQLite result code.
int RegisterStoreFunctions(sqlite3* db);

// Gives the connection a counter function that keeps its statement prepared, where the plain one
// prepares it at each call. Only for a connection whose owner finalizes every statement before
// closing it: a kept statement would otherwise hold the connection open.
int KeepCounterStatements(sqlite3* db);

using StoreFunction = void (*)(sqlite3_context*, int, sqlite3_value**);

// Registers one function the way the store's own are: an exception it throws never unwinds
// through SQLite's C frames but becomes the statement's error. argc -1 takes any number.
int CreateStoreFunction(sqlite3* db, const char* name, int argc, StoreFunction fn,
                        bool deterministic);

}  // namespace ov::helper
