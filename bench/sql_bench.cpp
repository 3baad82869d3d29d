// The embedded store through ConnSQL (native and ODBC drivers) against the same work done with
// the SQLite C API, and what a 1,000-row result costs in memory beside its rows' own bytes.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>

#include "helper/sql/helper_sql.h"
#include "helper/sql/sqlite_ext.h"
#include "helper/sql/store_builder.h"
#include "tests/support/fixtures.h"

namespace {

using ov::helper::Campos;
using ov::helper::ConnSQL;
using ov::test::Driver;

// Builds the demo database for one driver, adds the benchmark tables to DEMO.db and opens the
// connection the ConnSQL benchmarks share. Any script failure throws.
struct Store {
  ov::test::DemoDb db;
  std::unique_ptr<ConnSQL> conn;
  explicit Store(Driver driver) : db(driver) {
    // articulos gets ids 1 to 1000 with precio i * 1.5 (id 4 gives 6.0). movimientos starts empty,
    // and the insert benchmarks roll back so it stays empty.
    const ov::Status st = ov::helper::RunScript(
        db.folder() / "DEMO.db",
        "create table articulos (id INT PRIMARY KEY, descripcion VARCHAR(40), precio "
        "DECIMAL(18,2), alta DATETIME);"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
        "INSERT INTO articulos SELECT i, 'articulo ' || i, i * 1.5, '20240101 10:00:00' FROM n;"
        "create table movimientos (id INT, cantidad DECIMAL(18,2), detalle VARCHAR(40));");
    if (!st.ok()) throw std::runtime_error(st.message());
    conn = db.Open();
  }
  // Argument 0 of a ConnSQL benchmark: 0 the native driver, 1 ODBC.
  static Store& Get(std::int64_t which = 0) {
    // Each driver has its own function-local static, built on first use and kept for the whole
    // run, so the 1,000-row setup is paid once per driver. If its constructor throws, the next
    // call tries again.
    if (which == 1) {
      static Store odbc(Driver::Odbc);
      return odbc;
    }
    static Store native(Driver::Sqlite);
    return native;
  }
};

// Always opens the native driver's DEMO.db, so the raw benchmarks work on the same file as the
// native ConnSQL ones. The store's own SQL functions are registered on this connection too.
sqlite3* RawOpen() {
  sqlite3* db = nullptr;
  sqlite3_open_v2((Store::Get().db.folder() / "DEMO.db").c_str(), &db, SQLITE_OPEN_READWRITE,
                  nullptr);
  ov::helper::RegisterStoreFunctions(db);
  return db;
}

// Runs each ConnSQL benchmark twice, labelled "odbc:0" and "odbc:1", and state.range(0) picks the
// Store.
void DriverArgs(benchmark::internal::Benchmark* b) { b->ArgName("odbc")->Arg(0)->Arg(1); }

// The raw point read prepares the same select without the "with (nolock)" hint.
constexpr const char* kPointRead =
    "select id, descripcion, precio, alta from articulos with (nolock) where id = ?";
constexpr const char* kRead1000 = "select id, descripcion, precio, alta from articulos";

void BM_ConnSQL_PointRead(benchmark::State& state) {
  auto& conn = *Store::Get(state.range(0)).conn;
  int id = 0;
  for (auto _ : state) {
    // The id cycles through 1 to 1000 (0 gives 1, 999 gives 1000, 1000 gives 1 again), so every
    // read finds a row.
    Campos row = conn.RowSQL(kPointRead, {id++ % 1000 + 1});
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_ConnSQL_PointRead)->Apply(DriverArgs);

void BM_Raw_PointRead(benchmark::State& state) {
  sqlite3* db = RawOpen();
  sqlite3_stmt* st = nullptr;
  // Prepared once outside the timed loop, so each iteration costs only bind, step, column reads
  // and reset.
  sqlite3_prepare_v2(db, "select id, descripcion, precio, alta from articulos where id = ?", -1,
                     &st, nullptr);
  int id = 0;
  for (auto _ : state) {
    sqlite3_bind_int(st, 1, id++ % 1000 + 1);
    while (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
      benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
      benchmark::DoNotOptimize(sqlite3_column_double(st, 2));
      benchmark::DoNotOptimize(sqlite3_column_text(st, 3));
    }
    // Reset lets the same statement run with the next binding.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}
BENCHMARK(BM_Raw_PointRead);

void BM_ConnSQL_Read1000(benchmark::State& state) {
  auto& conn = *Store::Get(state.range(0)).conn;
  for (auto _ : state) {
    // Each iteration builds a new cursor over all 1,000 rows.
    auto rows = conn.CursorSQL(kRead1000);
    benchmark::DoNotOptimize(rows.RowCount());
  }
}
BENCHMARK(BM_ConnSQL_Read1000)->Apply(DriverArgs);

void BM_Raw_Read1000(benchmark::State& state) {
  sqlite3* db = RawOpen();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, kRead1000, -1, &st, nullptr);
  for (auto _ : state) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int64(st, 0));
      benchmark::DoNotOptimize(sqlite3_column_text(st, 1));
      benchmark::DoNotOptimize(sqlite3_column_double(st, 2));
      benchmark::DoNotOptimize(sqlite3_column_text(st, 3));
    }
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}
BENCHMARK(BM_Raw_Read1000);

void BM_ConnSQL_Insert1000InOneTransaction(benchmark::State& state) {
  auto& conn = *Store::Get(state.range(0)).conn;
  for (auto _ : state) {
    // Each iteration inserts 1,000 rows in one transaction and rolls it back, so later iterations
    // start from the same empty table.
    conn.BeginTrans();
    for (int i = 0; i < 1000; ++i) {
      Campos values;
      values.Add("id", i);
      values.Add("cantidad", i * 0.5);
      values.Add("detalle", "movimiento");
      conn.InsertCommand(values, "movimientos");
    }
    conn.Rollback();
  }
}
BENCHMARK(BM_ConnSQL_Insert1000InOneTransaction)->Apply(DriverArgs);

void BM_Raw_Insert1000InOneTransaction(benchmark::State& state) {
  sqlite3* db = RawOpen();
  sqlite3_stmt* st = nullptr;
  // The column order differs from the table's, so parameters 1 to 3 are cantidad, detalle and id.
  sqlite3_prepare_v2(db, "insert into movimientos (cantidad, detalle, id) values (?, ?, ?)", -1,
                     &st, nullptr);
  for (auto _ : state) {
    // BEGIN IMMEDIATE takes the write lock at the start of each batch.
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < 1000; ++i) {
      sqlite3_bind_double(st, 1, i * 0.5);
      // SQLITE_STATIC suits a string literal, which outlives the statement.
      sqlite3_bind_text(st, 2, "movimiento", -1, SQLITE_STATIC);
      sqlite3_bind_int(st, 3, i);
      sqlite3_step(st);
      sqlite3_reset(st);
    }
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}
BENCHMARK(BM_Raw_Insert1000InOneTransaction);

// The rows' own bytes: 8 for a number, the stored length of a text, as SQLite holds them.
std::int64_t OwnBytes1000() {
  sqlite3* db = RawOpen();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, kRead1000, -1, &st, nullptr);
  std::int64_t bytes = 0;
  while (sqlite3_step(st) == SQLITE_ROW) {
    // NULL values add nothing. Row 1 adds 8 for id, 10 for "articulo 1", 8 for precio and the
    // stored size of alta.
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      switch (sqlite3_column_type(st, c)) {
        case SQLITE_INTEGER:
        case SQLITE_FLOAT:
          bytes += 8;
          break;
        case SQLITE_TEXT:
        case SQLITE_BLOB:
          bytes += sqlite3_column_bytes(st, c);
          break;
        default:
          break;
      }
    }
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
  return bytes;
}

// Heap bytes a 1,000-row cursor holds while it lives, beside the rows' own bytes.
void BM_ConnSQL_Memory1000(benchmark::State& state) {
  auto& conn = *Store::Get(state.range(0)).conn;
  { auto warm = conn.CursorSQL(kRead1000); }
  const std::int64_t own = OwnBytes1000();
  std::int64_t held = 0;
  for (auto _ : state) {
    // mallinfo2().uordblks is glibc's count of heap bytes in use. The difference is what building
    // the cursor still holds while rows lives, and held keeps the last iteration's value.
    const auto before = static_cast<std::int64_t>(mallinfo2().uordblks);
    auto rows = conn.CursorSQL(kRead1000);
    held = static_cast<std::int64_t>(mallinfo2().uordblks) - before;
    benchmark::DoNotOptimize(rows.RowCount());
  }
  state.counters["own_bytes"] = static_cast<double>(own);
  state.counters["result_bytes"] = static_cast<double>(held);
  // Example: 200,000 bytes held for 50,000 own bytes gives a ratio of 4.0.
  state.counters["ratio"] = static_cast<double>(held) / static_cast<double>(own);
}
BENCHMARK(BM_ConnSQL_Memory1000)->Apply(DriverArgs)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
