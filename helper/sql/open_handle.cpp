// Choosing the driver for a connection text.
#include <algorithm>
#include <cctype>

#include "helper/helper_files.h"
#include "helper/sql/drivers.h"
#include "helper/text_case.h"

namespace ov::helper {

namespace {

bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

Result<ConnectionParams> ParseConnectionText(const std::string& text) {
  ConnectionParams params;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(';', pos);
    if (end == std::string::npos) end = text.size();
    const std::string item = text.substr(pos, end - pos);
    pos = end + 1;
    const auto eq = item.find('=');
    if (eq == std::string::npos) continue;
    const std::string key = AsciiLower(item.substr(0, eq));
    const std::string value = item.substr(eq + 1);
    if (key == "server")
      params.server = value;
    else if (key == "user id")
      params.user = value;
    else if (key == "password")
      params.password = value;
    else if (key == "database")
      params.database = value;
    else if (key == "port")
      params.port = std::atoi(value.c_str());
  }
  if (params.server.empty() || params.database.empty())
    return Status::Error("connection text without server or database");
  return params;
}

std::string MaskConnectionText(const std::string& text) {
  std::string out;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find(';', pos);
    const bool last = end == std::string::npos;
    if (last) end = text.size();
    std::string item = text.substr(pos, end - pos);
    if (StartsWith(AsciiLower(item), "password=")) item = item.substr(0, 9);
    out += item;
    if (!last) out += ';';
    pos = end + 1;
  }
  return out;
}

namespace {

// The embedded store's folder of a server value; empty for SQL Server.
std::string StorePrefix(const std::string& server) {
  for (std::string_view prefix : {"sqlite:", "odbc-sqlite:"})
    if (StartsWith(server, prefix)) return std::string(prefix);
  return {};
}

}  // namespace

Result<std::shared_ptr<DbHandle>> OpenHandle(const std::string& connection_text) {
  auto params = ParseConnectionText(connection_text);
  if (!params) return params.status();
  if (StartsWith(params->server, "sqlite:")) {
    return OpenSqliteHandle({EnCarpetaPrograma(params->server.substr(7)), params->database});
  }
  if (StartsWith(params->server, "odbc-sqlite:")) {
    const StoreTarget target{EnCarpetaPrograma(params->server.substr(12)), params->database};
    return OpenOdbcHandle(*params, &target);
  }
  return OpenOdbcHandle(*params, nullptr);
}

Result<std::vector<std::string>> ListDatabases(const std::string& connection_text) {
  auto params = ParseConnectionText(connection_text);
  if (!params) return params.status();
  std::vector<std::string> names;
  const std::string prefix = StorePrefix(params->server);
  if (!prefix.empty()) {
    // One file per database; the dictionary and companies alike.
    std::error_code ec;
    const auto folder = EnCarpetaPrograma(params->server.substr(prefix.size()));
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().extension() == ".db") names.push_back(entry.path().stem().string());
    }
    if (ec) return Status::Error("cannot list " + folder.string() + ": " + ec.message());
  } else {
    auto handle = OpenHandle(connection_text);
    if (!handle) return handle.status();
    auto rows = (*handle)->Query("select name from sys.databases order by name", {});
    (*handle)->Close();
    if (!rows) return rows.status();
    for (const auto& row : rows->rows) names.emplace_back(row.TextAt(0));
  }
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ov::helper
