// The report designer: bands, objects, datasets and dialog pages of a template, saved as its XML.
#pragma once

#include <QDialog>
#include <pugixml.hpp>
#include <string>
#include <vector>

class QGraphicsScene;
class QGraphicsView;
class QPlainTextEdit;
class QTableWidget;
class QTreeWidget;

namespace ov::report::qt {

class ReportWindows;

class DesignerWindow : public QDialog {
 public:
  // An empty `archivo` starts a new template (A4 portrait, 10 mm margins) whose first save asks
  // for a name in `carpeta`.
  DesignerWindow(ReportWindows* module, std::string archivo, std::string carpeta,
                 QWidget* parent = nullptr);

  // The file the template was last loaded from or saved to.
  const std::string& Archivo() const { return archivo_; }
  const std::string& Carpeta() const { return carpeta_; }
  bool Cargado() const { return cargado_; }
  const std::string& ErrorCarga() const { return error_carga_; }
  pugi::xml_node Raiz() const { return doc_.child("report"); }
  std::string Texto() const;

  void Seleccionar(pugi::xml_node nodo);
  pugi::xml_node Seleccionado() const { return seleccionado_; }
  // title, pageheader, pagefooter, summary, or data (with its row band; needs a dataset).
  pugi::xml_node AgregarBanda(const std::string& tipo, const std::string& dataset = {});
  // text, line, box, barcode into the selected band; label, edit, camposele, dateedit,
  // horaedit into the selected dialog page.
  pugi::xml_node AgregarObjeto(const std::string& tipo);
  pugi::xml_node AgregarDataset(const std::string& nombre, const std::string& sql);
  pugi::xml_node AgregarDialogo(const std::string& nombre);
  void Eliminar();
  void FijarAtributo(const std::string& nombre, const std::string& valor);
  // A text object's content, a dataset's SQL.
  void FijarContenido(const std::string& texto);
  void Mover(double dx, double dy);
  void Dimensionar(double w, double h);

  bool Guardar();
  bool GuardarComo(const std::string& archivo);
  bool GuardarComoDialogo();
  void VistaPrevia();

  QTreeWidget* Estructura() const { return arbol_; }
  QTableWidget* Propiedades() const { return propiedades_; }

 private:
  void Reconstruir();
  void Dibujar();
  void MostrarPropiedades();
  void CambioCanvas();
  bool Escribir(const std::string& archivo);

  ReportWindows* module_;
  std::string archivo_, carpeta_;
  bool cargado_ = true;
  std::string error_carga_;
  pugi::xml_document doc_;
  pugi::xml_node seleccionado_;
  std::vector<pugi::xml_node> nodos_;  // tree items point here by index
  QTreeWidget* arbol_ = nullptr;
  QTableWidget* propiedades_ = nullptr;
  QPlainTextEdit* contenido_ = nullptr;
  QGraphicsScene* escena_ = nullptr;
  QGraphicsView* vista_ = nullptr;
  bool actualizando_ = false;
};

}  // namespace ov::report::qt
