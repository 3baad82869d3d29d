// The designer: bands, objects and datasets edited and saved as the template's XML.
#include "report-library/qt/designer.h"

#include <gtest/gtest.h>

#include <QFileDialog>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGraphicsView>
#include <QMenu>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <algorithm>

#include "report-library/qt/report_windows.h"
#include "tests/report-qt/qt_support.h"

namespace ov::report::qt {
namespace {

namespace fs = std::filesystem;

// Edits a template through DesignerWindow's own methods, the way its menus and property table
// would, then saves it and reads the file back with LoadTemplate to check what was written. kBase
// is a minimal template with a page and one dataset that the tests start from. The modal entry
// points, EditReporte and NuevoReporte, are driven through testing::OnModal callbacks, which act
// on the dialog once it is shown and decide whether it saves before it closes. The Spanish tool
// bar and the clipping of texts are checked on the scene of an existing template.
const char* const kBase = R"(<report>
  <page paper="A4" margin="10"/>
  <dataset name="cli"><sql>select cod_client from gva14</sql></dataset>
</report>
)";

// The property table as a user edits it: the value cell of the row with that name.
void EditProperty(DesignerWindow& d, const std::string& name, const std::string& value) {
  // The property table lists the selected node's properties as name/value rows, so the selection
  // decides which node an edit reaches.
  QTableWidget* t = d.Propiedades();
  for (int r = 0; r < t->rowCount(); ++r)
    if (t->item(r, 0)->text().toStdString() == name) {
      t->item(r, 1)->setText(QString::fromStdString(value));
      return;
    }
  // Reached only when no row has that name.
  ADD_FAILURE() << "no property " << name;
}

// Each call below acts on the node selected at that moment: AgregarBanda and AgregarObjeto select
// what they add, and Seleccionar changes the selection by hand.
TEST(Designer, BandsObjectsAndDatasetsAreSavedAndReadBackEqual) {
  test::TempDir dir;
  const fs::path file = dir.path() / "informe.fr3";
  testing::WriteFile(file, kBase);
  ReportWindows module(ReportContext{});
  DesignerWindow d(&module, file.string(), dir.path().string());
  ASSERT_TRUE(d.Cargado()) << d.ErrorCarga();

  const pugi::xml_node title = d.AgregarBanda("title");
  ASSERT_TRUE(title);
  EditProperty(d, "height", "25");
  const pugi::xml_node text = d.AgregarObjeto("text");
  ASSERT_TRUE(text);
  // On a text object the content is the expression text it prints.
  d.FijarContenido("Clientes: [COUNT()] de [EMPRESA]");
  // 2.25 is halfway between grid steps and is saved as 2.5.
  d.Mover(5, 2.25);
  d.Dimensionar(60, 8);
  EditProperty(d, "bold", "true");
  // A data band tied to the dataset "cli" from kBase.
  ASSERT_TRUE(d.AgregarBanda("data", "cli"));
  d.AgregarObjeto("text");
  d.FijarContenido("[cli.cod_client]");
  // On a dataset, FijarContenido sets its SQL instead of a text.
  d.Seleccionar(d.Raiz().child("dataset"));
  d.FijarContenido("select cod_client, razon_soci from gva14 where cod_client > ?");
  // A new param child on the dataset, whose value attribute is set through the selection.
  d.Seleccionar(d.Raiz().child("dataset").append_child("param"));
  d.FijarAtributo("value", "'000001'");
  d.Seleccionar(d.Raiz().child("title"));
  d.show();
  testing::Grab(&d, "designer");
  // Written back to the same file that was loaded.
  ASSERT_TRUE(d.Guardar());

  auto tpl = LoadTemplate(file.string());
  ASSERT_TRUE(tpl) << tpl.status().message();
  ASSERT_TRUE(tpl->title.present);
  EXPECT_DOUBLE_EQ(tpl->title.height, 25);
  ASSERT_EQ(tpl->title.objects.size(), 1u);
  const ObjectDef& o = tpl->title.objects[0];
  EXPECT_DOUBLE_EQ(o.x, 5);
  EXPECT_DOUBLE_EQ(o.y, 2.5) << "moves snap to half a millimetre";
  EXPECT_DOUBLE_EQ(o.w, 60);
  EXPECT_DOUBLE_EQ(o.h, 8);
  EXPECT_TRUE(o.font.bold);
  ASSERT_EQ(tpl->datasets.size(), 1u);
  EXPECT_EQ(tpl->datasets[0].sql, "select cod_client, razon_soci from gva14 where cod_client > ?");
  EXPECT_EQ(tpl->datasets[0].params.size(), 1u);
  ASSERT_EQ(tpl->data.size(), 1u);
  EXPECT_EQ(tpl->data[0].dataset, "cli");

  // A second window on the saved file must give the same text, so saving and loading round-trip.
  DesignerWindow again(&module, file.string(), dir.path().string());
  EXPECT_EQ(again.Texto(), d.Texto());
}

TEST(Designer, EditReporteAnswersTheNameTheDesignerSavedUnder) {
  test::TempDir dir, job_path;
  fs::create_directory(dir.path() / "sub");
  const fs::path file = dir.path() / "sub" / "informe.fr3";
  testing::WriteFile(file, kBase);
  ReportWindows module(ReportContext{});
  std::string folder;
  // Runs once the designer opens as a modal dialog; Save As changes the name that EditReporte
  // returns.
  testing::OnModal([&](QWidget* w) {
    auto* d = dynamic_cast<DesignerWindow*>(w);
    ASSERT_NE(d, nullptr);
    folder = d->Carpeta();
    EXPECT_TRUE(d->GuardarComo((dir.path() / "sub" / "otro.fr3").string()));
    d->accept();
  });
  // EditReporte returns only after the callback has accepted the dialog.
  auto r = module.EditReporte(file.string());
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (dir.path() / "sub" / "otro.fr3").string());
  EXPECT_EQ(folder, (dir.path() / "sub").string()) << "the template's own folder";
  EXPECT_TRUE(LoadTemplate(*r));
  // Closed without saving: the name it was opened with.
  testing::OnModal([](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
  // Accepted without saving, EditReporte gives back the name it was opened with.
  EXPECT_EQ(*module.EditReporte(file.string()), file.string());
  // A file that does not exist gives an empty name.
  EXPECT_EQ(*module.EditReporte((dir.path() / "no_existe.fr3").string()), "");
}

// The order template as the user meets it: a Spanish tool bar, and each text drawn at its own size
// inside its object, so neighbouring texts do not run over each other.
TEST(Designer, SpanishToolBarAndTextsInsideTheirObjects) {
  ReportWindows module(ReportContext{});
  DesignerWindow d(&module, (test::SourceDir() / "rpt" / "pedido.fr3").string(), "");
  ASSERT_TRUE(d.Cargado()) << d.ErrorCarga();
  std::vector<std::string> textos;
  // Collects the text of every tool button and of each action in its drop-down menu.
  for (const QToolBar* barra : d.findChildren<QToolBar*>()) {
    for (QAction* a : barra->actions()) {
      if (auto* boton = qobject_cast<QToolButton*>(barra->widgetForAction(a))) {
        textos.push_back(boton->text().toStdString());
        if (boton->menu())
          for (const QAction* m : boton->menu()->actions())
            textos.push_back(m->text().toStdString());
      }
    }
  }
  ASSERT_FALSE(textos.empty());
  // The template's element names must never show raw on a button or menu.
  for (const char* ingles :
       {"text", "line", "box", "barcode", "dataset", "dialog", "title", "pageheader", "pagefooter",
        "summary", "data", "label", "edit", "camposele", "dateedit", "horaedit"}) {
    EXPECT_EQ(std::count(textos.begin(), textos.end(), ingles), 0) << ingles;
  }
  EXPECT_NE(std::count(textos.begin(), textos.end(), "Texto"), 0);

  const QGraphicsScene* escena = d.findChild<QGraphicsView*>()->scene();
  int dentro = 0;
  for (const QGraphicsItem* item : escena->items()) {
    const auto* texto = dynamic_cast<const QGraphicsSimpleTextItem*>(item);
    // Only texts inside an object count; free texts without a parent item are skipped.
    if (!texto || !texto->parentItem()) continue;
    ++dentro;
    EXPECT_TRUE(texto->parentItem()->flags() & QGraphicsItem::ItemClipsChildrenToShape)
        << texto->text().toStdString();
    // Drawn at the template's size, a line fits the height the template gave its object.
    EXPECT_LE(texto->font().pixelSize(), texto->parentItem()->boundingRect().height())
        << texto->text().toStdString();
  }
  // Ensures the loop above checked more than five texts and did not pass vacuously.
  EXPECT_GT(dentro, 5);
  testing::Grab(&d, "designer_pedido");
}

TEST(Designer, NuevoReporteStartsOnA4AndSavesInThePath) {
  test::TempDir path;
  ReportWindows module(ReportContext{});
  std::string dialog_folder, paper;
  double margin = 0;
  // The outer callback inspects the new template's page before editing it.
  testing::OnModal([&](QWidget* w) {
    auto* d = dynamic_cast<DesignerWindow*>(w);
    ASSERT_NE(d, nullptr);
    const pugi::xml_node page = d->Raiz().child("page");
    paper =
        std::string(page.attribute("paper").value()) + " " + page.attribute("orientation").value();
    margin = page.attribute("margin").as_double();
    d->AgregarBanda("title");
    // The nested callback handles the file dialog that Guardar opens for an unnamed template, with
    // d as its parent, and picks "nuevo" without an extension.
    testing::OnModal(
        [&](QWidget* f) {
          auto* files = dynamic_cast<QFileDialog*>(f);
          ASSERT_NE(files, nullptr);
          dialog_folder = files->directory().absolutePath().toStdString();
          files->selectFile("nuevo");
          static_cast<QDialog*>(files)->accept();
        },
        d);
    EXPECT_TRUE(d->Guardar());
    d->accept();
  });
  const std::string saved = module.NuevoReporte(path.path().string());
  EXPECT_EQ(paper, "A4 portrait");
  EXPECT_DOUBLE_EQ(margin, 10);
  // Compared with the canonical form of the path, as the dialog reports an absolute, resolved
  // folder.
  EXPECT_EQ(dialog_folder, fs::canonical(path.path()).string());
  // The template extension is added to the chosen name.
  EXPECT_EQ(saved, (path.path() / "nuevo.fr3").string());
  auto tpl = LoadTemplate(saved);
  ASSERT_TRUE(tpl) << tpl.status().message();
  EXPECT_TRUE(tpl->title.present);
  // A4 portrait gives a width of 210 and the margin of 10 becomes the left margin.
  EXPECT_DOUBLE_EQ(tpl->page.width, 210);
  EXPECT_DOUBLE_EQ(tpl->page.left, 10);

  // Never saved: no name.
  testing::OnModal([](QWidget* w) { static_cast<QDialog*>(w)->accept(); });
  // Closed without ever being saved, NuevoReporte returns an empty name.
  EXPECT_EQ(module.NuevoReporte(path.path().string()), "");
}

}  // namespace
}  // namespace ov::report::qt
