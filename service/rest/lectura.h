// The rows of a read route as JSON: a statement that fails is logged with its text and reads as
// the empty value the route answers with.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "helper/sql/helper_sql.h"
#include "service/rest/rest_base.h"

namespace ov::rest {

// The rows as a JSON list; [] when the statement fails.
nlohmann::json LeerLista(RestBase& rb, const std::string& sql, int size,
                         const std::vector<helper::Value>& args = {});
// The rows as a JSON list; null when the statement fails.
nlohmann::json LeerListaONulo(RestBase& rb, const std::string& sql, int size,
                              const std::vector<helper::Value>& args = {});
// The first row as a JSON object; {} when none or when the statement fails.
nlohmann::json LeerObjeto(RestBase& rb, const std::string& sql, int size,
                          const std::vector<helper::Value>& args = {});

}  // namespace ov::rest
