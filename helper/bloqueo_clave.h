// Process-wide locks by name: work that must not overlap for one key (a company's talonario, a
// payment network's files) waits for the holder; other keys go on.
#pragma once

#include <mutex>
#include <string>

namespace ov::helper {

// The lock of `clave`, held until the returned guard goes. Keys compare exactly.
std::unique_lock<std::mutex> BloqueoPorClave(const std::string& clave);

// The lock around a voucher's CAE of one company and talonario: the last-number check, the
// request and the write run under it, so two requests never ask for one number. A caller that
// also opens a transaction takes it first, before the database's own locks.
std::unique_lock<std::mutex> BloqueoCae(const std::string& base, long long talonario);

}  // namespace ov::helper
