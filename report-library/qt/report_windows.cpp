/*
 * Runs the report module's interactive paths: it makes sure a Qt application with windows exists,
 * asks the template's dialog pages, prepares the report, and opens the preview, the print dialog
 * or the designer. VerReporte and PrintReporte both go through Cargar, which loads the template
 * and runs Preparar; a missing file or a cancelled dialog page ends the call without an error.
 * Preparar joins the dialog answers and the context's variables into the engine's variable lookup.
 * It also keeps one record per dataset query for the data-only export.
 */
#include "report-library/qt/report_windows.h"

#include <QApplication>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "desktop-common/ov_conn.h"
#include "desktop-common/widgets/traducciones.h"
#include "report-library/main/job.h"
#include "report-library/qt/designer.h"
#include "report-library/qt/dialog_page.h"
#include "report-library/qt/preview.h"

namespace ov::report::qt {

namespace {

// With the error_code overload, a filesystem error such as a denied permission counts as "not a
// file" instead of throwing.
bool Existe(const std::string& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

}  // namespace

ApplicationScope::ApplicationScope() {
  // A running application is reused. Only a QApplication, not a bare QCoreApplication, can show
  // widgets.
  if (QCoreApplication::instance()) {
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
      error_ = "the running application has no windows";
    return;
  }
  // With no display nothing is created, and ok() reports kNoDisplay.
  if (!DisplayPresent()) {
    error_ = kNoDisplay;
    return;
  }
  // QApplication keeps references to argc and argv for its whole life, so they are static rather
  // than locals of the constructor.
  static int argc = 1;
  static char name[] = "OVReporte";
  static char* argv[] = {name, nullptr};
  // own_ destroys the created application together with the scope; an application that was already
  // running is never taken over.
  own_ = std::make_unique<QApplication>(argc, argv);
  // A host without Qt of its own: the dialogs and the print dialog speak the user's language.
  desktop::CargarTraducciones(QLocale::system());
}

ApplicationScope::~ApplicationScope() = default;

PreparedRun ReportWindows::Preparar(const Template& tpl, QWidget* parent) {
  PreparedRun run;
  std::vector<std::unique_ptr<DialogPageForm>> paginas;
  // Each dialog page is shown modally in template order. The forms stay alive after closing so the
  // variable lookup below can read their answers during Prepare.
  for (const DialogDef& d : tpl.dialogs) {
    auto pagina = std::make_unique<DialogPageForm>(d, context_.conexion, parent);
    if (pagina->exec() != QDialog::Accepted) {
      run.cancelled = true;
      return run;
    }
    paginas.push_back(std::move(pagina));
  }
  PrepareInput in;
  // A connection object that is not connected is passed to the engine as null.
  in.conn = context_.conexion && context_.conexion->Conectado() ? &context_.conexion->Conexion()
                                                                : nullptr;
  in.caller_datasets = context_.caller_datasets;
  const VariableLookup& variables = context_.variables;
  // The lookup captures paginas and variables by reference, so it is valid only during this call.
  // Names containing a dot are looked up in the dialog pages, and the first page that answers
  // wins. Other names go to the context's lookup, and are unknown when it is empty.
  in.variables = [&variables, &paginas](const std::string& name, Variant& value) {
    if (name.find('.') != std::string::npos) {
      for (const auto& p : paginas)
        if (p->Valor(name, value)) return true;
      return false;
    }
    return variables && variables(name, value);
  };
  // One copy per dataset: a detail run for every master row keeps its last values.
  in.on_dataset_run = [&run](const DatasetRun& q) {
    // A later run of a dataset whose name SameNameAscii matches overwrites the earlier record in
    // place, so the list keeps first-seen order with the latest values.
    for (auto& earlier : run.queries)
      if (SameNameAscii(earlier.name, q.name)) {
        earlier = q;
        return;
      }
    run.queries.push_back(q);
  };
  // A failed preparation is reported in status, not as a cancellation, so the preview and the
  // print dialog still open on what was made.
  run.status = Prepare(tpl, in, run.report);
  return run;
}

Result<std::optional<ReportWindows::Loaded>> ReportWindows::Cargar(const std::string& AFilename) {
  // A missing file is not an error: the empty optional tells callers there is nothing to show.
  if (!Existe(AFilename)) return std::optional<Loaded>();
  auto tpl = LoadTemplate(AFilename);
  if (!tpl) return tpl.status();
  // With no parent, the dialog pages open as top-level windows.
  PreparedRun run = Preparar(*tpl, nullptr);
  if (run.cancelled) return std::optional<Loaded>();
  return std::optional<Loaded>(Loaded{std::move(*tpl), std::move(run)});
}

Status ReportWindows::VerReporte(const std::string& AFilename) {
  auto loaded = Cargar(AFilename);
  if (!loaded) return loaded.status();
  if (!*loaded) return {};
  // The preview takes the template and run by move, and this call blocks until the preview closes.
  PreviewWindow preview(*this, AFilename, std::move((*loaded)->tpl), std::move((*loaded)->run));
  preview.exec();
  return {};
}

Status ReportWindows::PrintReporte(const std::string& AFilename) {
  auto loaded = Cargar(AFilename);
  if (!loaded) return loaded.status();
  if (!*loaded) return {};
  // The user sees the dialog whatever the preparation gave, and prints what it made.
  const Template& tpl = (*loaded)->tpl;
  return ImprimirConDialogo((*loaded)->run.report, tpl.printer, tpl.copies,
                            std::filesystem::path(AFilename).filename().string(), nullptr);
}

Result<std::string> ReportWindows::EditReporte(const std::string& AFilename) {
  // A missing template returns an empty name, not an error.
  if (!Existe(AFilename)) return std::string();
  // The designer opens and saves in the template's own folder.
  DesignerWindow designer(this, AFilename, std::filesystem::path(AFilename).parent_path().string());
  // A template the designer cannot load becomes a failure carrying the designer's message.
  if (!designer.Cargado()) return Status::Error(designer.ErrorCarga());
  designer.exec();
  return designer.Archivo();
}

std::string ReportWindows::NuevoReporte(const std::string& folder) {
  // An empty path opens the designer on a new template.
  DesignerWindow designer(this, {}, folder);
  designer.exec();
  return designer.Archivo();
}

Status ImprimirConDialogo(const PreparedReport& report, const std::string& printer, int copies,
                          const std::string& title, QWidget* parent) {
  QPrinter impresora;
  if (!printer.empty()) impresora.setPrinterName(QString::fromStdString(printer));
  // A copy count of 0 or less from the template becomes 1.
  impresora.setCopyCount(std::max(1, copies));
  impresora.setDocName(QString::fromStdString(title));
  QPrintDialog dialogo(&impresora, parent);
  dialogo.setObjectName("QPrintDialog");
  dialogo.setOption(QAbstractPrintDialog::PrintToFile, false);
  // Cancel returns an ok status, and nothing is printed.
  if (dialogo.exec() != QDialog::Accepted) return {};
  // With no pages the dialog is still shown, but nothing is sent to the queue.
  if (report.pages.empty()) return {};
  // The queue and copy count are read back from the printer after the dialog, so the user's
  // choices replace the template's defaults.
  return PrintCups(report, impresora.printerName().toStdString(), impresora.copyCount(), title);
}

}  // namespace ov::report::qt
