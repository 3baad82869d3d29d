// The sales read routes over HTTP on the demo store: reference lists, talonarios, instalments,
// the user's profiles, the current account and one stored voucher.
#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <vector>

#include "service/config/config.h"
#include "service/rest/rest_base.h"
#include "service/rest/rest_engine.h"
#include "service/tango/tango.h"
#include "tests/rest/http_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer.h"
#include "tests/support/standin.h"

namespace ov::rest {
namespace {

using Json = nlohmann::json;

// Basic credentials sent with every request made through Get;
// GetAndPostOfTheVoucherReachDifferentHandlers shows that a request without them is answered 400
// with "Credenciales Inválidas".
const std::string kAuth = test::BasicAuth("SUPERVISOR", "Supervisor.2024");

class VentasLecturasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    api_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), {}});
    if (!api_->running()) OV_PEER_UNAVAILABLE("erp_api");
    // conn_ is a separate connection. Tests use it to change rows directly before they send
    // requests, so the routes read those changes.
    conn_ = db_.Open();
    service::Config cfg;
    cfg.sqlserver.ServerName = db_.ServerName();
    cfg.sqlserver.ServerPort = 1433;
    cfg.sqlserver.UserName = "sa";
    cfg.sqlserver.Password = "demo";
    cfg.Tango.DiccionarioTango = test::kDictionary;
    cfg.Tango.UrlSrvDelta = api_->base_url();
    service::SetConfig(cfg);
    ApplySettings(cfg);
    engine_ = NewServiceEngine(cfg, db_.folder().string());
    // Port 0 lets the system choose a free port; the bound port is read from Listen's result and
    // used by every HttpClient.
    port_ = *engine_->Listen("127.0.0.1:0");
  }

  // Every request names the DEMO base, and an extra query is joined with "&". For example,
  // Get("/zonas", "per_page=0") requests "/zonas?nombre_base=DEMO&per_page=0".
  test::HttpReply Get(const std::string& ruta, const std::string& consulta = "") {
    test::HttpClient c(port_);
    return c.Get(ruta + "?nombre_base=DEMO" + (consulta.empty() ? "" : "&" + consulta),
                 {{"Authorization", kAuth}});
  }
  // Parsing with exceptions off turns a non-JSON body into a discarded value, so a bad reply fails
  // the comparison instead of aborting the test.
  static Json Cuerpo(const test::HttpReply& r) { return Json::parse(r.body, nullptr, false); }
  // One member of every element of a list reply.
  static std::vector<Json> Columna(const Json& lista, const std::string& clave) {
    std::vector<Json> out;
    if (lista.is_array()) {
      // A missing key gives a null entry, so positions still line up with the list. A reply that
      // is not an array gives an empty vector.
      for (const auto& e : lista) out.push_back(e.value(clave, Json()));
    }
    return out;
  }
  // The expected body of a route that yields no rows. Tests compare dumped text, so the exact
  // message including the path must match.
  static std::string Vacia(const std::string& ruta) {
    return Json{{"error", "URI inválida o el método " + ruta + " no genera ningún registro"}}
        .dump();
  }

  test::DemoDb db_;
  std::unique_ptr<helper::ConnSQL> conn_;
  std::unique_ptr<test::StandIn> api_;
  std::unique_ptr<Engine> engine_;
  int port_ = 0;
};

TEST_F(VentasLecturasTest, ReferenceListsAnswerTheirRowsUnderTheReplyKeys) {
  const struct {
    const char* ruta;
    const char* consulta;
    Json primero;  // the first row, whole
    // Zero leaves the row count unchecked.
    std::size_t filas;
  } cases[] = {
      {"/zonas", "", {{"codigo_zona", "01"}, {"desc_zona", "Centro"}}, 2},
      {"/bancos", "", {{"codigo_banco", "007"}, {"desc_banco", "Banco de Galicia"}}, 2},
      {"/sucursales", "", {{"nro_sucursal", 1}, {"desc_sucursal", "Casa central"}}, 2},
      {"/condiciones_venta",
       "",
       {{"codigo_condicion", 1}, {"desc_condicion", "Contado"}, {"contado", "S"}},
       2},
      {"/listas_precio",
       "",
       {{"numero_lista", 1}, {"desc_lista", "Lista general"}, {"decimales", 2}},
       3},
      {"/modelo_asiento",
       "",
       {{"codigo_asiento", "01"},
        {"desc_asiento", "Ventas mostrador"},
        {"factura", 1},
        {"credito", 1},
        {"debito", 0}},
       0},
      {"/interes_por_mora",
       "",
       {{"cod_interes_por_mora", "M1"},
        {"desc_interes_por_mora", "Mora mensual"},
        {"tasa_interes", 3.5},
        {"periodo_expresion_tasa", "M"}},
       1},
      {"/tipo_comprobante",
       "",
       {{"ident_comp", "CRE"},
        {"descripcio", "Nota de crédito"},
        {"tipo_comp", "C"},
        {"ajuste_fecha_alternativa", 0},
        {"registra_interes_por_mora", 0}},
       0},
      {"/cuentas_fondo",
       "tipo_cuenta=T",
       {{"codigo_cuenta", 3},
        {"desc_cuenta", "Tarjeta VISA"},
        {"tipo_cuenta", "T"},
        {"forma_cobro", "TARJETA"}},
       1},
      {"/cuentas_fondo",
       "tipo_cuenta=E",
       {{"codigo_cuenta", 1}, {"desc_cuenta", "Caja"}, {"tipo_cuenta", "E"}, {"forma_cobro", ""}},
       1},
      {"/vendedores", "q=Ruiz", {{"codigo_vendedor", "3"}, {"nombre_vendedor", "Pedro Ruiz"}}, 1},
      // A percent sign is part of the pattern: every seller with a code.
      {"/vendedores", "q=%25", {{"codigo_vendedor", "2"}, {"nombre_vendedor", "Laura Díaz"}}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.ruta) + "?" + c.consulta);
    const auto r = Get(c.ruta, c.consulta);
    ASSERT_EQ(r.status, 200u) << r.body;
    const Json j = Cuerpo(r);
    ASSERT_TRUE(j.is_array() && !j.empty()) << r.body;
    // The whole first row is compared, so an extra, missing or renamed key fails the case.
    EXPECT_EQ(j[0], c.primero);
    if (c.filas) {
      EXPECT_EQ(j.size(), c.filas);
    }
    // Current-Count must equal the number of rows actually returned.
    EXPECT_EQ(r.Header("Current-Count"), std::to_string(j.size()));
  }
  // Keys of the lists whose demo rows vary.
  for (const auto& [ruta, claves] : std::vector<std::pair<std::string, std::set<std::string>>>{
           {"/categoria_iva", {"codigo_categoria_iva", "desc_categoria_iva"}},
           {"/provincias", {"codigo_provincia", "desc_provincia", "codigo_pais"}},
           {"/transportes", {"codigo_transporte", "desc_transporte"}},
           {"/alicuotas", {"codigo_alicuota", "desc_alicuota", "porcentaje", "importe", "tipo"}}}) {
    // For these lists only the key set of the first row is checked, not its values.
    const Json j = Cuerpo(Get(ruta));
    ASSERT_TRUE(j.is_array() && !j.empty()) << ruta;
    std::set<std::string> vistas;
    for (const auto& [k, v] : j[0].items()) vistas.insert(k);
    EXPECT_EQ(vistas, claves) << ruta;
  }
}

TEST_F(VentasLecturasTest, TaxCodesAreClassedByTheirRange) {
  conn_->EjecutarSQL("delete from gva41");
  // The codes sit on each range's edges and are inserted out of order; the reply is keyed by code,
  // so its row order does not matter.
  for (int codigo : {1, 10, 11, 20, 21, 39, 40, 82, 41, 50, 51, 80, 91, 81, 83, 90}) {
    conn_->EjecutarSQL(
        "insert into gva41 (cod_alicuo, descripcio, porcentaje, importe) values (?, 'x', 1, 0)",
        {codigo});
  }
  const Json j = Cuerpo(Get("/alicuotas"));
  std::map<int, Json> tipo;
  for (const auto& e : j) tipo[e["codigo_alicuota"].get<int>()] = e["tipo"];
  const Json iva = "Tasas de IVA para artículos", percepcion_iva = "Percepciones de IVA",
             internos = "Tasas de impuestos internos",
             fijos = "Impuestos internos por importe fijo",
             percepcion_ii = "Percepciones de impuestos internos",
             brutos = "Percepciones de ingresos brutos";
  // The ranges as traced by these codes: 1–10 VAT rates, 11–20 VAT perceptions, 21–39 internal
  // taxes, 40 and 82 fixed-amount internal taxes, 41–50 internal-tax perceptions, 51–80
  // gross-income perceptions, 91 "IVA Liberado". Codes 81, 83 and 90 get a null type.
  const std::map<int, Json> esperado = {
      {1, iva},       {10, iva},    {11, percepcion_iva}, {20, percepcion_iva}, {21, internos},
      {39, internos}, {40, fijos},  {82, fijos},          {41, percepcion_ii},  {50, percepcion_ii},
      {51, brutos},   {80, brutos}, {91, "IVA Liberado"}, {81, nullptr},        {83, nullptr},
      {90, nullptr}};
  EXPECT_EQ(tipo, esperado);
}

TEST_F(VentasLecturasTest, AnEmptyResultAnswersTheEmptyReplyNamingThePath) {
  // A page size of 0 is answered as 1 on this route. The demo's two zones therefore count as two
  // pages.
  auto r = Get("/zonas", "per_page=0");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(r.Header("Per-Page"), "1");
  EXPECT_EQ(r.Header("Total-Count"), "2");
  EXPECT_EQ(r.Header("Total-Pages"), "2");
  // With the zones table emptied, the route answers 400 with the empty-result body, not an empty
  // array.
  conn_->EjecutarSQL("delete from gva05");
  r = Get("/zonas");
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Cuerpo(r).dump(), Vacia("/zonas"));
}

TEST_F(VentasLecturasTest, TalonariosAreTheCurrentOnesWithTheirFilters) {
  // Talonario 5 is made expired and 6 valid far ahead, so only 5 drops out of the unfiltered list.
  // Talonario 4 becomes the only one that lets the number be edited.
  conn_->EjecutarSQL("update gva43 set fecha_vto = '20200101 00:00:00' where talonario = 5");
  conn_->EjecutarSQL("update gva43 set fecha_vto = '20991231 00:00:00' where talonario = 6");
  conn_->EjecutarSQL("update gva43 set edita_nro = 1 where talonario = 4");
  const struct {
    const char* consulta;
    std::vector<Json> talonarios;
  } cases[] = {
      {"", {1, 2, 3, 4, 6, 7, 8, 9}},
      {"tipo_comprobante=FAC", {1, 2, 3, 8}},
      {"electronico=1", {2, 3, 8, 9}},
      {"edita_numero=1", {4}},
      {"edita_numero=-1&doc_electronico=0&tipo_comprobante=FAC", {1}},
      {"electronico=1&doc_electronico=0", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.consulta);
    const auto r = Get("/talonarios", c.consulta);
    const Json j = Cuerpo(r);
    // An empty expected list stands for the 400 empty-result reply.
    if (c.talonarios.empty()) {
      EXPECT_EQ(r.status, 400u);
      EXPECT_EQ(j.dump(), Vacia("/talonarios"));
      continue;
    }
    ASSERT_EQ(r.status, 200u) << r.body;
    const auto talonarios = Columna(j, "talonario");
    // The current ones of the demo are the sales talonarios above and maybe others of other types.
    std::vector<Json> de_ventas;
    for (const auto& t : talonarios) {
      // Only codes up to 9 are compared, so other current talonarios of the demo do not change the
      // expectation.
      if (t.get<int>() <= 9) de_ventas.push_back(t);
    }
    EXPECT_EQ(de_ventas, c.talonarios);
  }
  // The single REC talonario, read whole; the key set and values must match exactly.
  const Json uno = Cuerpo(Get("/talonarios", "tipo_comprobante=REC"))[0];
  EXPECT_EQ(uno, (Json{{"tipo_comprobante", "REC"},
                       {"talonario", 4},
                       {"desc_talonario", "Recibos"},
                       {"tipo", "X"},
                       {"edita_numero", 1},
                       {"doc_electronico", 0},
                       {"sucursal", 1}}));
}

TEST_F(VentasLecturasTest, OneTalonarioShowsItsNextNumberDecoded) {
  tango::Tango tg;
  // The next number is stored encoded; the route must decode it. For example, 2451 is answered as
  // "00002451", zero-padded to eight digits.
  conn_->EjecutarSQL("update gva43 set proximo = ? where talonario = 4",
                     {tg.EncriptaNumeroTango(2451)});
  // A next number that is not a number is answered as "-0000001" instead of failing the read.
  conn_->EjecutarSQL("update gva43 set proximo = 'no es un numero' where talonario = 6");
  conn_->EjecutarSQL("update gva43 set fecha_vto = '20200101 00:00:00' where talonario = 5");
  const struct {
    const char* id;
    unsigned status;
    Json proximo;
  } cases[] = {
      {"4", 200, "00002451"}, {"6", 200, "-0000001"},
      {"7", 200, nullptr},  // found with its 1900-01-01 date; its number is any text
      {"5", 400, nullptr},  // expired
      {"77", 400, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto r = Get(std::string("/talonario/") + c.id);
    EXPECT_EQ(r.status, c.status) << r.body;
    const Json j = Cuerpo(r);
    if (c.status != 200) {
      EXPECT_EQ(j.dump(), Vacia(std::string("/talonario/") + c.id));
      continue;
    }
    // A single talonario is one object of eight members, and Current-Count counts those members.
    EXPECT_EQ(j.size(), 8u);
    EXPECT_EQ(r.Header("Current-Count"), "8");
    if (!c.proximo.is_null()) {
      EXPECT_EQ(j["proximo"], c.proximo);
    }
    // The dump of the number equals the id text, so talonario is answered as a JSON number, not a
    // string.
    EXPECT_EQ(j["talonario"].dump(), c.id);
  }
}

TEST_F(VentasLecturasTest, InstalmentsOfASaleCondition) {
  // From 10/06/2024 with condition 2, the dues fall 30 days apart. The first is 2024-07-10 and the
  // third is 2024-09-08, 90 days after the start. The three amounts must add up to 300.30.
  auto r = Get("/cuotas_condicion_venta", "fecha=10/06/2024&codigo_condicion=2&total=300.30");
  ASSERT_EQ(r.status, 200u) << r.body;
  Json j = Cuerpo(r);
  ASSERT_EQ(j.size(), 3u);
  EXPECT_EQ(j[0]["Cuota"], 1);
  EXPECT_EQ(j[0]["Fecha"], "2024-07-10T00:00:00Z");
  EXPECT_EQ(j[2]["Fecha"], "2024-09-08T00:00:00Z");
  EXPECT_EQ(j[0]["Alternativa1"], "0001-01-01T00:00:00Z");
  double suma = 0;
  for (const auto& c : j) suma += c["Importe"].get<double>();
  EXPECT_NEAR(suma, 300.30, 1e-9);
  EXPECT_EQ(r.Header("Current-Count"), "3");
  EXPECT_EQ(r.Header("Total-Count"), "3");
  EXPECT_EQ(r.Header("Per-Page"), "100");
  // This route sends a page size of 100 but no Total-Pages header.
  EXPECT_FALSE(r.Has("Total-Pages"));

  r = Get("/cuotas_condicion_venta", "codigo_condicion=2&total=90&per_page=0");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.Header("Per-Page"), "0");
  // Without a fecha, the first due date is 1900-01-31, thirty days after 1900-01-01. Unlike
  // /zonas, a page size of 0 is echoed here as "0".
  EXPECT_EQ(Cuerpo(r)[0]["Fecha"], "1900-01-31T00:00:00Z");

  // An unknown condition yields no dues, answered as 400 with the error text passed up from
  // GetCuotas.
  r = Get("/cuotas_condicion_venta", "codigo_condicion=99&total=90");
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Cuerpo(r), (Json{{"error", "GetVentas: tango.GetCuotas: No se generaron cuotas"}}));
}

TEST_F(VentasLecturasTest, ProfilesAreTheSignedInUsers) {
  EXPECT_EQ(Cuerpo(Get("/perfiles_venta")),
            (Json::array({{{"codigo_perfil_venta", 1}, {"desc_perfil", "Mostrador"}},
                          {{"codigo_perfil_venta", 2}, {"desc_perfil", "Mayorista"}}})));
  // Profile 1 is answered as one object of 46 members with its fund accounts nested.
  Json j = Cuerpo(Get("/perfil_venta", "codigo_perfil_venta=1"));
  EXPECT_EQ(j["desc_perfil"], "Mostrador");
  EXPECT_EQ(j["asiento_modelo_valor"], "01");
  EXPECT_EQ(j["fecha"], "05/01/2024 00:00:00");
  EXPECT_EQ(j["titulo_leyenda_1"], "Mensaje");
  EXPECT_EQ(j["leyenda1"], "Gracias por su compra");
  EXPECT_EQ(j.size(), 46u);
  EXPECT_EQ(Columna(j["cuentas_fondo"], "codigo_cuenta"), (std::vector<Json>{1, 3}));
  EXPECT_EQ(j["cuentas_fondo"][1], (Json{{"codigo_cuenta", 3},
                                         {"desc_cuenta", "Tarjeta VISA"},
                                         {"leyenda", "Tarjeta"},
                                         {"tipo_cuenta", "T"},
                                         {"forma_cobro", "TARJETA"}}));
  // Another user's profile: found by nobody, still an object.
  auto r = Get("/perfil_venta", "codigo_perfil_venta=3");
  EXPECT_EQ(r.status, 200u);
  // The reply has only an empty fund-account list, not the 400 empty-result body.
  EXPECT_EQ(Cuerpo(r), (Json{{"cuentas_fondo", Json::array()}}));

  EXPECT_EQ(
      Cuerpo(Get("/perfiles_cobranza")),
      (Json::array({{{"codigo_perfil_cobranza", 1}, {"desc_perfil", "Cobranza mostrador"}}})));
  // The collection profile carries its own account and legend, besides a nested list of fund
  // accounts.
  j = Cuerpo(Get("/perfil_cobranza", "codigo_perfil_cobranza=1"));
  EXPECT_EQ(j["codigo_cuenta"], 1);
  EXPECT_EQ(j["leyenda"], "Cobro en caja");
  EXPECT_EQ(Columna(j["cuentas_fondo"], "codigo_cuenta"), (std::vector<Json>{1, 4}));
  EXPECT_EQ(Cuerpo(Get("/perfil_cobranza", "codigo_perfil_cobranza=2")),
            (Json{{"cuentas_fondo", Json::array()}}));
}

TEST_F(VentasLecturasTest, ClientMasterPages) {
  // Page 2 of size 2, sorted by code ascending, holds the third and fourth clients.
  const auto r = Get("/maestro_clientes", "page=2&per_page=2&sort_by=code-asc");
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json j = Cuerpo(r);
  EXPECT_EQ(Columna(j, "codigo_cliente"), (std::vector<Json>{"000003", "000004"}));
  // IntMaxCodigo is used here to read the count, so Total-Count is checked against the clients
  // that have a non-empty code.
  const auto total = conn_->IntMaxCodigo(
      "select count(*) from gva14 where cod_client is not null and cod_client <> ''");
  EXPECT_EQ(r.Header("Total-Count"), std::to_string(total));
  // A page past the end is answered 400.
  EXPECT_EQ(Get("/maestro_clientes", "page=999").status, 400u);
}

// An invoice of client 000001 with three due dates, paid by a receipt (a credit), a debit note
// (a debit) and a voucher type the ERP does not know (read as a credit).
class CuentaCorrienteTest : public VentasLecturasTest {
 protected:
  // The invoice totals 200, split into dues of 100, 50 and 50. The applications against them are
  // inserted after the dues so each names an existing due date.
  void SetUp() override {
    VentasLecturasTest::SetUp();
    conn_->EjecutarSQL(
        "insert into gva12 (t_comp, n_comp, talonario, tcomp_in_v, cod_client, fecha_emis, estado, "
        "importe, cond_vta, cod_vended, nro_de_lis, cod_transp, leyenda_1) values ('FAC', "
        "'A0000100000900', 1, 'FC', '000001', '20240601 00:00:00', 'PEN', 200, 2, 'V1', 1, '01', "
        "'Primera')");
    for (const auto& [vto, importe] : std::vector<std::pair<const char*, double>>{
             {"20240701 00:00:00", 100}, {"20240801 00:00:00", 50}, {"20240901 00:00:00", 50}}) {
      conn_->EjecutarSQL(
          "insert into gva46 (t_comp, n_comp, estado_vto, fecha_vto, importe_vt) values ('FAC', "
          "'A0000100000900', 'PEN', ?, ?)",
          {vto, importe});
    }
    const struct {
      const char* vto;
      const char* tipo;
      const char* fecha;
      double importe;
    } imputaciones[] = {{"20240701 00:00:00", "REC", "20240705 00:00:00", 30},
                        {"20240701 00:00:00", "DEB", "20240703 00:00:00", 10},
                        {"20240801 00:00:00", "ZZZ", "20240802 00:00:00", 5},
                        {"20240901 00:00:00", "REC", "20240704 00:00:00", 50}};
    // The REC, DEB and ZZZ vouchers go in as three different kinds of application against the
    // dues.
    for (const auto& i : imputaciones) {
      conn_->EjecutarSQL(
          "insert into gva07 (t_comp, n_comp, fecha_vto, importe_vt, t_comp_can, n_comp_can, "
          "f_comp_can, import_can) values ('FAC', 'A0000100000900', ?, 0, ?, 'X0000100000777', ?, "
          "?)",
          {i.vto, i.tipo, i.fecha, i.importe});
    }
  }
};

TEST_F(CuentaCorrienteTest, OpenDueDatesLessTheirApplications) {
  for (const auto& [ruta, consulta] : std::vector<std::pair<std::string, std::string>>{
           {"/cuenta_corriente", "codigo_cliente=000001"}, {"/cuenta_corriente/000001", ""}}) {
    SCOPED_TRACE(ruta);
    const auto r = Get(ruta, consulta);
    ASSERT_EQ(r.status, 200u) << r.body;
    const Json j = Cuerpo(r);
    // Only dues with a balance are listed. For 100: 30 applied by REC less 10 by DEB nets 20,
    // leaving 80. For 50: 5 by ZZZ leaves 45. The third due is fully paid by a REC of 50 and is
    // absent.
    EXPECT_EQ(Columna(j, "saldo_vencimiento"), (std::vector<Json>{80.0, 45.0}));
    EXPECT_EQ(Columna(j, "total_imputacion"), (std::vector<Json>{20.0, 5.0}));
    EXPECT_EQ(j[0]["fecha_vencimiento"], "01/07/2024 00:00:00");
    // An unset second due date is shown as 01/01/1900.
    EXPECT_EQ(j[0]["fecha_vencimiento_2"], "01/01/1900 00:00:00");
    EXPECT_EQ(j[0]["codigo_cliente"], "000001");
    EXPECT_EQ(j[0]["importe_comprobante"], 200.0);
  }
  // Client 000002 has no open dues here, so the route answers 400.
  EXPECT_EQ(Get("/cuenta_corriente", "codigo_cliente=000002").status, 400u);
}

TEST_F(CuentaCorrienteTest, AVoucherWithItsDueDatesAndApplications) {
  auto r =
      Get("/comprobante", "tipo_comprobante=FAC&numero_comprobante=A0000100000900&talonario=1");
  ASSERT_EQ(r.status, 200u) << r.body;
  Json j = Cuerpo(r);
  EXPECT_EQ(j["nombre_cliente"], "Ferretería del Centro S.R.L.");
  EXPECT_EQ(j["nombre_vendedor"], "Carlos Gómez");
  EXPECT_EQ(j["desc_condicion"], "Cuenta corriente 30 días");
  EXPECT_EQ(j["incluye_iva"], 1);
  EXPECT_EQ(j["leyenda_1"], "Primera");
  // Unlike the current account, the voucher lists every due, including the paid one at 0.
  EXPECT_EQ(Columna(j["cuotas"], "saldo_vencimiento"), (std::vector<Json>{80.0, 45.0, 0.0}));
  EXPECT_EQ(Columna(j["imputaciones"], "tipo_comprobate"),
            (std::vector<Json>{"DEB", "REC", "REC", "ZZZ"}));

  // The receipt of the demo has no sale condition: it is read in the receipt form.
  conn_->EjecutarSQL("update gva12 set cod_vended = 'V1' where t_comp = 'REC'");
  // In the receipt form the reply has applied vouchers, fund accounts and card data instead of
  // dues.
  r = Get("/comprobante", "tipo_comprobante=REC&numero_comprobante=X0000100000045&talonario=20");
  ASSERT_EQ(r.status, 200u) << r.body;
  j = Cuerpo(r);
  EXPECT_FALSE(j.contains("cuotas"));
  EXPECT_EQ(Columna(j["comprobantes"], "numero_comprobante"),
            (std::vector<Json>{"A0000100000123"}));
  EXPECT_EQ(Columna(j["cuentas_fondo"], "codigo_cuenta"), (std::vector<Json>{11010, 11020}));
  EXPECT_EQ(j["datos_tarjeta"], Json::array());

  // With a sale condition the same receipt is answered in the invoice form.
  conn_->EjecutarSQL("update gva12 set cond_vta = 1 where t_comp = 'REC'");
  j = Cuerpo(
      Get("/comprobante", "tipo_comprobante=REC&numero_comprobante=X0000100000045&talonario=20"));
  EXPECT_EQ(j["cuotas"], Json::array());
  EXPECT_FALSE(j.contains("comprobantes"));

  // The talonario is part of the lookup: the right type and number under talonario 2 find nothing.
  r = Get("/comprobante", "tipo_comprobante=FAC&numero_comprobante=A0000100000900&talonario=2");
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Cuerpo(r).dump(), Vacia("/comprobante"));
}

TEST_F(CuentaCorrienteTest, AnOccasionalClientIsReadFromTheVouchersOwnRow) {
  // Client 000000 has no master row to read. The name, address, locality and CUIT must come from
  // the gva38 row keyed by talonario, type and number.
  conn_->EjecutarSQL(
      "insert into gva12 (t_comp, n_comp, talonario, tcomp_in_v, cod_client, fecha_emis, estado, "
      "importe, cond_vta, cod_vended) values ('FAC', 'A0000100000901', 1, 'FC', '000000', "
      "'20240601 00:00:00', 'PEN', 10, 1, 'V1')");
  conn_->EjecutarSQL(
      "insert into gva38 (talonario, t_comp, n_comp, razon_soci, domicilio, localidad, n_cuit) "
      "values (1, 'FAC', 'A0000100000901', 'Ocasional SA', 'Calle 1', 'Rosario', "
      "'20-11111111-2')");
  const Json j = Cuerpo(
      Get("/comprobante", "tipo_comprobante=FAC&numero_comprobante=A0000100000901&talonario=1"));
  EXPECT_EQ(j["nombre_cliente"], "Ocasional SA");
  EXPECT_EQ(j["domicilio"], "Calle 1");
  EXPECT_EQ(j["localidad"], "Rosario");
  EXPECT_EQ(j["cuit"], "20-11111111-2");
}

TEST_F(VentasLecturasTest, GetAndPostOfTheVoucherReachDifferentHandlers) {
  test::HttpClient c(port_);
  // Without the Authorization header the request is refused before any route runs.
  const auto sin_credenciales = c.Get("/zonas?nombre_base=DEMO");
  EXPECT_EQ(sin_credenciales.status, 400u);
  EXPECT_EQ(Cuerpo(sin_credenciales), (Json{{"error", "Credenciales Inválidas"}}));
  // The GET answers the empty-result body, while the malformed POST answers a body carrying "uri".
  // The two different reply shapes show that each method reached its own handler.
  const auto get = Get("/comprobante", "tipo_comprobante=FAC&numero_comprobante=nada");
  EXPECT_EQ(Cuerpo(get).dump(), Vacia("/comprobante"));
  const auto post = c.Send("POST", "/comprobante?nombre_base=DEMO",
                           {{"Authorization", kAuth}, {"Content-Type", "application/json"}}, "{");
  EXPECT_EQ(post.status, 400u);
  EXPECT_EQ(Cuerpo(post)["uri"], "/comprobante");
}

}  // namespace
}  // namespace ov::rest
