// The service's parameters (its HTTP port) and the paired devices of the dictionary database.
#pragma once

#include <QLineEdit>
#include <QTableWidget>
#include <string>

#include "desktop-common/ov_conn.h"
#include "front-end/frm_base.h"

namespace ov::front {

// A port from the user's text: 1 to 65535, else 0.
int PuertoValido(const QString& texto);

class TfrmParam : public TfrmBase {
  Q_OBJECT
 public:
  explicit TfrmParam(desktop::TOVConn& conexion);
  void CargarDatos();
  // Stores the port in OVGateDB_Param and config.ini; false (nothing changed) on any failure.
  bool GrabarDatos();

  QLineEdit* edPuertoHTTPS = nullptr;

 private:
  desktop::TOVConn& Conexion;
};

class TfrmDispositivos : public TfrmBase {
  Q_OBJECT
 public:
  explicit TfrmDispositivos(desktop::TOVConn& conexion);
  void CargarDatos();
  // Deletes the device of the current row (asking first when `preguntar`).
  void Borrar(bool preguntar);

  QTableWidget* grilla = nullptr;
  QAction* GeneralExcel = nullptr;
  QAction* GeneralAyuda = nullptr;

 private:
  desktop::TOVConn& Conexion;
  std::vector<std::string> ids_;
};

}  // namespace ov::front
