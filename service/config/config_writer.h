// Changes named keys of a config.ini in place, keeping every other line as it was.
#pragma once

#include <string>
#include <vector>

#include "helper/result.h"

namespace ov::service {

struct IniEntry {
  std::string section;
  std::string key;
  std::string value;
  bool protect = false;  // stored with ProtectValue under the folder's config.key
};

// Writes the entries into the file at `path` (created when absent): a key present in its section
// has its value replaced (continuation lines included), a missing key is added at the end of its
// section, a missing section at the end of the file. Values the reader would cut are backquoted.
// `folder` holds config.key; it is made (mode 0600) when a protected value needs it. The file is
// replaced whole, so a failure leaves it as it was.
Status WriteIni(const std::string& path, const std::string& folder,
                const std::vector<IniEntry>& entries);

// The value as written after "key = ", quoted when the reader would otherwise change it; an
// error when no quoting keeps it.
Result<std::string> IniValueText(const std::string& value);

}  // namespace ov::service
