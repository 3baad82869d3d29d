// A sales voucher through GrabarComprobante against the same rows written with the SQLite C API,
// one transaction each on the same file; and the voucher with its CAE from the agency stand-in.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <filesystem>

#include "helper/sql/sqlite_ext.h"
#include "service/tango/comprobante.h"
#include "tests/support/afip_pki.h"
#include "tests/support/fixtures.h"

namespace {

using ov::helper::DateTime;
using ov::tango::Comprobante;

// An "FR" invoice on a three-instalment condition with 10 lines.
void Factura(Comprobante& c, ov::helper::ConnSQL& conn, int talonario, const char* cliente) {
  // Talonario 2 takes sales type FC and any other talonario FR. The date and amounts are fixed, so
  // every iteration writes the same voucher.
  c.Init("SUPERVISOR", "", conn);
  c.Clear();
  c.Talonario = talonario;
  c.TipoComprobante = "FAC";
  c.TipoComprobanteVentas = talonario == 2 ? "FC" : "FR";
  c.NumeroComprobante.clear();
  c.Fecha = DateTime::FromCivil(2024, 6, 10);
  c.CodigoCliente = cliente;
  c.CodigoCondicion = 2;
  c.CodigoDeposito = "01";
  c.NumeroLista = 1;
  c.CodigoAsiento = "VTA";
  c.Total = 121;
  c.ImporteGravado = 100;
  c.ImporteIva = 21;
  // Ten lines alternate A001 (odd) and A002 (even), each 1 unit at 10. They sum to the header's
  // taxed 100, whose 21 % is the 21 of IVA, and 100 + 21 gives the 121 total.
  for (int i = 1; i <= 10; ++i) {
    ov::tango::RegDetalle d;
    d.Renglon = i;
    d.CodigoArticulo = i % 2 ? "A001" : "A002";
    d.Cantidad = 1;
    d.Equivalencia = 1;
    d.PrecioNeto = 10;
    d.ImporteGravado = 10;
    c.Detalle.push_back(d);
  }
  c.AgregarAlicuota(1, 21, 100, 21);
}

void BM_GrabarComprobante(benchmark::State& state) {
  ov::test::DemoDb db;
  auto conn = db.Open();
  {
    // Past the demo's own invoice numbers.
    Comprobante c;
    c.Init("SUPERVISOR", "", *conn);
    // The next number of talonario 1 is stored in the ERP's encoded form, produced by the
    // voucher's own encoder for 100000.
    conn->EjecutarSQL("update gva43 set proximo = ? where talonario = 1",
                      {c.Tg.EncriptaNumeroTango(100000)});
  }
  for (auto _ : state) {
    Comprobante c;
    Factura(c, *conn, 1, "000001");
    // Each voucher gets its own transaction, commit included in the timed loop, as in
    // BM_SqliteRaw. A failure rolls back the open transaction, ends the loop and reports the
    // status message.
    conn->BeginTrans();
    const ov::Status st = c.GrabarComprobante();
    if (!st.ok() || !conn->Commit().ok()) {
      state.SkipWithError(st.message().c_str());
      (void)conn->Rollback();
      break;
    }
  }
  // kIsRate divides the iteration count by the elapsed time, giving vouchers per second.
  state.counters["vouchers/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GrabarComprobante)->Unit(benchmark::kMicrosecond)->UseRealTime();

// An insert of every column of a table but its row id, values by declared type.
struct Insert {
  sqlite3_stmt* st = nullptr;
  std::vector<std::string> types;
  Insert(sqlite3* db, const std::string& table) {
    sqlite3_stmt* info = nullptr;
    sqlite3_prepare_v2(db, ("pragma table_info(" + table + ")").c_str(), -1, &info, nullptr);
    std::string cols, marks;
    while (sqlite3_step(info) == SQLITE_ROW) {
      const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(info, 2));
      // A key column declared exactly INTEGER is the rowid alias, which SQLite numbers itself, so
      // it is left out.
      if (sqlite3_column_int(info, 5) && type == "INTEGER") continue;
      cols += (cols.empty() ? "" : ", ") + std::string("[") +
              reinterpret_cast<const char*>(sqlite3_column_text(info, 1)) + "]";
      marks += marks.empty() ? "?" : ", ?";
      types.push_back(type);
    }
    sqlite3_finalize(info);
    sqlite3_prepare_v2(db,
                       ("insert into " + table + " (" + cols + ") values (" + marks + ")").c_str(),
                       -1, &st, nullptr);
  }
  ~Insert() { sqlite3_finalize(st); }
  // Values are chosen by the declared type's prefix. DATETIME columns get a fixed date. VARCHAR
  // columns get n modulo 100,000,000 as text, so n = 1000001 gives "1000001". Every other column
  // gets n as an integer.
  void Run(int n) {
    for (std::size_t i = 0; i < types.size(); ++i) {
      const std::string& t = types[i];
      const int col = static_cast<int>(i) + 1;
      if (t.rfind("DATETIME", 0) == 0) {
        sqlite3_bind_text(st, col, "20240610 00:00:00", -1, SQLITE_STATIC);
      } else if (t.rfind("VARCHAR", 0) == 0) {
        const std::string v = std::to_string(n % 100000000);
        sqlite3_bind_text(st, col, v.c_str(), -1, SQLITE_TRANSIENT);
      } else {
        sqlite3_bind_int64(st, col, n);
      }
    }
    sqlite3_step(st);
    sqlite3_reset(st);
  }
};

void BM_SqliteRaw(benchmark::State& state) {
  ov::test::DemoDb db;
  sqlite3* raw = nullptr;
  sqlite3_open_v2((db.folder() / "DEMO.db").c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
  ov::helper::RegisterStoreFunctions(raw);
  // A locked database is waited on for up to 15 s instead of failing at once with SQLITE_BUSY.
  sqlite3_busy_timeout(raw, 15000);
  {
    // The inner block ends these objects' lives, and so finalizes their statements, before
    // sqlite3_close. That call returns SQLITE_BUSY while statements remain unfinalized.
    Insert header(raw, "GVA12"), tax(raw, "GVA42"), asiento(raw, "ASIENTO_COMPROBANTE_GV"),
        line(raw, "GVA53"), sta14(raw, "STA14"), sta20(raw, "STA20"), link(raw, "GVA54"),
        cuota(raw, "GVA46");
    sqlite3_stmt *saldo = nullptr, *cliente = nullptr, *talonario = nullptr;
    sqlite3_prepare_v2(raw,
                       "update STA19 set CANT_STOCK = ifnull(CANT_STOCK, 0) + ? where "
                       "COD_ARTICU = ? and COD_DEPOSI = '01'",
                       -1, &saldo, nullptr);
    sqlite3_prepare_v2(raw, "update GVA14 set SALDO_CC = SALDO_CC + ? where COD_CLIENT = ?", -1,
                       &cliente, nullptr);
    sqlite3_prepare_v2(raw, "update GVA43 set PROXIMO = ? where TALONARIO = ?", -1, &talonario,
                       nullptr);
    // Incremented before each voucher, so the first voucher uses 1000001.
    int n = 1000000;
    for (auto _ : state) {
      ++n;
      // BEGIN IMMEDIATE takes the write lock at once. Each voucher's 49 statements then run under
      // it: 4 header rows, 4 per line for 10 lines, 3 instalments, and 2 updates.
      sqlite3_exec(raw, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
      header.Run(n);
      tax.Run(n);
      asiento.Run(n);
      sta14.Run(n);
      for (int i = 0; i < 10; ++i) {
        line.Run(n);
        sta20.Run(n);
        // Stock drops one unit per line, alternating between A001 and A002 as Factura's lines do.
        sqlite3_bind_double(saldo, 1, -1);
        sqlite3_bind_text(saldo, 2, i % 2 ? "A001" : "A002", -1, SQLITE_STATIC);
        sqlite3_step(saldo);
        sqlite3_reset(saldo);
        link.Run(n);
      }
      for (int i = 0; i < 3; ++i) cuota.Run(n);
      sqlite3_bind_double(cliente, 1, 121);
      sqlite3_bind_text(cliente, 2, "000001", -1, SQLITE_STATIC);
      sqlite3_step(cliente);
      sqlite3_reset(cliente);
      sqlite3_bind_text(talonario, 1, "0JG26COFQT0LJ1EA", -1, SQLITE_STATIC);
      sqlite3_bind_int(talonario, 2, 1);
      sqlite3_step(talonario);
      sqlite3_reset(talonario);
      sqlite3_exec(raw, "COMMIT", nullptr, nullptr, nullptr);
    }
    sqlite3_finalize(saldo);
    sqlite3_finalize(cliente);
    sqlite3_finalize(talonario);
  }
  sqlite3_close(raw);
  state.counters["vouchers/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SqliteRaw)->Unit(benchmark::kMicrosecond)->UseRealTime();

// With the CAE: number check, request and journal against the stand-in over HTTPS.
void BM_GrabarComprobanteConCae(benchmark::State& state) {
  ov::test::TempDir dir;
  ov::test::AfipPki pki(dir.path());
  const auto company = pki.MakeCompany("empresa", "30701234568");
  ov::test::StandIn agency(pki.StandInFor());
  ov::test::DemoDb db;
  auto conn = db.Open();
  conn->EjecutarSQL("update OVGateDB_Param set WSFE_json = ? where ID = 1",
                    {ov::test::WsfeJsonFor(pki, company, "30701234568", agency.base_url())});
  for (auto _ : state) {
    Comprobante c;
    Factura(c, *conn, 2, "000002");
    // The CAE journal and the access-ticket file are written in the temporary directory, which
    // lasts for the whole benchmark.
    c.PathDiarioCae = (dir.path() / "cae.jsonl").string();
    c.PathTA = (dir.path() / "ta.json").string();
    conn->BeginTrans();
    const ov::Status st = c.GrabarComprobante();
    // GetCae runs after the voucher is written and before the commit. If it fails, the voucher's
    // error and the CAE message are reported together.
    if (!st.ok() || !c.GetCae("OVGateDB_Param") || !conn->Commit().ok()) {
      state.SkipWithError((st.message() + c.MensajeCae).c_str());
      (void)conn->Rollback();
      break;
    }
  }
  state.counters["vouchers/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_GrabarComprobanteConCae)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
