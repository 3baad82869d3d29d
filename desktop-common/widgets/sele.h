// The generic selection dialog (a query's rows with search, filters and order, all in memory)
// and the lookup field that opens it.
#pragma once

#include <QDialog>
#include <QSortFilterProxyModel>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop-common/dataset.h"
#include "desktop-common/widgets/ov_edits.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QTableView;
class QToolButton;

namespace ov::desktop {

class TOVConn;

class TRegSele {
 public:
  TRegSele();
  ~TRegSele();

  std::vector<int> Anchos;
  std::string Titulo;
  std::string SQL;
  std::string ColumnaInicial;
  std::string ValorInicial;
  std::string Totales;
  bool MultiSeleccion = false;
  bool MostrarImagen = false;
  std::string ColumnaImagen;
  std::unique_ptr<TDataSet> Resultado;
  bool Descendente = false;
  TOVConn* Conexion;
  // Called with the dialog once it is built, before it is shown modal (tests drive it so).
  std::function<void(class TSeleForm&)> OnMostrar;

  int Ejecutar();
};

// Search, filters and order of the dialog, applied to the rows held in memory.
class FiltroSele : public QSortFilterProxyModel {
 public:
  int columna = -1;
  QString valor;
  bool parcial = false;

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override;
};

class TSeleForm : public QDialog {
 public:
  TSeleForm(QWidget* owner, TRegSele& reg);
  ~TSeleForm() override;

  void Refrescar(bool Reabrir);
  void CopiarSeleccion();

  // Handlers, by the names of the dialog's parts.
  void btnBuscarClick();
  void btnAceptarClick();
  void Campo0Change();
  void FiltroOn1Click();
  void Aplicarfiltroparcial1Click();
  void Filtro1Click();
  void FiltroOff1Click();
  void OrdenAZ1Click();
  void OrdenZA1Click();
  void GrillaTitleClick(int columna);
  void cboBuscarChange();
  void spRestaurarClick();
  void spExcelClick();

  QLineEdit* Campo0;
  QCheckBox* opFiltrar;
  QCheckBox* opIncremental;
  QCheckBox* opTodos;
  QComboBox* cboBuscar;
  QPushButton* btnBuscar;
  QPushButton* btnAceptar;
  QTableView* Grilla;
  QLabel* etInfoBuscar;
  QLabel* Image1;
  QWidget* pnImg;
  QStatusBar* sbTotales;
  QMenu* PopupMenu1;
  QToolButton* spImprimir;
  QToolButton* spExcel;

  const std::string& CampoBusqueda() const { return campo_busqueda_; }
  const std::string& Orden() const { return orden_; }
  TDataSet* rsDatos() const { return datos_.get(); }
  FiltroSele& Proxy() { return proxy_; }
  // The row of the grid's current index in the dataset; -1 when none.
  int FilaActual() const;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void done(int r) override;
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  int Columna(const std::string& nombre) const;
  void Buscar();
  void GuardarRegistro();
  void MostrarImagenActual();
  void AplicarFiltro(int columna, const QString& valor, bool parcial);
  void Mover(int fila);

  TRegSele& reg_;
  std::unique_ptr<TDataSet> datos_;
  FiltroSele proxy_;
  std::string campo_busqueda_;
  std::string orden_ = "ASC";
  std::string estado_columnas_;
  std::vector<int> anchos_iniciales_;
  std::string clave_registro_;
  std::string clave_consulta_;
};

class TOVCampoSele : public TOVAlignEdit {
 public:
  explicit TOVCampoSele(QWidget* parent = nullptr);

  std::vector<std::string> SelSQL;
  std::string SelTitulo;
  std::string SelCampoPrincipal;
  std::string SelNombreTabla;
  std::string SelColumnaInicial;
  bool SelCampoVacio = false;
  std::string SelColumnaDescripcion;
  QWidget* SelEtiqueta = nullptr;
  std::string SelWhere;
  std::function<void(QObject*, const std::string&, const std::string&)> OnSetTextEvent;
  // The connection of the checks and of the dialog; the company connection when not set.
  TOVConn* Conexion = nullptr;
  // Handed to the dialog this field opens (tests drive it so).
  std::function<void(TSeleForm&)> OnSeleccion;

  void MostrarDescripcion();
  void AsignarEtiqueta(const std::string& Texto);
  std::string ValorVacio() const;
  void DoExit() override;

 private:
  std::string TextoSQL() const;
  Variant Codigo() const;
  TOVConn& Conn() const;
};

}  // namespace ov::desktop
