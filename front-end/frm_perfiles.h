// The profiles form: one profile's rules, lists, templates, users and favourite clients, saved
// and deleted all or nothing.
#pragma once

#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "desktop-common/ov_conn.h"
#include "desktop-common/widgets/ov_edits.h"
#include "front-end/frm_base.h"
#include "front-end/perfiles_datos.h"

namespace ov::desktop {
class TDataSet;
class TOVCampoSele;
class TSeleForm;
}  // namespace ov::desktop

namespace ov::front {

class TfrmPerfiles : public TfrmBase {
  Q_OBJECT
 public:
  // Every statement runs on `empresa`; the ERP's users and the network printers are read there
  // from the dictionary database named by the `DiccionarioTango` setting.
  explicit TfrmPerfiles(desktop::TOVConn& empresa, QWidget* parent = nullptr);

  // Browsing: the profiles' codes in stored order, the current one shown.
  void Primero();
  void Anterior();
  void Siguiente();
  void Ultimo();
  void Ir(std::int64_t codigo);
  void Agregar();
  void Modificar();
  void Cancelar();
  // Saves the profile being edited; false (the form keeps what was typed) on any failure.
  bool Aceptar();
  // Deletes the shown profile after asking when `preguntar`.
  bool Eliminar(bool preguntar);

  // The buttons' searches: each opens the selection dialog (handed to OnSeleccion first).
  void GralBuscarExecute();
  void btAgregarTalonarioClick();
  void btBorrarTalonarioClick();
  void btAgregarUsuarioClick();
  void btBorrarUsuarioClick();
  void btnVendedorClick();
  void btnCuentaFondoClick();
  void BitBtn1Click();
  void BitBtn2Click();

  // What the searches hand over: rows already listed are not added again.
  struct FilaTalonario {
    std::string tipo, talonario, descripcion;
  };
  void AgregarTalonarios(const std::vector<FilaTalonario>& filas);
  void AgregarUsuarios(const std::vector<std::string>& usuarios);
  void AgregarClientes(const std::vector<std::string>& clientes);

  bool Editando() const { return editando_; }
  std::int64_t CodigoActual() const { return actual_; }

  QTabWidget* paginas = nullptr;
  QGroupBox* grupoPerfil = nullptr;  // code and description
  desktop::TOVAlignEdit* edCodigo = nullptr;
  QLineEdit* edDescripcion = nullptr;
  desktop::TOVCampoSele* edTipoAsientoPed = nullptr;
  desktop::TOVCampoSele* edTalonarioA = nullptr;
  desktop::TOVCampoSele* edTalonarioB = nullptr;
  desktop::TOVCampoSele* edTalonarioC = nullptr;
  std::map<std::string, QWidget*> Campos;      // by column
  std::map<std::string, QListWidget*> Listas;  // code-list columns
  QTableWidget* gridTalonarios = nullptr;      // Tipo, Talonario, Descripción
  QTableWidget* gridUsuarios = nullptr;        // the five user columns
  QListWidget* listaClientes = nullptr;
  QAction *GralAceptar, *GralCancelar, *GralAgregar, *GralEliminar, *GralModificar, *GralBuscar,
      *GralPrimero, *GralAnterior, *GralSiguiente, *GralUltimo, *GralAyuda;
  QPushButton *btAgregarTalonario, *btBorrarTalonario, *btAgregarUsuario, *btBorrarUsuario,
      *btnVendedor, *btnCuentaFondo, *BitBtn1, *BitBtn2;
  // Handed every selection dialog the form opens, and its lookup fields' (tests drive them so).
  std::function<void(desktop::TSeleForm&)> OnSeleccion;

 private:
  void MostrarPerfil();
  void LimpiarPerfil();
  void HabilitarEdicion(bool Edicion);
  void ActionList1Update();
  void PrepararBusquedas();
  std::vector<std::int64_t> Codigos();
  TPerfil DesdeControles() const;
  // The rows chosen in a selection dialog on the company connection; none when cancelled.
  std::unique_ptr<desktop::TDataSet> Seleccionar(const std::string& titulo, const std::string& sql,
                                                 const std::string& columna, bool multi);
  void AsignarAlUsuario(int columna, const std::string& titulo, const std::string& sql);
  QWidget* PaginaGeneral();
  QWidget* PaginaOpciones();

  desktop::TOVConn& Empresa;
  std::int64_t actual_ = 0;
  bool editando_ = false;
  bool nuevo_ = false;
};

}  // namespace ov::front
