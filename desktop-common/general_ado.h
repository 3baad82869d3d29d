// The desktop programs' process-wide company and dictionary connections, their SQL helpers and
// the SQL script runners.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "desktop-common/ov_conn.h"

namespace ov::desktop {

// The company connection (created by ConectarBase) and the dictionary connection.
TOVConn& ConexionEmpresa();
TOVConn& ConexionDiccionarioGlobal();

bool ConectarBase();
bool ConectarDiccionario();
void CerrarBases();

// SoloLectura and DeshabilitarControles have no effect on an in-memory result; they are kept so
// callers read as before.
std::unique_ptr<TDataSet> AbrirConsulta(const std::string& SQL, bool SoloLectura = true,
                                        bool DeshabilitarControles = true,
                                        const Parametros& p = {});
bool EjecutarSentencia(const std::string& SQL, const Parametros& p = {});
int ValorEntero(const std::string& SQL, int Defecto, const Parametros& p = {});
// On Conexion when given, else on the company connection.
std::string ValorTexto(const std::string& SQL, const std::string& Defecto,
                       TOVConn* Conexion = nullptr, const Parametros& p = {});
void RegistrarError(const std::exception& E, bool Deshacer, const std::string& Origen,
                    bool Mostrar);
bool InsertarRegistro(const TCampos& Campos, const std::string& Tabla);
bool ActualizarRegistro(const TCampos& Valores, const TCampos& Claves, const std::string& Tabla);
bool ActualizarTabla(const TCampos& Valores, const TCampos& Claves, const std::string& Tabla);
void VaciarDataSet(TDataSet* CDS);

// The first line of a script that runs as one batch.
inline constexpr const char* kMarcaScriptCompleto = "/* SCRIPT COMPLETO */";

// Statement by statement: a line holding only GO (any case) or a ";" outside strings and
// comments ends a statement; comments are dropped; settings of the session (SET ANSI_NULLS,
// SET QUOTED_IDENTIFIER) are not run. One text per failure is added to Errores; true when
// Errores is empty at the end. On the company connection unless another is given.
bool EjecutarScript(const std::vector<std::string>& Lineas, std::vector<std::string>& Errores,
                    TOVConn* Conexion = nullptr);
// The whole script as one batch, without its GO lines and comments. With ExigirMarca the first
// line must be the mark, or nothing runs and the answer is false.
bool EjecutarScriptCompleto(const std::vector<std::string>& Lineas,
                            std::vector<std::string>& Errores, bool ExigirMarca,
                            TOVConn* Conexion = nullptr);

}  // namespace ov::desktop
