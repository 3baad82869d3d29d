// The service's HTTP engine on the demo store with one authenticated company route, for load runs.
//   rest_load_server <demo data folder> <ERP web API address> <port> [log] [pool]
// "log" turns the request log on (DebugGin = 1, as the demo runs), "pool" the SQL pool
// (UsarPoolSql = 1).
#include <cstdio>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string_view>

#include "bench/stop_signal.h"
#include "service/config/config.h"
#include "service/rest/rest_base.h"
#include "service/rest/rest_engine.h"

namespace {

// A company route as the business routes are: login check, company connection, one read.
struct Empresa : ov::rest::RestBase {
  void Get(ov::rest::Context& ctx) {
    const auto row = Conn->RowSQL("select max(importes) as importes from tganum");
    SendJson(ctx, nlohmann::json{{"base", NombreBase},
                                 {"usuario", Usuario},
                                 {"importes", row.AsInteger("importes")}});
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::cerr << "usage: rest_load_server <demo data folder> <ERP web API address> <port> [log] "
                 "[pool]\n";
    return 2;
  }
  ov::service::Config cfg;
  for (int i = 4; i < argc; ++i) {
    const std::string_view word = argv[i];
    if (word == "log") {
      cfg.RestServer.DebugGin = 1;
    } else if (word == "pool") {
      cfg.RestServer.UsarPoolSql = 1;
    } else {
      std::cerr << "rest_load_server: unknown option " << word << "\n";
      return 2;
    }
  }
  cfg.sqlserver.ServerName = std::string("sqlite:") + argv[1];
  cfg.sqlserver.ServerPort = 1433;
  cfg.sqlserver.UserName = "sa";
  cfg.Tango.DiccionarioTango = "DICCIONARIO";
  cfg.Tango.UrlSrvDelta = argv[2];
  cfg.RestServer.Port = std::string(":") + argv[3];
  ov::service::SetConfig(cfg);
  ov::rest::ApplySettings(cfg);
  auto engine = ov::rest::NewServiceEngine(cfg, argv[1]);
  engine->Handle("GET", "/bench/empresa", ov::rest::Bind(&Empresa::Get));
  auto port = engine->Listen("127.0.0.1:" + std::string(argv[3]));
  if (!port) {
    std::cerr << port.error() << "\n";
    return 1;
  }
  std::printf("ready %d workers %u\n", *port, engine->workers());
  std::fflush(stdout);
  ov::bench::WaitForStopSignal();
  engine->Stop();
  return 0;
}
