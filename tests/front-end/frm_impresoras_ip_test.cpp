// The network printers form on the demo dictionary: states, validation, rows written, copy,
// search, and the test ticket against an in-test printer.
#include "front-end/frm_impresoras_ip.h"

#include <gtest/gtest.h>

#include <QGroupBox>
#include <QTableView>
#include <QTest>
#include <QToolBar>
#include <filesystem>

#include "desktop-common/general.h"
#include "desktop-common/widgets/sele.h"
#include "front-end/printer_test_ticket.h"
#include "tests/front-end/cajas.h"
#include "tests/front-end/demo_conn.h"
#include "tests/front-end/printer_listener.h"
#include "tests/support/fixtures.h"
#include "tests/support/qt_environment.h"

namespace ov::front {
namespace {

namespace fs = std::filesystem;
namespace d = ov::desktop;

class FrmImpresorasIPTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The search dialog keeps its settings per user.
    setenv("XDG_CONFIG_HOME", config_.path().c_str(), 1);
    d::UserName = "sa";
    d::DiccionarioTango = test::kDictionary;
    // The globals are set first, then a connection is opened on the demo dictionary, which is
    // shared with the form under test.
    conn_ = ConexionDemo(db_, test::kDictionary);
    // Each case lays out its own printers.
    conn_->EjecutarSentencia("delete from OVGateDB_ImpresoraIP");
  }
  void Insertar(int id, const std::string& descripcion, const std::string& ip, int puerto) {
    conn_->EjecutarSentencia(
        "insert into OVGateDB_ImpresoraIP (id_impresora_ip, descripcion, ip_dns, puerto) "
        "values (?, ?, ?, ?)",
        {d::Variant::Int(id), d::Variant::Str(descripcion), d::Variant::Str(ip),
         d::Variant::Int(puerto)});
  }
  void Tres() {
    Insertar(1, "Uno", "10.0.0.1", 9100);
    Insertar(2, "Dos", "10.0.0.2", 9100);
    Insertar(3, "Tres", "10.0.0.3", 9100);
  }
  // The stored row of a code as "descripcion|ip_dns|puerto"; empty when absent.
  std::string Fila(int id) {
    // The query is parameterised by code; a missing row gives an empty string, which the
    // validation cases compare against.
    auto ds = conn_->AbrirConsulta(
        "select descripcion, ip_dns, puerto from OVGateDB_ImpresoraIP where id_impresora_ip = ?",
        {d::Variant::Int(id)});
    if (ds->RecordCount() != 1) return {};
    return ds->Valor(0, 0).ToString() + "|" + ds->Valor(0, 1).ToString() + "|" +
           ds->Valor(0, 2).ToString();
  }
  // Llenar fills the four edits with the text as given, without checking it, so that validation
  // sees raw input.
  static void Llenar(TfrmImpresorasIP& f, const char* codigo, const char* desc, const char* ip,
                     const char* puerto) {
    f.edCodigo->setText(codigo);
    f.edDescripcion->setText(desc);
    f.edIP->setText(ip);
    f.edPuerto->setText(puerto);
  }

  test::TempDir config_;
  test::DemoDb db_;
  std::unique_ptr<d::TOVConn> conn_;
};

// With no rows, only Add and Search are enabled and the fields group is disabled; Modify and
// Delete then leave the form out of editing.
TEST_F(FrmImpresorasIPTest, AnEmptyTableProposesCodeOneAndOnlyAddsOrSearches) {
  TfrmImpresorasIP f(*conn_);
  f.Abrir();
  EXPECT_EQ(f.windowTitle(), "Impresoras IP");
  EXPECT_FALSE(f.GralModificar->isEnabled());
  EXPECT_FALSE(f.GralEliminar->isEnabled());
  EXPECT_FALSE(f.GralAceptar->isEnabled());
  EXPECT_TRUE(f.GralAgregar->isEnabled());
  EXPECT_TRUE(f.GralBuscar->isEnabled());
  EXPECT_FALSE(f.grupo->isEnabled());
  f.GralModificarExecute();
  f.GralEliminarExecute();
  EXPECT_FALSE(f.Editando());

  // Add proposes code 1, one past an empty table, and port 9100. While editing, every navigation
  // and record action is disabled and only Accept (and Cancel) remain.
  f.GralAgregarExecute();
  EXPECT_TRUE(f.Editando());
  EXPECT_EQ(f.edCodigo->text(), "1");
  EXPECT_EQ(f.edPuerto->text(), "9100");
  EXPECT_TRUE(f.edDescripcion->text().isEmpty());
  EXPECT_TRUE(f.grupo->isEnabled());
  EXPECT_TRUE(f.edCodigo->isEnabled());
  EXPECT_TRUE(f.GralAceptar->isEnabled());
  for (QAction* a : {f.GralAgregar, f.GralCopiar, f.GralBuscar, f.GralListar, f.GralPrimero,
                     f.GralSiguiente, f.GralModificar, f.GralEliminar})
    EXPECT_FALSE(a->isEnabled()) << a->text().toStdString();
  f.GralCancelarExecute();
  EXPECT_FALSE(f.Editando());
  EXPECT_TRUE(f.Filas().empty());

  // "Test Impresora" on an empty table does nothing.
  Cajas cajas;
  // With no current row, the ticket test shows no message box.
  f.estImpresora1Click();
  EXPECT_TRUE(cajas.textos.empty());
}

TEST_F(FrmImpresorasIPTest, ValidationNamesTheFirstBadFieldAndKeepsTheRowEditing) {
  struct Caso {
    bool nueva;
    const char* codigo;
    const char* desc;
    const char* ip;
    const char* puerto;
    // mensaje is the exact text of the single box expected; empty means the save goes through.
    std::string mensaje;  // empty: accepted
  };
  // The order of checks shows in the cases: code first (existing, empty or 0), then description,
  // then IP (spaces only are rejected), then port (0, empty or 70000 are rejected). A host name is
  // accepted as IP / DNS.
  const std::vector<Caso> casos = {
      {true, "5", "Otra", "10.0.0.6", "9100", "Código Existente."},
      {true, "", "Otra", "10.0.0.6", "9100", "Código Inválido"},
      {true, "0", "Otra", "10.0.0.6", "9100", "Código Inválido"},
      {true, "6", "", "10.0.0.6", "9100", "Descripción Inválida"},
      {true, "6", "Otra", "  ", "9100", "IP / DNS Inválida"},
      {true, "6", "Otra", "10.0.0.6", "0", "Puerto Inválido"},
      {true, "6", "Otra", "10.0.0.6", "", "Puerto Inválido"},
      {true, "6", "Otra", "10.0.0.6", "70000", "Puerto Inválido"},
      {true, "6", "Otra", "impresora.local", "9101", ""},
      // An edited row keeps its own code: no "Código Existente.".
      {false, "5", "Caja 2", "10.0.0.9", "9200", ""},
      {false, "5", "Caja 2", "10.0.0.9", "0", "Puerto Inválido"},
  };
  // Each case resets the table to printer 5 alone and opens a fresh form, so no case sees
  // another's writes.
  for (const auto& c : casos) {
    conn_->EjecutarSentencia("delete from OVGateDB_ImpresoraIP");
    Insertar(5, "Caja", "10.0.0.5", 9100);
    TfrmImpresorasIP f(*conn_);
    f.Abrir();
    // Modify edits the current row, which is printer 5, the only one.
    c.nueva ? f.GralAgregarExecute() : f.GralModificarExecute();
    if (!c.nueva) {
      // When modifying, the code field is locked.
      EXPECT_FALSE(f.edCodigo->isEnabled());
    }
    Llenar(f, c.codigo, c.desc, c.ip, c.puerto);
    // Cajas is created just before Accept, so it records only the boxes that Accept raises.
    Cajas cajas;
    f.GralAceptarExecute();
    if (c.mensaje.empty()) {
      EXPECT_TRUE(cajas.textos.empty()) << c.codigo << " " << c.desc;
      EXPECT_FALSE(f.Editando());
      // A new row is saved under code 6, and an edited row keeps code 5.
      const int id = c.nueva ? 6 : 5;
      EXPECT_EQ(Fila(id), std::string(c.desc) + "|" + c.ip + "|" + c.puerto);
      // After saving, the form's current row is the one just written.
      EXPECT_EQ(f.Filas()[static_cast<size_t>(f.FilaActual())].id_impresora_ip, id);
    } else {
      EXPECT_EQ(cajas.textos, std::vector<std::string>{c.mensaje}) << c.codigo << " " << c.puerto;
      EXPECT_TRUE(f.Editando());
      // A rejected save writes nothing: row 6 is absent and row 5 keeps its stored values.
      EXPECT_EQ(Fila(6), "");
      if (!c.nueva) {
        EXPECT_EQ(Fila(5), "Caja|10.0.0.5|9100");
      }
    }
  }
}

TEST_F(FrmImpresorasIPTest, CopyTakesTheRowsValuesUnderTheNextCode) {
  Insertar(7, "Depósito", "192.168.1.7", 9107);
  Insertar(12, "Mostrador", "192.168.1.12", 9100);
  TfrmImpresorasIP f(*conn_);
  f.Abrir();
  ASSERT_EQ(f.Filas().size(), 2u);
  // The form opens on the lowest code, 7.
  EXPECT_EQ(f.edCodigo->text(), "7");
  f.GralCopiarExecute();
  // Copy proposes 13, one past the highest code 12, not 8; the other fields come from the current
  // row.
  EXPECT_EQ(f.edCodigo->text(), "13");
  EXPECT_EQ(f.edDescripcion->text(), "Depósito");
  EXPECT_EQ(f.edIP->text(), "192.168.1.7");
  EXPECT_EQ(f.edPuerto->text(), "9107");
  f.GralAceptarExecute();
  EXPECT_EQ(Fila(13), "Depósito|192.168.1.7|9107");
  // The source row 7 is left as it was.
  EXPECT_EQ(Fila(7), "Depósito|192.168.1.7|9107");
}

TEST_F(FrmImpresorasIPTest, MovesChangesAndDeletesTheCurrentRowOnly) {
  Tres();
  TfrmImpresorasIP f(*conn_);
  f.Abrir();
  f.GralUltimo->trigger();
  EXPECT_EQ(f.edDescripcion->text(), "Tres");
  // Moving past the last row keeps the current row.
  f.GralSiguiente->trigger();  // past the end: stays
  EXPECT_EQ(f.edDescripcion->text(), "Tres");
  f.GralAnterior->trigger();
  EXPECT_EQ(f.edDescripcion->text(), "Dos");

  f.GralModificarExecute();
  f.edDescripcion->setText("Dos cambiada");
  f.GralCancelarExecute();
  // Cancel reloads the stored values, and the database row is untouched.
  EXPECT_EQ(f.edDescripcion->text(), "Dos") << "cancel shows the stored row again";
  EXPECT_EQ(Fila(2), "Dos|10.0.0.2|9100");

  {
    // Answering No to the confirmation keeps the row.
    Cajas no(QMessageBox::No);
    f.GralEliminarExecute();
    EXPECT_EQ(no.textos, std::vector<std::string>{"¿ Borra Registro ?"});
  }
  EXPECT_EQ(Fila(2), "Dos|10.0.0.2|9100");
  {
    Cajas si(QMessageBox::Yes);
    f.GralEliminarExecute();
  }
  EXPECT_EQ(Fila(2), "");
  EXPECT_EQ(Fila(1), "Uno|10.0.0.1|9100");
  EXPECT_EQ(Fila(3), "Tres|10.0.0.3|9100");
  // After deleting row 2, the current row becomes the next one, Tres.
  EXPECT_EQ(f.edDescripcion->text(), "Tres");
}

TEST_F(FrmImpresorasIPTest, SearchMovesToThePickedPrinter) {
  Tres();
  TfrmImpresorasIP f(*conn_);
  f.Abrir();
  std::string titulo;
  // The OnBuscar hook receives the search dialog instead of running it. The test selects the row
  // whose column 1 reads "Dos" (current index set at column 0) and accepts.
  f.OnBuscar = [&](d::TSeleForm& s) {
    titulo = s.windowTitle().toStdString();
    s.show();
    QApplication::processEvents();
    for (int r = 0; r < s.Grilla->model()->rowCount(); ++r) {
      if (s.Grilla->model()->index(r, 1).data().toString() == "Dos")
        s.Grilla->setCurrentIndex(s.Grilla->model()->index(r, 0));
    }
    s.btnAceptarClick();
  };
  f.GralBuscarExecute();
  EXPECT_EQ(titulo, "Buscar Impresora IP");
  // Accepting the search moves the form to printer 2.
  EXPECT_EQ(f.edCodigo->text(), "2");
  EXPECT_EQ(f.edIP->text(), "10.0.0.2");
}

TEST_F(FrmImpresorasIPTest, TestTicketGoesToTheFieldsPrinterOrSaysItCouldNotConnect) {
  // Row 1 points at the in-test printer; row 2 points at a free port with nothing listening.
  ImpresoraDePrueba impresora;
  Insertar(1, "Prueba", "127.0.0.1", impresora.Puerto());
  Insertar(2, "Apagada", "127.0.0.1", test::FreePort());
  TfrmImpresorasIP f(*conn_);
  f.Abrir();
  Cajas cajas;
  f.estImpresora1Click();
  // The bytes received must equal TicketPrueba exactly, and success shows no box.
  EXPECT_EQ(impresora.Recibido(), TicketPrueba());
  EXPECT_TRUE(cajas.textos.empty());

  f.GralSiguiente->trigger();
  f.estImpresora1Click();
  // A failed connection shows one box, and the form stays usable; Add then proposes 3.
  EXPECT_EQ(cajas.textos, std::vector<std::string>{"No se pudo conectar con Impresora"});
  EXPECT_TRUE(f.GralAgregar->isEnabled()) << "the form stays usable";
  f.GralAgregarExecute();
  EXPECT_EQ(f.edCodigo->text(), "3");
}

TEST_F(FrmImpresorasIPTest, EnterMovesToTheNextFieldAndShortcutsRunTheActions) {
  Insertar(1, "Uno", "10.0.0.1", 9100);
  TfrmImpresorasIP f(*conn_);
  f.Abrir();
  f.show();
  f.activateWindow();
  // The test waits for the window to be active so that key clicks reach the form and its
  // shortcuts.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  // Insert runs Add, and the focus goes to the code field.
  QTest::keyClick(&f, Qt::Key_Insert);
  ASSERT_TRUE(f.Editando());
  EXPECT_EQ(QApplication::focusWidget(), f.edCodigo);
  // Both Return and keypad Enter move the focus to the next field.
  QTest::keyClick(f.edCodigo, Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), f.edDescripcion);
  QTest::keyClicks(f.edDescripcion, "Nueva");
  QTest::keyClick(f.edDescripcion, Qt::Key_Enter, Qt::KeypadModifier);
  EXPECT_EQ(QApplication::focusWidget(), f.edIP);
  QTest::keyClicks(f.edIP, "10.0.0.2");
  // F10 accepts; code 2 was proposed and the port was left at its default 9100.
  QTest::keyClick(f.edIP, Qt::Key_F10);
  EXPECT_FALSE(f.Editando());
  EXPECT_EQ(Fila(2), "Nueva|10.0.0.2|9100");
  // Every tool button is on the bar, the moves at its end included: none is folded away.
  f.show();
  QApplication::processEvents();
  const auto* barra = f.findChild<QToolBar*>();
  ASSERT_NE(barra, nullptr);
  // Each non-separator action needs a visible button whose right edge lies within the bar's width,
  // so none is pushed into the overflow menu.
  for (QAction* a : barra->actions()) {
    if (a->isSeparator()) continue;
    const QWidget* boton = barra->widgetForAction(a);
    ASSERT_NE(boton, nullptr);
    EXPECT_TRUE(boton->isVisible()) << a->text().toStdString();
    EXPECT_LE(boton->geometry().right(), barra->width()) << a->text().toStdString();
  }
  test::Grab(f, "frm_impresoras_ip");
}

}  // namespace
}  // namespace ov::front
