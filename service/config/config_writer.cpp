/*
 * Rewrites a config.ini line by line so that only the named keys change. WriteIni reads the file
 * into a list of lines, noting CRLF endings, then applies each entry to that list in turn. For
 * each entry it protects the value if asked and quotes it through IniValueText. It then either
 * replaces the key's line and continuation lines, found with IsSection, KeyOf and ValueLines, or
 * inserts a line at the section's end or a new section at the file's end. Entries apply in order
 * to the same list, so a later entry for the same key overwrites an earlier one.
 */
#include "service/config/config_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

#include "service/config/config.h"
#include "service/config/protected_value.h"

namespace ov::service {

namespace {

// A header is a trimmed line starting with '[' that has a ']'; the name is the trimmed text up to
// the first ']' and anything after it is ignored, so "[ smtp ] ; mail" gives "smtp".
bool IsSection(const std::string& line, std::string* name) {
  const std::string t = TrimIni(line);
  if (t.empty() || t[0] != '[') return false;
  const auto close = t.find(']');
  if (close == std::string::npos) return false;
  if (name) *name = TrimIni(t.substr(1, close - 1));
  return true;
}

// The key of a `key = value` line, empty for comments and other lines.
std::string KeyOf(const std::string& line) {
  const std::string t = TrimIni(line);
  if (t.empty() || t[0] == ';' || t[0] == '#' || t[0] == '[') return {};
  const auto eq = t.find('=');
  if (eq == std::string::npos) return {};
  return TrimIni(t.substr(0, eq));
}

// How many lines the value starting at line `i` takes, as the reader sees it.
size_t ValueLines(const std::vector<std::string>& lines, size_t i) {
  // Triple-quoted and backquoted values run up to and including the first later line holding the
  // closing delimiter (the whole rest of the file if none does), and one closed on its own line
  // takes 1. With a trailing backslash, every following line that also ends in one continues the
  // value, plus one more. For example, "a = x\", "y\", "z" takes 3 lines.
  const std::string first = TrimIni(lines[i].substr(lines[i].find('=') + 1));
  const auto literal = [&](const std::string& delim) {
    if (first.find(delim, delim.size()) != std::string::npos) return size_t{1};
    for (size_t j = i + 1; j < lines.size(); ++j) {
      if (lines[j].find(delim) != std::string::npos) return j - i + 1;
    }
    return lines.size() - i;
  };
  if (first.rfind("\"\"\"", 0) == 0) return literal("\"\"\"");
  if (!first.empty() && first[0] == '`') return literal("`");
  if (!first.empty() && first.back() == '\\') {
    size_t j = i + 1;
    while (j < lines.size() && !TrimIni(lines[j]).empty() && TrimIni(lines[j]).back() == '\\') ++j;
    return std::min(j + 1, lines.size()) - i;
  }
  return 1;
}

// Reuses a valid config.key; a key file that exists but cannot be read or decoded is an error and
// is left alone. Otherwise it creates the file with O_EXCL and mode 0600, so a file made meanwhile
// by someone else is never overwritten, then reads it back so the returned text has passed the
// same check.
Result<std::string> KeyForWriting(const std::string& folder) {
  auto key = ReadConfigKey(folder);
  if (key) return key;
  const std::string path = folder + "/" + kConfigKeyFile;
  if (::access(path.c_str(), F_OK) == 0) return key;  // present but unreadable: never replace it
  const std::string fresh = NewConfigKey() + "\n";
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return Status::Error(path + ": " + std::strerror(errno));
  const bool written =
      ::write(fd, fresh.data(), fresh.size()) == static_cast<ssize_t>(fresh.size());
  ::close(fd);
  if (!written) return Status::Error(path + ": write failed");
  return ReadConfigKey(folder);
}

}  // namespace

Result<std::string> IniValueText(const std::string& value) {
  // Plain means the reader would take it back unchanged: no comment sign, line break or %(
  // interpolation, no blanks around it, and no opening quote or trailing backslash. For example,
  // "a;b" is written as `a;b` and a value holding a backquote goes in triple double quotes.
  const bool plain = value.find_first_of(";#\n\r") == std::string::npos &&
                     value == TrimIni(value) && value.find("%(") == std::string::npos &&
                     (value.empty() || (value.front() != '"' && value.front() != '\'' &&
                                        value.front() != '`' && value.back() != '\\'));
  if (plain) return value;
  if (value.find('`') == std::string::npos) return "`" + value + "`";
  if (value.find("\"\"\"") == std::string::npos) return "\"\"\"" + value + "\"\"\"";
  return Status::Error("value cannot be written to config.ini");
}

Status WriteIni(const std::string& path, const std::string& folder,
                const std::vector<IniEntry>& entries) {
  std::vector<std::string> lines;
  // One CR-terminated line is enough to write the whole file back with CRLF endings.
  bool crlf = false;
  struct stat st {};
  const bool existed = ::stat(path.c_str(), &st) == 0;
  if (existed) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return Status::Error("open " + path + ": " + std::strerror(errno));
    std::string line;
    while (std::getline(in, line)) {
      if (!line.empty() && line.back() == '\r') {
        crlf = true;
        line.pop_back();
      }
      lines.push_back(line);
    }
  }

  // The key is fetched at most once per call, and only when some entry is protected, so a write
  // without protected values never creates config.key.
  std::optional<std::string> key;
  for (const IniEntry& e : entries) {
    std::string value = e.value;
    if (e.protect) {
      if (!key) {
        auto k = KeyForWriting(folder);
        if (!k) return k.status();
        key = *k;
      }
      auto p = ProtectValue(value, *key);
      if (!p) return p.status();
      value = *p;
    }
    auto text = IniValueText(value);
    if (!text) return Status::Error("[" + e.section + "] " + e.key + ": " + text.error());
    const std::string line = e.key + " = " + *text;

    // Sections and keys are matched with their case, as the reader does.
    std::string current;
    std::optional<size_t> section_end;  // index after the section's last key line
    bool done = false;
    for (size_t i = 0; i < lines.size(); ++i) {
      std::string name;
      if (IsSection(lines[i], &name)) {
        current = name;
        // The insertion point starts right after the header, so a key added to an empty section
        // goes directly below it.
        if (name == e.section) section_end = i + 1;
        continue;
      }
      if (current != e.section) continue;
      if (KeyOf(lines[i]) == e.key) {
        const size_t n = ValueLines(lines, i);
        lines.erase(lines.begin() + static_cast<long>(i) + 1,
                    lines.begin() + static_cast<long>(i + n));
        lines[i] = line;
        done = true;
        break;
      }
      // Moving the insertion point past each non-blank line's whole value puts a new key after the
      // section's last content but before trailing blank lines. For example, with the header at
      // index 3, keys at 4 and 5 and a blank line at 6, the key is inserted at 6.
      if (!TrimIni(lines[i]).empty()) section_end = i + ValueLines(lines, i);
    }
    if (done) continue;
    if (section_end) {
      lines.insert(lines.begin() + static_cast<long>(*section_end), line);
    } else {
      // A blank line separates a new section from the content before it.
      if (!lines.empty() && !TrimIni(lines.back()).empty()) lines.emplace_back();
      lines.push_back("[" + e.section + "]");
      lines.push_back(line);
    }
  }

  std::ostringstream out;
  for (const auto& l : lines) out << l << (crlf ? "\r\n" : "\n");
  // The text is written to path.tmp and synced before the rename replaces the file, so readers see
  // either the old file or the new one. The temporary file takes the old file's permission bits,
  // or 0644 when the file did not exist.
  const std::string tmp = path + ".tmp";
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC,
                        existed ? (st.st_mode & 07777) : 0644);
  if (fd < 0) return Status::Error("open " + tmp + ": " + std::strerror(errno));
  const std::string data = out.str();
  const bool ok = ::write(fd, data.data(), data.size()) == static_cast<ssize_t>(data.size()) &&
                  ::fsync(fd) == 0;
  ::close(fd);
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    // errno is read before unlink, which could change it.
    const std::string cause = std::strerror(errno);
    ::unlink(tmp.c_str());
    return Status::Error("write " + path + ": " + cause);
  }
  return {};
}

}  // namespace ov::service
