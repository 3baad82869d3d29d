// The cooperative's workbook imports: the request, and the loop that stores each sheet row
// through its operation.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "service/rest/coop/rest_coop.h"

namespace ov::rest {

struct RegLibro {
  std::string archivo, archivo_base64, hoja;
  std::int64_t fila_inicial = 0;
  static const std::vector<JsonField<RegLibro>>& JsonFields() {
    using R = RegLibro;
    static const std::vector<JsonField<R>> f = {
        {"archivo", "archivo", &R::archivo},
        {"archivo_base64", "archivo_base64", &R::archivo_base64},
        {"hoja", "hoja", &R::hoja, tango::Required()},
        {"fila_inicial", "fila_inicial", &R::fila_inicial, tango::Required()},
    };
    return f;
  }
};

// Each row through `grabar` in its own transaction; the first entry of a failed row is its
// "errores". A row that lacks a column ends the import; earlier rows stay stored.
template <class Reg, class G>
std::optional<std::string> Importar(RestCoop& rc, const std::string& operacion,
                                    std::string_view body, G&& grabar) {
  rc.Clear();
  RegLibro req;
  if (!DecodificarYValidar(rc, body, req)) return std::nullopt;
  try {
    const auto filas = rc.LeerLibro(req.archivo, req.archivo_base64, req.fila_inicial);
    if (!filas) return std::nullopt;
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const nlohmann::json& fila : *filas) {
      Reg r = Reg::De(fila);
      const bool ok = grabar(tango::EncodeFields(r).dump()).has_value();
      r.resultado = ok ? "correcto" : "error";
      if (!ok && !rc.log_err.empty()) r.errores = rc.log_err.front().DetalleError;
      out.push_back(tango::EncodeFields(r));
    }
    rc.log_err.clear();
    return out.dump();
  } catch (const std::exception& e) {
    rc.log_err.clear();
    RegistrarFalla(rc, operacion, false, Causa(e));
    return std::nullopt;
  }
}

}  // namespace ov::rest
