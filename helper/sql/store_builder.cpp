#include "helper/sql/store_builder.h"

#include <sqlite3.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>

#include "helper/sql/sqlite_ext.h"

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

// Text columns compare as SQL Server's default collation does: case and trailing blanks ignored.
std::string AddCollation(const std::string& script) {
  static const std::regex text_column(
      R"(((?:^|[,(])\s*(?:\[[^\]\n]+\]|[A-Za-z_][A-Za-z0-9_]*)\s+(?:N?VARCHAR|N?CHAR|N?TEXT)\b(?:\s*\(\s*(?:\d+|MAX)\s*\))?)(?!\s*COLLATE))",
      std::regex::icase | std::regex::multiline);
  return std::regex_replace(script, text_column, std::string("$1 COLLATE ") + kStoreCollation);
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

Status RunOn(sqlite3* db, const std::string& script, const std::string& origin) {
  char* err = nullptr;
  const std::string text = AddCollation(DropMaxLength(DropGoLines(script)));
  if (sqlite3_exec(db, text.c_str(), nullptr, nullptr, &err) != SQLITE_OK) {
    std::string message = origin + ": " + (err ? err : "unknown error");
    sqlite3_free(err);
    return Status::Error(message);
  }
  return {};
}

Result<std::unique_ptr<sqlite3, DbCloser>> OpenFile(const fs::path& file) {
  sqlite3* raw = nullptr;
  const int rc = sqlite3_open_v2(file.c_str(), &raw,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  std::unique_ptr<sqlite3, DbCloser> db(raw);
  if (rc != SQLITE_OK) return Status::Error(std::string("open ") + file.string() + ": " +
                                            sqlite3_errstr(rc));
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
    if (Status st = RunOn(db->get(), "PRAGMA journal_mode=WAL; BEGIN;", name); !st.ok()) return st;
    for (const auto& dir : {scripts_dir / "common", own_dir}) {
      for (const auto& script : SqlFiles(dir)) {
        if (Status st = RunOn(db->get(), ReadFile(script), script.filename().string()); !st.ok())
          return st;
      }
    }
    return RunOn(db->get(), "COMMIT;", name);
  };

  if (Status st = build(dictionary, scripts_dir / "dictionary"); !st.ok()) return st;
  for (const auto& company : companies) {
    if (Status st = build(company, scripts_dir / "company"); !st.ok()) return st;
  }
  return {};
}

}  // namespace ov::helper
