// A grid's rows sent to a spreadsheet: written as an .xlsx workbook and opened with the
// desktop's program for it.
#pragma once

#include <functional>
#include <string>

#include "helper/result.h"

class QTableView;
class QProgressBar;

namespace ov::desktop {

inline constexpr const char* kExcelNoDisponible =
    "¡ MS Excel NO está instalado o NO funciona correctamente!";

// Opens a written workbook; true when the desktop took it. Tests replace it.
inline std::function<bool(const std::string&)> AbrirLibro;

// Column letters: 1 is A, 27 is AA, 702 is ZZ.
std::string ColumnaExcel(int Numero);
// The grid as tab-separated text on the clipboard (with a bold HTML form); with AbrirExcel also
// as a workbook. Answers the workbook's path (empty when none was written).
std::string PegarGrillaExcel(const QTableView& Grilla, bool AbrirExcel, const std::string& Titulo);
// The grid's visible columns, cell by cell with types and number formats. Answers the path.
std::string ExportarGrillaExcel(const QTableView& Grilla, const std::string& Titulo);

class TDataSet;

// Every row of a dataset into a new workbook with one sheet named Tabla: headings from the
// fields' display names, cells typed by field. Written under a temporary name beside Archivo and
// renamed over it once complete, so a failure leaves an earlier workbook as it was.
Status ExportarDatasetExcel(const TDataSet& DataSet, const std::string& Archivo,
                            const std::string& Tabla, QProgressBar* Barra);

}  // namespace ov::desktop
