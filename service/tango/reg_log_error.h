// One error entry of a request or a document record, with its JSON form in replies.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace ov::tango {

struct RegLogError {
  int CodigoError = 0;
  std::string DescError;
  std::string DetalleError;
};
void to_json(nlohmann::json& j, const RegLogError& e);

}  // namespace ov::tango
