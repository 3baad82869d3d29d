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

bool Connectable(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  close(fd);
  return ok;
}

// An OpenSSH server that only speaks internal-sftp, chrooted to `jail()` when run as root.
// Its folder lives below the build folder: a chroot path must not pass through /tmp.
// sshd accepts a chroot only when every folder on the way is root's and writable by root alone
// (a clone under /tmp is not); elsewhere the server runs unchrooted, as for other users.
bool ChrootablePath(const fs::path& path) {
  for (fs::path p = path; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & 022) != 0) return false;
    if (p == p.root_path()) break;
  }
  return true;
}

class SftpServer : public ::testing::Test {
 public:
  void SetUp() override {
    std::random_device rd;
    dir_ = test::BinaryDir() / "sftp-tests" /
           (std::to_string(getpid()) + "-" + std::to_string(rd()));
    fs::create_directories(dir_);
    for (fs::path p = dir_; p != test::BinaryDir(); p = p.parent_path()) chmod(p.c_str(), 0755);
    fs::create_directories(jail() / "in");
    fs::create_directories(jail() / "out" / "sub");
    fs::create_directories(local());
    chmod(jail().c_str(), 0755);
    user_ = getpwuid(getuid())->pw_name;
    chrooted_ = getuid() == 0 && ChrootablePath(jail());

    ASSERT_TRUE(Keygen("host_key") && Keygen("user_key") && Keygen("other_key"));
    fs::copy_file(dir_ / "user_key.pub", dir_ / "authorized_keys");
    port_ = test::FreePort();
    std::ofstream cfg(dir_ / "sshd_config");
    cfg << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << (dir_ / "host_key").string()
        << "\nPidFile " << (dir_ / "sshd.pid").string()
        << "\nAuthorizedKeysFile " << (dir_ / "authorized_keys").string()
        << "\nStrictModes no\nPasswordAuthentication no\nKbdInteractiveAuthentication no\n"
           "PubkeyAuthentication yes\nUsePAM no\nPermitRootLogin prohibit-password\n"
           "Subsystem sftp internal-sftp\nForceCommand internal-sftp\nLogLevel ERROR\n"
        << "AllowUsers " << user_ << "\n";
    if (chrooted_) cfg << "ChrootDirectory " << jail().string() << "\n";
    cfg.close();
    // sshd started as root needs its privilege-separation folder whether it chroots or not, and
    // /run is empty on a fresh boot or in a new container.
    if (getuid() == 0 && mkdir("/run/sshd", 0755) != 0 && errno != EEXIST)
      OV_PEER_UNAVAILABLE("cannot create /run/sshd: " << std::strerror(errno));

    pid_ = fork();
    if (pid_ == 0) {
      const std::string log = (dir_ / "sshd.log").string();
      freopen(log.c_str(), "w", stderr);
      const std::string config = (dir_ / "sshd_config").string();
      execl("/usr/sbin/sshd", "/usr/sbin/sshd", "-D", "-e", "-f", config.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 100 && !Connectable(port_); ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ <= 0 || !Connectable(port_)) {
      OV_PEER_UNAVAILABLE("sshd: " << ReadAll(dir_ / "sshd.log"));
    }
    Know("host_key");
  }

  void TearDown() override {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    SetSftpSettings({});
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  bool Keygen(const std::string& name) {
    const std::string cmd = "ssh-keygen -q -t ed25519 -N '' -C test -f '" +
                            (dir_ / name).string() + "' </dev/null >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }

  // Makes the named key the one known for this server (empty: know nothing).
  void Know(const std::string& key_name) {
    std::string line;
    if (!key_name.empty()) {
      std::istringstream pub(ReadAll(dir_ / (key_name + ".pub")));
      std::string type, key;
      pub >> type >> key;
      line = "[127.0.0.1]:" + std::to_string(port_) + " " + type + " " + key + "\n";
    }
    WriteAll(dir_ / "known_hosts", line);
    SetSftpSettings({.known_hosts = (dir_ / "known_hosts").string(),
                     .connect_timeout = std::chrono::seconds(5),
                     .stall_timeout = std::chrono::seconds(5)});
  }

  fs::path jail() const { return dir_ / "jail"; }
  fs::path local() const { return dir_ / "local"; }
  // The server's name of a path below the jail.
  std::string Remote(const std::string& path) const {
    return chrooted_ ? path : (jail().string() + path);
  }
  std::string Key() const { return (dir_ / "user_key").string(); }

  Status Upload(const fs::path& local_file, const std::string& remote, const std::string& key) {
    return SFTPUploadFile("127.0.0.1", port_, user_, key, local_file.string(), Remote(remote));
  }
  Status Download(const std::string& remote_folder) {
    return SFTPDownloadFiles("127.0.0.1", port_, user_, Key(), Remote(remote_folder),
                             local().string());
  }

  fs::path dir_;
  std::string user_;
  bool chrooted_ = false;
  int port_ = 0;
  pid_t pid_ = -1;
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
