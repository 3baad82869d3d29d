// The first and last page, each with its count, of the paged masters (clients, articles,
// suppliers) over 100k generated rows with their lookups present, read by the list builder and
// then as clients ask the service for them: the last page should cost at most twice the first.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "bench/instant_signin.h"
#include "helper/sql/helper_sql.h"
#include "helper/sql/store_builder.h"
#include "service/config/config.h"
#include "service/rest/lista_paginada.h"
#include "service/rest/queries.h"
#include "service/rest/rest_base.h"
#include "service/rest/rest_engine.h"
#include "tests/rest/http_client.h"
#include "tests/support/fixtures.h"

namespace {

constexpr int kFilas = 100000;

// The list builder of one master for a page of 100.
using Lista = std::function<ov::rest::ListaPaginada(std::int64_t page)>;

// The median of several reads of one page with its count, in milliseconds.
double Pagina(ov::helper::ConnSQL& conn, const std::string& sql, const Lista& lista,
              std::int64_t page, std::int64_t* total) {
  std::vector<double> veces;
  for (int i = 0; i < 9; ++i) {
    const auto inicio = std::chrono::steady_clock::now();
    const auto pagina = lista(page).Leer(conn, sql, 0);
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - inicio;
    veces.push_back(ms.count());
    *total = pagina.total;
  }
  std::sort(veces.begin(), veces.end());
  return veces[veces.size() / 2];
}

// The figures of one master; false when the counts of the two pages differ.
bool Medir(ov::helper::ConnSQL& conn, const char* nombre, const std::string& sql,
           const Lista& lista) {
  std::int64_t total = 0;
  Pagina(conn, sql, lista, 1, &total);  // warm the cache
  const double primera = Pagina(conn, sql, lista, 1, &total);
  const std::int64_t ultima_pagina = (total + 99) / 100;
  std::int64_t total_ultima = 0;
  const double ultima = Pagina(conn, sql, lista, ultima_pagina, &total_ultima);
  std::printf("%s, %lld rows, per_page 100\n", nombre, static_cast<long long>(total));
  std::printf("  first page with count: %.1f ms (median of 9)\n", primera);
  std::printf("  last page (%lld) with count: %.1f ms (median of 9)\n",
              static_cast<long long>(ultima_pagina), ultima);
  std::printf("  ratio last/first: %.2f (goal <= 2)\n", ultima / primera);
  if (total_ultima != total) {
    std::fprintf(stderr, "%s: the counts differ: %lld\n", nombre,
                 static_cast<long long>(total_ultima));
    return false;
  }
  return true;
}

// The median of several GETs of one page over one kept-alive connection, in milliseconds.
double PaginaHttp(int port, const std::string& ruta, std::int64_t page, std::int64_t* total) {
  ov::test::HttpClient cliente(port);
  const std::string target = ruta + "&per_page=100&page=" + std::to_string(page);
  const std::map<std::string, std::string> cabeceras = {
      {"Authorization", ov::test::BasicAuth("SUPERVISOR", "Supervisor.2024")}};
  std::vector<double> veces;
  for (int i = 0; i < 9; ++i) {
    const auto inicio = std::chrono::steady_clock::now();
    const auto r = cliente.Get(target, cabeceras);
    const std::chrono::duration<double, std::milli> ms = std::chrono::steady_clock::now() - inicio;
    veces.push_back(ms.count());
    *total = r.status == 200 ? std::atoll(r.Header("Total-Count").c_str()) : -1;
  }
  std::sort(veces.begin(), veces.end());
  return veces[veces.size() / 2];
}

// The figures of one route; false when a page fails or the counts of the two pages differ.
bool MedirHttp(int port, const std::string& ruta) {
  std::int64_t total = 0;
  PaginaHttp(port, ruta, 1, &total);  // warm the connections and the cache
  const double primera = PaginaHttp(port, ruta, 1, &total);
  if (total <= 0) {
    std::fprintf(stderr, "%s: no rows or no count\n", ruta.c_str());
    return false;
  }
  const std::int64_t ultima_pagina = (total + 99) / 100;
  std::int64_t total_ultima = 0;
  const double ultima = PaginaHttp(port, ruta, ultima_pagina, &total_ultima);
  std::printf("GET %s, %lld rows, per_page 100\n", ruta.c_str(), static_cast<long long>(total));
  std::printf("  first page: %.1f ms (median of 9)\n", primera);
  std::printf("  last page (%lld): %.1f ms (median of 9)\n", static_cast<long long>(ultima_pagina),
              ultima);
  std::printf("  ratio last/first: %.2f (goal <= 2)\n", ultima / primera);
  if (total_ultima != total) {
    std::fprintf(stderr, "%s: the counts differ: %lld\n", ruta.c_str(),
                 static_cast<long long>(total_ultima));
    return false;
  }
  return true;
}

std::string Filas(const std::string& insert) {
  return "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
         std::to_string(kFilas) + ") " + insert + ";";
}

}  // namespace

int main() {
  ov::test::DemoDb db;
  // Generated clients, articles and suppliers with their lookups. The ERP indexes the clients'
  // name (with the code) and code, the articles' code and the suppliers' name and code; on SQL
  // Server every index carries the clustered key, which the store's index has to name.
  const ov::Status st = ov::helper::RunScript(
      db.folder() / "DEMO.db",
      Filas("INSERT INTO GVA14 (ID_GVA14, COD_CLIENT, RAZON_SOCI, CUIT, ID_CATEGORIA_IVA, "
            "COND_VTA, COD_ZONA, COD_PROVIN, NRO_LISTA, COD_VENDED, FECHA_INHA) SELECT 1000 + i, "
            "printf('C%05d', i), printf('Cliente %06d', (i * 7919) % 100003), "
            "printf('30-%08d-1', i), 1 + i % 4, 1 + i % 2, printf('%02d', 1 + i % 2), '13', "
            "1 + i % 3, 'V1', '19000101 00:00:00' FROM n") +
          "CREATE INDEX GVA14_RAZON_SOCI ON GVA14 (RAZON_SOCI, COD_CLIENT, ID_GVA14);"
          "DROP INDEX IF EXISTS GVA14_COD_CLIENT;"
          "CREATE UNIQUE INDEX GVA14_COD_CLIENT ON GVA14 (COD_CLIENT);" +
          Filas("INSERT INTO STA11 (ID_STA11, COD_ARTICU, DESCRIPCIO, STOCK, ID_MEDIDA_STOCK, "
                "ID_MEDIDA_VENTAS, EQUIVALE_V, PERFIL, PROMO_MENU, USA_ESC) SELECT 10000 + i, "
                "printf('G%06d', i), printf('Artículo %06d', (i * 7919) % 100003), 1, 1, 1, 1, "
                "CASE i % 3 WHEN 0 THEN 'V' WHEN 1 THEN 'A' ELSE 'C' END, 'A', 'N' FROM n") +
          "CREATE UNIQUE INDEX STA11_PAGINA ON STA11 (COD_ARTICU, PERFIL, PROMO_MENU, "
          "USA_ESC, ID_STA11);" +
          Filas("INSERT INTO CPA01 (ID_CPA01, COD_PROVEE, NOM_PROVEE, PROVINCIA, N_CUIT, "
                "FECHA_INHA) SELECT 1000 + i, printf('Q%05d', i), "
                "printf('Proveedor %06d', (i * 7919) % 100003), '13', printf('30-%08d-1', i), "
                "'18000101 00:00:00' FROM n") +
          "CREATE INDEX CPA01_PAGINA ON CPA01 (NOM_PROVEE, PROVINCIA, FECHA_INHA, ID_CPA01);"
          "ANALYZE;");
  if (!st.ok()) {
    std::fprintf(stderr, "%s\n", st.message().c_str());
    return 1;
  }
  auto conn = db.Open();
  bool ok = Medir(*conn, "maestro_clientes",
                  ov::rest::ParseQueries(ov::rest::queryVentas)->at("maestro_clientes"),
                  [](std::int64_t page) {
                    ov::rest::FiltroClientes f;
                    f.page = page;
                    f.per_page = 100;
                    return ov::rest::ListaMaestroClientes(f);
                  });
  // The article and supplier masters without filters, in their default order.
  ok &= Medir(*conn, "maestro_articulos",
              ov::rest::ParseQueries(ov::rest::queryStock)->at("maestro_articulos"),
              [](std::int64_t page) {
                ov::rest::ListaPaginada l;
                l.Ordenar("", {}, "sta11.cod_articu");
                l.Paginar(page, 100);
                l.ClavesPrimero();
                return l;
              });
  ok &= Medir(*conn, "proveedores",
              ov::rest::ParseQueries(ov::rest::queryProveedores)->at("proveedores"),
              [](std::int64_t page) {
                ov::rest::ListaPaginada l;
                l.Ordenar("", {}, "cpa01.nom_provee");
                l.Paginar(page, 100);
                l.ClavesPrimero();
                return l;
              });

  // The same client pages through the service, signed in by a peer that answers at once.
  ov::rest::Engine peer{ov::rest::EngineOptions{}};
  ov::bench::AnswerEverySignIn(peer, "SUPERVISOR");
  const int peer_port = *peer.Listen("127.0.0.1:0");
  ov::service::Config cfg;
  cfg.sqlserver.ServerName = db.ServerName();
  cfg.sqlserver.ServerPort = 1433;
  cfg.sqlserver.UserName = "sa";
  cfg.sqlserver.Password = "demo";
  cfg.Tango.DiccionarioTango = ov::test::kDictionary;
  cfg.Tango.UrlSrvDelta = "http://127.0.0.1:" + std::to_string(peer_port);
  ov::service::SetConfig(cfg);
  ov::rest::ApplySettings(cfg);
  auto engine = ov::rest::NewServiceEngine(cfg, db.folder().string());
  const int port = *engine->Listen("127.0.0.1:0");
  ok &= MedirHttp(port, "/maestro_clientes?nombre_base=DEMO");
  ok &= MedirHttp(port, "/clientes?nombre_base=DEMO");
  return ok ? 0 : 1;
}
