// ODBC driver: SQL Server through FreeTDS, or the embedded store through the SQLite ODBC driver.
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>

#include "helper/helper_files.h"
#include "helper/sql/drivers.h"
#include "helper/sql/helper_sql.h"
#include "helper/sql/sqlite_ext.h"
#include "helper/sql/translate.h"

namespace ov::helper {

namespace fs = std::filesystem;

namespace {

constexpr SQLULEN kLoginTimeoutSeconds = 15;
constexpr const char* kStoreOdbcDriver = "SQLite3";
// The SQLite ODBC driver loads it by path and derives its entry point from the file name:
// sqlite3_ovsqliteext_init.
constexpr const char* kStoreExtensionFile = "libov_sqlite_ext.so";

SQLHENV Environment() {
  static const SQLHENV env = [] {
    SQLHENV h = SQL_NULL_HENV;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &h))) return SQLHENV{};
    SQLSetEnvAttr(h, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    return h;
  }();
  return env;
}

std::string Scrub(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 3)) {
    text.replace(at, secret.size(), "***");
  }
  return text;
}

// The texts of a handle's diagnostic records, joined; `lost` is set when one of them says the
// link to the server is gone (SQLSTATE class 08).
std::string Diagnostics(SQLSMALLINT type, SQLHANDLE handle, bool* lost = nullptr) {
  std::string out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    std::vector<SQLCHAR> message(1024);
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, message.data(),
                                 static_cast<SQLSMALLINT>(message.size()), &length);
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(message.size())) {
      message.resize(static_cast<std::size_t>(length) + 1);
      rc = SQLGetDiagRec(type, handle, i, state, &native, message.data(),
                         static_cast<SQLSMALLINT>(message.size()), &length);
    }
    if (!SQL_SUCCEEDED(rc)) break;
    if (lost && state[0] == '0' && state[1] == '8') *lost = true;
    if (!out.empty()) out += "; ";
    out.append(reinterpret_cast<const char*>(message.data()),
               std::min<std::size_t>(static_cast<std::size_t>(std::max<SQLSMALLINT>(length, 0)),
                                     message.size() - 1));
  }
  if (out.empty()) out = "ODBC call failed";
  return out;
}

// What a handle connects to and how its statements are prepared.
struct Target {
  bool store = false;
  std::string connection_string;
  std::string secret;  // kept out of every error text
  StoreTarget store_target;
  fs::path store_file;
  fs::path extension;
  int timeout_seconds = 30;  // every statement's time limit
};

// Numeric columns read and report as decimal ones do.
std::string ReportedTypeName(std::string_view raw) {
  const std::string base = BaseTypeName(raw);
  return base == "NUMERIC" ? "DECIMAL" : base;
}

// Integer text as the engine writes it: no sign but minus, no leading zeros.
bool IsIntegerForm(std::string_view text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || digits.size() > 19) return false;
  if (digits.size() > 1 && digits.front() == '0') return false;
  if (!std::all_of(digits.begin(), digits.end(),
                   [](char ch) { return std::isdigit(static_cast<unsigned char>(ch)); }))
    return false;
  std::int64_t value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  return res.ec == std::errc() && res.ptr == text.data() + text.size();
}

// Decimal text as the engine writes a real: 25.0, -0.5, 1.0e+20.
bool IsDecimalForm(std::string_view text) {
  std::size_t i = 0;
  if (i < text.size() && text[i] == '-') ++i;
  const std::size_t int_start = i;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
  const std::size_t int_len = i - int_start;
  if (int_len == 0 || (int_len > 1 && text[int_start] == '0')) return false;
  bool fraction = false;
  if (i < text.size() && text[i] == '.') {
    ++i;
    const std::size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == start) return false;
    fraction = true;
  }
  bool exponent = false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t start = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    if (i == start) return false;
    exponent = true;
  }
  return i == text.size() && (fraction || exponent);
}

// Exactly the store's date-time form, yyyyMMdd HH:mm:ss.
bool IsStoreDateForm(std::string_view text) {
  if (text.size() != 17 || text[8] != ' ' || text[11] != ':' || text[14] != ':') return false;
  DateTime parsed;
  return DateTime::Parse(text, &parsed);
}

std::int64_t ParseLong(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  std::int64_t value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  if (res.ec == std::errc() && res.ptr == text.data() + text.size()) return value;
  // A real stored in an integer column (5.0) reads as its whole part.
  double real = 0;
  const auto dres = std::from_chars(text.data(), text.data() + text.size(), real);
  if (dres.ec == std::errc() && real > -9.2e18 && real < 9.2e18)
    return static_cast<std::int64_t>(real);
  return 0;
}

double ParseDouble(std::string_view text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front())))
    text.remove_prefix(1);
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back())))
    text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  double value = 0;
  const auto res = std::from_chars(text.data(), text.data() + text.size(), value);
  return res.ec == std::errc() ? value : 0.0;
}

bool ParseBit(std::string_view text) {
  if (text.size() == 4 || text.size() == 5) {
    std::string lower(text);
    for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == "true") return true;
    if (lower == "false") return false;
  }
  return ParseDouble(text) != 0.0;
}

Value ZeroOf(Kind kind) {
  switch (kind) {
    case Kind::Bool:
      return false;
    case Kind::Integer:
    case Kind::Long:
      return std::int64_t{0};
    case Kind::Double:
      return 0.0;
    case Kind::DateTime:
      return DateTime();
    case Kind::Bytes:
      return Bytes();
    case Kind::Nothing:
    case Kind::Text:
      break;
  }
  return std::string();
}

Value FromText(Kind kind, const std::optional<std::string>& text) {
  if (!text) return ZeroOf(kind);
  switch (kind) {
    case Kind::Bool:
      return ParseBit(*text);
    case Kind::Integer:
    case Kind::Long:
      return ParseLong(*text);
    case Kind::Double:
      return ParseDouble(*text);
    case Kind::DateTime: {
      DateTime value;
      if (!DateTime::Parse(*text, &value)) value = DateTime();
      return value;
    }
    case Kind::Bytes:
      return Bytes(text->begin(), text->end());
    case Kind::Nothing:
    case Kind::Text:
      break;
  }
  return *text;
}

bool IsBlankStatement(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char ch) {
    return ch == ';' || std::isspace(static_cast<unsigned char>(ch));
  });
}

// The statements of a batch, cut where SQLite itself sees one end (strings, comments and
// trigger bodies respected).
std::vector<std::string> SplitStatements(const std::string& sql) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t at = sql.find(';'); at != std::string::npos; at = sql.find(';', at + 1)) {
    std::string part = sql.substr(start, at + 1 - start);
    if (!sqlite3_complete(part.c_str())) continue;
    if (!IsBlankStatement(part)) out.push_back(std::move(part));
    start = at + 1;
  }
  if (start < sql.size() && !IsBlankStatement(std::string_view(sql).substr(start)))
    out.push_back(sql.substr(start));
  return out;
}

// Owns one statement handle.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  ~Statement() {
    if (h_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, h_);
  }
  SQLHSTMT* out() { return &h_; }
  SQLHSTMT get() const { return h_; }

 private:
  SQLHSTMT h_ = SQL_NULL_HSTMT;
};

// Storage of bound parameter values; it outlives the statement's execution.
struct ParamBuffer {
  std::string text;
  Bytes bytes;
  std::int64_t integer = 0;
  double number = 0;
  unsigned char bit = 0;
  SQLLEN indicator = 0;
};

// How one result column is fetched.
struct ColumnPlan {
  enum class Fetch { Skip, Text, Binary, Real } fetch = Fetch::Text;
  bool undeclared = false;  // a store expression: the kind comes from the values
  bool hint_text = false;   // the engine said its first value was text
};

class PhysicalConnection {
 public:
  PhysicalConnection(bool store, int timeout_seconds)
      : store_(store), timeout_seconds_(timeout_seconds) {}
  PhysicalConnection(const PhysicalConnection&) = delete;
  PhysicalConnection& operator=(const PhysicalConnection&) = delete;
  ~PhysicalConnection() {
    if (schema_check_ != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, schema_check_);
    if (connected_) SQLDisconnect(dbc_);
    if (dbc_ != SQL_NULL_HDBC) SQLFreeHandle(SQL_HANDLE_DBC, dbc_);
  }

  static Result<std::unique_ptr<PhysicalConnection>> Connect(const Target& target) {
    const SQLHENV env = Environment();
    if (env == SQL_NULL_HENV) return Status::Error("the ODBC environment could not be made");
    if (target.store) {
      std::error_code ec;
      if (!fs::is_regular_file(target.store_file, ec))
        return Status::Error("database file " + target.store_file.string() + " does not exist");
    }
    auto conn = std::make_unique<PhysicalConnection>(target.store, target.timeout_seconds);
    if (target.store) conn->database_ = target.store_target.database;
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, env, &conn->dbc_)))
      return Status::Error(Diagnostics(SQL_HANDLE_ENV, env));
    SQLSetConnectAttr(conn->dbc_, SQL_ATTR_LOGIN_TIMEOUT,
                      reinterpret_cast<SQLPOINTER>(kLoginTimeoutSeconds), 0);
    std::string text = target.connection_string;
    const SQLRETURN rc =
        SQLDriverConnect(conn->dbc_, nullptr, reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                         nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
    if (!SQL_SUCCEEDED(rc))
      return Status::Error(Scrub(Diagnostics(SQL_HANDLE_DBC, conn->dbc_), target.secret));
    conn->connected_ = true;
    if (target.store) {
      if (Status st = conn->SetUpStore(target); !st.ok()) return st;
    }
    return conn;
  }

  bool lost() const { return lost_; }

  // The text the engine runs: as written for SQL Server, translated for the store. Kept per
  // connection, so a repeated statement takes no lock that other connections take.
  Result<const std::string*> Translated(const std::string& sql) {
    if (!store_) return &sql;
    if (auto it = translated_.find(sql); it != translated_.end()) return &it->second;
    auto text = TranslateToSqlite(sql, database_);
    if (!text.ok()) return text.status();
    constexpr std::size_t kKeptTexts = 64;
    if (translated_.size() >= kKeptTexts) translated_.clear();
    return &translated_.emplace(sql, std::move(*text)).first->second;
  }

  // A connection the driver already knows to be dead is not worth a statement.
  bool Dead() {
    SQLUINTEGER dead = SQL_CD_FALSE;
    const SQLRETURN rc = SQLGetConnectAttr(dbc_, SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr);
    return SQL_SUCCEEDED(rc) && dead == SQL_CD_TRUE;
  }

  Result<QueryResult> Query(const std::string& sql, const std::vector<Value>& args) {
    QueryResult result;
    if (Status st = Execute(sql, args, &result, nullptr); !st.ok()) return st;
    return result;
  }

  Result<std::int64_t> Exec(const std::string& sql, const std::vector<Value>& args) {
    std::int64_t changes = 0;
    if (Status st = Execute(sql, args, nullptr, &changes); !st.ok()) return st;
    return changes;
  }

  Status BeginTx() {
    if (store_) {
      // The write lock at once: a read-then-write transaction never fails upgrading its lock.
      // Held, it also keeps every schema as the check after it saw it.
      if (Status st = Run("BEGIN IMMEDIATE", {}, nullptr, nullptr); !st.ok()) return st;
      if (Status st = CheckSchema(); !st.ok()) return st;
      schema_held_ = true;
      return {};
    }
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                         reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0)))
      return Fail(SQL_HANDLE_DBC, dbc_);
    return {};
  }

  // Ends the transaction; on failure the connection is rolled back or given up.
  Status EndTx(bool commit) {
    Status result;
    if (store_) {
      schema_held_ = false;
      result = Run(commit ? "COMMIT" : "ROLLBACK", {}, nullptr, nullptr);
      if (!result.ok() && !Run("ROLLBACK", {}, nullptr, nullptr).ok()) lost_ = true;
      return result;
    }
    if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, commit ? SQL_COMMIT : SQL_ROLLBACK))) {
      result = Fail(SQL_HANDLE_DBC, dbc_);
      if (!SQL_SUCCEEDED(SQLEndTran(SQL_HANDLE_DBC, dbc_, SQL_ROLLBACK))) lost_ = true;
    }
    if (!SQL_SUCCEEDED(SQLSetConnectAttr(dbc_, SQL_ATTR_AUTOCOMMIT,
                                         reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0)))
      lost_ = true;
    return result;
  }

 private:
  Status Fail(SQLSMALLINT type, SQLHANDLE handle) {
    return Status::Error(Diagnostics(type, handle, &lost_));
  }

  Status SetUpStore(const Target& target) {
    // The driver reports a module that did not load only on its console: make sure it did.
    const std::string probe = std::string("SELECT 1 WHERE '' = '' COLLATE ") + kStoreCollation;
    std::string check = "SELECT 1 FROM main.sqlite_schema";
    if (auto res = Query(probe, {}); !res.ok()) {
      return Status::Error("the store's functions did not load from " + target.extension.string() +
                           ": " + res.error());
    }
    for (const Attachment& attachment : StoreAttachments(target.store_target)) {
      std::string name = "\"";
      for (const char ch : attachment.name) {
        name.push_back(ch);
        if (ch == '"') name.push_back('"');
      }
      name.push_back('"');
      if (auto res = Exec("ATTACH DATABASE ? AS " + name, {attachment.file.string()}); !res.ok()) {
        return Status::Error("attach " + attachment.name + ": " + res.error());
      }
      check += ", " + name + ".sqlite_schema";
    }
    check += " WHERE 0";
    if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, &schema_check_)))
      return Fail(SQL_HANDLE_DBC, dbc_);
    if (!SQL_SUCCEEDED(SQLPrepare(schema_check_, reinterpret_cast<SQLCHAR*>(check.data()),
                                  static_cast<SQLINTEGER>(check.size()))))
      return Fail(SQL_HANDLE_STMT, schema_check_);
    return {};
  }

  // The SQLite ODBC driver describes a statement's columns when it prepares it, from the
  // connection's copy of the schema; SQLite brings that copy up to date only when a statement
  // steps, so after another connection re-created a table the columns would be those of the old
  // one. A kept statement over every database's schema table steps first and brings it up to date.
  Status CheckSchema() {
    if (schema_check_ == SQL_NULL_HSTMT) return {};
    const SQLRETURN rc = SQLExecute(schema_check_);
    SQLFreeStmt(schema_check_, SQL_CLOSE);
    if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc)) return Fail(SQL_HANDLE_STMT, schema_check_);
    return {};
  }

  Status Bind(SQLHSTMT stmt, SQLUSMALLINT position, const Value& value, ParamBuffer& buf) {
    SQLSMALLINT c_type = SQL_C_CHAR;
    SQLSMALLINT sql_type = SQL_VARCHAR;
    SQLULEN size = 1;
    SQLPOINTER data = buf.text.data();
    SQLLEN length = 0;
    static unsigned char empty_bytes[1] = {0};
    switch (value.kind()) {
      case Kind::Nothing:
        buf.indicator = SQL_NULL_DATA;
        break;
      case Kind::Bool:
        if (store_) {
          buf.integer = std::get<bool>(value) ? 1 : 0;
          c_type = SQL_C_SBIGINT;
          sql_type = SQL_BIGINT;
          data = &buf.integer;
        } else {
          buf.bit = std::get<bool>(value) ? 1 : 0;
          c_type = SQL_C_BIT;
          sql_type = SQL_BIT;
          data = &buf.bit;
        }
        buf.indicator = 0;
        break;
      case Kind::Integer:
      case Kind::Long:
        buf.integer =
            value.kind() == Kind::Integer ? std::get<int>(value) : std::get<std::int64_t>(value);
        c_type = SQL_C_SBIGINT;
        sql_type = SQL_BIGINT;
        data = &buf.integer;
        buf.indicator = 0;
        break;
      case Kind::Double:
        buf.number = std::get<double>(value);
        c_type = SQL_C_DOUBLE;
        sql_type = SQL_DOUBLE;
        data = &buf.number;
        size = 15;
        buf.indicator = 0;
        break;
      case Kind::Text:
        buf.text = std::get<std::string>(value);
        // Unicode on SQL Server, so no character is lost to the server's code page.
        sql_type = store_ ? SQL_VARCHAR : SQL_WVARCHAR;
        data = buf.text.data();
        length = static_cast<SQLLEN>(buf.text.size());
        size = std::max<SQLULEN>(buf.text.size(), 1);
        buf.indicator = length;
        break;
      case Kind::Bytes:
        buf.bytes = std::get<Bytes>(value);
        c_type = SQL_C_BINARY;
        sql_type = (!store_ && buf.bytes.size() > 8000) ? SQL_LONGVARBINARY : SQL_VARBINARY;
        data = buf.bytes.empty() ? static_cast<SQLPOINTER>(empty_bytes) : buf.bytes.data();
        length = static_cast<SQLLEN>(buf.bytes.size());
        size = std::max<SQLULEN>(buf.bytes.size(), 1);
        buf.indicator = length;
        break;
      case Kind::DateTime:
        buf.text = std::get<DateTime>(value).ToSql();
        data = buf.text.data();
        length = static_cast<SQLLEN>(buf.text.size());
        size = buf.text.size();
        buf.indicator = length;
        break;
    }
    const SQLRETURN rc = SQLBindParameter(stmt, position, SQL_PARAM_INPUT, c_type, sql_type, size,
                                          0, data, length, &buf.indicator);
    if (!SQL_SUCCEEDED(rc)) return Fail(SQL_HANDLE_STMT, stmt);
    return {};
  }

  // Run on a store's schema that is up to date (see CheckSchema).
  Status Execute(const std::string& sql, const std::vector<Value>& args, QueryResult* result,
                 std::int64_t* changes) {
    if (store_ && !schema_held_) {
      if (Status st = CheckSchema(); !st.ok()) return st;
    }
    return Run(sql, args, result, changes);
  }

  // Runs the statement text: the first result with columns goes to `result`, the affected
  // rows add up in `changes`. The SQLite ODBC driver takes one statement at a time, so the
  // store's batches are split here and each part takes its own share of the arguments.
  Status Run(const std::string& sql, const std::vector<Value>& args, QueryResult* result,
             std::int64_t* changes) {
    std::vector<std::string> parts;
    if (store_) parts = SplitStatements(sql);
    if (parts.empty()) parts.push_back(sql);
    std::size_t next_arg = 0;
    bool have_result = false;
    for (std::string& part : parts) {
      Statement stmt;
      if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc_, stmt.out())))
        return Fail(SQL_HANDLE_DBC, dbc_);
      // A lock wait under UPDLOCK, HOLDLOCK must not pin a worker for ever.
      SQLSetStmtAttr(stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
                     reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeout_seconds_)), 0);
      auto* text = reinterpret_cast<SQLCHAR*>(part.data());
      const auto length = static_cast<SQLINTEGER>(part.size());
      std::size_t wanted = args.size();
      if (store_) {
        SQLSMALLINT params = 0;
        if (!SQL_SUCCEEDED(SQLPrepare(stmt.get(), text, length)) ||
            !SQL_SUCCEEDED(SQLNumParams(stmt.get(), &params)))
          return Fail(SQL_HANDLE_STMT, stmt.get());
        wanted = static_cast<std::size_t>(std::max<SQLSMALLINT>(params, 0));
        if (next_arg + wanted > args.size()) {
          return Status::Error("the statement expects more than the " +
                               std::to_string(args.size()) + " arguments given");
        }
      }
      std::vector<ParamBuffer> buffers(wanted);
      for (std::size_t i = 0; i < wanted; ++i) {
        if (Status st =
                Bind(stmt.get(), static_cast<SQLUSMALLINT>(i + 1), args[next_arg + i], buffers[i]);
            !st.ok())
          return st;
      }
      next_arg += wanted;
      const SQLRETURN rc =
          store_ ? SQLExecute(stmt.get()) : SQLExecDirect(stmt.get(), text, length);
      if (rc != SQL_NO_DATA && !SQL_SUCCEEDED(rc)) return Fail(SQL_HANDLE_STMT, stmt.get());
      if (rc == SQL_NO_DATA) {
        // Nothing to read here; a server batch may still have later results.
      } else if (result && !have_result) {
        auto read = ReadFirstResult(stmt.get(), &have_result);
        if (!read.ok()) return read.status();
        if (have_result) *result = std::move(*read);
      } else {
        SQLSMALLINT columns = 0;
        SQLLEN count = 0;
        if (changes && SQL_SUCCEEDED(SQLNumResultCols(stmt.get(), &columns)) && columns == 0 &&
            SQL_SUCCEEDED(SQLRowCount(stmt.get(), &count)) && count > 0)
          *changes += count;
      }
      if (Status st = Drain(stmt.get()); !st.ok()) return st;
    }
    return {};
  }

  // Runs the rest of a statement's results to their end, as the native driver steps every
  // statement of a batch: their rows are fetched and dropped, their errors fail the call.
  Status Drain(SQLHSTMT stmt) {
    for (;;) {
      SQLSMALLINT columns = 0;
      if (SQL_SUCCEEDED(SQLNumResultCols(stmt, &columns)) && columns > 0) {
        for (;;) {
          const SQLRETURN rc = SQLFetch(stmt);
          if (rc == SQL_NO_DATA) break;
          if (!SQL_SUCCEEDED(rc)) return Fail(SQL_HANDLE_STMT, stmt);
        }
      }
      const SQLRETURN more = SQLMoreResults(stmt);
      if (more == SQL_NO_DATA || more == SQL_INVALID_HANDLE) return {};
      if (!SQL_SUCCEEDED(more)) return Fail(SQL_HANDLE_STMT, stmt);
    }
  }

  Result<std::string> ColumnText(SQLHSTMT stmt, SQLUSMALLINT column, SQLUSMALLINT field) {
    std::vector<char> buf(256);
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLColAttribute(stmt, column, field, buf.data(),
                                   static_cast<SQLSMALLINT>(buf.size()), &length, nullptr);
    if (SQL_SUCCEEDED(rc) && length >= static_cast<SQLSMALLINT>(buf.size())) {
      buf.resize(static_cast<std::size_t>(length) + 1);
      rc = SQLColAttribute(stmt, column, field, buf.data(), static_cast<SQLSMALLINT>(buf.size()),
                           &length, nullptr);
    }
    if (!SQL_SUCCEEDED(rc)) return Fail(SQL_HANDLE_STMT, stmt);
    return std::string(buf.data());
  }

  // Text or bytes of one value in pieces; none for NULL.
  Result<std::optional<std::string>> GetChunks(SQLHSTMT stmt, SQLUSMALLINT column, bool binary) {
    std::string out;
    char buf[4096];
    const SQLSMALLINT c_type = binary ? SQL_C_BINARY : SQL_C_CHAR;
    const SQLLEN room = binary ? SQLLEN{sizeof buf} : SQLLEN{sizeof buf - 1};
    for (;;) {
      SQLLEN indicator = 0;
      const SQLRETURN rc = SQLGetData(stmt, column, c_type, buf, sizeof buf, &indicator);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) return Fail(SQL_HANDLE_STMT, stmt);
      if (indicator == SQL_NULL_DATA) return std::optional<std::string>();
      const bool truncated = indicator == SQL_NO_TOTAL || indicator > room;
      out.append(buf, static_cast<std::size_t>(truncated ? room : indicator));
      if (rc == SQL_SUCCESS || !truncated) break;
    }
    return std::optional<std::string>(std::move(out));
  }

  // A batch may start with row counts; the first result with columns is the one read.
  Result<QueryResult> ReadFirstResult(SQLHSTMT stmt, bool* found) {
    QueryResult result;
    auto columns = SkipToColumns(stmt);
    if (!columns.ok()) return columns.status();
    if (*columns == 0) return result;
    *found = true;
    std::vector<ColumnPlan> plans;
    if (Status st = DescribeColumns(stmt, *columns, result, plans); !st.ok()) return st;
    const bool all_declared =
        std::none_of(plans.begin(), plans.end(), [](const ColumnPlan& p) { return p.undeclared; });
    if (all_declared) {
      // Every column's kind is known: values go straight into the rows.
      result.rows = ResultRows(plans.size());
      for (;;) {
        const SQLRETURN rc = SQLFetch(stmt);
        if (rc == SQL_NO_DATA) break;
        if (!SQL_SUCCEEDED(rc)) return Fail(SQL_HANDLE_STMT, stmt);
        for (std::size_t i = 0; i < plans.size(); ++i) {
          auto value = FetchValue(stmt, i, plans[i], result.columns[i].kind);
          if (!value.ok()) return value.status();
          result.rows.Append(*value);
        }
      }
      result.rows.Shrink();
      return result;
    }
    // Undeclared columns are settled once every row is in, so the rows wait here as values.
    std::vector<std::vector<Value>> rows;
    for (;;) {
      const SQLRETURN rc = SQLFetch(stmt);
      if (rc == SQL_NO_DATA) break;
      if (!SQL_SUCCEEDED(rc)) return Fail(SQL_HANDLE_STMT, stmt);
      std::vector<Value> row(plans.size());
      for (std::size_t i = 0; i < plans.size(); ++i) {
        auto value = FetchValue(stmt, i, plans[i], result.columns[i].kind);
        if (!value.ok()) return value.status();
        row[i] = std::move(*value);
      }
      rows.push_back(std::move(row));
    }
    // Values of undeclared columns waited as text (or nothing) until every row was in.
    for (std::size_t i = 0; i < plans.size(); ++i) {
      if (plans[i].undeclared) SettleUndeclared(result.columns[i], rows, i, plans[i]);
    }
    result.rows = ResultRows(plans.size());
    for (const auto& row : rows)
      for (const Value& value : row) result.rows.Append(value);
    result.rows.Shrink();
    return result;
  }

  // The number of columns of the first result that has any; 0 when none has.
  Result<std::size_t> SkipToColumns(SQLHSTMT stmt) {
    for (;;) {
      SQLSMALLINT count = 0;
      if (!SQL_SUCCEEDED(SQLNumResultCols(stmt, &count))) return Fail(SQL_HANDLE_STMT, stmt);
      if (count > 0) return static_cast<std::size_t>(count);
      const SQLRETURN rc = SQLMoreResults(stmt);
      if (rc == SQL_NO_DATA) return std::size_t{0};
      if (!SQL_SUCCEEDED(rc)) return Fail(SQL_HANDLE_STMT, stmt);
    }
  }

  // Names and types of the result's columns, and how each is fetched.
  Status DescribeColumns(SQLHSTMT stmt, std::size_t columns, QueryResult& result,
                         std::vector<ColumnPlan>& plans) {
    plans.resize(columns);
    result.columns.resize(columns);
    for (std::size_t i = 0; i < columns; ++i) {
      const auto number = static_cast<SQLUSMALLINT>(i + 1);
      auto name = ColumnText(stmt, number, SQL_DESC_NAME);
      if (!name.ok()) return name.status();
      auto raw_type = ColumnText(stmt, number, SQL_DESC_TYPE_NAME);
      if (!raw_type.ok()) return raw_type.status();
      SQLLEN concise = 0;
      SQLColAttribute(stmt, number, SQL_DESC_CONCISE_TYPE, nullptr, 0, nullptr, &concise);
      ColumnType& type = result.columns[i];
      ColumnPlan& plan = plans[i];
      type.name = *name;
      type.type_name = ReportedTypeName(*raw_type);
      if (store_) {
        // Only a column read straight from a table has a declared type.
        auto table = ColumnText(stmt, number, SQL_DESC_TABLE_NAME);
        plan.undeclared = table.ok() && table->empty();
        plan.hint_text = type.type_name == "VARCHAR" || type.type_name == "TEXT";
      }
      if (plan.undeclared) {
        plan.fetch = ColumnPlan::Fetch::Text;
        continue;
      }
      type.kind = KindForTypeName(type.type_name);
      if (IsUnconvertedTypeName(type.type_name)) {
        plan.fetch = ColumnPlan::Fetch::Skip;
      } else if (type.kind == Kind::Bytes) {
        plan.fetch = ColumnPlan::Fetch::Binary;
      } else if (type.kind == Kind::Double &&
                 (concise == SQL_FLOAT || concise == SQL_DOUBLE || concise == SQL_REAL)) {
        // Floats as binary doubles: their text form may drop digits.
        plan.fetch = ColumnPlan::Fetch::Real;
      }
    }
    return {};
  }

  // One value of the current row as its plan says; an undeclared column's stays text.
  Result<Value> FetchValue(SQLHSTMT stmt, std::size_t index, const ColumnPlan& plan, Kind kind) {
    const auto number = static_cast<SQLUSMALLINT>(index + 1);
    switch (plan.fetch) {
      case ColumnPlan::Fetch::Skip:
        return Value(std::string());
      case ColumnPlan::Fetch::Real: {
        double number_value = 0;
        SQLLEN indicator = 0;
        if (!SQL_SUCCEEDED(SQLGetData(stmt, number, SQL_C_DOUBLE, &number_value,
                                      sizeof number_value, &indicator)))
          return Fail(SQL_HANDLE_STMT, stmt);
        return Value(indicator == SQL_NULL_DATA ? 0.0 : number_value);
      }
      case ColumnPlan::Fetch::Binary:
      case ColumnPlan::Fetch::Text:
        break;
    }
    auto chunks = GetChunks(stmt, number, plan.fetch == ColumnPlan::Fetch::Binary);
    if (!chunks.ok()) return chunks.status();
    if (!plan.undeclared) return FromText(kind, *chunks);
    if (*chunks) return Value(std::move(**chunks));
    return Value();
  }

  // An expression's kind from its values' own forms, with a matching SQL Server type name.
  static void SettleUndeclared(ColumnType& type, std::vector<std::vector<Value>>& rows,
                               std::size_t column, const ColumnPlan& plan) {
    bool any = false, integers = true, decimals = true, dates = true;
    for (const auto& row : rows) {
      const Value& value = row[column];
      if (value.IsNothing()) continue;
      const std::string& text = std::get<std::string>(value);
      any = true;
      const bool integer = IsIntegerForm(text);
      integers = integers && integer;
      decimals = decimals && (integer || IsDecimalForm(text));
      dates = dates && IsStoreDateForm(text);
    }
    // The engine's first value was text: digits in it are a text, not a number.
    if (plan.hint_text && !rows.empty() && !rows.front()[column].IsNothing()) {
      integers = decimals = false;
    }
    if (any && integers) {
      type = {type.name, "BIGINT", Kind::Long};
    } else if (any && decimals) {
      type = {type.name, "FLOAT", Kind::Double};
    } else if (any && dates) {
      type = {type.name, "DATETIME", Kind::DateTime};
    } else {
      type = {type.name, "VARCHAR", Kind::Text};
    }
    for (auto& row : rows) {
      Value& value = row[column];
      std::optional<std::string> text;
      if (!value.IsNothing()) text = std::move(std::get<std::string>(value));
      value = FromText(type.kind, text);
    }
  }

  bool store_;
  int timeout_seconds_;
  std::string database_;  // the store's current database, for translation
  std::unordered_map<std::string, std::string> translated_;
  SQLHDBC dbc_ = SQL_NULL_HDBC;
  bool connected_ = false;
  bool lost_ = false;
  SQLHSTMT schema_check_ = SQL_NULL_HSTMT;  // see CheckSchema
  bool schema_held_ = false;                // inside a transaction of the store
};

// The physical connections of one handle: idle ones wait here for the next statement.
class Pool {
 public:
  explicit Pool(Target target) : target_(std::move(target)) {}

  const Target& target() const { return target_; }

  Result<std::unique_ptr<PhysicalConnection>> Acquire() {
    for (;;) {
      std::unique_ptr<PhysicalConnection> conn;
      {
        const std::lock_guard lock(mu_);
        if (closed_) return Status::Error("the database handle is closed");
        if (idle_.empty()) break;
        conn = std::move(idle_.back());
        idle_.pop_back();
      }
      if (!conn->Dead()) return conn;
    }
    return PhysicalConnection::Connect(target_);
  }

  void Release(std::unique_ptr<PhysicalConnection> conn) {
    if (!conn || conn->lost()) return;
    const std::lock_guard lock(mu_);
    // One not kept is closed with the parameter, once the lock is released.
    if (!closed_ && idle_.size() < kMaxIdleConnections) idle_.push_back(std::move(conn));
  }

  void Close() {
    std::vector<std::unique_ptr<PhysicalConnection>> dropped;
    const std::lock_guard lock(mu_);
    closed_ = true;
    dropped.swap(idle_);
  }

 private:
  const Target target_;
  std::mutex mu_;
  std::vector<std::unique_ptr<PhysicalConnection>> idle_;
  bool closed_ = false;
};

// A connection borrowed for one statement; it goes back to the pool (or away, when broken).
class Lease {
 public:
  explicit Lease(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
  Lease(const Lease&) = delete;
  Lease& operator=(const Lease&) = delete;
  ~Lease() { pool_->Release(std::move(conn_)); }
  Status Take() {
    auto conn = pool_->Acquire();
    if (!conn.ok()) return conn.status();
    conn_ = std::move(*conn);
    return {};
  }
  PhysicalConnection* operator->() { return conn_.get(); }
  std::unique_ptr<PhysicalConnection> Keep() { return std::move(conn_); }

 private:
  std::shared_ptr<Pool> pool_;
  std::unique_ptr<PhysicalConnection> conn_;
};

class OdbcTx final : public DbTx {
 public:
  OdbcTx(std::shared_ptr<Pool> pool, std::unique_ptr<PhysicalConnection> conn)
      : pool_(std::move(pool)), conn_(std::move(conn)) {}
  ~OdbcTx() override {
    if (conn_) (void)End(false);
  }

  Result<QueryResult> Query(const std::string& sql, const std::vector<Value>& args) override {
    if (!conn_) return Status::Error(kEnded);
    auto text = conn_->Translated(sql);
    if (!text.ok()) return text.status();
    return conn_->Query(**text, args);
  }
  Result<std::int64_t> Exec(const std::string& sql, const std::vector<Value>& args) override {
    if (!conn_) return Status::Error(kEnded);
    auto text = conn_->Translated(sql);
    if (!text.ok()) return text.status();
    return conn_->Exec(**text, args);
  }
  Status Commit() override { return End(true); }
  Status Rollback() override { return End(false); }

 private:
  static constexpr const char* kEnded = "the transaction has already ended";

  Status End(bool commit) {
    if (!conn_) return Status::Error(kEnded);
    const Status st = conn_->EndTx(commit);
    pool_->Release(std::move(conn_));
    return st;
  }

  std::shared_ptr<Pool> pool_;
  std::unique_ptr<PhysicalConnection> conn_;
};

class OdbcHandle final : public DbHandle {
 public:
  explicit OdbcHandle(std::shared_ptr<Pool> pool) : pool_(std::move(pool)) {}
  ~OdbcHandle() override { pool_->Close(); }

  Status Ping() override {
    Lease lease(pool_);
    if (Status st = lease.Take(); !st.ok()) return st;
    return lease->Query("SELECT 1", {}).status();
  }

  Result<std::unique_ptr<DbTx>> Begin() override {
    Lease lease(pool_);
    if (Status st = lease.Take(); !st.ok()) return st;
    if (Status st = lease->BeginTx(); !st.ok()) return st;
    return std::unique_ptr<DbTx>(std::make_unique<OdbcTx>(pool_, lease.Keep()));
  }

  Result<QueryResult> Query(const std::string& sql, const std::vector<Value>& args) override {
    Lease lease(pool_);
    if (Status st = lease.Take(); !st.ok()) return st;
    auto text = lease->Translated(sql);
    if (!text.ok()) return text.status();
    return lease->Query(**text, args);
  }

  Result<std::int64_t> Exec(const std::string& sql, const std::vector<Value>& args) override {
    Lease lease(pool_);
    if (Status st = lease.Take(); !st.ok()) return st;
    auto text = lease->Translated(sql);
    if (!text.ok()) return text.status();
    return lease->Exec(**text, args);
  }

  Status Close() override {
    pool_->Close();
    return {};
  }

 private:
  std::shared_ptr<Pool> pool_;
};

// A database name becomes a file name in the store's folder: it must stay a plain name.
bool IsPlainFileName(const std::string& name) {
  return !name.empty() && name.front() != '.' &&
         name.find_first_of(std::string_view("/\\\0", 3)) == std::string::npos;
}

Result<Target> StoreOdbcTarget(const StoreTarget& store) {
  if (!IsPlainFileName(store.database))
    return Status::Error("invalid database name \"" + store.database + "\"");
  const std::string exe = GetPathExe();
  if (exe.empty()) return Status::Error("the program folder is unknown");
  Target target;
  target.timeout_seconds = GetDbSettings().statement_timeout_seconds;
  target.store = true;
  target.store_target = store;
  target.store_file = store.folder / (store.database + ".db");
  target.extension = fs::path(exe) / kStoreExtensionFile;
  std::error_code ec;
  if (!fs::is_regular_file(target.extension, ec))
    return Status::Error("the store's extension module " + target.extension.string() +
                         " is missing");
  // The SQLite ODBC driver takes no braces: its values end at the first ';' (and the module
  // list at the first ',').
  const std::string file = target.store_file.string();
  const std::string extension = target.extension.string();
  if (file.find(';') != std::string::npos || extension.find_first_of(";,") != std::string::npos)
    return Status::Error("the store's paths may not hold ';' or ','");
  target.connection_string =
      std::string("Driver=") + kStoreOdbcDriver + ";Database=" + file + ";LoadExt=" + extension +
      ";BigInt=1;NoCreat=1;Timeout=" + std::to_string(target.timeout_seconds * 1000) + ";";
  return target;
}

}  // namespace

std::string FreeTdsConnectionString(const ConnectionParams& params) {
  std::string text = "Driver=FreeTDS;Server=" + OdbcValue(params.server) + ";";
  if (params.port > 0) text += "Port=" + std::to_string(params.port) + ";";
  text += "UID=" + OdbcValue(params.user) + ";PWD=" + OdbcValue(params.password) +
          ";Database=" + OdbcValue(params.database) + ";TDS_Version=7.4;ClientCharset=UTF-8;";
  return text;
}

Result<std::shared_ptr<DbHandle>> OpenOdbcHandle(const ConnectionParams& params,
                                                 const StoreTarget* store) {
  Target target;
  if (store) {
    auto made = StoreOdbcTarget(*store);
    if (!made.ok()) return made.status();
    target = std::move(*made);
  } else {
    target.connection_string = FreeTdsConnectionString(params);
    target.secret = params.password;
    target.timeout_seconds = GetDbSettings().statement_timeout_seconds;
  }
  auto pool = std::make_shared<Pool>(std::move(target));
  // The first connection is made now, so a wrong server or login shows at opening.
  Lease first(pool);
  if (Status st = first.Take(); !st.ok()) return st;
  return std::shared_ptr<DbHandle>(std::make_shared<OdbcHandle>(pool));
}

}  // namespace ov::helper
