// Profiles, their users and favourite clients on the demo company: the stored formats the
// service reads, the form's checks, and saves and deletes that are all or nothing.
#include "front-end/frm_perfiles.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <deque>
#include <filesystem>

#include "desktop-common/general.h"
#include "desktop-common/widgets/sele.h"
#include "front-end/lista_marcada.h"
#include "tests/front-end/demo_conn.h"
#include "tests/support/fixtures.h"
#include "tests/support/qt_environment.h"

namespace ov::front {
namespace {

namespace fs = std::filesystem;
namespace d = ov::desktop;

using test::Grab;

// Sets each list item's check state from whether its code (kept under Qt::UserRole) is in codigos.
// Items not named are unchecked, so an empty vector clears the whole list. The order of codigos
// plays no part here.
void Marcar(QListWidget* l, const std::vector<std::string>& codigos) {
  for (int i = 0; i < l->count(); ++i) {
    const auto c = l->item(i)->data(Qt::UserRole).toString().toStdString();
    const bool si = std::find(codigos.begin(), codigos.end(), c) != codigos.end();
    l->item(i)->setCheckState(si ? Qt::Checked : Qt::Unchecked);
  }
}

// Answers the form's selection dialogs in turn: the rows whose column holds each value, chosen
// in that order; no values cancels the dialog.
class Dialogos {
 public:
  // Column is matched against the dialog's header text without regard to case. Each value must
  // equal a cell's trimmed text. An empty valores makes Responder cancel the dialog.
  struct Eleccion {
    std::string columna;
    std::vector<std::string> valores;
  };
  // The handler captures this, so the object must outlive every dialog the form opens while it is
  // installed.
  explicit Dialogos(TfrmPerfiles& f) {
    f.OnSeleccion = [this](d::TSeleForm& s) { Responder(s); };
  }
  // Consumed from the front, one entry per dialog, so entries must be queued in the order the form
  // opens its dialogs.
  std::deque<Eleccion> pendientes;
  // One title per dialog reaching Responder, unexpected ones included.
  std::vector<std::string> titulos;
  std::vector<std::vector<std::string>> filas;  // the rows each dialog showed, cells joined by |

 private:
  // The dialog is shown and pending events are processed before its model is read. This way the
  // recorded rows and headers are those of the dialog as displayed.
  void Responder(d::TSeleForm& s) {
    s.show();
    QApplication::processEvents();
    titulos.push_back(s.windowTitle().toStdString());
    auto* m = s.Grilla->model();
    std::vector<std::string> vistas;
    for (int r = 0; r < m->rowCount(); ++r) {
      std::string fila;
      for (int c = 0; c < m->columnCount(); ++c)
        fila += (c ? "|" : "") + m->index(r, c).data().toString().trimmed().toStdString();
      vistas.push_back(fila);
    }
    filas.push_back(vistas);
    // A dialog with no queued answer fails the test and is rejected, so the form's call still
    // returns.
    if (pendientes.empty()) {
      ADD_FAILURE() << "unexpected dialog " << titulos.back();
      s.reject();
      return;
    }
    const Eleccion e = pendientes.front();
    pendientes.pop_front();
    // col stays -1 unless a header matches. The joined headers only feed the failure message.
    int col = -1;
    std::string cabeceras;
    for (int c = 0; c < m->columnCount(); ++c) {
      const std::string h = m->headerData(c, Qt::Horizontal).toString().toStdString();
      cabeceras += h + " ";
      if (QString::fromStdString(h).compare(Q(e.columna), Qt::CaseInsensitive) == 0) col = c;
    }
    // A missing column and an empty value list both cancel. Only the empty list is an expected
    // cancel.
    if (e.valores.empty() || col < 0) {
      EXPECT_TRUE(e.valores.empty())
          << "no column " << e.columna << " in " << titulos.back() << ": " << cabeceras;
      s.reject();
      return;
    }
    auto* sel = s.Grilla->selectionModel();
    bool primero = true;
    // The loop runs by value, so the first value's row becomes the current index and replaces any
    // earlier selection. Each later match is added as a whole row. With {"5", "1"}, the row with 5
    // is current and selected, then the row with 1 joins it.
    for (const auto& v : e.valores) {
      for (int r = 0; r < m->rowCount(); ++r) {
        if (m->index(r, col).data().toString().trimmed().toStdString() != v) continue;
        if (primero) s.Grilla->setCurrentIndex(m->index(r, col));
        sel->select(m->index(r, col),
                    (primero ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select) |
                        QItemSelectionModel::Rows);
        primero = false;
      }
    }
    // primero still true means no row held any of the values.
    EXPECT_FALSE(primero) << "none of the values in " << titulos.back();
    s.btnAceptarClick();
    // If accepting leaves the dialog's "cerrado" property unset, the dialog is rejected here
    // rather than left open.
    if (!s.property("cerrado").toBool()) s.reject();
  }
};

// Each test gets its own configuration folder, demo database, connection to the demo company and
// list of captured messages.
class FrmPerfilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dialogs keep their settings under the configuration folder.
    setenv("XDG_CONFIG_HOME", config.path().c_str(), 1);
    // Messages go into mensajes instead of being shown, so tests read the last warning with
    // mensajes.back().
    d::DiccionarioTango = test::kDictionary;
    d::EstablecerMensajero([this](d::TipoMensaje, const std::string& t) { mensajes.push_back(t); });
    // Price lists 1 to 10, so "1,3,10" has all its items.
    for (int n = 2; n <= 10; ++n) {
      // Lists are inserted only where absent, starting at 2. List 1 is taken from the demo data.
      if (empresa->ValorEntero("select count(*) from gva10 where nro_de_lis = ?", 0,
                               {d::Variant::Int(n)}) > 0) {
        continue;
      }
      ASSERT_TRUE(empresa->EjecutarSentencia(
          "insert into gva10 (nro_de_lis, nombre_lis) values (?, ?)",
          {d::Variant::Int(n), d::Variant::Str("Lista " + std::to_string(n))}));
    }
  }
  // Every step undoes process-wide state set in SetUp or by a test, which would otherwise carry
  // into the next test.
  void TearDown() override {
    unsetenv("XDG_CONFIG_HOME");
    d::DiccionarioTango.clear();
    d::EstablecerMensajero({});
    helper::SetCommitFault(nullptr);
  }
  // Valor yields "" and Cuenta yields -1 when the query gives nothing, so a failed count is not
  // mistaken for zero.
  std::string Valor(const std::string& sql) { return empresa->ValorTexto(sql, ""); }
  int Cuenta(const std::string& sql) { return empresa->ValorEntero(sql, -1); }

  test::TempDir config;
  test::DemoDb db;
  // Initialised from db, so it must be declared after db. It is also destroyed first, closing the
  // connection before the database goes.
  std::unique_ptr<d::TOVConn> empresa = ConexionDemo(db, test::kCompany);
  std::vector<std::string> mensajes;
};

// The stored code lists are shown as checks, and saving writes them back as comma-joined codes.
TEST_F(FrmPerfilesTest, ShowsAndStoresCodeListsInTheServicesFormat) {
  TfrmPerfiles f(*empresa);
  ASSERT_EQ(f.CodigoActual(), 1);
  // Stored "1, 2, 3" with blanks: the pieces are trimmed and matched exactly.
  EXPECT_EQ(ListaMarcados(f.Listas["listas_precio"]), "1,2,3");
  EXPECT_EQ(ListaMarcados(f.Listas["condiciones_venta"]), "1,2");
  EXPECT_EQ(f.gridUsuarios->rowCount(), 1);
  // Every page is disabled until Modificar or Agregar.
  for (int i = 0; i < f.paginas->count(); ++i)
    EXPECT_FALSE(f.paginas->widget(i)->isEnabled()) << "browsing changes nothing";
  Grab(f, "frm_perfiles_general");
  f.paginas->setCurrentIndex(1);
  Grab(f, "frm_perfiles_opciones");

  f.Modificar();
  // Checked here as 10, 1, 3, but stored as "1,3,10": the saved order follows the list, not the
  // order of checking.
  Marcar(f.Listas["listas_precio"], {"10", "1", "3"});
  Marcar(f.Listas["zonas"], {});
  f.gridTalonarios->setRowCount(0);
  Dialogos dialogos(f);
  // The second search offers 5 again. The stored "5,1" shows it is not added twice, and that
  // talonarios keep the order they were chosen in.
  dialogos.pendientes = {{"Talonario", {"5", "1"}}, {"Talonario", {"5"}}};
  f.btAgregarTalonarioClick();
  f.btAgregarTalonarioClick();
  EXPECT_EQ(dialogos.titulos, (std::vector<std::string>{"Buscar Talonarios", "Buscar Talonarios"}));
  // Together with the profile's one stored user, the repeated VENDEDOR still leaves two rows for
  // profile 1. VENDEDOR then has two rows in all, since a user may belong to several profiles.
  f.AgregarUsuarios({"VENDEDOR", "SUPERVISOR", "VENDEDOR"});
  // The repeated client yields a single stored row.
  f.AgregarClientes({"000002", "000002"});
  ASSERT_TRUE(f.Aceptar()) << (mensajes.empty() ? "" : mensajes.back());

  const struct {
    const char* sql;
    const char* esperado;
  } cases[] = {
      {"select listas_precio from OVGateDB_Perfil where codigo_perfil = 1", "1,3,10"},
      {"select zonas from OVGateDB_Perfil where codigo_perfil = 1", ""},
      {"select talonarios from OVGateDB_Perfil where codigo_perfil = 1", "5,1"},
      {"select count(*) from OVGateDB_Usuario where codigo_perfil = 1", "2"},
      {"select count(*) from OVGateDB_Usuario where usuario = 'VENDEDOR'", "2"},
      {"select count(*) from OVGateDB_Cliente where codigo_perfil = 1", "1"},
      {"select desc_perfil from OVGateDB_Perfil where codigo_perfil = 1", "Supervisor"},
  };
  for (const auto& c : cases) EXPECT_EQ(Valor(c.sql), c.esperado) << c.sql;
}

// Adding a profile proposes the next code, clears the lists, applies the field defaults and checks
// each entry before saving.
TEST_F(FrmPerfilesTest, NewProfileChecksItsCodeAndDescription) {
  TfrmPerfiles f(*empresa);
  f.Siguiente();
  ASSERT_EQ(f.CodigoActual(), 2);
  f.Agregar();
  // Browsing to profile 2 and adding proposes 3.
  EXPECT_EQ(f.edCodigo->text(), "3");
  // Defaults whatever profile was shown before.
  EXPECT_EQ(ListaMarcados(f.Listas["listas_precio"]), "");
  EXPECT_EQ(qobject_cast<QLineEdit*>(f.Campos["edita_leyenda"])->text(), "S");
  EXPECT_EQ(qobject_cast<QLineEdit*>(f.Campos["edita_precio"])->text(), "E");
  EXPECT_EQ(f.gridUsuarios->rowCount(), 0);

  const struct {
    const char* codigo;
    const char* descripcion;
    const char* aviso;
  } cases[] = {
      {"1", "Otro", "C\u00f3digo Perfil Existente. Por favor ingrese otro c\u00f3digo"},
      {"abc", "Otro", "C\u00f3digo Perfil Inv\u00e1lido"},
      {"0", "Otro", "C\u00f3digo Perfil Inv\u00e1lido"},
      {"", "Otro", "C\u00f3digo Perfil Inv\u00e1lido"},
      {"3", "", "Falta Descripci\u00f3n Perfil"},
  };
  // Each rejected entry leaves a warning and keeps the form editing, so the next case is typed
  // into the same new profile.
  for (const auto& c : cases) {
    mensajes.clear();
    f.edCodigo->setText(c.codigo);
    f.edDescripcion->setText(c.descripcion);
    EXPECT_FALSE(f.Aceptar()) << c.codigo;
    ASSERT_FALSE(mensajes.empty()) << c.codigo;
    EXPECT_EQ(mensajes.back(), c.aviso) << c.codigo;
    EXPECT_TRUE(f.Editando());
    // Only a taken code is emptied. Invalid codes stay in the field.
    if (std::string(c.codigo) == "1") {
      EXPECT_TRUE(f.edCodigo->text().isEmpty()) << "the taken code is emptied";
    }
  }
  f.edCodigo->setText("3");
  f.edDescripcion->setText("Nuevo");
  ASSERT_TRUE(f.Aceptar());
  // The defaults shown on Agregar are what is stored.
  EXPECT_EQ(Valor("select edita_leyenda from OVGateDB_Perfil where codigo_perfil = 3"), "S");
  EXPECT_EQ(Valor("select listas_precio from OVGateDB_Perfil where codigo_perfil = 3"), "");
}

// Cancelling reloads the stored users (one) and clients (none) of profile 1, dropping the rows
// added while editing.
TEST_F(FrmPerfilesTest, CancelRestoresTheStoredLists) {
  TfrmPerfiles f(*empresa);
  f.Modificar();
  f.AgregarUsuarios({"VENDEDOR"});
  f.AgregarClientes({"000003"});
  f.Cancelar();
  EXPECT_EQ(f.gridUsuarios->rowCount(), 1);
  EXPECT_EQ(f.listaClientes->count(), 0);
}

// The profile row, its users and its clients are saved together, so a failure at the end undoes
// the earlier writes.
TEST_F(FrmPerfilesTest, FailingLastClientInsertLeavesNothingOfTheSave) {
  // Profile 2 already has client 000001: an index that allows it once fails the last insert.
  ASSERT_TRUE(empresa->EjecutarSentencia(
      "create unique index ux_cliente_unico on OVGateDB_Cliente (cod_client)"));
  TfrmPerfiles f(*empresa);
  f.Modificar();
  f.edDescripcion->setText("Cambiado");
  f.AgregarUsuarios({"VENDEDOR"});
  // 000002 inserts fine, and 000001 then breaks the unique index as the last statement.
  f.AgregarClientes({"000002", "000001"});
  EXPECT_FALSE(f.Aceptar());
  EXPECT_TRUE(f.Editando());
  EXPECT_EQ(f.edDescripcion->text(), "Cambiado") << "the form keeps what was typed";
  EXPECT_EQ(f.listaClientes->count(), 2);
  // The description, the single stored user and the empty client list of profile 1 are all as
  // before the attempt.
  EXPECT_EQ(Valor("select desc_perfil from OVGateDB_Perfil where codigo_perfil = 1"), "Supervisor");
  EXPECT_EQ(Cuenta("select count(*) from OVGateDB_Usuario where codigo_perfil = 1"), 1);
  EXPECT_EQ(Cuenta("select count(*) from OVGateDB_Cliente where codigo_perfil = 1"), 0);
}

// The profile and its user and client rows go in one commit.
TEST_F(FrmPerfilesTest, DeleteIsAllOrNothing) {
  TfrmPerfiles f(*empresa);
  f.Siguiente();
  ASSERT_EQ(f.CodigoActual(), 2);
  // Every commit fails while this hook is installed.
  helper::SetCommitFault(
      [](const helper::ConnSQL&) { return ov::Status::Error("fallo de prueba"); });
  // On failure, each of the three tables still holds profile 2's row.
  EXPECT_FALSE(f.Eliminar(false));
  const char* tablas[] = {"OVGateDB_Perfil", "OVGateDB_Usuario", "OVGateDB_Cliente"};
  for (const char* t : tablas) {
    EXPECT_EQ(Cuenta(std::string("select count(*) from ") + t + " where codigo_perfil = 2"), 1)
        << t;
  }
  helper::SetCommitFault(nullptr);
  EXPECT_TRUE(f.Eliminar(false));
  for (const char* t : tablas) {
    EXPECT_EQ(Cuenta(std::string("select count(*) from ") + t + " where codigo_perfil = 2"), 0)
        << t;
  }
  // After a successful delete the form moves to profile 1.
  EXPECT_EQ(f.CodigoActual(), 1);
}

// Each mapped column's control sits in its group under its caption, with its length limit. The
// form's actions carry their captions, shortcuts and menu entries and switch state with editing.
TEST_F(FrmPerfilesTest, GeneralPageShowsEachColumnUnderItsLabelAndGroup) {
  TfrmPerfiles f(*empresa);
  // Column, group holding its control (empty: none), caption (label or check box), longest text.
  const struct {
    const char* columna;
    const char* grupo;
    const char* caption;
    int largo;
  } cases[] = {
      {"tipo_asiento", "Datos Pedidos", "Tipo Asiento:", 2},
      {"talonario_c", "Datos Pedidos", "Talonario C:", 0},
      {"edita_condicion_venta", "Comportamiento", "Condici\u00f3n de Venta", 1},
      {"edita_descuento", "Comportamiento", "% Bonif. Art\u00edculo", 1},
      {"edita_leyenda", "Comportamiento", "Edita Leyendas", 1},
      {"leyenda_5", "Valor por Defecto Leyendas", "L5", 60},
      {"titulo_leyenda_1", "T\u00edtulo Leyendas", "L1", 50},
      {"typ_cotizacion", "TYP Comprobantes", "Cotiza:", 0},
      {"copias_recibo", "TYP Comprobantes", "Copias:", 6},
      {"pdf_remito", "PDF Comprobantes", "Remito:", 0},
      {"cliente_ocacional", "", "Permitir Comprobantes a Cliente Ocasional", 0},
      {"cliente_nuevo_mayuscula", "", "Datos Cliente Nuevo en May\u00fasculas", 0},
      {"rango_clientes_nuevos", "", "Rango Nuevos Clientes:", 0},
  };
  // A check box carries its caption as its own text. Any other control needs some label with that
  // caption among its parent's children. This is not a check that the label sits next to the
  // control.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.columna);
    QWidget* w = f.Campos.at(c.columna);
    auto* grupo = qobject_cast<QGroupBox*>(w->parentWidget());
    EXPECT_EQ(grupo ? grupo->title().toStdString() : std::string(), c.grupo);
    if (auto* cb = qobject_cast<QCheckBox*>(w)) {
      EXPECT_EQ(cb->text().toStdString(), c.caption);
      continue;
    }
    bool hay = false;
    for (auto* l : w->parentWidget()->findChildren<QLabel*>()) hay |= l->text() == c.caption;
    EXPECT_TRUE(hay) << c.caption;
    // A largo of 0 skips the length check.
    if (c.largo) {
      EXPECT_EQ(qobject_cast<QLineEdit*>(w)->maxLength(), c.largo);
    }
  }
  // The map and the named member refer to the same widget.
  EXPECT_EQ(f.Campos.at("tipo_asiento"), f.edTipoAsientoPed);
  // The two client-list switches stay on the form, never shown.
  f.show();
  // isVisible is only meaningful after show.
  EXPECT_FALSE(f.Campos.at("lista_precio_cliente")->isVisible());
  EXPECT_TRUE(f.Campos.at("recibo_cuenta")->isVisible());
  // The cast assumes edita_precio is a TOVSuperEdit. The second pick entry begins "M=".
  auto* pick = static_cast<d::TOVSuperEdit*>(f.Campos.at("edita_precio"));
  ASSERT_EQ(pick->PickList.size(), 2u);
  EXPECT_EQ(pick->PickList[1].substr(0, 2), "M=");
  EXPECT_EQ(static_cast<d::TOVSuperEdit*>(f.Campos.at("edita_fecha"))->PickList.size(), 3u);

  // Actions: caption, shortcut, and whether the menu holds them.
  const struct {
    QAction* a;
    const char* texto;
    QKeySequence atajo;
    bool menu;
  } acciones[] = {
      {f.GralAceptar, "Aceptar", QKeySequence(Qt::Key_F10), false},
      {f.GralCancelar, "Cancelar", QKeySequence(), false},
      {f.GralAgregar, "Agregar", QKeySequence(Qt::Key_Insert), true},
      {f.GralEliminar, "Eliminar", QKeySequence(Qt::CTRL | Qt::Key_Delete), true},
      {f.GralModificar, "Modificar", QKeySequence(Qt::SHIFT | Qt::Key_Insert), true},
      {f.GralBuscar, "Buscar", QKeySequence(Qt::CTRL | Qt::Key_B), true},
      {f.GralUltimo, "Ultimo", QKeySequence(), false},
      {f.GralAyuda, "Ayuda", QKeySequence(Qt::Key_F1), true},
  };
  // Only the menu bar's first menu is searched for the actions.
  const auto menu = f.findChild<QMenuBar*>()->actions().front()->menu()->actions();
  for (const auto& a : acciones) {
    EXPECT_EQ(a.a->text().toStdString(), a.texto);
    EXPECT_EQ(a.a->shortcut(), a.atajo) << a.texto;
    EXPECT_EQ(menu.contains(a.a), a.menu) << a.texto;
  }
  // Browsing enables Buscar and not Aceptar. Modificar swaps the two and locks the code of a
  // stored profile.
  EXPECT_FALSE(f.GralAceptar->isEnabled());
  EXPECT_TRUE(f.GralBuscar->isEnabled());
  f.GralModificar->trigger();
  EXPECT_TRUE(f.Editando());
  EXPECT_TRUE(f.GralAceptar->isEnabled());
  EXPECT_FALSE(f.GralBuscar->isEnabled());
  EXPECT_FALSE(f.edCodigo->isEnabled()) << "a stored profile keeps its code";
  EXPECT_TRUE(f.paginas->widget(0)->isEnabled());
  Grab(f, "frm_perfiles_edicion");
}

// On leaving a lookup field, a known code stays as typed. An unknown one opens a search: the
// chosen row's code replaces it, and a cancelled search leaves "0".
TEST_F(FrmPerfilesTest, LookupFieldsCheckTheTypedCodeAndSearchWhenUnknown) {
  TfrmPerfiles f(*empresa);
  Dialogos dialogos(f);
  const struct {
    d::TOVCampoSele* campo;
    const char* tecleado;
    const char* titulo;  // empty: the code is known, no search
    Dialogos::Eleccion eleccion;
    const char* queda;
  } cases[] = {
      {f.edTipoAsientoPed, "01", "", {}, "01"},
      {f.edTipoAsientoPed, "99", "Selecci\u00f3n Tipos de Asiento", {"Codigo", {"02"}}, "02"},
      {f.edTalonarioA, "2", "", {}, "2"},
      // A credit-note talonario is not one for invoices: searched among them.
      {f.edTalonarioA, "9", "Buscar Talonario A", {"talonario", {"1"}}, "1"},
      {f.edTalonarioC, "77", "Buscar Talonario C", {"talonario", {}}, "0"},
      {f.edTalonarioB, "0", "", {}, "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tecleado);
    dialogos.titulos.clear();
    // Queued only when a dialog is expected, so a surprise dialog fails through Responder.
    if (*c.titulo) dialogos.pendientes = {c.eleccion};
    c.campo->setText(c.tecleado);
    c.campo->DoExit();
    EXPECT_EQ(dialogos.titulos,
              *c.titulo ? std::vector<std::string>{c.titulo} : std::vector<std::string>{});
    EXPECT_EQ(c.campo->text().toStdString(), c.queda);
  }
  // The invoice talonarios only, with their columns.
  dialogos.pendientes = {{"talonario", {}}};
  f.edTalonarioB->setText("10");
  f.edTalonarioB->DoExit();
  // Four dialogs in all: those for 99, 9 and 77 in the loop, then this one.
  ASSERT_EQ(dialogos.filas.size(), 4u);
  // Bounded by | on both sides, FAC must fill a whole inner cell of every row offered.
  for (const auto& fila : dialogos.filas.back())
    EXPECT_NE(fila.find("|FAC|"), std::string::npos) << fila;
}

// Each search button opens its own dialog, and the queued answers must follow the order the
// buttons are clicked.
TEST_F(FrmPerfilesTest, SearchesPickProfilesUsersSellersAccountsTalonariosAndClients) {
  TfrmPerfiles f(*empresa);
  Dialogos dialogos(f);
  dialogos.pendientes = {{"Codigo", {"2"}}};
  f.GralBuscarExecute();
  ASSERT_EQ(f.CodigoActual(), 2);
  EXPECT_EQ(f.edDescripcion->text(), "Vendedor");

  f.Modificar();
  // One answer per dialog, in click order: profile search, users, seller, fund account,
  // talonarios, then clients twice.
  dialogos.pendientes = {
      {"Codigo", {"VENDEDOR", "SUPERVISOR"}},  // users: VENDEDOR is there already
      {"Codigo", {"2"}},                       // seller of the current user
      {"Codigo", {"4"}},                       // fund account
      {"Talonario", {"10", "9"}},
      {"Codigo", {"000003", "000001"}},  // clients: 000001 is there already
      {"Codigo", {}},                    // a cancelled search adds nothing
  };
  f.btAgregarUsuarioClick();
  // Only SUPERVISOR is new, joining the stored VENDEDOR row, and rows are sorted by usuario.
  ASSERT_EQ(f.gridUsuarios->rowCount(), 2);
  EXPECT_EQ(f.gridUsuarios->item(0, 0)->text(), "SUPERVISOR") << "kept in order of usuario";
  EXPECT_EQ(dialogos.filas.back(), (std::vector<std::string>{"SUPERVISOR|Supervisor del sistema",
                                                             "VENDEDOR|Carlos G\u00f3mez"}));
  // Row 0, SUPERVISOR, becomes current, so the seller and fund account chosen next apply to it.
  // VENDEDOR keeps its stored seller V1.
  f.gridUsuarios->setCurrentCell(0, 1);
  f.btnVendedorClick();
  f.btnCuentaFondoClick();
  f.btAgregarTalonarioClick();
  f.BitBtn1Click();
  f.BitBtn1Click();
  EXPECT_EQ(dialogos.titulos,
            (std::vector<std::string>{"Buscar Perfiles", "Buscar Usuarios",
                                      "Selecci\u00f3n Vendedor", "Selecci\u00f3n Cuenta de Fondos",
                                      "Buscar Talonarios", "Buscar Clientes", "Buscar Clientes"}));
  // An empty queue shows every answer was used.
  EXPECT_TRUE(dialogos.pendientes.empty());

  // The in-grid pick lists, and the user column that is never typed.
  EXPECT_FALSE(f.gridUsuarios->item(1, 0)->flags() & Qt::ItemIsEditable);
  const struct {
    int columna;
    QStringList valores;
    const char* elegido;
  } picks[] = {{3, {"S", "N"}, "N"}, {4, {"Todos", "Propios"}, "Propios"}};
  // Each delegate's editor offers its combo values. setModelData writes the choice into row 0, and
  // the save then stores N and Propios for SUPERVISOR. The unique_ptr deletes the editor.
  for (const auto& p : picks) {
    const auto i = f.gridUsuarios->model()->index(0, p.columna);
    auto* delegado = f.gridUsuarios->itemDelegateForColumn(p.columna);
    ASSERT_NE(delegado, nullptr) << p.columna;
    std::unique_ptr<QWidget> editor(delegado->createEditor(f.gridUsuarios->viewport(), {}, i));
    auto* combo = qobject_cast<QComboBox*>(editor.get());
    ASSERT_NE(combo, nullptr) << p.columna;
    QStringList items;
    for (int k = 0; k < combo->count(); ++k) items << combo->itemText(k);
    EXPECT_EQ(items, p.valores);
    combo->setCurrentText(p.elegido);
    delegado->setModelData(combo, f.gridUsuarios->model(), i);
  }
  f.paginas->setCurrentIndex(1);
  // Shown at its own size, the options page shows every title and talonario description whole.
  f.show();
  QApplication::processEvents();
  // Every column must fit its header and each cell's text, and the columns together must not
  // exceed the viewport.
  for (const QTableWidget* g : {f.gridUsuarios, f.gridTalonarios}) {
    int ancho = 0;
    for (int c = 0; c < g->columnCount(); ++c) {
      const QString titulo = g->horizontalHeaderItem(c)->text();
      EXPECT_GE(g->columnWidth(c), g->horizontalHeader()->fontMetrics().horizontalAdvance(titulo))
          << titulo.toStdString();
      for (int r = 0; r < g->rowCount(); ++r) {
        if (g->item(r, c)) {
          EXPECT_GE(g->columnWidth(c), g->fontMetrics().horizontalAdvance(g->item(r, c)->text()))
              << g->item(r, c)->text().toStdString();
        }
      }
      ancho += g->columnWidth(c);
    }
    EXPECT_LE(ancho, g->viewport()->width()) << "no column runs off the grid";
  }
  Grab(f, "frm_perfiles_usuarios");
  ASSERT_TRUE(f.Aceptar()) << (mensajes.empty() ? "" : mensajes.back());

  const struct {
    const char* sql;
    const char* esperado;
  } cases[] = {
      {"select codigo_vendedor from OVGateDB_Usuario where codigo_perfil = 2 and usuario = "
       "'SUPERVISOR'",
       "2"},
      {"select cuenta_fondo from OVGateDB_Usuario where codigo_perfil = 2 and usuario = "
       "'SUPERVISOR'",
       "4"},
      {"select clientes_todos from OVGateDB_Usuario where codigo_perfil = 2 and usuario = "
       "'SUPERVISOR'",
       "N"},
      {"select opcion_consulta from OVGateDB_Usuario where codigo_perfil = 2 and usuario = "
       "'SUPERVISOR'",
       "Propios"},
      {"select codigo_vendedor from OVGateDB_Usuario where codigo_perfil = 2 and usuario = "
       "'VENDEDOR'",
       "V1"},
      {"select talonarios from OVGateDB_Perfil where codigo_perfil = 2", "2,10,9"},
      {"select count(*) from OVGateDB_Cliente where codigo_perfil = 2", "2"},
      {"select count(*) from OVGateDB_Usuario where usuario = 'SUPERVISOR'", "2"},
  };
  for (const auto& c : cases) EXPECT_EQ(Valor(c.sql), c.esperado) << c.sql;
}

}  // namespace
}  // namespace ov::front
