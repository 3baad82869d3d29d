/*
 * Two dialogs work over the dictionary connection they are given: TfrmParam edits the service's
 * single HTTP/HTTPS port, and TfrmDispositivos lists and deletes the registered devices. Each
 * constructor only builds widgets and actions, and the caller runs CargarDatos to fill them from
 * the database. TfrmParam saves through GrabarDatos, which updates the OVGateDB_Param row of id 1
 * and the RestServer Port of config.ini inside one transaction. TfrmDispositivos keeps ids_
 * parallel to the grid rows so Borrar can turn the current row back into its database id.
 */
#include "front-end/frm_param.h"

#include <QFormLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop-common/general.h"
#include "desktop-common/widgets/excel_printer.h"
#include "service/config/config_writer.h"

namespace ov::front {

namespace d = ov::desktop;

// Surrounding blanks are trimmed first. Anything toInt rejects, or anything outside the port
// range, gives 0: " 8080 " is 8080, while "70000", "-1" and "abc" are all 0.
int PuertoValido(const QString& texto) {
  bool ok = false;
  const int puerto = texto.trimmed().toInt(&ok);
  return ok && puerto >= 1 && puerto <= 65535 ? puerto : 0;
}

TfrmParam::TfrmParam(d::TOVConn& conexion) : Conexion(conexion) {
  setWindowTitle("Parámetros");
  auto* layout = new QVBoxLayout(this);
  auto* barra = new QToolBar(this);
  layout->addWidget(barra);
  auto* titulo = new QLabel("Datos de Conexión");
  QFont negrita = titulo->font();
  negrita.setBold(true);
  titulo->setFont(negrita);
  layout->addWidget(titulo);
  auto* form = new QFormLayout;
  edPuertoHTTPS = new QLineEdit;
  edPuertoHTTPS->setAlignment(Qt::AlignRight);
  edPuertoHTTPS->setMaxLength(6);
  form->addRow("Puerto HTTP/HTTPS:", edPuertoHTTPS);
  layout->addLayout(form);
  BarraEstado(this, layout, {d::UserName, d::DiccionarioTango});
  // Only a true result closes the dialog, so a rejected port or a failed save leaves the form open
  // for correction. Anything thrown out of GrabarDatos ends in a critical box instead of escaping
  // the slot.
  auto* grabar = barra->addAction("Grabar", this, [this] {
    try {
      if (GrabarDatos()) accept();
    } catch (const std::exception& e) {
      QMessageBox::critical(this, windowTitle(), Q(e.what()));
    }
  });
  grabar->setShortcut(Qt::Key_F10);
  barra->addAction("Cancelar", this, &QDialog::reject);
  edPuertoHTTPS->setFocus();
}

void TfrmParam::CargarDatos() {
  // 3000 stays when no single row of id 1 is found. A null or zero stored port also falls back to
  // it below.
  edPuertoHTTPS->setText("3000");
  auto ds = Conexion.AbrirConsulta("select * from OVGateDB_Param where id = 1");
  if (ds->RecordCount() == 1) {
    const auto v = ds->Valor(0, "puerto_https");
    edPuertoHTTPS->setText(QString::number(v.IsNull() ? 0 : d::VariantAEntero(v)));
  }
  if (edPuertoHTTPS->text() == "0") edPuertoHTTPS->setText("3000");
}

bool TfrmParam::GrabarDatos() {
  const int puerto = PuertoValido(edPuertoHTTPS->text());
  if (puerto == 0) {
    // Port 0 would have the service listen on a port of the system's choosing.
    if (isVisible()) QMessageBox::warning(this, windowTitle(), "Puerto Inválido (1 a 65535)");
    edPuertoHTTPS->setFocus();
    return false;
  }
  // The port check above runs before any transaction, so an invalid port never opens one.
  auto& conn = Conexion.Conexion();
  try {
    if (!conn.BeginTrans()) throw std::runtime_error("no se pudo iniciar la transacción");
    d::TCampos valores, claves;
    valores.Add("id", d::Variant::Int(1));
    valores.Add("puerto_https", d::Variant::Int(puerto));
    claves.Add("id", d::Variant::Int(1));
    Conexion.ActualizarTabla(valores, claves, "OVGateDB_Param");
    // config.ini goes last before the commit, so a failure on either side changes neither.
    const auto carpeta = d::CarpetaPrograma();
    const Status st = service::WriteIni((carpeta / "config.ini").string(), carpeta.string(),
                                        {{"RestServer", "Port", std::to_string(puerto)}});
    if (!st.ok()) throw std::runtime_error(st.message());
    const Status fin = conn.Commit();
    if (!fin.ok()) throw std::runtime_error(fin.message());
    return true;
  } catch (const std::exception& e) {
    // Any failure after BeginTrans lands here, and isVisible tells RegistrarError whether the
    // dialog is on screen.
    Conexion.RegistrarError(e, true, "frmParam.GrabarDatos", isVisible());
    return false;
  }
}

TfrmDispositivos::TfrmDispositivos(d::TOVConn& conexion) : Conexion(conexion) {
  setWindowTitle("Dispositivos Registrados");
  auto* layout = new QVBoxLayout(this);
  auto* barra = new QToolBar(this);
  layout->addWidget(barra);
  barra->addAction("Cancelar", this, &QDialog::reject);
  auto* borrar = barra->addAction("Borrar", this, [this] {
    try {
      Borrar(true);
    } catch (const std::exception& e) {
      QMessageBox::critical(this, windowTitle(), Q(e.what()));
    }
  });
  borrar->setToolTip("Borrar Dispositivo");
  borrar->setShortcut(Qt::Key_F10);
  barra->addAction("Refrescar", this, [this] { Accion(this, [this] { CargarDatos(); }); });
  GeneralExcel = barra->addAction(
      "Excel", this, [this] { d::ExportarGrillaExcel(*grilla, windowTitle().toStdString()); });
  GeneralAyuda = AccionAyuda(this);
  barra->addAction(GeneralAyuda);
  auto* menu = new QMenuBar(this);
  menu->addAction(GeneralAyuda);
  layout->setMenuBar(menu);
  grilla = GrillaLectura(
      this, {"Nombre", "Estado", "Clave Registro", "Fecha Vencimiento", "Fecha Sistema"});
  layout->addWidget(grilla);
  BarraEstado(this, layout, {d::UserName, d::DiccionarioTango});
  resize(740, 360);
}

// The grid and ids_ are emptied together and refilled once per record in id order, so grid row n
// always pairs with ids_[n].
void TfrmDispositivos::CargarDatos() {
  auto ds = Conexion.AbrirConsulta("select * from OVGateDB_Device order by id");
  grilla->setRowCount(0);
  ids_.clear();
  const auto fecha = [](const d::Variant& v) {
    return v.IsNull() || v.IsEmpty() ? std::string()
                                     : report::FormatDateTime("dd/mm/yyyy HH:nn", v.ToDate());
  };
  for (int i = 0; i < ds->RecordCount(); ++i) {
    const auto estado = ds->Valor(i, "state");
    // A null state counts as 0, which is also the only state whose secret key is shown.
    const int state = estado.IsNull() ? 0 : d::VariantAEntero(estado);
    // Only a pending pairing shows its key: the user types it on the device.
    const std::string clave = state == 0 ? ds->Valor(i, "secretkey").ToString() : std::string();
    const std::string celdas[] = {ds->Valor(i, "device_name").ToString(), std::to_string(state),
                                  clave, fecha(ds->Valor(i, "date")),
                                  fecha(ds->Valor(i, "date_sys"))};
    const int fila = grilla->rowCount();
    grilla->insertRow(fila);
    for (int c = 0; c < 5; ++c) {
      auto* item = new QTableWidgetItem(Q(celdas[c]));
      // Columns 1, 3 and 4 (state and both dates) are centred; the name and key columns keep the
      // default alignment.
      if (c > 0 && c != 2) item->setTextAlignment(Qt::AlignCenter);
      grilla->setItem(fila, c, item);
    }
    ids_.push_back(ds->Valor(i, "id").ToString());
  }
  if (grilla->rowCount() > 0) grilla->setCurrentCell(0, 0);
  // The widths the list was designed with, wider where a text needs it.
  grilla->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
  grilla->resizeColumnsToContents();
  // Each column gets the larger of its designed width and its content width. A long device name
  // needing 420 keeps column 0 at 420, while a short one is widened to 300.
  const int anchos[] = {300, 45, 100, 120, 120};
  for (int i = 0; i < 5; ++i)
    grilla->setColumnWidth(i, std::max(anchos[i], grilla->columnWidth(i)));
}

void TfrmDispositivos::Borrar(bool preguntar) {
  const int fila = grilla->currentRow();
  // Nothing happens on an empty grid or with no current row, and any answer but Yes also leaves
  // the device in place.
  if (grilla->rowCount() == 0 || fila < 0) return;
  if (preguntar && QMessageBox::question(this, windowTitle(),
                                         "¿ Borra Dispositivo " + grilla->item(fila, 0)->text() +
                                             "?") != QMessageBox::Yes) {
    return;
  }
  // The row index picks the id from ids_. Reloading afterwards rebuilds both the grid and ids_, so
  // the next Borrar sees fresh positions.
  Conexion.EjecutarSentencia("delete from OVGateDB_Device where id = ?",
                             {d::Variant::Str(ids_[static_cast<size_t>(fila)])});
  CargarDatos();
}

}  // namespace ov::front
