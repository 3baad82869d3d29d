/*
 * Tests the desktop edit widgets and the selection dialog under a real QApplication. They are
 * driven with QTest key and mouse events, and each widget, popup and dialog is grabbed as an
 * image. Form places the control next to a second line edit, so that moving focus there triggers
 * the control's exit handling. SeleTest connects to the company demo database, adds a Zona table,
 * and opens TSeleForm through TRegSele. TRegSele's OnMostrar hook hands the shown dialog to the
 * test body. XDG_CONFIG_HOME is pointed at a temp folder, so settings the dialog writes start
 * empty and can be read back within one test.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

#include "desktop-common/general.h"
#include "desktop-common/general_ado.h"
#include "desktop-common/widgets/ov_edits.h"
#include "desktop-common/widgets/sele.h"
#include "tests/support/fixtures.h"
#include "tests/support/qt_environment.h"

namespace ov::desktop {
namespace {

// Every widget, popup and dialog is grabbed so a person can look at it.
using test::Grab;

// A window with the control and a second edit that takes the focus away.
template <typename Edit>
struct Form {
  // window is declared first so that it exists before the children take &window as their parent.
  // As Qt parent, it deletes them when it is destroyed.
  QWidget window;
  Edit* edit = new Edit(&window);
  QLineEdit* other = new QLineEdit(&window);
  Form() {
    window.resize(320, 80);
    edit->setGeometry(10, 10, 200, 24);
    other->setGeometry(10, 44, 200, 24);
    window.show();
    // Activating the window and focusing the edit lets QTest key clicks reach it, and lets Leave
    // produce a real focus-out.
    QApplication::setActiveWindow(&window);
    edit->setFocus();
  }
  // Moving focus to the other edit and processing events delivers the focus-out, which runs the
  // edit's exit handling (OnExit, formatting, pick-list check).
  void Leave() {
    other->setFocus();
    QApplication::processEvents();
  }
};

// Each case types its keys into a new edit. For example, etFloat with "1.5.2" keeps the first
// point as the separator and drops the second, giving "1.52".
TEST(AlignEdit, KeystrokesFollowTheEditType) {
  struct Case {
    const char* name;
    TEditType type;
    bool negative;
    const char* keys;
    const char* expected;
  } cases[] = {
      {"minus refused without NegativeValue", etInteger, false, "-5", "5"},
      {"minus at the start", etInteger, true, "-5", "-5"},
      {"minus not at the start", etInteger, true, "5-", "5"},
      {"point becomes the separator, a second one is dropped", etFloat, false, "1.5.2", "1.52"},
      {"hex upper-cased, g dropped", etHex, false, "afg", "AF"},
      {"binary", etBinary, false, "1021", "101"},
      {"string of digits", etString, false, "a1b2", "a1b2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new Form for each case keeps NegativeValue and the type from carrying over to the next
    // case.
    Form<TOVAlignEdit> f;
    f.edit->NegativeValue = c.negative;
    f.edit->SetEditType(c.type);
    // clear comes after SetEditType because changing the type can rewrite the text, as the next
    // test shows.
    f.edit->clear();
    QTest::keyClicks(f.edit, c.keys);
    EXPECT_EQ(f.edit->Texto(), c.expected);
  }
  // scDigit limits an etString edit to digits, so "a1b2" becomes "12".
  Form<TOVAlignEdit> digits;
  digits.edit->SetEditType(etString);
  digits.edit->SetStringCharSet(scDigit);
  QTest::keyClicks(digits.edit, "a1b2");
  EXPECT_EQ(digits.edit->Texto(), "12");

  // A second minus with a selection clears the whole text.
  Form<TOVAlignEdit> f;
  f.edit->NegativeValue = true;
  f.edit->SetEditType(etInteger);
  f.edit->setText("-12");
  f.edit->selectAll();
  QTest::keyClick(f.edit, '-');
  EXPECT_EQ(f.edit->Texto(), "");

  // Until the type is written only backspace gets through.
  Form<TOVAlignEdit> nuevo;
  QTest::keyClicks(nuevo.edit, "abc1");
  EXPECT_EQ(nuevo.edit->Texto(), "");
  Grab(f.window, "align_edit");
}

// SetEditType converts the current text: " 12 " is trimmed to "12". "1-2" is not an integer, so it
// becomes "0".
TEST(AlignEdit, TypeChangesAndTheNumberFormatOnExit) {
  Form<TOVAlignEdit> f;
  f.edit->setText(" 12 ");
  f.edit->SetEditType(etInteger);
  EXPECT_EQ(f.edit->Texto(), "12");
  EXPECT_EQ(f.edit->AsInteger(), 12);
  f.edit->SetEditType(etString);
  f.edit->setText("1-2");
  f.edit->SetEditType(etInteger);
  EXPECT_EQ(f.edit->Texto(), "0");

  QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Argentina));
  Form<TOVAlignEdit> g;
  g.edit->SetEditType(etFloat);
  g.edit->SetEditMask("0.00");
  g.edit->clear();
  QTest::keyClicks(g.edit, "3.5");
  EXPECT_EQ(g.edit->Texto(), "3,5");
  int salidas = 0;
  // OnExit must be called exactly once for one loss of focus.
  g.edit->OnExit = [&] { ++salidas; };
  g.Leave();
  EXPECT_EQ(salidas, 1);
  EXPECT_EQ(g.edit->Texto(), "3,50");
  QLocale::setDefault(QLocale::c());
  Grab(g.window, "align_edit_float");
}

// PickList entries are "code=label". The text "X" matches no code, so on exit it becomes the first
// code, "S", and the menu opens with the labels, its first item active. Triggering the second
// action writes its code, "N".
TEST(SuperEdit, AnInvalidCodeIsReplacedAndTheMenuOpensOnItsFirstItem) {
  Form<TOVSuperEdit> f;
  f.edit->SetEditType(etString);
  f.edit->PickList = {"S=SI", "N=NO"};
  f.edit->setText("X");
  f.Leave();
  EXPECT_EQ(f.edit->Texto(), "S");
  QMenu& menu = f.edit->Menu();
  ASSERT_TRUE(menu.isVisible());
  ASSERT_EQ(menu.actions().size(), 2);
  EXPECT_EQ(menu.actions()[0]->text(), "SI");
  EXPECT_EQ(menu.actions()[1]->text(), "NO");
  EXPECT_EQ(menu.activeAction(), menu.actions()[0]);
  Grab(menu, "super_edit_menu");
  menu.actions()[1]->trigger();
  menu.close();
  EXPECT_EQ(f.edit->Texto(), "N");

  // Accepted codes, empty text with EmptyText, and no list at all leave the text alone.
  f.edit->setText("N");
  // A listed code is accepted. Empty text is accepted only once EmptyText is true.
  EXPECT_TRUE(f.edit->PickListAccepts());
  f.edit->setText("");
  EXPECT_FALSE(f.edit->PickListAccepts());
  f.edit->EmptyText = true;
  EXPECT_TRUE(f.edit->PickListAccepts());
  // With the list cleared, no check applies, so "Z" survives leaving the field.
  f.edit->PickList.clear();
  f.edit->setText("Z");
  f.edit->setFocus();
  f.Leave();
  EXPECT_EQ(f.edit->Texto(), "Z");
  Grab(f.window, "super_edit");
}

TEST(DateEdit, EmptyDatesAndTheCalendar) {
  Form<TOVDateEdit> f;
  // A date one day before 31 December 1899 shows as an edit with no digits and reads back as
  // kFechaVacia.
  f.edit->SetDate(DeQDate(QDate(1899, 12, 31)) - 1);
  EXPECT_EQ(f.edit->text().remove('/').trimmed(), "");
  EXPECT_EQ(f.edit->Date(), kFechaVacia);

  // An empty edit opens the calendar on 1 January 1800.
  QDate abierta;
  // The hook receives the popup while it is open. The test records its selected date and rejects
  // it, so an empty edit is shown to open on 1 January 1800.
  f.edit->OnCalendarioAbierto = [&](TfrmCalendarioPop& p) {
    abierta = p.MonthCalendar1()->selectedDate();
    Grab(p, "calendar_popup");
    p.reject();
    return true;
  };
  f.edit->ShowCalendar();
  EXPECT_EQ(abierta, QDate(1800, 1, 1));

  int elegidas = 0;
  f.edit->OnSetCalendarDate = [&] { ++elegidas; };
  f.edit->OnCalendarioAbierto = [&](TfrmCalendarioPop& p) {
    p.MonthCalendar1()->setSelectedDate(QDate(2024, 3, 15));
    // Enter records the date in Elegida but leaves result() at 0 until accept. Only accept writes
    // "15/03/2024" and fires OnSetCalendarDate, once.
    QTest::keyClick(p.MonthCalendar1(), Qt::Key_Return);  // Enter keeps the popup open
    EXPECT_EQ(p.result(), 0);
    EXPECT_EQ(p.Elegida(), QDate(2024, 3, 15));
    p.accept();
    return true;
  };
  f.edit->ShowCalendar();
  EXPECT_EQ(elegidas, 1);
  EXPECT_EQ(f.edit->text(), "15/03/2024");
  EXPECT_EQ(f.edit->Date(), DeQDate(QDate(2024, 3, 15)));

  // Pressing the button, moving off and releasing opens nothing.
  int abiertas = 0;
  f.edit->OnCalendarioAbierto = [&](TfrmCalendarioPop& p) {
    ++abiertas;
    p.reject();
    return true;
  };
  // The button is pressed, the mouse leaves, and it is released outside: no calendar opens. A
  // plain click afterwards opens exactly one.
  QToolButton* boton = f.edit->Boton();
  QTest::mousePress(boton, Qt::LeftButton, {}, boton->rect().center());
  QTest::mouseMove(boton, QPoint(-50, -50));
  QTest::mouseRelease(boton, Qt::LeftButton, {}, QPoint(-50, -50));
  EXPECT_EQ(abiertas, 0);
  QTest::mouseClick(boton, Qt::LeftButton);
  EXPECT_EQ(abiertas, 1);

  // 31 February does not exist, so on exit the date reads as empty.
  f.edit->setText("31/02/2024");
  f.Leave();
  EXPECT_EQ(f.edit->Date(), kFechaVacia);
  Grab(f.window, "date_edit");
}

TEST(DateEdit, CalendarNearTheBottomOpensAboveAndStaysOnTheScreen) {
  QWidget window;
  const QRect pantalla = window.screen()->geometry();
  // The window sits near the bottom-right corner of the screen. The popup built for the edit must
  // open wholly above the edit's top edge, in global coordinates, and stay inside the screen.
  window.setGeometry(pantalla.right() - 150, pantalla.bottom() - 60, 140, 40);
  auto* edit = new TOVDateEdit(&window);
  edit->setGeometry(0, 0, 140, 24);
  window.show();
  QApplication::processEvents();
  TfrmCalendarioPop popup(edit);
  const QPoint arriba = edit->mapToGlobal(QPoint(0, 0));
  EXPECT_LE(popup.geometry().bottom(), arriba.y());
  EXPECT_TRUE(pantalla.contains(popup.geometry()))
      << popup.geometry().x() << "," << popup.geometry().y();
}

// ---- Selection dialog and lookup field -------------------------------------------------------

class SeleTest : public testing::Test {
 protected:
  // The previous XDG_CONFIG_HOME is saved for TearDown. The Zona rows are inserted with codes 3,
  // 1, 2, 0, so the dialog's sort is visible.
  void SetUp() override {
    const char* old = std::getenv("XDG_CONFIG_HOME");
    if (old) old_ = old;
    setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    conn_.Servidor = db_.ServerName();
    conn_.BaseDatos = test::kCompany;
    conn_.Usuario = "sa";
    ASSERT_TRUE(conn_.Conectar(true));
    conn_.EjecutarSentencia(
        "create table Zona (codigo INT NULL, nombre VARCHAR(30) NULL, importe DECIMAL(18,2) NULL)");
    conn_.EjecutarSentencia(
        "insert into Zona (codigo, nombre, importe) values (3, 'Centro', 10.5), (1, 'Norte', "
        "2), (2, 'Sur', 7.25), (0, 'Sin zona', 0)");
  }
  void TearDown() override {
    if (old_.empty())
      unsetenv("XDG_CONFIG_HOME");
    else
      setenv("XDG_CONFIG_HOME", old_.c_str(), 1);
  }
  // The dialog built on the query, handed to `drive` while it is shown.
  int Open(TRegSele& reg, const std::function<void(TSeleForm&)>& drive) {
    reg.Conexion = &conn_;
    if (reg.SQL.empty()) reg.SQL = "select codigo, nombre, importe from Zona";
    reg.OnMostrar = [&](TSeleForm& f) {
      f.show();
      QApplication::processEvents();
      drive(f);
      if (!f.property("cerrado").toBool()) f.reject();
    };
    return reg.Ejecutar();
  }
  // This reads the model's displayed values, so the result follows the current sort and filter.
  std::vector<std::string> Column(const TSeleForm& f, int c) {
    std::vector<std::string> out;
    for (int r = 0; r < f.Grilla->model()->rowCount(); ++r)
      out.push_back(f.Grilla->model()->index(r, c).data().toString().toStdString());
    return out;
  }

  test::TempDir config_;
  std::string old_;
  test::DemoDb db_;
  TOVConn conn_;
};

TEST_F(SeleTest, OrderSearchAndFiltersWorkInMemory) {
  TRegSele reg;
  reg.Titulo = "Zonas";
  reg.ColumnaInicial = "codigo";
  // Sorted by codigo, the rows are Sin zona (0), Norte (1), Sur (2) and Centro (3). The labels
  // show codigo 0+1+2+3 = 6, importe 0+2+7.25+10.5 = 19.75, and the 4 records.
  reg.Totales = "0-2";
  Open(reg, [&](TSeleForm& f) {
    EXPECT_EQ(f.windowTitle(), "Zonas");
    EXPECT_EQ(Column(f, 1), (std::vector<std::string>{"Sin zona", "Norte", "Sur", "Centro"}));
    EXPECT_EQ(f.etInfoBuscar->text(), "Buscar por: codigo");
    const auto labels = f.sbTotales->findChildren<QLabel*>();
    ASSERT_EQ(labels.size(), 3);
    EXPECT_EQ(labels[0]->text(), "Total codigo: 6");
    EXPECT_EQ(labels[1]->text(), "Total importe: 19.75");
    EXPECT_EQ(labels[2]->text(), "Registros: 4  ");
    Grab(f, "sele_form");

    // Clicking the sort column again switches to DESC. A different column sorts ASC and also
    // becomes the search field.
    f.GrillaTitleClick(0);  // the sort column again: descending
    EXPECT_EQ(f.Orden(), "DESC");
    EXPECT_EQ(Column(f, 0).front(), "3");
    f.GrillaTitleClick(1);  // another column: ascending by it
    EXPECT_EQ(f.Orden(), "ASC");
    EXPECT_EQ(f.CampoBusqueda(), "nombre");
    EXPECT_EQ(Column(f, 1), (std::vector<std::string>{"Centro", "Norte", "Sin zona", "Sur"}));

    // A search that finds nothing leaves the grid where it was.
    f.Grilla->setCurrentIndex(f.Grilla->model()->index(1, 1));
    f.Campo0->setText("Zzz");
    EXPECT_TRUE(f.btnBuscar->isDefault());
    f.btnBuscarClick();
    EXPECT_EQ(f.Grilla->currentIndex().row(), 1);
    EXPECT_TRUE(f.btnBuscar->isDefault());
    f.Campo0->setText("su");
    f.btnBuscarClick();
    EXPECT_EQ(f.Grilla->currentIndex().data().toString(), "Sur");
    EXPECT_TRUE(f.btnAceptar->isDefault());

    // With Filtrar checked, each keystroke filters in memory: "n" keeps Centro, Norte and Sin zona
    // but not Sur. Clearing the text brings back all 4 rows.
    f.opFiltrar->setChecked(true);
    f.Campo0->setText("n");
    EXPECT_EQ(Column(f, 1), (std::vector<std::string>{"Centro", "Norte", "Sin zona"}));
    f.Campo0->clear();
    EXPECT_EQ(f.Grilla->model()->rowCount(), 4);

    // Choosing another search column reopens in ascending order.
    f.GrillaTitleClick(2);
    f.GrillaTitleClick(2);
    f.cboBuscar->setCurrentIndex(f.cboBuscar->findText("codigo"));
    EXPECT_EQ(f.Orden(), "ASC");
    EXPECT_EQ(f.CampoBusqueda(), "codigo");
    EXPECT_EQ(Column(f, 0), (std::vector<std::string>{"0", "1", "2", "3"}));

    // Return on row 2 (Sur) accepts, so Resultado holds that single row.
    f.Grilla->setCurrentIndex(f.Grilla->model()->index(2, 1));
    QTest::keyClick(f.Grilla, Qt::Key_Return);
  });
  ASSERT_EQ(reg.Resultado->RecordCount(), 1);
  EXPECT_EQ(reg.Resultado->Valor(0, "nombre").ToString(), "Sur");
}

TEST_F(SeleTest, EmptyResultsAndEscape) {
  TRegSele vacio;
  vacio.SQL = "select codigo, nombre from Zona where codigo > 100";
  vacio.ColumnaInicial = "codigo";
  // With no rows, the Excel button is disabled and Aceptar does nothing, so "cerrado" stays false
  // and Open rejects the dialog. Escape also ends with an empty Resultado.
  Open(vacio, [&](TSeleForm& f) {
    EXPECT_FALSE(f.spExcel->isEnabled());
    f.btnAceptarClick();  // nothing to accept
    EXPECT_FALSE(f.property("cerrado").toBool());
    Grab(f, "sele_form_empty");
  });
  EXPECT_EQ(vacio.Resultado->RecordCount(), 0);

  TRegSele reg;
  reg.ColumnaInicial = "codigo";
  Open(reg, [&](TSeleForm& f) { QTest::keyClick(&f, Qt::Key_Escape); });
  EXPECT_EQ(reg.Resultado->RecordCount(), 0);
}

TEST_F(SeleTest, MarkedRowsComeBackInTheOrderTheyWereMarked) {
  TRegSele reg;
  reg.ColumnaInicial = "codigo";
  reg.MultiSeleccion = true;
  // In the grid sorted by codigo, rows 3, 0, 2 hold codes 3, 0, 2. After F10, Resultado lists them
  // in that marking order, not in grid order.
  Open(reg, [&](TSeleForm& f) {
    auto* sel = f.Grilla->selectionModel();
    sel->clearSelection();
    for (int r : {3, 0, 2})
      sel->select(f.Grilla->model()->index(r, 0),
                  QItemSelectionModel::Select | QItemSelectionModel::Rows);
    QTest::keyClick(&f, Qt::Key_F10);
  });
  ASSERT_EQ(reg.Resultado->RecordCount(), 3);
  EXPECT_EQ(reg.Resultado->Valor(0, "codigo").ToInt(), 3);
  EXPECT_EQ(reg.Resultado->Valor(1, "codigo").ToInt(), 0);
  EXPECT_EQ(reg.Resultado->Valor(2, "codigo").ToInt(), 2);
}

TEST_F(SeleTest, SettingsSurviveAReopen) {
  {
    TRegSele reg;
    reg.ColumnaInicial = "codigo";
    Open(reg, [&](TSeleForm& f) {
      f.opIncremental->setChecked(true);
      f.opTodos->setChecked(true);
      f.cboBuscar->setCurrentIndex(f.cboBuscar->findText("nombre"));
      f.Grilla->setColumnHidden(2, true);
      f.Grilla->setColumnWidth(0, 77);
      f.reject();
    });
  }
  // Reopening the same SQL restores the options, the search column, the width and the hidden
  // column.
  TRegSele reg;
  reg.ColumnaInicial = "codigo";
  Open(reg, [&](TSeleForm& f) {
    EXPECT_TRUE(f.opIncremental->isChecked());
    EXPECT_FALSE(f.opFiltrar->isChecked());
    EXPECT_TRUE(f.opTodos->isChecked());
    EXPECT_EQ(f.CampoBusqueda(), "nombre");
    EXPECT_EQ(f.Grilla->columnWidth(0), 77);
    EXPECT_TRUE(f.Grilla->isColumnHidden(2));
  });
  // Another query keeps its own settings; the two boxes are shared.
  TRegSele otra;
  otra.SQL = "select nombre, codigo from Zona";
  otra.ColumnaInicial = "codigo";
  // This query differs only in column order, yet opTodos and the search column start fresh, while
  // opIncremental keeps the checked value.
  Open(otra, [&](TSeleForm& f) {
    EXPECT_TRUE(f.opIncremental->isChecked());
    EXPECT_FALSE(f.opTodos->isChecked());
    EXPECT_EQ(f.CampoBusqueda(), "codigo");
  });
}

TEST_F(SeleTest, LookupFieldChecksTheCodeAndShowsItsDescription) {
  QWidget window;
  auto* campo = new TOVCampoSele(&window);
  auto* etiqueta = new QLabel(&window);
  auto* otro = new QLineEdit(&window);
  campo->setGeometry(10, 10, 80, 24);
  etiqueta->setGeometry(100, 10, 200, 24);
  otro->setGeometry(10, 40, 80, 24);
  campo->Conexion = &conn_;
  // SelSQL holds the select and its Where clause as separate lines. SelCampoPrincipal is the
  // column the typed code is checked against, and SelColumnaDescripcion is the column shown in
  // SelEtiqueta.
  campo->SelSQL = {"select codigo, nombre from Zona", "Where codigo >= 0;"};
  campo->SelTitulo = "Zonas";
  campo->SelCampoPrincipal = "codigo";
  campo->SelNombreTabla = "Zona";
  campo->SelColumnaInicial = "codigo";
  campo->SelColumnaDescripcion = "nombre";
  campo->SelEtiqueta = etiqueta;
  std::vector<std::pair<std::string, std::string>> avisos;
  // After each check, the hook receives the resulting code and description. The test keeps every
  // pair so it can inspect the last one.
  campo->OnSetTextEvent = [&](QObject*, const std::string& t, const std::string& d) {
    avisos.emplace_back(t, d);
  };
  int dialogos = 0;
  campo->OnSeleccion = [&](TSeleForm& f) {
    ++dialogos;
    Grab(f, "campo_sele_dialog");
    f.reject();
  };
  window.show();

  // The empty value is taken without a check; only its description is looked up.
  campo->SetEditType(etInteger);
  campo->SelCampoVacio = true;
  campo->setText("0");
  campo->DoExit();
  EXPECT_EQ(dialogos, 0);
  EXPECT_EQ(etiqueta->text(), "Sin zona");
  // An existing code: no dialog, its description.
  campo->setText("2");
  campo->DoExit();
  EXPECT_EQ(dialogos, 0);
  EXPECT_EQ(etiqueta->text(), "Sur");
  EXPECT_EQ(avisos.back(), (std::pair<std::string, std::string>{"2", "Sur"}));
  Grab(window, "campo_sele");

  // An unknown code opens the dialog; cancelled, the field and its label end empty.
  campo->SetEditType(etString);
  campo->SelCampoPrincipal = "nombre";
  campo->SelColumnaInicial = "nombre";
  campo->setText("Oeste");
  campo->DoExit();
  EXPECT_EQ(dialogos, 1);
  EXPECT_EQ(campo->Texto(), "");
  EXPECT_EQ(etiqueta->text(), "");
  EXPECT_EQ(avisos.back(), (std::pair<std::string, std::string>{"", ""}));

  // Picked in the dialog, the code becomes the text.
  campo->OnSeleccion = [&](TSeleForm& f) {
    f.Campo0->setText("Cen");
    f.btnBuscarClick();
    f.btnAceptarClick();
  };
  campo->setText("Oeste");
  campo->DoExit();
  EXPECT_EQ(campo->Texto(), "Centro");
  EXPECT_EQ(etiqueta->text(), "Centro");
}

}  // namespace
}  // namespace ov::desktop
