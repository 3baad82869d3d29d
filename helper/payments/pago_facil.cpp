/*
 * Maps the PagoFacil settings to their stored names and loads them.
 */
#include "helper/payments/pago_facil.h"

namespace ov::helper {

SettingFields PagoFacil::Fields() {
  return {{"IDEmpresa", &IDEmpresa, 8},
          {"Path", &Path},
          {"Talonario", &Talonario},
          {"Cuenta", &Cuenta},
          {"Vendedor", &Vendedor, 10},
          {"ReemplazaBase", &ReemplazaBase},
          {"PeriodosVencidos", &PeriodosVencidos},
          {"SFTP_Hostname", &SFTP_Hostname},
          {"SFTP_Portumber", &SFTP_Portumber},
          {"SFTP_Username", &SFTP_Username},
          {"SFTP_PrivateKeyFile", &SFTP_PrivateKeyFile},
          {"SFTP_PathIN", &SFTP_PathIN},
          {"SFTP_PathOUT", &SFTP_PathOUT}};
}

bool PagoFacil::LeerDatos(const std::string& table) {
  // Unlike MovilGate, any result except Failed is accepted, so `Completo` alone decides whether
  // the loaded settings are usable.
  const Loaded loaded = Load(table, nullptr);
  return loaded != Loaded::Failed && Completo();
}

}  // namespace ov::helper
