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
#include <future>
#include <memory>
#include <mutex>
#include <string_view>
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
    // Notified under the lock: once the handler sees the request it may end the queue's owner.
    std::lock_guard lock(mu_);
    requests_.push_back(r);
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

  // Answers the cause when the main routine could not start (nothing was served).
  Status Execute(const std::vector<std::string>& args, Queues& q) {
    q.Report(State::StartPending);
    std::promise<Status> started;
    auto outcome = started.get_future();
    main_routine = std::thread(
        [&started] { RunMain([&started](const Status& st) { started.set_value(st); }); });
    // Running only once the listeners are up: a service that serves nothing is not running.
    if (Status st = outcome.get(); !st.ok()) {
      main_routine.join();
      return st;
    }
    q.Report(State::Running);
    NotifySystemd("READY=1");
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
          NotifySystemd("STOPPING=1");
          StopMain();
          if (main_routine.joinable()) main_routine.join();
          return {};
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
// The thread shares the queues: it may still be inside a call when the handler has ended.
void WatchSignals(std::shared_ptr<Queues> queues, sigset_t set) {
  std::thread([queues = std::move(queues), set] {
    Queues& q = *queues;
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

bool runService(const std::string& name, bool console) {
  const ServiceLog elog(console);
  bool ok = false;
  try {
    elog.Info(1, fmt::format("starting {} service", name));
    auto q = std::make_shared<Queues>();
    WatchSignals(q, ControlSignals());
    myservice handler{elog, {}};
    try {
      const Status st = handler.Execute({name}, *q);
      ok = st.ok();
      if (!ok) {
        // Under systemd the service log is standard error already (the journal).
        elog.Error(1, fmt::format("{} service failed to start: {}", name, st.message()));
        if (console) fmt::print(stderr, "{} service failed to start: {}\n", name, st.message());
      }
    } catch (const std::exception& e) {
      fmt::print(stderr, "Execute: {}\n", e.what());
    }
    q->Report(State::Stopped);
    elog.Info(1, fmt::format("{} service stopped", name));
  } catch (const std::exception& e) {
    elog.Error(1, fmt::format("{} service failed: {}", name, e.what()));
    fmt::print(stderr, "runService: {}\n", e.what());
    ok = false;
  }
  return ok;
}

int Main(int argc, char** argv) {
  try {
    // Signals are taken by one thread only; every thread started later inherits the mask.
    sigset_t set = ControlSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    if (IsService()) {
      return runService(kServiceName, false) ? 0 : 1;
    }
    const std::string word = helper::AsciiLower(argc > 1 ? argv[1] : "");
    if (word.empty() || word == "debug") {
      return runService(kServiceName, true) ? 0 : 1;
    }
    const Systemd sd = Systemd::FromEnvironment();
    Status st;
    if (word == "install") {
      std::string user;
      if (argc > 2 && std::string_view(argv[2]) == "--user") {
        if (argc < 4 || !*argv[3]) {
          fmt::print(stderr, "install --user needs the name of the service user\n");
          return 1;
        }
        user = argv[3];
      }
      st = installService(sd, kServiceName, kDisplayName, kDescription, user);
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
