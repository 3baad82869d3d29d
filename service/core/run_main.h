// The main routine: log, settings, HTTP engine with its routes and listeners.
#pragma once

#include <cstddef>
#include <string>

namespace ov::service {

// debug.log is bounded: an attacker or a chatty day cannot fill the program's disk.
inline constexpr std::size_t kDebugLogBytes = 50u << 20;
inline constexpr std::size_t kDebugLogFiles = 5;
// Sends the standard log to <folder>/debug.log (rotated past `max_bytes`, the older ones as
// debug.1.log…) and to the standard output.
void OpenLog(const std::string& folder, std::size_t max_bytes = kDebugLogBytes);

// Runs until StopMain; never answers a failure (it is logged as "RunMain: " and the cause).
void RunMain();
// Ends RunMain: listeners and the engine's threads stop; RunMain then returns.
void StopMain();

}  // namespace ov::service
