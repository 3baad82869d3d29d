// Inside the data layer: the parts of a connection text and the drivers that open handles.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "helper/result.h"
#include "helper/sql/driver.h"

namespace ov::helper {

// Physical connections a handle keeps idle between statements. As many as the HTTP engine's
// widest worker pool: with fewer, requests past the cap open and close a connection each, and an
// open (login on the server, schema read of every attached database on the store) costs more than
// the request.
inline constexpr std::size_t kMaxIdleConnections = 64;

// DbSettings::statement_timeout_seconds, read without the settings' lock: every transaction
// start of every connection asks for it.
int StatementTimeoutSeconds();

struct ConnectionParams {
  std::string server;
  std::string user;
  std::string password;
  int port = 0;
  std::string database;
};

Result<ConnectionParams> ParseConnectionText(const std::string& text);

// A connection-text value, in braces (a `}` doubled) when ODBC's syntax would otherwise split or
// trim it: a password may hold `;`.
std::string OdbcValue(std::string_view value);

// Where an embedded-store database lives: <folder>/<database>.db. The dictionary (DbSettings)
// and the other .db files of the folder are attached under their names.
struct StoreTarget {
  std::filesystem::path folder;
  std::string database;
};

// The embedded store through the SQLite C API.
Result<std::shared_ptr<DbHandle>> OpenSqliteHandle(const StoreTarget& target);
// Whether a failed open is worth a log line: a database the store lacks (a company the
// dictionary lists without its file) is told once per name, not at every open; any other failure
// every time.
bool ShouldLogOpenFailure(const std::string& message);

// ODBC: SQL Server through FreeTDS (T-SQL as written), or, when `store` is set, the embedded
// store's files through the SQLite ODBC driver (statements translated, the store's functions
// loaded from the extension module libov_sqlite_ext.so of the program folder).
Result<std::shared_ptr<DbHandle>> OpenOdbcHandle(const ConnectionParams& params,
                                                 const StoreTarget* store);

// The text of an ODBC connection string for SQL Server through FreeTDS (TDS 7.4, UTF-8).
std::string FreeTdsConnectionString(const ConnectionParams& params);

// Which attached names and files an embedded-store connection gets besides its own database.
struct Attachment {
  std::string name;
  std::filesystem::path file;
};
std::vector<Attachment> StoreAttachments(const StoreTarget& target);

}  // namespace ov::helper
