// The service on the demo store with the ERP web API stand-in, for tests of the documents API
// over HTTP: requests as the supervisor or the seller, reply decoding and counts of stored rows.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "helper/encoding.h"
#include "service/config/config.h"
#include "service/http/http_engine.h"
#include "service/rest/rest_base.h"
#include "service/rest/rest_engine.h"
#include "tests/rest/http_client.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer.h"
#include "tests/support/standin.h"

namespace ov::test_util {

class ServicioDemo : public ::testing::Test {
 protected:
  using Json = nlohmann::json;

  explicit ServicioDemo(test::Driver driver = test::Driver::Sqlite) : db_(driver) {}

  void SetUp() override {
    api_ = std::make_unique<test::StandIn>(
        test::StandInOptions{"erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), {}});
    if (!api_->running()) OV_PEER_UNAVAILABLE("erp_api");
    cfg_.sqlserver.ServerName = db_.ServerName();
    cfg_.sqlserver.ServerPort = 1433;
    cfg_.sqlserver.UserName = "sa";
    cfg_.sqlserver.Password = "Clave-De-La-Base";
    cfg_.Tango.DiccionarioTango = test::kDictionary;
    cfg_.Tango.UrlSrvDelta = api_->base_url();
    conn_ = db_.Open();
  }

  void Start() {
    service::SetConfig(cfg_);
    rest::ApplySettings(cfg_);
    engine_ = rest::NewServiceEngine(cfg_, db_.folder().string());
    port_ = *engine_->Listen("127.0.0.1:0");
  }

  test::HttpReply Enviar(const std::string& method, const std::string& ruta,
                         const std::string& body = "",
                         const std::string& auth = Supervisor()) const {
    test::HttpClient c(port_);
    return c.Send(method, ruta, {{"Authorization", auth}, {"Content-Type", "application/json"}},
                  body);
  }
  test::HttpReply Get(const std::string& ruta) const { return Enviar("GET", ruta); }
  test::HttpReply Post(const std::string& ruta, const Json& body) const {
    return Enviar("POST", ruta, body.dump());
  }

  std::int64_t Cuenta(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    return conn_->IntMaxCodigo(sql, args);
  }

  static std::string Supervisor() { return test::BasicAuth("SUPERVISOR", "Supervisor.2024"); }
  // The demo's less-privileged user: profile 2, talonario 2, lists 1 and 3, no stock right.
  static std::string Vendedor() { return test::BasicAuth("VENDEDOR", "Vendedor.2024"); }

  // The JSON of a reply body; null when it is not JSON.
  static Json Cuerpo(const test::HttpReply& r) { return Json::parse(r.body, nullptr, false); }
  // A success reply's document: the JSON string's base64 decoded.
  static Json Documento(const test::HttpReply& r) {
    const Json s = Cuerpo(r);
    if (!s.is_string()) return Json(Json::value_t::discarded);
    const auto bytes = helper::DecodeBase64Text(s.get<std::string>());
    return bytes ? Json::parse(*bytes, nullptr, false) : Json(Json::value_t::discarded);
  }
  // The error entries of a 400 as "code detail" lines.
  static std::string Errores(const test::HttpReply& r) {
    const Json j = Cuerpo(r);
    if (!j.is_object() || !j["errores"].is_array()) return r.body;
    std::string out;
    for (const auto& e : j["errores"]) {
      out += std::to_string(e["codigo_error"].get<int>()) + " " +
             e["detalle_error"].get<std::string>() + "\n";
    }
    return out;
  }

  test::DemoDb db_;
  std::unique_ptr<helper::ConnSQL> conn_;
  std::unique_ptr<test::StandIn> api_;
  service::Config cfg_;
  std::unique_ptr<rest::Engine> engine_;
  int port_ = 0;
};

}  // namespace ov::test_util
