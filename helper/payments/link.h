// Red Link settings: the biller's codes, the debt and control file layouts and where the
// payment files carry each value.
#pragma once

#include <string>

#include "helper/helper_files.h"
#include "helper/payments/gateway_settings.h"

namespace ov::helper {

struct Link : SettingsRecord<Link> {
  static constexpr const char* kColumn = "link_json";

  ConnSQL* Conn = nullptr;
  std::string Ente;
  std::string Concepto;
  std::string Path;
  double Cuenta = 0;
  std::string Vendedor;
  int RefreshIDLen = 0;
  int RefreshIDDigits = 0;
  int RefreshLineLen = 0;
  bool RefreshLineFeed = false;
  int ControlLineLen = 0;
  bool ControlLineFeed = false;
  int ExtractEnteLen = 0;
  int ExtractEnteIni = 0;
  int ExtractCompLen = 0;
  int ExtractCompIni = 0;
  int ExtractValueLen = 0;
  int ExtractValueIni = 0;
  int ExtractDateLen = 0;
  int ExtractDateIni = 0;
  int Talonario = 0;

  // Loads the record from its column; true when the files can be written and read with it.
  bool LeerDatos(const std::string& table);
  bool Completo() const;
  // The folder of the network's files: `Path`, a relative one inside the program folder.
  std::filesystem::path Carpeta() const { return EnCarpetaPrograma(Path); }
  SettingFields Fields();
};

}  // namespace ov::helper
