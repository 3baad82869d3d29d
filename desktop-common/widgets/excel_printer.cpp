/*
 * Sends a grid's rows to the clipboard and to .xlsx workbooks written with libxlsxwriter. Hoja
 * reads a QTableView's model and, when the model or its proxy source is a TDataSet, maps view rows
 * to dataset rows so typed values can be written in place of display text. PegarGrillaExcel and
 * ExportarGrillaExcel write a timestamped file in the temp folder, size columns with Ajuste and
 * open it through Abrir; on failure they show kExcelNoDisponible and answer an empty path.
 * ExportarDatasetExcel writes a whole dataset into a temporary file beside its target and renames
 * it into place.
 */
#include "desktop-common/widgets/excel_printer.h"

#include <stdlib.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <QAbstractProxyModel>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QMimeData>
#include <QProgressBar>
#include <QTableView>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>

#include "desktop-common/dataset.h"
#include "desktop-common/general.h"

namespace ov::desktop {

namespace {

// The rows of a grid as its view shows them, over the dataset that holds them.
struct Hoja {
  // The view's model.
  const QAbstractItemModel* modelo = nullptr;
  // Set only when the view's model is a proxy.
  const QAbstractProxyModel* proxy = nullptr;
  // The TDataSet under the proxy or the model itself; null when neither is one, and cells are then
  // written as display text.
  const TDataSet* datos = nullptr;

  explicit Hoja(const QTableView& grilla) : modelo(grilla.model()) {
    proxy = dynamic_cast<const QAbstractProxyModel*>(modelo);
    datos = dynamic_cast<const TDataSet*>(proxy ? proxy->sourceModel() : modelo);
  }
  int Filas() const { return modelo ? modelo->rowCount() : 0; }
  int Columnas() const { return modelo ? modelo->columnCount() : 0; }
  // Maps view row r through column 0 to the source row, so a sorted or filtered view reads the
  // matching dataset row; without a proxy the numbers are equal.
  int Fila(int r) const { return proxy ? proxy->mapToSource(proxy->index(r, 0)).row() : r; }
  // Display text, so it follows the view's formatting rather than the stored value.
  std::string Texto(int r, int c) const {
    return modelo->index(r, c).data(Qt::DisplayRole).toString().toStdString();
  }
  std::string Titulo(int c) const {
    return modelo->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString().toStdString();
  }
};

// Each byte that is not ASCII alphanumeric becomes '_', so "Stock A/B" gives "Stock_A_B"; an empty
// title gives "Informe". The millisecond stamp keeps successive exports from sharing a name.
std::string Ruta(const std::string& titulo) {
  std::string nombre;
  for (char c : titulo) nombre += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  if (nombre.empty()) nombre = "Informe";
  const std::string sello =
      QDateTime::currentDateTime().toString("yyyyMMdd-HHmmsszzz").toStdString();
  return (QDir::tempPath().toStdString() + "/" + nombre + "-" + sello + ".xlsx");
}

// The AbrirLibro hook when set, otherwise the desktop's handler for the file.
bool Abrir(const std::string& ruta) {
  if (AbrirLibro) return AbrirLibro(ruta);
  return QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(ruta)));
}

// Shows the message and answers an empty path, so callers can write "return Fallo();".
std::string Fallo() {
  MostrarMensaje(TipoMensaje::Error, kExcelNoDisponible);
  return {};
}

// Column widths fitted to the longest text written in each.
struct Ajuste {
  // Longest text per column, counted in QString characters rather than UTF-8 bytes, so accented
  // text is not overcounted.
  std::map<int, std::size_t> largo;
  void Ver(int col, const std::string& texto) {
    largo[col] =
        std::max(largo[col], static_cast<std::size_t>(QString::fromStdString(texto).size()));
  }
  void Aplicar(lxw_worksheet* ws, int columnas) {
    for (int c = 0; c < columnas; ++c) {
      // Longest plus 2, kept within 8.43 and 80: 3 characters give 8.43 and 100 give 80. Columns
      // never seen read 0 and get 8.43.
      const double ancho = std::clamp(static_cast<double>(largo[c]) + 2, 8.43, 80.0);
      worksheet_set_column(ws, static_cast<lxw_col_t>(c), static_cast<lxw_col_t>(c), ancho,
                           nullptr);
    }
  }
};

// The display format of a number in the file's invariant form: "0.00" gives
// "#,##0.00;[Red]-#,##0.00" (a Spanish spreadsheet shows it with its own separators).
std::string FormatoNumero(const std::string& formato) {
  // The visual format is used verbatim after the grouping prefix, in the positive section and the
  // red negative one.
  return "#,##" + formato + ";[Red]-#,##" + formato;
}

}  // namespace

// Bijective base 26 with at most two letters: 28 gives 1 and 2, "AB"; 52 gives 2 and 0, moved to 1
// and 26, "AZ". Numbers below 1 give an empty text.
std::string ColumnaExcel(int Numero) {
  if (Numero < 1) return {};
  if (Numero <= 26) return std::string(1, static_cast<char>('A' + Numero - 1));
  int primera = Numero / 26;
  int segunda = Numero % 26;
  if (segunda == 0) {
    --primera;
    segunda = 26;
  }
  return std::string{static_cast<char>('A' + primera - 1), static_cast<char>('A' + segunda - 1)};
}

std::string PegarGrillaExcel(const QTableView& Grilla, bool AbrirExcel, const std::string& Titulo) {
  const Hoja hoja(Grilla);
  // The local Cursor's destructor restores the cursor on every return, early ones included.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct Cursor {
    ~Cursor() { QApplication::restoreOverrideCursor(); }
  } cursor;

  // Title, a blank line, the header row, then the rows; each cell is followed by a tab and each
  // line ends in CRLF.
  std::string texto = Titulo + "\r\n\r\n";
  QString html = "<html><body><b>" + QString::fromStdString(Titulo).toHtmlEscaped() +
                 "<br><br><table style=\"font-weight:bold\"><tr>";
  for (int c = 0; c < hoja.Columnas(); ++c) {
    texto += hoja.Titulo(c) + "\t";
    html += "<th>" + QString::fromStdString(hoja.Titulo(c)).toHtmlEscaped() + "</th>";
  }
  texto += "\r\n";
  html += "</tr>";
  for (int r = 0; r < hoja.Filas(); ++r) {
    html += "<tr>";
    for (int c = 0; c < hoja.Columnas(); ++c) {
      texto += hoja.Texto(r, c) + "\t";
      html += "<td>" + QString::fromStdString(hoja.Texto(r, c)).toHtmlEscaped() + "</td>";
    }
    texto += "\r\n";
    html += "</tr>";
  }
  html += "</table></b></body></html>";
  // setMimeData hands it to the clipboard, so it is not deleted here.
  auto* mime = new QMimeData;  // the clipboard takes it
  mime->setText(QString::fromStdString(texto));
  mime->setHtml(html);
  QApplication::clipboard()->setMimeData(mime);
  // Without AbrirExcel only the clipboard is filled and no file is written.
  if (!AbrirExcel) return {};

  const std::string ruta = Ruta(Titulo);
  // Title in row 0, headers in row 2, data from row 3.
  lxw_workbook* wb = workbook_new(ruta.c_str());
  if (!wb) return Fallo();
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Informe");
  lxw_format* negrita = workbook_add_format(wb);
  format_set_bold(negrita);
  lxw_format* cabecera = workbook_add_format(wb);
  format_set_bold(cabecera);
  format_set_bg_color(cabecera, 0xC0C0C0);
  Ajuste ajuste;
  worksheet_write_string(ws, 0, 0, Titulo.c_str(), negrita);
  for (int c = 0; c < hoja.Columnas(); ++c) {
    worksheet_write_string(ws, 2, static_cast<lxw_col_t>(c), hoja.Titulo(c).c_str(), cabecera);
    ajuste.Ver(c, hoja.Titulo(c));
  }
  for (int r = 0; r < hoja.Filas(); ++r) {
    for (int c = 0; c < hoja.Columnas(); ++c) {
      const std::string t = hoja.Texto(r, c);
      const auto fila = static_cast<lxw_row_t>(r + 3);
      const auto col = static_cast<lxw_col_t>(c);
      // Pasted text becomes a number where it reads as one.
      const TCampoDef* def = hoja.datos ? &hoja.datos->Campo(c) : nullptr;
      // The view column c indexes the dataset's fields directly, so this relies on the grid's
      // columns being in the dataset's order.
      const Variant* v = hoja.datos ? &hoja.datos->Valor(hoja.Fila(r), c) : nullptr;
      // Only numeric values of integer or real fields become numbers; other cells take the display
      // text, and empty ones are left blank.
      if (def && v && v->IsNumeric() && (def->EsNumeroEntero() || def->EsNumeroReal())) {
        worksheet_write_number(ws, fila, col, v->ToFloat(), nullptr);
      } else if (!t.empty()) {
        worksheet_write_string(ws, fila, col, t.c_str(), nullptr);
      }
      ajuste.Ver(c, t);
    }
  }
  ajuste.Aplicar(ws, hoja.Columnas());
  // workbook_close writes the file; a write that fails or a desktop that does not open it both
  // show the message and answer empty.
  if (workbook_close(wb) != LXW_NO_ERROR || !Abrir(ruta)) return Fallo();
  return ruta;
}

// The workbook is created before the cursor changes, so a failure here leaves the cursor as it
// was.
std::string ExportarGrillaExcel(const QTableView& Grilla, const std::string& Titulo) {
  const Hoja hoja(Grilla);
  const std::string ruta = Ruta(Titulo);
  lxw_workbook* wb = workbook_new(ruta.c_str());
  if (!wb) return Fallo();
  QApplication::setOverrideCursor(Qt::WaitCursor);
  struct Cursor {
    ~Cursor() { QApplication::restoreOverrideCursor(); }
  } cursor;
  lxw_worksheet* ws = workbook_add_worksheet(wb, "Informe");
  lxw_format* negrita = workbook_add_format(wb);
  format_set_bold(negrita);
  lxw_format* cabecera = workbook_add_format(wb);
  format_set_bold(cabecera);
  format_set_font_color(cabecera, 0xFF0000);
  lxw_format* fecha = workbook_add_format(wb);
  format_set_num_format(fecha, "dd/mm/yyyy hh:mm");
  std::map<std::string, lxw_format*> formatos;
  Ajuste ajuste;

  // A title pushes the header and the data down one row.
  int desplazamiento = 0;
  if (!Titulo.empty()) {
    worksheet_write_string(ws, 0, 0, Titulo.c_str(), negrita);
    desplazamiento = 1;
  }
  // Hidden and zero-width columns are left out; k, the place among the kept ones, is the sheet
  // column, so kept columns sit side by side.
  std::vector<int> columnas;
  for (int c = 0; c < hoja.Columnas(); ++c)
    if (!Grilla.isColumnHidden(c) && Grilla.columnWidth(c) > 0) columnas.push_back(c);

  for (int r = 0; r < hoja.Filas(); ++r) {
    for (std::size_t k = 0; k < columnas.size(); ++k) {
      const int c = columnas[k];
      const auto col = static_cast<lxw_col_t>(k);
      // The header is written while on the first row, so a grid with no rows gets no header.
      if (r == 0) {
        // The header is text whatever it reads like.
        worksheet_write_string(ws, static_cast<lxw_row_t>(desplazamiento), col,
                               hoja.Titulo(c).c_str(), cabecera);
        ajuste.Ver(static_cast<int>(k), hoja.Titulo(c));
      }
      const auto fila = static_cast<lxw_row_t>(desplazamiento + r + 1);
      // Without a dataset each cell is its display text.
      if (!hoja.datos) {
        const std::string t = hoja.Texto(r, c);
        if (!t.empty()) worksheet_write_string(ws, fila, col, t.c_str(), nullptr);
        ajuste.Ver(static_cast<int>(k), t);
        continue;
      }
      const TCampoDef& def = hoja.datos->Campo(c);
      const Variant& v = hoja.datos->Valor(hoja.Fila(r), c);
      const std::string t = hoja.Texto(r, c);
      try {
        // Integers and booleans are written as values; a null leaves the cell empty.
        if (def.EsNumeroEntero()) {
          if (!v.IsNull())
            worksheet_write_number(ws, fila, col, static_cast<double>(v.ToInt()), nullptr);
        } else if (def.Tipo == TipoCampo::Boolean) {
          if (!v.IsNull()) worksheet_write_boolean(ws, fila, col, v.ToBool(), nullptr);
        } else if (def.EsNumeroReal()) {
          if (!v.IsNull()) {
            // Read as currency: four decimals.
            const double valor = std::round(v.ToFloat() * 10000.0) / 10000.0;
            lxw_format* f = nullptr;
            if (!def.FormatoVisual.empty()) {
              // One workbook format per distinct FormatoVisual, kept in formatos, so columns with
              // the same format share it.
              auto& slot = formatos[def.FormatoVisual];
              if (!slot) {
                slot = workbook_add_format(wb);
                format_set_num_format(slot, FormatoNumero(def.FormatoVisual).c_str());
              }
              f = slot;
            }
            worksheet_write_number(ws, fila, col, valor, f);
          }
        } else if (def.Tipo == TipoCampo::DateTime || def.Tipo == TipoCampo::Date) {
          // Only a date above zero is written as a date serial with the date format; anything else
          // becomes an empty text cell.
          if (v.IsDate() && v.ToDate() > 0) {
            worksheet_write_number(ws, fila, col, v.ToDate(), fecha);
          } else {
            worksheet_write_string(ws, fila, col, "", nullptr);
          }
        } else if (!t.empty()) {
          worksheet_write_string(ws, fila, col, t.c_str(), nullptr);
        }
      } catch (const std::exception&) {
      }
      ajuste.Ver(static_cast<int>(k), t);
    }
  }
  ajuste.Aplicar(ws, hoja.Columnas());
  if (workbook_close(wb) != LXW_NO_ERROR || !Abrir(ruta)) return Fallo();
  return ruta;
}

namespace {

// A date serial as libxlsxwriter's date-time structure, with the seconds as a double.
lxw_datetime Fecha(double valor) {
  lxw_datetime d{1900, 1, 1, 0, 0, 0};
  int y, mo, dd, h, mi, se;
  // The workbook has no date before 1900: zero and below are written as its first day.
  if (valor > 0 && report::DecodeDateTime(valor, &y, &mo, &dd, &h, &mi, &se))
    d = lxw_datetime{y, mo, dd, h, mi, static_cast<double>(se)};
  return d;
}

}  // namespace

Status ExportarDatasetExcel(const TDataSet& DataSet, const std::string& Archivo,
                            const std::string& Tabla, QProgressBar* Barra) {
  namespace fs = std::filesystem;
  const fs::path destino(Archivo);
  std::string plantilla =
      (destino.parent_path() / ("." + destino.filename().string() + ".XXXXXX")).string();
  // mkstemp creates ".<name>.XXXXXX" in the target's folder, so the final rename stays within one
  // file system; the descriptor is closed because libxlsxwriter opens the file by name.
  const int fd = mkstemp(plantilla.data());
  if (fd < 0) return Status::Error(Archivo + ": " + std::strerror(errno));
  close(fd);
  const std::string temporal = plantilla;
  std::error_code ec;
  // Each failure removes the temporary file, ignoring errors through ec, and names Archivo in the
  // error.
  const auto fallo = [&](const std::string& causa) {
    fs::remove(temporal, ec);
    return Status::Error(Archivo + ": " + causa);
  };

  lxw_workbook* wb = workbook_new(temporal.c_str());
  if (!wb) return fallo("the workbook cannot be created");
  lxw_worksheet* ws = workbook_add_worksheet(wb, Tabla.c_str());
  // A null sheet means libxlsxwriter refused Tabla as a sheet name; the workbook is closed before
  // the error is returned.
  if (!ws) {
    workbook_close(wb);
    return fallo("the sheet name " + Tabla + " is not valid");
  }
  lxw_format* fecha = workbook_add_format(wb);
  format_set_num_format(fecha, "dd/mm/yyyy hh:mm:ss");

  const int campos = DataSet.FieldCount();
  // Headings from each field's Etiqueta in row 0; records start at row 1.
  for (int c = 0; c < campos; ++c)
    worksheet_write_string(ws, 0, static_cast<lxw_col_t>(c), DataSet.Campo(c).Etiqueta().c_str(),
                           nullptr);
  // The bar's range is the record count; processEvents on each row lets the window repaint while
  // the export runs.
  if (Barra) {
    Barra->setMinimum(0);
    Barra->setMaximum(DataSet.RecordCount());
    Barra->setValue(0);
  }
  for (int r = 0; r < DataSet.RecordCount(); ++r) {
    if (Barra) {
      Barra->setValue(r + 1);
      QApplication::processEvents();
    }
    const auto fila = static_cast<lxw_row_t>(r + 1);
    for (int c = 0; c < campos; ++c) {
      const TCampoDef& def = DataSet.Campo(c);
      const Variant& v = DataSet.Valor(r, c);
      const auto col = static_cast<lxw_col_t>(c);
      const bool es_fecha = def.Tipo == TipoCampo::Date || def.Tipo == TipoCampo::DateTime;
      // A date that is not above zero, null included, is written as the workbook's first day.
      if ((v.IsNull() || v.IsEmpty()) && !es_fecha) continue;
      try {
        switch (def.Tipo) {
          case TipoCampo::SmallInt:
          case TipoCampo::Integer:
          case TipoCampo::Word:
          case TipoCampo::AutoInc:
            worksheet_write_number(ws, fila, col, static_cast<double>(v.ToInt()), nullptr);
            break;
          case TipoCampo::Boolean:
            worksheet_write_boolean(ws, fila, col, v.ToBool(), nullptr);
            break;
          case TipoCampo::Float:
          case TipoCampo::Currency:
          case TipoCampo::BCD:
            worksheet_write_number(ws, fila, col, v.ToFloat(), nullptr);
            break;
          case TipoCampo::Date:
          case TipoCampo::DateTime: {
            // A value that is neither date nor number becomes 0, written as 1900-01-01.
            lxw_datetime d = Fecha(v.IsDate() || v.IsNumeric() ? v.ToFloat() : 0.0);
            worksheet_write_datetime(ws, fila, col, &d, fecha);
            break;
          }
          case TipoCampo::String:
            worksheet_write_string(ws, fila, col, v.ToString().c_str(), nullptr);
            break;
          default:
            // Memos, binaries and wide integers have a text column and no value.
            break;
        }
      } catch (const std::exception& e) {
        // A conversion error stops the export: the workbook is closed, the temporary file removed,
        // and the field's name heads the error.
        workbook_close(wb);
        return fallo(def.Nombre + ": " + e.what());
      }
    }
  }
  if (const lxw_error e = workbook_close(wb); e != LXW_NO_ERROR) return fallo(lxw_strerror(e));
  // A failed rename also removes the temporary file and leaves Archivo untouched.
  fs::rename(temporal, destino, ec);
  if (ec) return fallo(ec.message());
  // The bar is reset only on success.
  if (Barra) Barra->setValue(0);
  return {};
}

}  // namespace ov::desktop
