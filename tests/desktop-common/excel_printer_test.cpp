/*
 * Tests exporting a Qt table view to a workbook and pasting it to the clipboard. SetUp swaps the
 * AbrirLibro hook for a recorder, fills a five-field dataset with two rows, and shows it through a
 * sort-filter proxy in a table view with column 1 hidden. Each test calls ExportarGrillaExcel or
 * PegarGrillaExcel, then reads the written file through Cells and Part. TearDown clears the hook
 * and deletes every recorded file.
 */
#include "desktop-common/widgets/excel_printer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <nlohmann/json.hpp>

#include "desktop-common/dataset.h"
#include "desktop-common/general.h"
#include "helper/file_import.h"
#include "tests/support/fixtures.h"
#include "tests/support/xlsx_cells.h"

namespace ov::desktop {
namespace {

using nlohmann::json;

using test::Cells;
using test::Part;

class ExportTest : public testing::Test {
 protected:
  void SetUp() override {
    // The hook only records the path and reports success, so no workbook is really opened;
    // TearDown later removes each path kept here.
    AbrirLibro = [this](const std::string& ruta) {
      abiertos_.push_back(ruta);
      return true;
    };
    std::vector<TCampoDef> campos(5);
    campos[0] = {"codigo", TipoCampo::Integer, 0, "Código", "", false};
    campos[1] = {"oculto", TipoCampo::String, 10, "Oculto", "", false};
    campos[2] = {"nombre", TipoCampo::String, 30, "Nombre", "", false};
    campos[3] = {"importe", TipoCampo::Float, 0, "Importe", "0.00", false};
    campos[4] = {"fecha", TipoCampo::DateTime, 0, "Fecha", "", false};
    datos_ = std::make_unique<TDataSet>(campos);
    // Row 1 holds the text "0012" to check that digits stay text, and a real date.
    datos_->Append({Variant::Int(1), Variant::Str("x"), Variant::Str("0012"),
                    Variant::Float(1234.5), Variant::Date(report::EncodeDateTime(2024, 1, 31))});
    // Row 2 holds an empty name and date 0, which must come out as an empty cell.
    datos_->Append({Variant::Int(2), Variant::Str("y"), Variant::Str(""), Variant::Float(-3),
                    Variant::Date(0)});
    proxy_.setSourceModel(datos_.get());
    grilla_.setModel(&proxy_);
    // Export skips this hidden column, while the paste layout keeps it (see "Oculto" in the
    // clipboard text and in B3).
    grilla_.setColumnHidden(1, true);
  }
  void TearDown() override {
    // Cleared so no later code calls a lambda that captured this fixture after it is destroyed.
    AbrirLibro = nullptr;
    for (const auto& a : abiertos_) std::filesystem::remove(a);
  }
  json Valores(const std::string& file) { return json::parse(helper::LeerArchivoExcel(file)); }

  std::unique_ptr<TDataSet> datos_;
  QSortFilterProxyModel proxy_;
  QTableView grilla_;
  std::vector<std::string> abiertos_;
};

TEST_F(ExportTest, VisibleColumnsAreWrittenWithTypesAndFormats) {
  const std::string libro = ExportarGrillaExcel(grilla_, "Dispositivos");
  ASSERT_FALSE(libro.empty());
  EXPECT_EQ(abiertos_, std::vector<std::string>{libro});
  auto cells = Cells(libro);
  EXPECT_EQ(cells["A1"].value, "Dispositivos");
  // The hidden column is skipped: the header is in row 2, adjacent columns A to D.
  EXPECT_EQ(cells["A2"].value, "Código");
  EXPECT_EQ(cells["B2"].value, "Nombre");
  EXPECT_EQ(cells["C2"].value, "Importe");
  EXPECT_EQ(cells["D2"].value, "Fecha");
  EXPECT_EQ(cells.count("E2"), 0u);
  EXPECT_EQ(cells["A3"].value, "1");
  EXPECT_EQ(cells["A3"].type, "");  // a number
  // A text of digits stays text.
  EXPECT_EQ(cells["B3"].type, "s");
  EXPECT_EQ(cells["C3"].value, "1234.5");
  EXPECT_EQ(cells["D3"].value,
            std::to_string(static_cast<int>(report::EncodeDateTime(2024, 1, 31))));
  // The zero date is an empty cell.
  EXPECT_TRUE(cells["D4"].value.empty());

  const json hojas = Valores(libro);
  ASSERT_FALSE(hojas.empty()) << hojas.dump();

  // The number format is the file's invariant form.
  const std::string estilos = Part(libro, "xl/styles.xml");
  EXPECT_NE(estilos.find("formatCode=\"#,##0.00;[Red]-#,##0.00\""), std::string::npos) << estilos;
  // The header is bold and red.
  EXPECT_NE(estilos.find("<color rgb=\"FFFF0000\"/>"), std::string::npos) << estilos;
}

TEST_F(ExportTest, EmptyTitleAndEmptyDataset) {
  // Without a title there is no title row: the header moves to row 1 and the first data row to row
  // 2.
  auto cells = Cells(ExportarGrillaExcel(grilla_, ""));
  EXPECT_EQ(cells["A1"].value, "Código");
  EXPECT_EQ(cells["A2"].value, "1");

  // With no rows left, only the title cell is written: one cell in all.
  datos_->EmptyDataSet();
  cells = Cells(ExportarGrillaExcel(grilla_, "Solo título"));
  ASSERT_EQ(cells.size(), 1u);
  EXPECT_EQ(cells["A1"].value, "Solo título");
}

TEST_F(ExportTest, PasteLayoutOnTheClipboardAndInTheWorkbook) {
  PegarGrillaExcel(grilla_, false, "Zonas");
  // A clipboard-only paste creates no workbook, so the hook is never called.
  EXPECT_TRUE(abiertos_.empty());
  const QMimeData* mime = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(mime);
  const std::string texto = mime->text().toStdString();
  EXPECT_TRUE(
      texto.starts_with("Zonas\r\n\r\nCódigo\tOculto\tNombre\tImporte\tFecha\t\r\n1\tx\t0012\t"))
      << texto;
  EXPECT_NE(mime->html().indexOf("font-weight:bold"), -1);

  // In the workbook the paste layout keeps the clipboard's blank second row and the hidden column.
  // The header therefore starts at A3, "Oculto" lands in B3, and the first value is in A4.
  const std::string libro = PegarGrillaExcel(grilla_, true, "Zonas");
  ASSERT_FALSE(libro.empty());
  auto cells = Cells(libro);
  EXPECT_EQ(cells["A1"].value, "Zonas");
  EXPECT_EQ(cells.count("A2"), 0u);
  EXPECT_EQ(cells["B3"].value, "Oculto");
  EXPECT_EQ(cells["A4"].value, "1");
  EXPECT_NE(Part(libro, "xl/styles.xml").find("FFC0C0C0"), std::string::npos);
}

TEST_F(ExportTest, AFailedOpenShowsTheMessage) {
  // A failing open makes the export answer an empty path and report kExcelNoDisponible through the
  // messenger.
  AbrirLibro = [](const std::string&) { return false; };
  std::vector<std::string> mensajes;
  EstablecerMensajero([&](TipoMensaje, const std::string& m) { mensajes.push_back(m); });
  EXPECT_EQ(ExportarGrillaExcel(grilla_, "x"), "");
  // Reset before the check so the messenger no longer refers to the local vector.
  EstablecerMensajero({});
  EXPECT_EQ(mensajes, std::vector<std::string>{kExcelNoDisponible});
}

TEST(ColumnaExcel, Letters) {
  struct Case {
    int n;
    const char* letters;
  } cases[] = {{1, "A"}, {26, "Z"}, {27, "AA"}, {52, "AZ"}, {53, "BA"}, {702, "ZZ"}};
  for (const auto& c : cases) EXPECT_EQ(ColumnaExcel(c.n), c.letters) << c.n;
}

}  // namespace
}  // namespace ov::desktop
