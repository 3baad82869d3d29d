// The service wrapper: identity, command line, service log, state machine and systemd control.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "helper/result.h"

namespace ov::service {

inline constexpr const char* kServiceName = "OstrevanRestServerGO";
inline constexpr const char* kDisplayName = "Ostrevan - Servicio Rest";
inline constexpr const char* kDescription = "Servicio Rest para integracion con productos Axoft";

// Service states with the numbers the control messages use.
enum class State { Stopped = 1, StartPending = 2, StopPending = 3, Running = 4, Paused = 7 };
enum class Control { Stop = 1, Pause = 2, Continue = 3, Interrogate = 4, Shutdown = 5 };

// The program: the command word of argv[1] or the service run; the exit status.
int Main(int argc, char** argv);

// Where the service is installed and how systemd is reached (OV_SYSTEMD_UNIT_DIR and
// OV_SYSTEMCTL may point elsewhere).
struct Systemd {
  std::string unit_dir = "/etc/systemd/system";
  std::string systemctl = "systemctl";
  static Systemd FromEnvironment();
  std::string UnitPath(const std::string& name) const;
};

// The unit file's text for the program at `exe`, run as `user` (empty: systemd's default).
std::string UnitText(const std::string& exe, const std::string& display_name,
                     const std::string& description, const std::string& user = {});
// The absolute path of the running program.
Result<std::string> exePath();

// With a `user`, the unit runs as that user and the program folder is handed to it.
Status installService(const Systemd& sd, const std::string& name, const std::string& display,
                      const std::string& description, const std::string& user = {});
Status removeService(const Systemd& sd, const std::string& name);
Status startService(const Systemd& sd, const std::string& name);
Status controlService(const Systemd& sd, const std::string& name, Control control, State target);

// Runs a program and answers its exit status and what it wrote (stdout and stderr).
struct ProgramRun {
  int status = -1;
  std::string output;
};
ProgramRun RunProgram(const std::vector<std::string>& args);

// Whether the process was started by systemd as this service.
bool IsService();
// Runs the service handler under systemd or in the console; the main routine runs inside.
// False when the service could not start (the cause is on standard error) or failed.
bool runService(const std::string& name, bool console);

}  // namespace ov::service
