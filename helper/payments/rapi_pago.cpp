/*
 * Maps the RapiPago settings keys to their members and loads the record, accepting it only when
 * loading succeeds and IDEmpresa has 4 bytes.
 */
#include "helper/payments/rapi_pago.h"

namespace ov::helper {

SettingFields RapiPago::Fields() {
  return {{"IDEmpresa", &IDEmpresa, 4}, {"IDEmpresa2", &IDEmpresa2, 4}, {"Path", &Path},
          {"Talonario", &Talonario},   {"Cuenta", &Cuenta},            {"Vendedor", &Vendedor, 10}};
}

bool RapiPago::LeerDatos(const std::string& table) {
  const Loaded loaded = Load(table, nullptr);
  return loaded != Loaded::Failed && Completo();
}

}  // namespace ov::helper
