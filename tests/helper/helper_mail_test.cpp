/*
 * Checks mail sending against SmtpSink, a local SMTP server that records each message it accepts
 * as JSON. The recorded fields include the envelope, decoded headers, body, attachments, whether
 * TLS was on and the authenticated user. SendEmailTest makes a temporary folder and a certificate
 * for "localhost" and points CAFile at it. Verification can therefore pass only through that file.
 * Settings targets the sink's port, and tests then change the login and TLS fields. Further tests
 * cover header encoding, storing SMTP passwords, temporary file names and small file utilities.
 */
#include "helper/helper_mail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "helper/encoding.h"
#include "helper/helper_files.h"
#include "helper/helper_utils.h"
#include "helper/smtp_password.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/peer.h"
#include "tests/support/smtp_sink.h"

namespace ov::helper {
namespace {

using test::LogCapture;
using test::SmtpSink;

// Undecodable attachment data becomes the marker "<bad base64>" so a comparison shows it plainly.
std::string DecodedAttachment(const nlohmann::json& attachment) {
  const auto bytes = DecodeBase64(attachment["data_b64"].get<std::string>());
  return bytes ? std::string(bytes->begin(), bytes->end()) : "<bad base64>";
}

class SendEmailTest : public ::testing::Test {
 protected:
  SmtpSettings Settings(int port) const {
    SmtpSettings s;
    s.SmtpHost = "localhost";
    s.SmtpPort = port;
    s.SmtpFrom = "Facturación <ventas@example.com>";
    s.CAFile = cert_.cert;
    return s;
  }
  // dir_ is declared before cert_, and members are built in declaration order, so the folder
  // exists when the certificate is written into it.
  test::TempDir dir_;
  test::TestCertificate cert_ = test::MakeTestCertificate(dir_.path(), "localhost");
};

TEST_F(SendEmailTest, PlainServerReceivesUtf8SubjectBodyAndAttachment) {
  SmtpSink sink(SmtpSink::Mode::Plain);
  const auto file = dir_.path() / "Factura Ñandú 0001.pdf";
  // The explicit length keeps the bytes after the embedded NUL, which a plain C-string constructor
  // would drop.
  const std::string pdf("%PDF-1.4\n\x00\x01\xff binary", 20);
  std::ofstream(file, std::ios::binary) << pdf;

  // mail_from must hold only the address taken from the display-name form of SmtpFrom. The
  // attachment is labelled application/pdf from its extension and keeps its non-ASCII file name.
  ASSERT_TRUE(SendEmail(Settings(sink.port()), "cliente@example.com", "Su factura Nº 1 – ñandú",
                        "Adjuntamos la factura.\nSaludos, José", false, file.string()));
  const auto msgs = sink.Messages();
  ASSERT_EQ(msgs.size(), 1u);
  const auto& m = msgs[0];
  EXPECT_EQ(m["mail_from"], "ventas@example.com");
  EXPECT_EQ(m["rcpt_tos"], nlohmann::json::array({"cliente@example.com"}));
  EXPECT_EQ(m["subject"], "Su factura Nº 1 – ñandú");
  // Sent as encoded words, never as raw 8-bit text.
  EXPECT_TRUE(m["raw_subject"].get<std::string>().starts_with("=?UTF-8?B?"));
  EXPECT_EQ(m["from"], "Facturación <ventas@example.com>");
  EXPECT_EQ(m["content_type"], "text/plain");
  EXPECT_EQ(m["body"], "Adjuntamos la factura.\nSaludos, José");
  ASSERT_EQ(m["attachments"].size(), 1u);
  EXPECT_EQ(m["attachments"][0]["filename"], "Factura Ñandú 0001.pdf");
  EXPECT_EQ(m["attachments"][0]["content_type"], "application/pdf");
  EXPECT_EQ(DecodedAttachment(m["attachments"][0]), pdf);
  EXPECT_FALSE(m["tls"].get<bool>());
}

// A missing attachment file does not fail the send: the message goes out with no attachments. The
// html flag makes it text/html.
TEST_F(SendEmailTest, MissingAttachmentSendsMessageAlone) {
  SmtpSink sink(SmtpSink::Mode::Plain);
  ASSERT_TRUE(SendEmail(Settings(sink.port()), "a@example.com", "Aviso", "<b>hola</b>", true,
                        (dir_.path() / "no-existe.pdf").string()));
  const auto msgs = sink.Messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_EQ(msgs[0]["content_type"], "text/html");
  EXPECT_EQ(msgs[0]["body"], "<b>hola</b>");
  EXPECT_TRUE(msgs[0]["attachments"].empty());
}

// The sink accepts only the user:password pair given to it. The captured log must not contain the
// password anywhere.
TEST_F(SendEmailTest, StartTlsWithLoginSendsOverTls) {
  SmtpSink sink(SmtpSink::Mode::StartTls, cert_, "ventas:s3cr3t-Pass");
  auto s = Settings(sink.port());
  s.SmtpUsername = "ventas";
  s.SmtpPassword = "s3cr3t-Pass";
  s.SmtpStartTLS = true;
  LogCapture log;
  ASSERT_TRUE(SendEmail(s, "a@example.com", "Hola", "cuerpo", false, ""));
  const auto msgs = sink.Messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_TRUE(msgs[0]["tls"].get<bool>());
  EXPECT_EQ(msgs[0]["auth_user"], "ventas");
  EXPECT_EQ(log.text().find("s3cr3t-Pass"), std::string::npos);
}

// SmtpStartTLS is left false here, yet the sink offers STARTTLS and the recorded message shows TLS
// was used.
TEST_F(SendEmailTest, StartTlsOfferedIsUsedEvenWhenNotRequired) {
  SmtpSink sink(SmtpSink::Mode::StartTls, cert_);
  ASSERT_TRUE(SendEmail(Settings(sink.port()), "a@example.com", "Hola", "cuerpo", false, ""));
  const auto msgs = sink.Messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_TRUE(msgs[0]["tls"].get<bool>());
}

// The sink rejects the login, so SendEmail answers false and nothing is stored. The log names
// SendEmail but never the wrong password.
TEST_F(SendEmailTest, WrongPasswordFailsWithoutLoggingIt) {
  SmtpSink sink(SmtpSink::Mode::StartTls, cert_, "ventas:right");
  auto s = Settings(sink.port());
  s.SmtpUsername = "ventas";
  s.SmtpPassword = "wrong-Pa55word";
  LogCapture log;
  EXPECT_FALSE(SendEmail(s, "a@example.com", "Hola", "cuerpo", false, ""));
  EXPECT_TRUE(sink.Messages().empty());
  EXPECT_NE(log.text().find("SendEmail"), std::string::npos);
  EXPECT_EQ(log.text().find("wrong-Pa55word"), std::string::npos);
}

// No TLS field is set, so port 465 alone selects TLS from the start. Binding that port may be
// refused, and then the test is skipped.
TEST_F(SendEmailTest, Port465SpeaksTlsFromTheFirstByte) {
  SmtpSink sink(SmtpSink::Mode::Tls, cert_, "", 465);
  if (!sink.running()) OV_PEER_UNAVAILABLE("an SMTP server on port 465 (needs root)");
  ASSERT_TRUE(SendEmail(Settings(465), "a@example.com", "Cupón", "y", false, ""));
  const auto msgs = sink.Messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_TRUE(msgs[0]["tls"].get<bool>());
  EXPECT_EQ(msgs[0]["subject"], "Cupón");
}

// When STARTTLS is required and not offered, there is no fallback to plain text: nothing reaches
// the sink.
TEST_F(SendEmailTest, StartTlsRequiredButNotOfferedSendsNothing) {
  SmtpSink sink(SmtpSink::Mode::Plain);
  auto s = Settings(sink.port());
  s.SmtpStartTLS = true;
  EXPECT_FALSE(SendEmail(s, "a@example.com", "x", "y", false, ""));
  EXPECT_TRUE(sink.Messages().empty());
}

// A password never crosses the network in clear: with a user name and a server without
// STARTTLS nothing is sent, unless the setting for a relay on the local network allows it.
TEST_F(SendEmailTest, LoginWithoutTlsOnlyToALocalRelayThatIsAllowed) {
  // A plain sink needs no certificate, hence the empty one. Its credentials make it demand a
  // login.
  SmtpSink sink(SmtpSink::Mode::Plain, {}, "ventas:s3cr3t-Pass");
  auto s = Settings(sink.port());
  s.SmtpUsername = "ventas";
  s.SmtpPassword = "s3cr3t-Pass";
  EXPECT_FALSE(SendEmail(s, "a@example.com", "x", "y", false, ""));
  EXPECT_TRUE(sink.Messages().empty());

  s.PlainLoginToLocalRelay = true;
  ASSERT_TRUE(SendEmail(s, "a@example.com", "x", "y", false, ""));
  const auto msgs = sink.Messages();
  ASSERT_EQ(msgs.size(), 1u);
  EXPECT_FALSE(msgs[0]["tls"].get<bool>());
  EXPECT_EQ(msgs[0]["auth_user"], "ventas");
}

// The server kept the message and the link broke before its reply: sending again would deliver
// it twice.
TEST_F(SendEmailTest, AMessageTheServerMayHaveTakenIsNotSentAgain) {
  // The sink stores the message and then drops the link. SendEmail answers false and does not
  // retry, so exactly one copy exists.
  SmtpSink sink(SmtpSink::Mode::Plain, {}, "", 0, /*drop_after_accept=*/true);
  EXPECT_FALSE(SendEmail(Settings(sink.port()), "a@example.com", "Una vez", "y", false, ""));
  EXPECT_EQ(sink.Messages().size(), 1u);
}

// The certificate is trusted through CAFile but issued for "otro.example", so the host-name check
// against "localhost" refuses it.
TEST_F(SendEmailTest, CertificateForAnotherNameIsRefused) {
  const auto other = test::MakeTestCertificate(dir_.path(), "otro.example");
  SmtpSink sink(SmtpSink::Mode::StartTls, other);
  auto s = Settings(sink.port());
  s.CAFile = other.cert;
  s.SmtpStartTLS = true;
  EXPECT_FALSE(SendEmail(s, "a@example.com", "x", "y", false, ""));
  EXPECT_TRUE(sink.Messages().empty());
}

TEST_F(SendEmailTest, UntrustedCertificateIsRefused) {
  SmtpSink sink(SmtpSink::Mode::StartTls, cert_);
  auto s = Settings(sink.port());
  s.CAFile.clear();  // the system's roots do not know the test certificate
  EXPECT_FALSE(SendEmail(s, "a@example.com", "x", "y", false, ""));
  EXPECT_TRUE(sink.Messages().empty());
}

// Nothing listens on a port from FreePort, so the connection fails and the answer is false.
TEST_F(SendEmailTest, UnreachableServerAnswersFalse) {
  EXPECT_FALSE(SendEmail(Settings(test::FreePort()), "a@example.com", "x", "y", false, ""));
}

// TempFileName creates the file. SendEmailBase64 writes the decoded text into it, attaches it
// under its own file name, and removes it after sending.
TEST_F(SendEmailTest, Base64AttachmentIsSentAndItsFileRemoved) {
  SmtpSink sink(SmtpSink::Mode::Plain);
  const std::string path = TempFileName("REC_", ".pdf");
  ASSERT_FALSE(path.empty());
  const std::string content = "contenido del recibo";
  EXPECT_TRUE(SendEmailBase64(Settings(sink.port()), "a@example.com", "Recibo", "ver adjunto",
                              false, path, EncodeBase64(std::string_view(content))));
  EXPECT_FALSE(std::filesystem::exists(path));
  const auto msgs = sink.Messages();
  ASSERT_EQ(msgs.size(), 1u);
  ASSERT_EQ(msgs[0]["attachments"].size(), 1u);
  EXPECT_EQ(DecodedAttachment(msgs[0]["attachments"][0]), content);
  EXPECT_EQ(msgs[0]["attachments"][0]["filename"], std::filesystem::path(path).filename().string());
}

// The file is removed even when the send fails.
TEST_F(SendEmailTest, Base64AnswersTheFailedSendAndStillRemovesItsFile) {
  const std::string path = TempFileName("REC_", ".pdf");
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(SendEmailBase64(Settings(test::FreePort()), "a@example.com", "Recibo", "x", false,
                               path, "aG9sYQ=="));
  EXPECT_FALSE(std::filesystem::exists(path));
}

// Empty data, an empty path, text that is not Base64 and a path inside a missing folder all answer
// false. The sink stays empty and x.pdf is never created.
TEST_F(SendEmailTest, Base64WithNothingToSendSendsNothing) {
  SmtpSink sink(SmtpSink::Mode::Plain);
  const auto s = Settings(sink.port());
  const std::string path = (dir_.path() / "x.pdf").string();
  EXPECT_FALSE(SendEmailBase64(s, "a@example.com", "x", "y", false, path, ""));
  EXPECT_FALSE(SendEmailBase64(s, "a@example.com", "x", "y", false, "", "aG9sYQ=="));
  EXPECT_FALSE(SendEmailBase64(s, "a@example.com", "x", "y", false, path, "no es base64!"));
  EXPECT_FALSE(SendEmailBase64(s, "a@example.com", "x", "y", false,
                               (dir_.path() / "no" / "folder.pdf").string(), "aG9sYQ=="));
  EXPECT_FALSE(std::filesystem::exists(path));
  EXPECT_TRUE(sink.Messages().empty());
}

// Forty "ñ" make 80 bytes. Each encoded word must fit in 75 characters, and substr strips the
// 10-character "=?UTF-8?B?" and the 2-character "?=". Every decoded part must have an even byte
// count because each ñ takes two bytes. An odd count would mean a character was split between
// words.
TEST(EncodeMailHeader, SplitsLongTextsAtCharacterBoundaries) {
  EXPECT_EQ(EncodeMailHeader("Plain subject"), "Plain subject");
  const std::string long_text(40, 'x');
  std::string text;
  for (int i = 0; i < 40; ++i) text += "ñ";
  const std::string encoded = EncodeMailHeader(text);
  std::string joined;
  std::istringstream words(encoded);
  for (std::string w; words >> w;) {
    EXPECT_LE(w.size(), 75u);
    ASSERT_TRUE(w.starts_with("=?UTF-8?B?") && w.ends_with("?="));
    const auto bytes = DecodeBase64(w.substr(10, w.size() - 12));
    ASSERT_TRUE(bytes);
    const std::string part(bytes->begin(), bytes->end());
    EXPECT_EQ(part.size() % 2, 0u) << "a word split a character";
    joined += part;
  }
  EXPECT_EQ(joined, text);
}

// The stored form is pairs of lower-case hex digits and must decrypt back to the same text. Text
// with a character above U+00FF, such as €, is refused, and so is anything over 100 characters.
// Empty, odd-length and non-hex input decrypt to "". Upper-case hex is also read.
TEST(SmtpPassword, WriterAndReaderAgree) {
  for (const std::string& pw :
       std::vector<std::string>{"", "secreto", "contraseña€", std::string(100, 'a')}) {
    const auto stored = EncryptSmtpPassword(pw);
    if (pw.find("€") != std::string::npos) {
      EXPECT_FALSE(stored.has_value()) << "characters above U+00FF do not fit the format";
      continue;
    }
    ASSERT_TRUE(stored.has_value()) << pw;
    EXPECT_TRUE(std::regex_match(*stored, std::regex("([0-9a-f]{2})*")));
    EXPECT_EQ(DecryptSmtpPassword(*stored), pw);
  }
  EXPECT_EQ(DecryptSmtpPassword(*EncryptSmtpPassword("contraseña")), "contraseña");
  EXPECT_EQ(DecryptSmtpPassword(""), "");
  EXPECT_EQ(DecryptSmtpPassword("abc"), "");
  EXPECT_EQ(DecryptSmtpPassword("zz"), "");
  std::string upper = *EncryptSmtpPassword("Clave1");
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(DecryptSmtpPassword(upper), "Clave1");
  EXPECT_FALSE(EncryptSmtpPassword(std::string(101, 'a')).has_value());
  // 202 hex digits make 101 bytes, one more than the 100 the writer accepts, so the reader answers
  // "".
  EXPECT_EQ(DecryptSmtpPassword(std::string(202, '0')), "");
}

// Names are the prefix, 32 hex digits and the suffix, with no dot added, in the system temporary
// folder. Each call gives a new name, and the file already exists with mode 0600.
TEST(FileUtilities, TempFileNameMakesPrivateUniqueFiles) {
  const std::string a = TempFileName("REC_", ".pdf");
  const std::string b = TempFileName("REC_", ".pdf");
  ASSERT_FALSE(a.empty());
  EXPECT_NE(a, b);
  const std::filesystem::path p(a);
  EXPECT_EQ(p.parent_path(), std::filesystem::temp_directory_path());
  EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex("REC_[0-9a-f]{32}\\.pdf")));
  struct stat st {};
  ASSERT_EQ(stat(a.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(std::regex_match(std::filesystem::path(TempFileName("x", "pdf")).filename().string(),
                               std::regex("x[0-9a-f]{32}pdf")));
  for (const auto& f : {a, b}) std::filesystem::remove(f);
}

// FileExists is true for a folder as well. Debug writes an eight-digit date, a space, the time, a
// tab and then the message.
TEST(FileUtilities, ExistenceHostNameAndProgramFolder) {
  test::TempDir dir;
  EXPECT_TRUE(FileExists(dir.path().string()));
  EXPECT_FALSE(FileExists((dir.path() / "nada").string()));
  EXPECT_FALSE(GetComputerNetName().empty());
  EXPECT_FALSE(GetPathExe().empty());
  LogCapture log;
  Debug("mensaje de prueba");
  EXPECT_TRUE(
      std::regex_search(log.text(), std::regex("\\d{8} \\d{2}:\\d{2}:\\d{2}\tmensaje de prueba")));
}

}  // namespace
}  // namespace ov::helper
