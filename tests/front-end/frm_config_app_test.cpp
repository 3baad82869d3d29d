// First-run configuration: the instance's web API address, the dictionary list on the demo store
// and a save that keeps the rest of config.ini and that the service reads back.
#include "front-end/frm_config_app.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop-common/general.h"
#include "front-end/front_config.h"
#include "service/config/config.h"
#include "tests/support/fixtures.h"
#include "tests/support/qt_environment.h"
#include "tests/support/ssrp_answerer.h"

namespace ov::front {
namespace {

namespace fs = std::filesystem;
namespace d = ov::desktop;

TEST(UrlSrvDeltaTest, HostUpToTheBackslashInLowerCase) {
  const std::pair<const char*, const char*> casos[] = {
      {"SERVIDOR\\AXSQLEXPRESS", "http://servidor:17000"},
      {" Host \\Inst", "http://host:17000"},
      {"Servidor", "http://servidor:17000"},
      {"10.0.0.5", "http://10.0.0.5:17000"},
  };
  for (const auto& [instancia, url] : casos) EXPECT_EQ(UrlSrvDeltaDe(instancia), url) << instancia;
}

class FrmConfigAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program folder points at a temporary directory, so config.ini and front-end.ini are read
    // and written there.
    d::EstablecerCarpetaPrograma(carpeta_.path());
    // The per-user settings file (where the ERP's installations are listed) of this test alone.
    if (const char* antes = std::getenv("XDG_CONFIG_HOME")) xdg_ = antes;
    // Any earlier value is kept in xdg_ so that TearDown can put it back, or unset the variable if
    // there was none.
    setenv("XDG_CONFIG_HOME", usuario_.path().c_str(), 1);
  }
  void TearDown() override {
    d::EstablecerCarpetaPrograma({});
    if (xdg_.empty())
      unsetenv("XDG_CONFIG_HOME");
    else
      setenv("XDG_CONFIG_HOME", xdg_.c_str(), 1);
  }
  fs::path Ini() const { return carpeta_.path() / "config.ini"; }
  // Texto reads config.ini whole, so the save can be compared byte for byte.
  std::string Texto() const {
    std::ifstream in(Ini());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  test::DemoDb db_;
  test::TempDir carpeta_;
  test::TempDir usuario_;
  std::string xdg_;
};

TEST_F(FrmConfigAppTest, TestListsTheDictionaryAndSaveKeepsTheRestOfTheFile) {
  // The pre-existing config.ini has a comment line, an smtp section and RestServer ports; the
  // authorization sits in front-end.ini only.
  std::ofstream(Ini()) << "; hand notes\n[smtp]\nHost = mail.demo\nPassword = plain\n"
                       << "[RestServer]\nSslPort = 3443\nPort = 8080\n";
  std::ofstream(carpeta_.path() / "front-end.ini")
      << "[Tango]\nApplicationAuthorization = 0123456789abcdef0123456789abcdef\n";
  TfrmConfigApp f;
  f.MostrarConfiguracion();  // no server in the file yet: nothing to test
  // Before a connection test the dictionary list is empty, and the user and SQL port show their
  // defaults.
  EXPECT_EQ(f.cboDiccionario->count(), 0);
  EXPECT_EQ(f.edUser->text().toStdString(), "sa");
  EXPECT_EQ(f.edPuertoSQL->text().toStdString(), "1433");
  EXPECT_FALSE(f.GuardarConfiguracion()) << "no dictionary chosen: nothing is written";

  f.ServersList->setEditText(QString::fromStdString(db_.ServerName()));
  // The password contains a semicolon; it is checked to come back unchanged through both the
  // service loader and the front end's reader.
  f.edPWD->setText("s3cr;et");
  // A successful test connection fills the dictionary list from the demo store and disables the
  // connect button.
  f.ProbarConexion();
  ASSERT_EQ(f.cboDiccionario->count(), 1) << f.UltimoError;
  EXPECT_EQ(f.cboDiccionario->currentText().toStdString(), "DICCIONARIO");
  EXPECT_FALSE(f.btnConn->isEnabled());
  ASSERT_TRUE(f.GuardarConfiguracion());

  const std::string texto = Texto();
  // The earlier text must still open the saved file, unchanged.
  EXPECT_EQ(texto.rfind("; hand notes\n[smtp]\nHost = mail.demo\nPassword = plain\n", 0), 0u)
      << texto;
  EXPECT_EQ(texto.find("s3cr"), std::string::npos) << "the password is stored protected";
  // The authorization value must not appear in plain form in config.ini either.
  EXPECT_EQ(texto.find("0123456789abcdef"), std::string::npos);
  // The service's own loader reads the saved file and recovers the protected password.
  auto c = service::LoadConfig(Ini().string(), carpeta_.path().string());
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->sqlserver.Password, "s3cr;et");
  EXPECT_EQ(c->sqlserver.ServerName, db_.ServerName());
  EXPECT_EQ(c->Tango.ApplicationAuthorization, "0123456789abcdef0123456789abcdef");
  EXPECT_EQ(c->Tango.DiccionarioTango, "DICCIONARIO");
  EXPECT_EQ(c->Tango.VerboseMode, 0);
  // Port becomes ":3000" although the file said 8080, while SslPort keeps 3443; the loader returns
  // ports with a leading colon.
  EXPECT_EQ(c->RestServer.Port, ":3000");
  EXPECT_EQ(c->RestServer.SslPort, ":3443");
  EXPECT_EQ(c->smtp.Password, "plain");
  // TCPPort 50005 is written by the save, since the original file had no such key.
  EXPECT_EQ(c->TCPServer.TCPPort, 50005);

  // The front end reads its own keys back, the protected one included.
  LeerConfiguracion(carpeta_.path());
  EXPECT_EQ(d::Password, "s3cr;et");
  EXPECT_FALSE(d::VerboseMode);
  EXPECT_EQ(TCPPort, 50005);

  // The next opening shows what was saved.
  TfrmConfigApp g;
  // A fresh form shows the stored password and dictionary.
  g.MostrarConfiguracion();
  EXPECT_EQ(g.edPWD->text().toStdString(), "s3cr;et");
  EXPECT_EQ(g.cboDiccionario->currentText().toStdString(), "DICCIONARIO");
}

TEST_F(FrmConfigAppTest, AuthorisationComesFromSettingsOnly) {
  // Without either file the authorization is empty, a value in front-end.ini is used, and a value
  // in config.ini takes precedence ("bb" over "aa").
  EXPECT_EQ(AutorizacionAplicacion(carpeta_.path()), "") << "nothing compiled in";
  std::ofstream(carpeta_.path() / "front-end.ini") << "[Tango]\nApplicationAuthorization = aa\n";
  EXPECT_EQ(AutorizacionAplicacion(carpeta_.path()), "aa");
  std::ofstream(Ini()) << "[Tango]\nApplicationAuthorization = bb\n";
  EXPECT_EQ(AutorizacionAplicacion(carpeta_.path()), "bb");
}

TEST_F(FrmConfigAppTest, AFailedConnectionShowsTheErrorAlone) {
  TfrmConfigApp f;
  // A sqlite path inside a folder that does not exist makes the connection fail.
  f.ServersList->setEditText("sqlite:/no/such/folder");
  f.ProbarConexion();
  EXPECT_EQ(f.UltimoError.rfind("Error: ", 0), 0u) << f.UltimoError;
  // No log date or tab before the cause.
  EXPECT_EQ(f.UltimoError.find('\t'), std::string::npos) << f.UltimoError;
  // Index 7 is the first character after "Error: " (seven characters). It must not be a digit, so
  // no timestamp precedes the cause; at() throws if the message is shorter.
  EXPECT_FALSE(std::isdigit(static_cast<unsigned char>(f.UltimoError.at(7)))) << f.UltimoError;
  EXPECT_EQ(f.cboDiccionario->count(), 0);
}

TEST_F(FrmConfigAppTest, TheListHoldsTheInstancesThatAnswerAndTheStore) {
  // The fake browser answers with two instances. The default MSSQLSERVER is listed as the bare
  // server name, and the named one as SRV1\TANGO.
  test::SsrpAnswerer browser(
      "ServerName;SRV1;InstanceName;MSSQLSERVER;IsClustered;No;Version;15.0.2000.5;tcp;1433;;"
      "ServerName;SRV1;InstanceName;TANGO;IsClustered;No;Version;15.0.2000.5;tcp;50123;;");
  // The browse query is sent to the local answerer with a 500 ms wait; these globals are reset at
  // the end of the test.
  d::ServidoresSQLDireccion = "127.0.0.1";
  d::ServidoresSQLPuerto = browser.port();
  d::ServidoresSQLEspera = 500;
  const std::string antes = d::ServerName;
  // d::ServerName is listed last, after the instances that answered.
  d::ServerName = db_.ServerName();
  TfrmConfigApp f;
  f.ServersList->setEditText("escrito a mano");
  // Dropping the list down is what sends the browse request.
  f.ServersList->showPopup();  // the list drops down
  f.ServersList->hidePopup();
  EXPECT_TRUE(browser.got_request());
  std::vector<std::string> items;
  for (int i = 0; i < f.ServersList->count(); ++i)
    items.push_back(f.ServersList->itemText(i).toStdString());
  EXPECT_EQ(items, (std::vector<std::string>{"SRV1", "SRV1\\TANGO", db_.ServerName()}));
  // Filling the list keeps the text the user had typed.
  EXPECT_EQ(f.ServersList->currentText().toStdString(), "escrito a mano");
  d::ServerName = antes;
  d::ServidoresSQLDireccion = "255.255.255.255";
  d::ServidoresSQLPuerto = 1434;
  d::ServidoresSQLEspera = 1000;
}

TEST_F(FrmConfigAppTest, TheErpSettingsAreProposedWithoutATest) {
  const fs::path tango = carpeta_.path() / "tango";
  fs::create_directory(tango);
  std::ofstream(tango / "tango.ini")
      << "[DataBase]\nServerName=SRV\\TANGO\nUserName=axoft\nDataBaseName=EMPRESA1\n";
  // The installations key names a folder whose tango.ini supplies the server, the user and the
  // database.
  d::EscribirRegistro(std::string(d::kClaveInstalacionesTango) + "Uno", "ConfigDir",
                      tango.string());
  // A config.ini naming the demo store: with the ERP's settings found it is not read or tested.
  std::ofstream(Ini()) << "[sqlserver]\nServerName=" << db_.ServerName() << "\n";
  TfrmConfigApp f;
  f.MostrarConfiguracion();
  // The ERP's values are shown, the password is left blank and the port keeps 1433.
  EXPECT_EQ(f.ServersList->currentText().toStdString(), "SRV\\TANGO");
  EXPECT_EQ(f.edUser->text().toStdString(), "axoft");
  ASSERT_EQ(f.cboDiccionario->count(), 1);
  EXPECT_EQ(f.cboDiccionario->currentText().toStdString(), "EMPRESA1");
  EXPECT_TRUE(f.edPWD->text().isEmpty());
  EXPECT_EQ(f.edPuertoSQL->text().toStdString(), "1433");
  EXPECT_TRUE(f.UltimoError.empty()) << f.UltimoError;
  // Since no connection was tested, the connect button stays enabled and no error is shown.
  EXPECT_TRUE(f.btnConn->isEnabled()) << "nothing was tested";
  test::Grab(f, "frm_config_app");
}

TEST(FrontConfigTest, VerboseModeTwoTicksDebug) {
  test::TempDir dir;
  // VerboseMode 2 reads as on; an empty [sqlserver] section leaves UserName at "sa", and a missing
  // TCPPort reads as 0.
  std::ofstream(dir.path() / "config.ini") << "[Tango]\nVerboseMode = 2\n[sqlserver]\n";
  LeerConfiguracion(dir.path());
  EXPECT_TRUE(d::VerboseMode);
  EXPECT_EQ(d::UserName, "sa");
  EXPECT_EQ(TCPPort, 0);
}

}  // namespace
}  // namespace ov::front
