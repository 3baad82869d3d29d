// Writing keys into config.ini in place: other lines stay, the service reads back what was written.
#include "service/config/config_writer.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "service/config/config.h"
#include "tests/support/fixtures.h"

namespace ov::service {
namespace {

// Each test gets its own temporary folder. The folder is passed beside the file path to WriteIni
// and LoadConfig, and config.key is looked for in it.
class ConfigWriterTest : public ::testing::Test {
 protected:
  std::string Path() const { return (dir_.path() / "config.ini").string(); }
  std::string Folder() const { return dir_.path().string(); }
  // The temporary stream closes at the end of the statement, so the text is on disk before the
  // next WriteIni or LoadConfig reads it.
  void Put(const std::string& text) { std::ofstream(Path()) << text; }
  std::string Text() const {
    std::ifstream in(Path());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  test::TempDir dir_;
};

TEST_F(ConfigWriterTest, OnlyNamedKeysChangeAndOthersKeepTheirPlace) {
  Put("; installation notes\n"
      "[sqlserver]\n"
      "ServerName = old\n"
      "Password = `multi\n"
      "line`\n"
      "[smtp]\n"
      "Host = mail.example # relay\n"
      "[RestServer]\n"
      "SslPort = 3443\n");
  // Entries are section, key, value and an optional fourth field, set only on the password. Once
  // the write succeeds, the test expects config.key with mode 0600 in the folder.
  ASSERT_TRUE(WriteIni(Path(), Folder(),
                       {{"sqlserver", "ServerName", "new"},
                        {"sqlserver", "Password", "p;w#d", true},
                        {"RestServer", "Port", "3000"},
                        {"TCPServer", "TCPPort", "50005"}})
                  .ok());
  const std::string text = Text();
  EXPECT_NE(text.find("; installation notes\n[sqlserver]\nServerName = new\nPassword = "),
            std::string::npos)
      << text;
  // The old password was a backtick value over two lines, so replacing it must also drop the
  // continuation line "line`".
  EXPECT_EQ(text.find("line`"), std::string::npos) << "old continuation line left behind";
  EXPECT_NE(text.find("Host = mail.example # relay\n"), std::string::npos);
  // Port was absent, so it is added after the last line of its section, SslPort.
  EXPECT_NE(text.find("SslPort = 3443\nPort = 3000\n"), std::string::npos) << text;
  // A section that was missing from the file is appended together with its key.
  EXPECT_NE(text.find("[TCPServer]\nTCPPort = 50005\n"), std::string::npos) << text;

  auto c = LoadConfig(Path(), Folder());
  ASSERT_TRUE(c.ok()) << c.error();
  EXPECT_EQ(c->sqlserver.Password, "p;w#d");
  // The reader cuts the inline "# relay" comment that the writer left in place.
  EXPECT_EQ(c->smtp.Host, "mail.example");
  // The bare 3443 in the file is read back with a leading colon.
  EXPECT_EQ(c->RestServer.SslPort, ":3443");
  EXPECT_EQ(c->TCPServer.TCPPort, 50005);

  struct stat st {};
  ASSERT_EQ(::stat((dir_.path() / "config.key").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(ConfigWriterTest, ValuesTheReaderWouldCutAreQuoted) {
  // Each value holds something the reader would otherwise treat specially: a comment sign, edge
  // spaces, quotes, a trailing backslash, a %(x)s pattern, a backtick, or nothing at all.
  const std::vector<std::string> values = {
      "a;b", "a#b", " padded ", "\"quoted\"", "ends\\", "%(x)s", "back`tick;", "", "plain value"};
  for (const auto& v : values) {
    // Every round writes the same key in the same file, so each value is checked on its own after
    // overwriting the last.
    ASSERT_TRUE(WriteIni(Path(), Folder(), {{"Tango", "UrlSrvDelta", v}}).ok()) << v;
    auto c = LoadConfig(Path(), Folder());
    ASSERT_TRUE(c.ok()) << c.error();
    EXPECT_EQ(c->Tango.UrlSrvDelta, v);
  }
}

TEST_F(ConfigWriterTest, AKeyFileThatCannotBeReadIsNeverReplaced) {
  std::ofstream(dir_.path() / "config.key") << "not a key\n";
  const auto status = WriteIni(Path(), Folder(), {{"sqlserver", "Password", "x", true}});
  EXPECT_FALSE(status.ok());
  std::ifstream in(dir_.path() / "config.key");
  std::string line;
  std::getline(in, line);
  // After the failed write, the unreadable key file still holds its original line.
  EXPECT_EQ(line, "not a key");
}

}  // namespace
}  // namespace ov::service
