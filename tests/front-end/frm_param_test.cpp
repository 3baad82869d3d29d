// Service parameters and paired devices on the demo dictionary.
#include "front-end/frm_param.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QTableWidget>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "desktop-common/general.h"
#include "desktop-common/widgets/excel_printer.h"
#include "service/config/config.h"
#include "tests/front-end/libro_exportado.h"
#include "tests/support/fixtures.h"
#include "tests/support/qt_environment.h"

namespace ov::front {
namespace {

namespace fs = std::filesystem;
namespace d = ov::desktop;

// Each test gets a temporary program folder whose config.ini starts with a comment line, plus a
// live connection to the demo dictionary that the forms share.
class FrmParamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d::EstablecerCarpetaPrograma(carpeta_.path());
    conn_.Servidor = db_.ServerName();
    conn_.BaseDatos = test::kDictionary;
    conn_.Usuario = "sa";
    conn_.Clave = "demo";
    ASSERT_TRUE(conn_.Conectar(true));
    // The leading comment line and the spacing around = let the tests see whether saving rewrites
    // or keeps the file's text.
    std::ofstream(Ini()) << "; kept\n[RestServer]\nPort = 3000\n";
  }
  void TearDown() override { d::EstablecerCarpetaPrograma({}); }
  fs::path Ini() const { return carpeta_.path() / "config.ini"; }
  std::string Texto() const {
    std::ifstream in(Ini());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  test::DemoDb db_;
  test::TempDir carpeta_;
  d::TOVConn conn_;
};

TEST_F(FrmParamTest, ShowsTheStoredPortAndSavesBothPlaces) {
  TfrmParam f(conn_);
  f.CargarDatos();
  EXPECT_EQ(f.edPuertoHTTPS->text().toStdString(), "3000");
  // With parameter row 1 gone, the form falls back to 3000.
  conn_.EjecutarSentencia("delete from OVGateDB_Param where id = 1");
  f.CargarDatos();
  EXPECT_EQ(f.edPuertoHTTPS->text().toStdString(), "3000") << "no row shows 3000";
  f.edPuertoHTTPS->setText("8443");
  // Saving recreates the deleted row and also writes the port into config.ini.
  ASSERT_TRUE(f.GrabarDatos());
  EXPECT_EQ(conn_.ValorEntero("select puerto_https from OVGateDB_Param where id = 1", 0), 8443);
  auto c = service::LoadConfig(Ini().string(), carpeta_.path().string());
  ASSERT_TRUE(c.ok());
  // LoadConfig returns the REST port with a leading colon, so 8443 reads as ":8443".
  EXPECT_EQ(c->RestServer.Port, ":8443");
  // The comment line that opened the file is still its first line.
  EXPECT_EQ(Texto().rfind("; kept\n", 0), 0u);
  conn_.EjecutarSentencia("update OVGateDB_Param set puerto_https = 0 where id = 1");
  f.CargarDatos();
  // A stored 0 is shown as the same 3000 as a missing row.
  EXPECT_EQ(f.edPuertoHTTPS->text().toStdString(), "3000") << "a stored 0 shows 3000";
}

TEST_F(FrmParamTest, PortsOutsideTheRangeAreRefusedAndChangeNothing) {
  TfrmParam f(conn_);
  // Refused values: 0 and 70000, which lie on either side of the range, plus empty, non-numeric
  // and negative text.
  for (const char* texto : {"0", "70000", "", "abc", "-5"}) {
    f.edPuertoHTTPS->setText(texto);
    EXPECT_FALSE(f.GrabarDatos()) << texto;
  }
  // A refused port leaves the file byte for byte as written and the stored port at 3000.
  EXPECT_EQ(Texto(), "; kept\n[RestServer]\nPort = 3000\n");
  EXPECT_EQ(conn_.ValorEntero("select puerto_https from OVGateDB_Param where id = 1", 0), 3000);
}

TEST_F(FrmParamTest, AFailingUpsertLeavesConfigIniUnchanged) {
  // Without the table the upsert fails.
  conn_.EjecutarSentencia("drop table OVGateDB_Param");
  TfrmParam f(conn_);
  f.edPuertoHTTPS->setText("4000");
  EXPECT_FALSE(f.GrabarDatos());
  EXPECT_EQ(Texto(), "; kept\n[RestServer]\nPort = 3000\n");
  // The failed save leaves no open transaction on the shared connection.
  EXPECT_FALSE(conn_.Conexion().InTransaction());
}

TEST_F(FrmParamTest, DevicesShowOnlyPendingKeysAndDeleteByBoundId) {
  // The first id is a bound parameter containing an apostrophe, so deleting by it shows that the
  // id is bound and not pasted into the SQL.
  conn_.EjecutarSentencia(
      "insert into OVGateDB_Device (id, device_name, secretkey, date, state, date_sys) values "
      "(?, 'Pendiente', '12345678', '20300101 10:00:00', 0, '20300101 09:00:00'), "
      "('dev-2', 'Registrado', 'secreta', '20300101 10:00:00', 1, '20300101 09:00:00')",
      {d::Variant::Str("it's-1")});
  TfrmDispositivos f(conn_);
  f.CargarDatos();
  ASSERT_EQ(f.grilla->rowCount(), 2);
  EXPECT_EQ(f.grilla->item(0, 0)->text().toStdString(), "Registrado");
  // A registered device (state 1) shows a blank key column; a pending one (state 0) shows its key.
  EXPECT_EQ(f.grilla->item(0, 2)->text().toStdString(), "");
  EXPECT_EQ(f.grilla->item(1, 2)->text().toStdString(), "12345678");
  // Dates are shown as dd/MM/yyyy HH:mm.
  EXPECT_EQ(f.grilla->item(1, 3)->text().toStdString(), "01/01/2030 10:00");
  f.grilla->setCurrentCell(1, 0);
  // Deletes the current row and reloads the grid.
  f.Borrar(false);
  ASSERT_EQ(f.grilla->rowCount(), 1);
  EXPECT_EQ(f.grilla->item(0, 0)->text().toStdString(), "Registrado");
  f.Borrar(false);
  EXPECT_EQ(f.grilla->rowCount(), 0);
  // With an empty grid, Borrar has no row and must do nothing.
  f.Borrar(false);  // nothing to delete
  TfrmParam p(conn_);
  p.CargarDatos();
  test::Grab(p, "frm_param");
}

TEST_F(FrmParamTest, DevicesGoToExcelUnderTheCaption) {
  conn_.EjecutarSentencia(
      "insert into OVGateDB_Device (id, device_name, secretkey, date, state, date_sys) values "
      "('dev-1', 'Tablet del depósito con nombre largo', '12345678', '20300101 10:00:00', 0, "
      "'20300101 09:00:00'), "
      "('dev-2', 'Registrado', 'secreta', '20300101 10:00:00', 1, '20300101 09:00:00')");
  TfrmDispositivos f(conn_);
  f.CargarDatos();
  // Rows 1 and 2 hold the caption and the headers, and the devices follow in grid order.
  auto celdas = test::CeldasExportadas([&] { f.GeneralExcel->trigger(); });
  ASSERT_FALSE(celdas.empty());
  EXPECT_EQ(celdas["A1"].value, "Dispositivos Registrados");
  EXPECT_EQ(celdas["A2"].value, "Nombre");
  EXPECT_EQ(celdas["C2"].value, "Clave Registro");
  EXPECT_EQ(celdas["A3"].value, "Tablet del depósito con nombre largo");
  EXPECT_EQ(celdas["C3"].value, "12345678");
  EXPECT_EQ(celdas["A4"].value, "Registrado");
  // The registered device's blank key leaves cell C4 unwritten.
  EXPECT_EQ(celdas.count("C4"), 0u) << "a registered device's key is not sent";
  EXPECT_EQ(f.GeneralAyuda->shortcut(), QKeySequence(Qt::Key_F1));
  // The name column widens to its longest name; the others keep at least their widths.
  EXPECT_GE(f.grilla->columnWidth(0),
            f.grilla->fontMetrics().horizontalAdvance("Tablet del depósito con nombre largo"));
  EXPECT_GE(f.grilla->columnWidth(1), 45);
  test::Grab(f, "frm_dispositivos");
}

}  // namespace
}  // namespace ov::front
