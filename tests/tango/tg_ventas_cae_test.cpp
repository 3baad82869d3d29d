// The CAE of a stored voucher against the tax-agency stand-in: the request it receives, the
// number check, the journal, the time limit inside a transaction, and the agency queries.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <mutex>
#include <thread>

#include "service/tango/comprobante.h"
#include "service/tango/diario_cae.h"
#include "tests/support/afip_pki.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"

namespace ov::tango {
namespace {

using helper::DateTime;
using std::chrono::milliseconds;

constexpr const char* kCuit = "30701234568";

class CaeFixture {
 protected:
  // Defaults to the embedded Sqlite driver for CaeTest; CaeDatos passes its test parameter here
  // instead, so one fixture body serves both drivers.
  explicit CaeFixture(test::Driver driver = test::Driver::Sqlite) : db(driver) {}

  test::TempDir dir;
  // Members are initialised in declaration order, so dir must stay above pki, pki above company,
  // and db above conn; moving a line would hand an unbuilt object to the next initialiser.
  test::AfipPki pki{dir.path()};
  test::CompanyCert company = pki.MakeCompany("empresa", kCuit);
  test::DemoDb db;
  // Opened once per fixture, at construction; the threaded tests open their own connections from
  // db instead of sharing this one.
  std::unique_ptr<helper::ConnSQL> conn = db.Open();
  // Stays null until Start, and Modo, Stats and UltimoPedido all dereference it, so every test
  // calls Start first.
  std::unique_ptr<test::StandIn> agency;
  // One journal file per fixture inside the temporary directory; Factura hands it to each voucher
  // and Diario reads it back.
  std::string diario = (dir.path() / "cae.jsonl").string();

  // Options such as "observe=1", "delay=8" or "ta_seconds=0" go to the agency at creation. gva12
  // is emptied so counts and numbers start from nothing, then the settings are reset with no mode.
  void Start(std::vector<std::string> options = {}) {
    agency = std::make_unique<test::StandIn>(pki.StandInFor(std::move(options)));
    conn->EjecutarSQL("delete from gva12");
    Modo("");
  }
  // Points the WSFEv1 endpoint at the stand-in with a mode for FECAESolicitar alone.
  void Modo(const std::string& modo) {
    // The settings JSON is rebuilt from the certificates and the agency URL on every call, so a
    // mode set earlier never survives a later Modo("").
    auto j = nlohmann::json::parse(test::WsfeJsonFor(pki, company, kCuit, agency->base_url()));
    // An empty mode leaves the URL as built; "reject", for example, appends
    // "?mode=reject&op=FECAESolicitar", so only that operation misbehaves and queries such as the
    // last authorised number still answer normally.
    if (!modo.empty()) {
      j["UrlWSFEPrueba"] =
          j["UrlWSFEPrueba"].get<std::string>() + "?mode=" + modo + "&op=FECAESolicitar";
    }
    // Row ID 1 of OVGateDB_Param is the table that every GetCae call here names.
    conn->EjecutarSQL("update OVGateDB_Param set WSFE_json = ? where ID = 1", {j.dump()});
  }
  // The voucher's talonario and client: a "B" invoice to a final consumer on the electronic
  // talonario unless a test says otherwise.
  int talonario = 2;
  // CaeDatos changes talonario and cliente per case; Factura reads them each time, so the last
  // values set stay in force for later calls.
  std::string cliente = "000002";
  // Runs between storing the voucher and asking for its CAE.
  std::function<void(Comprobante&)> antes_del_cae;

  // The totals agree with each other: 100 taxed plus 21 VAT gives the 121 total, with one 21% rate
  // of 100 and 21. The check test's message "suma ... 121.00" comes from these figures.
  void Factura(Comprobante& c, helper::ConnSQL& on) {
    c.Init("SUPERVISOR", "", on);
    c.Clear();
    c.Talonario = talonario;
    c.TipoComprobante = "FAC";
    c.TipoComprobanteVentas = "FC";
    c.Fecha = DateTime::FromCivil(2024, 6, 10);
    c.CodigoCliente = cliente;
    c.CodigoCondicion = 2;
    c.CodigoDeposito = "01";
    c.NumeroLista = 1;
    c.Total = 121;
    c.ImporteGravado = 100;
    c.ImporteIva = 21;
    RegDetalle d;
    d.Renglon = 1;
    d.CodigoArticulo = "S001";
    d.Cantidad = 1;
    d.Equivalencia = 1;
    c.Detalle = {d};
    c.AgregarAlicuota(1, 21, 100, 21);
    c.PathDiarioCae = diario;
    // Kept in the temporary directory with the journal, so no file from another test is read.
    c.PathTA = (dir.path() / "ta.json").string();
  }
  // Writes, asks for the CAE in the transaction and commits only with it.
  bool Emitir(Comprobante& c, bool commit = true) {
    Factura(c, *conn);
    // EXPECT rather than ASSERT, because gtest's ASSERT macros only compile in functions returning
    // void.
    EXPECT_TRUE(conn->BeginTrans());
    const Status st = c.GrabarComprobante();
    EXPECT_TRUE(st.ok()) << st.message();
    // The hook runs only after a successful store, inside the still-open transaction and before
    // the CAE is asked for.
    if (st.ok() && antes_del_cae) antes_del_cae(c);
    // Short-circuit: when storing failed GetCae is never called, so the agency sees no request.
    const bool ok = st.ok() && c.GetCae("OVGateDB_Param");
    // With commit false a granted CAE is still rolled back, which is how the lost-commit test
    // makes the stored voucher vanish while the agency keeps number 1.
    if (ok && commit) {
      EXPECT_TRUE(conn->Commit().ok());
    } else {
      (void)conn->Rollback();
    }
    return ok;
  }
  // The agency's counters; the fields read here are last_request, wsfe_calls, logins and
  // authorised.
  nlohmann::json Stats() {
    return nlohmann::json::parse(test::HttpsGet(pki, agency->base_url() + "/standin/stats"));
  }
  std::string UltimoPedido() {
    const auto r = Stats()["last_request"];
    // An empty string when nothing was requested yet, so every find on it reports the part as
    // absent.
    return r.is_null() ? "" : r["body"].get<std::string>();
  }
  std::vector<nlohmann::json> Diario() {
    std::vector<nlohmann::json> out;
    // A missing journal leaves the stream failed, getline never succeeds, and the result is empty;
    // the check test relies on that to prove nothing was journalled.
    std::ifstream in(diario);
    for (std::string line; std::getline(in, line);) out.push_back(nlohmann::json::parse(line));
    return out;
  }
};

// Default constructor, so these tests run on Sqlite only.
class CaeTest : public ::testing::Test, public CaeFixture {};

TEST_F(CaeTest, GrantsAndStoresTheCaeOfItsTalonario) {
  Start();
  Comprobante c;
  ASSERT_TRUE(Emitir(c)) << c.MensajeCae;
  // The first number drawn on talonario 2, letter B; the same value appears as CbteDesde 1 and
  // PtoVta 2 in the request.
  EXPECT_EQ(c.NumeroComprobante, "B0000200000001");
  EXPECT_EQ(c.Cae.size(), 14u);
  // The request body sent to the agency; each fragment below must appear, and a failure prints the
  // fragment and the whole XML.
  const std::string xml = UltimoPedido();
  for (const char* part :
       {"<PtoVta>2</PtoVta>", "<CbteTipo>6</CbteTipo>", "<DocTipo>99</DocTipo>",
        "<CbteDesde>1</CbteDesde>", "<CbteFch>20240610</CbteFch>", "<MonId>PES</MonId>",
        "<ImpNeto>100.00</ImpNeto>", "<ImpIVA>21.00</ImpIVA>", "<Id>5</Id>",
        "<CondicionIVAReceptorId>5</CondicionIVAReceptorId>"}) {
    EXPECT_NE(xml.find(part), std::string::npos) << part << "\n" << xml;
  }
  EXPECT_EQ(xml.find("<DocNro>"), std::string::npos) << "a zero document number is not sent";
  EXPECT_EQ(xml.find("<PeriodoAsoc>"), std::string::npos);
  EXPECT_EQ(
      conn->GetDescripcion("select CAICAE from gva12 where n_comp = ?", "", {c.NumeroComprobante}),
      c.Cae);
  // Matches a date-time value against the text '20240620 00:00:00'; a plain yyyymmdd string stored
  // in the column would fail this count.
  EXPECT_EQ(conn->MaxCodigo("select count(*) from gva12 where n_comp = ? and CAICAE_VTO = "
                            "'20240620 00:00:00'",
                            {c.NumeroComprobante}),
            1)
      << "a date-time, not yyyymmdd text";
  // "A" after authorisation; FormsAdvanceTheTalonario shows the same table holding "P" before any
  // CAE is asked for.
  EXPECT_EQ(conn->GetDescripcion("select ESTADO_DE from gva12DE", ""), "A");
  const auto lines = Diario();
  // Exactly two lines: the request, written before calling the agency, and the result after it.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]["evento"], "solicitud");
  EXPECT_EQ(lines[0]["numero"], 1);
  EXPECT_EQ(lines[0]["tipo"], 6);
  EXPECT_EQ(lines[1]["resultado"], "autorizado");
  EXPECT_EQ(lines[1]["cae"], c.Cae);
  // Neither the ticket's Token nor its Sign may appear anywhere in the journal.
  for (const auto& l : lines) {
    EXPECT_EQ(l.dump().find("Token"), std::string::npos);
    EXPECT_EQ(l.dump().find("Sign"), std::string::npos);
  }

  // A voucher with its CAE, or of a talonario that is not electronic, needs nothing.
  const int calls = Stats()["wsfe_calls"];
  EXPECT_TRUE(c.GetCae("OVGateDB_Param"));
  c.Talonario = 1;
  EXPECT_TRUE(c.GetCae("OVGateDB_Param"));
  EXPECT_EQ(Stats()["wsfe_calls"], calls);

  // The queries.
  EXPECT_EQ(c.UltimoComprobanteAutorizado("OVGateDB_Param", 6, 2), 1);
  // Back to talonario 2 and the CAE cleared, so ConsultarCae can only succeed by reading the code
  // back from the agency.
  c.Talonario = 2;
  const std::string cae = c.Cae;
  c.Cae.clear();
  EXPECT_TRUE(c.ConsultarCae("OVGateDB_Param")) << c.MensajeCae;
  EXPECT_EQ(c.Cae, cae);
  const auto json = c.ConsultarCaeComprobante("OVGateDB_Param", 6, 2, 1);
  ASSERT_TRUE(json.has_value()) << c.MensajeCae;
  // ordered_json keeps the answer's key order, so front, back and size check its layout: 31 keys
  // from Concepto to CbteTipo.
  const auto j = nlohmann::ordered_json::parse(*json);
  std::vector<std::string> keys;
  for (const auto& [k, v] : j.items()) keys.push_back(k);
  EXPECT_EQ(keys.front(), "Concepto");
  EXPECT_EQ(keys.size(), 31u);
  EXPECT_EQ(keys.back(), "CbteTipo");
  EXPECT_EQ(j["CodAutorizacion"], cae);
  // Null because the voucher carries no taxes other than VAT.
  EXPECT_TRUE(j["Tributos"].is_null());
  EXPECT_EQ(j["Iva"]["AlicIva"][0]["Id"], 5);
  // Number 99 was never authorised, so there is no answer to return.
  EXPECT_FALSE(c.ConsultarCaeComprobante("OVGateDB_Param", 6, 2, 99).has_value());
  // An unknown type yields -1 and leaves the agency's error code (10007) in MensajeCae.
  EXPECT_EQ(c.UltimoComprobanteAutorizado("OVGateDB_Param", 999, 2), -1);
  EXPECT_NE(c.MensajeCae.find("(10007)"), std::string::npos);
}

TEST_F(CaeTest, TheAgencysObservationsOfAnApprovedVoucherAreLogged) {
  // observe=1 makes the agency attach an observation while still approving; the log line names the
  // type, the number and the observation's code and text.
  Start({"observe=1"});
  test::LogCapture log;
  Comprobante c;
  ASSERT_TRUE(Emitir(c)) << c.MensajeCae;
  EXPECT_NE(log.text().find("CAE FAC B0000200000001: observación de AFIP (10217) El credito "
                            "fiscal discriminado"),
            std::string::npos)
      << log.text();
}

TEST_F(CaeTest, AGrantLostWithItsCommitIsNeverIssuedTwice) {
  Start();
  Comprobante c;
  // The CAE is granted and then rolled back: the agency holds number 1 authorised while gva12
  // holds nothing.
  ASSERT_TRUE(Emitir(c, /*commit=*/false)) << c.MensajeCae;  // the commit "fails"
  const std::string cae = c.Cae;
  auto lines = Diario();
  ASSERT_EQ(lines.size(), 2u);
  // The CAE line survives the rollback because the journal is a file outside the transaction.
  EXPECT_EQ(lines[1]["cae"], cae) << "the journal keeps what the rollback lost";

  Comprobante again;
  // The rollback also undid proximo, so this voucher draws number 1 again; GetCae compares it with
  // the agency's last authorised, 1, and refuses.
  EXPECT_FALSE(Emitir(again));
  EXPECT_EQ(again.NumeroComprobante, "B0000200000001");
  EXPECT_EQ(again.MensajeCae,
            "Error CAE: Próximo número 1 no sigue al último autorizado por AFIP 1");
  // The last request seen is the last-authorised query, not a second FECAESolicitar for number 1.
  EXPECT_EQ(UltimoPedido().find("FECAESolicitar"), std::string::npos)
      << "no second request for number 1";
  // Still two lines: the refusal happens before anything is journalled.
  EXPECT_EQ(Diario().size(), 2u);
}

TEST_F(CaeTest, FailedAnswersStoreNothingAndTheNumberIsReused) {
  Start();
  // Each case gives the mode, the result the journal must record and the prefix MensajeCae must
  // start with.
  const struct {
    const char* modo;
    const char* resultado;
    const char* mensaje;
  } cases[] = {
      {"reject", "rechazado",
       "Comprobante FAC B0000200000001 (10015) Error de prueba del "
       "encabezado uno\n"},
      {"fault", "fallo", "Error FECAESolicitar: "},
      {"html", "fallo", "Error FECAESolicitar: "},
      {"empty", "fallo", "Error FECAESolicitar: empty response"},
  };
  // Running total of journal lines; each failed request adds exactly two, its request and its
  // result.
  std::size_t lineas = 0;
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.modo);
    Modo(tc.modo);
    Comprobante c;
    EXPECT_FALSE(Emitir(c));
    EXPECT_EQ(c.NumeroComprobante, "B0000200000001");
    // rfind with position 0 only matches at the start, so this is a prefix test.
    EXPECT_EQ(c.MensajeCae.rfind(tc.mensaje, 0), 0u) << c.MensajeCae;
    // Every failure rolls back, so gva12 stays empty and each case draws number 1 again.
    EXPECT_EQ(conn->MaxCodigo("select count(*) from gva12"), 0);
    const auto lines = Diario();
    ASSERT_EQ(lines.size(), lineas + 2);
    EXPECT_EQ(lines.back()["resultado"], tc.resultado);
    lineas = lines.size();
  }
  // Header refused with two errors and the detail with one observation: three lines.
  Modo("reject");
  Comprobante r;
  EXPECT_FALSE(Emitir(r));
  // Two header errors and one detail observation give three newline-terminated lines in
  // MensajeCae.
  EXPECT_EQ(std::count(r.MensajeCae.begin(), r.MensajeCae.end(), '\n'), 3) << r.MensajeCae;

  // With the mode cleared the voucher is authorised and still gets number 1, so none of the
  // failures used up a number.
  Modo("");
  Comprobante c;
  ASSERT_TRUE(Emitir(c)) << c.MensajeCae;
  EXPECT_EQ(c.NumeroComprobante, "B0000200000001");
}

TEST_F(CaeTest, ALateAnswerEndsWithinTheLimitAndReleasesTheStore) {
  // Limits wide enough for a TLS handshake on a loaded, instrumented build to finish:
  // the request must reach the agency for its late grant to matter.
  Start({"delay=8"});
  Modo("delay");
  Comprobante c;
  Factura(c, *conn);
  // 4000 ms inside the transaction; the test then demands GetCae return in under 6000 ms, well
  // before the agency's delay ends.
  c.LimiteCaeEnTransaccion = milliseconds(4000);
  ASSERT_TRUE(conn->BeginTrans());
  ASSERT_TRUE(c.GrabarComprobante().ok());

  // A writer of another talonario waits on the store meanwhile.
  std::atomic<bool> other_done{false};
  std::string other_error;
  std::thread other([&] {
    auto own = db.Open();
    Comprobante o;
    o.Init("SUPERVISOR", "", *own);
    o.Clear();
    o.Talonario = 1;
    o.TipoComprobante = "FAC";
    o.TipoComprobanteVentas = "FC";
    o.Fecha = DateTime::FromCivil(2024, 6, 10);
    o.CodigoCliente = "000001";
    o.CodigoCondicion = 2;
    o.Total = 10;
    RegDetalle d;
    d.Renglon = 1;
    d.CodigoArticulo = "S001";
    d.Cantidad = 1;
    o.Detalle = {d};
    if (!own->BeginTrans()) {
      other_error = "begin";
    } else if (const Status st = o.GrabarComprobante(); !st.ok()) {
      other_error = st.message();
      (void)own->Rollback();
    } else if (!own->Commit().ok()) {
      other_error = "commit";
    }
    other_done = true;
  });

  // Only the GetCae call is timed, not the store that precedes it.
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_FALSE(c.GetCae("OVGateDB_Param"));
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_LT(took, milliseconds(6000));
  EXPECT_NE(c.MensajeCae.find("Error FECAESolicitar: "), std::string::npos) << c.MensajeCae;
  // The rollback comes before join, so a writer that is waiting on this transaction can only
  // finish after it.
  ASSERT_TRUE(conn->Rollback().ok());
  other.join();
  EXPECT_TRUE(other_done);
  EXPECT_EQ(other_error, "");
  auto lines = Diario();
  ASSERT_EQ(lines.size(), 2u);
  // The answer never arrived in time, so the journal records the outcome as unknown rather than
  // failed.
  EXPECT_EQ(lines[1]["resultado"], "desconocido");

  // The agency authorises number 1 after all, when its pause ends (later on a busy machine);
  // the next voucher must not reuse it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // Polls every 100 ms for up to 30 s until the agency reports number 1 authorised; then the next
  // voucher is refused exactly as in the lost-commit test.
  while (Stats()["authorised"].get<int>() < 1 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(milliseconds(100));
  Modo("");
  Comprobante again;
  EXPECT_FALSE(Emitir(again));
  EXPECT_EQ(again.MensajeCae,
            "Error CAE: Próximo número 1 no sigue al último autorizado por AFIP 1");
}

TEST_F(CaeTest, AfterACommitTheCaeGoesToItsOwnTalonarioOnly) {
  Start();
  Comprobante c;
  Factura(c, *conn);
  ASSERT_TRUE(conn->BeginTrans());
  ASSERT_TRUE(c.GrabarComprobante().ok());
  // Stored and committed without asking for a CAE, so the CAE is requested afterwards by a
  // separate record.
  ASSERT_TRUE(conn->Commit().ok());
  // The same type and number in another electronic talonario.
  conn->EjecutarSQL(
      "insert into gva12 (T_COMP, N_COMP, TALONARIO, DOC_ELECTR, TCOMP_IN_V) values ('FAC', ?, "
      "3, 1, 'FC')",
      {c.NumeroComprobante});
  Comprobante cae;
  Factura(cae, *conn);
  // Only the number is carried over; talonario 2 comes from Factura, and the row of talonario 3
  // with the same type and number must stay without a CAE.
  cae.NumeroComprobante = c.NumeroComprobante;
  ASSERT_TRUE(cae.GetCae("OVGateDB_Param")) << cae.MensajeCae;
  EXPECT_EQ(
      conn->MaxCodigo("select count(*) from gva12 where CAICAE = ? and talonario = 2", {cae.Cae}),
      1);
  EXPECT_EQ(conn->MaxCodigo("select count(*) from gva12 where talonario = 3 and CAICAE is null"),
            1);
}

TEST_F(CaeTest, ConcurrentPostersOnTheElectronicTalonarioEachGetTheirCae) {
  Start();
  constexpr int kThreads = 16;
  std::mutex mu;
  std::vector<std::string> committed;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    // Each thread has its own connection and transaction and asks for its CAE before committing;
    // committed is guarded by mu.
    threads.emplace_back([&] {
      auto own = db.Open();
      Comprobante c;
      Factura(c, *own);
      if (!own->BeginTrans()) return;
      if (c.GrabarComprobante().ok() && c.GetCae("OVGateDB_Param") && own->Commit().ok()) {
        std::lock_guard lock(mu);
        committed.push_back(c.NumeroComprobante);
      } else {
        (void)own->Rollback();
      }
    });
  }
  for (auto& t : threads) t.join();
  // All 16 must succeed, so each thread's CAE request has to follow the number the agency
  // authorised before it.
  EXPECT_EQ(static_cast<int>(committed.size()), kThreads);
  EXPECT_EQ(conn->MaxCodigo("select count(*) from gva12 where talonario = 2 and CAICAE <> ''"),
            committed.size());
  Comprobante q;
  Factura(q, *conn);
  const auto last = q.UltimoComprobanteAutorizado("OVGateDB_Param", 6, 2);
  EXPECT_EQ(last, static_cast<std::int64_t>(committed.size()));
  // proximo is stored encoded; decoded it must be one past the agency's last, 16 + 1 = 17.
  EXPECT_EQ(q.Tg.DesencriptaNumeroTango(
                conn->GetDescripcion("select proximo from gva43 where talonario = 2", "")),
            last + 1);
}

// What is sent of the stored voucher's data, on both drivers: the ERP writer stores it through
// the embedded store (the ODBC store has no ERP procedures), the CAE is asked for on the driver
// under test, after the commit.
class CaeDatos : public ::testing::TestWithParam<test::Driver>, public CaeFixture {
 protected:
  // Base CaeFixture is built first, so conn already exists when the body copies its Database name;
  // escritor always opens the embedded sqlite: store folder.
  CaeDatos() : CaeFixture(GetParam()) {
    escritor->ServerName = "sqlite:" + db.folder().string();
    escritor->ServerPort = 1433;
    escritor->UserName = "sa";
    escritor->Password = "demo";
    escritor->Database = conn->Database;
    // A failed open is reported but does not stop construction; Autorizar's later store then
    // fails.
    const Status st = escritor->OpenDB();
    EXPECT_TRUE(st.ok()) << st.message();
  }
  // The number of ticket logins the agency has served.
  int Logins() { return Stats()["logins"]; }
  // Stores the voucher, then asks for its CAE; the record that asked.
  bool Autorizar(Comprobante& cae) {
    Comprobante c;
    Factura(c, *escritor);
    EXPECT_TRUE(escritor->BeginTrans());
    const Status st = c.GrabarComprobante();
    EXPECT_TRUE(st.ok()) << st.message();
    if (!st.ok() || !escritor->Commit().ok()) return false;
    if (antes_del_cae) antes_del_cae(c);
    Factura(cae, *conn);
    cae.NumeroComprobante = c.NumeroComprobante;
    return cae.GetCae("OVGateDB_Param");
  }

  // Initialised before the constructor body runs, so the body can set its fields and open it.
  std::unique_ptr<helper::ConnSQL> escritor = std::make_unique<helper::ConnSQL>();
};

TEST_P(CaeDatos, RefusesWhatTheAgencyWouldRefuseWithoutAskingIt) {
  Start();
  // Each case edits the committed rows in its own way and gives the exact message the check must
  // produce.
  const struct {
    const char* caso;
    std::function<void(Comprobante&)> preparar;
    std::string mensaje;
  } cases[] = {
      {"total above its parts",
       [this](Comprobante& c) {
         // A total of 132.04 against parts adding up to 121.00.
         conn->EjecutarSQL("update gva12 set importe = 132.04 where n_comp = ?",
                           {c.NumeroComprobante});
       },
       "Error CAE: Importe total 132.04 distinto de la suma de neto, no gravado, exento, "
       "tributos e IVA 121.00"},
      {"VAT rates whose cents do not add up to the VAT",
       [this](Comprobante& c) {
         // 20.875 and 0.125 add to 21.00 exactly, but rounded to cents each gives 20.88 and 0.13,
         // summing to 21.01, which the check compares with the VAT of 21.00.
         conn->EjecutarSQL("update gva42 set importe = 20.875 where n_comp = ?",
                           {c.NumeroComprobante});
         conn->EjecutarSQL(
             "insert into gva42 (t_comp, n_comp, cod_alicuo, neto_grav, porcentaje, importe) "
             "values ('FAC', ?, 2, 0, 10.5, 0.125)",
             {c.NumeroComprobante});
       },
       "Error CAE: Importe IVA 21.00 distinto de la suma de alícuotas 21.01"},
      {"the settings' CUIT is not the company's",
       [this](Comprobante&) { conn->EjecutarSQL("update gva16 set cuit = '30-71234567-1'"); },
       "Error CAE: CUIT de Factura Electrónica 30701234568 distinto del CUIT de la empresa "
       "30-71234567-1"},
      {"a registered client on a B invoice",
       [this](Comprobante& c) {
         conn->EjecutarSQL("update gva12 set cat_iva = 'RI' where n_comp = ?",
                           {c.NumeroComprobante});
       },
       "Error CAE: Condición frente al IVA del receptor RI no válida para comprobantes clase B"},
      {"a category the agency does not list",
       [this](Comprobante& c) {
         conn->EjecutarSQL("update gva12 set cat_iva = 'INR' where n_comp = ?",
                           {c.NumeroComprobante});
       },
       "Error CAE: Condición frente al IVA del receptor INR no válida para comprobantes clase B"},
      {"foreign currency without a rate",
       [this](Comprobante& c) {
         // mon_cte 0 selects the foreign currency, DOL here; with a rate of 0 the voucher is
         // refused, while the dollar case in the next test uses a rate of 1012.5.
         conn->EjecutarSQL("update gva12 set mon_cte = 0, cotiz = 0 where n_comp = ?",
                           {c.NumeroComprobante});
       },
       "Error CAE: Cotización 0.000000 inválida para moneda DOL"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.caso);
    // The CUIT is saved and restored at the end of each case because one case overwrites gva16.
    const auto cuit = conn->GetDescripcion("select cuit from gva16", "");
    const int logins = Logins(), calls = Stats()["wsfe_calls"];
    antes_del_cae = tc.preparar;
    Comprobante c;
    EXPECT_FALSE(Autorizar(c));
    EXPECT_EQ(c.MensajeCae, tc.mensaje);
    // All checks run before any ticket is asked for or anything is sent: no login, no WSFE call,
    // no CAE stored and an empty journal.
    EXPECT_EQ(Logins(), logins) << "no ticket asked for";
    EXPECT_EQ(Stats()["wsfe_calls"], calls) << "nothing sent to the agency";
    EXPECT_EQ(conn->MaxCodigo("select count(*) from gva12 where caicae <> ''"), 0);
    EXPECT_TRUE(Diario().empty());
    conn->EjecutarSQL("update gva16 set cuit = ?", {cuit});
  }
}

TEST_P(CaeDatos, TheRequestNamesReceiverCurrencyAndTypeAsTheAgencyExpects) {
  Start();
  // A talonario 15 of letter M on the electronic path, used by the "letter M" case.
  conn->EjecutarSQL(
      "insert into gva43 (TALONARIO, COMPROB, DESCRIP, TIPO, SUCURSAL, PROXIMO, EDITA_NRO, "
      "DOC_ELECTR, CONT_FISCA, DESTINO, NRO_DESDE, NRO_HASTA, FECHA_VTO, MET_CON_DE, "
      "COMPROBANTE_CREDITO) values (15, 'FAC', 'Facturas M', 'M', 15, '0JG26COFQT0LJ1EA', 0, 1, "
      "0, 'I', 1, 99999999, NULL, 'L', 0)");
  // Builds a hook that gives client 000002 a CUIT and a document type; tipo_doc is spliced in as
  // SQL text, so "null" clears it.
  const auto cliente_con = [this](const char* cuit, const char* tipo_doc) {
    return [this, cuit, tipo_doc](Comprobante&) {
      conn->EjecutarSQL("update gva14 set cuit = ?, tipo_doc = " + std::string(tipo_doc) +
                            " where cod_client = '000002'",
                        {cuit});
    };
  };
  const struct {
    const char* caso;
    int talonario;
    const char* cliente;
    std::function<void(Comprobante&)> preparar;
    std::vector<std::string> partes;
    std::vector<std::string> ausentes;
  } cases[] = {
      {"no document at all: unidentified final consumer",
       2,
       "000002",
       nullptr,
       {"<DocTipo>99</DocTipo>", "<CondicionIVAReceptorId>5</CondicionIVAReceptorId>"},
       {"<DocNro>", "<CanMisMonExt>"}},
      {"an 11-digit CUIT without type",
       2,
       "000002",
       cliente_con("20-12345678-6", "null"),
       {"<DocTipo>80</DocTipo>", "<DocNro>20123456786</DocNro>"},
       {}},
      {"a DNI without type",
       2,
       "000002",
       cliente_con("30123456", "null"),
       {"<DocTipo>96</DocTipo>", "<DocNro>30123456</DocNro>"},
       {}},
      {"class A to a registered client",
       14,
       "000001",
       nullptr,
       {"<CbteTipo>1</CbteTipo>", "<DocTipo>80</DocTipo>", "<DocNro>30712345671</DocNro>",
        "<CondicionIVAReceptorId>1</CondicionIVAReceptorId>"},
       {}},
      {"letter M has its own codes",
       15,
       "000001",
       nullptr,
       {"<CbteTipo>51</CbteTipo>", "<DocTipo>80</DocTipo>"},
       {}},
      {"a dollar voucher",
       2,
       "000002",
       [this](Comprobante& c) {
         conn->EjecutarSQL("update gva12 set mon_cte = 0, cotiz = 1012.5 where n_comp = ?",
                           {c.NumeroComprobante});
       },
       {"<MonId>DOL</MonId>", "<MonCotiz>1012.5</MonCotiz>", "<CanMisMonExt>S</CanMisMonExt>"},
       {}},
      {"a credit invoice whose settings name only the CBU",
       3,
       "000001",
       [this](Comprobante&) {
         auto j = nlohmann::json::parse(
             conn->GetDescripcion("select WSFE_json from OVGateDB_Param where ID = 1", ""));
         j["CBU"] = "0110599520000001234567";
         conn->EjecutarSQL("update OVGateDB_Param set WSFE_json = ? where ID = 1", {j.dump()});
       },
       {"<CbteTipo>201</CbteTipo>", "<Id>2101</Id><Valor>0110599520000001234567</Valor>",
        "<FchVtoPago>2024"},
       {"<Id>2102</Id>"}},
  };
  // The credit-invoice talonario starts where the agency does.
  conn->EjecutarSQL("update gva43 set proximo = ? where talonario = 3", {EncriptaNumeroTango(1)});
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.caso);
    // The fixture fields stay changed after each case, so every case must name its own talonario
    // and client.
    talonario = tc.talonario;
    cliente = tc.cliente;
    antes_del_cae = tc.preparar;
    Comprobante c;
    ASSERT_TRUE(Autorizar(c)) << c.MensajeCae;
    const std::string xml = UltimoPedido();
    // Guards against reading the body of some other request, such as a query.
    ASSERT_NE(xml.find("FECAESolicitar"), std::string::npos);
    for (const auto& p : tc.partes) EXPECT_NE(xml.find(p), std::string::npos) << p << "\n" << xml;
    for (const auto& p : tc.ausentes) EXPECT_EQ(xml.find(p), std::string::npos) << p;
    // Clears the document data given to 000002, so the next case starts from a client with none.
    conn->EjecutarSQL("update gva14 set cuit = '', tipo_doc = null where cod_client = '000002'");
  }
}

TEST_P(CaeDatos, ARefusedTicketIsReplacedOnceAndTheRequestRepeated) {
  Start();
  Comprobante first;
  ASSERT_TRUE(Autorizar(first)) << first.MensajeCae;
  // The first voucher needs one login; the ticket is then kept for later requests.
  EXPECT_EQ(Logins(), 1);
  // The agency ends the cached ticket: one new login, and the voucher is authorised.
  test::HttpsPost(pki, agency->base_url() + "/standin/expire", "");
  Comprobante second;
  ASSERT_TRUE(Autorizar(second)) << second.MensajeCae;
  EXPECT_EQ(second.NumeroComprobante, "B0000200000002");
  EXPECT_EQ(Logins(), 2);
  Comprobante third;
  ASSERT_TRUE(Autorizar(third)) << third.MensajeCae;
  // The ticket obtained after the refusal is reused, so the login count stays at 2.
  EXPECT_EQ(Logins(), 2) << "the new ticket is kept";
}

TEST_P(CaeDatos, ASecondRefusalOfTheTicketFailsAsBefore) {
  // Every ticket the agency issues has already expired there.
  Start({"ta_seconds=0"});
  Comprobante c;
  EXPECT_FALSE(Autorizar(c));
  EXPECT_NE(c.MensajeCae.find("(600) ValidacionDeToken"), std::string::npos) << c.MensajeCae;
  // Exactly one retry: a first login, one more after the refusal, then failure with the agency's
  // (600) message.
  EXPECT_EQ(Logins(), 2) << "one login and one more after the refusal";
  EXPECT_EQ(conn->MaxCodigo("select count(*) from gva12 where caicae <> ''"), 0);
}

INSTANTIATE_TEST_SUITE_P(Drivers, CaeDatos,
                         ::testing::Values(test::Driver::Sqlite, test::Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });

TEST(DiarioCae, AFileThatCannotBeWrittenStopsTheRequest) {
  test::TempDir dir;
  // The parent directory does not exist, so the write fails and a not-ok Status comes back; the
  // same call into an existing directory succeeds.
  EXPECT_FALSE(EscribirDiarioCae((dir.path() / "no" / "such.jsonl").string(), {{"a", 1}}).ok());
  EXPECT_TRUE(EscribirDiarioCae((dir.path() / "ok.jsonl").string(), {{"a", 1}}).ok());
}

}  // namespace
}  // namespace ov::tango
