#include "service/core/service.h"

#include <fmt/format.h>
#include <signal.h>
#include <systemd/sd-daemon.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <mutex>
#include <thread>

#include "helper/text_case.h"
#include "service/core/run_main.h"

namespace ov::service {

namespace {

// ---- Service log: the journal under systemd, one line per entry on the console otherwise.

class ServiceLog {
 public:
  explicit ServiceLog(bool console) : console_(console) {}
  void Info(int id, const std::string& text) const { Write("info", 6, id, text); }
  void Warning(int id, const std::string& text) const { Write("warn", 4, id, text); }
  void Error(int id, const std::string& text) const { Write("error", 3, id, text); }

 private:
  void Write(const char* kind, int priority, int id, const std::string& text) const {
    if (console_) {
      fmt::print("{}.{}({}): {}\n", kServiceName, kind, id, text);
      std::fflush(stdout);
    } else {
      // journald reads the priority from the "<n>" prefix.
      fmt::print(stderr, "<{}>{}\n", priority, text);
      std::fflush(stderr);
    }
  }
  bool console_;
};

// ---- Reported states: remembered, and told to systemd when it listens.

// Without NOTIFY_SOCKET (a console run) sd_notify sends nothing.
void NotifySystemd(const std::string& message) { sd_notify(0, message.c_str()); }

const char* StateName(State s) {
  switch (s) {
    case State::Stopped:
      return "Stopped";
    case State::StartPending:
      return "StartPending";
    case State::StopPending:
      return "StopPending";
    case State::Running:
      return "Running";
    case State::Paused:
      return "Paused";
  }
  return "";
}

struct ChangeRequest {
  Control cmd;
  State current;
  int context = 0;
};

// The queues between the runner (signals) and the handler.
class Queues {
 public:
  void Request(ChangeRequest r) {
    {
      std::lock_guard lock(mu_);
      requests_.push_back(r);
    }
    cv_.notify_all();
  }
  ChangeRequest Next() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return !requests_.empty(); });
    auto r = requests_.front();
    requests_.pop_front();
    return r;
  }
  void Report(State s) {
    {
      std::lock_guard lock(mu_);
      state_ = s;
    }
    NotifySystemd(std::string("STATUS=") + StateName(s));
  }
  State Current() {
    std::lock_guard lock(mu_);
    return state_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<ChangeRequest> requests_;
  State state_ = State::Stopped;
};

// The service handler: reports the states and runs the main routine.
struct myservice {
  const ServiceLog& elog;
  std::thread main_routine;

  void Execute(const std::vector<std::string>& args, Queues& q) {
    q.Report(State::StartPending);
    q.Report(State::Running);
    // Running is reported before the main routine has read its settings.
    main_routine = std::thread(RunMain);
    for (;;) {
      const ChangeRequest c = q.Next();
      switch (c.cmd) {
        case Control::Interrogate:
          elog.Info(1, "svc.Interrogate");
          q.Report(c.current);
          std::this_thread::sleep_for(std::chrono::milliseconds(100));
          q.Report(c.current);
          break;
        case Control::Stop:
        case Control::Shutdown: {
          elog.Info(1, "svc.Stop, svc.Shutdown");
          std::string joined;
          for (const auto& a : args) joined += (joined.empty() ? "" : "-") + a;
          elog.Info(1, joined + "-" + std::to_string(c.context));
          q.Report(State::StopPending);
          StopMain();
          if (main_routine.joinable()) main_routine.join();
          return;
        }
        case Control::Pause:
          elog.Info(1, "svc.Pause");
          q.Report(State::Paused);
          break;
        case Control::Continue:
          elog.Info(1, "svc.Continue");
          q.Report(State::Running);
          break;
        default:
          elog.Error(1, fmt::format("unexpected control request #{}", static_cast<int>(c.cmd)));
      }
    }
  }
};

// Turns the process's signals into control requests.
void WatchSignals(Queues& q, sigset_t set) {
  std::thread([&q, set] {
    for (;;) {
      int sig = 0;
      if (sigwait(&set, &sig) != 0) continue;
      Control cmd = Control::Stop;
      if (sig == SIGUSR1) cmd = Control::Pause;
      if (sig == SIGUSR2) cmd = Control::Continue;
      q.Request({cmd, q.Current()});
      if (cmd == Control::Stop) return;
    }
  }).detach();
}

sigset_t ControlSignals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) sigaddset(&set, s);
  return set;
}

std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  return buf;
}

}  // namespace

bool IsService() {
  // systemd gives every unit it starts an invocation id; a console run has none.
  return std::getenv("INVOCATION_ID") != nullptr && getppid() == 1;
}

void runService(const std::string& name, bool console) {
  const ServiceLog elog(console);
  try {
    elog.Info(1, fmt::format("starting {} service", name));
    Queues q;
    WatchSignals(q, ControlSignals());
    myservice handler{elog, {}};
    try {
      handler.Execute({name}, q);
    } catch (const std::exception& e) {
      fmt::print(stderr, "Execute: {}\n", e.what());
    }
    q.Report(State::Stopped);
    elog.Info(1, fmt::format("{} service stopped", name));
  } catch (const std::exception& e) {
    elog.Error(1, fmt::format("{} service failed: {}", name, e.what()));
    fmt::print(stderr, "runService: {}\n", e.what());
  }
}

int Main(int argc, char** argv) {
  try {
    // Signals are taken by one thread only; every thread started later inherits the mask.
    sigset_t set = ControlSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (IsService()) {
      runService(kServiceName, false);
      return 0;
    }
    const std::string word = helper::AsciiLower(argc > 1 ? argv[1] : "");
    if (word.empty() || word == "debug") {
      runService(kServiceName, true);
      return 0;
    }
    const Systemd sd = Systemd::FromEnvironment();
    Status st;
    if (word == "install") {
      st = installService(sd, kServiceName, kDisplayName, kDescription);
    } else if (word == "remove") {
      st = removeService(sd, kServiceName);
    } else if (word == "start") {
      st = startService(sd, kServiceName);
    } else if (word == "stop") {
      st = controlService(sd, kServiceName, Control::Stop, State::Stopped);
    } else if (word == "pause") {
      st = controlService(sd, kServiceName, Control::Pause, State::Paused);
    } else if (word == "continue") {
      st = controlService(sd, kServiceName, Control::Continue, State::Running);
    } else {
      fmt::print("invalid command {}\n", word);
      return 0;
    }
    if (!st.ok()) {
      fmt::print(stderr, "{} failed to {} {}: {}\n", Now(), word, kServiceName, st.message());
      return 1;
    }
    return 0;
  } catch (const std::exception& e) {
    fmt::print(stderr, "main: {}\n", e.what());
    return 1;
  }
}

}  // namespace ov::service
