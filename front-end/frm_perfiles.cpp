/*
 * Builds and runs the profile editor: a header with code and description, a "General" page of
 * fields, one-letter behaviour codes, legends and check boxes, and an "Opciones" page of code
 * lists, a talonario grid, a users' grid and a favourite-clients list. Each control is stored
 * under its column name in Campos or Listas. LimpiarPerfil, MostrarPerfil and DesdeControles walk
 * ColumnasPerfil() in order, with a profile's valores indexed in step with those columns.
 * Navigation re-reads the sorted profile codes on every move and goes through Ir, which does
 * nothing while editing. Agregar or Modificar enter edit mode through HabilitarEdicion, Aceptar
 * stores the controls through GrabarPerfil, and Cancelar redraws the current profile.
 */
#include "front-end/frm_perfiles.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QStyledItemDelegate>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <iterator>

#include "desktop-common/general.h"
#include "desktop-common/widgets/sele.h"
#include "front-end/lista_marcada.h"
#include "helper/sql/quote_name.h"

namespace ov::front {

namespace d = ov::desktop;

namespace {

// One code list of the Opciones page: the profile column it fills, the title shown above it, and
// the query whose rows (code, name) become its items.
struct ListaCodigos {
  const char* columna;
  const char* titulo;
  const char* sql;  // empty: the dictionary's network printers
};
// The order here is the order of the lists on the page, four to a row, and LimpiarPerfil reloads
// each one from its query; the empty query marks the printers entry.
constexpr ListaCodigos kListas[] = {
    {"listas_precio", "Listas de Precio", "select nro_de_lis, nombre_lis from gva10 order by 1"},
    {"zonas", "Zonas", "select cod_zona, nombre_zon from gva05 order by 1"},
    {"transportes", "Transportes", "select cod_transp, nombre_tra from gva24 order by 1"},
    {"depositos", "Dep\u00f3sitos", "select cod_sucurs, nombre_suc from sta22 order by 1"},
    {"condiciones_venta", "Condiciones de Venta",
     "select cond_vta, desc_cond from gva01 order by 1"},
    {"cuentas_fondo", "Cuentas de Fondos", "select cod_cta, descripcio from sba01 order by 1"},
    {"vendedores", "Vendedores", "select cod_vended, nombre_ven from gva23 order by 1"},
    {"impresoras_ip", "Impresoras IP", ""},
};
// The voucher types under which MostrarPerfil looks up each stored talonario; a number found under
// none of them is left out of the grid.
constexpr const char* kComprobantes = "('REM', 'FAC', 'PED', 'COT', 'CRE', 'REC', 'OCP', 'DEB')";

// The dictionary database as a name prefix, from the setting alone.
std::string Diccionario() { return helper::QuoteName(d::DiccionarioTango) + ".dbo."; }

// A grid with no rows and the given titles, selected one whole row at a time.
QTableWidget* Grilla(QWidget* padre, const QStringList& columnas) {
  auto* g = new QTableWidget(0, columnas.size(), padre);
  g->setHorizontalHeaderLabels(columnas);
  // Titles and texts whole, one line per row; the last column takes what is left.
  g->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  g->horizontalHeader()->setStretchLastSection(true);
  g->setWordWrap(false);
  g->verticalHeader()->hide();
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  return g;
}

// Appends one row at the bottom. The first column is never editable, and no column is when
// `editable` is false. For example, a user row ("ana", "", "0", "", "") added as editable keeps
// "ana" fixed and lets the other four cells change.
void AgregarFila(QTableWidget* g, const QStringList& valores, bool editable) {
  const int fila = g->rowCount();
  g->insertRow(fila);
  for (int i = 0; i < valores.size(); ++i) {
    auto* it = new QTableWidgetItem(valores[i]);
    if (!editable || i == 0) it->setFlags(it->flags() & ~Qt::ItemIsEditable);
    g->setItem(fila, i, it);
  }
}

// A cell that has no item reads as an empty string, not an error.
std::string Celda(const QTableWidget* g, int fila, int col) {
  const auto* it = g->item(fila, col);
  return it ? it->text().toStdString() : std::string();
}

// A null value reads as an empty string.
std::string Texto(const d::Variant& v) { return v.IsNull() ? std::string() : v.ToString(); }

// The "Codigo" of every row a search handed back.
std::vector<std::string> CodigosElegidos(const d::TDataSet* r) {
  std::vector<std::string> out;
  // A null result set, meaning no search was made or nothing was chosen, gives an empty vector.
  for (int i = 0; r && i < r->RecordCount(); ++i) out.push_back(Texto(r->Valor(i, "Codigo")));
  return out;
}

// A grid column typed by choosing one of its few values.
class DelegadoLista : public QStyledItemDelegate {
 public:
  // `valores` becomes the choices of every editor this delegate opens.
  DelegadoLista(QStringList valores, QObject* padre)
      : QStyledItemDelegate(padre), valores_(std::move(valores)) {}
  QWidget* createEditor(QWidget* padre, const QStyleOptionViewItem&,
                        const QModelIndex&) const override {
    auto* c = new QComboBox(padre);
    c->addItems(valores_);
    return c;
  }
  void setEditorData(QWidget* editor, const QModelIndex& i) const override {
    auto* c = static_cast<QComboBox*>(editor);
    c->setCurrentIndex(std::max(0, c->findText(i.data().toString())));
  }
  void setModelData(QWidget* editor, QAbstractItemModel* m, const QModelIndex& i) const override {
    // Only the chosen text goes back to the cell, so the grid holds plain strings that
    // DesdeControles reads with Celda.
    m->setData(i, static_cast<QComboBox*>(editor)->currentText());
  }

 private:
  QStringList valores_;
};

}  // namespace

// The pages are built before PrepararBusquedas, because it configures fields those pages create.
// The form is cleared before Primero shows the lowest profile.
TfrmPerfiles::TfrmPerfiles(d::TOVConn& empresa, QWidget* parent)
    : TfrmBase(parent), Empresa(empresa) {
  setWindowTitle("Perfiles");
  auto* root = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  root->setMenuBar(menu);
  auto* gral = menu->addMenu("Gral");
  auto* barra = new QToolBar(this);
  barra->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  root->addWidget(barra);
  // Each action goes on the toolbar and, when `en_menu` is set, also on the Gral menu. Triggering
  // it runs `f` through Accion with this form.
  const auto accion = [&](const char* texto, QKeySequence atajo, std::function<void()> f,
                          bool en_menu) {
    auto* a = new QAction(QString::fromUtf8(texto), this);
    a->setShortcut(atajo);
    // `f` is captured by value because the lambda outlives this constructor call, and a reference
    // to the parameter would dangle.
    connect(a, &QAction::triggered, this, [this, f] { Accion(this, f); });
    barra->addAction(a);
    if (en_menu) gral->addAction(a);
    return a;
  };
  GralAceptar = accion(
      "Aceptar", Qt::Key_F10, [this] { Aceptar(); }, false);
  GralCancelar = accion(
      "Cancelar", {}, [this] { Cancelar(); }, false);
  barra->addSeparator();
  GralAgregar = accion(
      "Agregar", Qt::Key_Insert, [this] { Agregar(); }, true);
  GralEliminar = accion(
      "Eliminar", QKeySequence(Qt::CTRL | Qt::Key_Delete), [this] { Eliminar(true); }, true);
  GralModificar = accion(
      "Modificar", QKeySequence(Qt::SHIFT | Qt::Key_Insert), [this] { Modificar(); }, true);
  GralBuscar = accion(
      "Buscar", QKeySequence(Qt::CTRL | Qt::Key_B), [this] { GralBuscarExecute(); }, true);
  barra->addSeparator();
  // Moving past either end is no error worth showing.
  const auto mover = [this](void (TfrmPerfiles::*f)()) {
    return [this, f] {
      try {
        (this->*f)();
      } catch (const std::exception&) {
      }
    };
  };
  GralPrimero = accion("Primero", {}, mover(&TfrmPerfiles::Primero), false);
  GralAnterior = accion("Anterior", {}, mover(&TfrmPerfiles::Anterior), false);
  GralSiguiente = accion("Siguiente", {}, mover(&TfrmPerfiles::Siguiente), false);
  GralUltimo = accion("Ultimo", {}, mover(&TfrmPerfiles::Ultimo), false);
  barra->addSeparator();
  gral->addSeparator();
  // There is no help file to open.
  GralAyuda = accion(
      "Ayuda", Qt::Key_F1, [] {}, true);

  grupoPerfil = new QGroupBox(this);
  auto* cabecera = new QHBoxLayout(grupoPerfil);
  edCodigo = new d::TOVAlignEdit(grupoPerfil);
  // Integer entry of at most nine digits; DesdeControles reads this field only for a new profile.
  edCodigo->SetEditType(d::etInteger);
  edCodigo->SetAlignment(d::taRightJustify);
  edCodigo->setMaxLength(9);
  edCodigo->setMaximumWidth(80);
  edDescripcion = new QLineEdit(grupoPerfil);
  cabecera->addWidget(new QLabel("C\u00f3digo:", grupoPerfil));
  cabecera->addWidget(edCodigo);
  cabecera->addWidget(edDescripcion);
  root->addWidget(grupoPerfil);

  paginas = new QTabWidget(this);
  root->addWidget(paginas);
  paginas->addTab(PaginaGeneral(), "General");
  paginas->addTab(PaginaOpciones(), "Opciones");
  BarraEstado(this, root, {d::UsuarioTango, d::EmpresaTango});

  // Needs edTipoAsientoPed and the three talonario fields, which PaginaGeneral has just created.
  PrepararBusquedas();
  LimpiarPerfil();
  // With no profiles stored this is Ir(0), which leaves the cleared form in browse mode.
  Primero();
  paginas->setCurrentIndex(0);
  // Wide enough for the users' grid to show its five titles whole.
  resize(std::max(sizeHint().width(), 1200), sizeHint().height());
}

// Every control made here is registered in Campos under its column name. These names must match
// ColumnasPerfil, because DesdeControles looks each one up with at().
QWidget* TfrmPerfiles::PaginaGeneral() {
  auto* pagina = new QWidget(paginas);
  auto* grid = new QGridLayout(pagina);
  // A length of 0 keeps QLineEdit's default maximum length.
  const auto texto = [this](QWidget* padre, const char* columna, int largo) {
    auto* e = new QLineEdit(padre);
    if (largo) e->setMaxLength(largo);
    Campos[columna] = e;
    return e;
  };

  auto* pedidos = new QGroupBox("Datos Pedidos", pagina);
  auto* pf = new QFormLayout(pedidos);
  // Search fields of the "Datos Pedidos" box; PrepararBusquedas later gives each one its query.
  const auto campo = [&](const char* etiqueta, const char* columna, d::TEditType tipo) {
    auto* e = new d::TOVCampoSele(pedidos);
    e->SetEditType(tipo);
    if (tipo == d::etInteger) e->SetAlignment(d::taRightJustify);
    pf->addRow(QString::fromUtf8(etiqueta), e);
    Campos[columna] = e;
    return e;
  };
  edTipoAsientoPed = campo("Tipo Asiento:", "tipo_asiento", d::etString);
  edTipoAsientoPed->setMaxLength(2);
  edTalonarioA = campo("Talonario A:", "talonario_a", d::etInteger);
  edTalonarioB = campo("Talonario B:", "talonario_b", d::etInteger);
  edTalonarioC = campo("Talonario C:", "talonario_c", d::etInteger);
  grid->addWidget(pedidos, 0, 0);

  auto* comportamiento = new QGroupBox("Comportamiento", pagina);
  auto* cg = new QGridLayout(comportamiento);
  // The letter before "=" is what gets stored: the one-character limit below keeps, for example,
  // just E, M or O.
  const std::vector<std::string> emo = {"E=Edita", "M=Muestra", "O=Oculta"};
  const std::vector<std::string> em = {"E=Edita", "M=Muestra"};
  const std::vector<std::string> sn = {"S=Si", "N=No"};
  const struct {
    const char* etiqueta;
    const char* columna;
    const std::vector<std::string>* valores;
  } picks[] = {
      {"Talonario", "edita_talonario", &emo},
      {"Lista de Precios", "edita_lista_precio", &emo},
      {"Fecha", "edita_fecha", &emo},
      {"Condici\u00f3n de Venta", "edita_condicion_venta", &emo},
      {"C\u00f3digo de Transporte", "edita_transporte", &emo},
      {"C\u00f3digo Dep\u00f3sito", "edita_deposito", &emo},
      {"C\u00f3digo de Vendedor", "edita_vendedor", &emo},
      {"Impresora IP", "edita_impresora_ip", &emo},
      {"Cantidad Art\u00edculo", "edita_cantidad", &em},
      {"Precio Art\u00edculo", "edita_precio", &em},
      {"% Bonif. Art\u00edculo", "edita_descuento", &em},
      {"Descrip. Art\u00edculo", "edita_descripcion", &em},
      {"Edita Leyendas", "edita_leyenda", &sn},
  };
  // The thirteen codes are laid out seven to a column pair: n = 8 gives row 8 % 7 = 1, label in
  // column (8 / 7) * 2 = 2 and edit in column 3.
  int n = 0;
  for (const auto& p : picks) {
    auto* e = new d::TOVSuperEdit(comportamiento);
    e->SetEditType(d::etString);
    e->setMaxLength(1);
    e->setMaximumWidth(30);
    e->PickList = *p.valores;
    Campos[p.columna] = e;
    cg->addWidget(new QLabel(QString::fromUtf8(p.etiqueta), comportamiento), n % 7, (n / 7) * 2);
    cg->addWidget(e, n % 7, (n / 7) * 2 + 1);
    ++n;
  }
  grid->addWidget(comportamiento, 0, 1, 1, 2);

  auto* leyendas = new QGroupBox("Valor por Defecto Leyendas", pagina);
  auto* lf = new QFormLayout(leyendas);
  auto* titulos = new QGroupBox("T\u00edtulo Leyendas", pagina);
  auto* tf = new QFormLayout(titulos);
  // Five default texts of up to 60 characters and five titles of up to 50, under columns
  // leyenda_1..5 and titulo_leyenda_1..5.
  for (int i = 1; i <= 5; ++i) {
    const std::string n_ = std::to_string(i);
    lf->addRow(Q("L" + n_), texto(leyendas, ("leyenda_" + n_).c_str(), 60));
    tf->addRow(Q("L" + n_), texto(titulos, ("titulo_leyenda_" + n_).c_str(), 50));
  }
  grid->addWidget(leyendas, 1, 0);
  grid->addWidget(titulos, 1, 1);

  auto* typ = new QGroupBox("TYP Comprobantes", pagina);
  auto* yg = new QGridLayout(typ);
  auto* pdf = new QGroupBox("PDF Comprobantes", pagina);
  auto* pdff = new QFormLayout(pdf);
  const struct {
    const char* etiqueta;
    const char* sufijo;
  } comprobantes[] = {{"Pedido:", "pedido"},
                      {"Remito:", "remito"},
                      {"Cotiza:", "cotizacion"},
                      {"Factura:", "factura"},
                      {"Recibo:", "recibo"}};
  int fila = 0;
  // Each voucher gets three controls named by its suffix; "recibo" gives typ_recibo, copias_recibo
  // and pdf_recibo.
  for (const auto& c : comprobantes) {
    const std::string s = c.sufijo;
    yg->addWidget(new QLabel(c.etiqueta, typ), fila, 0);
    yg->addWidget(texto(typ, ("typ_" + s).c_str(), 0), fila, 1);
    yg->addWidget(new QLabel("Copias:", typ), fila, 2);
    auto* copias = new d::TOVAlignEdit(typ);
    copias->SetEditType(d::etInteger);
    copias->SetAlignment(d::taRightJustify);
    copias->setMaxLength(6);
    copias->setMaximumWidth(60);
    Campos["copias_" + s] = copias;
    // The row advances only after the copies field is placed, so all four widgets of a voucher
    // share one row.
    yg->addWidget(copias, fila++, 3);
    pdff->addRow(c.etiqueta, texto(pdf, ("pdf_" + s).c_str(), 0));
  }
  grid->addWidget(typ, 2, 0);
  grid->addWidget(pdf, 2, 1);

  auto* opciones = new QWidget(pagina);
  auto* ov = new QVBoxLayout(opciones);
  const struct {
    const char* columna;
    const char* texto;
  } marcas[] = {
      {"cliente_vendedor", "Sincronizar solo clientes asociados al vendedor"},
      {"compromete_stock", "Compromete stock en pedidos"},
      {"cliente_ocacional", "Permitir Comprobantes a Cliente Ocasional"},
      {"exige_firma", "Exige Firma Digital en Comprobantes"},
      {"cliente_nuevo_mayuscula", "Datos Cliente Nuevo en May\u00fasculas"},
      {"consulta_comprobante", "Permite Consulta de Comprobantes Ventas"},
      {"ingreso_comprobante", "Permite Ingreso de Comprobantes Ventas"},
      {"cobro_comprobante", "Permite Cobro de Comprobantes Ventas"},
      {"recibo_cuenta", "Recibo a Cuenta"},
      {"ingreso_stock", "Permite Ingreso Movimiento Stock"},
      {"lista_precio_cliente", "Usar lista de precio de cliente"},
      {"condicion_venta_cliente", "Usar condici\u00f3n de venta de cliente"},
  };
  // Check-box columns hold bool values, read and written with std::get<bool>.
  for (const auto& m : marcas) {
    auto* cb = new QCheckBox(QString::fromUtf8(m.texto), opciones);
    Campos[m.columna] = cb;
    ov->addWidget(cb);
  }
  // Kept on the form but never shown.
  Campos["lista_precio_cliente"]->hide();
  Campos["condicion_venta_cliente"]->hide();
  auto* rango = new QFormLayout;
  rango->addRow("Rango Nuevos Clientes:", texto(opciones, "rango_clientes_nuevos", 0));
  ov->addLayout(rango);
  ov->addStretch();
  // Spans rows 1 and 2 of the third column, beside the legends and the PDF box.
  grid->addWidget(opciones, 1, 2, 2, 1);
  return pagina;
}

// Eight lists at four per row: index i puts its title in row (i / 4) * 2 and its list in the row
// below. Index 4 ("condiciones_venta") lands in rows 2 and 3 of column 0.
QWidget* TfrmPerfiles::PaginaOpciones() {
  auto* pagina = new QWidget(paginas);
  auto* og = new QGridLayout(pagina);
  int i = 0;
  for (const auto& l : kListas) {
    auto* lista = new QListWidget(pagina);
    lista->setMaximumHeight(110);
    og->addWidget(new QLabel(QString::fromUtf8(l.titulo), pagina), (i / 4) * 2, i % 4);
    og->addWidget(lista, (i / 4) * 2 + 1, i % 4);
    Listas[l.columna] = lista;
    ++i;
  }
  // Button clicks, like the menu actions, run their member function through Accion.
  const auto boton = [&](const char* texto, void (TfrmPerfiles::*f)()) {
    auto* b = new QPushButton(QString::fromUtf8(texto), pagina);
    connect(b, &QPushButton::clicked, this,
            [this, f] { Accion(this, [this, f] { (this->*f)(); }); });
    return b;
  };
  // One titled column of the lower strip: the label, the control, then its buttons side by side.
  const auto columna = [&](const char* titulo, QWidget* control,
                           std::initializer_list<QPushButton*> botones) {
    auto* caja = new QVBoxLayout;
    caja->addWidget(new QLabel(QString::fromUtf8(titulo), pagina));
    caja->addWidget(control);
    auto* fila = new QHBoxLayout;
    for (auto* b : botones) fila->addWidget(b);
    caja->addLayout(fila);
    return caja;
  };

  gridTalonarios = Grilla(pagina, {"Tipo", "Talonario", "Descripci\u00f3n"});
  // Talonario rows come only from the search and cannot be typed into.
  gridTalonarios->setEditTriggers(QAbstractItemView::NoEditTriggers);
  btAgregarTalonario = boton("Agregar Talonario", &TfrmPerfiles::btAgregarTalonarioClick);
  btBorrarTalonario = boton("Borrar Talonario", &TfrmPerfiles::btBorrarTalonarioClick);
  // The grids get the width their columns need: the users' long titles the most.
  auto* abajo = new QHBoxLayout;
  // Below both rows of lists; the stretch factors 3, 6 and 2 share the width among the three
  // columns.
  og->addLayout(abajo, 4, 0, 1, 4);
  abajo->addLayout(columna("Talonarios", gridTalonarios, {btAgregarTalonario, btBorrarTalonario}),
                   3);

  gridUsuarios = Grilla(pagina, {"Usuario", "Vendedor", "Cuenta Fondo", "Buscar Todos los Clientes",
                                 "Consultar Comprobantes"});
  gridUsuarios->setItemDelegateForColumn(3, new DelegadoLista({"S", "N"}, gridUsuarios));
  gridUsuarios->setItemDelegateForColumn(4, new DelegadoLista({"Todos", "Propios"}, gridUsuarios));
  btAgregarUsuario = boton("Agregar Usuario", &TfrmPerfiles::btAgregarUsuarioClick);
  btBorrarUsuario = boton("Borrar Usuario", &TfrmPerfiles::btBorrarUsuarioClick);
  btnVendedor = boton("Asignar Vendedor", &TfrmPerfiles::btnVendedorClick);
  btnCuentaFondo = boton("Asignar Cta. Fondo", &TfrmPerfiles::btnCuentaFondoClick);
  abajo->addLayout(columna("Usuarios Habilitados", gridUsuarios,
                           {btAgregarUsuario, btBorrarUsuario, btnVendedor, btnCuentaFondo}),
                   6);

  listaClientes = new QListWidget(pagina);
  // Several clients can be selected at once, so BitBtn2Click can remove them together.
  listaClientes->setSelectionMode(QAbstractItemView::ExtendedSelection);
  BitBtn1 = boton("Agregar Cliente", &TfrmPerfiles::BitBtn1Click);
  BitBtn2 = boton("Borrar Cliente", &TfrmPerfiles::BitBtn2Click);
  abajo->addLayout(columna("Clientes Favoritos", listaClientes, {BitBtn1, BitBtn2}), 2);
  return pagina;
}

// Gives the four search fields their query on the company connection.
void TfrmPerfiles::PrepararBusquedas() {
  const auto preparar = [this](d::TOVCampoSele* e, const char* titulo, const char* principal,
                               const char* tabla, const char* sql, const char* where,
                               const char* inicial) {
    e->Conexion = &Empresa;
    e->SelTitulo = titulo;
    e->SelCampoPrincipal = principal;
    e->SelNombreTabla = tabla;
    e->SelSQL = {sql};
    e->SelWhere = where;
    e->SelColumnaInicial = inicial;
    // A new profile's value (empty, 0) means none: leaving it opens no search.
    e->SelCampoVacio = true;
    // OnSeleccion is read when the search opens, not when it is prepared, so a handler assigned
    // after construction is still used.
    e->OnSeleccion = [this](d::TSeleForm& f) {
      if (OnSeleccion) OnSeleccion(f);
    };
  };
  preparar(edTipoAsientoPed, "Selecci\u00f3n Tipos de Asiento", "tipo_asien", "gva25",
           "select distinct Codigo = tipo_asien, Descripcion = conc_asi from gva25", "", "Codigo");
  // Only talonarios whose comprob is blank or FAC are offered; the query and the where clause both
  // carry that filter.
  constexpr const char* kSqlTalonario =
      "select talonario, tipo, sucursal, comprob, descrip, destino from gva43 where comprob in "
      "('', '   ', 'FAC') ";
  constexpr const char* kWhereTalonario = "where comprob in ('', '   ', 'FAC') ";
  preparar(edTalonarioA, "Buscar Talonario A", "talonario", "GVA43", kSqlTalonario, kWhereTalonario,
           "Talonario");
  preparar(edTalonarioB, "Buscar Talonario B", "talonario", "GVA43", kSqlTalonario, kWhereTalonario,
           "Talonario");
  preparar(edTalonarioC, "Buscar Talonario C", "talonario", "GVA43", kSqlTalonario, kWhereTalonario,
           "Talonario");
}

// Runs a selection dialog over `sql` on the company connection and returns what was chosen.
// Callers treat a null result as no choice.
std::unique_ptr<d::TDataSet> TfrmPerfiles::Seleccionar(const std::string& titulo,
                                                       const std::string& sql,
                                                       const std::string& columna, bool multi) {
  d::TRegSele sele;
  sele.Conexion = &Empresa;
  sele.Titulo = titulo;
  sele.SQL = sql;
  sele.ColumnaInicial = columna;
  sele.MultiSeleccion = multi;
  sele.OnMostrar = OnSeleccion;
  sele.Ejecutar();
  return std::move(sele.Resultado);
}

// All profile codes in ascending order, read fresh on every call, so moves see profiles added or
// removed since the last one. A failed query gives an empty list.
std::vector<std::int64_t> TfrmPerfiles::Codigos() {
  std::vector<std::int64_t> out;
  auto ds = Empresa.AbrirConsulta("select codigo_perfil from OVGateDB_Perfil order by 1");
  if (ds) {
    for (int r = 0; r < ds->RecordCount(); ++r) out.push_back(d::VariantAEntero(ds->Valor(r, 0)));
  }
  return out;
}

// With no profiles, Primero and Ultimo both go to 0, which clears the form.
void TfrmPerfiles::Primero() {
  const auto c = Codigos();
  Ir(c.empty() ? 0 : c.front());
}
void TfrmPerfiles::Ultimo() {
  const auto c = Codigos();
  Ir(c.empty() ? 0 : c.back());
}
void TfrmPerfiles::Siguiente() {
  const auto c = Codigos();
  // upper_bound finds the first code above the current one, so this also works after the current
  // profile was deleted. With codes {3, 7, 9} and actual_ 5, it goes to 7; on the last code it
  // stays put.
  const auto it = std::upper_bound(c.begin(), c.end(), actual_);
  if (it != c.end()) Ir(*it);
}
void TfrmPerfiles::Anterior() {
  const auto c = Codigos();
  // lower_bound finds the first code not below the current one, and the code before it is the
  // previous one. With {3, 7, 9}, 7 and 5 both go to 3; at 3 nothing moves.
  const auto it = std::lower_bound(c.begin(), c.end(), actual_);
  if (it != c.begin()) Ir(*std::prev(it));
}

// Ignored while editing, so moving cannot throw away typed changes. A code of 0 means no profile
// is shown.
void TfrmPerfiles::Ir(std::int64_t codigo) {
  if (editando_) return;
  actual_ = codigo;
  MostrarPerfil();
}

// Only the first chosen row counts, and the form moves only if that code is still among the stored
// profiles.
void TfrmPerfiles::GralBuscarExecute() {
  if (editando_) return;
  const auto r = Seleccionar(
      "Buscar Perfiles",
      "SELECT codigo_perfil Codigo, desc_perfil Descripcion from OVGateDB_Perfil", "Codigo", false);
  if (!r || r->RecordCount() == 0) return;
  const std::int64_t codigo = d::VariantAEntero(r->Valor(0, "Codigo"));
  const auto c = Codigos();
  if (std::find(c.begin(), c.end(), codigo) != c.end()) Ir(codigo);
}

// Fills each control with the defaults of PerfilNuevo(0), matched by column name. Check boxes are
// always unticked, whatever the default.
void TfrmPerfiles::LimpiarPerfil() {
  const TPerfil p = PerfilNuevo(0);
  edCodigo->clear();
  edDescripcion->clear();
  std::size_t i = 0;
  for (const auto& c : ColumnasPerfil()) {
    // valores is indexed in step with ColumnasPerfil(), one value per column.
    const auto& v = p.valores[i++];
    const auto it = Campos.find(c.nombre);
    // Columns without a field of their own, such as talonarios and the code lists, are handled
    // below.
    if (it == Campos.end()) continue;
    if (auto* cb = qobject_cast<QCheckBox*>(it->second)) {
      cb->setChecked(false);
    } else if (auto* e = qobject_cast<QLineEdit*>(it->second)) {
      // Entero columns hold int64_t and the others hold strings; std::get throws
      // bad_variant_access if the variant holds another type.
      e->setText(c.tipo == TipoColumna::Entero ? QString::number(std::get<std::int64_t>(v))
                                               : Q(std::get<std::string>(v)));
    }
  }
  for (const auto& l : kListas) {
    LlenarLista(Listas[l.columna], Empresa,
                *l.sql ? std::string(l.sql)
                       : "select id_impresora_ip, descripcion from " + Diccionario() +
                             "OVGateDB_ImpresoraIP order by 1");
  }
  gridTalonarios->setRowCount(0);
  gridUsuarios->setRowCount(0);
  listaClientes->clear();
}

// Clears the form, returns to browse mode, and then loads actual_. A zero code, or a null result
// from LeerPerfil, leaves the form cleared.
void TfrmPerfiles::MostrarPerfil() {
  LimpiarPerfil();
  HabilitarEdicion(false);
  if (actual_ == 0) return;
  const auto p = LeerPerfil(Empresa.Conexion(), actual_);
  if (!p) return;
  edCodigo->setText(QString::number(p->codigo_perfil));
  edDescripcion->setText(Q(p->desc_perfil));
  std::size_t i = 0;
  for (const auto& c : ColumnasPerfil()) {
    const auto& v = p->valores[i++];
    const std::string col = c.nombre;
    // The stored talonario list is split into pieces, and each piece is looked up with one query.
    // Pieces with no row under kComprobantes are dropped, and the rest are sorted by number as
    // integers, so 12 comes before 100.
    if (col == "talonarios") {
      std::vector<std::array<std::string, 3>> filas;
      for (const auto& pieza : PiezasLista(std::get<std::string>(v))) {
        const std::int64_t numero = d::VariantAEntero(d::Variant::Str(pieza));
        auto ds = Empresa.AbrirConsulta(
            std::string("select comprob, talonario, descrip from gva43 where talonario = ? and "
                        "comprob in ") +
                kComprobantes,
            {d::Variant::Int(numero)});
        if (ds && ds->RecordCount() > 0)
          filas.push_back({Texto(ds->Valor(0, 0)), Texto(ds->Valor(0, 1)), Texto(ds->Valor(0, 2))});
      }
      std::stable_sort(filas.begin(), filas.end(), [](const auto& a, const auto& b) {
        return std::stoll(a[1]) < std::stoll(b[1]);
      });
      for (const auto& f : filas) AgregarFila(gridTalonarios, {Q(f[0]), Q(f[1]), Q(f[2])}, false);
      continue;
    }
    // A code-list column: MarcarLista ticks the items named in the stored string.
    if (const auto l = Listas.find(col); l != Listas.end()) {
      MarcarLista(l->second, std::get<std::string>(v));
      continue;
    }
    // operator[] inserts a null entry for an unknown column; qobject_cast of null gives null, so
    // such a column is skipped.
    auto* w = Campos[col];
    if (auto* cb = qobject_cast<QCheckBox*>(w)) {
      cb->setChecked(std::get<bool>(v));
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      e->setText(c.tipo == TipoColumna::Entero ? QString::number(std::get<std::int64_t>(v))
                                               : Q(std::get<std::string>(v)));
    }
  }
  // User rows are editable, so vendor, fund account and the two options can be changed in place.
  for (const auto& u : p->usuarios) {
    AgregarFila(gridUsuarios,
                {Q(u.usuario), Q(u.codigo_vendedor), QString::number(u.cuenta_fondo),
                 Q(u.clientes_todos), Q(u.opcion_consulta)},
                true);
  }
  // Selects the first user so the assign and delete buttons act on it by default.
  if (gridUsuarios->rowCount() > 0) gridUsuarios->setCurrentCell(0, 0);
  for (const auto& c : p->clientes) listaClientes->addItem(Q(c));
}

// Sets editando_ and every enabled state from it. Modificar and Eliminar need a shown profile
// while browsing. The code can be typed only for a new profile, so nuevo_ must be set before this
// call.
void TfrmPerfiles::HabilitarEdicion(bool Edicion) {
  editando_ = Edicion;
  GralAceptar->setEnabled(Edicion);
  GralCancelar->setEnabled(Edicion);
  for (QAction* a : {GralAgregar, GralBuscar, GralPrimero, GralAnterior, GralSiguiente, GralUltimo})
    a->setEnabled(!Edicion);
  const bool hay = !Edicion && actual_ != 0;
  GralModificar->setEnabled(hay);
  GralEliminar->setEnabled(hay);
  grupoPerfil->setEnabled(Edicion);
  edCodigo->setEnabled(Edicion && nuevo_);
  // Keeps the pages' enabled state in step with the header group just set.
  ActionList1Update();
}

void TfrmPerfiles::ActionList1Update() {
  // Nothing of a profile can change while browsing.
  for (int i = 0; i < paginas->count(); ++i)
    paginas->widget(i)->setEnabled(grupoPerfil->isEnabled());
}

// Proposes the code from ProximoCodigoPerfil. actual_ is unchanged, so cancelling returns to the
// profile shown before.
void TfrmPerfiles::Agregar() {
  if (editando_) return;
  LimpiarPerfil();
  nuevo_ = true;
  edCodigo->setText(QString::number(ProximoCodigoPerfil(Empresa.Conexion())));
  HabilitarEdicion(true);
  paginas->setCurrentIndex(0);
  edCodigo->setFocus();
}

// nuevo_ false keeps the code fixed, and DesdeControles will use actual_ as the code.
void TfrmPerfiles::Modificar() {
  if (editando_ || actual_ == 0) return;
  nuevo_ = false;
  HabilitarEdicion(true);
  edDescripcion->setFocus();
}

// nuevo_ is reset so a later edit is not treated as new. Redrawing actual_ discards everything
// typed.
void TfrmPerfiles::Cancelar() {
  if (!editando_) return;
  editando_ = false;
  nuevo_ = false;
  MostrarPerfil();
}

// Builds a profile in ColumnasPerfil() order, the same order MostrarPerfil reads valores in. The
// typed code counts only for a new profile.
TPerfil TfrmPerfiles::DesdeControles() const {
  TPerfil p;
  p.codigo_perfil = d::VariantAEntero(d::Variant::Str(edCodigo->text().toStdString()));
  if (!nuevo_) p.codigo_perfil = actual_;
  p.desc_perfil = edDescripcion->text().toStdString();
  for (const auto& c : ColumnasPerfil()) {
    const std::string col = c.nombre;
    if (col == "talonarios") {
      std::vector<std::int64_t> t;
      // Talonario numbers come from column 1 in grid order and are joined by ListaTalonarios.
      for (int r = 0; r < gridTalonarios->rowCount(); ++r)
        t.push_back(d::VariantAEntero(d::Variant::Str(Celda(gridTalonarios, r, 1))));
      p.valores.emplace_back(ListaTalonarios(t));
    } else if (const auto l = Listas.find(col); l != Listas.end()) {
      p.valores.emplace_back(ListaMarcados(l->second));
    } else if (auto* cb = qobject_cast<QCheckBox*>(Campos.at(col))) {
      p.valores.emplace_back(cb->isChecked());
    } else {
      const std::string t = qobject_cast<QLineEdit*>(Campos.at(col))->text().toStdString();
      if (c.tipo == TipoColumna::Entero)
        p.valores.emplace_back(std::int64_t{d::VariantAEntero(d::Variant::Str(t))});
      else
        p.valores.emplace_back(t);
    }
  }
  for (int r = 0; r < gridUsuarios->rowCount(); ++r) {
    // The fund account cell is read as a real number; the other cells stay text.
    p.usuarios.push_back({Celda(gridUsuarios, r, 0), Celda(gridUsuarios, r, 1),
                          d::VariantAReal(d::Variant::Str(Celda(gridUsuarios, r, 2))),
                          Celda(gridUsuarios, r, 3), Celda(gridUsuarios, r, 4)});
  }
  // Users are stored sorted by name, whatever their order in the grid.
  std::sort(p.usuarios.begin(), p.usuarios.end(),
            [](const auto& a, const auto& b) { return a.usuario < b.usuario; });
  for (int r = 0; r < listaClientes->count(); ++r)
    p.clientes.push_back(listaClientes->item(r)->text().toStdString());
  return p;
}

// GrabarPerfil returns an error text on failure, and `aviso` says whether to show it. On success
// the form leaves edit mode and shows the stored profile by its code.
bool TfrmPerfiles::Aceptar() {
  if (!editando_) return false;
  const TPerfil p = DesdeControles();
  bool aviso = false;
  if (const auto error = GrabarPerfil(Empresa.Conexion(), p, nuevo_, &aviso)) {
    if (aviso) {
      d::MostrarMensaje(d::TipoMensaje::Aviso, *error);
      // rfind from position 0 is a prefix test. A duplicate-code message empties the code field,
      // so another code must be typed.
      if (error->rfind("C\u00f3digo Perfil Existente", 0) == 0) edCodigo->clear();
    }
    // Nothing was stored; the form keeps what was typed.
    return false;
  }
  editando_ = false;
  nuevo_ = false;
  actual_ = p.codigo_perfil;
  MostrarPerfil();
  return true;
}

// Asks first unless `preguntar` is false. On success the first profile is shown; on error the
// message is shown and the current profile stays.
bool TfrmPerfiles::Eliminar(bool preguntar) {
  if (editando_ || actual_ == 0) return false;
  if (preguntar && QMessageBox::warning(this, windowTitle(), "\u00bf Borra Registro ?",
                                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    return false;
  }
  if (const auto error = BorrarPerfil(Empresa.Conexion(), actual_)) {
    d::MostrarMensaje(d::TipoMensaje::Error, *error);
    return false;
  }
  Primero();
  return true;
}

void TfrmPerfiles::btAgregarTalonarioClick() {
  // Several talonarios can be chosen at once; the "Edita Numeracion" column is only shown, not
  // copied into the grid.
  const auto r = Seleccionar(
      "Buscar Talonarios",
      "select Tipo = comprob, Talonario, Descripcion = descrip, [Edita Numeracion] = case when "
      "edita_nro = 0 then 'N' else 'S' end  from gva43 where comprob in ('REM', 'FAC', 'PED', "
      "'COT', 'CRE', 'REC', 'DEB')",
      "Tipo", true);
  if (!r) return;
  std::vector<FilaTalonario> filas;
  for (int i = 0; i < r->RecordCount(); ++i)
    filas.push_back({Texto(r->Valor(i, "Tipo")), Texto(r->Valor(i, "Talonario")),
                     Texto(r->Valor(i, "Descripcion"))});
  AgregarTalonarios(filas);
}

void TfrmPerfiles::btBorrarTalonarioClick() {
  // currentRow is -1 when no row is current, and then nothing is removed.
  if (gridTalonarios->currentRow() >= 0) gridTalonarios->removeRow(gridTalonarios->currentRow());
}

void TfrmPerfiles::btAgregarUsuarioClick() {
  const auto r = Seleccionar("Buscar Usuarios",
                             "select Codigo = NombreUsuario, Nombre = NombreCompleto from " +
                                 Diccionario() + "Usuario order by NombreUsuario",
                             "Codigo", true);
  // Nothing chosen gives an empty list, so no row is added.
  AgregarUsuarios(CodigosElegidos(r.get()));
}

void TfrmPerfiles::btBorrarUsuarioClick() {
  if (gridUsuarios->rowCount() == 0) return;
  // With no current row, the first row is removed.
  gridUsuarios->removeRow(std::max(0, gridUsuarios->currentRow()));
}

// Writes the chosen code into `columna` of the current user row, or the first row when none is
// current. Every user row is created with all five items, so the cell exists.
void TfrmPerfiles::AsignarAlUsuario(int columna, const std::string& titulo,
                                    const std::string& sql) {
  if (gridUsuarios->rowCount() == 0) return;
  const int fila = std::max(0, gridUsuarios->currentRow());
  const auto r = Seleccionar(titulo, sql, "Codigo", false);
  if (!r || r->RecordCount() == 0) return;
  gridUsuarios->item(fila, columna)->setText(Q(Texto(r->Valor(0, "Codigo"))));
}

void TfrmPerfiles::btnVendedorClick() {
  AsignarAlUsuario(1, "Selecci\u00f3n Vendedor",
                   "select Codigo = cod_vended, Nombre = nombre_ven from gva23");
}

void TfrmPerfiles::btnCuentaFondoClick() {
  AsignarAlUsuario(2, "Selecci\u00f3n Cuenta de Fondos",
                   "select Codigo = cod_cta, Descripcion = descripcio from sba01");
}

void TfrmPerfiles::BitBtn1Click() {
  const auto r =
      Seleccionar("Buscar Clientes", "select cod_client as Codigo, razon_soci as Nombre from gva14",
                  "Codigo", true);
  AgregarClientes(CodigosElegidos(r.get()));
}

void TfrmPerfiles::BitBtn2Click() {
  // Deleting a QListWidgetItem removes it from its list.
  for (auto* it : listaClientes->selectedItems()) delete it;
}

// Duplicates are found by talonario number in column 1. The grid is checked again after each
// addition, so a number repeated within one batch is added once.
void TfrmPerfiles::AgregarTalonarios(const std::vector<FilaTalonario>& filas) {
  for (const auto& f : filas) {
    bool ya = false;
    for (int r = 0; r < gridTalonarios->rowCount() && !ya; ++r)
      ya = Celda(gridTalonarios, r, 1) == f.talonario;
    if (!ya) AgregarFila(gridTalonarios, {Q(f.tipo), Q(f.talonario), Q(f.descripcion)}, false);
  }
}

void TfrmPerfiles::AgregarUsuarios(const std::vector<std::string>& usuarios) {
  for (const auto& u : usuarios) {
    bool ya = false;
    for (int r = 0; r < gridUsuarios->rowCount() && !ya; ++r) ya = Celda(gridUsuarios, r, 0) == u;
    // A new user starts with no vendor, fund account 0 and blank options, to be set from the grid
    // or the assign buttons.
    if (!ya) AgregarFila(gridUsuarios, {Q(u), "", "0", "", ""}, true);
  }
  // Rows are kept sorted by user name, ascending.
  gridUsuarios->sortItems(0);
}

void TfrmPerfiles::AgregarClientes(const std::vector<std::string>& clientes) {
  for (const auto& c : clientes) {
    // Only an exact, case-sensitive match counts as already listed.
    if (listaClientes->findItems(Q(c), Qt::MatchExactly).isEmpty()) listaClientes->addItem(Q(c));
  }
}

}  // namespace ov::front
