// Translation of the service's T-SQL into the embedded store's SQLite dialect.
#pragma once

#include <string>
#include <string_view>

#include "helper/result.h"

namespace ov::helper {

// Translates one T-SQL statement (with ? parameters) for a SQLite connection whose main database
// is `current_database`; other databases are attached under their own names, so
// "[DB].dbo.Table" becomes "DB".Table, or Table when DB is the current database (case ignored).
// A construct that has no translation is an error naming the construct; nothing passes silently.
// Results are cached per (current database, statement text); safe to call from many threads.
Result<std::string> TranslateToSqlite(std::string_view tsql, std::string_view current_database);

}  // namespace ov::helper
