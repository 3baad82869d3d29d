// The treasury writer on the demo store: voucher header and companions, value lines, cheques,
// card coupons, balances, and the identities it refuses; through both drivers.
#include <gtest/gtest.h>

#include "service/tango/comprobante.h"
#include "tests/support/fixtures.h"

namespace ov::tango {
namespace {

using helper::DateTime;

// Exercises the treasury writer GrabarTesoreria on a fresh demo store per test, once per driver.
// The fixture prepares a cash sale FC for client 000001 on a fixed date. Each test adds a total,
// value lines, cheques and coupons, and posts them in one transaction through Grabar, under code
// FAC and a fixed voucher number by default. It then reads back the voucher header, its lines, the
// cheque and coupon rows and the account balances. The refusal test drives GrabarTesoreria itself
// inside transactions it rolls back, so its rigged collisions never reach the store.
class TesoreriaTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  void SetUp() override {
    conn_ = db_.Open();
    cmp_.Init("SUPERVISOR", "", *conn_);
    cmp_.Clear();
    cmp_.TipoComprobanteVentas = "FC";
    cmp_.CodigoCliente = "000001";
    cmp_.Fecha = DateTime::FromCivil(2024, 6, 10);
  }
  // Exceptions roll the transaction back and come back as their text, and empty means committed,
  // so tests compare the writer's own error messages directly.
  std::string Grabar(const std::string& cod = "FAC", const std::string& n = "A0000100000001") {
    if (!conn_->BeginTrans()) return "no transaction";
    try {
      cmp_.GrabarTesoreria(cod, n);
    } catch (const std::exception& e) {
      (void)conn_->Rollback();
      return e.what();
    }
    return conn_->Commit().ok() ? "" : "commit";
  }
  double Value(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    return conn_->MaxCodigo(sql, args);
  }
  double Saldo(int cuenta) {
    return Value("select saldo_a_mo from sba01 where cod_cta = ?", {cuenta});
  }
  // Every cheque starts as type C with 30 days and both dates set; the cash-sale test shows a type
  // C cheque stored with DIAS 0 and issue date '18000101 00:00:00'.
  static RegCheque Cheque(double cuenta, std::int64_t numero, double importe) {
    RegCheque ch;
    ch.CodigoCuenta = cuenta;
    ch.Cheque = numero;
    ch.Importe = importe;
    ch.Banco = "007";
    ch.Tipo = "C";
    ch.Dias = 30;
    ch.FechaEmision = DateTime::FromCivil(2024, 6, 1);
    ch.FechaVencimiento = DateTime::FromCivil(2024, 7, 1);
    return ch;
  }
  // All coupons go to account 3 with counter IdSba22 1 and one instalment; the terminal id and
  // origin vary per test and decide the host and terminal columns.
  static RegCupon Cupon(std::int64_t numero, double importe, const char* origen,
                        const char* term = "12345678") {
    RegCupon c;
    c.CodigoCuenta = 3;
    c.Importe = importe;
    c.NCupon = numero;
    c.CantCuota = 1;
    c.FechaRec = DateTime::FromCivil(2024, 6, 10);
    c.IdSba22 = 1;
    c.Lote = "0001";
    c.TermId = term;
    c.Origen = origen;
    return c;
  }

  test::DemoDb db_{GetParam()};
  std::unique_ptr<helper::ConnSQL> conn_;
  Comprobante cmp_;
};

TEST_P(TesoreriaTest, CashSaleWithCashChequesAndCoupons) {
  // Total 180 is the sum of the non-zero values, 100 + 50 + 30.
  cmp_.Total = 180;
  cmp_.Valores = {{4, "Banco", "nada", 0, "B", ""},
                  {1, "Caja", "efectivo", 100, "E", ""},
                  {2, "Cheques", "cheques", 50, "C", ""},
                  {3, "VISA", "tarjeta", 30, "T", ""}};
  // Account 2's cheques add up to its 50; the cheque for account 9 matches no value line and is
  // not written.
  cmp_.Cheques = {Cheque(2, 1001, 30), Cheque(2, 1002, 20), Cheque(9, 1003, 5)};
  cmp_.Cheques[1].Tipo = "D";  // a deferred cheque keeps its days and issue date
  // Coupon 80 has no amount and is skipped, 60 uses a terminal that is not enabled, and 70 has
  // origin M.
  cmp_.Cupones = {Cupon(55, 15, "N"), Cupon(60, 5, "N", "87654321"), Cupon(70, 10, "M"),
                  Cupon(80, 0, "N")};
  ASSERT_EQ(Grabar(), "");

  const helper::Campos h = conn_->RowSQL("select * from sba04");
  // This is the store's first voucher, so it gets internal number 1, with the customer code taken
  // from the record.
  EXPECT_EQ(h.Get("n_interno").AsInteger(), 1);
  EXPECT_EQ(h.Get("clase").AsInteger(), 1);
  EXPECT_EQ(h.AsString("concepto"), "Ventas contado");
  EXPECT_EQ(h.Get("id_sba02").AsInteger(), 1);
  EXPECT_EQ(h.Get("total_importe_cte").AsFloat(), 180);
  EXPECT_EQ(h.AsString("cod_gva14"), "000001");
  EXPECT_EQ(Value("select count(*) from ASIENTO_COMPROBANTE_SB where N_INTERNO = 1"), 1);
  EXPECT_EQ(Value("select ID_MONEDA from COMPROBANTE_COTIZACION_SB"), 1);

  // The counter-entry line, then one line per non-zero value numbered from 1.
  EXPECT_EQ(
      conn_->GetDescripcion("select D_H from sba05 where RENGLON = 0 and COD_COMP = 'FAC'", ""),
      "H");
  EXPECT_EQ(Value("select COD_CTA from sba05 where RENGLON = 0 and COD_COMP = 'FAC'"), 10);
  EXPECT_EQ(
      conn_->GetDescripcion("select LEYENDA from sba05 where RENGLON = 0 and COD_COMP = 'FAC'", ""),
      "Deudores por ventas");
  // Four lines in all: the counter-entry, then accounts 1, 2 and 3 numbered 1 to 3 in value order,
  // with account 4's zero value skipped.
  EXPECT_EQ(Value("select count(*) from sba05 where COD_COMP = 'FAC'"), 4);
  EXPECT_EQ(Value("select COD_CTA from sba05 where RENGLON = 1 and COD_COMP = 'FAC'"), 1)
      << "the zero value takes no line number";
  EXPECT_EQ(Value("select COD_CTA from sba05 where RENGLON = 3 and COD_COMP = 'FAC'"), 3);

  // Two cheques of account 2 with their own internal numbers, both moved from its value line.
  EXPECT_EQ(Value("select count(*) from SBA14"), 2);
  // Cheques take internal numbers in order, 1001 then 1002; bank 007 resolves to id 2 in the demo
  // store.
  EXPECT_EQ(Value("select N_INTERNO from SBA14 where N_CHEQUE = 1002"), 2);
  EXPECT_EQ(Value("select ID_BANCO from SBA14 where N_CHEQUE = 1001"), 2);
  EXPECT_EQ(Value("select DIAS from SBA14 where N_CHEQUE = 1001"), 0);
  EXPECT_EQ(Value("select DIAS from SBA14 where N_CHEQUE = 1002"), 30);
  EXPECT_EQ(Value("select count(*) from SBA14 where N_CHEQUE = 1001 and F_EMISION = "
                  "'18000101 00:00:00'"),
            1);
  const double linea = Value("select ID_SBA05 from sba05 where RENGLON = 2 and COD_COMP = 'FAC'");
  EXPECT_EQ(Value("select count(*) from MOVIMIENTO_CHEQUE_TERCERO where ID_SBA05 = ? and "
                  "TIPO_MOVIMIENTO = 'INGR' and ID_CTA_DESTINO is null",
                  {linea}),
            2);
  EXPECT_EQ(Value("select count(distinct ID_SBA14) from MOVIMIENTO_CHEQUE_TERCERO"), 2);

  // Coupons with an amount; only one taken on a terminal names it; the counter follows the last.
  EXPECT_EQ(Value("select count(*) from SBA20"), 3);
  // Terminal 87654321 is not enabled, so host and terminal are written as 0, while coupon 55's
  // terminal 12345678 resolves to host 7 and terminal 1; coupon 70, of origin M, leaves both null.
  EXPECT_EQ(Value("select count(*) from SBA20 where N_CUPON = 60 and ID_HOST = 0 and "
                  "ID_TERMINAL_POS = 0"),
            1)
      << "no enabled terminal";
  EXPECT_EQ(Value("select ID_HOST from SBA20 where N_CUPON = 55"), 7);
  EXPECT_EQ(Value("select ID_TERMINAL_POS from SBA20 where N_CUPON = 55"), 1);
  EXPECT_EQ(Value("select count(*) from SBA20 where N_CUPON = 70 and ID_HOST is null and "
                  "ID_TERMINAL_POS is null"),
            1);
  // RENGLON_REC ties the coupon to the card value's line, number 3.
  EXPECT_EQ(Value("select RENGLON_REC from SBA20 where N_CUPON = 70"), 3);
  EXPECT_EQ(conn_->GetDescripcion("select TIPO_CUPON from SBA20 where N_CUPON = 55", ""), "C");
  // The counter moves to one past the last coupon written, 70 + 1; the zero-amount coupon 80 does
  // not count.
  EXPECT_EQ(Value("select prox_cupon from sba22 where id_sba22 = 1"), 71);

  // Each value account gains its amount, and counter-entry account 10 loses the whole total, -180.
  EXPECT_EQ(Saldo(1), 100);
  EXPECT_EQ(Saldo(2), 50);
  EXPECT_EQ(Saldo(3), 30);
  EXPECT_EQ(Saldo(4), 0);
  EXPECT_EQ(Saldo(10), -180);
  EXPECT_EQ(Value("select saldo_act from sba01 where cod_cta = 10"), -180);
  EXPECT_EQ(Value("select saldo_a_un from sba01 where cod_cta = 1"), 100);
}

TEST_P(TesoreriaTest, CreditNoteSwapsSidesAndSigns) {
  // A credit note flips the sides, with the counter-entry on the debit side and the value on the
  // credit side, and the balances reverse.
  cmp_.TipoComprobanteVentas = "CC";
  cmp_.Total = 100;
  cmp_.Valores = {{1, "Caja", "devolución", 100, "E", ""}, {3, "VISA", "", 0, "T", ""}};
  cmp_.Cupones = {Cupon(90, 5, "M")};  // its value is zero: not written
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(
      conn_->GetDescripcion("select D_H from sba05 where RENGLON = 0 and COD_COMP = 'FAC'", ""),
      "D");
  EXPECT_EQ(
      conn_->GetDescripcion("select D_H from sba05 where RENGLON = 1 and COD_COMP = 'FAC'", ""),
      "H");
  EXPECT_EQ(Saldo(1), -100);
  EXPECT_EQ(Saldo(10), 100);
  EXPECT_EQ(Value("select count(*) from SBA20"), 0);
  // The card value is zero, so its coupon is not written and the counter stays at 1.
  EXPECT_EQ(Value("select prox_cupon from sba22 where id_sba22 = 1"), 1);
}

TEST_P(TesoreriaTest, OnlyZeroValuesStillWriteTheVoucherAndTheCounterEntry) {
  cmp_.Total = 0;
  // With every value zero, only the counter-entry line is written, and it goes to this main
  // account.
  cmp_.CuentaPrincipal = 4;
  cmp_.Valores = {{1, "Caja", "", 0, "E", ""}};
  ASSERT_EQ(Grabar("REC", "X0000100000007"), "");
  EXPECT_EQ(Value("select count(*) from sba04 where COD_COMP = 'REC'"), 1);
  EXPECT_EQ(Value("select count(*) from sba05 where N_COMP = 'X0000100000007'"), 1);
  EXPECT_EQ(Value("select COD_CTA from sba05 where N_COMP = 'X0000100000007'"), 4)
      << "main account";
  EXPECT_EQ(conn_->GetDescripcion("select LEYENDA from sba05 where N_COMP = 'X0000100000007'", ""),
            "Deudores por ventas")
      << "the habitual account's description";
}

TEST_P(TesoreriaTest, RefusalsLeaveNothing) {
  // Sums the rows of the four tables a voucher writes into; zero means no partial voucher remains.
  const auto nothing_written = [&] {
    return Value("select count(*) from sba04") +
               Value(
                   "select count(*) from sba05 where "
                   "COD_COMP = 'FAC'") +
               Value("select count(*) from ASIENTO_COMPROBANTE_SB") +
               Value("select count(*) from COMPROBANTE_COTIZACION_SB") ==
           0;
  };
  // A voucher with no values is refused before anything is written.
  EXPECT_EQ(Grabar(), "Error Tesoreria - Faltan Valores");
  cmp_.Total = 10;
  cmp_.Valores = {{1, "Caja", "", 10, "E", ""}};
  // Unknown code XYZ is refused even with a valid value line.
  EXPECT_EQ(Grabar("XYZ"), "Error Tesoreria - Comprobante XYZ inexistente");
  EXPECT_TRUE(nothing_written());

  // Each case either takes id 1 in a table ahead of the writer or removes a stored procedure it
  // needs, and expects the matching message.
  const struct {
    const char* name;
    const char* setup;
    const char* error;
  } cases[] = {
      {"entry id already used",
       "insert into ASIENTO_COMPROBANTE_SB (ID_ASIENTO_COMPROBANTE_SB) values (1)",
       "ID Existente ASIENTO SB"},
      {"exchange-rate id already used",
       "insert into COMPROBANTE_COTIZACION_SB (ID_COMPROBANTE_COTIZACION_SB) values (1)",
       "ID Existente OTRO"},
      {"internal number already used", "insert into sba04 (N_INTERNO) values (1)",
       "ID Existente SBA04"},
      {"no identity procedure",
       "delete from ov_procedures where name = 'P_ProviderId_Serializable'", "ID Cero ASIENTO SB"},
      {"no counter procedure",
       "delete from ov_procedures where name like '%GetIncrementalValue_Serializable'",
       "ID Cero SBA04"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The setup runs in the same transaction the writer uses, so the rollback undoes it along with
    // anything written, and each case starts from the unrigged store.
    ASSERT_TRUE(conn_->BeginTrans());
    conn_->EjecutarSQL(c.setup);
    try {
      cmp_.GrabarTesoreria("FAC", "A0000100000001");
      ADD_FAILURE() << "written";
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
    ASSERT_TRUE(conn_->Rollback().ok());
  }
  EXPECT_TRUE(nothing_written());
}

// Runs each TesoreriaTest once per driver, naming instances with the support fixtures' helper.
INSTANTIATE_TEST_SUITE_P(Drivers, TesoreriaTest, test::BothDrivers(), test::DriverParamName);

}  // namespace
}  // namespace ov::tango
