#include "service/rest/rest_reporte.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <spdlog/spdlog.h>
#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "helper/encoding.h"
#include "helper/helper_files.h"
#include "helper/iconv_text.h"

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

// The worker: one job at a time, its outcome back to the caller that sent it.
struct Worker {
  std::mutex callers;  // one caller between sending and the done signal
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<std::string> job;
  std::optional<Status> done;
  bool started = false;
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

struct Fd {
  int fd = -1;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

}  // namespace

void SetReporteOpciones(ReporteOpciones opciones) {
  std::lock_guard lock(g_opciones_mutex);
  g_opciones = std::move(opciones);
}

Status GenerarPDF(const std::string& job) {
  const ReporteOpciones o = Opciones();
  const std::string library = o.folder + "/libOVReporteDll.so";
  const std::u16string text = helper::Utf8ToUtf16(job);
  int in[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return Status::Error("pipe: " + std::string(strerror(errno)));
  Fd in_r{in[0]}, in_w{in[1]};
  if (::pipe2(err, O_CLOEXEC) != 0) return Status::Error("pipe: " + std::string(strerror(errno)));
  Fd err_r{err[0]}, err_w{err[1]};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in_r.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, err_w.fd, 2);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  std::vector<std::string> args = {o.runner, library};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, o.runner.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return Status::Error(o.runner + ": " + strerror(rc));
  in_r.Close();
  err_w.Close();

  // The job in UTF-16; the runner adds the terminating zero.
  const char* data = reinterpret_cast<const char*>(text.data());
  std::size_t left = text.size() * sizeof(char16_t);
  ::signal(SIGPIPE, SIG_IGN);
  while (left > 0) {
    const ssize_t n = ::write(in_w.fd, data, left);
    if (n <= 0) break;
    data += n;
    left -= static_cast<std::size_t>(n);
  }
  in_w.Close();

  std::string errors;
  const auto deadline = std::chrono::steady_clock::now() + o.limit;
  int status = 0;
  bool ended = false, timed_out = false;
  while (!ended) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      timed_out = true;
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    const auto wait_ms = std::min<long long>(
        50, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1);
    if (err_r.fd >= 0) {
      pollfd p{err_r.fd, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(wait_ms)) > 0) {
        char buf[1024];
        const ssize_t n = ::read(err_r.fd, buf, sizeof buf);
        if (n > 0 && errors.size() < 4096) errors.append(buf, static_cast<std::size_t>(n));
        if (n <= 0) err_r.Close();
      }
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(wait_ms));
    }
    if (::waitpid(pid, &status, WNOHANG) == pid) ended = true;
  }
  while (!errors.empty() && (errors.back() == '\n' || errors.back() == '\r')) errors.pop_back();
  if (timed_out) {
    return Status::Error("la biblioteca no terminó en " + std::to_string(o.limit.count()) +
                         " ms; trabajo cancelado");
  }
  if (WIFSIGNALED(status)) {
    return Status::Error("la biblioteca terminó con la señal " +
                         std::to_string(WTERMSIG(status)));
  }
  const int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  if (code == 0) return {};
  if (code == 1) return Status::Error("Error al procesar archivo en DLL");
  return Status::Error(errors.empty() ? "la biblioteca no se pudo usar" : errors);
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
