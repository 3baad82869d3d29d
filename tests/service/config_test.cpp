// Reading config.ini: its quirks, defaults, cleaning and protected values.
#include "service/config/config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "service/config/protected_value.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"

namespace ov::service {
namespace {

class ConfigTest : public ::testing::Test {
 protected:
  // The folder passed as the second argument is what LoadConfig puts in front of KeyFile (see the
  // KeyFile checks below).
  Result<Config> Load(const std::string& text) {
    std::ofstream(dir_.path() / "config.ini") << text;
    return LoadConfig((dir_.path() / "config.ini").string(), dir_.path().string());
  }
  test::TempDir dir_;
};

// Defaults: Process 780 and DiasVencimientoRegistro 15. Port gets a leading colon, SslPort falls
// back to Port, and an unset KeyFile is the folder plus "/".
TEST_F(ConfigTest, DefaultsApplyWhenTheFileLoads) {
  auto c = Load("[RestServer]\nPort=3000\n");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->Tango.Process, 780);
  EXPECT_EQ(c->RestServer.DiasVencimientoRegistro, 15);
  EXPECT_EQ(c->RestServer.Port, ":3000");
  EXPECT_EQ(c->RestServer.SslPort, ":3000");
  EXPECT_EQ(c->RestServer.KeyFile, dir_.path().string() + "/");
  EXPECT_EQ(c->sqlserver.ServerPort, 0);
  EXPECT_TRUE(c->RestServer.OrigenesPermitidos.empty());
  EXPECT_EQ(c->MercadoPago.ApiUrl, "");
}

// The misspelt section and the misspelt key each give one warning line, and nothing else is
// warned. ServerName is still read after its misspelt twin.
TEST_F(ConfigTest, UnknownSectionsAndKeysAreWarnedOfAtLoad) {
  test::LogCapture log;
  auto c = Load(
      "top = shared\n"
      "[RestServr]\nPort = 3000\n"
      "[sqlserver]\nServerNme = srv\nServerName = srv01\n"
      "[Tango]\nUrlSrvDelta = http://%(host)s:8090\nhost = 10.0.0.5\nDebugLevel = 1\n"
      "[SMTP]\nSMTPHost = mail\n[smtp]\nHost = mail\n");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->sqlserver.ServerName, "srv01");
  const std::string text = log.text();
  EXPECT_NE(text.find("[RestServr]"), std::string::npos) << text;
  EXPECT_NE(text.find("[sqlserver] ServerNme"), std::string::npos) << text;
  // Keys the front end reads, keys lent to %(name)s and the lines before any section are known.
  for (const char* known : {"host", "DebugLevel", "SMTPHost", "ServerName:", "top", "Host"}) {
    EXPECT_EQ(text.find(std::string("] ") + known), std::string::npos) << known << "\n" << text;
  }
  // Exactly two lines: the Port under [RestServr] is not reported again.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2) << text;
}

TEST_F(ConfigTest, MercadoPagoAddresses) {
  auto c = Load(
      "[MercadoPago]\nApiUrl = http://127.0.0.1:8092 ; the stand-in\n"
      "CheckoutUrl = https://pagos.example\n");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->MercadoPago.ApiUrl, "http://127.0.0.1:8092");
  EXPECT_EQ(c->MercadoPago.CheckoutUrl, "https://pagos.example");
}

TEST_F(ConfigTest, ValuesAndTheirQuirks) {
  auto c = Load(
      "; a comment\n"
      "# another\n"
      "top = shared\n"
      "[sqlserver]\n"
      "ServerName = srv01 ; inline comment\n"
      "ServerPort = 01433\n"
      "UserName = \"sa\"\n"
      "Password = `p;a#ss`\n"
      "[Tango]\n"
      "DiccionarioTango = 'DICCIONARIO'\n"
      "UrlSrvDelta = http://%(host)s:8090\n"
      "host = 10.0.0.5\n"
      "Process = 0x30C\n"
      "VerboseMode = uno\n"
      "ApplicationAuthorization = \"\"\"a;b#c\"\"\"\n"
      "[RestServer]\n"
      "Port = ::30:00\n"
      "SslPort = 3443\n"
      "DiasVencimientoRegistro = 0\n"
      "UsarSSL = 0b1\n"
      "KeyFile = /etc/key.pem\n"
      "Bases = DEMO , OTRA,\n"
      "OrigenesPermitidos = https://a.example, http://localhost:8080 \n"
      "DebugGin = 0o7\n"
      "[smtp]\n"
      "Host = mail.%(top)s.example\n"
      "From = ventas@demo.example\\\n"
      "  .ar\n");
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->sqlserver.ServerName, "srv01");
  // 01433 in base 8 is 1·512 + 4·64 + 3·8 + 3 = 795.
  EXPECT_EQ(c->sqlserver.ServerPort, 795);  // a leading 0 is base 8
  EXPECT_EQ(c->sqlserver.UserName, "sa");
  EXPECT_EQ(c->sqlserver.Password, "p;a#ss");
  EXPECT_EQ(c->Tango.DiccionarioTango, "DICCIONARIO");
  // %(host)s is filled from a key defined later in the same section.
  EXPECT_EQ(c->Tango.UrlSrvDelta, "http://10.0.0.5:8090");
  // 0x30C is 3·256 + 12 = 780.
  EXPECT_EQ(c->Tango.Process, 780);
  // "uno" is not a number; the key reads 0 and the load still succeeds.
  EXPECT_EQ(c->Tango.VerboseMode, 0);
  // Double quotes, backquotes and triple quotes are stripped, and the ';' and '#' inside them are
  // kept.
  EXPECT_EQ(c->Tango.ApplicationAuthorization, "a;b#c");
  // "::30:00" loses every colon and gets one in front: ":3000".
  EXPECT_EQ(c->RestServer.Port, ":3000");
  EXPECT_EQ(c->RestServer.SslPort, ":3443");
  // A 0 here is replaced by the default 15.
  EXPECT_EQ(c->RestServer.DiasVencimientoRegistro, 15);
  EXPECT_EQ(c->RestServer.UsarSSL, 1);
  EXPECT_EQ(c->RestServer.DebugGin, 7);
  // An absolute path is still joined: folder + "/" + "/etc/key.pem".
  EXPECT_EQ(c->RestServer.KeyFile, dir_.path().string() + "//etc/key.pem");
  // Items are split on commas and trimmed, and the empty item after the final comma is dropped.
  EXPECT_EQ(c->RestServer.Bases, (std::vector<std::string>{"DEMO", "OTRA"}));
  EXPECT_EQ(c->RestServer.OrigenesPermitidos,
            (std::vector<std::string>{"https://a.example", "http://localhost:8080"}));
  // %(top)s is taken from the lines before any section.
  EXPECT_EQ(c->smtp.Host, "mail.shared.example");
  // A trailing backslash joins the next line with its leading spaces removed.
  EXPECT_EQ(c->smtp.From, "ventas@demo.example.ar");
}

TEST(ConfigInt, SourceNotations) {
  const struct {
    const char* text;
    bool ok;
    std::int64_t value;
  } cases[] = {{"0", true, 0},      {"42", true, 42},   {"-7", true, -7},   {"0x1F", true, 31},
               {"017", true, 15},   {"0o17", true, 15}, {"0b101", true, 5}, {"1_000", true, 1000},
               {"0x1_0", true, 16}, {"08", false, 0},   {"", false, 0},     {"12a", false, 0},
               {"0x", false, 0},    {" 1", false, 0},   {"1__0", false, 0}, {"_1", false, 0}};
  for (const auto& tc : cases) {
    std::int64_t v = -1;
    EXPECT_EQ(ParseIniInt(tc.text, v), tc.ok) << tc.text;
    if (tc.ok) {
      EXPECT_EQ(v, tc.value) << tc.text;
    }
  }
}

TEST_F(ConfigTest, PortCleaning) {
  const struct {
    const char* port;
    const char* ssl;
    const char* want_port;
    const char* want_ssl;
  } cases[] = {{"3000", "", ":3000", ":3000"},
               {":3000", "", ":3000", ":3000"},
               {"0.0.0.0:3000", "", ":0.0.0.03000", ":0.0.0.03000"},
               {"", "", ":", ":"},
               {"3000", ":443", ":3000", ":443"}};
  for (const auto& tc : cases) {
    std::string text = "[RestServer]\n";
    if (*tc.port) text += std::string("Port=") + tc.port + "\n";
    if (*tc.ssl) text += std::string("SslPort=") + tc.ssl + "\n";
    auto c = Load(text);
    ASSERT_TRUE(c.ok());
    EXPECT_EQ(c->RestServer.Port, tc.want_port) << tc.port;
    EXPECT_EQ(c->RestServer.SslPort, tc.want_ssl) << tc.port;
  }
}

TEST_F(ConfigTest, MissingOrMalformedFileLeavesEverySettingEmpty) {
  test::LogCapture log;
  // A missing file logs the cause and leaves every setting zero. Process is 0, not 780, so
  // defaults apply only when a file loads.
  LeerConfiguracion(dir_.path().string());
  EXPECT_NE(log.text().find("LeerConfiguracion: "), std::string::npos);
  EXPECT_EQ(GetConfig().Tango.Process, 0);
  EXPECT_EQ(GetConfig().RestServer.Port, "");
  EXPECT_EQ(GetConfig().RestServer.DiasVencimientoRegistro, 0);

  // A malformed file likewise leaves zeros; the valid file after it fills the settings.
  std::ofstream(dir_.path() / "config.ini") << "[RestServer]\nPort 3000\n";
  LeerConfiguracion(dir_.path().string());
  EXPECT_EQ(GetConfig().RestServer.Port, "");
  EXPECT_EQ(GetConfig().Tango.Process, 0);

  std::ofstream(dir_.path() / "config.ini") << "[RestServer]\nPort=3000\n";
  LeerConfiguracion(dir_.path().string());
  EXPECT_EQ(GetConfig().RestServer.Port, ":3000");
}

TEST_F(ConfigTest, ProtectedValuesAndPlainOnesOfAnEarlierInstallation) {
  const std::string key = NewConfigKey();
  // The key file sits in the program folder, where LoadConfig looks for it.
  std::ofstream(dir_.path() / kConfigKeyFile) << key << "\n";
  const std::string sql_pw = *ProtectValue("Sql;Pass#1", key);
  const std::string smtp_pw = *ProtectValue("mail-pw", key);
  EXPECT_TRUE(IsProtected(sql_pw));
  // The protected form must not show the plain text.
  EXPECT_EQ(sql_pw.find("Sql"), std::string::npos);
  auto c = Load("[sqlserver]\nPassword=" + sql_pw + "\n[smtp]\nPassword=" + smtp_pw +
                "\n[Tango]\nApiAuthorization=plain-token\n");
  ASSERT_TRUE(c.ok());
  EXPECT_EQ(c->sqlserver.Password, "Sql;Pass#1");
  EXPECT_EQ(c->smtp.Password, "mail-pw");
  // A value without protection is read as it stands.
  EXPECT_EQ(c->Tango.ApiAuthorization, "plain-token");

  // Another key, or a damaged value: the value reads empty and the log names the key only.
  std::ofstream(dir_.path() / kConfigKeyFile) << NewConfigKey() << "\n";
  test::LogCapture log;
  auto other = Load("[sqlserver]\nPassword=" + sql_pw + "\n");
  ASSERT_TRUE(other.ok());
  EXPECT_EQ(other->sqlserver.Password, "");
  EXPECT_NE(log.text().find("[sqlserver] Password"), std::string::npos);
  EXPECT_EQ(log.text().find("Sql;Pass"), std::string::npos);
  // Changing the last four characters makes RevealValue fail.
  EXPECT_FALSE(RevealValue(sql_pw.substr(0, sql_pw.size() - 4) + "AAAA", key).ok());
}

}  // namespace
}  // namespace ov::service
