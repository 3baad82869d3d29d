// Starts a helper program that prints "ready <port>" once it listens, and stops it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace ov::test {

// The child's pid once it printed its ready line; -1 when it did not (it is then killed).
pid_t StartReadyProcess(std::vector<std::string> args);
void StopProcess(pid_t pid);

}  // namespace ov::test
