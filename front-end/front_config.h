// The front end's settings from config.ini of the program folder, and the keys it writes there.
#pragma once

#include <filesystem>
#include <string>

namespace ov::front {

// Settings of the front end that the desktop units do not keep.
inline bool UsarSSL = false;
inline std::string Bases;
inline int TCPPort = 0;

// Reads config.ini of `folder` into the desktop settings and the ones above; a missing file or
// key gives the defaults. Protected values are opened with the folder's config.key.
void LeerConfiguracion(const std::filesystem::path& folder);

}  // namespace ov::front
