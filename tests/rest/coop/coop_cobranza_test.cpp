// The cooperative's late-payment debit note and receipt PDF on the demo company, and the counter
// collection over real HTTP.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "helper/helper_utils.h"
#include "tests/rest/coop/coop_fixture.h"

namespace ov::rest {
namespace {

namespace fs = std::filesystem;
using helper::DateTime;
using Json = nlohmann::json;

// The environment variable set for the life of the object, then put back.
class ScopedEnv {
 public:
  // Saves the current value, or an empty optional when the variable is unset, then overwrites it.
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* v = std::getenv(name)) previous_ = v;
    setenv(name, value.c_str(), 1);
  }
  // Puts the saved value back, or unsets the variable if it didn't exist before the object was
  // built.
  ~ScopedEnv() {
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the string literal used here
  // does.
  const char* name_;
  std::optional<std::string> previous_;
};

// Runs every test once per database driver; GetParam in the constructor passes the driver to the
// base fixture.
class CoopCobranzaTest : public test_coop::CoopDbTest,
                         public ::testing::WithParamInterface<test::Driver> {
 protected:
  CoopCobranzaTest() : CoopDbTest(GetParam()) {}
  void SetUp() override {
    CoopDbTest::SetUp();
    // Two late invoices of 1000, one of each letter, due on 10/03/2024.
    for (const char* n : {"A0000100000077", "B0000200000077"}) Factura(n, 1000);
  }

  // Writes a pending invoice of client 000001 and its single pending instalment with the same
  // amount and due date. The number's first letter decides the talonario of the debit note: A
  // gives 30, B gives 31.
  void Factura(const std::string& n_comp, double importe) {
    conn_->EjecutarSQL(
        "insert into gva12 (t_comp, n_comp, talonario, tcomp_in_v, cod_client, fecha_emis, "
        "estado, importe, cond_vta, cod_vended, cod_sucurs, id_asiento_modelo_gv) values "
        "('FAC', ?, 1, 'FC', '000001', '20240301 00:00:00', 'PEN', ?, 2, 'V1', '01', 1)",
        {n_comp, importe});
    conn_->EjecutarSQL(
        "insert into gva46 (t_comp, n_comp, estado_vto, fecha_vto, importe_vt) values "
        "('FAC', ?, 'PEN', '20240310 00:00:00', ?)",
        {n_comp, importe});
  }
  // The debit note in a transaction of the test's own, committed when it answers.
  bool Debito(const std::string& n_comp, double importe) {
    // The transaction is opened on rc_'s own connection, because DebitoAjusteCobro works inside
    // the caller's transaction and does not commit it.
    EXPECT_TRUE(rc_.Conn->BeginTrans());
    bool ok = false;
    // On an exception the transaction is rolled back before rethrowing, so EXPECT_THROW sees the
    // error and no row stays behind.
    try {
      ok = rc_.DebitoAjusteCobro(n_comp, Vto(), Cobro(), importe);
    } catch (...) {
      (void)rc_.Conn->Rollback();
      throw;
    }
    // The commit runs whether ok is true or false.
    EXPECT_TRUE(rc_.Conn->Commit().ok());
    return ok;
  }
  static DateTime Vto() { return DateTime::FromCivil(2024, 3, 10); }
  // The collection date falls after the due date; it becomes the note's emission date and the
  // imputation's f_comp_can.
  static DateTime Cobro() { return DateTime::FromCivil(2024, 3, 25); }
};

TEST_P(CoopCobranzaTest, DebitNoteAmountsTalonarioByLetterAndImputation) {
  // 121 at 21 % splits into 100 net plus 21 VAT. For 150, 150 / 1.21 = 123.966…, which is stored
  // as 123.96, so the net is cut down to cents, not rounded to 123.97, and VAT takes the remaining
  // 26.04. A rate code without a rate row leaves the whole 80.5 exempt.
  const struct {
    const char* nombre;
    const char* n_comp;
    int alicuota;
    double importe, neto, iva, exento;
    int talonario;
  } cases[] = {
      {"121 at 21 %", "B0000200000077", 1, 121, 100, 21, 0, 31},
      {"150 at 21 %, net cut down", "A0000100000077", 1, 150, 123.96, 26.04, 0, 30},
      {"no rate row: exempt", "B0000200000077", 99, 80.5, 0, 0, 80.5, 31},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nombre);
    // Clearing gva07 lets the single-row select below read only this case's imputation.
    conn_->EjecutarSQL("delete from gva07");
    conn_->EjecutarSQL("update OVCpParam set debito_cobranza_alicuota_iva = ? where ID = 1",
                       {c.alicuota});
    // Counting before and after checks that exactly one NDM was added.
    const std::int64_t antes = Cuenta("select count(*) from gva12 where t_comp = 'NDM'");
    ASSERT_TRUE(Debito(c.n_comp, c.importe));
    // The highest id_gva12 is the note just written.
    const helper::Campos d = conn_->RowSQL(
        "select top 1 n_comp, talonario, tcomp_in_v, cod_client, importe, importe_gr, "
        "importe_iv, importe_ex, estado, estado_uni, fecha_emis from gva12 where t_comp = 'NDM' "
        "order by id_gva12 desc");
    ASSERT_EQ(Cuenta("select count(*) from gva12 where t_comp = 'NDM'"), antes + 1);
    EXPECT_EQ(d.Get("talonario").AsInteger(), c.talonario);
    EXPECT_EQ(d.Get("n_comp").AsString().substr(0, 1), c.talonario == 30 ? "A" : "B");
    EXPECT_EQ(d.Get("tcomp_in_v").AsString(), "DC");
    EXPECT_EQ(d.Get("cod_client").AsString(), "000001");
    EXPECT_DOUBLE_EQ(d.Get("importe").AsFloat(), c.importe);
    EXPECT_DOUBLE_EQ(d.Get("importe_gr").AsFloat(), c.neto);
    EXPECT_DOUBLE_EQ(d.Get("importe_iv").AsFloat(), c.iva);
    EXPECT_DOUBLE_EQ(d.Get("importe_ex").AsFloat(), c.exento);
    EXPECT_EQ(d.Get("estado").AsString(), "IMP");
    EXPECT_EQ(d.Get("estado_uni").AsString(), "IMP");
    // The emission date is the collection date, not the due date.
    EXPECT_EQ(d.Get("fecha_emis").AsDateTime(), Cobro());
    const helper::Campos can = conn_->RowSQL(
        "select t_comp, n_comp, t_comp_can, n_comp_can, fecha_vto, f_comp_can, importe_vt, "
        "imp_vt_uni, import_can, imp_can_un, mismo_clie, imp_vt_ext from gva07");
    EXPECT_EQ(can.Get("t_comp").AsString(), "FAC");
    EXPECT_EQ(can.Get("n_comp").AsString(), c.n_comp);
    EXPECT_EQ(can.Get("t_comp_can").AsString(), "NDM");
    EXPECT_EQ(can.Get("n_comp_can").AsString(), d.Get("n_comp").AsString());
    EXPECT_EQ(can.Get("fecha_vto").AsDateTime(), Vto());
    EXPECT_EQ(can.Get("f_comp_can").AsDateTime(), Cobro());
    // importe_vt is the instalment's 1000, while import_can is the note's amount.
    EXPECT_DOUBLE_EQ(can.Get("importe_vt").AsFloat(), 1000);
    EXPECT_DOUBLE_EQ(can.Get("imp_vt_uni").AsFloat(), 1000);
    EXPECT_DOUBLE_EQ(can.Get("import_can").AsFloat(), c.importe);
    EXPECT_DOUBLE_EQ(can.Get("imp_can_un").AsFloat(), c.importe);
    EXPECT_EQ(can.Get("mismo_clie").AsInteger(), 1);
    EXPECT_DOUBLE_EQ(can.Get("imp_vt_ext").AsFloat(), 0);
  }
}

TEST_P(CoopCobranzaTest, DebitNoteWrittenOnceAndNothingWithoutSettingsOrInstalment) {
  const auto notas = [&] { return Cuenta("select count(*) from gva12 where t_comp = 'NDM'"); };
  ASSERT_TRUE(Debito("A0000100000077", 150));
  ASSERT_EQ(notas(), 1);
  // The instalment already has its adjustment.
  EXPECT_TRUE(Debito("A0000100000077", 150));
  EXPECT_EQ(notas(), 1);
  // No pending instalment of that invoice and due date.
  EXPECT_TRUE(rc_.Conn->BeginTrans());
  // Due date one day off: no matching instalment, so the call returns false.
  EXPECT_FALSE(
      rc_.DebitoAjusteCobro("B0000200000077", DateTime::FromCivil(2024, 3, 11), Cobro(), 150));
  // Unknown invoice number: false as well; the transaction is rolled back below.
  EXPECT_FALSE(rc_.DebitoAjusteCobro("B0000200000099", Vto(), Cobro(), 150));
  (void)rc_.Conn->Rollback();
  // Incomplete settings: nothing to do.
  for (const char* cambio :
       {"debito_cobranza_talonario_b = 0", "debito_cobranza_comprobante = NULL",
        "debito_cobranza_alicuota_iva = NULL", "debito_cobranza_comprobante = 'DEB'"}) {
    SCOPED_TRACE(cambio);
    // Each case first restores the three settings to values that produce a note, then breaks
    // exactly one of them.
    conn_->EjecutarSQL(
        "update OVCpParam set debito_cobranza_talonario_b = 31, debito_cobranza_comprobante = "
        "'NDM', debito_cobranza_alicuota_iva = 1 where ID = 1");
    conn_->EjecutarSQL(std::string("update OVCpParam set ") + cambio + " where ID = 1");
    // Still true, and the NDM count stays at the one note from the start.
    EXPECT_TRUE(Debito("B0000200000077", 150));
    EXPECT_EQ(notas(), 1);
  }
}

TEST_P(CoopCobranzaTest, DebitNoteFailureRaisedToTheCallerWhoRollsBack) {
  // Removing the numbering row of talonario 31 makes the B-letter note fail inside
  // DebitoAjusteCobro.
  conn_->EjecutarSQL("delete from gva43 where talonario = 31");
  EXPECT_THROW(Debito("B0000200000077", 150), std::exception);
  // The rollback in Debito left neither the note nor its imputation.
  EXPECT_EQ(Cuenta("select count(*) from gva12 where t_comp = 'NDM'"), 0);
  EXPECT_EQ(Cuenta("select count(*) from gva07 where t_comp_can = 'NDM'"), 0);
  // The caller's transaction stays the caller's: still open after a clean answer.
  ASSERT_TRUE(rc_.Conn->BeginTrans());
  // A call that answers normally leaves the caller's transaction open, and the rollback below
  // removes its note of 10.
  EXPECT_TRUE(rc_.DebitoAjusteCobro("A0000100000077", Vto(), Cobro(), 10));
  EXPECT_TRUE(rc_.Conn->InTransaction());
  ASSERT_TRUE(rc_.Conn->Rollback().ok());
  EXPECT_EQ(Cuenta("select count(*) from gva12 where t_comp = 'NDM'"), 0);
}

TEST_P(CoopCobranzaTest, ReceiptPdfFromTheSettingsTemplateAndNoFileLeft) {
  test::TempDir tmp;
  // TMPDIR points at an empty directory of this test for the whole scope, so any file rendering
  // leaves there can be seen.
  ScopedEnv env("TMPDIR", tmp.path().string());
  const auto pdf = rc_.GetPDFRecibo(4, "REC", "X0000100000001");
  ASSERT_FALSE(pdf.empty()) << "rpt/recibo.fr3 renders";
  EXPECT_EQ(pdf.substr(0, 5), "JVBER");  // "%PDF-"
  EXPECT_TRUE(fs::is_empty(tmp.path()));
  // An empty setting falls back to recibo.fr3. A missing template gives an empty result. A name
  // that includes a path part is refused, even though it leads to the same template.
  const struct {
    const char* nombre;
    const char* reporte;
    bool pdf;
  } cases[] = {
      {"no name: recibo.fr3", "", true},
      {"missing template", "no_existe.fr3", false},
      {"not a plain name", "../rpt/recibo.fr3", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nombre);
    conn_->EjecutarSQL("update OVCpParam set reporte_recibo = ? where ID = 1", {c.reporte});
    EXPECT_EQ(!rc_.GetPDFRecibo(4, "REC", "X0000100000001").empty(), c.pdf);
    // Failed renders leave no file either.
    EXPECT_TRUE(fs::is_empty(tmp.path()));
  }
}

// ---- counter collection over HTTP

nlohmann::json CuerpoCobro(const std::string& n_comp, double importe, double interes) {
  // The fund account, the instalment and the total all carry the paid amount; interes is what the
  // instalment may be charged for being late. Talonario 34 is a receipt talonario (32 is refused
  // below).
  return {{"codigo_cliente", "000001"},
          {"codigo_vendedor", "V1"},
          {"talonario", 34},
          {"fecha", "25/03/2024"},
          {"cuentas_fondo", {{{"codigo_cuenta", 1}, {"importe", importe}}}},
          {"comprobantes",
           {{{"tipo_comprobante", "FAC"},
             {"numero_comprobante", n_comp},
             {"vencimiento", "10/03/2024"},
             {"importe", importe},
             {"interes", interes}}}},
          {"total", importe}};
}

// When the paid amount exceeds the 1000 balance, the surplus becomes a surcharge debit note,
// capped by the interest when one is given: 1150 with no interest gives 150, and 1150 with
// interest 100 gives 100. Paying exactly the balance gives none, and so does 0.01 over.
TEST_P(CoopCobranzaTest, CollectionWritesTheReceiptAndTheSurchargeDebitNote) {
  StartHttp();
  const struct {
    const char* nombre;
    const char* n_comp;
    double pagado, interes, debito;
  } cases[] = {
      {"excess 150 is the surcharge", "A0000100000081", 1150, 0, 150},
      {"interest caps it", "A0000100000082", 1150, 100, 100},
      {"the balance: none", "A0000100000083", 1000, 0, 0},
      {"0.01 over: none", "A0000100000084", 1000.01, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nombre);
    // A new invoice for each case, so no two cases share an instalment.
    Factura(c.n_comp, 1000);
    const auto r = Post("/coop/cobranza", CuerpoCobro(c.n_comp, c.pagado, c.interes));
    ASSERT_EQ(r.status, 200u) << r.body;
    const nlohmann::json j = Body(r);
    EXPECT_EQ(j["tipo_comprobante"], "REC");
    const std::string recibo = j["numero_comprobante"];
    EXPECT_EQ(Cuenta("select count(*) from gva12 where t_comp = 'REC' and n_comp = ? and "
                     "talonario = 34",
                     {recibo}),
              1);
    // The receipt's PDF comes back base64-encoded; its first five characters encode the PDF
    // header.
    EXPECT_EQ(j["pdf"].get<std::string>().substr(0, 5), "JVBER");
    const helper::Campos d = conn_->RowSQL(
        "select count(*) as n, sum(import_can) as total from gva07 where t_comp = 'FAC' and "
        "n_comp = ? and t_comp_can = 'NDM'",
        {c.n_comp});
    EXPECT_EQ(d.Get("n").AsInteger(), c.debito > 0 ? 1 : 0);
    EXPECT_DOUBLE_EQ(d.Get("total").AsFloat(), c.debito);
    // The instalment is collected by the receipt.
    EXPECT_EQ(Cuenta("select count(*) from gva07 where t_comp = 'FAC' and n_comp = ? and "
                     "t_comp_can = 'REC' and n_comp_can = ?",
                     {c.n_comp, recibo}),
              1);
  }
}

TEST_P(CoopCobranzaTest, CollectionRefusalsLeaveNothingAndAMissingTemplateKeepsTheReceipt) {
  StartHttp();
  const auto recibos = [&] { return Cuenta("select count(*) from gva12 where t_comp = 'REC'"); };
  const std::int64_t antes = recibos();
  // Each body breaks one thing: a due date with no instalment, a disabled client, or a talonario
  // that isn't for receipts.
  nlohmann::json sin_cuota = CuerpoCobro("A0000100000077", 1150, 0);
  sin_cuota["comprobantes"][0]["vencimiento"] = "11/03/2024";
  nlohmann::json cliente = CuerpoCobro("A0000100000077", 1150, 0);
  cliente["codigo_cliente"] = "000003";
  nlohmann::json talonario = CuerpoCobro("A0000100000077", 1150, 0);
  talonario["talonario"] = 32;
  const struct {
    const char* nombre;
    nlohmann::json body;
    std::string entrada;
  } cases[] = {
      {"no instalment", sin_cuota, "Cobranza: No existen cuotas para imputar cobro"},
      {"disabled client", cliente, "Código de cliente 000003 no existe o está inhabilitado"},
      {"not a receipt talonario", talonario, "Talonario 32 inválido"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nombre);
    const auto r = Post("/coop/cobranza", c.body);
    EXPECT_EQ(r.status, 400u);
    // rfind at position 0 checks that the answer's entry starts with the expected text.
    EXPECT_EQ(Primera(r).rfind(c.entrada, 0), 0u) << Primera(r);
  }
  // None of the refusals wrote a receipt or a debit note.
  EXPECT_EQ(recibos(), antes);
  EXPECT_EQ(Cuenta("select count(*) from gva12 where t_comp = 'NDM'"), 0);

  // A missing receipt template doesn't undo the collection: the answer is 200 with an empty pdf
  // and the receipt is written.
  Sql("update OVCpParam set reporte_recibo = 'no_existe.fr3' where ID = 1");
  const auto r = Post("/coop/cobranza", CuerpoCobro("A0000100000077", 1000, 0));
  ASSERT_EQ(r.status, 200u) << r.body;
  EXPECT_EQ(Body(r)["pdf"], "");
  EXPECT_EQ(recibos(), antes + 1);
}

// Both ways into the store: native, and through ODBC as SQL Server is reached.
INSTANTIATE_TEST_SUITE_P(Drivers, CoopCobranzaTest, test::BothDrivers(), test::DriverParamName);

}  // namespace
}  // namespace ov::rest
