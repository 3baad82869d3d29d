// "Exportar a Excel (Solo Datos)": the queries a report ran, run again into workbooks.
#pragma once

#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "report-library/engine/report.h"

class QCheckBox;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace ov::desktop {
class TOVConn;
}

namespace ov::report::qt {

inline constexpr const char* kDescripcionSoloDatos = "Exportar a Excel (Solo Datos)";
inline constexpr const char* kFiltroPlanilla = "Planilla Excel (*.xlsx)";

class TfrxOVExcelExportDialog : public QDialog {
 public:
  TfrxOVExcelExportDialog(std::vector<DatasetRun> consultas, desktop::TOVConn* conexion,
                          QWidget* parent = nullptr);

  QListWidget* rsL = nullptr;
  QCheckBox* OpenCB = nullptr;
  QProgressBar* ProgressBar1 = nullptr;
  QLabel* etIni = nullptr;
  QLabel* etFin = nullptr;
  QPushButton* OkB = nullptr;
  QPushButton* CancelB = nullptr;

  // Asks where a query's workbook goes; empty skips the query. Tests answer it.
  std::function<std::string(const std::string& consulta)> ElegirArchivo;

  void OkBClick();

 private:
  std::string PedirArchivo(const std::string& consulta);

  std::vector<DatasetRun> consultas_;
  desktop::TOVConn* conexion_;
};

}  // namespace ov::report::qt
