// Dialog pages: shown before preparation, their controls read by name in the expressions.
#include "report-library/qt/dialog_page.h"

#include <gtest/gtest.h>

#include <QLabel>

#include "desktop-common/ov_conn.h"
#include "desktop-common/widgets/hora_edit.h"
#include "desktop-common/widgets/ov_edits.h"
#include "desktop-common/widgets/sele.h"
#include "report-library/qt/report_windows.h"
#include "tests/report-qt/qt_support.h"

namespace ov::report::qt {
namespace {

// Checks dialog pages, which ReportWindows::Preparar shows before any dataset runs: the controls'
// values are then read by name, as in edCliente.Text, both in dataset params and in text
// expressions. kConDialogo has one such page, with a code selector that writes its description
// into lbDesc, a date, a time and a free edit. The fixture parses it and connects to the demo
// database; tests either drive the modal page through testing::OnModal or build DialogPageForm
// directly.
const char* const kConDialogo = R"(<report>
  <dialog name="Parametros" caption="Parámetros" width="330" height="190">
    <label name="lbCliente" x="8" y="8" w="60" h="21" text="Cliente"/>
    <camposele name="edCliente" x="70" y="8" w="80" h="21" Text="000002"
      SelSQL="select cod_client, razon_soci from gva14" SelTitulo="Clientes" SelNombreTabla="gva14"
      SelCampoPrincipal="cod_client" SelColumnaInicial="cod_client"
      SelColumnaDescripcion="razon_soci" Etiqueta="lbDesc"/>
    <label name="lbDesc" x="160" y="8" w="160" h="21" text=""/>
    <label name="lbDesde" x="8" y="40" w="60" h="21" text="Desde"/>
    <dateedit name="dtDesde" x="70" y="40" w="121" h="21"/>
    <horaedit name="hrDesde" x="200" y="40" w="121" h="21" text="08:00"/>
    <edit name="edNota" x="70" y="72" w="200" h="21" text="nota"/>
  </dialog>
  <dataset name="cli"><sql>select razon_soci from gva14 where cod_client = ?</sql>
    <param value="edCliente.Text"/></dataset>
  <title height="20"><text x="0" y="0" w="190" h="10">[edCliente.Text] [cli.razon_soci] [FormatDateTime('dd/mm/yyyy', dtDesde.Date)] [hrDesde.Text] [edNota.Text]</text></title>
</report>)";

// Every item's text on every page, each followed by "|", so one find checks what the report
// printed.
std::string Texts(const PreparedReport& r) {
  std::string out;
  for (const auto& p : r.pages)
    for (const auto& i : p.items) out += i.text + "|";
  return out;
}

class DialogPageTest : public ::testing::Test {
 protected:
  // Connects to the demo database first; DialogPageForm uses conexion to look up descriptions.
  void SetUp() override {
    ASSERT_TRUE(testing::ConnectDemo(conexion, db));
    auto t = ParseTemplate(kConDialogo);
    ASSERT_TRUE(t) << t.status().message();
    tpl = std::move(*t);
  }
  test::DemoDb db;
  desktop::TOVConn conexion;
  Template tpl;
};

// The page is shown modally inside Preparar, so the callback sets the controls before it accepts.
TEST_F(DialogPageTest, ControlsFeedTheReportByName) {
  ASSERT_EQ(tpl.dialogs.size(), 1u);
  ReportWindows module(ReportContext{&conexion, {}, {}});
  std::string label;
  testing::OnModal([&](QWidget* w) {
    auto* page = dynamic_cast<DialogPageForm*>(w);
    ASSERT_NE(page, nullptr);
    // Read before any edit: at that point the description comes from the initial Text "000002".
    label = static_cast<QLabel*>(page->Control("lbDesc"))->text().toStdString();
    static_cast<desktop::TOVDateEdit*>(page->Control("dtDesde"))
        ->SetDate(EncodeDateTime(2026, 3, 1));
    // "9:5" must read back as 09:05 in hrDesde.Text.
    static_cast<desktop::THoraEdit*>(page->Control("hrDesde"))->SetText("9:5");
    testing::Grab(w, "dialog_page");
    static_cast<QDialog*>(w)->accept();
  });
  const PreparedRun run = module.Preparar(tpl, nullptr);
  EXPECT_EQ(label, "Juana Pérez") << "a code that exists shows its description";
  ASSERT_FALSE(run.cancelled);
  ASSERT_TRUE(run.status.ok()) << run.status.message();
  // One text made of all five expressions, each read from its control after the page closed.
  EXPECT_NE(Texts(run.report).find("000002 Juana Pérez 01/03/2026 09:05 nota"), std::string::npos)
      << Texts(run.report);
  ASSERT_EQ(run.queries.size(), 1u);
  // The dataset param edCliente.Text ran as the query's first argument.
  EXPECT_EQ(std::get<std::string>(run.queries[0].args.at(0)), "000002");
}

TEST_F(DialogPageTest, CancelEndsTheRunBeforeAnyQuery) {
  ReportWindows module(ReportContext{&conexion, {}, {}});
  // Rejecting the page cancels the whole run.
  testing::OnModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  const PreparedRun run = module.Preparar(tpl, nullptr);
  EXPECT_TRUE(run.cancelled);
  EXPECT_TRUE(run.report.pages.empty());
  EXPECT_TRUE(run.queries.empty());
}

TEST_F(DialogPageTest, ACodeThatDoesNotExistLeavesTheLabel) {
  // Built without Preparar, so no modal loop is needed to test the controls.
  DialogPageForm page(tpl.dialogs[0], &conexion);
  auto* campo = static_cast<desktop::TOVCampoSele*>(page.Control("edCliente"));
  auto* label = static_cast<QLabel*>(page.Control("lbDesc"));
  ASSERT_EQ(label->text().toStdString(), "Juana Pérez");
  campo->setText("999999");
  // MostrarDescripcion looks the typed code up again and fills the label only when it is found.
  campo->MostrarDescripcion();
  EXPECT_EQ(label->text().toStdString(), "Juana Pérez");
  campo->setText("000001");
  campo->MostrarDescripcion();
  EXPECT_EQ(label->text().toStdString(), "Ferretería del Centro S.R.L.");
  static_cast<desktop::TOVDateEdit*>(page.Control("dtDesde"))->setText("");
  Variant v;
  ASSERT_TRUE(page.Valor("dtDesde.Date", v));
  // An empty date field still reads, as the value -36522.
  EXPECT_DOUBLE_EQ(v.ToFloat(), -36522) << "an empty date field reads the empty date";
  // A control name not on the page reads false.
  EXPECT_FALSE(page.Valor("noExiste.Text", v));
}

}  // namespace
}  // namespace ov::report::qt
