// The club routes over real HTTP on the demo company, with the ERP web API stand-in: the route
// table, the reads, the parameters, the monthly fee run, members' data, masters and roles.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "service/config/config.h"
#include "service/http/ws_server.h"
#include "service/rest/club/rest_club.h"
#include "service/rest/detached.h"
#include "service/rest/queries.h"
#include "service/rest/rest_engine.h"
#include "tests/rest/http_client.h"
#include "tests/rest/route_test_util.h"
#include "tests/rest/ws_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/standin.h"

namespace ov::rest {
namespace {

using helper::DateTime;
using test::BasicAuth;
using test::HttpClient;
using test::HttpReply;
using Json = nlohmann::json;

// ---- without a database

TEST(ClubRoutes, EightyEightRowsInTableOrder) {
  // Reads the route table without any database. The four method counts sum to 88, so the table
  // holds no other method.
  const auto& t = TablaRutasClub();
  ASSERT_EQ(t.size(), 88u);
  std::map<std::string, int> por_metodo;
  for (const auto& r : t) ++por_metodo[r.method];
  EXPECT_EQ(por_metodo["GET"], 42);
  EXPECT_EQ(por_metodo["POST"], 31);
  EXPECT_EQ(por_metodo["PUT"], 1);
  EXPECT_EQ(por_metodo["DELETE"], 14);
  // Each case names a route by its 1-based position in the table, so a reordering of the table
  // fails here as well as a renamed path or handler.
  const struct {
    std::size_t fila;
    const char* method;
    const char* path;
    const char* handler;
  } cases[] = {
      {1, "POST", "/club/mercadopago/notification", "HandleClubMercadoPago"},
      {4, "GET", "/club/mercadopago/stores", "GetClubMercadoPago"},
      {3, "POST", "/club/mercadopago/qr", "PostClub"},
      {7, "GET", "/club/parametros", "GetClub"},
      {19, "PUT", "/club/cliente_tramo", "PutClub"},
      {20, "DELETE", "/club/cliente_tramo/:codigo_cliente/:id_tipo_tramo", "DeleteClub"},
      {58, "POST", "/club/consulta_periodo_resumen", "PostClub"},
      {68, "GET", "/club/pdf_comprobante", "GetClub"},
      {87, "GET", "/club/device", "GetClub"},
      {88, "DELETE", "/club/device/:id", "DeleteClub"},
  };
  for (const auto& c : cases) {
    // fila is 1-based, so it is shifted down by one before indexing. The size check above keeps
    // every listed row inside the table.
    const auto& r = t.at(c.fila - 1);
    EXPECT_STREQ(r.method, c.method) << c.fila;
    EXPECT_STREQ(r.path, c.path) << c.fila;
    EXPECT_STREQ(r.handler, c.handler) << c.fila;
  }
}

// FechaVencimientoCuota(anio, mes, tipo, dia) as these cases pin it. Type 3 uses dia but clamps it
// to the month's last day, giving the 29th in a leap February, the 28th otherwise and the 30th in
// April. Day 0 gives the first. Type 1 always gives the month's last day and type 2 the first. An
// unknown type such as 9 acts like type 2. Month 14 rolls over into month 2 of the next year.
TEST(ClubFechaVencimiento, DueDateTypes) {
  const struct {
    int anio, mes, tipo, dia;
    DateTime esperada;
  } cases[] = {
      {2024, 2, 3, 31, DateTime::FromCivil(2024, 2, 29)},
      {2023, 2, 3, 31, DateTime::FromCivil(2023, 2, 28)},
      {2024, 4, 3, 31, DateTime::FromCivil(2024, 4, 30)},
      {2024, 4, 3, 0, DateTime::FromCivil(2024, 4, 1)},
      {2024, 4, 1, 10, DateTime::FromCivil(2024, 4, 30)},
      {2024, 4, 2, 10, DateTime::FromCivil(2024, 4, 1)},
      {2024, 4, 9, 10, DateTime::FromCivil(2024, 4, 1)},
      {2024, 14, 1, 1, DateTime::FromCivil(2025, 2, 28)},
  };
  // The streamed values name the failing case, since all cases share one assertion.
  for (const auto& c : cases) {
    EXPECT_EQ(FechaVencimientoCuota(c.anio, c.mes, c.tipo, c.dia), c.esperada)
        << c.anio << "/" << c.mes << " tipo " << c.tipo << " dia " << c.dia;
  }
}

// Decoding a request and printing it back through Texto. The output follows the struct's declared
// field order, not the order of the JSON keys. It indents by three spaces, prints 0 for absent
// numbers and null for an absent member list.
TEST(ClubGenerarCuota, RequestTextKeepsTheDeclaredOrderAndNullForNoList) {
  GenerarCuota g;
  // The keys are given out of declared order, and mes_inicial, tipo_vencimiento, opcion and
  // clientes are left out on purpose.
  tango::DecodeFields(g, Json::parse(R"({"dia": 10, "periodo": "2024", "mes_final": 3})"));
  EXPECT_EQ(
      g.Texto(),
      "{\n   \"periodo\": \"2024\",\n   \"mes_inicial\": 0,\n   \"mes_final\": 3,\n   "
      "\"tipo_vencimiento\": 0,\n   \"dia\": 10,\n   \"opcion\": 0,\n   \"clientes\": null\n}");
}

// ParseQueries splits the query text into named sections. Each section must be non-empty.
TEST(ClubQueries, TwentyFourSectionsAndOneActiveClientCondition) {
  auto club = ParseQueries(queryClub);
  ASSERT_TRUE(club.ok()) << club.error();
  EXPECT_EQ(club->size(), 24u);
  int activos = 0;
  for (const auto& [name, sql] : *club) {
    EXPECT_FALSE(sql.empty()) << name;
    // Every test of an active client is the one shared condition.
    EXPECT_EQ(sql.find("fecha_inha <"), std::string::npos) << name;
    if (sql.find(kClienteActivo) != std::string::npos) ++activos;
  }
  EXPECT_EQ(activos, 8);
  // The coop query text must also parse and must hold the section that the vouchers-without-CAE
  // route reads later.
  auto coop = ParseQueries(queryCoop);
  ASSERT_TRUE(coop.ok());
  EXPECT_FALSE(coop->at("consulta_comprobantes_sin_cae").empty());
}

// ---- over HTTP

using test::kSupervisor;
using test::kVendedor;

// One captured outgoing mail, recorded by the sender that the fixture installs in place of SMTP.
struct Mail {
  std::string to, subject, body;
};

// Runs each test once per database driver against a fresh demo company, with the real engine
// listening on a local port and reached over HTTP.
class ClubTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  // The demo database is built from the driver parameter in the constructor, so its folder and
  // server name already exist when SetUp runs.
  ClubTest() : db_(GetParam()) {}
  void SetUp() override {
    // The ERP API service reads the dictionary database kept in the demo folder, and its base URL
    // becomes UrlSrvDelta below.
    api_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), {}});
    cfg_.sqlserver.ServerName = db_.ServerName();
    cfg_.sqlserver.ServerPort = 1433;
    cfg_.sqlserver.UserName = "sa";
    cfg_.sqlserver.Password = "demo";
    cfg_.Tango.DiccionarioTango = test::kDictionary;
    cfg_.Tango.UrlSrvDelta = api_->base_url();
    // The configuration is published globally and applied before the engine is created, since
    // NewServiceEngine receives the same cfg_.
    service::SetConfig(cfg_);
    ApplySettings(cfg_);
    // Mail goes into mails_ instead of out over SMTP. The lock is needed because mail can be sent
    // from background work, and the true return reports a successful send.
    SetMailSender([this](const SmtpSettings&, const std::string& to, const std::string& subject,
                         const std::string& body) {
      std::lock_guard lock(mutex_);
      mails_.push_back({to, subject, body});
      return true;
    });
    // The websocket side starts here and is stopped only in TearDown, so tests can count and read
    // notice clients.
    IniciarWebSocket();
    engine_ = NewServiceEngine(cfg_, db_.folder().string());
    // Port 0 lets the system pick a free port. The result is dereferenced without a check, so a
    // failed listen breaks SetUp.
    port_ = *engine_->Listen("127.0.0.1:0");
    client_ = std::make_unique<HttpClient>(port_);
  }
  // Background work is awaited first, so no late run can use the mail sender, websockets, client
  // or engine after they are torn down.
  void TearDown() override {
    WaitDetached();
    SetMailSender(nullptr);
    DetenerWebSocket();
    client_.reset();
    engine_.reset();
  }

  // The password is picked from the user name, and nombre_base=DEMO is appended with '?' or '&'
  // depending on whether the path already has a query.
  HttpReply Send(const std::string& method, const std::string& path, const std::string& body = "",
                 const std::string& user = kSupervisor) {
    const std::string password = user == kVendedor ? "Vendedor.2024" : "Supervisor.2024";
    const std::string sep = path.find('?') == std::string::npos ? "?" : "&";
    return client_->Send(method, path + sep + "nombre_base=DEMO",
                         {{"Authorization", BasicAuth(user, password)}}, body);
  }
  HttpReply Get(const std::string& path, const std::string& user = kSupervisor) {
    return Send("GET", path, "", user);
  }
  HttpReply Post(const std::string& path, const std::string& body) {
    return Send("POST", path, body);
  }
  // Parsing without exceptions yields a discarded value on a non-JSON body, so callers can test
  // the shape instead of catching.
  static Json Body(const HttpReply& r) { return Json::parse(r.body, nullptr, false); }
  // Returns the "error" string when the reply is an object that has one. Otherwise it returns the
  // raw body, which also covers discarded parses.
  static std::string Error(const HttpReply& r) {
    const Json j = Body(r);
    return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : r.body;
  }
  // Every call opens a new connection, so writes made through one are read back through another.
  std::unique_ptr<helper::ConnSQL> Db() { return db_.Open(); }
  // Used to read the single integer that a count, max or plain select returns.
  std::int64_t Count(const std::string& sql) { return Db()->IntMaxCodigo(sql); }
  // The codes of a list reply, in order.
  static std::vector<std::string> Codigos(const HttpReply& r, const char* key) {
    std::vector<std::string> out;
    // Expects a JSON array whose rows all carry key as a string. Any other row shape throws.
    for (const auto& row : Body(r)) out.push_back(row[key].get<std::string>());
    return out;
  }

  // Fixture state lives for one test. mutex_ guards mails_ against the background mail sender.
  test::DemoDb db_;
  std::unique_ptr<test::StandIn> api_;
  service::Config cfg_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<HttpClient> client_;
  int port_ = 0;
  std::mutex mutex_;
  std::vector<Mail> mails_;
};

// Bodies that do not fit the route's shape are refused as an unsupported method naming the path.
// Here that is an array, and a text where a number belongs.
TEST_P(ClubTest, UnmatchedPathsAndMissingCredentials) {
  const struct {
    const char* method;
    const char* path;
    const char* body;
  } unmatched[] = {
      {"POST", "/club/consulta_periodo_resumen", "[1]"},
      {"POST", "/club/consulta_periodo_resumen", R"({"cuota": "tres"})"},
  };
  for (const auto& c : unmatched) {
    // Goes through Send, so credentials are valid and only the body can cause the refusal.
    const auto r = Send(c.method, c.path, c.body);
    EXPECT_EQ(r.status, 400u) << c.path;
    EXPECT_EQ(Error(r), std::string("Método ") + c.path + " no soportado") << c.path;
  }
  // The QR order reaches its operation: an order without items is refused by it.
  const auto qr = Send("POST", "/club/mercadopago/qr", R"({"external_reference":"1","pos":"1"})");
  // Status 400 here comes from the QR operation itself, not from the route matcher.
  EXPECT_EQ(qr.status, 400u);
  EXPECT_NE(qr.body.find("Faltan items"), std::string::npos) << qr.body;
  // Each method must refuse a request with no Authorization header the same way, before any body
  // is looked at.
  for (const auto& [method, path] :
       std::vector<std::pair<std::string, std::string>>{{"GET", "/club/clientes"},
                                                        {"POST", "/club/parametros"},
                                                        {"PUT", "/club/cliente_tramo"},
                                                        {"DELETE", "/club/rol/1"}}) {
    // Calls the raw client so that no Authorization header is added.
    const auto r = client_->Send(method, path + "?nombre_base=DEMO", {}, "{}");
    EXPECT_EQ(r.status, 400u) << path;
    EXPECT_EQ(r.body, R"({"error":"Credenciales Inválidas"})") << path;
  }
}

TEST_P(ClubTest, MemberListPagesSortsAndRestrictsCollectors) {
  // per_page=100 is taken as large enough to return every member in one page. Its count is the
  // expected Total-Count below.
  const auto todos = Get("/club/clientes?per_page=100&sort_by=code-asc");
  ASSERT_EQ(todos.status, 200u) << todos.body;
  const auto codigos = Codigos(todos, "codigo_cliente");
  const std::string total = std::to_string(codigos.size());
  ASSERT_GE(codigos.size(), 10u);
  EXPECT_TRUE(std::is_sorted(codigos.begin(), codigos.end()));

  // Pages are 1-based, and page 0 is expected to give the same rows as page 1. With 2 per page,
  // page 3 holds the 5th and 6th codes, codigos[4] and codigos[5].
  const auto p0 = Get("/club/clientes?page=0&per_page=2&sort_by=code-asc");
  const auto p1 = Get("/club/clientes?page=1&per_page=2&sort_by=code-asc");
  const auto p3 = Get("/club/clientes?page=3&per_page=2&sort_by=code-asc");
  EXPECT_EQ(p0.body, p1.body);
  EXPECT_EQ(Codigos(p3, "codigo_cliente"), (std::vector<std::string>{codigos[4], codigos[5]}));
  // The paging headers carry the full total, the page size and the rows actually sent.
  EXPECT_EQ(p3.Header("Total-Count"), total);
  EXPECT_EQ(p3.Header("Per-Page"), "2");
  EXPECT_EQ(p3.Header("Current-Count"), "2");

  const auto desc = Get("/club/clientes?sort_by=code-desc");
  // Descending by code puts the highest code first, which is the last code of the ascending list.
  EXPECT_EQ(Codigos(desc, "codigo_cliente").front(), codigos.back());
  // Any other word orders by name, as no word does.
  EXPECT_EQ(Get("/club/clientes?sort_by=code-desc;drop").body, Get("/club/clientes").body);
  EXPECT_NE(Get("/club/clientes").body, desc.body);

  // VENDEDOR collects for V1 and sees only its members, whatever seller is asked for.
  const auto v1 = Get("/club/clientes?sort_by=code-asc", kVendedor);
  for (const auto& row : Body(v1)) EXPECT_EQ(row["cod_vendedor"], "V1") << row.dump();
  // Asking for another seller as VENDEDOR is refused outright rather than answered with an empty
  // list.
  EXPECT_EQ(Get("/club/clientes?cod_vendedor=2", kVendedor).status, 400u);
  // Setting the collector's clientes flag to 'S' lifts the restriction, so VENDEDOR then sees the
  // same total as the supervisor.
  Db()->EjecutarSQL("update ClubCobrador set clientes = 'S' where usuario = 'VENDEDOR'");
  EXPECT_EQ(Get("/club/clientes", kVendedor).Header("Total-Count"), total);

  // An empty expected list means the filter matches nothing, and the route answers 400 instead of
  // an empty array.
  const struct {
    const char* query;
    std::vector<std::string> codigos;
  } filtros[] = {
      {"q=Benítez", {"S00002"}},
      {"cuit=2044444", {}},
      {"nombre_cliente=acosta", {"S00001"}},
      {"qr_doc=00123456789@ESCOBAR@HUGO@M@20555555556@A@01/01/1960@01/01/2015", {"S00005"}},
      {"id_tipo_socio=2", {"S00002"}},
      {"opcion_deuda=1", {"000902", "S00001"}},
      {"cod_vendedor=3&q=S0", {"S00006"}},
  };
  for (const auto& f : filtros) {
    const auto r = Get(std::string("/club/clientes?sort_by=code-asc&") + f.query);
    // No rows is reported as an error, so only the status is checked.
    if (f.codigos.empty()) {
      EXPECT_EQ(r.status, 400u) << f.query;
    } else {
      EXPECT_EQ(Codigos(r, "codigo_cliente"), f.codigos) << f.query << " " << r.body;
    }
  }
}

TEST_P(ClubTest, OneMemberByCodeCuitOrDocumentBarcode) {
  // A member code, a CUIT and a document barcode must all resolve to the same member.
  for (const char* valor : {"S00001", "20111111112", "@20111111112@ACOSTA@RUBEN"}) {
    const auto r = Get(std::string("/club/cliente?codigo_cliente=") + valor);
    ASSERT_EQ(r.status, 200u) << valor << " " << r.body;
    const Json j = Body(r);
    EXPECT_EQ(j["codigo_cliente"], "S00001") << valor;
    EXPECT_EQ(j["conceptos"].size(), 2u);
    // periodos lists the years with fees, and periodos_vencidos the years with overdue fees.
    EXPECT_EQ(j["periodos"], Json::parse(R"([{"periodo":"2023"}])"));
    EXPECT_EQ(j["periodos_vencidos"], Json::parse(R"([{"periodo":"2023"}])"));
    ASSERT_EQ(j["cuotas_vencidas"].size(), 1u);
    // Past due with the monthly percentage on: amount x 5 % x months since due.
    const auto& cuota = j["cuotas_vencidas"][0];
    // Only a lower bound is checked, because the interest grows with the months between the due
    // date and today.
    EXPECT_GT(cuota["interes"].get<double>(), 4500.5 * 0.05 * 12);
  }
  // An unknown code answers with no member fields but empty lists, not with an error.
  const Json nadie = Body(Get("/club/cliente?codigo_cliente=ZZZ"));
  EXPECT_FALSE(nadie.contains("codigo_cliente"));
  EXPECT_EQ(nadie["periodos"], Json::array());
  // A barcode-like value that cannot be read is refused, unlike an unknown code.
  EXPECT_EQ(Get("/club/cliente?codigo_cliente=@123").status, 400u);

  // antiguedad is computed from the admission date, so only a lower bound is stable.
  const Json ad = Body(Get("/club/cliente_adicional?codigo_cliente=S00004"));
  EXPECT_EQ(ad["id_profesion"], 3);
  EXPECT_GT(ad["antiguedad"].get<int>(), 5);
}

TEST_P(ClubTest, ReadsOfRolesTemplatesMastersAndDevices) {
  // The list shows acceso_total as SI/NO, while the single-role read below shows the stored N.
  EXPECT_EQ(Body(Get("/club/roles"))[0]["acceso_total"], "SI");
  EXPECT_EQ(Body(Get("/club/roles"))[1]["acceso_total"], "NO");
  const Json rol = Body(Get("/club/rol/2"));
  EXPECT_EQ(rol["acceso_total"], "N");
  EXPECT_EQ(rol["usuarios"], Json::parse(R"([{"codigo_usuario":"VENDEDOR"}])"));
  // The user name in the path is matched regardless of case.
  EXPECT_EQ(Body(Get("/club/rol_usuario/vendedor"))["IdRol"], 2);
  EXPECT_EQ(Get("/club/rol/9").status, 400u);

  // A member's template reply has one entry per template, with a value for each detail line. Lines
  // without stored data come back as "".
  const Json socio = Body(Get("/club/plantilla_socio/S00001"));
  ASSERT_EQ(socio.size(), 1u);
  EXPECT_EQ(socio[0]["detalle"][0]["valor"], "Tenis");
  EXPECT_EQ(socio[0]["detalle"][1]["valor"], "");
  // A code with a quote still answers with the template and blank values instead of failing.
  const Json nadie = Body(Get("/club/plantilla_socio/S'1"));
  EXPECT_EQ(nadie[0]["detalle"][0]["valor"], "");

  EXPECT_EQ(Body(Get("/club/tipo_socio")).size(), 3u);
  EXPECT_EQ(Body(Get("/club/tipo_socio?id_tipo_socio=2")).size(), 1u);
  EXPECT_EQ(Body(Get("/club/tipo_socio/3"))["descripcion"], "Vitalicio");
  EXPECT_EQ(Get("/club/tipo_socio/77").status, 400u);
  EXPECT_EQ(Body(Get("/club/cobrador"))[0]["nombre"], "Carlos Gómez");

  // With the civil-status master emptied, the masters read still succeeds and gives that key an
  // empty array.
  Db()->EjecutarSQL("delete from MEstadoCivil");
  const auto maestros = Get("/club/maestros_adicional");
  EXPECT_EQ(maestros.status, 200u);
  EXPECT_EQ(Body(maestros)["estado_civil"], Json::array());

  // Devices live in the dictionary database. Only ids starting with clubov. are listed, in order,
  // and newkey shows the secret key only for state 0.
  auto dic = db_.Open(test::kDictionary);
  dic->EjecutarSQL(
      "insert into OVGateDB_Device (id, device_name, secretkey, state) values "
      "('clubov.a', 'A', 'k1', 0), ('clubov.b', 'B', 'k2', 1), ('otro.c', 'C', 'k3', 0)");
  const Json dev = Body(Get("/club/device"));
  ASSERT_EQ(dev.size(), 2u);
  EXPECT_EQ(dev[0]["newkey"], "k1");
  EXPECT_EQ(dev[1]["newkey"], "");

  // Only the supervisor or a full-access role removes devices, and only existing ones.
  EXPECT_EQ(Error(Send("DELETE", "/club/device/clubov.a", "", kVendedor)),
            "DeleteClub: El usuario no puede borrar dispositivos");
  EXPECT_EQ(Error(Send("DELETE", "/club/device/otro.c")), "DeleteClub: El dispositivo no existe");
  const auto borrado = Send("DELETE", "/club/device/clubov.a");
  EXPECT_EQ(borrado.body, R"({"mensaje":"El dispositivo se borró correctamente"})");
  // Three devices were inserted and one was removed.
  EXPECT_EQ(dic->IntMaxCodigo("select count(*) from OVGateDB_Device"), 2);
}

TEST_P(ClubTest, VoucherQueriesFollowTheCollectorsRules) {
  auto db = Db();
  // Marks one voucher as entered by VENDEDOR for seller V1, so the collector's own vouchers are
  // known.
  db->EjecutarSQL(
      "update gva12 set usuario_ingreso = 'VENDEDOR', cod_vended = 'V1' where n_comp = "
      "'A0001000000123'");
  // Clears the collector's talonario before the comparisons below.
  db->EjecutarSQL("update ClubCobrador set talonario = 0 where usuario = 'VENDEDOR'");
  const std::string rango =
      "/club/consulta_comprobantes?tipo_comprobante=FAC&fecha_desde="
      "01/01/2024&fecha_hasta=31/12/2024";
  const auto todos = Get(rango);
  ASSERT_EQ(todos.status, 200u) << todos.body;
  // A collector with the default consulta setting sees exactly what the supervisor sees when
  // filtering by that collector's user. The user filter ignores case.
  EXPECT_EQ(Get(rango, kVendedor).body, Get(rango + "&usuario_ingreso=vendedor").body);
  EXPECT_EQ(Codigos(Get(rango, kVendedor), "numero_comprobante"),
            std::vector<std::string>{"A0001000000123"});
  // A collector cannot ask for another user's vouchers.
  EXPECT_EQ(Get(rango + "&usuario_ingreso=OTRO", kVendedor).status, 400u);
  // consulta 'T' lets the collector see everything, and 'N' refuses the query altogether.
  db->EjecutarSQL("update ClubCobrador set consulta = 'T' where usuario = 'VENDEDOR'");
  EXPECT_EQ(Get(rango, kVendedor).body, todos.body);
  db->EjecutarSQL("update ClubCobrador set consulta = 'N' where usuario = 'VENDEDOR'");
  EXPECT_EQ(Get(rango, kVendedor).status, 400u);
  // A voucher type with nothing in range gives 400, as every empty list does.
  EXPECT_EQ(Get("/club/consulta_comprobantes?tipo_comprobante=REC&fecha_desde=01/01/2024&"
                "fecha_hasta=31/12/2024")
                .status,
            400u);
  // texto_cliente filters on the client's text fields.
  EXPECT_EQ(Codigos(Get(rango + "&texto_cliente=Andes"), "numero_comprobante"),
            std::vector<std::string>{"A0001000000123"});
}

TEST_P(ClubTest, PeriodsDashboardLiquidationsAndVouchersWithoutCae) {
  EXPECT_EQ(Body(Get("/club/consulta_periodo?periodo=2023")).size(), 2u);
  EXPECT_EQ(Codigos(Get("/club/consulta_periodo?periodo=2023&estado=PEN"), "estado"),
            std::vector<std::string>{"PEN"});
  // cuota_vencida=1 keeps only overdue fees, two of them for this member.
  EXPECT_EQ(Body(Get("/club/cuotas?codigo_cliente=S00001&cuota_vencida=1")).size(), 2u);
  const Json paga = Body(Get("/club/cuotas?codigo_cliente=S00001&estado=PAG&periodo=2023"));
  ASSERT_EQ(paga.size(), 1u);
  EXPECT_EQ(paga[0]["numero_comprobante"], "B0000200000001");
  // A paid fee carries its receipt number and no interest.
  EXPECT_EQ(paga[0]["interes"], 0);

  // One row per year, month, state and member, active members only.
  const auto resumen = [&](const std::string& body) {
    return Post("/club/consulta_periodo_resumen", body);
  };
  // The member entry with an empty code does not narrow the result. With opcion_deuda 3 the only
  // row is member 000902, whose total is 19500.5.
  const Json r =
      Body(resumen(R"({"periodo":"2024","opcion_deuda":3,"clientes":[{"codigo_cliente":""}]})"));
  ASSERT_EQ(r.size(), 1u) << r.dump();
  EXPECT_EQ(r[0]["codigo_cliente"], "000902");
  EXPECT_DOUBLE_EQ(r[0]["total"].get<double>(), 19500.5);
  EXPECT_EQ(Body(resumen(R"({"periodo":"2023","vendedores":[{"codigo_vendedor":"V1"}]})")).size(),
            2u);
  // A body with no period matches no rows, which is reported with the no-records error.
  EXPECT_EQ(Error(resumen(R"({"cuota":1})")),
            "URI inválida o el método /club/consulta_periodo_resumen no genera ningún registro");
  // A past fecha_inha makes 000902 inactive, so its 2024 rows vanish and the summary returns
  // nothing.
  Db()->EjecutarSQL("update gva14 set fecha_inha = '20240101' where cod_client = '000902'");
  EXPECT_EQ(resumen(R"({"periodo":"2024"})").status, 400u);

  // Without a period the dashboard still fills the member-type counts, but the per-period debt is
  // empty.
  const Json vacio = Body(Get("/club/dashboard"));
  EXPECT_FALSE(vacio["cliente_tipo_socio"].empty());
  EXPECT_EQ(vacio["deuda_periodo"], Json::array());
  // With period 2023 and fee 12, the first member type is Activo with 15000 collected.
  const Json d = Body(Get("/club/dashboard?periodo=2023&cuota=12"));
  ASSERT_FALSE(d["deuda_tipo_socio"].empty()) << d.dump();
  EXPECT_EQ(d["deuda_tipo_socio"][0]["titulo"], "Activo");
  EXPECT_EQ(d["deuda_tipo_socio"][0]["cobrado"], 15000);
  ASSERT_EQ(d["deuda_periodo"].size(), 2u);  // months 11 and 12 of 2023
  EXPECT_EQ(d["deuda_periodo"][1]["cobrado"], 15000);
  EXPECT_EQ(d["deuda_periodo"][0]["pendiente"], 4500.5);

  // Liquidations are filtered by date range and seller. Their fees are read by id.
  const Json lq = Body(
      Get("/club/liquidacion?fecha_desde=01/12/2023&fecha_hasta=31/12/2023&codigo_vendedor=V1"));
  ASSERT_EQ(lq.size(), 1u) << lq.dump();
  EXPECT_EQ(lq[0]["id_liquidacion"], 1);
  const Json fees = Body(Get("/club/liquidacion/1"));
  ASSERT_EQ(fees.size(), 1u) << fees.dump();
  // tipo_comision comes back as text with two decimals.
  EXPECT_EQ(fees[0]["tipo_comision"], "0.00");
  EXPECT_EQ(Body(Get("/club/liquidacion_pendiente_vendedor/V1"))[0]["id_liquidacion"], 2);

  // Adds four electronic invoices on talonario 2: three pending and one annulled. Only the three
  // pending count as lacking CAE.
  Db()->EjecutarSQL(
      "insert into gva12 (t_comp, n_comp, talonario, tcomp_in_v, cod_client, fecha_emis, estado, "
      "importe, doc_electr) values ('FAC', 'B0000200000011', 2, 'FC', 'S00001', '20240105', "
      "'PEN', 10, 1), ('FAC', 'B0000200000012', 2, 'FC', 'S00001', '20240105', 'PEN', 20, 1), "
      "('FAC', 'B0000200000013', 2, 'FC', 'S00002', '20240105', 'PEN', 30, 1), ('FAC', "
      "'B0000200000014', 2, 'FC', 'S00002', '20240105', 'ANU', 40, 1)");
  // Page 2 of 2 per page holds the third pending voucher, while Total-Count still gives all 3.
  const auto sin_cae =
      Get("/club/consulta_comprobantes_sin_cae?tipo_comprobante=FAC&talonario=2&page=2&per_page=2");
  ASSERT_EQ(sin_cae.status, 200u) << sin_cae.body;
  EXPECT_EQ(Codigos(sin_cae, "numero_comprobante"), std::vector<std::string>{"B0000200000013"});
  EXPECT_EQ(sin_cae.Header("Total-Count"), "3");
  // talonario is required, and without it the route refuses.
  EXPECT_EQ(Get("/club/consulta_comprobantes_sin_cae?tipo_comprobante=FAC").status, 400u);
}

TEST_P(ClubTest, ParametersAreWrittenTogetherAndSecretsStayMasked) {
  // All given fields are written together in one post. AccessToken sits inside the mercado_pago
  // object.
  const auto r = Post("/club/parametros",
                      R"({"reporte_cupon": "cupon.fr3", "calculo_comision": true,
                          "numero_talonario": 7, "cuenta_fondos_debe": 11010,
                          "mercado_pago": {"AccessToken": "APP_USR-secreto-1"}})");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Body(r)["message"], "Método /club/parametros ok");
  const auto leido = Get("/club/parametros");
  ASSERT_EQ(leido.status, 200u) << leido.body;
  // The stored token must never appear anywhere in the read body.
  EXPECT_EQ(leido.body.find("secreto"), std::string::npos) << leido.body;
  Json p = Body(leido);
  EXPECT_EQ(p["reporte_cupon"], "cupon.fr3");
  EXPECT_EQ(p["calculo_comision"], true);
  EXPECT_EQ(p["numero_talonario"], 7);
  // A single-object reply carries no paging headers.
  EXPECT_FALSE(leido.Has("Total-Count"));
  // The masked form posted back keeps the stored secret.
  ASSERT_EQ(Post("/club/parametros", p.dump()).status, 200u);
  EXPECT_NE(Db()->GetDescripcion("select mercadopago_json from ClubParam where ID = 1", "")
                .find("APP_USR-secreto-1"),
            std::string::npos);

  // Validation errors come back as an errores list. Each detail names the field, the rule and the
  // rule's value: Ente allows at most 3 characters.
  const auto largo = Post("/club/parametros", R"({"link": {"Ente": "ABCD"}})");
  EXPECT_EQ(Body(largo)["errores"][0]["detalle_error"], "Field: Ente - Tag: max - Value: 3");
  // A text where a number is expected is a decode error with code 2000, not a validation detail.
  const auto texto = Post("/club/parametros", R"({"numero_talonario": "A"})");
  EXPECT_EQ(Body(texto)["errores"][0]["codigo_error"], 2000);

  // With no parameter row, the read reports that it generated no records.
  Db()->EjecutarSQL("delete from ClubParam");
  EXPECT_EQ(Error(Get("/club/parametros")),
            "URI inválida o el método /club/parametros no genera ningún registro");
}

// ---- the fee run

class ClubCuotasTest : public ClubTest {
 protected:
  // Waits for the background run to finish, so the database and task table show its outcome when
  // this returns.
  HttpReply Generar(const std::string& body) {
    const auto r = Post("/club/generar_cuotas", body);
    WaitDetached();
    return r;
  }
  // month:type pairs of a member's fees of a year and state.
  std::string Meses(const std::string& socio, const std::string& estado = "PEN") {
    auto rows = Db()->CursorSQL(
        "select cuota, TipoCuota from CuotaSocio where cod_client = ? and periodo = '2024' and "
        "estado = ? order by cuota, TipoCuota",
        {socio, estado});
    std::string out;
    while (rows.Next()) {
      out += (out.empty() ? "" : " ") +
             std::to_string(helper::Field{rows.ValueOf("cuota")}.AsInteger()) + ":" +
             std::to_string(helper::Field{rows.ValueOf("TipoCuota")}.AsInteger());
    }
    return out;
  }
  // The task row with the latest end time. EXPECT_TRUE makes an empty task table fail the test.
  Json UltimaTarea() {
    auto rows = Db()->CursorSQL(
        "select resultado, mensaje, estado from OVGateDB_Tarea2Plano order by fecha_fin desc");
    EXPECT_TRUE(rows.Next());
    return {{"resultado", helper::Field{rows.ValueOf("resultado")}.AsString()},
            {"mensaje", helper::Field{rows.ValueOf("mensaje")}.AsString()},
            {"estado", helper::Field{rows.ValueOf("estado")}.AsString()}};
  }
};

TEST_P(ClubCuotasTest, RunBillsActiveMembersFromAdmissionAndEndsWithNoticeAndMail) {
  // The notification mail address is read from the supervisor's user row in the dictionary
  // database.
  db_.Open(test::kDictionary)
      ->EjecutarSQL(
          "update Usuario set NotificationMail = 'jefe@demo.com.ar' where "
          "NombreUsuario = 'SUPERVISOR'");
  // Waits up to 200 × 10 ms for the server to register the websocket client, so the end-of-run
  // notice is not sent before anyone is listening.
  test::WsClient ws(port_, "/notifica?sistema=Club");
  for (int i = 0; i < 200 && ClientesWebSocket() < 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A full-year run for every active member, due on day 31 clamped to each month's end, with
  // opcion 1.
  const auto r = Generar(
      R"({"periodo":"2024","mes_inicial":1,"mes_final":12,"tipo_vencimiento":3,"dia":31,"opcion":1})");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Body(r)["message"], "Método /club/generar_cuotas ok");
  const Json t = UltimaTarea();
  EXPECT_EQ(t["resultado"], "Correcto") << t.dump();
  // rfind(prefix, 0) == 0 is a starts-with test. The success message begins with a fixed line and
  // then the request printed as in Texto.
  EXPECT_EQ(t["mensaje"].get<std::string>().rfind(
                "Proceso finalizado correctamente\nParámetros\n {\n   \"periodo\": \"2024\"", 0),
            0u);
  std::string doce;
  // Builds "1:1 2:1 … 12:1", meaning each month billed for fee type 1.
  for (int m = 1; m <= 12; ++m) doce += (m > 1 ? " " : "") + std::to_string(m) + ":1";
  EXPECT_EQ(Meses("S00004"), doce);  // disabled on the empty date: active
  EXPECT_EQ(Meses("S00005"), "");    // disabled in 2023
  EXPECT_EQ(Meses("S00006"), "");    // only a fee type of amount 0
  // With opcion 1, billing starts the month after admission: April admission, so fees from May.
  EXPECT_EQ(Meses("S00002"), "5:1 6:1 7:1 8:1 9:1 10:1 11:1 12:1");  // admitted in April
  EXPECT_EQ(Meses("S00003"), "");  // admitted in December, opcion 1
  // Type 3 with day 31 in February 2024 clamps to the 29th, as FechaVencimientoCuota does.
  EXPECT_EQ(Db()->RowSQL("select f_vencimiento from CuotaSocio where cod_client = 'S00004' and "
                         "cuota = 2")
                .Get("f_vencimiento")
                .AsDateTime(),
            DateTime::FromCivil(2024, 2, 29));

  // The end of the run is announced to the websocket client with tipo 1000.
  const auto notice = ws.Read();
  ASSERT_TRUE(notice);
  EXPECT_EQ(Json::parse(*notice)["tipo"], 1000);
  // Waits once more so any background mail sending has finished before mails_ is read under the
  // lock.
  WaitDetached();
  std::lock_guard lock(mutex_);
  ASSERT_EQ(mails_.size(), 1u);
  EXPECT_EQ(mails_[0].to, "jefe@demo.com.ar");
  EXPECT_NE(mails_[0].body.find("Resultado: Correcto"), std::string::npos);
}

TEST_P(ClubCuotasTest, AdmissionOptionsAndStatusPeriods) {
  const struct {
    int opcion;
    const char* meses;
  } opciones[] = {{0, "1:1 2:1 3:1 4:1 5:1 6:1"}, {1, "5:1 6:1"}, {2, "4:1 5:1 6:1"}};
  for (const auto& o : opciones) {
    ASSERT_EQ(Generar(R"({"periodo":"2024","mes_inicial":1,"mes_final":6,"tipo_vencimiento":2,)"
                      R"("dia":1,"clientes":[{"codigo_cliente":"S00002"}],"opcion":)" +
                      std::to_string(o.opcion) + "}")
                  .status,
              200u);
    EXPECT_EQ(Meses("S00002"), o.meses) << o.opcion;
  }
  // A leave from 10 March to 20 April stops the fees due inside it.
  Db()->EjecutarSQL(
      "insert into ClubClienteTramos (cod_client, tipo_tramo, fecha_desde, fecha_hasta) values "
      "('S00004', 'Licencia', '20240310 00:00:00', '20240420 00:00:00')");
  const auto socio4 = [&](int tipo) {
    return Generar(R"({"periodo":"2024","mes_inicial":3,"mes_final":4,"dia":1,)"
                   R"("clientes":[{"codigo_cliente":""},{"codigo_cliente":"S00004"}],)"
                   R"("tipo_vencimiento":)" +
                   std::to_string(tipo) + "}");
  };
  // Type 2 is due on the 1st: March 1 falls before the leave and April 1 inside it, so only March
  // is billed.
  ASSERT_EQ(socio4(2).status, 200u);
  EXPECT_EQ(Meses("S00004"), "3:1");
  // Type 1 is due at month end: March 31 falls inside the leave and April 30 after it, so only
  // April is billed.
  ASSERT_EQ(socio4(1).status, 200u);
  EXPECT_EQ(Meses("S00004"), "4:1");
  // Once no period type affects billing, the leave no longer stops any fee.
  Db()->EjecutarSQL("update ClubTipoTramo set afecta_genera_cuota = 'N'");
  ASSERT_EQ(socio4(1).status, 200u);
  EXPECT_EQ(Meses("S00004"), "3:1 4:1");
}

TEST_P(ClubCuotasTest, RegenerationKeepsPaidFeesAndNetworkReferences) {
  // Months 3 and 4 for one member. The first run bills both of its fee types each month.
  const std::string body =
      R"({"periodo":"2024","mes_inicial":3,"mes_final":4,"tipo_vencimiento":1,"dia":1,)"
      R"("clientes":[{"codigo_cliente":"S00001"}]})";
  ASSERT_EQ(Generar(body).status, 200u);
  EXPECT_EQ(Meses("S00001"), "3:1 3:2 4:1 4:2");
  auto db = Db();
  db->EjecutarSQL(
      "update CuotaSocio set estado = 'PAG' where cod_client = 'S00001' and cuota = 3 and "
      "TipoCuota = 2");
  // Payment-network references on a pending fee must survive a rerun.
  db->EjecutarSQL(
      "update CuotaSocio set mp_preference_id = 'pref-4', p360_id = '360-4' where cod_client = "
      "'S00001' and cuota = 4 and TipoCuota = 1");
  // Ids of the member's pending 2024 fees.
  const auto ids = [&] {
    std::set<std::int64_t> out;
    auto rows = db->CursorSQL(
        "select IdCuotaSocio from CuotaSocio where cod_client = 'S00001' and periodo = '2024' and "
        "estado = 'PEN'");
    while (rows.Next()) out.insert(helper::Field{rows.ValueOf("IdCuotaSocio")}.AsInteger());
    return out;
  };
  const std::set<std::int64_t> antes = ids();
  ASSERT_EQ(Generar(body).status, 200u);
  // The rerun replaces the pending fees but keeps the paid 3:2 and does not bill it again as
  // pending.
  EXPECT_EQ(Meses("S00001"), "3:1 4:1 4:2");
  EXPECT_EQ(Meses("S00001", "PAG"), "3:2");
  // Every pending id after the rerun is new, so pending rows are deleted and reinserted rather
  // than updated.
  for (const std::int64_t id : ids()) EXPECT_EQ(antes.count(id), 0u) << id;
  const auto ref = db->RowSQL(
      "select mp_preference_id, p360_id from CuotaSocio where cod_client = 'S00001' and cuota = "
      "4 and TipoCuota = 1");
  // The references are carried from the old 4:1 row onto its replacement.
  EXPECT_EQ(ref.AsString("mp_preference_id"), "pref-4");
  EXPECT_EQ(ref.AsString("p360_id"), "360-4");
}

TEST_P(ClubCuotasTest, AFailingMemberLeavesNothingAndTheRunEndsInError) {
  // A trigger makes every insert for S00004 fail.
  Db()->EjecutarSQL(
      "create trigger cuota_falla before insert on CuotaSocio when new.cod_client = 'S00004' "
      "begin select raise(abort, 'falla inyectada'); end");
  const auto r =
      Generar(R"({"periodo":"2024","mes_inicial":1,"mes_final":2,"tipo_vencimiento":2,"dia":1})");
  // The start is accepted because the run is in the background. The failure only shows in the task
  // row.
  ASSERT_EQ(r.status, 200u) << r.body;
  // One member failing rolls back the whole run: no member starting with S keeps any 2024 fee.
  EXPECT_EQ(Count("select count(*) from CuotaSocio where periodo = '2024' and cod_client like "
                  "'S%'"),
            0);
  const Json t = UltimaTarea();
  EXPECT_EQ(t["resultado"], "Error");
  EXPECT_EQ(t["estado"], "Finalizado");
  const std::string m = t["mensaje"];
  // A failed run's message starts directly with the parameters, without the success line, and the
  // error names the failing member after the closing brace.
  EXPECT_EQ(m.rfind("Parámetros\n {\n", 0), 0u) << m;
  EXPECT_NE(m.find("}\nError Genera Cuota Socio: S00004"), std::string::npos) << m;
}

// Refusals come back before any background work starts.
TEST_P(ClubCuotasTest, RefusalsAndASingleRunAtATime) {
  const struct {
    const char* body;
    const char* detalle;
  } cases[] = {
      {R"({"periodo":"24","mes_inicial":0,"mes_final":13,"tipo_vencimiento":4,"dia":1,"opcion":3})",
       "Field: periodo - Tag: len - Value: 4\nField: mes_inicial - Tag: required - Value: \n"
       "Field: mes_final - Tag: lte - Value: 12\nField: tipo_vencimiento - Tag: lte - Value: 3\n"
       "Field: opcion - Tag: lte - Value: 2"},
      {R"({"periodo":"2024","mes_inicial":5,"mes_final":4,"tipo_vencimiento":1,"dia":1})",
       "Mes Inicial - Final inválido"},
      {R"({"periodo":"2024","mes_inicial":1,"mes_final":4,"tipo_vencimiento":1,"dia":1,)"
       R"("clientes":[{"codigo_cliente":"S00005"}]})",
       "Código de cliente S00005 no existe o está inhabilitado"},
  };
  for (const auto& c : cases) {
    const auto r = Post("/club/generar_cuotas", c.body);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(Error(r), c.detalle) << c.body;
  }
  const std::string ok =
      R"({"periodo":"2024","mes_inicial":1,"mes_final":1,"tipo_vencimiento":1,"dia":1})";
  // A Club fee task already in process blocks a new start.
  Db()->EjecutarSQL(
      "insert into OVGateDB_Tarea2Plano (guid, sistema, proceso, estado) values ('x', 'Club', "
      "'Generar Cuotas', 'En proceso')");
  EXPECT_EQ(Error(Generar(ok)), "Ya existe tarea en 2do plano en proceso");
  Db()->EjecutarSQL("delete from OVGateDB_Tarea2Plano");

  // Simultaneous starts: one run at most, every other start refused.
  std::atomic<int> arrancadas{0};
  std::vector<std::thread> hilos;
  for (int i = 0; i < 4; ++i) {
    hilos.emplace_back([&] {
      HttpClient c(port_);
      const auto r = c.Send("POST", "/club/generar_cuotas?nombre_base=DEMO",
                            {{"Authorization", BasicAuth(kSupervisor, "Supervisor.2024")}}, ok);
      if (r.status == 200) ++arrancadas;
    });
  }
  for (auto& h : hilos) h.join();
  WaitDetached();
  EXPECT_GE(arrancadas, 1);
  EXPECT_EQ(Count("select count(*) from OVGateDB_Tarea2Plano"), arrancadas.load());
  EXPECT_EQ(Count("select count(*) from CuotaSocio where periodo = '2024' and cuota = 1 and "
                  "cod_client = 'S00004'"),
            1);

  // A running task that cannot be counted refuses the start.
  Db()->EjecutarSQL("alter table OVGateDB_Tarea2Plano rename column estado to estado_viejo");
  const auto r = Generar(ok);
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Count("select count(*) from OVGateDB_Tarea2Plano"), arrancadas.load());
}

TEST_P(ClubCuotasTest, AFeeIdThatCannotBeDrawnEndsTheRunInErrorWithNothingKept) {
  // Without that procedure row no fee id can be drawn. The run then fails and keeps no fee.
  Db()->EjecutarSQL(
      "delete from ov_procedures where name like '%GetIncrementalValue_Serializable'");
  const auto r =
      Generar(R"({"periodo":"2024","mes_inicial":1,"mes_final":2,"tipo_vencimiento":2,"dia":1})");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(UltimaTarea()["resultado"], "Error");
  EXPECT_EQ(
      Count("select count(*) from CuotaSocio where periodo = '2024' and cod_client like 'S%'"), 0);
}

// ---- members' data, masters, roles

TEST_P(ClubTest, StatusPeriodsAndFeeTypesOfAMember) {
  // Posts or puts a status period of type 2 for S00001 with the given dates.
  const auto tramo = [&](const char* method, const std::string& desde, const std::string& hasta) {
    return Send(method, "/club/cliente_tramo",
                R"({"codigo_cliente":"S00001","id_tipo_tramo":2,"fecha_desde":")" + desde +
                    R"(","fecha_hasta":")" + hasta + R"("})");
  };
  // The earliest date shown fails the date check on either field, and that check runs before the
  // order check that the third call hits.
  EXPECT_EQ(Error(tramo("POST", "01/02/1900", "01/03/1900")), "Fecha desde Inválida");
  EXPECT_EQ(Error(tramo("POST", "02/02/1900", "01/02/1900")), "Fecha hasta Inválida");
  EXPECT_EQ(Error(tramo("POST", "02/03/2024", "01/03/2024")),
            "Fecha hasta Inválida. No puede ser menor a fecha desde");
  // A period that starts and ends on the same day is accepted.
  ASSERT_EQ(tramo("POST", "02/03/2024", "02/03/2024").status, 200u);
  // A member can hold each period type once, whatever the dates. Changing the dates goes through
  // PUT.
  EXPECT_EQ(Error(tramo("POST", "02/03/2024", "05/03/2024")), "Tipo tramo ya existe en cliente");
  ASSERT_EQ(tramo("PUT", "02/03/2024", "09/03/2024").status, 200u);
  const Json lista = Body(Get("/club/cliente_tramo?codigo_cliente=S00001"));
  ASSERT_EQ(lista.size(), 1u);
  // Dates are read back as day/month/year followed by the time.
  EXPECT_EQ(lista[0]["fecha_hasta"], "09/03/2024 00:00:00");
  EXPECT_EQ(Error(Send("POST", "/club/cliente_tramo",
                       R"({"codigo_cliente":"S00005","id_tipo_tramo":2})")),
            "Código de cliente S00005 no existe o está inhabilitado");
  // Deleting an unknown type is refused, and deleting the real one succeeds.
  EXPECT_EQ(Error(Send("DELETE", "/club/cliente_tramo/S00001/99")), "Tipo tramo Inválido");
  ASSERT_EQ(Send("DELETE", "/club/cliente_tramo/S00001/2").status, 200u);

  const auto concepto =
      Post("/club/cliente_concepto", R"({"codigo_cliente":"S00002","id_tipo_cuota":2})");
  ASSERT_EQ(concepto.status, 200u) << concepto.body;
  EXPECT_EQ(
      Error(Post("/club/cliente_concepto", R"({"codigo_cliente":"S00002","id_tipo_cuota":2})")),
      "Código tipo cuota ya existe en cliente");
  EXPECT_EQ(
      Error(Post("/club/cliente_concepto", R"({"codigo_cliente":"S00002","id_tipo_cuota":9})")),
      "Código tipo cuota inválido");
  ASSERT_EQ(Send("DELETE", "/club/cliente_concepto/S00002/2").status, 200u);
  // After the added concept is removed, the member keeps its one original concept.
  EXPECT_EQ(Body(Get("/club/cliente_concepto?codigo_cliente=S00002")).size(), 1u);

  // Removing a year's fees keeps the paid ones.
  ASSERT_EQ(Send("DELETE", "/club/cliente_periodo/S00001/2023").status, 200u);
  // S00001 had one paid fee among its 2023 fees, and only that one remains.
  EXPECT_EQ(Count("select count(*) from CuotaSocio where cod_client = 'S00001'"), 1);
}

TEST_P(ClubTest, AdditionalDataStoresAbsentDatesAsNullAndReplacesTemplateValues) {
  // fecha_ingreso is given as day/month/year and stored as yyyymmdd. No leaving date is given.
  const std::string body =
      R"({"codigo_cliente":"S00003","fecha_ingreso":"10/12/2024","acta":"A-9",
          "id_profesion":2,"plantilla":[{"cod_plantilla":"DEP","detalle":[
            {"titulo":"Disciplina","valor":"Fútbol","n_renglon":1},
            {"titulo":"Categoría","valor":"","n_renglon":2}]}]})";
  // Posting twice keeps one additional-data row and one template-data row for the member, so the
  // second post replaces rather than adds.
  ASSERT_EQ(Post("/club/cliente_adicional", body).status, 200u);
  ASSERT_EQ(Post("/club/cliente_adicional", body).status, 200u);
  EXPECT_EQ(Count("select count(*) from ClientesAD where Codigo = 'S00003'"), 1);
  EXPECT_EQ(Count("select count(*) from ClientesAD where Codigo = 'S00003' and FechaBaja is null "
                  "and FechaIngreso = '20241210'"),
            1);
  EXPECT_EQ(Count("select count(*) from ClubClientes_datos where cod_client = 'S00003'"), 1);
  // acta is 21 characters here, one over the limit of 20.
  const auto largo = Post("/club/cliente_adicional",
                          R"({"codigo_cliente":"S00003","acta":"123456789012345678901"})");
  EXPECT_EQ(Error(largo), "Field: acta - Tag: max - Value: 20");
  // Template values keep a template from being deleted.
  EXPECT_EQ(Error(Send("DELETE", "/club/plantilla/DEP")),
            "No se puede eliminar DEP. Existen clientes con datos");
}

TEST_P(ClubTest, MastersGetNewIdsAndRefuseDeletesInUse) {
  // Six concurrent posts with id 0. Starting from three professions, they must end with ids 1 to 9
  // and no duplicates, so ids are drawn without collisions.
  std::vector<std::thread> hilos;
  for (int i = 0; i < 6; ++i) {
    hilos.emplace_back([&, i] {
      HttpClient c(port_);
      c.Send("POST", "/club/profesion?nombre_base=DEMO",
             {{"Authorization", BasicAuth(kSupervisor, "Supervisor.2024")}},
             R"({"id":0,"descripcion":"Oficio )" + std::to_string(i) + R"("})");
    });
  }
  for (auto& h : hilos) h.join();
  EXPECT_EQ(Count("select count(*) from MProfesion"), 9);
  EXPECT_EQ(Count("select count(distinct IdProfesion) from MProfesion"), 9);
  EXPECT_EQ(Count("select max(IdProfesion) from MProfesion"), 9);

  const struct {
    const char* path;
    const char* error;
  } rehusados[] = {
      {"/club/profesion/3", "No se puede eliminar Profesion. Existen clientes con datos"},
      {"/club/tipo_cuota/1", "No se puede eliminar Tipo Cuota 1. Existen Cuotas Generadas"},
  };
  // Masters referenced by member data or generated fees refuse deletion.
  for (const auto& c : rehusados) EXPECT_EQ(Error(Send("DELETE", c.path)), c.error) << c.path;
  // The period is inserted by a lowercase type name, and type 1 then counts as in use.
  Db()->EjecutarSQL(
      "insert into ClubClienteTramos (cod_client, tipo_tramo) values ('S00001', 'licencia')");
  EXPECT_EQ(Error(Send("DELETE", "/club/tipo_tramo/1")),
            "No se puede eliminar Tipo Tramo. Existen clientes con datos");
  // A non-numeric id is read as 0 and deletes nothing.
  EXPECT_EQ(Send("DELETE", "/club/tipo_tramo/abc").status, 200u);  // id 0: nothing to delete

  // importe is required, while a negative amount is accepted and gets the next id, 4.
  EXPECT_EQ(Error(Post("/club/tipo_cuota", R"({"descripcion":"Sin importe"})")),
            "Field: importe - Tag: required - Value:");
  ASSERT_EQ(Post("/club/tipo_cuota", R"({"descripcion":"Gimnasio","importe":-5})").status, 200u);
  EXPECT_EQ(Count("select max(IdTipoCuota) from MTipoCuota"), 4);
  // An afecta_antiguedad value outside S/N is still accepted.
  ASSERT_EQ(Post("/club/tipo_tramo", R"({"tipo_tramo":"Baja","afecta_antiguedad":"x",)"
                                     R"("afecta_genera_cuota":"S"})")
                .status,
            200u);
  EXPECT_EQ(Count("select count(*) from ClubTipoTramo"), 3);
}

TEST_P(ClubTest, RolesMoveUsersAndCollectorsAreChecked) {
  // A new role takes id 3 and moves VENDEDOR into it, leaving the user in exactly one role.
  const auto r = Post("/club/rol", R"({"descripcion":"Caja","acceso_total":"s","menu":"{}",
                                       "usuarios":[{"codigo_usuario":"VENDEDOR"}]})");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Count("select count(*) from ClubRolesUsuario where Usuario = 'VENDEDOR'"), 1);
  EXPECT_EQ(Count("select IdRol from ClubRolesUsuario where Usuario = 'VENDEDOR'"), 3);
  // A lowercase "s" for acceso_total is stored as 0, not as full access.
  EXPECT_EQ(Count("select AccesoTotal from ClubRoles where IdRol = 3"), 0);
  // Deleting a role also deletes its user links.
  ASSERT_EQ(Send("DELETE", "/club/rol/3").status, 200u);
  EXPECT_EQ(Count("select count(*) from ClubRolesUsuario where IdRol = 3"), 0);

  // Reposting a template replaces its detail lines. The single remaining line is numbered 1 with
  // width 0 and editable S, which concatenate to "z10S".
  ASSERT_EQ(Post("/club/plantilla", R"({"cod_plantilla":"X","desc_plantilla":"X","detalle":[
              {"titulo":"a"},{"titulo":"b"},{"titulo":"c"}]})")
                .status,
            200u);
  ASSERT_EQ(Post("/club/plantilla", R"({"cod_plantilla":"X","desc_plantilla":"X","detalle":[
              {"titulo":"z"}]})")
                .status,
            200u);
  EXPECT_EQ(Db()->GetDescripcion("select concat(titulo, n_renglon, ancho, editable) from "
                                 "ClubPlantilla_det where cod_plantilla = 'X'",
                                 ""),
            "z10S");
  // Deleting a template that does not exist still succeeds.
  ASSERT_EQ(Send("DELETE", "/club/plantilla/NOEXISTE").status, 200u);

  // The shared body ends after "talonario": so each call appends the number and any extra keys.
  const std::string cobrador =
      R"({"usuario":"SUPERVISOR","cod_vendedor":"V1","clientes":"S","consulta":"T","cobro":"S",)"
      R"("recibo_cta":"N","cuenta_fondo":4,"talonario":)";
  // The appended body repeats the consulta key, and the error shows that its later value X is the
  // one validated.
  EXPECT_EQ(Error(Post("/club/cobrador", cobrador + "1, \"consulta\": \"X\"}")),
            "Field: consulta - Tag: oneof - Value: T P N");
  // A talonario whose number can be edited cannot be given to a collector.
  Db()->EjecutarSQL("update gva43 set edita_nro = 1 where talonario = 1");
  EXPECT_EQ(Error(Post("/club/cobrador", cobrador + "1}")), "Talonario Inválido");
  // The user is checked after the talonario, so talonario 2 is used here.
  EXPECT_EQ(Error(Post("/club/cobrador", cobrador + "2, \"usuario\": \"NADIE\"}")),
            "Usuario inválido");
  ASSERT_EQ(Post("/club/cobrador", cobrador + "2}").status, 200u);
  // The saved collector is read back by user, with its talonario.
  EXPECT_EQ(Body(Get("/club/cobrador/SUPERVISOR"))["talonario"], 2);
}

// Both fixtures run once per driver, with test names suffixed by the driver.
INSTANTIATE_TEST_SUITE_P(Drivers, ClubTest, test::BothDrivers(), test::DriverParamName);
INSTANTIATE_TEST_SUITE_P(Drivers, ClubCuotasTest, test::BothDrivers(), test::DriverParamName);

}  // namespace
}  // namespace ov::rest
