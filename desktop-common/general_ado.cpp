/*
 * Keeps the company and dictionary connections as process-wide objects created on first use, and
 * routes the free SQL helpers to them, mostly to the company connection. ConectarBase always
 * replaces the company connection with a new one, while ConectarDiccionario keeps a dictionary
 * connection that is still live. The script runners cut the lines at GO lines and tokenize each
 * batch to drop comments. EjecutarScript also splits at top-level semicolons, skips session-option
 * statements and records one error text per failure.
 */
#include "desktop-common/general_ado.h"

#include <algorithm>
#include <cctype>

#include "desktop-common/general.h"
#include "helper/sql/tsql_tokens.h"
#include "helper/text_case.h"

namespace ov::desktop {

namespace {

// Replacing this pointer destroys the old connection, so a reference taken before ConectarBase
// refers to a destroyed object afterwards.
std::unique_ptr<TOVConn> g_empresa;
std::unique_ptr<TOVConn> g_diccionario;

// Replaces whatever connection the pointer held with a new global-style one and returns it.
TOVConn& Nueva(std::unique_ptr<TOVConn>& c) {
  c = std::make_unique<TOVConn>(TOVConn::Estilo::Global);
  return *c;
}

// Takes the credentials from the process-wide settings; OVConn turns on integrated security.
bool Abrir(TOVConn& c, const std::string& servidor, const std::string& base) {
  c.Servidor = servidor;
  c.BaseDatos = base;
  c.Usuario = UserName;
  c.Clave = Password;
  c.SeguridadIntegrada = OVConn;
  return c.Conectar(true);
}

std::string Trim(std::string_view s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

bool Igual(std::string_view a, std::string_view b) { return report::SameNameAscii(a, b); }

// A line counts as GO only when, once trimmed, it is GO in any case; GO followed by a count or a
// comment does not match.
bool EsLineaGo(const std::string& linea) { return Igual(Trim(linea), "GO"); }

// One statement of a script: its text without comments, and whether it only sets an option of
// the session that the data layer keeps as it needs.
struct Sentencia {
  std::string texto;
  bool opcion_de_sesion = false;
};

// Splits a batch at the semicolons that stand outside strings, names and comments.
std::vector<Sentencia> Sentencias(const std::string& lote, bool partir) {
  // Starts with one empty statement so every token has a statement to go into.
  std::vector<Sentencia> out(1);
  const auto tokens = helper::TokenizeTsql(lote);
  const helper::TsqlToken* anterior = nullptr;
  for (const auto& t : tokens) {
    if (t.kind == helper::TsqlTokenKind::Comment) continue;
    if (partir && t.kind == helper::TsqlTokenKind::Punct && t.text == ";") {
      out.emplace_back();
      // Reset so that a SET before the semicolon is never paired with a word after it.
      anterior = nullptr;
      continue;
    }
    out.back().texto += t.text;
    // Spaces are kept in the text but never become anterior, so SET and the option name may be
    // separated by blanks.
    if (t.kind == helper::TsqlTokenKind::Space) continue;
    if (anterior && anterior->kind == helper::TsqlTokenKind::Word && Igual(anterior->text, "SET") &&
        (Igual(t.text, "ANSI_NULLS") || Igual(t.text, "QUOTED_IDENTIFIER")))
      out.back().opcion_de_sesion = true;
    anterior = &t;
  }
  // Drops statements left empty after trimming, such as the piece after a final semicolon.
  for (auto& s : out) s.texto = Trim(s.texto);
  out.erase(
      std::remove_if(out.begin(), out.end(), [](const Sentencia& s) { return s.texto.empty(); }),
      out.end());
  return out;
}

// A null pointer means the company connection.
TOVConn& Destino(TOVConn* c) { return c ? *c : ConexionEmpresa(); }

}  // namespace

TOVConn& ConexionEmpresa() { return g_empresa ? *g_empresa : Nueva(g_empresa); }
TOVConn& ConexionDiccionarioGlobal() {
  return g_diccionario ? *g_diccionario : Nueva(g_diccionario);
}

bool ConectarBase() {
  try {
    // Any exception while opening counts as a failure.
    return Abrir(Nueva(g_empresa), ServerName, DatabaseTango);
  } catch (...) {
    return false;
  }
}

bool ConectarDiccionario() {
  try {
    // Keeps a dictionary connection that is already connected; an empty ServidorDiccionario is
    // filled with ServerName, and the value stays in the global setting.
    if (g_diccionario && g_diccionario->Conectado()) return true;
    if (ServidorDiccionario.empty()) ServidorDiccionario = ServerName;
    return Abrir(Nueva(g_diccionario), ServidorDiccionario, DiccionarioTango);
  } catch (...) {
    return false;
  }
}

void CerrarBases() {
  for (auto* c : {&g_empresa, &g_diccionario}) {
    // Skips connections that were never created or are not connected; a failed disconnect is shown
    // as a warning and the other connection is still closed.
    if (!*c || !(*c)->Conectado()) continue;
    try {
      (*c)->Desconectar();
    } catch (...) {
      MostrarMensaje(TipoMensaje::Aviso, c == &g_empresa
                                             ? "Error al cerrar base de datos"
                                             : "Error al cerrar base de datos diccionario");
    }
  }
}

// The two flags are ignored.
std::unique_ptr<TDataSet> AbrirConsulta(const std::string& SQL, bool, bool, const Parametros& p) {
  return ConexionEmpresa().AbrirConsulta(SQL, p);
}

bool EjecutarSentencia(const std::string& SQL, const Parametros& p) {
  return ConexionEmpresa().EjecutarSentencia(SQL, p);
}

int ValorEntero(const std::string& SQL, int Defecto, const Parametros& p) {
  return ConexionEmpresa().ValorEntero(SQL, Defecto, p);
}

std::string ValorTexto(const std::string& SQL, const std::string& Defecto, TOVConn* Conexion,
                       const Parametros& p) {
  return Destino(Conexion).ValorTexto(SQL, Defecto, p);
}

void RegistrarError(const std::exception& E, bool Deshacer, const std::string& Origen,
                    bool Mostrar) {
  ConexionEmpresa().RegistrarError(E, Deshacer, Origen, Mostrar);
}

bool InsertarRegistro(const TCampos& Campos, const std::string& Tabla) {
  return ConexionEmpresa().InsertarRegistro(Campos, Tabla);
}

bool ActualizarRegistro(const TCampos& Valores, const TCampos& Claves, const std::string& Tabla) {
  return ConexionEmpresa().ActualizarRegistro(Valores, Claves, Tabla);
}

bool ActualizarTabla(const TCampos& Valores, const TCampos& Claves, const std::string& Tabla) {
  return ConexionEmpresa().ActualizarTabla(Valores, Claves, Tabla);
}

void VaciarDataSet(TDataSet* CDS) { TOVConn::VaciarDataSet(CDS); }

bool EjecutarScript(const std::vector<std::string>& Lineas, std::vector<std::string>& Errores,
                    TOVConn* Conexion) {
  TOVConn& c = Destino(Conexion);
  std::string lote;
  // Runs the pending batch and always empties it. A tokenizing failure records the whole batch as
  // one error and runs none of it; when one statement fails, the failure is recorded and the next
  // statement still runs.
  const auto correr = [&] {
    std::vector<Sentencia> sentencias;
    try {
      sentencias = Sentencias(lote, true);
    } catch (const std::exception& e) {
      Errores.push_back(std::string("Error: ") + e.what() + " | Sentencia: " + Trim(lote));
    }
    lote.clear();
    for (const auto& s : sentencias) {
      if (s.opcion_de_sesion) continue;
      try {
        c.Conexion().EjecutarSQL(s.texto);
      } catch (const std::exception& e) {
        Errores.push_back(std::string("Error: ") + e.what() + " | Sentencia: " + s.texto);
      }
    }
  };
  for (const auto& linea : Lineas) {
    if (EsLineaGo(linea)) {
      correr();
    } else {
      lote += linea + "\n";
    }
  }
  // Runs the lines after the last GO.
  correr();
  // Errores is not cleared first, so entries already in it make the answer false.
  return Errores.empty();
}

bool EjecutarScriptCompleto(const std::vector<std::string>& Lineas,
                            std::vector<std::string>& Errores, bool ExigirMarca,
                            TOVConn* Conexion) {
  if (ExigirMarca) {
    const std::string primera = Lineas.empty() ? std::string() : Trim(Lineas.front());
    // The mark is compared after the first line is trimmed and upper-cased in ASCII.
    if (helper::AsciiUpper(primera) != kMarcaScriptCompleto) return false;
  }
  std::string lote;
  for (const auto& linea : Lineas)
    if (!EsLineaGo(linea)) lote += linea + "\n";
  try {
    const auto sentencias = Sentencias(lote, false);
    // Sends the single unsplit statement that Sentencias gives as one batch.
    if (!sentencias.empty()) Destino(Conexion).Conexion().EjecutarSQL(sentencias.front().texto);
  } catch (const std::exception& e) {
    Errores.push_back(std::string("Error al ejecutar script: ") + e.what());
  }
  return Errores.empty();
}

}  // namespace ov::desktop
