// File utilities of the service: the program folder, file checks, temporary files, the
// machine's name and the diagnostic log line.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "helper/result.h"

namespace ov::helper {

// The folder of the running program (from /proc/self/exe); empty on failure.
std::string GetPathExe();
// A folder a setting names: a relative one (an empty one too) lies in the program folder, never
// in whatever folder the service was started from.
std::filesystem::path EnCarpetaPrograma(std::string_view ruta);
// A template of the program folder's `carpeta` ("rpt", "typ"): nothing unless `archivo` is a
// plain file name (not empty, no separator, no ".."), so names read from rows stay inside.
std::optional<std::string> RutaPlantilla(std::string_view carpeta, std::string_view archivo);
// False only when the path does not exist (a folder counts as existing).
bool FileExists(const std::string& path);
// A fresh path in the system's temporary folder: prefix, 32 lower-case hexadecimal digits of
// 16 random bytes, suffix. The file is created empty with mode 0600 so that nobody can plant
// or read it before the caller writes; empty when no file could be made.
std::string TempFileName(std::string_view prefix, std::string_view suffix);
// Makes a rename (or a new name) in the folder survive a power cut: fsync of the folder.
Status SyncFolder(const std::string& folder);
// The machine's host name; empty when it cannot be read.
std::string GetComputerNetName();
// One log line: local time as yyyyMMdd HH:mm:ss, a tab and the text.
void Debug(std::string_view text);

}  // namespace ov::helper
