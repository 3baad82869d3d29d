/*
 * Appends one timestamped JSON line to a CAE journal and forces it to disk before returning. The
 * line starts with "momento", followed by the caller's keys in order. A process-wide mutex orders
 * threads, and flock orders processes. The write loop survives partial writes and EINTR.
 */
#include "service/tango/diario_cae.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

#include "helper/helper_files.h"
#include "helper/sql/value.h"

namespace ov::tango {

std::string PathDiarioCaePorDefecto() {
  return (std::filesystem::path(helper::GetPathExe()) / kDiarioCae).string();
}

Status EscribirDiarioCae(const std::string& path, const nlohmann::ordered_json& linea) {
  static std::mutex mu;
  nlohmann::ordered_json out;
  out["momento"] = helper::DateTime::Now().ToSql();
  // A caller key named "momento" replaces the timestamp's value but keeps its first position.
  for (const auto& [k, v] : linea.items()) out[k] = v;
  const std::string text = out.dump() + "\n";

  std::lock_guard lock(mu);
  // Existence is checked before O_CREAT so the code knows whether this call created the file.
  const bool nuevo = !std::filesystem::exists(path);
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0640);
  if (fd < 0) return Status::Error(path + ": " + std::strerror(errno));
  // The message is built before close, so close cannot change the errno it reports.
  const auto falla = [&](const char* what) {
    const std::string e = std::string(what) + " " + path + ": " + std::strerror(errno);
    ::close(fd);
    return Status::Error(e);
  };
  // The lock is released by the close of fd, on success and in falla alike.
  if (::flock(fd, LOCK_EX) != 0) return falla("flock");
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return falla("write");
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fdatasync(fd) != 0) return falla("fdatasync");
  ::close(fd);
  if (nuevo) {
    // A new file's directory entry must reach the disk too.
    const auto dir = std::filesystem::absolute(path).parent_path();
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The line itself is already synced, so a failure to open or sync the directory is not
    // reported.
    if (dfd >= 0) {
      ::fsync(dfd);
      ::close(dfd);
    }
  }
  return {};
}

}  // namespace ov::tango
