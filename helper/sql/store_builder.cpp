#include "helper/sql/store_builder.h"

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "helper/sql/quote_name.h"
#include "helper/sql/sqlite_ext.h"
#include "helper/text_case.h"

namespace ov::helper {

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

std::vector<fs::path> SqlFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".sql") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Where a column's type follows its name: in CREATE TABLE's list or after ALTER TABLE's ADD.
constexpr const char* kColumnStart =
    R"((?:^|[,(]|\bADD(?:\s+COLUMN)?)\s*(?:\[[^\]\n]+\]|[A-Za-z_][A-Za-z0-9_]*)\s+)";

// Text columns compare as SQL Server's default collation does: case and trailing blanks ignored.
std::string AddCollation(const std::string& script) {
  static const std::regex text_column(
      std::string("(") + kColumnStart +
          R"((?:N?VARCHAR|N?CHAR|N?TEXT)\b(?:\s*\(\s*(?:\d+|MAX)\s*\))?)(?!\s*COLLATE))",
      std::regex::icase | std::regex::multiline);
  return std::regex_replace(script, text_column, std::string("$1 COLLATE ") + kStoreCollation);
}

// A column keeps its SQL Server type name as the first word of its declaration; a second word
// gives SQLite the affinity that makes it behave as on SQL Server. Date-times are texts (with
// numeric affinity '20240531' would become a number) compared as instants; exact numerics are
// reals, so that 5.00 / 2 is 2.5 and not the integer division of a stored 5.
std::string DeclareAffinities(const std::string& script) {
  static const std::regex date_column(
      std::string("(") + kColumnStart +
          R"((?:SMALLDATETIME|DATETIME2|DATETIME|DATE))\b(\s*\(\s*\d+\s*\))?)",
      std::regex::icase | std::regex::multiline);
  static const std::regex exact_column(
      std::string("(") + kColumnStart +
          R"((?:DECIMAL|NUMERIC|SMALLMONEY|MONEY))\b(\s*\(\s*\d+\s*(?:,\s*\d+\s*)?\))?)",
      std::regex::icase | std::regex::multiline);
  const std::string dated = std::regex_replace(
      script, date_column, std::string("$1 TEXT$2 COLLATE ") + kStoreDateCollation);
  return std::regex_replace(dated, exact_column, "$1 REAL$2");
}

// SQLite type names take numbers only: VARCHAR(MAX) is declared as plain VARCHAR.
std::string DropMaxLength(const std::string& script) {
  static const std::regex max_length(R"(\b((?:N?VAR)?(?:CHAR|BINARY))\s*\(\s*MAX\s*\))",
                                     std::regex::icase);
  return std::regex_replace(script, max_length, "$1");
}

std::string DropGoLines(const std::string& script) {
  static const std::regex go_line(R"(^\s*GO\s*$)", std::regex::icase | std::regex::multiline);
  return std::regex_replace(script, go_line, "");
}

struct DbCloser {
  void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};

Status ExecOn(sqlite3* db, const std::string& text, const std::string& origin) {
  char* err = nullptr;
  if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = origin + ": " + (err ? err : "unknown error");
    sqlite3_free(err);
    return Status::Error(message);
  }
  return {};
}

// Rows of a query whose columns are all texts.
std::vector<std::vector<std::string>> TextRows(sqlite3* db, const std::string& sql,
                                               const std::string& arg = {}) {
  std::vector<std::vector<std::string>> rows;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return rows;
  if (!arg.empty()) sqlite3_bind_text(st, 1, arg.c_str(), -1, SQLITE_TRANSIENT);
  while (sqlite3_step(st) == SQLITE_ROW) {
    std::vector<std::string> row;
    for (int c = 0; c < sqlite3_column_count(st); ++c) {
      const auto* text = sqlite3_column_text(st, c);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  return rows;
}

bool IsDateType(std::string_view declared) {
  const std::string type = AsciiUpper(declared.substr(0, declared.find_first_of(" (")));
  return type == "DATETIME" || type == "SMALLDATETIME" || type == "DATETIME2" || type == "DATE";
}

// A date written in any form SQL Server accepts ('20240531', 0, ISO) is kept in the stored
// form, so reads, sorting and the store's functions see one form on both drivers; a text that
// is no date fails the write, as on SQL Server.
Status KeepDatesStored(sqlite3* db) {
  const auto tables =
      TextRows(db,
               "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' "
               "ESCAPE '\\'");
  for (const auto& table : tables) {
    const std::string& name = table[0];
    std::vector<std::string> dates;
    for (const auto& col : TextRows(db, "SELECT name, type FROM pragma_table_info(?)", name))
      if (IsDateType(col[1])) dates.push_back(QuoteStoreName(col[0]));
    const std::string ins = QuoteStoreName("ov_dates_ins_" + name);
    const std::string upd = QuoteStoreName("ov_dates_upd_" + name);
    std::string sql = "DROP TRIGGER IF EXISTS " + ins + "; DROP TRIGGER IF EXISTS " + upd + ";";
    if (!dates.empty()) {
      std::string when, set, of;
      for (const std::string& col : dates) {
        when += (when.empty() ? "" : " OR ") + std::string("ov_date_unstored(NEW.") + col + ")";
        set += (set.empty() ? "" : ", ") + col + " = ov_store_date(" + col + ")";
        of += (of.empty() ? "" : ", ") + col;
      }
      const std::string body = " WHEN " + when + " BEGIN UPDATE " + QuoteStoreName(name) + " SET " +
                               set + " WHERE rowid = NEW.rowid; END;";
      sql += "CREATE TRIGGER " + ins + " AFTER INSERT ON " + QuoteStoreName(name) + body;
      sql +=
          "CREATE TRIGGER " + upd + " AFTER UPDATE OF " + of + " ON " + QuoteStoreName(name) + body;
    }
    if (Status st = ExecOn(db, sql, name); !st.ok()) return st;
  }
  return {};
}

std::string TextLiteral(std::string_view text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

// The ERP's identity counters stand past the rows the scripts wrote, as in a live company: a
// table's own id column (ID_<table>) draws from the table's counter, and a counter seeded for a
// column (tabla, columna) from that column.
Status KeepCountersPastRows(sqlite3* db, const std::string& origin) {
  if (TextRows(db, "SELECT name FROM sqlite_schema WHERE type = 'table' AND name = 'ov_counters'")
          .empty())
    return {};
  std::string sql;
  const auto past = [&](const std::string& table, const std::string& column,
                        const std::string& counter_column) {
    sql += "INSERT INTO ov_counters (tabla, columna, valor) SELECT " + TextLiteral(table) + ", " +
           TextLiteral(counter_column) + ", coalesce(max(" + QuoteStoreName(column) +
           "), 0) FROM " + QuoteStoreName(table) +
           " WHERE true ON CONFLICT (tabla, columna) DO UPDATE SET valor = "
           "max(valor, excluded.valor);";
  };
  const auto tables =
      TextRows(db,
               "SELECT name FROM sqlite_schema WHERE type = 'table' AND name NOT "
               "LIKE 'sqlite\\_%' ESCAPE '\\' AND name NOT LIKE 'ov\\_%' ESCAPE '\\'");
  const auto seeded = TextRows(db, "SELECT tabla, columna FROM ov_counters WHERE columna <> ''");
  for (const auto& table : tables) {
    for (const auto& col : TextRows(db, "SELECT name FROM pragma_table_info(?)", table[0])) {
      if (EqualsIgnoringAsciiCase(col[0], "ID_" + table[0])) past(table[0], col[0], "");
      for (const auto& counter : seeded) {
        if (EqualsIgnoringAsciiCase(counter[0], table[0]) &&
            EqualsIgnoringAsciiCase(counter[1], col[0]))
          past(counter[0], col[0], counter[1]);
      }
    }
  }
  return sql.empty() ? Status() : ExecOn(db, sql, origin);
}

Status RunOn(sqlite3* db, const std::string& script, const std::string& origin) {
  const std::string text = DeclareAffinities(AddCollation(DropMaxLength(DropGoLines(script))));
  if (Status st = ExecOn(db, text, origin); !st.ok()) return st;
  return KeepDatesStored(db);
}

Result<std::unique_ptr<sqlite3, DbCloser>> OpenFile(const fs::path& file) {
  sqlite3* raw = nullptr;
  const int rc =
      sqlite3_open_v2(file.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, DbCloser> db(raw);
  if (rc != SQLITE_OK)
    return Status::Error(std::string("open ") + file.string() + ": " + sqlite3_errstr(rc));
  RegisterStoreFunctions(db.get());
  return db;
}

}  // namespace

Status RunScript(const fs::path& db_file, const std::string& script_text) {
  auto db = OpenFile(db_file);
  if (!db) return db.status();
  return RunOn(db->get(), script_text, db_file.filename().string());
}

Status BuildStore(const fs::path& scripts_dir, const fs::path& out_dir,
                  const std::string& dictionary, const std::vector<std::string>& companies,
                  const PrepareStore& prepare) {
  std::error_code ec;
  fs::create_directories(out_dir, ec);
  if (ec) return Status::Error("create " + out_dir.string() + ": " + ec.message());

  auto build = [&](const std::string& name, const fs::path& own_dir) -> Status {
    const fs::path file = out_dir / (name + ".db");
    fs::remove(file, ec);
    if (prepare) {
      // Alone in a folder of its own, so no other database of the build is attached to it.
      const fs::path staging = out_dir / ("." + name + ".prepare");
      fs::remove_all(staging, ec);
      fs::create_directories(staging, ec);
      if (auto created = OpenFile(staging / (name + ".db")); !created) return created.status();
      if (Status st = prepare(staging, name, name == dictionary); !st.ok()) return st;
      fs::rename(staging / (name + ".db"), file, ec);
      if (ec) return Status::Error("move " + file.string() + ": " + ec.message());
      fs::remove_all(staging, ec);
    }
    auto db = OpenFile(file);
    if (!db) return db.status();
    // One transaction per database keeps the build fast.
    if (Status st = ExecOn(db->get(), "PRAGMA journal_mode=WAL; BEGIN;", name); !st.ok()) return st;
    for (const auto& dir : {scripts_dir / "common", own_dir}) {
      for (const auto& script : SqlFiles(dir)) {
        if (Status st = RunOn(db->get(), ReadFile(script), script.filename().string()); !st.ok())
          return st;
      }
    }
    if (Status st = KeepCountersPastRows(db->get(), name); !st.ok()) return st;
    return ExecOn(db->get(), "COMMIT;", name);
  };

  if (Status st = build(dictionary, scripts_dir / "dictionary"); !st.ok()) return st;
  for (const auto& company : companies) {
    if (Status st = build(company, scripts_dir / "company"); !st.ok()) return st;
  }
  return {};
}

}  // namespace ov::helper
