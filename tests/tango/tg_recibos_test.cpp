// The receipt writer on the demo store: checks, number, cancellations of instalments, the
// receipt voucher, balance and treasury, and concurrent receipts.
#include <gtest/gtest.h>

#include <set>

#include "tests/tango/escritor_fixture.h"

namespace ov::tango {
namespace {

using helper::DateTime;
using test_escritor::Tienda;

// Due dates of the invoice's two seeded instalments; Cuota and EstadoCuota pick instalments by
// them.
const DateTime kVto1 = DateTime::FromCivil(2024, 7, 10);
const DateTime kVto2 = DateTime::FromCivil(2024, 8, 10);
constexpr const char* kFactura = "A0000100000901";

// The fixture is public so FailuresLeaveNothing's lambdas can reach t_ and Cuota through the
// fixture reference they receive.
class RecibosTest : public ::testing::TestWithParam<test::Driver> {
 public:
  void SetUp() override {
    // An invoice of client 000001 with two open instalments of 100 and 50.
    t_.conn->EjecutarSQL(
        "insert into gva12 (T_COMP, N_COMP, COD_CLIENT, ESTADO, ESTADO_UNI, TALONARIO, IMPORTE) "
        "values ('FAC', ?, '000001', 'PEN', 'PEN', 1, 150)",
        {kFactura});
    // Adds one gva46 row per instalment: 100 due on kVto1 and 50 due on kVto2, both PEN.
    for (const auto& [vto, importe] : {std::pair{kVto1, 100.0}, std::pair{kVto2, 50.0}}) {
      t_.conn->EjecutarSQL(
          "insert into gva46 (T_COMP, N_COMP, FECHA_VTO, IMPORTE_VT, ESTADO_VTO, ESTADO_UNI) "
          "values ('FAC', ?, ?, ?, 'PEN', 'PEN')",
          {kFactura, vto, importe});
    }
    Recibo(cmp_, 0);
  }
  // A receipt of client 000001 for `total`, paid in cash into account 1.
  void Recibo(Comprobante& c, double total) {
    t_.Preparar(c);
    c.Fecha = DateTime::FromCivil(2024, 7, 1);
    c.CodigoCliente = "000001";
    c.CodigoVendedor = "V1";
    c.Total = total;
    c.Leyenda = "Cobranza";
    // A total of 0 adds no value, so SetUp's receipt starts with none; each test calls Recibo
    // again with its own amount.
    if (total > 0) c.AgregarValor("Caja", "", "E", "", 1, total);
  }
  // Adds an instalment of kFactura to the receipt: importe is the instalment's amount, and cobro
  // is what this receipt collects on it.
  void Cuota(Comprobante& c, const DateTime& vto, double importe, double cobro) {
    RegCuotaComp& q = c.CuotasComp.emplace_back();
    q.CodigoCliente = "000001";
    q.TipoComprobante = "FAC";
    q.NumeroComprobante = kFactura;
    q.FechaVto = vto;
    q.ImporteVto = importe;
    q.Cobro = cobro;
  }
  // Saves under talonario 4 with the given state inside EnTransaccion and returns the error text,
  // empty on success. A `cuenta` of 0 lets the writer pick REC's habitual account, which is 10 in
  // the demo store. The callback lets a test read the store before the rollback.
  std::string Grabar(const std::string& estado = "IMP", double cuenta = 0,
                     const std::function<void()>& antes_de_deshacer = {}) {
    return t_.EnTransaccion([&] { return cmp_.GrabarCobroComprobante(4, estado, true, cuenta); },
                            antes_de_deshacer);
  }
  std::string EstadoCuota(const DateTime& vto) {
    return t_.Text("select estado_vto from gva46 where n_comp = ? and fecha_vto = ?",
                   {kFactura, vto});
  }
  double Saldo() { return t_.Value("select saldo_cc from gva14 where cod_client = '000001'"); }
  // Counts the rows a receipt writes: REC rows in gva12, cancellations in gva07 and treasury rows
  // in sba04. An unchanged sum after a failure shows the receipt left nothing behind.
  double Escrito() {
    return t_.Value(
        "select (select count(*) from gva12 where t_comp = 'REC') + (select count(*) from gva07) "
        "+ (select count(*) from sba04)");
  }

  Tienda t_{GetParam()};
  Comprobante cmp_;
};

TEST_P(RecibosTest, OnAccountWithoutInstalmentsWritesTheReceiptBalanceAndTreasury) {
  Recibo(cmp_, 250);
  cmp_.Leyenda1 = "Primera";
  cmp_.Observaciones = "Pago a cuenta";
  const double saldo = Saldo();
  ASSERT_EQ(Grabar("CTA"), "");
  // Talonario 4 starts at 7 in the demo store.
  EXPECT_EQ(cmp_.NumeroRecibo, "X0000100000007");
  EXPECT_EQ(t_.Proximo(4), 8);
  EXPECT_EQ(cmp_.CuentaPrincipal, 10) << "the habitual account of REC";
  // The balance drops by the 250 collected.
  EXPECT_EQ(Saldo() - saldo, -250);
  // With no instalments, no cancellation rows are written.
  EXPECT_EQ(t_.Value("select count(*) from gva07 where n_comp_can = ?", {cmp_.NumeroRecibo}), 0);

  const helper::Campos h =
      t_.conn->RowSQL("select * from gva12 where t_comp = 'REC' and n_comp = 'X0000100000007'");
  EXPECT_EQ(h.AsString("estado"), "CTA");
  EXPECT_EQ(h.AsString("estado_uni"), "CTA");
  EXPECT_EQ(h.AsString("tcomp_in_v"), "RC");
  EXPECT_EQ(h.AsFloat("importe"), 250);
  EXPECT_EQ(h.AsFloat("cotiz"), 1000);
  // unidades = importe / cotiz = 250 / 1000 = 0.25.
  EXPECT_NEAR(h.AsFloat("unidades"), 0.25, 1e-9);
  EXPECT_EQ(h.AsString("leyenda"), "Cobranza");
  EXPECT_EQ(h.AsString("leyenda_1"), "Primera");
  EXPECT_EQ(h.AsString("observac"), "Pago a cuenta");
  EXPECT_EQ(h.Get("talonario").AsInteger(), 4);
  EXPECT_EQ(h.Get("fecha_ingreso").AsDateTime(), cmp_.Fecha) << "the receipt's date, not now";
  EXPECT_EQ(h.Get("fecha_anu").AsDateTime(), DateTime::FromCivil(1800, 1, 1));
  EXPECT_EQ(h.AsString("hora_comp").size(), 6u);
  // Exactly one treasury row for the receipt.
  EXPECT_EQ(t_.Value("select count(*) from sba04 where cod_comp = 'REC' and n_comp = ?",
                     {cmp_.NumeroRecibo}),
            1);
}

TEST_P(RecibosTest, FailuresLeaveNothing) {
  // estado and cuenta are passed to Grabar; error is the expected message without its "TG
  // GrabarCobroComprobante: " prefix and trailing newline.
  const struct {
    const char* name;
    std::function<void(RecibosTest&, Comprobante&)> prepare;
    const char* estado;
    double cuenta;
    const char* error;
  } cases[] = {
      {"date before 1800",
       [](RecibosTest&, Comprobante& c) { c.Fecha = DateTime::FromCivil(1799, 12, 31); }, "CTA", 0,
       "Fecha Inválida17991231 00:00:00"},
      {"no values", [](RecibosTest&, Comprobante& c) { c.Valores.clear(); }, "CTA", 0,
       "Error Control Valores - Faltan Valores"},
      {"coupon failure keeps its detail",
       [](RecibosTest&, Comprobante& c) {
         c.Valores.clear();
         // A card value into account 3 whose coupon fails its host check. The expected message
         // carries the card, the batch and the coupon number.
         c.AgregarValor("VISA", "", "T", "", 3, 100);
         RegCupon& k = c.Cupones.emplace_back();
         k.CodigoCuenta = 3;
         k.Importe = 100;
         k.IdSba22 = 1;
         k.TermId = "99999999";
         k.Origen = "N";
         k.DescTarje = "VISA";
         k.Lote = "0001";
         k.NCupon = 5;
       },
       "CTA", 0, "Error Control Cupones - Host Inválido. \nTARJETA: VISA\nLOTE: 0001\nCUPON: 5"},
      {"unknown fund account",
       [](RecibosTest&, Comprobante& c) {
         c.Valores.clear();
         // Account 77 does not exist in the store.
         c.AgregarValor("Otra", "", "E", "", 77, 100);
       },
       "CTA", 0, "Error Control Cuentas Tesoreria - Cuenta Fondos Inválida: 77 - Otra"},
      {"values short of the total", [](RecibosTest&, Comprobante& c) { c.Total = 120; }, "CTA", 0,
       "Error Control Valores - Total Informado: 120 no coincide con Total Valores: 100 - "
       "Diferencia: 20"},
      {"unknown main account", [](RecibosTest&, Comprobante&) {}, "CTA", 99,
       "Error Cuenta Principal 99 no existe"},
      {"unknown main account of a million", [](RecibosTest&, Comprobante&) {}, "CTA", 1234567,
       "Error Cuenta Principal 1.234567e+06 no existe"},
      {"instalment already paid",
       [](RecibosTest& t, Comprobante& c) {
         // The second instalment is already PAG, so a receipt that pays it as well is refused,
         // even though the first instalment is still open.
         t.t_.conn->EjecutarSQL("update gva46 set estado_vto = 'PAG' where fecha_vto = ?", {kVto2});
         t.Cuota(c, kVto1, 100, 50);
         t.Cuota(c, kVto2, 50, 50);
       },
       "IMP", 0, "El comprobante a cobrar está cancelado"},
      {"no instalment and not on account", [](RecibosTest&, Comprobante&) {}, "IMP", 0,
       "Error Recibo sin cuotas ni a CTA"},
      {"instalments with nothing collected on account",
       [](RecibosTest& t, Comprobante& c) { t.Cuota(c, kVto1, 100, 0); }, "CTA", 0,
       "Error Recibo sin cuotas ni a CTA"},
      {"used number",
       [](RecibosTest& t, Comprobante&) {
         // A REC with number 7, the talonario's next one, is already in gva12.
         t.t_.conn->EjecutarSQL(
             "insert into gva12 (T_COMP, N_COMP) values ('REC', 'X0000100000007')");
       },
       "CTA", 0,
       "Ya existe el comprobante REC X0000100000007\nRevise el próximo número en el Talonario "
       "de Tango"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Each case starts from a valid cash receipt of 100 and then breaks one thing. In the case of
    // the million, the account shows up as 1.234567e+06, so the message prints it in
    // floating-point form.
    Recibo(cmp_, 100);
    tc.prepare(*this, cmp_);
    const double antes = Escrito();
    EXPECT_EQ(Grabar(tc.estado, tc.cuenta),
              std::string("TG GrabarCobroComprobante: ") + tc.error + "\n");
    // A refused receipt writes nothing.
    EXPECT_EQ(Escrito(), antes);
    // No number is consumed.
    EXPECT_EQ(t_.Proximo(4), 7);
    // Cleanup removes every REC row, including the one "used number" inserted, and reopens the
    // instalments, so no case affects the next.
    t_.conn->EjecutarSQL("delete from gva12 where t_comp = 'REC'");
    t_.conn->EjecutarSQL("update gva46 set estado_vto = 'PEN'");
  }
}

// The talonario advances inside the transaction before the receipt with neither instalments nor
// CTA is refused: the callback reads 8, and after the rollback the number is 7 again.
TEST_P(RecibosTest, TheTalonarioAdvancesBeforeTheEmptyReceiptIsRefused) {
  Recibo(cmp_, 100);
  std::int64_t dentro = 0;
  EXPECT_EQ(Grabar("IMP", 0, [&] { dentro = t_.Proximo(4); }),
            "TG GrabarCobroComprobante: Error Recibo sin cuotas ni a CTA\n");
  EXPECT_EQ(dentro, 8);
  EXPECT_EQ(t_.Proximo(4), 7) << "the rollback undoes it";
}

// The first receipt collects 40 of 100, so the instalment stays PEN. The second collects the other
// 60, so the instalment becomes PAG, but the invoice stays PEN because kVto2 is still open. The
// third pays all 50 of kVto2, and the invoice's estado and estado_uni both become CAN. Each
// receipt takes its own number.
TEST_P(RecibosTest, PartialThenRestPaysTheInstalmentAndTheLastOneCancelsTheVoucher) {
  const struct {
    DateTime vto;
    double importe, cobro;
    const char* cuota;
    const char* factura;
  } steps[] = {
      {kVto1, 100, 40, "PEN", "PEN"},  // in part
      {kVto1, 100, 60, "PAG", "PEN"},  // the rest; the second instalment is still open
      {kVto2, 50, 50, "PAG", "CAN"},   // the last open instalment
  };
  std::set<std::string> recibos;
  for (const auto& s : steps) {
    SCOPED_TRACE(s.cobro);
    // The total equals the amount collected, so values and total agree.
    Recibo(cmp_, s.cobro);
    Cuota(cmp_, s.vto, s.importe, s.cobro);
    ASSERT_EQ(Grabar(), "");
    recibos.insert(cmp_.NumeroRecibo);
    EXPECT_EQ(EstadoCuota(s.vto), s.cuota);
    EXPECT_EQ(t_.Text("select estado from gva12 where n_comp = ?", {kFactura}), s.factura);
    EXPECT_EQ(t_.Text("select estado_uni from gva12 where n_comp = ?", {kFactura}), s.factura);
    // The receipt itself is stored with Grabar's default state IMP.
    EXPECT_EQ(t_.Text("select estado from gva12 where n_comp = ?", {cmp_.NumeroRecibo}), "IMP");
    // The cancellation names the receipt's own row.
    const helper::Campos can =
        t_.conn->RowSQL("select * from gva07 where n_comp_can = ?", {cmp_.NumeroRecibo});
    EXPECT_EQ(can.AsString("t_comp_can"), "REC");
    EXPECT_EQ(can.AsString("t_comp"), "FAC");
    EXPECT_EQ(can.AsFloat("import_can"), s.cobro);
    EXPECT_EQ(can.AsFloat("importe_vt"), s.importe);
    EXPECT_EQ(can.Get("fecha_vto").AsDateTime(), s.vto);
    EXPECT_EQ(can.Get("f_comp_can").AsDateTime(), cmp_.Fecha);
    // The cancellation's id_gva12_can is the gva12 id of the receipt's own REC row.
    EXPECT_EQ(can.Get("id_gva12_can").AsInteger(),
              t_.Value("select id_gva12 from gva12 where t_comp = 'REC' and n_comp = ?",
                       {cmp_.NumeroRecibo}));
  }
  EXPECT_EQ(recibos.size(), 3u);
}

TEST_P(RecibosTest, AnotherTypesCancellationCountsAgainstTheBalance) {
  // A debit type's earlier cancellation raises what is still owed: collecting all 100 leaves
  // 100 - (100 - 20) open.
  t_.conn->EjecutarSQL(
      "insert into gva07 (T_COMP, N_COMP, FECHA_VTO, IMPORT_CAN, T_COMP_CAN) values ('FAC', ?, "
      "?, 20, 'DEB')",
      {kFactura, kVto1});
  Recibo(cmp_, 100);
  Cuota(cmp_, kVto1, 100, 100);
  ASSERT_EQ(Grabar(), "");
  // 20 is still open, so the instalment stays PEN.
  EXPECT_EQ(EstadoCuota(kVto1), "PEN");
  // A type the ERP does not know counts as a cancellation.
  t_.conn->EjecutarSQL("update gva07 set t_comp_can = 'ZZZ' where t_comp_can = 'DEB'");
  Recibo(cmp_, 0.01);
  Cuota(cmp_, kVto1, 100, 0.01);
  ASSERT_EQ(Grabar(), "");
  // Once ZZZ counts as a cancellation, a further 0.01 is enough to turn the instalment PAG.
  EXPECT_EQ(EstadoCuota(kVto1), "PAG");
}

TEST_P(RecibosTest, MainAccountAndExchangeRate) {
  // A given account that exists is kept.
  Recibo(cmp_, 100);
  // Account 4 exists, so it is kept as the main account.
  ASSERT_EQ(Grabar("CTA", 4), "");
  EXPECT_EQ(cmp_.CuentaPrincipal, 4);
  // An exchange rate of 0 counts as 1.
  t_.conn->EjecutarSQL("update gva16 set cotiz = 0");
  Recibo(cmp_, 100);
  ASSERT_EQ(Grabar("CTA"), "");
  const helper::Campos h =
      t_.conn->RowSQL("select cotiz, unidades from gva12 where n_comp = ?", {cmp_.NumeroRecibo});
  // cotiz is stored as 1, so unidades = 100 / 1 = 100.
  EXPECT_EQ(h.AsFloat("cotiz"), 1);
  EXPECT_EQ(h.AsFloat("unidades"), 100);
  // Without a habitual account of REC the main account stays 0, and the treasury refuses.
  t_.conn->EjecutarSQL("delete from sba02 where cod_comp = 'REC'");
  Recibo(cmp_, 100);
  EXPECT_EQ(Grabar("CTA"),
            "TG GrabarCobroComprobante: Error Tesoreria - Comprobante REC inexistente\n");
  // The refusal comes from the treasury while the main account is still 0.
  EXPECT_EQ(cmp_.CuentaPrincipal, 0);
}

// Every fifth receipt fails on its treasury's last insert; the others commit, and no number is
// shared or skipped.
TEST_P(RecibosTest, ConcurrentReceiptsShareNoNumberAndLeaveNoPartialReceipt) {
  // The trigger aborts the SBA05 insert for any receipt whose gva12 header has LEYENDA 'ABORTA'.
  t_.conn->EjecutarSQL(
      "CREATE TRIGGER test_aborta AFTER INSERT ON SBA05 WHEN (select LEYENDA from GVA12 where "
      "T_COMP = 'REC' and N_COMP = NEW.N_COMP) = 'ABORTA' BEGIN SELECT RAISE(ABORT, 'abortado "
      "por la prueba'); END");
  // Balance before the run, to be compared with the balance after it.
  const double saldo = Saldo();
  constexpr int kHilos = 32;
  const auto corridas = test_escritor::EnParalelo(
      t_.db, kHilos,
      [&](Comprobante& c, int i) {
        c.Fecha = DateTime::FromCivil(2024, 7, 1);
        c.CodigoCliente = "000001";
        c.Total = 10;
        // Across i = 0..31, i % 5 == 4 holds for 4, 9, 14, 19, 24 and 29, so 6 receipts abort,
        // which equals kHilos / 5.
        c.Leyenda = i % 5 == 4 ? "ABORTA" : "";
        c.AgregarValor("Caja", "", "E", "", 1, 10);
        return c.GrabarCobroComprobante(4, "CTA", true, 0);
      },
      [](const Comprobante& c) { return c.NumeroRecibo; });
  std::set<std::string> numeros;
  int fallidas = 0;
  for (const auto& r : corridas) {
    if (r.ok) {
      numeros.insert(r.numero);
    } else {
      ++fallidas;
      // Every failure must be the trigger's abort and not some other error.
      EXPECT_NE(r.error.find("abortado por la prueba"), std::string::npos) << r.error;
    }
  }
  const int grabadas = kHilos - fallidas;
  EXPECT_EQ(fallidas, kHilos / 5);
  // ASSERT, because the checks that follow read the ends of the set.
  ASSERT_EQ(static_cast<int>(numeros.size()), grabadas) << "no number shared";
  EXPECT_EQ(*numeros.begin(), "X0000100000007");
  // 26 saved receipts numbered from 7 end at 6 + 26 = 32.
  EXPECT_EQ(*numeros.rbegin(), Comprobante::SetNComp("X", 1, 6 + grabadas)) << "none skipped";
  EXPECT_EQ(t_.Proximo(4), 7 + grabadas);
  EXPECT_EQ(t_.Value("select count(*) from gva12 where t_comp = 'REC' and leyenda = 'ABORTA'"), 0);
  EXPECT_EQ(t_.Value("select count(*) from sba04 where cod_comp = 'REC'"), grabadas);
  // Each saved receipt lowers the balance by 10, so 26 of them lower it by 260.
  EXPECT_NEAR(saldo - Saldo(), 10.0 * grabadas, 1e-6);
}

// Both ways into the store: native, and through ODBC as SQL Server is reached.
INSTANTIATE_TEST_SUITE_P(Drivers, RecibosTest, test::BothDrivers(), test::DriverParamName);

}  // namespace
}  // namespace ov::tango
