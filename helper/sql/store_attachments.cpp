#include <algorithm>
#include <system_error>

#include "helper/helper_sql.h"
#include "helper/sql/drivers.h"

namespace ov::helper {

namespace fs = std::filesystem;

namespace {
bool SameName(const std::string& a, const std::string& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}
}  // namespace

std::vector<Attachment> StoreAttachments(const StoreTarget& target) {
  // SQLite attaches at most ten databases; the dictionary comes first since every request
  // may read it.
  constexpr std::size_t kMaxAttached = 10;
  std::vector<Attachment> out;
  std::error_code ec;
  const std::string dictionary = GetDbSettings().dictionary;
  if (!dictionary.empty() && !SameName(dictionary, target.database)) {
    const fs::path file = target.folder / (dictionary + ".db");
    if (fs::exists(file, ec)) out.push_back({dictionary, file});
  }
  std::vector<fs::path> others;
  for (const auto& entry : fs::directory_iterator(target.folder, ec)) {
    if (entry.path().extension() != ".db") continue;
    const std::string name = entry.path().stem().string();
    if (SameName(name, target.database) || SameName(name, dictionary)) continue;
    others.push_back(entry.path());
  }
  std::sort(others.begin(), others.end());
  for (const auto& file : others) {
    if (out.size() >= kMaxAttached) break;
    out.push_back({file.stem().string(), file});
  }
  return out;
}

}  // namespace ov::helper
