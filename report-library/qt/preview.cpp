/*
 * Shows a prepared report one page at a time in a modal dialog, with a toolbar to print, export,
 * zoom, change page and reopen the template in the designer. The dialog holds the file path, the
 * template and the prepared run. Toolbar page and zoom changes go through SetPage or SetZoom,
 * which clamp the value and call Mostrar to render the current page again into a label inside the
 * scroll area. Failures from printing, exporting and editing are shown as an error message.
 */
#include "report-library/qt/preview.h"

#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QScrollArea>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "desktop-common/general.h"
#include "report-library/qt/excel_export.h"

namespace ov::report::qt {

namespace {

// At zoom 1 a millimetre is drawn as on a 96 dpi screen.
constexpr double kPixelsPerMm = 96.0 / 25.4;

// Only a failed status produces a message; an ok one, such as a cancelled print dialog, passes
// silently.
void MostrarFallo(QWidget* parent, const Status& s) {
  (void)parent;
  if (!s.ok()) desktop::MostrarMensaje(desktop::TipoMensaje::Error, s.message());
}

}  // namespace

PreviewWindow::PreviewWindow(ReportWindows& module, std::string file, Template tpl, PreparedRun run,
                             QWidget* parent)
    : QDialog(parent),
      module_(module),
      file_(std::move(file)),
      tpl_(std::move(tpl)),
      run_(std::move(run)) {
  setObjectName("PreviewWindow");
  // The title carries only the file name, not its folder.
  setWindowTitle(
      QString::fromStdString("Vista previa - " + std::filesystem::path(file_).filename().string()));
  resize(900, 700);
  auto* layout = new QVBoxLayout(this);
  auto* barra = new QToolBar(this);
  layout->addWidget(barra);
  barra->addAction("Imprimir", this, [this] { MostrarFallo(this, Imprimir()); });
  auto* exportar = new QToolButton(this);
  exportar->setText("Exportar");
  exportar->setPopupMode(QToolButton::InstantPopup);
  // The menu is kept in a member so MenuExportar can hand it out, and it is parented to the
  // button.
  menu_exportar_ = new QMenu(exportar);
  menu_exportar_->addAction("PDF", this, [this] {
    // An empty path means the file dialog was cancelled, so nothing is exported.
    if (const std::string f = PedirArchivo("Archivo PDF (*.pdf)", "pdf"); !f.empty())
      MostrarFallo(this, ExportarPdf(f));
  });
  menu_exportar_->addAction("HTML", this, [this] {
    if (const std::string f = PedirArchivo("Archivo HTML (*.html *.htm)", "html"); !f.empty())
      MostrarFallo(this, ExportarHtml(f));
  });
  menu_exportar_->addAction("Exportar a Excel (Solo Datos)", this, [this] { ExportarSoloDatos(); });
  exportar->setMenu(menu_exportar_);
  barra->addWidget(exportar);
  barra->addSeparator();
  // Each step multiplies or divides by 1.25, and SetZoom clamps the result to 0.25–4.0. From 100%,
  // six steps reach about 381%, and the seventh is clamped to 400%. Zooming out from 400% then
  // gives 320%, not 381%.
  barra->addAction("Acercar", this, [this] { SetZoom(zoom_ * 1.25); });
  barra->addAction("Alejar", this, [this] { SetZoom(zoom_ / 1.25); });
  barra->addAction("100%", this, [this] { SetZoom(1.0); });
  barra->addSeparator();
  // SetPage clamps moves past either end, so "<" on the first page and ">" on the last redraw the
  // same page.
  barra->addAction("|<", this, [this] { SetPage(0); });
  barra->addAction("<", this, [this] { SetPage(page_ - 1); });
  barra->addAction(">", this, [this] { SetPage(page_ + 1); });
  // With no pages PageCount() - 1 is -1, which SetPage clamps to 0.
  barra->addAction(">|", this, [this] { SetPage(PageCount() - 1); });
  barra->addSeparator();
  barra->addAction("Editar", this, [this] { Editar(); });
  barra->addAction("Cerrar", this, [this] { reject(); });

  area_ = new QScrollArea(this);
  area_->setAlignment(Qt::AlignCenter);
  area_->setBackgroundRole(QPalette::Dark);
  // The label is resized after every render (adjustSize), so the scroll area can scroll over the
  // whole page image.
  hoja_ = new QLabel;
  area_->setWidget(hoja_);
  layout->addWidget(area_, 1);
  estado_ = new QLabel(this);
  estado_->setObjectName("estado");
  layout->addWidget(estado_);
  // Renders the first page at 100% before the dialog is shown.
  Mostrar();
}

void PreviewWindow::SetPage(int page) {
  // The upper bound is kept at least 0 so std::clamp's low <= high precondition holds when the
  // report has no pages; page_ is then 0.
  page_ = std::clamp(page, 0, std::max(0, PageCount() - 1));
  Mostrar();
}

void PreviewWindow::SetZoom(double zoom) {
  zoom_ = std::clamp(zoom, 0.25, 4.0);
  Mostrar();
}

void PreviewWindow::Mostrar() {
  std::string estado;
  // A failed preparation is still previewed: its message prefixes the status line, and whatever
  // pages it made are shown.
  if (!run_.status.ok()) estado = "El informe no se pudo preparar: " + run_.status.message() + "  ";
  if (PageCount() == 0) {
    hoja_->setPixmap({});
    hoja_->setText("Sin páginas");
    hoja_->adjustSize();
    estado_->setText(QString::fromStdString(estado + "Sin páginas"));
    return;
  }
  // Pixels per millimetre at this zoom: about 3.78 at 100%, so a 210 mm wide page renders about
  // 794 pixels wide, and about 1587 at 200%.
  auto image = RenderPageImage(run_.report, static_cast<std::size_t>(page_), kPixelsPerMm * zoom_);
  if (!image) {
    hoja_->setText(QString::fromStdString(image.status().message()));
  } else {
    // q only borrows image's buffer, with 4 bytes per pixel as the row stride. That buffer ends
    // with this function, so copy() gives the pixmap data of its own.
    QImage q(reinterpret_cast<const uchar*>(image->argb.data()), image->width, image->height,
             image->width * 4, QImage::Format_ARGB32_Premultiplied);
    hoja_->setPixmap(QPixmap::fromImage(q.copy()));
  }
  hoja_->adjustSize();
  // The zoom percentage rounds to the nearest whole number: two "Acercar" steps give 1.5625, shown
  // as 156%.
  estado_->setText(QString::fromStdString(
      estado + "Página " + std::to_string(page_ + 1) + " de " + std::to_string(PageCount()) +
      "   Zoom " + std::to_string(static_cast<int>(zoom_ * 100 + 0.5)) + "%"));
}

// Asks for a save path in Qt's own file dialog. The default suffix is added when the typed name
// has none. Returns an empty string on cancel or when nothing is selected.
std::string PreviewWindow::PedirArchivo(const char* filtro, const char* extension) {
  QFileDialog d(this, "Exportar", {}, filtro);
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setDefaultSuffix(extension);
  d.setOption(QFileDialog::DontUseNativeDialog);
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return {};
  return d.selectedFiles().front().toStdString();
}

// The template's printer and copy count are only the print dialog's starting values.
Status PreviewWindow::Imprimir() {
  return ImprimirConDialogo(run_.report, tpl_.printer, tpl_.copies,
                            std::filesystem::path(file_).filename().string(), this);
}

Status PreviewWindow::ExportarPdf(const std::string& path) const {
  return ExportPdf(run_.report, path);
}

Status PreviewWindow::ExportarHtml(const std::string& path) const {
  return ExportHtml(run_.report, path);
}

void PreviewWindow::ExportarSoloDatos() {
  // The Excel export works on the queries recorded while preparing, over the module's connection,
  // not on the rendered pages.
  TfrxOVExcelExportDialog dialogo(run_.queries, module_.Context().conexion, this);
  dialogo.exec();
}

void PreviewWindow::Editar() {
  // The designer may save the template under a new name. A non-empty result becomes the preview's
  // file, and an empty one keeps the current file.
  auto edited = module_.EditReporte(file_);
  if (!edited) {
    MostrarFallo(this, edited.status());
    return;
  }
  if (!edited->empty()) file_ = *edited;
  // Reloads the template from disk so the preview reflects what the designer saved.
  auto tpl = LoadTemplate(file_);
  if (!tpl) {
    MostrarFallo(this, tpl.status());
    return;
  }
  // The dialog pages are asked again; on Cancel, tpl_ and run_ keep the report already shown.
  PreparedRun run = module_.Preparar(*tpl, this);
  if (run.cancelled) return;
  tpl_ = std::move(*tpl);
  run_ = std::move(run);
  // Returns to the first page, since the new run may have fewer pages than the old one.
  SetPage(0);
}

}  // namespace ov::report::qt
