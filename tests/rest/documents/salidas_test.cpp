// What a stored voucher gives besides its reply: the report (kept PDF, base64 PDF), the ticket
// texts by template and by profile, and the PDF by e-mail through a real SMTP server.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <thread>

#include "helper/encoding.h"
#include "helper/helper_files.h"
#include "service/config/config.h"
#include "service/rest/detached.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/rest/rest_reporte.h"
#include "tests/rest/documents/documentos_demo.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer.h"
#include "tests/support/smtp_sink.h"

namespace ov::rest {
namespace {

namespace fs = std::filesystem;

// An invoice A with its CAE to 000001, one without CAE on the electronic talonario, an
// invoice of the occasional client and one of a client code with a separator.
constexpr const char* kDocumentosSalidas = R"sql(
INSERT INTO GVA12 (T_COMP, N_COMP, TALONARIO, TCOMP_IN_V, COD_CLIENT, FECHA_EMIS, ESTADO, IMPORTE,
                   COD_VENDED, COND_VTA, NRO_DE_LIS, CAICAE, CAICAE_VTO, DOC_ELECTR) VALUES
  ('FAC', 'A0000100000900', 1, 'FR', '000001', '20240510 00:00:00', 'PEN', 121, 'V1', 2, 1,
   '74000000000001', '20240520 00:00:00', 1),
  ('FAC', 'B0000200000901', 2, 'FR', '000002', '20240511 00:00:00', 'PEN', 121, 'V1', 2, 1,
   NULL, NULL, 1),
  ('FAC', 'B0000200000902', 2, 'FR', '000000', '20240512 00:00:00', 'PEN', 242, 'V1', 1, 1,
   '74000000000002', '20240522 00:00:00', 1),
  ('FAC', 'A0000100000903', 1, 'FR', 'a/b', '20240513 00:00:00', 'PEN', 10, 'V1', 1, 1,
   NULL, NULL, 0);
INSERT INTO GVA53 (T_COMP, N_COMP, N_RENGL_V, COD_ARTICU, CANTIDAD, CAN_EQUI_V, CANTIDAD_2,
                   PRECIO_PAN, PORC_DTO, PRECIO_NET, PORC_IVA) VALUES
  ('FAC', 'A0000100000900', 1, 'A002', 1, 1, 0, 1000000.5, 0, 1000000.5, 21),
  ('FAC', 'A0000100000900', 2, 'B001', 1, 1, 0, 234567, 0, 234567, 21),
  ('FAC', 'B0000200000902', 1, 'A002', 2, 1, 0, 10.25, 0, 10.25, 21);
INSERT INTO GVA38 (T_COMP, N_COMP, TALONARIO, RAZON_SOCI, DOMICILIO, LOCALIDAD, C_POSTAL, N_CUIT,
                   TIPO_DOC, E_MAIL, IVA_L, II_L) VALUES
  ('FAC', 'B0000200000902', 2, 'Consumidor de paso', 'Mitre 10', 'Centro', '5500', '20111111112',
   80, 'Paso@Ejemplo.com', 'S', 'N');
)sql";

// A file of the program folder's `carpeta` for the life of the test.
class ArchivoPrograma {
 public:
  // The name joins the process id with a counter shared by every instance, so files made in one
  // test or by parallel test processes do not collide; for example the third file made in process
  // 4242 is "prueba_4242_3.txt". The path is the program folder, then `carpeta`, then that name.
  ArchivoPrograma(const std::string& carpeta, const std::string& contenido)
      : nombre_("prueba_" + std::to_string(::getpid()) + "_" + std::to_string(++n_) + ".txt"),
        ruta_(fs::path(helper::GetPathExe()) / carpeta / nombre_) {
    // The temporary stream is flushed and closed at the end of this statement, so the whole
    // content is on disk before the test hands the file to the service.
    std::ofstream(ruta_, std::ios::binary) << contenido;
  }
  ~ArchivoPrograma() {
    // The error_code overload keeps a file that is already gone, or a failed removal, from
    // throwing out of the destructor.
    std::error_code ec;
    fs::remove(ruta_, ec);
  }
  // The bare name is for calls that look a template up inside its folder (GetTyp, the profile's
  // pdf_factura); the full path is for calls that take a path, such as GetPDF.
  const std::string& nombre() const { return nombre_; }
  std::string ruta() const { return ruta_.string(); }

 private:
  // Pre-incremented, so the first file of a process gets 1.
  static inline int n_ = 0;
  std::string nombre_;
  fs::path ruta_;
};

// Each test gets a fresh demo store, a temporary folder for kept PDFs, and a RestComprobante
// logged in as the supervisor.
class SalidasTest : public ::testing::Test {
 protected:
  void SetUp() override {
    cfg_.sqlserver.ServerName = db_.ServerName();
    cfg_.sqlserver.UserName = "sa";
    cfg_.sqlserver.Password = "Clave-De-La-Base";
    cfg_.Tango.DiccionarioTango = test::kDictionary;
    // The configuration is installed and applied before the report options are set and before the
    // store is opened.
    service::SetConfig(cfg_);
    ApplySettings(cfg_);
    // Reports run from the build's bin folder through its ov_report_runner.
    SetReporteOpciones({(test::BinaryDir() / "bin").string(),
                        (test::BinaryDir() / "bin" / "ov_report_runner").string(),
                        std::chrono::seconds(60)});
    auto c = db_.Open();
    // The vouchers above come first, then the shared quote, order and delivery-note data that the
    // ticket test reads at talonarios 5, 6 and 7.
    test_util::EjecutarGuion(*c, kDocumentosSalidas);
    test_util::EjecutarGuion(*c, test_util::kCotizaPedidoRemito);
    // Kept PDFs go into the temporary folder, so the first test can predict their full path and
    // the folder is cleaned with the test.
    c->EjecutarSQL("update OVGateDB_Param set WSFE_PathPDF = ? where ID = 1",
                   {pdfs_.path().string()});
    rc_.Usuario = "SUPERVISOR";
    rc_.Password = "Supervisor.2024";
    rc_.Conn = std::move(c);
    rc_.Clear();
  }
  // value() throws when the voucher template is not found, so the test fails there instead of
  // passing an empty path to the service.
  std::string Informe() { return helper::RutaPlantilla("rpt", "comprobante.fr3").value(); }

  test::DemoDb db_;
  test::TempDir pdfs_;
  service::Config cfg_;
  RestComprobante rc_;
};

// The expected name is a two-digit prefix, the voucher number and the client code, joined by
// underscores under WSFE_PathPDF.
TEST_F(SalidasTest, TheKeptPdfIsWrittenOnceUnderItsAgencyCode) {
  const std::string ruta = rc_.GrabarPDF(1, "FAC", "A0000100000900", Informe());
  EXPECT_EQ(ruta, (pdfs_.path() / "01_A0000100000900_000001.pdf").string());
  ASSERT_TRUE(fs::exists(ruta));
  const auto antes = fs::last_write_time(ruta);
  // The pause lets a rewrite show up as a new modification time; an equal time after the second
  // call shows that the existing path was returned without writing again.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(rc_.GrabarPDF(1, "FAC", "A0000100000900", Informe()), ruta);
  EXPECT_EQ(fs::last_write_time(ruta), antes) << "a voucher's PDF is written once";

  // No CAE yet on an electronic talonario, no voucher, no template: no file.
  EXPECT_EQ(rc_.GrabarPDF(2, "FAC", "B0000200000901", Informe()), "");
  // This number has no row in GVA12.
  EXPECT_EQ(rc_.GrabarPDF(1, "FAC", "A0000100009999", Informe()), "");
  // Appending ".no" names a template that does not exist.
  EXPECT_EQ(rc_.GrabarPDF(1, "FAC", "A0000100000900", Informe() + ".no"), "");
  // A client code never makes the file land in another folder.
  EXPECT_EQ(rc_.GrabarPDF(1, "FAC", "A0000100000903", Informe()),
            (pdfs_.path() / "01_A0000100000903_a_b.pdf").string());
}

// Unlike GrabarPDF, the base64 form is produced for a voucher still without CAE (901) and even for
// a number that is not stored (9999).
TEST_F(SalidasTest, TheBase64PdfRendersEvenWithoutVoucherOrCae) {
  for (const char* numero : {"B0000200000901", "A0000100009999"}) {
    const auto pdf = helper::DecodeBase64Text(rc_.GetPDF(2, "FAC", numero, Informe()));
    ASSERT_TRUE(pdf.has_value()) << numero;
    // rfind at position 0 is a prefix test: the decoded bytes must begin with the PDF signature.
    EXPECT_EQ(pdf->rfind("%PDF", 0), 0u) << numero;
  }
  // A missing template gives the empty string rather than a rendered PDF.
  EXPECT_EQ(rc_.GetPDF(2, "FAC", "B0000200000901", Informe() + ".no"), "");
}

// A report job carries the database password: a job that fails is logged without it.
TEST_F(SalidasTest, AFailedReportJobLogsNoPassword) {
  // The report's dataset queries a table that does not exist, so the render job fails.
  const ArchivoPrograma roto("rpt",
                             "<report><dataset name='x'><sql>select * from no_existe</sql>"
                             "</dataset><title height='10'><text>[x.y]</text></title>");
  // The capture collects the log while it is in scope; the job must be named there, but the
  // database password set in SetUp must not appear.
  test::LogCapture log;
  EXPECT_EQ(rc_.GetPDF(1, "FAC", "A0000100000900", roto.ruta()), "");
  EXPECT_NE(log.text().find("GenerarPDF"), std::string::npos) << log.text();
  EXPECT_EQ(log.text().find("Clave-De-La-Base"), std::string::npos) << log.text();
}

TEST_F(SalidasTest, TicketTextsByTemplateAndByProfile) {
  // One line per directive plus a DETALLE block that repeats "@CA @CN:6.2" once for each voucher
  // line; the closing "fin" must reach the output when a ticket is made.
  const ArchivoPrograma plantilla(
      "typ", "@NP\n@CC\n@TP\n@T0\n@DETALLE:1\n@CA @CN:6.2\n@FINDETALLE\nfin\n");
  // `comienza` is the prefix the text must start with. For FAC 900 the third line is 1000000.5 +
  // 234567 = 1234567.5, printed as 1.2345675e+06.
  const struct {
    std::int64_t talonario;
    const char* tipo;
    const char* numero;
    bool ok;
    const char* comienza;
  } cases[] = {
      {5, "COT", "X0000100000001", true, "X0000100000001\n000001\n"},
      {6, "PED", "X0000100000001", true, "X0000100000001\n000001\n"},
      {7, "REM", "R0000700000001", true, "R0000700000001\n000001\n"},
      // Only the exact type picks the delivery-note queries.
      {7, "rem", "R0000700000001", false, ""},
      {1, "FAC", "A0000100000900", true, "A0000100000900\n000001\n1.2345675e+06\n"},
      {1, "FAC", "A0000100009999", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tipo) + " " + c.numero);
    // This overload takes the template name, a talonario, a type and a number, and returns ok with
    // the text. For failing cases `comienza` is empty, so the prefix check always holds and only
    // ok is really tested.
    const auto [ok, texto] = rc_.GetTyp(plantilla.nombre(), c.talonario, c.tipo, c.numero);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(texto.rfind(c.comienza, 0), 0u) << texto;
    if (ok) {
      EXPECT_NE(texto.find("\nfin\n"), std::string::npos) << texto;
    }
  }
  // A template that does not exist and a name that climbs out of the typ folder are both refused.
  EXPECT_FALSE(rc_.GetTyp("no_existe.typ", 5, "COT", "X0000100000001").first);
  EXPECT_FALSE(rc_.GetTyp("../rpt/comprobante.fr3", 5, "COT", "X0000100000001").first);

  // By profile: the template and copies of the voucher's type.
  rc_.Conn->EjecutarSQL(
      "update OVGateDB_Perfil set typ_factura = ?, copias_factura = NULL, "
      "typ_remito = '', typ_cotizacion = ?, copias_cotizacion = 3 "
      "where codigo_perfil = 1",
      {plantilla.nombre(), plantilla.nombre()});
  // This overload reads the template and the copies from the user's profile for the voucher's
  // type: a NULL copies_factura gives 0, copies_cotizacion 3 stays 3, and an empty typ_remito
  // gives no ticket with empty text.
  auto t = rc_.GetTyp(1, "FAC", "A0000100000900");
  EXPECT_TRUE(t.ok);
  EXPECT_EQ(t.copias, 0);
  EXPECT_EQ(t.texto.rfind("A0000100000900\n", 0), 0u);
  t = rc_.GetTyp(5, "COT", "X0000100000001");
  EXPECT_TRUE(t.ok);
  EXPECT_EQ(t.copias, 3);
  t = rc_.GetTyp(7, "REM", "R0000700000001");
  EXPECT_FALSE(t.ok);
  EXPECT_EQ(t.texto, "");

  // The profile asked for, not the first row: VENDEDOR's profile 2 names no template.
  rc_.Conn->EjecutarSQL(
      "insert into OVGateDB_Usuario (codigo_perfil, usuario) values (2, "
      "'SUPERVISOR')");
  rc_.Param["codigo_perfil"] = {"2"};
  EXPECT_FALSE(rc_.GetTyp(1, "FAC", "A0000100000900").ok);
  rc_.Param["codigo_perfil"] = {"0"};
  EXPECT_TRUE(rc_.GetTyp(1, "FAC", "A0000100000900").ok) << "0 is the lowest profile";

  // A user with no profile rows gets no ticket, even for a voucher that prints under the
  // supervisor.
  RestComprobante nadie;
  nadie.Usuario = "NADIE";
  nadie.Conn = db_.Open();
  EXPECT_FALSE(nadie.GetTyp(1, "FAC", "A0000100000900").ok);
}

TEST_F(SalidasTest, ThePdfGoesByMailToTheVouchersAddress) {
  // Without the aiosmtpd peer the test is reported as unavailable instead of failing.
  test::SmtpSink sink(test::SmtpSink::Mode::Plain);
  if (!sink.running()) OV_PEER_UNAVAILABLE("aiosmtpd");
  // Mail goes to the local sink in plain text with no login; the sender address is fixed here.
  rc_.Conn->EjecutarSQL(
      "update OVGateDB_Param set SMTP_Host = '127.0.0.1', SMTP_Port = ?, "
      "SMTP_User = '', SMTP_FromAddress = 'ventas@demo.example', "
      "SMTP_UsaSSL = 0 where ID = 1",
      {sink.port()});
  // Each call returns as soon as the send is handed off; WaitDetached then waits for the detached
  // sends before the sink is read.
  ASSERT_TRUE(rc_.PDFEmail(2, "FAC", "B0000200000902"));
  ASSERT_TRUE(rc_.PDFEmail(2, "FAC", "B0000200000902"));
  WaitDetached();
  const auto mails = sink.Messages();
  ASSERT_EQ(mails.size(), 2u);
  std::set<std::string> nombres;
  for (const auto& m : mails) {
    // Address, name and client code come from the occasional client's GVA38 row, and the address
    // keeps its case.
    EXPECT_EQ(m["to"], "Paso@Ejemplo.com");
    EXPECT_EQ(m["subject"], "Comprobante FAC B0000200000902");
    EXPECT_NE(m["body"].get<std::string>().find(
                  "Estimado Cliente 000000 - Consumidor de paso\n\nSe adjunta Comprobante "
                  "B0000200000902"),
              std::string::npos)
        << m["body"];
    ASSERT_EQ(m["attachments"].size(), 1u);
    const std::string nombre = m["attachments"][0]["filename"];
    // Each attachment is named by the type and 32 hex digits; two distinct names in the set show
    // that the two sends of the same voucher did not share a name.
    EXPECT_TRUE(std::regex_match(nombre, std::regex("FAC_[0-9a-f]{32}\\.pdf"))) << nombre;
    nombres.insert(nombre);
  }
  EXPECT_EQ(nombres.size(), 2u);
  EXPECT_TRUE(rc_.log_err.empty());

  // No address, no template, no PDF.
  EXPECT_FALSE(rc_.PDFEmail(1, "FAC", "A0000100000903"));
  EXPECT_TRUE(rc_.log_err.empty());
  // The profile names this broken report by its bare name inside rpt, so the PDF cannot be made
  // and one error is logged.
  const ArchivoPrograma roto("rpt",
                             "<report><dataset name='x'><sql>select * from no_existe</sql>"
                             "</dataset></report>");
  rc_.Conn->EjecutarSQL("update OVGateDB_Perfil set pdf_factura = ? where codigo_perfil = 1",
                        {roto.nombre()});
  EXPECT_FALSE(rc_.PDFEmail(2, "FAC", "B0000200000902"));
  ASSERT_EQ(rc_.log_err.size(), 1u);
  EXPECT_EQ(rc_.log_err[0].DetalleError, "No se generó el PDF del comprobante");
  rc_.Conn->EjecutarSQL("update OVGateDB_Perfil set pdf_factura = '' where codigo_perfil = 1");
  // log_err accumulates across calls, so it is cleared to count only the next failure.
  rc_.log_err.clear();
  EXPECT_FALSE(rc_.PDFEmail(2, "FAC", "B0000200000902"));
  ASSERT_EQ(rc_.log_err.size(), 1u);
  EXPECT_EQ(rc_.log_err[0].DetalleError, "No existe modelo comprobante");
  // Still two messages after all the failures shows that none of the refused calls sent mail.
  WaitDetached();
  EXPECT_EQ(sink.Messages().size(), 2u);
}

}  // namespace
}  // namespace ov::rest
