// The document record: its line records' JSON form and rules, the sales number form and
// talonario numbering, the value accumulators and checks, and the occasional client's row.
#include "service/tango/comprobante.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "tests/support/fixtures.h"

namespace ov::tango {
namespace {

using helper::DateTime;

// ---- Line records as JSON.

std::vector<FieldError> Validate(const RegDetalle& d) {
  // Collects the rule breaks ValidateFields appends for one line record, in the order it reports
  // them.
  std::vector<FieldError> errors;
  ValidateFields(d, errors);
  return errors;
}

TEST(RegDetalleJson, DecodesKeysWithoutRegardToCaseAndMembersByTheirNames) {
  RegDetalle d;
  d.Precio = 7;  // a null keeps its value, as an absent key does
  d.Cantidad2 = 2;
  // Keys land in upper case, lower case or without underscores, descuento fills PorcBonificacion,
  // and the unknown key desconocida does not stop decoding.
  DecodeFields(d, nlohmann::json::parse(R"({
    "CODIGO_ARTICULO": "A001", "cantidad": 3, "precio": null, "descuento": 10, "Renglon": 2, "PrecioNeto": 4.5,
    "tipo_movimiento": "E", "desconocida": 1, "fechapedido": "15/05/2024 10:30:00",
    "partida": [{"numero_partida": "L1", "cantidad": 2, "fecha_vencimiento": "31/12/2025"}]})"));
  EXPECT_EQ(d.CodigoArticulo, "A001");
  EXPECT_EQ(d.Cantidad, 3);
  EXPECT_EQ(d.PorcBonificacion, 10);
  EXPECT_EQ(d.Renglon, 2);
  EXPECT_EQ(d.PrecioNeto, 4.5);
  EXPECT_EQ(d.Precio, 7);
  EXPECT_EQ(d.Cantidad2, 2);
  // Dates are read as dd/mm/yyyy with an optional time; 31/12/2025 alone becomes midnight, as the
  // encoded form below shows.
  EXPECT_EQ(d.FechaPedido.AsTime(), DateTime::FromCivil(2024, 5, 15, 10, 30));
  ASSERT_EQ(d.Partida.size(), 1u);
  EXPECT_EQ(d.Partida[0].NumeroPartida, "L1");
  EXPECT_EQ(d.Partida[0].FechaVencimiento.AsTime(), DateTime::FromCivil(2025, 12, 31));
  EXPECT_FALSE(d.DatosArticuloNuevo.has_value());

  // Encoding writes lower-case underscored keys and always prints the time of a date.
  const auto out = EncodeFields(d);
  EXPECT_EQ(out["codigo_articulo"], "A001");
  EXPECT_EQ(out["partida"][0]["fecha_vencimiento"], "31/12/2025 00:00:00");
  EXPECT_FALSE(out.contains("datos_articulo_nuevo")) << "left out when absent";
  RegDetalle back;
  // Round trip through text: what EncodeFields writes, DecodeFields reads back to the same values.
  DecodeFields(back, nlohmann::json::parse(out.dump()));
  EXPECT_EQ(back.CodigoArticulo, d.CodigoArticulo);
  EXPECT_EQ(back.Partida[0].Cantidad, 2);

  RegDetalle wrong;
  // A value of the wrong JSON type throws instead of being reported as a rule break; an object
  // where partida expects an array throws too.
  EXPECT_THROW(DecodeFields(wrong, nlohmann::json::parse(R"({"cantidad": "tres"})")),
               nlohmann::json::exception);
  EXPECT_THROW(DecodeFields(wrong, nlohmann::json::parse(R"({"partida": {}})")),
               nlohmann::json::exception);
}

TEST(RegDetalleJson, RulesAreCheckedFromTheFieldList) {
  // Flattens the errors to name:rule:param; so each case compares one string, and an empty one
  // means the record passes.
  const auto errors_of = [](const char* json) {
    RegDetalle d;
    DecodeFields(d, nlohmann::json::parse(json));
    std::string out;
    for (const FieldError& e : Validate(d)) out += e.name + ":" + e.rule + ":" + e.param + ";";
    return out;
  };
  // The limits shown: CodigoArticulo at most 15 characters, DescArticulo 30 counted as characters
  // (thirty ñ are sixty UTF-8 bytes and pass), TipoMovimiento exactly 1 unless empty,
  // CodigoDeposito 2.
  const struct {
    const char* json;
    const char* errors;
  } cases[] = {
      {R"({"codigo_articulo": "A001"})", ""},
      {R"({"cantidad": 1})", "CodigoArticulo:required:;"},
      {R"({"codigo_articulo": "A001", "desc_articulo": "1234567890123456789012345678901"})",
       "DescArticulo:max:30;"},
      // Characters are counted, not bytes.
      {R"({"codigo_articulo": "A001", "desc_articulo": "ññññññññññññññññññññññññññññññ"})", ""},
      {R"({"codigo_articulo": "A001", "tipo_movimiento": "ES"})", "TipoMovimiento:len:1;"},
      {R"({"codigo_articulo": "A001", "tipo_movimiento": ""})", ""},
      {R"({"codigo_articulo": "A001", "renglon_pedido": 123456789})", ""},
      {R"({"codigo_articulo": "A001", "codigo_deposito": "123"})", "CodigoDeposito:max:2;"},
      {R"({"codigo_articulo": "1234567890123456"})", "CodigoArticulo:max:15;"},
      // A new article is validated when present; a member reports its first broken rule only.
      {R"({"codigo_articulo": "A001", "datos_articulo_nuevo": {"codigo_articulo": "N1",
          "desc_articulo": "Nuevo", "usa_escala": "SN", "tipo_articulo": "S", "perfil": ""}})",
       "UsaEscala:len:1;Perfil:required:;"},
  };
  for (const auto& c : cases) EXPECT_EQ(errors_of(c.json), c.errors) << c.json;
}

// ---- Number form.

TEST(NumeroComprobante, FormAndParts) {
  // The form is letter, five-digit point of sale and eight-digit number; an empty letter becomes a
  // space, spaces around it are trimmed, and a six-digit point of sale is kept whole, giving 15
  // characters.
  EXPECT_EQ(Comprobante::SetNComp("", 1, 5), " 0000100000005");
  EXPECT_EQ(Comprobante::SetNComp(" B ", 12, 5), "B0001200000005");
  EXPECT_EQ(Comprobante::SetNComp("A", 3, 1234), "A0000300001234");
  EXPECT_EQ(Comprobante::SetNComp("A", 123456, 1), "A12345600000001") << "all the digits";
  // Shorter forms are read from the right end: the last eight digits are the number, the digits
  // before them the point of sale padded to five, a missing letter becomes a space, and inner
  // spaces are dropped.
  EXPECT_EQ(Comprobante::GetNComp("A000300001234"), "A0000300001234");
  EXPECT_EQ(Comprobante::GetNComp("000300001234"), " 0000300001234");
  EXPECT_EQ(Comprobante::GetNComp("B0001200000005"), "B0001200000005");
  EXPECT_EQ(Comprobante::GetNComp("B 0012 00000005"), "B0001200000005");
  EXPECT_EQ(Comprobante::GetNComp("00000007"), " 0000000000007");
  // Of A0000300001234 the number is 00001234 and the point of sale 00003.
  EXPECT_EQ(Comprobante::GetNumeroComp("A0000300001234"), 1234);
  EXPECT_EQ(Comprobante::GetSucursalComp("A0000300001234"), 3);
  EXPECT_EQ(Comprobante::GetFormatSucursal(12), "00012");
}

// ---- On the demo store.

class ComprobanteDbTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  // Each test gets a DemoDb of its own for its driver and a Comprobante bound to its connection
  // with cleared lists.
  void SetUp() override {
    conn_ = db_.Open();
    cmp_.Init("SUPERVISOR", "", *conn_);
    cmp_.Clear();
  }
  void Exec(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    conn_->EjecutarSQL(sql, args);
  }
  // Reads inside a transaction that is rolled back, so looking at a talonario leaves it as it was;
  // the date defaults to the same 10/06/2024 as the table of cases.
  ProximoNumero Proximo(int talonario, std::string_view dado = "",
                        DateTime fecha = DateTime::FromCivil(2024, 6, 10)) {
    EXPECT_TRUE(conn_->BeginTrans());
    ProximoNumero p = cmp_.GetProximoNumeroComp(talonario, fecha, dado);
    EXPECT_TRUE(conn_->Rollback().ok());
    return p;
  }

  test::DemoDb db_{GetParam()};
  std::unique_ptr<helper::ConnSQL> conn_;
  Comprobante cmp_;
};

TEST_P(ComprobanteDbTest, InitAndClearLeaveEmptyListsAndABoundErpObject) {
  cmp_.Valores.push_back({});
  cmp_.log_err.push_back({1, "a", "b"});
  cmp_.Clear();
  EXPECT_TRUE(cmp_.Valores.empty());
  EXPECT_TRUE(cmp_.log_err.empty());
  // Init binds the ERP object to the connection given, and Clear leaves that binding and Usuario
  // in place.
  EXPECT_EQ(cmp_.Tg.Conn, conn_.get());
  EXPECT_EQ(cmp_.Tg.Decimales_TOT, 2);
  EXPECT_EQ(cmp_.Usuario, "SUPERVISOR");
}

TEST_P(ComprobanteDbTest, CashConditionReadsNullsAsZero) {
  EXPECT_TRUE(cmp_.CondVtaContado(1));
  EXPECT_FALSE(cmp_.CondVtaContado(2));
  EXPECT_FALSE(cmp_.CondVtaContado(99));
  // Condition 9 gets one row with CANT_DIAS and A_VENCER null, read as zero, which makes it a cash
  // condition; 1 is cash in the demo data, 2 is not, and the unknown 99 is not.
  Exec(
      "insert into RENGLON_CONDICION_VENTA (ID_RENGLON_CONDICION_VENTA, COND_VTA, N_RENGLON, "
      "PORC_MONTO, CANT_CUOTA, CANT_DIAS, A_VENCER) values (50, 9, 1, 100, 1, NULL, NULL)");
  EXPECT_TRUE(cmp_.CondVtaContado(9));
}

TEST_P(ComprobanteDbTest, NextNumberOfASalesTalonario) {
  const auto today = DateTime::FromCivil(2024, 6, 10);
  // The proximo column holds the form EncriptaNumeroTango makes, so cases that set it write that
  // form of the number.
  const auto stored = [&](std::int64_t n) { return cmp_.Tg.EncriptaNumeroTango(n); };
  struct Case {
    const char* name;
    const char* setup;  // run on talonario 1 before the read, with its arguments
    std::vector<helper::Value> args;
    std::string dado;
    std::string n_comp;
    std::int64_t numero;
    std::string error;
  };
  // Traced outcomes: a fecha_vto one day before the date fails and the same day passes; with
  // edita_nro a given 500 wins over a stored 900; a 15-character number comes back with
  // kNumeroInvalido; an unreadable stored form gives numero -1; 501 past nro_hasta 500 comes back
  // with the expiry error.
  const Case cases[] = {
      {"plain", nullptr, {}, "", "A0000100000001", 1, ""},
      {"expired yesterday",
       "update gva43 set fecha_vto = ? where talonario = 1",
       {DateTime::FromCivil(2024, 6, 9)},
       "",
       "",
       0,
       "Error al leer Talonario TANGO: 1"},
      {"valid to the day",
       "update gva43 set fecha_vto = ? where talonario = 1",
       {DateTime::FromCivil(2024, 6, 10)},
       "",
       "A0000100000001",
       1,
       ""},
      {"01/01/1900 is no limit",
       "update gva43 set fecha_vto = '19000101 00:00:00' where talonario = 1",
       {},
       "",
       "A0000100000001",
       1,
       ""},
      {"a given number is ignored when not editable",
       nullptr,
       {},
       "A0000100000500",
       "A0000100000001",
       1,
       ""},
      {"editable: the given number even behind proximo",
       "update gva43 set edita_nro = 1, proximo = ? where talonario = 1",
       {stored(900)},
       "A0000100000500",
       "A0000100000500",
       500,
       ""},
      {"editable: a given number of zeros",
       "update gva43 set edita_nro = 1 where talonario = 1",
       {},
       "A0000100000000",
       "",
       0,
       "Error al leer número de comprobante TANGO"},
      {"editable: a given number under eight characters",
       "update gva43 set edita_nro = 1 where talonario = 1",
       {},
       "1234567",
       "",
       0,
       kNumeroInvalido},
      {"editable: a 15-character number",
       "update gva43 set edita_nro = 1 where talonario = 1",
       {},
       "A12345600000501",
       "A12345600000501",
       501,
       kNumeroInvalido},
      {"invalid stored form",
       "update gva43 set proximo = 'XXXXXXXXXXXXXXXX' where talonario = 1",
       {},
       "",
       "",
       -1,
       "Error al leer próximo número de Talonario TANGO"},
      {"past the range",
       "update gva43 set proximo = ?, nro_hasta = 500 where talonario = 1",
       {stored(501)},
       "",
       "A0000100000501",
       501,
       "Error al leer próximo número de Talonario TANGO. Numeración vencida"},
      {"point of sale of six digits",
       "update gva43 set sucursal = 123456 where talonario = 1",
       {},
       "",
       "A12345600000001",
       1,
       kNumeroInvalido},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case runs in its own transaction, rolled back after the read, so its setup does not
    // reach the next case.
    ASSERT_TRUE(conn_->BeginTrans());
    if (c.setup) Exec(c.setup, c.args);
    const ProximoNumero p = cmp_.GetProximoNumeroComp(1, today, c.dado);
    ASSERT_TRUE(conn_->Rollback().ok());
    EXPECT_EQ(p.n_comp, c.n_comp);
    EXPECT_EQ(p.numero, c.numero);
    // An ok error compares as the empty message.
    EXPECT_EQ(p.error.ok() ? "" : p.error.message(), c.error);
  }
  // Talonario 2 of the demo data is an electronic one, letter B, point of sale 2, next number 25.
  const ProximoNumero fe = Proximo(2);
  EXPECT_EQ(fe.n_comp, "B0000200000025");
  EXPECT_TRUE(fe.electronico);
  // Talonario 7 has a fecha_vto in 1900, which sets no limit, so a date in 2031 passes.
  EXPECT_TRUE(Proximo(7, "", DateTime::FromCivil(2031, 1, 1)).error.ok()) << "fecha_vto 1900";
}

TEST_P(ComprobanteDbTest, AdvancingTheTalonarioStoresTheErpForm) {
  ASSERT_TRUE(conn_->BeginTrans());
  cmp_.AvanzarTalonario(1, 42);
  // A nine-digit number, one digit more than the number part of the form, throws out_of_range.
  EXPECT_THROW(cmp_.AvanzarTalonario(1, 100'000'000), std::out_of_range);
  // Committed so the read that follows, in a transaction of its own, sees 42.
  ASSERT_TRUE(conn_->Commit().ok());
  EXPECT_EQ(Proximo(1).numero, 42);
  EXPECT_EQ(conn_->GetDescripcion("select proximo from gva43 where talonario = 1", ""),
            cmp_.Tg.EncriptaNumeroTango(42));
}

// Twelve writers, each with its own connection and Comprobante, read and advance talonario 1
// inside one transaction each; twelve distinct numbers from 1 to 12 mean no two writers read the
// same proximo.
TEST_P(ComprobanteDbTest, ConcurrentWritersOfOneTalonarioNeverShareANumber) {
  constexpr int kWriters = 12;
  std::vector<std::int64_t> numbers(kWriters);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < kWriters; ++i) {
    threads.emplace_back([&, i] {
      auto conn = db_.Open();
      Comprobante c;
      c.Init("SUPERVISOR", "", *conn);
      // void(...) counts the failure and returns from the lambda in one statement.
      if (!conn->BeginTrans()) return void(++failures);
      const ProximoNumero p = c.GetProximoNumeroComp(1, DateTime::FromCivil(2024, 6, 10), "");
      if (!p.error.ok()) return void(++failures);
      c.AvanzarTalonario(1, p.numero + 1);
      // Each thread writes only its own slot, read after every join.
      numbers[i] = p.numero;
      if (!conn->Commit().ok()) ++failures;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  const std::set<std::int64_t> distinct(numbers.begin(), numbers.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kWriters));
  EXPECT_EQ(*distinct.begin(), 1);
  EXPECT_EQ(*distinct.rbegin(), kWriters);
}

TEST_P(ComprobanteDbTest, OccasionalClientRow) {
  cmp_.RazonSocial = "Mario Núñez";
  cmp_.Domicilio = "Belgrano 55";
  cmp_.CodigoProvincia = "01";
  cmp_.TipoDocumento = 96;
  cmp_.Cuit = "25123456";
  cmp_.IvaL = "S";
  cmp_.IvaD = "S";
  cmp_.EMail = "mario@example.com";
  ASSERT_TRUE(conn_->BeginTrans());
  cmp_.GrabarClienteOcasional("FAC", "A0000100000001", 1);
  ASSERT_TRUE(conn_->Commit().ok());
  const helper::Campos row = conn_->RowSQL("select * from GVA38");
  EXPECT_EQ(row.AsString("razon_soci"), "Mario Núñez");
  EXPECT_EQ(row.AsString("cod_provincia_entrega"), "01");
  EXPECT_EQ(row.Get("tipo_doc").AsInteger(), 96);
  // IvaL and IvaD of S give category 2, as the message names it.
  EXPECT_EQ(row.Get("id_categoria_iva").AsInteger(), 2) << "RI";
  EXPECT_EQ(row.AsString("t_comp"), "FAC");
  EXPECT_EQ(row.AsString("n_comp"), "A0000100000001");
  EXPECT_EQ(row.Get("talonario").AsInteger(), 1);
}

// ---- Tax totals, values and their checks.

TEST(Acumuladores, AddIntoOneEntryPerCodeAndAccount) {
  // Rate code 0 is not added; the same code sums Importe and NetoGrav (21 + 10.5 = 31.5, 100 + 50
  // = 150) while the percent is overwritten.
  Comprobante c;
  c.AgregarAlicuota(5, 21, 100, 21);
  c.AgregarAlicuota(0, 99, 99, 99);
  c.AgregarAlicuota(5, 10.5, 50, 10.5);
  c.AgregarAlicuota(3, 1, 1, 27);
  ASSERT_EQ(c.Alicuotas.size(), 2u);
  EXPECT_EQ(c.Alicuotas[0].CodAlicuo, 5);
  EXPECT_DOUBLE_EQ(c.Alicuotas[0].Importe, 31.5);
  EXPECT_DOUBLE_EQ(c.Alicuotas[0].NetoGrav, 150);
  EXPECT_DOUBLE_EQ(c.Alicuotas[0].Porcentaje, 10.5) << "the last percent wins";
  // Values merge by account: both on 11 give one entry of 150 with the description and Fijo of the
  // later call.
  c.AgregarValor("Caja", "uno", "E", "N", 11, 100);
  c.AgregarValor("Caja 2", "dos", "E", "S", 11, 50);
  ASSERT_EQ(c.Valores.size(), 1u);
  EXPECT_EQ(c.Valores[0].Importe, 150);
  EXPECT_EQ(c.Valores[0].Descripcion, "Caja 2");
  EXPECT_EQ(c.Valores[0].Fijo, "S");
}

TEST_P(ComprobanteDbTest, ValueChecks) {
  // Builds a cheque on the given account; bank 011 is the default and 999 is used as a bank the
  // store does not have.
  const auto cheque = [](double cuenta, double importe, const char* banco = "011") {
    RegCheque ch;
    ch.CodigoCuenta = cuenta;
    ch.Importe = importe;
    ch.Banco = banco;
    return ch;
  };
  struct Case {
    const char* name;
    std::vector<RegValor> valores;
    std::vector<RegCheque> cheques;
    double total;
    std::string mensaje;  // empty: passes
  };
  // The tolerance is below 0.9: a gap of 0.75 passes while 0.9 and 1 fail. With no values the
  // cheques are not checked, an unknown bank is reported before any sum, and amounts print with
  // six significant digits, so 1234567 shows as 1.234567e+06.
  const Case cases[] = {
      {"no values, cheques present", {}, {cheque(2, 5, "999")}, 100, ""},
      {"cheques within 0.9", {{2, "Ch", "", 1000, "C", ""}}, {cheque(2, 999.25)}, 1000, ""},
      {"cheques short by 1",
       {{2, "Ch", "", 1000, "C", ""}},
       {cheque(2, 500), cheque(2, 499)},
       1000,
       "Cuenta de Fondos Tipo Cheque [2] No Coincide datos cheque o no existe información"},
      {"unknown bank before any value",
       {{2, "Ch", "", 1000, "C", ""}},
       {cheque(2, 1000), cheque(2, 0, "999")},
       1,
       "Código Banco [999] No Existe"},
      {"total within 0.9", {{1, "Caja", "", 99.5, "E", ""}}, {}, 100, ""},
      {"total short by 1",
       {{1, "Caja", "", 99, "E", ""}},
       {},
       100,
       "Total Informado: 100 no coincide con Total Valores: 99 - Diferencia: 1"},
      {"a difference of 0.9 fails",
       {{1, "Caja", "", 0.9, "E", ""}},
       {},
       1.8,
       "Total Informado: 1.8 no coincide con Total Valores: 0.9 - Diferencia: 0.9"},
      {"large amounts print in exponent form",
       {{1, "Caja", "", 1, "E", ""}},
       {},
       1234567,
       "Total Informado: 1.234567e+06 no coincide con Total Valores: 1 - Diferencia: "
       "1.234566e+06"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    cmp_.Valores = c.valores;
    cmp_.Cheques = c.cheques;
    cmp_.Total = c.total;
    // Each case starts with an empty message.
    cmp_.MensajeControl.clear();
    EXPECT_EQ(cmp_.ControlValores(), c.mensaje.empty());
    EXPECT_EQ(cmp_.MensajeControl, c.mensaje);
  }

  // Account 99 is not in the store, so the check fails naming its code and description; without it
  // the remaining account passes.
  cmp_.Valores = {{1, "Caja", "", 1, "E", ""}, {99, "Inexistente", "", 1, "E", ""}};
  EXPECT_FALSE(cmp_.ControlCuentaFondos());
  EXPECT_EQ(cmp_.MensajeControl, "Cuenta Fondos Inválida: 99 - Inexistente");
  cmp_.Valores.pop_back();
  EXPECT_TRUE(cmp_.ControlCuentaFondos());
}

TEST_P(ComprobanteDbTest, CouponChecks) {
  // A coupon already stored on that day, with the time 00:00:00.
  Exec(
      "insert into SBA20 (ID_SBA22, ID_PLAN_TARJETA, NRO_SUCURS, TERM_ID, LOTE, N_CUPON, CUOTA, "
      "FECHA_CUPO, IMPORTE_TO) values (1, 3, 0, '12345678', '0001', 55, 1, '20240510 00:00:00', "
      "10)");
  // Terminal 11112222 is enabled but has id 0, which the check reports as an invalid terminal
  // rather than host.
  Exec(
      "insert into TERMINAL_POS (ID_TERMINAL_POS, TERM_ID, ID_HOST, HABILITADO) values (0, "
      "'11112222', 9, 'S')");
  Exec("insert into TERMINAL_POS_TARJETA (ID_TERMINAL_POS, ID_SBA22) values (0, 1)");
  // Each coupon falls on 10/05/2024 at 14:30, the day of the stored coupon 55 but not its time.
  const auto cupon = [](std::int64_t numero, const char* term, const char* origen,
                        double importe = 10) {
    RegCupon c;
    c.CodigoCuenta = 3;
    c.Importe = importe;
    c.NCupon = numero;
    c.FechaRec = DateTime::FromCivil(2024, 5, 10, 14, 30);
    c.IdSba22 = 1;
    c.IdPlanTarjeta = 3;
    c.Lote = "0001";
    c.TermId = term;
    c.DescTarje = "VISA";
    c.Origen = origen;
    return c;
  };
  const std::string parte = "\nTARJETA: VISA\nLOTE: 0001\nCUPON: ";
  // Coupon 55 is a duplicate although the stored one is at 00:00, so a match on the day is enough;
  // amount 0 skips every check; origin M and terminal 00000000 get only the duplicate test.
  const struct {
    const char* name;
    RegCupon cupon;
    std::string mensaje;
  } cases[] = {
      {"new coupon on an enabled terminal", cupon(56, "12345678", "N"), ""},
      {"already stored that day", cupon(55, "12345678", "N"),
       "Cupón Inválido. Ya existe" + parte + "55"},
      {"amount 0 is skipped", cupon(55, "12345678", "N", 0), ""},
      {"disabled terminal", cupon(57, "87654321", "N"), "Host Inválido. " + parte + "57"},
      {"unknown terminal", cupon(57, "99999999", "N"), "Host Inválido. " + parte + "57"},
      {"terminal with id 0", cupon(57, "11112222", "N"), "Terminal Pos Inválido. " + parte + "57"},
      {"manual coupon: only the duplicate test", cupon(57, "99999999", "M"), ""},
      {"no terminal: only the duplicate test", cupon(57, "00000000", "N"), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cmp_.Cupones = {c.cupon};
    cmp_.MensajeControl.clear();
    EXPECT_EQ(cmp_.ControlCupones(), c.mensaje.empty());
    EXPECT_EQ(cmp_.MensajeControl, c.mensaje);
  }
}

// Every database test runs on both SQLite and ODBC, named by DriverName.
INSTANTIATE_TEST_SUITE_P(Drivers, ComprobanteDbTest,
                         ::testing::Values(test::Driver::Sqlite, test::Driver::Odbc),
                         [](const auto& info) { return test::DriverName(info.param); });

}  // namespace
}  // namespace ov::tango
