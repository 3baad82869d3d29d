// The voucher log of the demo company: date bounds, kinds, users and the lines of a voucher.
#include "front-end/frm_log.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QTableWidget>
#include <filesystem>
#include <memory>

#include "desktop-common/general.h"
#include "desktop-common/ov_conn.h"
#include "desktop-common/widgets/excel_printer.h"
#include "tests/front-end/libro_exportado.h"
#include "tests/support/fixtures.h"
#include "tests/support/qt_environment.h"

namespace ov::front {
namespace {

namespace d = ov::desktop;

// Each test gets a fresh demo database with five log rows and a TfrmLog already prepared for the
// demo company, so the global connection settings and the rows must exist before the form is
// built.
class FrmLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // These globals are set before the form exists; the local connection c below only seeds the
    // log table on the same server.
    d::ServerName = db_.ServerName();
    d::UserName = "sa";
    d::Password = "demo";
    d::TOVConn c;
    c.Servidor = db_.ServerName();
    c.BaseDatos = test::kCompany;
    c.Usuario = "sa";
    c.Clave = "demo";
    ASSERT_TRUE(c.Conectar(true));
    // The rows sit on date edges: 23:59:30 on the 15th, exactly midnight on the 16th, and one on
    // the 14th. The same user is spelled Ana, ana and ANA, so the cases below show that the end
    // date covers its whole day and that the user filter ignores case. The PED number keeps a
    // leading blank.
    c.EjecutarSentencia(
        "insert into OVGateDB_Log (talonario, t_comp, n_comp, fecha, usuario, terminal, ip) values "
        "(10, 'FAC', 'A0001000000123', '20240315 23:59:30', 'Ana', 'T1', '10.0.0.1'), "
        "(10, 'FAC', 'A0001000000999', '20240316 00:00:00', 'ana', 'T1', '10.0.0.1'), "
        "(5, 'PED', ' 0000100000001', '20240315 10:00:00', 'BETO', 'T2', '10.0.0.2'), "
        "(5, 'REC', 'X0002000000045', '20240315 11:00:00', 'ANA', 'T1', '10.0.0.1'), "
        "(7, 'COT', '00000001', '20240314 09:00:00', 'ANA', 'T1', '10.0.0.1')");
    desktop::UsuarioTango = "SUPERVISOR";  // as the main window sets it
    f_ = std::make_unique<TfrmLog>();
    f_->NombreEmpresa = "Empresa Demo S.A.";
    f_->BaseEmpresa = test::kCompany;
    // Index 0 is the blank entry, which the cases use for no user filter; index 1 is ANA.
    f_->cboUsuario->addItems({"", "ANA", "BETO"});
    f_->Preparar();
  }
  // Joins the kind (column 1) and number (column 2) of each listed row with one blank, so the PED
  // number, with its leading blank, reads with two blanks.
  std::vector<std::string> Numeros() {
    std::vector<std::string> out;
    for (int i = 0; i < f_->DBGrid1->rowCount(); ++i) {
      out.push_back(f_->DBGrid1->item(i, 1)->text().toStdString() + " " +
                    f_->DBGrid1->item(i, 2)->text().toStdString());
    }
    return out;
  }
  // Declared before f_, so the form is destroyed before the database it reads.
  test::DemoDb db_;
  std::unique_ptr<TfrmLog> f_;
};

TEST_F(FrmLogTest, DatesKindsAndUsersFilterTheLog) {
  struct Caso {
    QDate desde, hasta;
    int tipo;
    int usuario;
    std::vector<std::string> numeros;
  };
  // Rows are expected in time order. Case 1: the 15th alone keeps PED at 10:00 and FAC 123 at
  // 23:59:30 but not FAC 999 at midnight. Case 3: kind index 2 keeps only the FAC rows. Case 4:
  // ANA also matches Ana and ana and drops BETO's PED. Case 5: a start after the end lists
  // nothing. The REC row appears in no case.
  const Caso casos[] = {
      {{2024, 3, 15}, {2024, 3, 15}, 0, 0, {"PED  0000100000001", "FAC A0001000000123"}},
      {{2024, 3, 14},
       {2024, 3, 16},
       0,
       0,
       {"COT 00000001", "PED  0000100000001", "FAC A0001000000123", "FAC A0001000000999"}},
      {{2024, 3, 14}, {2024, 3, 16}, 2, 0, {"FAC A0001000000123", "FAC A0001000000999"}},
      {{2024, 3, 14},
       {2024, 3, 16},
       0,
       1,
       {"COT 00000001", "FAC A0001000000123", "FAC A0001000000999"}},
      {{2024, 3, 16}, {2024, 3, 15}, 0, 0, {}},
  };
  for (const auto& c : casos) {
    // Every case sets all four filters, because the form keeps the values from the previous case.
    f_->dtFechaD->setDate(c.desde);
    f_->dtFechaH->setDate(c.hasta);
    f_->cboTipo->setCurrentIndex(c.tipo);
    f_->cboUsuario->setCurrentIndex(c.usuario);
    f_->BuscarLog();
    EXPECT_EQ(Numeros(), c.numeros) << c.desde.toString().toStdString() << " " << c.tipo;
  }
}

// After a search the first listed voucher is already current, so DBGrid2 shows its lines without a
// click.
TEST_F(FrmLogTest, TheSelectedVoucherShowsItsLines) {
  f_->dtFechaD->setDate({2024, 3, 15});
  f_->dtFechaH->setDate({2024, 3, 16});
  f_->cboTipo->setCurrentIndex(2);
  f_->BuscarLog();
  ASSERT_EQ(f_->DBGrid2->rowCount(), 5);
  EXPECT_EQ(f_->DBGrid2->item(0, 1)->text().toStdString(), "R001");
  EXPECT_EQ(f_->DBGrid2->item(0, 2)->text().toStdString(), "Caño PVC 110 mm x 4 m");
  f_->DBGrid1->setCurrentCell(1, 0);  // lines no longer in the ERP
  EXPECT_EQ(f_->DBGrid2->rowCount(), 0);
  EXPECT_EQ(f_->windowTitle().toStdString(), "LOG Comprobantes [Empresa Demo S.A.]");
  std::vector<std::string> paneles;
  // The status bar panels are, in order, the signed-in user, the company and the program name.
  for (const auto* l : f_->sbInfo->findChildren<QLabel*>())
    paneles.push_back(l->text().toStdString());
  EXPECT_EQ(paneles, (std::vector<std::string>{"SUPERVISOR", "Empresa Demo S.A.", "Ostrevan"}));
  // Every column shows its title and its longest text whole, each row on one line.
  for (auto* grilla : {f_->DBGrid1, f_->DBGrid2}) {
    // With word wrap off each row stays on one line, and each column must be at least as wide as
    // its header text in the header's font.
    EXPECT_FALSE(grilla->wordWrap());
    for (int c = 0; c < grilla->columnCount(); ++c) {
      const QString titulo = grilla->horizontalHeaderItem(c)->text();
      EXPECT_GE(grilla->columnWidth(c),
                grilla->horizontalHeader()->fontMetrics().horizontalAdvance(titulo))
          << titulo.toStdString();
    }
  }
  test::Grab(*f_, "frm_log");
}

// GeneralExcel follows the list: it is disabled before any search and after a search that finds
// nothing.
TEST_F(FrmLogTest, ExcelWritesTheListUnderTheCaption) {
  EXPECT_FALSE(f_->GeneralExcel->isEnabled()) << "nothing listed yet";
  f_->dtFechaD->setDate({2024, 3, 15});
  f_->dtFechaH->setDate({2024, 3, 15});
  f_->BuscarLog();
  ASSERT_TRUE(f_->GeneralExcel->isEnabled());
  // CeldasExportadas runs the action and returns the written cells keyed by cell name, such as A1.
  auto celdas = test::CeldasExportadas([&] { f_->GeneralExcel->trigger(); });
  ASSERT_FALSE(celdas.empty());
  // Row 1 holds the window title, row 2 the headers and rows 3 onward the vouchers in grid order.
  // Column C is the number, and the PED number keeps its leading blank.
  EXPECT_EQ(celdas["A1"].value, "LOG Comprobantes [Empresa Demo S.A.]");
  EXPECT_EQ(celdas["C2"].value, "Número");
  EXPECT_EQ(celdas["C3"].value, " 0000100000001");
  EXPECT_EQ(celdas["C4"].value, "A0001000000123");
  EXPECT_EQ(celdas["G4"].value, "10.0.0.1");
  // Only two vouchers fall on the 15th, so row 5 is never written.
  EXPECT_EQ(celdas.count("A5"), 0u);
  EXPECT_EQ(f_->GeneralAyuda->shortcut(), QKeySequence(Qt::Key_F1));

  // A start in 2030 falls after the end date of the 15th, so the search finds nothing.
  f_->dtFechaD->setDate({2030, 1, 1});
  f_->BuscarLog();
  EXPECT_FALSE(f_->GeneralExcel->isEnabled()) << "an empty list has nothing to send";
}

}  // namespace
}  // namespace ov::front
