// The preview of a prepared report: pages, zoom, print, exports and a way into the designer.
#pragma once

#include <QDialog>
#include <string>

#include "report-library/qt/report_windows.h"

class QLabel;
class QScrollArea;
class QToolButton;
class QMenu;

namespace ov::report::qt {

class PreviewWindow : public QDialog {
 public:
  PreviewWindow(ReportWindows& module, std::string file, Template tpl, PreparedRun run,
                QWidget* parent = nullptr);

  int PageCount() const { return static_cast<int>(run_.report.pages.size()); }
  int Page() const { return page_; }
  double Zoom() const { return zoom_; }
  void SetPage(int page);
  void SetZoom(double zoom);

  Status Imprimir();
  Status ExportarPdf(const std::string& path) const;
  Status ExportarHtml(const std::string& path) const;
  // "Exportar a Excel (Solo Datos)": the dialog over the queries the report ran.
  void ExportarSoloDatos();
  // The template in the designer; the report is prepared again when it closes.
  void Editar();
  QMenu* MenuExportar() const { return menu_exportar_; }

 private:
  void Mostrar();
  std::string PedirArchivo(const char* filtro, const char* extension);

  ReportWindows& module_;
  std::string file_;
  Template tpl_;
  PreparedRun run_;
  int page_ = 0;
  double zoom_ = 1.0;
  QLabel* hoja_ = nullptr;
  QLabel* estado_ = nullptr;
  QScrollArea* area_ = nullptr;
  QMenu* menu_exportar_ = nullptr;
};

}  // namespace ov::report::qt
