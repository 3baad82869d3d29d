#include "service/rest/rest_reporte.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "helper/encoding.h"
#include "helper/helper_files.h"
#include "helper/iconv_text.h"
#include "service/runner/report_protocol.h"

extern char** environ;

namespace ov::rest {

namespace fs = std::filesystem;

namespace {

std::mutex g_opciones_mutex;
ReporteOpciones g_opciones;

ReporteOpciones Opciones() {
  std::lock_guard lock(g_opciones_mutex);
  ReporteOpciones o = g_opciones;
  if (o.folder.empty()) o.folder = helper::GetPathExe();
  if (o.runner.empty()) o.runner = helper::GetPathExe() + "/ov_report_runner";
  return o;
}

struct FdReporte {
  int fd = -1;
  FdReporte() = default;
  explicit FdReporte(int f) : fd(f) {}
  FdReporte(const FdReporte&) = delete;
  FdReporte& operator=(const FdReporte&) = delete;
  ~FdReporte() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

std::string Errno(const char* what) { return std::string(what) + ": " + strerror(errno); }

// A pipe whose ends are numbered above the runner's fds 0 to 3, so that placing one end there
// never overwrites another (a service started with a standard stream closed gets low numbers).
bool HighPipe(FdReporte& read_end, FdReporte& write_end) {
  int p[2];
  if (::pipe2(p, O_CLOEXEC) != 0) return false;
  for (int i = 0; i < 2; ++i) {
    if (p[i] <= 3) {
      const int high = ::fcntl(p[i], F_DUPFD_CLOEXEC, 4);
      ::close(p[i]);
      p[i] = high;
    }
  }
  read_end.fd = p[0];
  write_end.fd = p[1];
  return p[0] >= 0 && p[1] >= 0;
}

// A runner that has run this many jobs is replaced, so whatever the library leaks per job stays
// bounded.
constexpr int kJobsPerRunner = 1000;
// Diagnostics kept from the runner's standard error for one job.
constexpr std::size_t kMaxErrors = 4096;

// The report runner, kept alive between jobs; killed (with its process group) and replaced when
// a job passes the limit, when it dies, or after kJobsPerRunner jobs.
class Runner {
 public:
  Runner() = default;
  Runner(const Runner&) = delete;
  Runner& operator=(const Runner&) = delete;
  ~Runner() { Stop(); }

  Status Run(const ReporteOpciones& o, const std::string& library, const std::string& job) {
    const auto deadline = std::chrono::steady_clock::now() + o.limit;
    if (pid_ > 0 && (program_ != o.runner || jobs_ >= kJobsPerRunner)) Stop();
    const std::string frame =
        runner::Frame(runner::RequestPayload(library, helper::Utf8ToUtf16(job)));
    // A runner that ended while idle is found out by the write and replaced once.
    bool sent = false;
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
      if (pid_ <= 0) {
        if (Status st = Start(o.runner); !st.ok()) return st;
      }
      Drain();
      errors_.clear();
      switch (Send(frame, deadline)) {
        case SendResult::kSent:
          sent = true;
          break;
        case SendResult::kTimedOut:
          Stop();
          return TimedOut(o);
        case SendResult::kBroken:
          Stop();
          break;
      }
    }
    if (!sent) return Status::Error(o.runner + ": no recibe trabajos");
    ++jobs_;
    return Await(o, deadline);
  }

 private:
  enum class SendResult { kSent, kTimedOut, kBroken };

  Status Start(const std::string& program) {
    FdReporte jobs_r, jobs_w, outcomes_r, outcomes_w, errors_r, errors_w;
    if (!HighPipe(jobs_r, jobs_w) || !HighPipe(outcomes_r, outcomes_w) ||
        !HighPipe(errors_r, errors_w)) {
      return Status::Error(Errno("pipe"));
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, jobs_r.fd, 0);
    posix_spawn_file_actions_adddup2(&actions, errors_w.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, errors_w.fd, 2);
    posix_spawn_file_actions_adddup2(&actions, outcomes_w.fd, 3);
    posix_spawn_file_actions_addclosefrom_np(&actions, 4);
    // The worker thread may block or ignore signals (the service ignores SIGPIPE); the runner
    // starts with none blocked and every disposition at its default, in a process group of its
    // own so whatever it starts dies with it at the limit.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(
        &attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
    std::string arg0 = program;
    char* argv[] = {arg0.data(), nullptr};
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return Status::Error(program + ": " + strerror(rc));
    ::fcntl(jobs_w.fd, F_SETFL, O_NONBLOCK);
    pid_ = pid;
    program_ = program;
    jobs_ = 0;
    jobs_w_.fd = std::exchange(jobs_w.fd, -1);
    outcomes_r_.fd = std::exchange(outcomes_r.fd, -1);
    errors_r_.fd = std::exchange(errors_r.fd, -1);
    buffer_.clear();
    return {};
  }

  // Kills the runner's whole group and reaps it; the status it ended with, when known.
  int Stop() {
    int status = 0;
    if (pid_ > 0) {
      ::kill(-pid_, SIGKILL);
      ::kill(pid_, SIGKILL);
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
    }
    pid_ = -1;
    jobs_w_.Close();
    outcomes_r_.Close();
    errors_r_.Close();
    return status;
  }

  // Reads what the runner wrote to standard error so far, without waiting.
  void Drain() {
    while (errors_r_.fd >= 0) {
      pollfd p{errors_r_.fd, POLLIN, 0};
      if (::poll(&p, 1, 0) <= 0) return;
      if (!ReadErrors()) return;
    }
  }

  bool ReadErrors() {
    char buf[4096];
    const ssize_t n = ::read(errors_r_.fd, buf, sizeof buf);
    if (n <= 0) {
      errors_r_.Close();
      return false;
    }
    if (errors_.size() < kMaxErrors) {
      errors_.append(buf, std::min(static_cast<std::size_t>(n), kMaxErrors - errors_.size()));
    }
    return true;
  }

  static int MsUntil(std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                          deadline - std::chrono::steady_clock::now())
                          .count();
    return static_cast<int>(std::clamp<long long>(left + 1, 0, 1000));
  }

  SendResult Send(const std::string& frame, std::chrono::steady_clock::time_point deadline) {
    std::size_t done = 0;
    while (done < frame.size()) {
      if (std::chrono::steady_clock::now() >= deadline) return SendResult::kTimedOut;
      const ssize_t n = ::write(jobs_w_.fd, frame.data() + done, frame.size() - done);
      if (n > 0) {
        done += static_cast<std::size_t>(n);
        continue;
      }
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && errno != EAGAIN) return SendResult::kBroken;
      pollfd p[2] = {{jobs_w_.fd, POLLOUT, 0}, {errors_r_.fd, POLLIN, 0}};
      if (::poll(p, errors_r_.fd >= 0 ? 2 : 1, MsUntil(deadline)) > 0 && (p[1].revents != 0)) {
        ReadErrors();
      }
    }
    return SendResult::kSent;
  }

  Status Await(const ReporteOpciones& o, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
      bool bad = false;
      if (auto payload = runner::TakeFrame(buffer_, bad)) {
        runner::Outcome outcome;
        std::string reason;
        if (!runner::ParseReply(*payload, outcome, reason)) break;
        Drain();
        return Answer(outcome, reason);
      }
      if (bad) break;
      if (std::chrono::steady_clock::now() >= deadline) {
        Stop();
        return TimedOut(o);
      }
      pollfd p[2] = {{outcomes_r_.fd, POLLIN, 0}, {errors_r_.fd, POLLIN, 0}};
      if (::poll(p, errors_r_.fd >= 0 ? 2 : 1, MsUntil(deadline)) <= 0) continue;
      if (p[1].revents != 0) ReadErrors();
      if (p[0].revents != 0) {
        char chunk[4096];
        const ssize_t n = ::read(outcomes_r_.fd, chunk, sizeof chunk);
        if (n > 0) {
          buffer_.append(chunk, static_cast<std::size_t>(n));
        } else if (!(n < 0 && errno == EINTR)) {
          return Ended();
        }
      }
    }
    Stop();
    return Status::Error("el programa de reportes respondió algo ilegible");
  }

  // The runner closed its side in the middle of a job: it died, or is dying. It is left
  // unreaped while its group is killed, so its number cannot have been given to another process.
  Status Ended() {
    for (int i = 0; i < 100; ++i) {
      siginfo_t info{};
      if (::waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
          info.si_pid == pid_) {
        break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Drain();
    const int status = Stop();
    std::string why;
    if (WIFSIGNALED(status)) {
      const int sig = WTERMSIG(status);
      const char* name = sigabbrev_np(sig);
      why = "la biblioteca terminó con la señal " + std::to_string(sig) +
            (name ? std::string(" (SIG") + name + ")" : std::string());
    } else {
      why = "el programa de reportes terminó (código " +
            std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
    }
    return Status::Error(WithErrors(why));
  }

  Status Answer(runner::Outcome outcome, const std::string& reason) {
    switch (outcome) {
      case runner::Outcome::kRendered:
        return {};
      case runner::Outcome::kFailed:
        // The runner names a result other than the contract's 1.
        return Status::Error(WithErrors(reason.empty()
                                            ? "Error al procesar archivo en DLL"
                                            : "Error al procesar archivo en DLL (" + reason + ")"));
      case runner::Outcome::kUnusable:
        break;
    }
    return Status::Error(WithErrors(reason.empty() ? "la biblioteca no se pudo usar" : reason));
  }

  std::string WithErrors(std::string why) const {
    std::string extra = errors_;
    while (!extra.empty() && (extra.back() == '\n' || extra.back() == '\r')) extra.pop_back();
    if (!extra.empty()) why += "; salida de la biblioteca: " + extra;
    return why;
  }

  static Status TimedOut(const ReporteOpciones& o) {
    return Status::Error("la biblioteca no terminó en " + std::to_string(o.limit.count()) +
                         " ms; trabajo cancelado");
  }

  pid_t pid_ = -1;
  std::string program_;
  int jobs_ = 0;
  FdReporte jobs_w_, outcomes_r_, errors_r_;
  std::string buffer_, errors_;
};

// The worker: one job at a time, its outcome back to the caller that sent it.
struct Worker {
  std::mutex callers;  // one caller between sending and the done signal
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<std::string> job;
  std::optional<Status> done;
  bool started = false;
  std::mutex runner_mutex;  // GenerarPDF may be called outside the worker too
  Runner runner;
};

// The worker's thread holds its own reference, so the worker outlives the statics at exit.
std::shared_ptr<Worker> TheWorker() {
  static const auto w = std::make_shared<Worker>();
  return w;
}

void HandleGenerarPDF(Worker& w) {
  for (;;) {
    std::string job;
    {
      std::unique_lock lock(w.mutex);
      w.cv.wait(lock, [&] { return w.job.has_value(); });
      job = std::move(*w.job);
      w.job.reset();
    }
    Status st;
    try {
      st = GenerarPDF(job);
    } catch (const std::exception& e) {
      st = Status::Error(e.what());
    }
    if (!st.ok()) SPDLOG_ERROR("GenerarPDF: {}", st.message());
    {
      std::lock_guard lock(w.mutex);
      w.done = st;
    }
    w.cv.notify_all();
  }
}

}  // namespace

void SetReporteOpciones(ReporteOpciones opciones) {
  std::lock_guard lock(g_opciones_mutex);
  g_opciones = std::move(opciones);
}

Status GenerarPDF(const std::string& job) {
  const ReporteOpciones o = Opciones();
  // A runner that dies while the pipe is written must not take the service with it.
  static const bool kNoSigpipe = (::signal(SIGPIPE, SIG_IGN), true);
  (void)kNoSigpipe;
  auto worker = TheWorker();
  std::lock_guard lock(worker->runner_mutex);
  return worker->runner.Run(o, o.folder + "/libOVReporteDll.so", job);
}

void IniciarReportes() {
  auto worker = TheWorker();
  std::lock_guard lock(worker->mutex);
  if (worker->started) return;
  worker->started = true;
  // The worker lives as long as the process.
  std::thread([worker] { HandleGenerarPDF(*worker); }).detach();
}

Status EnviarReporte(const std::string& job) {
  IniciarReportes();
  auto worker = TheWorker();
  Worker& w = *worker;
  std::lock_guard caller(w.callers);
  std::unique_lock lock(w.mutex);
  w.done.reset();
  w.job = job;
  w.cv.notify_all();
  w.cv.wait(lock, [&] { return w.done.has_value(); });
  Status st = *w.done;
  w.done.reset();
  return st;
}

RestReporte::RestReporte(const helper::ConnSQL& conn)
    : servername_(conn.ServerName),
      database_(conn.Database),
      username_(conn.UserName),
      password_(conn.Password) {}

void RestReporte::AddValue(const std::string& nombre, nlohmann::json valor) {
  valores_.push_back({nombre, std::move(valor)});
}

std::string RestReporte::OVReporte(int accion, const std::string& informe,
                                   const std::string& pdf_file) const {
  nlohmann::ordered_json j;
  j["servername"] = servername_;
  j["database"] = database_;
  j["username"] = username_;
  j["password"] = password_;
  j["path"] = "D:\\";
  j["accion"] = accion;
  j["informe"] = informe;
  j["htm_file"] = "";
  j["pdf_file"] = pdf_file;
  if (valores_.empty()) {
    j["valores"] = nullptr;
  } else {
    j["valores"] = nlohmann::ordered_json::array();
    for (const auto& v : valores_) {
      nlohmann::ordered_json item;
      item["nombre"] = v.nombre;
      item["valor"] = v.valor;
      j["valores"].push_back(std::move(item));
    }
  }
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

bool RestReporte::DirectPrint(const std::string& informe) {
  std::error_code ec;
  if (!fs::exists(informe, ec)) return false;
  return EnviarReporte(OVReporte(4, informe, "")).ok();
}

std::string RestReporte::ExportPDF(const std::string& informe, const std::string& pdf_file,
                                   bool borrar) {
  std::error_code ec;
  if (fs::exists(pdf_file, ec) || !fs::exists(informe, ec)) return {};
  (void)EnviarReporte(OVReporte(6, informe, pdf_file));
  if (!fs::exists(pdf_file, ec)) {
    SPDLOG_ERROR("no exite pdf: {}", pdf_file);
    return {};
  }
  std::ifstream in(pdf_file, std::ios::binary);
  if (!in) {
    SPDLOG_ERROR("open {}: {}", pdf_file, strerror(errno));
    return {};
  }
  std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) SPDLOG_ERROR("read {}: {}", pdf_file, strerror(errno));
  in.close();
  if (borrar && !fs::remove(pdf_file, ec) && ec) {
    SPDLOG_ERROR("remove {}: {}", pdf_file, ec.message());
  }
  return helper::EncodeBase64(content);
}

}  // namespace ov::rest
