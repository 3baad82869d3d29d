#include "helper/helper_files.h"

#include <system_error>

namespace ov::helper {

std::string GetPathExe() {
  std::error_code ec;
  const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  return exe.parent_path().string();
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  const bool found = std::filesystem::exists(path, ec);
  return found || (ec && ec != std::errc::no_such_file_or_directory);
}

}  // namespace ov::helper
