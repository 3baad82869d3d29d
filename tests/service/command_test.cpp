// The program's command words and its console run, as a user runs them.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "service/core/service.h"
#include "tests/support/fixtures.h"

namespace ov::service {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& p) {
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

fs::path Program() { return test::BinaryDir() / "bin" / "ovrestservergo"; }

// The program in a folder of its own (its program folder holds config.ini and debug.log).
void PlaceProgram(const fs::path& exe) {
  // The program reads config.ini and writes debug.log in its own folder, so each test gives it a
  // separate folder. A hard link is tried first; when linking fails (for example across file
  // systems) the binary is copied instead, and a failed copy throws and fails the test.
  std::error_code ec;
  fs::create_hard_link(Program(), exe, ec);
  if (ec) fs::copy_file(Program(), exe);
}

// A systemctl stand-in: records its calls and answers the states the test leaves in files.
class CommandTest : public ::testing::Test {
 protected:
  // The units folder receives the unit files the program writes. The script at ctl_ appends its
  // arguments to calls.txt beside itself and always exits 0. For a `show` call it prints the
  // `active` file when the third argument is ActiveState and the `status` file otherwise.
  // owner_all gives it the execute bit it needs to run.
  void SetUp() override {
    units_ = dir_.path() / "units";
    fs::create_directories(units_);
    ctl_ = dir_.path() / "systemctl";
    std::ofstream(ctl_)
        << "#!/bin/sh\n"
           "d=$(dirname \"$0\")\n"
           "echo \"$@\" >> \"$d/calls.txt\"\n"
           "if [ \"$1\" = show ]; then\n"
           "  if [ \"$3\" = ActiveState ]; then cat \"$d/active\"; else cat \"$d/status\"; fi\n"
           "fi\n"
           "exit 0\n";
    fs::permissions(ctl_, fs::perms::owner_all);
    SetState("inactive", "");
  }
  // The script rereads these files on every `show` call, so a test must set the state before
  // running the word that waits for it.
  void SetState(const std::string& active, const std::string& status) {
    std::ofstream(dir_.path() / "active") << active << "\n";
    std::ofstream(dir_.path() / "status") << status << "\n";
  }
  ProgramRun Run(const std::string& word) {
    // `env` sets both variables for the child run only, pointing the program at the temporary
    // units folder and at the script. An empty word runs the program with no argument at all.
    std::vector<std::string> args = {"env", "OV_SYSTEMD_UNIT_DIR=" + units_.string(),
                                     "OV_SYSTEMCTL=" + ctl_.string(), Program().string()};
    if (!word.empty()) args.push_back(word);
    return RunProgram(args);
  }
  test::TempDir dir_;
  fs::path units_, ctl_;
};

TEST_F(CommandTest, WordsOutsideTheTableAreNamedAndEndNormally) {
  // The printed word is the lowercased input: "FOO" becomes "foo". An unknown word still exits
  // with status 0.
  const struct {
    const char* word;
    const char* printed;
  } cases[] = {{"foo", "invalid command foo\n"},
               {"FOO", "invalid command foo\n"},
               {"Instalar", "invalid command instalar\n"}};
  for (const auto& tc : cases) {
    const ProgramRun run = Run(tc.word);
    EXPECT_EQ(run.status, 0) << tc.word;
    EXPECT_EQ(run.output, tc.printed) << tc.word;
  }
}

// "INSTALL" and "Remove" are accepted, so word matching ignores case. A second install or remove
// fails with status 1 and a message naming the cause.
TEST_F(CommandTest, InstallAndRemoveInAnyCase) {
  const fs::path unit = units_ / "OstrevanRestServerGO.service";
  ProgramRun run = Run("INSTALL");
  EXPECT_EQ(run.status, 0) << run.output;
  const std::string text = ReadFile(unit);
  EXPECT_NE(text.find("Description=Ostrevan - Servicio Rest"), std::string::npos);
  // canonical resolves links in the build path, so the expected text matches the absolute path the
  // program writes after ExecStart.
  EXPECT_NE(text.find("ExecStart=" + fs::canonical(Program()).string() + " is auto-started"),
            std::string::npos);
  // The program reloads the unit files through the script once the unit is written.
  EXPECT_NE(ReadFile(dir_.path() / "calls.txt").find("daemon-reload"), std::string::npos);

  run = Run("install");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("failed to install OstrevanRestServerGO: service "
                            "OstrevanRestServerGO already exists"),
            std::string::npos)
      << run.output;

  EXPECT_EQ(Run("Remove").status, 0);
  EXPECT_FALSE(fs::exists(unit));
  run = Run("remove");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("failed to remove OstrevanRestServerGO: service "
                            "OstrevanRestServerGO is not installed"),
            std::string::npos)
      << run.output;
  // With the unit gone, start fails before it waits on any state.
  run = Run("start");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("failed to start OstrevanRestServerGO: could not access service"),
            std::string::npos);
}

// The unit waits for the service's own "ready", restarts it after a failure and, when asked,
// runs it as a service user that owns the program folder.
TEST_F(CommandTest, InstallWritesANotifyUnitAndTakesAServiceUser) {
  const fs::path unit = units_ / "OstrevanRestServerGO.service";
  ASSERT_EQ(Run("install").status, 0);
  std::string text = ReadFile(unit);
  for (const char* line : {"Type=notify\n", "Restart=on-failure\n", "NotifyAccess=main\n"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << text;
  }
  EXPECT_EQ(text.find("User="), std::string::npos) << text;
  ASSERT_EQ(Run("remove").status, 0);

  // The current user's name is certain to resolve on this machine, so the lookup made for --user
  // succeeds.
  const std::string me = getpwuid(getuid())->pw_name;
  std::vector<std::string> args = {"env",
                                   "OV_SYSTEMD_UNIT_DIR=" + units_.string(),
                                   "OV_SYSTEMCTL=" + ctl_.string(),
                                   Program().string(),
                                   "install",
                                   "--user",
                                   me};
  ProgramRun run = RunProgram(args);
  EXPECT_EQ(run.status, 0) << run.output;
  EXPECT_NE(ReadFile(unit).find("User=" + me + "\n"), std::string::npos) << ReadFile(unit);
  ASSERT_EQ(Run("remove").status, 0);

  // Only the user name is replaced. An unknown name gives status 1, and no unit file is left
  // behind.
  args.back() = "sin-usuario-ov";
  run = RunProgram(args);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.output.find("no such user sin-usuario-ov"), std::string::npos) << run.output;
  EXPECT_FALSE(fs::exists(unit));
}

// Each SetState comes before its word so that the program's wait for the target state ends. pause
// and continue go out as SIGUSR1 and SIGUSR2 through `kill`, and start and stop are sent with
// --no-block.
TEST_F(CommandTest, ControlWordsGoThroughSystemctlAndWaitForTheState) {
  ASSERT_EQ(Run("install").status, 0);
  SetState("active", "Running");
  EXPECT_EQ(Run("start").status, 0);
  SetState("active", "Paused");
  EXPECT_EQ(Run("pause").status, 0);
  SetState("active", "Running");
  EXPECT_EQ(Run("continue").status, 0);
  SetState("inactive", "");
  EXPECT_EQ(Run("stop").status, 0);
  const std::string calls = ReadFile(dir_.path() / "calls.txt");
  for (const char* call : {"start --no-block OstrevanRestServerGO.service",
                           "kill --signal=SIGUSR1 OstrevanRestServerGO.service",
                           "kill --signal=SIGUSR2 OstrevanRestServerGO.service",
                           "stop --no-block OstrevanRestServerGO.service"}) {
    EXPECT_NE(calls.find(call), std::string::npos) << call;
  }
}

// A refused connection returns false at once, which lets ComesUp keep polling. Connection: close
// makes the server end the reply, so reading stops at the end-of-stream error. Only an answer that
// contains the marker counts as up.
bool Probe(int port) {
  namespace net = boost::asio;
  net::io_context ioc;
  net::ip::tcp::socket s(ioc);
  boost::system::error_code ec;
  s.connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
  if (ec) return false;
  const std::string req = "GET /estado_servidor HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  net::write(s, net::buffer(req), ec);
  std::string answer;
  char buf[512];
  for (;;) {
    const auto n = s.read_some(net::buffer(buf), ec);
    answer.append(buf, n);
    if (ec) break;
  }
  return answer.find("ESTADO_SERVIDOR_OK") != std::string::npos;
}

// Starts the program with its standard output in `out`, the word (if any) and `env` added.
// Standard error goes to `out` with ".err" added.
pid_t Launch(const fs::path& exe, const fs::path& out, const std::string& word = {},
             const std::vector<std::pair<std::string, std::string>>& env = {}) {
  // The child sends its output to files and sets the extra variables before execl, so only the
  // program sees them. _exit(127) runs only when exec fails, and it skips the parent's exit
  // handlers and buffered output that the child inherited. The parent returns without waiting.
  const pid_t pid = fork();
  if (pid == 0) {
    freopen(out.c_str(), "w", stdout);
    freopen((out.string() + ".err").c_str(), "w", stderr);
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    if (word.empty()) {
      execl(exe.c_str(), exe.c_str(), nullptr);
    } else {
      execl(exe.c_str(), exe.c_str(), word.c_str(), nullptr);
    }
    _exit(127);
  }
  return pid;
}

// Polls for up to ten seconds.
bool ComesUp(const std::function<bool()>& ready) {
  // 100 checks of 100 ms give the ten seconds. Sleeping comes first, so the program gets time
  // before the first probe.
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (ready()) return true;
  }
  return false;
}

TEST(ConsoleRun, ServesUntilCtrlCAndEndsWithTheStopNotice) {
  // Both runs go through the console path: no argument, and "Debug" in mixed case.
  for (const char* word : {"", "Debug"}) {
    test::TempDir dir;
    const fs::path exe = dir.path() / "ovrestservergo";
    PlaceProgram(exe);
    const int port = test::FreePort();
    std::ofstream(dir.path() / "config.ini") << "[RestServer]\nPort=" << port << "\n";
    const fs::path out = dir.path() / "out.txt";
    const pid_t pid = Launch(exe, out, word);
    EXPECT_TRUE(ComesUp([&] { return Probe(port); })) << word;
    // SIGINT is what Ctrl-C sends. The program must treat it as a normal stop and exit with 0.
    kill(pid, SIGINT);
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << word;
    std::string text = ReadFile(out);
    // find == 0 means the start notice is the very first output.
    EXPECT_EQ(text.find("OstrevanRestServerGO.info(1): starting OstrevanRestServerGO service"), 0u)
        << text;
    const std::string last = "OstrevanRestServerGO.info(1): OstrevanRestServerGO service stopped\n";
    // This guard keeps substr from getting an underflowed position, which would throw out_of_range
    // on short output.
    ASSERT_GE(text.size(), last.size());
    EXPECT_EQ(text.substr(text.size() - last.size()), last) << text;
    // The standard log: date, time and source file on every line, in debug.log as well.
    const std::string log = ReadFile(dir.path() / "debug.log");
    EXPECT_NE(log.find("run_main.cpp"), std::string::npos) << log;
    EXPECT_NE(log.find("OV Rest Server on port  :" + std::to_string(port)), std::string::npos)
        << log;
    // Character 4 is '/', so the log line opens with a four-digit year.
    EXPECT_EQ(log.substr(4, 1), "/");
  }
}

// The states reach whoever listens on NOTIFY_SOCKET, as systemd does for a unit.
TEST(ConsoleRun, StatesAreToldToTheNotifySocket) {
  test::TempDir dir;
  const fs::path exe = dir.path() / "ovrestservergo";
  PlaceProgram(exe);
  const int port = test::FreePort();
  std::ofstream(dir.path() / "config.ini") << "[RestServer]\nPort=" << port << "\n";
  const fs::path sock_path = dir.path() / "notify";
  // SOCK_CLOEXEC keeps the socket descriptor out of the launched program. The program can reach
  // the socket only through the NOTIFY_SOCKET path.
  const int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  // addr is zeroed and the path must be shorter than sun_path, so a terminating zero always
  // follows it.
  ASSERT_LT(sock_path.native().size(), sizeof addr.sun_path);
  std::copy(sock_path.native().begin(), sock_path.native().end(), addr.sun_path);
  ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  const pid_t pid =
      Launch(exe, dir.path() / "out.txt", "debug", {{"NOTIFY_SOCKET", sock_path.string()}});
  EXPECT_TRUE(ComesUp([&] { return Probe(port); }));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  std::vector<std::string> told;
  char buf[256];
  // Each datagram is one message. MSG_DONTWAIT makes recv fail once the queue is empty, which ends
  // the loop.
  for (ssize_t n; (n = recv(sock, buf, sizeof buf, MSG_DONTWAIT)) > 0;) told.emplace_back(buf, n);
  close(sock);
  EXPECT_EQ(told, (std::vector<std::string>{"STATUS=StartPending", "STATUS=Running", "READY=1",
                                            "STATUS=StopPending", "STOPPING=1", "STATUS=Stopped"}));
}

// Waits up to ten seconds for the program to end; its exit status, or -1 when it did not.
int ExitStatus(pid_t pid) {
  // WNOHANG lets the loop poll without blocking; a process ended by a signal gives -2.
  for (int i = 0; i < 100; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // After ten seconds the program is killed and reaped, so no stray process outlives the test.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

// A service that cannot serve does not stay up reported as running: it ends with status 1 and
// the cause on standard error, and never tells systemd it is ready.
TEST(ConsoleRun, AStartThatCannotServeEndsWithStatusOneAndTheCause) {
  boost::asio::io_context ioc;
  // Port 0 binds a free ephemeral port, and the open acceptor holds it for the whole test, so the
  // program's listen on it fails.
  boost::asio::ip::tcp::acceptor taken(ioc, {boost::asio::ip::make_address("0.0.0.0"), 0});
  const int busy = taken.local_endpoint().port();
  const struct {
    const char* name;
    std::string config;  // empty: no config.ini at all
    std::string cause;
  } cases[] = {
      {"no settings", "", "LeerConfiguracion: open "},
      {"malformed settings", "[RestServer]\nPort 3000\n", "LeerConfiguracion: "},
      {"port in use", "[RestServer]\nPort=" + std::to_string(busy) + "\n",
       "listen :" + std::to_string(busy) + ": "},
  };
  for (const auto& tc : cases) {
    test::TempDir dir;
    const fs::path exe = dir.path() / "ovrestservergo";
    PlaceProgram(exe);
    if (!tc.config.empty()) std::ofstream(dir.path() / "config.ini") << tc.config;
    const fs::path sock_path = dir.path() / "notify";
    const int sock = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(sock, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::copy(sock_path.native().begin(), sock_path.native().end(), addr.sun_path);
    ASSERT_EQ(bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const fs::path out = dir.path() / "out.txt";
    const pid_t pid = Launch(exe, out, "debug", {{"NOTIFY_SOCKET", sock_path.string()}});
    EXPECT_EQ(ExitStatus(pid), 1) << tc.name;
    const std::string err = ReadFile(out.string() + ".err");
    EXPECT_NE(err.find("OstrevanRestServerGO service failed to start: " + tc.cause),
              std::string::npos)
        << tc.name << ": " << err;
    std::vector<std::string> told;
    char buf[256];
    for (ssize_t n; (n = recv(sock, buf, sizeof buf, MSG_DONTWAIT)) > 0;) told.emplace_back(buf, n);
    close(sock);
    // Only StartPending and Stopped arrive; READY=1 never does.
    EXPECT_EQ(told, (std::vector<std::string>{"STATUS=StartPending", "STATUS=Stopped"})) << tc.name;
  }
}

// `make run` where the service's port is taken: the demo script says so and fails, before it
// starts anything and without the banner of a running demo.
TEST(RunDemo, APortAlreadyTakenEndsWithTheCauseAndAFailure) {
  boost::asio::io_context ioc;
  // The port is held for the whole run so the script finds it busy.
  boost::asio::ip::tcp::acceptor taken(ioc, {boost::asio::ip::make_address("127.0.0.1"), 0});
  const int busy = taken.local_endpoint().port();
  // The script's own layout around a program folder of this test.
  test::TempDir root;
  fs::create_directories(root.path() / "scripts");
  fs::copy_file(test::SourceDir() / "scripts" / "run-demo", root.path() / "scripts" / "run-demo");
  const fs::path bin = root.path() / "build" / "bin";
  fs::create_directories(bin);
  PlaceProgram(bin / "ovrestservergo");
  // The spaces around '=' and the trailing "; the demo's" comment mean the script must read the
  // port past both.
  std::ofstream(bin / "config.ini") << "[RestServer]\nPort = " << busy << " ; the demo's\n";
  fs::create_directories(root.path() / "demo" / "data");
  // A temporary ofstream creates an empty file.
  std::ofstream(root.path() / "demo" / "data" / "DICCIONARIO.db");
  // The "build" argument names the build folder the script looks in for bin.
  const ProgramRun run =
      RunProgram({"bash", (root.path() / "scripts" / "run-demo").string(), "build"});
  EXPECT_NE(run.status, 0) << run.output;
  EXPECT_NE(run.output.find("port " + std::to_string(busy) + " is already in use"),
            std::string::npos)
      << run.output;
  // No "Service:" banner shows that the script stopped before starting the demo.
  EXPECT_EQ(run.output.find("Service:"), std::string::npos) << run.output;
}

bool ProbeTls(int port) {
  namespace net = boost::asio;
  net::io_context ioc;
  // Certificate checks are off because the certificate is self-signed and made by the test.
  net::ssl::context ctx(net::ssl::context::tls_client);
  ctx.set_verify_mode(net::ssl::verify_none);
  net::ssl::stream<net::ip::tcp::socket> s(ioc, ctx);
  boost::system::error_code ec;
  s.next_layer().connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)},
                         ec);
  if (ec) return false;
  // A failed TLS handshake, as with a plain server, returns false.
  s.handshake(net::ssl::stream_base::client, ec);
  if (ec) return false;
  const std::string req = "GET /estado_servidor HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  net::write(s, net::buffer(req), ec);
  std::string answer;
  char buf[512];
  for (;;) {
    const auto n = s.read_some(net::buffer(buf), ec);
    answer.append(buf, n);
    if (ec) break;
  }
  return answer.find("ESTADO_SERVIDOR_OK") != std::string::npos;
}

TEST(ConsoleRun, SslOnThePlainPortServesHttpsOnly) {
  test::TempDir dir;
  const fs::path exe = dir.path() / "ovrestservergo";
  PlaceProgram(exe);
  const std::string cmd =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
      "-nodes -days 1 -subj /CN=127.0.0.1 -keyout " +
      (dir.path() / "key.pem").string() + " -out " + (dir.path() / "cert.pem").string() +
      " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const int port = test::FreePort();
  // CertFile and KeyFile are given relative to the program folder.
  std::ofstream(dir.path() / "config.ini")
      << "[RestServer]\nPort=" << port << "\nUsarSSL=1\nCertFile=cert.pem\nKeyFile=key.pem\n";
  const pid_t pid = Launch(exe, dir.path() / "out.txt");
  EXPECT_TRUE(ComesUp([&] { return ProbeTls(port); }));
  // The same port refuses plain HTTP, so TLS replaces plain HTTP there rather than running beside
  // it.
  EXPECT_FALSE(Probe(port));
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  const std::string log = ReadFile(dir.path() / "debug.log");
  EXPECT_NE(log.find("OV Rest SSL Server on port  :" + std::to_string(port)), std::string::npos);
  EXPECT_EQ(log.find("OV Rest Server on port"), std::string::npos) << log;
}

}  // namespace
}  // namespace ov::service
