// The journal of CAE requests: one JSON line per request and per outcome, on disk before the
// voucher's transaction can commit, so an authorised number is never lost with a rollback.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "helper/result.h"

namespace ov::tango {

// The program folder's journal, used when a record names none.
inline constexpr const char* kDiarioCae = "cae_diario.jsonl";
std::string PathDiarioCaePorDefecto();

// Appends one line and flushes it to disk; one writer at a time, also across processes.
Status EscribirDiarioCae(const std::string& path, const nlohmann::ordered_json& linea);

}  // namespace ov::tango
