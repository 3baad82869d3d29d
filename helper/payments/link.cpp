/*
 * Lists the Red Link record's stored fields for the shared settings code. It also decides when a
 * loaded record is complete enough to build the network's files and read its result files.
 */
#include "helper/payments/link.h"

namespace ov::helper {

SettingFields Link::Fields() {
  // The third value is the character limit checked before saving: three for Ente and Concepto, ten
  // for Vendedor.
  return {{"Ente", &Ente, 3},
          {"Concepto", &Concepto, 3},
          {"Path", &Path},
          {"Cuenta", &Cuenta},
          {"Vendedor", &Vendedor, 10},
          {"RefreshIDLen", &RefreshIDLen},
          {"RefreshIDDigits", &RefreshIDDigits},
          {"RefreshLineLen", &RefreshLineLen},
          {"RefreshLineFeed", &RefreshLineFeed},
          {"ControlLineLen", &ControlLineLen},
          {"ControlLineFeed", &ControlLineFeed},
          {"ExtractEnteLen", &ExtractEnteLen},
          {"ExtractEnteIni", &ExtractEnteIni},
          {"ExtractCompLen", &ExtractCompLen},
          {"ExtractCompIni", &ExtractCompIni},
          {"ExtractValueLen", &ExtractValueLen},
          {"ExtractValueIni", &ExtractValueIni},
          {"ExtractDateLen", &ExtractDateLen},
          {"ExtractDateIni", &ExtractDateIni},
          {"Talonario", &Talonario}};
}

bool Link::Completo() const {
  // Ente must be exactly ExtractEnteLen long, or no result-file header could match it; client IDs
  // need at least seven positions.
  return !Path.empty() && !Ente.empty() && static_cast<int>(Ente.size()) == ExtractEnteLen &&
         RefreshIDLen >= 7 && RefreshIDDigits >= 7;
}

bool Link::LeerDatos(const std::string& table) {
  // With no log name, undecodable text (empty included) fails without a log line. A missing column
  // is not a failure and leaves the fields as they were, so Completo decides.
  const Loaded loaded = Load(table, nullptr);
  return loaded != Loaded::Failed && Completo();
}

}  // namespace ov::helper
