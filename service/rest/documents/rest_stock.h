// The stock and article writers of the documents API: stock movements and new articles, one
// or a list, each under the request's connection.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "service/rest/documents/rest_comprobante.h"

namespace ov::rest {

// The result of one article of a posted list.
struct DatoArticulo {
  std::string CodigoArticulo;
  bool Correcto = false;
  std::string Motivo;
  std::vector<RegLogError> Errores;
  // Keys in their prescribed order; "errores" only when there are some.
  nlohmann::ordered_json ToJson() const;
};

class RestStock : public RestComprobante {
 public:
  RestStock() = default;
  explicit RestStock(const RestBase& creador) : RestComprobante(creador) {}

  // The posted movement checked, numbered from its stock talonario and stored; on false the
  // error list says why.
  bool GrabarMovimientoStock(std::string_view body);
  // The stored movement read back; the error is the header's read fault.
  Result<std::string> ToJSON();

  // One new article in its own transaction, rolled back when the writer refuses it.
  bool GrabarArticulo(std::string_view body, std::int64_t codigo_perfil);
  // A list of new articles in one transaction: each refused article is rolled back to its own
  // savepoint, the accepted ones are kept.
  std::pair<bool, std::vector<DatoArticulo>> GrabarArticulos(std::string_view body,
                                                             std::int64_t codigo_perfil);
};

// The reply of a document already committed: the document read back, or, when that read fails,
// its number with the failure as a warning (the client must not post it again).
void SendDocumentoGrabado(Context& ctx, const Result<std::string>& documento,
                          std::int64_t talonario, const std::string& tipo,
                          const std::string& numero);

}  // namespace ov::rest
