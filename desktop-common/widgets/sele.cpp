/*
 * Runs a modal selection dialog over the rows of a query and returns the chosen rows. TRegSele
 * carries the request (connection, SQL, title, start column and value, widths, totals, image
 * column) and receives the chosen rows in Resultado; Ejecutar builds a TSeleForm on it. The form
 * runs the query once into datos_ and shows it through the FiltroSele proxy, so sorting, filtering
 * and incremental search work on those rows. The search box, header clicks and menus all end in
 * Refrescar. Search options, column widths and window geometry are read at construction and saved
 * when the dialog closes, per user and per query. TOVCampoSele is an edit that, on exit, checks
 * its code against a table, opens this dialog when the code is missing, and shows the matching
 * description.
 */
#include "desktop-common/widgets/sele.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QToolButton>
#include <QVBoxLayout>

#include "desktop-common/general.h"
#include "desktop-common/general_ado.h"
#include "desktop-common/widgets/excel_printer.h"
#include "helper/sql/tsql_tokens.h"

namespace ov::desktop {

namespace {

// Window geometry is kept under this single key, shared by every selection dialog whatever its
// query.
constexpr const char* kClaveVentana = "Software\\Ostrevan\\Marvindo\\Forms\\Sele";

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Hex MD5 of the text, used to key settings per query; any change to the SQL text, even in
// spacing, starts from the defaults.
std::string Md5(const std::string& texto) {
  return QCryptographicHash::hash(QByteArray::fromStdString(texto), QCryptographicHash::Md5)
      .toHex()
      .toStdString();
}

// The object name, tooltip and caption all come from one pair of strings, and the button is flat
// until hovered.
QToolButton* Boton(QWidget* padre, const char* nombre, const char* ayuda) {
  auto* b = new QToolButton(padre);
  b->setObjectName(nombre);
  b->setToolTip(QString::fromUtf8(ayuda));
  b->setText(QString::fromUtf8(ayuda));
  b->setAutoRaise(true);
  return b;
}

// "a.b" as [a].[b]: the dialog's column names come from the program, never from the user.
std::string Columna(const std::string& nombre) {
  // Each dot-separated part is bracketed with Corchetes and the parts are rejoined with dots. The
  // last part is taken when find returns npos, because substr then runs to the end.
  std::string out;
  std::size_t desde = 0;
  for (;;) {
    const auto p = nombre.find('.', desde);
    if (!out.empty()) out += '.';
    out += Corchetes(nombre.substr(desde, p - desde));
    if (p == std::string::npos) break;
    desde = p + 1;
  }
  return out;
}

}  // namespace

// ---- TRegSele --------------------------------------------------------------------------------

TRegSele::TRegSele() : Conexion(&ConexionEmpresa()) {
  TCampoDef codigo;
  codigo.Nombre = "Codigo";
  codigo.Tamano = 50;
  Resultado = std::make_unique<TDataSet>(std::vector<TCampoDef>{codigo});
}

TRegSele::~TRegSele() = default;

// The dialog is parented to the active window. OnMostrar gets the form before exec; if it closed
// the form, done has set "cerrado" and that result is returned without running exec.
int TRegSele::Ejecutar() {
  TSeleForm form(QApplication::activeWindow(), *this);
  if (OnMostrar) {
    OnMostrar(form);
    if (form.property("cerrado").toBool()) return form.result();
  }
  return form.exec();
}

// ---- FiltroSele ------------------------------------------------------------------------------

bool FiltroSele::filterAcceptsRow(int row, const QModelIndex& parent) const {
  // A negative column means no filter. Partial mode keeps rows whose display text contains the
  // value; exact mode compares both texts trimmed. Both ignore case. Example: value "ana" keeps
  // "Mariana" when partial, but only text such as " ANA " when exact.
  if (columna < 0) return true;
  const QString texto =
      sourceModel()->data(sourceModel()->index(row, columna, parent), Qt::DisplayRole).toString();
  return parcial ? texto.contains(valor, Qt::CaseInsensitive)
                 : texto.trimmed().compare(valor.trimmed(), Qt::CaseInsensitive) == 0;
}

// ---- TSeleForm -------------------------------------------------------------------------------

TSeleForm::TSeleForm(QWidget* owner, TRegSele& reg) : QDialog(owner), reg_(reg) {
  setObjectName("SeleForm");
  setWindowTitle(QString::fromUtf8("Selección"));
  resize(800, 600);
  auto* raiz = new QVBoxLayout(this);

  auto* barra = new QWidget(this);
  barra->setObjectName("BarraH");
  auto* barra_l = new QHBoxLayout(barra);
  for (auto [n, a] : {std::pair{"spFiltroOn1", "Aplicar filtro"},
                      {"spFiltroOff1", "Quitar filtro"},
                      {"spFiltro1", "Filtro por selección"},
                      {"spOrdenAZ1", "Orden ascendente"},
                      {"spOrdenZA1", "Orden descendente"}})
    barra_l->addWidget(Boton(barra, n, a));
  spImprimir = Boton(barra, "spImprimir", "Imprimir");
  spExcel = Boton(barra, "spExcel", "Enviar a excel");
  auto* spRestaurar = Boton(barra, "spRestaurar", "Restaurar Tamaño de columnas");
  barra_l->addWidget(spImprimir);
  barra_l->addWidget(spExcel);
  barra_l->addWidget(spRestaurar);
  barra->setFixedHeight(29);
  // The toolbar is built but starts hidden; Refrescar still keeps spImprimir and spExcel enabled
  // only when there are rows.
  barra->hide();
  raiz->addWidget(barra);

  auto* panel1 = new QWidget(this);
  panel1->setFixedHeight(80);
  auto* p1 = new QHBoxLayout(panel1);
  auto* izq = new QVBoxLayout;
  // The ampersand makes Alt+C focus Campo0 through the buddy; Refrescar later replaces the caption
  // with "Buscar por: " and the field name.
  etInfoBuscar = new QLabel("&Contenido:", panel1);
  QFont negrita = etInfoBuscar->font();
  negrita.setBold(true);
  etInfoBuscar->setFont(negrita);
  Campo0 = new QLineEdit(panel1);
  Campo0->setObjectName("Campo0");
  Campo0->setFont(QFont("Arial", 12));
  etInfoBuscar->setBuddy(Campo0);
  izq->addWidget(etInfoBuscar);
  izq->addWidget(Campo0);
  p1->addLayout(izq, 3);
  auto* grupo = new QGroupBox(QString::fromUtf8(" Opciones de Búsqueda "), panel1);
  auto* g = new QHBoxLayout(grupo);
  opFiltrar = new QCheckBox("Filtrar", grupo);
  opIncremental = new QCheckBox("Incremental", grupo);
  opTodos = new QCheckBox("En todos los campos", grupo);
  g->addWidget(opFiltrar);
  g->addWidget(opIncremental);
  g->addWidget(opTodos);
  p1->addWidget(grupo, 3);
  auto* der = new QVBoxLayout;
  auto* buscar_en = new QLabel("Buscar en:", panel1);
  buscar_en->setFont(negrita);
  cboBuscar = new QComboBox(panel1);
  der->addWidget(buscar_en);
  der->addWidget(cboBuscar);
  p1->addLayout(der, 2);
  btnBuscar = new QPushButton("Buscar", panel1);
  btnAceptar = new QPushButton("Aceptar", panel1);
  // The default button moves between Aceptar and Buscar: Buscar while the search box holds text,
  // Aceptar after a search hit or grid navigation. Enter therefore either searches or accepts.
  btnAceptar->setDefault(true);
  p1->addWidget(btnBuscar);
  p1->addWidget(btnAceptar);
  raiz->addWidget(panel1);

  auto* panel2 = new QWidget(this);
  auto* p2 = new QHBoxLayout(panel2);
  p2->setContentsMargins(0, 0, 0, 0);
  Grilla = new QTableView(panel2);
  Grilla->setObjectName("Grilla");
  Grilla->setFont(QFont("Arial", 12));
  Grilla->verticalHeader()->setDefaultSectionSize(19);
  Grilla->setSelectionBehavior(QAbstractItemView::SelectRows);
  // The selection mode follows MultiSeleccion at construction; CopiarSeleccion reads several
  // marked rows only in that mode.
  Grilla->setSelectionMode(reg_.MultiSeleccion ? QAbstractItemView::MultiSelection
                                               : QAbstractItemView::SingleSelection);
  Grilla->setEditTriggers(QAbstractItemView::NoEditTriggers);
  Grilla->setContextMenuPolicy(Qt::CustomContextMenu);
  // In Campo0, navigation keys move the grid; in the grid, Enter accepts.
  Grilla->installEventFilter(this);
  Campo0->installEventFilter(this);
  p2->addWidget(Grilla, 1);
  pnImg = new QWidget(panel2);
  pnImg->setFixedWidth(216);
  auto* img_l = new QVBoxLayout(pnImg);
  Image1 = new QLabel(pnImg);
  Image1->setFixedSize(200, 200);
  Image1->setScaledContents(true);
  img_l->addWidget(Image1);
  img_l->addStretch();
  p2->addWidget(pnImg);
  raiz->addWidget(panel2, 1);
  sbTotales = new QStatusBar(this);
  sbTotales->setSizeGripEnabled(false);
  raiz->addWidget(sbTotales);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->addAction("Aplicar filtro", this, [this] { FiltroOn1Click(); });
  PopupMenu1->addAction("Aplicar filtro parcial", this, [this] { Aplicarfiltroparcial1Click(); });
  PopupMenu1->addAction("Quitar filtro", this, [this] { FiltroOff1Click(); });
  PopupMenu1->addAction(QString::fromUtf8("Filtro por selección"), this,
                        [this] { Filtro1Click(); });
  PopupMenu1->addSeparator();
  PopupMenu1->addAction("Orden ascendente", this, [this] { OrdenAZ1Click(); });
  PopupMenu1->addAction("Orden descendente", this, [this] { OrdenZA1Click(); });
  PopupMenu1->addSeparator();
  PopupMenu1->addAction(QString::fromUtf8("Restaurar Tamaño Columnas"), this,
                        [this] { spRestaurarClick(); });
  // The menu position is mapped from viewport coordinates, which is what
  // customContextMenuRequested reports for a table.
  QObject::connect(Grilla, &QWidget::customContextMenuRequested, this, [this](const QPoint& p) {
    PopupMenu1->popup(Grilla->viewport()->mapToGlobal(p));
  });

  QObject::connect(Campo0, &QLineEdit::textChanged, this, [this] { Campo0Change(); });
  QObject::connect(btnBuscar, &QPushButton::clicked, this, [this] { btnBuscarClick(); });
  QObject::connect(btnAceptar, &QPushButton::clicked, this, [this] { btnAceptarClick(); });
  // A double click on a row accepts the dialog, like Aceptar.
  QObject::connect(Grilla, &QTableView::doubleClicked, this, [this] { btnAceptarClick(); });
  QObject::connect(Grilla->horizontalHeader(), &QHeaderView::sectionClicked, this,
                   [this](int c) { GrillaTitleClick(c); });
  QObject::connect(spExcel, &QToolButton::clicked, this, [this] { spExcelClick(); });
  QObject::connect(spRestaurar, &QToolButton::clicked, this, [this] { spRestaurarClick(); });

  // 1. Settings of the last use, per user and per query.
  clave_registro_ = ClaveRegistroProceso() + "\\Forms\\Sele";
  clave_consulta_ = clave_registro_ + "\\" + Md5(reg_.SQL);
  opIncremental->setChecked(LeerRegistro(clave_registro_, "Incremental", "N") == "S");
  opFiltrar->setChecked(LeerRegistro(clave_registro_, "Filtrar", "N") == "S");
  opTodos->setChecked(LeerRegistro(clave_consulta_, "Todos", "N") == "S");
  // With an initial value, the caller's ColumnaInicial overrides the saved column, because step 4
  // looks for that value in it.
  campo_busqueda_ = reg_.ValorInicial.empty()
                        ? LeerRegistro(clave_consulta_, "BuscarEn", reg_.ColumnaInicial)
                        : reg_.ColumnaInicial;
  estado_columnas_ = LeerRegistro(clave_consulta_, "Columnas", "");
  const std::string geometria = LeerRegistro(kClaveVentana, "Geometria", "");
  if (!geometria.empty())
    restoreGeometry(QByteArray::fromBase64(QByteArray::fromStdString(geometria)));

  // 2.
  if (!reg_.Titulo.empty()) setWindowTitle(Q(reg_.Titulo));
  orden_ = reg_.Descendente ? "DESC" : "ASC";
  // 3.
  Refrescar(true);
  QObject::connect(Grilla->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
                   [this] { MostrarImagenActual(); });
  QObject::connect(cboBuscar, &QComboBox::currentIndexChanged, this, [this] { cboBuscarChange(); });
  // 4. The initial value, when a row begins with it.
  {
    // Signals are blocked so setting the initial text triggers no incremental search or filter;
    // the cursor goes to the end for further typing.
    const QSignalBlocker bloqueo(Campo0);
    Campo0->setText(Q(reg_.ValorInicial));
    Campo0->setCursorPosition(static_cast<int>(Campo0->text().size()));
  }
  if (!reg_.ValorInicial.empty()) {
    // The member Columna gives the field's index, or -1 when the dataset lacks the field; then
    // nothing is searched and the box is cleared. Example: initial value "ab" selects the first
    // row in displayed order whose text starts with "AB" in any case.
    const int col = Columna(reg_.ColumnaInicial);
    bool hallado = false;
    for (int r = 0; col >= 0 && r < proxy_.rowCount(); ++r) {
      if (proxy_.index(r, col).data().toString().startsWith(Campo0->text(), Qt::CaseInsensitive)) {
        Mover(r);
        hallado = true;
        break;
      }
    }
    if (!hallado) {
      const QSignalBlocker bloqueo(Campo0);
      Campo0->clear();
    }
  }
  // 5.
  pnImg->setVisible(reg_.MostrarImagen);
}

TSeleForm::~TSeleForm() = default;

int TSeleForm::Columna(const std::string& nombre) const {
  // Index of a field by name in the dataset; -1 before a query has run or for an unknown name.
  return datos_ ? datos_->IndiceCampo(nombre) : -1;
}

int TSeleForm::FilaActual() const {
  const QModelIndex i = Grilla->currentIndex();
  // The current proxy row mapped back to the dataset row, for reading datos_ directly; -1 when
  // there is no current cell.
  return i.isValid() ? proxy_.mapToSource(i).row() : -1;
}

void TSeleForm::Mover(int fila) {
  // Takes a proxy (displayed) row. Out-of-range rows are ignored, and the current column is kept,
  // or column 0 when there is none.
  if (fila < 0 || fila >= proxy_.rowCount()) return;
  Grilla->setCurrentIndex(proxy_.index(fila, std::max(0, Grilla->currentIndex().column())));
}

void TSeleForm::Refrescar(bool Reabrir) {
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // The wait cursor is restored by this local struct's destructor, on every return or exception.
  struct Cursor {
    ~Cursor() { QApplication::restoreOverrideCursor(); }
  } cursor;
  // 1.
  if (datos_) estado_columnas_ = AnchosColumnas(*Grilla);
  // 2. The query runs once; order and filters then work on its rows.
  if (Reabrir) {
    auto nuevos = reg_.Conexion->AbrirConsulta(reg_.SQL);
    // The proxy is switched to the new model before the move destroys the previous one, so it
    // never refers to a freed model.
    proxy_.setSourceModel(nuevos.get());
    datos_ = std::move(nuevos);
    // Sorting compares the model's EditRole values rather than its display text.
    proxy_.setSortRole(Qt::EditRole);
    Grilla->setModel(&proxy_);
  }
  // 3.
  const int orden_col = Columna(campo_busqueda_);
  if (orden_col >= 0) {
    proxy_.sort(orden_col, orden_ == "DESC" ? Qt::DescendingOrder : Qt::AscendingOrder);
  }
  // 4. (the filter is set by the filter handlers)
  proxy_.invalidate();
  // 5.
  etInfoBuscar->setText(Q("Buscar por: " + campo_busqueda_));
  // Labels from the previous refresh (totals and Registros) are removed and deleted so they are
  // not added twice.
  for (QLabel* w : sbTotales->findChildren<QLabel*>(Qt::FindDirectChildrenOnly)) {
    sbTotales->removeWidget(w);
    delete w;
  }
  // Refilling the combo must not fire cboBuscarChange, which would reopen the query.
  const QSignalBlocker bloqueo(cboBuscar);
  cboBuscar->clear();
  // 6.
  const QFontMetrics fm(Grilla->horizontalHeader()->font());
  // Columns are sized to their content, capped at 150 and raised to fit the header label plus 20.
  // Example: content 300 and label 80 give min 150, then max(150, 100) keeps 150; content 40 and
  // label 60 give 80.
  Grilla->resizeColumnsToContents();
  for (int i = 0; i < datos_->FieldCount(); ++i) {
    TCampoDef& def = datos_->Campo(i);
    // The image column gets no width and no combo entry.
    if (reg_.MostrarImagen &&
        report::UpperAscii(def.Nombre) == report::UpperAscii(reg_.ColumnaImagen)) {
      Grilla->setColumnWidth(i, 0);
      continue;
    }
    cboBuscar->addItem(Q(def.Etiqueta()));
    int ancho = std::min(Grilla->columnWidth(i), 150);
    ancho = std::max(ancho, fm.horizontalAdvance(Q(def.Etiqueta())) + 20);
    Grilla->setColumnWidth(i, ancho);
    // Currency and BCD fields get the "0.00" display format on the dataset's own field definition.
    if (def.Tipo == TipoCampo::Currency || def.Tipo == TipoCampo::BCD) def.FormatoVisual = "0.00";
  }
  // 7.
  cboBuscar->setCurrentIndex(cboBuscar->findText(Q(campo_busqueda_), Qt::MatchFixedString));
  // 8.
  anchos_iniciales_.clear();
  // Widths before any saved layout, kept for spRestaurarClick; hidden columns record 0.
  for (int i = 0; i < datos_->FieldCount(); ++i)
    anchos_iniciales_.push_back(Grilla->isColumnHidden(i) ? 0 : Grilla->columnWidth(i));
  // 9.
  if (!estado_columnas_.empty()) {
    // A saved layout wins. reg_.Anchos applies only when there is none, and only to the first
    // columns it covers.
    AplicarAnchosColumnas(*Grilla, estado_columnas_);
  } else {
    for (std::size_t i = 0; i < reg_.Anchos.size() && static_cast<int>(i) < datos_->FieldCount();
         ++i)
      Grilla->setColumnWidth(static_cast<int>(i), reg_.Anchos[i]);
  }
  // 10.
  if (!reg_.Totales.empty()) {
    // Totales lists column indexes separated by '-'; "2-4" sums columns 2 and 4 over every dataset
    // row, whether the filter hides it or not. Indexes outside the field range are skipped. An
    // Integer column shows a whole number; other types use the currency format.
    for (const auto& pieza : SepararEnArray(reg_.Totales, "-")) {
      const int campo = VariantAEntero(Variant::Str(pieza));
      if (campo < 0 || campo >= datos_->FieldCount()) continue;
      double suma = 0;
      for (int r = 0; r < datos_->RecordCount(); ++r) suma += VariantAReal(datos_->Valor(r, campo));
      const TCampoDef& def = datos_->Campo(campo);
      const std::string texto = def.Tipo == TipoCampo::Integer
                                    ? std::to_string(static_cast<long long>(suma))
                                    : FormatoMoneda(false, suma);
      auto* panel = new QLabel(Q("Total " + def.Etiqueta() + ": " + texto), sbTotales);
      panel->setFixedWidth(150);
      sbTotales->addWidget(panel);
    }
  }
  // 11.
  auto* registros = new QLabel(QString("Registros: %1  ").arg(datos_->RecordCount()), sbTotales);
  registros->setObjectName("Registros");
  registros->setFixedWidth(100);
  sbTotales->addWidget(registros);
  // 12.
  if (reg_.MostrarImagen) {
    // Hiding comes on top of the zero width from step 6, because a saved layout applied in step 9
    // unhides every column first.
    const int c = Columna(reg_.ColumnaImagen);
    if (c >= 0) Grilla->setColumnHidden(c, true);
  }
  // 13.
  spImprimir->setEnabled(datos_->RecordCount() > 0);
  spExcel->setEnabled(datos_->RecordCount() > 0);
  // When there are rows but no current cell, the first displayed row becomes current; the focus
  // then returns to the search box.
  if (proxy_.rowCount() > 0 && !Grilla->currentIndex().isValid()) Mover(0);
  Campo0->setFocus();
}

void TSeleForm::Buscar() {
  const QString t = Campo0->text();
  std::vector<int> columnas;
  if (opTodos->isChecked()) {
    for (int c = 0; c < proxy_.columnCount(); ++c) columnas.push_back(c);
  } else {
    columnas.push_back(Columna(campo_busqueda_));
  }
  for (int c : columnas) {
    if (c < 0) continue;
    for (int r = 0; r < proxy_.rowCount(); ++r) {
      if (proxy_.index(r, c).data().toString().startsWith(t, Qt::CaseInsensitive)) {
        Mover(r);
        btnAceptar->setDefault(true);
        btnBuscar->setDefault(false);
        return;
      }
    }
  }
}

void TSeleForm::btnBuscarClick() {
  // Grid painting is held off during the search and turned back on even if Buscar throws, since
  // the exception is caught.
  Grilla->setUpdatesEnabled(false);
  try {
    Buscar();
  } catch (...) {
  }
  Grilla->setUpdatesEnabled(true);
}

void TSeleForm::Campo0Change() {
  // Each edit of the box runs the incremental search when that option is set. With Filtrar, it
  // filters on the search column, or clears the filter once the box is empty. The default button
  // then follows whether there is text.
  if (opIncremental->isChecked()) btnBuscarClick();
  if (opFiltrar->isChecked()) {
    if (!Campo0->text().isEmpty()) {
      Filtro1Click();
    } else {
      FiltroOff1Click();
    }
  }
  const bool texto = !Campo0->text().isEmpty();
  btnBuscar->setDefault(texto);
  btnAceptar->setDefault(!texto);
}

void TSeleForm::AplicarFiltro(int columna, const QString& valor, bool parcial) {
  // Stores the filter in the proxy and refreshes without reopening the query. columna is a proxy
  // column, which equals the dataset column because the proxy keeps the column order.
  proxy_.columna = columna;
  proxy_.valor = valor;
  proxy_.parcial = parcial;
  Refrescar(false);
}

void TSeleForm::FiltroOn1Click() {
  const QModelIndex i = Grilla->currentIndex();
  if (!i.isValid()) return;
  // Exact filter on the current cell's value.
  AplicarFiltro(i.column(), i.data().toString(), false);
}

void TSeleForm::Aplicarfiltroparcial1Click() {
  const QModelIndex i = Grilla->currentIndex();
  if (!i.isValid()) return;
  // Partial only for text fields; other fields filter exactly.
  const bool texto = datos_->Campo(i.column()).EsTexto();
  AplicarFiltro(i.column(), i.data().toString(), texto);
}

void TSeleForm::Filtro1Click() {
  if (Campo0->text().isEmpty()) return;
  const int c = Columna(campo_busqueda_);
  if (c < 0) return;
  // Filters the search column by the box text, partially for text fields.
  AplicarFiltro(c, Campo0->text(), datos_->Campo(c).EsTexto());
}

// A column of -1 turns the filter off.
void TSeleForm::FiltroOff1Click() { AplicarFiltro(-1, {}, false); }

void TSeleForm::OrdenAZ1Click() {
  orden_ = "ASC";
  Refrescar(false);
}

void TSeleForm::OrdenZA1Click() {
  orden_ = "DESC";
  Refrescar(false);
}

void TSeleForm::GrillaTitleClick(int columna) {
  if (columna < 0 || columna >= datos_->FieldCount()) return;
  const std::string nombre = datos_->Campo(columna).Nombre;
  // Clicking the header of the current search field while ascending switches to DESC; any other
  // click sorts ascending and makes that column the search field. Example: Nombre ASC, click
  // Nombre gives DESC, again ASC; clicking Codigo gives Codigo ASC.
  orden_ = report::SameNameAscii(nombre, campo_busqueda_) && orden_ == "ASC" ? "DESC" : "ASC";
  campo_busqueda_ = nombre;
  Refrescar(false);
}

void TSeleForm::cboBuscarChange() {
  // Ignored while the dialog is not shown, which covers filling the combo during construction. The
  // combo text becomes the search field and the query is reopened.
  if (!isVisible()) return;
  orden_ = "ASC";
  campo_busqueda_ = cboBuscar->currentText().toStdString();
  Refrescar(true);
}

void TSeleForm::spRestaurarClick() {
  const QFontMetrics fm(Grilla->horizontalHeader()->font());
  // Restores the initial widths, then reg_.Anchos over them, then the same 150 cap and label
  // minimum as Refrescar. Because the cap runs last, an Anchos width of 300 ends as 150.
  for (std::size_t i = 0; i < anchos_iniciales_.size(); ++i)
    Grilla->setColumnWidth(static_cast<int>(i), anchos_iniciales_[i]);
  for (std::size_t i = 0; i < reg_.Anchos.size() && i < anchos_iniciales_.size(); ++i)
    Grilla->setColumnWidth(static_cast<int>(i), reg_.Anchos[i]);
  for (int i = 0; i < datos_->FieldCount(); ++i) {
    int ancho = std::min(Grilla->columnWidth(i), 150);
    ancho = std::max(ancho, fm.horizontalAdvance(Q(datos_->Campo(i).Etiqueta())) + 20);
    Grilla->setColumnWidth(i, ancho);
  }
}

// Sends the grid as shown, titled with reg_.Titulo.
void TSeleForm::spExcelClick() { PegarGrillaExcel(*Grilla, true, reg_.Titulo); }

void TSeleForm::MostrarImagenActual() {
  // Runs only with images enabled, a named image column and at least one row. The label is cleared
  // first, so a row without a usable image shows none. The column must hold a non-empty string
  // whose bytes decode as JPEG.
  if (!reg_.MostrarImagen || reg_.ColumnaImagen.empty() || datos_->RecordCount() == 0) return;
  Image1->clear();
  const int fila = FilaActual();
  const int c = Columna(reg_.ColumnaImagen);
  if (fila < 0 || c < 0) return;
  const Variant& v = datos_->Valor(fila, c);
  if (!v.IsString() || v.str().empty()) return;
  QImage img;
  if (img.loadFromData(QByteArray::fromStdString(v.str()), "JPEG"))
    Image1->setPixmap(QPixmap::fromImage(img));
}

void TSeleForm::CopiarSeleccion() {
  try {
    // Resultado is replaced by a dataset with the same fields. With MultiSeleccion and marked
    // rows, each marked row is copied, mapped to its dataset row in selectionModel order;
    // otherwise only the current row is copied. An exception is caught, leaving the rows appended
    // so far.
    reg_.Resultado = std::make_unique<TDataSet>(datos_->Campos());
    std::vector<int> filas;
    const auto marcadas = Grilla->selectionModel()->selectedRows();
    if (reg_.MultiSeleccion && !marcadas.isEmpty()) {
      for (const auto& i : marcadas) filas.push_back(proxy_.mapToSource(i).row());
    } else if (FilaActual() >= 0) {
      filas.push_back(FilaActual());
    }
    for (int f : filas) {
      std::vector<Variant> valores;
      for (int c = 0; c < datos_->FieldCount(); ++c) valores.push_back(datos_->Valor(f, c));
      reg_.Resultado->Append(std::move(valores));
    }
  } catch (...) {
  }
}

void TSeleForm::btnAceptarClick() {
  // With no data or no rows the dialog stays open; otherwise the rows are copied into Resultado
  // before accept closes it.
  if (!datos_ || datos_->RecordCount() == 0) return;
  CopiarSeleccion();
  accept();
}

void TSeleForm::keyPressEvent(QKeyEvent* e) {
  // F10 accepts like Aceptar; other keys, Escape included, go to QDialog.
  if (e->key() == Qt::Key_F10) {
    btnAceptarClick();
    return;
  }
  QDialog::keyPressEvent(e);  // Escape cancels
}

bool TSeleForm::eventFilter(QObject* o, QEvent* e) {
  if (e->type() != QEvent::KeyPress) return QDialog::eventFilter(o, e);
  const auto* k = static_cast<QKeyEvent*>(e);
  if (o == Campo0) {
    // The current proxy row, or -1 when none; -2 in destino marks a key that is not for
    // navigation. Example: Up with no current row gives max(-2, 0) = 0; Down on an empty grid
    // gives min(0, -1) = -1, which Mover ignores.
    const int fila = Grilla->currentIndex().isValid() ? Grilla->currentIndex().row() : -1;
    int destino = -2;
    switch (k->key()) {
      case Qt::Key_End:
        destino = proxy_.rowCount() - 1;
        break;
      case Qt::Key_Home:
        destino = 0;
        break;
      case Qt::Key_Up:
        destino = std::max(fila - 1, 0);
        break;
      case Qt::Key_Down:
        destino = std::min(fila + 1, proxy_.rowCount() - 1);
        break;
      default:
        break;
    }
    // Navigation keys are consumed so the cursor in the box does not move, and they make Aceptar
    // the default.
    if (destino != -2) {
      btnAceptar->setDefault(true);
      btnBuscar->setDefault(false);
      Mover(destino);
      return true;
    }
  } else if (o == Grilla && (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter)) {
    // Enter in the grid accepts instead of moving to the next row.
    btnAceptarClick();
    return true;
  }
  return QDialog::eventFilter(o, e);
}

void TSeleForm::GuardarRegistro() {
  // Writes the same keys the constructor reads, with BuscarEn taken from the combo text; errors
  // are caught so closing always goes on.
  try {
    EscribirRegistro(clave_registro_, "Incremental", opIncremental->isChecked() ? "S" : "N");
    EscribirRegistro(clave_registro_, "Filtrar", opFiltrar->isChecked() ? "S" : "N");
    EscribirRegistro(clave_consulta_, "Todos", opTodos->isChecked() ? "S" : "N");
    EscribirRegistro(clave_consulta_, "BuscarEn", cboBuscar->currentText().toStdString());
    EscribirRegistro(clave_consulta_, "Columnas", AnchosColumnas(*Grilla));
    EscribirRegistro(kClaveVentana, "Geometria", saveGeometry().toBase64().toStdString());
  } catch (...) {
  }
}

void TSeleForm::done(int r) {
  // Every close path (accept, reject, Escape) passes here: settings are saved and "cerrado" is set
  // for Ejecutar.
  GuardarRegistro();
  setProperty("cerrado", true);
  QDialog::done(r);
}

// ---- TOVCampoSele ----------------------------------------------------------------------------

TOVCampoSele::TOVCampoSele(QWidget* parent) : TOVAlignEdit(parent) {}

// Without its own connection, the field uses the company connection.
TOVConn& TOVCampoSele::Conn() const { return Conexion ? *Conexion : ConexionEmpresa(); }

std::string TOVCampoSele::ValorVacio() const {
  // Numeric edits count "0" as empty; others count the empty string.
  return EditType() == etFloat || EditType() == etInteger ? "0" : "";
}

std::string TOVCampoSele::TextoSQL() const {
  // SelSQL lines are joined with newlines.
  std::string out;
  for (const auto& l : SelSQL) {
    if (!out.empty()) out += "\n";
    out += l;
  }
  return out;
}

Variant TOVCampoSele::Codigo() const {
  // The code is typed after the edit type, so the query parameter compares as a number in numeric
  // fields.
  switch (EditType()) {
    case etFloat:
      return Variant::Float(VariantAReal(Variant::Str(Texto())));
    case etInteger:
      return Variant::Int(VariantAEntero(Variant::Str(Texto())));
    default:
      return Variant::Str(Texto());
  }
}

void TOVCampoSele::DoExit() {
  TOVAlignEdit::DoExit();
  // No lookup when empty is allowed and the text is the empty value, or when there is no SQL; the
  // description is still refreshed.
  if ((SelCampoVacio && Texto() == ValorVacio()) || SelSQL.empty()) {
    MostrarDescripcion();
    return;
  }
  // SelWhere carries its own WHERE keyword and is joined with AND. Example with no SelWhere, table
  // Clientes and main field Codigo: select count(*) from [Clientes] where ([Codigo] = ?), with the
  // code bound as the parameter.
  std::string where = SelWhere.empty() ? " where (" : " " + SelWhere + " and (";
  const int filas = Conn().ValorEntero("select count(*) from " + Corchetes(SelNombreTabla) + where +
                                           Columna(SelCampoPrincipal) + " = ?)",
                                       0, {Codigo()});
  // When no row has this code, the selection dialog opens on SelSQL, starting at
  // SelColumnaInicial, and OnSeleccion can drive it. That column's value in the first chosen row
  // becomes the text; a cancelled dialog leaves the empty value.
  if (filas == 0) {
    TRegSele reg;
    reg.Conexion = &Conn();
    reg.Titulo = SelTitulo;
    reg.SQL = TextoSQL();
    reg.ColumnaInicial = SelColumnaInicial;
    reg.OnMostrar = OnSeleccion;
    reg.Ejecutar();
    if (reg.Resultado->RecordCount() > 0) {
      const Variant v = reg.Resultado->Valor(0, SelColumnaInicial);
      setText(Q(v.IsNull() ? std::string() : v.ToString()));
    } else {
      setText(Q(ValorVacio()));
    }
  }
  MostrarDescripcion();
}

void TOVCampoSele::MostrarDescripcion() {
  // Without SQL nothing is shown; empty text clears the label and sends empty strings to
  // OnSetTextEvent.
  if (SelSQL.empty()) return;
  if (Texto().empty()) {
    AsignarEtiqueta("");
    if (OnSetTextEvent) OnSetTextEvent(this, "", "");
    return;
  }
  if (SelColumnaDescripcion.empty()) return;
  // The query's own WHERE is found by token at its top level, in any case.
  std::string sql;
  bool tiene_where = false;
  int nivel = 0;
  const std::string consulta = TextoSQL();
  // Tokens are copied back in order except ';'. Parenthesis depth is counted, so a WHERE inside a
  // subquery or a function call is not taken as the query's own. Example: "select c, d from t
  // where a = 1" has a top-level where, so "and ( [c] = ? )" is added instead of a second where.
  for (const auto& t : helper::TokenizeTsql(consulta)) {
    if (t.kind == helper::TsqlTokenKind::Punct) {
      if (t.text == ";") continue;
      if (t.text == "(") ++nivel;
      if (t.text == ")") --nivel;
    }
    if (t.kind == helper::TsqlTokenKind::Word && nivel == 0 &&
        report::SameNameAscii(t.text, "where"))
      tiene_where = true;
    sql += t.text;
  }
  sql += tiene_where ? " and ( " : " where ( ";
  sql += Columna(SelCampoPrincipal) + " = ? ) ";
  auto q = Conn().AbrirConsulta(sql, {Codigo()});
  // The label changes only when exactly one row matches; no match or several matches leave it as
  // it was.
  if (q->RecordCount() == 1) {
    const Variant v = q->Valor(0, SelColumnaDescripcion);
    const std::string desc = v.IsNull() ? std::string() : v.ToString();
    AsignarEtiqueta(desc);
    if (OnSetTextEvent) OnSetTextEvent(this, Texto(), desc);
  }
}

void TOVCampoSele::AsignarEtiqueta(const std::string& Texto_) {
  // SelEtiqueta may be a QLabel or a QLineEdit; any other widget, or none, is left alone.
  if (auto* l = qobject_cast<QLabel*>(SelEtiqueta))
    l->setText(Q(Texto_));
  else if (auto* e = qobject_cast<QLineEdit*>(SelEtiqueta))
    e->setText(Q(Texto_));
}

}  // namespace ov::desktop
