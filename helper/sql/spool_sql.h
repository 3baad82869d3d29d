// The process-wide pool: one database handle per connection text, shared by every request.
#pragma once

#include <memory>
#include <string>

#include "helper/sql/driver.h"

namespace ov::helper {

void IniciarPoolSql();
// The tested handle for the text, opened and stored when needed; null when it cannot be had.
std::shared_ptr<DbHandle> GetConnSQL(const std::string& connection_text);
void ClosePoolSQL();
// Number of entries (for diagnosis and tests).
std::size_t PoolSize();

}  // namespace ov::helper
