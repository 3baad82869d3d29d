// The desktop programs' connection object: queries, statements, row writers from column/value
// lists, and the error log, over the data layer's connection.
#pragma once

#include <exception>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "desktop-common/dataset.h"
#include "helper/sql/helper_sql.h"
#include "report-library/units/clases_ov.h"

namespace ov::desktop {

using report::TCampos;

enum TTipoConexion { tcSQLServer = 0, tcAccess = 1, tcDBase = 2, tcExcel = 3 };

// Raised by the queries, statements and writers.
class ErrorSQL : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

using Parametros = std::vector<Variant>;

class TOVConn {
 public:
  // The process-wide connections differ in a few texts and in what they log.
  enum class Estilo { Conexion, Global };

  std::string Servidor;  // "sqlite:<folder>", "odbc-sqlite:<folder>" or a SQL Server host
  std::string BaseDatos;
  std::string Usuario;
  std::string Clave;
  bool SeguridadIntegrada = false;
  TTipoConexion Tipo = tcSQLServer;
  int Puerto = 0;  // 0: the ServerPort setting
  std::vector<std::string>* ListaLog = nullptr;

  explicit TOVConn(Estilo estilo = Estilo::Conexion) : estilo_(estilo) {}
  ~TOVConn();
  TOVConn(const TOVConn&) = delete;
  TOVConn& operator=(const TOVConn&) = delete;

  bool Conectar(bool Silencioso);
  void Desconectar();
  bool Conectado() const;
  // The data layer's connection: transactions (BeginTrans, Commit, Rollback) go through it.
  helper::ConnSQL& Conexion() { return conn_; }

  std::unique_ptr<TDataSet> AbrirConsulta(const std::string& SQL, const Parametros& p = {});
  bool EjecutarSentencia(const std::string& SQL, const Parametros& p = {});
  int ValorEntero(const std::string& SQL, int Defecto, const Parametros& p = {});
  // The first column of a one-row result as text; Defecto otherwise (never raises).
  std::string ValorTexto(const std::string& SQL, const std::string& Defecto,
                         const Parametros& p = {});

  std::string FechaSQL(double Fecha) const;
  static std::string NumeroSQL(double Valor);

  void RegistrarError(const std::exception& E, bool Deshacer, const std::string& Origen,
                      bool Mostrar);
  bool InsertarRegistro(const TCampos& Campos, const std::string& Tabla);
  bool ActualizarRegistro(const TCampos& Valores, const TCampos& Claves, const std::string& Tabla);
  bool ActualizarTabla(const TCampos& Valores, const TCampos& Claves, const std::string& Tabla);

  void CargarDataSet(std::unique_ptr<TDataSet>& CDS, const std::string& SQL, bool Vaciar);
  void AgregarLog(const std::string& Texto);
  static void VaciarDataSet(TDataSet* CDS);
  bool ExisteCampo(const std::string& Tabla, const std::string& Campo);
  static void FormatearDataSet(TDataSet* CDS, int Decimales);

 private:
  [[noreturn]] void Fallo(const std::string& SQL, const std::string& causa, bool separar_linea);
  std::string Condiciones(const TCampos& Claves, std::vector<helper::Value>* args) const;

  Estilo estilo_;
  helper::ConnSQL conn_;
};

// A column name between brackets, closing brackets doubled.
std::string Corchetes(const std::string& nombre);

}  // namespace ov::desktop
