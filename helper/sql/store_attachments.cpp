#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <string_view>
#include <system_error>

#include "helper/sql/drivers.h"
#include "helper/sql/helper_sql.h"
#include "helper/text_case.h"

namespace ov::helper {

namespace fs = std::filesystem;

namespace {

// How many databases one connection of the linked engine may attach (10 unless built otherwise).
int AttachLimit() {
  static const int limit = [] {
    sqlite3* db = nullptr;
    int value = 10;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
      value = sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, -1);
    }
    sqlite3_close_v2(db);
    return value;
  }();
  return limit;
}

}  // namespace

std::vector<Attachment> StoreAttachments(const StoreTarget& target) {
  std::vector<Attachment> out;
  const std::size_t limit = static_cast<std::size_t>(std::max(AttachLimit(), 0));
  if (limit == 0) return out;
  std::error_code ec;

  const std::string& dictionary = GetDbSettings().dictionary;
  if (!dictionary.empty() && !EqualsIgnoringAsciiCase(dictionary, target.database)) {
    const fs::path file = target.folder / (dictionary + ".db");
    if (fs::is_regular_file(file, ec)) out.push_back({dictionary, file});
  }
  // Attached names are case-blind, as the engine's are.
  const auto taken = [&](const std::string& name) {
    return EqualsIgnoringAsciiCase(name, target.database) ||
           std::any_of(out.begin(), out.end(),
                       [&](const Attachment& a) { return EqualsIgnoringAsciiCase(a.name, name); });
  };

  std::vector<fs::path> others;
  for (fs::directory_iterator it(target.folder, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    if (path.extension() != ".db" || !it->is_regular_file(ec)) continue;
    if (!path.stem().empty()) others.push_back(path);
  }
  // A stable order, so the same databases are attached when the folder holds more than fit.
  std::sort(others.begin(), others.end());
  for (const fs::path& path : others) {
    if (out.size() >= limit) break;
    std::string name = path.stem().string();
    if (!taken(name)) out.push_back({std::move(name), path});
  }
  return out;
}

}  // namespace ov::helper
