/*
 * Brings a database's own tables up to the program's version by running the SQL scripts of a
 * folder. GrabarDatos reads the stored version from the row with key 1, keeps the version scripts
 * whose target is above it and runs them in ascending order, each in its own transaction that also
 * writes the version row through GrabarVersion, then runs the view scripts. Numero turns version
 * texts into numbers, and Lineas and EsCompleto decide which script runner gets each file.
 * ActualizarEsquema opens a connection for one database, and PrepararEsquemaPropio turns it into
 * the store builder's preparation callback.
 */
#include "desktop-common/actualizar_sis.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>

#include "desktop-common/general.h"
#include "desktop-common/general_ado.h"
#include "helper/text_case.h"

namespace ov::desktop {

namespace fs = std::filesystem;

namespace {

// Origin passed to RegistrarError when writing the version fails.
constexpr const char* kOrigen = "ClaseActualizarSis.GrabarDatos";

std::string Minusculas(std::string_view s) { return helper::AsciiLower(s); }

bool EmpiezaCon(const std::string& texto, const std::string& inicio) {
  return texto.size() >= inicio.size() &&
         helper::EqualsIgnoringAsciiCase(std::string_view(texto).substr(0, inicio.size()), inicio);
}

bool TerminaEnSql(const std::string& texto) {
  // The extension is compared case-insensitively, so "EMP_DE1A2.SQL" also counts.
  return texto.size() >= 4 && Minusculas(texto.substr(texto.size() - 4)) == ".sql";
}

// A version text as a number, so 1000000 is above 999999; nothing when it holds other than
// digits.
std::optional<unsigned long long> Numero(const std::string& texto) {
  // The 18-digit cap keeps std::stoull within unsigned long long. Leading zeros are dropped, so
  // "010203" gives 10203, while "1.2", "" and "v3" give nothing.
  if (texto.empty() || texto.size() > 18 ||
      !std::all_of(texto.begin(), texto.end(), [](unsigned char c) { return std::isdigit(c); }))
    return std::nullopt;
  return std::stoull(texto);
}

std::vector<std::string> Lineas(const fs::path& archivo) {
  std::ifstream in(archivo, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string texto = ss.str();
  // A leading UTF-8 byte order mark is removed, so the first line can match the complete-script
  // marker.
  if (texto.rfind("\xEF\xBB\xBF", 0) == 0) texto.erase(0, 3);
  std::vector<std::string> out;
  std::string linea;
  std::istringstream lector(texto);
  while (std::getline(lector, linea)) {
    // Handles CRLF files by dropping the trailing '\r' that std::getline leaves.
    if (!linea.empty() && linea.back() == '\r') linea.pop_back();
    out.push_back(linea);
  }
  return out;
}

// A script is "complete" when its first line, trimmed of spaces and tabs and upper-cased, equals
// kMarcaScriptCompleto. An empty file never is.
bool EsCompleto(const std::vector<std::string>& lineas) {
  if (lineas.empty()) return false;
  std::string primera = lineas.front();
  const auto a = primera.find_first_not_of(" \t");
  const auto b = primera.find_last_not_of(" \t");
  // A line of only blanks becomes empty, which then has to equal the marker.
  primera = a == std::string::npos ? std::string() : primera.substr(a, b - a + 1);
  return helper::AsciiUpper(primera) == kMarcaScriptCompleto;
}

}  // namespace

TOVUpdateSys::TOVUpdateSys(std::string Tabla_, std::string CampoClave_, bool ConVistas_,
                           std::string Prefijo_, TOVConn* Conexion)
    : Tabla(std::move(Tabla_)),
      CampoClave(std::move(CampoClave_)),
      Prefijo(std::move(Prefijo_)),
      ConVistas(ConVistas_),
      CarpetaScripts(CarpetaPrograma() / "sql"),
      VersionPrograma(VersionCompacta()),
      conn_(Conexion ? *Conexion : ConexionEmpresa()) {}

std::string TOVUpdateSys::VersionBase() {
  // Reads the version of the row whose key field is 1, with "000000" as the fallback text.
  return conn_.ValorTexto(
      "select version from " + Corchetes(Tabla) + " where " + Corchetes(CampoClave) + " = 1",
      "000000");
}

bool TOVUpdateSys::EstaActualizado() {
  const auto base = Numero(VersionBase());
  const auto programa = Numero(VersionPrograma);
  // Both versions must parse as numbers, so a non-numeric version on either side reports not up to
  // date.
  return base && programa && *base == *programa;
}

bool TOVUpdateSys::GrabarVersion(const std::string& version) {
  try {
    // Joins the transaction GrabarDatos already opened, or opens one, and commits it here. This
    // way a script's changes and its version row commit together.
    if (!conn_.Conexion().InTransaction() && !conn_.Conexion().BeginTrans())
      throw ErrorSQL("no se pudo iniciar la transacción");
    TCampos valores, claves;
    valores.Add("version", Variant::Str(version));
    valores.Add(CampoClave, Variant::Int(1));
    claves.Add(CampoClave, Variant::Int(1));
    conn_.ActualizarTabla(valores, claves, Tabla);
    if (const Status st = conn_.Conexion().Commit(); !st.ok()) throw ErrorSQL(st.message());
    return true;
  } catch (const std::exception& e) {
    // Any failure is logged and reported as false, and the transaction is left to the caller.
    conn_.RegistrarError(e, true, kOrigen, true);
    return false;
  }
}

bool TOVUpdateSys::GrabarDatos() {
  // An unreadable stored version counts as 0, so every version script is a candidate.
  const unsigned long long guardada = Numero(VersionBase()).value_or(0);
  struct Script {
    fs::path ruta;
    unsigned long long hasta;
    std::string texto_hasta;
  };
  std::vector<Script> versiones;
  std::vector<fs::path> vistas;
  Errores.clear();

  std::error_code ec;
  if (fs::is_directory(CarpetaScripts, ec)) {
    for (const auto& entrada : fs::directory_iterator(CarpetaScripts, ec)) {
      if (entrada.is_directory(ec)) continue;
      const std::string nombre = entrada.path().filename().string();
      if (!TerminaEnSql(nombre)) continue;
      if (ConVistas && EmpiezaCon(nombre, "vista")) {
        vistas.push_back(entrada.path());
        continue;
      }
      if (!EmpiezaCon(nombre, Prefijo + "de")) continue;
      // With prefix "emp_", the name "emp_de010000a010100.sql" leaves the rest
      // "010000a010100.sql". The first 'a' is at 6, so the target is "010100", or 10100, and the
      // "from" part is ignored.
      const std::string resto = nombre.substr(Prefijo.size() + 2);
      const auto a = Minusculas(resto).find('a');
      if (a == std::string::npos) continue;
      const std::string hasta = resto.substr(a + 1, resto.size() - a - 1 - 4);
      const auto numero = Numero(hasta);
      if (!numero) {
        Errores.push_back("Error: versión ilegible en el script " + entrada.path().string());
        continue;
      }
      // Scripts at or below the stored version are skipped.
      if (*numero > guardada) versiones.push_back({entrada.path(), *numero, hasta});
    }
  }
  const auto por_ruta = [](const fs::path& x, const fs::path& y) {
    return Minusculas(x.string()) < Minusculas(y.string());
  };
  // Ascending target version, with ties ordered by case-insensitive path, so the run order does
  // not depend on directory order.
  std::sort(versiones.begin(), versiones.end(), [&](const Script& x, const Script& y) {
    return x.hasta != y.hasta ? x.hasta < y.hasta : por_ruta(x.ruta, y.ruta);
  });
  std::sort(vistas.begin(), vistas.end(), por_ruta);

  const auto correr = [&](const fs::path& ruta, std::vector<std::string>& errores) {
    if (OnProgreso) OnProgreso("Procesando " + ruta.string());
    std::error_code e;
    // A file that vanished since the scan is skipped without an error.
    if (!fs::exists(ruta, e)) return;
    const auto lineas = Lineas(ruta);
    if (EsCompleto(lineas)) {
      EjecutarScriptCompleto(lineas, errores, true, &conn_);
    } else {
      EjecutarScript(lineas, errores, &conn_);
    }
  };

  unsigned long long alcanzada = guardada;
  for (const auto& s : versiones) {
    if (!conn_.Conexion().BeginTrans()) {
      Errores.push_back("Error: no se pudo iniciar la transacción | Sentencia: " + s.ruta.string());
      return false;
    }
    std::vector<std::string> errores;
    correr(s.ruta, errores);
    if (!errores.empty()) {
      // The schema stays as it was, and the script runs again at the next start.
      conn_.Conexion().Rollback();
      Errores.insert(Errores.end(), errores.begin(), errores.end());
      return false;
    }
    // GrabarVersion commits the transaction opened above. If it fails, the update stops with later
    // scripts unrun.
    if (!GrabarVersion(s.texto_hasta)) return false;
    alcanzada = s.hasta;
  }
  // View scripts run after every version script, outside any transaction opened here. Their errors
  // go straight into Errores and do not stop the loop.
  for (const auto& v : vistas) correr(v, Errores);

  // A database already ahead of the program keeps its version.
  const auto programa = Numero(VersionPrograma);
  // Example: stored version 10100, program 10200 and no pending scripts, so 10200 is written.
  if (programa && *programa > alcanzada && !GrabarVersion(VersionPrograma)) return false;
  // View script errors make the result false even though the version scripts were committed.
  return Errores.empty();
}

Status ActualizarEsquema(const std::string& servidor, const std::string& base,
                         const std::string& prefijo, const fs::path& carpeta) {
  TOVConn conn;
  conn.Servidor = servidor;
  conn.BaseDatos = base;
  // The user falls back to "sa" when the global UserName is empty.
  conn.Usuario = UserName.empty() ? "sa" : UserName;
  conn.Clave = Password;
  std::vector<std::string> log;
  // Connection messages collect in log, and the last one explains a failed open.
  conn.ListaLog = &log;
  if (!conn.Conectar(true))
    return Status::Error("no se pudo abrir " + base + (log.empty() ? "" : ": " + log.back()));
  // System tables keep their version in OVGateDB_Param under key "id", and view scripts are not
  // run here.
  TOVUpdateSys updater("OVGateDB_Param", "id", false, prefijo, &conn);
  updater.CarpetaScripts = carpeta;
  if (updater.GrabarDatos()) return {};
  std::string texto = base + ":";
  for (const auto& e : updater.Errores) texto += "\n" + e;
  return Status::Error(texto);
}

helper::PrepareStore PrepararEsquemaPropio(const fs::path& carpeta) {
  // Each new database of the builder's output folder is updated on the embedded store
  // ("sqlite:<folder>"), with "dic_" scripts for the dictionary and "emp_" scripts for a company.
  return [carpeta](const fs::path& out_dir, const std::string& base, bool diccionario) {
    return ActualizarEsquema("sqlite:" + out_dir.string(), base, diccionario ? "dic_" : "emp_",
                             carpeta);
  };
}

}  // namespace ov::desktop
