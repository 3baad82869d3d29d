// An OpenSSH server speaking only internal-sftp on a loopback port, started by a test.
#pragma once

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
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include "helper/sftp.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer.h"

namespace ov::test {

namespace sshd_detail {
namespace fs = std::filesystem;
inline std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}
inline void WriteAll(const fs::path& p, const std::string& text) {
  std::ofstream(p, std::ios::binary) << text;
}
inline bool Connectable(int port) {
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
inline bool ChrootablePath(const fs::path& path) {
  for (fs::path p = path; !p.empty(); p = p.parent_path()) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0 || st.st_uid != 0 || (st.st_mode & 022) != 0) return false;
    if (p == p.root_path()) break;
  }
  return true;
}

}  // namespace sshd_detail

class SshdServer {
 public:
  using Status = ov::Status;

  virtual ~SshdServer() { Stop(); }
  // Starts sshd; a server that cannot start fails the calling test (check HasFatalFailure).
  void Start() {
    std::random_device rd;
    dir_ = BinaryDir() / "sftp-tests" / (std::to_string(getpid()) + "-" + std::to_string(rd()));
    std::filesystem::create_directories(dir_);
    for (std::filesystem::path p = dir_; p != BinaryDir(); p = p.parent_path())
      chmod(p.c_str(), 0755);
    std::filesystem::create_directories(jail() / "in");
    std::filesystem::create_directories(jail() / "out" / "sub");
    std::filesystem::create_directories(local());
    chmod(jail().c_str(), 0755);
    user_ = getpwuid(getuid())->pw_name;
    chrooted_ = getuid() == 0 && sshd_detail::ChrootablePath(jail());

    ASSERT_TRUE(Keygen("host_key") && Keygen("user_key") && Keygen("other_key"));
    std::filesystem::copy_file(dir_ / "user_key.pub", dir_ / "authorized_keys");
    port_ = FreePort();
    std::ofstream cfg(dir_ / "sshd_config");
    cfg << "Port " << port_ << "\nListenAddress 127.0.0.1\nHostKey " << (dir_ / "host_key").string()
        << "\nPidFile " << (dir_ / "sshd.pid").string() << "\nAuthorizedKeysFile "
        << (dir_ / "authorized_keys").string()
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
    for (int i = 0; i < 100 && !sshd_detail::Connectable(port_); ++i) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (pid_ <= 0 || !sshd_detail::Connectable(port_)) {
      OV_PEER_UNAVAILABLE("sshd: " << sshd_detail::ReadAll(dir_ / "sshd.log"));
    }
    Know("host_key");
  }

  void Stop() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
    if (dir_.empty()) return;
    helper::SetSftpSettings({});
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
    dir_.clear();
  }

  bool Keygen(const std::string& name) {
    const std::string cmd = "ssh-keygen -q -t ed25519 -N '' -C test -f '" + (dir_ / name).string() +
                            "' </dev/null >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
  }

  // Makes the named key the one known for this server (empty: know nothing).
  void Know(const std::string& key_name) {
    std::string line;
    if (!key_name.empty()) {
      std::istringstream pub(sshd_detail::ReadAll(dir_ / (key_name + ".pub")));
      std::string type, key;
      pub >> type >> key;
      line = "[127.0.0.1]:" + std::to_string(port_) + " " + type + " " + key + "\n";
    }
    sshd_detail::WriteAll(dir_ / "known_hosts", line);
    helper::SetSftpSettings({.known_hosts = (dir_ / "known_hosts").string(),
                             .connect_timeout = std::chrono::seconds(5),
                             .stall_timeout = std::chrono::seconds(5)});
  }

  std::filesystem::path jail() const { return dir_ / "jail"; }
  std::filesystem::path local() const { return dir_ / "local"; }
  // The server's name of a path below the jail.
  std::string Remote(const std::string& path) const {
    return chrooted_ ? path : (jail().string() + path);
  }
  std::string Key() const { return (dir_ / "user_key").string(); }

  Status Upload(const std::filesystem::path& local_file, const std::string& remote,
                const std::string& key) {
    return helper::SFTPUploadFile("127.0.0.1", port_, user_, key, local_file.string(),
                                  Remote(remote));
  }
  Status Download(const std::string& remote_folder) {
    return helper::SFTPDownloadFiles("127.0.0.1", port_, user_, Key(), Remote(remote_folder),
                                     local().string());
  }

  std::filesystem::path dir_;
  std::string user_;
  bool chrooted_ = false;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace ov::test
