// The embedded store through ConnSQL against the same work done with the SQLite C API.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include "helper/sql/helper_sql.h"
#include "helper/sql/sqlite_ext.h"
#include "helper/sql/store_builder.h"
#include "tests/support/fixtures.h"

namespace {

using ov::helper::Campos;
using ov::helper::ConnSQL;

struct Store {
  ov::test::DemoDb db;
  std::unique_ptr<ConnSQL> conn;
  Store() {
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
  static Store& Get() {
    static Store store;
    return store;
  }
};

sqlite3* RawOpen() {
  sqlite3* db = nullptr;
  sqlite3_open_v2((Store::Get().db.folder() / "DEMO.db").c_str(), &db, SQLITE_OPEN_READWRITE,
                  nullptr);
  ov::helper::RegisterStoreFunctions(db);
  return db;
}

void BM_ConnSQL_PointRead(benchmark::State& state) {
  auto& conn = *Store::Get().conn;
  int id = 0;
  for (auto _ : state) {
    Campos row = conn.RowSQL("select id, descripcion, precio, alta from articulos with (nolock) "
                             "where id = ?",
                             {id++ % 1000 + 1});
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_ConnSQL_PointRead);

void BM_Raw_PointRead(benchmark::State& state) {
  sqlite3* db = RawOpen();
  sqlite3_stmt* st = nullptr;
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
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_close(db);
}
BENCHMARK(BM_Raw_PointRead);

void BM_ConnSQL_Read1000(benchmark::State& state) {
  auto& conn = *Store::Get().conn;
  for (auto _ : state) {
    auto rows = conn.CursorSQL("select id, descripcion, precio, alta from articulos");
    benchmark::DoNotOptimize(rows.RowCount());
  }
}
BENCHMARK(BM_ConnSQL_Read1000);

void BM_Raw_Read1000(benchmark::State& state) {
  sqlite3* db = RawOpen();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "select id, descripcion, precio, alta from articulos", -1, &st, nullptr);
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
  auto& conn = *Store::Get().conn;
  for (auto _ : state) {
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
BENCHMARK(BM_ConnSQL_Insert1000InOneTransaction);

void BM_Raw_Insert1000InOneTransaction(benchmark::State& state) {
  sqlite3* db = RawOpen();
  sqlite3_stmt* st = nullptr;
  sqlite3_prepare_v2(db, "insert into movimientos (cantidad, detalle, id) values (?, ?, ?)", -1,
                     &st, nullptr);
  for (auto _ : state) {
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (int i = 0; i < 1000; ++i) {
      sqlite3_bind_double(st, 1, i * 0.5);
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

}  // namespace

BENCHMARK_MAIN();
