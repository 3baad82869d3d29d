// The report module's windows: dialog pages, preview, print dialog and designer over the engine.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/result.h"
#include "report-library/engine/report.h"

class QApplication;
class QWidget;

namespace ov::desktop {
class TOVConn;
}

namespace ov::report::qt {

// What preparing a template needs beyond the template itself.
struct ReportContext {
  // Datasets and the dialog pages' lookups run here; none: a template with datasets fails.
  desktop::TOVConn* conexion = nullptr;
  VariableLookup variables;
  std::map<std::string, std::shared_ptr<const helper::QueryResult>> caller_datasets;
};

// A template after its dialog pages and its preparation.
struct PreparedRun {
  bool cancelled = false;  // a dialog page was closed with Cancel
  Status status;           // the preparation's outcome
  PreparedReport report;
  std::vector<DatasetRun> queries;  // each dataset's last query, for the data-only export
};

// The interactive operations; each shows a modal window and returns when it closes.
class ReportWindows {
 public:
  explicit ReportWindows(ReportContext context) : context_(std::move(context)) {}

  // A template that does not load is the answer's failure; a missing one does nothing.
  Status VerReporte(const std::string& AFilename);
  Status PrintReporte(const std::string& AFilename);
  // The report's file name when the designer closes; empty for a missing template.
  Result<std::string> EditReporte(const std::string& AFilename);
  // On an empty template; its first save asks for a name in `folder`.
  std::string NuevoReporte(const std::string& folder);

  // The template's dialog pages (Cancel on one ends the run), then its preparation.
  PreparedRun Preparar(const Template& tpl, QWidget* parent);
  const ReportContext& Context() const { return context_; }

 private:
  struct Loaded {
    Template tpl;
    PreparedRun run;
  };
  // A missing template or a cancelled dialog page: nothing to show.
  Result<std::optional<Loaded>> Cargar(const std::string& AFilename);

  ReportContext context_;
};

// The application the windows need: the running one (front end, tests), or one made for the
// call when a display is there. Without either, no window can open.
class ApplicationScope {
 public:
  ApplicationScope();
  ~ApplicationScope();
  ApplicationScope(const ApplicationScope&) = delete;
  ApplicationScope& operator=(const ApplicationScope&) = delete;
  bool ok() const { return error_.empty(); }
  const std::string& error() const { return error_; }

 private:
  std::unique_ptr<QApplication> own_;
  std::string error_;
};

// The print dialog (queue and copies) on `printer`/`copies` as defaults, then the report to the
// chosen queue. Cancelled is no failure.
Status ImprimirConDialogo(const PreparedReport& report, const std::string& printer, int copies,
                          const std::string& title, QWidget* parent);

}  // namespace ov::report::qt
