#include "helper/sql/quote_name.h"

namespace ov::helper {

std::string QuoteName(std::string_view name) {
  std::string out = "[";
  for (const char c : name) {
    out += c;
    if (c == ']') out += ']';
  }
  return out + "]";
}

}  // namespace ov::helper
