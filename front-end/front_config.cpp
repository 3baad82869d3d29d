/*
 * Loads config.ini from the given folder into the desktop-common settings and the front end's
 * three own settings. When LoadIni yields nothing, an empty value set is read instead, so every
 * key falls back to its default.
 */
#include "front-end/front_config.h"

#include "desktop-common/general.h"
#include "service/config/config.h"

namespace ov::front {

void LeerConfiguracion(const std::filesystem::path& folder) {
  namespace d = ov::desktop;
  auto loaded = service::LoadIni((folder / d::ArchivoConfiguracion).string(), folder.string());
  const service::IniValues empty_values;
  const service::IniValues& r = loaded ? *loaded : empty_values;
  // Gives `missing` only when the key is absent, so a key present with an empty value stays empty;
  // used where the default is not empty, as UserName's "sa".
  const auto text = [&](const char* section, const char* key, const char* missing) {
    return r.Has(section, key) ? r.Text(section, key) : std::string(missing);
  };
  d::ServerName = r.Text("sqlserver", "ServerName");
  d::ServerPort = r.Int("sqlserver", "ServerPort", 1433);
  d::UserName = text("sqlserver", "UserName", "sa");
  d::Password = r.Secret("sqlserver", "Password");
  // Flags are stored as integers: any nonzero value counts as true, so 2 is on and 0 or a missing
  // key is off.
  d::OVConn = r.Int("sqlserver", "OVConn", 0) != 0;
  d::DiccionarioTango = r.Text("Tango", "DiccionarioTango");
  d::EmpresaTango = r.Text("Tango", "EmpresaTango");
  d::DatabaseTango = r.Text("Tango", "DatabaseTango");
  d::UsuarioTango = r.Text("Tango", "UsuarioTango");
  d::IdProceso = r.Int("Tango", "IdProceso", 0);
  d::VerboseMode = r.Int("Tango", "VerboseMode", 0) != 0;
  d::DebugLevel = r.Int("Tango", "DebugLevel", 0);
  UsarSSL = r.Int("RestServer", "UsarSSL", 0) != 0;
  Bases = r.Text("RestServer", "Bases");
  TCPPort = r.Int("TCPServer", "TCPPort", 0);
}

}  // namespace ov::front
