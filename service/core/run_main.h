// The main routine: log, settings, HTTP engine with its routes and listeners.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "helper/result.h"

namespace ov::service {

// debug.log is bounded: an attacker or a chatty day cannot fill the program's disk.
inline constexpr std::size_t kDebugLogBytes = 50u << 20;
inline constexpr std::size_t kDebugLogFiles = 5;
// Sends the standard log to <folder>/debug.log (rotated past `max_bytes`, the older ones as
// debug.1.log…) and to the standard output.
void OpenLog(const std::string& folder, std::size_t max_bytes = kDebugLogBytes);

// Runs until StopMain. `started` is told exactly once: an ok status when the listeners are up,
// or the cause that kept the service from starting (settings not loaded, a port in use…), after
// which RunMain returns at once. Failures are also logged as "RunMain: " and the cause.
void RunMain(const std::function<void(const Status&)>& started);
// Ends RunMain: listeners and the engine's threads stop; RunMain then returns.
void StopMain();

}  // namespace ov::service
