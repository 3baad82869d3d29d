// SFTP transfers against an OpenSSH server started by the test on a loopback port.
#include "helper/sftp.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <thread>

#include "tests/support/fixtures.h"
#include "tests/support/peer.h"
#include "tests/support/sshd_server.h"

// libssh2 leaks a few bytes when it cannot parse a private key; not ours to mend.
extern "C" const char* __lsan_default_suppressions() { return "leak:libssh2.so\n"; }

namespace ov::helper {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteAll(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}

class SftpServer : public ::testing::Test, public test::SshdServer {
 public:
  void SetUp() override { Start(); }
  void TearDown() override {
    Stop();
    SetSftpSettings({});
  }
};

TEST_F(SftpServer, UploadCreatesThenReplacesTheRemoteFile) {
  WriteAll(local() / "deuda.zip", "primera versión, más larga");
  const Status first = Upload(local() / "deuda.zip", "/in/12345678_20240531.zip", Key());
  ASSERT_TRUE(first.ok()) << first.message();
  EXPECT_EQ(ReadAll(jail() / "in" / "12345678_20240531.zip"), "primera versión, más larga");

  WriteAll(local() / "deuda.zip", "corta");
  ASSERT_TRUE(Upload(local() / "deuda.zip", "/in/12345678_20240531.zip", Key()).ok());
  EXPECT_EQ(ReadAll(jail() / "in" / "12345678_20240531.zip"), "corta");

  EXPECT_FALSE(Upload(local() / "no-existe.zip", "/in/x.zip", Key()).ok());
  EXPECT_FALSE(Upload(local() / "deuda.zip", "/no-such-folder/x.zip", Key()).ok());
}

TEST_F(SftpServer, DownloadFetchesOnlyFilesNotSeenBefore) {
  WriteAll(jail() / "out" / "nuevo.txt", "pagos del día");
  WriteAll(jail() / "out" / "con espacio #1.txt", "x");
  WriteAll(jail() / "out" / "ya.txt", "versión remota");
  WriteAll(jail() / "out" / "procesado.txt", "remoto");
  WriteAll(jail() / "out" / "sub" / "interno.txt", "no");
  WriteAll(local() / "ya.txt", "versión local");
  WriteAll(local() / "bak_procesado.txt", "procesado antes");

  const Status st = Download("/out");
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_EQ(ReadAll(local() / "nuevo.txt"), "pagos del día");
  EXPECT_EQ(ReadAll(local() / "con espacio #1.txt"), "x");
  EXPECT_EQ(ReadAll(local() / "ya.txt"), "versión local");
  EXPECT_FALSE(fs::exists(local() / "procesado.txt"));
  EXPECT_FALSE(fs::exists(local() / "sub"));
  EXPECT_FALSE(fs::exists(local() / "interno.txt"));
  std::size_t count = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(local())) ++count;
  EXPECT_EQ(count, 4u);  // two fetched, two that were there
  // The server keeps its files.
  EXPECT_TRUE(fs::exists(jail() / "out" / "nuevo.txt"));
}

TEST_F(SftpServer, EmptyRemoteFolderDownloadsNothing) {
  fs::create_directories(jail() / "vacio");
  const Status st = Download("/vacio/");
  ASSERT_TRUE(st.ok()) << st.message();
  EXPECT_TRUE(fs::is_empty(local()));
  EXPECT_FALSE(Download("/no-existe").ok());
}

TEST_F(SftpServer, ServerWithoutAKnownMatchingKeyIsRefusedBeforeAnyTransfer) {
  WriteAll(jail() / "out" / "nuevo.txt", "x");
  WriteAll(local() / "deuda.zip", "x");
  const struct {
    const char* name;
    std::function<void(SftpServer&)> arrange;
    const char* error;
  } cases[] = {
      {"unknown", [](SftpServer& t) { t.Know(""); }, "no es conocida"},
      {"different", [](SftpServer& t) { t.Know("other_key"); }, "no coincide"},
      {"no known_hosts file", [](SftpServer& t) { fs::remove(t.dir_ / "known_hosts"); },
       "claves de host conocidas"},
  };
  for (const auto& c : cases) {
    Know("host_key");
    c.arrange(*this);
    const Status up = Upload(local() / "deuda.zip", "/in/deuda.zip", Key());
    EXPECT_FALSE(up.ok()) << c.name;
    EXPECT_NE(up.message().find(c.error), std::string::npos) << c.name << ": " << up.message();
    EXPECT_FALSE(Download("/out").ok()) << c.name;
    EXPECT_FALSE(fs::exists(jail() / "in" / "deuda.zip")) << c.name;
    EXPECT_FALSE(fs::exists(local() / "nuevo.txt")) << c.name;
  }
}

TEST_F(SftpServer, LoginNeedsTheAuthorizedKey) {
  WriteAll(local() / "deuda.zip", "x");
  WriteAll(dir_ / "garbage_key", "-----BEGIN OPENSSH PRIVATE KEY-----\nnope\n");
  const struct { std::string key; } cases[] = {
      {(dir_ / "other_key").string()}, {(dir_ / "garbage_key").string()},
      {(dir_ / "missing_key").string()}};
  for (const auto& c : cases) {
    const Status st = Upload(local() / "deuda.zip", "/in/deuda.zip", c.key);
    EXPECT_FALSE(st.ok()) << c.key;
    EXPECT_FALSE(st.message().empty());
  }
  EXPECT_FALSE(fs::exists(jail() / "in" / "deuda.zip"));
}

}  // namespace
}  // namespace ov::helper
