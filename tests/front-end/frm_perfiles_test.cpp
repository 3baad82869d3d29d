// Profiles, their users and favourite clients on the demo company: the stored formats the
// service reads, the form's checks, and saves and deletes that are all or nothing.
#include "front-end/frm_perfiles.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "desktop-common/general.h"
#include "front-end/lista_marcada.h"
#include "tests/front-end/demo_conn.h"
#include "tests/support/fixtures.h"

namespace ov::front {
namespace {

namespace fs = std::filesystem;
namespace d = ov::desktop;

void Grab(QWidget& w, const std::string& nombre) {
  const auto dir = test::BinaryDir() / "screenshots";
  fs::create_directories(dir);
  w.grab().save(QString::fromStdString((dir / (nombre + ".png")).string()));
}

void Marcar(QListWidget* l, const std::vector<std::string>& codigos) {
  for (int i = 0; i < l->count(); ++i) {
    const auto c = l->item(i)->data(Qt::UserRole).toString().toStdString();
    const bool si = std::find(codigos.begin(), codigos.end(), c) != codigos.end();
    l->item(i)->setCheckState(si ? Qt::Checked : Qt::Unchecked);
  }
}

class FrmPerfilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d::EstablecerMensajero([this](d::TipoMensaje, const std::string& t) { mensajes.push_back(t); });
    // Price lists 1 to 10, so "1,3,10" has all its items.
    for (int n = 2; n <= 10; ++n) {
      if (empresa->ValorEntero("select count(*) from gva10 where nro_de_lis = ?", 0,
                               {d::Variant::Int(n)}) > 0) {
        continue;
      }
      ASSERT_TRUE(empresa->EjecutarSentencia(
          "insert into gva10 (nro_de_lis, nombre_lis) values (?, ?)",
          {d::Variant::Int(n), d::Variant::Str("Lista " + std::to_string(n))}));
    }
  }
  void TearDown() override {
    d::EstablecerMensajero({});
    helper::SetCommitFault(nullptr);
  }
  std::string Valor(const std::string& sql) { return empresa->ValorTexto(sql, ""); }
  int Cuenta(const std::string& sql) { return empresa->ValorEntero(sql, -1); }

  test::DemoDb db;
  std::unique_ptr<d::TOVConn> empresa = ConexionDemo(db, test::kCompany);
  std::unique_ptr<d::TOVConn> diccionario = ConexionDemo(db, test::kDictionary);
  std::vector<std::string> mensajes;
};

TEST_F(FrmPerfilesTest, ShowsAndStoresCodeListsInTheServicesFormat) {
  TfrmPerfiles f(*empresa, *diccionario);
  ASSERT_EQ(f.CodigoActual(), 1);
  // Stored "1, 2, 3" with blanks: the pieces are trimmed and matched exactly.
  EXPECT_EQ(ListaMarcados(f.Listas["listas_precio"]), "1,2,3");
  EXPECT_EQ(ListaMarcados(f.Listas["condiciones_venta"]), "1,2");
  EXPECT_EQ(f.gridUsuarios->rowCount(), 1);
  EXPECT_FALSE(f.paginas->isEnabled()) << "browsing changes nothing";
  Grab(f, "frm_perfiles_general");
  f.paginas->setCurrentIndex(1);
  Grab(f, "frm_perfiles_opciones");

  f.Modificar();
  Marcar(f.Listas["listas_precio"], {"10", "1", "3"});
  Marcar(f.Listas["zonas"], {});
  f.gridTalonarios->setRowCount(0);
  f.AgregarTalonarios({5, 1, 5});
  f.AgregarUsuarios({"VENDEDOR", "SUPERVISOR", "VENDEDOR"});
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

TEST_F(FrmPerfilesTest, NewProfileChecksItsCodeAndDescription) {
  TfrmPerfiles f(*empresa, *diccionario);
  f.Siguiente();
  ASSERT_EQ(f.CodigoActual(), 2);
  f.Agregar();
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
  for (const auto& c : cases) {
    mensajes.clear();
    f.edCodigo->setText(c.codigo);
    f.edDescripcion->setText(c.descripcion);
    EXPECT_FALSE(f.Aceptar()) << c.codigo;
    ASSERT_FALSE(mensajes.empty()) << c.codigo;
    EXPECT_EQ(mensajes.back(), c.aviso) << c.codigo;
    EXPECT_TRUE(f.Editando());
    if (std::string(c.codigo) == "1") {
      EXPECT_TRUE(f.edCodigo->text().isEmpty()) << "the taken code is emptied";
    }
  }
  f.edCodigo->setText("3");
  f.edDescripcion->setText("Nuevo");
  ASSERT_TRUE(f.Aceptar());
  EXPECT_EQ(Valor("select edita_leyenda from OVGateDB_Perfil where codigo_perfil = 3"), "S");
  EXPECT_EQ(Valor("select listas_precio from OVGateDB_Perfil where codigo_perfil = 3"), "");
}

TEST_F(FrmPerfilesTest, CancelRestoresTheStoredLists) {
  TfrmPerfiles f(*empresa, *diccionario);
  f.Modificar();
  f.AgregarUsuarios({"VENDEDOR"});
  f.AgregarClientes({"000003"});
  f.Cancelar();
  EXPECT_EQ(f.gridUsuarios->rowCount(), 1);
  EXPECT_EQ(f.listaClientes->count(), 0);
}

TEST_F(FrmPerfilesTest, FailingLastClientInsertLeavesNothingOfTheSave) {
  // Profile 2 already has client 000001: an index that allows it once fails the last insert.
  ASSERT_TRUE(empresa->EjecutarSentencia(
      "create unique index ux_cliente_unico on OVGateDB_Cliente (cod_client)"));
  TfrmPerfiles f(*empresa, *diccionario);
  f.Modificar();
  f.edDescripcion->setText("Cambiado");
  f.AgregarUsuarios({"VENDEDOR"});
  f.AgregarClientes({"000002", "000001"});
  EXPECT_FALSE(f.Aceptar());
  EXPECT_TRUE(f.Editando());
  EXPECT_EQ(f.edDescripcion->text(), "Cambiado") << "the form keeps what was typed";
  EXPECT_EQ(f.listaClientes->count(), 2);
  EXPECT_EQ(Valor("select desc_perfil from OVGateDB_Perfil where codigo_perfil = 1"), "Supervisor");
  EXPECT_EQ(Cuenta("select count(*) from OVGateDB_Usuario where codigo_perfil = 1"), 1);
  EXPECT_EQ(Cuenta("select count(*) from OVGateDB_Cliente where codigo_perfil = 1"), 0);
}

TEST_F(FrmPerfilesTest, DeleteIsAllOrNothing) {
  TfrmPerfiles f(*empresa, *diccionario);
  f.Siguiente();
  ASSERT_EQ(f.CodigoActual(), 2);
  helper::SetCommitFault(
      [](const helper::ConnSQL&) { return ov::Status::Error("fallo de prueba"); });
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
  EXPECT_EQ(f.CodigoActual(), 1);
}

}  // namespace
}  // namespace ov::front
