// The embedded store's driver: SQLite files, T-SQL translated, values converted by declared type.
#include <sqlite3.h>

#include <cctype>
#include <charconv>
#include <list>
#include <mutex>
#include <set>
#include <string_view>
#include <unordered_map>

#include "helper/sql/drivers.h"
#include "helper/sql/helper_sql.h"
#include "helper/sql/quote_name.h"
#include "helper/sql/sqlite_ext.h"
#include "helper/sql/translate.h"

namespace ov::helper {

namespace {

constexpr std::size_t kStatementCacheSize = 64;
constexpr std::size_t kMaxIdleConnections = 8;

std::string ErrorText(sqlite3* db) { return sqlite3_errmsg(db); }

// A text that is a whole number, a decimal, or a date in the store's form: how an expression
// column (no declared type) is typed.
Kind InferKind(sqlite3_stmt* st, int col) {
  switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
      return Kind::Long;
    case SQLITE_FLOAT:
      return Kind::Double;
    case SQLITE_BLOB:
      return Kind::Bytes;
    case SQLITE_TEXT: {
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
      const std::string_view sv(text ? text : "");
      DateTime dt;
      if (sv.size() == 17 && sv[8] == ' ' && DateTime::Parse(sv, &dt)) return Kind::DateTime;
      return Kind::Text;
    }
    default:
      return Kind::Nothing;
  }
}

const char* TypeNameOf(Kind kind) {
  switch (kind) {
    case Kind::Long:
      return "BIGINT";
    case Kind::Double:
      return "FLOAT";
    case Kind::Bytes:
      return "VARBINARY";
    case Kind::DateTime:
      return "DATETIME";
    case Kind::Bool:
      return "BIT";
    default:
      return "VARCHAR";
  }
}

Value ReadValue(sqlite3_stmt* st, int col, Kind kind, bool unconverted) {
  const bool null = sqlite3_column_type(st, col) == SQLITE_NULL;
  switch (kind) {
    case Kind::Bool:
      return null ? false : sqlite3_column_int64(st, col) != 0;
    case Kind::Long:
      return null ? std::int64_t{0} : std::int64_t{sqlite3_column_int64(st, col)};
    case Kind::Double:
      return null ? 0.0 : sqlite3_column_double(st, col);
    case Kind::DateTime: {
      DateTime dt;
      if (!null) {
        const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
        if (text && !DateTime::Parse(text, &dt)) dt = DateTime();
      }
      return dt;
    }
    case Kind::Bytes: {
      if (null) return Bytes{};
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, col));
      const int size = sqlite3_column_bytes(st, col);
      return Bytes(data, data + size);
    }
    case Kind::Text:
    case Kind::Integer:
    case Kind::Nothing: {
      if (null || unconverted) return std::string();
      const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col));
      return std::string(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(st, col)));
    }
  }
  return {};
}

int Bind(sqlite3_stmt* st, int index, const Value& v) {
  switch (v.kind()) {
    case Kind::Nothing:
      return sqlite3_bind_null(st, index);
    case Kind::Bool:
      return sqlite3_bind_int(st, index, std::get<bool>(v) ? 1 : 0);
    case Kind::Integer:
      return sqlite3_bind_int64(st, index, std::get<int>(v));
    case Kind::Long:
      return sqlite3_bind_int64(st, index, std::get<std::int64_t>(v));
    case Kind::Double:
      return sqlite3_bind_double(st, index, std::get<double>(v));
    case Kind::Text: {
      const auto& s = std::get<std::string>(v);
      return sqlite3_bind_text64(st, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    case Kind::Bytes: {
      const auto& b = std::get<Bytes>(v);
      return sqlite3_bind_blob64(st, index, b.data(), b.size(), SQLITE_TRANSIENT);
    }
    case Kind::DateTime: {
      const std::string s = std::get<DateTime>(v).ToSql();
      return sqlite3_bind_text64(st, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
  }
  return SQLITE_MISUSE;
}

// One physical connection with its prepared statements.
class Physical {
 public:
  Physical(sqlite3* db, std::string database) : db_(db), database_(std::move(database)) {}
  ~Physical() {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    sqlite3_close_v2(db_);
  }
  Physical(const Physical&) = delete;
  Physical& operator=(const Physical&) = delete;

  sqlite3* db() const { return db_; }

  // Runs every statement of the text; the result is the first one that has columns.
  Result<QueryResult> Run(const std::string& tsql, const std::vector<Value>& args,
                          std::int64_t* changes) {
    auto translated = TranslateToSqlite(tsql, database_);
    if (!translated) return translated.status();
    const std::string& sql = *translated;
    QueryResult result;
    bool have_result = false;
    std::size_t arg_at = 0;
    std::int64_t total_changes = 0;
    std::size_t offset = 0;
    while (offset < sql.size()) {
      const char* tail = nullptr;
      sqlite3_stmt* st = Prepare(sql, offset, &tail);
      if (!st) {
        if (tail == nullptr) return Status::Error(ErrorText(db_));
        offset = static_cast<std::size_t>(tail - sql.data());
        continue;  // only blanks or a comment were left
      }
      const std::size_t next = static_cast<std::size_t>(tail - sql.data());
      const bool cached = offset == 0 && next >= sql.size();
      Status status = Step(st, args, &arg_at, have_result ? nullptr : &result, &have_result);
      if (status.ok()) total_changes += sqlite3_changes64(db_);
      if (cached) {
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
      } else {
        sqlite3_finalize(st);
      }
      if (!status.ok()) return status;
      offset = next;
    }
    if (changes) *changes = total_changes;
    return result;
  }

  Status Exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string message = err ? err : ErrorText(db_);
      sqlite3_free(err);
      return Status::Error(message);
    }
    return {};
  }

 private:
  // A whole single statement is prepared once and kept; the parts of a batch are not.
  sqlite3_stmt* Prepare(const std::string& sql, std::size_t offset, const char** tail) {
    if (offset == 0) {
      auto it = cache_.find(sql);
      if (it != cache_.end()) {
        *tail = sql.data() + sql.size();
        return it->second;
      }
    }
    sqlite3_stmt* st = nullptr;
    const char* start = sql.data() + offset;
    if (sqlite3_prepare_v3(db_, start, static_cast<int>(sql.size() - offset),
                           SQLITE_PREPARE_PERSISTENT, &st, tail) != SQLITE_OK) {
      *tail = nullptr;
      return nullptr;
    }
    if (st && offset == 0 && *tail >= sql.data() + sql.size()) {
      if (cache_.size() >= kStatementCacheSize) {
        for (auto& [text, old] : cache_) sqlite3_finalize(old);
        cache_.clear();
      }
      cache_.emplace(sql, st);
    }
    return st;
  }

  Status Step(sqlite3_stmt* st, const std::vector<Value>& args, std::size_t* arg_at,
              QueryResult* result, bool* have_result) {
    const int params = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= params; ++i) {
      if (*arg_at >= args.size()) {
        return Status::Error("sql: expected " + std::to_string(params) + " arguments, got " +
                             std::to_string(args.size()));
      }
      if (Bind(st, i, args[(*arg_at)++]) != SQLITE_OK) return Status::Error(ErrorText(db_));
    }
    const int ncols = sqlite3_column_count(st);
    std::vector<ColumnType> columns;
    std::vector<bool> declared(static_cast<std::size_t>(ncols), false);
    std::vector<bool> unconverted(static_cast<std::size_t>(ncols), false);
    if (result && ncols > 0) {
      for (int c = 0; c < ncols; ++c) {
        ColumnType col;
        col.name = sqlite3_column_name(st, c);
        if (const char* decl = sqlite3_column_decltype(st, c)) {
          col.type_name = BaseTypeName(decl);
          col.kind = KindForTypeName(col.type_name);
          declared[c] = true;
          unconverted[c] = IsUnconvertedTypeName(col.type_name);
        }
        columns.push_back(std::move(col));
      }
    }
    std::vector<std::vector<Value>> rows;
    for (;;) {
      const int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) return Status::Error(ErrorText(db_));
      if (!result || ncols == 0) continue;
      std::vector<Value> row;
      row.reserve(static_cast<std::size_t>(ncols));
      for (int c = 0; c < ncols; ++c) {
        Kind kind = columns[c].kind;
        if (!declared[c]) {
          kind = InferKind(st, c);
          if (kind != Kind::Nothing && columns[c].type_name.empty()) {
            columns[c].type_name = TypeNameOf(kind);
            columns[c].kind = kind;
          }
          if (kind == Kind::Nothing) kind = columns[c].kind;
        }
        row.push_back(ReadValue(st, c, kind, unconverted[c]));
      }
      rows.push_back(std::move(row));
    }
    if (result && ncols > 0) {
      for (auto& col : columns)
        if (col.type_name.empty()) col.type_name = "VARCHAR";
      result->columns = std::move(columns);
      result->rows = std::move(rows);
      *have_result = true;
    }
    return {};
  }

  sqlite3* db_;
  std::string database_;
  std::unordered_map<std::string, sqlite3_stmt*> cache_;
};

class SqliteHandle;

class SqliteTx : public DbTx {
 public:
  SqliteTx(std::shared_ptr<SqliteHandle> owner, std::unique_ptr<Physical> conn)
      : owner_(std::move(owner)), conn_(std::move(conn)) {}
  ~SqliteTx() override;
  Result<QueryResult> Query(const std::string& sql, const std::vector<Value>& args) override {
    if (!conn_) return Status::Error("sql: transaction has already been committed or rolled back");
    return conn_->Run(sql, args, nullptr);
  }
  Result<std::int64_t> Exec(const std::string& sql, const std::vector<Value>& args) override {
    if (!conn_) return Status::Error("sql: transaction has already been committed or rolled back");
    std::int64_t changes = 0;
    auto r = conn_->Run(sql, args, &changes);
    if (!r) return r.status();
    return changes;
  }
  Status Commit() override { return End("COMMIT"); }
  Status Rollback() override { return End("ROLLBACK"); }

 private:
  Status End(const char* word);
  std::shared_ptr<SqliteHandle> owner_;
  std::unique_ptr<Physical> conn_;
};

class SqliteHandle : public DbHandle, public std::enable_shared_from_this<SqliteHandle> {
 public:
  explicit SqliteHandle(StoreTarget target) : target_(std::move(target)) {}

  Result<std::unique_ptr<Physical>> Borrow() {
    {
      std::lock_guard lock(mu_);
      if (closed_) return Status::Error("sql: database is closed");
      if (!idle_.empty()) {
        auto conn = std::move(idle_.back());
        idle_.pop_back();
        return conn;
      }
    }
    return OpenPhysical();
  }

  void Return(std::unique_ptr<Physical> conn) {
    if (!conn) return;
    // A connection left inside a transaction by a failure is not reused.
    if (!sqlite3_get_autocommit(conn->db())) return;
    std::lock_guard lock(mu_);
    if (closed_ || idle_.size() >= kMaxIdleConnections) return;
    idle_.push_back(std::move(conn));
  }

  Status Ping() override {
    auto r = Query("select 1", {});
    return r ? Status() : r.status();
  }

  Result<std::unique_ptr<DbTx>> Begin() override {
    auto conn = Borrow();
    if (!conn) return conn.status();
    // The write lock is taken at once, as SQL Server's update locks would be, so a transaction
    // that reads and then writes never fails on upgrading its lock.
    if (Status st = (*conn)->Exec("BEGIN IMMEDIATE"); !st.ok()) return st;
    return std::unique_ptr<DbTx>(std::make_unique<SqliteTx>(shared_from_this(), std::move(*conn)));
  }

  Result<QueryResult> Query(const std::string& sql, const std::vector<Value>& args) override {
    auto conn = Borrow();
    if (!conn) return conn.status();
    auto r = (*conn)->Run(sql, args, nullptr);
    Return(std::move(*conn));
    return r;
  }

  Result<std::int64_t> Exec(const std::string& sql, const std::vector<Value>& args) override {
    auto conn = Borrow();
    if (!conn) return conn.status();
    std::int64_t changes = 0;
    auto r = (*conn)->Run(sql, args, &changes);
    Return(std::move(*conn));
    if (!r) return r.status();
    return changes;
  }

  Status Close() override {
    std::lock_guard lock(mu_);
    closed_ = true;
    idle_.clear();
    return {};
  }

 private:
  Result<std::unique_ptr<Physical>> OpenPhysical() {
    const std::filesystem::path file = target_.folder / (target_.database + ".db");
    sqlite3* raw = nullptr;
    const int rc =
        sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK) {
      std::string message = "unable to open database " + target_.database + ": " +
                            (raw ? ErrorText(raw) : sqlite3_errstr(rc));
      sqlite3_close_v2(raw);
      return Status::Error(message);
    }
    auto conn = std::make_unique<Physical>(raw, target_.database);
    sqlite3_busy_timeout(raw, GetDbSettings().statement_timeout_seconds * 1000);
    RegisterStoreFunctions(raw);
    for (const auto& att : StoreAttachments(target_)) {
      sqlite3_stmt* st = nullptr;
      const std::string sql = "ATTACH DATABASE ? AS " + QuoteStoreName(att.name);
      if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(st, 1, att.file.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(st);
      }
      sqlite3_finalize(st);
    }
    return conn;
  }

  StoreTarget target_;
  std::mutex mu_;
  std::vector<std::unique_ptr<Physical>> idle_;
  bool closed_ = false;
};

SqliteTx::~SqliteTx() {
  if (conn_) {
    conn_->Exec("ROLLBACK");
    owner_->Return(std::move(conn_));
  }
}

Status SqliteTx::End(const char* word) {
  if (!conn_) return Status::Error("sql: transaction has already been committed or rolled back");
  Status st = conn_->Exec(word);
  if (!st.ok() && std::string_view(word) == "COMMIT") conn_->Exec("ROLLBACK");
  owner_->Return(std::move(conn_));
  return st;
}

}  // namespace

namespace {
constexpr std::string_view kNoSuchDatabase = ": no such database";
}  // namespace

bool ShouldLogOpenFailure(const std::string& message) {
  if (!message.ends_with(kNoSuchDatabase)) return true;
  static std::mutex mu;
  static std::set<std::string> told;
  std::lock_guard lock(mu);
  // Names come from requests: past a bound every such failure is logged again.
  if (told.size() >= 1024 && !told.count(message)) return true;
  return told.insert(message).second;
}

Result<std::shared_ptr<DbHandle>> OpenSqliteHandle(const StoreTarget& target) {
  // The database name comes from requests: it may name a file of the folder, nothing else.
  const std::string& name = target.database;
  if (name.empty() || name.front() == '.' || name.find_first_of("/\\\"") != std::string::npos ||
      name.find('\0') != std::string::npos) {
    return Status::Error("unable to open database " + name + ": invalid database name");
  }
  std::error_code ec;
  const auto file = target.folder / (target.database + ".db");
  if (!std::filesystem::exists(file, ec)) {
    return Status::Error("unable to open database " + target.database +
                         std::string(kNoSuchDatabase));
  }
  auto handle = std::make_shared<SqliteHandle>(target);
  return std::shared_ptr<DbHandle>(handle);
}

}  // namespace ov::helper
