// The service's SQL access: one connection per request, results held in memory, typed values.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "helper/result.h"
#include "helper/sql/driver.h"
#include "helper/sql/name_map.h"
#include "helper/sql/value.h"

namespace ov::helper {

// Raised by the reads and writes that fail; the text is the database client's error text.
class SqlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Process-wide settings of the data layer, set once at start from config.ini.
struct DbSettings {
  bool use_pool = false;   // RestServer UsarPoolSql = 1
  std::string dictionary;  // Tango DiccionarioTango
  // How long one statement may run or wait for a lock (sqlserver StatementTimeout): the ODBC
  // statement's time limit and the embedded store's busy wait.
  int statement_timeout_seconds = 30;
};
void SetDbSettings(DbSettings settings);
DbSettings GetDbSettings();

// One value with tolerant getters; none of them fails.
struct Field {
  Value value;

  std::int64_t AsInteger() const;
  double AsFloat() const;
  std::string AsString() const;
  bool AsBool() const;
  DateTime AsDateTime() const;
  Bytes AsByte() const;
};

// One record: its values by column name (names compared exactly, walked in name order); the
// strict getters answer the zero value for a value of another kind or a missing name.
struct Campos {
  NameMap<Field> Campo;

  void Clear() { Campo.clear(); }
  // A later value of a name replaces the earlier one.
  void Add(std::string_view name, Value value);
  // The value built in its entry: no Value moved in and destroyed per column.
  template <class V>
  void Add(std::string_view name, V&& value) {
    if (auto [entry, added] = Campo.try_emplace(name, std::forward<V>(value)); !added)
      Replace(entry->second, Value(std::forward<V>(value)));
  }
  // The tolerant Field of a name; a Field holding nothing when the name is missing.
  const Field& Get(std::string_view name) const;

  int AsInteger(std::string_view name) const;
  double AsFloat(std::string_view name) const;
  std::string AsString(std::string_view name) const;
  bool AsBool(std::string_view name) const;
  Bytes AsByte(std::string_view name) const;
  std::size_t Len() const { return Campo.size(); }

 private:
  // A name added again: apart, so the adding path holds no assignment between any two kinds.
  [[gnu::noinline]] static void Replace(Field& field, Value&& value);
};

// Where Scan writes one column.
using ScanDest =
    std::variant<std::string*, Bytes*, DateTime*, double*, std::int64_t*, int*, bool*, Value*>;

// A whole result in memory with a cursor that starts before the first row.
class RowsEx {
 public:
  RowsEx() = default;
  explicit RowsEx(QueryResult result)
      : columns_(std::move(result.columns)), rows_(std::move(result.rows)) {}

  bool Next();
  Status Scan(const std::vector<ScanDest>& dests) const;
  void Close() { index_ = -1; }
  void Init() { index_ = -1; }
  Status Err() const { return {}; }
  std::vector<std::string> Columns() const;
  const std::vector<ColumnType>& ColumnTypes() const { return columns_; }
  void Test() const;

  // The current row's values (empty when the cursor is before the first row).
  RowView Row() const;
  // The current row's value of a column by name (case ignored); nothing when absent.
  Value ValueOf(const std::string& column) const;
  std::size_t RowCount() const { return rows_.size(); }
  int Index() const { return index_; }

 private:
  std::vector<ColumnType> columns_;
  ResultRows rows_;
  int index_ = -1;
};

class ConnSQL;
// A fault raised at COMMIT, as a deferred constraint would (tests of what a lost commit leaves):
// called before each commit; an error fails it and the transaction is rolled back. None: off.
using CommitFault = std::function<Status(const ConnSQL&)>;
void SetCommitFault(CommitFault fault);

// One SQL connection owned by one request (or the background run that took it over).
class ConnSQL {
 public:
  std::string ServerName;
  int ServerPort = 0;
  std::string UserName;
  std::string Password;
  std::string Database;
  std::shared_ptr<DbHandle> Db;
  std::unique_ptr<DbTx> Tx;
  std::vector<Value> Args;

  ConnSQL() = default;
  ConnSQL(const ConnSQL&) = delete;
  ConnSQL& operator=(const ConnSQL&) = delete;
  ConnSQL(ConnSQL&&) = default;
  ConnSQL& operator=(ConnSQL&&) = default;
  ~ConnSQL();

  // "server=%s;user id=%s;password=%s;port=%d;database=%s;encrypt=disable;"
  std::string ConnectionText() const;

  Status OpenDB();
  void CloseDB();
  bool BeginTrans();
  Status Commit();
  Status Rollback();
  bool InTransaction() const { return Tx != nullptr; }

  void ClearArgs() { Args.clear(); }
  void AddArg(Value v) { Args.push_back(std::move(v)); }
  void AddFirstArg(Value v) { Args.insert(Args.begin(), std::move(v)); }

  // Raise SqlError when the statement fails.
  Campos RowSQL(const std::string& sql, const std::vector<Value>& args = {});
  RowsEx CursorSQL(const std::string& sql, const std::vector<Value>& args = {});
  RowsEx GetCursor(const std::string& sql, const std::vector<Value>& args = {}) {
    return CursorSQL(sql, args);
  }
  // Answers the number of rows affected.
  std::int64_t EjecutarSQL(const std::string& sql, const std::vector<Value>& args = {});

  // For decisions: a statement that fails is an error, never a 0 that reads as "no".
  // The first column of the first row as a number; 0 for no row, NULL or not a number.
  Result<double> ReadNumber(const std::string& sql, const std::vector<Value>& args = {});
  // Each column of the first row read as ReadNumber reads its one; zeros for no row.
  Result<std::vector<double>> ReadNumbers(const std::string& sql,
                                          const std::vector<Value>& args = {});
  // Whether the count the statement answers is above 0; raises SqlError when it fails.
  bool CountIsPositive(const std::string& sql, const std::vector<Value>& args = {});
  // Raise SqlError when the catalogue cannot be read.
  bool ExisteTabla(const std::string& database, const std::string& object_name);
  bool ExisteCampoTabla(const std::string& table, const std::string& column);

  // For values shown or used as defaults; never fail: 0 or the default.
  double MaxCodigo(const std::string& sql, const std::vector<Value>& args = {});
  std::int64_t IntMaxCodigo(const std::string& sql, const std::vector<Value>& args = {});
  std::string GetDescripcion(const std::string& sql, const std::string& default_text,
                             const std::vector<Value>& args = {});
  std::string GetNombreEmpresa(const std::string& database);
  std::int64_t GetIdEmpresa(const std::string& database);
  static void HandleErr(const std::string& origin, const std::string& error);

  // Generic writers; raise on failure.
  void InsertCommand(const Campos& values, std::string_view table);
  void UpdateCommand(const Campos& values, const Campos& keys, std::string_view table);
  void UpdateTable(const Campos& values, const Campos& keys, std::string_view table);

  // The query without raising: the result, or the client's error text.
  Result<QueryResult> Query(const std::string& sql, const std::vector<Value>& args);

 private:
  Result<std::int64_t> Exec(const std::string& sql, const std::vector<Value>& args);
  const std::string& WriterText(char verb, std::string_view table, const Campos& values,
                                const Campos* keys);
  // Writes the record's values into Args and answers the writer's statement text.
  const std::string& WriterArgs(char verb, std::string_view table, const Campos& values,
                                const Campos* keys);
  [[gnu::noinline]] const std::string& OtherWriterArgs(char verb, std::string_view table,
                                                       const Campos& values, const Campos* keys);

  bool pooled_ = false;
};

}  // namespace ov::helper
