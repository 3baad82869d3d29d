// The preview: through the library and its plug-in, and its pages, zoom and exports.
#include "report-library/qt/preview.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QMenu>
#include <nlohmann/json.hpp>

#include "desktop-common/ov_conn.h"
#include "report-library/units/clases_ov.h"
#include "tests/report-library/report_test_util.h"
#include "tests/report-qt/qt_support.h"

namespace ov::report::qt {
namespace {

namespace fs = std::filesystem;
using testing::OnModal;

const char* const kClientes = R"(<report>
  <dataset name="cli"><sql>select cod_client, razon_soci from gva14 order by cod_client</sql></dataset>
  <title height="10"><text x="0" y="0" w="150" h="8">Clientes de [EMPRESA]</text></title>
  <data dataset="cli"><row height="60"><text x="0" y="0" w="150" h="6">[cli.cod_client] [cli.razon_soci]</text></row></data>
</report>)";

// Job binds a demo database, a template path and an action number; Run loads the report library
// from the build's bin folder and passes the server name, the template, the action and a single
// variable named EMPRESA with its value, answering whatever VerReporteJob answers.
struct Job {
  test::DemoDb& db;
  fs::path informe;
  int accion;
  std::int32_t Run() const {
    return report::testing::VerReporteJob(test::BinaryDir() / "bin" / "libOVReporteDll.so",
                                          db.ServerName(), informe, accion,
                                          {{{"nombre", "EMPRESA"}, {"valor", "Agua Demo"}}});
  }
};

// The library reaches its plug-in, which uses the running application and opens the window the
// action names; the action answers 0 once the window is closed.
TEST(ReportPlugin, InteractiveActionsOpenTheirWindowAndAnswerZero) {
  test::DemoDb db;
  test::TempDir dir;
  testing::WriteFile(dir.path() / "clientes.fr3", kClientes);
  // Each case maps an action number to the object name of the window it must open; only the
  // preview case names a screenshot, and a null shot skips the grab.
  const struct {
    int accion;
    const char* window;
    const char* shot;
  } cases[] = {{0, "PreviewWindow", "preview_plugin"},
               {1, "DesignerWindow", nullptr},
               {2, "DesignerWindow", nullptr},
               {3, "QPrintDialog", nullptr}};
  for (const auto& c : cases) {
    std::string seen, status;
    // The handler is installed before Run because the window opens while Run is still inside the
    // library; it reads the status label only when the window has one named estado.
    OnModal([&](QWidget* w) {
      seen = w->objectName().toStdString();
      if (auto* label = w->findChild<QLabel*>("estado")) status = label->text().toStdString();
      if (c.shot) testing::Grab(w, c.shot);
      w->close();
    });
    EXPECT_EQ((Job{db, dir.path() / "clientes.fr3", c.accion}.Run()), 0) << c.accion;
    EXPECT_EQ(seen, c.window) << c.accion;
    // Only the preview has a page status; the test checks the "Página 1 de" prefix because the
    // total page count depends on the demo data.
    if (c.accion == 0) {
      EXPECT_NE(status.find("Página 1 de"), std::string::npos) << status;
    }
  }
}

// No file is ever written under this name, so each of the four actions must answer 1.
TEST(ReportPlugin, EveryActionNeedsTheTemplate) {
  test::DemoDb db;
  test::TempDir dir;
  for (int accion : {0, 1, 2, 3})
    EXPECT_EQ((Job{db, dir.path() / "no_existe.fr3", accion}.Run()), 1) << accion;
}

class PreviewTest : public ::testing::Test {
 protected:
  // ASSERT in SetUp stops the test before any window work when the demo connection fails.
  void SetUp() override {
    ASSERT_TRUE(testing::ConnectDemo(conexion, db));
    variables.Add("EMPRESA", Variant::Str("Agua Demo"));
    testing::WriteFile(dir.path() / "clientes.fr3", kClientes);
  }
  // The lambda captures this and resolves report variables from the fixture's variables, so a
  // context built here must not outlive the fixture; the third member is left empty.
  ReportContext Context() {
    return ReportContext{
        &conexion,
        [this](const std::string& n, Variant& v) { return ReportVariable(variables, n, v); },
        {}};
  }

  // Members are constructed in declaration order, so db exists before conexion is pointed at it
  // and is destroyed after it.
  test::DemoDb db;
  test::TempDir dir;
  desktop::TOVConn conexion;
  TCampos variables;
};

TEST_F(PreviewTest, PagesZoomAndExportsShowWhatWasPrepared) {
  ReportWindows module(Context());
  auto tpl = LoadTemplate((dir.path() / "clientes.fr3").string());
  ASSERT_TRUE(tpl) << tpl.status().message();
  // The template has one dataset, so exactly one query is expected from the preparation.
  PreparedRun run = module.Preparar(*tpl, nullptr);
  ASSERT_TRUE(run.status.ok()) << run.status.message();
  ASSERT_EQ(run.queries.size(), 1u);
  PreviewWindow preview(module, (dir.path() / "clientes.fr3").string(), *tpl, std::move(run));
  ASSERT_GE(preview.PageCount(), 2);
  // SetPage clamps into range: asking for page 99 lands on the last page and asking for -3 lands
  // on page 0.
  preview.SetPage(99);
  EXPECT_EQ(preview.Page(), preview.PageCount() - 1);
  preview.SetPage(-3);
  EXPECT_EQ(preview.Page(), 0);
  // A zoom of 100 is clamped to the 4.0 maximum; zoom is set back to 1.0 before the screenshot.
  preview.SetZoom(100);
  EXPECT_DOUBLE_EQ(preview.Zoom(), 4.0);
  preview.SetZoom(1.0);
  preview.show();
  testing::Grab(&preview, "preview");

  // The PDF must show the title with [EMPRESA] already replaced by the variable's value, proving
  // the export renders the prepared pages.
  ASSERT_TRUE(preview.ExportarPdf((dir.path() / "c.pdf").string()).ok());
  const std::string text = testing::PdfText(dir.path() / "c.pdf");
  EXPECT_NE(text.find("Clientes de Agua Demo"), std::string::npos) << text;
  EXPECT_NE(text.find("Juana Pérez"), std::string::npos) << text;
  ASSERT_TRUE(preview.ExportarHtml((dir.path() / "c.html").string()).ok());
  EXPECT_NE(testing::ReadFile(dir.path() / "c.html").find("Juana Pérez"), std::string::npos);

  QStringList exports;
  for (QAction* a : preview.MenuExportar()->actions()) exports << a->text();
  EXPECT_TRUE(exports.contains("Exportar a Excel (Solo Datos)")) << exports.join(",").toStdString();
}

// [NO_EXISTE] names no variable, so preparation fails; VerReporte still answers ok and the
// preview's status label carries the reason.
TEST_F(PreviewTest, AFailedPreparationStillShowsWhatItMadeAndSaysWhy) {
  testing::WriteFile(dir.path() / "mal.fr3",
                     "<report><title height='9'><text x='0' y='0' w='90' h='9'>[NO_EXISTE]"
                     "</text></title></report>");
  ReportWindows module(Context());
  std::string status;
  OnModal([&](QWidget* w) {
    status = w->findChild<QLabel*>("estado")->text().toStdString();
    w->close();
  });
  EXPECT_TRUE(module.VerReporte((dir.path() / "mal.fr3").string()).ok());
  EXPECT_NE(status.find("no se pudo preparar"), std::string::npos) << status;
}

}  // namespace
}  // namespace ov::report::qt
