// Process-wide locks by name.
#include "helper/bloqueo_clave.h"

#include <map>
#include <memory>

#include "helper/text_case.h"

namespace ov::helper {

std::unique_lock<std::mutex> BloqueoPorClave(const std::string& clave) {
  static std::mutex guard;
  // Entries live for the process: a key's mutex must outlast every guard handed out for it.
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  std::mutex* m = nullptr;
  {
    std::lock_guard g(guard);
    auto& slot = locks[clave];
    if (!slot) slot = std::make_unique<std::mutex>();
    m = slot.get();
  }
  return std::unique_lock<std::mutex>(*m);
}

std::unique_lock<std::mutex> BloqueoCae(const std::string& base, long long talonario) {
  // Database names ignore case on the server.
  return BloqueoPorClave("cae\n" + AsciiUpper(base) + "\n" + std::to_string(talonario));
}

}  // namespace ov::helper
