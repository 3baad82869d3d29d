// Brings the system's own tables in a database up to the program's version from the SQL scripts
// of the folder "sql".
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "desktop-common/ov_conn.h"
#include "helper/result.h"
#include "helper/sql/store_builder.h"

namespace ov::desktop {

class TOVUpdateSys {
 public:
  std::function<void(const std::string&)> OnProgreso;
  std::string Tabla;
  std::string CampoClave;
  std::string Prefijo;
  bool ConVistas = false;
  std::vector<std::string> Errores;
  // Where the scripts are (the folder "sql" of the program folder) and the version the program
  // brings; tests and the demo builder set them.
  std::filesystem::path CarpetaScripts;
  std::string VersionPrograma;

  // Works on the company connection unless another is given.
  TOVUpdateSys(std::string Tabla, std::string CampoClave, bool ConVistas, std::string Prefijo,
               TOVConn* Conexion = nullptr);

  std::string VersionBase();
  bool EstaActualizado();
  // Each version script runs in one transaction together with the version row it brings; the
  // first failing one is rolled back and stops the update. True when nothing failed.
  bool GrabarDatos();

 private:
  bool GrabarVersion(const std::string& version);
  TOVConn& conn_;
};

// Runs the updater on one database of a server ("sqlite:<folder>" for the embedded store) with
// the scripts of a folder; the demo builder and the tests' fixtures create the system's own
// tables this way.
Status ActualizarEsquema(const std::string& servidor, const std::string& base,
                         const std::string& prefijo, const std::filesystem::path& carpeta);
// The embedded store builder's preparation of a new database: "dic_" scripts on the
// dictionary, "emp_" scripts on a company.
helper::PrepareStore PrepararEsquemaPropio(const std::filesystem::path& carpeta);

}  // namespace ov::desktop
