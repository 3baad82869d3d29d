// The cooperative routes over real HTTP on the demo company: the route table, the write pattern
// of its operations, the locks, readings, workbook imports and the reads.
#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <set>
#include <thread>

#include "helper/encoding.h"
#include "helper/helper_files.h"
#include "service/config/config.h"
#include "service/rest/coop/rest_coop.h"
#include "service/rest/queries.h"
#include "service/rest/rest_engine.h"
#include "tests/rest/http_client.h"
#include "tests/rest/route_test_util.h"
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

// ---- without a database

TEST(CoopRoutes, NinetyFiveRowsInTableOrder) {
  // The table must hold exactly 95 rows. The four per-method counts below add up to 45 + 38 + 1 +
  // 11 = 95, so no row can use any other method.
  const auto& t = TablaRutasCoop();
  ASSERT_EQ(t.size(), 95u);
  std::map<std::string, int> por_metodo;
  // Each key is the method and path joined by a space. insert().second is false on a repeated key,
  // which flags a duplicate row. The same path under two methods is allowed.
  std::set<std::string> rutas;
  for (const auto& r : t) {
    ++por_metodo[r.method];
    EXPECT_TRUE(rutas.insert(std::string(r.method) + " " + r.path).second) << r.path;
  }
  EXPECT_EQ(por_metodo["GET"], 42 + 3);  // the reads and the three store reads of MercadoPago
  EXPECT_EQ(por_metodo["POST"], 38);
  EXPECT_EQ(por_metodo["PUT"], 1);
  EXPECT_EQ(por_metodo["DELETE"], 11);
  // fila is the 1-based position of the row in the table. These sample rows pin both the order and
  // the handler names.
  const struct {
    std::size_t fila;
    const char* method;
    const char* path;
    const char* handler;
  } cases[] = {
      {1, "POST", "/coop/mercadopago/notification", "HandleCoopMercadoPago"},
      {6, "GET", "/coop/mercadopago/pos/:id", "GetCoopMercadoPago"},
      {11, "GET", "/coop/conexion/adicional", "GetCoop"},
      {17, "PUT", "/coop/conexion/adicional", "PostCoop"},
      {18, "DELETE", "/coop/conexion/:id/adicional/:codigo", "DeleteCoop"},
      {47, "POST", "/coop/comprobantes", "PostCoop"},
      {90, "GET", "/coop/medidor/puntos", "GetCoop"},
      {95, "DELETE", "/coop/medidor/puntos/:id", "DeleteCoop"},
  };
  for (const auto& c : cases) {
    // The index is one less than fila. The ASSERT on the size has already returned if the table
    // were shorter, so at() stays in range up to row 95.
    const auto& r = t.at(c.fila - 1);
    EXPECT_STREQ(r.method, c.method) << c.fila;
    EXPECT_STREQ(r.path, c.path) << c.fila;
    EXPECT_STREQ(r.handler, c.handler) << c.fila;
  }
}

TEST(CoopQueries, SectionsKeepTheirOrderLastAndOneActiveClientCondition) {
  // ParseQueries splits queryCoop into named SQL sections. A failed parse stops the test and
  // prints the error text.
  auto q = ParseQueries(queryCoop);
  ASSERT_TRUE(q.ok()) << q.error();
  EXPECT_EQ(q->size(), 27u);
  for (const auto& [name, sql] : *q) {
    EXPECT_FALSE(sql.empty()) << name;
    // No section may contain the text "fecha_inha <".
    EXPECT_EQ(sql.find("fecha_inha <"), std::string::npos) << name;
    std::string lower = sql;
    // The search runs on a lowercase copy, so "ORDER BY" and "Fetch Next" are matched too.
    std::transform(lower.begin(), lower.end(), lower.begin(), ::tolower);
    // The paged count cuts before the first "order by": only the last one may stand.
    if (lower.find("fetch next") != std::string::npos) {
      // find and rfind agree only when there is a single "order by", or none at all (both npos).
      // Two would give different positions.
      EXPECT_EQ(lower.find("order by"), lower.rfind("order by")) << name;
    }
  }
  // at() throws if any of these three sections is missing, so their presence is also checked.
  for (const char* name : {"conexion", "conexion_id", "medidor_conexiones"}) {
    EXPECT_NE(q->at(name).find(kClienteActivo), std::string::npos) << name;
  }
}

TEST(CoopImportFolder, OnlyPlainNamesInsideTheFolder) {
  // RutaImportacion reads the import folder from the process-wide config, so the folder is set
  // first.
  service::Config cfg;
  cfg.RestServer.CarpetaImportar = "/srv/importar";
  service::SetConfig(cfg);
  EXPECT_EQ(RutaImportacion("lecturas.xlsx"), "/srv/importar/lecturas.xlsx");
  // Each refused case is one of these: empty, a dot entry, a climb out of the folder, an absolute
  // path, or a subfolder with either separator.
  for (const char* mala : {"", ".", "..", "../x.xlsx", "/etc/passwd", "a/b.xlsx", "a\\b.xlsx"}) {
    EXPECT_FALSE(RutaImportacion(mala).has_value()) << mala;
  }
  // Resets the global config so later tests in the process do not inherit the import folder.
  service::SetConfig({});
}

// ---- over HTTP

using test::kSupervisor;
using test::kVendedor;

// A workbook made with libxlsxwriter: sheets of rows of cell texts (numbers written as numbers
// when `numeros` says so), the first row the header.
struct Hoja {
  // The sheet name given to workbook_add_worksheet.
  std::string nombre;
  // The cell texts, row by row. Row 0 is the header and is always written as text.
  std::vector<std::vector<std::string>> filas;
};
// Writes every sheet and closes the workbook to disk. A failed ASSERT here returns only from this
// helper; the calling test goes on.
void EscribirLibro(const std::string& path, const std::vector<Hoja>& hojas, bool numeros = true) {
  lxw_workbook* wb = workbook_new(path.c_str());
  ASSERT_NE(wb, nullptr);
  for (const Hoja& h : hojas) {
    lxw_worksheet* ws = workbook_add_worksheet(wb, h.nombre.c_str());
    for (std::size_t r = 0; r < h.filas.size(); ++r) {
      for (std::size_t c = 0; c < h.filas[r].size(); ++c) {
        const std::string& v = h.filas[r][c];
        char* end = nullptr;
        // end is left on the first character strtod could not use. This is how the code tells a
        // whole number text from a partial one.
        const double d = std::strtod(v.c_str(), &end);
        // A cell becomes a number only when numeros is set, it is past the header, it is
        // non-empty, and strtod used all of it. For example, "45382.5" becomes 45382.5.
        // "01/03/2024" stops at the '/' and stays text. "" stays text.
        if (numeros && r > 0 && !v.empty() && end && *end == '\0') {
          worksheet_write_number(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), d,
                                 nullptr);
        } else {
          worksheet_write_string(ws, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                                 v.c_str(), nullptr);
        }
      }
    }
  }
  // workbook_close is what writes the file. Anything other than LXW_NO_ERROR means the file cannot
  // be relied on.
  ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);
}

std::string LeerArchivo(const std::string& path) {
  // Opened in binary so the bytes reach EncodeBase64 unchanged.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The temporary workbooks an import may leave behind.
std::set<std::string> Temporales() {
  // The set is sorted, so two calls can be compared directly to see whether an import added or
  // removed a file.
  std::set<std::string> out;
  // regex_match must cover the whole name: 32 lowercase hex digits followed by .xlsx.
  static const std::regex nombre("[0-9a-f]{32}\\.xlsx");
  std::error_code ec;
  // The error_code overload yields no entries instead of throwing when the folder cannot be read.
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path(), ec)) {
    const std::string n = e.path().filename().string();
    if (std::regex_match(n, nombre)) out.insert(n);
  }
  return out;
}

// Every test of this fixture runs once per database driver, as set by the instantiations at the
// end.
class CoopTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  // GetParam is already usable in the constructor, so the demo database is built for the driver
  // before SetUp.
  CoopTest() : db_(GetParam()) {}
  // SetUp builds everything in order. It redirects TMPDIR, then starts the StandIn server named
  // erp_api over the dictionary file. It then fills the SQL Server, dictionary and delta URL
  // settings and creates the import folder. It publishes the config globally, builds the engine,
  // and listens before any client is made.
  void SetUp() override {
    // Workbook imports leave their temporary copies in the temporary folder: one of this test's
    // own, so tests running beside it cannot add or remove files there while it counts them.
    if (const char* t = std::getenv("TMPDIR")) tmpdir_antes_ = t;
    fs::create_directories(db_.folder() / "tmp");
    // Overwrites any TMPDIR. temp_directory_path, which Temporales uses, reads this variable on
    // POSIX.
    setenv("TMPDIR", (db_.folder() / "tmp").c_str(), 1);
    api_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), {}});
    cfg_.sqlserver.ServerName = db_.ServerName();
    cfg_.sqlserver.ServerPort = 1433;
    cfg_.sqlserver.UserName = "sa";
    cfg_.sqlserver.Password = "demo";
    cfg_.Tango.DiccionarioTango = test::kDictionary;
    cfg_.Tango.UrlSrvDelta = api_->base_url();
    importar_ = db_.folder() / "importar";
    fs::create_directories(importar_);
    cfg_.RestServer.CarpetaImportar = importar_.string();
    // SetConfig makes the import folder visible to RutaImportacion. ApplySettings passes the same
    // config on.
    service::SetConfig(cfg_);
    ApplySettings(cfg_);
    engine_ = NewServiceEngine(cfg_, db_.folder().string());
    // Port 0 lets the system choose a free port. The dereference assumes Listen returned one.
    port_ = *engine_->Listen("127.0.0.1:0");
    client_ = std::make_unique<HttpClient>(port_);
  }
  void TearDown() override {
    // The client goes before the engine, and the global config is cleared before TMPDIR is
    // restored.
    client_.reset();
    engine_.reset();
    service::SetConfig({});
    if (tmpdir_antes_) {
      setenv("TMPDIR", tmpdir_antes_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  HttpReply Send(const std::string& method, const std::string& path, const std::string& body = "",
                 const std::string& user = kSupervisor) {
    // kVendedor gets the seller's password. Every other user is sent with the supervisor's.
    const std::string password = user == kVendedor ? "Vendedor.2024" : "Supervisor.2024";
    // The query separator depends on the path. For example, "/coop/conexion?page=3" becomes
    // "/coop/conexion?page=3&nombre_base=DEMO", while "/coop/rol/7" gets "?nombre_base=DEMO".
    const std::string sep = path.find('?') == std::string::npos ? "?" : "&";
    return client_->Send(method, path + sep + "nombre_base=DEMO",
                         {{"Authorization", BasicAuth(user, password)}}, body);
  }
  HttpReply Get(const std::string& path, const std::string& user = kSupervisor) {
    return Send("GET", path, "", user);
  }
  // Always sends as the supervisor.
  HttpReply Post(const std::string& path, const Json& body) {
    return Send("POST", path, body.dump());
  }
  // base is taken by value, so the caller's object is untouched. merge_patch overwrites the keys
  // given in cambios and removes any set to null. For example, Con(Conexion("N1"), {{"cod_zona",
  // "77"}}) gives N1 with zone 77.
  static std::string Con(Json base, const Json& cambios) {
    base.merge_patch(cambios);
    return base.dump();
  }
  // Parsing with exceptions off gives a discarded value for a non-JSON body. Later checks then
  // fail as assertions instead of aborting the test.
  static Json Body(const HttpReply& r) { return Json::parse(r.body, nullptr, false); }
  // The details of the error entries of a 400 reply.
  static std::vector<std::string> Entradas(const HttpReply& r) {
    std::vector<std::string> out;
    const Json j = Body(r);
    // Gives no entries when the body is not an object or has no "errores" array, as with replies
    // that carry only "error".
    if (j.is_object() && j.contains("errores") && j["errores"].is_array()) {
      for (const auto& e : j["errores"]) out.push_back(e["detalle_error"].get<std::string>());
    }
    return out;
  }
  static std::string Primera(const HttpReply& r) {
    const auto e = Entradas(r);
    // Falls back to the whole body, so a failed comparison still prints what the server answered.
    return e.empty() ? r.body : e.front();
  }
  // Opens a new connection on each call.
  std::unique_ptr<helper::ConnSQL> Db() { return db_.Open(); }
  // Reads the single number returned by a select such as count(*) or [timestamp].
  std::int64_t Count(const std::string& sql) { return Db()->IntMaxCodigo(sql); }
  static std::vector<std::string> Codigos(const HttpReply& r, const char* key) {
    std::vector<std::string> out;
    // Keeps the reply's row order, so paging and sorting can be compared as a sequence.
    for (const auto& row : Body(r)) out.push_back(row[key].get<std::string>());
    return out;
  }

  // A connection body that the store accepts for a new code such as N1. The tests vary one field
  // at a time with Con. An existing code such as C0001 sent without a timestamp is refused by the
  // lock.
  static Json Conexion(const std::string& codigo) {
    return {{"cod_conexion", codigo}, {"domicilio", "San Martín 100"}, {"cod_zona", "01"},
            {"cod_provincia", "13"},  {"cod_cliente", "000001"},       {"opcion_factura", "S"},
            {"genera_interes", "N"},  {"factura_electronica", "S"},    {"cod_calculo", 1},
            {"orden_medicion", 5}};
  }
  static Json Medicion(const std::string& conexion, double inicial, double final_) {
    // The reading date is 31/03/2024 and the initial date 01/03/2024, so the dates are in order.
    // Only the counter values vary.
    return {
        {"cod_conexion", conexion},       {"cod_vendedor", "V1"}, {"fecha_inicial", "01/03/2024"},
        {"fecha", "31/03/2024 10:15:00"}, {"inicial", inicial},   {"final", final_}};
  }

  // The per-driver demo database, with its own folder for the dictionary, temp and import files.
  test::DemoDb db_;
  // The StandIn server whose base URL becomes UrlSrvDelta.
  std::unique_ptr<test::StandIn> api_;
  service::Config cfg_;
  // The folder that RutaImportacion accepts plain names from.
  fs::path importar_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<HttpClient> client_;
  int port_ = 0;
  // Empty when TMPDIR was unset before SetUp.
  std::optional<std::string> tmpdir_antes_;
};

// New readings take their id from the ERP's counter procedure.
class CoopLecturasTest : public CoopTest {};

// Both methods on this path answer 400 with the "no soportado" message, even though the route
// table has rows for them.
TEST_P(CoopTest, UnsupportedRoutesCredentialsAndFixedSegments) {
  for (const char* method : {"POST", "PUT"}) {
    const auto r = Send(method, "/coop/conexion/adicional", "{}");
    EXPECT_EQ(r.status, 400u) << method;
    EXPECT_EQ(Body(r)["error"], "Método /coop/conexion/adicional no soportado") << method;
  }
  // The QR order reaches its operation: an order without items is refused by it.
  const auto qr =
      Send("POST", "/coop/mercadopago/qr", R"({"external_reference":"C0001","pos":"1"})");
  // The refusal names the missing items, which shows the request reached the QR operation and was
  // not stopped at the route.
  EXPECT_EQ(qr.status, 400u);
  EXPECT_NE(qr.body.find("Faltan items"), std::string::npos) << qr.body;
  for (const auto& [method, path] :
       std::vector<std::pair<std::string, std::string>>{{"GET", "/coop/conexion"},
                                                        {"POST", "/coop/conexion/adicional"},
                                                        {"PUT", "/coop/conexion/adicional"},
                                                        {"DELETE", "/coop/rol/1"}}) {
    // Sent straight through client_ with no Authorization header. Each method gets the same 400
    // credentials body, not a 401.
    const auto r = client_->Send(method, path + "?nombre_base=DEMO", {}, "{}");
    EXPECT_EQ(r.status, 400u) << path;
    EXPECT_EQ(r.body, R"({"error":"Credenciales Inválidas"})") << path;
  }
  // Fixed segments win over the parameter beside them.
  const auto adicional = Get("/coop/conexion/adicional?cod_conexion=C0002");
  ASSERT_EQ(adicional.status, 200u) << adicional.body;
  EXPECT_EQ(Body(adicional)[0]["cod_articu"], "A003");
  // Stores points under uuid u-1. The read that follows goes through the ":id" route beside the
  // fixed /coop/medidor/puntos.
  ASSERT_EQ(Post("/coop/medidor/puntos", {{"uuid", "u-1"},
                                          {"fecha", "10/03/2024 08:00:00"},
                                          {"titulo", "Ronda"},
                                          {"puntos", {{{"renglon", 1}, {"latitud", -32.9}}}}})
                .status,
            200u);
  const auto puntos = Get("/coop/medidor/puntos/u-1");
  ASSERT_EQ(puntos.status, 200u) << puntos.body;
  EXPECT_EQ(Body(puntos)["puntos"].size(), 1u);
  // A tariff id that is not a number is tariff 0.
  const auto calculo = Send("DELETE", "/coop/calculo/abc");
  // The "uri" field echoes the path without the nombre_base query that Send appended.
  EXPECT_EQ(calculo.status, 400u);
  EXPECT_EQ(Body(calculo)["uri"], "/coop/calculo/abc");
  EXPECT_EQ(Primera(calculo), "Cálculo 0 no existe");
  // Deleting role 7 answers 200 with the generic ok message.
  const auto rol = Send("DELETE", "/coop/rol/7");
  EXPECT_EQ(rol.status, 200u);
  EXPECT_EQ(Body(rol)["message"], "Método /coop/rol/7 ok");
}

TEST_P(CoopTest, WritePatternEntriesPerOperation) {
  // 256 characters, one more than the max of 255 on the reason's description.
  Json largo = {{"desc_motivo_reclamo", std::string(256, 'x')}};
  // A copy of the stored parameters with only iva_a changed. The insert below adds a gva41 row
  // with code 12, and the case still expects "Código Iva A no existe".
  Json iva = Json::parse(Body(Get("/coop/parametros")).dump());
  iva["iva_a"] = 12;
  Db()->EjecutarSQL("insert into gva41 (cod_alicuo, descripcio, porcentaje) values (12, 'x', 1)");
  // C0001 already exists and this body has no timestamp, so the lock refuses it.
  Json conexion_cero = Conexion("C0001");
  const struct {
    const char* nombre;
    const char* path;
    std::string body;
    std::string entrada;
  } cases[] = {
      {"decode", "/coop/conexion", "no json", ""},
      {"decode medicion", "/coop/medicion", "[1", "GrabarMedicion: "},
      {"required", "/coop/calculo", R"({"valores": []})",
       "Field: desc_calculo - Tag: required - Value: "},
      {"max", "/coop/motivo_reclamo", largo.dump(),
       "Field: desc_motivo_reclamo - Tag: max - Value: 255"},
      {"oneof", "/coop/conexion/novedades", R"({"opcion": "X"})",
       "Field: opcion - Tag: oneof - Value: E A B"},
      {"min", "/coop/periodo/asignar", R"({"periodo": 1999, "mes": 3})",
       "Field: periodo - Tag: min - Value: 2000"},
      {"mes", "/coop/periodo/asignar", R"({"periodo": 2024, "mes": 13})",
       "Field: mes - Tag: max - Value: 12"},
      {"len", "/coop/medicion", Con(Medicion("C0001", 1, 2), {{"periodo", "20243"}}),
       "Field: periodo - Tag: len - Value: 6"},
      {"cliente", "/coop/conexion", Con(Conexion("N1"), {{"cod_cliente", "000003"}}),
       "Código de cliente 000003 no existe o está inhabilitado"},
      {"zona", "/coop/conexion", Con(Conexion("N1"), {{"cod_zona", "77"}}),
       "Código de zona 77 inválido"},
      {"calculo", "/coop/conexion", Con(Conexion("N1"), {{"cod_calculo", 7}}),
       "Código de cálculo 7 inválido"},
      {"articulo", "/coop/conexion",
       Con(Conexion("N1"), {{"adicionales", {{{"cod_articulo", "ZZZ"}}}}}),
       "Código de artículo ZZZ no existe"},
      {"lock", "/coop/conexion", conexion_cero.dump(),
       "La conexión C0001 fue modificada en otra instancia"},
      {"iva 12", "/coop/parametros", iva.dump(), "Código Iva A no existe"},
      {"usuario", "/coop/medidor",
       R"({"usuario": "NADIE", "cod_vendedor": "V1", "clientes": "S", "opcion": "A",
           "recibo_edita_fecha": "N", "recibo_a_cuenta": "N", "exige_foto": "N"})",
       "Usuario inválido"},
      {"aviso", "/coop/ultimo_aviso", R"([{"cod_conexion": "NO"}])", "Conexión Inválida: NO"},
      {"fechas", "/coop/medicion",
       Con(Medicion("C0001", 1, 2),
           {{"fecha", "01/03/2024 10:15:00"}, {"fecha_inicial", "02/03/2024"}}),
       "Fecha o Fecha inicial inválida"},
      {"final", "/coop/medicion", Medicion("C0001", 150, 120).dump(),
       "Medición final no puede ser menor a medición inicial"},
      {"editar facturada", "/coop/medicion", Con(Medicion("C0001", 1, 2), {{"id_medicion", 1}}),
       "No se puede editar medición. Existen comprobantes asociados"},
  };
  // Every case must answer 400 with at least one error entry. An empty entrada checks only that.
  for (const auto& c : cases) {
    const auto r = Send("POST", c.path, c.body);
    EXPECT_EQ(r.status, 400u) << c.nombre << ": " << r.body;
    const auto e = Entradas(r);
    ASSERT_FALSE(e.empty()) << c.nombre << ": " << r.body;
    if (c.entrada.empty()) continue;
    // An expected text that ends in a space and has no "Field" is a prefix. For example,
    // "GrabarMedicion: " matches whatever decoder message follows it. "Field: desc_calculo - Tag:
    // required - Value: " also ends in a space, but it contains Field, so it is compared whole.
    if (c.entrada.back() == ' ' && c.entrada.find("Field") == std::string::npos) {
      EXPECT_EQ(e.front().rfind(c.entrada, 0), 0u) << c.nombre << ": " << e.front();
    } else {
      EXPECT_EQ(e.front(), c.entrada) << c.nombre;
    }
  }
  // Nothing of the refused requests was written.
  EXPECT_EQ(Count("select count(*) from OVCpConexion where cod_conexion = 'N1'"), 0);
  // The count stays at 2, so the 256-character reason was not added.
  EXPECT_EQ(Count("select count(*) from OVCpMotivoReclamo"), 2);

  const struct {
    const char* nombre;
    const char* method;
    const char* path;
    std::string entrada;
  } borrados[] = {
      {"conexion", "DELETE", "/coop/conexion/NO", "Conexión NO no existe"},
      {"con lecturas", "DELETE", "/coop/conexion/C0001",
       "No se puede eliminar conexión. Tiene mediciones asociadas"},
      {"adicional", "DELETE", "/coop/conexion/C0001/adicional/A003",
       "Código de conexión/adicional C0001/A003 no existe"},
      {"motivo", "DELETE", "/coop/motivo_reclamo/x", "Motivo Reclamo 0 no existe"},
      {"plantilla", "DELETE", "/coop/plantilla/INST",
       "No se puede eliminar INST. Existen conexiones con datos"},
      {"medicion", "DELETE", "/coop/medicion/abc", "Medición no existe"},
      {"facturada", "DELETE", "/coop/medicion/1",
       "No se puede borrar medición. Existen comprobantes asociados"},
      {"sms", "DELETE", "/coop/avisos_sms/NO", "Aviso SMS NO no existe"},
      {"puntos", "DELETE", "/coop/medidor/puntos/NO", "Puntos NO no existe"},
  };
  // Each delete must answer 400 with exactly this first detail.
  for (const auto& c : borrados) {
    const auto r = Send(c.method, c.path);
    EXPECT_EQ(r.status, 400u) << c.nombre;
    EXPECT_EQ(Primera(r), c.entrada) << c.nombre;
  }
}

TEST_P(CoopTest, FailingGuardCountsNeverLetADeleteThrough) {
  // Captures the service log so the end of the test can check that no stack trace was written.
  test::LogCapture log;
  // The readings' table cannot be read: the guard fails, the delete does not run.
  Db()->EjecutarSQL("alter table OVCpMedicion rename to OVCpMedicionX");
  const auto r = Send("DELETE", "/coop/conexion/C0005");
  EXPECT_EQ(r.status, 400u);
  const std::string e = Primera(r);
  // The error is prefixed with the operation name.
  EXPECT_EQ(e.rfind("BorrarConexion: ", 0), 0u) << e;
  // The error is a single line.
  EXPECT_EQ(e.find('\n'), std::string::npos) << e;
  // C0005 is still stored.
  EXPECT_EQ(Count("select count(*) from OVCpConexion where cod_conexion = 'C0005'"), 1);
  const auto m =
      Send("POST", "/coop/medicion", Con(Medicion("C0005", 1, 2), {{"periodo", "202405"}}));
  EXPECT_EQ(m.status, 400u);
  // Saving a reading needs the same table, so it fails with its own operation prefix.
  EXPECT_EQ(Primera(m).rfind("GrabarMedicion: ", 0), 0u) << m.body;
  Db()->EjecutarSQL("alter table OVCpMedicionX rename to OVCpMedicion");
  // Restores the readings table and renames the table linking connections to templates. This makes
  // the template delete's guard fail next.
  Db()->EjecutarSQL("alter table OVCpConexionPlantilla rename to OVCpCPX");
  const auto p = Send("DELETE", "/coop/plantilla/INST");
  EXPECT_EQ(p.status, 400u);
  EXPECT_EQ(Primera(p).rfind("BorrarPlantilla: ", 0), 0u) << p.body;
  // The template INST is still stored after the failed guard.
  EXPECT_EQ(Count("select count(*) from OVCpPlantilla where cod_plantilla = 'INST'"), 1);
  EXPECT_EQ(log.text().find("stacktrace"), std::string::npos);
}

TEST_P(CoopTest, ConnectionStoreLockAndChildren) {
  Json c = Conexion("N1");
  // A client timestamp of 5 is echoed in the reply, while the stored timestamp is the server's own
  // value.
  c["timestamp"] = 5;
  c["adicionales"] = {{{"cod_articulo", "A001"},
                       {"inicial", 10},
                       {"nro_lista", 1},
                       {"vencimiento", "30/06/2024"},
                       {"novedad", "S"}}};
  c["plantillas"] = {
      {{"cod_plantilla", "INST"},
       {"detalle",
        {{{"titulo", "Material"}, {"valor", "PVC"}}, {{"titulo", "Diámetro"}, {"valor", ""}}}}}};
  const auto r = Post("/coop/conexion", c);
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Body(r)["timestamp"], 5);  // as sent
  EXPECT_EQ(Count("select count(*) from OVCpConexionAd where cod_conexion = 'N1'"), 1);
  EXPECT_EQ(Count("select count(*) from OVCpConexionPlantilla where cod_conexion = 'N1'"), 1);
  const std::int64_t stored =
      Count("select [timestamp] from OVCpConexion where cod_conexion = 'N1'");
  // The stored value is above 1700000000, not the 5 that was sent.
  EXPECT_GT(stored, 1700000000);
  // An old timestamp is refused; the stored one passes; no "adicionales" keeps the charges.
  c["timestamp"] = stored - 1;
  EXPECT_EQ(Primera(Post("/coop/conexion", c)), "La conexión N1 fue modificada en otra instancia");
  Json sin = Conexion("N1");
  sin["timestamp"] = stored;
  ASSERT_EQ(Post("/coop/conexion", sin).status, 200u);
  // The body had no "adicionales" key, and the one charge from the first save is still there.
  EXPECT_EQ(Count("select count(*) from OVCpConexionAd where cod_conexion = 'N1'"), 1);
  // A later timestamp also passes. An empty "adicionales" array replaces the charges with none, so
  // the count drops to 0.
  sin["timestamp"] = stored + 100;
  sin["adicionales"] = Json::array();
  ASSERT_EQ(Post("/coop/conexion", sin).status, 200u);
  EXPECT_EQ(Count("select count(*) from OVCpConexionAd where cod_conexion = 'N1'"), 0);
  // The read shows it with its templates; a connection without readings can be deleted.
  const auto leida = Get("/coop/conexion/N1");
  ASSERT_EQ(leida.status, 200u) << leida.body;
  // Values come back in the template's detail order, not the order posted. INST lists Material
  // second (see the template read below), so PVC sits at index 1.
  EXPECT_EQ(Body(leida)["plantillas"][0]["detalle"][1]["valor"], "PVC");
  EXPECT_EQ(Send("DELETE", "/coop/conexion/N1").status, 200u);
  // Deleting the connection also removed its template rows.
  EXPECT_EQ(Count("select count(*) from OVCpConexionPlantilla where cod_conexion = 'N1'"), 0);
}

TEST_P(CoopLecturasTest, ConcurrentSavesGetDistinctCodesAndOneReadingPerPeriod) {
  // Four requests per kind run at once. Each lambda opens its own HttpClient and captures i by
  // value, so each request has its own description or counters.
  constexpr int kN = 4;
  std::vector<std::future<HttpReply>> tarifas, motivos, lecturas;
  for (int i = 0; i < kN; ++i) {
    tarifas.push_back(std::async(std::launch::async, [this, i] {
      HttpClient c(port_);
      return c.Send(
          "POST", "/coop/calculo?nombre_base=DEMO",
          {{"Authorization", BasicAuth(kSupervisor, "Supervisor.2024")}},
          Json{{"desc_calculo", "T" + std::to_string(i)}, {"valores", Json::array()}}.dump());
    }));
    motivos.push_back(std::async(std::launch::async, [this, i] {
      HttpClient c(port_);
      return c.Send("POST", "/coop/motivo_reclamo?nombre_base=DEMO",
                    {{"Authorization", BasicAuth(kSupervisor, "Supervisor.2024")}},
                    Json{{"desc_motivo_reclamo", "M" + std::to_string(i)}}.dump());
    }));
    // All four readings target C0020 in period 202403. Only the initial and final values differ.
    lecturas.push_back(std::async(std::launch::async, [this, i] {
      HttpClient c(port_);
      Json m = Medicion("C0020", 10 + i, 20 + i);
      m["periodo"] = "202403";
      return c.Send("POST", "/coop/medicion?nombre_base=DEMO",
                    {{"Authorization", BasicAuth(kSupervisor, "Supervisor.2024")}}, m.dump());
    }));
  }
  std::set<std::int64_t> codigos, motivos_ok;
  for (auto& f : tarifas) {
    const auto r = f.get();
    ASSERT_EQ(r.status, 200u) << r.body;
    codigos.insert(Body(r)["cod_calculo"].get<std::int64_t>());
  }
  for (auto& f : motivos) {
    const auto r = f.get();
    ASSERT_EQ(r.status, 200u) << r.body;
    motivos_ok.insert(Body(r)["cod_motivo_reclamo"].get<std::int64_t>());
  }
  int guardadas = 0, rehusadas = 0;
  // Exactly one reading may win. The others must be refused with the duplicate message.
  for (auto& f : lecturas) {
    const auto r = f.get();
    if (r.status == 200u) {
      ++guardadas;
    } else {
      ++rehusadas;
      EXPECT_EQ(Primera(r), "Ya existe medición para conexion/periodo");
    }
  }
  EXPECT_EQ(codigos.size(), static_cast<std::size_t>(kN));
  // Four distinct codes whose smallest is 2.
  EXPECT_EQ(*codigos.begin(), 2);  // after the demo tariff 1
  EXPECT_EQ(motivos_ok.size(), static_cast<std::size_t>(kN));
  // The database keeps a single row for the connection and period.
  EXPECT_EQ(guardadas, 1);
  EXPECT_EQ(rehusadas, kN - 1);
  EXPECT_EQ(Count("select count(*) from OVCpMedicion where cod_conexion = 'C0020' and periodo = "
                  "'202403'"),
            1);
}

TEST_P(CoopLecturasTest, ReadingsReplaceRepeatRollBackAndPeriods) {
  // final 120 is below inicial 150, but final_1 is 160. The reply's final is 160 and the stored
  // total is 160 − 150 = 10.
  Json m = Medicion("C0011", 150, 120);
  m["final_1"] = 160;
  m["latitud"] = -33.5;
  m["longitud"] = -68.5;
  const auto r = Post("/coop/medicion", m);
  ASSERT_EQ(r.status, 200u) << r.body;
  const std::int64_t id = Body(r)["id_medicion"];
  // The id comes from the ERP counter that the StandIn server answers.
  EXPECT_EQ(id, 41);  // the ERP counter after the 40 demo readings
  EXPECT_EQ(Body(r)["final"], 160);
  EXPECT_EQ(Count("select total from OVCpMedicion where IdMedicion = 41"), 10);
  // The position sent with the reading is stored on the connection.
  EXPECT_EQ(Db()->MaxCodigo("select latitud from OVCpConexion where cod_conexion = 'C0011'"),
            -33.5);
  // The same pending reading again: success, one row, id 0.
  const auto otra = Post("/coop/medicion", m);
  ASSERT_EQ(otra.status, 200u) << otra.body;
  EXPECT_EQ(Body(otra)["id_medicion"], 0);
  EXPECT_EQ(Count("select count(*) from OVCpMedicion where cod_conexion = 'C0011' and estado = 0"),
            1);
  // A photo that is not base64 rolls back the row and the position.
  Json foto = Medicion("C0012", 1, 5);
  foto["latitud"] = -10;
  foto["longitud"] = -10;
  foto["foto"] = "%%no%%";
  // A bad photo fails the whole save. C0012 still has only its one pending row, and its latitude
  // was not set to −10.
  const auto mala = Post("/coop/medicion", foto);
  EXPECT_EQ(mala.status, 400u);
  EXPECT_EQ(Primera(mala), "GrabarMedicion: foto base64: illegal base64 data");
  EXPECT_EQ(Count("select count(*) from OVCpMedicion where cod_conexion = 'C0012'"), 1);
  EXPECT_NE(Db()->MaxCodigo("select latitud from OVCpConexion where cod_conexion = 'C0012'"), -10);
  // Four bytes passed with an explicit length, then base64 encoded. This save succeeds and keeps
  // one pending row for C0012.
  foto["foto"] = helper::EncodeBase64(std::string("\x89PNG", 4));
  ASSERT_EQ(Post("/coop/medicion", foto).status, 200u);
  // Saving reading 41 with an older timestamp is refused.
  Json vieja = m;
  vieja["id_medicion"] = 41;
  vieja["timestamp"] = 1;
  EXPECT_EQ(Primera(Post("/coop/medicion", vieja)),
            "La medición 41 fue modificada en otra instancia");

  // Pending readings without a period: C0001..C0010 (zone 01, V1), C0011, C0012.
  EXPECT_EQ(
      Primera(Post("/coop/periodo/asignar", {{"periodo", 2024}, {"mes", 3}, {"cod_zona", "99"}})),
      "Código de zona 99 inválido");
  // Period 2024 and month 3 make the period text "202403". All 12 pending rows get it, and the 30
  // rows of 202401 are untouched.
  ASSERT_EQ(Post("/coop/periodo/asignar",
                 {{"periodo", 2024}, {"mes", 3}, {"cod_zona", "01"}, {"cod_vendedor", "V1"}})
                .status,
            200u);
  EXPECT_EQ(Count("select count(*) from OVCpMedicion where periodo = '202403'"), 12);
  EXPECT_EQ(Count("select count(*) from OVCpMedicion where periodo = '202401'"), 30);
  // BorrarPeriodo: an unknown zone deletes nothing and succeeds; {} takes those without period.
  ASSERT_EQ(
      Post("/coop/periodo/borrar", {{"periodo", 2024}, {"mes", 3}, {"cod_zona", "99"}}).status,
      200u);
  EXPECT_EQ(Count("select count(*) from OVCpMedicion where periodo = '202403'"), 12);
  // An empty body is not valid JSON, so it is refused.
  EXPECT_EQ(Send("POST", "/coop/periodo/borrar", "").status, 400u);
  // Without a zone, no row is left with period 202403. The 202401 rows stay.
  ASSERT_EQ(Post("/coop/periodo/borrar", {{"periodo", 2024}, {"mes", 3}}).status, 200u);
  EXPECT_EQ(Count("select count(*) from OVCpMedicion where periodo = '202403'"), 0);
  EXPECT_EQ(Count("select count(*) from OVCpMedicion where periodo = '202401'"), 30);
}

TEST_P(CoopTest, ConnectionWorkbookImport) {
  // Fourteen columns, in the order the import reads them.
  const std::vector<std::string> cabecera = {
      "cod_conexion",   "domicilio",   "cod_postal",     "localidad",          "cod_zona",
      "cod_provincia",  "cod_medidor", "cod_cliente",    "orden_medicion",     "orden_factura",
      "opcion_factura", "cod_calculo", "genera_interes", "factura_electronica"};
  // orden is the orden_medicion cell. Every other cell is a value the store accepts for zone 01
  // and client 000001.
  const auto fila = [](const std::string& cod, const std::string& orden) {
    return std::vector<std::string>{cod,      "Calle", "5500", "Mza", "01", "13", "M",
                                    "000001", orden,   "2",    "S",   "1",  "N",  "S"};
  };
  const std::string libro = (importar_ / "conexiones.xlsx").string();
  // numeros is false, so every cell is text, including "12.0" and "x".
  EscribirLibro(libro,
                {{"Uno", {cabecera, fila("X1", "12.0"), fila("C0001", "3")}},
                 {"Dos", {cabecera, fila("X2", "x")}}},
                /*numeros=*/false);
  // fila_inicial 1 makes the header row an import row too.
  const auto r = Post("/coop/conexion_excel",
                      {{"archivo", "conexiones.xlsx"}, {"hoja", "Uno"}, {"fila_inicial", 1}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json filas = Body(r);
  // Five results come back: header, X1 and C0001 from sheet Uno, plus header and X2 from sheet
  // Dos. Both headers land on the same key, cod_conexion, in por_codigo.
  ASSERT_EQ(filas.size(), 5u);
  std::map<std::string, Json> por_codigo;
  for (const auto& f : filas) por_codigo[f["cod_conexion"]] = f;
  EXPECT_EQ(por_codigo["cod_conexion"]["resultado"], "error");  // the header row as data
  EXPECT_EQ(por_codigo["X1"]["resultado"], "correcto");
  // "12.0" is not a whole number, so orden_medicion becomes 0 and the row is still stored.
  EXPECT_EQ(por_codigo["X1"]["orden_medicion"], 0);  // "12.0" is not a whole number
  EXPECT_EQ(por_codigo["X2"]["resultado"], "correcto");
  // C0001 exists and the sheet carries no timestamp, so that row hits the lock. The other rows are
  // still stored.
  EXPECT_EQ(por_codigo["C0001"]["errores"], "La conexión C0001 fue modificada en otra instancia");
  EXPECT_EQ(Count("select count(*) from OVCpConexion where cod_conexion in ('X1', 'X2')"), 2);

  // A short row ends the import; the rows before it stay stored.
  auto corta = fila("X4", "1");
  // 12 of the 14 cells.
  corta.resize(12);
  // Temporary workbooks are listed before the upload, so the later check sees only what this
  // import left behind.
  const auto antes = Temporales();
  std::string tmp = (db_.folder() / "corta.xlsx").string();
  EscribirLibro(tmp, {{"H", {cabecera, fila("X3", "1"), corta}}}, /*numeros=*/false);
  // Sent as base64 from a file outside the import folder. fila_inicial 2 skips the header.
  const auto r2 =
      Post("/coop/conexion_excel", {{"archivo_base64", helper::EncodeBase64(LeerArchivo(tmp))},
                                    {"hoja", "H"},
                                    {"fila_inicial", 2}});
  EXPECT_EQ(r2.status, 400u);
  // The short row ends the import with a 400 and the operation prefix. X3, read before it, stays
  // stored.
  EXPECT_EQ(Primera(r2).rfind("GrabarConexionExcel: ", 0), 0u) << r2.body;
  EXPECT_EQ(Count("select count(*) from OVCpConexion where cod_conexion = 'X3'"), 1);
  EXPECT_EQ(Temporales(), antes);  // no workbook left behind

  // Only plain names of the import folder.
  fs::copy_file(libro, db_.folder() / "fuera.xlsx");
  // Each is refused with a single entry: an absolute path, a climb out of the folder, and a name
  // with no file.
  for (const std::string& archivo : {(db_.folder() / "fuera.xlsx").string(),
                                     std::string("../fuera.xlsx"), std::string("no-existe.xlsx")}) {
    const auto r3 =
        Post("/coop/conexion_excel", {{"archivo", archivo}, {"hoja", "Uno"}, {"fila_inicial", 2}});
    EXPECT_EQ(r3.status, 400u) << archivo;
    EXPECT_EQ(Entradas(r3).size(), 1u) << r3.body;
  }
  // Without "hoja", validation answers first, before any file lookup for x.xlsx.
  EXPECT_EQ(Primera(Post("/coop/conexion_excel", {{"archivo", "x.xlsx"}, {"fila_inicial", 2}})),
            "Field: hoja - Tag: required - Value: ");
}

TEST_P(CoopLecturasTest, ReadingWorkbookImport) {
  const std::vector<std::string> cabecera = {
      "cod_conexion", "cod_vendedor", "fecha_inicial", "fecha",   "inicial",
      "final",        "inicial_2",    "final_2",       "periodo", "estado",
      "latitud",      "longitud",     "observacion"};
  const std::string libro = (importar_ / "lecturas.xlsx").string();
  // numeros is left true, so "45352" and "45382.5" become numbers, read as workbook day serials.
  // "20243" becomes a number too, while the slash dates stay text.
  EscribirLibro(
      libro, {{"L",
               {cabecera,
                {"C0021", "V1", "45352", "45382.5", "10", "20", "0", "0", "", "0", "0", "0", "ok"},
                {"C0022", "V1", "01/03/2024", "31/03/2024 08:00", "5", "9", "0", "0", "20243", "0",
                 "0", "0", "-"},
                {"C0023", "V1", "01/03/2024", "31/03/2024", "5", "9", "0", "0", "", "3", "0", "0",
                 "-"}}}});
  const auto r = Post("/coop/medicion_excel",
                      {{"archivo", "lecturas.xlsx"}, {"hoja", "L"}, {"fila_inicial", 2}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const Json f = Body(r);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0]["resultado"], "correcto") << f[0].dump();
  EXPECT_EQ(f[0]["fecha_inicial"], "01/03/2024");
  // The .5 of 45382.5 is half a day, which gives 12:00:00. The whole part gives 31/03/2024, and
  // 45352 gives 01/03/2024.
  EXPECT_EQ(f[0]["fecha"], "31/03/2024 12:00:00");
  // "20243" has five digits, and the period must have six.
  EXPECT_EQ(f[1]["errores"], "Field: periodo - Tag: len - Value: 6");
  // estado 3 is outside 0, 1 and 2.
  EXPECT_EQ(f[2]["errores"], "Field: estado - Tag: oneof - Value: 0 1 2");
  // Only the valid row was stored, as a pending reading.
  EXPECT_EQ(Count("select count(*) from OVCpMedicion where cod_conexion = 'C0021' and estado = 0"),
            1);
}

TEST_P(CoopTest, ReadsPageFilterAndBindTheWholeLastDay) {
  // Page 3 of 4 per page covers items 9 to 12 of the sorted codes, that is C0009 to C0012.
  const auto p3 = Get("/coop/conexion?page=3&per_page=4&sort_by=code-asc");
  ASSERT_EQ(p3.status, 200u) << p3.body;
  EXPECT_EQ(Codigos(p3, "cod_conexion"),
            (std::vector<std::string>{"C0009", "C0010", "C0011", "C0012"}));
  // The headers report the whole filtered count and the page size, not the page's length.
  EXPECT_EQ(p3.Header("Total-Count"), "30");
  EXPECT_EQ(p3.Header("Per-Page"), "4");
  // Page 0 is answered as page 1.
  EXPECT_EQ(Get("/coop/conexion?page=0&per_page=4").body,
            Get("/coop/conexion?page=1&per_page=4").body);
  const struct {
    const char* query;
    std::size_t filas;
  } conexiones[] = {
      {"q=C001", 10},
      {"cod_zona=02", 15},
      {"cod_cliente=S00001", 6},  // a client whose disable date is empty is listed
      {"nombre_cliente=juana&cod_zona=01", 3},
      {"cuit=30-71234567", 6},
      {"q=x'%20or%201=1--", 0},
  };
  for (const auto& c : conexiones) {
    const auto r = Get(std::string("/coop/conexion?") + c.query);
    EXPECT_EQ(Body(r).is_array() ? Body(r).size() : 0u, c.filas) << c.query << ": " << r.body;
  }
  const struct {
    const char* query;
    std::size_t filas;
  } mediciones[] = {
      {"", 40},
      {"estado=0", 10},
      {"estado=1&cod_zona=02", 15},
      {"periodo=2024", 30},
      {"cod_conexion=C0001", 2},
      {"fecha_desde=29/02/2024&fecha_hasta=29/02/2024", 10},
  };
  for (const auto& c : mediciones) {
    const auto r = Get(std::string("/coop/medicion?") + c.query);
    EXPECT_EQ(Body(r).is_array() ? Body(r).size() : 0u, c.filas) << c.query << ": " << r.body;
  }
  EXPECT_EQ(Body(Get("/coop/medicion/1"))["tipo_comprobante"], "FAC");

  // Vouchers linked to connections with pending instalments: C0002 two, C0003 one.
  auto db = Db();
  for (const auto& [n, cx, cuotas] :
       std::vector<std::tuple<int, std::string, int>>{{1, "C0002", 2}, {2, "C0003", 1}}) {
    // The voucher number is this prefix plus n, giving a distinct number for each voucher.
    const std::string ncomp = "B00002000009" + std::to_string(n);
    db->EjecutarSQL(
        "insert into gva12 (id_gva12, t_comp, n_comp, cod_client, estado, fecha_emis, importe, "
        "tcomp_in_v, talonario) values (?, 'FAC', ?, ?, 'PEN', '20240315 15:00:00', 100, 'FC', 2)",
        {900 + n, ncomp, n == 1 ? std::string("000002") : std::string("000004")});
    db->EjecutarSQL(
        "insert into OVCpConexionComp (cod_conexion, t_comp, n_comp, IdMedicion, "
        "periodo) values (?, 'FAC', ?, 0, '202403')",
        {cx, ncomp});
    // C0002 gets two instalments, due 10/04 and 10/05. C0003 gets one.
    for (int k = 0; k < cuotas; ++k) {
      db->EjecutarSQL(
          "insert into gva46 (id_gva46, t_comp, n_comp, estado_vto, fecha_vto, importe_vt) "
          "values (?, 'FAC', ?, 'PEN', ?, 50)",
          {9000 + n * 10 + k, ncomp, k == 0 ? "20240410 00:00:00" : "20240510 00:00:00"});
    }
  }
  const struct {
    const char* query;
    std::vector<std::string> conexiones;
  } cortes[] = {
      {"comprobantes_impagos_opcion=1&comprobantes_impagos_cantidad=1", {"C0002", "C0003"}},
      {"comprobantes_impagos_opcion=0&comprobantes_impagos_cantidad=1", {"C0003"}},
      {"comprobantes_impagos_opcion=1&comprobantes_impagos_cantidad=2", {"C0002"}},
      {"comprobantes_impagos_opcion=1&comprobantes_impagos_cantidad=1&cod_zona=02", {}},
  };
  for (const auto& c : cortes) {
    // Compared as sets, so the order of rows is not checked.
    const auto r = Get(std::string("/coop/notificacion_corte?") + c.query);
    std::set<std::string> got;
    if (Body(r).is_array()) {
      for (const auto& row : Body(r)) got.insert(row["cod_conexion"].get<std::string>());
    }
    EXPECT_EQ(got, std::set<std::string>(c.conexiones.begin(), c.conexiones.end()))
        << c.query << ": " << r.body;
  }
  // fecha_hasta on the voucher's day finds it at 15:00.
  const auto dia = Get(
      "/coop/consulta_comprobantes?tipo_comprobante=FAC&fecha_desde=15/03/2024&fecha_hasta=15/03/"
      "2024&clientes=000002,,000004");
  ASSERT_EQ(dia.status, 200u) << dia.body;
  EXPECT_EQ(Body(dia).size(), 2u);
  // /coop/cliente/:id is one client whatever the page.
  const auto cliente = Get("/coop/cliente/000001?page=2");
  ASSERT_EQ(cliente.status, 200u) << cliente.body;
  EXPECT_EQ(Body(cliente)["codigo_cliente"], "000001");
  // The meter parameters read answers with copias_recibo as a number.
  EXPECT_EQ(Body(Get("/coop/medidor/parametros", kSupervisor))["copias_recibo"].is_number(), true);
}

TEST_P(CoopTest, ReadsOfRolesAndTemplatesOnTheCooperativesTables) {
  // The list shows acceptance as SI/NO, while the single-role read further down shows the stored
  // N.
  const Json roles = Body(Get("/coop/roles"));
  ASSERT_EQ(roles.size(), 2u) << roles.dump();
  EXPECT_EQ(roles[0]["descripcion"], "Administración");
  EXPECT_EQ(roles[0]["acceso_total"], "SI");
  EXPECT_EQ(roles[1]["acceso_total"], "NO");
  // A role's users come in user order.
  ASSERT_EQ(Post("/coop/rol",
                 {{"id_rol", 2},
                  {"descripcion", "Lecturistas"},
                  {"acceso_total", "N"},
                  {"usuarios", {{{"codigo_usuario", "ZULEMA"}}, {{"codigo_usuario", "ANA"}}}}})
                .status,
            200u);
  const Json rol = Body(Get("/coop/rol/2"));
  EXPECT_EQ(rol["acceso_total"], "N");
  EXPECT_EQ(rol["usuarios"],
            Json::parse(R"([{"codigo_usuario":"ANA"},{"codigo_usuario":"ZULEMA"}])"));
  // The lowercase codes find the roles of SUPERVISOR and of ZULEMA, who was just given role 2.
  EXPECT_EQ(Body(Get("/coop/rol_usuario/supervisor"))["IdRol"], 1);
  EXPECT_EQ(Body(Get("/coop/rol_usuario/zulema"))["IdRol"], 2);

  // The demo has one template, INST, with two detail rows. Material is the second, and its option
  // list is separated by a semicolon.
  const Json plantillas = Body(Get("/coop/plantilla"));
  ASSERT_EQ(plantillas.size(), 1u) << plantillas.dump();
  EXPECT_EQ(plantillas[0]["cod_plantilla"], "INST");
  const Json inst = Body(Get("/coop/plantilla/INST"));
  EXPECT_EQ(inst["desc_plantilla"], "Instalación");
  ASSERT_EQ(inst["detalle"].size(), 2u) << inst.dump();
  EXPECT_EQ(inst["detalle"][1]["titulo"], "Material");
  EXPECT_EQ(inst["detalle"][1]["lista_datos"], "PVC;Hierro");
}

TEST_P(CoopTest, ParametersMaskSecretsAndChecksInOrder) {
  auto db = Db();
  // Stores a password in the SMS settings so the read can be checked for it.
  db->EjecutarSQL("update OVCpParam set sms_json = ? where ID = 1",
                  {Json{{"user", "coop"}, {"password", "S3creta!"}}.dump()});
  const auto r = Get("/coop/parametros");
  ASSERT_EQ(r.status, 200u) << r.body;
  // A single-object read carries no paging header.
  EXPECT_EQ(r.Header("Total-Count"), "");
  EXPECT_EQ(r.body.find("S3creta!"), std::string::npos) << r.body;
  Json p = Body(r);
  EXPECT_EQ(p["path_pdf"], "");
  p["path_pdf"] = "/srv/pdf";
  p["tipo_redondeo"] = 4;
  // tipo_redondeo 4 is outside 0 to 3 and is refused before anything is written.
  EXPECT_EQ(Primera(Post("/coop/parametros", p)),
            "Field: tipo_redondeo - Tag: oneof - Value: 0 1 2 3");
  p["tipo_redondeo"] = 2;
  // Posting back the masked value is accepted, and the stored password is kept, as the check below
  // shows.
  const auto ok = Post("/coop/parametros", p);
  ASSERT_EQ(ok.status, 200u) << ok.body;
  EXPECT_EQ(Body(ok)["message"], "Método /coop/parametros ok");
  EXPECT_EQ(db->GetDescripcion("select PathPDF from OVCpParam where ID = 1", ""), "/srv/pdf");
  // The mask posted back keeps the stored password.
  EXPECT_NE(db->GetDescripcion("select sms_json from OVCpParam where ID = 1", "").find("S3creta!"),
            std::string::npos);
  const struct {
    const char* clave;
    Json valor;
    const char* entrada;
  } checks[] = {
      {"iva_b", 9, "Código Iva B no existe"},
      {"cod_calculo", 9, "Código Cálculo inválido"},
      {"cod_articu_cuota", "ZZ", "Código Artículo Cuota no existe"},
      {"cod_perfil", "99", "Código Perfil de Ventas inválido"},
      {"cod_interes_mora_debito", "NO", "Código Interes Por Mora Debito Cobranza inválido"},
      {"debito_cobranza_talonario_a", 1, "Talonario A Debito Cobranza inválido"},
      {"excel_cod_cta", 777, "Codigo Cuenta Fondos Excel inválido"},
      {"talonario_b", 4, "Talonario B inválido"},
  };
  // Each case starts from p, which was just accepted, and changes one key. The refusal therefore
  // names that key's check.
  for (const auto& c : checks) {
    Json q = p;
    q[c.clave] = c.valor;
    EXPECT_EQ(Primera(Post("/coop/parametros", q)), c.entrada) << c.clave;
  }
}

TEST_P(CoopTest, NoticeChargesReplacedWholeAndSmsTemplates) {
  // The whole set of notice charges is replaced. After the save, exactly two A001 rows exist, one
  // for each listed connection. Each has novedad S, list 1 and amount 0, and C0001's earlier A001
  // charge is gone.
  ASSERT_EQ(Post("/coop/ultimo_aviso",
                 Json::array({{{"cod_conexion", "C0005"}}, {{"cod_conexion", "C0006"}}}))
                .status,
            200u);
  // C0001's standing A001 charge is the last-notice article's: replaced with the list.
  EXPECT_EQ(Count("select count(*) from OVCpConexionAd where cod_articu = 'A001'"), 2);
  EXPECT_EQ(Count("select count(*) from OVCpConexionAd where cod_articu = 'A001' and novedad = "
                  "'S' and nro_de_lis = 1 and importe = 0"),
            2);
  // One unknown code refuses the whole list. C0007 is not added and the count stays at 2.
  EXPECT_EQ(Primera(Post("/coop/ultimo_aviso",
                         Json::array({{{"cod_conexion", "C0007"}}, {{"cod_conexion", "NO"}}}))),
            "Conexión Inválida: NO");
  EXPECT_EQ(Count("select count(*) from OVCpConexionAd where cod_articu = 'A001'"), 2);
  // With the notice article cleared, the cut notice is refused even for an empty list.
  Db()->EjecutarSQL("update OVCpParam set cod_articu_aviso = '' where ID = 1");
  EXPECT_EQ(Primera(Post("/coop/notificacion_corte", Json::array())),
            "Falta parámetro de artículo para notificación de corte");

  // Store, read, delete, and read again: after the delete the read answers 400.
  const auto sms =
      Post("/coop/avisos_sms", {{"cod_aviso_sms", "CORTE"}, {"mensaje_sms", "Hola #CLIENTE#"}});
  ASSERT_EQ(sms.status, 200u) << sms.body;
  EXPECT_EQ(Body(Get("/coop/avisos_sms/CORTE"))["mensaje_sms"], "Hola #CLIENTE#");
  EXPECT_EQ(Send("DELETE", "/coop/avisos_sms/CORTE").status, 200u);
  EXPECT_EQ(Get("/coop/avisos_sms/CORTE").status, 400u);
}

// Each test runs under SQLite and ODBC. The name generator appends the driver name to each test's
// name.
INSTANTIATE_TEST_SUITE_P(Drivers, CoopTest,
                         ::testing::Values(test::Driver::Sqlite, test::Driver::Odbc),
                         [](const auto& info) {
                           return std::string(test::DriverName(info.param));
                         });
// The readings fixture gets the same two drivers and the same naming.
INSTANTIATE_TEST_SUITE_P(Drivers, CoopLecturasTest,
                         ::testing::Values(test::Driver::Sqlite, test::Driver::Odbc),
                         [](const auto& info) {
                           return std::string(test::DriverName(info.param));
                         });

}  // namespace
}  // namespace ov::rest
