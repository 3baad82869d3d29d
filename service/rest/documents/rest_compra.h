// The purchase documents of the documents API: purchase orders and purchase delivery notes.
#pragma once

#include <string>
#include <string_view>

#include "service/rest/documents/rest_comprobante.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

class RestCompra : public RestComprobante {
 public:
  RestCompra() = default;
  explicit RestCompra(const RestBase& creador) : RestComprobante(creador) {}

  // Each stores its document in one transaction after every check; articles its lines bring are
  // committed ahead of it. On false the error list says why and nothing of the document stays.
  bool GrabarOrdenCompra(std::string_view body);
  bool GrabarRemitoCompra(std::string_view body);
  // The short reply: "resultado", "tipo_comprobante", "numero_comprobante".
  std::string ToJSON() const;

 private:
  // The line completed from the article master and its amounts; false with its entry when the
  // article cannot be bought. `titulo` is the byte width of the title (0: not cut).
  bool CompletarLinea(const tango::RegDetalle& posted, int renglon, std::size_t titulo,
                      tango::RegDetalle& linea);
  // Clear, then the body decoded, its limits and its lines; false with the entry.
  bool LeerCompra(std::string_view body);
  // The document's transaction: header, ERP writer, log row, commit (order or delivery note).
  bool Grabar(tango::Comprobante& doc, bool orden);
  bool ProveedorValido();
  bool TalonarioValido(const char* tipo, const std::string& texto);
};

}  // namespace ov::rest
