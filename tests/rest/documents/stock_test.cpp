// The stock routes over HTTP on the demo store: article queries and lists, the two trees, stock
// movements with their checks and numbering, and new articles one by one or in a list.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "tests/rest/documents/servicio_demo.h"

namespace ov::rest {
namespace {

using test_util::ServicioDemo;
using Json = nlohmann::json;

// The driver comes from the suite parameter and is passed to ServicioDemo's store, so every test
// runs once per driver.
class StockTest : public ServicioDemo, public ::testing::WithParamInterface<test::Driver> {
 protected:
  StockTest() : ServicioDemo(GetParam()) {}
};

// Takes `clave` from each element: strings are kept as they are, and any other value is turned
// into JSON text (number 1 gives "1", a missing member gives "null"). A reply that is not an array
// gives an empty list.
std::vector<std::string> Codigos(const Json& lista, const char* clave) {
  std::vector<std::string> out;
  if (!lista.is_array()) return out;
  for (const auto& f : lista)
    out.push_back(f[clave].is_string() ? f[clave].get<std::string>() : f[clave].dump());
  return out;
}

// Every stock and purchase route, read or write, must refuse a wrong password with the same 400
// body.
TEST_P(StockTest, WrongPasswordIsRefusedOnEveryStockAndPurchaseRoute) {
  Start();
  const std::string mala = test::BasicAuth("SUPERVISOR", "otra-clave");
  const char* gets[] = {"/stock_deposito",
                        "/maestro_articulos",
                        "/articulos",
                        "/articulo",
                        "/articulo/A001",
                        "/stock",
                        "/agrupaciones_articulos",
                        "/medidas",
                        "/depositos",
                        "/arbol_clasificador",
                        "/clasificador",
                        "/arbol_rubros",
                        "/rubros",
                        "/cuentas_resto",
                        "/listas_compra",
                        "/condiciones_compra",
                        "/compradores",
                        "/talonarios_compra",
                        "/provincias_compra",
                        "/alicuotas_compra",
                        "/proveedores",
                        "/proveedor",
                        "/proveedor/P001"};
  const char* posts[] = {"/movimiento_stock", "/articulo", "/articulos", "/orden_compra",
                         "/remito_compra"};
  // The sta14 count taken before the posts and compared after shows that no refused post stored a
  // movement.
  const auto antes = Cuenta("select count(*) from sta14");
  for (const char* ruta : gets) {
    SCOPED_TRACE(ruta);
    const auto r = Enviar("GET", std::string(ruta) + "?nombre_base=DEMO", "", mala);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(Cuerpo(r), (Json{{"error", kLoginIncorrecto}}));
  }
  for (const char* ruta : posts) {
    SCOPED_TRACE(ruta);
    // An empty object is enough, since the login is refused before the body matters.
    const auto r = Enviar("POST", std::string(ruta) + "?nombre_base=DEMO", "{}", mala);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(Cuerpo(r), (Json{{"error", kLoginIncorrecto}}));
  }
  EXPECT_EQ(Cuenta("select count(*) from sta14"), antes);
}

TEST_P(StockTest, ArticleAndStockLookups) {
  Start();
  const struct {
    const char* ruta;
    unsigned status;
    Json esperado;  // members that must match; null: the empty-result reply
  } cases[] = {
      // A bar code in `codigo` finds the article; stock and prices use it in both comparisons.
      {"/articulo?codigo=7790002000010&numero_lista=1",
       200,
       {{"codigo_articulo", "C001"},
        {"precio", 950},
        {"stock",
         {{{"codigo_deposito", "01"}, {"stock", 9.995}},
          {{"codigo_deposito", "02"}, {"stock", 9.98}}}}}},
      // `codigo` wins over `code`; `code` only when the others are empty.
      {"/articulo?codigo=A001&code=C001", 200, {{"codigo_articulo", "A001"}}},
      {"/articulo?codigo_articulo=&codigo=&code=C001", 200, {{"codigo_articulo", "C001"}}},
      {"/articulo/C003", 200, {{"codigo_articulo", "C003"}, {"perfil", "C"}}},
      {"/articulo", 400, nullptr},
      {"/stock?codigo_barra=7790002000010&cod_deposi=02",
       200,
       {{"codigo_articulo", "C001"}, {"stock", {{{"codigo_deposito", "02"}, {"stock", 9.98}}}}}},
      {"/stock?codigo=NOEXISTE", 200, {{"stock", Json::array()}}},
  };
  // nombre_base is added with "?" or "&" as the route needs; for example "/articulo/C003" becomes
  // "/articulo/C003?nombre_base=DEMO".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ruta);
    const std::string ruta(c.ruta);
    const auto r =
        Get(ruta + (ruta.find('?') == std::string::npos ? "?" : "&") + "nombre_base=DEMO");
    EXPECT_EQ(r.status, c.status);
    const Json j = Cuerpo(r);
    // A null expectation stands for the fixed empty-result error, whatever the status.
    if (c.esperado.is_null()) {
      EXPECT_EQ(j,
                (Json{{"error", "URI inválida o el método /articulo no genera ningún registro"}}));
      continue;
    }
    // Only the listed members are compared. A non-empty array must have the same length and match
    // element by element on the listed keys; scalars and empty arrays are compared whole, so
    // "/stock?codigo=NOEXISTE" must give exactly [].
    for (const auto& [k, v] : c.esperado.items()) {
      if (v.is_array() && !v.empty()) {
        ASSERT_EQ(j[k].size(), v.size()) << k;
        for (std::size_t i = 0; i < v.size(); ++i) {
          for (const auto& [kk, vv] : v[i].items()) {
            EXPECT_EQ(j[k][i][kk], vv) << k << i << kk;
          }
        }
      } else {
        EXPECT_EQ(j[k], v) << k;
      }
    }
    // When stock is the only expectation, the reply may carry nothing else: the unknown code gives
    // exactly {"stock":[]}.
    if (c.esperado.contains("stock") && c.esperado.size() == 1) {
      EXPECT_EQ(j.size(), 1u);
    }
  }
}

TEST_P(StockTest, ArticleListsFollowTheProfileThePageAndTheOrder) {
  Start();
  const auto lista = [&](const std::string& q) { return Get("/articulos?nombre_base=DEMO&" + q); };
  // Profile 1 may use lists 1, 2, 3: list 1 has A001..A003, B001..B004 and C001; never C003.
  auto r = lista("numero_lista=1&per_page=5&codigo_perfil=1");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Codigos(Cuerpo(r), "codigo_articulo"),
            (std::vector<std::string>{"A001", "A002", "A003", "B001", "B002"}));
  // Eight rows at five per page give two pages (8 / 5 rounded up).
  EXPECT_EQ(r.Header("Total-Count"), "8");
  EXPECT_EQ(r.Header("Total-Pages"), "2");
  // Prices are only included when listas_precio asks for them; stock and purchase units always
  // come.
  EXPECT_FALSE(Cuerpo(r)[0].contains("precios"));
  EXPECT_TRUE(Cuerpo(r)[0]["stock"].is_array());
  EXPECT_TRUE(Cuerpo(r)[0]["unidad_compra"].is_array());
  // Page 2 of 5, with the prices of the lists asked for.
  r = lista("numero_lista=1&per_page=5&page=2&codigo_perfil=1&listas_precio=1,2");
  EXPECT_EQ(Codigos(Cuerpo(r), "codigo_articulo"),
            (std::vector<std::string>{"B003", "B004", "C001"}));
  EXPECT_EQ(Codigos(Cuerpo(r)[2]["precios"], "numero_lista"), (std::vector<std::string>{"1", "2"}));
  // A profile the user does not hold answers no rows.
  EXPECT_EQ(lista("numero_lista=2&codigo_perfil=2").status, 400u);
  // No profile named: the user's lowest profile still restricts the lists.
  conn_->EjecutarSQL("update OVGateDB_Perfil set listas_precio = '3' where codigo_perfil = 1");
  EXPECT_EQ(lista("numero_lista=1").status, 400u);
  EXPECT_EQ(Codigos(Cuerpo(lista("numero_lista=3")), "codigo_articulo"),
            (std::vector<std::string>{"A001"}));
  // A deposit keeps the articles with stock there.
  conn_->EjecutarSQL("update OVGateDB_Perfil set listas_precio = '1' where codigo_perfil = 1");
  EXPECT_EQ(Codigos(Cuerpo(lista("numero_lista=1&cod_deposi=02")), "codigo_articulo"),
            (std::vector<std::string>{"A001", "C001"}));

  // The master list: perfil C included, sort_by matched exactly, page 3 of 2 skips 4 rows.
  const auto maestro = [&](const std::string& q) {
    return Codigos(Cuerpo(Get("/maestro_articulos?nombre_base=DEMO&" + q)), "codigo_articulo");
  };
  EXPECT_EQ(maestro("q=C00&sort_by=code-desc"), (std::vector<std::string>{"C003", "C002", "C001"}));
  // Upper-case "CODE-DESC" is not recognised and leaves the default ascending order.
  EXPECT_EQ(maestro("q=C00&sort_by=CODE-DESC"), (std::vector<std::string>{"C001", "C002", "C003"}));
  // Page 3 at two per page skips (3 - 1) * 2 = 4 rows, leaving the fifth and sixth of A001, A002,
  // A003, B001, B002, B003.
  EXPECT_EQ(maestro("per_page=2&page=3"), (std::vector<std::string>{"B002", "B003"}));
  EXPECT_EQ(maestro("codigo_rubro=3"), (std::vector<std::string>{"C001"}));
  EXPECT_EQ(maestro("id_folder=21"), (std::vector<std::string>{"A001", "C001"}));
  // A page size of 0 is refused.
  EXPECT_EQ(Get("/maestro_articulos?nombre_base=DEMO&per_page=0").status, 400u);
}

// One article keeps to the profile's price lists as the lists of articles do: the seller works
// with lists 1 and 3, the supervisor with 1, 2 and 3.
TEST_P(StockTest, OneArticleShowsOnlyThePricesOfTheProfilesLists) {
  Start();
  const auto articulo = [&](const std::string& q, const std::string& auth) {
    return Enviar("GET", "/articulo?nombre_base=DEMO&codigo=A001&" + q, "", auth);
  };
  // List 2 is outside the seller's profile: both the query form and the path form answer the
  // empty-result error.
  auto r = articulo("numero_lista=2", Vendedor());
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Cuerpo(r),
            (Json{{"error", "URI inválida o el método /articulo no genera ningún registro"}}));
  EXPECT_EQ(Enviar("GET", "/articulo/A001?nombre_base=DEMO&numero_lista=2", "", Vendedor()).status,
            400u);

  r = articulo("numero_lista=3", Vendedor());
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Cuerpo(r)["precio"], 12.1);
  EXPECT_EQ(Codigos(Cuerpo(r)["precios"], "numero_lista"), (std::vector<std::string>{"1", "3"}));
  // No list asked for shows no price, and the prices of the profile's lists only.
  r = articulo("", Vendedor());
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Cuerpo(r)["precio"], 0) << r.body;
  EXPECT_EQ(Codigos(Cuerpo(r)["precios"], "numero_lista"), (std::vector<std::string>{"1", "3"}));

  // The supervisor's profile includes list 2, whose price for A001 is 10.
  r = articulo("numero_lista=2", Supervisor());
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Cuerpo(r)["precio"], 10);
  EXPECT_EQ(Codigos(Cuerpo(r)["precios"], "numero_lista"),
            (std::vector<std::string>{"1", "2", "3"}));

  // The list of articles: prices asked of lists outside the profile are left out.
  r = Enviar("GET",
             "/articulos?nombre_base=DEMO&numero_lista=3&codigo_perfil=2&listas_precio=1,2,3", "",
             Vendedor());
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Codigos(Cuerpo(r)[0]["precios"], "numero_lista"), (std::vector<std::string>{"1", "3"}));
}

TEST_P(StockTest, TreesComeInPreOrderAndCyclesEnd) {
  test::TempDir dir;
  const auto png = dir.path() / "a.png";
  {
    // A 1x1 PNG.
    static const unsigned char k[] = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1f, 0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0xf0, 0x1f, 0x00, 0x05, 0x00, 0x01, 0xff, 0x89, 0x99,
        0x3d, 0x1d, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    // The bytes are written through a temporary stream that closes at the end of the statement,
    // before the service reads the image.
    std::ofstream(png, std::ios::binary).write(reinterpret_cast<const char*>(k), sizeof k);
  }
  // Rubro 1 points to a readable image and rubro 3 to a file that is never created, so the reply
  // shows all three image cases.
  conn_->EjecutarSQL("update TRA08 set imagen = ? where cod_rubro = 1", {png.string()});
  conn_->EjecutarSQL("update TRA08 set imagen = ? where cod_rubro = 3",
                     {(dir.path() / "falta.png").string()});
  Start();
  const Json rubros = Cuerpo(Get("/arbol_rubros?nombre_base=DEMO"));
  // In pre-order each node comes before its subtree, which is why D Guisos sits between B
  // Calientes and C Frías.
  EXPECT_EQ(Codigos(rubros, "descripcion_rubro"),
            (std::vector<std::string>{"A Comidas", "B Calientes", "D Guisos", "C Frías"}));
  ASSERT_EQ(rubros.size(), 4u);
  EXPECT_EQ(rubros[0]["child_count"], 2);
  // A readable image is embedded as a data URI; a rubro with no image has no member, and one whose
  // file is missing has an empty string.
  EXPECT_EQ(rubros[0]["imagen"].get<std::string>().rfind("data:image/png;base64,", 0), 0u);
  EXPECT_FALSE(rubros[1].contains("imagen"));
  EXPECT_EQ(rubros[3]["imagen"], "");

  // Folder 30 appears again under its own child: listed, not walked again.
  const Json carpetas = Cuerpo(Get("/arbol_clasificador?nombre_base=DEMO"));
  EXPECT_EQ(Codigos(carpetas, "descripcion"),
            (std::vector<std::string>{"Almacén", "Secos", "Bebidas", "Ciclo", "Ciclo hijo",
                                      "Ciclo de vuelta"}));
  // item_count counts articles in the folder; Secos holds two.
  EXPECT_EQ(carpetas[1]["item_count"], 2);
  // Without a TODOS folder the walk starts at "1".
  conn_->EjecutarSQL("update STA11FLD set descrip = 'Raíz' where idfolder = 'R'");
  // Folders 10 and 20 are hung under "1" so the new walk reaches them; the cycle folders are no
  // longer reached and drop out.
  conn_->EjecutarSQL("update STA11FLD set idparent = '1' where idfolder in ('10', '20')");
  EXPECT_EQ(Codigos(Cuerpo(Get("/arbol_clasificador?nombre_base=DEMO")), "descripcion"),
            (std::vector<std::string>{"Almacén", "Secos", "Bebidas"}));
  EXPECT_EQ(Codigos(Cuerpo(Get("/clasificador?nombre_base=DEMO")), "id_folder"),
            (std::vector<std::string>{"20", "10"}));
  EXPECT_EQ(Codigos(Cuerpo(Get("/rubros?nombre_base=DEMO")), "codigo_rubro"),
            (std::vector<std::string>{"1"}));
}

// A movement of `tipo` with the lines given, by the supervisor (profile 1: deposits 01, 02).
Json Movimiento(const std::string& tipo, Json lineas) {
  // With an empty type the member is left out, and the service falls back to FAC, which the first
  // refusal case shows being rejected.
  Json j{{"codigo_perfil", 1}, {"detalle", std::move(lineas)}};
  if (!tipo.empty()) j["tipo_comprobante"] = tipo;
  return j;
}
Json Linea(const std::string& art, double cant, const std::string& dep, const std::string& mov) {
  return Json{{"codigo_articulo", art},
              {"cantidad", cant},
              {"codigo_deposito", dep},
              {"tipo_movimiento", mov}};
}

TEST_P(StockTest, MovementChecksRefuseBeforeAnythingIsStored) {
  Start();
  // The batches add up to 2 + 2.999 = 4.999 against a quantity of 5, so the total check refuses
  // them.
  Json batch_2_2999 = Linea("C002", 5, "01", "E");
  batch_2_2999["partida"] = {{{"cantidad", 2}, {"numero_partida", "L1"}},
                             {{"cantidad", 2.999}, {"numero_partida", "L2"}}};
  // A transfer of 10 into 01 out of 02, where the lookup test shows C001 holding 9.98.
  Json transfer = Linea("C001", 10, "01", "E");
  transfer["codigo_deposito_origen"] = "02";
  Json transfer_fuera = Linea("C001", 1, "01", "E");
  transfer_fuera["codigo_deposito_origen"] = "03";
  Json destino = Movimiento("ENT", Json::array({Linea("A001", 1, "01", "E")}));
  // Branch 9 does not exist in the demo store.
  destino["sucursal_destino"] = 9;
  const struct {
    const char* que;
    Json body;
    std::string errores;
  } cases[] = {
      {"no type: FAC", Movimiento("", Json::array({Linea("A001", 1, "01", "E")})),
       "1000 Tipo Comprobante FAC inválido\n"},
      {"type without E, S or T", Movimiento("AJU", Json::array({Linea("A001", 1, "01", "E")})),
       "1000 Tipo Comprobante AJU inválido\n"},
      {"unknown destination branch", destino, "1000 Código Sucursal Destino 9 inválida\n"},
      {"exit line on an entry type", Movimiento("ENT", Json::array({Linea("A001", 1, "01", "S")})),
       "1000 Tipo Movimiento S inválido\n"},
      {"deposit outside the profile", Movimiento("ENT", Json::array({Linea("A001", 1, "03", "E")})),
       "1000 Código Depósito 03 inválido\n"},
      {"transfer origin outside the profile", Movimiento("TRA", Json::array({transfer_fuera})),
       "1000 Código Depósito 03 inválido\n"},
      {"batch article without batches",
       Movimiento("ENT", Json::array({Linea("C002", 5, "01", "E")})),
       "1000 Faltan datos de partida para artículo: C002\n"},
      {"batches of 2 + 2.999 for 5", Movimiento("ENT", Json::array({batch_2_2999})),
       "1000 Total partida inválida para artículo: C002\n"},
      {"unknown article", Movimiento("ENT", Json::array({Linea("ZZZ", 1, "01", "E")})),
       "1000 Código de artículo ZZZ no existe, no tiene precio en la lista o está "
       "inhabilitado.\n"},
      {"exit of 10 against 9.98", Movimiento("SAL", Json::array({Linea("C001", 10, "02", "S")})),
       "3000 Código de artículo C001 genera stock negativo.\n"},
      {"second line fails",
       Movimiento("ENT", Json::array({Linea("A001", 1, "01", "E"), Linea("A001", 1, "01", "S")})),
       "1000 Tipo Movimiento S inválido\n"},
      {"no lines", Movimiento("ENT", Json::array()), "1000 Json Inválido. Falta detalle\n"},
      {"a profile of another user",
       Json{{"codigo_perfil", 2},
            {"tipo_comprobante", "ENT"},
            {"detalle", {Linea("A001", 1, "01", "E")}}},
       "3000 Perfil/Usuario inválido\n"},
  };
  const auto antes = Cuenta("select count(*) from sta14");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.que);
    const auto r = Post("/movimiento_stock?nombre_base=DEMO", c.body);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(Errores(r), c.errores);
    // A refusal names the route it came from in `uri`.
    EXPECT_EQ(Cuerpo(r)["uri"], "/movimiento_stock");
  }
  // The unchanged count, and talonario 30's next number still at 125, show that a refused movement
  // stores nothing and uses up no number.
  EXPECT_EQ(Cuenta("select count(*) from sta14"), antes);
  EXPECT_EQ(Cuenta("select proximo from sta17 where talonario = 30"), 125);

  // A transfer is not tested against the origin's balance: 10 out of 9.98 is stored.
  const auto movida =
      Post("/movimiento_stock?nombre_base=DEMO", Movimiento("TRA", Json::array({transfer})));
  EXPECT_EQ(movida.status, 200u) << movida.body;
  EXPECT_EQ(Cuenta("select count(*) from sta14"), antes + 1);

  // Without the profile's right the movement is refused as a raised failure.
  conn_->EjecutarSQL("update OVGateDB_Perfil set ingreso_stock = 0 where codigo_perfil = 1");
  const auto r = Post("/movimiento_stock?nombre_base=DEMO",
                      Movimiento("ENT", Json::array({Linea("A001", 1, "01", "E")})));
  EXPECT_EQ(Errores(r), "2000 GrabarMovimientoStock: NO se permite Movimientos de Stock\n\n");
}

TEST_P(StockTest, MovementIsNumberedFromItsTalonarioAndReadBack) {
  Start();
  // Batches of 2 + 3 match the quantity of 5 exactly.
  Json lote = Linea("C002", 5, "01", "E");
  lote["partida"] = {{{"cantidad", 2}, {"numero_partida", "L1"}},
                     {{"cantidad", 3}, {"numero_partida", "L2"}}};
  Json dum = Linea("A001", 2, "01", "E");
  dum["cantidad_2"] = 4;  // A001 has no second unit: no second quantity is stored
  Json body = Movimiento("ENT", Json::array({lote, dum}));
  body["leyenda_1"] = "Ingreso de prueba";
  auto r = Post("/movimiento_stock?nombre_base=DEMO", body);
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json doc = Documento(r);
  // The number comes from talonario 30's next value, 125, and keeps its leading space; the
  // talonario then moves on to 126.
  EXPECT_EQ(doc["numero_comprobante"], " 0000300000125");
  EXPECT_EQ(doc["tipo_comprobante"], "ENT");
  EXPECT_EQ(doc["leyenda_1"], "Ingreso de prueba");
  EXPECT_EQ(Codigos(doc["detalle"], "codigo_articulo"), (std::vector<std::string>{"C002", "A001"}));
  EXPECT_EQ(Cuenta("select proximo from sta17 where talonario = 30"), 126);
  // Both detail lines are stored with no second quantity, although A001's line asked for 4.
  EXPECT_EQ(Cuenta("select count(*) from sta20 d join sta14 c on c.tcomp_in_s = d.tcomp_in_s and "
                   "c.ncomp_in_s = d.ncomp_in_s where c.n_comp = ' 0000300000125' and "
                   "ISNULL(d.cantidad_2, 0) = 0"),
            2);
  // The movement leaves exactly one log row under its type and number.
  EXPECT_EQ(Cuenta("select count(*) from OVGateDB_Log where t_comp = 'ENT' and "
                   "n_comp = ' 0000300000125'"),
            1);

  // An exit of 10 against 9.995 passes: the shortfall is not above 0.01.
  r = Post("/movimiento_stock?nombre_base=DEMO",
           Movimiento("SAL", Json::array({Linea("C001", 10, "01", "S")})));
  // 10 out of 9.995 falls short by 0.005, which is within the tolerance, so the exit is stored and
  // takes number 126.
  EXPECT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Documento(r)["numero_comprobante"], " 0000300000126");
}

TEST_P(StockTest, ConcurrentMovementsOfOneTalonarioGetDistinctNumbers) {
  Start();
  // Each thread posts one entry on talonario 30 at the same time. A failed post records its body
  // in place of a number, so it shows up in the checks below.
  constexpr int kPosters = 32;
  std::vector<std::string> numeros(kPosters);
  std::vector<std::thread> hilos;
  for (int i = 0; i < kPosters; ++i) {
    hilos.emplace_back([&, i] {
      const auto r = Post("/movimiento_stock?nombre_base=DEMO",
                          Movimiento("ENT", Json::array({Linea("A001", 1, "01", "E")})));
      const Json d = Documento(r);
      numeros[i] = r.status == 200 && d.is_object() ? d.value("numero_comprobante", "") : r.body;
    });
  }
  for (auto& h : hilos) h.join();
  const std::set<std::string> distintos(numeros.begin(), numeros.end());
  // All 32 numbers must be distinct and from talonario 3's series, and the next number must end at
  // 125 + 32 = 157.
  EXPECT_EQ(distintos.size(), static_cast<std::size_t>(kPosters));
  for (const auto& n : numeros) {
    EXPECT_EQ(n.rfind(" 00003", 0), 0u) << n;
  }
  EXPECT_EQ(Cuenta("select proximo from sta17 where talonario = 30"), 157);
}

// A new article of perfil A with its units and one price per list given.
Json Articulo(const std::string& codigo, std::vector<int> listas = {1}) {
  Json precios = Json::array();
  // Every list asked for gets a price of 10; the single-article test shows that a price of 0 is
  // refused.
  for (int l : listas) precios.push_back({{"numero_lista", l}, {"precio", 10}});
  return Json{{"codigo_articulo", codigo},
              {"desc_articulo", "Artículo " + codigo},
              {"usa_escala", "N"},
              {"tipo_articulo", "X"},
              {"perfil", "A"},
              {"unidad_medida",
               {{"unidad_stock", "UNI"},
                {"unidad_ventas", "UNI"},
                {"unidad_compras", "CAJ"},
                {"equivalencia_compras", 0}}},
              {"precios", precios}};
}

TEST_P(StockTest, ArticleListRollsBackEachRefusedArticle) {
  Start();
  // The second article is refused by the writer after its sta11 and unit rows are written
  // (its second list does not exist); the third already exists.
  const Json lista = Json::array(
      {Articulo("N001"), Articulo("N002", {1, 99}), Articulo("A001"), Articulo("N004")});
  const auto r = Post("/articulos?nombre_base=DEMO&codigo_perfil=1", lista);
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json d = Documento(r);
  ASSERT_EQ(d.size(), 4u) << d.dump();
  // Keys in their prescribed order, "errores" only when there are some.
  const auto texto = helper::DecodeBase64Text(Cuerpo(r).get<std::string>());
  ASSERT_TRUE(texto);
  EXPECT_EQ(texto->rfind(R"([{"codigo_articulo":"N001","correcto":true,"motivo":"Artículo OK"},)"
                         R"({"codigo_articulo":"N002","correcto":false,)",
                         0),
            0u)
      << *texto;
  EXPECT_EQ(d[1]["correcto"], false);
  EXPECT_EQ(d[1]["motivo"], "Error al grabar artículo");
  EXPECT_EQ(d[1]["errores"][0]["detalle_error"], "Lista Precio Inválido");
  EXPECT_EQ(d[2]["motivo"], "Código Artículo ya Existe");
  EXPECT_FALSE(d[2].contains("errores"));
  EXPECT_EQ(d[3]["correcto"], true);
  // N001 and N004 stay, while nothing of N002 stays in sta11 or gva17, and no purchase-unit row is
  // left without its article.
  EXPECT_EQ(Cuenta("select count(*) from sta11 where cod_articu in ('N001', 'N004')"), 2);
  EXPECT_EQ(Cuenta("select count(*) from sta11 where cod_articu = 'N002'"), 0);
  EXPECT_EQ(Cuenta("select count(*) from gva17 where cod_articu = 'N002'"), 0);
  EXPECT_EQ(Cuenta("select count(*) from sta_articulo_unidad_compra u where not exists "
                   "(select 1 from sta11 a where a.id_sta11 = u.id_sta11)"),
            0);

  // One article refused: nothing of it stays.
  const auto uno = Post("/articulo?nombre_base=DEMO&codigo_perfil=1", Articulo("N005", {1, 99}));
  // A single refused article answers 400 with its error instead of a per-article result.
  EXPECT_EQ(uno.status, 400u);
  EXPECT_EQ(Errores(uno), "1000 Lista Precio Inválido\n");
  EXPECT_EQ(Cuenta("select count(*) from sta11 where cod_articu = 'N005'"), 0);
  // Profile 0 never passes; the profile is all an article post asks for, not the stock right.
  EXPECT_EQ(Errores(Post("/articulo?nombre_base=DEMO", Articulo("N006"))),
            "3000 Perfil/Usuario inválido\n");
  conn_->EjecutarSQL("update OVGateDB_Perfil set ingreso_stock = 0 where codigo_perfil = 1");
  // Turning off the stock right does not stop articles from being written.
  EXPECT_EQ(Post("/articulo?nombre_base=DEMO&codigo_perfil=1", Articulo("N006")).status, 200u);
  // The seller's profile has no stock right either.
  const auto del_vendedor = Enviar("POST", "/articulos?nombre_base=DEMO&codigo_perfil=2",
                                   Json::array({Articulo("N007")}).dump(), Vendedor());
  ASSERT_EQ(del_vendedor.status, 200u) << del_vendedor.body;
  EXPECT_EQ(Documento(del_vendedor)[0]["correcto"], true);
  EXPECT_EQ(Cuenta("select count(*) from sta11 where cod_articu in ('N006', 'N007')"), 2);
}

TEST_P(StockTest, NewArticleWriterTrimsDefaultsAndLooksUpIds) {
  Start();
  // The surrounding spaces are trimmed: the row is found under "N010".
  Json a = Articulo("  N010  ");
  a["usa_escala"] = "B";
  a["unidad_medida"]["equivalencia_ventas"] = -2;
  auto r = Post("/articulo?nombre_base=DEMO&codigo_perfil=1", a);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Documento(r), (Json{{"message", "Método /articulo ok"}}));
  const auto fila = conn_->RowSQL(
      "select cod_sta11, base, promo_menu, equivale_v, cod_iva, cod_s_iva, cod_ii, cod_iva_co, "
      "ID_GVA41_COD_IVA, ID_GVA41_COD_S_IVA, ID_GVA41_COD_II, ID_GVA41_COD_S_II, "
      "ID_CPA14_COD_IVA_CO, ID_CPA14_COD_S_IV_C, ID_CLASIFICACION_SIAP_CL_SIAP_GV, id_sta11 "
      "from sta11 where cod_articu = 'N010'");
  // The trimmed code also fills cod_sta11 and base, and the negative sales equivalence is stored
  // as 1.
  EXPECT_EQ(fila.Get("cod_sta11").AsString(), "N010");
  EXPECT_EQ(fila.Get("base").AsString(), "N010");
  EXPECT_EQ(fila.Get("promo_menu").AsString(), "A");
  EXPECT_EQ(fila.Get("equivale_v").AsFloat(), 1);
  // sta16's defaults: sales VAT 1, perception 6, internal 5; purchase VAT 2.
  EXPECT_EQ(fila.Get("cod_iva").AsInteger(), 1);
  EXPECT_EQ(fila.Get("cod_s_iva").AsInteger(), 6);
  EXPECT_EQ(fila.Get("cod_ii").AsInteger(), 5);
  EXPECT_EQ(fila.Get("cod_iva_co").AsInteger(), 2);
  EXPECT_EQ(fila.Get("id_gva41_cod_iva").AsInteger(), 101);
  EXPECT_EQ(fila.Get("id_gva41_cod_s_iva").AsInteger(), 106);
  EXPECT_EQ(fila.Get("id_cpa14_cod_iva_co").AsInteger(), 202);
  // Codes 0 find no row: their id columns are left out.
  EXPECT_EQ(Cuenta("select count(*) from sta11 where cod_articu = 'N010' and "
                   "id_gva41_cod_s_ii is null and id_cpa14_cod_s_iv_c is null"),
            1);
  EXPECT_EQ(fila.Get("id_clasificacion_siap_cl_siap_gv").AsInteger(), 7);
  // The purchase unit row is marked as habitual with equivalence 1, although equivalencia_compras
  // was sent as 0.
  EXPECT_EQ(Cuenta("select count(*) from sta_articulo_unidad_compra where id_sta11 = ? and "
                   "habitual = 1 and equivalencia = 1 and id_medida_compra = 3",
                   {fila.Get("id_sta11").AsInteger()}),
            1);
  EXPECT_EQ(Cuenta("select count(*) from gva17 where cod_articu = 'N010'"), 1);

  const struct {
    const char* que;
    std::function<void(Json&)> cambio;
    std::string errores;
  } cases[] = {
      {"empty perfil is refused by its rule", [](Json& j) { j["perfil"] = ""; },
       "1000 Field: perfil - Tag: required - Value: \n"},
      {"existing code", [](Json& j) { j["codigo_articulo"] = " A001"; },
       "1000 GrabarNuevoArticulo: Código Artículo A001 ya existe\n"},
      {"unknown purchase unit", [](Json& j) { j["unidad_medida"]["unidad_compras"] = "XX"; },
       "1000 GrabarNuevoArticulo: Unidad Compras Inválido\n"},
      {"price of 0", [](Json& j) { j["precios"][0]["precio"] = 0; }, "1000 Precio Inválido\n"},
  };
  // Each case starts from a fresh N011 and changes one thing, so every error is reported on its
  // own.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.que);
    Json b = Articulo("N011");
    c.cambio(b);
    EXPECT_EQ(Errores(Post("/articulo?nombre_base=DEMO&codigo_perfil=1", b)), c.errores);
  }
  // Without the ERP's id procedure no article is written with id 0.
  conn_->EjecutarSQL("delete from ov_procedures where name = 'P_ProviderId_Serializable'");
  r = Post("/articulo?nombre_base=DEMO&codigo_perfil=1", Articulo("N012"));
  EXPECT_EQ(Errores(r), "1000 GrabarNuevoArticulo: ERROR ID_STA11\n");
  EXPECT_EQ(Cuenta("select count(*) from sta11 where id_sta11 = 0"), 0);
}

// Both ways into the store: native, and through ODBC as SQL Server is reached.
INSTANTIATE_TEST_SUITE_P(Drivers, StockTest, test::BothDrivers(), test::DriverParamName);

}  // namespace
}  // namespace ov::rest
