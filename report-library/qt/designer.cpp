/*
 * Edits a report template held as a pugixml document inside a dialog. Toolbar actions add bands,
 * objects, datasets, dialogs and controls to the XML. A tree lists the elements, a table and a
 * text box edit the selected element's attributes and content, and a scene draws the bands and
 * objects to scale. Each edit changes doc_ and then calls Reconstruir, or only Dibujar for typed
 * content, and these rebuild the tree, properties and canvas from the document, which remains the
 * single source of state. seleccionado_ names the node being edited, and actualizando_ is raised
 * while widgets are filled so their change signals do not write back into the document.
 */
#include "report-library/qt/designer.h"

#include <QFileDialog>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "desktop-common/general.h"
#include "report-library/engine/output.h"
#include "report-library/qt/preview.h"
#include "report-library/qt/report_windows.h"

namespace ov::report::qt {

namespace {

// Millimetres to scene pixels: a 10 mm object is 30 px wide. ObjetoItem divides a drag by this
// factor to turn it back into millimetres.
constexpr double kEscala = 3.0;         // pixels per millimetre on the canvas
// Used with kEscala to turn a font size in points into pixels: 10 pt × 0.3528 × 3 is about 10.58,
// drawn as 11 px.
constexpr double kMmPorPunto = 0.3528;  // a typographic point in millimetres

// The document a designer opened without a file starts from: one A4 portrait page with 10 mm
// margins and Arial 10 as the report font.
const char* const kNuevo =
    "<report font=\"Arial\" size=\"10\">\n"
    "  <page paper=\"A4\" orientation=\"portrait\" margin=\"10\"/>\n"
    "</report>\n";

// Elements that hold printable objects. "data" and "group" are not bands themselves; their header,
// row and footer children are.
bool EsBanda(const std::string& n) {
  return n == "title" || n == "pageheader" || n == "pagefooter" || n == "summary" ||
         n == "header" || n == "row" || n == "footer";
}

// Printable objects, placed in bands and measured in millimetres.
bool EsObjeto(const std::string& n) {
  return n == "text" || n == "line" || n == "box" || n == "picture" || n == "barcode";
}

// Form controls, placed in dialogs and measured in pixels.
bool EsControl(const std::string& n) {
  return n == "label" || n == "edit" || n == "camposele" || n == "dateedit" || n == "horaedit";
}

// What the user reads for each kind of band, object and control of the template.
QString Nombre(const std::string& tipo) {
  // A type missing from this map is shown under its raw element name.
  static const std::map<std::string, const char*> nombres = {
      {"title", "Título"},
      {"pageheader", "Encabezado de página"},
      {"pagefooter", "Pie de página"},
      {"summary", "Resumen"},
      {"data", "Datos"},
      {"header", "Encabezado"},
      {"row", "Detalle"},
      {"footer", "Pie"},
      {"group header", "Encabezado de grupo"},
      {"group footer", "Pie de grupo"},
      {"text", "Texto"},
      {"line", "Línea"},
      {"box", "Recuadro"},
      {"barcode", "Código de barras"},
      {"dataset", "Consulta"},
      {"dialog", "Diálogo"},
      {"label", "Etiqueta"},
      {"edit", "Campo"},
      {"camposele", "Campo selección"},
      {"dateedit", "Fecha"},
      {"horaedit", "Hora"},
  };
  const auto it = nombres.find(tipo);
  return QString::fromUtf8(it == nombres.end() ? tipo.c_str() : it->second);
}

// The attribute as a number, or `d` when the element lacks it.
double Num(const pugi::xml_node& n, const char* a, double d = 0) {
  return n.attribute(a) ? n.attribute(a).as_double(d) : d;
}

// For example, 12.26 becomes 24.52 after doubling, rounds to 25 and is written as "12.5"; a whole
// value such as 12.0 is written as "12".
std::string Mm(double v) {
  // Half a millimetre is the grid; the text keeps no float noise.
  v = std::round(v * 2.0) / 2.0;
  std::ostringstream o;
  o << v;
  return o.str();
}

// Creates the attribute only when missing, so an existing one keeps its place in the element.
void Fijar(pugi::xml_node n, const char* a, const std::string& v) {
  if (!n.attribute(a)) n.append_attribute(a);
  n.attribute(a).set_value(v.c_str());
}

// The tree label: the element name, its name and dataset attributes when present, and for text the
// first 30 bytes of its content.
std::string Etiqueta(const pugi::xml_node& n) {
  std::string t = n.name();
  for (const char* a : {"name", "dataset"})
    if (n.attribute(a)) t += std::string(" ") + n.attribute(a).value();
  if (std::string(n.name()) == "text") {
    std::string c = n.text().get();
    if (c.size() > 30) c = c.substr(0, 30) + "…";
    t += ": " + c;
  }
  return t;
}

// An object on the canvas: dragging it moves the object in the template.
class ObjetoItem : public QGraphicsRectItem {
 public:
  // `movido` receives the drag in millimetres; `elegido` runs on every press, before any drag.
  ObjetoItem(const QRectF& r, std::function<void(double, double)> movido,
             std::function<void()> elegido)
      : QGraphicsRectItem(r), movido_(std::move(movido)), elegido_(std::move(elegido)) {
    setFlag(QGraphicsItem::ItemIsMovable);
    setFlag(QGraphicsItem::ItemIsSelectable);
  }

 protected:
  void mousePressEvent(QGraphicsSceneMouseEvent* e) override {
    QGraphicsRectItem::mousePressEvent(e);
    // Read after the base class has handled the press, as the start position of a possible drag.
    inicio_ = pos();
    elegido_();
  }
  void mouseReleaseEvent(QGraphicsSceneMouseEvent* e) override {
    QGraphicsRectItem::mouseReleaseEvent(e);
    // A shift of 0.5 px or less counts as a click, which only selects. A 30 px drag to the right
    // reports dx = 10 mm.
    const QPointF d = pos() - inicio_;
    if (d.manhattanLength() > 0.5) movido_(d.x() / kEscala, d.y() / kEscala);
  }

 private:
  std::function<void(double, double)> movido_;
  std::function<void()> elegido_;
  QPointF inicio_;
};

}  // namespace

// The window is built even when the file fails to load. In that case cargado_ is false and
// error_carga_ holds the file name and the reason.
DesignerWindow::DesignerWindow(ReportWindows* module, std::string archivo, std::string carpeta,
                               QWidget* parent)
    : QDialog(parent), module_(module), archivo_(std::move(archivo)), carpeta_(std::move(carpeta)) {
  setObjectName("DesignerWindow");
  resize(1100, 750);
  if (archivo_.empty()) {
    doc_.load_string(kNuevo);
  } else {
    const pugi::xml_parse_result r = doc_.load_file(archivo_.c_str(), pugi::parse_default);
    // A file that parses but whose root element is not <report> fails as well.
    if (!r || !doc_.child("report")) {
      cargado_ = false;
      error_carga_ = archivo_ + ": " + (r ? "the root element must be <report>" : r.description());
    }
  }

  auto* layout = new QVBoxLayout(this);
  auto* barra = new QToolBar(this);
  layout->addWidget(barra);
  auto* bandas = new QToolButton(this);
  bandas->setText("Banda");
  bandas->setPopupMode(QToolButton::InstantPopup);
  auto* menu_bandas = new QMenu(bandas);
  for (const char* b : {"title", "pageheader", "pagefooter", "summary"})
    menu_bandas->addAction(Nombre(b), this, [this, b] { AgregarBanda(b); });
  // Offered only once a dataset exists; the new data band is bound to the first dataset's name.
  menu_bandas->addAction(Nombre("data"), this, [this] {
    const pugi::xml_node ds = Raiz().child("dataset");
    if (ds) AgregarBanda("data", ds.attribute("name").value());
  });
  bandas->setMenu(menu_bandas);
  barra->addWidget(bandas);
  for (const char* o : {"text", "line", "box", "barcode"})
    barra->addAction(Nombre(o), this, [this, o] { AgregarObjeto(o); });
  barra->addSeparator();
  // The name counts existing datasets: with two already present, the new one is "ds3".
  barra->addAction(Nombre("dataset"), this, [this] {
    AgregarDataset("ds" + std::to_string(Raiz().select_nodes("dataset").size() + 1),
                   "select 1 as valor");
  });
  barra->addAction(Nombre("dialog"), this, [this] {
    AgregarDialogo("Dialogo" + std::to_string(Raiz().select_nodes("dialog").size() + 1));
  });
  auto* controles = new QToolButton(this);
  controles->setText("Control");
  controles->setPopupMode(QToolButton::InstantPopup);
  auto* menu_controles = new QMenu(controles);
  // Controls go through AgregarObjeto, which accepts them only while a dialog, or a control inside
  // one, is selected.
  for (const char* c : {"label", "edit", "camposele", "dateedit", "horaedit"})
    menu_controles->addAction(Nombre(c), this, [this, c] { AgregarObjeto(c); });
  controles->setMenu(menu_controles);
  barra->addWidget(controles);
  barra->addAction("Eliminar", this, [this] { Eliminar(); });
  barra->addSeparator();
  barra->addAction("Vista previa", this, [this] { VistaPrevia(); });
  barra->addAction("Guardar", this, [this] { Guardar(); });
  barra->addAction("Guardar como", this, [this] { GuardarComoDialogo(); });
  barra->addAction("Cerrar", this, [this] { accept(); });

  auto* partes = new QSplitter(this);
  arbol_ = new QTreeWidget(partes);
  arbol_->setObjectName("estructura");
  arbol_->setHeaderLabel("Informe");
  vista_ = new QGraphicsView(partes);
  escena_ = new QGraphicsScene(vista_);
  vista_->setScene(escena_);
  vista_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  auto* derecha = new QWidget(partes);
  auto* dl = new QVBoxLayout(derecha);
  propiedades_ = new QTableWidget(0, 2, derecha);
  propiedades_->setObjectName("propiedades");
  propiedades_->setHorizontalHeaderLabels({"Propiedad", "Valor"});
  propiedades_->horizontalHeader()->setStretchLastSection(true);
  propiedades_->verticalHeader()->hide();
  dl->addWidget(propiedades_, 2);
  contenido_ = new QPlainTextEdit(derecha);
  contenido_->setObjectName("contenido");
  dl->addWidget(contenido_, 1);
  partes->setSizes({250, 600, 250});
  layout->addWidget(partes, 1);

  // Each item stores its index into nodos_. The guard keeps Reconstruir's own setCurrentItem from
  // re-entering here. Selecting only refreshes properties and canvas, so the tree is never cleared
  // from inside its own signal.
  connect(arbol_, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    if (actualizando_ || !item) return;
    const auto i = item->data(0, Qt::UserRole).toULongLong();
    if (i < nodos_.size()) {
      seleccionado_ = nodos_[i];
      MostrarPropiedades();
      Dibujar();
    }
  });
  // Only column 1 is editable; column 0 supplies the attribute name.
  connect(propiedades_, &QTableWidget::cellChanged, this, [this](int fila, int col) {
    if (actualizando_ || col != 1 || !seleccionado_) return;
    const std::string nombre = propiedades_->item(fila, 0)->text().toStdString();
    FijarAtributo(nombre, propiedades_->item(fila, 1)->text().toStdString());
  });
  // Every keystroke is written into the document.
  connect(contenido_, &QPlainTextEdit::textChanged, this, [this] {
    if (!actualizando_) FijarContenido(contenido_->toPlainText().toStdString());
  });
  Reconstruir();
  setWindowTitle(QString::fromStdString("Diseñador - " +
                                        (archivo_.empty() ? std::string("(nuevo)") : archivo_)));
}

// The document serialised with two-space indentation, as the preview parses it.
std::string DesignerWindow::Texto() const {
  std::ostringstream o;
  doc_.save(o, "  ");
  return o.str();
}

void DesignerWindow::Seleccionar(pugi::xml_node nodo) {
  seleccionado_ = nodo;
  Reconstruir();
}

// A data band is a new <data> bound to `dataset` with one <row>. Each page band exists at most
// once, and asking again selects the existing one. A header or footer is accepted only while the
// selected node sits directly in a <data>, and it is prepended there. Any other type adds nothing
// and returns an empty node.
pugi::xml_node DesignerWindow::AgregarBanda(const std::string& tipo, const std::string& dataset) {
  pugi::xml_node raiz = Raiz();
  pugi::xml_node banda;
  if (tipo == "data") {
    if (dataset.empty()) return {};
    pugi::xml_node data = raiz.append_child("data");
    data.append_attribute("dataset").set_value(dataset.c_str());
    banda = data.append_child("row");
  } else if (tipo == "title" || tipo == "pageheader" || tipo == "pagefooter" || tipo == "summary") {
    if (raiz.child(tipo.c_str())) return raiz.child(tipo.c_str());
    banda = raiz.append_child(tipo.c_str());
  } else if ((tipo == "header" || tipo == "footer") &&
             std::string(seleccionado_.parent().name()) == "data") {
    banda = seleccionado_.parent().prepend_child(tipo.c_str());
  } else {
    return {};
  }
  // Every new band starts 10 mm high.
  banda.append_attribute("height").set_value("10");
  Seleccionar(banda);
  return banda;
}

pugi::xml_node DesignerWindow::AgregarObjeto(const std::string& tipo) {
  pugi::xml_node contenedor = seleccionado_;
  // An object selected: its band (or page) takes the new one.
  if (EsObjeto(contenedor.name()) || EsControl(contenedor.name())) contenedor = contenedor.parent();
  const std::string donde = contenedor.name();
  pugi::xml_node o;
  // An object needs a band and a control needs a dialog; anything else adds nothing.
  if (EsObjeto(tipo) && EsBanda(donde)) {
    o = contenedor.append_child(tipo.c_str());
    Fijar(o, "x", "0");
    Fijar(o, "y", "0");
    Fijar(o, "w", tipo == "line" ? "50" : "40");
    Fijar(o, "h", tipo == "line" ? "0" : "5");
    if (tipo == "text") o.text().set("Texto");
    if (tipo == "barcode") Fijar(o, "value", "'0'");
  } else if (EsControl(tipo) && donde == "dialog") {
    // Numbered by its own kind: a dialog already holding one edit names the next "edit2".
    const std::string nombre =
        tipo + std::to_string(contenedor.select_nodes(tipo.c_str()).size() + 1);
    o = contenedor.append_child(tipo.c_str());
    Fijar(o, "name", nombre);
    Fijar(o, "x", "8");
    // The count already includes the new control, hence the −1. With two controls before it, y = 8
    // + 26 × 2 = 60 px.
    Fijar(o, "y", std::to_string(8 + 26 * (contenedor.select_nodes("*").size() - 1)));
    Fijar(o, "w", "121");
    Fijar(o, "h", "21");
  } else {
    return {};
  }
  Seleccionar(o);
  return o;
}

// The new dataset follows the last dataset, or the last variable when that comes later in the
// parsed text; failing both it follows the page, and with no page it becomes the first child.
pugi::xml_node DesignerWindow::AgregarDataset(const std::string& nombre, const std::string& sql) {
  pugi::xml_node raiz = Raiz();
  // Datasets go before the bands, as templates are read top down.
  pugi::xml_node despues = raiz.child("page");
  for (pugi::xml_node d : raiz.children("dataset")) despues = d;
  for (pugi::xml_node v : raiz.children("variable"))
    if (!despues || v.offset_debug() > despues.offset_debug()) despues = v;
  pugi::xml_node ds =
      despues ? raiz.insert_child_after("dataset", despues) : raiz.prepend_child("dataset");
  ds.append_attribute("name").set_value(nombre.c_str());
  ds.append_child("sql").text().set(sql.c_str());
  Seleccionar(ds);
  return ds;
}

// Dialogs follow the last dialog, else the last dataset, else the page, else open the document.
pugi::xml_node DesignerWindow::AgregarDialogo(const std::string& nombre) {
  pugi::xml_node raiz = Raiz();
  pugi::xml_node despues = raiz.child("page");
  for (pugi::xml_node d : raiz.children("dataset")) despues = d;
  for (pugi::xml_node d : raiz.children("dialog")) despues = d;
  pugi::xml_node d =
      despues ? raiz.insert_child_after("dialog", despues) : raiz.prepend_child("dialog");
  Fijar(d, "name", nombre);
  Fijar(d, "caption", nombre);
  Fijar(d, "width", "300");
  Fijar(d, "height", "200");
  Seleccionar(d);
  return d;
}

// The root and the page cannot be removed. The parent is selected afterwards, and the rebuild
// drops the removed subtree from nodos_.
void DesignerWindow::Eliminar() {
  if (!seleccionado_ || seleccionado_ == Raiz() || std::string(seleccionado_.name()) == "page")
    return;
  pugi::xml_node padre = seleccionado_.parent();
  padre.remove_child(seleccionado_);
  Seleccionar(padre);
}

void DesignerWindow::FijarAtributo(const std::string& nombre, const std::string& valor) {
  if (!seleccionado_ || nombre.empty()) return;
  // Clearing a value removes the attribute, except "text", so placeholder rows left empty add
  // nothing.
  if (valor.empty() && nombre != "text")
    seleccionado_.remove_attribute(nombre.c_str());
  else
    Fijar(seleccionado_, nombre.c_str(), valor);
  Reconstruir();
}

// A dataset's SQL always ends up in a <sql> child, and any sql attribute is dropped. Only the
// canvas is redrawn: a full rebuild would refill the content box and lose the cursor while typing,
// so tree labels catch up at the next rebuild.
void DesignerWindow::FijarContenido(const std::string& texto) {
  if (!seleccionado_) return;
  const std::string tipo = seleccionado_.name();
  if (tipo == "text") {
    seleccionado_.text().set(texto.c_str());
  } else if (tipo == "dataset") {
    pugi::xml_node sql = seleccionado_.child("sql");
    if (!sql) sql = seleccionado_.prepend_child("sql");
    seleccionado_.remove_attribute("sql");
    sql.text().set(texto.c_str());
  } else {
    return;
  }
  Dibujar();
}

// Clamped at zero and snapped to half millimetres: x = 3 moved by −5 becomes 0.
void DesignerWindow::Mover(double dx, double dy) {
  if (!seleccionado_) return;
  Fijar(seleccionado_, "x", Mm(std::max(0.0, Num(seleccionado_, "x") + dx)));
  Fijar(seleccionado_, "y", Mm(std::max(0.0, Num(seleccionado_, "y") + dy)));
  Reconstruir();
}

// A band has only a height; an object takes both w and h.
void DesignerWindow::Dimensionar(double w, double h) {
  if (!seleccionado_) return;
  if (EsBanda(seleccionado_.name())) {
    Fijar(seleccionado_, "height", Mm(std::max(0.0, h)));
  } else {
    Fijar(seleccionado_, "w", Mm(std::max(0.0, w)));
    Fijar(seleccionado_, "h", Mm(std::max(0.0, h)));
  }
  Reconstruir();
}

// The tree mirrors every element except <sql> and <param> children, and non-element nodes are
// skipped. The tree is rebuilt first so the selection can be restored before properties and canvas
// follow.
void DesignerWindow::Reconstruir() {
  actualizando_ = true;
  arbol_->clear();
  nodos_.clear();
  QTreeWidgetItem* elegido = nullptr;
  std::function<void(pugi::xml_node, QTreeWidgetItem*)> agregar = [&](pugi::xml_node n,
                                                                      QTreeWidgetItem* padre) {
    auto* item = padre ? new QTreeWidgetItem(padre) : new QTreeWidgetItem(arbol_);
    item->setText(0, QString::fromStdString(Etiqueta(n)));
    // The row's key into nodos_, read back by the tree's selection handler.
    item->setData(0, Qt::UserRole, static_cast<qulonglong>(nodos_.size()));
    nodos_.push_back(n);
    if (n == seleccionado_) elegido = item;
    for (pugi::xml_node c : n.children()) {
      const std::string nombre = c.name();
      if (c.type() == pugi::node_element && nombre != "sql" && nombre != "param") agregar(c, item);
    }
  };
  if (Raiz()) agregar(Raiz(), nullptr);
  arbol_->expandAll();
  if (elegido) arbol_->setCurrentItem(elegido);
  actualizando_ = false;
  MostrarPropiedades();
  Dibujar();
}

// Attributes already set come first, in document order, followed by empty rows for the expected
// ones the element lacks.
void DesignerWindow::MostrarPropiedades() {
  actualizando_ = true;
  propiedades_->setRowCount(0);
  contenido_->clear();
  contenido_->setEnabled(false);
  if (seleccionado_) {
    std::vector<std::pair<std::string, std::string>> filas;
    for (const pugi::xml_attribute& a : seleccionado_.attributes())
      filas.emplace_back(a.name(), a.value());
    // Every object offers its place and size even when the template leaves them out.
    const std::string tipo = seleccionado_.name();
    std::vector<const char*> siempre;
    if (EsObjeto(tipo) || EsControl(tipo)) siempre = {"x", "y", "w", "h"};
    if (EsBanda(tipo)) siempre = {"height", "visible"};
    // Replaces the object list above, since text has more to offer.
    if (tipo == "text") siempre = {"x", "y", "w", "h", "font", "size", "bold", "align", "format"};
    if (tipo == "report")
      siempre = {"name", "author", "description", "version", "printer", "copies"};
    for (const char* s : siempre)
      if (!seleccionado_.attribute(s)) filas.emplace_back(s, "");
    propiedades_->setRowCount(static_cast<int>(filas.size()));
    for (std::size_t i = 0; i < filas.size(); ++i) {
      auto* nombre = new QTableWidgetItem(QString::fromStdString(filas[i].first));
      // The name column is read-only so that cellChanged only ever reports values.
      nombre->setFlags(nombre->flags() & ~Qt::ItemIsEditable);
      propiedades_->setItem(static_cast<int>(i), 0, nombre);
      propiedades_->setItem(static_cast<int>(i), 1,
                            new QTableWidgetItem(QString::fromStdString(filas[i].second)));
    }
    if (tipo == "text") {
      contenido_->setEnabled(true);
      contenido_->setPlainText(QString::fromStdString(seleccionado_.text().get()));
    } else if (tipo == "dataset") {
      contenido_->setEnabled(true);
      // An sql attribute wins over the <sql> child when both are present.
      const std::string sql = seleccionado_.attribute("sql")
                                  ? seleccionado_.attribute("sql").value()
                                  : seleccionado_.child_value("sql");
      contenido_->setPlainText(QString::fromStdString(sql));
    }
  }
  actualizando_ = false;
}

// Bands are stacked top to bottom in millimetres, with `y` as the running offset. The page width
// is 210 mm, or 297 mm in landscape, less the left and right margins, which default to `margin`:
// portrait with a 10 mm margin gives 190 mm, or 570 px.
void DesignerWindow::Dibujar() {
  escena_->clear();
  const pugi::xml_node raiz = Raiz();
  if (!raiz) return;
  const pugi::xml_node pagina = raiz.child("page");
  double ancho = 210;
  if (std::string(pagina.attribute("orientation").as_string("portrait")) == "landscape")
    ancho = 297;
  const double margen = Num(pagina, "margin", 10);
  ancho -= Num(pagina, "left", margen) + Num(pagina, "right", margen);
  double y = 0;
  const QPen borde_banda(QColor(120, 120, 160));
  const QPen elegido(QColor(220, 0, 0), 2);
  std::function<void(pugi::xml_node, const QString&)> banda = [&](pugi::xml_node b,
                                                                  const QString& titulo) {
    // Each band gets a 5 mm title strip above it, a body at least 4 mm high and a 2 mm gap after
    // it.
    const double alto = std::max(4.0, Num(b, "height", 0));
    escena_->addRect(0, y * kEscala, ancho * kEscala, 5 * kEscala, Qt::NoPen,
                     QBrush(QColor(225, 225, 240)));
    escena_->addSimpleText(titulo)->setPos(2, y * kEscala);
    y += 5;
    auto* rect = escena_->addRect(0, y * kEscala, ancho * kEscala, alto * kEscala,
                                  b == seleccionado_ ? elegido : borde_banda);
    rect->setData(0, titulo);
    const double base = y;
    for (pugi::xml_node o : b.children()) {
      if (!EsObjeto(o.name())) continue;
      // Drawn at least 1 mm in each direction, so a line of zero height can still be grabbed.
      const QRectF r(Num(o, "x") * kEscala, (base + Num(o, "y")) * kEscala,
                     std::max(1.0, Num(o, "w")) * kEscala, std::max(1.0, Num(o, "h")) * kEscala);
      auto* item = new ObjetoItem(
          r,
          [this, o](double dx, double dy) {
            seleccionado_ = o;
            Mover(dx, dy);
          },
          [this, o] {
            seleccionado_ = o;
            MostrarPropiedades();
          });
      item->setPen(o == seleccionado_ ? elegido : QPen(Qt::black));
      escena_->addItem(item);
      if (std::string(o.name()) == "text") {
        // Drawn at the template's size and kept inside its object, as the report prints it.
        auto* t = new QGraphicsSimpleTextItem(QString::fromUtf8(o.text().get()), item);
        QFont letra(QString::fromUtf8(
            o.attribute("font").as_string(raiz.attribute("font").as_string("Arial"))));
        letra.setPixelSize(std::max(
            1, static_cast<int>(
                   std::lround(Num(o, "size", Num(raiz, "size", 10)) * kMmPorPunto * kEscala))));
        letra.setBold(o.attribute("bold").as_bool(false));
        t->setFont(letra);
        t->setPos(r.topLeft() + QPointF(1, 0));
        item->setFlag(QGraphicsItem::ItemClipsChildrenToShape);
      }
    }
    y += alto + 2;
  };
  // Draws a data block's header, row and footer, a group's header and footer, and recurses into
  // nested data blocks, each titled with its dataset name.
  std::function<void(pugi::xml_node)> data = [&](pugi::xml_node d) {
    const std::string ds = d.attribute("dataset").value();
    for (pugi::xml_node c : d.children()) {
      const std::string n = c.name();
      if (n == "header" || n == "row" || n == "footer")
        banda(c, Nombre(n) + " (" + QString::fromStdString(ds) + ")");
      else if (n == "group") {
        if (c.child("header"))
          banda(c.child("header"),
                Nombre("group header") + " (" + QString::fromStdString(ds) + ")");
        if (c.child("footer"))
          banda(c.child("footer"),
                Nombre("group footer") + " (" + QString::fromStdString(ds) + ")");
      } else if (n == "data") {
        data(c);
      }
    }
  };
  // Drawing order: title, page header, data blocks, summary, then page footer.
  for (const char* b : {"title", "pageheader"})
    if (raiz.child(b)) banda(raiz.child(b), Nombre(b));
  for (pugi::xml_node d : raiz.children("data")) data(d);
  for (const char* b : {"summary", "pagefooter"})
    if (raiz.child(b)) banda(raiz.child(b), Nombre(b));
  // A dialog page is drawn as its form, below the report's bands.
  for (pugi::xml_node d : raiz.children("dialog")) {
    y += 4;
    // Dialog sizes go to the scene as pixels, while `y` advances in millimetres: a 200 px high
    // form moves y on by about 66.7 mm.
    const double px = 1.0 / kEscala;  // dialog sizes are pixels
    escena_->addSimpleText(Nombre("dialog") + " " + QString::fromUtf8(d.attribute("name").value()))
        ->setPos(0, y * kEscala);
    y += 5;
    escena_->addRect(0, y * kEscala, Num(d, "width", 300), Num(d, "height", 200),
                     d == seleccionado_ ? elegido : borde_banda, QBrush(QColor(240, 240, 240)));
    for (pugi::xml_node c : d.children()) {
      if (!EsControl(c.name())) continue;
      // Controls are plain rectangles, so they cannot be dragged on the canvas.
      auto* r = escena_->addRect(Num(c, "x"), y * kEscala + Num(c, "y"), Num(c, "w", 121),
                                 Num(c, "h", 21), c == seleccionado_ ? elegido : QPen(Qt::black),
                                 QBrush(Qt::white));
      escena_
          ->addSimpleText(Nombre(c.name()) + " " + QString::fromUtf8(c.attribute("name").value()))
          ->setPos(r->rect().topLeft() + QPointF(2, 2));
    }
    y += Num(d, "height", 200) * px + 2;
  }
}

// The document is written to a temporary sibling and committed over `archivo`. A failed write
// removes the temporary file, and both failures are shown to the user.
bool DesignerWindow::Escribir(const std::string& archivo) {
  const std::string tmp = TempSibling(archivo);
  if (!doc_.save_file(tmp.c_str(), "  ", pugi::format_default, pugi::encoding_utf8)) {
    std::error_code ec;
    std::filesystem::remove(tmp, ec);
    desktop::MostrarMensaje(desktop::TipoMensaje::Error, "No se pudo guardar " + archivo);
    return false;
  }
  if (Status s = CommitTemp(tmp, archivo); !s.ok()) {
    desktop::MostrarMensaje(desktop::TipoMensaje::Error, s.message());
    return false;
  }
  return true;
}

bool DesignerWindow::Guardar() {
  // A new template has no path yet, so saving asks for one.
  if (archivo_.empty()) return GuardarComoDialogo();
  return Escribir(archivo_);
}

// Only a successful write switches the window to the new path and folder; the folder is what
// preview later gets.
bool DesignerWindow::GuardarComo(const std::string& archivo) {
  if (archivo.empty() || !Escribir(archivo)) return false;
  archivo_ = archivo;
  carpeta_ = std::filesystem::path(archivo).parent_path().string();
  setWindowTitle(QString::fromStdString("Diseñador - " + archivo_));
  return true;
}

bool DesignerWindow::GuardarComoDialogo() {
  QFileDialog d(this, "Guardar informe", QString::fromStdString(carpeta_), "Informe (*.fr3)");
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setDefaultSuffix("fr3");
  d.setOption(QFileDialog::DontUseNativeDialog);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return false;
  return GuardarComo(d.selectedFiles().front().toStdString());
}

// Previews the unsaved document as it stands, parsed from its text together with carpeta_. A
// preparation the user cancels opens nothing; otherwise the template and run are moved into a
// modal preview.
void DesignerWindow::VistaPrevia() {
  if (!module_) return;
  auto tpl = ParseTemplate(Texto(), carpeta_);
  if (!tpl) {
    desktop::MostrarMensaje(desktop::TipoMensaje::Error, tpl.status().message());
    return;
  }
  PreparedRun run = module_->Preparar(*tpl, this);
  if (run.cancelled) return;
  PreviewWindow preview(*module_, archivo_, std::move(*tpl), std::move(run), this);
  preview.exec();
}

}  // namespace ov::report::qt
