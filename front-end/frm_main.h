// The main window: company list, schema updates, connection test and the debug log pane.
#pragma once

#include <QLabel>
#include <QMainWindow>
#include <QSystemTrayIcon>
#include <QTreeWidget>
#include <atomic>
#include <memory>
#include <string>

#include "desktop-common/ov_conn.h"
#include "front-end/co_reporte_com.h"
#include "front-end/debug_listener.h"

class QAction;
class QCheckBox;
class QPlainTextEdit;

namespace ov::front {

class TfrmMain : public QMainWindow {
  Q_OBJECT
 public:
  TfrmMain();
  ~TfrmMain() override;

  // The start-up steps; false when the dictionary cannot be connected (the program ends).
  bool FormCreate();
  void CargarEmpresas();
  void AgregarLinea(const std::string& texto);
  void MostrarLinea(const std::string& texto, bool Siempre);
  // "URL: " + URL + CR LF + body or error text; empty for other statuses.
  std::string ProbarConexion();
  void Mostrar();  // shows, restores and raises the window
  // The report designer on rpt/pedido.fr3 for the selected company.
  void EditarReporte();

  QTreeWidget* lvEmpresa = nullptr;
  QPlainTextEdit* reInfo = nullptr;
  QLabel* etInfo = nullptr;
  QCheckBox* opDebug = nullptr;
  QAction* ServiceControl = nullptr;
  QAction* EmpresaEditarReporte = nullptr;
  QAction* Salir1 = nullptr;
  QAction* Parametros1 = nullptr;
  QAction* Dispositivos1 = nullptr;
  QAction* ImpresorasIP1 = nullptr;
  QAction* LimpiarLOG1 = nullptr;
  // Perfil, Parámetros, Log Comprobantes, Factura Electrónica.
  QAction* EmpresaAccion(int i) const { return empresa_actions_[i]; }
  QAction* Acercade1 = nullptr;
  TLogSync& LogSync() { return *log_sync_; }

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  void ActualizarAcciones();
  // The selected company becomes the current one, with the user "SUPERVISOR"; false: none.
  bool ElegirEmpresa();
  void Actualizar(const std::string& prefijo, bool con_vistas);
  void Salir();
  // Runs an action, showing any error in a message box.
  void Accion(const std::function<void()>& f);

  std::unique_ptr<desktop::TOVConn> ConexionDiccionario;
  std::unique_ptr<CoReporteCOM> Reporte;
  std::string error_reporte_;
  std::unique_ptr<TLogSync> log_sync_;
  std::atomic<bool> modo_debug_{false};
  bool saliendo_ = false;
  std::unique_ptr<DebugListener> listener_;
  std::unique_ptr<QSystemTrayIcon> tray_;
  std::array<QLabel*, 4> panels_{};
  QAction* empresa_actions_[4] = {};
};

}  // namespace ov::front
