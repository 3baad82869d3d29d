/*
 * Resolves paths against the running program's folder, tests for files, creates unique temporary
 * files, reads the host name, writes a timestamped log line and flushes a folder's entries to
 * disk. GetPathExe reads the folder once and caches it; EnCarpetaPrograma and RutaPlantilla build
 * on it, so if it is empty they return paths relative to the current folder.
 */
#include "helper/helper_files.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <span>
#include <system_error>

#include "helper/encoding.h"
#include "helper/sql/value.h"

namespace ov::helper {

std::string GetPathExe() {
  // The program does not move while it runs; every voucher asks for it more than once.
  static const std::string folder = [] {
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // A failed read caches the empty string for the rest of the process; later calls do not retry.
    return ec ? std::string() : exe.parent_path().string();
  }();
  return folder;
}

std::filesystem::path EnCarpetaPrograma(std::string_view ruta) {
  std::filesystem::path path(ruta);
  if (path.is_relative()) path = std::filesystem::path(GetPathExe()) / path;
  return path;
}

std::optional<std::string> RutaPlantilla(std::string_view carpeta, std::string_view archivo) {
  // Any ".." substring refuses the name, so "a..b.rpt" is refused too; an embedded NUL is refused
  // because the C-level open would cut the name there.
  if (archivo.empty() || archivo.find_first_of("/\\") != std::string_view::npos ||
      archivo.find("..") != std::string_view::npos ||
      archivo.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return (std::filesystem::path(GetPathExe()) / carpeta / archivo).string();
}

bool FileExists(const std::string& path) {
  std::error_code ec;
  const bool found = std::filesystem::exists(path, ec);
  // Any error other than "no such file" counts as existing; for example, permission denied on a
  // parent folder gives true.
  return found || (ec && ec != std::errc::no_such_file_or_directory);
}

std::string TempFileName(std::string_view prefix, std::string_view suffix) {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return {};
  // Only a name clash (EEXIST) leads to another of the 8 attempts; any other open error stops at
  // once.
  for (int attempt = 0; attempt < 8; ++attempt) {
    unsigned char random[16];
    if (RAND_bytes(random, sizeof random) != 1) return {};
    std::string name(prefix);
    name += EncodeHex(std::span<const std::uint8_t>(random, sizeof random));
    name += suffix;
    const std::string path = (dir / name).string();
    // O_EXCL fails when the name already exists, and O_NOFOLLOW refuses a symbolic link there; the
    // descriptor is closed at once and only the path is returned.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    if (errno != EEXIST) break;
  }
  SPDLOG_ERROR("TempFileName: no se pudo crear el archivo temporal");
  return {};
}

std::string GetComputerNetName() {
  char name[HOST_NAME_MAX + 1] = {0};
  // Passing one byte less keeps the last zeroed byte as a terminator even if a truncated name
  // comes back without one.
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return name;
}

void Debug(std::string_view text) { SPDLOG_INFO("{}\t{}", DateTime::Now().ToSql(), text); }

Status SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Status::Error("open " + folder + ": " + std::strerror(errno));
  const bool synced = ::fsync(fd) == 0;
  // The error text is taken before close, which may change errno.
  const std::string why = synced ? "" : std::strerror(errno);
  ::close(fd);
  if (!synced) return Status::Error("fsync " + folder + ": " + why);
  return {};
}

}  // namespace ov::helper
