// The cooperative's collection recorded as receipts.
#include "service/rest/coop/coop_cobro.h"
#include "service/rest/coop/rest_coop.h"

namespace ov::rest {

bool RestCoop::RegistrarCobroElectronico(std::vector<RegCuotaCoop>&, bool) {
  AddLog("CobroElectronico: registro de recibos no disponible\n", kErrorDesconocido);
  return false;
}

bool RestCoop::SendPDFxEmail(const std::vector<RegCuotaCoop>&) { return false; }

}  // namespace ov::rest
