// The mail settings of a request from their three sources: the ERP web API (stand-in), the
// company's parameters table and config.ini's smtp section.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <atomic>
#include <filesystem>
#include <thread>

#include "helper/smtp_password.h"
#include "service/config/config.h"
#include "service/rest/rest_base.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/standin.h"

namespace ov::rest {
namespace {

using Json = nlohmann::json;

class MailSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The web API server answers from the dictionary database, where ApiValue writes the reply it
    // will give.
    api_ = std::make_unique<test::StandIn>(test::StandInOptions{
        "erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), {}});
    cfg_.sqlserver.ServerName = db_.ServerName();
    cfg_.Tango.DiccionarioTango = test::kDictionary;
    cfg_.Tango.UrlSrvDelta = api_->base_url();
    // 780 is the Proceso of the DemoApiRegistro row that ApiValue updates, so the web API answers
    // with that row's value.
    cfg_.Tango.Process = 780;
    // The config.ini smtp section. These settings stand when neither the web API nor the table
    // gives any.
    cfg_.smtp = {"smtp.defecto.example", 25, "defecto", "pw-defecto", "defecto@example.com"};
    service::SetConfig(cfg_);
    // Requests read the stored config, so SetConfig and ApplySettings must run before any request
    // is built.
    ApplySettings(cfg_);
  }
  void ApiValue(const Json& value) {
    db_.Open(test::kDictionary)
        ->EjecutarSQL("update DemoApiRegistro set Valor = ? where Proceso = 780",
                      {helper::Value(value.dump())});
  }
  void TableRow() {
    // The password is stored encrypted, and SetEmail must hand it back decrypted as "tecla".
    db_.Open()->EjecutarSQL(
        "update OVGateDB_Param set SMTP_Host = 'mail.tabla.example', SMTP_User = 'tabla', "
        "SMTP_Password = ?, SMTP_FromAddress = 'tabla@example.com', SMTP_Port = 465, "
        "SMTP_UsaSSL = 1 where id = 1",
        {helper::Value(*helper::EncryptSmtpPassword("tecla"))});
  }
  // Adds nothing to RestBase. It lets the test build a request context directly and give it a
  // connection.
  struct Context : RestBase {};
  std::unique_ptr<Context> Request(const std::string& base = test::kCompany) {
    auto rb = std::make_unique<Context>();
    rb->Conn = db_.Open(base);
    return rb;
  }

  test::DemoDb db_;
  std::unique_ptr<test::StandIn> api_;
  service::Config cfg_;
};

TEST_F(MailSettingsTest, TheWebApiComesFirstAndTheTableIsNotRead) {
  // PTO_SMTP 587.9 is read as 587, and SSL_SMTP true turns on STARTTLS.
  ApiValue({{"SERV_SMTP", "smtp.tango.example"}, {"PTO_SMTP", 587.9}, {"SSL_SMTP", true},
            {"USU_MAIL", "ventas"}, {"CLAVE_MAIL", "secreta"}, {"AUTEN_SMTP", true}});
  // With the table dropped, a success can only come from the web API.
  db_.Open()->EjecutarSQL("drop table OVGateDB_Param");
  test::LogCapture log;
  auto rb = Request();
  const auto [s, ok] = rb->SetEmail("OVGateDB_Param");
  ASSERT_TRUE(ok);
  EXPECT_EQ(s.SmtpHost, "smtp.tango.example");
  EXPECT_EQ(s.SmtpPort, 587);
  EXPECT_EQ(s.SmtpUsername, "ventas");
  EXPECT_EQ(s.SmtpPassword, "secreta");
  EXPECT_EQ(s.SmtpFrom, "") << "ORI_MAIL absent";
  EXPECT_TRUE(s.SmtpStartTLS);
  EXPECT_NE(log.text().find("Correo Electrónico API Tango OK"), std::string::npos);
  // The log names the web API source but never shows the password.
  EXPECT_EQ(log.text().find("secreta"), std::string::npos);

  EXPECT_EQ(Json::parse(*rb->GetConfigSmtp("OVGateDB_Param", 0)).dump(),
            Json::parse(R"({"source":"Tango","host":"smtp.tango.example","username":"ventas",)"
                        R"("password":"secreta","from":"","port":587,"usa_ssl":1})")
                .dump());
  // Option 2 never asks the web API: the missing table is the failure.
  EXPECT_FALSE(rb->GetConfigSmtp("OVGateDB_Param", 2));
  // The failure is logged with the method's name as its prefix.
  EXPECT_EQ(rb->log_err.back().DetalleError.rfind("GetConfigSmtp: ", 0), 0u);
  // A table that does not exist makes no difference while the web API answers first.
  const auto [s2, ok2] = Request()->SetEmail("NoExiste");
  EXPECT_TRUE(ok2) << "the web API answered";
}

TEST_F(MailSettingsTest, AnUnusableAnswerFallsBackToTheTable) {
  TableRow();
  // Each answer lacks one thing it needs: a password, a host or a nonzero port. Each one falls
  // back to the whole table row.
  const Json unusable[] = {
      {{"SERV_SMTP", "h"}, {"PTO_SMTP", 25}, {"USU_MAIL", "u"}, {"CLAVE_MAIL", ""}},
      {{"SERV_SMTP", ""}, {"PTO_SMTP", 25}, {"USU_MAIL", "u"}, {"CLAVE_MAIL", "c"}},
      {{"SERV_SMTP", "h"}, {"PTO_SMTP", 0}, {"USU_MAIL", "u"}, {"CLAVE_MAIL", "c"}},
  };
  for (const auto& v : unusable) {
    ApiValue(v);
    const auto [s, ok] = Request()->SetEmail("OVGateDB_Param");
    ASSERT_TRUE(ok) << v;
    EXPECT_EQ(s.SmtpHost, "mail.tabla.example") << v;
    EXPECT_EQ(s.SmtpPassword, "tecla") << v;
    EXPECT_EQ(s.SmtpPort, 465);
    EXPECT_TRUE(s.SmtpStartTLS);
  }
  // Option 1 reports the table's settings under their own source name, with the decrypted
  // password.
  const auto reply = Json::parse(*Request()->GetConfigSmtp("OVGateDB_Param", 1));
  EXPECT_EQ(reply.dump(), Json::parse(R"({"source":"Ostrevan API Rest","host":"mail.tabla.example",)"
                                      R"("username":"tabla","password":"tecla","from":"tabla@example.com",)"
                                      R"("port":465,"usa_ssl":1})").dump());
}

TEST_F(MailSettingsTest, WithNoRowAndNoWebApiTheDefaultsStand) {
  // An empty web API address skips the web API. With the table emptied too, the config.ini
  // defaults stand, without STARTTLS.
  cfg_.Tango.UrlSrvDelta.clear();
  service::SetConfig(cfg_);
  db_.Open()->EjecutarSQL("delete from OVGateDB_Param");
  auto rb = Request();
  const auto [s, ok] = rb->SetEmail("OVGateDB_Param");
  ASSERT_TRUE(ok);
  EXPECT_EQ(s.SmtpHost, "smtp.defecto.example");
  EXPECT_EQ(s.SmtpPort, 25);
  EXPECT_EQ(s.SmtpPassword, "pw-defecto");
  EXPECT_FALSE(s.SmtpStartTLS);
  // The option 0 report shows no source and empty fields. It gives no account of the config.ini
  // defaults.
  EXPECT_EQ(*rb->GetConfigSmtp("OVGateDB_Param", 0),
            R"({"source":"","host":"","username":"","password":"","from":"","port":0,"usa_ssl":0})");
  // Without the web API, a missing table is a failure: code 2000, with a detail that begins
  // "SetEmail: ".
  const auto [bad, bad_ok] = rb->SetEmail("NoExiste");
  EXPECT_FALSE(bad_ok);
  EXPECT_EQ(rb->log_err.back().CodigoError, 2000);
  EXPECT_EQ(rb->log_err.back().DetalleError.rfind("SetEmail: ", 0), 0u);
}

TEST_F(MailSettingsTest, ConcurrentRequestsEachKeepTheirCompanysSettings) {
  cfg_.Tango.UrlSrvDelta.clear();
  service::SetConfig(cfg_);
  TableRow();
  // A second company: a copy of the demo database with other settings.
  std::filesystem::copy_file(db_.folder() / "DEMO.db", db_.folder() / "OTRA.db");
  db_.Open("OTRA")->EjecutarSQL(
      "update OVGateDB_Param set SMTP_Host = 'mail.otra.example', SMTP_FromAddress = "
      "'otra@example.com' where id = 1");
  std::vector<std::thread> threads;
  std::atomic<int> wrong{0};
  // Eight threads alternate between the two companies, five requests each. Any request that fails
  // or sees the other company's host is counted as wrong.
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&, i] {
      const std::string base = i % 2 ? "OTRA" : "DEMO";
      for (int k = 0; k < 5; ++k) {
        const auto [s, ok] = Request(base)->SetEmail("OVGateDB_Param");
        const std::string want = i % 2 ? "mail.otra.example" : "mail.tabla.example";
        if (!ok || s.SmtpHost != want) ++wrong;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
}

}  // namespace
}  // namespace ov::rest
