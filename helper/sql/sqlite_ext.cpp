// Registration of the store's collations and functions, each behind one exception barrier.
#include "helper/sql/sqlite_ext.h"

#include <exception>
#include <new>

#include "helper/sql/store_api.h"

namespace ov::helper {
namespace {

// SQLite calls back through C frames that an exception must not cross.
void Guarded(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  const auto fn = reinterpret_cast<StoreFunction>(sqlite3_user_data(ctx));
  try {
    fn(ctx, argc, argv);
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  } catch (...) {
    sqlite3_result_error(ctx, "unknown failure in a store function", -1);
  }
}

int RegisterTable(sqlite3* db, store::FunctionTable table) {
  for (std::size_t k = 0; k < table.size; ++k) {
    const store::FunctionEntry& e = table.entries[k];
    if (const int rc = CreateStoreFunction(db, e.name, e.argc, e.fn, e.deterministic);
        rc != SQLITE_OK)
      return rc;
  }
  return SQLITE_OK;
}

}  // namespace

int CreateStoreFunction(sqlite3* db, const char* name, int argc, StoreFunction fn,
                        bool deterministic) {
  const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS : 0);
  return sqlite3_create_function_v2(db, name, argc, flags, reinterpret_cast<void*>(fn), Guarded,
                                    nullptr, nullptr, nullptr);
}

int RegisterStoreFunctions(sqlite3* db) {
  for (const char* name : {kStoreCollation, "BINARY"}) {
    const int rc = sqlite3_create_collation(db, name, SQLITE_UTF8, nullptr, store::CompareText);
    if (rc != SQLITE_OK) return rc;
  }
  if (const int rc = sqlite3_create_collation(db, kStoreDateCollation, SQLITE_UTF8, nullptr,
                                              store::CompareDates);
      rc != SQLITE_OK)
    return rc;
  for (const store::FunctionTable table : {store::DateFunctions(), store::TextFunctions(),
                                           store::NumberFunctions(), store::ConvertFunctions()}) {
    if (const int rc = RegisterTable(db, table); rc != SQLITE_OK) return rc;
  }
  return SQLITE_OK;
}

}  // namespace ov::helper
