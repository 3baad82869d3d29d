// The purchase routes over HTTP on the demo store: the masters, the paged suppliers, purchase
// orders and purchase delivery notes with their checks, amounts and new articles.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

#include "tests/rest/documents/servicio_demo.h"

namespace ov::rest {
namespace {

using test_util::ServicioDemo;
using Json = nlohmann::json;

// Every test runs once per driver, and ServicioDemo is built for that driver.
class ComprasTest : public ServicioDemo, public ::testing::WithParamInterface<test::Driver> {
 protected:
  ComprasTest() : ServicioDemo(GetParam()) {}
};

// Reads one field from each element as text; a non-string is dumped as JSON, so the number 21
// becomes "21". A body that is not an array, such as an error object, yields an empty vector.
std::vector<std::string> Columna(const Json& lista, const char* clave) {
  std::vector<std::string> out;
  if (!lista.is_array()) return out;
  for (const auto& f : lista) {
    out.push_back(f[clave].is_string() ? f[clave].get<std::string>() : f[clave].dump());
  }
  return out;
}

// Thirty suppliers with ids 101 to 130 are added to P001 and P002. That makes the Total-Count of
// 32, with P003 and P004 not listed.
TEST_P(ComprasTest, SuppliersArePagedAndFiltered) {
  // 30 more active suppliers "Z01".."Z30" in Mendoza, CUITs 27-...; P003 is disabled and P004's
  // province is unknown, so neither is listed.
  for (int i = 1; i <= 30; ++i) {
    char cod[32], cuit[32];
    // "Z%02d" gives Z01 to Z30, and "27-%08d-1" gives CUITs such as 27-00000001-1.
    std::snprintf(cod, sizeof cod, "Z%02d", i);
    std::snprintf(cuit, sizeof cuit, "27-%08d-1", i);
    conn_->EjecutarSQL(
        "insert into cpa01 (id_cpa01, cod_provee, nom_provee, provincia, n_cuit, fecha_inha) "
        "values (?, ?, ?, '13', ?, '18000101 00:00:00')",
        {100 + i, cod, std::string("Zeta ") + cod, cuit});
  }
  Start();
  const auto lista = [&](const std::string& q) { return Get("/proveedores?nombre_base=DEMO" + q); };
  auto r = lista("");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.Header("Total-Count"), "32");
  // Name order puts P002 and P001 before the Z rows. With page 2 and ten per page, positions 10 to
  // 19 are Z09 to Z18. Page 0 behaves like page 1. Only the lower-case "code-desc" reorders;
  // "Code-Desc" falls back to name order. The filters match prefixes and ignore case, as "zeta
  // z25" shows.
  EXPECT_EQ(Columna(Cuerpo(r), "codigo_proveedor")[0], "P002");  // by name: Agroinsumos first
  EXPECT_EQ(Cuerpo(r)[0]["desc_provincia"], "Mendoza");
  const struct {
    const char* q;
    std::vector<std::string> codigos;
  } cases[] = {
      {"&page=2&per_page=10",
       {"Z09", "Z10", "Z11", "Z12", "Z13", "Z14", "Z15", "Z16", "Z17", "Z18"}},
      {"&page=0&per_page=2", {"P002", "P001"}},
      {"&page=1&per_page=2", {"P002", "P001"}},
      {"&sort_by=code-desc&per_page=2", {"Z30", "Z29"}},
      {"&sort_by=Code-Desc&per_page=2", {"P002", "P001"}},
      {"&cuit=30-7", {"P001"}},
      {"&cuit=27-&codigo_proveedor=Z2&nombre_proveedor=zeta%20z25", {"Z25"}},
      {"&codigo_proveedor=P003", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.q);
    EXPECT_EQ(Columna(Cuerpo(lista(c.q)), "codigo_proveedor"), c.codigos);
  }
  // One supplier by query value or by path, alike; an absent code finds none.
  const Json uno = Cuerpo(Get("/proveedor?nombre_base=DEMO&codigo_proveedor=P001"));
  EXPECT_EQ(Columna(uno, "codigo_proveedor"), (std::vector<std::string>{"P001"}));
  // Looking up a code by path returns the same body as passing it as a query value.
  EXPECT_EQ(Cuerpo(Get("/proveedor/P001?nombre_base=DEMO")), uno);
  // Without a supplier code the route answers 400 with the URI error.
  r = Get("/proveedor?nombre_base=DEMO");
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Cuerpo(r),
            (Json{{"error", "URI inválida o el método /proveedor no genera ningún registro"}}));
}

TEST_P(ComprasTest, PurchaseMasters) {
  // With talonario 21 set to 0 and 20 set to 1, only 21 is listed for type O. Both listings leave
  // out 20.
  conn_->EjecutarSQL("update cpa56 set edita_nro = 0 where talonario = 21");
  conn_->EjecutarSQL("update cpa56 set edita_nro = 1 where talonario = 20");
  Start();
  const Json condiciones = Cuerpo(Get("/condiciones_compra?nombre_base=DEMO"));
  EXPECT_EQ(
      condiciones,
      (Json{{{"codigo_condicion", 1}, {"desc_condicion", "Contado"}, {"contado", "S"}},
            {{"codigo_condicion", 2}, {"desc_condicion", "30 y 60 días"}, {"contado", "N"}}}));
  EXPECT_EQ(Columna(Cuerpo(Get("/talonarios_compra?nombre_base=DEMO&tipo=O")), "talonario"),
            (std::vector<std::string>{"21"}));
  EXPECT_EQ(Columna(Cuerpo(Get("/talonarios_compra?nombre_base=DEMO")), "talonario"),
            (std::vector<std::string>{"21", "22"}));
  const Json alicuotas = Cuerpo(Get("/alicuotas_compra?nombre_base=DEMO"));
  ASSERT_EQ(alicuotas.size(), 3u);
  EXPECT_EQ(alicuotas[1]["porcentaje"], 10.5);
  EXPECT_EQ(alicuotas[2]["codigo_alicuota"], 4);
  EXPECT_EQ(Columna(Cuerpo(Get("/listas_compra?nombre_base=DEMO")), "desc_lista"),
            (std::vector<std::string>{"Lista de compras", "Importados"}));
  EXPECT_EQ(Columna(Cuerpo(Get("/compradores?nombre_base=DEMO")), "codigo_comprador"),
            (std::vector<std::string>{"C1", "C2"}));
  EXPECT_EQ(Columna(Cuerpo(Get("/provincias_compra?nombre_base=DEMO")), "codigo_provincia"),
            (std::vector<std::string>{"01", "13"}));
}

// An order on talonario 20 of supplier P001 with the lines given.
Json Orden(Json lineas) {
  // The order header is fixed. Tests change single fields of the result.
  return Json{{"codigo_perfil", 1},         {"talonario", 20},
              {"codigo_proveedor", "P001"}, {"codigo_comprador", "C1"},
              {"codigo_condicion", 1},      {"codigo_deposito", "01"},
              {"numero_lista", 1},          {"detalle", std::move(lineas)}};
}
// The discount is a percentage off the line's quantity times price.
Json Linea(const std::string& art, double cant, double precio, double descuento = 0) {
  return Json{
      {"codigo_articulo", art}, {"cantidad", cant}, {"precio", precio}, {"descuento", descuento}};
}

// Lines net 2 × 10 = 20 taxed, 20 exempt and 100 × 0.9 = 90 taxed, so the taxed total is 110. VAT
// at 21 % gives 4.2 + 18.9 = 23.1, and the total is 110 + 20 + 23.1 = 153.1.
TEST_P(ComprasTest, OrderAmountsApplyTheDiscountAndSplitTaxedFromExempt) {
  Start();
  // C001: VAT 21; C003: exempt (cpa14 code 4); both of purchase-unit equivalence 1.
  Json body =
      Orden(Json::array({Linea("C001", 2, 10), Linea("C003", 2, 10), Linea("C001", 1, 100, 10)}));
  // 30 characters in 35 bytes fill the column of 30: a byte cut would lose the last ones.
  body["detalle"][0]["desc_articulo"] = "Harina 000 – bolsa ñandú ñejox";
  auto r = Post("/orden_compra?nombre_base=DEMO", body);
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json doc = Documento(r);
  EXPECT_EQ(doc["resultado"], "COMPRA_OK");
  EXPECT_EQ(doc["tipo_comprobante"], "OC");
  const std::string numero = doc["numero_comprobante"];
  // The document number must have 14 characters.
  ASSERT_EQ(numero.size(), 14u);
  // Nets 20 (taxed), 20 (exempt), 90 (taxed, 10 % off); VAT 4.2 + 18.9.
  const auto cab = conn_->RowSQL(
      "select importe_gravado, importe_exento, total_iva, total_cte from cpa35 "
      "where n_orden_co = ?",
      {numero});
  EXPECT_DOUBLE_EQ(cab.Get("importe_gravado").AsFloat(), 110);
  EXPECT_DOUBLE_EQ(cab.Get("importe_exento").AsFloat(), 20);
  EXPECT_DOUBLE_EQ(cab.Get("total_iva").AsFloat(), 23.1);
  EXPECT_DOUBLE_EQ(cab.Get("total_cte").AsFloat(), 153.1);
  EXPECT_EQ(Cuenta("select count(*) from cpa36 where n_orden_co = ? and "
                   "descripcion_articulo = ?",
                   {numero, "Harina 000 – bolsa ñandú ñejox"}),
            1);
  // Each stored order writes one entry to OVGateDB_Log.
  EXPECT_EQ(
      Cuenta("select count(*) from OVGateDB_Log where t_comp = 'OC' and n_comp = ?", {numero}), 1);
}

TEST_P(ComprasTest, OrderChecksRefuseBeforeAnythingIsStored) {
  // This existing order has a blank letter, so the request's "A0000200000077" collides with it,
  // and the error reports the number with the blank.
  conn_->EjecutarSQL(
      "insert into cpa35 (id_cpa35, talonario, n_orden_co) values "
      "(900, 21, ' 0000200000077')");
  Start();
  // Builds a valid one-line order and then applies one change, so each case breaks exactly one
  // check.
  const auto con = [](std::function<void(Json&)> cambio) {
    Json j = Orden(Json::array({Linea("C001", 1, 10)}));
    cambio(j);
    return j;
  };
  const struct {
    const char* que;
    Json body;
    std::string errores;
  } cases[] = {
      {"not JSON", Json("{"), ""},
      {"no lines", con([](Json& j) { j["detalle"] = Json::array(); }),
       "1000 Json Inválido. Falta detalle\n"},
      {"disabled supplier", con([](Json& j) { j["codigo_proveedor"] = "P003"; }),
       "1000 Código de proveedor P003 no existe o está inhabilitado\n"},
      {"a delivery-note talonario", con([](Json& j) { j["talonario"] = 22; }),
       "1000 Talonario O/C 22 inválido\n"},
      {"unknown condition", con([](Json& j) { j["codigo_condicion"] = 9; }),
       "1000 Condición de Compra 9 inválido\n"},
      {"deposit outside the profile", con([](Json& j) { j["codigo_deposito"] = "03"; }),
       "1000 Código Depósito 03 inválido\n"},
      {"unknown buyer", con([](Json& j) { j["codigo_comprador"] = "C9"; }),
       "1000 Código Comprador C9 inválido\n"},
      {"number of zeros", con([](Json& j) {
         j["talonario"] = 21;
         j["numero_comprobante"] = "X0000000000000";
       }),
       "3000 Comprobante X0000000000000 inválido\n"},
      {"number taken once its letter is a blank", con([](Json& j) {
         j["talonario"] = 21;
         j["numero_comprobante"] = "A0000200000077";
       }),
       "3000 Comprobante  0000200000077 ya existe\n"},
      {"article sold only", con([](Json& j) { j["detalle"][0]["codigo_articulo"] = "B001"; }),
       "1000 Código de artículo B001 no existe, no tiene precio en la lista o está "
       "inhabilitado.\n"},
  };
  const auto antes = Cuenta("select count(*) from cpa35");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.que);
    // A string body is sent as its raw text, so "{" reaches the service as malformed JSON. That
    // case gets a single error with code 2000.
    const auto r = Enviar("POST", "/orden_compra?nombre_base=DEMO",
                          c.body.is_string() ? c.body.get<std::string>() : c.body.dump());
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(Cuerpo(r)["uri"], "/orden_compra");
    if (!c.errores.empty()) {
      EXPECT_EQ(Errores(r), c.errores);
    } else {
      EXPECT_EQ(Cuerpo(r)["errores"].size(), 1u);
      EXPECT_EQ(Cuerpo(r)["errores"][0]["codigo_error"], 2000);
    }
  }
  // No case may have stored an order header.
  EXPECT_EQ(Cuenta("select count(*) from cpa35"), antes);
}

// A delivery note on talonario 22 of supplier P001.
Json Remito(Json lineas) {
  // The number is fixed, so the second delivery note in a test collides with the first.
  return Json{{"codigo_perfil", 1},
              {"talonario", 22},
              {"codigo_proveedor", "P001"},
              {"numero_comprobante", "R0000100000055"},
              {"detalle", std::move(lineas)}};
}

TEST_P(ComprasTest, DeliveryNoteComputesItsLinesAndNeedsTheProfilesRight) {
  Start();
  Json linea = Linea("C001", 3, 10, 50);
  linea["codigo_deposito"] = "01";
  // The stored line is checked by quantity and depot only; the posted Total is not taken.
  linea["Total"] = 999;  // posted amounts are not taken
  auto r = Post("/remito_compra?nombre_base=DEMO", Remito(Json::array({linea})));
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Documento(r)["tipo_comprobante"], "REM");
  EXPECT_EQ(Cuenta("select count(*) from sta14 where t_comp = 'REM' and n_comp = "
                   "'R0000100000055' and cod_pro_cl = 'P001'"),
            1);
  EXPECT_EQ(Cuenta("select count(*) from sta20 d join sta14 c on c.tcomp_in_s = d.tcomp_in_s and "
                   "c.ncomp_in_s = d.ncomp_in_s where c.n_comp = 'R0000100000055' and "
                   "d.cantidad = 3 and d.cod_deposi = '01'"),
            1);

  linea["codigo_deposito"] = "03";
  r = Post("/remito_compra?nombre_base=DEMO", Remito(Json::array({linea})));
  EXPECT_EQ(Errores(r), "1000 Código Depósito 03 inválido\n");
  linea["codigo_deposito"] = "01";
  // With the profile's ingreso_comprobante set to 0, the note is refused by the writer with a 2000
  // error rather than by the field checks.
  conn_->EjecutarSQL("update OVGateDB_Perfil set ingreso_comprobante = 0 where codigo_perfil = 1");
  r = Post("/remito_compra?nombre_base=DEMO", Remito(Json::array({linea})));
  EXPECT_EQ(Errores(r), "2000 GrabarRemitoCompra: NO se permite Ingreso Comprobantes\n\n");
}

// The inserted sta14 row takes the note's number for P001, so the ERP writer refuses it after the
// line's new article has already been created.
TEST_P(ComprasTest, NewArticlesOfTheLinesStayWhenTheDocumentFails) {
  Start();
  const auto nuevo = [](const std::string& codigo, const std::string& perfil) {
    return Json{{"codigo_articulo", codigo},
                {"desc_articulo", "Nuevo " + codigo},
                {"usa_escala", "N"},
                {"tipo_articulo", "A"},
                {"perfil", perfil},
                {"unidad_medida",
                 {{"unidad_stock", "UNI"}, {"unidad_ventas", "UNI"}, {"unidad_compras", "UNI"}}},
                {"impuestos_compras", {{"codigo_iva", 1}}}};
  };
  // The ERP writer refuses the note: its number is already stored for this supplier.
  conn_->EjecutarSQL(
      "insert into sta14 (tcomp_in_s, ncomp_in_s, t_comp, n_comp, talonario, "
      "cod_pro_cl) values ('RP', '00000900', 'REM', 'R0000100000055', 22, 'P001')");
  Json linea = Linea("N100", 1, 10);
  linea["codigo_deposito"] = "01";
  linea["datos_articulo_nuevo"] = nuevo("N100", "A");
  auto r = Post("/remito_compra?nombre_base=DEMO", Remito(Json::array({linea})));
  EXPECT_EQ(r.status, 400u);
  EXPECT_NE(Errores(r).find("2000 GrabarRemitoCompra: TG GrabarRemitoCompras: "), std::string::npos)
      << r.body;
  EXPECT_EQ(Cuenta("select count(*) from sta11 where cod_articu = 'N100'"), 1);

  // A new article of perfil V is created, then cannot be bought.
  Json v = Linea("N101", 1, 10);
  v["datos_articulo_nuevo"] = nuevo("N101", "V");
  r = Post("/orden_compra?nombre_base=DEMO", Orden(Json::array({v})));
  EXPECT_EQ(Errores(r),
            "1000 Código de artículo N101 no existe, no tiene precio en la lista o está "
            "inhabilitado.\n");
  EXPECT_EQ(Cuenta("select count(*) from sta11 where cod_articu = 'N101'"), 1);
}

// Both ways into the store: native, and through ODBC as SQL Server is reached.
INSTANTIATE_TEST_SUITE_P(Drivers, ComprasTest, test::BothDrivers(), test::DriverParamName);

}  // namespace
}  // namespace ov::rest
