// The main routine: log, settings, HTTP engine with its routes and listeners.
#pragma once

namespace ov::service {

// Runs until StopMain; never answers a failure (it is logged as "RunMain: " and the cause).
void RunMain();
// Ends RunMain: listeners and the engine's threads stop; RunMain then returns.
void StopMain();

}  // namespace ov::service
