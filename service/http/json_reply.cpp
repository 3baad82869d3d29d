/*
 * Turns a JSON value into compact text, replacing invalid UTF-8 instead of throwing.
 */
#include "service/http/json_reply.h"

namespace ov::rest {

std::string EncodeJson(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace ov::rest
