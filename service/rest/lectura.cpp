#include "service/rest/lectura.h"

#include <spdlog/spdlog.h>

#include "helper/helper_json.h"

namespace ov::rest {

using Json = nlohmann::json;

namespace {

template <class F>
Json LeerOVacio(const std::string& sql, Json vacio, F&& leer) {
  try {
    Json j = leer();
    return j.is_array() || j.is_object() ? j : vacio;
  } catch (const std::exception& e) {
    SPDLOG_ERROR("{}\n{}", sql, e.what());
    return vacio;
  }
}

}  // namespace

Json LeerLista(RestBase& rb, const std::string& sql, int size,
               const std::vector<helper::Value>& args) {
  return LeerOVacio(sql, Json::array(),
                    [&] { return helper::Helper(*rb.Conn).DatasetToJSONList(sql, size, args); });
}

Json LeerListaONulo(RestBase& rb, const std::string& sql, int size,
                    const std::vector<helper::Value>& args) {
  return LeerOVacio(sql, Json(nullptr),
                    [&] { return helper::Helper(*rb.Conn).DatasetToJSONList(sql, size, args); });
}

Json LeerObjeto(RestBase& rb, const std::string& sql, int size,
                const std::vector<helper::Value>& args) {
  return LeerOVacio(sql, Json::object(),
                    [&] { return helper::Helper(*rb.Conn).DatasetToJSON(sql, size, args); });
}

}  // namespace ov::rest
