// A cupsd of the test's own with a raw queue, for the print tests.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fixtures.h"

// The spawned cupsd is given the test process's own environment.
extern char** environ;

namespace ov::test {

// A cupsd of the test's own on a free loopback port, with one raw queue that is the default.
class CupsServer {
 public:
  // A missing prerequisite or a failed start sets why_not_ and does not throw. When the spawn
  // fails, pid_ is left at 0 and the destructor does nothing.
  CupsServer() {
    if (access("/usr/sbin/cupsd", X_OK) != 0) {
      why_not_ = "cupsd is not installed (package cups-daemon)";
      return;
    }
    if (geteuid() != 0) {
      why_not_ = "cupsd needs to start as root";
      return;
    }
    // The port is chosen first because cupsd.conf is written to listen on it.
    port_ = FreePort();
    const std::filesystem::path d = dir_.path();
    for (const char* sub : {"spool", "tmp", "cache", "state", "log", "ppd"})
      std::filesystem::create_directory(d / sub);
    std::filesystem::permissions(d, std::filesystem::perms::all);
    // Loopback only, with no authentication. PreserveJobFiles keeps the spooled documents so that
    // Spooled can read them.
    Write(d / "cupsd.conf",
          "Listen 127.0.0.1:" + std::to_string(port_) +
              "\nLogLevel warn\nWebInterface No\nDefaultAuthType None\n"
              "PreserveJobFiles Yes\n<Location />\n Order allow,deny\n Allow all\n"
              "</Location>\n<Policy default>\n<Limit All>\nOrder deny,allow\n"
              "</Limit>\n</Policy>\n");
    // Every folder the scheduler uses lies inside the temporary one. FileDevice Yes permits the
    // file: device URI the queue uses.
    Write(d / "cups-files.conf",
          "ServerRoot " + d.string() + "\nRequestRoot " + (d / "spool").string() + "\nTempDir " +
              (d / "tmp").string() + "\nCacheDir " + (d / "cache").string() + "\nStateDir " +
              (d / "state").string() + "\nErrorLog " + (d / "log/error_log").string() +
              "\nAccessLog " + (d / "log/access_log").string() +
              "\nFileDevice Yes\nSandboxing Relaxed\n");
    // The queue accepts jobs while stopped, so jobs stay in the spool instead of going to
    // /dev/null.
    Write(d / "printers.conf",
          "<DefaultPrinter prueba>\nDeviceURI file:///dev/null\n"
          "State Stopped\nAccepting Yes\nShared No\n</DefaultPrinter>\n");
    const std::string conf = (d / "cupsd.conf").string(), files = (d / "cups-files.conf").string();
    // -f keeps cupsd in the foreground, so pid_ is the scheduler itself and the destructor's
    // SIGTERM and waitpid reach it.
    const char* argv[] = {"cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
    if (posix_spawn(&pid_, "/usr/sbin/cupsd", nullptr, nullptr, const_cast<char**>(argv),
                    environ) != 0) {
      why_not_ = "cupsd did not start";
      pid_ = 0;
      return;
    }
    // Polls up to 100 times, 50 ms apart: about 5 seconds.
    for (int i = 0; i < 100 && !Listening(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // pid_ stays set here, so the destructor still stops the process.
    if (!Listening()) why_not_ = "cupsd did not listen on its port";
  }
  ~CupsServer() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& why_not() const { return why_not_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // The documents the queue took, as the scheduler spooled them.
  std::vector<std::string> Spooled() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path() / "spool"))
      if (e.path().filename().string().rfind("d", 0) == 0) out.push_back(Read(e.path()));
    return out;
  }

 private:
  static void Write(const std::filesystem::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }
  static std::string Read(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // A successful connect is taken to mean cupsd has bound the port. The probe socket is closed
  // either way.
  bool Listening() const {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
  }

  TempDir dir_;
  int port_ = 0;
  pid_t pid_ = 0;
  std::string why_not_;
};

}  // namespace ov::test
