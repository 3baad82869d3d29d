// The sign-in, dictionary, client and sales query routes and the client writer, over HTTP on the
// demo store with the ERP web API stand-in.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "helper/encoding.h"
#include "service/config/config.h"
#include "service/rest/rest_base.h"
#include "service/rest/rest_engine.h"
#include "tests/rest/documents/documentos_demo.h"
#include "tests/rest/http_client.h"
#include "tests/rest/route_test_util.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer.h"
#include "tests/support/standin.h"

namespace ov::rest {
namespace {

using Json = nlohmann::json;
using test::HttpClient;

// Authorization header values built by test::BasicAuth. The supervisor's is the default for Get
// and Post. kMalaClave pairs the supervisor's user name with a wrong password, so every route must
// refuse it with kLoginIncorrecto.
const std::string kAuthSupervisor = test::BasicAuth("SUPERVISOR", "Supervisor.2024");
const std::string kAuthVendedor = test::BasicAuth("VENDEDOR", "Vendedor.2024");
const std::string kMalaClave = test::BasicAuth("SUPERVISOR", "otra");

using test::Vacio;

// Fixture for the query tests. SetUp prepares the demo store, the dictionary and the web API
// process, but starts no engine. Each test edits cfg_ or the tables first and then calls Start,
// because Start hands cfg_ to the service. A test may call Start more than once; each call
// replaces engine_.
class ConsultasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The API process is given the dictionary file inside the demo folder. If it is not running,
    // OV_PEER_UNAVAILABLE is reached before any configuration is filled in.
    api_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), {}});
    if (!api_->running()) OV_PEER_UNAVAILABLE("erp_api");
    // The SQL settings point the service at the demo server. UrlSrvDelta points it at the API
    // process's base URL.
    cfg_.sqlserver.ServerName = db_.ServerName();
    cfg_.sqlserver.ServerPort = 1433;
    cfg_.sqlserver.UserName = "sa";
    cfg_.sqlserver.Password = "Clave-De-La-Base";
    cfg_.Tango.DiccionarioTango = test::kDictionary;
    cfg_.Tango.UrlSrvDelta = api_->base_url();
    // conn_ opens the demo company's database and dic_ opens the dictionary named by
    // test::kDictionary. Both stay open for the whole test, so rows can be changed before and
    // after Start.
    conn_ = db_.Open();
    dic_ = db_.Open(test::kDictionary);
    // A second enabled company the supervisor may enter.
    dic_->EjecutarSQL(
        "insert into Empresa (IdEmpresa, NombreEmpresa, NombreBD, Habilita) "
        "values (3, 'Empresa Anexa S.R.L.', 'ANEXA', 'S')");
    // User 1 gets permission on companies 2 and 3. The company listing test expects ANEXA and DEMO
    // from these rows.
    dic_->EjecutarSQL("insert into Permiso (IDUsuario, IDEmpresa) values (1, 2), (1, 3)");
  }
  // The global config is set and the settings are applied before the engine is built, in that
  // order. Listening on port 0 lets the system choose a free port. The dereference assumes Listen
  // succeeded.
  void Start(EngineOptions options = {}) {
    service::SetConfig(cfg_);
    ApplySettings(cfg_);
    engine_ = NewServiceEngine(cfg_, db_.folder().string(), options);
    port_ = *engine_->Listen("127.0.0.1:0");
  }
  // Each request opens its own HttpClient on port_ and sends only the Authorization header.
  test::HttpReply Get(const std::string& target, const std::string& auth = kAuthSupervisor) {
    HttpClient c(port_);
    return c.Get(target, {{"Authorization", auth}});
  }
  // Sends the JSON body as text, with the content type the routes expect for a write.
  test::HttpReply Post(const std::string& target, const Json& body,
                       const std::string& auth = kAuthSupervisor) {
    HttpClient c(port_);
    return c.Send("POST", target, {{"Authorization", auth}, {"Content-Type", "application/json"}},
                  body.dump());
  }
  // Parsing with exceptions turned off means a body that is not JSON yields a discarded value
  // instead of throwing. Error falls back to the raw body, so a failed comparison prints the whole
  // reply.
  static Json Body(const test::HttpReply& r) { return Json::parse(r.body, nullptr, false); }
  static std::string Error(const test::HttpReply& r) {
    const Json j = Body(r);
    return j.is_object() && j.contains("error") ? j["error"].get<std::string>() : r.body;
  }
  // The values of one key of a list reply, in order.
  static std::vector<std::string> Columna(const test::HttpReply& r, const std::string& key) {
    // A reply that is not an array gives an empty vector. An error reply therefore equals an
    // expected empty list. Non-string values are dumped as JSON text, so a number 2 becomes "2".
    std::vector<std::string> out;
    const Json j = Body(r);
    if (!j.is_array()) return out;
    for (const auto& row : j) {
      out.push_back(row[key].is_string() ? row[key].get<std::string>() : row[key].dump());
    }
    return out;
  }
  // Runs on the demo company connection, not on the dictionary.
  void Sql(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    conn_->EjecutarSQL(sql, args);
  }

  // Members are destroyed in reverse order. engine_ goes first and db_ last, so the engine and
  // connections are released while the demo store still exists.
  test::DemoDb db_;
  std::unique_ptr<helper::ConnSQL> conn_, dic_;
  std::unique_ptr<test::StandIn> api_;
  service::Config cfg_;
  std::unique_ptr<Engine> engine_;
  // Stays 0 until Start has listened.
  int port_ = 0;
};

// ---- login check

TEST_F(ConsultasTest, WrongPasswordIsRefusedOnEveryQueryRoute) {
  // Each route gets nombre_base=DEMO and the wrong password, so the refusal can only come from the
  // sign-in check: 400 with kLoginIncorrecto.
  Start();
  const char* rutas[] = {
      "/empresas", "/usuarios", "/login_tango", "/perfiles", "/login", "/clientes", "/cliente",
      "/consulta_comprobantes", "/consulta_comprobantes_sin_cae", "/grabar_pdf_comprobante",
      "/pdf_email", "/pdf_comprobante", "/typ_comprobante", "/remitos_pendientes",
      "/detalle_remito_pendiente", "/pedidos_pendientes", "/detalle_pedido_pendiente",
      "/pedidos_pendientes_remitir", "/detalle_pedido_pendiente_remitir",
      "/cotizaciones_pendientes", "/detalle_cotizacion_pendiente",
      // The sales reads.
      "/talonario/1", "/talonarios", "/cuotas_condicion_venta", "/interes_por_mora",
      "/tipo_comprobante", "/sucursales", "/categoria_iva", "/provincias", "/alicuotas", "/zonas",
      "/transportes", "/condiciones_venta", "/listas_precio", "/vendedores", "/cuentas_fondo",
      "/modelo_asiento", "/perfiles_venta", "/perfil_venta", "/perfiles_cobranza",
      "/perfil_cobranza", "/bancos", "/maestro_clientes", "/cuenta_corriente",
      "/cuenta_corriente/000001", "/comprobante"};
  for (const char* ruta : rutas) {
    const auto r = Get(std::string(ruta) + "?nombre_base=DEMO", kMalaClave);
    EXPECT_EQ(r.status, 400u) << ruta;
    EXPECT_EQ(Error(r), kLoginIncorrecto) << ruta;
  }
  // The same user with the right password, and no base, gets the success message. This shows the
  // refusals above came from the password alone.
  EXPECT_EQ(Body(Get("/login_tango")), Json::parse(R"({"mensaje":"Login Correcto."})"));
}

// The service's resident size in MiB, and whether it means anything in this build: the
// sanitizers' allocators keep freed memory on purpose.
double ResidenteMiB() {
  // Reads VmRSS, which Linux reports in kB after the prefix. strtod skips the spaces, and dividing
  // by 1024 gives MiB, so "VmRSS:   204800 kB" gives 200. Without the file or the line it returns
  // 0, so both readings are 0 and the growth is 0.
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line)) {
    // rfind at position 0 is a starts-with test.
    if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
  }
  return 0;
}
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The sanitizers' allocators keep freed memory, so the growth check is skipped in those builds.
constexpr bool kResidenteSignificativo = false;
#else
constexpr bool kResidenteSignificativo = true;
#endif

// A busy client's account is a reply of megabytes: read again and again, the service holds its
// memory only while it writes each one and gives it back afterwards.
TEST_F(ConsultasTest, ABusyAccountReadManyTimesGivesItsMemoryBack) {
  // 6000 open invoices for client 000001. Ids from 700000 and numbers from Z1000000 keep them
  // apart from the demo's own rows.
  constexpr int kFilas = 6000;
  // One transaction, so all 6000 inserts commit together.
  ASSERT_TRUE(conn_->BeginTrans());
  for (int i = 0; i < kFilas; ++i) {
    Sql("insert into gva12 (id_gva12, t_comp, n_comp, cod_client, estado, fecha_emis, importe) "
        "values (?, 'FAC', ?, '000001', 'PEN', '20240315 00:00:00', 1210.5)",
        {helper::Value(std::int64_t{700000} + i),
         helper::Value("Z" + std::to_string(1000000 + i))});
  }
  // Each new invoice gets one due-date row copied from it. The id >= 700000 filter selects only
  // the invoices added above.
  Sql("insert into gva46 (id_gva46, t_comp, n_comp, estado_vto, fecha_vto, importe_vt) "
      "select id_gva12, t_comp, n_comp, 'PEN', '20240415 00:00:00', importe from gva12 "
      "where id_gva12 >= 700000");
  ASSERT_TRUE(conn_->Commit().ok());
  // Few workers: each keeps its own store connection's page cache, which is not the replies'.
  Start(EngineOptions{.workers = 4});
  const auto leer = [&] {
    const auto r = Get("/cuenta_corriente/000001?nombre_base=DEMO");
    EXPECT_EQ(r.status, 200u) << r.body.substr(0, 300);
    return r.body.size();
  };
  // The first read happens before the baseline, so memory taken once on first use is not counted
  // as growth.
  const std::size_t tam = leer();
  // 1u << 20 is 1048576 bytes, so each reply must be over 1 MiB.
  ASSERT_GT(tam, 1u << 20);
  const double antes = ResidenteMiB();
  // Under a sanitizer only the path is walked: its allocator keeps what is freed anyway.
  for (int i = 0; i < (kResidenteSignificativo ? 40 : 3); ++i) leer();
  const double despues = ResidenteMiB();
  // The size and growth go into the test report as properties, whatever the build.
  RecordProperty("reply_bytes", std::to_string(tam));
  RecordProperty("rss_growth_mib", std::to_string(despues - antes));
  if (kResidenteSignificativo) {
    EXPECT_LT(despues - antes, 100.0) << antes << " -> " << despues;
  }
}

// ---- dictionary

TEST_F(ConsultasTest, CompaniesFollowPermissionsEnabledFlagAndBases) {
  // The dictionary spells the user differently from the signed-in name.
  dic_->EjecutarSQL("update Usuario set NombreUsuario = 'Supervisor' where IDUsuario = 1");
  // bases is the configured RestServer.Bases and esperadas the nombre_base values expected from
  // /empresas. An empty list gives both permitted, enabled companies. VIEJA matches none of them.
  // DEM is not a full base name, so it matches nothing and the reply is the empty error.
  struct Caso {
    std::vector<std::string> bases;
    std::vector<std::string> esperadas;
  } casos[] = {
      {{}, {"ANEXA", "DEMO"}},
      {{"DEMO", "VIEJA"}, {"DEMO"}},
      {{"ANEXA", "DEMO"}, {"ANEXA", "DEMO"}},
      {{"DEM"}, {}},
  };
  for (const auto& c : casos) {
    // Bases is read from cfg_ at Start, so each case restarts the engine.
    cfg_.RestServer.Bases = c.bases;
    Start();
    // With one company per page, Total-Pages equals the number of companies listed.
    const auto r = Get("/empresas?per_page=1");
    EXPECT_EQ(Columna(r, "nombre_base"), c.esperadas);
    if (c.esperadas.empty()) {
      EXPECT_EQ(Error(r), Vacio("/empresas"));
    }
    if (!c.esperadas.empty()) {
      EXPECT_EQ(r.Header("Total-Pages"), std::to_string(c.esperadas.size()));
    }
  }
}

// q=or matches both users. Carlos appears in neither code, so the single match on VENDEDOR comes
// from another column.
TEST_F(ConsultasTest, UsersListFiltersOnCodeOrNameAndOnlyHeadersPage) {
  Start();
  EXPECT_EQ(Columna(Get("/usuarios?q=or"), "codigo_usuario"),
            (std::vector<std::string>{"SUPERVISOR", "VENDEDOR"}));
  EXPECT_EQ(Columna(Get("/usuarios?q=Carlos"), "codigo_usuario"),
            std::vector<std::string>{"VENDEDOR"});
  // With per_page=0 the body still holds both users, while the headers report pages of one. On
  // this route paging shows only in the headers.
  const auto r = Get("/usuarios?per_page=0");
  EXPECT_EQ(Columna(r, "codigo_usuario").size(), 2u);
  EXPECT_EQ(r.Header("Per-Page"), "1");
  EXPECT_EQ(r.Header("Total-Pages"), "2");
}

// ---- sign-in reply

TEST_F(ConsultasTest, LoginReplyKeysFollowTheProfile) {
  // Profile 2 gets empty talonario and carrier lists before Start. The seller's reply then omits
  // talonarios but carries transportes as an empty array, so the two keys treat an empty list
  // differently.
  Sql("update OVGateDB_Perfil set talonarios = '', transportes = '' where codigo_perfil = 2");
  Start();
  const Json sup = Body(Get("/login?nombre_base=DEMO"));
  ASSERT_TRUE(sup.is_object()) << sup;
  EXPECT_EQ(sup["codigo_perfil"], 1);
  EXPECT_TRUE(sup["talonarios"].is_array());
  EXPECT_EQ(sup["impresoras_ip"], Json::parse(R"([{"descripcion":"Mostrador","id_impresora_ip":1,
            "ip_dns":"127.0.0.1","puerto":9100},{"descripcion":"Depósito","id_impresora_ip":2,
            "ip_dns":"127.0.0.2","puerto":9100}])"));
  EXPECT_TRUE(sup.contains("usuarios"));
  EXPECT_EQ(sup["cliente_ocacional_defecto"],
            Json::parse(R"({"codigo_provincia":"13","codigo_zona":"01","tipo_documento":96})"));
  EXPECT_EQ(sup["longitud_individuo"], 5);
  EXPECT_EQ(sup["datos_empresa"],
            Json::parse(R"({"calle":"Av. Corrientes","localidad":"Buenos Aires",
            "logo_empresa":"","nombre_comercial":"Demo","nro_domic":"1234"})"));

  // The seller signs in choosing profile 2, the one edited above.
  const Json ven = Body(Get("/login?nombre_base=DEMO&codigo_perfil=2", kAuthVendedor));
  ASSERT_TRUE(ven.is_object()) << ven;
  EXPECT_FALSE(ven.contains("talonarios"));
  EXPECT_FALSE(ven.contains("impresoras_ip"));
  EXPECT_EQ(ven["transportes"], Json::array());
  EXPECT_TRUE(ven["zonas"].is_array());
  EXPECT_FALSE(ven.contains("usuarios"));
  // The favourites array is wrapped in an HttpReply only so Columna can read its codes.
  EXPECT_EQ(Columna(test::HttpReply{200, {}, ven["clientes_favoritos"].dump()}, "codigo_cliente"),
            std::vector<std::string>{"000001"});

  // Changed after Start: the next sign-in already shows usuarios, so the option is read on each
  // request.
  Sql("update OVGateDB_Usuario set opcion_consulta = 'Todos' where usuario = 'VENDEDOR'");
  EXPECT_TRUE(Body(Get("/login?nombre_base=DEMO", kAuthVendedor)).contains("usuarios"));
  // A disabled favourite is left out.
  Sql("update gva14 set fecha_inha = '20200315 00:00:00' where cod_client = '000001'");
  EXPECT_EQ(Body(Get("/login?nombre_base=DEMO", kAuthVendedor))["clientes_favoritos"],
            Json::array());
}

// Profiles 1 and 9 are refused for the seller with "Perfil inválido". With no profile given, the
// seller gets profile 2. /perfiles ignores codigo_perfil=7 and still lists only profile 2.
// Deleting the user's row gives "Usuario sin perfil asignado".
TEST_F(ConsultasTest, ProfileChoice) {
  Start();
  struct Caso {
    std::string auth, query;
    unsigned status;
    std::string error;
  } casos[] = {
      {kAuthVendedor, "&codigo_perfil=1", 400, "Perfil inválido"},
      {kAuthVendedor, "&codigo_perfil=9", 400, "Perfil inválido"},
      {kAuthVendedor, "", 200, ""},
  };
  for (const auto& c : casos) {
    const auto r = Get("/login?nombre_base=DEMO" + c.query, c.auth);
    EXPECT_EQ(r.status, c.status) << c.query;
    if (!c.error.empty()) {
      EXPECT_EQ(Error(r), c.error);
    }
  }
  EXPECT_EQ(Body(Get("/login?nombre_base=DEMO", kAuthVendedor))["codigo_perfil"], 2);
  EXPECT_EQ(
      Columna(Get("/perfiles?nombre_base=DEMO&codigo_perfil=7", kAuthVendedor), "codigo_perfil"),
      std::vector<std::string>{"2"});
  Sql("delete from OVGateDB_Usuario where usuario = 'VENDEDOR'");
  EXPECT_EQ(Error(Get("/login?nombre_base=DEMO", kAuthVendedor)), "Usuario sin perfil asignado");
}

// ---- clients

class ClientesTest : public ConsultasTest {
 protected:
  // Adds clients C00001 to C00060, named Z099 down to Z040 (100 - i). Sorting by name therefore
  // reverses the code order. The 1900 fecha_inha does not keep them out of the listings below.
  void SetUp() override {
    ConsultasTest::SetUp();
    // 60 more clients of seller V1 in zone 01, named in the reverse order of their codes.
    for (int i = 1; i <= 60; ++i) {
      char codigo[16], nombre[16];
      std::snprintf(codigo, sizeof codigo, "C%05d", i);
      std::snprintf(nombre, sizeof nombre, "Z%03d", 100 - i);
      // Ids 10001 to 10060 stay clear of the demo's ids.
      Sql("insert into gva14 (id_gva14, cod_client, razon_soci, cuit, cod_vended, cod_zona, "
          "fecha_inha) values (?, ?, ?, '', 'V1', '01', '19000101 00:00:00')",
          {10000 + i, std::string(codigo), std::string(nombre)});
    }
  }
};

// q=Z0 matches exactly the 60 added names, as Total-Count shows. Page 3 of 20 in code order holds
// matches 41 to 60, C00041 to C00060, and there are 3 pages.
TEST_F(ClientesTest, PagesCountEveryMatchAndFollowTheSort) {
  Start();
  const auto r = Get("/clientes?nombre_base=DEMO&q=Z0&page=3&per_page=20&sort_by=code-asc");
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto codigos = Columna(r, "codigo_cliente");
  ASSERT_EQ(codigos.size(), 20u);
  EXPECT_EQ(codigos.front(), "C00041");
  EXPECT_EQ(codigos.back(), "C00060");
  EXPECT_EQ(r.Header("Total-Count"), "60");
  EXPECT_EQ(r.Header("Total-Pages"), "3");

  // By name ascending, C00060 comes first because its name Z040 is the lowest. By name descending,
  // C00001 (Z099) comes first. ALPHA-ASC gives the same order as alpha-asc, so the sort key
  // ignores case.
  const struct {
    const char* sort;
    const char* primero;
  } orden[] = {{"code-asc", "C00001"},
               {"code-desc", "C00060"},
               {"alpha-asc", "C00060"},
               {"alpha-desc", "C00001"},
               {"ALPHA-ASC", "C00060"}};
  for (const auto& o : orden) {
    EXPECT_EQ(
        Columna(Get(std::string("/clientes?nombre_base=DEMO&q=Z0&per_page=5&sort_by=") + o.sort),
                "codigo_cliente")
            .front(),
        o.primero)
        << o.sort;
  }
  // Page 4 is past the last of 3 and gives 400 with the empty-reply error. Unlike /usuarios,
  // per_page=0 is refused here.
  const auto pasada = Get("/clientes?nombre_base=DEMO&q=Z0&page=4&per_page=20");
  EXPECT_EQ(pasada.status, 400u);
  EXPECT_EQ(Error(pasada), Vacio("/clientes"));
  EXPECT_EQ(Get("/clientes?nombre_base=DEMO&per_page=0").status, 400u);
}

TEST_F(ClientesTest, RestrictionBySellersAndZones) {
  // Each case sets profile 2's seller and zone limits and the seller user's own seller code and
  // all-clients flag. The expected set is read among the three demo clients. Off the profile list,
  // only the user's seller is seen unless clientes_todos is S, and zonas then narrows that to zone
  // 01. On the list, the profile's sellers apply, and the user's own seller outside that list, or
  // an empty list, leaves nothing.
  struct Caso {
    const char* nombre;
    bool cliente_vendedor;
    const char* vendedores;
    const char* zonas;
    const char* vendedor_usuario;
    const char* clientes_todos;
    std::set<std::string> esperados;  // among 000001 (V1, 01), 000002 (2, 02), 000004 (3, 01)
  } casos[] = {
      {"own seller only", false, "", "", "2", "N", {"000002"}},
      {"all sellers", false, "", "", "2", "S", {"000001", "000002", "000004"}},
      {"all within zones", false, "", "01", "2", "S", {"000001", "000004"}},
      {"profile sellers", true, "V1, 2", "", "", "N", {"000001", "000002"}},
      {"own seller outside the list", true, "V1, 2", "", "3", "S", {}},
      {"empty seller list", true, "", "", "", "N", {}},
  };
  // The rows are changed after Start, so the engine must read them on each request.
  Start();
  for (const auto& c : casos) {
    Sql("update OVGateDB_Perfil set cliente_vendedor = ?, vendedores = ?, zonas = ? "
        "where codigo_perfil = 2",
        {c.cliente_vendedor ? 1 : 0, std::string(c.vendedores), std::string(c.zonas)});
    Sql("update OVGateDB_Usuario set codigo_vendedor = ?, clientes_todos = ? "
        "where usuario = 'VENDEDOR'",
        {std::string(c.vendedor_usuario), std::string(c.clientes_todos)});
    std::set<std::string> vistos;
    // Both listings must apply the same restriction.
    for (const char* ruta : {"/clientes", "/maestro_clientes"}) {
      vistos.clear();
      for (const auto& codigo :
           Columna(Get(std::string(ruta) + "?nombre_base=DEMO&q=0000&per_page=100", kAuthVendedor),
                   "codigo_cliente")) {
        vistos.insert(codigo);
      }
      // Only the demo's own three clients of distinct sellers and zones are compared.
      for (auto it = vistos.begin(); it != vistos.end();) {
        const bool propio = *it == "000001" || *it == "000002" || *it == "000004";
        // erase returns the next iterator, which keeps the loop valid while removing.
        it = propio ? std::next(it) : vistos.erase(it);
      }
      EXPECT_EQ(vistos, c.esperados) << c.nombre << " " << ruta;
    }
  }
}

// A key ending in @ filters on that column, and its name's case is ignored. Combined with
// codigo_cliente, both must hold. A key that is not a plain column, or an unknown column, gives
// the empty reply. A leading @ is not a filter, so only the code applies. Plain cuit matches
// client 000001.
TEST_F(ClientesTest, ClientByColumnKeys) {
  Sql("update gva14 set telefono_1 = '261-4440000' where cod_client = '000004'");
  Start();
  const struct {
    std::string query;
    std::string codigo;  // empty: the empty reply
  } casos[] = {
      {"telefono_1@=261-4440000", "000004"},
      {"TELEFONO_1@=261-4440000&codigo_cliente=000004", "000004"},
      {"telefono_1@=261-4440000&codigo_cliente=000001", ""},
      {"x%5D--@=1", ""},
      {"no_es_columna@=1", ""},
      {"@cuit=1&codigo_cliente=000001", "000001"},
      {"cuit=30-71234567-1", "000001"},
  };
  for (const auto& c : casos) {
    const auto r = Get("/cliente?nombre_base=DEMO&" + c.query);
    if (c.codigo.empty()) {
      EXPECT_EQ(Error(r), Vacio("/cliente")) << c.query;
    } else {
      EXPECT_EQ(Body(r)["codigo_cliente"], c.codigo) << c.query << " " << r.body;
    }
  }
  // A disabled client is never found here.
  Sql("update gva14 set fecha_inha = '20200315 00:00:00' where cod_client = '000004'");
  // Once disabled, 000004 is not found even by its code: 400.
  EXPECT_EQ(Get("/cliente?nombre_base=DEMO&codigo_cliente=000004").status, 400u);
}

// ---- documents entered and pending

class DocumentosTest : public ConsultasTest {
 protected:
  // The script's orders are marked as entered by VENDEDOR before the two added ones, so those two
  // stay SUPERVISOR's. The script's order lines end with nothing to invoice and 2 to deliver. The
  // delivery note line keeps 3 pending.
  void SetUp() override {
    ConsultasTest::SetUp();
    test_util::EjecutarGuion(*conn_, test_util::kCotizaPedidoRemito);
    Sql("update gva21 set usuario_ingreso = 'VENDEDOR'");
    Sql("update sta20 set cant_pend = 3 where ncomp_in_s = '00000900'");
    Sql("update gva03 set cant_a_fac = 0, cant_pen_f = 0, cant_a_des = 2, cant_pen_d = 2");
    // A second order of talonario 2 by SUPERVISOR, still to invoice, and one in state 1.
    Sql("insert into gva21 (talon_ped, nro_pedido, talonario, cod_client, cod_sucurs, cod_transp,"
        " cod_vended, cond_vta, n_lista, total_pedi, fecha_pedi, estado, usuario_ingreso) values "
        "(2, 'X0000200000001', 1, '000001', '01', '01', 'V1', 1, 1, 30, '20240515 00:00:00', 2, "
        "'SUPERVISOR'), (2, 'X0000200000002', 1, '000001', '01', '01', 'V1', 1, 1, 30, "
        "'20240515 00:00:00', 1, 'SUPERVISOR')");
    // The first added order has 10 to invoice and none to deliver. The second, in state 1, has 10
    // of each.
    Sql("insert into gva03 (talon_ped, nro_pedido, n_renglon, cod_articu, cant_pedid, "
        "cant_a_fac, cant_pen_f, cant_a_des, cant_pen_d, precio) values "
        "(2, 'X0000200000001', 1, 'A002', 10, 10, 10, 0, 0, 3), "
        "(2, 'X0000200000002', 1, 'A002', 10, 10, 10, 10, 10, 3)");
    // Profile 2 may use talonarios 2 and 6. Profile 1 may also use 1, 5 and 7.
    Sql("update OVGateDB_Perfil set talonarios = '2, 6' where codigo_perfil = 2");
    Sql("update OVGateDB_Perfil set talonarios = '1, 2, 5, 6, 7' where codigo_perfil = 1");
  }
};

// Each case gives a route, a user and the document numbers expected. Only the state-2 order with
// quantity to invoice is pending invoice, not the state-1 one. The script's order, with only
// deliveries left, appears among orders to deliver. An empty client code finds nothing. Only the
// supervisor's profile holds the delivery note's talonario 7.
TEST_F(DocumentosTest, PendingListsAndDetailsStayWithinTheProfile) {
  Start();
  const struct {
    std::string ruta;
    std::string auth;
    std::vector<std::string> numeros;
  } casos[] = {
      {"/pedidos_pendientes?codigo_cliente=000001", kAuthSupervisor, {"X0000200000001"}},
      {"/pedidos_pendientes_remitir?codigo_cliente=000001", kAuthSupervisor, {"X0000100000001"}},
      {"/pedidos_pendientes_remitir?codigo_cliente=000002", kAuthSupervisor, {}},
      {"/pedidos_pendientes?codigo_cliente=", kAuthSupervisor, {}},
      // Profile 2 lists talonarios 2 and 6 but not 7 (the delivery note's).
      {"/remitos_pendientes?codigo_cliente=000001", kAuthSupervisor, {"R0000700000001"}},
      {"/remitos_pendientes?codigo_cliente=000001", kAuthVendedor, {}},
      {"/detalle_pedido_pendiente?numero_lista=1&talonario=2&numero_comprobante=X0000200000001",
       kAuthVendedor,
       {"X0000200000001"}},
      {"/detalle_remito_pendiente?numero_lista=1&talonario=7&numero_comprobante=R0000700000001",
       kAuthVendedor,
       {}},
  };
  for (const auto& c : casos) {
    const auto r = Get(c.ruta + "&nombre_base=DEMO", c.auth);
    // Detail replies name the document in numero_pedido; lists use numero_comprobante.
    const bool detalle = c.ruta.rfind("/detalle", 0) == 0;
    EXPECT_EQ(Columna(r, detalle ? "numero_pedido" : "numero_comprobante"), c.numeros)
        << c.ruta << " " << r.body;
  }
}

// Giving A002 profile C refuses the order detail with 400, while the delivery note detail still
// lists its line.
TEST_F(DocumentosTest, DetailPricesAndArticleProfiles) {
  Sql("update sta11 set perfil = 'C' where cod_articu = 'A002'");
  Start();
  // An article of profile C appears in delivery notes only.
  EXPECT_EQ(Get("/detalle_pedido_pendiente?nombre_base=DEMO&numero_lista=1&talonario=2&"
                "numero_comprobante=X0000200000001")
                .status,
            400u);
  const Json remito =
      Body(Get("/detalle_remito_pendiente?nombre_base=DEMO&numero_lista=9&"
               "talonario=7&numero_comprobante=R0000700000001"));
  ASSERT_TRUE(remito.is_array()) << remito;
  ASSERT_EQ(remito.size(), 1u);
  // 3 is the pending quantity set in DocumentosTest::SetUp.
  EXPECT_EQ(remito[0]["cantidad_pendiente"], 3);
  // List 9 does not exist: the line is listed without a price, and the mark stays inside.
  EXPECT_TRUE(remito[0]["precio"].is_null()) << remito;
  // The no-price mark is not sent in the reply.
  EXPECT_FALSE(remito[0].contains("sin_precio"));
  const Json con_precio =
      Body(Get("/detalle_remito_pendiente?nombre_base=DEMO&numero_lista=1&"
               "talonario=7&numero_comprobante=R0000700000001"));
  ASSERT_EQ(con_precio.size(), 1u) << con_precio;
  EXPECT_TRUE(con_precio[0]["precio"].is_number()) << con_precio;
}

TEST_F(DocumentosTest, VoucherQueryAccessRule) {
  Sql("update OVGateDB_Perfil set consulta_comprobante = 1 where codigo_perfil = 2");
  Start();
  const std::string base =
      "/consulta_comprobantes?nombre_base=DEMO&tipo_comprobante=PED&fecha_desde=01/01/2024&"
      "fecha_hasta=31/12/2024";
  const struct {
    std::string nombre, auth, extra, perfil_consulta, opcion;
    std::vector<std::string> numeros;  // empty: refused or nothing
  } casos[] = {
      {"own documents by default", kAuthVendedor, "", "1", "", {"X0000100000001"}},
      {"another user's refused", kAuthVendedor, "&usuario_ingreso=supervisor", "1", "", {}},
      {"another user's with Todos",
       kAuthVendedor,
       "&usuario_ingreso=supervisor",
       "1",
       "Todos",
       {"X0000200000001", "X0000200000002"}},
      {"profile without the right", kAuthVendedor, "", "0", "Todos", {}},
      {"supervisor sees everyone's",
       kAuthSupervisor,
       "",
       "0",
       "",
       {"X0000200000001", "X0000200000002", "X0000100000001"}},
      {"no end date finds nothing", kAuthSupervisor, "&fecha_hasta=", "1", "", {}},
  };
  for (const auto& c : casos) {
    Sql("update OVGateDB_Perfil set consulta_comprobante = ?, talonarios = '2, 6'",
        {std::stoi(c.perfil_consulta)});
    Sql("update OVGateDB_Usuario set opcion_consulta = ?", {c.opcion});
    std::string ruta = base + c.extra;
    // For the blank end date the base's own fecha_hasta is cut off first, so the request carries
    // only the empty one.
    if (c.extra == "&fecha_hasta=") ruta = base.substr(0, base.find("&fecha_hasta")) + c.extra;
    const auto r = Get(ruta, c.auth);
    EXPECT_EQ(Columna(r, "numero_comprobante"), c.numeros) << c.nombre << " " << r.body;
    // A refused or empty query must give the empty-reply error, not another error.
    if (c.numeros.empty()) {
      EXPECT_EQ(Error(r), Vacio("/consulta_comprobantes")) << c.nombre;
    }
  }
}

// ---- sales reads

TEST_F(ConsultasTest, SalesReferenceReads) {
  // Talonario 3 expires in 2020 and is refused below. Talonario 2 has the 1900 date and is still
  // served. Rate 90 is added without a type.
  Sql("update gva43 set fecha_vto = '20200101 00:00:00' where talonario = 3");
  Sql("update gva43 set fecha_vto = '19000101 00:00:00' where talonario = 2");
  Sql("insert into gva41 (cod_alicuo, descripcio, porcentaje) values (90, 'Sin clase', 0)");
  Start();
  const Json alicuotas = Body(Get("/alicuotas?nombre_base=DEMO"));
  std::map<int, Json> tipo;
  // std::map's operator[] inserts null for a code missing from the reply, so each string check
  // below fails on a missing code.
  for (const auto& a : alicuotas) tipo[a["codigo_alicuota"].get<int>()] = a["tipo"];
  EXPECT_EQ(tipo[1], "Tasas de IVA para artículos");
  EXPECT_EQ(tipo[11], "Percepciones de IVA");
  EXPECT_EQ(tipo[21], "Tasas de impuestos internos");
  EXPECT_EQ(tipo[40], "Impuestos internos por importe fijo");
  EXPECT_EQ(tipo[82], "Impuestos internos por importe fijo");
  EXPECT_EQ(tipo[45], "Percepciones de impuestos internos");
  EXPECT_EQ(tipo[55], "Percepciones de ingresos brutos");
  EXPECT_EQ(tipo[91], "IVA Liberado");
  // at throws for a missing code, so 81, 83 and 90 must be in the reply, each with a null type.
  EXPECT_TRUE(tipo.at(81).is_null());
  EXPECT_TRUE(tipo.at(83).is_null());
  EXPECT_TRUE(tipo.at(90).is_null());
  EXPECT_FALSE(alicuotas[0].contains("sin_tipo"));

  const auto talonario = Get("/talonario/1?nombre_base=DEMO");
  ASSERT_EQ(talonario.status, 200u) << talonario.body;
  EXPECT_EQ(Body(talonario)["proximo"], "00000001");
  // The reply's Current-Count header is expected to be 8 for talonario 1.
  EXPECT_EQ(talonario.Header("Current-Count"), "8");
  EXPECT_EQ(Get("/talonario/3?nombre_base=DEMO").status, 400u);
  EXPECT_EQ(Get("/talonario/2?nombre_base=DEMO").status, 200u);
  // A proximo that is not a number comes back as "-0000001".
  Sql("update gva43 set proximo = 'no-decodifica' where talonario = 1");
  EXPECT_EQ(Body(Get("/talonario/1?nombre_base=DEMO"))["proximo"], "-0000001");

  // No talonario is electronic without electronic documents. Columna gives an empty vector for an
  // error reply too, so either reply passes.
  EXPECT_EQ(
      Columna(Get("/talonarios?nombre_base=DEMO&electronico=1&doc_electronico=0"), "talonario"),
      std::vector<std::string>{});
  // Every talonario returned with edita_numero=0 must carry 0. An empty reply passes trivially.
  for (const auto& t : Body(Get("/talonarios?nombre_base=DEMO&edita_numero=0"))) {
    EXPECT_EQ(t["edita_numero"], 0);
  }
  // As on /usuarios, per_page=0 is reported as 1 in Per-Page.
  const auto zonas = Get("/zonas?nombre_base=DEMO&per_page=0");
  EXPECT_EQ(zonas.Header("Per-Page"), "1");
  // With no zones left, /zonas answers with the empty-reply error.
  Sql("delete from gva05");
  EXPECT_EQ(Error(Get("/zonas?nombre_base=DEMO")), Vacio("/zonas"));
  EXPECT_EQ(Columna(Get("/vendedores?nombre_base=DEMO&q=a"), "codigo_vendedor"),
            (std::vector<std::string>{"2", "V1"}));
  EXPECT_EQ(Columna(Get("/cuentas_fondo?nombre_base=DEMO&tipo_cuenta=T"), "codigo_cuenta"),
            std::vector<std::string>{"3.0"});
}

// The signed-in user sees only sale profile 1, with its carrier and fund accounts 1.0 and 3.0.
// Profile 2 is still 200, but carries only an empty account list. Collection profile 10 lists
// accounts 1.0 and 4.0.
TEST_F(ConsultasTest, SaleAndCollectionProfiles) {
  Start();
  // The dictionary and the ERP's user columns differ in case from the signed-in name.
  EXPECT_EQ(Columna(Get("/perfiles_venta?nombre_base=DEMO"), "codigo_perfil_venta"),
            std::vector<std::string>{"1"});
  const Json pv = Body(Get("/perfil_venta?nombre_base=DEMO&codigo_perfil_venta=1"));
  EXPECT_EQ(pv["transpor_valor"], "01");
  EXPECT_EQ(Columna(test::HttpReply{200, {}, pv["cuentas_fondo"].dump()}, "codigo_cuenta"),
            (std::vector<std::string>{"1.0", "3.0"}));
  const auto ajeno = Get("/perfil_venta?nombre_base=DEMO&codigo_perfil_venta=2");
  EXPECT_EQ(ajeno.status, 200u);
  EXPECT_EQ(Body(ajeno), Json::parse(R"({"cuentas_fondo":[]})"));
  const Json pc = Body(Get("/perfil_cobranza?nombre_base=DEMO&codigo_perfil_cobranza=10"));
  EXPECT_EQ(Columna(test::HttpReply{200, {}, pc["cuentas_fondo"].dump()}, "codigo_cuenta"),
            (std::vector<std::string>{"1.0", "4.0"}));
}

// Unlike the paged lists, per_page=0 stays "0" in Per-Page, Total-Pages is absent and Total-Count
// is the array length. The instalment dates end in a -03:00 offset.
TEST_F(ConsultasTest, InstalmentsKeepTheirOwnReplyForm) {
  Start();
  const auto r =
      Get("/cuotas_condicion_venta?nombre_base=DEMO&codigo_condicion=2&total=100&"
          "fecha=10/05/2024&per_page=0");
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.Header("Per-Page"), "0");
  EXPECT_FALSE(r.Has("Total-Pages"));
  const Json j = Body(r);
  ASSERT_TRUE(j.is_array() && !j.empty()) << r.body;
  EXPECT_EQ(r.Header("Total-Count"), std::to_string(j.size()));
  const std::string fecha = j[0]["Fecha"];
  EXPECT_EQ(fecha.substr(fecha.size() - 6), "-03:00") << fecha;
}

TEST_F(DocumentosTest, VoucherNeedsItsTalonarioInTheProfile) {
  // Invoice B on talonario 2, which is in profile 2, and invoice A on talonario 1, which is not.
  // Neither gets due-date rows.
  Sql("insert into gva12 (id_gva12, t_comp, n_comp, talonario, cod_client, cod_vended, cond_vta, "
      "importe, fecha_emis, estado, tcomp_in_v) values (90001, 'FAC', 'B0000200000077', 2, "
      "'000001', 'V1', 1, 121, '20240515 00:00:00', 'PEN', 'FC'), (90002, 'FAC', "
      "'A0000100000077', 1, '000001', 'V1', 1, 121, '20240515 00:00:00', 'PEN', 'FC')");
  Start();
  const auto propio =
      Get("/comprobante?nombre_base=DEMO&tipo_comprobante=FAC&numero_comprobante=B0000200000077&"
          "talonario=2",
          kAuthVendedor);
  ASSERT_EQ(propio.status, 200u) << propio.body;
  // No due-date rows were added, so cuotas is an empty array.
  EXPECT_EQ(Body(propio)["cuotas"], Json::array());
  EXPECT_EQ(Get("/comprobante?nombre_base=DEMO&tipo_comprobante=FAC&numero_comprobante="
                "A0000100000077&talonario=1",
                kAuthVendedor)
                .status,
            400u);
}

// ---- the client writer

class GrabarClienteTest : public ConsultasTest {
 protected:
  // A valid new client for profile 1. The empty codigo_cliente lets the writer draw a code from
  // the profile's range. Tests override fields from here.
  static Json Nuevo() {
    return Json{
        {"codigo_perfil", 1},       {"codigo_cliente", ""},        {"nombre_cliente", "Nuevo"},
        {"domicilio", "Calle 1"},   {"localidad", "Mendoza"},      {"codigo_postal", "5500"},
        {"codigo_provincia", "13"}, {"codigo_zona", "01"},         {"tipo_documento", 96},
        {"cuit", "30111222"},       {"codigo_categoria_iva", "CF"}};
  }
  // The error entries as "code detail" lines.
  static std::string Errores(const test::HttpReply& r) {
    // Anything but an object with an errores array returns the raw body, so a successful reply
    // reads as its own text in a failed check.
    const Json j = Json::parse(r.body, nullptr, false);
    std::string out;
    if (!j.is_object() || !j["errores"].is_array()) return r.body;
    for (const auto& e : j["errores"]) {
      out += std::to_string(e["codigo_error"].get<int>()) + " " +
             e["detalle_error"].get<std::string>() + "\n";
    }
    return out;
  }
  static Json Cliente(const test::HttpReply& r) {
    // The successful reply is a JSON string holding base64 text of the client's JSON. A non-string
    // body, a failed decode or a bad parse yields null or a discarded value, never an exception.
    const Json s = Json::parse(r.body, nullptr, false);
    if (!s.is_string()) return nullptr;
    const auto bytes = helper::DecodeBase64Text(s.get<std::string>());
    return bytes ? Json::parse(*bytes, nullptr, false) : Json(nullptr);
  }
  std::int64_t Cuenta(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    // IntMaxCodigo is used here to read the single integer a query yields, for counts and for one
    // column.
    return conn_->IntMaxCodigo(sql, args);
  }
};

TEST_F(GrabarClienteTest, DrawsTheNextCodeOfTheRangeAndStoresBothRows) {
  // In range 1000 to 1999, the highest numeric code is 001041. A001 is not numeric and 005000 is
  // out of range, so neither counts. The drawn code is 001042, six digits wide.
  Sql("update OVGateDB_Perfil set rango_clientes_nuevos = '1000;1999' where codigo_perfil = 1");
  Sql("insert into gva14 (id_gva14, cod_client, razon_soci, cuit) values "
      "(20001, '001041', 'Uno', '1'), (20002, 'A001', 'Letra', '2'), (20003, '005000', 'F', '3')");
  Start();
  Json body = Nuevo();
  // The 58 x and two two-byte letters make 62 bytes but 60 characters. The name must come back
  // whole.
  body["nombre_cliente"] = std::string(58, 'x') + "ñá";  // 62 bytes, 60 characters wide
  const auto r = Post("/cliente?nombre_base=DEMO", body);
  ASSERT_EQ(r.status, 200u) << Errores(r);
  const Json c = Cliente(r);
  EXPECT_EQ(c["codigo_cliente"], "001042");
  EXPECT_EQ(c["nombre_cliente"], std::string(58, 'x') + "ñá");
  EXPECT_EQ(c["desc_provincia"], "Mendoza");
  std::string claves;
  for (const auto& [k, v] : c.items()) claves += k + ",";
  EXPECT_EQ(claves.substr(0, 16), "codigo_cliente,c");
  // The writer also adds the PRINCIPAL delivery address, with id_gva18 matching province 13.
  EXPECT_EQ(Cuenta("select count(*) from direccion_entrega where cod_cliente = '001042' and "
                   "cod_direccion_entrega = 'PRINCIPAL' and id_gva18 = 13"),
            1);
  EXPECT_EQ(Cuenta("select id_tipo_documento_gv from gva14 where cod_client = '001042'"), 2);

  // The CUIT changes so the second try cannot clash with the client just created. Range 6000 to
  // 6999 gives "tamaño inválido", and a range without the second bound gives a 2000 error.
  Sql("update OVGateDB_Perfil set rango_clientes_nuevos = '6000;6999' where codigo_perfil = 1");
  body["cuit"] = "30111223";
  EXPECT_EQ(Errores(Post("/cliente?nombre_base=DEMO", body)),
            "1000 Código cliente tamaño inválido\n");
  Sql("update OVGateDB_Perfil set rango_clientes_nuevos = '6000' where codigo_perfil = 1");
  EXPECT_EQ(Errores(Post("/cliente?nombre_base=DEMO", body)).substr(0, 19), "2000 GrabarCliente:");
}

// Each case changes Nuevo and must get exactly the listed error lines. The final count of antes +
// 1 shows that no refused case wrote a row.
TEST_F(GrabarClienteTest, RefusalsBeforeAnythingIsWritten) {
  Sql("update OVGateDB_Perfil set rango_clientes_nuevos = '1000;1999' where codigo_perfil = 1");
  Sql("insert into gva14 (id_gva14, cod_client, razon_soci, cuit) values (20001, '001000', 'U', "
      "'9')");
  Start();
  const std::int64_t antes = Cuenta("select count(*) from gva14");
  const struct {
    const char* nombre;
    Json cambios;
    std::string errores;
  } casos[] = {
      {"code in use", {{"codigo_cliente", "000001"}}, "1000 Código cliente 000001 ya existe\n"},
      {"code 000000", {{"codigo_cliente", "000000"}}, "1000 Código cliente 000000 inválido\n"},
      {"wrong check digit",
       {{"tipo_documento", 80}, {"cuit", "30-71234567-2"}},
       "1000 CUIT 30-71234567-2 Inválido\n"},
      {"CUIT in use, hyphens added",
       {{"tipo_documento", 80}, {"cuit", "30712345671"}},
       "1000 Documento/CUIT 30-71234567-1 ya existe\n"},
      {"province", {{"codigo_provincia", "99"}}, "1000 Código provincia 99 inválido\n"},
      {"zone", {{"codigo_zona", "77"}}, "1000 Código Zona 77 inválido\n"},
      {"seller outside the profile",
       {{"codigo_vendedor", "9"}},
       "1000 Código Vendedor 9 inválido\n"},
      {"limits",
       {{"codigo_cliente", "1234567"}, {"codigo_categoria_iva", "R"}},
       "1000 Field: codigo_cliente - Tag: max - Value: 6\n"
       "1000 Field: codigo_categoria_iva - Tag: len - Value: 2\n"},
      {"column the writer sets",
       {{"campos_adicionales", {{{"nombre_campo", "COD_CLIENT"}, {"valor_campo", "X"}}}}},
       "1000 Campo adicional COD_CLIENT inválido\n"},
      {"no column",
       {{"campos_adicionales", {{{"nombre_campo", "NO_EXISTE"}, {"valor_campo", "X"}}}}},
       "1000 Campo adicional NO_EXISTE inválido\n"},
      {"profile 0", {{"codigo_perfil", 0}}, "3000 Perfil/Usuario inválido\n"},
  };
  for (const auto& c : casos) {
    Json body = Nuevo();
    // update replaces the top-level keys named in cambios and keeps the rest of Nuevo.
    body.update(c.cambios);
    EXPECT_EQ(Errores(Post("/cliente?nombre_base=DEMO", body)), c.errores) << c.nombre;
  }
  // Only a given CUIT can be in use: clients with an empty one exist already.
  Json vacio = Nuevo();
  // An empty CUIT is accepted although clients with an empty CUIT exist. The additional TELEFONO_2
  // column comes back under its lowercase name.
  vacio["cuit"] = "";
  vacio["campos_adicionales"] = {{{"nombre_campo", "TELEFONO_2"}, {"valor_campo", "4"}}};
  const auto r = Post("/cliente?nombre_base=DEMO", vacio);
  EXPECT_EQ(r.status, 200u) << Errores(r);
  EXPECT_EQ(Cliente(r)["telefono_2"], "4");
  EXPECT_EQ(Cuenta("select count(*) from gva14"), antes + 1);

  // With entry turned off on profile 1, creation is refused with code 3000.
  Sql("update OVGateDB_Perfil set ingreso_comprobante = 0 where codigo_perfil = 1");
  EXPECT_EQ(Errores(Post("/cliente?nombre_base=DEMO", Nuevo())),
            "3000 Perfil 1 sin ingreso de comprobantes\n");
}

// Each creation draws a code and tests that it is free before its transaction: one committed in
// between must not make that test refuse a code the transaction draws again.
TEST_F(GrabarClienteTest, ConcurrentCreationsGetConsecutiveCodes) {
  Sql("update OVGateDB_Perfil set rango_clientes_nuevos = '1000;1999' where codigo_perfil = 1");
  Sql("insert into gva14 (id_gva14, cod_client, razon_soci, cuit) values (20001, '001000', 'U', "
      "'9')");
  Start();
  // The range is 1000 to 1999 and 001000 is taken, so 8 creations must get 001001 to 001008, each
  // exactly once.
  constexpr int kCreaciones = 8;
  std::vector<test::HttpReply> replies(kCreaciones);
  std::vector<std::thread> hilos;
  for (int i = 0; i < kCreaciones; ++i) {
    // i is copied into each thread. Each writes only its own replies slot, and the distinct CUITs
    // avoid a duplicate-CUIT refusal.
    hilos.emplace_back([&, i] {
      Json body = Nuevo();
      body["cuit"] = "2000000" + std::to_string(i);
      replies[i] = Post("/cliente?nombre_base=DEMO", body);
    });
  }
  // All threads are joined before any reply is read.
  for (auto& h : hilos) h.join();
  std::set<std::string> codigos, esperados;
  for (const auto& r : replies) {
    ASSERT_EQ(r.status, 200u) << Errores(r);
    codigos.insert(Cliente(r)["codigo_cliente"].get<std::string>());
  }
  // "00100" plus one digit fits the 6-digit codes only for i up to 9.
  for (int i = 1; i <= kCreaciones; ++i) esperados.insert("00100" + std::to_string(i));
  EXPECT_EQ(codigos, esperados);
}

}  // namespace
}  // namespace ov::rest
