// Choosing the driver for a connection text.
#include <algorithm>
#include <cctype>
#include <vector>

#include "helper/helper_files.h"
#include "helper/sql/drivers.h"
#include "helper/text_case.h"

namespace ov::helper {

namespace {

// Returns false when the prefix is longer than s, so the compare never reads past the end.
bool StartsWith(const std::string& s, std::string_view prefix) {
  return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

namespace {

// value_start and end are offsets into the original text, so a caller can cut out the raw value,
// braces included, without rebuilding the rest of the text.
struct TextItem {
  std::string key;                       // as written
  std::string value;                     // braces removed, `}}` read as `}`
  std::size_t value_start = 0, end = 0;  // where the raw value starts and the item ends
};

// The items of a connection text as ODBC reads them: `key=value` separated by `;`, a value in
// braces running to its closing brace whatever it holds.
std::vector<TextItem> SplitConnectionText(const std::string& text) {
  std::vector<TextItem> items;
  std::size_t pos = 0;
  while (pos < text.size()) {
    TextItem item;
    // A segment with no `=` before the next `;`, such as "a" in "a;b=1", is skipped whole, so only
    // b becomes an item.
    const std::size_t eq = text.find_first_of("=;", pos);
    if (eq == std::string::npos || text[eq] == ';') {
      pos = eq == std::string::npos ? text.size() : eq + 1;
      continue;
    }
    item.key = text.substr(pos, eq - pos);
    item.value_start = eq + 1;
    std::size_t i = eq + 1;
    // A braced value runs to the first `}` not followed by another; "{a}}b}" reads as "a}b", and a
    // brace never closed runs to the end of the text.
    if (i < text.size() && text[i] == '{') {
      for (++i; i < text.size(); ++i) {
        if (text[i] != '}') {
          item.value += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == '}') {
          item.value += '}';
          ++i;
        } else {
          ++i;
          break;
        }
      }
      // Anything between the closing brace and the next `;` is not part of the value.
      i = std::min(text.find(';', i), text.size());
    } else {
      // A plain value ends at the next `;` or the end; in "Server=x;Database=y" the server value
      // is "x" and its end is 8.
      i = std::min(text.find(';', i), text.size());
      item.value = text.substr(eq + 1, i - eq - 1);
    }
    // end is the index of the `;` or text.size(), so pos = end + 1 steps over the separator.
    item.end = i;
    items.push_back(std::move(item));
    pos = i + 1;
  }
  return items;
}

}  // namespace

// A value without `;`, `{`, `}` and without leading or trailing space passes through unchanged, an
// empty one included; any other is braced with each `}` doubled, so "a}b" becomes "{a}}b}", which
// SplitConnectionText reads back as "a}b".
std::string OdbcValue(std::string_view value) {
  const bool plain = value.find_first_of(";{}") == std::string_view::npos &&
                     (value.empty() || (!std::isspace(static_cast<unsigned char>(value.front())) &&
                                        !std::isspace(static_cast<unsigned char>(value.back()))));
  if (plain) return std::string(value);
  std::string out = "{";
  for (const char ch : value) {
    out.push_back(ch);
    if (ch == '}') out.push_back('}');
  }
  out.push_back('}');
  return out;
}

Result<ConnectionParams> ParseConnectionText(const std::string& text) {
  ConnectionParams params;
  for (const TextItem& item : SplitConnectionText(text)) {
    // Keys match case-insensitively but are not trimmed, so " Server" is ignored; a repeated key
    // keeps its last value, and atoi gives 0 for a port that is not numeric.
    const std::string key = AsciiLower(item.key);
    if (key == "server")
      params.server = item.value;
    else if (key == "user id")
      params.user = item.value;
    else if (key == "password")
      params.password = item.value;
    else if (key == "database")
      params.database = item.value;
    else if (key == "port")
      params.port = std::atoi(item.value.c_str());
  }
  // Only server and database are required; user, password and port may stay empty or zero.
  if (params.server.empty() || params.database.empty())
    return Status::Error("connection text without server or database");
  return params;
}

// Each password value is dropped and its key kept: "Server=s;Password={a;b};Database=d" becomes
// "Server=s;Password=;Database=d", because the copy skips from value_start to the item's end.
std::string MaskConnectionText(const std::string& text) {
  std::string out;
  std::size_t copied = 0;
  for (const TextItem& item : SplitConnectionText(text)) {
    if (AsciiLower(item.key) != "password") continue;
    out.append(text, copied, item.value_start - copied);
    copied = item.end;
  }
  out.append(text, copied, std::string::npos);
  return out;
}

namespace {

// The embedded store's folder of a server value; empty for SQL Server.
std::string StorePrefix(const std::string& server) {
  // "sqlite:" is tested first, so the prefix returned is the one the server value really starts
  // with.
  for (std::string_view prefix : {"sqlite:", "odbc-sqlite:"})
    if (StartsWith(server, prefix)) return std::string(prefix);
  return {};
}

}  // namespace

Result<std::shared_ptr<DbHandle>> OpenHandle(const std::string& connection_text) {
  auto params = ParseConnectionText(connection_text);
  if (!params) return params.status();
  // 7 and 12 are the lengths of "sqlite:" and "odbc-sqlite:", so a server "sqlite:data" gives the
  // folder from "data".
  if (StartsWith(params->server, "sqlite:")) {
    return OpenSqliteHandle({EnCarpetaPrograma(params->server.substr(7)), params->database});
  }
  if (StartsWith(params->server, "odbc-sqlite:")) {
    const StoreTarget target{EnCarpetaPrograma(params->server.substr(12)), params->database};
    return OpenOdbcHandle(*params, &target);
  }
  // A null store target selects plain SQL Server.
  return OpenOdbcHandle(*params, nullptr);
}

Result<std::vector<std::string>> ListDatabases(const std::string& connection_text) {
  auto params = ParseConnectionText(connection_text);
  if (!params) return params.status();
  std::vector<std::string> names;
  const std::string prefix = StorePrefix(params->server);
  // For an embedded store, each ".db" file in the folder is one database, named by its stem:
  // "main.db" lists as "main".
  if (!prefix.empty()) {
    // One file per database; the dictionary and companies alike.
    std::error_code ec;
    const auto folder = EnCarpetaPrograma(params->server.substr(prefix.size()));
    // With an error_code the iterator does not throw; on failure it is at its end, the loop does
    // nothing and ec is tested afterwards.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      if (entry.path().extension() == ".db") names.push_back(entry.path().stem().string());
    }
    if (ec) return Status::Error("cannot list " + folder.string() + ": " + ec.message());
  } else {
    // The handle is closed before rows is checked, so it is closed on a failed query too.
    auto handle = OpenHandle(connection_text);
    if (!handle) return handle.status();
    auto rows = (*handle)->Query("select name from sys.databases order by name", {});
    (*handle)->Close();
    if (!rows) return rows.status();
    for (const auto& row : rows->rows) names.emplace_back(row.TextAt(0));
  }
  // Directory order is unspecified, so the names are sorted in both branches.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace ov::helper
