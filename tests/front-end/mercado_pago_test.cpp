// MercadoPago settings of the demo company: the five members merged into the stored object.
#include "front-end/mercado_pago.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "desktop-common/general.h"
#include "desktop-common/ov_conn.h"
#include "tests/front-end/demo_conn.h"
#include "tests/support/fixtures.h"

namespace ov::front {
namespace {

namespace d = ov::desktop;

// Each test gets its own demo database in db_. SetUp fills the desktop connection globals from it
// before opening conn_ on the demo company.
class MercadoPagoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    d::ServerName = db_.ServerName();
    d::UserName = "sa";
    d::Password = "demo";
    d::DatabaseTango = test::kCompany;
    conn_ = ConexionDemo(db_, test::kCompany);
  }
  // Writes the text as given into row 1's mercadopago_json, so the cases can store an empty string
  // or text that is not JSON.
  void Guardar(const char* json) {
    conn_->EjecutarSentencia("update OVGateDB_Param set mercadopago_json = ? where id = 1",
                             {d::Variant::Str(json)});
  }
  std::string Leido() {
    return conn_->ValorTexto("select mercadopago_json from OVGateDB_Param where id = 1", "?");
  }
  test::DemoDb db_;
  std::unique_ptr<d::TOVConn> conn_;
};

TEST_F(MercadoPagoTest, MergesTheFiveMembersKeepingOthersInPlace) {
  struct Caso {
    const char* guardado;
    const char* token;
    const char* esperado;
  };
  // Case one keeps every stored member and its order, replaces only AccessToken and appends
  // NotificationUrl. An empty or non-JSON stored value yields a fresh object with Cuenta 0,
  // Vendedor "" and Talonario 0. The token's quote and backslash come back escaped, and a stored
  // 3.0 is written back as 3.
  const Caso casos[] = {
      {R"({"StatementDescriptor":"COOP","AccessToken":"viejo","Cuenta":12.5,"NotificationEndPoint":"/mp","Vendedor":"V1","NotificationToken":"tk","Talonario":7})",
       "nuevo",
       R"({"StatementDescriptor":"COOP","AccessToken":"nuevo","Cuenta":12.5,"NotificationEndPoint":"/mp","Vendedor":"V1","NotificationToken":"tk","Talonario":7,"NotificationUrl":"https://x/n"})"},
      {"", "a\"b\\c",
       R"({"AccessToken":"a\"b\\c","Cuenta":0,"Vendedor":"","NotificationUrl":"https://x/n","Talonario":0})"},
      {"not json", "t",
       R"({"AccessToken":"t","Cuenta":0,"Vendedor":"","NotificationUrl":"https://x/n","Talonario":0})"},
      {R"({"Cuenta":3.0,"Vendedor":"V","Talonario":2})", "t",
       R"({"Cuenta":3,"Vendedor":"V","Talonario":2,"AccessToken":"t","NotificationUrl":"https://x/n"})"},
  };
  for (const auto& c : casos) {
    Guardar(c.guardado);
    TfrmParamEmpresa f;
    f.edMP_AccessToken->setText(QString::fromStdString(c.token));
    f.edMP_NotificationURL->setText("https://x/n");
    ASSERT_TRUE(f.GeneralSaveExecute());
    EXPECT_EQ(Leido(), c.esperado) << c.guardado;
  }
  // A new form reads the settings again and shows "t", the token of the last case. Its picture is
  // saved under the build folder's screenshots directory.
  TfrmParamEmpresa f;
  EXPECT_EQ(f.edMP_AccessToken->text().toStdString(), "t");
  const auto dir = test::BinaryDir() / "screenshots";
  std::filesystem::create_directories(dir);
  f.grab().save(QString::fromStdString((dir / "frm_param_empresa.png").string()));
}

// Leer fails once Talonario is missing or row 1 is gone, and Grabar also fails without row 1.
TEST_F(MercadoPagoTest, LeerNeedsEveryMemberAndGrabarNeedsRowOne) {
  Guardar(R"({"AccessToken":"a","Cuenta":1,"Vendedor":"v","Talonario":3})");
  TMercadoPago mp(test::kCompany);
  EXPECT_TRUE(mp.Leer("OVGateDB_Param"));
  Guardar(R"({"AccessToken":"a","Cuenta":1,"Vendedor":"v"})");
  EXPECT_FALSE(mp.Leer("OVGateDB_Param"));
  conn_->EjecutarSentencia("delete from OVGateDB_Param where id = 1");
  EXPECT_FALSE(mp.Leer("OVGateDB_Param"));
  EXPECT_FALSE(mp.Grabar("OVGateDB_Param"));
}

}  // namespace
}  // namespace ov::front
