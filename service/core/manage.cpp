/*
 * Drives the installed systemd unit through separate systemctl runs made by RunProgram. RunProgram
 * captures each run's stdout and stderr together in one text. startService returns as soon as
 * systemctl accepts the start. controlService sends stop, or SIGUSR1 to pause and SIGUSR2 to
 * continue, then polls QueryState until the wanted state or a 10-second limit.
 */
#include <fmt/format.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "service/core/service.h"

// The child gets the caller's whole environment.
extern char** environ;

namespace ov::service {

namespace {

// Only trailing newlines, CRs and spaces are removed; leading blanks stay.
std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

Status Installed(const Systemd& sd, const std::string& name) {
  std::error_code ec;
  if (!std::filesystem::exists(sd.UnitPath(name), ec)) {
    return Status::Error("The specified service does not exist as an installed service.");
  }
  return {};
}

// The state systemd reports for the unit, in the control messages' numbers.
Result<State> QueryState(const Systemd& sd, const std::string& name) {
  const ProgramRun active =
      RunProgram({sd.systemctl, "show", "-p", "ActiveState", "--value", name + ".service"});
  if (active.status != 0) return Status::Error(Trim(active.output));
  const std::string state = Trim(active.output);
  // States other than the ones tested here, such as active or reloading, fall through to the
  // status text check. There, a unit whose text is exactly Paused counts as paused and any other
  // as running.
  if (state == "inactive" || state == "failed") return State::Stopped;
  if (state == "activating") return State::StartPending;
  if (state == "deactivating") return State::StopPending;
  const ProgramRun status =
      RunProgram({sd.systemctl, "show", "-p", "StatusText", "--value", name + ".service"});
  if (status.status != 0) return Status::Error(Trim(status.output));
  return Trim(status.output) == "Paused" ? State::Paused : State::Running;
}

}  // namespace

ProgramRun RunProgram(const std::vector<std::string>& args) {
  ProgramRun run;
  int pipefd[2];
  if (pipe(pipefd) != 0) {
    run.output = "pipe failed";
    return run;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both output streams share one pipe, so messages keep their relative order. The child closes
  // the read end it inherited.
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipefd[0]);
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp looks argv[0] up on PATH when it holds no slash.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must close its write end, or read would never see end of file after the child
  // exits.
  close(pipefd[1]);
  if (rc != 0) {
    close(pipefd[0]);
    run.output = fmt::format("exec: \"{}\": {}", args[0], std::strerror(rc));
    return run;
  }
  char buf[4096];
  ssize_t n;
  // All output is read before waitpid, so a child that fills the pipe is never left blocked while
  // the parent waits.
  while ((n = read(pipefd[0], buf, sizeof buf)) > 0)
    run.output.append(buf, static_cast<std::size_t>(n));
  close(pipefd[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child ended by a signal reports -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

Status startService(const Systemd& sd, const std::string& name) {
  if (Status st = Installed(sd, name); !st.ok()) {
    return Status::Error("could not access service: " + st.message());
  }
  // Started without waiting for it to reach Running.
  const ProgramRun run = RunProgram({sd.systemctl, "start", "--no-block", name + ".service"});
  if (run.status != 0) return Status::Error("could not start service: " + Trim(run.output));
  return {};
}

Status controlService(const Systemd& sd, const std::string& name, Control control, State target) {
  if (Status st = Installed(sd, name); !st.ok()) {
    return Status::Error("could not access service: " + st.message());
  }
  std::vector<std::string> args = {sd.systemctl};
  const std::string unit = name + ".service";
  switch (control) {
    case Control::Stop:
      // --no-block returns at once; the wait is done by the polling loop below.
      args.insert(args.end(), {"stop", "--no-block", unit});
      break;
    case Control::Pause:
      args.insert(args.end(), {"kill", "--signal=SIGUSR1", unit});
      break;
    case Control::Continue:
      args.insert(args.end(), {"kill", "--signal=SIGUSR2", unit});
      break;
    default:
      // Controls other than these three are refused before systemctl runs.
      return Status::Error("unsupported control request");
  }
  // The 10-second limit counts from before the command is sent.
  const auto sent = std::chrono::steady_clock::now();
  const ProgramRun run = RunProgram(args);
  if (run.status != 0) {
    return Status::Error(
        fmt::format("could not send control={}: {}", static_cast<int>(control), Trim(run.output)));
  }
  for (;;) {
    auto state = QueryState(sd, name);
    if (!state) return Status::Error("could not retrieve service status: " + state.error());
    // The state is checked before the deadline, so the last query after the limit can still
    // succeed. At about 300 ms per round, roughly 30 queries fit in the 10 seconds.
    if (*state == target) return {};
    if (std::chrono::steady_clock::now() - sent > std::chrono::seconds(10)) {
      return Status::Error(
          fmt::format("timeout waiting for service to go to state={}", static_cast<int>(target)));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
}

}  // namespace ov::service
