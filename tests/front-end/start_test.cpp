// The built program: one copy per executable path; a later start hands over and ends with 0.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "front-end/check_previous.h"
#include "tests/support/fixtures.h"

namespace ov::front {
namespace {

namespace fs = std::filesystem;

// The program in a folder of its own, reading the demo store.
fs::path Colocar(const fs::path& carpeta, const test::DemoDb& db) {
  const fs::path exe = carpeta / "OstrevanRestServerFront";
  std::error_code ec;
  fs::create_hard_link(test::BinaryDir() / "bin" / "OstrevanRestServerFront", exe, ec);
  if (ec) fs::copy_file(test::BinaryDir() / "bin" / "OstrevanRestServerFront", exe);
  fs::create_symlink(test::BinaryDir() / "bin" / "sql", carpeta / "sql");
  std::ofstream(carpeta / "config.ini")
      << "[sqlserver]\nServerName=" << db.ServerName() << "\nUserName=sa\nPassword=demo\n"
      << "[Tango]\nDiccionarioTango=DICCIONARIO\n[TCPServer]\nTCPPort=" << test::FreePort() << "\n";
  return exe;
}

pid_t Lanzar(const fs::path& exe) {
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    freopen("/dev/null", "w", stderr);
    execl(exe.c_str(), exe.c_str(), nullptr);
    _exit(127);
  }
  return pid;
}

// The exit status within `segundos`, or -1 while it still runs.
int Esperar(pid_t pid, int segundos) {
  for (int i = 0; i < segundos * 20; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -2;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

void Terminar(pid_t pid) {
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

TEST(StartTest, ASecondStartFromTheSamePathEndsAndOtherPathsRunBeside) {
  test::DemoDb db;
  test::TempDir a, b;
  const fs::path exe_a = Colocar(a.path(), db);
  const fs::path exe_b = Colocar(b.path(), db);

  const pid_t primero = Lanzar(exe_a);
  ASSERT_EQ(Esperar(primero, 2), -1) << "the first copy must keep running";
  const pid_t segundo = Lanzar(exe_a);
  EXPECT_EQ(Esperar(segundo, 10), 0);
  EXPECT_EQ(Esperar(primero, 0), -1);

  const pid_t otro = Lanzar(exe_b);
  EXPECT_EQ(Esperar(otro, 2), -1) << "another folder is another copy";
  Terminar(otro);

  // A killed copy's lock goes with it: the next start registers again.
  Terminar(primero);
  const pid_t nuevo = Lanzar(exe_a);
  EXPECT_EQ(Esperar(nuevo, 2), -1);
  Terminar(nuevo);
}

TEST(StartTest, OfSimultaneousStartsOneWins) {
  test::DemoDb db;
  test::TempDir a;
  const fs::path exe = Colocar(a.path(), db);
  std::vector<pid_t> copias;
  for (int i = 0; i < 4; ++i) copias.push_back(Lanzar(exe));
  // The losers may take long to start on a busy machine: wait for three to end, then make sure
  // the fourth stays.
  std::vector<bool> terminada(copias.size(), false);
  std::size_t terminadas = 0;
  const auto limite = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (terminadas + 1 < copias.size() && std::chrono::steady_clock::now() < limite) {
    for (std::size_t i = 0; i < copias.size(); ++i) {
      int status = 0;
      if (terminada[i] || waitpid(copias[i], &status, WNOHANG) != copias[i]) continue;
      terminada[i] = true;
      ++terminadas;
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_EQ(terminadas + 1, copias.size());
  int corriendo = 0;
  for (std::size_t i = 0; i < copias.size(); ++i) {
    if (terminada[i]) continue;
    const int r = Esperar(copias[i], 2);
    if (r == -1) {
      ++corriendo;
      Terminar(copias[i]);
    }
  }
  EXPECT_EQ(corriendo, 1);
}

TEST(StartTest, GuardNamesDifferByLetterCase) {
  EXPECT_NE(CheckPrevious("/opt/Front").Nombre(), CheckPrevious("/opt/front").Nombre());
  EXPECT_EQ(CheckPrevious("/opt/Front").Nombre(), CheckPrevious("/opt/Front").Nombre());
}

}  // namespace
}  // namespace ov::front
