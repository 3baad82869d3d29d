// The club's reads: what GetClub answers, and the read helpers the other club and cooperative
// routes share.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "helper/sql/helper_sql.h"
#include "service/rest/lectura.h"
#include "service/rest/rest_base.h"

namespace ov::rest {

// " AND EXISTS (…pending fee…)" of a debt filter: 1 (or any value above 0 but 2 and 3) any
// pending fee, 2 one due by the end of the current month, 3 one due by today; nothing for 0 or
// less. The statement must join gva14.
std::string CondicionDeuda(std::int64_t opcion);

// The member code of a value that may be a CUIT or the barcode text of an identity document
// (holding "@"); empty when nobody matches. Raises std::runtime_error for barcode text too short
// for its layout.
std::string BuscarCodigoCliente(helper::ConnSQL& conn, const std::string& valor);

}  // namespace ov::rest
