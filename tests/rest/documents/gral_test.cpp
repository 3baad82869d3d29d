// The general routes over HTTP on the demo store: the login check of every route, the masked
// mail settings, the batch of voucher PDF files, the background-task records and the CAE of a
// stored voucher asked for later from the tax agency's stand-in.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "service/rest/rest_reporte.h"
#include "tests/rest/documents/servicio_demo.h"
#include "tests/rest/route_test_util.h"
#include "tests/support/afip_pki.h"

namespace ov::rest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

using test::kCuit;
// Voucher on talonario 12 that has no CAE until a test asks for one; CaeDe returns "" for it
// before that.
constexpr const char* kPendiente = "B0001200000001";
// Voucher on talonario 12 that stays without a CAE even after a successful request, as the last
// test of a pending voucher checks.
constexpr const char* kAnulado = "B0001200000002";

// Appends the decimal n to a fixed prefix, so Guid(3) ends in "...000000000003"; the tests use n
// from 1 to 4, which keeps the result 36 characters long.
std::string Guid(int n) { return "5b0c7f4e-0000-4000-8000-00000000000" + std::to_string(n); }

using test::Vacio;

class GralTest : public test_util::ServicioDemo {
 protected:
  // The base SetUp runs first, so conn_ exists before the report options and the PDF folder are
  // set. Pointing WSFE_PathPDF at pdfs_ lets the tests list or empty exactly the files a run
  // writes.
  void SetUp() override {
    ServicioDemo::SetUp();
    SetReporteOpciones({(test::BinaryDir() / "bin").string(),
                        (test::BinaryDir() / "bin" / "ov_report_runner").string(),
                        std::chrono::seconds(60)});
    conn_->EjecutarSQL("update OVGateDB_Param set WSFE_PathPDF = ? where ID = 1",
                       {pdfs_.path().string()});
  }

  // The tax agency's stand-in, with the company's electronic settings pointing at it.
  void Agencia(const std::string& modo = "") {
    agency_ = std::make_unique<test::StandIn>(pki_.StandInFor());
    if (!agency_->running()) OV_PEER_UNAVAILABLE("afip");
    auto j = Json::parse(test::WsfeJsonFor(pki_, company_, kCuit, agency_->base_url()));
    if (!modo.empty()) {
      j["UrlWSFEPrueba"] =
          j["UrlWSFEPrueba"].get<std::string>() + "?mode=" + modo + "&op=FECAESolicitar";
    }
    conn_->EjecutarSQL("update OVGateDB_Param set WSFE_json = ? where ID = 1", {j.dump()});
  }
  std::int64_t LlamadasWsfe() {
    return Json::parse(test::HttpsGet(pki_, agency_->base_url() + "/standin/stats"))["wsfe_calls"]
        .get<std::int64_t>();
  }
  // query is appended after nombre_base=DEMO, so it must start with "&", as in "&codigo_perfil=2".
  test::HttpReply Cae(const std::string& numero, std::int64_t talonario = 12,
                      const std::string& query = "") {
    return Post("/cae_comprobante?nombre_base=DEMO" + query, Json{{"talonario", talonario},
                                                                  {"tipo_comprobante", "FAC"},
                                                                  {"numero_comprobante", numero}});
  }
  // Reads the stored CAE straight from gva12; "" means none was stored.
  std::string CaeDe(const std::string& numero) {
    return conn_->GetDescripcion("select CAICAE from gva12 where t_comp = 'FAC' and n_comp = ?", "",
                                 {numero});
  }
  // Returns the reply's "error" string when the body is a JSON object that has one, otherwise the
  // raw body, so a non-JSON reply still shows up in a failed comparison.
  std::string Error(const test::HttpReply& r) {
    const Json j = Cuerpo(r);
    return j.is_object() && j["error"].is_string() ? j["error"].get<std::string>() : r.body;
  }

  // Declaration order matters: pki_ is built from dir_.path() and company_ from pki_, and members
  // are initialised in this order.
  test::TempDir dir_;
  test::TempDir pdfs_;
  test::AfipPki pki_{dir_.path()};
  test::CompanyCert company_ = pki_.MakeCompany("empresa", kCuit);
  std::unique_ptr<test::StandIn> agency_;
};

// Each route gets two refused calls, one with a wrong password and one with no credentials, and
// each has its own error text. The valid voucher body goes even to GETs, so a refusal cannot come
// from a bad body.
TEST_F(GralTest, EveryRouteChecksTheLogin) {
  Start();
  const std::string mala = test::BasicAuth("SUPERVISOR", "otra-clave");
  const struct {
    const char* method;
    std::string ruta;
  } cases[] = {
      {"GET", "/config/smtp"},
      {"GET", "/generar_pdf_comprobante?talonario=1&tipo_comprobante=FAC"},
      {"GET", "/test/abc"},
      {"GET", "/tarea2plano?sistema=VENTAS"},
      {"GET", "/tarea2plano/" + Guid(1)},
      {"POST", "/cae_comprobante"},
      {"DELETE", "/tarea2plano/" + Guid(2)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " " + c.ruta);
    // Routes that already carry a query need "&" before nombre_base, and the rest need "?".
    const std::string sep = c.ruta.find('?') == std::string::npos ? "?" : "&";
    const auto r = Enviar(
        c.method, c.ruta + sep + "nombre_base=DEMO",
        Json{{"talonario", 12}, {"tipo_comprobante", "FAC"}, {"numero_comprobante", kPendiente}}
            .dump(),
        mala);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(Error(r), kLoginIncorrecto);
    // An empty auth string sends no credentials at all, which is a different error from a wrong
    // password.
    const auto sin = Enviar(c.method, c.ruta + sep + "nombre_base=DEMO", "{}", "");
    EXPECT_EQ(sin.status, 400u);
    EXPECT_EQ(Error(sin), kCredencialesInvalidas);
  }
  // The refused DELETE and POST changed nothing: the task row is still there and the voucher still
  // has no CAE.
  EXPECT_EQ(Cuenta("select count(*) from OVGateDB_Tarea2Plano where guid = ?", {Guid(2)}), 1);
  EXPECT_EQ(CaeDe(kPendiente), "");

  // With a valid login the echo route answers with the path segment decoded, so "abc%20d" comes
  // back as "abc d".
  const auto eco = Get("/test/abc%20d?nombre_base=DEMO");
  EXPECT_EQ(eco.status, 200u);
  EXPECT_EQ(Cuerpo(eco), (Json{{"id", "abc d"}}));
}

// Both options are checked for a masked password, and the raw body is searched too, so the real
// password cannot appear in any field. Only option 2 is checked for the other settings.
TEST_F(GralTest, TheMailSettingsNeverShowThePassword) {
  Start();
  for (const char* opcion : {"0", "2"}) {
    SCOPED_TRACE(opcion);
    const auto r = Get(std::string("/config/smtp?nombre_base=DEMO&opcion=") + opcion);
    ASSERT_EQ(r.status, 200u) << r.body;
    EXPECT_EQ(r.body.find("clave-smtp-demo"), std::string::npos) << r.body;
    const Json j = Cuerpo(r);
    EXPECT_EQ(j["password"], "********");
    if (std::string(opcion) == "2") {
      EXPECT_EQ(j["source"], "Ostrevan API Rest");
      EXPECT_EQ(j["host"], "smtp.demo.example");
      EXPECT_EQ(j["username"], "ventas@demo.example");
      EXPECT_EQ(j["port"], 587);
    }
  }
  // No password stored: nothing to hide.
  conn_->EjecutarSQL("update OVGateDB_Param set SMTP_Password = '' where ID = 1");
  // An empty stored password is returned as "" and not as the eight-character mask.
  EXPECT_EQ(Cuerpo(Get("/config/smtp?nombre_base=DEMO&opcion=2"))["password"], "");
  // Settings that cannot be read: the empty reply.
  conn_->EjecutarSQL("drop table OVGateDB_Param");
  const auto r = Get("/config/smtp?nombre_base=DEMO&opcion=2");
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Error(r), Vacio("/config/smtp"));
}

// The first three rows give a run of three vouchers where only the two with a CAE produce PDF
// files.
TEST_F(GralTest, ThePdfBatchStaysInTheTemplateFolderAndWithinItsCap) {
  // Two vouchers with CAE and one without, on talonario 1.
  conn_->EjecutarSQL(
      "insert into gva12 (t_comp, n_comp, talonario, tcomp_in_v, cod_client, fecha_emis, estado, "
      "importe, caicae, caicae_vto, doc_electr) values "
      "('FAC', 'A0000100000701', 1, 'FC', '000001', '20241201 00:00:00', 'PEN', 10, "
      "'74000000000701', '20241211 00:00:00', 1), "
      "('FAC', 'A0000100000702', 1, 'FC', '000001', '20241201 00:00:00', 'PEN', 10, "
      "'74000000000702', '20241211 00:00:00', 1), "
      "('FAC', 'A0000100000703', 1, 'FC', '000001', '20241201 00:00:00', 'PEN', 10, NULL, NULL, "
      "1)");
  Start();
  const std::string base =
      "/generar_pdf_comprobante?nombre_base=DEMO&tipo_comprobante=FAC&talonario=1&";
  const std::string rango_701 =
      "&comprobante_desde=A0000100000700&comprobante_hasta=A0000100000799";
  const auto archivos = [&] {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(pdfs_.path())) {
      out.push_back(e.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  };

  // The seller's profile does not list talonario 1: nothing is rendered, and the reply says so.
  auto r = Enviar("GET", base + "pdf_factura=comprobante.fr3" + rango_701, "", Vendedor());
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Error(r), "GetGral: talonario 1 no habilitado para el perfil 2");
  EXPECT_TRUE(fs::is_empty(pdfs_.path()));
  // Nor a profile of another user.
  r = Get(base + "codigo_perfil=2&pdf_factura=comprobante.fr3" + rango_701);
  EXPECT_EQ(r.status, 400u);
  EXPECT_TRUE(fs::is_empty(pdfs_.path()));

  r = Get(base + "pdf_factura=comprobante.fr3" + rango_701);
  ASSERT_EQ(r.status, 200u) << r.body;
  // comprobantes counts every voucher in the range, including 703, which has no CAE, while
  // pdf_grabados counts only the files written.
  EXPECT_EQ(Cuerpo(r), (Json{{"talonario", 1},
                             {"tipo_comprobante", "FAC"},
                             {"comprobantes", 3},
                             {"pdf_grabados", 2}}));
  // Files are named from the voucher number and the client code, as the expected names show, and
  // nothing else lands in the folder.
  EXPECT_EQ(archivos(), (std::vector<std::string>{"01_A0000100000701_000001.pdf",
                                                  "01_A0000100000702_000001.pdf"}));

  // A run that stores nothing answers 400 with the reason.
  const struct {
    const char* que;
    std::string query;
    std::string error;
  } vacios[] = {
      {"an empty range", "pdf_factura=comprobante.fr3&comprobante_desde=B&comprobante_hasta=C",
       "GetGral: ningún comprobante en el rango"},
      {"only a voucher without CAE",
       "pdf_factura=comprobante.fr3&comprobante_desde=A0000100000703&comprobante_hasta="
       "A0000100000703",
       "GetGral: ningún PDF grabado de 1 comprobantes (sin CAE o sin carpeta de PDF)"},
      // A template name is a plain file of rpt: anything else renders nothing.
      {"a missing template", "pdf_factura=no.fr3" + rango_701,
       "GetGral: plantilla no.fr3 inexistente"},
      {"a path up", "pdf_factura=../x" + rango_701, "GetGral: plantilla ../x inválida"},
      {"a path into rpt", "pdf_factura=..%2Frpt%2Fcomprobante.fr3" + rango_701,
       "GetGral: plantilla ../rpt/comprobante.fr3 inválida"},
      {"an absolute path", "pdf_factura=%2Fetc%2Fpasswd" + rango_701,
       "GetGral: plantilla /etc/passwd inválida"},
  };
  // The folder is emptied before each case, so is_empty checks only the files that case could have
  // written.
  for (const auto& c : vacios) {
    SCOPED_TRACE(c.que);
    fs::remove_all(pdfs_.path());
    fs::create_directories(pdfs_.path());
    r = Get(base + c.query);
    EXPECT_EQ(r.status, 400u);
    EXPECT_EQ(Error(r), c.error);
    EXPECT_TRUE(fs::is_empty(pdfs_.path()));
  }

  // 501 vouchers in range: refused before any rendering, naming the cap; 500 pass.
  ASSERT_TRUE(conn_->BeginTrans());
  for (int i = 1; i <= 501; ++i) {
    char numero[16];
    // "C%013d" with 1 gives "C0000000000001", which is 14 characters, so the 16-byte buffer holds
    // it with its terminator.
    std::snprintf(numero, sizeof numero, "C%013d", i);
    conn_->EjecutarSQL(
        "insert into gva12 (t_comp, n_comp, talonario, cod_client, estado, importe, doc_electr) "
        "values ('FAC', ?, 3, '000001', 'PEN', 1, 0)",
        {std::string(numero)});
  }
  ASSERT_TRUE(conn_->Commit().ok());
  const std::string rango =
      "/generar_pdf_comprobante?nombre_base=DEMO&tipo_comprobante=FAC&talonario=3&pdf_factura=no."
      "fr3&comprobante_desde=C0000000000001&comprobante_hasta=";
  // The error names the cap and not the template, which shows the count is checked before the
  // template.
  r = Get(rango + "C0000000000501");
  EXPECT_EQ(r.status, 400u);
  EXPECT_NE(Error(r).find("500"), std::string::npos) << r.body;
  // 500 pass the cap and reach the template, which is missing.
  r = Get(rango + "C0000000000500");
  EXPECT_EQ(Error(r), "GetGral: plantilla no.fr3 inexistente");
}

// The expected guid order is the reply's own order, not guid order. An empty list means the
// generic empty reply.
TEST_F(GralTest, TaskListsFollowTheirConditions) {
  Start();
  const std::string vendedor = test::BasicAuth("VENDEDOR", "Vendedor.2024");
  const struct {
    const char* que;
    std::string query;
    std::string auth;
    std::vector<int> guids;  // empty: the empty reply
  } cases[] = {
      {"supervisor sees everyone's", "sistema=VENTAS", Supervisor(), {1, 3, 2, 4}},
      {"another user sees his own", "sistema=VENTAS", vendedor, {3, 4}},
      {"without sistema nothing", "", Supervisor(), {}},
      {"other sistema", "sistema=CLUB", Supervisor(), {}},
      {"estado", "sistema=VENTAS&estado=En%20proceso", Supervisor(), {2, 4}},
      {"resultado", "sistema=VENTAS&resultado=Error", Supervisor(), {3}},
      {"estado of the user", "sistema=VENTAS&estado=Finalizado", vendedor, {3}},
      {"both dates",
       "sistema=VENTAS&fecha_desde=05/12/2024&fecha_hasta=10/12/2024",
       Supervisor(),
       {3, 2}},
      {"one date alone is ignored",
       "sistema=VENTAS&fecha_desde=11/12/2024",
       Supervisor(),
       {1, 3, 2, 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.que);
    const auto r = Enviar("GET", "/tarea2plano?nombre_base=DEMO&" + c.query, "", c.auth);
    if (c.guids.empty()) {
      EXPECT_EQ(r.status, 400u);
      EXPECT_EQ(Error(r), Vacio("/tarea2plano"));
      continue;
    }
    ASSERT_EQ(r.status, 200u) << r.body;
    std::vector<std::string> got, want;
    // The reply is compared in order, so the route's sorting is part of what the test checks.
    for (const auto& t : Cuerpo(r)) got.push_back(t["guid"]);
    for (int g : c.guids) want.push_back(Guid(g));
    EXPECT_EQ(got, want);
    // The Total-Count header must match the number of tasks returned.
    EXPECT_EQ(r.Header("Total-Count"), std::to_string(want.size()));
  }

  // The single-task route returns the full record; an unknown guid gets 400.
  const auto una = Get("/tarea2plano/" + Guid(3) + "?nombre_base=DEMO");
  ASSERT_EQ(una.status, 200u);
  EXPECT_EQ(Cuerpo(una)["usuario"], "VENDEDOR");
  EXPECT_EQ(Cuerpo(una)["mensaje"], "Sin configuración de correo");
  EXPECT_EQ(Get("/tarea2plano/no-existe?nombre_base=DEMO").status, 400u);
}

// The cases run in order and share state: Guid(4) is deleted by the fourth case, so the fifth
// finds it gone.
TEST_F(GralTest, OnlyTheSupervisorDeletesAndOnlyUnfinishedTasks) {
  Start();
  const std::string vendedor = test::BasicAuth("VENDEDOR", "Vendedor.2024");
  const struct {
    const char* que;
    std::string auth;
    std::string guid;
    unsigned status;
    std::string texto;  // error, or mensaje on 200
    bool queda;
  } cases[] = {
      {"another user", vendedor, Guid(4), 400, "Método /tarea2plano/" + Guid(4) + " no soportado",
       true},
      {"a finished task", Supervisor(), Guid(1), 400,
       "Tarea " + Guid(1) + " inexistente o finalizada", true},
      {"an unknown task", Supervisor(), "no-existe", 400,
       "Tarea no-existe inexistente o finalizada", false},
      {"an unfinished task of another user", Supervisor(), Guid(4), 200, "Proceso correcto", false},
      {"the same task again", Supervisor(), Guid(4), 400,
       "Tarea " + Guid(4) + " inexistente o finalizada", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.que);
    const auto r = Enviar("DELETE", "/tarea2plano/" + c.guid + "?nombre_base=DEMO", "", c.auth);
    EXPECT_EQ(r.status, c.status) << r.body;
    const Json j = Cuerpo(r);
    // A 200 reply is checked by its mensaje and an error reply by its error field.
    EXPECT_EQ(c.status == 200 ? j["mensaje"] : j["error"], c.texto) << r.body;
    EXPECT_EQ(Cuenta("select count(*) from OVGateDB_Tarea2Plano where guid = ?", {c.guid}),
              c.queda ? 1 : 0);
  }
  // After the single successful delete, the table holds three rows.
  EXPECT_EQ(Cuenta("select count(*) from OVGateDB_Tarea2Plano"), 3);
}

TEST_F(GralTest, APendingVoucherGetsItsCaeOnce) {
  Agencia();
  Start();
  const std::int64_t antes = LlamadasWsfe();
  auto r = Cae(kPendiente);
  ASSERT_EQ(r.status, 200u) << Errores(r);
  EXPECT_EQ(Cuerpo(r), (Json{{"message", "Método /cae_comprobante ok"}}));
  const std::string cae = CaeDe(kPendiente);
  // The stored CAE must be 14 characters long.
  EXPECT_EQ(cae.size(), 14u);
  const std::int64_t despues = LlamadasWsfe();
  EXPECT_GT(despues, antes);

  // Authorised now, annulled, and not electronic: ok, and the agency is not asked.
  conn_->EjecutarSQL(
      "insert into gva12 (t_comp, n_comp, talonario, cod_client, estado, importe, doc_electr) "
      "values ('FAC', 'A0000100000801', 1, '000001', 'PEN', 1, 0)");
  const struct {
    const char* numero;
    std::int64_t talonario;
  } sin_llamada[] = {{kPendiente, 12}, {kAnulado, 12}, {"A0000100000801", 1}};
  for (const auto& c : sin_llamada) {
    SCOPED_TRACE(c.numero);
    r = Cae(c.numero, c.talonario);
    EXPECT_EQ(r.status, 200u) << Errores(r);
  }
  // None of the three requests reached the agency, and the CAE stored earlier is left unchanged.
  EXPECT_EQ(LlamadasWsfe(), despues);
  EXPECT_EQ(CaeDe(kPendiente), cae);
  EXPECT_EQ(CaeDe(kAnulado), "");
}

TEST_F(GralTest, CaeRequestsTheServiceRefuses) {
  Agencia();
  Start();
  const std::int64_t antes = LlamadasWsfe();
  const struct {
    const char* que;
    std::string body;
    std::string query;
    // Matched as a prefix through rfind(error, 0) == 0, because the rest of the text comes from
    // the parser or from the service.
    std::string error;  // the start of the reply's error
  } cases[] = {
      {"no body", "", "", "[json.exception.parse_error"},
      {"a number as the talonario's text", R"({"talonario":"veintidós"})", "", "[json.exception"},
      {"no such voucher",
       Json{
           {"talonario", 12}, {"tipo_comprobante", "FAC"}, {"numero_comprobante", "B0001200000099"}}
           .dump(),
       "", "CaeComprobante: No existe comprobante FAC B0001200000099"},
      {"a talonario the profile does not list",
       Json{{"talonario", 21}, {"tipo_comprobante", "FAC"}, {"numero_comprobante", kPendiente}}
           .dump(),
       "", "CaeComprobante: Talonario 21 no habilitado en el perfil"},
      {"a profile that is not the user's",
       Json{{"talonario", 12}, {"tipo_comprobante", "FAC"}, {"numero_comprobante", kPendiente}}
           .dump(),
       "&codigo_perfil=2", "CaeComprobante: Usuario sin perfil asignado"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.que);
    const auto r = Enviar("POST", "/cae_comprobante?nombre_base=DEMO" + c.query, c.body);
    EXPECT_EQ(r.status, 400u);
    const Json j = Cuerpo(r);
    EXPECT_EQ(j["uri"], "/cae_comprobante");
    EXPECT_EQ(Error(r).rfind(c.error, 0), 0u) << r.body;
    // Every refusal carries exactly one entry in errores, with code 2000, whatever its cause.
    ASSERT_EQ(j["errores"].size(), 1u) << r.body;
    EXPECT_EQ(j["errores"][0]["codigo_error"], 2000);
  }
  // A profile without voucher entry may not ask either.
  conn_->EjecutarSQL("update OVGateDB_Perfil set ingreso_comprobante = 0 where codigo_perfil = 1");
  auto r = Cae(kPendiente);
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Error(r), "CaeComprobante: El perfil no permite el ingreso de comprobantes");
  EXPECT_EQ(LlamadasWsfe(), antes);
  EXPECT_EQ(CaeDe(kPendiente), "");
}

TEST_F(GralTest, ARefusedCaeIsTheRequestsError) {
  Agencia("reject");
  Start();
  const auto r = Cae(kPendiente);
  EXPECT_EQ(r.status, 400u);
  EXPECT_EQ(Error(r).rfind("CaeComprobante: ", 0), 0u) << r.body;
  EXPECT_NE(Error(r).find("(10016)"), std::string::npos) << "the agency's own reasons";
  // A refused request stores no CAE.
  EXPECT_EQ(CaeDe(kPendiente), "");
}

// First the cost of one request in agency calls is measured on a twin voucher. Then two
// simultaneous requests for kPendiente must cost exactly that much, which means the second one
// used the stored CAE.
TEST_F(GralTest, ConcurrentRequestsForOneVoucherAskTheAgencyOnce) {
  Agencia();
  Start();
  // What one request costs the agency, on a twin voucher of another point of sale.
  conn_->EjecutarSQL(
      "insert into gva43 (talonario, comprob, descrip, tipo, sucursal, proximo, edita_nro, "
      "doc_electr, cont_fisca, destino, nro_desde, nro_hasta, met_con_de, comprobante_credito) "
      "select 13, comprob, descrip, tipo, 13, proximo, edita_nro, doc_electr, cont_fisca, destino, "
      "nro_desde, nro_hasta, met_con_de, comprobante_credito from gva43 where talonario = 12");
  // The twin copies kPendiente's row under number B0001300000001 on talonario 13, which is a copy
  // of talonario 12, and gets its own tax line in gva42.
  conn_->EjecutarSQL(
      "insert into gva12 (t_comp, n_comp, talonario, tcomp_in_v, cod_client, fecha_emis, estado, "
      "importe, importe_gr, importe_iv, importe_ex, doc_electr, cond_vta, cat_iva, mon_cte, cotiz) "
      "select t_comp, 'B0001300000001', 13, tcomp_in_v, cod_client, fecha_emis, estado, importe, "
      "importe_gr, importe_iv, importe_ex, doc_electr, cond_vta, cat_iva, mon_cte, cotiz from "
      "gva12 "
      "where n_comp = ?",
      {std::string(kPendiente)});
  conn_->EjecutarSQL(
      "insert into gva42 (t_comp, n_comp, cod_alicuo, neto_grav, porcentaje, importe) "
      "values ('FAC', 'B0001300000001', 1, 100, 21, 21)");
  // The profile must list talonario 13, or the twin's request would be refused.
  conn_->EjecutarSQL(
      "update OVGateDB_Perfil set talonarios = '1, 2, 12, 13' where codigo_perfil = 1");
  std::int64_t antes = LlamadasWsfe();
  ASSERT_EQ(Cae("B0001300000001", 13).status, 200u);
  const std::int64_t una = LlamadasWsfe() - antes;
  ASSERT_GT(una, 0);

  antes = LlamadasWsfe();
  // Each thread writes only its own slot, and both are joined before the replies are read.
  test::HttpReply replies[2];
  std::thread a([&] { replies[0] = Cae(kPendiente); });
  std::thread b([&] { replies[1] = Cae(kPendiente); });
  a.join();
  b.join();
  for (const auto& r : replies) EXPECT_EQ(r.status, 200u) << Errores(r);
  EXPECT_EQ(LlamadasWsfe() - antes, una) << "the second request found the CAE stored";
  EXPECT_EQ(CaeDe(kPendiente).size(), 14u);
}

}  // namespace
}  // namespace ov::rest
