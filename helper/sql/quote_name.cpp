#include "helper/sql/quote_name.h"

namespace ov::helper {

namespace {

// The closing character inside the name is doubled, so the name can never end the quoting.
std::string Enclose(std::string_view name, char open, char close) {
  std::string out(1, open);
  for (const char c : name) {
    out += c;
    if (c == close) out += close;
  }
  return out + close;
}

}  // namespace

std::string QuoteName(std::string_view name) { return Enclose(name, '[', ']'); }

std::string QuoteStoreName(std::string_view name) { return Enclose(name, '"', '"'); }

}  // namespace ov::helper
