/*
 * Keeps one DbHandle per connection text in a process-wide map, keyed by the text's Base64 form
 * and guarded by one mutex. GetConnSQL hands out a stored handle once its Ping succeeds; otherwise
 * it drops that entry, then opens, pings and stores a new handle. The lock is not held during Ping
 * or opening, so two callers may open handles for the same text, and the last one stored stays in
 * the map.
 */
#include "helper/sql/spool_sql.h"

#include <spdlog/spdlog.h>

#include <mutex>
#include <unordered_map>

#include "helper/encoding.h"
#include "helper/sql/drivers.h"

namespace ov::helper {

namespace {

std::mutex g_mu;
std::unordered_map<std::string, std::shared_ptr<DbHandle>> g_pool;

}  // namespace

void IniciarPoolSql() {
  SPDLOG_INFO("IniciarPoolSql");
  std::lock_guard lock(g_mu);
  g_pool.clear();
}

std::shared_ptr<DbHandle> GetConnSQL(const std::string& connection_text) {
  const std::string key = EncodeBase64(connection_text);
  std::shared_ptr<DbHandle> stored;
  {
    std::lock_guard lock(g_mu);
    auto it = g_pool.find(key);
    if (it != g_pool.end()) stored = it->second;
  }
  if (stored) {
    const Status ping = stored->Ping();
    if (ping.ok()) return stored;
    SPDLOG_ERROR("Error Conn Ping: {}", MaskConnectionText(connection_text));
    SPDLOG_ERROR("{}", ping.message());
    // Other requests may still hold it: it leaves the pool and closes with its last holder.
    std::lock_guard lock(g_mu);
    auto it = g_pool.find(key);
    // The entry is erased only while it still holds the handle that failed: another caller may
    // have stored a fresh one during the Ping.
    if (it != g_pool.end() && it->second == stored) g_pool.erase(it);
  }
  auto opened = OpenHandle(connection_text);
  if (!opened) {
    // ShouldLogOpenFailure logs each distinct "no such database" message once, and every other
    // failure each time.
    if (ShouldLogOpenFailure(opened.error())) SPDLOG_ERROR("{}", opened.error());
    return nullptr;
  }
  if (Status ping = (*opened)->Ping(); !ping.ok()) {
    SPDLOG_ERROR("{}", ping.message());
    (*opened)->Close();
    return nullptr;
  }
  {
    std::lock_guard lock(g_mu);
    g_pool[key] = *opened;
  }
  SPDLOG_INFO("Nueva Conn: {}", MaskConnectionText(connection_text));
  return *opened;
}

// Each handle is closed but the entries stay in the map until IniciarPoolSql clears it.
void ClosePoolSQL() {
  std::lock_guard lock(g_mu);
  for (auto& [key, handle] : g_pool) handle->Close();
}

std::size_t PoolSize() {
  std::lock_guard lock(g_mu);
  return g_pool.size();
}

}  // namespace ov::helper
