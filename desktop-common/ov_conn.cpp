/*
 * Wraps the data layer's connection for the desktop programs. Conectar copies the public fields
 * into conn_ and opens it. The query and statement methods bind Parametros through Valores and
 * turn failures into ErrorSQL through Fallo. InsertarRegistro, ActualizarRegistro and
 * ActualizarTabla build "?" statements from column/value lists, with names passed through
 * Corchetes and key conditions built by Condiciones; ActualizarTabla counts the keyed rows first
 * to choose between update and insert. estilo_ selects the message texts and whether errors also
 * go to ListaLog through AgregarLog. Only tcSQLServer connections open here.
 */
#include "desktop-common/ov_conn.h"

#include <ctime>

#include "desktop-common/general.h"
#include "helper/sql/driver.h"
#include "helper/sql/quote_name.h"

namespace ov::desktop {

namespace {

// Raised by Conectar for every Tipo other than tcSQLServer.
constexpr const char* kNoDisponible = "Tipo de conexión no disponible en esta plataforma";

// Local time as "YYYY-MM-DD HH:MM", the first column of each line RegistrarError writes;
// localtime_r fills a local struct instead of the shared one localtime returns.
std::string Ahora() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M", &local);
  return buf;
}

// Converts each entry with AValor, in order, so the i-th "?" of the SQL receives the i-th value.
std::vector<helper::Value> Valores(const Parametros& p) {
  std::vector<helper::Value> out;
  out.reserve(p.size());
  for (const auto& v : p) out.push_back(AValor(v));
  return out;
}

}  // namespace

std::string Corchetes(const std::string& nombre) { return helper::QuoteName(nombre); }

// Any exception from Desconectar is swallowed, since one leaving a destructor would end the
// program.
TOVConn::~TOVConn() {
  try {
    Desconectar();
  } catch (...) {
  }
}

// Closes any open connection first, so a second call reopens with the current fields. Each failure
// is logged, shown unless Silencioso, and answered with false; otherwise the answer is
// Conectado().
bool TOVConn::Conectar(bool Silencioso) {
  try {
    Desconectar();
    if (Tipo != tcSQLServer) throw ErrorSQL(kNoDisponible);
    if (SeguridadIntegrada)
      throw ErrorSQL("La seguridad integrada no está disponible en esta plataforma");
    conn_.ServerName = Servidor;
    // Puerto when set, else the ServerPort setting, else 1433: with Puerto 0 and ServerPort 0 the
    // port is 1433.
    conn_.ServerPort = Puerto > 0 ? Puerto : (ServerPort > 0 ? ServerPort : 1433);
    conn_.UserName = Usuario;
    conn_.Password = Clave;
    conn_.Database = BaseDatos;
    const Status st = conn_.OpenDB();
    // The driver's message goes through MaskConnectionText before it is raised, logged or shown.
    if (!st.ok()) throw ErrorSQL(helper::MaskConnectionText(st.message()));
    return Conectado();
  } catch (const std::exception& e) {
    AgregarLog(e.what());
    if (!Silencioso) MostrarMensaje(TipoMensaje::Aviso, std::string("Error: ") + e.what());
    return false;
  }
}

void TOVConn::Desconectar() {
  // Without an open database nothing happens; an error while closing is only logged, never raised.
  if (!conn_.Db) return;
  try {
    conn_.CloseDB();
  } catch (const std::exception& e) {
    AgregarLog(e.what());
  }
}

bool TOVConn::Conectado() const { return conn_.Db != nullptr; }

// Builds "Error al ejecutar sentencia sql: <SQL>" plus the masked cause, on a new line when
// separar_linea. It logs only in Conexion style and always raises, so callers never continue past
// it.
void TOVConn::Fallo(const std::string& SQL, const std::string& causa, bool separar_linea) {
  const std::string texto = "Error al ejecutar sentencia sql: " + SQL +
                            (separar_linea ? "\r\nError: " : " - Error: ") +
                            helper::MaskConnectionText(causa);
  if (estilo_ == Estilo::Conexion) AgregarLog(texto);
  throw ErrorSQL(texto);
}

std::unique_ptr<TDataSet> TOVConn::AbrirConsulta(const std::string& SQL, const Parametros& p) {
  if (DebugActivo(4)) RegistrarLog(SQL);
  auto r = conn_.Query(SQL, Valores(p));
  // Global style puts the cause on its own line; a good result is moved into a new TDataSet.
  if (!r) Fallo(SQL, r.error(), estilo_ == Estilo::Global);
  return TDataSet::DesdeResultado(std::move(*r));
}

bool TOVConn::EjecutarSentencia(const std::string& SQL, const Parametros& p) {
  // Statements are logged at debug level 4 or 16, queries only at 4. A failure raises through
  // Fallo, so the answer is always true when it returns.
  if (DebugActivo(4) || DebugActivo(16)) RegistrarLog(SQL);
  try {
    conn_.EjecutarSQL(SQL, Valores(p));
  } catch (const std::exception& e) {
    Fallo(SQL, e.what(), false);
  }
  return true;
}

// Defecto only when the query fails or the first cell is not an integer; an empty result gives 0.
// Errors are logged in Conexion style and never raised.
int TOVConn::ValorEntero(const std::string& SQL, int Defecto, const Parametros& p) {
  if (DebugActivo(4)) RegistrarLog(SQL);
  auto r = conn_.Query(SQL, Valores(p));
  const auto falla = [&](const std::string& causa) {
    if (estilo_ == Estilo::Conexion)
      AgregarLog("Error al ejecutar sentencia sql: " + SQL + " - Error: " + causa);
    return Defecto;
  };
  if (!r) return falla(r.error());
  if (r->rows.empty() || r->rows[0].empty()) return 0;
  const helper::Value& v = r->rows[0][0];
  switch (v.kind()) {
    case helper::Kind::Nothing:
      return 0;
    case helper::Kind::Bool:
      // true reads as -1, false as 0.
      return std::get<bool>(v) ? -1 : 0;
    case helper::Kind::Integer:
      return std::get<int>(v);
    case helper::Kind::Long:
      return static_cast<int>(std::get<std::int64_t>(v));
    case helper::Kind::Double:
      // Truncated toward zero: 2.9 gives 2, -2.9 gives -2.
      return static_cast<int>(std::get<double>(v));
    case helper::Kind::Text: {
      const std::string& t = std::get<std::string>(v);
      if (t.empty()) return 0;  // a NULL of a column the data layer does not type
      std::size_t used = 0;
      try {
        const long n = std::stol(t, &used);
        // The whole text must be read: "42" gives 42, while "42abc" stops at 2 of 5 characters and
        // falls to Defecto.
        if (used == t.size()) return static_cast<int>(n);
      } catch (const std::exception&) {
      }
      return falla("'" + t + "' no es un valor entero válido");
    }
    default:
      return falla("valor no entero");
  }
}

std::string TOVConn::ValorTexto(const std::string& SQL, const std::string& Defecto,
                                const Parametros& p) {
  if (DebugActivo(4)) RegistrarLog(SQL);
  auto r = conn_.Query(SQL, Valores(p));
  // A failed query, no row or more than one row all give Defecto: two rows give Defecto, not the
  // first.
  if (!r || r->rows.size() != 1 || r->rows[0].empty()) return Defecto;
  const Variant v = AVariant(r->rows[0][0]);
  std::string texto;
  try {
    texto = v.IsNull() ? std::string() : v.ToString();
  } catch (const std::exception&) {
    return Defecto;
  }
  // An empty text, null included, reads as Defecto whenever Defecto is not empty.
  return texto.empty() && !Defecto.empty() ? Defecto : texto;
}

// Excel gets no literal, an undecodable date a fixed one, Access "#...#", dBase "{^...}", and the
// rest the general SQL form.
std::string TOVConn::FechaSQL(double Fecha) const {
  int y, mo, d, h, mi, s;
  if (Tipo == tcExcel) return {};
  if (!report::DecodeDateTime(Fecha, &y, &mo, &d, &h, &mi, &s)) return "19900101 00:00:00";
  char buf[48];
  switch (Tipo) {
    case tcAccess:
      std::snprintf(buf, sizeof buf, "#%04d-%02d-%02d %02d:%02d:%02d#", y, mo, d, h, mi, s);
      return buf;
    case tcDBase:
      std::snprintf(buf, sizeof buf, "{^%04d-%02d-%02d %02d:%02d:%02d}", y, mo, d, h, mi, s);
      return buf;
    default:
      return desktop::FechaSQL(Fecha);
  }
}

std::string TOVConn::NumeroSQL(double Valor) { return desktop::NumeroSQL(Valor); }

// Shows the message (a warning in Global style, an error otherwise), rolls back an open
// transaction when Deshacer, and appends a tab-separated line; Conexion style adds BaseDatos as a
// column. Every exception is swallowed so reporting never raises.
void TOVConn::RegistrarError(const std::exception& E, bool Deshacer, const std::string& Origen,
                             bool Mostrar) {
  try {
    const std::string mensaje = E.what();
    if (Mostrar) {
      MostrarMensaje(estilo_ == Estilo::Global ? TipoMensaje::Aviso : TipoMensaje::Error,
                     "Error: " + mensaje + " | Sub: " + Origen);
    }
    if (Deshacer && conn_.InTransaction()) conn_.Rollback();
    AgregarLineaErrores(estilo_ == Estilo::Global
                            ? Ahora() + "\t" + mensaje + "\t" + Origen + "\t"
                            : Ahora() + "\t" + BaseDatos + "\t" + mensaje + "\t" + Origen + "\t");
  } catch (...) {
  }
}

// Gives "[a] = ? and [b] = ?" and appends each key's value to args in that order. A null key
// raises, since "= ?" with a null matches no row. No keys give an empty text.
std::string TOVConn::Condiciones(const TCampos& Claves, std::vector<helper::Value>* args) const {
  std::string out;
  for (int i = 0; i < Claves.Count(); ++i) {
    const auto& c = Claves.Items(i);
    if (c.Value.IsNull()) throw ErrorSQL("El valor de la clave " + c.Name + " no puede ser nulo");
    if (!out.empty()) out += " and ";
    out += Corchetes(c.Name) + " = ?";
    args->push_back(AValor(c.Value));
  }
  return out;
}

// With a=1 and b=2: "insert into [T] ([a], [b]) values (?, ?)" bound to 1, 2.
bool TOVConn::InsertarRegistro(const TCampos& Campos, const std::string& Tabla) {
  std::string columnas, marcas;
  Parametros p;
  for (int i = 0; i < Campos.Count(); ++i) {
    if (i) {
      columnas += ", ";
      marcas += ", ";
    }
    columnas += Corchetes(Campos.Items(i).Name);
    marcas += "?";
    p.push_back(Campos.Items(i).Value);
  }
  return EjecutarSentencia(
      "insert into " + Corchetes(Tabla) + " (" + columnas + ") values (" + marcas + ")", p);
}

bool TOVConn::ActualizarRegistro(const TCampos& Valores_, const TCampos& Claves,
                                 const std::string& Tabla) {
  std::vector<helper::Value> claves;
  // Called first so a null key raises before anything runs.
  const std::string where = Condiciones(Claves, &claves);
  std::string sets;
  Parametros p;
  for (int i = 0; i < Valores_.Count(); ++i) {
    if (i) sets += ", ";
    sets += Corchetes(Valores_.Items(i).Name) + " = ?";
    p.push_back(Valores_.Items(i).Value);
  }
  // Key values go after the set values, the order of the "?" marks in "set ... where ...".
  for (int i = 0; i < Claves.Count(); ++i) p.push_back(Claves.Items(i).Value);
  return EjecutarSentencia("update " + Corchetes(Tabla) + " set " + sets + " where " + where, p);
}

bool TOVConn::ActualizarTabla(const TCampos& Valores_, const TCampos& Claves,
                              const std::string& Tabla) {
  std::vector<helper::Value> args;
  const std::string where = Condiciones(Claves, &args);
  try {
    // A count that fails, or more than one row with the key, must not add a row.
    const std::string sql = "select count(*) from " + Corchetes(Tabla) + " where " + where;
    if (DebugActivo(4)) RegistrarLog(sql);
    auto r = conn_.Query(sql, args);
    if (!r) throw ErrorSQL(r.error());
    // A result with no row counts as 0.
    const std::int64_t filas =
        r->rows.empty() || r->rows[0].empty() ? 0 : helper::Field{r->rows[0][0]}.AsInteger();
    if (filas > 1)
      throw ErrorSQL(std::to_string(filas) + " filas de " + Tabla + " coinciden con la clave");
    // One row is updated; none makes a new row.
    if (filas == 1) {
      ActualizarRegistro(Valores_, Claves, Tabla);
    } else {
      InsertarRegistro(Valores_, Tabla);
    }
  } catch (const std::exception& e) {
    // Every error is raised again with the table name in front; Global style adds "Error: ".
    const std::string texto = "Error al ejecutar actualizar tabla: " + Tabla +
                              (estilo_ == Estilo::Global ? " - Error: " : " - ") + e.what();
    if (estilo_ == Estilo::Conexion) AgregarLog(texto);
    throw ErrorSQL(texto);
  }
  return true;
}

// A null CDS is created with the query's fields; an existing one is emptied only when Vaciar. Rows
// are copied by column position: dataset columns past the query's get null, and extra query
// columns are dropped.
void TOVConn::CargarDataSet(std::unique_ptr<TDataSet>& CDS, const std::string& SQL, bool Vaciar) {
  auto q = AbrirConsulta(SQL);
  if (!CDS) {
    CDS = std::make_unique<TDataSet>(q->Campos());
  } else if (Vaciar) {
    CDS->EmptyDataSet();
  }
  for (int f = 0; f < q->RecordCount(); ++f) {
    std::vector<Variant> fila;
    for (int c = 0; c < CDS->FieldCount(); ++c)
      fila.push_back(c < q->FieldCount() ? q->Valor(f, c) : Variant::Null());
    CDS->Append(std::move(fila));
  }
}

// A no-op without ListaLog; each line is "dd/mm/YYYY", a tab, and the text.
void TOVConn::AgregarLog(const std::string& Texto) {
  if (ListaLog == nullptr) return;
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[16];
  std::strftime(buf, sizeof buf, "%d/%m/%Y", &local);
  ListaLog->push_back(std::string(buf) + "\t" + Texto);
}

void TOVConn::VaciarDataSet(TDataSet* CDS) {
  if (CDS) CDS->EmptyDataSet();
}

bool TOVConn::ExisteCampo(const std::string& Tabla, const std::string& Campo) {
  // False when not connected, without asking the data layer.
  return Conectado() && conn_.ExisteCampoTabla(Tabla, Campo);
}

// LargeInt columns keep their format. Integers get "0"; reals "0." plus Decimales zeros, so 2
// gives "0.00" and a negative count gives "0.".
void TOVConn::FormatearDataSet(TDataSet* CDS, int Decimales) {
  if (!CDS) return;
  for (int i = 0; i < CDS->FieldCount(); ++i) {
    TCampoDef& c = CDS->Campo(i);
    if (c.Tipo == TipoCampo::LargeInt) continue;
    if (c.EsNumeroEntero())
      c.FormatoVisual = "0";
    else if (c.EsNumeroReal())
      c.FormatoVisual = "0." + std::string(static_cast<std::size_t>(std::max(Decimales, 0)), '0');
    else if (c.Tipo == TipoCampo::Date)
      c.FormatoVisual = "dd/mm/yyyy";
    else if (c.Tipo == TipoCampo::DateTime)
      c.FormatoVisual = "dd/mm/yyyy hh:nn";
  }
}

}  // namespace ov::desktop
