// The network ticket printers of the dictionary database: browse, add, copy, change, delete,
// search, and a test ticket on the current printer.
#pragma once

#include <QAction>
#include <QLineEdit>
#include <functional>
#include <string>
#include <vector>

#include "desktop-common/ov_conn.h"
#include "front-end/frm_base.h"

class QGroupBox;

namespace ov::desktop {
class TSeleForm;
}

namespace ov::front {

class TfrmImpresorasIP : public TfrmBase {
  Q_OBJECT
 public:
  explicit TfrmImpresorasIP(desktop::TOVConn& conexion);

  // Opens the table on the handed-over connection, at its first row, browsing.
  void Abrir();
  void EstadoEdicion(bool editando);
  bool ValidarImpresora();

  void GralAgregarExecute();
  void GralCopiarExecute();
  void GralModificarExecute();
  void GralEliminarExecute();
  void GralCancelarExecute();
  void GralAceptarExecute();
  void GralBuscarExecute();
  void Mover(int fila);
  void estImpresora1Click();

  // Rows as read, and the current one (-1 on an empty table).
  struct Impresora {
    int id_impresora_ip = 0;
    std::string descripcion;
    std::string ip_dns;
    int puerto = 0;
  };
  const std::vector<Impresora>& Filas() const { return filas_; }
  int FilaActual() const { return fila_; }
  bool Editando() const { return modo_ != Modo::Navegar; }

  QLineEdit* edCodigo = nullptr;
  QLineEdit* edDescripcion = nullptr;
  QLineEdit* edIP = nullptr;
  QLineEdit* edPuerto = nullptr;
  QGroupBox* grupo = nullptr;
  QAction* GralAceptar = nullptr;
  QAction* GralCancelar = nullptr;
  QAction* GralAgregar = nullptr;
  QAction* GralCopiar = nullptr;
  QAction* GralEliminar = nullptr;
  QAction* GralModificar = nullptr;
  QAction* GralBuscar = nullptr;
  QAction* GralListar = nullptr;
  QAction* GralPrimero = nullptr;
  QAction* GralAnterior = nullptr;
  QAction* GralSiguiente = nullptr;
  QAction* GralUltimo = nullptr;
  QAction* estImpresora1 = nullptr;
  // Handed the search dialog once it is built (tests drive it so).
  std::function<void(desktop::TSeleForm&)> OnBuscar;

 private:
  enum class Modo { Navegar, Insertar, Modificar };
  void Cargar(int id_a_mostrar);
  void MostrarFila();
  void NuevaFila(const Impresora& valores);
  int MaximoCodigo();
  bool Falla(const char* texto, QLineEdit* campo);
  // Runs an action; its error is shown in a box and the form goes on.
  void Accion(const std::function<void()>& f);

  desktop::TOVConn& Conexion;
  std::vector<Impresora> filas_;
  int fila_ = -1;
  Modo modo_ = Modo::Navegar;
};

}  // namespace ov::front
