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
#include "service/rest/detached.h"
#include "service/rest/rest_base.h"
#include "service/rest/rest_engine.h"
#include "service/rest/rest_reporte.h"
#include "service/rest/rest_tarea2plano.h"
#include "service/rest/ws_server.h"

namespace ov::service {

namespace {

std::mutex g_mutex;
std::condition_variable g_cv;
bool g_stop = false;

}  // namespace

void OpenLog(const std::string& folder, std::size_t max_bytes) {
  auto file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(folder + "/debug.log",
                                                                     max_bytes, kDebugLogFiles);
  auto console = std::make_shared<spdlog::sinks::stdout_sink_mt>();
  auto logger = std::make_shared<spdlog::logger>("ov", spdlog::sinks_init_list{file, console});
  logger->set_pattern("%Y/%m/%d %H:%M:%S %s:%#: %v");
  logger->set_level(spdlog::level::info);
  logger->flush_on(spdlog::level::info);
  spdlog::set_default_logger(logger);
}

namespace {

void Serve(const std::string& folder) {
  rest::IniciarReportes();
  LeerConfiguracion(folder);
  const Config& cfg = GetConfig();
  rest::ApplySettings(cfg);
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

  const bool tls = cfg.RestServer.UsarSSL == 1;
  // One address for both: that port speaks HTTPS only.
  if (!tls || cfg.RestServer.SslPort != cfg.RestServer.Port) {
    SPDLOG_INFO("OV Rest Server on port  {}", cfg.RestServer.Port);
    auto port = engine->Listen(cfg.RestServer.Port);
    if (!port) SPDLOG_ERROR("Server stopped - Error: {}", port.error());
  }
  if (tls) {
    SPDLOG_INFO("OV Rest SSL Server on port  {}", cfg.RestServer.SslPort);
    auto port =
        engine->ListenTls(cfg.RestServer.SslPort, cfg.RestServer.CertFile, cfg.RestServer.KeyFile);
    if (!port) SPDLOG_ERROR("Server stopped - Error: {}", port.error());
  }

  std::unique_lock lock(g_mutex);
  g_cv.wait(lock, [] { return g_stop; });
  lock.unlock();
  rest::DetenerWebSocket();
  engine->Stop();
  rest::WaitDetached();
}

}  // namespace

void RunMain() {
  try {
    const std::string folder = helper::GetPathExe();
    try {
      OpenLog(folder);
    } catch (const std::exception& e) {
      SPDLOG_ERROR("RunMain: {}", e.what());
      return;
    }
    Serve(folder);
  } catch (const std::exception& e) {
    SPDLOG_ERROR("RunMain: {}", e.what());
  }
}

void StopMain() {
  {
    std::lock_guard lock(g_mutex);
    g_stop = true;
  }
  g_cv.notify_all();
}

}  // namespace ov::service
