#include "helper/sql/translate.h"

namespace ov::helper {

Result<std::string> TranslateToSqlite(std::string_view tsql, std::string_view) {
  return std::string(tsql);
}

}  // namespace ov::helper
