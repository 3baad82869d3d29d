// The interface every database driver implements (SQLite embedded store, ODBC).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "helper/result.h"
#include "helper/sql/result_rows.h"
#include "helper/sql/value.h"

namespace ov::helper {

struct Campos;

// The server's description of one result column.
struct ColumnType {
  std::string name;        // as the server returned it, case kept
  std::string type_name;   // SQL Server type name in upper case ("DECIMAL", "VARCHAR", ...)
  Kind kind = Kind::Text;  // what values of the column are read as

  std::string DatabaseTypeName() const { return type_name; }
};

// A whole result read into memory, values already converted by column type.
struct QueryResult {
  std::vector<ColumnType> columns;
  ResultRows rows;
};

// A transaction on one physical connection; it ends with Commit or Rollback (or destruction,
// which rolls back).
class DbTx {
 public:
  virtual ~DbTx() = default;
  virtual Result<QueryResult> Query(const std::string& sql, const std::vector<Value>& args) = 0;
  // The last row of the result into `row` (see LastRowOf); a driver may read it without
  // building the whole result.
  virtual Status LastRow(const std::string& sql, const std::vector<Value>& args, Campos* row);
  // The first row as numbers (see FirstNumbersOf); a driver may read it without building the
  // whole result.
  virtual Status FirstNumbers(const std::string& sql, const std::vector<Value>& args,
                              std::vector<double>* numbers);
  // Answers the number of rows the statement affected.
  virtual Result<std::int64_t> Exec(const std::string& sql, const std::vector<Value>& args) = 0;
  virtual Status Commit() = 0;
  virtual Status Rollback() = 0;
};

// A database handle for one connection text. It keeps its own physical connections, so one
// handle may serve many requests at once; every method is safe to call from several threads.
class DbHandle {
 public:
  virtual ~DbHandle() = default;
  virtual Status Ping() = 0;
  virtual Result<std::unique_ptr<DbTx>> Begin() = 0;
  virtual Result<QueryResult> Query(const std::string& sql, const std::vector<Value>& args) = 0;
  virtual Status LastRow(const std::string& sql, const std::vector<Value>& args, Campos* row);
  virtual Status FirstNumbers(const std::string& sql, const std::vector<Value>& args,
                              std::vector<double>* numbers);
  virtual Result<std::int64_t> Exec(const std::string& sql, const std::vector<Value>& args) = 0;
  virtual Status Close() = 0;
};

// While one lives, the calling thread's reads outside a transaction on the embedded store share
// one snapshot per handle, taken at the first of them: a request that reads many times takes the
// store's read locks once instead of once a statement, and drops its cached pages for another's
// commit at most once. The thread's next write or transaction, on any handle, ends them first,
// so it reads what it wrote; a statement that writes runs outside them. Hold one only over reads
// that may see the store as of their first: an open snapshot also delays the log's start-over.
// Nested ones share the outermost's. Other drivers read as before.
// With kAnyCommit a snapshot also ends at the first read after a commit of any thread of the
// process, so each read sees every commit of the process that ended before it, as without
// snapshots: reads in a row merely share their read transaction. A kThreadWrites scope inside
// one begins its snapshot at its own first read and ends it with itself.
class SnapshotReads {
 public:
  enum class Until { kThreadWrites, kAnyCommit };
  explicit SnapshotReads(Until until = Until::kThreadWrites);
  ~SnapshotReads();
  SnapshotReads(const SnapshotReads&) = delete;
  SnapshotReads& operator=(const SnapshotReads&) = delete;

 private:
  Until until_;
};

// The last row of a read into `row`, each value under its column's name in lower case, a later
// column of the same name replacing an earlier one; nothing for no row.
Status LastRowOf(Result<QueryResult> result, Campos* row);
// A value read as a number: numbers and texts as a field reads them, anything else 0.
double NumberOf(const Value& v);
// The first row of a read as numbers (see NumberOf), one per column; zeros for no row.
Status FirstNumbersOf(Result<QueryResult> result, std::vector<double>* numbers);

// Opens a handle for a connection text of the form
// "server=%s;user id=%s;password=%s;port=%d;database=%s;encrypt=disable;".
// The server value chooses the driver:
//   "sqlite:<folder>"       the embedded store, file <folder>/<database>.db, native SQLite;
//   "odbc-sqlite:<folder>"  the same files through the SQLite ODBC driver;
//   anything else           SQL Server through ODBC and FreeTDS.
// A relative folder is taken from the program folder.
Result<std::shared_ptr<DbHandle>> OpenHandle(const std::string& connection_text);

// The names of the databases on the connection's server, in name order: SQL Server's catalogue,
// or the files of the embedded store's folder.
Result<std::vector<std::string>> ListDatabases(const std::string& connection_text);

// The connection text with the password's value removed ("password=" stays).
std::string MaskConnectionText(const std::string& connection_text);

}  // namespace ov::helper
