// Invoices posted over HTTP to POST /comprobante by 64 keep-alive connections on one talonario,
// beside the same rows inserted through the SQLite C API (one transaction per voucher), and the
// electronic invoice with its CAE from the agency stand-in. Checks that no number repeats or is
// skipped and that every reply's number is stored. The posts run twice: signed in through the
// ERP web API stand-in (whose password hashing is a ceiling of its own, measured alone) and
// through a peer that accepts every sign-in at once, which measures the service.
//   comprobante_http_bench [vouchers per connection] [connections]
// OV_BENCH_ONLY=instant runs only the instant sign-in posts (for tracing the service alone).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/instant_signin.h"
#include "helper/encoding.h"
#include "helper/sql/sqlite_ext.h"
#include "service/config/config.h"
#include "service/rest/rest_base.h"
#include "service/rest/rest_engine.h"
#include "tests/support/afip_pki.h"
#include "tests/support/fixtures.h"
#include "tests/support/standin.h"

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// CPU seconds of the process or of the calling thread.
double Cpu(clockid_t reloj) {
  timespec t{};
  ::clock_gettime(reloj, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

std::string Hoy() { return ov::helper::DateTime::Now().ToDmy().substr(0, 10); }

std::string Cuerpo(int talonario) {
  return Json{
      {"codigo_perfil", 1},
      {"codigo_cliente", "000002"},
      {"talonario", talonario},
      {"fecha", Hoy()},
      {"codigo_vendedor", "V1"},
      {"codigo_transporte", "01"},
      {"codigo_deposito", "01"},
      {"numero_lista", 1},
      {"codigo_condicion", 2},
      {"total", 121},
      {"detalle", Json::array({{{"codigo_articulo", "A002"}, {"cantidad", 1}, {"precio", 121}}})}}
      .dump();
}

// One keep-alive connection that posts and reads whole replies.
class Conexion {
 public:
  explicit Conexion(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~Conexion() {
    if (fd_ >= 0) ::close(fd_);
  }
  // Status and body; status 0 when the connection failed.
  std::pair<int, std::string> Post(const std::string& target, const std::string& auth,
                                   const std::string& body) {
    const std::string req =
        "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: " + auth +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\n\r\n" + body;
    if (fd_ < 0 ||
        ::send(fd_, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
      return {0, {}};
    }
    std::string in;
    char buf[16384];
    std::size_t fin = std::string::npos, largo = 0;
    while (true) {
      if (fin == std::string::npos) {
        fin = in.find("\r\n\r\n");
        if (fin != std::string::npos) {
          const auto p = in.find("Content-Length: ");
          largo = p == std::string::npos ? 0 : std::stoul(in.substr(p + 16));
        }
      }
      if (fin != std::string::npos && in.size() >= fin + 4 + largo) break;
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return {0, {}};
      in.append(buf, static_cast<std::size_t>(n));
    }
    return {std::stoi(in.substr(9, 3)), in.substr(fin + 4, largo)};
  }

 private:
  int fd_ = -1;
};

std::string Numero(const std::string& body) {
  const Json s = Json::parse(body, nullptr, false);
  if (!s.is_string()) return {};
  const auto doc = ov::helper::DecodeBase64Text(s.get<std::string>());
  const Json j = doc ? Json::parse(*doc, nullptr, false) : Json();
  return j.is_object() && j["numero_comprobante"].is_string()
             ? j["numero_comprobante"].get<std::string>()
             : std::string();
}

struct Medida {
  double por_segundo = 0;
  // The service's CPU per voucher: the process's less what the posting threads spent.
  double cpu_us = 0;
  std::vector<std::string> numeros;
  int fallas = 0;
};

Medida Postear(int port, int conexiones, int por_conexion, int talonario) {
  const std::string auth = "Basic " + ov::helper::EncodeBase64("SUPERVISOR:Supervisor.2024");
  const std::string cuerpo = Cuerpo(talonario);
  std::vector<std::vector<std::string>> numeros(conexiones);
  std::atomic<int> fallas{0};
  std::atomic<double> cpu_clientes{0};
  const double cpu0 = Cpu(CLOCK_PROCESS_CPUTIME_ID);
  const auto t0 = Clock::now();
  std::vector<std::thread> hilos;
  for (int c = 0; c < conexiones; ++c) {
    hilos.emplace_back([&, c] {
      Conexion con(port);
      for (int i = 0; i < por_conexion; ++i) {
        const auto [status, body] = con.Post("/comprobante?nombre_base=DEMO", auth, cuerpo);
        const std::string n = status == 200 ? Numero(body) : std::string();
        if (n.empty()) {
          if (fallas++ < 3) std::fprintf(stderr, "reply %d: %.300s\n", status, body.c_str());
          continue;
        }
        numeros[c].push_back(n);
      }
      cpu_clientes.fetch_add(Cpu(CLOCK_THREAD_CPUTIME_ID));
    });
  }
  for (auto& h : hilos) h.join();
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  const double cpu = Cpu(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - cpu_clientes.load();
  Medida m;
  for (auto& v : numeros) m.numeros.insert(m.numeros.end(), v.begin(), v.end());
  m.fallas = fallas;
  m.por_segundo = static_cast<double>(m.numeros.size()) / s;
  m.cpu_us = m.numeros.empty() ? 0 : cpu * 1e6 / static_cast<double>(m.numeros.size());
  return m;
}

// What the stand-in's sign-in alone sustains from as many connections.
double SignInSolo(int port, int conexiones, int por_conexion) {
  const std::string cuerpo =
      R"({"username":"SUPERVISOR","password":"Supervisor.2024","loginType":0})";
  std::atomic<int> ok{0};
  const auto t0 = Clock::now();
  std::vector<std::thread> hilos;
  for (int c = 0; c < conexiones; ++c) {
    hilos.emplace_back([&] {
      Conexion con(port);
      for (int i = 0; i < por_conexion; ++i) {
        if (con.Post("/Authentication/SignIn", "-", cuerpo).first == 200) ++ok;
      }
    });
  }
  for (auto& h : hilos) h.join();
  return ok / std::chrono::duration<double>(Clock::now() - t0).count();
}

void Informar(const char* que, const Medida& m, bool contiguos) {
  std::printf("%-44s %9.1f vouchers/s  %zu stored  numbers %s  service CPU %.0f us/voucher\n", que,
              m.por_segundo, m.numeros.size(), contiguos ? "contiguous" : "WRONG", m.cpu_us);
}

// No repeat, no gap from 1, each number in gva12 once with its log row.
bool Verificar(const Medida& m, ov::helper::ConnSQL& conn, const char* letra_pv) {
  const std::set<std::string> unicos(m.numeros.begin(), m.numeros.end());
  bool ok = unicos.size() == m.numeros.size() && m.fallas == 0;
  int esperado = 1;
  for (const std::string& n : unicos) {
    char texto[32];
    std::snprintf(texto, sizeof texto, "%s%08d", letra_pv, esperado++);
    if (n != texto) ok = false;
    if (conn.IntMaxCodigo("select count(*) from gva12 where t_comp = 'FAC' and n_comp = ?", {n}) !=
            1 ||
        conn.IntMaxCodigo("select count(*) from OVGateDB_Log where n_comp = ?", {n}) != 1) {
      ok = false;
    }
  }
  return ok;
}

// The rows of one posted voucher written through the C API, one transaction each, with
// SQLite's default flush of every commit or with the service's (NORMAL in WAL mode).
double InsercionesCrudas(const std::string& archivo, int vouchers, bool como_el_servicio) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(archivo.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  ov::helper::RegisterStoreFunctions(db);
  sqlite3_busy_timeout(db, 15000);
  if (como_el_servicio) sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  const char* sentencias[] = {
      "insert into GVA12 (T_COMP, N_COMP, TALONARIO, TCOMP_IN_V, COD_CLIENT, FECHA_EMIS, "
      "ESTADO, IMPORTE, IMPORTE_GR, IMPORTE_IV, COND_VTA, NRO_DE_LIS, COD_VENDED, COD_TRANSP, "
      "COD_SUCURS) values ('FAC', ?1, 1, 'FR', '000002', '20240610 00:00:00', 'PEN', 121, 100, "
      "21, 2, 1, 'V1', '01', '01')",
      "insert into GVA42 (T_COMP, N_COMP, COD_ALICUO, IMPORTE, NETO_GRAV, PORCENTAJE) values "
      "('FAC', ?1, 1, 21, 100, 21)",
      "insert into ASIENTO_COMPROBANTE_GV (ID_ASIENTO_COMPROBANTE_GV) values (?2)",
      "insert into GVA53 (T_COMP, N_COMP, N_RENGL_V, COD_ARTICU, CANTIDAD, PRECIO_NET, PORC_IVA) "
      "values ('FAC', ?1, 1, 'A002', 1, 100, 21)",
      "insert into GVA46 (T_COMP, N_COMP, ESTADO_VTO, FECHA_VTO, IMPORTE_VT) values "
      "('FAC', ?1, 'PEN', '20240710 00:00:00', 40.33)",
      "insert into GVA46 (T_COMP, N_COMP, ESTADO_VTO, FECHA_VTO, IMPORTE_VT) values "
      "('FAC', ?1, 'PEN', '20240810 00:00:00', 40.33)",
      "insert into GVA46 (T_COMP, N_COMP, ESTADO_VTO, FECHA_VTO, IMPORTE_VT) values "
      "('FAC', ?1, 'PEN', '20240910 00:00:00', 40.34)",
      "insert into STA14 (TCOMP_IN_S, NCOMP_IN_S, T_COMP, N_COMP, FECHA_MOV) values "
      "('FR', ?2, 'FAC', ?1, '20240610 00:00:00')",
      "insert into STA20 (TCOMP_IN_S, NCOMP_IN_S, N_RENGL_S, COD_ARTICU, COD_DEPOSI, TIPO_MOV, "
      "CANTIDAD, FECHA_MOV, T_COMP, N_COMP) values ('FR', ?2, 1, 'A002', '01', 'S', 1, "
      "'20240610 00:00:00', 'FAC', ?1)",
      "update STA19 set CANT_STOCK = ifnull(CANT_STOCK, 0) - 1 where COD_ARTICU = 'A002' and "
      "COD_DEPOSI = '01'",
      "update GVA14 set SALDO_CC = ifnull(SALDO_CC, 0) + 121 where COD_CLIENT = '000002'",
      "update GVA43 set PROXIMO = '0JG26COFQT0LJ1EA' where TALONARIO = 1",
      "insert into OVGateDB_Log (talonario, t_comp, n_comp, fecha, usuario, terminal, ip) "
      "values (1, 'FAC', ?1, ov_getdate(), 'SUPERVISOR', 'bench', '0.0.0.0')",
  };
  std::vector<sqlite3_stmt*> st;
  for (const char* s : sentencias) {
    sqlite3_stmt* p = nullptr;
    if (sqlite3_prepare_v2(db, s, -1, &p, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db));
    }
    st.push_back(p);
  }
  const auto t0 = Clock::now();
  for (int n = 1; n <= vouchers; ++n) {
    char numero[16];
    std::snprintf(numero, sizeof numero, "Z%013d", n);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    for (sqlite3_stmt* p : st) {
      if (!p) continue;
      sqlite3_bind_text(p, 1, numero, -1, SQLITE_TRANSIENT);
      if (sqlite3_bind_parameter_count(p) >= 2) sqlite3_bind_int(p, 2, 1000000 + n);
      sqlite3_step(p);
      sqlite3_reset(p);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  }
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  for (sqlite3_stmt* p : st) sqlite3_finalize(p);
  sqlite3_close(db);
  return vouchers / s;
}

}  // namespace

int main(int argc, char** argv) {
  const int por_conexion = argc > 1 ? std::atoi(argv[1]) : 20;
  const int kConexiones = argc > 2 ? std::atoi(argv[2]) : 64;
  ov::test::TempDir dir;
  ov::test::AfipPki pki(dir.path());
  const auto company = pki.MakeCompany("empresa", "30712345671");
  ov::test::DemoDb db;
  ov::test::StandIn api(
      ov::test::StandInOptions{"erp_api", "", "", (db.folder() / "DICCIONARIO.db").string(), {}});
  ov::test::StandIn agency(pki.StandInFor());
  auto conn = db.Open();
  conn->EjecutarSQL("update OVGateDB_Param set WSFE_json = ? where ID = 1",
                    {ov::test::WsfeJsonFor(pki, company, "30712345671", agency.base_url())});
  // The post and its reply; the PDF goes through the one report worker and is measured apart.
  conn->EjecutarSQL("update OVGateDB_Perfil set pdf_factura = '' where codigo_perfil = 1");

  ov::service::Config cfg;
  cfg.sqlserver.ServerName = db.ServerName();
  cfg.sqlserver.ServerPort = 1433;
  cfg.sqlserver.UserName = "sa";
  cfg.sqlserver.Password = "demo";
  cfg.Tango.DiccionarioTango = ov::test::kDictionary;
  if (std::getenv("OV_BENCH_POOL")) cfg.RestServer.UsarPoolSql = 1;
  const auto arrancar = [&](const std::string& erp) {
    cfg.Tango.UrlSrvDelta = erp;
    ov::service::SetConfig(cfg);
    ov::rest::ApplySettings(cfg);
    auto engine = ov::rest::NewServiceEngine(cfg, db.folder().string());
    const int port = *engine->Listen("127.0.0.1:0");
    return std::make_pair(std::move(engine), port);
  };

  std::printf("%d keep-alive connections x %d invoices on one talonario, %u cores\n", kConexiones,
              por_conexion, std::thread::hardware_concurrency());
  bool ok = true;
  double http = 0;
  const char* solo = std::getenv("OV_BENCH_ONLY");
  const bool todo = !solo || std::string_view(solo) != "instant";
  // Talonarios 3 and 8 made plain ones starting at 1: the demo's talonario 1 meets a stored
  // number (A0000100000123) that the writer rightly refuses to take again.
  conn->EjecutarSQL("update OVGateDB_Perfil set talonarios = '1, 2, 3, 8' where codigo_perfil = 1");
  conn->EjecutarSQL(
      "update gva43 set doc_electr = 0, met_con_de = '', proximo = ? where talonario in (3, 8)",
      {conn->GetDescripcion("select proximo from gva43 where talonario = 2", "")});
  if (todo) {
    auto [engine, port] = arrancar(api.base_url());
    const Medida m = Postear(port, kConexiones, por_conexion, 3);
    const bool v = Verificar(m, *conn, "A00003");
    ok = ok && v;
    Informar("POST /comprobante, stand-in sign-in", m, v);
  }
  {
    ov::rest::Engine peer{ov::rest::EngineOptions{}};
    ov::bench::AnswerEverySignIn(peer, "SUPERVISOR");
    const int peer_port = *peer.Listen("127.0.0.1:0");
    auto [engine, port] = arrancar("http://127.0.0.1:" + std::to_string(peer_port));
    const Medida m = Postear(port, kConexiones, por_conexion, 8);
    const bool v = Verificar(m, *conn, "B00008");
    ok = ok && v;
    http = m.por_segundo;
    Informar("POST /comprobante, instant sign-in", m, v);
  }
  if (!todo) return ok ? 0 : 1;
  std::printf("%-44s %9.1f sign-ins/s\n", "stand-in sign-in alone",
              SignInSolo(api.port(), kConexiones, 5));
  const std::string archivo = (db.folder() / "DEMO.db").string();
  const double crudo_full = InsercionesCrudas(archivo, 2000, false);
  const double crudo = InsercionesCrudas(archivo, 2000, true);
  std::printf("%-44s %9.1f vouchers/s\n", "same rows, SQLite C API, synchronous FULL", crudo_full);
  std::printf("%-44s %9.1f vouchers/s\n", "same rows, SQLite C API, as the service", crudo);
  std::printf("%-44s %9.2f (goal >= 0.5)\n", "ratio POST / raw inserts as the service",
              http / crudo);
  std::printf("%-44s %9.2f\n", "ratio POST / raw inserts synchronous FULL", http / crudo_full);
  {
    auto [engine, port] = arrancar(api.base_url());
    const Medida m = Postear(port, 4, 10, 2);
    const bool v = Verificar(m, *conn, "B00002");
    ok = ok && v;
    Informar("POST /comprobante with CAE (4 connections)", m, v);
  }
  return ok ? 0 : 1;
}
