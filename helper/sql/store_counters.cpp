// The ERP's counter procedures over the store's counters table, as one function a SELECT calls:
// every driver reads its answer as one row of one column, as it reads the procedure's on SQL
// Server.
#include <cstdint>
#include <iterator>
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

// ov_next_counter(schema, procedure, tabla, columna, paso): reserves `paso` values of the
// counter and answers the first; NULL when the schema does not list the procedure. valor is the
// last value handed out and paso the size of the last reservation (1 for a new counter's first
// value). The reservation is one statement on the caller's connection: inside the caller's
// transaction when there is one, its own otherwise.
void NextCounter(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // Prepared once for the calling statement: SQLite keeps it with that statement while the schema
  // argument stays the same literal, and finalizes it with that statement.
  auto* st = static_cast<sqlite3_stmt*>(sqlite3_get_auxdata(ctx, 0));
  const bool kept = st != nullptr;
  sqlite3* db = sqlite3_context_db_handle(ctx);
  if (!kept) {
    const std::string prefix = SchemaPrefix(TextOf(argv[0]));
    const std::string sql =
        "INSERT INTO " + prefix + "ov_counters(tabla, columna, valor) SELECT ?1, ?2, ?3 " +
        "WHERE EXISTS (SELECT 1 FROM " + prefix +
        "ov_procedures WHERE name = ?4) ON CONFLICT(tabla, columna) DO UPDATE SET "
        "paso = excluded.valor, valor = valor + excluded.valor "
        "RETURNING valor - coalesce(paso, valor) + 1";
    if (sqlite3_prepare_v3(db, sql.c_str(), static_cast<int>(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &st, nullptr) != SQLITE_OK) {
      sqlite3_finalize(st);
      return ResultError(ctx, sqlite3_errmsg(db));
    }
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
  sqlite3_reset(st);
  if (!kept) {
    sqlite3_set_auxdata(ctx, 0, st,
                        [](void* p) { sqlite3_finalize(static_cast<sqlite3_stmt*>(p)); });
  }
}

constexpr FunctionEntry kCounterFunctions[] = {
    {kCounterFunction, 5, NextCounter, false},
};

}  // namespace

FunctionTable CounterFunctions() { return {kCounterFunctions, std::size(kCounterFunctions)}; }

}  // namespace ov::helper::store
