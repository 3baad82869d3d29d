// The cooperative's monthly billing run on generated stores of 1,000 and 10,000 connections, and a
// second period on the larger one: seconds and milliseconds per connection.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <chrono>
#include <map>
#include <memory>

#include "service/rest/coop/coop_facturacion.h"
#include "tests/support/fixtures.h"

namespace {

using ov::helper::ConnSQL;
using ov::rest::RegCmp;

// A demo company with `n` billable connections: each client one connection with a pending
// reading of the period, a three-step tariff, one standing and one one-off charge; a tenth of the
// clients paid an instalment late.
struct Tienda {
  // Tariff 7 charges by steps: 0 to 10 units at 100, 10 to 20 at 150, and 20 to 999 at 200. Every
  // connection inserted below names it, and OVCpParam is set to it as well.
  explicit Tienda(int n) : n(n) {
    conn = db.Open();
    ConnSQL& c = *conn;
    // Emptying both tables first leaves only this fixture's connections and readings, so Facturar
    // can require exactly `n` invoices.
    c.EjecutarSQL("delete from OVCpConexionAd");
    c.EjecutarSQL("delete from OVCpMedicion");
    c.EjecutarSQL(
        "insert into OVCpCalculo (cod_calculo, desc_calculo, cod_articu, incluy_iva) values (7, "
        "'Escalonada', 'NOART', 0)");
    c.EjecutarSQL(
        "insert into OVCpValorMT3 (cod_calculo, desde, hasta, importe) values (7, 0, 10, 100), "
        "(7, 10, 20, 150), (7, 20, 999, 200)");
    c.EjecutarSQL(
        "update OVCpParam set iva_a = 1, iva_b = 1, cod_calculo = 7, tipo_redondeo = 2 "
        "where ID = 1");
    c.EjecutarSQL(
        "insert into sta11 (id_sta11, cod_articu, descripcio, stock, cod_iva, id_medida_ventas, "
        "id_medida_stock) values (6190, 'CARGO', 'Cargo fijo', 0, 1, 1, 1), (6192, 'CARGO2', "
        "'Aviso', 0, 1, 1, 1)");
    c.EjecutarSQL(
        "insert into gva17 (nro_de_lis, cod_articu, precio) values (1, 'CARGO', 1000), "
        "(1, 'CARGO2', 10)");
    // All `n` clients go in one transaction, so the setup of 10,000 clients commits only once.
    if (!c.BeginTrans()) throw std::runtime_error("BEGIN");
    for (int i = 1; i <= n; ++i) {
      // For i = 42 this gives client K00042 and connection B00042. The IVA category alternates:
      // odd i take 2 and even i take 1.
      const std::string cliente = fmt::format("K{:05}", i);
      const std::string conexion = fmt::format("B{:05}", i);
      c.EjecutarSQL(
          "insert into gva14 (id_gva14, cod_client, razon_soci, id_categoria_iva, cond_vta, "
          "fecha_inha, cod_zona, saldo_cc) values (?, ?, ?, ?, 2, '19000101 00:00:00', '01', 0)",
          {100000 + i, cliente, "Cliente " + cliente, i % 2 ? 2 : 1});
      c.EjecutarSQL(
          "insert into OVCpConexion (cod_conexion, cod_cliente, cod_zona, opcion_factura, "
          "cod_calculo, genera_interes) values (?, ?, '01', 'S', 7, 'S')",
          {conexion, cliente});
      c.EjecutarSQL(
          "insert into OVCpConexionAd (cod_conexion, cod_articu, importe, nro_de_lis, novedad) "
          "values (?, 'CARGO', 0, 1, 'N')",
          {conexion});
      // Every tenth client (i = 10, 20, …) gets a cancelled FAC with one instalment, paid by a
      // receipt ten days after it fell due. For i = 10 the invoice is Z000900000010.
      if (i % 10 == 0) {
        const std::string factura = fmt::format("Z0009{:08}", i);
        c.EjecutarSQL(
            "insert into gva12 (t_comp, n_comp, talonario, cod_client, estado, importe) values "
            "('FAC', ?, 1, ?, 'CAN', 1000)",
            {factura, cliente});
        c.EjecutarSQL(
            "insert into gva46 (t_comp, n_comp, estado_vto, fecha_vto, importe_vt) values "
            "('FAC', ?, 'PAG', '20240210 00:00:00', 1000)",
            {factura});
        c.EjecutarSQL(
            "insert into gva07 (t_comp, n_comp, fecha_vto, f_comp_can, import_can, t_comp_can, "
            "n_comp_can) values ('FAC', ?, '20240210 00:00:00', '20240220 00:00:00', 1000, "
            "'REC', 'X0000100000001')",
            {factura});
      }
    }
    // A failed commit throws, so a half-built store never reaches a benchmark.
    if (!c.Commit().ok()) throw std::runtime_error("COMMIT");
  }

  // The period's readings and one-off charges.
  void Periodo(int mes) {
    // Each connection gets one reading of period 2024MM. Its id is mes × 100000 + i (month 3, i =
    // 7 gives 300007), so ids of two months stay apart while n is below 100,000. Its total is 5 +
    // i % 30, from 5 to 34 units (i = 7 gives 12), so readings fall in all three tariff steps.
    // Each connection also gets a one-off CARGO2.
    ConnSQL& c = *conn;
    if (!c.BeginTrans()) throw std::runtime_error("BEGIN");
    for (int i = 1; i <= n; ++i) {
      const std::string conexion = fmt::format("B{:05}", i);
      c.EjecutarSQL(
          "insert into OVCpMedicion (IdMedicion, cod_conexion, periodo, estado, total) values "
          "(?, ?, ?, 0, ?)",
          {mes * 100000 + i, conexion, fmt::format("2024{:02}", mes), 5 + i % 30});
      c.EjecutarSQL(
          "insert into OVCpConexionAd (cod_conexion, cod_articu, importe, nro_de_lis, novedad) "
          "values (?, 'CARGO2', 0, 1, 'S')",
          {conexion});
    }
    if (!c.Commit().ok()) throw std::runtime_error("COMMIT");
  }

  // The whole run of the month; its seconds.
  double Facturar(int mes) {
    // The invoices are dated the 28th of the billed month. Only the FacturarConexiones call is
    // timed; building the store and the period is not.
    RegCmp req;
    req.periodo = 2024;
    req.mes = mes;
    req.fecha = ov::helper::JsonOVDate(ov::helper::DateTime::FromCivil(2024, mes, 28));
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = ov::rest::FacturarConexiones(*conn, "SUPERVISOR", "", req);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // A run that issued a different number of invoices than there are connections throws, so no
    // time is reported for it.
    if (r.generados != n) {
      throw std::runtime_error(fmt::format("{} invoices of {}", r.generados, n));
    }
    return s;
  }

  int n;
  // Declared before `conn`, so the connection is destroyed before the demo store it was opened on.
  ov::test::DemoDb db;
  std::unique_ptr<ConnSQL> conn;
};

// The larger store outlives its first run for the second period.
std::map<int, std::unique_ptr<Tienda>>& Tiendas() {
  // The first-period benchmark fills this map and the second reads it with at(), which throws if
  // no store of that size was kept.
  static std::map<int, std::unique_ptr<Tienda>> t;
  return t;
}

// Under manual time this is the iteration's time, so setup stays out of it. For example, 10,000
// connections billed in 25 s give 2.5 ms per connection.
void Reportar(benchmark::State& state, int n, double segundos) {
  state.SetIterationTime(segundos);
  state.counters["connections"] = n;
  state.counters["seconds"] = segundos;
  state.counters["ms_per_connection"] = segundos * 1000 / n;
}

void BM_CoopBillingFirstPeriod(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto tienda = std::make_unique<Tienda>(n);
    tienda->Periodo(3);
    Reportar(state, n, tienda->Facturar(3));
    // The store is kept under its size for the second period; a later run of the same size
    // replaces it.
    Tiendas()[n] = std::move(tienda);
  }
}

void BM_CoopBillingSecondPeriod(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  for (auto _ : state) {
    auto& tienda = Tiendas().at(n);
    // Month 4 is billed on a store that already holds a billed month 3.
    tienda->Periodo(4);
    Reportar(state, n, tienda->Facturar(4));
  }
  // Clearing destroys every kept store and its connection once the last benchmark that needs them
  // ends.
  Tiendas().clear();
}

// One iteration each, because a run changes the store for good. It is registered before the
// second-period benchmark, which needs the 10,000-connection store it leaves.
BENCHMARK(BM_CoopBillingFirstPeriod)
    ->Arg(1000)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);
BENCHMARK(BM_CoopBillingSecondPeriod)
    ->Arg(10000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
