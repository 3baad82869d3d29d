/*
 * Offers each query a report ran as a checkable row, in the same order as consultas_. On OK, every
 * checked query for which a file is chosen is run again over the connection with its own SQL and
 * arguments. The result is turned into a dataset and written to a workbook, and ProgressBar1 shows
 * the progress. The start and end times appear in etIni and etFin, and file names come from
 * ElegirArchivo or a save dialog.
 */
#include "report-library/qt/excel_export.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QTime>
#include <QUrl>

#include "desktop-common/dataset.h"
#include "desktop-common/general.h"
#include "desktop-common/ov_conn.h"
#include "desktop-common/widgets/excel_printer.h"

namespace ov::report::qt {

TfrxOVExcelExportDialog::TfrxOVExcelExportDialog(std::vector<DatasetRun> consultas,
                                                 desktop::TOVConn* conexion, QWidget* parent)
    : QDialog(parent), consultas_(std::move(consultas)), conexion_(conexion) {
  setObjectName("TfrxOVExcelExportDialog");
  setWindowTitle("Exportar Datos Excel");
  resize(313, 244);
  auto* label = new QLabel("Origen de Datos", this);
  label->setGeometry(8, 8, 200, 16);
  rsL = new QListWidget(this);
  rsL->setObjectName("rsL");
  rsL->setGeometry(8, 26, 297, 110);
  // Row i stands for consultas_[i]; OkBClick relies on this order when it reads the check states.
  for (const DatasetRun& q : consultas_) {
    auto* item = new QListWidgetItem(QString::fromStdString(q.name), rsL);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Unchecked);
  }
  OpenCB = new QCheckBox("Abrir después de exportar", this);
  OpenCB->setObjectName("OpenCB");
  OpenCB->setGeometry(8, 140, 297, 20);
  ProgressBar1 = new QProgressBar(this);
  ProgressBar1->setObjectName("ProgressBar1");
  ProgressBar1->setGeometry(8, 164, 297, 16);
  ProgressBar1->setValue(0);
  etIni = new QLabel("Inicio:", this);
  etIni->setObjectName("etIni");
  etIni->setGeometry(8, 184, 140, 16);
  etFin = new QLabel("Fin:", this);
  etFin->setObjectName("etFin");
  etFin->setGeometry(160, 184, 140, 16);
  OkB = new QPushButton("OK", this);
  OkB->setObjectName("OkB");
  OkB->setDefault(true);
  OkB->setGeometry(144, 210, 75, 25);
  CancelB = new QPushButton("Cancel", this);
  CancelB->setObjectName("CancelB");
  CancelB->setGeometry(230, 210, 75, 25);
  connect(OkB, &QPushButton::clicked, this, [this] { OkBClick(); });
  connect(CancelB, &QPushButton::clicked, this, &QDialog::reject);
}

std::string TfrxOVExcelExportDialog::PedirArchivo(const std::string& consulta) {
  // When ElegirArchivo is set it replaces the dialog entirely.
  if (ElegirArchivo) return ElegirArchivo(consulta);
  QFileDialog d(this, "Planilla Excel", {}, kFiltroPlanilla);
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setDefaultSuffix("xlsx");
  d.setOption(QFileDialog::DontUseNativeDialog);
  d.setOption(QFileDialog::HideNameFilterDetails, false);
  // The suggested name is the query name plus ".xlsx", so "Ventas" proposes "Ventas.xlsx";
  // cancelling returns empty, which skips that query.
  d.selectFile(QString::fromStdString(consulta + ".xlsx"));
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
  return d.selectedFiles().front().toStdString();
}

void TfrxOVExcelExportDialog::OkBClick() {
  etIni->setText("Inicio: " + QTime::currentTime().toString("HH:mm:ss"));
  for (int i = 0; i < rsL->count(); ++i) {
    if (rsL->item(i)->checkState() != Qt::Checked) continue;
    const DatasetRun& q = consultas_.at(static_cast<std::size_t>(i));
    const std::string archivo = PedirArchivo(q.name);
    if (archivo.empty()) continue;
    Status s;
    // The connection is checked once per query, so a missing connection is reported at the first
    // checked query that has a file chosen.
    if (!conexion_ || !conexion_->Conectado()) {
      s = Status::Error("no database connection");
    } else {
      // Runs the same SQL with the same arguments the report used.
      auto resultado = conexion_->Conexion().Query(q.sql, q.args);
      if (!resultado) {
        s = Status::Error(q.name + ": " + resultado.error());
      } else {
        const auto datos = desktop::TDataSet::DesdeResultado(std::move(resultado.value()));
        s = desktop::ExportarDatasetExcel(*datos, archivo, q.name, ProgressBar1);
      }
    }
    // A failure ends the export; workbooks already written stay.
    if (!s.ok()) {
      desktop::MostrarMensaje(desktop::TipoMensaje::Error, s.message());
      return;
    }
    // Each workbook opens as soon as it is written, before the next query runs.
    if (OpenCB->isChecked())
      QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(archivo)));
  }
  // Reached only when every checked query finished without error; after a failure, the Fin label
  // keeps its old text.
  etFin->setText("Fin: " + QTime::currentTime().toString("HH:mm:ss"));
}

}  // namespace ov::report::qt
