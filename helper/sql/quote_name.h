// T-SQL bracket quoting of a database, table or column name.
#pragma once

#include <string>
#include <string_view>

namespace ov::helper {

// "[name]", a closing bracket inside doubled, so the name can never end the quoting early.
std::string QuoteName(std::string_view name);

}  // namespace ov::helper
