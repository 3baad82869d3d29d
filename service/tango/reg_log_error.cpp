/*
 * Writes an error entry as a JSON object keyed codigo_error, desc_error and detalle_error.
 */
#include "service/tango/reg_log_error.h"

namespace ov::tango {

void to_json(nlohmann::json& j, const RegLogError& e) {
  j = nlohmann::json{{"codigo_error", e.CodigoError},
                     {"desc_error", e.DescError},
                     {"detalle_error", e.DetalleError}};
}

}  // namespace ov::tango
