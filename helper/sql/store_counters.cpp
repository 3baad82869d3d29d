// The ERP's counter procedures over the store's counters table, as one function a SELECT calls:
// every driver reads its answer as one row of one column, as it reads the procedure's on SQL
// Server.
#include <cstdint>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <string_view>

#include "helper/sql/sqlite_ext.h"
#include "helper/sql/store_api.h"

namespace ov::helper::store {
namespace {

// The schema's name as a quoted identifier; empty for the unqualified tables.
std::string SchemaPrefix(std::string_view schema) {
  if (schema.empty()) return {};
  std::string out = "\"";
  for (const char ch : schema) {
    out.push_back(ch);
    if (ch == '"') out.push_back('"');
  }
  out += "\".";
  return out;
}

// The reservation statement of each schema, kept prepared on one connection (see
// KeepCounterStatements).
struct KeptCounters {
  std::map<std::string, sqlite3_stmt*, std::less<>> by_schema;
};

// ov_next_counter(schema, procedure, tabla, columna, paso): reserves `paso` values of the
// counter and answers the first; NULL when the schema does not list the procedure. valor is the
// last value handed out and paso the size of the last reservation (1 for a new counter's first
// value). The reservation is one statement on the caller's connection: inside the caller's
// transaction when there is one, its own otherwise.
void Draw(sqlite3_context* ctx, sqlite3_value** argv, KeptCounters* kept) {
  const std::string_view schema = TextOf(argv[0]);
  sqlite3* db = sqlite3_context_db_handle(ctx);
  sqlite3_stmt* st = nullptr;
  if (kept) {
    if (const auto it = kept->by_schema.find(schema); it != kept->by_schema.end()) st = it->second;
  }
  const bool reused = st != nullptr;
  if (!reused) {
    const std::string prefix = SchemaPrefix(schema);
    const std::string sql =
        "INSERT INTO " + prefix + "ov_counters(tabla, columna, valor) SELECT ?1, ?2, ?3 " +
        "WHERE EXISTS (SELECT 1 FROM " + prefix +
        "ov_procedures WHERE name = ?4) ON CONFLICT(tabla, columna) DO UPDATE SET "
        "paso = excluded.valor, valor = valor + excluded.valor "
        "RETURNING valor - coalesce(paso, valor) + 1";
    if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()),
                           kept ? SQLITE_PREPARE_PERSISTENT : 0, &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return ResultError(ctx, sqlite3_errmsg(db));
    }
    if (kept) kept->by_schema.emplace(std::string(schema), st);
  }
  sqlite3_bind_value(st, 1, argv[2]);
  sqlite3_bind_value(st, 2, argv[3]);
  sqlite3_bind_value(st, 3, argv[4]);
  sqlite3_bind_value(st, 4, argv[1]);
  int rc = sqlite3_step(st);
  if (rc == SQLITE_ROW) {
    sqlite3_result_int64(ctx, sqlite3_column_int64(st, 0));
    rc = sqlite3_step(st);
  } else if (rc == SQLITE_DONE) {
    sqlite3_result_null(ctx);
  }
  if (rc != SQLITE_DONE) {
    // The cause's own code (a lock wait that ran out stays SQLITE_BUSY) goes to the caller.
    const std::string message = sqlite3_errmsg(db);
    rc = kept ? sqlite3_reset(st) : sqlite3_finalize(st);
    ResultError(ctx, message);
    return sqlite3_result_error_code(ctx, rc);
  }
  if (kept) {
    sqlite3_reset(st);
  } else {
    sqlite3_finalize(st);
  }
}

void NextCounter(sqlite3_context* ctx, int, sqlite3_value** argv) { Draw(ctx, argv, nullptr); }

#ifndef OV_SQLITE_LOADABLE
void NextCounterKept(sqlite3_context* ctx, int, sqlite3_value** argv) {
  try {
    Draw(ctx, argv, static_cast<KeptCounters*>(sqlite3_user_data(ctx)));
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  } catch (const std::exception& e) {
    ResultError(ctx, e.what());
  }
}
#endif

constexpr FunctionEntry kCounterFunctions[] = {
    {kCounterFunction, 5, NextCounter, false},
};

}  // namespace

FunctionTable CounterFunctions() { return {kCounterFunctions, std::size(kCounterFunctions)}; }

}  // namespace ov::helper::store

namespace ov::helper {

#ifndef OV_SQLITE_LOADABLE
int KeepCounterStatements(sqlite3* db) {
  using store::KeptCounters;
  // Called only when the connection closes for good, after its owner finalized every
  // statement, the kept ones among them.
  return sqlite3_create_function_v2(db, kCounterFunction, 5, SQLITE_UTF8, new KeptCounters,
                                    store::NextCounterKept, nullptr, nullptr,
                                    [](void* p) { delete static_cast<KeptCounters*>(p); });
}
#endif

}  // namespace ov::helper
