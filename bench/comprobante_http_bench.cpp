// Invoices posted over HTTP to POST /comprobante by 64 keep-alive connections on one talonario,
// beside the same rows inserted through the SQLite C API (the rows the service stored for one of
// them, every column, again under new numbers, one transaction per voucher), and the electronic
// invoice with its CAE from the agency stand-in (after a round that warms the engine up), also
// with each new connection to it held 30 ms on kept connections and on a new one each call. Checks
// that no number repeats or is skipped and that every reply's number is stored. The posts run
// twice: signed in through the ERP web API stand-in (whose password hashing is a ceiling of its
// own, measured alone) and through a peer that accepts every sign-in at once, which measures the
// service.
//   comprobante_http_bench [vouchers per connection] [connections]
// OV_BENCH_ONLY=instant runs only the instant sign-in posts (for tracing the service alone),
// OV_BENCH_ONLY=cae only the posts with CAE.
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
#include "helper/text_case.h"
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

// Where a stored voucher's rows are, by the number of its invoice (?1): every row the service
// wrote for it, in the order it writes them.
struct TablaDelComprobante {
  const char* tabla;
  const char* donde;
};
constexpr TablaDelComprobante kTablas[] = {
    {"GVA12", "T_COMP = 'FAC' AND N_COMP = ?1"},
    {"GVA42", "T_COMP = 'FAC' AND N_COMP = ?1"},
    {"ASIENTO_COMPROBANTE_GV",
     "NCOMP_IN_V IN (SELECT NCOMP_IN_V FROM GVA12 WHERE T_COMP = 'FAC' AND N_COMP = ?1)"},
    {"STA14", "T_COMP = 'FAC' AND N_COMP = ?1"},
    {"STA20",
     "(TCOMP_IN_S, NCOMP_IN_S) IN (SELECT TCOMP_IN_S, NCOMP_IN_S FROM STA14 WHERE T_COMP = 'FAC' "
     "AND N_COMP = ?1)"},
    {"GVA53", "T_COMP = 'FAC' AND N_COMP = ?1"},
    {"GVA54", "N_COMP = ?1"},
    {"GVA46", "T_COMP = 'FAC' AND N_COMP = ?1"},
    {"OVGateDB_Log", "t_comp = 'FAC' AND n_comp = ?1"},
};

// What a copied row's column takes from the new voucher.
enum class Clave { kNinguno, kComprobante, kInterno, kVentas, kAsiento };

Clave ClaveDe(std::string_view columna) {
  const auto es = [&](std::string_view nombre) {
    return ov::helper::EqualsIgnoringAsciiCase(columna, nombre);
  };
  if (es("N_COMP")) return Clave::kComprobante;
  if (es("NCOMP_IN_S")) return Clave::kInterno;
  if (es("NCOMP_IN_V")) return Clave::kVentas;  // the header's, as the store numbered it
  if (es("ID_ASIENTO_COMPROBANTE_GV")) return Clave::kAsiento;
  return Clave::kNinguno;
}

// One stored row, to be inserted again with the new voucher's numbers.
struct FilaCopiada {
  sqlite3_stmt* insert = nullptr;
  std::vector<sqlite3_value*> valores;  // one per parameter of `insert`
  std::vector<Clave> claves;
  bool encabezado = false;  // the GVA12 row
};

// The columns of a table that the store fills itself, as the service leaves them: the row id
// (an INTEGER PRIMARY KEY) and the header's internal number (the ERP's numbering, a trigger in
// the demo store).
std::set<std::string> DelAlmacen(sqlite3* db, const char* tabla) {
  std::set<std::string> columnas;
  sqlite3_stmt* info = nullptr;
  const std::string sql = std::string("SELECT name FROM pragma_table_info('") + tabla +
                          "') WHERE pk = 1 AND upper(type) = 'INTEGER'";
  sqlite3_prepare_v2(db, sql.c_str(), -1, &info, nullptr);
  while (sqlite3_step(info) == SQLITE_ROW)
    columnas.insert(reinterpret_cast<const char*>(sqlite3_column_text(info, 0)));
  sqlite3_finalize(info);
  if (std::string_view(tabla) == "GVA12") columnas.insert("NCOMP_IN_V");
  return columnas;
}

// Every row the service stored for the voucher `modelo`, read through the C API, but for what
// the store fills itself.
std::vector<FilaCopiada> FilasDe(sqlite3* db, const std::string& modelo) {
  std::vector<FilaCopiada> filas;
  for (const auto& t : kTablas) {
    const std::set<std::string> ids = DelAlmacen(db, t.tabla);
    sqlite3_stmt* leer = nullptr;
    const std::string sql = std::string("SELECT * FROM ") + t.tabla + " WHERE " + t.donde;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &leer, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db));
      continue;
    }
    sqlite3_bind_text(leer, 1, modelo.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(leer) == SQLITE_ROW) {
      FilaCopiada fila;
      fila.encabezado = std::string_view(t.tabla) == "GVA12";
      std::string columnas, marcas;
      for (int c = 0; c < sqlite3_column_count(leer); ++c) {
        const std::string nombre = sqlite3_column_name(leer, c);
        if (ids.count(nombre) != 0) continue;
        columnas += (columnas.empty() ? "[" : ", [") + nombre + "]";
        marcas += marcas.empty() ? "?" : ", ?";
        fila.valores.push_back(sqlite3_value_dup(sqlite3_column_value(leer, c)));
        fila.claves.push_back(ClaveDe(nombre));
      }
      const std::string insert =
          std::string("INSERT INTO ") + t.tabla + " (" + columnas + ") VALUES (" + marcas + ")";
      if (sqlite3_prepare_v2(db, insert.c_str(), -1, &fila.insert, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db));
      }
      filas.push_back(std::move(fila));
    }
    sqlite3_finalize(leer);
  }
  return filas;
}

// Whether the raw voucher `copia` stored the rows of `modelo`, column for column, but for the
// numbers that tell the vouchers apart and what the store fills itself.
bool MismasFilas(sqlite3* db, const std::string& modelo, const std::string& copia) {
  const auto leer = [&](const TablaDelComprobante& t, const std::string& numero) {
    const std::set<std::string> propios = DelAlmacen(db, t.tabla);
    std::vector<std::vector<std::string>> filas;
    sqlite3_stmt* st = nullptr;
    const std::string sql =
        std::string("SELECT * FROM ") + t.tabla + " WHERE " + t.donde + " ORDER BY rowid";
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return filas;
    sqlite3_bind_text(st, 1, numero.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(st) == SQLITE_ROW) {
      std::vector<std::string> fila;
      for (int c = 0; c < sqlite3_column_count(st); ++c) {
        const std::string nombre = sqlite3_column_name(st, c);
        const bool propio = ClaveDe(nombre) != Clave::kNinguno || propios.count(nombre) != 0;
        const auto* v = sqlite3_column_text(st, c);
        fila.push_back(propio ? "" : (v ? reinterpret_cast<const char*>(v) : "<null>"));
      }
      filas.push_back(std::move(fila));
    }
    sqlite3_finalize(st);
    return filas;
  };
  for (const auto& t : kTablas) {
    const auto a = leer(t, modelo), b = leer(t, copia);
    if (a.empty() || a != b) {
      std::fprintf(stderr, "raw: %s rows differ from the posted voucher's\n", t.tabla);
      return false;
    }
  }
  return true;
}

struct Crudo {
  double por_segundo = 0;
  std::size_t filas = 0;  // rows inserted a voucher
  int fallas = 0;
};

// The rows the service stored for the voucher `modelo`, every column, inserted again through the
// C API under new numbers from `base` on, one transaction a voucher, with the same three updates;
// with SQLite's default flush of every commit or with the service's (NORMAL in WAL mode).
Crudo InsercionesCrudas(const std::string& archivo, const std::string& modelo, int vouchers,
                        int base, bool como_el_servicio) {
  sqlite3* db = nullptr;
  sqlite3_open_v2(archivo.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
  ov::helper::RegisterStoreFunctions(db);
  sqlite3_busy_timeout(db, 15000);
  if (como_el_servicio) sqlite3_exec(db, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr);
  std::vector<FilaCopiada> filas = FilasDe(db, modelo);
  const char* updates[] = {
      "update STA19 set CANT_STOCK = ifnull(CANT_STOCK, 0) - 1 where COD_ARTICU = 'A002' and "
      "COD_DEPOSI = '01'",
      "update GVA14 set SALDO_CC = ifnull(SALDO_CC, 0) + 121 where COD_CLIENT = '000002'",
      "update GVA43 set PROXIMO = '0JG26COFQT0LJ1EA' where TALONARIO = 1",
  };
  // The header's internal number, read back as the service reads it.
  sqlite3_stmt* interno_ventas = nullptr;
  sqlite3_prepare_v2(db, "SELECT NCOMP_IN_V FROM GVA12 WHERE rowid = ?", -1, &interno_ventas,
                     nullptr);
  std::vector<sqlite3_stmt*> st;
  for (const char* u : updates) {
    sqlite3_stmt* p = nullptr;
    if (sqlite3_prepare_v2(db, u, -1, &p, nullptr) != SQLITE_OK) {
      std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db));
    }
    st.push_back(p);
  }
  Crudo r;
  r.filas = filas.size();
  const auto paso = [&](sqlite3_stmt* p) {
    if (!p || sqlite3_step(p) != SQLITE_DONE) {
      if (r.fallas++ < 3) std::fprintf(stderr, "raw: %s\n", sqlite3_errmsg(db));
    }
    if (p) sqlite3_reset(p);
  };
  const auto t0 = Clock::now();
  for (int n = 1; n <= vouchers; ++n) {
    char comprobante[16], interno[16];
    std::snprintf(comprobante, sizeof comprobante, "Z%013d", base + n);
    std::snprintf(interno, sizeof interno, "%08d", base + n);
    sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    std::int64_t ventas = 0;
    for (FilaCopiada& f : filas) {
      if (!f.insert) {
        paso(nullptr);
        continue;
      }
      for (std::size_t c = 0; c < f.valores.size(); ++c) {
        const int i = static_cast<int>(c) + 1;
        switch (f.claves[c]) {
          case Clave::kComprobante:
            sqlite3_bind_text(f.insert, i, comprobante, -1, SQLITE_TRANSIENT);
            break;
          case Clave::kInterno:
            sqlite3_bind_text(f.insert, i, interno, -1, SQLITE_TRANSIENT);
            break;
          case Clave::kVentas:
            sqlite3_bind_int64(f.insert, i, ventas);
            break;
          case Clave::kAsiento:
            sqlite3_bind_int(f.insert, i, base + n);
            break;
          case Clave::kNinguno:
            sqlite3_bind_value(f.insert, i, f.valores[c]);
            break;
        }
      }
      paso(f.insert);
      if (f.encabezado) {
        sqlite3_bind_int64(interno_ventas, 1, sqlite3_last_insert_rowid(db));
        ventas = sqlite3_step(interno_ventas) == SQLITE_ROW
                     ? sqlite3_column_int64(interno_ventas, 0)
                     : 0;
        sqlite3_reset(interno_ventas);
      }
    }
    for (sqlite3_stmt* p : st) paso(p);
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) ++r.fallas;
  }
  r.por_segundo = vouchers / std::chrono::duration<double>(Clock::now() - t0).count();
  char primera[16];
  std::snprintf(primera, sizeof primera, "Z%013d", base + 1);
  if (!MismasFilas(db, modelo, primera)) ++r.fallas;
  for (sqlite3_stmt* p : st) sqlite3_finalize(p);
  sqlite3_finalize(interno_ventas);
  for (FilaCopiada& f : filas) {
    sqlite3_finalize(f.insert);
    for (sqlite3_value* v : f.valores) sqlite3_value_free(v);
  }
  sqlite3_close(db);
  return r;
}

}  // namespace

int main(int argc, char** argv) {
  const int por_conexion = argc > 1 ? std::atoi(argv[1]) : 20;
  const int kConexiones = argc > 2 ? std::atoi(argv[2]) : 64;
  ov::test::TempDir dir;
  ov::test::AfipPki pki(dir.path());
  const auto company = pki.MakeCompany("empresa", "30701234568");
  ov::test::DemoDb db;
  ov::test::StandIn api(
      ov::test::StandInOptions{"erp_api", "", "", (db.folder() / "DICCIONARIO.db").string(), {}});
  ov::test::StandIn agency(pki.StandInFor());
  auto conn = db.Open();
  conn->EjecutarSQL("update OVGateDB_Param set WSFE_json = ? where ID = 1",
                    {ov::test::WsfeJsonFor(pki, company, "30701234568", agency.base_url())});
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
  const bool solo_cae = solo && std::string_view(solo) == "cae";
  const bool todo = !solo || (std::string_view(solo) != "instant" && !solo_cae);
  // Talonarios 3 and 8 made plain ones starting at 1, a fresh one for each run.
  conn->EjecutarSQL("update OVGateDB_Perfil set talonarios = '1, 2, 3, 8' where codigo_perfil = 1");
  // The electronic talonario's first number, where a fresh agency stand-in expects it.
  const std::string primero =
      conn->GetDescripcion("select proximo from gva43 where talonario = 2", "");
  conn->EjecutarSQL(
      "update gva43 set doc_electr = 0, met_con_de = '', proximo = ? where talonario in (3, 8)",
      {primero});
  if (todo) {
    auto [engine, port] = arrancar(api.base_url());
    const Medida m = Postear(port, kConexiones, por_conexion, 3);
    const bool v = Verificar(m, *conn, "A00003");
    ok = ok && v;
    Informar("POST /comprobante, stand-in sign-in", m, v);
  }
  // A peer that accepts every sign-in at once.
  ov::rest::Engine al_instante{ov::rest::EngineOptions{}};
  ov::bench::AnswerEverySignIn(al_instante, "SUPERVISOR");
  const std::string instante =
      "http://127.0.0.1:" + std::to_string(*al_instante.Listen("127.0.0.1:0"));
  if (!solo_cae) {
    auto [engine, port] = arrancar(instante);
    const Medida m = Postear(port, kConexiones, por_conexion, 8);
    const bool v = Verificar(m, *conn, "B00008");
    ok = ok && v;
    http = m.por_segundo;
    Informar("POST /comprobante, instant sign-in", m, v);
  }
  if (!todo && !solo_cae) return ok ? 0 : 1;
  if (todo) {
    std::printf("%-44s %9.1f sign-ins/s\n", "stand-in sign-in alone",
                SignInSolo(api.port(), kConexiones, 5));
    const std::string archivo = (db.folder() / "DEMO.db").string();
    // The instant run's first voucher, whose rows every raw voucher repeats.
    const Crudo full = InsercionesCrudas(archivo, "B0000800000001", 2000, 70000000, false);
    const Crudo raw = InsercionesCrudas(archivo, "B0000800000001", 2000, 80000000, true);
    const double crudo_full = full.por_segundo, crudo = raw.por_segundo;
    ok = ok && full.fallas == 0 && raw.fallas == 0 && raw.filas > 0;
    std::printf("%-44s %9zu rows a voucher%s\n", "same rows, SQLite C API", raw.filas,
                full.fallas + raw.fallas == 0 ? "" : ", some FAILED");
    std::printf("%-44s %9.1f vouchers/s\n", "same rows, SQLite C API, synchronous FULL",
                crudo_full);
    std::printf("%-44s %9.1f vouchers/s\n", "same rows, SQLite C API, as the service", crudo);
    std::printf("%-44s %9.2f (goal >= 0.5)\n", "ratio POST / raw inserts as the service",
                http / crudo);
    std::printf("%-44s %9.2f\n", "ratio POST / raw inserts synchronous FULL", http / crudo_full);
  }
  constexpr int kPorConexionCae = 40;
  Medida cae;
  {
    auto [engine, port] = arrancar(api.base_url());
    // A first round not measured: each of the engine's workers opens its database connection and
    // its connection to the agency once, and the first voucher signs in at the agency, which a
    // running service has long done.
    const Medida previa = Postear(port, 4, kPorConexionCae, 2);
    cae = Postear(port, 4, kPorConexionCae, 2);
    Medida todas = cae;
    todas.numeros.insert(todas.numeros.end(), previa.numeros.begin(), previa.numeros.end());
    todas.fallas += previa.fallas;
    const bool v = Verificar(todas, *conn, "B00002");
    ok = ok && v;
    Informar("POST /comprobante with CAE (4 connections)", cae, v);
  }
  // Each new connection to the agency held 30 ms, as a network round trip holds it: the calls
  // on kept connections, and on a new connection each (the agency closes each after its answer).
  // Each on an electronic talonario of its own that starts at 1, as its fresh agency expects,
  // signed in at once, so that the agency's part shows.
  const struct {
    const char* que;
    int talonario;
    int keep_requests;
  } demorados[] = {
      {"  instant sign-in, agency connection 30 ms", 40, 0},
      {"  the same, a new connection each call", 41, 1},
  };
  conn->EjecutarSQL(
      "update OVGateDB_Perfil set talonarios = '1, 2, 3, 8, 40, 41' where codigo_perfil = 1");
  const std::string cuit = Json::parse(
      conn->GetDescripcion("select WSFE_json from OVGateDB_Param where ID = 1", ""))["CUIT"];
  double por_segundo[2] = {0, 0};
  for (int i = 0; i < 2; ++i) {
    const auto& d = demorados[i];
    conn->EjecutarSQL(
        "insert into gva43 (TALONARIO, COMPROB, DESCRIP, TIPO, SUCURSAL, PROXIMO, EDITA_NRO, "
        "DOC_ELECTR, CONT_FISCA, DESTINO, NRO_DESDE, NRO_HASTA, FECHA_VTO, MET_CON_DE, "
        "COMPROBANTE_CREDITO) select ?, COMPROB, DESCRIP, TIPO, ?, ?, EDITA_NRO, DOC_ELECTR, "
        "CONT_FISCA, DESTINO, NRO_DESDE, NRO_HASTA, FECHA_VTO, MET_CON_DE, COMPROBANTE_CREDITO "
        "from gva43 where talonario = 2",
        {d.talonario, d.talonario, primero});
    ov::test::StandInOptions o = pki.StandInFor();
    o.connect_delay_ms = 30;
    o.keep_requests = d.keep_requests;
    ov::test::StandIn demorada(o);
    conn->EjecutarSQL("update OVGateDB_Param set WSFE_json = ? where ID = 1",
                      {ov::test::WsfeJsonFor(pki, company, cuit, demorada.base_url())});
    auto [engine, port] = arrancar(instante);
    const Medida m = Postear(port, 4, kPorConexionCae, d.talonario);
    char letra_pv[16];
    std::snprintf(letra_pv, sizeof letra_pv, "B%05d", d.talonario);
    const bool v = Verificar(m, *conn, letra_pv);
    ok = ok && v;
    por_segundo[i] = m.por_segundo;
    Informar(d.que, m, v);
  }
  std::printf("%-44s %9.2f (goal >= 2)\n", "  kept / new connection each call, 30 ms",
              por_segundo[1] > 0 ? por_segundo[0] / por_segundo[1] : 0.0);
  std::printf("%-44s %9.2f ms (goal <= 3)\n", "  service CPU a voucher with CAE",
              cae.cpu_us / 1000);
  return ok ? 0 : 1;
}
