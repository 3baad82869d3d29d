// Pago Fácil settings: the company's code, the local folder of the files and the SFTP exchange.
#pragma once

#include <string>

#include "helper/helper_files.h"
#include "helper/payments/gateway_settings.h"

namespace ov::helper {

struct PagoFacil : SettingsRecord<PagoFacil> {
  static constexpr const char* kColumn = "pagofacil_json";

  ConnSQL* Conn = nullptr;
  std::string IDEmpresa;
  std::string Path;
  int Talonario = 0;
  double Cuenta = 0;
  std::string Vendedor;
  bool ReemplazaBase = false;
  int PeriodosVencidos = 0;
  std::string SFTP_Hostname;
  int SFTP_Portumber = 0;
  std::string SFTP_Username;
  std::string SFTP_PrivateKeyFile;
  std::string SFTP_PathIN;
  std::string SFTP_PathOUT;

  // Loads the record from its column; true when `Path` is set and `IDEmpresa` has 8 bytes.
  bool LeerDatos(const std::string& table);
  bool Completo() const { return !Path.empty() && IDEmpresa.size() == 8; }
  // The folder of the network's files: `Path`, a relative one inside the program folder.
  std::filesystem::path Carpeta() const { return EnCarpetaPrograma(Path); }
  SettingFields Fields();
};

}  // namespace ov::helper
