// The error entries of a request context as one comparable text.
#pragma once

#include <string>

#include "service/rest/rest_base.h"

namespace ov::test_util {

inline std::string Detalles(const rest::RestBase& rb) {
  std::string out;
  for (const auto& e : rb.log_err)
    out += std::to_string(e.CodigoError) + " " + e.DetalleError + ";";
  return out;
}

}  // namespace ov::test_util
