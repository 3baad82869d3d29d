// A demo store for the document writer tests: one open connection with the reads the tests
// check, a writer run in a transaction of its own, and writers run concurrently.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "service/tango/comprobante.h"
#include "tests/support/fixtures.h"

namespace ov::tango::test_escritor {

struct Tienda {
  explicit Tienda(test::Driver driver = test::Driver::Sqlite) : db(driver), conn(db.Open()) {}

  double Value(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    return conn->MaxCodigo(sql, args);
  }
  std::string Text(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    return conn->GetDescripcion(sql, "", args);
  }
  // The next number of a sales talonario, decoded.
  std::int64_t Proximo(int talonario) {
    return DesencriptaNumeroTango(
        Text("select proximo from gva43 where talonario = ?", {talonario}));
  }
  // A record bound to this connection, every list empty.
  void Preparar(Comprobante& c) {
    c = Comprobante{};
    c.Init("SUPERVISOR", "", *conn);
    c.Clear();
  }
  // Runs a writer in a transaction of its own: empty on commit, else the error (rolled back).
  // `antes_de_deshacer` sees the open transaction after a failure.
  std::string EnTransaccion(const std::function<Status()>& escritor,
                            const std::function<void()>& antes_de_deshacer = {}) {
    if (!conn->BeginTrans()) return "no transaction";
    const Status st = escritor();
    if (!st.ok()) {
      if (antes_de_deshacer) antes_de_deshacer();
      (void)conn->Rollback();
      return st.message();
    }
    return conn->Commit().ok() ? "" : "commit";
  }

  test::DemoDb db;
  std::unique_ptr<helper::ConnSQL> conn;
};

// A sales line of `cantidad` units of equivalence 1.
inline RegDetalle LineaVenta(int renglon, const char* articulo, double cantidad) {
  RegDetalle d;
  d.Renglon = renglon;
  d.CodigoArticulo = articulo;
  d.Cantidad = cantidad;
  d.Equivalencia = 1;
  return d;
}

// One writer run of EnParalelo: the number it stored, or its error.
struct Corrida {
  bool ok = false;
  std::string numero;
  std::string error;
};

// `n` writers at once, each on its own connection (BeginTrans, writer, Commit; Rollback on an
// error). `escribir` fills the record and calls the writer; `numero` reads what it stored.
inline std::vector<Corrida> EnParalelo(
    const test::DemoDb& db, int n, const std::function<Status(Comprobante&, int)>& escribir,
    const std::function<std::string(const Comprobante&)>& numero) {
  std::vector<Corrida> corridas(n);
  std::vector<std::thread> hilos;
  for (int i = 0; i < n; ++i) {
    hilos.emplace_back([&, i] {
      auto conn = db.Open();
      Comprobante c;
      c.Init("SUPERVISOR", "", *conn);
      c.Clear();
      Corrida& r = corridas[i];
      if (!conn->BeginTrans()) {
        r.error = "begin";
        return;
      }
      const Status st = escribir(c, i);
      if (st.ok() && conn->Commit().ok()) {
        r.ok = true;
        r.numero = numero(c);
      } else {
        (void)conn->Rollback();
        r.error = st.ok() ? "commit" : st.message();
      }
    });
  }
  for (auto& h : hilos) h.join();
  return corridas;
}

}  // namespace ov::tango::test_escritor
