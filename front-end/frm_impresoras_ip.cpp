/*
 * Edits the network ticket printers kept in one table, through the connection handed to the
 * constructor. Cargar reads every row into filas_, and fila_ marks the one shown. The move actions
 * only change fila_, while Agregar, Copiar and Modificar switch modo_ out of Navegar and open the
 * fields. Aceptar validates, inserts or updates, then reloads the table and lands on the saved
 * code; Cancelar just shows the current row again. EstadoEdicion must follow every change of modo_
 * or of the row count, because it enables the actions and fields from both.
 */
#include "front-end/frm_impresoras_ip.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QIntValidator>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QRegularExpressionValidator>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop-common/general.h"
#include "desktop-common/widgets/sele.h"
#include "front-end/frm_param.h"
#include "front-end/printer_test_ticket.h"

namespace ov::front {

namespace d = ov::desktop;

namespace {

constexpr const char* kTabla = "OVGateDB_ImpresoraIP";

// The number a field holds; 0 when empty or not a number.
int Numero(const QLineEdit* campo) {
  bool ok = false;
  const int n = campo->text().trimmed().toInt(&ok);
  return ok ? n : 0;
}

}  // namespace

TfrmImpresorasIP::TfrmImpresorasIP(d::TOVConn& conexion) : Conexion(conexion) {
  setWindowTitle("Impresoras IP");
  auto* layout = new QVBoxLayout(this);
  auto* menu = new QMenuBar(this);
  layout->setMenuBar(menu);
  auto* gral = menu->addMenu("Gral");
  auto* barra = new QToolBar(this);
  barra->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  layout->addWidget(barra);

  // Builds one action that is shared by the Gral menu and the tool bar. Its handler runs through
  // the form's Accion, so an exception from it is shown in a box and the form stays open. With a
  // null handler the action is only displayed and does nothing.
  const auto accion = [&](const char* texto, QKeySequence atajo, void (TfrmImpresorasIP::*f)()) {
    auto* a = new QAction(texto, this);
    a->setShortcut(atajo);
    if (f)
      connect(a, &QAction::triggered, this, [this, f] { Accion([this, f] { (this->*f)(); }); });
    gral->addAction(a);
    barra->addAction(a);
    return a;
  };
  GralAceptar = accion("Aceptar", Qt::Key_F10, &TfrmImpresorasIP::GralAceptarExecute);
  GralCancelar = accion("Cancelar", {}, &TfrmImpresorasIP::GralCancelarExecute);
  barra->addSeparator();
  GralAgregar = accion("Agregar", Qt::Key_Insert, &TfrmImpresorasIP::GralAgregarExecute);
  GralCopiar = accion("Copiar", QKeySequence(Qt::CTRL | Qt::Key_Insert),
                      &TfrmImpresorasIP::GralCopiarExecute);
  GralEliminar = accion("Eliminar", QKeySequence(Qt::CTRL | Qt::Key_Delete),
                        &TfrmImpresorasIP::GralEliminarExecute);
  GralModificar = accion("Modificar", QKeySequence(Qt::SHIFT | Qt::Key_Insert),
                         &TfrmImpresorasIP::GralModificarExecute);
  GralBuscar =
      accion("Buscar", QKeySequence(Qt::CTRL | Qt::Key_B), &TfrmImpresorasIP::GralBuscarExecute);
  // "Listar" has no listing to show.
  GralListar = accion("Listar", QKeySequence(Qt::CTRL | Qt::Key_L), nullptr);
  barra->addSeparator();
  gral->addSeparator();
  // Each move works out its target when it is triggered, from fila_ at that moment. Mover ignores
  // targets outside the rows and any move while editing, so "Anterior" on the first row and
  // "Siguiente" on the last do nothing.
  const auto mover = [&](const char* texto, std::function<int()> destino) {
    auto* a = new QAction(texto, this);
    // Moving past either end is no error worth showing.
    connect(a, &QAction::triggered, this, [this, destino] { Mover(destino()); });
    gral->addAction(a);
    barra->addAction(a);
    return a;
  };
  GralPrimero = mover("Primero", [] { return 0; });
  GralAnterior = mover("Anterior", [this] { return fila_ - 1; });
  GralSiguiente = mover("Siguiente", [this] { return fila_ + 1; });
  GralUltimo = mover("Ultimo", [this] { return static_cast<int>(filas_.size()) - 1; });
  gral->addSeparator();
  auto* ayuda = AccionAyuda(this);
  gral->addAction(ayuda);
  barra->addAction(ayuda);
  // The test uses the address and port currently in the fields (see estImpresora1Click).
  estImpresora1 =
      gral->addAction("Test Impresora", this, [this] { Accion([this] { estImpresora1Click(); }); });

  grupo = new QGroupBox(this);
  auto* form = new QFormLayout(grupo);
  edCodigo = new QLineEdit(grupo);
  // Only up to six digits can be entered, so a code stays within 999999 and always fits an int.
  edCodigo->setMaxLength(6);
  edCodigo->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]{0,6}"), edCodigo));
  edCodigo->setAlignment(Qt::AlignRight);
  edDescripcion = new QLineEdit(grupo);
  edDescripcion->setMaxLength(60);
  edIP = new QLineEdit(grupo);
  edIP->setMaxLength(100);
  edPuerto = new QLineEdit(grupo);
  // At most five digits, so a value such as 70000 can still be typed; ValidarImpresora refuses it
  // on saving.
  edPuerto->setMaxLength(5);
  edPuerto->setValidator(
      new QRegularExpressionValidator(QRegularExpression("[0-9]{0,5}"), edPuerto));
  edPuerto->setAlignment(Qt::AlignRight);
  form->addRow("Código", edCodigo);
  form->addRow("Descripción:", edDescripcion);
  form->addRow("IP / DNS:", edIP);
  form->addRow("Puerto:", edPuerto);
  layout->addWidget(grupo);
  layout->addStretch();
  BarraEstado(this, layout, {d::UserName, d::DiccionarioTango, "Ostrevan"});
  // Wide enough for the whole tool bar: the moves are at its end.
  const QMargins margen = layout->contentsMargins();
  setMinimumWidth(barra->sizeHint().width() + margen.left() + margen.right());
  resize(std::max(560, minimumWidth()), 260);
  // The form starts browsing with the fields disabled. Modificar and Eliminar stay off until Abrir
  // loads rows.
  EstadoEdicion(false);
}

void TfrmImpresorasIP::Accion(const std::function<void()>& f) { front::Accion(this, f); }

void TfrmImpresorasIP::Abrir() {
  // Asking for code 0 normally lands on the first row, because Cargar falls back to it when no
  // code matches.
  Cargar(0);
  modo_ = Modo::Navegar;
  EstadoEdicion(false);
}

// Example: with stored codes 3, 5 and 8, Cargar(5) sets fila_ to 1 and Cargar(7) falls back to 0.
// An empty table leaves fila_ at -1 and blank fields.
void TfrmImpresorasIP::Cargar(int id_a_mostrar) {
  auto ds = Conexion.AbrirConsulta(
      std::string("select id_impresora_ip, descripcion, ip_dns, puerto from ") + kTabla +
      " order by id_impresora_ip");
  filas_.clear();
  fila_ = -1;
  for (int i = 0; i < ds->RecordCount(); ++i) {
    const auto texto = [&](int c) {
      const auto& v = ds->Valor(i, c);
      // A null column becomes empty text or 0, so a row stored without a port is shown, and
      // copied, with port 0.
      return v.IsNull() ? std::string() : v.ToString();
    };
    const auto numero = [&](int c) {
      const auto& v = ds->Valor(i, c);
      return v.IsNull() ? 0 : d::VariantAEntero(v);
    };
    filas_.push_back({numero(0), texto(1), texto(2), numero(3)});
    if (filas_.back().id_impresora_ip == id_a_mostrar) fila_ = i;
  }
  if (fila_ < 0 && !filas_.empty()) fila_ = 0;
  MostrarFila();
}

void TfrmImpresorasIP::MostrarFila() {
  const Impresora vacia;
  // With no current row, a default Impresora is shown. The code and port are then cleared so the
  // fields are blank instead of showing 0.
  const Impresora& f = fila_ >= 0 ? filas_[static_cast<size_t>(fila_)] : vacia;
  NuevaFila(f);
  if (fila_ < 0) edCodigo->clear(), edPuerto->clear();
}

void TfrmImpresorasIP::NuevaFila(const Impresora& valores) {
  edCodigo->setText(QString::number(valores.id_impresora_ip));
  edDescripcion->setText(Q(valores.descripcion));
  edIP->setText(Q(valores.ip_dns));
  edPuerto->setText(QString::number(valores.puerto));
}

void TfrmImpresorasIP::EstadoEdicion(bool editando) {
  GralAceptar->setEnabled(editando);
  GralCancelar->setEnabled(editando);
  for (QAction* a : {GralAgregar, GralCopiar, GralBuscar, GralListar, GralPrimero, GralAnterior,
                     GralSiguiente, GralUltimo}) {
    a->setEnabled(!editando);
  }
  // Changing and deleting need a current row, so both stay off on an empty table.
  GralModificar->setEnabled(!editando && !filas_.empty());
  GralEliminar->setEnabled(!editando && !filas_.empty());
  grupo->setEnabled(editando);
  // The code of a stored row does not change.
  edCodigo->setEnabled(modo_ == Modo::Insertar);
}

int TfrmImpresorasIP::MaximoCodigo() {
  return Conexion.ValorEntero(std::string("select max(id_impresora_ip) from ") + kTabla, 0);
}

void TfrmImpresorasIP::GralAgregarExecute() {
  if (Editando()) return;
  modo_ = Modo::Insertar;
  // The new code is one above the largest stored code, and the port starts at 9100. The code field
  // is editable in Insertar mode, so another free code can be typed.
  NuevaFila({MaximoCodigo() + 1, "", "", 9100});
  EstadoEdicion(true);
  edCodigo->setFocus();
}

void TfrmImpresorasIP::GralCopiarExecute() {
  if (Editando() || fila_ < 0) return;
  // The values to copy are read again from the table, by the code shown, not from filas_. If that
  // row is gone (the query does not return exactly one match), nothing happens.
  auto ds = Conexion.AbrirConsulta(std::string("select descripcion, ip_dns, puerto from ") +
                                       kTabla + " where id_impresora_ip = ?",
                                   {d::Variant::Int(Numero(edCodigo))});
  if (ds->RecordCount() != 1) return;
  const auto texto = [&](int c) {
    return ds->Valor(0, c).IsNull() ? std::string() : ds->Valor(0, c).ToString();
  };
  const int puerto = ds->Valor(0, 2).IsNull() ? 0 : d::VariantAEntero(ds->Valor(0, 2));
  modo_ = Modo::Insertar;
  NuevaFila({MaximoCodigo() + 1, texto(0), texto(1), puerto});
  EstadoEdicion(true);
  edCodigo->setFocus();
}

void TfrmImpresorasIP::GralModificarExecute() {
  if (Editando() || fila_ < 0) return;
  modo_ = Modo::Modificar;
  EstadoEdicion(true);
  edDescripcion->setFocus();
}

void TfrmImpresorasIP::GralEliminarExecute() {
  if (Editando() || fila_ < 0) return;
  if (QMessageBox::warning(this, windowTitle(), "¿ Borra Registro ?",
                           QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
    return;
  }
  // The row to show after deleting is the next one, else the previous one, else none. With codes
  // 3, 5 and 8 and 8 current, siguiente is 5; deleting the only row gives 0, and Cargar leaves
  // fila_ at -1.
  const int siguiente =
      fila_ + 1 < static_cast<int>(filas_.size())
          ? filas_[static_cast<size_t>(fila_ + 1)].id_impresora_ip
          : (fila_ > 0 ? filas_[static_cast<size_t>(fila_ - 1)].id_impresora_ip : 0);
  Conexion.EjecutarSentencia(std::string("delete from ") + kTabla + " where id_impresora_ip = ?",
                             {d::Variant::Int(filas_[static_cast<size_t>(fila_)].id_impresora_ip)});
  Cargar(siguiente);
  EstadoEdicion(false);
}

void TfrmImpresorasIP::GralCancelarExecute() {
  if (!Editando()) return;
  modo_ = Modo::Navegar;
  MostrarFila();
  EstadoEdicion(false);
}

void TfrmImpresorasIP::GralAceptarExecute() {
  // A failed check leaves the form in edit mode, with focus on the field to correct.
  if (!Editando() || !ValidarImpresora()) return;
  const int codigo = Numero(edCodigo);
  d::TCampos valores;
  valores.Add("descripcion", d::Variant::Str(edDescripcion->text().toStdString()));
  // The address is stored trimmed. The description is stored as typed; only its emptiness is
  // checked on the trimmed text.
  valores.Add("ip_dns", d::Variant::Str(edIP->text().trimmed().toStdString()));
  valores.Add("puerto", d::Variant::Int(PuertoValido(edPuerto->text())));
  if (modo_ == Modo::Insertar) {
    valores.Add("id_impresora_ip", d::Variant::Int(codigo));
    Conexion.InsertarRegistro(valores, kTabla);
  } else {
    d::TCampos claves;
    claves.Add("id_impresora_ip",
               d::Variant::Int(filas_[static_cast<size_t>(fila_)].id_impresora_ip));
    Conexion.ActualizarRegistro(valores, claves, kTabla);
  }
  modo_ = Modo::Navegar;
  // Reloading positions the form on the saved code, so the new or changed row is the one shown.
  Cargar(codigo);
  EstadoEdicion(false);
}

// Shows the message, focuses the field and returns false, so a check can end with return
// Falla(...).
bool TfrmImpresorasIP::Falla(const char* texto, QLineEdit* campo) {
  QMessageBox::warning(this, windowTitle(), texto);
  campo->setFocus();
  return false;
}

bool TfrmImpresorasIP::ValidarImpresora() {
  const int codigo = Numero(edCodigo);
  // The duplicate check runs only when inserting, because a changed row keeps its stored code.
  if (modo_ == Modo::Insertar && Conexion.ValorEntero(std::string("select count(*) from ") +
                                                          kTabla + " where id_impresora_ip = ?",
                                                      0, {d::Variant::Int(codigo)}) > 0) {
    return Falla("Código Existente.", edCodigo);
  }
  if (codigo <= 0) return Falla("Código Inválido", edCodigo);
  if (edDescripcion->text().trimmed().isEmpty())
    return Falla("Descripción Inválida", edDescripcion);
  if (edIP->text().trimmed().isEmpty()) return Falla("IP / DNS Inválida", edIP);
  // A port outside 1-65535 cannot be reached, so it is refused as 0 is.
  if (PuertoValido(edPuerto->text()) == 0) return Falla("Puerto Inválido", edPuerto);
  return true;
}

void TfrmImpresorasIP::GralBuscarExecute() {
  if (Editando()) return;
  d::TRegSele reg;
  reg.Conexion = &Conexion;
  reg.Titulo = "Buscar Impresora IP";
  reg.SQL =
      " select Codigo = id_impresora_ip, Descripcion, IP = ip_dns, Puerto from "
      "OVGateDB_ImpresoraIP";
  reg.ColumnaInicial = "Codigo";
  reg.OnMostrar = OnBuscar;
  // Nothing happens when the dialog is cancelled or returns no row. Only the "Codigo" column of
  // the first result row is used.
  if (reg.Ejecutar() != QDialog::Accepted || !reg.Resultado || reg.Resultado->RecordCount() == 0)
    return;
  const auto v = reg.Resultado->Valor(0, "Codigo");
  if (v.IsNull()) return;
  const int codigo = d::VariantAEntero(v);
  // The code found is looked up among the rows loaded by Cargar; a row added since then is not in
  // filas_ and is not reached.
  for (size_t i = 0; i < filas_.size(); ++i) {
    if (filas_[i].id_impresora_ip == codigo) Mover(static_cast<int>(i));
  }
}

void TfrmImpresorasIP::Mover(int fila) {
  if (Editando() || fila < 0 || fila >= static_cast<int>(filas_.size())) return;
  fila_ = fila;
  MostrarFila();
}

void TfrmImpresorasIP::estImpresora1Click() {
  // On an empty table the fields are blank, so no test is attempted. A non-empty result from
  // ImprimirPrueba counts as failure, and only a fixed message is shown.
  if (filas_.empty()) return;
  if (!ImprimirPrueba(edIP->text().trimmed().toStdString(), PuertoValido(edPuerto->text()))
           .empty()) {
    QMessageBox::critical(this, windowTitle(), "No se pudo conectar con Impresora");
  }
}

}  // namespace ov::front
