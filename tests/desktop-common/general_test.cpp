/*
 * Exercises the shared desktop helpers: text splitting and quoting, hex, Base64 and number
 * conversions, compact version strings, column-width texts, money formatting, the per-user
 * settings file, the reversible password scramble, the instance listing, local addresses and mail
 * sending. Most helpers are free functions checked against fixed inputs. Several tests set
 * process-wide state before calling the code: the default locale, XDG_CONFIG_HOME, the
 * ServidoresSQL* globals and the Correo* globals. Each test puts back what it changed so the next
 * test starts from known values.
 */
#include "desktop-common/general.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QLocale>
#include <atomic>
#include <fstream>
#include <thread>

#include "helper/smtp_password.h"
#include "tests/support/fixtures.h"
#include "tests/support/smtp_sink.h"
#include "tests/support/ssrp_answerer.h"

namespace ov::desktop {
namespace {

using Lista = std::vector<std::string>;

TEST(GeneralConversions, ListsQuotesAndHex) {
  // Items are trimmed, so the lone space becomes an empty item in the middle.
  EXPECT_EQ(SepararEnArray("a, ,b", ","), (Lista{"a", "", "b"}));
  // A trailing empty item is dropped, yet empty text still yields one empty item, and text with no
  // separator comes back untrimmed.
  EXPECT_EQ(SepararEnArray("a,", ","), (Lista{"a"}));
  EXPECT_EQ(SepararEnArray("", ","), (Lista{""}));
  EXPECT_EQ(SepararEnArray(" sin separador ", ","), (Lista{" sin separador "}));
  // Each item is trimmed and wrapped in single quotes, with inner quotes doubled; an empty list
  // gives one empty quoted item.
  EXPECT_EQ(EntrecomillarLista("O'Hara,Smith", ","), "'O''Hara','Smith'");
  EXPECT_EQ(EntrecomillarLista("a, b", ","), "'a','b'");
  EXPECT_EQ(EntrecomillarLista("", ","), "''");

  Lista lista{"queda"};
  // Empty text leaves the list untouched, while non-empty text replaces its old content;
  // separators may be longer than one character.
  SepararEnLista(lista, ";", "");
  EXPECT_EQ(lista, Lista{"queda"});
  SepararEnLista(lista, "--", " a -- -- b ");
  EXPECT_EQ(lista, (Lista{"a", "", "b"}));

  // Each character becomes one upper-case byte pair, so the UTF-8 "ñ" is written as its single
  // Latin-1 byte F1.
  EXPECT_EQ(TextoAHex("Az"), "417A");
  EXPECT_EQ(TextoAHex("ñ"), "F1");
  // A byte that is not valid UTF-8 is kept as itself (F1), and a character outside Latin-1 becomes
  // '?' (3F).
  EXPECT_EQ(TextoAHex("\xF1x€"), "F1783F") << "a stray byte stands for itself; beyond Latin-1, ?";
  EXPECT_EQ(TextoAHex(""), "");
  // Lower-case digits are accepted; decoding stops at the first unreadable pair, and a lone
  // trailing digit is read as a byte on its own ("4" gives 0x04).
  EXPECT_EQ(HexATexto("417a"), "Az");
  EXPECT_EQ(HexATexto("41ZZ42"), "A");
  EXPECT_EQ(HexATexto("F1"), "ñ");
  EXPECT_EQ(HexATexto("414"), std::string("A\x04"));

  // The length must be a multiple of four: "QQ=" has three characters, "Q===" has too much
  // padding, and empty text is refused.
  EXPECT_TRUE(EsBase64("QQ=="));
  EXPECT_FALSE(EsBase64("QQ="));
  EXPECT_FALSE(EsBase64("Q==="));
  EXPECT_FALSE(EsBase64(""));
}

TEST(GeneralConversions, NumbersDatesAndVersions) {
  struct Case {
    Variant valor;
    int entero;
    double real;
  } cases[] = {
      {Variant::Str("25"), 25, 25},  {Variant::Str(" 7 "), 7, 7}, {Variant::Str("abc"), 0, 0},
      {Variant::Null(), 0, 0},       {Variant(), 0, 0},           {Variant::Float(2.5), 2, 2.5},
      {Variant::Str("3,5"), 4, 3.5}, {Variant::Int(-4), -4, -4}};
  // Text is trimmed, and a comma is read as the decimal point. The integer is rounded: 2.5 gives 2
  // and 3.5 gives 4, which matches rounding half to even. Non-numeric text, Null and an empty
  // Variant all give 0.
  for (const auto& c : cases) {
    EXPECT_EQ(VariantAEntero(c.valor), c.entero);
    EXPECT_DOUBLE_EQ(VariantAReal(c.valor), c.real);
  }
  // Non-digits are dropped before parsing ("20-11111111-2" gives 20111111112); twenty nines
  // overflow and throw out_of_range.
  EXPECT_EQ(DigitosAEntero("20-11111111-2"), 20111111112);
  EXPECT_EQ(DigitosAEntero("sin"), 0);
  EXPECT_THROW(DigitosAEntero("99999999999999999999"), std::out_of_range);
  EXPECT_EQ(NumeroSQL(1234.5), "1234.5");
  EXPECT_EQ(FechaSQL(report::EncodeDateTime(2024, 1, 31, 14, 5, 9)), "'20240131 14:05:09'");
  EXPECT_EQ(IIf(true, 1, 2), 1);

  // Major, then minor padded to two digits, then build padded to three, with any fourth part
  // dropped: 2|10|015, 1|02|003, 10|00|000. A non-numeric part yields "".
  EXPECT_EQ(VersionCompactaDe("2.10.15.0"), "210015");
  EXPECT_EQ(VersionCompactaDe("1.2.3.45"), "102003");
  EXPECT_EQ(VersionCompactaDe("10.0.0"), "1000000");
  EXPECT_EQ(VersionCompactaDe("1.x"), "");
  EXPECT_EQ(VersionAplicacion(), std::string(OV_TEST_PROGRAM_VERSION) + ".0");
  EXPECT_EQ(VersionCompacta(), VersionCompactaDe(OV_TEST_PROGRAM_VERSION));
  EXPECT_EQ(NombreAplicacion(), "desktop_common_tests");
  EXPECT_EQ(ClaveRegistroProceso(), "\\Software\\Ostrevan\\desktop_common_tests\\IDProceso0");
}

TEST(GeneralConversions, ColumnLayoutTexts) {
  // Each width is written in hex and joined by '|': 100 becomes 64 and 160 becomes A0.
  EXPECT_EQ(AnchosColumnas({100, 0, 160}), "64|0|A0");
  EXPECT_EQ(AplicarAnchosColumnas({10, 20, 30}, "64|0"), (std::vector<int>{100, 0, 30}));
  EXPECT_EQ(AplicarAnchosColumnas({10, 20, 30}, ""), (std::vector<int>{10, 20, 30}));
  // Entries are applied in order until the first unreadable one, so the valid "1" after "zz" is
  // ignored and 30 stays. Columns without an entry keep their width, and extra entries are
  // ignored.
  EXPECT_EQ(AplicarAnchosColumnas({10, 20, 30}, "64|zz|1"), (std::vector<int>{100, 20, 30}));
  EXPECT_EQ(AplicarAnchosColumnas({10}, "64|1|2"), (std::vector<int>{100}));
}

TEST(GeneralConversions, MoneyFollowsTheSystemSeparator) {
  // The default locale decides the separator: under Spanish (Argentina) it is a comma, and amounts
  // have two decimals and no grouping.
  QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Argentina));
  EXPECT_EQ(SeparadorDecimal(), ',');
  EXPECT_EQ(FormatoMoneda(false, 1234.5), "1234,50");
  EXPECT_TRUE(FormatoMoneda(true, 2).ends_with(" 2,00"));
  // Restores the C locale, so the point separator is back for every later test.
  QLocale::setDefault(QLocale::c());
  EXPECT_EQ(FormatoMoneda(false, 1234.5), "1234.50");
}

// The per-user settings file lives under XDG_CONFIG_HOME, pointed at a folder of the test.
class SettingsFileTest : public testing::Test {
 protected:
  // Saves the previous value so TearDown can restore it.
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old) old_ = old;
    setenv("XDG_CONFIG_HOME", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    // An empty saved value is treated as "was unset".
    if (old_.empty())
      unsetenv("XDG_CONFIG_HOME");
    else
      setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
  }
  test::TempDir dir_;
  std::string old_;
};

TEST_F(SettingsFileTest, RegistryValuesSurviveInTheSettingsFile) {
  EXPECT_EQ(ArchivoRegistro(), dir_.path() / "Ostrevan" / "registro.ini");
  EXPECT_EQ(LeerRegistro("\\Software\\Ostrevan\\X\\Forms", "Valor", "def"), "def");
  EXPECT_TRUE(EscribirRegistro("\\Software\\Ostrevan\\X\\Forms", "Valor", "S"));
  EXPECT_EQ(LeerRegistro("\\Software\\Ostrevan\\X\\Forms", "Valor", "def"), "S");
  // A value belongs to its exact key: the parent key does not see a value written under its child.
  EXPECT_EQ(LeerRegistro("\\Software\\Ostrevan\\X", "Valor", "def"), "def");
  // Writing an empty value makes the read fall back to the default again.
  EXPECT_TRUE(EscribirRegistro("\\Software\\Ostrevan\\X\\Forms", "Valor", ""));
  EXPECT_EQ(LeerRegistro("\\Software\\Ostrevan\\X\\Forms", "Valor", "def"), "def");
}

TEST_F(SettingsFileTest, ErpSettingsNeedExactlyOneInstallation) {
  Lista lista{"viejo"};
  // A null list is refused; on failure a given list is also cleared.
  EXPECT_FALSE(LeerConfiguracionTango(nullptr));
  EXPECT_FALSE(LeerConfiguracionTango(&lista));
  EXPECT_TRUE(lista.empty());

  const auto carpeta = dir_.path() / "tango";
  std::filesystem::create_directory(carpeta);
  std::ofstream(carpeta / "tango.ini")
      << "[DataBase]\nServerName=SRV\\TANGO\nUserName=axoft\nDataBaseName=EMPRESA1\n";
  // With exactly one installation registered, the key=value lines of its [DataBase] section fill
  // the list.
  EscribirRegistro(std::string(kClaveInstalacionesTango) + "Uno", "ConfigDir", carpeta.string());
  EXPECT_TRUE(LeerConfiguracionTango(&lista));
  EXPECT_EQ(lista, (Lista{"ServerName=SRV\\TANGO", "UserName=axoft", "DataBaseName=EMPRESA1"}));

  // A second installation makes the result ambiguous: false, and the list is cleared again.
  EscribirRegistro(std::string(kClaveInstalacionesTango) + "Dos", "ConfigDir", carpeta.string());
  EXPECT_FALSE(LeerConfiguracionTango(&lista));
  EXPECT_TRUE(lista.empty());
}

TEST(Scramble, EncriptarIsItsOwnInverseAndTheServiceReadsIt) {
  // Empty input gives an engaged empty string, not a missing result.
  EXPECT_EQ(Encriptar(""), std::string());
  for (const std::string& clave :
       std::vector<std::string>{"secreto", "Contraseña-ñÁ", std::string(100, 'x')}) {
    // Applying the scramble twice returns the input, and the scrambled text always differs from
    // the clear text for these inputs.
    const auto una = Encriptar(clave);
    ASSERT_TRUE(una);
    EXPECT_NE(*una, clave);
    EXPECT_EQ(Encriptar(*una), clave);
    // What the front end stores: upper-case hexadecimal, which the service's reader undoes.
    const std::string guardada = TextoAHex(*una);
    EXPECT_EQ(guardada.find_first_of("abcdef"), std::string::npos);
    EXPECT_EQ(helper::Encrypt(guardada), clave);
    EXPECT_EQ(*Encriptar(HexATexto(guardada)), clave);
  }
  // Over 100 characters, or a character beyond Latin-1 such as '€', gives no result, while 'ñ' and
  // 'Á' are accepted.
  EXPECT_FALSE(Encriptar(std::string(101, 'x')));
  EXPECT_FALSE(Encriptar("clave€"));
}

TEST(ListarServidoresSQL, ReadsTheInstancesOfTheBrowserAnswers) {
  test::SsrpAnswerer answerer(
      "ServerName;SRV1;InstanceName;MSSQLSERVER;IsClustered;No;Version;15.0.2000.5;tcp;1433;;"
      "ServerName;SRV1;InstanceName;TANGO;IsClustered;No;Version;15.0.2000.5;tcp;50123;;");
  // The listing reads its target address, port and wait in milliseconds from these globals.
  ServidoresSQLDireccion = "127.0.0.1";
  ServidoresSQLPuerto = answerer.port();
  ServidoresSQLEspera = 500;
  Lista lista{"viejo"};
  ListarServidoresSQL(&lista);
  EXPECT_TRUE(answerer.got_request());
  // The old list content is replaced. The instance named MSSQLSERVER is listed as the bare server
  // name, and every other instance as server\instance.
  EXPECT_EQ(lista, (Lista{"SRV1", "SRV1\\TANGO"}));
  // A null list is accepted, and the request still goes out.
  ListarServidoresSQL(nullptr);

  ServidoresSQLDireccion = "no es una dirección";
  // An address that cannot be parsed throws runtime_error.
  EXPECT_THROW(ListarServidoresSQL(&lista), std::runtime_error);
  // Sets the globals to the broadcast address, port 1434 and a 1000 ms wait, so later callers do
  // not aim at the answerer.
  ServidoresSQLDireccion = "255.255.255.255";
  ServidoresSQLPuerto = 1434;
  ServidoresSQLEspera = 1000;
}

TEST(IPLocal, FirstAddressIsPartOfTheList) {
  const std::string todas = IPLocal(false);
  const std::string primera = IPLocal(true);
  // Addresses in the full list are joined by " | "; the first-only form holds no separator and
  // starts the full list.
  EXPECT_EQ(primera.find(" | "), std::string::npos);
  EXPECT_TRUE(todas.starts_with(primera));
}

class MailerTest : public testing::Test {
 protected:
  // Sets every mail global, so no value from an earlier case leaks into the next.
  void Configurar(int port, bool ssl) {
    CorreoHost = "localhost";
    CorreoPuerto = port;
    CorreoUsuario = "";
    CorreoClave = "";
    CorreoRemitente = "ventas@example.com";
    CorreoSSL = ssl;
    CorreoCertificados = cert_.cert;
  }
  test::TempDir dir_;
  // Built from dir_, so dir_ must stay declared first and be constructed before this member.
  test::TestCertificate cert_ = test::MakeTestCertificate(dir_.path(), "localhost");
};

TEST_F(MailerTest, SendsInEachModeToTheLowerCaseAddress) {
  struct Case {
    const char* name;
    test::SmtpSink::Mode mode;
    bool ssl;
    bool tls;
  } cases[] = {{"plain", test::SmtpSink::Mode::Plain, false, false},
               {"starttls", test::SmtpSink::Mode::StartTls, true, true},
               {"implicit tls on 465", test::SmtpSink::Mode::Tls, true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Implicit TLS is chosen by the port number itself; another test may hold 465 a moment.
    const int port = c.mode == test::SmtpSink::Mode::Tls ? 465 : 0;
    std::unique_ptr<test::SmtpSink> peer;
    // Retries up to 40 times, 250 ms apart (about ten seconds), until a sink reports it is
    // running.
    for (int intento = 0; intento < 40 && !(peer && peer->running()); ++intento) {
      if (intento) std::this_thread::sleep_for(std::chrono::milliseconds(250));
      peer = std::make_unique<test::SmtpSink>(c.mode, cert_, "", port);
    }
    test::SmtpSink& sink = *peer;
    ASSERT_TRUE(sink.running());
    // ssl is true for both STARTTLS and implicit TLS; the port number picks between them.
    Configurar(sink.port(), c.ssl);
    const auto adjunto = dir_.path() / "nota.txt";
    std::ofstream(adjunto) << "adjunto";
    // Preset so the test can see that a successful send clears the last error.
    CorreoUltimoError = "anterior";
    ASSERT_TRUE(
        EnviarCorreo("Cliente@Example.COM", "Prueba", "Hola <b>mundo</b>", adjunto.string(), true))
        << CorreoUltimoError;
    EXPECT_EQ(CorreoUltimoError, "");
    const auto msgs = sink.Messages();
    ASSERT_EQ(msgs.size(), 1u);
    // The recipient is lower-cased. With the HTML flag set, the body is sent as both text and
    // HTML, and the attachment makes the message multipart/mixed.
    EXPECT_EQ(msgs[0]["rcpt_tos"], nlohmann::json::array({"cliente@example.com"}));
    EXPECT_EQ(msgs[0]["tls"].get<bool>(), c.tls);
    EXPECT_EQ(msgs[0]["body"], "Hola <b>mundo</b>");
    EXPECT_EQ(msgs[0]["html"], "Hola <b>mundo</b>");
    EXPECT_EQ(msgs[0]["mime_type"], "multipart/mixed");
    EXPECT_EQ(msgs[0]["attachments"].size(), 1u);
  }
}

TEST_F(MailerTest, PlainOnlyWithoutHtmlAndSeveralRecipients) {
  test::SmtpSink sink(test::SmtpSink::Mode::Plain);
  Configurar(sink.port(), false);
  // A comma list of recipients is split, trimmed and lower-cased. Without HTML or an attachment,
  // the message is plain text/plain.
  ASSERT_TRUE(EnviarCorreo("a@example.com, B@example.com", "Aviso", "texto", "", false));
  const auto msgs = sink.Messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0]["rcpt_tos"], nlohmann::json::array({"a@example.com", "b@example.com"}));
  EXPECT_EQ(msgs[0]["mime_type"], "text/plain");
  EXPECT_EQ(msgs[0]["html"], "");
}

TEST_F(MailerTest, ARefusedPortAnswersFalseWithTheCause) {
  Configurar(test::FreePort(), false);
  EXPECT_FALSE(EnviarCorreo("a@example.com", "x", "y", "", false));
  // Matching "onnect" accepts either "Connect" or "connect" in the cause.
  EXPECT_NE(CorreoUltimoError.find("onnect"), std::string::npos) << CorreoUltimoError;
}

}  // namespace
}  // namespace ov::desktop
