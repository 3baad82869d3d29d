#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "service/core/service.h"

namespace ov::service {

namespace fs = std::filesystem;

namespace {

// Quoted only when it holds a blank or a quote, as systemd reads ExecStart.
std::string QuoteArg(const std::string& arg) {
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
  if (const char* dir = std::getenv("OV_SYSTEMD_UNIT_DIR"); dir && *dir) sd.unit_dir = dir;
  if (const char* ctl = std::getenv("OV_SYSTEMCTL"); ctl && *ctl) sd.systemctl = ctl;
  return sd;
}

std::string Systemd::UnitPath(const std::string& name) const {
  return unit_dir + "/" + name + ".service";
}

Result<std::string> exePath() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return Status::Error(ec.message());
  if (fs::is_directory(exe, ec)) return Status::Error(exe.string() + " is directory");
  return exe.string();
}

std::string UnitText(const std::string& exe, const std::string& display_name,
                     const std::string& description) {
  const std::string folder = fs::path(exe).parent_path().string();
  return "# " + description +
         "\n"
         "[Unit]\n"
         "Description=" +
         display_name +
         "\n"
         "\n"
         "[Service]\n"
         "Type=simple\n"
         "ExecStart=" +
         QuoteArg(exe) +
         " is auto-started\n"
         "WorkingDirectory=" +
         QuoteArg(folder) +
         "\n"
         "NotifyAccess=main\n"
         "SyslogIdentifier=" +
         std::string(kServiceName) +
         "\n"
         "Restart=no\n"
         "\n"
         "[Install]\n"
         "WantedBy=multi-user.target\n";
}

Status installService(const Systemd& sd, const std::string& name, const std::string& display,
                      const std::string& description) {
  auto exe = exePath();
  if (!exe) return exe.status();
  const std::string unit = sd.UnitPath(name);
  std::error_code ec;
  if (fs::exists(unit, ec)) return Status::Error("service " + name + " already exists");
  {
    std::ofstream out(unit);
    if (!out) return Status::Error("open " + unit + ": cannot create the unit file");
    out << UnitText(*exe, display, description);
    if (!out) return Status::Error("write " + unit + ": failed");
  }
  // Installed for manual start: systemd learns the unit, nothing enables it.
  const ProgramRun reload = RunProgram({sd.systemctl, "daemon-reload"});
  if (reload.status != 0) {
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
