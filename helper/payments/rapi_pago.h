// RapiPago settings: the company's codes and the local folder of the payment files.
#pragma once

#include <string>

#include "helper/helper_files.h"
#include "helper/payments/gateway_settings.h"

namespace ov::helper {

struct RapiPago : SettingsRecord<RapiPago> {
  static constexpr const char* kColumn = "rapipago_json";

  ConnSQL* Conn = nullptr;
  std::string IDEmpresa;
  std::string IDEmpresa2;
  std::string Path;
  int Talonario = 0;
  double Cuenta = 0;
  std::string Vendedor;

  // Loads the record from its column; true when `IDEmpresa` has 4 bytes.
  bool LeerDatos(const std::string& table);
  bool Completo() const { return IDEmpresa.size() == 4; }
  // The folder of the network's files: `Path`, a relative one inside the program folder.
  std::filesystem::path Carpeta() const { return EnCarpetaPrograma(Path); }
  SettingFields Fields();
};

}  // namespace ov::helper
