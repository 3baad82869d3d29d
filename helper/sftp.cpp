/*
 * Uploads one file, or downloads a folder's new files, over SFTP through libcurl. It logs in with
 * a public key and accepts only servers whose key matches the known-hosts file. Each call builds a
 * Session, which copies the process-wide settings once and configures one curl handle; the session
 * must pass Ready before any transfer. That handle is reused for the listing and for every file.
 * Downloads parse the server's long listing, skip folders and unsafe names, and write each file
 * under a working name that is renamed only after it is synced.
 */
#include "helper/sftp.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <sstream>
#include <vector>

#include "helper/curl_easy.h"
#include "helper/helper_files.h"

namespace ov::helper {

namespace fs = std::filesystem;

namespace {

// Guarded by the mutex. GetSftpSettings returns a copy, so a session keeps consistent values even
// if they are changed during a transfer.
std::mutex settings_mutex;
SftpSettings settings;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Why the host key check refused the server, for the error text.
struct HostCheck {
  std::string refusal;
};

// Called by curl with the result of comparing the server's key against the known-hosts file. Only
// an exact match passes, so an unknown host is refused rather than added. The wording of the
// refusal is left in the session's HostCheck for Perform to report.
int CheckHostKey(CURL*, const curl_khkey*, const curl_khkey*, curl_khmatch match, void* user) {
  auto* check = static_cast<HostCheck*>(user);
  if (match == CURLKHMATCH_OK) return CURLKHSTAT_FINE;
  check->refusal = match == CURLKHMATCH_MISMATCH
                       ? "la clave del servidor no coincide con la conocida"
                       : "la clave del servidor no es conocida";
  return CURLKHSTAT_REJECT;
}

// Percent-encodes each segment between slashes and keeps the slashes: "in box/a b.txt" gives
// "in%20box/a%20b.txt". When no slash remains, substr takes the rest of the path.
std::string EscapePath(CURL* c, const std::string& path) {
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const auto slash = path.find('/', start);
    const std::string segment = path.substr(start, slash - start);
    char* escaped = curl_easy_escape(c, segment.c_str(), static_cast<int>(segment.size()));
    if (escaped) {
      out += escaped;
      curl_free(escaped);
    }
    if (slash == std::string::npos) break;
    out += '/';
    start = slash + 1;
  }
  return out;
}

// One SSH session: every transfer made through it reuses the same connection.
class Session {
 public:
  Session(const std::string& host, int port, const std::string& user,
          const std::string& private_key_file)
      : curl_("sftp"), host_(host), port_(port) {
    // The settings are read once, here; later changes affect only later sessions.
    const SftpSettings s = GetSftpSettings();
    known_hosts_ =
        s.known_hosts.empty() ? (fs::path(GetPathExe()) / "known_hosts").string() : s.known_hosts;
    max_listing_ = s.max_listing;
    CURL* c = curl_.get();
    // A handle that failed to initialise skips all setup; Ready reports it before any use.
    if (!c) return;
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_SSH_AUTH_TYPES, static_cast<long>(CURLSSH_AUTH_PUBLICKEY));
    curl_easy_setopt(c, CURLOPT_SSH_PRIVATE_KEYFILE, private_key_file.c_str());
    curl_easy_setopt(c, CURLOPT_SSH_KNOWNHOSTS, known_hosts_.c_str());
    curl_easy_setopt(c, CURLOPT_SSH_KEYFUNCTION, &CheckHostKey);
    curl_easy_setopt(c, CURLOPT_SSH_KEYDATA, &check_);
    curl_.TimeLimits(s.connect_timeout, std::chrono::milliseconds::zero());
    curl_.StallLimit(s.stall_timeout);
  }

  // Refuses to connect at all when no host key could be checked.
  Status Ready() const {
    if (!curl_.ok()) return Status::Error("curl_easy_init");
    if (port_ <= 0 || host_.empty()) return Status::Error("servidor SFTP sin host o puerto");
    std::error_code ec;
    if (!fs::is_regular_file(known_hosts_, ec)) {
      return Status::Error("no existe el archivo de claves de host conocidas " + known_hosts_);
    }
    return {};
  }

  std::string Url(const std::string& path) {
    const std::string host =
        host_.find(':') != std::string::npos && host_.front() != '[' ? "[" + host_ + "]" : host_;
    std::string url = "sftp://" + host + ":" + std::to_string(port_);
    if (path.empty() || path.front() != '/') url += "/~/";
    return url + EscapePath(curl_.get(), path);
  }

  CURL* get() { return curl_.get(); }

  // The server's listing of a folder, capped like every answer collected in memory.
  void CollectListing(std::string* listing) { curl_.CollectBody(listing, max_listing_); }

  // The refusal is cleared before each transfer, so a host-key refusal from an earlier transfer
  // cannot be reported for a later failure.
  Status Perform() {
    check_.refusal.clear();
    const CURLcode rc = curl_.Perform();
    if (rc == CURLE_OK) return {};
    if (!check_.refusal.empty()) {
      return Status::Error("SFTP " + host_ + ":" + std::to_string(port_) + ": " + check_.refusal);
    }
    return Status::Error(curl_.ErrorText(rc));
  }

 private:
  CurlEasy curl_;
  std::string host_;
  int port_;
  std::string known_hosts_;
  std::size_t max_listing_ = kPeerBodyLimit;
  HostCheck check_;
};

// Both callbacks report bytes, i.e. items times size. A short count ends an upload at end of file,
// and makes curl fail a download whose write came up short.
size_t ReadFile(char* buffer, size_t size, size_t count, void* user) {
  return std::fread(buffer, size, count, static_cast<std::FILE*>(user)) * size;
}

size_t WriteFile(char* data, size_t size, size_t count, void* user) {
  return std::fwrite(data, size, count, static_cast<std::FILE*>(user)) * size;
}

struct Entry {
  std::string name;
  bool folder = false;
};

// The long listing of the server: mode, links, owner, group, size, three date fields, name.
std::vector<Entry> ParseListing(const std::string& listing) {
  std::vector<Entry> entries;
  std::istringstream lines(listing);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t at = 0;
    for (int field = 0; field < 8 && at != std::string::npos; ++field) {
      at = line.find_first_not_of(' ', at);
      if (at != std::string::npos) at = line.find(' ', at);
    }
    if (at == std::string::npos || line.empty()) continue;
    Entry e;
    e.folder = line[0] == 'd';
    e.name = line.substr(at + 1);
    if (line[0] == 'l') e.name = e.name.substr(0, e.name.find(" -> "));
    entries.push_back(std::move(e));
  }
  return entries;
}

// A name the server gives must stay a plain name inside the local folder.
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

void SetSftpSettings(SftpSettings s) {
  std::lock_guard lock(settings_mutex);
  settings = std::move(s);
}

SftpSettings GetSftpSettings() {
  std::lock_guard lock(settings_mutex);
  return settings;
}

// If the local size cannot be read, only the size hint is left out; the upload still runs through
// ReadFile until it returns zero.
Status SFTPUploadFile(const std::string& host, int port, const std::string& user,
                      const std::string& private_key_file, const std::string& local_path,
                      const std::string& remote_path) {
  Session session(host, port, user, private_key_file);
  if (Status st = session.Ready(); !st.ok()) return st;
  const File local(std::fopen(local_path.c_str(), "rb"));
  if (!local) return Status::Error("no se puede abrir " + local_path);
  std::error_code ec;
  const auto size = fs::file_size(local_path, ec);
  CURL* c = session.get();
  const std::string url = session.Url(remote_path);
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, &ReadFile);
  curl_easy_setopt(c, CURLOPT_READDATA, local.get());
  if (!ec) curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(size));
  return session.Perform();
}

Status SFTPDownloadFiles(const std::string& host, int port, const std::string& user,
                         const std::string& private_key_file, const std::string& remote_folder,
                         const std::string& local_folder) {
  Session session(host, port, user, private_key_file);
  if (Status st = session.Ready(); !st.ok()) return st;
  CURL* c = session.get();
  std::string folder = remote_folder;
  // The trailing slash makes the URL name a folder, so curl returns its listing instead of a file.
  if (folder.empty() || folder.back() != '/') folder += '/';
  std::string listing;
  const std::string list_url = session.Url(folder);
  curl_easy_setopt(c, CURLOPT_URL, list_url.c_str());
  // A listing longer than max_listing makes Perform fail, ending the run before any file is
  // fetched.
  session.CollectListing(&listing);
  if (Status st = session.Perform(); !st.ok()) return st;

  const fs::path local_dir(local_folder);
  for (const Entry& entry : ParseListing(listing)) {
    if (entry.folder || !PlainName(entry.name)) continue;
    std::error_code ec;
    // An error from exists counts as absent, and the file is then fetched.
    if (fs::exists(local_dir / entry.name, ec) ||
        fs::exists(local_dir / ("bak_" + entry.name), ec)) {
      continue;
    }
    // Fetched under a working name, so a broken copy never passes for a complete file.
    const fs::path target = local_dir / entry.name;
    const fs::path partial = local_dir / (".part_" + entry.name);
    Status st;
    {
      File out(std::fopen(partial.c_str(), "wb"));
      if (!out) return Status::Error("no se puede crear " + partial.string());
      const std::string url = session.Url(folder + entry.name);
      curl_easy_setopt(c, CURLOPT_URL, url.c_str());
      // The write callback is set per file because the listing transfer used the collector set by
      // CollectListing.
      curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &WriteFile);
      curl_easy_setopt(c, CURLOPT_WRITEDATA, out.get());
      st = session.Perform();
      // The file is whole on disk before it takes its name; a failed close is a failed write.
      const bool flushed = std::fflush(out.get()) == 0 && ::fsync(::fileno(out.get())) == 0;
      // Released first, so the File does not close it a second time; the close result decides
      // whether the copy counts as written.
      const bool closed = std::fclose(out.release()) == 0;
      if (st.ok() && !(flushed && closed)) {
        st = Status::Error("error al escribir " + target.string());
      }
    }
    if (st.ok()) {
      fs::rename(partial, target, ec);
      if (ec) st = Status::Error(ec.message());
    }
    // A failure of SyncFolder also ends the run, even though the file is already renamed.
    if (st.ok()) st = SyncFolder(local_dir.string());
    // Removing the partial after a successful rename finds nothing to remove; the error code is
    // ignored.
    if (!st.ok()) {
      fs::remove(partial, ec);
      return st;
    }
  }
  return {};
}

}  // namespace ov::helper
