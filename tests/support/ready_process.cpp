/*
 * Forks a child with its stdout on a pipe and keeps it only when its first line starts with "ready
 * "; otherwise the child is stopped and -1 returned. StopProcess sends SIGTERM and reaps the
 * child.
 */
#include "tests/support/ready_process.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace ov::test {

pid_t StartReadyProcess(std::vector<std::string> args) {
  int out[2];
  if (pipe(out) != 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // argv[0] is tried as a path, then looked up on PATH; exit code 127 means both failed.
    execv(argv[0], argv.data());
    execvp(argv[0], argv.data());
    _exit(127);
  }
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  char line[128] = {0};
  const bool ready = f && fgets(line, sizeof line, f) && std::strncmp(line, "ready ", 6) == 0;
  if (f) fclose(f);
  if (ready) return pid;
  StopProcess(pid);
  return -1;
}

void StopProcess(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

}  // namespace ov::test
