// The billing-formula routes over real HTTP on the demo company: the value-template check, the
// writers with their hash, lock and echo, the as-of-period reads, and formula runs in their own
// process with their limits, outbound calls and loop-backs.
#include "service/rest/zundal/zundal.h"

#include <gtest/gtest.h>
#include <openssl/sha.h>
#include <xlsxwriter.h>

#include <atomic>
#include <filesystem>
#include <future>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "helper/encoding.h"
#include "helper/helper_utils.h"
#include "service/config/config.h"
#include "service/rest/rest_engine.h"
#include "service/rest/zundal/zundal_http.h"
#include "tests/rest/http_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/standin.h"

namespace ov::rest {
namespace {

namespace fs = std::filesystem;
using test::BasicAuth;
using test::HttpClient;
using test::HttpReply;
using Json = nlohmann::json;

// Basic-auth credentials sent by every fixture request and by the concurrent clients the tests
// build themselves.
constexpr const char* kUsuario = "SUPERVISOR";
constexpr const char* kClave = "Supervisor.2024";

// Byte vector of the text with no terminator, matching how templates are passed to the check and
// how stored columns are compared.
helper::Bytes Texto(const std::string& s) { return helper::Bytes(s.begin(), s.end()); }

// ---- without a database

TEST(ZundalControlValores, TemplatesAndValuesAsTheCheckJudgesThem) {
  // A template lists its fields under campos, each with a nombre and a tipo. A lista field also
  // carries its allowed valor entries.
  const std::string numero = R"({"campos":[{"nombre":"a","tipo":"numero"}]})";
  const std::string lista =
      R"({"campos":[{"nombre":"l","tipo":"lista","lista":[{"valor":"A"},{"valor":"B"}]}]})";
  const std::string fecha = R"({"campos":[{"nombre":"f","tipo":"fecha"}]})";
  const std::string fecha_hora = R"({"campos":[{"nombre":"f","tipo":"fecha_hora"}]})";
  // error is the exact text ControlValores must answer, and nullptr marks values that fit. Dates
  // must be dd/MM/yyyy with two-digit parts and a real day, so 29/02/2024 fits (a leap year) while
  // 30/02/2024, 1/2/2024 and 24:00:00 do not. An empty template fails with the decoder's text.
  const struct {
    std::string plantilla;
    const char* valores;
    const char* error;  // nullptr: fits
  } cases[] = {
      {numero, R"({"a":5})", nullptr},
      {numero, R"({"a":"5"})", "Tipo inválido para campo [a]. Requerido: numero"},
      {numero, R"({})", "Campo [a] no existe"},
      {numero, R"({"a":1,"b":2})", "Campo [b] invalido"},
      {numero, R"({"a":true})", "Tipo inválido para campo [a]. Requerido: numero"},
      {numero, R"([1])", "Estructura incorrecta en valores"},
      {lista, R"({"l":"A"})", nullptr},
      {lista, R"({"l":"C"})", R"(Valor inválido para campo [l]. Requerido: ["A" "B"])"},
      {lista, R"({"l":1})", "Tipo inválido para campo [l]. Requerido: lista"},
      {fecha, R"({"f":"29/02/2024"})", nullptr},
      {fecha, R"({"f":"30/02/2024"})", "Tipo inválido para campo [f]. Requerido: fecha"},
      {fecha, R"({"f":"1/2/2024"})", "Tipo inválido para campo [f]. Requerido: fecha"},
      {fecha, R"({"f":"2024-02-01"})", "Tipo inválido para campo [f]. Requerido: fecha"},
      {fecha_hora, R"({"f":"29/02/2024 13:45:10"})", nullptr},
      {fecha_hora, R"({"f":"29/02/2024 00:00:00"})", nullptr},
      {fecha_hora, R"({"f":"29/02/2024 24:00:00"})",
       "Tipo inválido para campo [f]. Requerido: fecha_hora"},
      {fecha_hora, R"({"f":"29/02/2024"})", "Tipo inválido para campo [f]. Requerido: fecha_hora"},
      {R"({"campos":null})", R"({"a":1})", "Falta campos de valores"},
      {"", R"({"a":1})", "unexpected end of JSON input"},
  };
  for (const auto& c : cases) {
    // ControlValores answers nothing when the values fit and the first refusal text otherwise.
    const auto got = ControlValores(Json::parse(c.valores), Texto(c.plantilla));
    if (c.error) {
      // value_or turns an unexpected fit into "<fits>", so the failure message shows it next to
      // the expected refusal.
      EXPECT_EQ(got.value_or("<fits>"), c.error) << c.plantilla << " " << c.valores;
    } else {
      // When the check refuses values it should accept, the refusal text is printed to show why.
      EXPECT_FALSE(got.has_value()) << c.valores << ": " << got.value_or("");
    }
  }
  // A template that is not JSON answers the decoder's own text.
  EXPECT_TRUE(ControlValores(Json::object(), Texto("{campos")).has_value());
}

TEST(ZundalRoutes, ThirtyEightRowsInTableOrder) {
  const auto& t = TablaRutasZundal();
  // The route table must keep exactly this many rows; the row checks below address them by
  // position.
  ASSERT_EQ(t.size(), 38u);
  std::map<std::string, int> por_metodo;
  std::set<std::string> rutas;
  // Each method and path pair may appear once. insert reports false for a repeat, and the failure
  // names that path.
  for (const auto& r : t) {
    ++por_metodo[r.method];
    EXPECT_TRUE(rutas.insert(std::string(r.method) + " " + r.path).second) << r.path;
  }
  // 21 + 13 + 4 = 38, so every row uses one of these three methods.
  EXPECT_EQ(por_metodo["GET"], 21);
  EXPECT_EQ(por_metodo["POST"], 13);
  EXPECT_EQ(por_metodo["DELETE"], 4);
  // fila counts from 1, so row 1 is index 0 in the at call below.
  const struct {
    std::size_t fila;
    const char* method;
    const char* path;
    const char* handler;
  } cases[] = {
      {1, "GET", "/zundal/test", "ZundalGet"},
      {2, "POST", "/zundal/script/js", "ZundalPost"},
      {6, "POST", "/zundal/propiedades/valores", "ZundalPost"},
      {27, "POST", "/zundal/novedades/:id/ejecutar", "ZundalPost"},
      {35, "DELETE", "/zundal/informes/:id/:pp", "ZundalDelete"},
      {36, "GET", "/zundal/conexion/conceptos/:id/:pp", "ZundalGet"},
      {38, "DELETE", "/zundal/conexion/conceptos/:id/:pp", "ZundalPost"},
  };
  for (const auto& c : cases) {
    const auto& r = t.at(c.fila - 1);
    EXPECT_STREQ(r.method, c.method) << c.fila;
    EXPECT_STREQ(r.path, c.path) << c.fila;
    EXPECT_STREQ(r.handler, c.handler) << c.fila;
  }
}

TEST(ZundalRest, LocalAndPrivateAddressesAreKnown) {
  const struct {
    const char* ip;
    bool local;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.8.9.1", true},
      {"10.1.2.3", true},
      {"172.16.0.1", true},
      {"172.32.0.1", false},
      {"192.168.1.1", true},
      {"169.254.1.1", true},
      {"0.0.0.0", true},
      {"8.8.8.8", false},
      {"::1", true},
      {"::", true},
      {"fe80::1", true},
      {"fd00::1", true},
      {"::ffff:127.0.0.1", true},
      {"2001:4860::8888", false},
  };
  for (const auto& c : cases) EXPECT_EQ(zundal::DireccionLocal(c.ip), c.local) << c.ip;
}

TEST(ZundalRest, OrderedEncodingKeepsRecordOrderAndEscapes) {
  EXPECT_EQ(EncodeOrdered({{"z", "a<b>&c"}, {"a", 1}, {"m", Json{{"y", 1}, {"b", 2.5}}}}),
            R"({"z":"a\u003cb\u003e\u0026c","a":1,"m":{"b":2.5,"y":1}})");
}

// ---- over HTTP on the demo company

std::string Sha256Hex(const std::string& text) {
  // Hex of the SHA-256 digest of the text, for comparison with the hash column the batch writer
  // stores.
  unsigned char md[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), md);
  return helper::EncodeHex(std::span<const std::uint8_t>(md, sizeof md));
}

// Formula text travels base64-encoded in the request's formula field.
std::string B64(const std::string& s) { return helper::EncodeBase64(s); }

class ZundalTest : public ::testing::Test {
 protected:
  void SetUp() override { Arrancar({}); }
  void TearDown() override {
    client_.reset();
    engine_.reset();
    service::SetConfig({});
  }

  // Builds client and engine with the given options. SetUp calls it with defaults, and tests that
  // need another worker count call it again.
  void Arrancar(EngineOptions options) {
    client_.reset();
    engine_.reset();
    cfg_.sqlserver.ServerName = db_.ServerName();
    cfg_.sqlserver.ServerPort = 1433;
    cfg_.sqlserver.UserName = "sa";
    cfg_.sqlserver.Password = "demo";
    cfg_.Tango.DiccionarioTango = test::kDictionary;
    if (!api_) {
      api_ = std::make_unique<test::StandIn>(
          test::StandInOptions{"erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), {}});
    }
    cfg_.Tango.UrlSrvDelta = api_->base_url();
    importar_ = db_.folder() / "importar";
    fs::create_directories(importar_);
    cfg_.RestServer.CarpetaImportar = importar_.string();
    // Limits every formula run gets unless a test lowers them through Ajustar: run time, memory
    // and the REST limit.
    cfg_.Zundal.LimiteSegundos = 20;
    cfg_.Zundal.LimiteMemoriaMB = 400;
    cfg_.Zundal.LimiteRestSegundos = 10;
    // Settings are published and applied before the engine is built, so it starts with them.
    service::SetConfig(cfg_);
    ApplySettings(cfg_);
    // Formulas run in this separate executable from the build's bin folder, not inside the
    // service.
    SetFormulaRunner((test::BinaryDir() / "bin" / "ov_formula_runner").string());
    engine_ = NewServiceEngine(cfg_, db_.folder().string(), options);
    // Port 0 lets the system pick a free port, and Listen returns the one it got.
    port_ = *engine_->Listen("127.0.0.1:0");
    // The loop-back of a formula calls the port the settings name.
    cfg_.RestServer.Port = ":" + std::to_string(port_);
    // The settings are published a second time because the real port is only known after Listen.
    service::SetConfig(cfg_);
    client_ = std::make_unique<HttpClient>(port_);
  }
  // Changes settings on the running engine without a restart. The limit and peer tests below show
  // that the new values take effect on the next request.
  void Ajustar(const std::function<void(service::Config&)>& cambio) {
    cambio(cfg_);
    service::SetConfig(cfg_);
  }

  HttpReply Send(const std::string& method, const std::string& path, const std::string& body = "") {
    // Appends nombre_base=DEMO with ? or &, depending on whether the path already carries a query,
    // and sends Basic auth.
    const std::string sep = path.find('?') == std::string::npos ? "?" : "&";
    return client_->Send(method, path + sep + "nombre_base=DEMO",
                         {{"Authorization", BasicAuth(kUsuario, kClave)}}, body);
  }
  HttpReply Get(const std::string& path) { return Send("GET", path); }
  HttpReply Post(const std::string& path, const Json& body) {
    return Send("POST", path, body.dump());
  }
  // Parses without throwing. A body that is not JSON becomes a discarded value, so checks on it
  // fail instead of aborting the test.
  static Json Body(const HttpReply& r) { return Json::parse(r.body, nullptr, false); }
  // Collects detalle_error from each entry of the errores array, in order. A reply without that
  // array yields an empty list.
  static std::vector<std::string> Entradas(const HttpReply& r) {
    std::vector<std::string> out;
    const Json j = Body(r);
    if (j.is_object() && j.contains("errores") && j["errores"].is_array()) {
      for (const auto& e : j["errores"]) out.push_back(e["detalle_error"].get<std::string>());
    }
    return out;
  }
  std::unique_ptr<helper::ConnSQL> Db() { return db_.Open(); }

  static Json Propiedad(const std::string& codigo, const std::string& periodo) {
    // A property with one numeric field m2, tied to the conexion table, for the given code and
    // period.
    return {{"cod_propiedad", codigo},
            {"descripcion", "Superficie"},
            {"detalle", "m2 cubiertos"},
            {"unidad", "m2"},
            {"valores", {{"campos", {{{"nombre", "m2"}, {"tipo", "numero"}}}}}},
            {"periodo", periodo},
            {"tabla_asociada", "conexion"}};
  }
  static Json Novedad(const std::string& codigo, const std::string& periodo, const Json& campos) {
    // A novedad whose template holds the given fields for the given period.
    return {{"cod_novedad", codigo}, {"descripcion", "Reconexión"},
            {"detalle", "Cargo"},    {"valores", {{"campos", campos}}},
            {"unidad", "u"},         {"periodo", periodo}};
  }
  static Json ValorNovedad(const std::string& codigo, const std::string& conexion,
                           const std::string& periodo, const Json& valores) {
    // A pending value of a novedad for one connection and period; valores is checked against the
    // novedad's template.
    return {{"cod_novedad", codigo},
            {"cod_conexion", conexion},
            {"valores", valores},
            {"estado", "PENDIENTE"},
            {"periodo", periodo}};
  }
  // Answers the formula run's reply as JSON.
  HttpReply Formula(const std::string& script, Json extra = Json::object()) {
    // The extra keys become the run's input next to formula. The reply carries result, log and
    // err.
    extra["formula"] = B64(script);
    return Post("/zundal/script/js", extra);
  }

  // Demo database; its folder also holds the dictionary, the import folder and files the tests
  // place outside it.
  test::DemoDb db_;
  std::unique_ptr<test::StandIn> api_;
  service::Config cfg_;
  fs::path importar_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<HttpClient> client_;
  // Port the engine listens on. Threads that build their own HttpClient use it.
  int port_ = 0;
};

TEST_F(ZundalTest, BatchIsHashedOverItsRecordTextAndEchoedByteForByte) {
  // Blanks and key order of the request are the client's; the echo keeps them.
  const std::string body =
      "{ \"parametros\": \"e30=\", \"cod_lote\": \"L1\",\n \"descripcion\": \"Lote\", "
      "\"periodo\": \"01/04/2024\", \"estado\": \"Abierto\" }";
  // The reply must be this body byte for byte, blanks and key order included.
  const HttpReply r = Send("POST", "/zundal/lotes/facturacion", body);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.body, body);
  EXPECT_EQ(r.Header("Content-Type"), "application/json");
  const auto fila = Db()->RowSQL(
      "select hash, parametros, estado from OVCpLotes_Facturacion where cod_lote = 'L1'");
  const helper::Bytes hash = fila.AsByte("hash");
  // The hash covers a re-encoded record, not the request: fields in record order, no blanks, and
  // periodo expanded with 00:00:00.
  EXPECT_EQ(helper::EncodeHex(std::span<const std::uint8_t>(hash)),
            Sha256Hex(R"({"cod_lote":"L1","descripcion":"Lote","periodo":"01/04/2024 00:00:00",)"
                      R"("estado":"Abierto","parametros":"e30="})"));
  // parametros arrives base64-encoded and is stored decoded, as the comparison with {} shows.
  EXPECT_EQ(fila.AsByte("parametros"), Texto("{}"));
}

TEST_F(ZundalTest, ValidationEntriesNameFieldRuleAndParameter) {
  Json sin_nombre = Propiedad("P1", "01/01/2024");
  // Removing nombre from the only field makes the required rule fire, reported as Nombre.
  sin_nombre["valores"]["campos"][0].erase("nombre");
  Json clientes = Propiedad("P1", "01/01/2024");
  clientes["tabla_asociada"] = "clientes";
  // d_h is X instead of D or H, and importe is zero, which the required rule treats as missing.
  const Json calculo = {
      {"cod_articu", "A002"}, {"cod_conexion", "C0001"}, {"cod_lote", "L1"},     {"d_h", "X"},
      {"importe", 0},         {"periodo", "01/04/2024"}, {"valores", {{"a", 1}}}};
  const struct {
    const char* path;
    Json body;
    std::vector<std::string> entradas;
  } cases[] = {
      {"/zundal/propiedades",
       clientes,
       {"Field: tabla_asociada - Tag: oneof - Value: informes conexion calculo_factura gva14 "
        "gva12 sta11"}},
      {"/zundal/propiedades", sin_nombre, {"Field: Nombre - Tag: required - Value: "}},
      {"/zundal/calculo_factura",
       calculo,
       {"Field: d_h - Tag: oneof - Value:  D H", "Field: importe - Tag: required - Value: "}},
      {"/zundal/conceptos/tipo",
       Json{{"timestamp", 5}},
       {"Field: cod_tipo - Tag: required - Value: ",
        "Field: descripcion - Tag: required - Value: "}},
  };
  for (const auto& c : cases) {
    const HttpReply r = Post(c.path, c.body);
    // Every rule failure answers 400, with one entry per broken rule and code 1000 on the first.
    EXPECT_EQ(r.status, 400u) << c.path;
    EXPECT_EQ(Entradas(r), c.entradas) << r.body;
    EXPECT_EQ(Body(r)["errores"][0]["codigo_error"], 1000) << r.body;
  }
  // Bytes given as an object fail at decoding: one entry of code 2000.
  const HttpReply r =
      Post("/zundal/propiedades/valores?tabla_asociada=sta11", {{"cod_propiedad", "P"},
                                                                {"cod_articu", "A002"},
                                                                {"valores", {{"a", 1}}},
                                                                {"periodo", "01/01/2024"},
                                                                {"cod_lote", "L1"}});
  ASSERT_EQ(r.status, 400u);
  ASSERT_EQ(Entradas(r).size(), 1u) << r.body;
  EXPECT_EQ(Body(r)["errores"][0]["codigo_error"], 2000);
}

TEST_F(ZundalTest, TemplateIsStoredInItsOwnFormAndLockWantsTheStoredTimestamp) {
  Json p = Propiedad("P1", "01/01/2024");
  // The extra key here and the otra key in the list item below are dropped on store.
  p["valores"]["campos"][0]["extra"] = "fuera";
  p["valores"]["campos"].push_back(
      {{"nombre", "zona"}, {"tipo", "lista"}, {"lista", {{{"valor", "N"}, {"otra", 1}}}}});
  ASSERT_EQ(Post("/zundal/propiedades", p).status, 200u);
  auto fila = Db()->RowSQL(
      "select valores, timestamp from OVCpPropiedades where cod_propiedad = "
      "'P1'");
  // A numeric field without lista is stored with lista null, and keys keep the template's own
  // order.
  EXPECT_EQ(fila.AsByte("valores"),
            Texto(R"({"campos":[{"nombre":"m2","tipo":"numero","lista":null},)"
                  R"({"nombre":"zona","tipo":"lista","lista":[{"valor":"N"}]}]})"));
  // The writer set this timestamp; later writes of the same row must send it back.
  const std::int64_t stored = fila.Get("timestamp").AsInteger();
  EXPECT_GT(stored, 1700000000);

  // The same body without timestamp no longer matches the stored one and is refused.
  HttpReply r = Post("/zundal/propiedades", p);
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Entradas(r),
            std::vector<std::string>{"La propiedad P1 fue modificada en otra instancia"});
  // Sending the stored timestamp back lets the update through.
  p["timestamp"] = stored;
  p["descripcion"] = "Nueva";
  ASSERT_EQ(Post("/zundal/propiedades", p).status, 200u);
  EXPECT_EQ(Db()->GetDescripcion("select descripcion from OVCpPropiedades where cod_propiedad = "
                                 "'P1'",
                                 ""),
            "Nueva");
  // A later period is another row; the earlier one stays.
  ASSERT_EQ(Post("/zundal/propiedades", Propiedad("P1", "01/02/2024")).status, 200u);
  // IntMaxCodigo here reads the count query's single value.
  EXPECT_EQ(Db()->IntMaxCodigo("select count(*) from OVCpPropiedades where cod_propiedad = 'P1'"),
            2);
}

TEST_F(ZundalTest, TwoWritesWithOneTimestampAtOnceLetOnlyOneThrough) {
  ASSERT_EQ(Post("/zundal/conceptos/tipo", {{"cod_tipo", "T1"}, {"descripcion", "Fijo"}}).status,
            200u);
  // An old stored timestamp, so the first write's new one is surely later.
  Db()->EjecutarSQL("update OVCpConceptos_Tipo set timestamp = 1000 where cod_tipo = 'T1'");
  // Three rounds, to catch a race that one round could miss.
  for (int vuelta = 0; vuelta < 3; ++vuelta) {
    // Reset each round, so both requests carry the timestamp the row holds and exactly one of them
    // may win.
    Db()->EjecutarSQL("update OVCpConceptos_Tipo set timestamp = 1000 where cod_tipo = 'T1'");
    std::vector<std::future<unsigned>> envios;
    for (int i = 0; i < 2; ++i) {
      // Each sender uses its own client, so the two requests travel on separate connections at the
      // same time.
      envios.push_back(std::async(std::launch::async, [this, i] {
        HttpClient c(port_);
        return c
            .Send("POST", "/zundal/conceptos/tipo?nombre_base=DEMO",
                  {{"Authorization", BasicAuth(kUsuario, kClave)}},
                  Json{{"cod_tipo", "T1"},
                       {"descripcion", "D" + std::to_string(i)},
                       {"timestamp", 1000}}
                      .dump())
            .status;
      }));
    }
    std::multiset<unsigned> estados;
    for (auto& f : envios) estados.insert(f.get());
    // Exactly one 200 and one 400, whichever thread wins; the multiset ignores their order.
    EXPECT_EQ(estados, (std::multiset<unsigned>{200u, 400u})) << "vuelta " << vuelta;
  }
}

TEST_F(ZundalTest, ChecksRefuseWhatTheRecordNames) {
  auto db = Db();
  // L1 is open and L2 is closed, so a line naming L2 is refused.
  db->EjecutarSQL(
      "insert into OVCpLotes_Facturacion (cod_lote, periodo, descripcion, estado) values "
      "('L1', '20240401 00:00:00', 'L', 'Abierto'), ('L2', '20240401 00:00:00', 'L', 'Cerrado')");
  // A voucher that exists in gva12, for the passing case below.
  const auto voucher = db->RowSQL("select top 1 t_comp, n_comp from gva12 order by n_comp");
  ASSERT_EQ(Post("/zundal/conceptos/tipo", {{"cod_tipo", "T1"}, {"descripcion", "x"}}).status,
            200u);
  ASSERT_EQ(Post("/zundal/conceptos/clase", {{"cod_clase", "K1"}, {"descripcion", "x"}}).status,
            200u);
  // Concept A002 with a numeric field m3; the line's valores are checked against this template.
  const Json concepto = {{"cod_articu", "A002"},
                         {"cod_tipo", "T1"},
                         {"cod_clase", "K1"},
                         {"general_particular", "G"},
                         {"orden_calculo", 1},
                         {"formula", B64("function main(i){return 1}")},
                         {"valores", {{"campos", {{{"nombre", "m3"}, {"tipo", "numero"}}}}}},
                         {"periodo", "01/01/2024"},
                         {"habilitado", "01/01/2024"}};
  ASSERT_EQ(Post("/zundal/conceptos", concepto).status, 200u);
  Json linea = {
      {"cod_articu", "A002"}, {"cod_conexion", "C0001"}, {"cod_lote", "L1"},       {"d_h", "D"},
      {"importe", 10.5},      {"periodo", "01/04/2024"}, {"valores", {{"m3", 12}}}};
  // merge_patch overlays the changes on a copy of the valid line, so each case differs from it
  // only in the keys named.
  const auto con = [&](const Json& cambios) {
    Json j = linea;
    j.merge_patch(cambios);
    return j;
  };
  const struct {
    Json body;
    const char* refusal;
  } cases[] = {
      {con({{"cod_lote", "L2"}}), "Lote L2 inválido"},
      {con({{"cod_conexion", "NOEXISTE"}}), "Conexión NOEXISTE inválida"},
      {con({{"cod_articu", "ZZZ"}}), "Concepto ZZZ inválido"},
      {con({{"t_comp", "FAC"}, {"n_comp", "NOEXISTE"}}), "Comprobante FAC NOEXISTE inválido"},
      {con({{"valores", {{"m3", "doce"}}}}), "Tipo inválido para campo [m3]. Requerido: numero"},
      {con({{"valores", Json::array()}}), "Estructura incorrecta en valores"},
  };
  // Each refusal answers 400 with a single entry holding that text.
  for (const auto& c : cases) {
    const HttpReply r = Post("/zundal/calculo_factura", c.body);
    EXPECT_EQ(r.status, 400u) << c.refusal;
    EXPECT_EQ(Entradas(r), std::vector<std::string>{c.refusal}) << r.body;
  }
  // A voucher type without its number skips the voucher check; a real voucher passes it.
  EXPECT_EQ(Post("/zundal/calculo_factura", con({{"t_comp", "FAC"}})).status, 200u);
  EXPECT_EQ(Post("/zundal/calculo_factura", con({{"t_comp", voucher.AsString("t_comp")},
                                                 {"n_comp", voucher.AsString("n_comp")}}))
                .status,
            200u);
  // The accepted line stores its values as compact JSON bytes.
  EXPECT_EQ(Db()->RowSQL("select valores from OVCpCalculoFactura where cod_conexion = 'C0001'")
                .AsByte("valores"),
            Texto(R"({"m3":12})"));
}

TEST_F(ZundalTest, NovedadValuesAreCheckedAgainstTheTemplateOfTheirPeriod) {
  // Template a (numero) from January; the next post adds template b (texto) from March.
  ASSERT_EQ(Post("/zundal/novedades",
                 Novedad("N1", "01/01/2024", {{{"nombre", "a"}, {"tipo", "numero"}}}))
                .status,
            200u);
  ASSERT_EQ(
      Post("/zundal/novedades", Novedad("N1", "01/03/2024", {{{"nombre", "b"}, {"tipo", "texto"}}}))
          .status,
      200u);
  // February falls under January's template, whatever row a scan meets last.
  EXPECT_EQ(Post("/zundal/novedades/valores", ValorNovedad("N1", "C0001", "01/02/2024", {{"a", 1}}))
                .status,
            200u);
  // February still uses January's template, so b alone is refused as a missing a.
  const HttpReply r =
      Post("/zundal/novedades/valores", ValorNovedad("N1", "C0001", "01/02/2024", {{"b", "x"}}));
  EXPECT_EQ(Entradas(r), std::vector<std::string>{"Campo [a] no existe"}) << r.body;
  EXPECT_EQ(
      Post("/zundal/novedades/valores", ValorNovedad("N1", "C0001", "01/03/2024", {{"b", "x"}}))
          .status,
      200u);
  // Before the first period there is no template at all.
  const HttpReply antes =
      Post("/zundal/novedades/valores", ValorNovedad("N1", "C0001", "01/12/2023", {{"a", 1}}));
  // No template exists before January 2024, so the check gets an empty template and answers the
  // decoder's text, as in the table test.
  EXPECT_EQ(Entradas(antes), std::vector<std::string>{"unexpected end of JSON input"});
  // An unknown novedad code is refused by name.
  EXPECT_EQ(Entradas(Post("/zundal/novedades/valores",
                          ValorNovedad("NX", "C0001", "01/02/2024", {{"a", 1}}))),
            std::vector<std::string>{"Novedad NX inválida"});
}

TEST_F(ZundalTest, AsOfReadsTakeTheLatestPeriodNotAfterTheDayFirstDate) {
  for (const char* periodo : {"01/01/2024", "01/03/2024"}) {
    Json p = Propiedad("P1", periodo);
    p["descripcion"] = std::string("desde ") + periodo;
    ASSERT_EQ(Post("/zundal/propiedades", p).status, 200u);
  }
  // P2 starts in June, after every date read below except the unfiltered ones.
  ASSERT_EQ(Post("/zundal/propiedades", Propiedad("P2", "01/06/2024")).status, 200u);

  // 02/03/2024 is the 2nd of March: read month first it would be the 3rd of February.
  HttpReply r = Get("/zundal/propiedades?periodo=02/03/2024");
  ASSERT_EQ(r.status, 200u) << r.body;
  Json filas = Body(r);
  // Only P1 has a row by 2 March, and only its latest period up to that day.
  ASSERT_EQ(filas.size(), 1u) << r.body;
  EXPECT_EQ(filas[0]["descripcion"], "desde 01/03/2024");
  EXPECT_EQ(filas[0]["periodo"], "01/03/2024 00:00:00");
  EXPECT_TRUE(filas[0]["valores"].is_object()) << filas[0]["valores"];
  // Reads with a period leave out the hash.
  EXPECT_FALSE(filas[0].contains("hash"));

  // 29 February falls before March, so January's row answers.
  r = Get("/zundal/propiedades?periodo=29/02/2024");
  EXPECT_EQ(Body(r)[0]["descripcion"], "desde 01/01/2024");
  // Without a period every row comes back, with its hash as a data URI.
  filas = Body(Get("/zundal/propiedades"));
  // Three rows: P1 twice and P2 once.
  ASSERT_EQ(filas.size(), 3u);
  EXPECT_TRUE(
      filas[0]["hash"].get<std::string>().starts_with("data:application/octet-stream;base64,"));

  // Read by code, the as-of answer is one object, not an array.
  r = Get("/zundal/propiedades/P1?periodo=15/03/2024");
  EXPECT_TRUE(Body(r).is_object());
  EXPECT_EQ(Body(r)["descripcion"], "desde 01/03/2024");
  // P2 has no row by 15 March, so the read answers the no-records error with 400.
  r = Get("/zundal/propiedades/P2?periodo=15/03/2024");
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Body(r)["error"],
            "URI inválida o el método /zundal/propiedades/P2 no genera ningún registro");
  // A period that is not a date finds nothing rather than whatever the server would read.
  EXPECT_EQ(Get("/zundal/propiedades?periodo=2024-03-02x").status, 400u);
  // Without a period, every period row of P1 comes back.
  EXPECT_EQ(Body(Get("/zundal/propiedades/P1")).size(), 2u);
}

TEST_F(ZundalTest, NovedadValuesAsOfAPeriodAreThoseOfItsLatestPeriodOnly) {
  ASSERT_EQ(Post("/zundal/novedades",
                 Novedad("N1", "01/01/2024", {{{"nombre", "a"}, {"tipo", "numero"}}}))
                .status,
            200u);
  for (const auto& [conexion, periodo] : std::vector<std::pair<const char*, const char*>>{
           {"C0001", "01/01/2024"}, {"C0002", "01/01/2024"}, {"C0001", "01/02/2024"}}) {
    ASSERT_EQ(
        Post("/zundal/novedades/valores", ValorNovedad("N1", conexion, periodo, {{"a", 1}})).status,
        200u);
  }
  // By 15 February the latest period is February, held only by C0001; C0002's January row is left
  // out.
  Json filas = Body(Get("/zundal/novedades/valores?periodo=15/02/2024"));
  ASSERT_EQ(filas.size(), 1u) << filas;
  EXPECT_EQ(filas[0]["cod_conexion"], "C0001");
  EXPECT_EQ(filas[0]["periodo"], "01/02/2024 00:00:00");
  EXPECT_EQ(filas[0]["valores"], Json({{"a", 1}}));
  // By 15 January the latest period is January, which holds both connections.
  EXPECT_EQ(Body(Get("/zundal/novedades/valores?periodo=15/01/2024")).size(), 2u);
  // Filters by state and connection; here there is no period, so C0002's January row is found.
  filas = Body(Get("/zundal/novedades/N1/valores?estado=PENDIENTE&cod_conexion=C0002"));
  ASSERT_EQ(filas.size(), 1u);
  EXPECT_EQ(filas[0]["cod_conexion"], "C0002");
}

TEST_F(ZundalTest, ConnectionPropertyValuesAndConceptsOfAConnection) {
  ASSERT_EQ(Post("/zundal/propiedades", Propiedad("P1", "01/01/2024")).status, 200u);
  const Json valor = {
      {"cod_propiedad", "P1"}, {"cod_conexion", "C0001"}, {"periodo", "01/01/2024"}};
  Json v = valor;
  // An array here and unknown keys below are both accepted for conexion values.
  v["valores"] = Json::array({3, "x"});
  ASSERT_EQ(Post("/zundal/propiedades/valores?tabla_asociada=conexion", v).status, 200u);
  v["periodo"] = "01/02/2024";
  // Stored with keys sorted and < and > escaped, as the next check reads back.
  v["valores"] = {{"z", 1}, {"a", "<b>"}};
  ASSERT_EQ(Post("/zundal/propiedades/valores?tabla_asociada=conexion", v).status, 200u);
  EXPECT_EQ(Db()->RowSQL("select valores from OVCpValores_OVCpConexion where periodo = "
                         "'20240201 00:00:00'")
                .AsByte("valores"),
            Texto(R"({"a":"\u003cb\u003e","z":1})"));
  // As of March the February row is the latest.
  Json filas = Body(Get("/zundal/propiedades/valores?tabla_asociada=conexion&periodo=01/03/2024"));
  ASSERT_EQ(filas.size(), 1u);
  EXPECT_EQ(filas[0]["valores"], Json({{"a", "<b>"}, {"z", 1}}));
  // Both periods of C0001.
  EXPECT_EQ(Body(Get("/zundal/conexion/C0001/valores")).size(), 2u);
  // Reading values for gva14 answers 400.
  EXPECT_EQ(Get("/zundal/propiedades/valores?tabla_asociada=gva14").status, 400u);

  const Json asignado = {{"cod_conexion", "C0001"},
                         {"cod_articu", "A002"},
                         {"valores", B64("{}")},
                         {"periodo", "01/01/2024"},
                         {"habilitado", "01/01/2024"}};
  ASSERT_EQ(Post("/zundal/conexion/conceptos", asignado).status, 200u);
  // A period in a path segment is written with hyphens.
  filas = Body(Get("/zundal/conexion/conceptos/C0001/15-01-2024"));
  ASSERT_EQ(filas.size(), 1u) << filas;
  EXPECT_EQ(filas[0]["cod_articu"], "A002");
  EXPECT_EQ(filas[0]["periodo"], "01/01/2024 00:00:00");
  // A date before the assignment's period and a path word that is not a date both answer 400.
  EXPECT_EQ(Get("/zundal/conexion/conceptos/C0001/15-12-2023").status, 400u);
  EXPECT_EQ(Get("/zundal/conexion/conceptos/C0001/ayer").status, 400u);
}

TEST_F(ZundalTest, UnsupportedAndEmptyRoutesAnswerTheirFixedReplies) {
  const struct {
    const char* method;
    const char* path;
    const char* error;
  } cases[] = {
      {"DELETE", "/zundal/conceptos/tipo/7", "Método /zundal/conceptos/tipo/7 no soportado"},
      {"DELETE", "/zundal/conexion/conceptos/1/2",
       "Método /zundal/conexion/conceptos/1/2 no soportado"},
      {"DELETE", "/zundal/informes/1/2", "Método /zundal/informes/1/2 no soportado"},
      {"POST", "/zundal/informes", "Método /zundal/informes no soportado"},
      {"POST", "/zundal/propiedades/valores?tabla_asociada=gva12",
       "Método /zundal/propiedades/valores no soportado"},
      {"GET", "/zundal/lotes/facturacion",
       "URI inválida o el método /zundal/lotes/facturacion no genera ningún registro"},
      {"GET", "/zundal/informes/3",
       "URI inválida o el método /zundal/informes/3 no genera ningún registro"},
  };
  // One batch row exists, yet listing batches still answers the no-records error.
  Db()->EjecutarSQL(
      "insert into OVCpLotes_Facturacion (cod_lote, periodo, descripcion, estado) values "
      "('L1', '20240401 00:00:00', 'L', 'Abierto')");
  for (const auto& c : cases) {
    // Every case answers 400 with a fixed error text naming the path without its query.
    const HttpReply r = Send(c.method, c.path, "{}");
    EXPECT_EQ(r.status, 400u) << c.path;
    EXPECT_EQ(Body(r)["error"], c.error) << r.body;
  }
  // No Authorization header is sent here, so the route refuses the credentials.
  const HttpReply sin = client_->Send("GET", "/zundal/conceptos?nombre_base=DEMO");
  EXPECT_EQ(sin.status, 400u);
  EXPECT_EQ(Body(sin)["error"], "Credenciales Inválidas");
}

TEST_F(ZundalTest, ConceptTypesListWithPagingHeadersAndThroughTheTestRoute) {
  for (const char* t : {"T1", "T2"}) {
    ASSERT_EQ(Post("/zundal/conceptos/tipo", {{"cod_tipo", t}, {"descripcion", "x"}}).status, 200u);
  }
  // A non-numeric per_page gives Per-Page 1 and two pages for two types, yet the body holds both
  // rows.
  HttpReply r = Get("/zundal/conceptos/tipo?per_page=abc");
  ASSERT_EQ(r.status, 200u);
  EXPECT_EQ(r.Header("Per-Page"), "1");
  EXPECT_EQ(r.Header("Total-Pages"), "2");
  EXPECT_EQ(Body(r).size(), 2u);
  // The test route reads the named endpoint through a loop-back and answers its body.
  r = Get("/zundal/test?endpoint=/zundal/conceptos/tipo");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Body(r).size(), 2u);
  // The inner read's error object comes back as the loop-back got it.
  r = Get("/zundal/test?endpoint=/zundal/conceptos/tipo/T9");
  EXPECT_EQ(r.status, 200u);
  EXPECT_EQ(Body(r)["error"],
            "URI inválida o el método /zundal/conceptos/tipo/T9 no genera ningún registro");
}

// ---- formulas

TEST_F(ZundalTest, FormulaRunsAnswerResultLogAndTheirFailures) {
  const struct {
    const char* script;
    // err must start with err_prefix. Each failure also ends in a newline and leaves result empty.
    const char* err_prefix;  // nullptr: no failure
    const char* log;
  } cases[] = {
      {"function main(input) { return JSON.parse(input); }", nullptr, ""},
      {"function main(i) { console.log('a'); console.warn('b'); return 1; }", nullptr, "a\n"},
      {"function main(i) { return ; ", "Error compiling the script ", ""},
      {"var x = 1;", "Error exporting the function ", ""},
      {"function main(i) { throw new Error('boom'); }", "Error calling function Error: boom", ""},
      {"function main(i) { sinDeclarar = 1; return 1; }", "Error calling function ", ""},
      {"const main = (i) => { let [a, b] = [1, 2]; return a + b; };", nullptr, ""},
  };
  for (const auto& c : cases) {
    // Every run answers 200; failures travel inside the body.
    const HttpReply r = Formula(c.script, {{"x", 1}, {"periodo", "05/03/2024"}});
    ASSERT_EQ(r.status, 200u) << c.script << " " << r.body;
    const Json j = Body(r);
    ASSERT_TRUE(j.is_object()) << r.body;
    EXPECT_EQ(j["log"], c.log) << c.script;
    if (c.err_prefix) {
      EXPECT_TRUE(j["err"].get<std::string>().starts_with(c.err_prefix)) << j["err"];
      EXPECT_TRUE(j["err"].get<std::string>().ends_with("\n")) << j["err"];
      EXPECT_EQ(j["result"], "");
    }
  }
  // A period with a time is cut to the day, and the formula key itself is not part of the input.
  Json j = Body(Formula("function main(input) { return JSON.parse(input); }",
                        {{"x", 1}, {"periodo", "05/03/2024 10:00"}}));
  EXPECT_EQ(j["result"], Json({{"periodo", "05/03/2024"}, {"x", 1}}));
  EXPECT_EQ(j["err"], "");
  j = Body(Formula("function main(i) { console.log('a'); console.warn('b'); return 1; }"));
  // console.warn writes to err, not log, and each line ends with a newline.
  EXPECT_EQ(j["err"], "b\n");
  // The error names the program and the line of the script itself.
  j = Body(Formula("function main(i) {\n  throw new Error('boom');\n}"));
  EXPECT_NE(j["err"].get<std::string>().find("Fórmula Zundal:2"), std::string::npos) << j["err"];
  // Without a readable period the input gets the first day of the current month.
  j = Body(Formula("function main(input) { return JSON.parse(input).periodo; }",
                   {{"periodo", "mañana"}}));
  // The expected period is day 1 of the current month, formatted day first.
  const helper::DateTime hoy = helper::GetCurrentDate();
  const std::string esperado =
      helper::JsonOVDate(helper::DateTime::FromCivil(hoy.Year(), hoy.Month(), 1))
          .Format("dd/MM/yyyy");
  EXPECT_EQ(j["result"], esperado);
}

TEST_F(ZundalTest, ConsoleFormatsItsLineAndRequireOffersConsoleAndUtil) {
  const std::string script = R"JS(
function main(i) {
  const util = require('util');
  require('console').log('%s-%d-%j %% %x %s', 'a', '7', {k: [1]});
  console.log('x', 1, true);
  let missing;
  try { require('fs'); } catch (e) { missing = true; }
  return [util.format('%d%%', 50), missing];
})JS";
  const Json j = Body(Formula(script));
  // %s, %d and %j take the arguments in turn, and %% prints one %. %x and a %s with no argument
  // left stay as written, and plain arguments are joined with spaces.
  EXPECT_EQ(j["log"], "a-7-{\"k\":[1]} % %x %s\nx 1 true\n");
  // require gives util, while require('fs') throws, so missing is true.
  EXPECT_EQ(j["result"], Json::array({"50%", true}));
}

TEST_F(ZundalTest, BadRequestsAndValuesJsonCannotCarry) {
  // Formula text that is not base64 answers 400 with no errores entries.
  HttpReply r = Post("/zundal/script/js", {{"formula", "no es base64!"}});
  EXPECT_EQ(r.status, 400u);
  EXPECT_TRUE(Entradas(r).empty()) << r.body;
  // A body that is not JSON answers one entry of code 2000.
  r = Send("POST", "/zundal/script/js", "{no json");
  EXPECT_EQ(r.status, 400u);
  ASSERT_EQ(Body(r)["errores"].size(), 1u);
  EXPECT_EQ(Body(r)["errores"][0]["codigo_error"], 2000);
  // A function and an infinite number (1/0) have no JSON form, so these runs answer 400.
  r = Formula("function main(i) { return function () {}; }");
  EXPECT_EQ(r.status, 400u);
  r = Formula("function main(i) { return {n: 1/0}; }");
  EXPECT_EQ(r.status, 400u);
}

TEST_F(ZundalTest, UtilesReadsTheServicesDatesDayFirst) {
  const std::string script = R"JS(
function main(i) {
  const Real = Date;
  const fijo = new Real(2026, 2, 3, 10, 30, 0);
  function Falsa(...a) { return a.length ? new Real(...a) : new Real(fijo.getTime()); }
  Falsa.prototype = Real.prototype;
  globalThis.Date = Falsa;
  const semana = utiles.previousWeek().map(utiles.formatDate);
  globalThis.Date = Real;
  return {
    semana: semana,
    str: utiles.strToDate('05/03/2024'),
    excel: utiles.formatDate(utiles.getExcelDate(45356)),
    texto: utiles.dateToStr('05/03/2024 10:00:00'),
    en: utiles.dateToDateEn('05/03/2024'),
    raro: utiles.dateToStr('no es fecha'),
    iso: utiles.dateToStr('2024-03-05'),
    num: [utiles.intNum('12abc'), utiles.floatNum('1.5x'), utiles.intNum('x')],
    esFecha: [utiles.isDate('31/02/2024'), utiles.isDate('29/02/2024')]
  };
})JS";
  const HttpReply r = Formula(script);
  const Json j = Body(r);
  ASSERT_EQ(j["err"], "") << r.body;
  const Json& res = j["result"];
  EXPECT_EQ(res["semana"], Json::array({"22/02/2026", "28/02/2026"}));
  // strToDate reads day first and answers yyyy-MM-dd.
  EXPECT_EQ(res["str"], "2024-03-05");
  EXPECT_EQ(res["excel"], "05/03/2024");
  EXPECT_EQ(res["texto"], "05/03/2024");
  EXPECT_EQ(res["en"], "20240305");
  // A text that is no date becomes 01/01/1900, while an ISO date is still read.
  EXPECT_EQ(res["raro"], "01/01/1900");
  EXPECT_EQ(res["iso"], "05/03/2024");
  // intNum and floatNum read the leading number and give 0 when there is none.
  EXPECT_EQ(res["num"], Json::array({12, 1.5, 0}));
  // 31 February is no date, and 2024 being a leap year makes 29 February one.
  EXPECT_EQ(res["esFecha"], Json::array({false, true}));
}

TEST_F(ZundalTest, RestReachesAllowedPeersWithTheirStatusAndNothingLocalElse) {
  // Echo peer on a loopback port; it answers the request's body and path.
  test::StandIn echo(test::StandInOptions{"echo", "", "", "", {}});
  ASSERT_TRUE(echo.running());
  const std::string script = R"JS(
function main(input) {
  const i = JSON.parse(input);
  return ov.Rest('POST', i.url, 'hola <&>', JSON.stringify({'x-prueba': 'uno'}));
})JS";
  // Not listed: the loopback peer is refused.
  Json j = Body(Formula(script, {{"url", echo.base_url() + "/eco?a=1"}}));
  // A refused call still answers a triple: status 400, headers, and a body whose error names Rest.
  EXPECT_EQ(j["result"][0], 400);
  EXPECT_EQ(Json::parse(j["result"][2].get<std::string>())["error"],
            "Error al procesar función Rest");
  // Listed by name, the address check does not apply; the peer's own status comes back.
  Ajustar([](service::Config& c) { c.Zundal.HostsPermitidos = {"127.0.0.1"}; });
  j = Body(Formula(script, {{"url", echo.base_url() + "/eco?a=1"}}));
  ASSERT_EQ(j["result"][0], 200) << j;
  const Json eco = Json::parse(j["result"][2].get<std::string>());
  // The echo gets the body unescaped and the path without its query.
  EXPECT_EQ(eco["body"], "hola <&>");
  EXPECT_EQ(eco["path"], "/eco");
  EXPECT_EQ(Json::parse(j["result"][1].get<std::string>())["Content-Type"].get<std::string>().find(
                "application/json"),
            0u);
  // The service's own port on the listed host is reached too, and its 404 comes back unchanged.
  j = Body(Formula(script, {{"url", "http://127.0.0.1:" + std::to_string(port_) + "/no/existe"}}));
  EXPECT_EQ(j["result"][0], 404) << j;
  // Other schemes never leave.
  j = Body(Formula(script, {{"url", "file:///etc/passwd"}}));
  EXPECT_EQ(j["result"][0], 400);
  // A listed name does not open other local hosts.
  Ajustar([](service::Config& c) { c.Zundal.HostsPermitidos = {"localhost"}; });
  j = Body(Formula(script, {{"url", echo.base_url() + "/eco"}}));
  EXPECT_EQ(j["result"][0], 400);
}

TEST_F(ZundalTest, LocalRestCarriesTheCallersCredentialsAndDatabase) {
  ASSERT_EQ(Post("/zundal/conceptos/tipo", {{"cod_tipo", "T1"}, {"descripcion", "x"}}).status,
            200u);
  const std::string script = R"JS(
function main(input) {
  const p = JSON.parse(input).path;
  return ov.LocalRest('GET', p, '');
})JS";
  // The loop-back authenticates and picks the database from the outer request, so the type written
  // above is found.
  Json j = Body(Formula(script, {{"path", "/zundal/conceptos/tipo"}}));
  ASSERT_EQ(j["result"][0], 200) << j;
  // The headers element carries the paging counts as JSON.
  EXPECT_EQ(
      Json::parse(j["result"][1].get<std::string>()),
      Json({{"current_count", 1}, {"per_page", 100}, {"total_count", 1}, {"total_pages", 1}}));
  EXPECT_EQ(Json::parse(j["result"][2].get<std::string>())[0]["cod_tipo"], "T1");
  // A path that does not start at the service's root never becomes another host.
  for (const char* path : {"@example.com/x", "zundal/conceptos/tipo", ""}) {
    j = Body(Formula(script, {{"path", path}}));
    EXPECT_EQ(j["result"][0], 400) << path;
    // Every such path answers 400 with the LocalRest error.
    EXPECT_EQ(Json::parse(j["result"][2].get<std::string>())["error"],
              "Error al procesar función LocalRest");
  }
}

TEST_F(ZundalTest, PagerStopsAfterTheLastPageSendingItsOwnBodyEachTime) {
  for (const char* t : {"T1", "T2"}) {
    ASSERT_EQ(Post("/zundal/conceptos/tipo", {{"cod_tipo", t}, {"descripcion", "x"}}).status, 200u);
  }
  const std::string script = R"JS(
function main(i) {
  const p = new utiles.localRestPaginado('GET', '/zundal/conceptos/tipo?per_page=1', {k: 1});
  const vistas = [];
  while (p.Next()) vistas.push([p.page, p.pages, p.json.length, JSON.stringify(p.sjson)]);
  return {vistas: vistas, otra: p.Next(), page: p.page};
})JS";
  const Json j = Body(Formula(script));
  ASSERT_EQ(j["err"], "") << j;
  // With two types and per_page=1 there are two pages. Each Next keeps the body it was given, and
  // json holds two rows each time.
  EXPECT_EQ(j["result"]["vistas"], Json::parse(R"([[1,2,2,"{\"k\":1}"],[2,2,2,"{\"k\":1}"]])"));
  // After the last page Next answers false and page stays at 2.
  EXPECT_EQ(j["result"]["otra"], false);
  EXPECT_EQ(j["result"]["page"], 2);
}

TEST_F(ZundalTest, WorkbooksAreReadOnlyFromTheImportFolder) {
  const std::string libro = (importar_ / "tarifas.xlsx").string();
  lxw_workbook* wb = workbook_new(libro.c_str());
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Hoja1");
  worksheet_write_string(ws, 0, 0, "codigo", nullptr);
  // One header row and one data row, so a successful read has length 1.
  worksheet_write_string(ws, 1, 0, "C0001", nullptr);
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
  const std::string afuera = (db_.folder() / "afuera.xlsx").string();
  fs::copy_file(libro, afuera);
  const std::string script = R"JS(
function main(input) {
  const i = JSON.parse(input);
  return i.nombres.map(n => utiles.leerExcel(n).length);
})JS";
  const Json j =
      Body(Formula(script, {{"nombres", {"tarifas.xlsx", libro, afuera, "../afuera.xlsx"}}}));
  // The bare name and the full path inside the import folder read one row each. A copy outside it
  // and a path climbing out of it read none.
  EXPECT_EQ(j["result"], Json::array({1, 1, 0, 0})) << j;
}

TEST_F(ZundalTest, FormulaTextAndInputNeverReachTheLog) {
  test::LogCapture captura;
  const Json j = Body(
      Formula("// SECRETO-SCRIPT\nfunction main(i) { return 1; }", {{"clave", "SECRETO-ENTRADA"}}));
  ASSERT_EQ(j["result"], 1);
  // Neither the script text nor the input reaches the log, yet the run is logged with a sha256
  // line.
  EXPECT_EQ(captura.text().find("SECRETO"), std::string::npos) << captura.text();
  EXPECT_NE(captura.text().find("sha256"), std::string::npos);
}

TEST_F(ZundalTest, NovedadFormulaRunsWithItsCodeAndTheRequestsPeriod) {
  Json n = Novedad("N1", "01/01/2024", {{{"nombre", "a"}, {"tipo", "numero"}}});
  n["formula"] = B64("function main(input) { console.log(input); return 1; }");
  ASSERT_EQ(Post("/zundal/novedades", n).status, 200u);
  test::LogCapture captura;
  const std::string body = R"({"periodo": "01/02/2024"})";
  const HttpReply r = Send("POST", "/zundal/novedades/N1/ejecutar", body);
  ASSERT_EQ(r.status, 200u) << r.body;
  // The reply echoes the request body.
  EXPECT_EQ(r.body, body);
  // The formula's input is the novedad code plus the request's period, logged here by console.log.
  EXPECT_NE(captura.text().find(R"({\"cod_novedad\":\"N1\",\"periodo\":\"01/02/2024\"})"),
            std::string::npos)
      << captura.text();
  const HttpReply falta = Send("POST", "/zundal/novedades/N9/ejecutar", "{}");
  EXPECT_EQ(falta.status, 400u);
  // An unknown novedad answers 400 with an error starting with PostZundal.
  EXPECT_TRUE(Body(falta)["error"].get<std::string>().starts_with("PostZundal: ")) << falta.body;
}

TEST_F(ZundalTest, RunawayFormulasAreKilledWhileTheServiceKeepsAnswering) {
  Ajustar([](service::Config& c) {
    c.Zundal.LimiteSegundos = 2;
    c.Zundal.LimiteMemoriaMB = 300;
  });
  // The endless loop runs on its own connection while the main thread keeps querying.
  auto bucle = std::async(std::launch::async, [this] {
    HttpClient c(port_);
    return c.Send("POST", "/zundal/script/js?nombre_base=DEMO",
                  {{"Authorization", BasicAuth(kUsuario, kClave)}},
                  Json{{"formula", B64("function main(i) { for (;;) {} }")}}.dump());
  });
  // 300 ms lets the loop start before the service is asked something else.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(Get("/zundal/conceptos/tipo").status, 400u);  // answered: no rows yet
  const HttpReply r = bucle.get();
  ASSERT_EQ(r.status, 200u) << r.body;
  // The run is stopped at the 2-second limit and reported in err, still with status 200.
  EXPECT_NE(Body(r)["err"].get<std::string>().find("límite de tiempo"), std::string::npos)
      << r.body;
  EXPECT_EQ(Body(r)["result"], "");

  // The time limit is out of the way here: memory alone stops this one.
  Ajustar([](service::Config& c) {
    c.Zundal.LimiteSegundos = 30;
    c.Zundal.LimiteMemoriaMB = 200;
  });
  // Each step allocates one million doubles, about 8 MB, so 200 MB is passed long before 30
  // seconds.
  const HttpReply m = Formula(
      "function main(i) { const a = []; for (;;) a.push(new Float64Array(1000000).fill(1)); }");
  ASSERT_EQ(m.status, 200u) << m.body;
  EXPECT_NE(Body(m)["err"].get<std::string>().find("límite de memoria"), std::string::npos)
      << m.body;
  // After two stopped runs, a plain formula still runs.
  EXPECT_EQ(Formula("function main(i) { return 2; }").status, 200u);
}

// The service takes no more of a formula's answer than its limit, and a formula whose loop-back
// reply passes the loop-back limit is told so; both limits are settings.
TEST_F(ZundalTest, AnswersAndLoopBackRepliesPastTheirLimitsAnswerTheCause) {
  Ajustar([](service::Config& c) {
    c.Zundal.LimiteRespuestaMB = 1;
    c.Zundal.LimiteLocalRestMB = 1;
  });
  // 2 << 20 is 2 MiB of x, past the 1 MB answer limit, so the run answers a short err instead of
  // the text.
  const HttpReply grande = Formula("function main(i) { return 'x'.repeat(2 << 20); }");
  ASSERT_EQ(grande.status, 200u) << grande.body.substr(0, 500);
  EXPECT_EQ(Body(grande)["err"], "la respuesta de la fórmula superó el límite de 1 MB\n");
  EXPECT_EQ(Body(grande)["result"], "");
  EXPECT_LT(grande.body.size(), 1000u);

  // The loop-back runs a formula whose answer fits the answer limit but not the loop-back's.
  Ajustar([](service::Config& c) { c.Zundal.LimiteRespuestaMB = 4; });
  const std::string script = R"JS(
function main(input) {
  const interna = ov.EncodeBase64("function main(i) { return 'y'.repeat(1536 * 1024); }");
  const r = ov.LocalRest('POST', '/zundal/script/js', JSON.stringify({formula: interna}));
  return [r[0], JSON.parse(r[2])];
})JS";
  // The inner answer, 1536 KiB of y, fits the 4 MB answer limit but not the 1 MB loop-back limit,
  // so LocalRest gets 400 with that cause.
  const Json j = Body(Formula(script));
  ASSERT_TRUE(j.is_object()) << j;
  EXPECT_EQ(j["result"][0], 400) << j;
  EXPECT_EQ(j["result"][1]["error"], "Error al procesar función LocalRest") << j;
  EXPECT_NE(j["result"][1]["causa"].get<std::string>().find("respuesta mayor que 1 MiB"),
            std::string::npos)
      << j;
}

// Eight formulas at once, each waiting on a loop-back to the service, with `workers` workers.
std::vector<HttpReply> OchoALaVez(int port, const std::string& formula) {
  std::vector<std::future<HttpReply>> runs;
  for (int i = 0; i < 8; ++i) {
    // formula is captured by reference; it outlives the threads because every future is waited on
    // below before returning.
    runs.push_back(std::async(std::launch::async, [port, &formula] {
      HttpClient c(port);
      return c.Send("POST", "/zundal/script/js?nombre_base=DEMO",
                    {{"Authorization", BasicAuth(kUsuario, kClave)}},
                    Json{{"formula", formula}}.dump());
    }));
  }
  std::vector<HttpReply> out;
  for (auto& f : runs) out.push_back(f.get());
  return out;
}

// Base64 of a formula that calls the service back and answers the loop-back's status.
const std::string kFormulaLoopBack = B64(R"JS(
function main(i) {
  const r = ov.LocalRest('GET', '/zundal/conceptos/tipo', '');
  return r[0];
})JS");

TEST_F(ZundalTest, EightFormulasDoingLoopBacksAtOnceAllFinish) {
  // Workers to spare on any machine: every run gets a turn and its loop-back a worker.
  Arrancar(EngineOptions{.workers = 16});
  ASSERT_EQ(Post("/zundal/conceptos/tipo", {{"cod_tipo", "T1"}, {"descripcion", "x"}}).status,
            200u);
  for (const HttpReply& r : OchoALaVez(port_, kFormulaLoopBack)) {
    ASSERT_EQ(r.status, 200u) << r.body;
    // A result of 200 means the inner loop-back itself got 200.
    EXPECT_EQ(Body(r)["result"], 200) << r.body;
  }
}

TEST_F(ZundalTest, FormulasBeyondTheWorkersAreRefusedAtOnceInsteadOfStarvingLoopBacks) {
  // Three workers: formulas holding them all would leave their loop-backs no worker.
  Arrancar(EngineOptions{.workers = 3});
  ASSERT_EQ(Post("/zundal/conceptos/tipo", {{"cod_tipo", "T1"}, {"descripcion", "x"}}).status,
            200u);
  // The whole batch is timed, since refused runs must answer at once.
  const auto inicio = std::chrono::steady_clock::now();
  int hechas = 0;
  for (const HttpReply& r : OchoALaVez(port_, kFormulaLoopBack)) {
    if (r.status == 503) continue;  // the engine's own queue was full
    ASSERT_EQ(r.status, 200u) << r.body;
    const Json j = Body(r);
    // Runs the workers can serve finish with the loop-back's 200. The others are told to retry,
    // with no wait.
    if (j["result"] == 200) {
      ++hechas;
    } else {
      EXPECT_EQ(j["err"], "demasiadas fórmulas en curso; intente nuevamente\n") << r.body;
    }
  }
  // At least one run must get through.
  EXPECT_GE(hechas, 1);
  // A run that waited out its loop-back's time limit answers 400 there, not 200, and fails above.
  test::ReportDuration("runs", std::chrono::steady_clock::now() - inicio, std::chrono::seconds(4));
}

}  // namespace
}  // namespace ov::rest
