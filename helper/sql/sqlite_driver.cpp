// The embedded store's driver: SQLite files, T-SQL translated, values converted by declared type.
#include <sched.h>
#include <semaphore.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <atomic>
#include <bit>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <climits>
#include <cstring>
#include <ctime>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "helper/heap.h"
#include "helper/sql/drivers.h"
#include "helper/sql/helper_sql.h"
#include "helper/sql/quote_name.h"
#include "helper/sql/sqlite_ext.h"
#include "helper/sql/store_vfs.h"
#include "helper/sql/translate.h"
#include "helper/text_case.h"

namespace ov::helper {

namespace {

constexpr std::size_t kStatementCacheSize = 64;
// The size of the write-ahead log that starts a checkpoint: four times SQLite's default. Each
// start-over of the log costs the holder of the write turn three flushes to disk (see
// SettleLog), which a longer log spreads over more commits; the copy itself writes each page
// once however many commits changed it.
constexpr int kCheckpointPages = 4000;
// How long the holder of the write turn waits for readers before the log starts over.
constexpr int kSettleWaitMs = 10;

std::string ErrorText(sqlite3* db) { return sqlite3_errmsg(db); }

// How long a statement of the connection waits for another's lock: the settings' time limit.
void WaitForLocksAsSet(sqlite3* db) { sqlite3_busy_timeout(db, StatementTimeoutSeconds() * 1000); }

// SQLite's memory statistics take one process-wide lock on every allocation, which every
// connection's statements would share; nothing reads them. Set before SQLite starts (at load).
// A write inside a transaction that fires triggers or upserts takes and frees a 64 KiB statement
// journal each time.
// A statement with RETURNING (the counters' upsert) gathers its rows in a temporary table whose
// page cache would first take a block of twenty pages for the one row.
const bool kProcessSetup = [] {
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
  KeepFreedHeap();
  return true;
}();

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

// One column of the current row appended to the rows (or put in a OneValue), converted by the
// kind it is read as. SQLite answers 0, 0.0 or a null pointer for a NULL, which are the zero
// values wanted. Inlined into the row loops: a call per cell cost as much as a number's read.
template <class Rows>
[[gnu::always_inline]] inline void ReadCell(sqlite3_stmt* st, int col, Kind kind, bool unconverted,
                                            Rows& rows) {
  switch (kind) {
    case Kind::Bool:
      rows.AppendBool(sqlite3_column_int64(st, col) != 0);
      return;
    case Kind::Long:
      rows.AppendLong(sqlite3_column_int64(st, col));
      return;
    case Kind::Double:
      rows.AppendDouble(sqlite3_column_double(st, col));
      return;
    case Kind::DateTime: {
      DateTime dt;
      if (const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, col))) {
        const auto size = static_cast<std::size_t>(sqlite3_column_bytes(st, col));
        if (!DateTime::Parse(std::string_view(text, size), &dt)) dt = DateTime();
      }
      rows.AppendDateTime(dt);
      return;
    }
    case Kind::Bytes: {
      const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(st, col));
      const auto size = data ? static_cast<std::size_t>(sqlite3_column_bytes(st, col)) : 0;
      rows.AppendBytes({data, size});
      return;
    }
    case Kind::Text:
    case Kind::Integer:
    case Kind::Nothing: {
      const char* text =
          unconverted ? nullptr : reinterpret_cast<const char*>(sqlite3_column_text(st, col));
      const auto size = text ? static_cast<std::size_t>(sqlite3_column_bytes(st, col)) : 0;
      rows.AppendText(std::string_view(text ? text : "", size));
      return;
    }
  }
}

// ReadCell's receiver for one value: the Value a ResultRows would answer for the cell.
struct OneValue {
  Value value;
  void AppendBool(bool b) { value.emplace<bool>(b); }
  void AppendLong(std::int64_t v) { value.emplace<std::int64_t>(v); }
  void AppendDouble(double v) { value.emplace<double>(v); }
  void AppendDateTime(const DateTime& v) { value.emplace<DateTime>(v); }
  void AppendBytes(std::span<const std::uint8_t> b) { value.emplace<Bytes>(b.begin(), b.end()); }
  void AppendText(std::string_view t) { value.emplace<std::string>(t); }
};

// The kind ReadCell stores a column read as `kind` as.
Kind StoredKind(Kind kind) {
  return kind == Kind::Integer || kind == Kind::Nothing ? Kind::Text : kind;
}

// Long texts, bytes and dates: out of the binding loop, which a run of rows keeps in the cache.
[[gnu::noinline]] int BindRare(sqlite3_stmt* st, int index, const Value& v) {
  switch (v.kind()) {
    case Kind::Text: {
      const auto& s = std::get<std::string>(v);
      return sqlite3_bind_text64(st, index, s.data(), s.size(), SQLITE_STATIC, SQLITE_UTF8);
    }
    case Kind::Bytes: {
      const auto& b = std::get<Bytes>(v);
      return sqlite3_bind_blob64(st, index, b.data(), b.size(), SQLITE_STATIC);
    }
    case Kind::DateTime: {
      const std::string s = std::get<DateTime>(v).ToSql();
      return sqlite3_bind_text64(st, index, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    default:
      return SQLITE_MISUSE;
  }
}

// What a parameter of a statement was last bound to. SQLite keeps bindings across resets, so a
// row that repeats a value (a document's number on each of its lines) binds nothing for it. A
// text counts as repeated only at the same address with the same bytes: SQLite reads it in place
// at that address, and a changed value must be bound anew for SQLite to plan on it (a LIKE
// pattern).
struct Bound {
  static constexpr std::uint8_t kUnknown = 0xFF;
  std::uint8_t kind = kUnknown;
  std::uint64_t word = 0;  // a number's bits, or a text's address
  std::string text;
};

// Texts and bytes are bound in place: the caller's values outlive the step, and a kept statement
// is never stepped again before each of its parameters is bound anew or holds the same value at
// the same address. A value the slot says the parameter holds already is not bound again.
[[gnu::always_inline]] inline int Bind(sqlite3_stmt* st, int index, const Value& v, Bound& slot) {
  const auto kind = static_cast<std::uint8_t>(v.kind());
  const auto same = [&](std::uint64_t word) {
    if (slot.kind == kind && slot.word == word) return true;
    slot.kind = kind;
    slot.word = word;
    return false;
  };
  int rc = SQLITE_OK;
  switch (v.kind()) {
    case Kind::Nothing:
      if (!same(0)) rc = sqlite3_bind_null(st, index);
      break;
    case Kind::Bool: {
      const bool b = *std::get_if<bool>(&v);
      if (!same(b ? 1 : 0)) rc = sqlite3_bind_int(st, index, b ? 1 : 0);
      break;
    }
    case Kind::Integer: {
      const std::int64_t i = *std::get_if<int>(&v);
      if (!same(static_cast<std::uint64_t>(i))) rc = sqlite3_bind_int64(st, index, i);
      break;
    }
    case Kind::Long: {
      const std::int64_t i = *std::get_if<std::int64_t>(&v);
      if (!same(static_cast<std::uint64_t>(i))) rc = sqlite3_bind_int64(st, index, i);
      break;
    }
    case Kind::Double: {
      const double d = *std::get_if<double>(&v);
      if (!same(std::bit_cast<std::uint64_t>(d))) rc = sqlite3_bind_double(st, index, d);
      break;
    }
    case Kind::Text: {
      const std::string& s = *std::get_if<std::string>(&v);
      if (s.size() > INT_MAX) {
        slot.kind = Bound::kUnknown;
        return BindRare(st, index, v);
      }
      if (slot.kind == kind && slot.word == reinterpret_cast<std::uintptr_t>(s.data()) &&
          SameText(slot.text, s))
        return SQLITE_OK;
      slot.kind = kind;
      slot.word = reinterpret_cast<std::uintptr_t>(s.data());
      slot.text.assign(s);
      // The int-length call runs less of SQLite's code per row than the 64-bit one.
      rc = sqlite3_bind_text(st, index, s.data(), static_cast<int>(s.size()), SQLITE_STATIC);
      break;
    }
    default:
      // Bound as a copy or rarely: always bound again.
      slot.kind = Bound::kUnknown;
      return BindRare(st, index, v);
  }
  if (rc != SQLITE_OK) slot.kind = Bound::kUnknown;
  return rc;
}

// In WAL mode a commit is written to the log before it returns, so it survives the process
// being killed; only the operating system's own crash could lose the latest commits (never
// corrupting the file). That is the promise made for committed documents, and it spares every
// commit a flush to disk while the file's write lock is held. The log is still flushed at each
// checkpoint. A rollback journal keeps the full flush: it is not safe there.
void KeepCommitsWithoutSync(sqlite3* db) {
  sqlite3_stmt* st = nullptr;
  bool wal = false;
  if (sqlite3_prepare_v2(db, "PRAGMA main.journal_mode", -1, &st, nullptr) == SQLITE_OK &&
      sqlite3_step(st) == SQLITE_ROW) {
    const char* mode = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    wal = mode && std::string_view(mode) == "wal";
  }
  sqlite3_finalize(st);
  if (wal) sqlite3_exec(db, "PRAGMA main.synchronous = NORMAL", nullptr, nullptr, nullptr);
}

// A single statement kept prepared, with what its columns are read as.
struct Prepared {
  sqlite3_stmt* st = nullptr;
  // One per parameter: the text fixes their number, so it is taken once, when prepared.
  std::vector<Bound> bound;
  // The statement's re-prepare count when the columns were described; SQLite re-prepares a
  // statement after a schema change, and its columns may have changed with it.
  int described_at = -1;
  std::vector<ColumnType> columns;
  // The columns' names in lower case: a record's names (see LastRowOf).
  std::vector<std::string> lower_names;
  std::vector<std::uint8_t> declared;
  std::vector<std::uint8_t> unconverted;
  // The kind each column's cells are stored as (see ReadCell), when every column is declared.
  std::vector<std::uint8_t> stored;
  bool all_declared = false;
  // SELECT of a counter procedure: it writes through the store's function, which SQLite cannot
  // tell from its text, so it never runs inside shared reads.
  bool draws = false;

  void Describe() {
    const int now = sqlite3_stmt_status(st, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (now == described_at) return;
    described_at = now;
    const int ncols = sqlite3_column_count(st);
    columns.assign(static_cast<std::size_t>(ncols), ColumnType{});
    lower_names.assign(static_cast<std::size_t>(ncols), std::string());
    declared.assign(static_cast<std::size_t>(ncols), 0);
    unconverted.assign(static_cast<std::size_t>(ncols), 0);
    stored.clear();
    all_declared = true;
    for (int c = 0; c < ncols; ++c) {
      ColumnType& col = columns[c];
      col.name = sqlite3_column_name(st, c);
      lower_names[c] = AsciiLower(col.name);
      if (const char* decl = sqlite3_column_decltype(st, c)) {
        col.type_name = BaseTypeName(decl);
        col.kind = KindForTypeName(col.type_name);
        declared[c] = 1;
        unconverted[c] = IsUnconvertedTypeName(col.type_name) ? 1 : 0;
      } else {
        all_declared = false;
      }
    }
    if (!all_declared) return;
    for (const ColumnType& col : columns)
      stored.push_back(static_cast<std::uint8_t>(StoredKind(col.kind)));
  }
};

// One physical connection with its prepared statements.
class Physical {
 public:
  Physical(sqlite3* db, std::string database) : db_(db), database_(std::move(database)) {
    // The file's checkpoints are run by the driver after the write turn is given back (see
    // Return), not by the commit that fills the log while every other writer waits for it. An
    // attached database keeps SQLite's own checkpoint at its commit.
    sqlite3_wal_hook(
        db_,
        [](void* self, sqlite3* db, const char* name, int pages) {
          if (std::string_view(name) == "main") {
            static_cast<Physical*>(self)->wal_pages_ = pages;
          } else if (pages >= kCheckpointPages) {
            sqlite3_wal_checkpoint_v2(db, name, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
          }
          return SQLITE_OK;
        },
        this);
  }
  ~Physical() {
    ForgetStatements();
    for (const auto& [word, st] : words_) sqlite3_finalize(st);
    // The counter function's own kept statements (see KeepCounterStatements).
    while (sqlite3_stmt* st = sqlite3_next_stmt(db_, nullptr)) sqlite3_finalize(st);
    sqlite3_close_v2(db_);
  }
  Physical(const Physical&) = delete;
  Physical& operator=(const Physical&) = delete;

  sqlite3* db() const { return db_; }
  // The size of the write-ahead log after this connection's last commit; 0 when it has not
  // committed since it was asked.
  int TakeLogPages() { return std::exchange(wal_pages_, 0); }
  // Which file of that name it was opened on (see FileShare).
  std::uint64_t epoch = 0;
  // Set while the connection holds a thread's shared snapshot (see SnapshotReads): a statement
  // that writes is refused before it runs, and `refused_write` tells the caller so.
  bool reads_only = false;
  bool refused_write = false;
  // A statement that may have written ran since the connection was last given back.
  bool wrote = false;

  // Runs every statement of the text; `result`, when given, receives the first one that has
  // columns (or `row` its last row, see LastRowOf, or `numbers` its first row, see
  // FirstNumbersOf), and `changes`, when given, the rows the statements affected.
  Status Run(const std::string& tsql, const std::vector<Value>& args, QueryResult* result,
             std::int64_t* changes, Campos* row = nullptr, std::vector<double>* numbers = nullptr) {
    // A single statement seen before on this connection: neither translated nor prepared again.
    if (Prepared* kept = Kept(tsql)) {
      std::size_t arg_at = 0;
      bool have_result = false;
      Status status = Step(*kept, args, &arg_at, result, row, numbers, &have_result);
      if (status.ok() && changes) *changes = sqlite3_changes64(db_);
      sqlite3_reset(kept->st);
      // A fresh success rather than `status` moved out: the move was a call on every row.
      if (status.ok()) return {};
      return status;
    }
    return RunNew(tsql, args, result, changes, row, numbers);
  }

  // One of the transaction words, as a literal (BEGIN, BEGIN IMMEDIATE, COMMIT, ROLLBACK). Each is
  // prepared once per connection: sqlite3_exec parsed it again at every transaction, inside the
  // write turn for two of them.
  Status Exec(const char* word) {
    sqlite3_stmt* st = nullptr;
    for (const auto& [kept, prepared] : words_) {
      if (std::strcmp(kept, word) == 0) st = prepared;
    }
    if (!st) {
      if (sqlite3_prepare_v3(db_, word, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
        return Failed();
      words_.emplace_back(word, st);
    }
    const Status status = sqlite3_step(st) == SQLITE_DONE ? Status() : Failed();
    sqlite3_reset(st);
    return status;
  }

 private:
  // A text not kept: translated, prepared statement by statement. Out of the kept statements'
  // path, so a run of rows keeps only that path's code in the cache.
  [[gnu::noinline]] Status RunNew(const std::string& tsql, const std::vector<Value>& args,
                                  QueryResult* result, std::int64_t* changes, Campos* row,
                                  std::vector<double>* numbers) {
    auto translated = TranslateToSqlite(tsql, database_);
    if (!translated) return translated.status();
    const std::string& sql = *translated;
    bool have_result = false;
    std::size_t arg_at = 0;
    std::int64_t total_changes = 0;
    std::size_t offset = 0;
    while (offset < sql.size()) {
      const char* tail = nullptr;
      sqlite3_stmt* st = nullptr;
      const char* start = sql.data() + offset;
      if (sqlite3_prepare_v3(db_, start, static_cast<int>(sql.size() - offset),
                             SQLITE_PREPARE_PERSISTENT, &st, &tail) != SQLITE_OK)
        return Status::Error(ErrorText(db_));
      const std::size_t next = static_cast<std::size_t>(tail - sql.data());
      if (!st) {
        offset = next;
        continue;  // only blanks or a comment were left
      }
      // A whole single statement is kept; the parts of a batch are not.
      const bool keep = offset == 0 && next >= sql.size();
      Prepared once;
      Prepared& prepared = keep ? Keep(tsql, st) : once;
      prepared.st = st;
      prepared.draws =
          std::string_view(start, next - offset).find(kCounterFunction) != std::string_view::npos;
      prepared.bound.assign(static_cast<std::size_t>(sqlite3_bind_parameter_count(st)), Bound{});
      Status status =
          Step(prepared, args, &arg_at, have_result ? nullptr : result, have_result ? nullptr : row,
               have_result ? nullptr : numbers, &have_result);
      if (status.ok()) total_changes += sqlite3_changes64(db_);
      if (keep) {
        sqlite3_reset(st);
      } else {
        sqlite3_finalize(st);
      }
      if (!status.ok()) return status;
      offset = next;
    }
    if (changes) *changes = total_changes;
    return {};
  }

  // The statement kept for the text, if any. A run of rows repeats one text: the last hit is
  // compared before the text is hashed.
  Prepared* Kept(const std::string& tsql) {
    if (last_ && SameText(*last_text_, tsql)) return last_;
    return KeptElsewhere(tsql);
  }
  [[gnu::noinline]] Prepared* KeptElsewhere(const std::string& tsql) {
    auto it = cache_.find(tsql);
    if (it == cache_.end()) return nullptr;
    last_text_ = &it->first;
    last_ = &it->second;
    return last_;
  }

  Prepared& Keep(const std::string& tsql, sqlite3_stmt* st) {
    if (cache_.size() >= kStatementCacheSize) ForgetStatements();
    Prepared& prepared = cache_[tsql];
    prepared.st = st;
    return prepared;
  }

  void ForgetStatements() {
    for (auto& [text, prepared] : cache_) sqlite3_finalize(prepared.st);
    cache_.clear();
    last_ = nullptr;
    last_text_ = nullptr;
  }

  // Inlined into Run: a kept statement's row passes one call layer less.
  [[gnu::always_inline]] Status Step(Prepared& prepared, const std::vector<Value>& args,
                                     std::size_t* arg_at, QueryResult* result, Campos* row,
                                     std::vector<double>* numbers, bool* have_result) {
    sqlite3_stmt* st = prepared.st;
    if (!sqlite3_stmt_readonly(st) || prepared.draws) {
      if (reads_only) return RefuseWrite();
      wrote = true;
    }
    const std::size_t params = prepared.bound.size();
    std::size_t at = *arg_at;
    if (args.size() - at < params) return TooFewArguments(static_cast<int>(params), args.size());
    Bound* slot = prepared.bound.data();
    for (std::size_t i = 1; i <= params; ++i, ++slot, ++at)
      if (Bind(st, static_cast<int>(i), args[at], *slot) != SQLITE_OK) return Failed();
    *arg_at = at;
    int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) return Failed();
    const int ncols = result || row || numbers ? sqlite3_column_count(st) : 0;
    if (ncols == 0) {
      while (rc == SQLITE_ROW) rc = sqlite3_step(st);
      return rc == SQLITE_DONE ? Status() : Failed();
    }
    if (row) return ReadLastRow(prepared, rc, ncols, row, have_result);
    if (numbers) return ReadFirstNumbers(prepared, rc, ncols, numbers, have_result);
    return ReadRows(prepared, rc, ncols, result, have_result);
  }

  [[gnu::cold, gnu::noinline]] Status Failed() const { return Status::Error(ErrorText(db_)); }
  [[gnu::cold, gnu::noinline]] Status RefuseWrite() {
    refused_write = true;
    return Status::Error("sql: a write inside shared reads");
  }
  [[gnu::cold, gnu::noinline]] static Status TooFewArguments(int params, std::size_t given) {
    return Status::Error("sql: expected " + std::to_string(params) + " arguments, got " +
                         std::to_string(given));
  }

  // Steps from `rc` through the rows, handing `cell(c, kind)` each cell with the kind it is read
  // as: a column without a declared type takes its kind from its first value that has one, kept
  // in `columns` (the statement's own when every column is declared, else a copy). Answers the
  // last step's code. Callers mark `cell` always_inline, as ReadCell is: a call per cell cost as
  // much as a number's read.
  template <class Cell>
  [[gnu::always_inline]] static int EachCell(const Prepared& prepared, int rc, int ncols,
                                             std::vector<ColumnType>& columns, Cell&& cell) {
    sqlite3_stmt* st = prepared.st;
    if (prepared.all_declared) {
      for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
        for (int c = 0; c < ncols; ++c) cell(c, columns[c].kind);
      }
      return rc;
    }
    for (; rc == SQLITE_ROW; rc = sqlite3_step(st)) {
      for (int c = 0; c < ncols; ++c) {
        Kind kind = columns[c].kind;
        if (!prepared.declared[c]) {
          kind = InferKind(st, c);
          if (kind != Kind::Nothing && columns[c].type_name.empty()) {
            columns[c].type_name = TypeNameOf(kind);
            columns[c].kind = kind;
          }
          if (kind == Kind::Nothing) kind = columns[c].kind;
        }
        cell(c, kind);
      }
    }
    return rc;
  }

  // The rows of a statement stepped to its first row (or its end): apart from Step, whose writes
  // never come here.
  [[gnu::noinline]] Status ReadRows(Prepared& prepared, int rc, int ncols, QueryResult* result,
                                    bool* have_result) {
    sqlite3_stmt* st = prepared.st;
    // Described after the first step: a re-prepare happens inside it.
    prepared.Describe();
    std::vector<ColumnType> columns = prepared.columns;
    const auto& unconverted = prepared.unconverted;
    ResultRows rows = prepared.all_declared
                          ? ResultRows(static_cast<std::size_t>(ncols), prepared.stored)
                          : ResultRows(static_cast<std::size_t>(ncols));
    rc = EachCell(
        prepared, rc, ncols, columns, [&](int c, Kind kind) __attribute__((always_inline)) {
          ReadCell(st, c, kind, unconverted[c] != 0, rows);
        });
    rows.Shrink();
    if (rc != SQLITE_DONE) return Status::Error(ErrorText(db_));
    for (auto& col : columns)
      if (col.type_name.empty()) col.type_name = "VARCHAR";
    result->columns = std::move(columns);
    result->rows = std::move(rows);
    *have_result = true;
    return {};
  }

  // ReadRows for a record of the last row only: each row's values are put under the columns'
  // lower-case names, the last row's staying, and no result is built.
  [[gnu::noinline]] Status ReadLastRow(Prepared& prepared, int rc, int ncols, Campos* row,
                                       bool* have_result) {
    sqlite3_stmt* st = prepared.st;
    prepared.Describe();
    const auto& names = prepared.lower_names;
    const auto& unconverted = prepared.unconverted;
    if (rc == SQLITE_ROW) row->Campo.reserve(static_cast<std::size_t>(ncols));
    // Only columns without a declared type settle their kind, on a copy of their own.
    std::vector<ColumnType> settling;
    if (!prepared.all_declared && rc == SQLITE_ROW) settling = prepared.columns;
    OneValue cell;
    rc = EachCell(
        prepared, rc, ncols, prepared.all_declared ? prepared.columns : settling,
        [&](int c, Kind kind) __attribute__((always_inline)) {
          ReadCell(st, c, kind, unconverted[c] != 0, cell);
          row->Add(names[c], std::move(cell.value));
        });
    if (rc != SQLITE_DONE) return Status::Error(ErrorText(db_));
    *have_result = true;
    return {};
  }

  // ReadRows for the first row's numbers only: its cells are read with the kinds ReadRows gives a
  // first row, the rest are stepped through as ReadRows does, and no result is built.
  [[gnu::noinline]] Status ReadFirstNumbers(Prepared& prepared, int rc, int ncols,
                                            std::vector<double>* numbers, bool* have_result) {
    sqlite3_stmt* st = prepared.st;
    prepared.Describe();
    numbers->assign(static_cast<std::size_t>(ncols), 0.0);
    if (rc == SQLITE_ROW) {
      OneValue cell;
      for (int c = 0; c < ncols; ++c) {
        Kind kind = prepared.columns[c].kind;
        if (!prepared.declared[c]) {
          if (const Kind inferred = InferKind(st, c); inferred != Kind::Nothing) kind = inferred;
        }
        ReadCell(st, c, kind, prepared.unconverted[c] != 0, cell);
        (*numbers)[c] = NumberOf(cell.value);
      }
      do rc = sqlite3_step(st);
      while (rc == SQLITE_ROW);
    }
    if (rc != SQLITE_DONE) return Status::Error(ErrorText(db_));
    *have_result = true;
    return {};
  }

  sqlite3* db_;
  std::string database_;
  int wal_pages_ = 0;
  std::vector<std::pair<const char*, sqlite3_stmt*>> words_;
  // Keyed by the statement as the caller wrote it, so a repeat skips the translator. Every
  // parameter is bound again before each step unless it holds that value already, so bindings
  // are not cleared in between.
  std::unordered_map<std::string, Prepared> cache_;
  const std::string* last_text_ = nullptr;
  Prepared* last_ = nullptr;
};

// The write transactions of one file, taken in turn inside the process. SQLite's own lock stays
// underneath; without this, waiting writers poll it with sleeps of up to 100 ms and the file
// sits unlocked between one commit and the next writer's wake-up. A semaphore rather than a
// mutex and condition: a turn may be given back by another thread than the one that took it,
// and handing it over wakes one waiter without every waiter taking a lock again.
class WriteGate {
 public:
  WriteGate() { ::sem_init(&free_, 0, 1); }
  ~WriteGate() { ::sem_destroy(&free_); }
  WriteGate(const WriteGate&) = delete;
  WriteGate& operator=(const WriteGate&) = delete;

  bool Enter(std::chrono::milliseconds limit) {
    timespec until{};
    ::clock_gettime(CLOCK_REALTIME, &until);
    const auto ns = std::chrono::nanoseconds(limit).count() + until.tv_nsec;
    until.tv_sec += static_cast<time_t>(ns / 1000000000);
    until.tv_nsec = static_cast<long>(ns % 1000000000);
    while (::sem_timedwait(&free_, &until) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }
  // The leaving thread yields its processor: on a busy machine the waiter just woken is often
  // queued behind it, and every writer waits for that waiter.
  void Leave() {
    ::sem_post(&free_);
    ::sched_yield();
  }

 private:
  sem_t free_;
};

// What every handle of one store file shares: the write gate and the idle connections, so a
// request that opens and closes its own handle does not open the file, read its schema and
// prepare each statement again. A file replaced under the same name (another inode) starts a new
// epoch and its older connections are dropped.
struct FileShare {
  WriteGate gate;
  // Copies the log back into the file once it has grown by SQLite's own threshold, on the
  // connection that saw it grow, after its write turn: no writer waits for the copy and its
  // flushes. A passive checkpoint blocks nobody; while readers keep the log in use it cannot be
  // restarted, so the next attempt waits until the log has grown by the threshold again.
  std::atomic<int> checkpoint_at{kCheckpointPages};
  std::atomic<bool> checkpointing{false};
  // Writers commit while that copy runs, so it never reaches the log's end and the log is never
  // started over: it grows for as long as posts keep coming, and every commit then extends the
  // file. The next holder of the turn copies the few frames left and waits for the readers of
  // older commits (see SettleLog), so that its commit starts the log from the beginning again.
  std::atomic<bool> settle_log{false};

  // `pages` is the log's size after a commit of `conn` (see Physical::TakeLogPages).
  void CheckpointIfDue(Physical& conn, int pages) {
    if (pages == 0) return;
    if (pages < kCheckpointPages) {
      checkpoint_at.store(kCheckpointPages, std::memory_order_relaxed);  // the log restarted
      return;
    }
    // A copy that overlapped the next holder's settling would only make it fail.
    if (pages < checkpoint_at.load(std::memory_order_relaxed) || settle_log.load() ||
        checkpointing.exchange(true)) {
      return;
    }
    checkpoint_at.store(pages + kCheckpointPages, std::memory_order_relaxed);
    // A second pass copies what the commits made during the first added: the holder of the
    // turn that settles the log is left less to copy and flush (the copy's end came near half
    // the settling's time).
    int log = 0;
    for (int pass = 0; pass < 2; ++pass) {
      int now = 0;
      if (sqlite3_wal_checkpoint_v2(conn.db(), "main", SQLITE_CHECKPOINT_PASSIVE, &now, nullptr) ==
          SQLITE_OK)
        log = now;
    }
    // A log started over since the commit that made this copy due has nothing to settle: a
    // settling then would flush the file for a few frames.
    if (log >= kCheckpointPages) settle_log.store(true);
    checkpointing.store(false);
  }

  // Only while holding the turn, before the transaction begins. Readers still on older
  // commits are waited for only briefly: a long read must not hold up every writer.
  void SettleLog(Physical& conn) {
    if (!settle_log.exchange(false)) return;
    sqlite3_busy_timeout(conn.db(), kSettleWaitMs);
    sqlite3_wal_checkpoint_v2(conn.db(), "main", SQLITE_CHECKPOINT_RESTART, nullptr, nullptr);
    WaitForLocksAsSet(conn.db());
  }

  // The connection write transactions run on, used only by the holder of the gate's turn. Its
  // page cache stays valid from one transaction to the next (nothing else of the process writes
  // in between, as a rule), where a pooled connection that readers used meanwhile finds its
  // cache stale and reads each page it touches again while every other writer waits.
  std::unique_ptr<Physical> writer;

  std::mutex mu;
  std::vector<std::unique_ptr<Physical>> idle;
  // Changed under `mu`; read without it by the handles that keep a connection of their own.
  std::atomic<std::uint64_t> epoch{0};
  std::pair<std::uintmax_t, std::uintmax_t> identity{0, 0};

  void Identify(std::pair<std::uintmax_t, std::uintmax_t> now) {
    std::vector<std::unique_ptr<Physical>> dropped;
    std::lock_guard lock(mu);
    if (now == identity) return;
    identity = now;
    epoch.fetch_add(1);
    dropped.swap(idle);
  }

  // A connection back to the shared list, unless it belongs to a replaced file or the list is
  // full.
  void Keep(std::unique_ptr<Physical> conn) {
    std::lock_guard lock(mu);
    if (conn->epoch != epoch.load() || idle.size() >= kMaxIdleConnections) return;
    idle.push_back(std::move(conn));
  }
};

std::shared_ptr<FileShare> ShareOf(const std::string& file) {
  static std::mutex mu;
  static std::map<std::string, std::shared_ptr<FileShare>> shares;
  std::lock_guard lock(mu);
  auto& share = shares[file];
  if (!share) share = std::make_shared<FileShare>();
  return share;
}

// A turn at the gate, given back when the transaction ends however it ends.
class GateTurn {
 public:
  explicit GateTurn(std::shared_ptr<FileShare> share) : share_(std::move(share)) {}
  ~GateTurn() { Release(); }
  GateTurn(const GateTurn&) = delete;
  GateTurn& operator=(const GateTurn&) = delete;
  void Release() {
    if (share_) share_->gate.Leave();
    share_.reset();
  }

 private:
  std::shared_ptr<FileShare> share_;
};

class SqliteHandle;

// Commits of this process on the embedded store, counted once each has ended: a snapshot that
// only lasts until the next commit compares it with the count it began at.
std::atomic<std::uint64_t> process_commits{0};

// The snapshots the thread's SnapshotReads hold: a connection inside a read transaction for each
// handle read through since the outermost began, and the process's commits when it began.
struct HeldSnapshot {
  std::shared_ptr<SqliteHandle> handle;
  std::unique_ptr<Physical> conn;
  std::uint64_t commits = 0;
};
struct ThreadSnapshots {
  int whole = 0;         // scopes of SnapshotReads::Until::kThreadWrites
  int until_commit = 0;  // scopes of SnapshotReads::Until::kAnyCommit
  std::vector<HeldSnapshot> held;
};
thread_local ThreadSnapshots snapshots;

void EndSnapshots();

class SqliteTx : public DbTx {
 public:
  SqliteTx(std::shared_ptr<SqliteHandle> owner, std::unique_ptr<Physical> conn,
           std::unique_ptr<GateTurn> turn)
      : owner_(std::move(owner)), conn_(std::move(conn)), turn_(std::move(turn)) {}
  ~SqliteTx() override;
  Result<QueryResult> Query(const std::string& sql, const std::vector<Value>& args) override {
    if (!conn_) return Ended();
    QueryResult result;
    if (Status st = conn_->Run(sql, args, &result, nullptr); !st.ok()) return st;
    return result;
  }
  Status LastRow(const std::string& sql, const std::vector<Value>& args, Campos* row) override {
    if (!conn_) return Ended();
    return conn_->Run(sql, args, nullptr, nullptr, row);
  }
  Status FirstNumbers(const std::string& sql, const std::vector<Value>& args,
                      std::vector<double>* numbers) override {
    if (!conn_) return Ended();
    return conn_->Run(sql, args, nullptr, nullptr, nullptr, numbers);
  }
  Result<std::int64_t> Exec(const std::string& sql, const std::vector<Value>& args) override {
    if (!conn_) return Ended();
    std::int64_t changes = 0;
    if (Status st = conn_->Run(sql, args, nullptr, &changes); !st.ok()) return st;
    return changes;
  }
  Status Commit() override { return End("COMMIT"); }
  Status Rollback() override { return End("ROLLBACK"); }

 private:
  Status End(const char* word);
  [[gnu::cold, gnu::noinline]] static Status Ended() {
    return Status::Error("sql: transaction has already been committed or rolled back");
  }
  std::shared_ptr<SqliteHandle> owner_;
  std::unique_ptr<Physical> conn_;
  std::unique_ptr<GateTurn> turn_;
};

class SqliteHandle : public DbHandle, public std::enable_shared_from_this<SqliteHandle> {
 public:
  SqliteHandle(StoreTarget target, std::shared_ptr<FileShare> share)
      : target_(std::move(target)), share_(std::move(share)) {}
  ~SqliteHandle() override { GiveBackOwn(); }

  Result<std::unique_ptr<Physical>> Borrow() {
    if (closed_) return Status::Error("sql: database is closed");
    if (Physical* own = own_.exchange(nullptr, std::memory_order_acquire)) {
      std::unique_ptr<Physical> conn(own);
      if (conn->epoch == share_->epoch.load(std::memory_order_relaxed)) return conn;
    }
    std::uint64_t epoch = 0;
    {
      std::lock_guard lock(share_->mu);
      if (!share_->idle.empty()) {
        auto conn = std::move(share_->idle.back());
        share_->idle.pop_back();
        return conn;
      }
      epoch = share_->epoch.load();
    }
    auto conn = OpenPhysical();
    if (conn) (*conn)->epoch = epoch;
    return conn;
  }

  void Return(std::unique_ptr<Physical> conn) {
    if (!conn) return;
    if (conn->wrote) {
      conn->wrote = false;
      process_commits.fetch_add(1);
    }
    // A connection left inside a transaction by a failure is not reused.
    if (!sqlite3_get_autocommit(conn->db())) return;
    share_->CheckpointIfDue(*conn, conn->TakeLogPages());
    if (conn->epoch != share_->epoch.load(std::memory_order_relaxed)) return;
    // Kept by the handle for its next statement: no lock that other handles take.
    Physical* none = nullptr;
    if (!closed_ && own_.compare_exchange_strong(none, conn.get(), std::memory_order_release)) {
      (void)conn.release();
      return;
    }
    share_->Keep(std::move(conn));
  }

  // The writer connection, or a pooled one when there is none of the file's current epoch.
  // Only while holding the turn.
  Result<std::unique_ptr<Physical>> TakeWriter() {
    if (share_->writer) {
      if (share_->writer->epoch == share_->epoch.load()) return std::move(share_->writer);
      share_->writer.reset();
    }
    return Borrow();
  }

  // Gives the writer connection back while the turn is still held; the log size its commit
  // left is answered so the checkpoint can run after the turn is given back.
  int ReturnWriter(std::unique_ptr<Physical> conn) {
    const int pages = conn->TakeLogPages();
    conn->wrote = false;  // counted when its transaction ended
    // A connection left inside a transaction by a failure is not reused.
    if (sqlite3_get_autocommit(conn->db())) share_->writer = std::move(conn);
    return pages;
  }

  // Runs the checkpoint a writer's commit made due, on a pooled connection, outside the turn.
  void CheckpointAfterTurn(int pages) {
    if (pages == 0 || closed_) return;
    auto conn = Borrow();
    if (!conn) return;
    share_->CheckpointIfDue(**conn, pages);
    Return(std::move(*conn));
  }

  // The exchange runs a statement; its one number is read without building a result.
  Status Ping() override {
    std::vector<double> one;
    return Read("select 1", {}, nullptr, nullptr, &one);
  }

  // The connection holding the thread's snapshot of this handle, begun at its first read; null
  // when the thread shares no reads.
  Physical* Snapshot() {
    if (snapshots.whole + snapshots.until_commit == 0 || closed_) return nullptr;
    for (auto it = snapshots.held.begin(); it != snapshots.held.end(); ++it) {
      if (it->handle.get() != this) continue;
      if (snapshots.whole > 0 || it->commits == process_commits.load()) return it->conn.get();
      // A commit of the process since: the read sees it, as it would without the snapshot.
      auto stale = std::move(it->conn);
      snapshots.held.erase(it);
      EndSnapshot(std::move(stale));
      break;
    }
    // Counted before the read transaction begins: a commit that ends after it is never missed.
    const std::uint64_t commits = process_commits.load();
    auto conn = Borrow();
    if (!conn) return nullptr;
    if (!(*conn)->Exec("BEGIN").ok()) {
      Return(std::move(*conn));
      return nullptr;
    }
    (*conn)->reads_only = true;
    snapshots.held.push_back({shared_from_this(), std::move(*conn), commits});
    return snapshots.held.back().conn.get();
  }

  // Ends a snapshot: its read transaction, and the connection back to the handle.
  void EndSnapshot(std::unique_ptr<Physical> conn) {
    conn->reads_only = false;
    conn->refused_write = false;
    if (!sqlite3_get_autocommit(conn->db())) (void)conn->Exec("COMMIT");
    Return(std::move(conn));
  }

  Result<std::unique_ptr<DbTx>> Begin() override {
    if (closed_) return Status::Error("sql: database is closed");
    EndSnapshots();
    if (!share_->gate.Enter(std::chrono::seconds(StatementTimeoutSeconds()))) {
      return Status::Error("database is locked");
    }
    auto turn = std::make_unique<GateTurn>(share_);
    auto conn = TakeWriter();
    if (!conn) return conn.status();
    share_->SettleLog(**conn);
    // The write lock is taken at once, as SQL Server's update locks would be, so a transaction
    // that reads and then writes never fails on upgrading its lock.
    if (Status st = (*conn)->Exec("BEGIN IMMEDIATE"); !st.ok()) {
      (void)ReturnWriter(std::move(*conn));
      return st;
    }
    return std::unique_ptr<DbTx>(
        std::make_unique<SqliteTx>(shared_from_this(), std::move(*conn), std::move(turn)));
  }

  Result<QueryResult> Query(const std::string& sql, const std::vector<Value>& args) override {
    QueryResult result;
    Status st = Read(sql, args, &result, nullptr);
    if (!st.ok()) return st;
    return result;
  }

  Status LastRow(const std::string& sql, const std::vector<Value>& args, Campos* row) override {
    return Read(sql, args, nullptr, row);
  }

  Status FirstNumbers(const std::string& sql, const std::vector<Value>& args,
                      std::vector<double>* numbers) override {
    return Read(sql, args, nullptr, nullptr, numbers);
  }

  Result<std::int64_t> Exec(const std::string& sql, const std::vector<Value>& args) override {
    EndSnapshots();
    auto conn = Borrow();
    if (!conn) return conn.status();
    std::int64_t changes = 0;
    Status st = (*conn)->Run(sql, args, nullptr, &changes);
    Return(std::move(*conn));
    if (!st.ok()) return st;
    return changes;
  }

  // A read outside a transaction into `result`, `row` or `numbers` (see Physical::Run).
  Status Read(const std::string& sql, const std::vector<Value>& args, QueryResult* result,
              Campos* row, std::vector<double>* numbers = nullptr) {
    if (Physical* held = Snapshot()) {
      Status st = held->Run(sql, args, result, nullptr, row, numbers);
      if (!held->refused_write) return st;
      // A statement that writes sees and changes the latest commit, as without snapshots.
      EndSnapshots();
    }
    auto conn = Borrow();
    if (!conn) return conn.status();
    Status st = (*conn)->Run(sql, args, result, nullptr, row, numbers);
    Return(std::move(*conn));
    return st;
  }

  // The idle connections stay with the file for the next handle.
  Status Close() override {
    closed_ = true;
    GiveBackOwn();
    return {};
  }

 private:
  void GiveBackOwn() {
    if (Physical* own = own_.exchange(nullptr, std::memory_order_acquire)) {
      share_->Keep(std::unique_ptr<Physical>(own));
    }
  }

  Result<std::unique_ptr<Physical>> OpenPhysical() {
    const std::filesystem::path file = target_.folder / (target_.database + ".db");
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX,
                                   StoreVfsName());
    if (rc != SQLITE_OK) {
      std::string message = "unable to open database " + target_.database + ": " +
                            (raw ? ErrorText(raw) : sqlite3_errstr(rc));
      sqlite3_close_v2(raw);
      return Status::Error(message);
    }
    auto conn = std::make_unique<Physical>(raw, target_.database);
    WaitForLocksAsSet(raw);
    KeepCommitsWithoutSync(raw);
    RegisterStoreFunctions(raw);
    KeepCounterStatements(raw);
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
  std::shared_ptr<FileShare> share_;
  std::atomic<bool> closed_{false};
  // The connection of the handle's last statement outside a transaction (owned; null when none).
  std::atomic<Physical*> own_{nullptr};
};

void EndSnapshots() {
  auto held = std::move(snapshots.held);
  snapshots.held.clear();
  for (auto& h : held) h.handle->EndSnapshot(std::move(h.conn));
}

SqliteTx::~SqliteTx() {
  if (conn_) {
    conn_->Exec("ROLLBACK");
    (void)owner_->ReturnWriter(std::move(conn_));
  }
}

Status SqliteTx::End(const char* word) {
  if (!conn_) return Ended();
  Status st = conn_->Exec(word);
  if (std::string_view(word) == "COMMIT") {
    if (st.ok()) {
      process_commits.fetch_add(1);
    } else {
      conn_->Exec("ROLLBACK");
    }
  }
  const int pages = owner_->ReturnWriter(std::move(conn_));
  turn_.reset();
  owner_->CheckpointAfterTurn(pages);
  return st;
}

}  // namespace

SnapshotReads::SnapshotReads(Until until) : until_(until) {
  if (until_ == Until::kAnyCommit) {
    ++snapshots.until_commit;
    return;
  }
  // Inside scopes that end at a commit, this one's reads begin at its own first read.
  if (snapshots.whole++ == 0 && snapshots.until_commit > 0) EndSnapshots();
}

SnapshotReads::~SnapshotReads() {
  if (until_ == Until::kAnyCommit) {
    --snapshots.until_commit;
  } else {
    --snapshots.whole;
  }
  if (snapshots.whole == 0) EndSnapshots();
}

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
  auto share = ShareOf(file.lexically_normal().string());
  struct stat st {};
  if (::stat(file.c_str(), &st) == 0) share->Identify({st.st_dev, st.st_ino});
  auto handle = std::make_shared<SqliteHandle>(target, std::move(share));
  return std::shared_ptr<DbHandle>(handle);
}

}  // namespace ov::helper
