// The profiles form: one profile's rules, lists, templates, users and favourite clients, saved
// and deleted all or nothing.
#pragma once

#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QWidget>
#include <map>
#include <string>
#include <vector>

#include "desktop-common/ov_conn.h"
#include "front-end/perfiles_datos.h"

namespace ov::front {

class TfrmPerfiles : public QDialog {
  Q_OBJECT
 public:
  // `empresa` runs every statement; the dictionary lists the users and network printers.
  TfrmPerfiles(desktop::TOVConn& empresa, desktop::TOVConn& diccionario, QWidget* parent = nullptr);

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

  // What the search dialogs of the buttons hand over.
  void AgregarTalonarios(const std::vector<std::int64_t>& talonarios);
  void AgregarUsuarios(const std::vector<std::string>& usuarios);
  void AgregarClientes(const std::vector<std::string>& clientes);

  bool Editando() const { return editando_; }
  std::int64_t CodigoActual() const { return actual_; }

  QTabWidget* paginas = nullptr;
  QLineEdit* edCodigo = nullptr;
  QLineEdit* edDescripcion = nullptr;
  std::map<std::string, QWidget*> Campos;      // by column
  std::map<std::string, QListWidget*> Listas;  // code-list columns
  QTableWidget* gridTalonarios = nullptr;      // Tipo, Talonario, Descripción
  QTableWidget* gridUsuarios = nullptr;        // the five user columns
  QListWidget* listaClientes = nullptr;
  QPushButton *btAceptar, *btCancelar, *btAgregar, *btModificar, *btEliminar;

 private:
  void MostrarPerfil();
  void LimpiarPerfil();
  void HabilitarEdicion(bool Edicion);
  std::vector<std::int64_t> Codigos();
  TPerfil DesdeControles() const;

  desktop::TOVConn& Empresa;
  desktop::TOVConn& Diccionario;
  std::int64_t actual_ = 0;
  bool editando_ = false;
  bool nuevo_ = false;
};

}  // namespace ov::front
