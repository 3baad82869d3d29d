// The client master's first and last page, each with its count, over 100k clients with their
// lookups present: the last page should cost at most twice the first.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "helper/sql/helper_sql.h"
#include "helper/sql/store_builder.h"
#include "service/rest/lista_paginada.h"
#include "service/rest/queries.h"
#include "tests/support/fixtures.h"

namespace {

constexpr int kClientes = 100000;

// The median of several reads of one page with its count, in milliseconds.
double Pagina(ov::helper::ConnSQL& conn, const std::string& sql, std::int64_t page,
              std::int64_t* total) {
  ov::rest::FiltroClientes f;
  f.page = page;
  f.per_page = 100;
  std::vector<double> veces;
  for (int i = 0; i < 9; ++i) {
    const auto inicio = std::chrono::steady_clock::now();
    const auto lista = ov::rest::ListaMaestroClientes(f).Leer(conn, sql, 0);
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - inicio;
    veces.push_back(ms.count());
    *total = lista.total;
  }
  std::sort(veces.begin(), veces.end());
  return veces[veces.size() / 2];
}

}  // namespace

int main() {
  ov::test::DemoDb db;
  // Generated clients with a zone, province, list, condition, seller and category each; the ERP
  // indexes the client's name (with the code) and the code, which the orders use. On SQL Server
  // every index carries the clustered key ID_GVA14; the store's index has to name it.
  const ov::Status st = ov::helper::RunScript(
      db.folder() / "DEMO.db",
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
          std::to_string(kClientes) +
          ") INSERT INTO GVA14 (ID_GVA14, COD_CLIENT, RAZON_SOCI, CUIT, ID_CATEGORIA_IVA, "
          "COND_VTA, COD_ZONA, COD_PROVIN, NRO_LISTA, COD_VENDED, FECHA_INHA) SELECT 1000 + i, "
          "printf('C%05d', i), printf('Cliente %06d', (i * 7919) % 100003), "
          "printf('30-%08d-1', i), 1 + i % 4, 1 + i % 2, printf('%02d', 1 + i % 2), '13', "
          "1 + i % 3, 'V1', '19000101 00:00:00' FROM n;"
          "CREATE INDEX GVA14_RAZON_SOCI ON GVA14 (RAZON_SOCI, COD_CLIENT, ID_GVA14);"
          "CREATE UNIQUE INDEX GVA14_COD_CLIENT ON GVA14 (COD_CLIENT);"
          "ANALYZE;");
  if (!st.ok()) {
    std::fprintf(stderr, "%s\n", st.message().c_str());
    return 1;
  }
  auto conn = db.Open();
  const std::string sql = ov::rest::ParseQueries(ov::rest::queryVentas)->at("maestro_clientes");
  std::int64_t total = 0;
  Pagina(*conn, sql, 1, &total);  // warm the cache
  const double primera = Pagina(*conn, sql, 1, &total);
  const std::int64_t ultima_pagina = (total + 99) / 100;
  std::int64_t total_ultima = 0;
  const double ultima = Pagina(*conn, sql, ultima_pagina, &total_ultima);
  if (total_ultima != total)
    std::fprintf(stderr, "the counts differ: %lld\n", static_cast<long long>(total_ultima));
  std::printf("maestro_clientes, %lld clients, per_page 100\n", static_cast<long long>(total));
  std::printf("first page with count: %.1f ms (median of 9)\n", primera);
  std::printf("last page (%lld) with count: %.1f ms (median of 9)\n",
              static_cast<long long>(ultima_pagina), ultima);
  std::printf("ratio last/first: %.2f (goal <= 2)\n", ultima / primera);
  return 0;
}
