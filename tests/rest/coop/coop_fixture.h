// A demo company for the cooperative's billing and collection tests: the ERP web API stand-in,
// the report worker, a direct connection, a cooperative context and, on demand, the service.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "service/config/config.h"
#include "service/rest/coop/rest_coop.h"
#include "service/rest/detached.h"
#include "service/rest/rest_engine.h"
#include "service/rest/rest_reporte.h"
#include "tests/rest/http_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer.h"
#include "tests/support/standin.h"

namespace ov::rest::test_coop {

// Each test gets a fresh demo database (db_), a StandIn serving the ERP web API from
// DICCIONARIO.db in that database's folder, and two open connections. The HTTP engine starts only
// when a test calls StartHttp, so Post, client_ and port_ can be used only after that call.
class CoopDbTest : public ::testing::Test {
 protected:
  // The driver picks the database backend; fixtures that pass none run on Sqlite.
  explicit CoopDbTest(test::Driver driver = test::Driver::Sqlite) : db_(driver) {}
  void SetUp() override {
    // The API StandIn reads its dictionary file from db_'s folder, so it needs db_. db_ is
    // declared first, so it is constructed first.
    api_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), {}});
    // A peer that does not start ends setup through OV_PEER_UNAVAILABLE. Derived SetUp overrides
    // check HasFatalFailure and IsSkipped before going on.
    if (!api_->running()) OV_PEER_UNAVAILABLE("erp_api");
    cfg_.sqlserver.ServerName = db_.ServerName();
    cfg_.sqlserver.ServerPort = 1433;
    cfg_.sqlserver.UserName = "sa";
    cfg_.sqlserver.Password = "demo";
    cfg_.Tango.DiccionarioTango = test::kDictionary;
    // The configured ERP URL is the API StandIn's address, so service code that calls the ERP
    // reaches it.
    cfg_.Tango.UrlSrvDelta = api_->base_url();
    // The configuration is installed globally and applied before any connection opens. TearDown
    // sets an empty Config, so the next test does not inherit this one.
    service::SetConfig(cfg_);
    ApplySettings(cfg_);
    // Reports run through the ov_report_runner binary under the build's bin folder, with a
    // 60-second limit.
    SetReporteOpciones({(test::BinaryDir() / "bin").string(),
                        (test::BinaryDir() / "bin" / "ov_report_runner").string(),
                        std::chrono::seconds(60)});
    // conn_ serves the test's own queries (Cuenta, Sql, Ajustar). rc_ opens its own connection, so
    // the cooperative context never shares a connection with the test's direct SQL.
    conn_ = db_.Open();
    rc_.Usuario = "SUPERVISOR";
    rc_.Password = "Supervisor.2024";
    rc_.Conn = db_.Open();
    rc_.Clear();
  }
  void TearDown() override {
    // Detached work is awaited first, while the client, engine and configuration it may use still
    // exist.
    WaitDetached();
    // The client is released before the engine that serves it. Both are null when StartHttp was
    // never called, and reset accepts that.
    client_.reset();
    engine_.reset();
    service::SetConfig({});
  }

  void StartHttp() {
    // Binding to port 0 lets the OS pick a free port. That port is read back into port_ for the
    // client and for the notification URLs that tests build.
    engine_ = NewServiceEngine(cfg_, db_.folder().string());
    port_ = *engine_->Listen("127.0.0.1:0");
    client_ = std::make_unique<test::HttpClient>(port_);
  }
  // Every POST targets the DEMO company and sends the supervisor's Basic credentials. "?" is
  // appended unconditionally, so path must not already carry a query.
  test::HttpReply Post(const std::string& path, const nlohmann::json& body) {
    return client_->Send("POST", path + "?nombre_base=DEMO",
                         {{"Authorization", test::BasicAuth("SUPERVISOR", "Supervisor.2024")}},
                         body.dump());
  }
  static nlohmann::json Body(const test::HttpReply& r) {
    // Parsing with exceptions off turns a non-JSON body into a discarded value instead of
    // throwing, so checks on it fail rather than abort the test.
    return nlohmann::json::parse(r.body, nullptr, false);
  }
  // The first error entry's detail of a 400, else the body.
  static std::string Primera(const test::HttpReply& r) {
    const nlohmann::json j = Body(r);
    if (j.is_object() && j.contains("errores") && j["errores"].is_array() &&
        !j["errores"].empty()) {
      return j["errores"][0]["detalle_error"].get<std::string>();
    }
    return r.body;
  }
  // The query's single integer result comes back through IntMaxCodigo on conn_, with args bound in
  // order to its placeholders.
  std::int64_t Cuenta(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    return conn_->IntMaxCodigo(sql, args);
  }
  void Sql(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    conn_->EjecutarSQL(sql, args);
  }

  // db_ is constructed first and destroyed last, so its folder and connections outlive every
  // member that uses them.
  test::DemoDb db_;
  std::unique_ptr<test::StandIn> api_;
  service::Config cfg_;
  std::unique_ptr<helper::ConnSQL> conn_;
  RestCoop rc_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<test::HttpClient> client_;
  // Stays zero until StartHttp binds.
  int port_ = 0;
};

}  // namespace ov::rest::test_coop
