#include "helper/sql/helper_sql.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstring>
#include <mutex>
#include <optional>
#include <shared_mutex>

#include "helper/secret_name.h"
#include "helper/sql/drivers.h"
#include "helper/sql/quote_name.h"
#include "helper/sql/spool_sql.h"
#include "helper/sql/tsql_tokens.h"
#include "helper/text_case.h"

namespace ov::helper {

namespace {

std::shared_mutex g_settings_mu;
DbSettings g_settings;
std::atomic<int> g_timeout_seconds{DbSettings{}.statement_timeout_seconds};

constexpr const char* kBadSettings =
    "Error al abrir base de datos. Revise parámetros de conexión con SQL Server";

// The column each ? is compared with or assigned to, so a logged value can be masked when
// that column holds a secret. Nothing when the text does not split into tokens.
std::optional<std::vector<std::string>> PlaceholderColumns(const std::string& sql) {
  std::vector<TsqlToken> tokens;
  try {
    tokens = TokenizeTsql(sql);
  } catch (const TsqlSyntaxError&) {
    return std::nullopt;
  }
  std::vector<std::string> out;
  std::string last_ident;
  for (const TsqlToken& t : tokens) {
    switch (t.kind) {
      case TsqlTokenKind::String:
        last_ident.clear();
        break;
      case TsqlTokenKind::Bracket:
      case TsqlTokenKind::Quoted:
        last_ident = UnquoteTsqlName(t.text);
        break;
      case TsqlTokenKind::Word:
      case TsqlTokenKind::Number: {
        const std::string lw = AsciiLower(t.text);
        if (lw != "like" && lw != "and" && lw != "or" && lw != "not" && lw != "in")
          last_ident = t.text;
        break;
      }
      case TsqlTokenKind::Param:
        out.push_back(last_ident);
        break;
      case TsqlTokenKind::Punct:
        // in "values (?, ?)" the columns are not beside the marks; nothing to mask by name
        if (t.text == "(" || t.text == ")") last_ident.clear();
        break;
      default:
        break;
    }
  }
  return out;
}

std::string ArgsForLog(const std::string& sql, const std::vector<Value>& args) {
  // Text that does not split hides every value: no column can be told apart.
  const auto columns = PlaceholderColumns(sql);
  std::string out = "[";
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (i) out += ' ';
    const bool secret = !columns || (i < columns->size() && IsSecretName((*columns)[i]));
    out += secret ? "****" : ValueToLogText(args[i]);
  }
  return out + "]";
}

[[noreturn]] void RaiseFailedRead(const char* origin, const std::string& sql,
                                  const std::vector<Value>& args, const std::string& error) {
  SPDLOG_ERROR("{}", sql);
  SPDLOG_ERROR("{}", ArgsForLog(sql, args));
  SPDLOG_ERROR("Origen: {} - Error: {}", origin, error);
  throw SqlError(error);
}

}  // namespace

void SetDbSettings(DbSettings settings) {
  std::unique_lock lock(g_settings_mu);
  g_timeout_seconds.store(settings.statement_timeout_seconds, std::memory_order_relaxed);
  g_settings = std::move(settings);
}

int StatementTimeoutSeconds() { return g_timeout_seconds.load(std::memory_order_relaxed); }

DbSettings GetDbSettings() {
  std::shared_lock lock(g_settings_mu);
  return g_settings;
}

ConnSQL::~ConnSQL() {
  if (Tx) Rollback();
  if (Db && !pooled_) CloseDB();
}

std::string ConnSQL::ConnectionText() const {
  return "server=" + OdbcValue(ServerName) + ";user id=" + OdbcValue(UserName) +
         ";password=" + OdbcValue(Password) + ";port=" + std::to_string(ServerPort) +
         ";database=" + OdbcValue(Database) + ";encrypt=disable;";
}

void ConnSQL::HandleErr(const std::string& origin, const std::string& error) {
  SPDLOG_ERROR("Origen: {} - Error: {}", origin, error);
}

Status ConnSQL::OpenDB() {
  if (ServerName.empty() || UserName.empty() || Database.empty() || ServerPort == 0) {
    return Status::Error(kBadSettings);
  }
  const std::string text = ConnectionText();
  Tx.reset();
  if (GetDbSettings().use_pool) {
    Db = GetConnSQL(text);
    pooled_ = true;
    if (!Db) {
      return Status::Error("Error al abrir base de datos " + Database +
                           ". Revise parámetros de conexión con SQL Server");
    }
  } else {
    auto handle = OpenHandle(text);
    pooled_ = false;
    if (!handle) {
      if (ShouldLogOpenFailure(handle.error())) HandleErr("open database", handle.error());
      return handle.status();
    }
    Db = std::move(*handle);
  }
  // The pool answers only a handle it has just tested; a second test would be the same exchange.
  if (!pooled_) {
    if (Status ping = Db->Ping(); !ping.ok()) {
      HandleErr("contex", ping.message());
      return ping;
    }
  }
  return {};
}

void ConnSQL::CloseDB() {
  if (Tx) Rollback();
  if (!Db) return;
  if (!pooled_) {
    if (Status st = Db->Close(); !st.ok()) HandleErr("CloseDB", st.message());
  }
  Db.reset();
}

bool ConnSQL::BeginTrans() {
  if (Tx) return true;
  if (!Db) {
    HandleErr("BeginTrans", "database is not open");
    return false;
  }
  auto tx = Db->Begin();
  if (!tx) {
    HandleErr("BeginTrans", tx.error());
    return false;
  }
  Tx = std::move(*tx);
  return true;
}

namespace {
std::atomic<bool> g_has_commit_fault{false};
std::mutex g_commit_fault_mu;
CommitFault g_commit_fault;
}  // namespace

void SetCommitFault(CommitFault fault) {
  std::lock_guard lock(g_commit_fault_mu);
  g_commit_fault = std::move(fault);
  g_has_commit_fault = static_cast<bool>(g_commit_fault);
}

Status ConnSQL::Commit() {
  if (!Tx) return {};
  Status st;
  if (g_has_commit_fault) {
    std::unique_lock lock(g_commit_fault_mu);
    if (g_commit_fault) st = g_commit_fault(*this);
  }
  if (!st.ok()) {
    (void)Tx->Rollback();
    Tx.reset();
    HandleErr("Commit", st.message());
    return st;
  }
  st = Tx->Commit();
  Tx.reset();
  if (!st.ok()) HandleErr("Commit", st.message());
  return st;
}

Status ConnSQL::Rollback() {
  if (!Tx) return {};
  Status st = Tx->Rollback();
  Tx.reset();
  if (!st.ok()) HandleErr("Rollback", st.message());
  return st;
}

Result<QueryResult> ConnSQL::Query(const std::string& sql, const std::vector<Value>& args) {
  if (Tx) return Tx->Query(sql, args);
  if (!Db) return Status::Error("sql: database is closed");
  return Db->Query(sql, args);
}

namespace {
[[gnu::cold, gnu::noinline]] Status Closed() { return Status::Error("sql: database is closed"); }
}  // namespace

// Inlined into EjecutarSQL: one call layer less on every written row.
[[gnu::always_inline]] inline Result<std::int64_t> ConnSQL::Exec(const std::string& sql,
                                                                 const std::vector<Value>& args) {
  if (Tx) return Tx->Exec(sql, args);
  if (!Db) return Closed();
  return Db->Exec(sql, args);
}

Status LastRowOf(Result<QueryResult> result, Campos* row) {
  if (!result) return result.status();
  if (result->rows.empty()) return {};
  const auto& columns = result->columns;
  const ResultRows& rows = result->rows;
  const RowView last = rows[rows.size() - 1];
  row->Campo.reserve(columns.size());
  // Lowered on the stack: a string assigned per column cost as much as the value's read.
  char lowered[64];
  for (std::size_t c = 0; c < columns.size(); ++c) {
    const std::string& name = columns[c].name;
    if (name.size() > sizeof lowered) {
      row->Add(AsciiLower(name), last[c]);
      continue;
    }
    for (std::size_t i = 0; i < name.size(); ++i) {
      const char ch = name[i];
      lowered[i] = ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
    }
    row->Add(std::string_view(lowered, name.size()), last[c]);
  }
  return {};
}

Status DbTx::LastRow(const std::string& sql, const std::vector<Value>& args, Campos* row) {
  return LastRowOf(Query(sql, args), row);
}

Status DbHandle::LastRow(const std::string& sql, const std::vector<Value>& args, Campos* row) {
  return LastRowOf(Query(sql, args), row);
}

Campos ConnSQL::RowSQL(const std::string& sql, const std::vector<Value>& args) {
  Campos campos;
  const Status st = Tx   ? Tx->LastRow(sql, args, &campos)
                    : Db ? Db->LastRow(sql, args, &campos)
                         : Closed();
  if (!st.ok()) RaiseFailedRead("RowSQL", sql, args, st.message());
  return campos;
}

RowsEx ConnSQL::CursorSQL(const std::string& sql, const std::vector<Value>& args) {
  auto result = Query(sql, args);
  if (!result) RaiseFailedRead("CursorSQL", sql, args, result.error());
  return RowsEx(std::move(*result));
}

namespace {

// Apart from EjecutarSQL, so a run of writes keeps only the short path in the cache.
[[noreturn, gnu::cold, gnu::noinline]] void RaiseFailedWrite(const std::string& sql,
                                                             const std::vector<Value>& args,
                                                             const std::string& error) {
  // Only the number of values: a write may carry a device's key.
  SPDLOG_ERROR("{}", sql);
  SPDLOG_ERROR("{} argumentos", args.size());
  ConnSQL::HandleErr("EjecutarSQL", error);
  throw SqlError(error);
}

}  // namespace

std::int64_t ConnSQL::EjecutarSQL(const std::string& sql, const std::vector<Value>& args) {
  auto result = Exec(sql, args);
  if (!result) RaiseFailedWrite(sql, args, result.error());
  return *result;
}

double NumberOf(const Value& v) {
  switch (v.kind()) {
    case Kind::Integer:
    case Kind::Long:
    case Kind::Double:
    case Kind::Text:
      return Field{v}.AsFloat();
    default:
      return 0.0;
  }
}

Status FirstNumbersOf(Result<QueryResult> result, std::vector<double>* numbers) {
  if (!result) return result.status();
  numbers->assign(result->columns.size(), 0.0);
  if (result->rows.empty()) return {};
  const RowView first = result->rows[0];
  for (std::size_t c = 0; c < numbers->size() && c < first.size(); ++c)
    (*numbers)[c] = NumberOf(first[c]);
  return {};
}

Status DbTx::FirstNumbers(const std::string& sql, const std::vector<Value>& args,
                          std::vector<double>* numbers) {
  return FirstNumbersOf(Query(sql, args), numbers);
}

Status DbHandle::FirstNumbers(const std::string& sql, const std::vector<Value>& args,
                              std::vector<double>* numbers) {
  return FirstNumbersOf(Query(sql, args), numbers);
}

Result<double> ConnSQL::ReadNumber(const std::string& sql, const std::vector<Value>& args) {
  auto numbers = ReadNumbers(sql, args);
  if (!numbers) return numbers.status();
  return numbers->empty() ? 0.0 : numbers->front();
}

Result<std::vector<double>> ConnSQL::ReadNumbers(const std::string& sql,
                                                 const std::vector<Value>& args) {
  std::vector<double> numbers;
  const Status st = Tx   ? Tx->FirstNumbers(sql, args, &numbers)
                    : Db ? Db->FirstNumbers(sql, args, &numbers)
                         : Closed();
  if (!st.ok()) return st;
  return numbers;
}

bool ConnSQL::CountIsPositive(const std::string& sql, const std::vector<Value>& args) {
  auto count = ReadNumber(sql, args);
  if (!count) throw SqlError(count.error());
  return *count > 0;
}

double ConnSQL::MaxCodigo(const std::string& sql, const std::vector<Value>& args) {
  auto number = ReadNumber(sql, args);
  return number ? *number : 0;
}

std::int64_t ConnSQL::IntMaxCodigo(const std::string& sql, const std::vector<Value>& args) {
  const double d = std::trunc(MaxCodigo(sql, args));
  return std::isfinite(d) && std::fabs(d) < 9.2e18 ? static_cast<std::int64_t>(d) : 0;
}

std::string ConnSQL::GetDescripcion(const std::string& sql, const std::string& default_text,
                                    const std::vector<Value>& args) {
  auto result = Query(sql, args);
  if (!result || result->rows.empty() || result->rows[0].empty()) return default_text;
  const Value& v = result->rows[0][0];
  std::string text;
  switch (v.kind()) {
    case Kind::Bool:
      text = std::get<bool>(v) ? "true" : "false";
      break;
    case Kind::DateTime:
      text = std::get<DateTime>(v).ToRfc3339();
      break;
    default:
      text = Field{v}.AsString();
  }
  return text.empty() ? default_text : text;
}

bool ConnSQL::ExisteTabla(const std::string& database, const std::string& object_name) {
  const std::string sql =
      "select count(*) from " + QuoteName(database) + ".dbo.sysobjects where lower(name) = ?";
  return CountIsPositive(sql, {AsciiLower(object_name)});
}

bool ConnSQL::ExisteCampoTabla(const std::string& table, const std::string& column) {
  return CountIsPositive(
      "select count(*) from sys.tables t inner join sys.columns c on "
      "t.object_id = c.object_id where c.name = ? and t.name = ?",
      {column, table});
}

std::string ConnSQL::GetNombreEmpresa(const std::string& database) {
  const std::string sql = "select NombreEmpresa from " + QuoteName(GetDbSettings().dictionary) +
                          ".dbo.Empresa where Habilita = 'S' and Upper(NombreBD) = ?";
  return GetDescripcion(sql, database, {AsciiUpper(database)});
}

std::int64_t ConnSQL::GetIdEmpresa(const std::string& database) {
  const std::string sql = "select IdEmpresa from " + QuoteName(GetDbSettings().dictionary) +
                          ".dbo.Empresa where Habilita = 'S' and Upper(NombreBD) = ?";
  return IntMaxCodigo(sql, {database});
}

namespace {

// Dates go as the store's text; appended in place, no temporary value per column.
void AppendBindable(std::vector<Value>& args, const Value& v) {
  if (const auto* dt = std::get_if<DateTime>(&v.variant())) {
    args.emplace_back(dt->ToSql());
  } else {
    args.emplace_back(v);
  }
}

// A value over a slot of the same kind assigned directly, without the variant's general copy.
[[gnu::always_inline]] inline bool AssignSameKind(Value& slot, const Value& v) {
  if (slot.index() != v.index()) return false;
  switch (v.kind()) {
    case Kind::Nothing:
      return true;
    case Kind::Bool:
      *std::get_if<bool>(&slot) = *std::get_if<bool>(&v);
      return true;
    case Kind::Integer:
      *std::get_if<int>(&slot) = *std::get_if<int>(&v);
      return true;
    case Kind::Long:
      *std::get_if<std::int64_t>(&slot) = *std::get_if<std::int64_t>(&v);
      return true;
    case Kind::Double:
      *std::get_if<double>(&slot) = *std::get_if<double>(&v);
      return true;
    case Kind::Text: {
      // A column's texts often keep one length from row to row: copied over in place.
      std::string& to = *std::get_if<std::string>(&slot);
      const std::string& from = *std::get_if<std::string>(&v);
      if (to.size() == from.size()) {
        std::memcpy(to.data(), from.data(), from.size());
      } else {
        to.assign(from);
      }
      return true;
    }
    default:
      return false;
  }
}

// A value over the argument of the last row in its place (appended past the last one): a slot
// that held a text keeps its room for the next row's text of that column.
[[gnu::noinline]] void AssignBindable(std::vector<Value>& args, std::size_t at,
                                      const Value& value) {
  if (at == args.size()) {
    AppendBindable(args, value);
  } else if (const auto* dt = std::get_if<DateTime>(&value.variant())) {
    // Over the last row's date of the column: written in place.
    auto* text = std::get_if<std::string>(&args[at]);
    if (!text || text->size() != DateTime::kSqlSize || !dt->WriteSql(text->data())) {
      args[at] = dt->ToSql();
    }
  } else if (!AssignSameKind(args[at], value)) {
    args[at] = value;
  }
}

// The values of a record over the arguments of the last one.
void AssignBindable(std::vector<Value>& args, std::size_t& at, const Campos& record) {
  for (const auto& entry : record.Campo) AssignBindable(args, at++, entry.second.value);
}

std::string Conditions(const Campos& keys, std::vector<Value>* args) {
  std::string out;
  for (const auto& [name, field] : keys.Campo) {
    if (!out.empty()) out += " and ";
    out += QuoteName(name) + " = ?";
    AppendBindable(*args, field.value);
  }
  return out;
}

}  // namespace

namespace {

bool SameNames(const std::vector<std::string>& names, const Campos* a, const Campos* b) {
  const std::size_t count = (a ? a->Len() : 0) + (b ? b->Len() : 0);
  if (names.size() != count) return false;
  const std::string* name = names.data();
  for (const Campos* part : {a, b}) {
    if (!part) continue;
    for (const auto& entry : part->Campo)
      if (!SameText(*name++, entry.first)) return false;
  }
  return true;
}

// The statement text of a generic writer by verb, table and column names.
struct WriterSql {
  char verb;
  std::string table;
  std::vector<std::string> names;
  std::string sql;
};

// Kept by each thread for every connection it serves: a request's connection is new, and a
// voucher's rows built a dozen texts of up to seventy quoted names each inside the write turn.
// A text is used only by the thread that asked for it, before it asks for another.
struct WriterTexts {
  std::vector<WriterSql> texts;
  std::size_t last = 0;
};
thread_local WriterTexts writer_texts;

}  // namespace

// A document writes many rows of one table with the same columns: the text is built once.
const std::string& ConnSQL::WriterText(char verb, std::string_view table, const Campos& values,
                                       const Campos* keys) {
  auto& [writers, last] = writer_texts;
  // The last text was tried by WriterArgs; the others are looked for here.
  const auto matches = [&](const WriterSql& w) {
    return w.verb == verb && w.table == table && SameNames(w.names, &values, keys);
  };
  for (std::size_t i = 0; i < writers.size(); ++i) {
    if (matches(writers[i])) {
      last = i;
      return writers[i].sql;
    }
  }
  constexpr std::size_t kMaxWriterTexts = 64;
  if (writers.size() >= kMaxWriterTexts) writers.clear();
  WriterSql w{verb, std::string(table), {}, {}};
  for (const Campos* part : {&values, keys}) {
    if (!part) continue;
    for (const auto& entry : part->Campo) w.names.push_back(entry.first);
  }
  std::string columns, marks;
  if (verb == 'I') {
    for (const auto& [name, field] : values.Campo) {
      if (!columns.empty()) {
        columns += ", ";
        marks += ", ";
      }
      columns += QuoteName(name);
      marks += "?";
    }
    w.sql = "insert into " + QuoteName(table) + " (" + columns + ")\nVALUES (" + marks + ")";
  } else {
    std::string sets, where;
    for (const auto& [name, field] : values.Campo) {
      if (!sets.empty()) sets += ", ";
      sets += QuoteName(name) + " = ?";
    }
    for (const auto& [name, field] : keys->Campo) {
      if (!where.empty()) where += " and ";
      where += QuoteName(name) + " = ?";
    }
    w.sql = "update " + QuoteName(table) + " set " + sets + " where " + where;
  }
  writers.push_back(std::move(w));
  last = writers.size() - 1;
  return writers.back().sql;
}

namespace {

// AssignBindable for a record whose names should be the kept ones from `at` on: false at the
// first name that differs, the arguments then being only partly written.
bool AssignSameNames(std::vector<Value>& args, std::size_t& at, const Campos& record,
                     const std::vector<std::string>& names) {
  for (const auto& entry : record.Campo) {
    if (!SameText(entry.first, names[at])) return false;
    // A row like the last one finds each slot of its value's kind: assigned here, no call.
    if (at == args.size() || !AssignSameKind(args[at], entry.second.value))
      AssignBindable(args, at, entry.second.value);
    ++at;
  }
  return true;
}

}  // namespace

// A run of rows with the columns of the last one walks each record once, checking its names
// while its values are written.
const std::string& ConnSQL::WriterArgs(char verb, std::string_view table, const Campos& values,
                                       const Campos* keys) {
  const std::size_t count = values.Len() + (keys ? keys->Len() : 0);
  if (const auto& [writers, last] = writer_texts; last < writers.size()) {
    const WriterSql& w = writers[last];
    std::size_t at = 0;
    if (w.verb == verb && w.names.size() == count && SameText(w.table, table) &&
        AssignSameNames(Args, at, values, w.names) &&
        (!keys || AssignSameNames(Args, at, *keys, w.names))) {
      // Only ever shrinks here: no growing code on the path of a run of rows.
      Args.erase(Args.begin() + static_cast<std::ptrdiff_t>(at), Args.end());
      return w.sql;
    }
  }
  return OtherWriterArgs(verb, table, values, keys);
}

// WriterArgs for a row unlike the last one: apart, so a run of rows fetches only the check above.
const std::string& ConnSQL::OtherWriterArgs(char verb, std::string_view table, const Campos& values,
                                            const Campos* keys) {
  std::size_t at = 0;
  AssignBindable(Args, at, values);
  if (keys) AssignBindable(Args, at, *keys);
  Args.resize(at);
  return WriterText(verb, table, values, keys);
}

void ConnSQL::InsertCommand(const Campos& values, std::string_view table) {
  EjecutarSQL(WriterArgs('I', table, values, nullptr), Args);
}

void ConnSQL::UpdateCommand(const Campos& values, const Campos& keys, std::string_view table) {
  if (keys.Len() == 0)
    throw SqlError("UpdateCommand: sin columnas clave para " + std::string(table));
  EjecutarSQL(WriterArgs('U', table, values, &keys), Args);
}

void ConnSQL::UpdateTable(const Campos& values, const Campos& keys, std::string_view table) {
  // The count and the write share one transaction and the count holds an update lock, so two
  // requests upserting the same key cannot both insert.
  const bool own_tx = !Tx;
  try {
    if (own_tx && !BeginTrans()) throw SqlError("no se pudo iniciar la transacción");
    Args.clear();
    if (keys.Len() == 0) {
      InsertCommand(values, table);
    } else {
      std::vector<Value> key_args;
      const std::string where = Conditions(keys, &key_args);
      Args = key_args;
      auto count = Query("select count(*) as TT from " + QuoteName(table) +
                             " WITH (UPDLOCK, HOLDLOCK) where " + where,
                         Args);
      if (!count) throw SqlError(count.error());
      const std::int64_t matches =
          count->rows.empty() || count->rows[0].empty() ? 0 : Field{count->rows[0][0]}.AsInteger();
      if (matches == 1) {
        UpdateCommand(values, keys, table);
      } else if (matches == 0) {
        InsertCommand(values, table);
      } else {
        throw SqlError(std::to_string(matches) + " filas de " + std::string(table) +
                       " coinciden con la clave");
      }
    }
    if (own_tx) {
      if (Status st = Commit(); !st.ok()) throw SqlError(st.message());
    }
  } catch (const std::exception& e) {
    if (own_tx) Rollback();
    throw SqlError(std::string("Panic: ") + e.what() + "\n");
  }
}

}  // namespace ov::helper
