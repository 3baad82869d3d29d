// Registration of the store's collations and functions, each behind one exception barrier.
#include "helper/sql/sqlite_ext.h"

#include <cctype>
#include <cstdlib>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include "helper/sql/store_api.h"

namespace ov::helper {
namespace {

// SQLite calls back through C frames that an exception must not cross.
void Guarded(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  // CreateStoreFunction stores each implementation as the function's user data, so every store
  // function shares this one trampoline and gets its own code back here.
  const auto fn = reinterpret_cast<StoreFunction>(sqlite3_user_data(ctx));
  try {
    fn(ctx, argc, argv);
  } catch (const std::bad_alloc&) {
    // Out of memory is reported with SQLite's own code instead of a message, so the statement
    // fails with SQLITE_NOMEM.
    sqlite3_result_error_nomem(ctx);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  } catch (...) {
    sqlite3_result_error(ctx, "unknown failure in a store function", -1);
  }
}

// The bytes SQL Server gives a column of a declared type: -1 for a text without a length (the
// store's form of varchar(max)), NULL for a type it does not know.
std::optional<std::int64_t> StorageLength(std::string declared) {
  // Lowercased so that the comparisons below, all against lowercase names, ignore the case of the
  // declaration.
  for (char& c : declared) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t open = declared.find('(');
  const std::string base = declared.substr(0, declared.find_first_of(" ("));
  // Without a parenthesis n is -1. atoll stops at the first non-digit, so "decimal(10,2)" gives
  // 10, and a non-numeric length gives 0.
  const std::int64_t n = open == std::string::npos ? -1 : std::atoll(declared.c_str() + open + 1);
  if (base == "char" || base == "varchar" || base == "binary" || base == "varbinary") return n;
  // Two bytes per character: nvarchar(50) gives 100, while a length of -1 stays -1.
  if (base == "nchar" || base == "nvarchar") return n < 0 ? -1 : 2 * n;
  if (base == "decimal" || base == "numeric") {
    // Precision picks the storage band, 18 by default: decimal(5) gives 5 bytes, decimal(10,2)
    // gives 9, decimal(28) gives 13 and decimal(38) gives 17.
    const std::int64_t p = n < 0 ? 18 : n;
    return p <= 9 ? 5 : p <= 19 ? 9 : p <= 28 ? 13 : 17;
  }
  // Sizes of types that take no length, matched on the base word, so "int not null" still finds
  // int.
  static constexpr std::pair<std::string_view, std::int64_t> kFixed[] = {{"bit", 1},
                                                                         {"tinyint", 1},
                                                                         {"smallint", 2},
                                                                         {"int", 4},
                                                                         {"integer", 4},
                                                                         {"bigint", 8},
                                                                         {"real", 4},
                                                                         {"float", 8},
                                                                         {"money", 8},
                                                                         {"smallmoney", 4},
                                                                         {"datetime", 8},
                                                                         {"smalldatetime", 4},
                                                                         {"date", 3},
                                                                         {"text", 16},
                                                                         {"ntext", 16},
                                                                         {"image", 16},
                                                                         {"uniqueidentifier", 16}};
  for (const auto& [name, bytes] : kFixed)
    if (base == name) return bytes;
  // A base that is not listed (datetime2, for one) gives no length, and COL_LENGTH then answers
  // NULL.
  return std::nullopt;
}

// COL_LENGTH('[db.][dbo.]table', 'column'): NULL when the table has no such column.
void ColLength(sqlite3_context* ctx, int, sqlite3_value** argv) {
  // The NULL result is set through a void return, which ends the call.
  if (store::IsNull(argv[0]) || store::IsNull(argv[1])) return sqlite3_result_null(ctx);
  std::string table(store::TextOf(argv[0]));
  // Only the part after the last dot is kept, so 'db.dbo.[Clientes]' becomes '[Clientes]'. The
  // brackets are stripped on the next line, giving 'Clientes'.
  if (const std::size_t dot = table.rfind('.'); dot != std::string::npos) table.erase(0, dot + 1);
  if (table.size() > 1 && table.front() == '[' && table.back() == ']')
    table = table.substr(1, table.size() - 2);
  sqlite3_stmt* st = nullptr;
  // The schema is read through the very connection running this function. A failed prepare answers
  // NULL rather than an error.
  if (sqlite3_prepare_v2(sqlite3_context_db_handle(ctx),
                         "SELECT type FROM pragma_table_info(?1) WHERE name = ?2", -1, &st,
                         nullptr) != SQLITE_OK)
    return sqlite3_result_null(ctx);
  // SQLITE_TRANSIENT makes SQLite take its own copy of the name.
  sqlite3_bind_text(st, 1, table.c_str(), -1, SQLITE_TRANSIENT);
  sqlite3_bind_value(st, 2, argv[1]);
  std::optional<std::int64_t> length;
  // Only the first row is read. No row means the table has no such column, so length stays empty.
  if (sqlite3_step(st) == SQLITE_ROW)
    length = StorageLength(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
  sqlite3_finalize(st);
  if (!length) return sqlite3_result_null(ctx);
  sqlite3_result_int64(ctx, *length);
}

// The first failing registration stops the loop and its code is returned. The entries before it
// stay registered.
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
  // Deterministic functions are also marked innocuous, which SQLite requires before a function can
  // be used in a view, trigger or index while trusted_schema is off.
  const int flags = SQLITE_UTF8 | (deterministic ? SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS : 0);
  // The function pointer travels as user data. No destructor is given because the pointer owns
  // nothing.
  return sqlite3_create_function_v2(db, name, argc, flags, reinterpret_cast<void*>(fn), Guarded,
                                    nullptr, nullptr, nullptr);
}

int RegisterStoreFunctions(sqlite3* db) {
  // One comparator goes in under the store's name and under BINARY. BINARY replaces SQLite's
  // default on this connection, so expressions without a declared collation compare the same way.
  for (const char* name : {kStoreCollation, "BINARY"}) {
    const int rc = sqlite3_create_collation(db, name, SQLITE_UTF8, nullptr, store::CompareText);
    if (rc != SQLITE_OK) return rc;
  }
  if (const int rc = sqlite3_create_collation(db, kStoreDateCollation, SQLITE_UTF8, nullptr,
                                              store::CompareDates);
      rc != SQLITE_OK)
    return rc;
  // Tables are registered in this order, and a failure in one skips every table after it.
  for (const store::FunctionTable table :
       {store::DateFunctions(), store::TextFunctions(), store::NumberFunctions(),
        store::ConvertFunctions(), store::CounterFunctions()}) {
    if (const int rc = RegisterTable(db, table); rc != SQLITE_OK) return rc;
  }
  // Registered as non-deterministic because its answer follows the schema, which can change
  // between calls.
  return CreateStoreFunction(db, "ov_col_length", 2, ColLength, false);
}

}  // namespace ov::helper
