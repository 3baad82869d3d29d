// The gateway settings records against the demo company's parameters tables.
#include <gtest/gtest.h>

#include <functional>

#include "helper/payments/link.h"
#include "helper/payments/mercado_pago.h"
#include "helper/payments/movilgate.h"
#include "helper/payments/pago_facil.h"
#include "helper/payments/pagos_360.h"
#include "helper/payments/rapi_pago.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"

namespace ov::helper {
namespace {

// The token has five dash-separated parts; readers take ClientID from the second and UserID,
// 987654321, from the last.
constexpr const char* kSettingsToken =
    "APP_USR-1234567890123456-121412-0123456789abcdef0123456789abcdef-987654321";

// Each test and driver gets a fresh demo database, and every helper touches row ID 1 only.
class GatewaySettings : public ::testing::TestWithParam<test::Driver> {
 public:
  void SetUp() override {
    db_ = std::make_unique<test::DemoDb>(GetParam());
    conn_ = db_->Open();
  }

  void Store(const std::string& table, const std::string& column, const Value& text) {
    // The value is bound as a parameter; only the fixed table and column names are spliced into
    // the SQL text.
    conn_->EjecutarSQL("update [" + table + "] set " + column + " = ? where ID = 1", {text});
  }
  std::string Stored(const std::string& table, const std::string& column) {
    return conn_->GetDescripcion("select " + column + " from [" + table + "] where ID = 1", "");
  }
  // A value-initialized record whose Conn borrows conn_, so it must not outlive the fixture.
  template <class R>
  R Fresh() {
    R r{};
    r.Conn = conn_.get();
    return r;
  }

  // Declared before conn_, so the connection is destroyed first, before the DemoDb that opened it.
  std::unique_ptr<test::DemoDb> db_;
  std::unique_ptr<ConnSQL> conn_;
};

TEST(GatewaySettingsJson, FreshRecordsWriteEveryKeyInOrderAndNothingUnstored) {
  // Keys come in a fixed order with empty strings, zeros and false. UserID and ClientID never
  // appear, since readers derive them from the token.
  EXPECT_EQ(MercadoPago{}.GetJson(),
            R"({"AccessToken":"","StatementDescriptor":"","NotificationUrl":"",)"
            R"("NotificationEndPoint":"","NotificationToken":"","Cuenta":0,"Talonario":0,)"
            R"("Vendedor":""})");
  EXPECT_EQ(MovilGate{}.GetJson(),
            R"({"url":"","short_number":"","proveedor_id":"","password":"","service_name":""})");
  EXPECT_EQ(Pagos360{}.GetJson(),
            R"({"AccessToken":"","Url":"","Cuenta":0,"Talonario":0,"Vendedor":"",)"
            R"("Autogestion":false})");
  Link link;
  link.Cuenta = 1.5;
  // ordered_json keeps the document's key order, which nlohmann::json would sort.
  const auto keys = nlohmann::ordered_json::parse(link.GetJson());
  std::vector<std::string> order;
  for (auto it = keys.begin(); it != keys.end(); ++it) order.push_back(it.key());
  EXPECT_EQ(order.front(), "Ente");
  EXPECT_EQ(order[11], "ExtractEnteLen");
  EXPECT_EQ(order[12], "ExtractEnteIni");
  EXPECT_EQ(order.back(), "Talonario");
  // Cuenta is written as the fraction 1.5, not rounded.
  EXPECT_EQ(keys["Cuenta"], 1.5);
}

TEST(GatewaySettingsFolder, ARelativePathLiesInTheProgramFolderWhereverTheServiceStarted) {
  const std::filesystem::path programa(GetPathExe());
  const test::TempDir otra;
  const auto antes = std::filesystem::current_path();
  // The working directory is process-wide; using EXPECT rather than ASSERT keeps the restore below
  // reachable.
  std::filesystem::current_path(otra.path());
  Link link;
  link.Path = "cobro/link";
  PagoFacil pf;
  pf.Path = "/srv/pf";
  RapiPago rp;
  // The relative Path resolves against the GetPathExe folder, not the new working directory. An
  // absolute one stays as is, and an empty one gives the program folder.
  EXPECT_EQ(link.Carpeta(), programa / "cobro/link");
  EXPECT_EQ(pf.Carpeta(), std::filesystem::path("/srv/pf"));
  EXPECT_EQ(rp.Carpeta(), programa / "");
  std::filesystem::current_path(antes);
}

// Each case stores a document in row 1 and reads it with a fresh record; complete tells whether
// LeerDatos reports the settings usable. The rules shown are: a five-part token, an
// eight-character IDEmpresa, ExtractEnteLen equal to the Ente length, RefreshIDLen not below
// RefreshIDDigits, all five sms keys, keys matched in any case, and exact number types.
TEST_P(GatewaySettings, StoredDocumentsDecideCompleteness) {
  const struct {
    const char* name;
    std::string table, column, document;
    std::function<bool(GatewaySettings&, const std::string&)> read;
    bool complete;
  } cases[] = {
      {"mp five parts", "OVGateDB_Param", "mercadopago_json",
       std::string(R"({"AccessToken":")") + kSettingsToken + R"("})",
       [](GatewaySettings& t, const std::string& table) {
         auto r = t.Fresh<MercadoPago>();
         const bool ok = r.LeerDatos(table);
         EXPECT_EQ(r.UserID, "987654321");
         EXPECT_EQ(r.ClientID, "1234567890123456");
         return ok;
       },
       true},
      {"mp four parts", "ClubParam", "mercadopago_json", R"({"AccessToken":"APP_USR-1-2-3"})",
       [](GatewaySettings& t, const std::string& table) {
         return t.Fresh<MercadoPago>().LeerDatos(table);
       },
       false},
      {"pago facil 7 chars", "ClubParam", "pagofacil_json",
       R"({"IDEmpresa":"1234567","Path":"/srv/pf","SFTP_Portumber":22})",
       [](GatewaySettings& t, const std::string& table) {
         auto r = t.Fresh<PagoFacil>();
         // Values are loaded even when the record comes out incomplete.
         const bool ok = r.LeerDatos(table);
         EXPECT_EQ(r.IDEmpresa, "1234567");
         EXPECT_EQ(r.SFTP_Portumber, 22);
         return ok;
       },
       false},
      {"pago facil 8 chars", "OVCpParam", "pagofacil_json",
       R"({"IDEmpresa":"12345678","Path":"/srv/pf"})",
       [](GatewaySettings& t, const std::string& table) {
         return t.Fresh<PagoFacil>().LeerDatos(table);
       },
       true},
      {"rapipago", "OVCpParam", "rapipago_json", R"({"IDEmpresa":"1234","IDEmpresa2":"99"})",
       [](GatewaySettings& t, const std::string& table) {
         return t.Fresh<RapiPago>().LeerDatos(table);
       },
       true},
      {"link complete", "OVCpParam", "link_json",
       R"({"Ente":"ABC","Path":"/srv/link","ExtractEnteLen":3,"RefreshIDLen":7,"RefreshIDDigits":7})",
       [](GatewaySettings& t, const std::string& table) {
         return t.Fresh<Link>().LeerDatos(table);
       },
       true},
      {"link ente length differs", "OVCpParam", "link_json",
       R"({"Ente":"ABC","Path":"/srv/link","ExtractEnteLen":2,"RefreshIDLen":7,"RefreshIDDigits":7})",
       [](GatewaySettings& t, const std::string& table) {
         return t.Fresh<Link>().LeerDatos(table);
       },
       false},
      {"link short id", "OVCpParam", "link_json",
       R"({"Ente":"ABC","Path":"/srv/link","ExtractEnteLen":3,"RefreshIDLen":6,"RefreshIDDigits":7})",
       [](GatewaySettings& t, const std::string& table) {
         return t.Fresh<Link>().LeerDatos(table);
       },
       false},
      {"sms all five", "OVCpParam", "sms_json",
       R"({"url":"http://sms","short_number":"2020","proveedor_id":"P","password":"x","service_name":"S"})",
       [](GatewaySettings& t, const std::string& table) {
         return t.Fresh<MovilGate>().LeerDatos(table);
       },
       true},
      {"sms without password", "OVCpParam", "sms_json",
       R"({"url":"http://sms","short_number":"2020","proveedor_id":"P","service_name":"S"})",
       [](GatewaySettings& t, const std::string& table) {
         return t.Fresh<MovilGate>().LeerDatos(table);
       },
       false},
      {"keys in lower case", "ClubParam", "p360_json",
       R"({"accesstoken":"k","url":"http://p","talonario":7,"autogestion":true})",
       [](GatewaySettings& t, const std::string& table) {
         auto r = t.Fresh<Pagos360>();
         const bool ok = r.LeerDatos(table);
         EXPECT_EQ(r.Url, "http://p");
         EXPECT_EQ(r.Talonario, 7);
         EXPECT_TRUE(r.Autogestion);
         return ok;
       },
       true},
      {"fraction for a whole number", "ClubParam", "p360_json",
       R"({"AccessToken":"k","Talonario":1.5})",
       [](GatewaySettings& t, const std::string& table) {
         return t.Fresh<Pagos360>().LeerDatos(table);
       },
       false},
      {"text for a number", "ClubParam", "rapipago_json", R"({"IDEmpresa":"1234","Cuenta":"5"})",
       [](GatewaySettings& t, const std::string& table) {
         return t.Fresh<RapiPago>().LeerDatos(table);
       },
       false},
  };
  for (const auto& c : cases) {
    Store(c.table, c.column, c.document);
    // Cases sharing a table and column overwrite the previous document.
    EXPECT_EQ(c.read(*this, c.table), c.complete) << c.name;
  }
}

TEST_P(GatewaySettings, EmptyNullOrMissingColumnReadsIncomplete) {
  // OVGateDB_Param has only mercadopago_json, as an older database.
  const std::function<bool(const std::string&)> readers[] = {
      [&](const std::string& t) { return Fresh<MercadoPago>().LeerDatos(t); },
      [&](const std::string& t) { return Fresh<Pagos360>().LeerDatos(t); },
      [&](const std::string& t) { return Fresh<PagoFacil>().LeerDatos(t); },
      [&](const std::string& t) { return Fresh<RapiPago>().LeerDatos(t); },
      [&](const std::string& t) { return Fresh<Link>().LeerDatos(t); },
      [&](const std::string& t) { return Fresh<MovilGate>().LeerDatos(t); },
  };
  // The demo company fills some of these settings: empty them all here.
  for (const char* column : {"mercadopago_json", "p360_json", "pagofacil_json", "rapipago_json",
                             "link_json", "sms_json"}) {
    Store("OVCpParam", column, "");
  }
  Store("OVGateDB_Param", "mercadopago_json", "");
  for (const auto& read : readers) {
    EXPECT_FALSE(read("OVCpParam"));       // NULL or empty columns
    // OVGateDB_Param lacks every column but mercadopago_json, so five of the readers meet a
    // missing column and must return false, not throw.
    EXPECT_FALSE(read("OVGateDB_Param"));  // columns missing but mercadopago_json, empty
  }
  auto p360 = Fresh<Pagos360>();
  p360.AccessToken = "k";
  // Writing to a missing column fails the same way.
  EXPECT_FALSE(p360.GrabarDatos("OVGateDB_Param"));
}

TEST_P(GatewaySettings, WritesReachEveryParametersTableAndReadBack) {
  for (const std::string table : {"ClubParam", "OVCpParam", "OVGateDB_Param"}) {
    auto mp = Fresh<MercadoPago>();
    mp.AccessToken = kSettingsToken;
    mp.StatementDescriptor = "Club Atlético Ñandú";
    mp.Cuenta = 11.25;
    mp.Talonario = 12;
    mp.Vendedor = "V01";
    // Set but not stored; on reading back, UserID is derived from the token again.
    mp.UserID = "never stored";
    ASSERT_TRUE(mp.GrabarDatos(table)) << table;
    // The stored text equals GetJson exactly, accented letters and the fraction included.
    EXPECT_EQ(Stored(table, "mercadopago_json"), mp.GetJson());
    auto back = Fresh<MercadoPago>();
    ASSERT_TRUE(back.LeerDatos(table)) << table;
    EXPECT_EQ(back.StatementDescriptor, "Club Atlético Ñandú");
    // The fraction and the whole number come back with their values.
    EXPECT_EQ(back.Cuenta, 11.25);
    EXPECT_EQ(back.Talonario, 12);
    EXPECT_EQ(back.UserID, "987654321");
  }
}

TEST_P(GatewaySettings, RuleFailureMissingRowOrForeignTableStoresNothing) {
  Store("ClubParam", "rapipago_json", R"({"IDEmpresa":"1234"})");
  auto r = Fresh<RapiPago>();
  r.IDEmpresa = "4321";
  r.Vendedor = "12345678901";  // 11 characters
  // Limits count characters, not bytes, so 20 bytes of Ñ pass while five characters in IDEmpresa2
  // fail. A refused write leaves the stored document as it was.
  EXPECT_FALSE(r.GrabarDatos("ClubParam"));
  r.Vendedor = "ÑÑÑÑÑÑÑÑÑÑ";  // 10 characters, 20 bytes
  r.IDEmpresa2 = "12345";
  EXPECT_FALSE(r.GrabarDatos("ClubParam"));
  EXPECT_EQ(Stored("ClubParam", "rapipago_json"), R"({"IDEmpresa":"1234"})");
  r.IDEmpresa2 = "";
  EXPECT_TRUE(r.GrabarDatos("ClubParam"));

  // Only the three parameters tables reach the SQL text.
  EXPECT_FALSE(r.GrabarDatos("tganum"));
  EXPECT_FALSE(r.LeerDatos("ClubParam] set rapipago_json = '' --"));
  // Table names match without regard to case.
  EXPECT_TRUE(r.GrabarDatos("clubparam"));

  conn_->EjecutarSQL("delete from ClubParam where ID = 1");
  // With row 1 gone the write fails rather than inserting a row, and the read finds no record.
  EXPECT_FALSE(r.GrabarDatos("ClubParam"));
  EXPECT_FALSE(Fresh<RapiPago>().LeerDatos("ClubParam"));
}

TEST_P(GatewaySettings, UnreadableTableOrCatalogueIsAFailureNotAMissingRecord) {
  auto r = Fresh<RapiPago>();
  r.IDEmpresa = "1234";
  // Dropped wherever a name could resolve: the dictionary is attached too.
  for (const char* database : {"DEMO", test::kDictionary}) {
    // Without sys_columns the column lookup cannot run. The read logs the column name and returns
    // false, but the write throws SqlError, as it does for a dropped table, so a broken catalogue
    // is never taken for a missing column.
    db_->Open(database)->EjecutarSQL("drop view sys_columns");
  }
  {
    test::LogCapture log;
    EXPECT_FALSE(Fresh<Link>().LeerDatos("ClubParam"));
    EXPECT_NE(log.text().find("link_json"), std::string::npos) << log.text();
  }
  EXPECT_THROW(r.GrabarDatos("ClubParam"), SqlError);
  conn_->EjecutarSQL("drop table OVCpParam");
  EXPECT_THROW(r.GrabarDatos("OVCpParam"), SqlError);
}

TEST_P(GatewaySettings, GrabarDatosJoinsTheCallersTransaction) {
  const std::string antes = Stored("OVCpParam", "rapipago_json");
  auto r = Fresh<RapiPago>();
  r.IDEmpresa = "1234";
  ASSERT_TRUE(conn_->BeginTrans());
  // The update is visible inside the caller's transaction and undone by its rollback, so
  // GrabarDatos leaves committing to the caller.
  ASSERT_TRUE(r.GrabarDatos("OVCpParam"));
  ASSERT_NE(Stored("OVCpParam", "rapipago_json"), antes);
  ASSERT_TRUE(conn_->Rollback().ok());
  EXPECT_EQ(Stored("OVCpParam", "rapipago_json"), antes);
}

TEST_P(GatewaySettings, ClientsSeeSecretsMaskedAndAMaskPostedBackKeepsTheSecret) {
  auto mp = Fresh<MercadoPago>();
  mp.AccessToken = kSettingsToken;
  mp.NotificationToken = "notif-secret";
  ASSERT_TRUE(mp.GrabarDatos("ClubParam"));
  // Secrets are shown as eight asterisks. Posting that mask back through SetJson and GrabarDatos
  // keeps the stored secret while saving the other edits.
  const std::string shown = mp.GetJsonMasked();
  EXPECT_EQ(shown.find(kSettingsToken), std::string::npos);
  EXPECT_EQ(shown.find("notif-secret"), std::string::npos);
  EXPECT_NE(shown.find(R"("AccessToken":"********")"), std::string::npos) << shown;

  // The client edits another field and posts the document as it was shown.
  auto posted = Fresh<MercadoPago>();
  ASSERT_TRUE(posted.SetJson(shown).ok());
  posted.Vendedor = "V02";
  ASSERT_TRUE(posted.GrabarDatos("ClubParam"));
  auto back = Fresh<MercadoPago>();
  ASSERT_TRUE(back.LeerDatos("ClubParam"));
  EXPECT_EQ(back.AccessToken, kSettingsToken);
  EXPECT_EQ(back.NotificationToken, "notif-secret");
  EXPECT_EQ(back.Vendedor, "V02");

  // A new secret replaces the stored one; an empty secret is shown empty.
  auto sms = Fresh<MovilGate>();
  ASSERT_TRUE(sms.SetJson(R"({"url":"http://x","password":"uno"})").ok());
  ASSERT_TRUE(sms.GrabarDatos("OVCpParam"));
  ASSERT_TRUE(sms.SetJson(R"({"password":"dos"})").ok());
  ASSERT_TRUE(sms.GrabarDatos("OVCpParam"));
  EXPECT_NE(Stored("OVCpParam", "sms_json").find(R"("password":"dos")"), std::string::npos);
  EXPECT_NE(MovilGate{}.GetJsonMasked().find(R"("password":"")"), std::string::npos);
}

TEST_P(GatewaySettings, UnreadableDocumentIsLoggedWithoutItsSecrets) {
  const struct {
    const char* document;
  } cases[] = {
      {R"({"AccessToken":"APP_USR-a-b-c-SECRETO-e","Talonario":"doce"})"},
      {R"({"AccessToken":"APP_USR-a-b-c-SECRETO-e)"},
      {R"({"AccessToken":"APP_USR-a-b-SECRETO"})"},
  };
  for (const auto& c : cases) {
    Store("OVGateDB_Param", "mercadopago_json", c.document);
    test::LogCapture log;
    EXPECT_FALSE(Fresh<MercadoPago>().LeerDatos("OVGateDB_Param")) << c.document;
    EXPECT_NE(log.text(), "") << c.document;
    EXPECT_EQ(log.text().find("SECRETO"), std::string::npos) << log.text();
  }
  Store("OVCpParam", "sms_json", R"({"password":"SECRETO","url":1})");
  test::LogCapture log;
  EXPECT_FALSE(Fresh<MovilGate>().LeerDatos("OVCpParam"));
  // The log names the record and the method before the reason.
  EXPECT_NE(log.text().find("MovilGate. Error LeerDatos: "), std::string::npos);
  EXPECT_EQ(log.text().find("SECRETO"), std::string::npos);
}

// Each TEST_P runs once with SQLite and once over ODBC, named by DriverName.
INSTANTIATE_TEST_SUITE_P(Drivers, GatewaySettings,
                         ::testing::Values(test::Driver::Sqlite, test::Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace ov::helper
