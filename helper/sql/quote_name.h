// Quoting of a database, table or column name: T-SQL brackets, and the embedded store's form.
#pragma once

#include <string>
#include <string_view>

namespace ov::helper {

// "[name]", a closing bracket inside doubled, so the name can never end the quoting early.
std::string QuoteName(std::string_view name);

// The embedded store's double-quoted form, '"' inside doubled: SQLite reads [name] but does not
// undouble "]]" in it.
std::string QuoteStoreName(std::string_view name);

}  // namespace ov::helper
