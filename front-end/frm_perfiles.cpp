#include "front-end/frm_perfiles.h"

#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIntValidator>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>
#include <algorithm>
#include <array>
#include <iterator>

#include "desktop-common/general.h"
#include "desktop-common/widgets/sele.h"
#include "front-end/lista_marcada.h"
#include "service/config/config.h"

namespace ov::front {

namespace d = ov::desktop;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

struct ListaCodigos {
  const char* columna;
  const char* titulo;
  const char* sql;  // empty: the dictionary's network printers
};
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
constexpr const char* kImpresoras =
    "select id_impresora_ip, descripcion from OVGateDB_ImpresoraIP order by 1";
constexpr const char* kComprobantes = "('REM', 'FAC', 'PED', 'COT', 'CRE', 'REC', 'OCP', 'DEB')";

bool EsLista(const std::string& columna) {
  if (columna == "talonarios") return true;
  return std::any_of(std::begin(kListas), std::end(kListas),
                     [&](const ListaCodigos& l) { return columna == l.columna; });
}

QTableWidget* Grilla(QWidget* padre, const QStringList& columnas) {
  auto* g = new QTableWidget(0, columnas.size(), padre);
  g->setHorizontalHeaderLabels(columnas);
  g->horizontalHeader()->setStretchLastSection(true);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  return g;
}

void AgregarFila(QTableWidget* g, const QStringList& valores) {
  const int fila = g->rowCount();
  g->insertRow(fila);
  for (int i = 0; i < valores.size(); ++i) g->setItem(fila, i, new QTableWidgetItem(valores[i]));
}

std::string Celda(const QTableWidget* g, int fila, int col) {
  const auto* it = g->item(fila, col);
  return it ? it->text().toStdString() : std::string();
}

}  // namespace

TfrmPerfiles::TfrmPerfiles(d::TOVConn& empresa, d::TOVConn& diccionario, QWidget* parent)
    : QDialog(parent), Empresa(empresa), Diccionario(diccionario) {
  setWindowTitle("Perfiles");
  auto* root = new QVBoxLayout(this);
  auto* barra = new QHBoxLayout;
  const auto boton = [&](const char* texto, auto accion) {
    auto* b = new QPushButton(QString::fromUtf8(texto), this);
    connect(b, &QPushButton::clicked, this, accion);
    barra->addWidget(b);
    return b;
  };
  btAceptar = boton("Aceptar", [this] { Aceptar(); });
  btAceptar->setShortcut(QKeySequence(Qt::Key_F10));
  btCancelar = boton("Cancelar", [this] { Cancelar(); });
  btAgregar = boton("Agregar", [this] { Agregar(); });
  btEliminar = boton("Eliminar", [this] { Eliminar(true); });
  btModificar = boton("Modificar", [this] { Modificar(); });
  boton("Primero", [this] { Primero(); });
  boton("Anterior", [this] { Anterior(); });
  boton("Siguiente", [this] { Siguiente(); });
  boton("Ultimo", [this] { Ultimo(); });
  root->addLayout(barra);

  auto* cabecera = new QHBoxLayout;
  edCodigo = new QLineEdit(this);
  edCodigo->setMaximumWidth(80);
  edDescripcion = new QLineEdit(this);
  cabecera->addWidget(new QLabel("C\u00f3digo:", this));
  cabecera->addWidget(edCodigo);
  cabecera->addWidget(edDescripcion);
  root->addLayout(cabecera);

  paginas = new QTabWidget(this);
  root->addWidget(paginas);
  auto* general = new QWidget(paginas);
  auto* grid = new QGridLayout(general);
  int n = 0;
  for (const auto& c : ColumnasPerfil()) {
    if (EsLista(c.nombre)) continue;
    QWidget* w = nullptr;
    const int fila = n / 3, col = (n % 3) * 2;
    if (c.tipo == TipoColumna::Booleano) {
      w = new QCheckBox(Q(c.nombre), general);
      grid->addWidget(w, fila, col, 1, 2);
    } else {
      auto* e = new QLineEdit(general);
      if (c.tipo == TipoColumna::Entero) e->setValidator(new QIntValidator(e));
      w = e;
      grid->addWidget(new QLabel(Q(std::string(c.nombre) + ":"), general), fila, col);
      grid->addWidget(e, fila, col + 1);
    }
    Campos[c.nombre] = w;
    ++n;
  }
  paginas->addTab(general, "General");

  auto* opciones = new QWidget(paginas);
  auto* og = new QGridLayout(opciones);
  int i = 0;
  for (const auto& l : kListas) {
    auto* lista = new QListWidget(opciones);
    lista->setMaximumHeight(110);
    og->addWidget(new QLabel(QString::fromUtf8(l.titulo), opciones), (i / 4) * 2, i % 4);
    og->addWidget(lista, (i / 4) * 2 + 1, i % 4);
    Listas[l.columna] = lista;
    ++i;
  }
  gridTalonarios = Grilla(opciones, {"Tipo", "Talonario", "Descripci\u00f3n"});
  gridUsuarios = Grilla(opciones, {"Usuario", "Vendedor", "Cuenta Fondo",
                                   "Buscar Todos los Clientes", "Consultar Comprobantes"});
  listaClientes = new QListWidget(opciones);
  listaClientes->setSelectionMode(QAbstractItemView::ExtendedSelection);
  og->addWidget(new QLabel("Talonarios", opciones), 4, 0);
  og->addWidget(gridTalonarios, 5, 0);
  og->addWidget(new QLabel("Usuarios Habilitados", opciones), 4, 1);
  og->addWidget(gridUsuarios, 5, 1, 1, 2);
  og->addWidget(new QLabel("Clientes Favoritos", opciones), 4, 3);
  og->addWidget(listaClientes, 5, 3);
  auto* botones = new QHBoxLayout;
  const auto accion = [&](const char* texto, auto f) {
    auto* b = new QPushButton(QString::fromUtf8(texto), opciones);
    connect(b, &QPushButton::clicked, this, f);
    botones->addWidget(b);
  };
  const auto buscar = [this](const char* titulo, const std::string& sql, const char* columna,
                             d::TOVConn& conn) {
    d::TRegSele sele;
    sele.Titulo = titulo;
    sele.SQL = sql;
    sele.ColumnaInicial = columna;
    sele.MultiSeleccion = true;
    sele.Conexion = &conn;
    sele.Ejecutar();
    std::vector<std::string> out;
    if (sele.Resultado) {
      for (int r = 0; r < sele.Resultado->RecordCount(); ++r)
        out.push_back(sele.Resultado->Valor(r, columna).ToString());
    }
    return out;
  };
  accion("Agregar Talonario", [this, buscar] {
    std::vector<std::int64_t> t;
    for (const auto& s :
         buscar("Buscar Talonarios",
                "select Tipo = comprob, Talonario, Descripcion = descrip from gva43 "
                "where comprob in ('REM', 'FAC', 'PED', 'COT', 'CRE', 'REC', "
                "'DEB')",
                "Talonario", Empresa)) {
      t.push_back(d::VariantAEntero(d::Variant::Str(s)));
    }
    AgregarTalonarios(t);
  });
  accion("Borrar Talonario", [this] {
    if (gridTalonarios->currentRow() >= 0) gridTalonarios->removeRow(gridTalonarios->currentRow());
  });
  accion("Agregar Usuario", [this, buscar] {
    AgregarUsuarios(buscar("Buscar Usuarios",
                           "select Codigo = NombreUsuario, Nombre = NombreCompleto from Usuario "
                           "order by NombreUsuario",
                           "Codigo", Diccionario));
  });
  accion("Borrar Usuario", [this] {
    if (gridUsuarios->currentRow() >= 0) gridUsuarios->removeRow(gridUsuarios->currentRow());
  });
  accion("Agregar Cliente", [this, buscar] {
    AgregarClientes(buscar("Buscar Clientes",
                           "select cod_client as Codigo, razon_soci as Nombre from gva14", "Codigo",
                           Empresa));
  });
  accion("Borrar Cliente", [this] {
    for (auto* it : listaClientes->selectedItems()) delete it;
  });
  og->addLayout(botones, 6, 0, 1, 4);
  paginas->addTab(opciones, "Opciones");

  LimpiarPerfil();
  Primero();
}

std::vector<std::int64_t> TfrmPerfiles::Codigos() {
  std::vector<std::int64_t> out;
  auto ds = Empresa.AbrirConsulta("select codigo_perfil from OVGateDB_Perfil order by 1");
  if (ds) {
    for (int r = 0; r < ds->RecordCount(); ++r) out.push_back(d::VariantAEntero(ds->Valor(r, 0)));
  }
  return out;
}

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
  const auto it = std::upper_bound(c.begin(), c.end(), actual_);
  if (it != c.end()) Ir(*it);
}
void TfrmPerfiles::Anterior() {
  const auto c = Codigos();
  const auto it = std::lower_bound(c.begin(), c.end(), actual_);
  if (it != c.begin()) Ir(*std::prev(it));
}

void TfrmPerfiles::Ir(std::int64_t codigo) {
  if (editando_) return;
  actual_ = codigo;
  MostrarPerfil();
}

void TfrmPerfiles::LimpiarPerfil() {
  const TPerfil p = PerfilNuevo(0);
  edCodigo->clear();
  edDescripcion->clear();
  std::size_t i = 0;
  for (const auto& c : ColumnasPerfil()) {
    const auto& v = p.valores[i++];
    const auto it = Campos.find(c.nombre);
    if (it == Campos.end()) continue;
    if (auto* cb = qobject_cast<QCheckBox*>(it->second)) {
      cb->setChecked(false);
    } else if (auto* e = qobject_cast<QLineEdit*>(it->second)) {
      e->setText(c.tipo == TipoColumna::Entero ? QString::number(std::get<std::int64_t>(v))
                                               : Q(std::get<std::string>(v)));
    }
  }
  for (const auto& l : kListas) {
    if (*l.sql)
      LlenarLista(Listas[l.columna], Empresa, l.sql);
    else
      LlenarLista(Listas[l.columna], Diccionario, kImpresoras);
  }
  gridTalonarios->setRowCount(0);
  gridUsuarios->setRowCount(0);
  listaClientes->clear();
}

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
          filas.push_back(
              {ds->Valor(0, 0).ToString(), ds->Valor(0, 1).ToString(), ds->Valor(0, 2).ToString()});
      }
      std::stable_sort(filas.begin(), filas.end(), [](const auto& a, const auto& b) {
        return std::stoll(a[1]) < std::stoll(b[1]);
      });
      for (const auto& f : filas) AgregarFila(gridTalonarios, {Q(f[0]), Q(f[1]), Q(f[2])});
      continue;
    }
    if (const auto l = Listas.find(col); l != Listas.end()) {
      MarcarLista(l->second, std::get<std::string>(v));
      continue;
    }
    auto* w = Campos[col];
    if (auto* cb = qobject_cast<QCheckBox*>(w)) {
      cb->setChecked(std::get<bool>(v));
    } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
      e->setText(c.tipo == TipoColumna::Entero ? QString::number(std::get<std::int64_t>(v))
                                               : Q(std::get<std::string>(v)));
    }
  }
  for (const auto& u : p->usuarios) {
    AgregarFila(gridUsuarios, {Q(u.usuario), Q(u.codigo_vendedor), QString::number(u.cuenta_fondo),
                               Q(u.clientes_todos), Q(u.opcion_consulta)});
  }
  for (const auto& c : p->clientes) listaClientes->addItem(Q(c));
}

void TfrmPerfiles::HabilitarEdicion(bool Edicion) {
  editando_ = Edicion;
  btAceptar->setEnabled(Edicion);
  btCancelar->setEnabled(Edicion);
  btAgregar->setEnabled(!Edicion);
  const bool hay = !Edicion && actual_ != 0;
  btModificar->setEnabled(hay);
  btEliminar->setEnabled(hay);
  edDescripcion->setEnabled(Edicion);
  edCodigo->setEnabled(Edicion && nuevo_);
  paginas->setEnabled(Edicion);
}

void TfrmPerfiles::Agregar() {
  if (editando_) return;
  LimpiarPerfil();
  nuevo_ = true;
  edCodigo->setText(QString::number(ProximoCodigoPerfil(Empresa.Conexion())));
  HabilitarEdicion(true);
  paginas->setCurrentIndex(0);
  edCodigo->setFocus();
}

void TfrmPerfiles::Modificar() {
  if (editando_ || actual_ == 0) return;
  nuevo_ = false;
  HabilitarEdicion(true);
  edDescripcion->setFocus();
}

void TfrmPerfiles::Cancelar() {
  if (!editando_) return;
  editando_ = false;
  nuevo_ = false;
  MostrarPerfil();
}

TPerfil TfrmPerfiles::DesdeControles() const {
  TPerfil p;
  p.codigo_perfil = d::VariantAEntero(d::Variant::Str(edCodigo->text().toStdString()));
  if (!nuevo_) p.codigo_perfil = actual_;
  p.desc_perfil = edDescripcion->text().toStdString();
  for (const auto& c : ColumnasPerfil()) {
    const std::string col = c.nombre;
    if (col == "talonarios") {
      std::vector<std::int64_t> t;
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
    p.usuarios.push_back({Celda(gridUsuarios, r, 0), Celda(gridUsuarios, r, 1),
                          d::VariantAReal(d::Variant::Str(Celda(gridUsuarios, r, 2))),
                          Celda(gridUsuarios, r, 3), Celda(gridUsuarios, r, 4)});
  }
  std::sort(p.usuarios.begin(), p.usuarios.end(),
            [](const auto& a, const auto& b) { return a.usuario < b.usuario; });
  for (int r = 0; r < listaClientes->count(); ++r)
    p.clientes.push_back(listaClientes->item(r)->text().toStdString());
  return p;
}

bool TfrmPerfiles::Aceptar() {
  if (!editando_) return false;
  const TPerfil p = DesdeControles();
  bool aviso = false;
  if (const auto error = GrabarPerfil(Empresa.Conexion(), p, nuevo_, &aviso)) {
    if (aviso) {
      d::MostrarMensaje(d::TipoMensaje::Aviso, *error);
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

void TfrmPerfiles::AgregarTalonarios(const std::vector<std::int64_t>& talonarios) {
  for (const auto t : talonarios) {
    bool ya = false;
    for (int r = 0; r < gridTalonarios->rowCount() && !ya; ++r)
      ya = Celda(gridTalonarios, r, 1) == std::to_string(t);
    if (ya) continue;
    auto ds = Empresa.AbrirConsulta(
        "select comprob, talonario, descrip from gva43 where talonario = ? and comprob in "
        "('REM', 'FAC', 'PED', 'COT', 'CRE', 'REC', 'DEB')",
        {d::Variant::Int(t)});
    if (!ds || ds->RecordCount() == 0) continue;
    AgregarFila(gridTalonarios, {Q(ds->Valor(0, 0).ToString()), Q(ds->Valor(0, 1).ToString()),
                                 Q(ds->Valor(0, 2).ToString())});
  }
}

void TfrmPerfiles::AgregarUsuarios(const std::vector<std::string>& usuarios) {
  for (const auto& u : usuarios) {
    bool ya = false;
    for (int r = 0; r < gridUsuarios->rowCount() && !ya; ++r) ya = Celda(gridUsuarios, r, 0) == u;
    if (!ya) AgregarFila(gridUsuarios, {Q(u), "", "0", "", ""});
  }
  gridUsuarios->sortItems(0);
}

void TfrmPerfiles::AgregarClientes(const std::vector<std::string>& clientes) {
  for (const auto& c : clientes) {
    if (listaClientes->findItems(Q(c), Qt::MatchExactly).isEmpty()) listaClientes->addItem(Q(c));
  }
}

}  // namespace ov::front
