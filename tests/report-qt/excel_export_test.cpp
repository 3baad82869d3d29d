// "Exportar Datos Excel": the report's queries run again into typed workbooks.
#include "report-library/qt/excel_export.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <nlohmann/json.hpp>

#include "desktop-common/dataset.h"
#include "desktop-common/ov_conn.h"
#include "desktop-common/widgets/excel_printer.h"
#include "helper/file_import.h"
#include "tests/report-qt/qt_support.h"

namespace ov::report::qt {
namespace {

namespace fs = std::filesystem;

// The first sheet's XML of a workbook.
std::string Sheet(const fs::path& book) {
  // Checks the Excel export of a report's queries: each ticked DatasetRun runs again on the
  // connection and is written as one workbook named through ElegirArchivo. The fixture creates
  // OVExportTipos with one column of each SQL type and two rows, so the tests can check the type
  // of each cell. Sheet reads the raw XML of a workbook's first sheet through Python's zipfile
  // module, to check cell type attributes that LeerArchivoExcel does not show.
  // ExportarDatasetExcel must keep an existing file until a new one is written in full.
  return testing::RunCommand(
      "python3 -c \"import zipfile,sys; sys.stdout.write(zipfile.ZipFile(sys.argv[1]).read("
      "'xl/worksheets/sheet1.xml').decode())\" '" +
      book.string() + "'");
}

class ExcelExportTest : public ::testing::Test {
 protected:
  // A fresh table for each test, in the demo database the fixture connects to.
  void SetUp() override {
    ASSERT_TRUE(testing::ConnectDemo(conexion, db));
    ASSERT_TRUE(conexion.EjecutarSentencia(
        "create table OVExportTipos (id int, cantidad smallint, importe float, activo bit, "
        "fecha datetime, nombre varchar(20), nota text, foto varbinary(50))"));
    // Row 2's fecha is at midnight of day zero, and its memo and binary are null.
    ASSERT_TRUE(conexion.EjecutarSentencia(
        "insert into OVExportTipos (id, cantidad, importe, activo, fecha, nombre, nota, foto) "
        "values (1, 2, 10.5, 1, '20260301 10:30:00', 'uno', 'memo', null), "
        "(2, 3, 0.25, 0, '18991230 00:00:00', 'dos', null, null)"));
  }
  // "tipos" takes 0 as its argument and returns both rows; "vacio" can return no row.
  std::vector<DatasetRun> Queries() const {
    return {DatasetRun{"tipos", "select * from OVExportTipos where id > ? order by id", {0}},
            DatasetRun{"vacio", "select id, nombre from OVExportTipos where id < 0", {}}};
  }

  test::DemoDb db;
  test::TempDir dir;
  desktop::TOVConn conexion;
};

TEST_F(ExcelExportTest, TickedQueriesBecomeTypedWorkbooksAndTheDialogStays) {
  TfrxOVExcelExportDialog dialog(Queries(), &conexion);
  // Replaces the save dialog, so each workbook is named after its query and lands in the temporary
  // folder.
  dialog.ElegirArchivo = [this](const std::string& name) {
    return (dir.path() / (name + ".xlsx")).string();
  };
  ASSERT_EQ(dialog.rsL->count(), 2);
  EXPECT_EQ(dialog.windowTitle().toStdString(), "Exportar Datos Excel");
  for (int i = 0; i < 2; ++i) dialog.rsL->item(i)->setCheckState(Qt::Checked);
  dialog.show();
  // Exports every ticked query in one step.
  dialog.OkBClick();
  // The dialog stays open after the export and shows when it started and finished.
  EXPECT_TRUE(dialog.isVisible());
  EXPECT_EQ(dialog.etIni->text().left(8).toStdString(), "Inicio: ");
  EXPECT_EQ(dialog.etFin->text().left(5).toStdString(), "Fin: ");
  testing::Grab(&dialog, "excel_export");

  const auto tipos =
      nlohmann::json::parse(helper::LeerArchivoExcel((dir.path() / "tipos.xlsx").string()));
  ASSERT_EQ(tipos.size(), 2u) << tipos.dump();
  // Cells as the sheet holds them: numbers, booleans (1/0), dates as serial days.
  const auto& uno = tipos[0];
  EXPECT_EQ(uno.value("id", ""), "1") << uno.dump();
  EXPECT_EQ(uno.value("cantidad", ""), "2");
  EXPECT_EQ(uno.value("importe", ""), "10.5");
  EXPECT_EQ(uno.value("activo", ""), "1");
  EXPECT_EQ(uno.value("nombre", ""), "uno");
  // Serial days: 10:30 is 10.5 / 24 = 0.4375 of a day.
  EXPECT_EQ(uno.value("fecha", ""), "46082.4375") << "1 March 2026, 10:30";
  EXPECT_FALSE(uno.contains("nota")) << "memos stay empty";
  EXPECT_FALSE(uno.contains("foto")) << "binaries stay empty";
  EXPECT_EQ(tipos[1].value("fecha", ""), "1") << "a date of zero is 1 January 1900";
  EXPECT_EQ(tipos[1].value("activo", ""), "0");
  const std::string sheet = Sheet(dir.path() / "tipos.xlsx");
  EXPECT_NE(sheet.find("t=\"b\""), std::string::npos) << "bit columns are booleans";
  // Column F is nombre, the sixth column, and row 2 is the first data row under the headings.
  EXPECT_NE(sheet.find("<c r=\"F2\" t=\"s\""), std::string::npos) << "texts are strings";
  // An A2 cell with no t attribute holds a number.
  EXPECT_EQ(sheet.find("<c r=\"A2\" t="), std::string::npos) << "integers are numbers";

  // A query with no rows still writes a workbook, whose headings alone read as no rows.
  const std::string vacio = helper::LeerArchivoExcel((dir.path() / "vacio.xlsx").string());
  EXPECT_EQ(vacio, "[]") << "the headings alone";
}

TEST_F(ExcelExportTest, AWorkbookThatCannotBeWrittenLeavesTheOldOne) {
  const fs::path file = dir.path() / "tipos.xlsx";
  testing::WriteFile(file, "el libro de ayer");
  auto rows = conexion.AbrirConsulta("select * from OVExportTipos");
  // Square brackets cannot appear in a sheet name, so this export fails.
  const Status s = desktop::ExportarDatasetExcel(*rows, file.string(), "no[valido]", nullptr);
  EXPECT_FALSE(s.ok());
  EXPECT_EQ(testing::ReadFile(file), "el libro de ayer");
  // Only the old file is left in the folder after the failure.
  int files = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path())) ++files;
  EXPECT_EQ(files, 1) << "no temporary file is left behind";

  // With a valid sheet name, the same rows replace the old file.
  ASSERT_TRUE(desktop::ExportarDatasetExcel(*rows, file.string(), "tipos", nullptr).ok());
  EXPECT_NE(testing::ReadFile(file).substr(0, 2), "el") << "replaced once complete";
}

}  // namespace
}  // namespace ov::report::qt
