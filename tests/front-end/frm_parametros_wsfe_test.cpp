// The electronic-invoice and mail form on the demo company: what it stores for the service,
// the certificate check, the agency checks against the stand-in and a refused connection.
#include "front-end/frm_parametros_wsfe.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QStatusBar>
#include <QToolButton>
#include <filesystem>
#include <fstream>

#include "desktop-common/general.h"
#include "front-end/lista_marcada.h"
#include "helper/afip/facura_electronica_v1.h"
#include "helper/smtp_password.h"
#include "tests/front-end/demo_conn.h"
#include "tests/support/afip_pki.h"
#include "tests/support/fixtures.h"
#include "tests/support/qt_environment.h"
#include "tests/support/smtp_sink.h"
#include "tests/support/standin.h"

namespace ov::front {
namespace {

namespace fs = std::filesystem;
namespace d = ov::desktop;

// The digits-only form of the CUIT used for the certificates; the edits use the dashed form, which
// the service reads back as this number.
constexpr const char* kCuit = "20111111112";

using test::Grab;

// A self-signed certificate valid only through January 2020, as PEM.
void CertificadoVencido(const fs::path& archivo) {
  // Makes a P-256 key and a certificate with serial 1, valid from 1 January to 1 February 2020
  // UTC, signed with its own key and written as PEM.
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* x = X509_new();
  ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
  ASN1_TIME_set_string(X509_getm_notBefore(x), "20200101000000Z");
  ASN1_TIME_set_string(X509_getm_notAfter(x), "20200201000000Z");
  X509_NAME_add_entry_by_txt(X509_get_subject_name(x), "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("vencido"), -1, -1, 0);
  // The issuer equals the subject, so the certificate is self-signed.
  X509_set_issuer_name(x, X509_get_subject_name(x));
  X509_set_pubkey(x, key);
  X509_sign(x, key, EVP_sha256());
  FILE* f = std::fopen(archivo.c_str(), "w");
  PEM_write_X509(f, x);
  std::fclose(f);
  X509_free(x);
  EVP_PKEY_free(key);
}

// Each test gets a temporary program folder, global connection settings for the demo server and a
// messenger that records every message text in mensajes, where the tests read what the form told
// the user.
class FrmParametrosWsfeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d::EstablecerCarpetaPrograma(carpeta.path());
    d::ServerName = db.ServerName();
    d::UserName = "sa";
    d::Password = "demo";
    d::OVConn = false;
    // The lambda captures this, so TearDown removes it before the fixture is destroyed.
    d::EstablecerMensajero([this](d::TipoMensaje, const std::string& t) { mensajes.push_back(t); });
  }
  void TearDown() override { d::EstablecerMensajero({}); }

  void GuardarJson(const std::string& json) {
    ASSERT_TRUE(conn->EjecutarSentencia("update OVGateDB_Param set WSFE_json = ? where ID = 1",
                                        {d::Variant::Str(json)}));
  }
  std::string Columna(const std::string& col) {
    return conn->ValorTexto("select " + col + " from OVGateDB_Param where ID = 1", "");
  }
  // Opens the form on the demo company and loads it from the WSFE_json of row 1 in OVGateDB_Param.
  std::unique_ptr<TfrmParametrosWSFE> Abrir() {
    auto f = std::make_unique<TfrmParametrosWSFE>(test::kCompany);
    EXPECT_TRUE(f->Conectado());
    f->NombreTabla = "OVGateDB_Param";
    f->ModoTabla = true;
    f->CargarConfiguracion();
    return f;
  }

  test::TempDir carpeta;
  test::DemoDb db;
  // Initialised from db, which is declared above it and so already exists.
  std::unique_ptr<d::TOVConn> conn = ConexionDemo(db, test::kCompany);
  std::vector<std::string> mensajes;
};

TEST_F(FrmParametrosWsfeTest, SaveKeepsTheOverridesAndTheServiceReadsWhatIsWritten) {
  // The stored JSON holds keys the form edits and two, UrlWSAAPrueba and CertificadosCA, that it
  // has no field for.
  GuardarJson(R"({"Certificado":"/c.pem","ClavePrivada":"/c.key","Origen":"Demo","CUIT":"1",)"
              R"("ModoPrueba":true,"UrlWSAAPrueba":"https://127.0.0.1:1/ws/services/LoginCms",)"
              R"("CertificadosCA":"/ca.pem"})");
  auto f = Abrir();
  EXPECT_TRUE(f->panel->isEnabled());
  EXPECT_EQ(f->edOrigen->text(), "Demo");
  ASSERT_GT(f->ListaTalonario->count(), 1);
  f->edWSFE_CUIT->setText("20-11111111-2");
  // Item 1 is ticked before item 0.
  f->ListaTalonario->item(1)->setCheckState(Qt::Checked);
  f->ListaTalonario->item(0)->setCheckState(Qt::Checked);
  // A non-ASCII password checks the encryption round trip.
  f->edSMTPPassword->setText("Cl\u00e1ve1");
  f->edSMTPHost->setText("127.0.0.1");
  f->edSMTPPort->setText("2525");
  ASSERT_TRUE(f->GrabarConfiguracion());

  // ordered_json keeps the key order as written, so the comparison below checks order too.
  const auto j = nlohmann::ordered_json::parse(Columna("WSFE_json"));
  std::vector<std::string> claves;
  for (const auto& [k, v] : j.items()) claves.push_back(k);
  // The keys already stored keep their places, the keys the form adds follow, and the keys the
  // form has no field for stay at the end.
  const std::vector<std::string> esperadas = {
      "Certificado",         "ClavePrivada",     "Origen",        "CUIT",
      "ModoPrueba",          "TalonariosFECred", "CBU",           "AliasCBU",
      "OpcionTransmisionFC", "UrlWSAAPrueba",    "CertificadosCA"};
  EXPECT_EQ(claves, esperadas);
  EXPECT_TRUE(j["ModoPrueba"].is_boolean());
  EXPECT_TRUE(j["OpcionTransmisionFC"].is_number_integer());
  EXPECT_EQ(j["CUIT"], "20-11111111-2");
  // Ticked in the list's order, whatever order they were ticked in.
  EXPECT_EQ(j["TalonariosFECred"], ListaMarcados(f->ListaTalonario));
  // The ticked list is written without blanks.
  EXPECT_EQ(std::string(j["TalonariosFECred"]).find(' '), std::string::npos);

  const std::string guardada = Columna("SMTP_Password");
  // The password is stored as the uppercase hex of Encriptar's result, and the service's
  // DecryptSmtpPassword turns it back into the typed text.
  EXPECT_EQ(guardada, d::TextoAHex(*d::Encriptar("Cl\u00e1ve1")));
  EXPECT_EQ(QString::fromStdString(guardada).toUpper().toStdString(), guardada);
  EXPECT_EQ(helper::DecryptSmtpPassword(guardada), "Cl\u00e1ve1");
  EXPECT_EQ(Columna("SMTP_Port"), "2525");

  // The service reads the same row. Its CUIT drops the dashes, and with ModoPrueba set it takes
  // the test URL.
  helper::WSFE service(conn->Conexion(), "OVGateDB_Param");
  ASSERT_TRUE(service.SetParametros());
  EXPECT_EQ(service.CuitNumero(), 20111111112);
  EXPECT_EQ(service.UrlWSAA, "https://127.0.0.1:1/ws/services/LoginCms");
  EXPECT_EQ(service.CertificadosCA, "/ca.pem");

  // Read back by a new form as saved.
  auto g = Abrir();
  // A second form decrypts the stored password back into its edit.
  EXPECT_EQ(g->edSMTPPassword->text().toStdString(), "Cl\u00e1ve1");
  EXPECT_EQ(ListaMarcados(g->ListaTalonario), ListaMarcados(f->ListaTalonario));
}

TEST_F(FrmParametrosWsfeTest, EmptyJsonShowsTheConfigIniValuesAndSavesThem) {
  // An empty WSFE_json makes the form use config.ini. Both an [smtp] and an [SMTP] section are
  // written, so the test shows which one the form reads.
  std::ofstream(carpeta.path() / "config.ini")
      << "[smtp]\nHost = del.servicio\n"
      << "[WSFE]\nCertificado = /ini.pem\nOrigen = Desde ini\nCUIT = 20111111112\n"
      << "TalonariosFECred = 1\nModoPrueba = 1\n"
      << "[SMTP]\nSMTPHost = smtp.ini\nSMTPUsaSSL = 1\n";
  GuardarJson("");
  auto f = std::make_unique<TfrmParametrosWSFE>(test::kCompany);
  ASSERT_TRUE(f->Conectado());
  // The form's own SMTP section, not the service's smtp.
  EXPECT_EQ(f->edSMTPHost->text(), "smtp.ini");
  EXPECT_TRUE(f->opSMTPUsaSSL->isChecked());
  f->NombreTabla = "OVGateDB_Param";
  f->ModoTabla = true;
  f->CargarConfiguracion();
  EXPECT_EQ(f->edOrigen->text(), "Desde ini");
  EXPECT_TRUE(f->opTestMode->isChecked());
  // TalonariosFECred is 1 in the file, yet no item is ticked, and an empty list is what gets
  // saved.
  EXPECT_EQ(ListaMarcados(f->ListaTalonario), "");
  ASSERT_TRUE(f->GrabarConfiguracion());
  const auto j = nlohmann::json::parse(Columna("WSFE_json"));
  EXPECT_EQ(j["Origen"], "Desde ini");
  EXPECT_EQ(j["TalonariosFECred"], "");
  EXPECT_EQ(j["ModoPrueba"], true);

  // Toggling SSL sets the default port: 25 without SSL, 465 with it.
  f->opSMTPUsaSSL->setChecked(false);
  f->opSMTPUsaSSLClick();
  EXPECT_EQ(f->edSMTPPort->text(), "25");
  f->opSMTPUsaSSL->setChecked(true);
  f->opSMTPUsaSSLClick();
  EXPECT_EQ(f->edSMTPPort->text(), "465");
}

TEST_F(FrmParametrosWsfeTest, MissingRowDisablesTheFormAndSavesNothing) {
  // Without row 1 the form disables its panel and refuses to save.
  ASSERT_TRUE(conn->EjecutarSentencia("delete from OVGateDB_Param where ID = 1"));
  auto f = Abrir();
  EXPECT_FALSE(f->panel->isEnabled());
  EXPECT_FALSE(f->GrabarConfiguracion());
}

TEST_F(FrmParametrosWsfeTest, RefusedConnectionClosesOnlyTheForm) {
  // An SQLite path inside a missing folder makes the connection fail.
  d::ServerName = "sqlite:" + (carpeta.path() / "no-such-folder").string();
  TfrmParametrosWSFE f("NO_EXISTE");
  EXPECT_FALSE(f.Conectado());
  ASSERT_FALSE(mensajes.empty());
  // The error message names the company that could not be opened.
  EXPECT_NE(mensajes.back().find("NO_EXISTE"), std::string::npos);
}

TEST_F(FrmParametrosWsfeTest, VerifiesDerPemAndPkcs12Certificates) {
  const fs::path dir = carpeta.path();
  // Quotes each path for the shell.
  const auto q = [](const fs::path& p) { return "'" + p.string() + "'"; };
  ASSERT_TRUE(test::Run("openssl req -x509 -newkey rsa:2048 -nodes -keyout " + q(dir / "k.pem") +
                        " -out " + q(dir / "c.pem") + " -days 30 -subj /CN=valido"));
  ASSERT_TRUE(
      test::Run("openssl x509 -in " + q(dir / "c.pem") + " -outform DER -out " + q(dir / "c.der")));
  // The PKCS#12 file has an empty export password.
  ASSERT_TRUE(test::Run("openssl pkcs12 -export -passout pass: -inkey " + q(dir / "k.pem") +
                        " -in " + q(dir / "c.pem") + " -out " + q(dir / "c.p12")));
  CertificadoVencido(dir / "v.pem");
  std::ofstream(dir / "nada.txt") << "no es un certificado";
  const struct {
    const char* archivo;
    const char* inicio;
  } cases[] = {
      {"c.pem", "Certificado V\u00e1lido\r\nDesde: "},
      {"c.der", "Certificado V\u00e1lido\r\nDesde: "},
      {"c.p12", "Certificado V\u00e1lido\r\nDesde: "},
  };
  // PEM, DER and PKCS#12 files all give the same Válido heading followed by Desde and Hasta lines.
  for (const auto& c : cases) {
    const std::string texto = TextoVerificarCertificado((dir / c.archivo).string());
    EXPECT_EQ(texto.rfind(c.inicio, 0), 0u) << c.archivo << ": " << texto;
    EXPECT_NE(texto.find("\r\nHasta: "), std::string::npos) << c.archivo;
  }
  // The validity was set to 00:00 UTC on 1 January and 1 February 2020. The expected text is three
  // hours earlier, so the bounds are printed in UTC−3 as dd/MM/yyyy HH:mm.
  EXPECT_EQ(TextoVerificarCertificado((dir / "v.pem").string()),
            "Certificado Expirado\r\nDesde: 31/12/2019 21:00\r\nHasta: 31/01/2020 21:00");
  // A file that is not a certificate in any of these encodings throws.
  EXPECT_THROW(TextoVerificarCertificado((dir / "nada.txt").string()), std::runtime_error);
}

TEST_F(FrmParametrosWsfeTest, ChecksBothServicesAgainstTheAgency) {
  fs::create_directories(carpeta.path() / "pki");
  test::AfipPki pki{carpeta.path() / "pki"};
  // The company certificate and the WSCT certificate are issued for kCuit, and the local agency
  // server is built from the same PKI.
  const auto company = pki.MakeCompany("empresa", kCuit);
  pki.MakeWsct2018(carpeta.path(), kCuit);
  test::StandIn s(pki.StandInFor({"wsct_last=1:195:7"}));
  nlohmann::json j = nlohmann::json::parse(test::WsfeJsonFor(pki, company, kCuit, s.base_url()));
  // Points the WSCT test URL at the local server.
  j["UrlWSCTPrueba"] = s.base_url() + "/wsct/CTService";
  GuardarJson(j.dump());
  auto f = Abrir();
  f->edSucursal->setText("1");
  f->show();

  const struct {
    const char* cuit;
    const char* aviso;
  } avisos[] = {{"sin numeros", "CUIT Inv\u00e1lido"}, {"", "CUIT Inv\u00e1lido"}};
  for (const auto& a : avisos) {
    mensajes.clear();
    f->edWSFE_CUIT->setText(a.cuit);
    f->btnLastClick();
    ASSERT_FALSE(mensajes.empty());
    EXPECT_EQ(mensajes.back(), a.aviso);
  }
  f->edWSFE_CUIT->setText("20-11111111-2");
  mensajes.clear();
  f->btnTestClick();  // the test environment the switch names: the stand-in
  ASSERT_FALSE(mensajes.empty());
  EXPECT_EQ(mensajes.back(), "\u00a1Conexi\u00f3n con servidores AFIP exitosa!");

  // The latest numbers arrive per voucher type in Resultados. The batch fields show 250 and 0.
  f->btnLastClick();
  EXPECT_EQ(f->Resultados[1]->text(), "0") << f->edLogFE->toPlainText().toStdString();
  EXPECT_EQ(f->Resultados[211]->text(), "0");
  EXPECT_EQ(f->edMaxReg->text(), "250");
  EXPECT_EQ(f->edLote->text(), "0");
  // The pane's plain text shows the message's no-break spaces as blanks.
  EXPECT_TRUE(f->edLogFE->toPlainText().contains("Acceso Correcto"))
      << f->edLogFE->toPlainText().toStdString();
  Grab(*f, "frm_parametros_wsfe");

  // The WSCT query fills its own types and leaves the WSFE results as they were.
  f->btnLastCTClick();
  EXPECT_EQ(f->Resultados[195]->text(), "7") << f->edLogFE->toPlainText().toStdString();
  EXPECT_EQ(f->Resultados[196]->text(), "0");
  EXPECT_EQ(f->Resultados[1]->text(), "0") << "the WSFE numbers stay";
  Grab(*f, "frm_parametros_wsfe_wsct");
}

TEST_F(FrmParametrosWsfeTest, TestMailGoesThroughTheTypedSettings) {
  const test::TestCertificate cert = test::MakeTestCertificate(carpeta.path(), "localhost");
  // The form's mail client trusts this certificate, which the mail server below presents.
  d::CorreoCertificados = cert.cert;
  // Each case sets up its own mail server and the form settings. llega says whether the test mail
  // must arrive.
  const struct {
    const char* nombre;
    test::SmtpSink::Mode modo;
    const char* exige;  // the server's login, "user:password"
    bool login, ssl;
    const char* usuario;  // a name means a login, and a login only over TLS
    const char* clave;
    bool llega;
  } cases[] = {
      {"plain, no login", test::SmtpSink::Mode::Plain, "", false, false, "", "", true},
      {"starttls with login", test::SmtpSink::Mode::StartTls, "ventas:Secreta1", true, true,
       "ventas", "Secreta1", true},
      {"wrong password", test::SmtpSink::Mode::StartTls, "ventas:Secreta1", true, true, "ventas",
       "otra", false},
      {"login without TLS", test::SmtpSink::Mode::Plain, "ventas:Secreta1", true, false, "ventas",
       "Secreta1", false},
  };
  auto f = Abrir();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nombre);
    // A new server for each case, so Messages holds only this case's mail.
    test::SmtpSink sink(c.modo, cert, c.exige);
    ASSERT_TRUE(sink.running());
    f->edSMTPHost->setText("localhost");
    f->opSMTPUsaSSL->setChecked(c.ssl);
    f->edSMTPPort->setText(QString::number(sink.port()));
    f->edSMTPUser->setText(c.usuario);
    f->edSMTPPassword->setText(c.clave);
    f->edSMTPFromAddress->setText("Ventas@Example.com");
    f->opSMTPLogin->setChecked(c.login);
    mensajes.clear();
    f->btnEMailClick();
    // Each send yields exactly one message to the user, whether it succeeds or fails.
    ASSERT_EQ(mensajes.size(), 1u);
    const auto msgs = sink.Messages();
    // A refused login or a login without TLS delivers nothing and gives the fixed error text.
    if (!c.llega) {
      EXPECT_EQ(mensajes[0], "Error al enviar mensaje de prueba\r\nRevise la configuraci\u00f3n");
      EXPECT_TRUE(msgs.empty());
      continue;
    }
    EXPECT_EQ(mensajes[0], "Mensaje de prueba enviado correctamente a Ventas@Example.com")
        << d::CorreoUltimoError;
    ASSERT_EQ(msgs.size(), 1u);
    EXPECT_EQ(msgs[0]["subject"], "Prueba Correo");
    EXPECT_EQ(msgs[0]["body"].get<std::string>().find("Prueba Correo"), 0u);
    // The mail goes to the From address, and the recipient arrives in lower case.
    EXPECT_EQ(msgs[0]["rcpt_tos"], nlohmann::json::array({"ventas@example.com"}));
    EXPECT_EQ(msgs[0]["tls"], c.ssl);
    EXPECT_EQ(msgs[0]["auth_user"], c.login ? "ventas" : "");
  }
  // The certificate setting is global, so it is cleared for later tests.
  d::CorreoCertificados.clear();
}

// The "..." pickers put the chosen file or folder into their edits; the status bar names the
// signed-in user and the company; the result boxes hold the agency's numbers whole.
TEST_F(FrmParametrosWsfeTest, PickersStatusBarAndResultBoxes) {
  // The status bar panels shown later read these globals.
  d::UsuarioTango = "SUPERVISOR";
  d::EmpresaTango = "Empresa Demo S.A.";
  // The files exist, so a file dialog accepts them as chosen files.
  std::ofstream(carpeta.path() / "empresa.crt") << "x";
  std::ofstream(carpeta.path() / "empresa.key") << "x";
  auto f = Abrir();
  struct Caso {
    QToolButton* boton;
    QLineEdit* edit;
    std::string titulo;
    fs::path elegido;
  };
  const Caso casos[] = {
      {f->spBuscarCE, f->edCertificado, "Buscar Certificado", carpeta.path() / "empresa.crt"},
      {f->spBuscarCP, f->edClavePrivada, "Buscar Clave Privada", carpeta.path() / "empresa.key"},
      {f->spBuscarPath, f->edPathPDF, "Carpeta PDF", carpeta.path()},
  };
  for (const Caso& c : casos) {
    std::string titulo;
    // OnModal gets the form as its second argument; the handler types the path into the dialog's
    // name box and accepts the dialog.
    test::OnModal(
        [&](QWidget* w) {
          titulo = w->windowTitle().toStdString();
          auto* dialogo = qobject_cast<QFileDialog*>(w);
          ASSERT_NE(dialogo, nullptr);
          // Typed into the dialog's name box; closing at once skips its wait for the listing.
          auto* nombre = dialogo->findChild<QLineEdit*>("fileNameEdit");
          ASSERT_NE(nombre, nullptr);
          nombre->setText(QString::fromStdString(c.elegido.string()));
          static_cast<QDialog*>(dialogo)->done(QDialog::Accepted);
        },
        f.get());
    // Each picker opens its dialog and, once accepted, writes the chosen path into its edit.
    c.boton->click();
    EXPECT_EQ(titulo, c.titulo);
    EXPECT_EQ(fs::path(c.edit->text().toStdString()), c.elegido) << c.titulo;
  }
  std::vector<std::string> paneles;
  for (const auto* l : f->findChild<QStatusBar*>()->findChildren<QLabel*>())
    paneles.push_back(l->text().toStdString());
  // The status bar shows the user and then the company.
  EXPECT_EQ(paneles, (std::vector<std::string>{"SUPERVISOR", "Empresa Demo S.A."}));
  // Box widths are checked only after the form is shown and laid out.
  f->show();
  QApplication::processEvents();
  for (const auto& [tipo, caja] : f->Resultados) {
    // Each result box is at least as wide as eight digits.
    EXPECT_GE(caja->width(), caja->fontMetrics().horizontalAdvance("00000000")) << tipo;
  }
  Grab(*f, "frm_parametros_wsfe_vacio");
}

}  // namespace
}  // namespace ov::front
