/*
 * Installs and removes a systemd system unit for the running executable. Systemd::FromEnvironment
 * lets environment variables redirect the unit folder and the systemctl program. installService
 * locates the executable through /proc/self/exe and refuses a unit that already exists. It can
 * hand the program folder to a service user, then writes the text from UnitText and runs
 * daemon-reload. The unit is never enabled. removeService deletes the unit file and reloads the
 * daemon in the same way.
 */
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "service/core/service.h"

namespace ov::service {

namespace fs = std::filesystem;

namespace {

// Quoted only when it holds a blank or a quote, as systemd reads ExecStart.
std::string QuoteArg(const std::string& arg) {
  // For example, /opt/my app/ov becomes "/opt/my app/ov", and each quote or backslash inside gets
  // a backslash before it.
  if (arg.find_first_of(" \t\"'\\") == std::string::npos) return arg;
  std::string out = "\"";
  for (const char c : arg) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

Systemd Systemd::FromEnvironment() {
  Systemd sd;
  // A variable that is unset or empty leaves the field at its default.
  if (const char* dir = std::getenv("OV_SYSTEMD_UNIT_DIR"); dir && *dir) sd.unit_dir = dir;
  if (const char* ctl = std::getenv("OV_SYSTEMCTL"); ctl && *ctl) sd.systemctl = ctl;
  return sd;
}

std::string Systemd::UnitPath(const std::string& name) const {
  return unit_dir + "/" + name + ".service";
}

Result<std::string> exePath() {
  std::error_code ec;
  // /proc/self/exe links to the binary of the running process on Linux, so the unit always names
  // the executable that performs the install.
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Status::Error(ec.message());
  if (fs::is_directory(exe, ec)) return Status::Error(exe.string() + " is directory");
  return exe.string();
}

std::string UnitText(const std::string& exe, const std::string& display_name,
                     const std::string& description, const std::string& user) {
  const std::string folder = fs::path(exe).parent_path().string();
  std::string text = "# " + description + "\n[Unit]\nDescription=" + display_name +
                     "\nAfter=network-online.target\nWants=network-online.target\n\n"
                     "[Service]\n"
                     // Started only once the listeners are up; a start that fails is seen.
                     "Type=notify\n"
                     "ExecStart=" +
                     QuoteArg(exe) + " is auto-started\nWorkingDirectory=" + QuoteArg(folder) +
                     "\nNotifyAccess=main\nSyslogIdentifier=" + std::string(kServiceName) +
                     "\nRestart=on-failure\nRestartSec=5\n";
  // Without a User= line systemd runs the service as root.
  if (!user.empty()) text += "User=" + user + "\n";
  return text + "\n[Install]\nWantedBy=multi-user.target\n";
}

namespace {

// The service user gets the program folder and the logs already there: it writes debug.log,
// ta.json and the downloads beside the program.
Status HandFolderTo(const std::string& user, const fs::path& folder) {
  const passwd* pw = getpwnam(user.c_str());
  if (!pw) return Status::Error("no such user " + user);
  // Only the folder itself and regular files named debug*.log directly inside it change owner. If
  // the folder cannot be listed, only the folder is handed over.
  std::vector<fs::path> owned = {folder};
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(ec) && name.rfind("debug", 0) == 0 &&
        entry.path().extension() == ".log")
      owned.push_back(entry.path());
  }
  for (const auto& p : owned) {
    // The first chown failure ends the walk; entries already changed keep their new owner.
    if (chown(p.c_str(), pw->pw_uid, pw->pw_gid) != 0) {
      return Status::Error("chown " + p.string() + ": " + std::strerror(errno));
    }
  }
  return {};
}

}  // namespace

Status installService(const Systemd& sd, const std::string& name, const std::string& display,
                      const std::string& description, const std::string& user) {
  auto exe = exePath();
  if (!exe) return exe.status();
  const std::string unit = sd.UnitPath(name);
  std::error_code ec;
  // An existing unit file is never overwritten.
  if (fs::exists(unit, ec)) return Status::Error("service " + name + " already exists");
  if (!user.empty()) {
    // Ownership changes before the unit is written and stays changed if a later step fails.
    if (Status st = HandFolderTo(user, fs::path(*exe).parent_path()); !st.ok()) return st;
  }
  {
    std::ofstream out(unit);
    if (!out) return Status::Error("open " + unit + ": cannot create the unit file");
    out << UnitText(*exe, display, description, user);
    if (!out) return Status::Error("write " + unit + ": failed");
  }
  // Installed for manual start: systemd learns the unit, nothing enables it.
  const ProgramRun reload = RunProgram({sd.systemctl, "daemon-reload"});
  if (reload.status != 0) {
    // A failed reload removes the unit file, so a failed install leaves no unit behind.
    fs::remove(unit, ec);
    return Status::Error("systemctl daemon-reload failed: " + reload.output);
  }
  return {};
}

Status removeService(const Systemd& sd, const std::string& name) {
  const std::string unit = sd.UnitPath(name);
  std::error_code ec;
  if (!fs::exists(unit, ec)) return Status::Error("service " + name + " is not installed");
  if (!fs::remove(unit, ec) || ec) return Status::Error(ec.message());
  const ProgramRun reload = RunProgram({sd.systemctl, "daemon-reload"});
  if (reload.status != 0) return Status::Error("systemctl daemon-reload failed: " + reload.output);
  return {};
}

}  // namespace ov::service
