#include <arpa/inet.h>
#include <cups/cups.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "report-library/engine/report.h"
#include "tests/report-library/report_test_util.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer.h"

extern char** environ;

namespace ov::report {
namespace {

namespace fs = std::filesystem;

// A cupsd of the test's own on a free loopback port, with one raw queue that is the default.
class CupsServer {
 public:
  CupsServer() {
    if (access("/usr/sbin/cupsd", X_OK) != 0) {
      why_not_ = "cupsd is not installed (package cups-daemon)";
      return;
    }
    if (geteuid() != 0) {
      why_not_ = "cupsd needs to start as root";
      return;
    }
    port_ = test::FreePort();
    const fs::path d = dir_.path();
    for (const char* sub : {"spool", "tmp", "cache", "state", "log", "ppd"})
      fs::create_directory(d / sub);
    fs::permissions(d, fs::perms::all);
    testing::WriteFile(d / "cupsd.conf",
                       "Listen 127.0.0.1:" + std::to_string(port_) +
                           "\nLogLevel warn\nWebInterface No\nDefaultAuthType None\n"
                           "PreserveJobFiles Yes\n<Location />\n Order allow,deny\n Allow all\n"
                           "</Location>\n<Policy default>\n<Limit All>\nOrder deny,allow\n"
                           "</Limit>\n</Policy>\n");
    testing::WriteFile(d / "cups-files.conf",
                       "ServerRoot " + d.string() + "\nRequestRoot " + (d / "spool").string() +
                           "\nTempDir " + (d / "tmp").string() + "\nCacheDir " +
                           (d / "cache").string() + "\nStateDir " + (d / "state").string() +
                           "\nErrorLog " + (d / "log/error_log").string() + "\nAccessLog " +
                           (d / "log/access_log").string() +
                           "\nFileDevice Yes\nSandboxing Relaxed\n");
    testing::WriteFile(d / "printers.conf",
                       "<DefaultPrinter prueba>\nDeviceURI file:///dev/null\n"
                       "State Stopped\nAccepting Yes\nShared No\n</DefaultPrinter>\n");
    const std::string conf = (d / "cupsd.conf").string(), files = (d / "cups-files.conf").string();
    const char* argv[] = {"cupsd", "-f", "-c", conf.c_str(), "-s", files.c_str(), nullptr};
    if (posix_spawn(&pid_, "/usr/sbin/cupsd", nullptr, nullptr, const_cast<char**>(argv),
                    environ) != 0) {
      why_not_ = "cupsd did not start";
      pid_ = 0;
      return;
    }
    for (int i = 0; i < 100 && !Listening(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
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
    for (const auto& e : fs::directory_iterator(dir_.path() / "spool"))
      if (e.path().filename().string().rfind("d", 0) == 0)
        out.push_back(testing::ReadFile(e.path()));
    return out;
  }

 private:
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

  test::TempDir dir_;
  int port_ = 0;
  pid_t pid_ = 0;
  std::string why_not_;
};

PreparedReport OnePage() {
  auto tpl = ParseTemplate(R"(<report><title height="10">
    <text x="0" y="0" w="100" h="10">Impreso por la cola de prueba</text></title></report>)");
  PreparedReport prepared;
  EXPECT_TRUE(tpl);
  EXPECT_TRUE(Prepare(*tpl, PrepareInput{}, prepared).ok());
  return prepared;
}

TEST(PrintCups, SendsThePdfToTheDefaultOrTheNamedQueue) {
  CupsServer cups;
  if (!cups.why_not().empty()) OV_PEER_UNAVAILABLE("cupsd: " << cups.why_not());
  cupsSetServer(cups.address().c_str());
  const PreparedReport prepared = OnePage();

  const Status by_default = PrintCups(prepared, "", 1, "comprobante.fr3");
  ASSERT_TRUE(by_default.ok()) << by_default.message();
  const Status named = PrintCups(prepared, "prueba", 2, "comprobante.fr3");
  ASSERT_TRUE(named.ok()) << named.message();
  const auto docs = cups.Spooled();
  ASSERT_EQ(docs.size(), 2u);
  for (const auto& doc : docs) EXPECT_EQ(doc.rfind("%PDF-", 0), 0u);

  const Status missing = PrintCups(prepared, "no_existe", 1, "x");
  EXPECT_FALSE(missing.ok());
}

// Action 4 as the service asks for it: no dialog, the template's printer or the default queue.
TEST(PrintCups, VerReportePrintsWithoutADialog) {
  CupsServer cups;
  if (!cups.why_not().empty()) OV_PEER_UNAVAILABLE("cupsd: " << cups.why_not());
  cupsSetServer(cups.address().c_str());
  test::TempDir dir;
  test::DemoDb db;
  testing::WriteFile(dir.path() / "default.fr3",
                     "<report><title height='9'><text x='0' y='0' w='90' "
                     "h='9'>[EMPRESA]</text></title></report>");
  testing::WriteFile(dir.path() / "other.fr3",
                     "<report printer='no_existe'><title height='9'/></report>");
  // Its first page is prepared before the field fails: nothing of it may reach the printer.
  testing::WriteFile(dir.path() / "late_failure.fr3",
                     "<report><title height='9'><text x='0' y='0' w='90' h='9'>[EMPRESA]</text>"
                     "</title><summary height='9'><text x='0' y='0' w='90' h='9'>[NO_EXISTE]"
                     "</text></summary></report>");
  void* lib = dlopen((test::BinaryDir() / "bin" / "libOVReporteDll.so").c_str(), RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto ver_reporte = reinterpret_cast<std::int32_t (*)(const char16_t*)>(dlsym(lib, "VerReporte"));
  auto call = [&](const char* file, double accion) {
    const nlohmann::json job = {{"servername", db.ServerName()},
                                {"database", "DEMO"},
                                {"username", "sa"},
                                {"password", ""},
                                {"path", dir.path().string()},
                                {"informe", (dir.path() / file).string()},
                                {"htm_file", ""},
                                {"pdf_file", ""},
                                {"accion", accion},
                                {"valores", {{{"nombre", "EMPRESA"}, {"valor", "Agua Demo"}}}}};
    const std::string text = job.dump();
    return ver_reporte(std::u16string(text.begin(), text.end()).c_str());
  };
  EXPECT_EQ(call("default.fr3", 4.9), 0);
  EXPECT_EQ(cups.Spooled().size(), 1u);
  EXPECT_EQ(call("other.fr3", 4), 1) << "a queue that does not exist fails the job";
  EXPECT_EQ(call("late_failure.fr3", 4), 1) << "a report that fails is not printed in part";
  EXPECT_EQ(cups.Spooled().size(), 1u);
  dlclose(lib);
}

}  // namespace
}  // namespace ov::report
