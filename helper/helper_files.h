// File utilities of the service: the program folder and file checks.
#pragma once

#include <filesystem>
#include <string>

namespace ov::helper {

// The folder of the running program (from /proc/self/exe); empty on failure.
std::string GetPathExe();
// False only when the path does not exist (a folder counts as existing).
bool FileExists(const std::string& path);

}  // namespace ov::helper
