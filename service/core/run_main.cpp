/*
 * Brings the service up and keeps it running until asked to stop. OpenLog points the default
 * logger at a rotating debug.log and at standard output. Serve loads the settings, opens the SQL
 * pool when asked, closes interrupted runs, starts the web socket side and the engine, then opens
 * the plain and TLS listeners. RunMain reports the start outcome through its callback exactly
 * once, then blocks in Serve on a shared flag and condition variable until StopMain sets the flag.
 * Shutdown stops the web socket side, then the engine, then waits for detached work, and the pool
 * closes as Serve's scope ends.
 */
#include "service/core/run_main.h"

#include <spdlog/sinks/rotating_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <condition_variable>
#include <memory>
#include <mutex>

#include "helper/helper_files.h"
#include "helper/sql/helper_sql.h"
#include "helper/sql/spool_sql.h"
#include "service/config/config.h"
#include "service/http/ws_server.h"
#include "service/rest/detached.h"
#include "service/rest/rest_base.h"
#include "service/rest/rest_engine.h"
#include "service/rest/rest_reporte.h"
#include "service/rest/rest_tarea2plano.h"

namespace ov::service {

namespace {

// Shared by Serve's wait and StopMain. The flag is read and written only under g_mutex, so a
// StopMain that comes before the wait is not lost: the wait's predicate finds the flag already set
// and returns at once.
std::mutex g_mutex;
std::condition_variable g_cv;
bool g_stop = false;

}  // namespace

void OpenLog(const std::string& folder, std::size_t max_bytes) {
  auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(folder + "/debug.log",
                                                                     max_bytes, kDebugLogFiles);
  auto console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  auto logger = std::make_shared<spdlog::logger>("ov", spdlog::sinks_init_list{file, console});
  // Each line carries the source file and line of the SPDLOG_ macro call that wrote it.
  logger->set_pattern("%Y/%m/%d %H:%M:%S %s:%#: %v");
  logger->set_level(spdlog::level::info);
  // Flushing on every info-or-higher record keeps the file complete up to the last line if the
  // process dies.
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(logger);
}

namespace {

// Answers why the service could not start; once started, returns only after StopMain.
Status Serve(const std::string& folder, const std::function<void(const Status&)>& started) {
  rest::IniciarReportes();
  if (Status st = LeerConfiguracion(folder); !st.ok()) return st;
  const Config& cfg = GetConfig();
  rest::ApplySettings(cfg);
  // The pool is used only when the setting is exactly 1. PoolCloser then closes it on every return
  // path, early failures included. It is declared before the engine, so it is destroyed last,
  // after stop_all has already run.
  const bool pool = cfg.RestServer.UsarPoolSql == 1;
  if (pool) helper::IniciarPoolSql();
  struct PoolCloser {
    bool on;
    ~PoolCloser() {
      if (on) helper::ClosePoolSQL();
    }
  } closer{pool};

  // Before any request: a run a stopped process left open would block its process for ever.
  rest::CerrarTareasInterrumpidas();
  rest::IniciarWebSocket();
  auto engine = rest::NewServiceEngine(cfg, folder);
  // Order matters: the web socket side stops first, then the engine's listeners and threads, and
  // the detached work is awaited before Serve returns and the pool closer runs.
  const auto stop_all = [&] {
    rest::DetenerWebSocket();
    engine->Stop();
    rest::WaitDetached();
  };

  const bool tls = cfg.RestServer.UsarSSL == 1;
  // Turns a failed Listen into a Status naming the configured address, and logs the error as well.
  const auto listened = [&](const Result<int>& port, const std::string& address) {
    if (port) return Status{};
    SPDLOG_ERROR("Server stopped - Error: {}", port.error());
    return Status::Error("listen " + address + ": " + port.error());
  };
  // One address for both: that port speaks HTTPS only.
  if (!tls || cfg.RestServer.SslPort != cfg.RestServer.Port) {
    SPDLOG_INFO("OV Rest Server on port  {}", cfg.RestServer.Port);
    if (Status st = listened(engine->Listen(cfg.RestServer.Port), cfg.RestServer.Port); !st.ok()) {
      stop_all();
      return st;
    }
  }
  if (tls) {
    SPDLOG_INFO("OV Rest SSL Server on port  {}", cfg.RestServer.SslPort);
    const auto port =
        engine->ListenTls(cfg.RestServer.SslPort, cfg.RestServer.CertFile, cfg.RestServer.KeyFile);
    if (Status st = listened(port, cfg.RestServer.SslPort); !st.ok()) {
      stop_all();
      return st;
    }
  }
  // started is told only once every configured listener is up. A failure in either listener first
  // stops what was already started, then returns the cause.
  started(Status{});

  // Blocks until StopMain. The lock is released before stop_all, so StopMain never waits on it
  // during the slower shutdown.
  std::unique_lock lock(g_mutex);
  g_cv.wait(lock, [] { return g_stop; });
  lock.unlock();
  stop_all();
  return {};
}

}  // namespace

void RunMain(const std::function<void(const Status&)>& started) {
  // told makes started fire once. Serve calls tell with ok when the listeners open, and the final
  // tell below is then ignored. If Serve fails or throws before that, the final tell delivers the
  // cause.
  bool told = false;
  const auto tell = [&](const Status& st) {
    if (told) return;
    told = true;
    started(st);
  };
  Status outcome;
  try {
    const std::string folder = helper::GetPathExe();
    try {
      // A log that cannot be opened is reported as a debug.log error, and Serve is not tried.
      OpenLog(folder);
    } catch (const std::exception& e) {
      outcome = Status::Error(std::string("debug.log: ") + e.what());
    }
    if (outcome.ok()) outcome = Serve(folder, tell);
  } catch (const std::exception& e) {
    outcome = Status::Error(e.what());
  }
  if (!outcome.ok()) SPDLOG_ERROR("RunMain: {}", outcome.message());
  // An ok outcome with nothing told yet would mean Serve returned without starting; the fixed
  // error keeps the callback from seeing success in that case.
  tell(outcome.ok() ? Status::Error("RunMain: ended before its listeners were up") : outcome);
}

void StopMain() {
  {
    std::lock_guard lock(g_mutex);
    // The flag is set under the lock before notifying, so the wakeup reaches a waiter already
    // blocked or one that arrives later.
    g_stop = true;
  }
  g_cv.notify_all();
}

}  // namespace ov::service
