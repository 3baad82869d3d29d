// The cooperative's e-mail notices over real HTTP on the demo company: messages through a real
// SMTP server, individual notices rendered by the report worker, attachments from the
// attachments folder only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>

#include "helper/encoding.h"
#include "service/config/config.h"
#include "tests/rest/coop/coop_fixture.h"
#include "tests/support/smtp_sink.h"

namespace ov::rest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;

// Points the server at a local SMTP sink and a test-only attachments folder before the HTTP server
// starts. It also sends temporary files to a directory of this test, so leftovers from PDF
// rendering can be counted. SetUp runs in a fixed order: base setup, sink check, TMPDIR, config,
// database settings, and StartHttp last.
class CoopAvisosEmailTest : public test_coop::CoopDbTest {
 protected:
  void SetUp() override {
    CoopDbTest::SetUp();
    // A failed or skipped base setup leaves no database, so none of the settings below may run.
    if (HasFatalFailure() || IsSkipped()) return;
    // Every check reads the sink's messages, so a sink that isn't running is reported here, before
    // any setting points at it.
    if (!smtp_.running()) OV_PEER_UNAVAILABLE("aiosmtpd");
    // Temporary files of this test only, so that what stays behind can be counted.
    if (const char* t = std::getenv("TMPDIR")) tmpdir_antes_ = t;
    // The third argument overwrites any value; the previous one was saved just above so TearDown
    // can put it back.
    setenv("TMPDIR", temporales_.path().c_str(), 1);
    // The folder must exist for plain attachment names to resolve inside it.
    fs::create_directories(adjuntos_.path());
    cfg_.RestServer.CarpetaAdjuntos = adjuntos_.path().string();
    // The config has to be set before StartHttp, or the server would not know the attachments
    // folder.
    service::SetConfig(cfg_);
    // An empty user and SSL off match the sink's plain mode; the port is the one the sink listens
    // on.
    Sql("update OVGateDB_Param set SMTP_Host = '127.0.0.1', SMTP_Port = ?, SMTP_User = '', "
        "SMTP_FromAddress = 'coop@demo.example', SMTP_UsaSSL = 0 where ID = 1",
        {smtp_.port()});
    // Gives client 000002 an address, so the cut-off notice for C0002 in the individual-notice
    // test has a recipient.
    Sql("update gva14 set e_mail = 'jperez@agua.example' where cod_client = '000002'");
    StartHttp();
  }
  // TearDown restores TMPDIR after the base teardown; an empty optional means it was unset before,
  // so it is unset again rather than set to an empty value.
  void TearDown() override {
    CoopDbTest::TearDown();
    if (tmpdir_antes_) {
      setenv("TMPDIR", tmpdir_antes_->c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  // Returns the names left in the redirected temporary directory; an empty set means sending
  // removed every rendered file.
  std::set<std::string> Temporales() const {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(temporales_.path())) {
      out.insert(e.path().filename().string());
    }
    return out;
  }
  // Collects each errores entry's detalle_error in the order answered; a 200 list, or any body
  // without errores, gives an empty vector.
  static std::vector<std::string> Entradas(const test::HttpReply& r) {
    std::vector<std::string> out;
    const Json j = Body(r);
    if (j.is_object() && j.contains("errores")) {
      for (const auto& e : j["errores"]) out.push_back(e["detalle_error"].get<std::string>());
    }
    return out;
  }

  test::SmtpSink smtp_{test::SmtpSink::Mode::Plain};
  test::TempDir temporales_, adjuntos_;
  std::optional<std::string> tmpdir_antes_;
};

// The answer is ordered by connection code, not by request order (C0004 was listed first), and the
// entry with an empty code is ignored. Placeholders are replaced as plain text, so longer tokens
// keep their tails: @CONEXION becomes C0001EXION and @CCON becomes 000001ON.
TEST_F(CoopAvisosEmailTest, FreeNoticeFillsPlaceholdersInOrderForTheListedConnections) {
  const auto r =
      Post("/coop/avisos_email", {{"asunto", "Aviso"},
                                  {"mensaje", "@RS (@CC): conexión @CON, @DM. Ref @CONEXION @CCON"},
                                  {"opcion", 2},
                                  {"conexiones",
                                   {{{"cod_conexion", "C0004"}},
                                    {{"cod_conexion", ""}},
                                    {{"cod_conexion", "C0001"}},
                                    {{"cod_conexion", "C0003"}}}}});
  ASSERT_EQ(r.status, 200u) << r.body;
  // C0003's client has no e-mail address: no message, no entry.
  const auto esperado = nlohmann::ordered_json::parse(R"([
    {"cod_conexion":"C0001","cod_cliente":"000001","nombre_cliente":"Ferretería del Centro S.R.L.",
     "domicilio":"Calle 1 101","e_mail":"compras@ferreteria.example","cod_zona_factura":"01",
     "cod_zona":"01","enviado":"S"},
    {"cod_conexion":"C0004","cod_cliente":"S00001","nombre_cliente":"Acosta, Rubén",
     "domicilio":"Calle 4 104","e_mail":"racosta@club.example","cod_zona_factura":"01",
     "cod_zona":"01","enviado":"S"}])");
  // ordered_json equality also checks the key order within each entry, not just the values.
  EXPECT_EQ(nlohmann::ordered_json::parse(r.body), esperado) << r.body;
  const auto mails = smtp_.Messages();
  // Four codes were listed but only two messages went out: the empty code was skipped and C0003
  // has no address.
  ASSERT_EQ(mails.size(), 2u);
  EXPECT_EQ(mails[0]["rcpt_tos"], Json::array({"compras@ferreteria.example"}));
  EXPECT_EQ(mails[0]["subject"], "Aviso");
  EXPECT_NE(mails[0]["body"].get<std::string>().find(
                "Ferretería del Centro S.R.L. (000001): conexión C0001, Calle 1 101. Ref "
                "C0001EXION 000001ON"),
            std::string::npos)
      << mails[0]["body"];
  // Free notices (option 2) carry no attachment unless archivo_adjunto names one.
  EXPECT_TRUE(mails[0]["attachments"].empty());
  EXPECT_EQ(mails[1]["rcpt_tos"], Json::array({"racosta@club.example"}));
  EXPECT_NE(mails[1]["body"].get<std::string>().find("Acosta, Rubén (S00001): conexión C0004"),
            std::string::npos);
}

TEST_F(CoopAvisosEmailTest, RefusalsSendNothing) {
  // The only file inside the attachments folder; the request after the refusals attaches it by its
  // plain name.
  std::ofstream(adjuntos_.path() / "tarifas.pdf") << "%PDF-1.4 tarifas";
  const Json base = {{"asunto", "Aviso"}, {"mensaje", "Hola @RS"}, {"opcion", 2}};
  // merge_patch overrides only the keys given, so each case differs from the valid base in one or
  // two fields.
  const auto con = [&](const Json& cambios) {
    Json b = base;
    b.merge_patch(cambios);
    return b;
  };
  // A file that really exists but lies outside the attachments folder, so the path cases fail on
  // where the file is, not on whether it exists.
  const std::string fuera = (temporales_.path() / "secreto.pdf").string();
  std::ofstream(fuera) << "%PDF-1.4 secreto";
  // The absolute-path case is repeated with option 0 to show the attachment check also runs for
  // cut-off notices. A list holding only empty codes counts as no list and is refused. When two
  // lists are refused, their entries come back in the order zonas, zonas_factura.
  const struct {
    const char* caso;
    Json body;
    std::vector<std::string> entradas;
  } casos[] = {
      {"no subject", {{"mensaje", "x"}}, {"Field: asunto - Tag: required - Value: "}},
      {"option 3", con({{"opcion", 3}}), {"Field: opcion - Tag: oneof - Value: 0 1 2"}},
      {"absolute path", con({{"archivo_adjunto", fuera}}), {"Archivo Adjunto Inválido"}},
      {"absolute path, cut-off notice",
       con({{"archivo_adjunto", fuera}, {"opcion", 0}}),
       {"Archivo Adjunto Inválido"}},
      {"climbing out",
       con({{"archivo_adjunto", "../" + fs::path(fuera).filename().string()}}),
       {"Archivo Adjunto Inválido"}},
      {"missing file", con({{"archivo_adjunto", "falta.pdf"}}), {"Archivo Adjunto Inválido"}},
      {"only empty connection codes",
       con({{"conexiones", {{{"cod_conexion", ""}}}}}),
       {"Field: conexiones - Tag: required - Value: "}},
      {"only empty zones in two lists",
       con({{"zonas", {{{"cod_zona", ""}}}},
            {"zonas_factura", {{{"cod_zona", ""}}, {{"cod_zona", ""}}}}}),
       {"Field: zonas - Tag: required - Value: ",
        "Field: zonas_factura - Tag: required - Value: "}},
  };
  for (const auto& c : casos) {
    SCOPED_TRACE(c.caso);
    const auto r = Post("/coop/avisos_email", c.body);
    EXPECT_EQ(r.status, 400u) << r.body;
    EXPECT_EQ(Entradas(r), c.entradas);
  }
  // None of the refused requests reached the SMTP server.
  EXPECT_TRUE(smtp_.Messages().empty());

  // A plain name of the attachments folder travels with every message; an empty list adds no
  // condition.
  const auto r = Post("/coop/avisos_email", con({{"archivo_adjunto", "tarifas.pdf"},
                                                 {"conexiones", {{{"cod_conexion", "C0001"}}}},
                                                 {"zonas", Json::array()}}));
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto mails = smtp_.Messages();
  ASSERT_EQ(mails.size(), 1u);
  ASSERT_EQ(mails[0]["attachments"].size(), 1u);
  EXPECT_EQ(mails[0]["attachments"][0]["filename"], "tarifas.pdf");
  // The decoded attachment matches the bytes written to tarifas.pdf at the start of the test.
  EXPECT_EQ(helper::DecodeBase64Text(mails[0]["attachments"][0]["data_b64"].get<std::string>()),
            "%PDF-1.4 tarifas");
}

// Each option picks the single connection that has its charge and attaches a PDF rendered by the
// report worker. The rendered file is removed once the message is sent, which is checked after
// every case.
TEST_F(CoopAvisosEmailTest, IndividualNoticesCarryTheirPdfAndLeaveNoTemporaryFile) {
  // Cut-off notices go to connections with the cut-off charge (C0002), last notices to those
  // with the last-notice charge (C0001).
  const struct {
    int opcion;
    const char* conexion;
    const char* destino;
  } casos[] = {{0, "C0002", "jperez@agua.example"}, {1, "C0001", "compras@ferreteria.example"}};
  // The sink keeps every message of the test, so the expected count grows by one per case.
  std::size_t enviados = 0;
  for (const auto& c : casos) {
    SCOPED_TRACE(c.opcion);
    const auto r =
        Post("/coop/avisos_email",
             {{"asunto", "Notificación"}, {"mensaje", "Conexión @CON"}, {"opcion", c.opcion}});
    ASSERT_EQ(r.status, 200u) << r.body;
    ASSERT_EQ(Body(r).size(), 1u) << r.body;
    EXPECT_EQ(Body(r)[0]["cod_conexion"], c.conexion);
    const auto mails = smtp_.Messages();
    ASSERT_EQ(mails.size(), ++enviados);
    const Json& m = mails.back();
    EXPECT_EQ(m["rcpt_tos"], Json::array({c.destino}));
    ASSERT_EQ(m["attachments"].size(), 1u);
    const std::string nombre = m["attachments"][0]["filename"];
    // The attachment keeps the temporary file's name, TMP_ followed by something and ending in
    // .pdf.
    EXPECT_EQ(nombre.substr(0, 4), "TMP_");
    EXPECT_EQ(fs::path(nombre).extension(), ".pdf");
    const auto pdf = helper::DecodeBase64Text(m["attachments"][0]["data_b64"].get<std::string>());
    ASSERT_TRUE(pdf.has_value());
    // After base64 decoding, the bytes start with the raw PDF header.
    EXPECT_EQ(pdf->substr(0, 5), "%PDF-");
    EXPECT_TRUE(Temporales().empty());
  }

  // Without its template the notice goes alone; a missing folder file adds nothing either.
  Sql("update OVCpParam set reporte_notificacion_corte_ind = 'falta.fr3' where ID = 1");
  // With a plain name, a missing folder file is skipped for a cut-off notice. The same name was
  // refused with option 2, and an absolute path was refused with option 0.
  const auto r = Post("/coop/avisos_email", {{"asunto", "Notificación"},
                                             {"mensaje", "Conexión @CON"},
                                             {"opcion", 0},
                                             {"archivo_adjunto", "no_esta.pdf"}});
  ASSERT_EQ(r.status, 200u) << r.body;
  const auto mails = smtp_.Messages();
  ASSERT_EQ(mails.size(), enviados + 1);
  EXPECT_TRUE(mails.back()["attachments"].empty());
  // A failed render leaves no temporary file behind either.
  EXPECT_TRUE(Temporales().empty());
}

// None of the four clients' addresses contains '@', so nobody qualifies. The answer is still 200
// with an empty array, not an errors object.
TEST_F(CoopAvisosEmailTest, NoValidAddressAnswersAnEmptyList) {
  Sql("update gva14 set e_mail = 'sin-arroba' where cod_client in ('000001', '000002', 'S00001', "
      "'S00002')");
  const auto r =
      Post("/coop/avisos_email", {{"asunto", "Aviso"}, {"mensaje", "Hola"}, {"opcion", 2}});
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(r.body, "[]");
  EXPECT_TRUE(smtp_.Messages().empty());
}

}  // namespace
}  // namespace ov::rest
