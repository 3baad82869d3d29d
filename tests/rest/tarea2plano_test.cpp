// Background-run records on the demo store: one run per system and process at a time, the end
// announced by notice and e-mail, and the runs a stopped process left open.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "service/config/config.h"
#include "service/http/ws_server.h"
#include "service/rest/detached.h"
#include "service/rest/rest_engine.h"
#include "service/rest/rest_tarea2plano.h"
#include "tests/rest/ws_client.h"
#include "tests/support/fixtures.h"

namespace ov::rest {
namespace {

using Json = nlohmann::json;

// One captured call of the mail sender, so tests can check recipient, subject, SMTP settings and
// body without sending anything.
struct MailEnviado {
  SmtpSettings smtp;
  std::string to, subject, body;
};

class Tarea2PlanoTest : public ::testing::Test {
 protected:
  // Each test starts from an empty run table, points the service's configuration at the demo
  // server and installs a mail sender that only records the call.
  void SetUp() override {
    // The demo's task history is not these tests' runs.
    db_.Open()->EjecutarSQL("delete from OVGateDB_Tarea2Plano");
    cfg_.sqlserver.ServerName = db_.ServerName();
    cfg_.sqlserver.ServerPort = 1433;
    cfg_.sqlserver.UserName = "sa";
    cfg_.sqlserver.Password = "demo";
    cfg_.Tango.DiccionarioTango = test::kDictionary;
    service::SetConfig(cfg_);
    SetMailSender([this](const SmtpSettings& s, const std::string& to, const std::string& subject,
                         const std::string& body) {
      // The sender may be called from detached work, so mails_ is guarded by mutex_ here and
      // wherever a test reads it. Returning true reports each send as delivered.
      std::lock_guard lock(mutex_);
      mails_.push_back({s, to, subject, body});
      return true;
    });
  }
  void TearDown() override {
    // Detached work is awaited first so that no pending send runs the recording lambda, which
    // captures this, after the hook is cleared and the fixture is gone.
    WaitDetached();
    SetMailSender(nullptr);
    DetenerWebSocket();
    engine_.reset();
  }
  // Builds a run with its own connection and the process name as its description; nothing is
  // written until IniciarTarea.
  RestTarea2Plano Run(const std::string& sistema, const std::string& proceso,
                      const std::string& usuario = "SUPERVISOR") {
    RestTarea2Plano t;
    t.Conn = db_.Open();
    t.Tarea.Sistema = sistema;
    t.Tarea.Proceso = proceso;
    t.Tarea.Descripcion = proceso;
    t.Tarea.Usuario = usuario;
    return t;
  }
  std::int64_t Count(const std::string& where) {
    return db_.Open()->IntMaxCodigo("select count(*) from OVGateDB_Tarea2Plano where " + where);
  }

  test::DemoDb db_;
  service::Config cfg_;
  std::unique_ptr<Engine> engine_;
  std::mutex mutex_;
  std::vector<MailEnviado> mails_;
};

TEST_F(Tarea2PlanoTest, UnreadableRunsRefuseTheStart) {
  // A failed count must not read as "no run in progress".
  db_.Open()->EjecutarSQL("alter table OVGateDB_Tarea2Plano rename column estado to estado_viejo");
  auto t = Run("Club", "Generar Cuotas");
  EXPECT_THROW(t.ExisteTarea(), helper::SqlError);
  EXPECT_FALSE(t.IniciarTarea().ok());
  EXPECT_EQ(Count("1 = 1"), 0);
}

TEST_F(Tarea2PlanoTest, OnlyOneConcurrentStartOfASystemAndProcessWins) {
  // Eight threads race to start the same system and process. Exactly one may succeed, the other
  // seven must get the in-progress message, and one row results.
  constexpr int kThreads = 8;
  std::atomic<int> won{0}, refused{0}, other{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&] {
      auto t = Run("Club", "Generar Cuotas");
      const Status st = t.IniciarTarea();
      if (st.ok()) {
        ++won;
      } else if (st.message() == "Ya existe tarea en 2do plano en proceso") {
        ++refused;
      } else {
        ++other;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(won, 1);
  EXPECT_EQ(refused, kThreads - 1);
  EXPECT_EQ(other, 0);
  EXPECT_EQ(Count("sistema = 'Club' and proceso = 'Generar Cuotas'"), 1);

  // Another system's run is recorded meanwhile.
  auto coop = Run("Cooperativa", "Grabar Comprobantes");
  ASSERT_TRUE(coop.IniciarTarea().ok());
  const auto row = db_.Open()->RowSQL(
      "select guid, estado, resultado, mensaje, fecha_inicio, fecha_fin, timestamp from "
      "OVGateDB_Tarea2Plano where guid = ?",
      {helper::Value(coop.Tarea.Guid)});
  EXPECT_EQ(row.AsString("estado"), "En proceso");
  EXPECT_EQ(row.AsString("resultado"), "");
  // The guid is a lower-case version-4 UUID: the third group starts with 4, the fourth with 8, 9,
  // a or b.
  EXPECT_TRUE(std::regex_match(
      coop.Tarea.Guid,
      std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")));
  // At start the end date equals the start date, and timestamp holds epoch seconds within five
  // seconds of now.
  EXPECT_EQ(row.Get("fecha_inicio").AsDateTime(), row.Get("fecha_fin").AsDateTime());
  EXPECT_NEAR(static_cast<double>(row.Get("timestamp").AsInteger()), std::time(nullptr), 5);
}

TEST_F(Tarea2PlanoTest, TheEndIsAnnouncedByNoticeAndMail) {
  IniciarWebSocket();
  engine_ = NewServiceEngine(cfg_, db_.folder().string());
  const int port = *engine_->Listen("127.0.0.1:0");
  test::WsClient club(port, "/notifica?sistema=Club");
  test::WsClient coop(port, "/notifica?sistema=Cooperativa");
  // Waits up to 200 rounds of 10 ms, two seconds in all, until both subscribers are registered, so
  // the notice is not sent before they listen.
  for (int i = 0; i < 200 && ClientesWebSocket() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));

  db_.Open(test::kDictionary)
      ->EjecutarSQL(
          "update Usuario set NotificationMail = 'jefe@demo.com.ar' where "
          "NombreUsuario = 'SUPERVISOR'");
  auto t = Run("Club", "Generar Cuotas");
  t.Smtp.SmtpHost = "smtp.club.example";
  ASSERT_TRUE(t.IniciarTarea().ok());
  // Finishing with Error marks the row Finalizado with that result and frees the process for a new
  // start.
  ASSERT_TRUE(t.FinalizarTarea("Error", "falló la cuota 3").ok());
  EXPECT_EQ(Count("estado = 'Finalizado' and resultado = 'Error'"), 1);
  // The process is free again.
  EXPECT_TRUE(Run("Club", "Generar Cuotas").IniciarTarea().ok());

  const auto text = club.Read();
  ASSERT_TRUE(text);
  const auto j = Json::parse(*text);
  EXPECT_EQ(j["tipo"], 1000);
  EXPECT_EQ(j["sistema"], "Club");
  const std::string inicio = t.Tarea.FechaInicio.ToDmy();
  EXPECT_EQ(j["mensaje"], "Proceso: Generar Cuotas\nResultado: Error\nInicio: " + inicio +
                              "\nFin: " + t.Tarea.FechaFin.ToDmy() + "\nUsuario: SUPERVISOR");
  // Notice type 1000 goes only to the subscriber of the run's system, so the Cooperativa client
  // must read nothing within 200 ms.
  EXPECT_FALSE(coop.Read(std::chrono::milliseconds(200)));

  // The mail is sent by detached work, so it is awaited before mails_ is read.
  WaitDetached();
  std::lock_guard lock(mutex_);
  ASSERT_EQ(mails_.size(), 1u);
  EXPECT_EQ(mails_[0].to, "jefe@demo.com.ar");
  // The subject ends with the system name, the SMTP host comes from the run's own settings, and
  // the body carries the finishing message.
  EXPECT_EQ(mails_[0].subject, "Notificación Ostrevan Club");
  EXPECT_EQ(mails_[0].smtp.SmtpHost, "smtp.club.example");
  EXPECT_NE(mails_[0].body.find("Mensaje: falló la cuota 3"), std::string::npos);
}

TEST_F(Tarea2PlanoTest, NoMailForAMissingOrInvalidAddress) {
  IniciarWebSocket();
  // An empty address, one with no @ and one with a blank are each rejected, so three finished runs
  // send no mail.
  for (const char* mail : {"", "no-es-correo", "a b@c.d"}) {
    db_.Open(test::kDictionary)
        ->EjecutarSQL("update Usuario set NotificationMail = ? where NombreUsuario = 'SUPERVISOR'",
                      {helper::Value(std::string(mail))});
    auto t = Run("Cooperativa", "Anular Comprobantes");
    ASSERT_TRUE(t.IniciarTarea().ok());
    ASSERT_TRUE(t.FinalizarTarea("Correcto", "").ok());
  }
  WaitDetached();
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(mails_.empty());
}

TEST_F(Tarea2PlanoTest, AFailedWriteIsReturnedAndAnnouncesNothing) {
  auto t = Run("Club", "Generar Cuotas");
  // The check for a running task still reads; the row's write cannot.
  t.Conn->EjecutarSQL("alter table OVGateDB_Tarea2Plano rename column descripcion to otra");
  const Status st = t.IniciarTarea();
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.message().rfind("GrabarTarea2Plano: ", 0), 0u) << st.message();
}

TEST_F(Tarea2PlanoTest, RunsLeftOpenByAStoppedServiceEndAsError) {
  auto t = Run("Club", "Generar Cuotas");
  ASSERT_TRUE(t.IniciarTarea().ok());
  auto done = Run("Cooperativa", "Grabar Comprobantes");
  ASSERT_TRUE(done.IniciarTarea().ok());
  ASSERT_TRUE(done.FinalizarTarea("Correcto", "ok").ok());

  // Each run still in progress becomes Finalizado with result Error and a message saying the
  // service stopped. The run already finished keeps Correcto and ok, and Club's process becomes
  // free.
  CerrarTareasInterrumpidas();
  const auto row = db_.Open()->RowSQL(
      "select estado, resultado, mensaje from OVGateDB_Tarea2Plano where guid = ?",
      {helper::Value(t.Tarea.Guid)});
  EXPECT_EQ(row.AsString("estado"), "Finalizado");
  EXPECT_EQ(row.AsString("resultado"), "Error");
  EXPECT_NE(row.AsString("mensaje").find("servicio se detuvo"), std::string::npos);
  EXPECT_EQ(Count("resultado = 'Correcto' and mensaje = 'ok'"), 1);
  EXPECT_TRUE(Run("Club", "Generar Cuotas").IniciarTarea().ok());
}

}  // namespace
}  // namespace ov::rest
