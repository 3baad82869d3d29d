// The sales voucher writer on the demo store: checks, number, header and companions, lines with
// their stock and links, instalments, balance and treasury, and concurrent posters.
#include <gtest/gtest.h>

#include <atomic>
#include <cctype>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "service/tango/comprobante.h"
#include "tests/support/fixtures.h"

namespace ov::tango {
namespace {

using helper::DateTime;

// Price 10 per unit, so the taxed amount is 10 times the quantity, 3 units giving 30.
RegDetalle LineaVentas(int renglon, const char* articulo, double cantidad) {
  RegDetalle d;
  d.Renglon = renglon;
  d.CodigoArticulo = articulo;
  d.Cantidad = cantidad;
  d.Equivalencia = 1;
  d.PrecioNeto = 10;
  d.ImporteGravado = 10 * cantidad;
  return d;
}

// An "FR" invoice on credit (three instalments) of talonario 1 for client 000001.
void Factura(Comprobante& c, helper::ConnSQL& conn) {
  c.Init("SUPERVISOR", "", conn);
  c.Clear();
  c.Talonario = 1;
  c.TipoComprobante = "FAC";
  c.TipoComprobanteVentas = "FR";
  // Cleared so the writer draws the number from the talonario unless a test sets one.
  c.NumeroComprobante.clear();
  c.Fecha = DateTime::FromCivil(2024, 6, 10);
  c.CodigoCliente = "000001";
  c.CodigoCondicion = 2;
  c.CodigoDeposito = "01";
  c.CodigoVendedor = "V1";
  c.NumeroLista = 1;
  c.CodigoAsiento = "VTA";
  c.Total = 121;
  c.ImporteGravado = 100;
  c.ImporteIva = 21;
  // Lines of 3 and 7 units give 30 + 70 = 100, matching ImporteGravado.
  c.Detalle = {LineaVentas(1, "A001", 3), LineaVentas(2, "A002", 7)};
  c.AgregarAlicuota(1, 21, 100, 21);
}

class VentasTest : public ::testing::TestWithParam<test::Driver> {
 protected:
  void SetUp() override {
    // Each test gets a fresh connection; cmp_ is rebuilt right after the tables are cleared.
    conn_ = db_.Open();
    // The demo's own vouchers would blur the counts.
    for (const char* t :
         {"gva12", "gva53", "gva46", "gva42", "GVA54", "gva12DE", "GVA69", "gva45", "GVA105"}) {
      conn_->EjecutarSQL(std::string("delete from ") + t);
    }
    Factura(cmp_, *conn_);
  }
  // Writes the record in a transaction of its own; the error text, if any.
  std::string Grabar(Comprobante& c) {
    // Every failure is rolled back before returning its text, so a refused voucher leaves neither
    // rows nor an advanced proximo; "" means committed.
    if (!conn_->BeginTrans()) return "no transaction";
    const Status st = c.GrabarComprobante();
    if (!st.ok()) {
      (void)conn_->Rollback();
      return st.message();
    }
    return conn_->Commit().ok() ? "" : "commit";
  }
  std::string Grabar() { return Grabar(cmp_); }
  double Value(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    // MaxCodigo returns the first column of the first row as a number, which serves for counts and
    // sums alike.
    return conn_->MaxCodigo(sql, args);
  }
  std::string Text(const std::string& sql, const std::vector<helper::Value>& args = {}) {
    return conn_->GetDescripcion(sql, "", args);
  }
  std::int64_t Proximo(int talonario) {
    // proximo is stored encoded and must be decoded before comparing.
    return cmp_.Tg.DesencriptaNumeroTango(
        Text("select proximo from gva43 where talonario = ?", {talonario}));
  }
  double Saldo(const char* cliente = "000001") {
    return Value("select saldo_cc from gva14 where cod_client = ?", {cliente});
  }
  // The rows every written voucher leaves, across the tables it touches (the demo's own stock
  // movement of an invoice of talonario 16 aside).
  double Filas() {
    // Any row a voucher writes in these seven tables raises the sum; ChecksFail requires it to
    // stay 0.
    return Value(
        "select (select count(*) from gva12) + (select count(*) from gva53) + "
        "(select count(*) from gva46) + (select count(*) from gva42) + "
        "(select count(*) from GVA54) + (select count(*) from ASIENTO_COMPROBANTE_GV) + "
        "(select count(*) from STA14 where TCOMP_IN_S = 'FR' and N_COMP <> "
        "'A0001600000001')");
  }

  // Built at member initialisation with the driver parameter, before SetUp opens conn_.
  test::DemoDb db_{GetParam()};
  std::unique_ptr<helper::ConnSQL> conn_;
  Comprobante cmp_;
};

TEST_P(VentasTest, ChecksFailBeforeAnythingIsWritten) {
  // Each case breaks one field of a fresh voucher and gives the exact message Grabar must return.
  const struct {
    const char* name;
    void (*prepare)(Comprobante&);
    const char* error;
  } cases[] = {
      {"cash without values", [](Comprobante& c) { c.CodigoCondicion = 1; },
       "TG GrabarComprobante: Error Control Valores - Faltan Valores"},
      {"invoice without lines", [](Comprobante& c) { c.Detalle.clear(); },
       "TG GrabarComprobante: Falta Detalle Comprobante: FAC []"},
      {"unknown type",
       [](Comprobante& c) {
         c.TipoComprobante = "XYZ";
         c.NumeroComprobante = "A0000100000009";
       },
       "TG GrabarComprobante: Tipo Comprobante Inválido: XYZ [A0000100000009]"},
      {"date before 1800", [](Comprobante& c) { c.Fecha = DateTime::FromCivil(1799, 12, 31); },
       "TG GrabarComprobante: Fecha Inválida17991231 00:00:00"},
      {"negative total", [](Comprobante& c) { c.Total = -0.5; },
       "TG GrabarComprobante: Total Inválido. No puede ser negativo: -0.5"},
      {"unknown talonario", [](Comprobante& c) { c.Talonario = 99; },
       "TG GrabarComprobante: Error al leer Talonario TANGO: 99"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Factura(cmp_, *conn_);
    tc.prepare(cmp_);
    EXPECT_EQ(Grabar(), tc.error);
    // Nothing written and proximo still 1: every check runs before a number is drawn.
    EXPECT_EQ(Filas(), 0);
    EXPECT_EQ(Proximo(1), 1);
  }
}

TEST_P(VentasTest, AnExistingEditableNumberIsRefusedAfterTheTalonarioWasRead) {
  // edita_nro 1 lets the caller give the number.
  conn_->EjecutarSQL("update gva43 set edita_nro = 1 where talonario = 1");
  cmp_.NumeroComprobante = "A0000100000050";
  ASSERT_EQ(Grabar(), "");
  // A given number 50 moves proximo to 51.
  EXPECT_EQ(Proximo(1), 51) << "a given number moves proximo past it";
  Factura(cmp_, *conn_);
  cmp_.NumeroComprobante = "A0000100000050";
  // The duplicate is found after the talonario is read, and the number given stays on the record.
  EXPECT_EQ(Grabar(), "TG GrabarComprobante: Comprobante existente: FAC A0000100000050");
  EXPECT_EQ(cmp_.NumeroComprobante, "A0000100000050");
  EXPECT_EQ(Value("select count(*) from gva12"), 1);
}

TEST_P(VentasTest, InvoiceOnCreditWritesHeaderLinesStockInstalmentsAndBalance) {
  const double saldo = Saldo();
  ASSERT_EQ(Grabar(), "");
  // First number of talonario 1, letter A; proximo moves from 1 to 2.
  EXPECT_EQ(cmp_.NumeroComprobante, "A0000100000001");
  EXPECT_EQ(Proximo(1), 2);
  EXPECT_GT(cmp_.NumeroComprobanteVentas, 0);
  EXPECT_EQ(cmp_.NumeroRemito, "");

  const helper::Campos h = conn_->RowSQL("select * from gva12 where n_comp = 'A0000100000001'");
  EXPECT_EQ(h.AsString("estado"), "PEN");
  EXPECT_EQ(h.AsString("estado_uni"), "PEN");
  EXPECT_EQ(h.AsString("tcomp_in_v"), "FR");
  EXPECT_EQ(h.AsFloat("cotiz"), 1000);
  // unidades is the total in the rate's units: 121 / 1000 = 0.121.
  EXPECT_NEAR(h.AsFloat("unidades"), 0.121, 1e-9);
  EXPECT_EQ(h.AsString("tipo_asien"), "");
  EXPECT_EQ(h.Get("id_asiento_modelo_gv").AsInteger(), 1);
  EXPECT_EQ(h.AsString("genera_asiento"), "S");
  EXPECT_EQ(h.AsString("comprobante_credito"), "N");
  EXPECT_EQ(h.AsString("rg_3685_tipo_operacion_ventas"), "0");
  EXPECT_EQ(h.Get("id_direccion_entrega").AsInteger(), 1);
  EXPECT_EQ(h.AsInteger("doc_electr"), 0);
  EXPECT_EQ(h.AsString("hora_comp").size(), 6u);
  EXPECT_EQ(std::stoll(h.AsString("ncomp_in_v")), cmp_.NumeroComprobanteVentas);
  EXPECT_EQ(Value("select count(*) from gva12DE"), 0);
  EXPECT_EQ(Value("select count(*) from ASIENTO_COMPROBANTE_GV where NCOMP_IN_V = ?",
                  {cmp_.NumeroComprobanteVentas}),
            1);
  EXPECT_EQ(Text("select COD_SII from gva42 where cod_alicuo = 1"), "0");

  // An "FR" invoice moves its own stock: lines owe no delivery, each links the movement.
  EXPECT_EQ(cmp_.TipoComprobanteStock, "FR");
  EXPECT_EQ(cmp_.NumeroComprobanteStock, "00000002");
  EXPECT_EQ(Value("select CANTIDAD from gva53 where N_RENGL_V = 1"), 3);
  EXPECT_EQ(Value("select FALTAN_REM from gva53 where N_RENGL_V = 2"), 0);
  // Neither price comes from the line's 10, so they are read from the article data.
  EXPECT_EQ(Value("select PRECIO_LISTA from gva53 where N_RENGL_V = 1"), 12.5);
  EXPECT_EQ(Value("select PREC_ULC_L from gva53 where N_RENGL_V = 1"), 7.25);
  EXPECT_EQ(Value("select count(*) from GVA54 where NCOMP_IN_S = '00000002' and TCOMP_IN_S = "
                  "'FR'"),
            2);
  EXPECT_EQ(Value("select count(*) from gva45"), 0);

  // Three instalments from the sale condition; the balance grows by their sum.
  EXPECT_EQ(Value("select count(*) from gva46 where n_comp = 'A0000100000001'"), 3);
  // Three instalments from condition 2, summing to the 121 total, and the balance grows by exactly
  // that.
  EXPECT_NEAR(Value("select sum(importe_vt) from gva46"), 121, 1e-6);
  EXPECT_NEAR(Saldo() - saldo, 121, 1e-6);
}

TEST_P(VentasTest, HeaderVariants) {
  // Each case sets one field and names the gva12 column and the text it must hold.
  const struct {
    const char* name;
    void (*prepare)(Comprobante&);
    const char* column;
    const char* expected;
  } cases[] = {
      {"operation letter kept", [](Comprobante& c) { c.TipoOperacion = "A"; },
       "RG_3685_TIPO_OPERACION_VENTAS", "A"},
      {"operation letter at the first position", [](Comprobante& c) { c.TipoOperacion = "0"; },
       "RG_3685_TIPO_OPERACION_VENTAS", "0"},
      {"operation letter unknown", [](Comprobante& c) { c.TipoOperacion = "Q"; },
       "RG_3685_TIPO_OPERACION_VENTAS", "0"},
      {"no accounting model", [](Comprobante& c) { c.CodigoAsiento = "ZZ"; }, "TIPO_ASIEN", "ZZ"},
      {"exactly 60 characters kept",
       [](Comprobante& c) { c.Leyenda1 = std::string(59, 'x') + " "; }, "LEYENDA_1",
       "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx "},
      {"cut then trimmed",
       [](Comprobante& c) { c.Leyenda2 = std::string(59, 'y') + " " + std::string(10, 'z'); },
       "LEYENDA_2", "yyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyyy"},
      {"a two-byte character counts as one in the column's 60",
       [](Comprobante& c) { c.Leyenda3 = std::string(59, 'a') + "ñ" + "bbbb"; }, "LEYENDA_3",
       "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaañ"},
      {"cash sale",
       [](Comprobante& c) {
         c.CodigoCondicion = 1;
         c.AgregarValor("Caja", "", "E", "", 1, 121);
       },
       "ESTADO", "***"},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    Factura(cmp_, *conn_);
    tc.prepare(cmp_);
    ASSERT_EQ(Grabar(), "");
    EXPECT_EQ(Text(std::string("select ") + tc.column + " from gva12 where n_comp = ?",
                   {cmp_.NumeroComprobante}),
              tc.expected);
  }
  // The model-less voucher still drew its accounting id, but wrote no accounting row.
  EXPECT_EQ(Value("select count(*) from ASIENTO_COMPROBANTE_GV"), 7);
  EXPECT_EQ(Value("select valor from ov_counters where tabla = 'ASIENTO_COMPROBANTE_GV'"), 8);
}

TEST_P(VentasTest, FormsAdvanceTheTalonario) {
  cmp_.Detalle.clear();
  for (int i = 1; i <= 25; ++i) cmp_.Detalle.push_back(LineaVentas(i, "S001", 1));
  cmp_.RenglonesPorHoja = 10;
  ASSERT_EQ(Grabar(), "");
  // 25 lines at 10 per form need ceil(25/10) = 3 numbers, so proximo goes from 1 to 4.
  EXPECT_EQ(Proximo(1), 4) << "25 lines of 10 per form take 3 numbers";

  // An electronic talonario takes one number per voucher and records its state.
  Factura(cmp_, *conn_);
  cmp_.Talonario = 2;
  // The same 25 lines on electronic talonario 2 use one number, and gva12DE records it as pending
  // with "P".
  cmp_.Detalle = std::vector<RegDetalle>(25, LineaVentas(1, "S001", 1));
  cmp_.RenglonesPorHoja = 10;
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(cmp_.NumeroComprobante, "B0000200000001");
  EXPECT_EQ(Proximo(2), 2);
  EXPECT_EQ(Text("select ESTADO_DE from gva12DE where n_comp = 'B0000200000001'"), "P");
  EXPECT_EQ(Value("select count(*) from gva12 where n_comp = 'B0000200000001' and DOC_ELECTR = 1"),
            1);

  // A second talonario numbers the delivery note of the voucher.
  Factura(cmp_, *conn_);
  // The delivery note draws its own number from talonario 7: 12, leaving proximo at 13.
  cmp_.TalonarioRemito = 7;
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(cmp_.NumeroRemito, "R0000100000012");
  EXPECT_EQ(Proximo(7), 13);
  EXPECT_EQ(Text("select N_REMITO from STA14 where NCOMP_IN_S = ?", {cmp_.NumeroComprobanteStock}),
            "R0000100000012");
}

TEST_P(VentasTest, ExtraTextsOfALine) {
  cmp_.TipoComprobanteVentas = "FC";
  cmp_.Detalle = {LineaVentas(1, "A001", 1)};
  cmp_.DetalleAd = {{1, 0, "Primera parte del texto larguísimo", "adicional de veinte+"},
                    {1, 1, "segunda", ""},
                    {1, 2, "tercera", ""}};
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(Value("select count(*) from gva53"), 3);
  EXPECT_EQ(Value("select count(*) from gva53 where N_RENGL_V = 3 and COD_ARTICU = '' and "
                  "CANTIDAD = 0"),
            1);
  // Cut to 30 characters, with í counted as one.
  EXPECT_EQ(Text("select [desc] from gva45 where n_renglon = 1"),
            "Primera parte del texto larguí");  // 30 characters, the í one of them
  EXPECT_EQ(Text("select desc_adic from gva45 where n_renglon = 1"), "adicional de veinte+");
  EXPECT_EQ(Value("select count(*) from gva45 where talonario = 1"), 3);
  // An FC invoice moves no stock, so the line still owes its delivery and no GVA54 link is
  // written.
  EXPECT_EQ(Value("select FALTAN_REM from gva53 where N_RENGL_V = 1"), 1)
      << "an FC invoice moves no stock and still owes the delivery";
  EXPECT_EQ(Value("select count(*) from GVA54"), 0);

  // Without extra texts, a description of its own is kept; the article's own is not.
  Factura(cmp_, *conn_);
  cmp_.Detalle = {LineaVentas(1, "A001", 1), LineaVentas(2, "A002", 1)};
  cmp_.Detalle[0].DescArticulo = "Tornillo 8 mm";
  cmp_.Detalle[1].DescArticulo = "Clavo especial";
  ASSERT_EQ(Grabar(), "");
  // Two lines with descriptions of their own leave one gva45 row for this voucher.
  EXPECT_EQ(Value("select count(*) from gva45 where n_comp = ?", {cmp_.NumeroComprobante}), 1);
}

// The rows a voucher left in a table, without what differs between two postings by design
// (numbers, times of entry, row identities).
std::vector<std::map<std::string, helper::Value>> Guardado(helper::ConnSQL& conn,
                                                           const std::string& tabla,
                                                           const Comprobante& c) {
  // STA tables are keyed by stock type and number, the others by N_COMP.
  const bool stock = tabla.starts_with("STA");
  auto r = conn.Query(
      "select * from " + tabla +
          (stock ? " where TCOMP_IN_S = ? and NCOMP_IN_S = ?" : " where N_COMP = ?") +
          " order by 1",
      stock ? std::vector<helper::Value>{c.TipoComprobanteStock, c.NumeroComprobanteStock}
            : std::vector<helper::Value>{c.NumeroComprobante});
  EXPECT_TRUE(r.ok()) << tabla;
  std::vector<std::map<std::string, helper::Value>> filas;
  // After a failed query the failure is already recorded, and an empty list is returned.
  if (!r) return filas;
  // Columns that differ between two postings by design are left out of the comparison; ID_ plus
  // the table name drops each table's own row id.
  const std::set<std::string> fuera = {
      "N_COMP",       "NCOMP_IN_V",    "NCOMP_IN_S",  "HORA_COMP",
      "HORA_INGRESO", "FECHA_INGRESO", "ID_" + tabla, "ID_ASIENTO_COMPROBANTE_GV"};
  for (const auto& row : r->rows) {
    auto& f = filas.emplace_back();
    for (std::size_t c = 0; c < r->columns.size(); ++c) {
      std::string nombre = r->columns[c].name;
      // Names are upper-cased so the exclusion set matches whatever case each driver reports.
      for (char& ch : nombre) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
      if (!fuera.count(nombre)) f[nombre] = row[c];
    }
  }
  return filas;
}

TEST_P(VentasTest, MasterDataReadAheadStoresWhatReadingInsideStores) {
  const struct {
    const char* name;
    void (*prepare)(Comprobante&);
  } cases[] = {
      {"invoice on credit", [](Comprobante&) {}},
      {"lines with descriptions of their own",
       [](Comprobante& c) {
         c.Detalle[0].DescArticulo = "Tornillo 8 mm";
         c.Detalle[1].DescArticulo = "Clavo especial";
       }},
      {"an article without a list price",
       [](Comprobante& c) { c.Detalle[1].CodigoArticulo = "S001"; }},
      {"credit note",
       [](Comprobante& c) {
         c.TipoComprobante = "CRE";
         c.TipoComprobanteVentas = "CC";
       }},
      {"cash sale",
       [](Comprobante& c) {
         c.CodigoCondicion = 1;
         c.AgregarValor("Caja", "", "E", "", 1, 121);
       }},
  };
  for (const auto& tc : cases) {
    SCOPED_TRACE(tc.name);
    // Index 0 is posted plainly and index 1 after PrepararLecturas; the bool converts to that
    // index.
    Comprobante grabados[2];
    for (const bool antes : {false, true}) {
      Comprobante& c = grabados[antes];
      Factura(c, *conn_);
      tc.prepare(c);
      if (antes) c.PrepararLecturas();
      ASSERT_EQ(Grabar(c), "");
    }
    // Distinct numbers prove the two postings are separate vouchers before their rows are
    // compared.
    ASSERT_NE(grabados[0].NumeroComprobante, grabados[1].NumeroComprobante);
    for (const char* tabla : {"GVA12", "GVA53", "GVA46", "GVA42", "GVA45", "STA14", "STA20"}) {
      SCOPED_TRACE(tabla);
      // Besides the excluded columns, every stored value must be equal in each table.
      EXPECT_EQ(Guardado(*conn_, tabla, grabados[0]), Guardado(*conn_, tabla, grabados[1]));
    }
  }
}

class VentasLinksTest : public VentasTest {
 protected:
  void SetUp() override {
    VentasTest::SetUp();
    // Order 41 of talonario 6, one A001 line with 4 units left to invoice and 4 to deliver.
    conn_->EjecutarSQL(
        "insert into gva21 (TALON_PED, NRO_PEDIDO, ESTADO) values (6, 'X0000100000041', '2')");
    conn_->EjecutarSQL(
        "insert into gva03 (TALON_PED, NRO_PEDIDO, N_RENGLON, COD_ARTICU, CANT_A_FAC, "
        "CANT_PEN_F, CANT_A_DES, CANT_PEN_D, CANT_A_FAC_2, CANT_PEN_F_2, CANT_A_DES_2, "
        "CANT_PEN_D_2) values (6, 'X0000100000041', 1, 'A001', 4, 4, 4, 4, 0, 0, 0, 0)");
    conn_->EjecutarSQL(
        "insert into STA14 (TCOMP_IN_S, NCOMP_IN_S, T_COMP, N_COMP, TALONARIO, ESTADO_MOV) "
        "values ('RE', '00000007', 'REM', 'R0000100000011', 7, 'P')");
    conn_->EjecutarSQL(
        "insert into STA20 (TCOMP_IN_S, NCOMP_IN_S, N_RENGL_S, COD_ARTICU, COD_DEPOSI, TIPO_MOV, "
        "CANTIDAD, CANT_PEND, CANT_PEND_2) values ('RE', '00000007', 2, 'A002', '01', 'S', 5, 5, "
        "0)");
    // FC is the default for these tests, so invoices link but move no stock of their own.
    cmp_.TipoComprobanteVentas = "FC";
  }
  void Pedido(RegDetalle& d) {
    d.TalonarioPedido = 6;
    d.NumeroPedido = "X0000100000041";
    d.RenglonPedido = 1;
  }
  void Remito(RegDetalle& d) {
    d.TalonarioRemito = 7;
    d.NumeroRemito = "R0000100000011";
    d.RenglonRemito = 2;
  }
};

TEST_P(VentasLinksTest, OrderLineSettlesWhatItStillOwes) {
  cmp_.Detalle = {LineaVentas(1, "A001", 10)};
  Pedido(cmp_.Detalle[0]);
  ASSERT_EQ(Grabar(), "");
  // 10 are invoiced but the order owes 4, so the link takes 4 and the order's counters fall to 0.
  EXPECT_EQ(Value("select CANT_FAC from GVA105"), 4);
  EXPECT_EQ(Value("select CANT_A_FAC from gva03"), 0);
  EXPECT_EQ(Value("select CANT_PEN_F from gva03"), 0);
  EXPECT_EQ(Value("select CANT_A_DES from gva03"), 4) << "an FC invoice delivers nothing";
  EXPECT_EQ(Text("select estado from gva21"), "3");

  // Nothing left to settle: no link row.
  Factura(cmp_, *conn_);
  cmp_.TipoComprobanteVentas = "FC";
  cmp_.Detalle = {LineaVentas(1, "A001", 1)};
  Pedido(cmp_.Detalle[0]);
  ASSERT_EQ(Grabar(), "");
  // Nothing left to settle, so no second link row: the count stays at 1.
  EXPECT_EQ(Value("select count(*) from GVA105"), 1);
  EXPECT_EQ(Value("select CANT_A_FAC from gva03"), 0);
}

TEST_P(VentasLinksTest, OnlyInvoicesLinkOrdersAndDeliveryNotes) {
  cmp_.TipoComprobante = "DEB";
  cmp_.TipoComprobanteVentas = "DC";
  cmp_.Detalle = {LineaVentas(1, "A001", 2), LineaVentas(2, "A002", 2)};
  Pedido(cmp_.Detalle[0]);
  Remito(cmp_.Detalle[1]);
  const double saldo = Saldo();
  cmp_.Total = 50;
  ASSERT_EQ(Grabar(), "");
  // A debit note writes neither link row and leaves the order owing 4.
  EXPECT_EQ(Value("select count(*) from GVA105") + Value("select count(*) from GVA54"), 0);
  EXPECT_EQ(Value("select CANT_A_FAC from gva03"), 4);
  EXPECT_EQ(Saldo() - saldo, 50) << "a debit note raises the balance";
  EXPECT_EQ(Value("select count(*) from gva46"), 0);
}

TEST_P(VentasLinksTest, DeliveryNoteLineSettlesWhatWasDelivered) {
  const struct {
    // Each step posts a new invoice against the same note line; the values carry over from step to
    // step.
    double cantidad;
    double faltan;
    double vinculado;
    double pendiente;
    const char* estado;
  } steps[] = {
      {3, 0, 3, 2, "P"},   // open
      {7, 5, 2, 0, "F"},   // only the 2 pending are delivered; the note closes
      {1, 1, -1, 0, "F"},  // nothing pending: no link
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.cantidad);
    Factura(cmp_, *conn_);
    cmp_.TipoComprobanteVentas = "FC";
    cmp_.Detalle = {LineaVentas(1, "A002", s.cantidad)};
    Remito(cmp_.Detalle[0]);
    ASSERT_EQ(Grabar(), "");
    EXPECT_EQ(Value("select FALTAN_REM from gva53 where n_comp = ?", {cmp_.NumeroComprobante}),
              s.faltan);
    EXPECT_EQ(Value("select isnull(max(CANTIDAD), -1) from GVA54 where N_COMP = ?",
                    {cmp_.NumeroComprobante}),
              s.vinculado);
    EXPECT_EQ(Value("select CANT_PEND from STA20 where NCOMP_IN_S = '00000007'"), s.pendiente);
    EXPECT_EQ(Text("select ESTADO_MOV from STA14 where NCOMP_IN_S = '00000007'"), s.estado);
  }
  EXPECT_EQ(Text("select NCOMP_IN_S from GVA54 where N_COMP = 'A0000100000001'"), "00000007");
}

TEST_P(VentasTest, NotesOccasionalClientAndCashSale) {
  // A credit note on credit lowers the balance and cancels the invoice it names.
  cmp_.TipoComprobante = "CRE";
  cmp_.TipoComprobanteVentas = "CC";
  cmp_.ComprobanteReferencia = "A0000100000009";
  cmp_.Total = 50;
  double saldo = Saldo();
  ASSERT_EQ(Grabar(), "");
  // The credit note is on credit as well, so the balance falls by its 50 total.
  EXPECT_EQ(Saldo() - saldo, -50);
  EXPECT_EQ(Text("select ESTADO from gva12 where t_comp = 'CRE'"), "CTA");
  // The referenced invoice is recorded as cancelled, with its type FAC.
  EXPECT_EQ(Text("select TCOMP_CANC from GVA69 where NCOMP_CANC = 'A0000100000009'"), "FAC");
  EXPECT_EQ(Value("select count(*) from gva46"), 0);
  EXPECT_EQ(cmp_.TipoComprobanteStock, "CC") << "a credit note type that affects stock";

  // A given instalment plan is written as given.
  Factura(cmp_, *conn_);
  // Two given instalments of 60 and 40 replace the condition's plan, so the balance rises by 100.
  cmp_.CuotasComp.resize(2);
  cmp_.CuotasComp[0].FechaVto = DateTime::FromCivil(2024, 7, 10);
  cmp_.CuotasComp[0].ImporteVto = 60;
  cmp_.CuotasComp[1].FechaVto = DateTime::FromCivil(2024, 8, 10);
  cmp_.CuotasComp[1].ImporteVto = 40;
  cmp_.CuotasComp[1].ImporteTotal1 = 41;
  cmp_.CuotasComp[1].Alternativa1 = DateTime::FromCivil(2024, 8, 20);
  saldo = Saldo();
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(Saldo() - saldo, 100);
  // Only the second instalment has ImporteTotal1; the first leaves that column null.
  EXPECT_EQ(Value("select count(*) from gva46 where IMPORTE_TOTAL_1 is null"), 1);
  EXPECT_EQ(Value("select IMPORTE_TOTAL_1 from gva46 where importe_vt = 40"), 41);

  // The occasional client gets its row; a cash sale its treasury voucher, balance unchanged.
  Factura(cmp_, *conn_);
  cmp_.CodigoCliente = "000000";
  cmp_.RazonSocial = "Ocasional";
  cmp_.CodigoCondicion = 1;
  cmp_.AgregarValor("Caja", "", "E", "", 1, 121);
  saldo = Saldo();
  ASSERT_EQ(Grabar(), "");
  EXPECT_EQ(Value("select count(*) from GVA38 where n_comp = ? and talonario = 1",
                  {cmp_.NumeroComprobante}),
            1);
  EXPECT_EQ(Value("select count(*) from sba04"), 1);
  // Saldo reads client 000001, and the cash sale for 000000 leaves that balance unchanged.
  EXPECT_EQ(Saldo(), saldo);
}

// Every fifth voucher fails on its last insert; the others commit.
TEST_P(VentasTest, ConcurrentPostersShareNoNumberAndLeaveNoPartialVoucher) {
  // After a GVA46 insert for a voucher whose seller is ABORTA, the trigger raises an error; that
  // error must undo the whole voucher.
  conn_->EjecutarSQL(
      "CREATE TRIGGER test_aborta AFTER INSERT ON GVA46 WHEN (select COD_VENDED from GVA12 "
      "where T_COMP = NEW.T_COMP and N_COMP = NEW.N_COMP) = 'ABORTA' BEGIN SELECT "
      "RAISE(ABORT, 'abortado por la prueba'); END");
  const double saldo = Saldo();
  constexpr int kThreads = 48;
  std::mutex mu;
  std::vector<std::string> committed, errors;
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      auto conn = db_.Open();
      Comprobante c;
      Factura(c, *conn);
      // i % 5 == 4 marks i = 4, 9, ..., 44: 9 of 48 threads, equal to 48 / 5.
      if (i % 5 == 4) c.CodigoVendedor = "ABORTA";
      if (!conn->BeginTrans()) {
        std::lock_guard lock(mu);
        errors.push_back("begin");
        return;
      }
      const Status st = c.GrabarComprobante();
      // The lock is taken before Commit, so commits and rollbacks run one at a time; the pushes
      // into both lists are guarded by the same lock.
      std::lock_guard lock(mu);
      if (st.ok() && conn->Commit().ok()) {
        committed.push_back(c.NumeroComprobante);
      } else {
        (void)conn->Rollback();
        errors.push_back(st.message());
      }
    });
  }
  for (auto& t : threads) t.join();
  const int aborted = kThreads / 5;
  ASSERT_EQ(static_cast<int>(committed.size()), kThreads - aborted);
  for (const std::string& e : errors)
    EXPECT_NE(e.find("abortado por la prueba"), std::string::npos) << e;
  std::set<std::string> numbers(committed.begin(), committed.end());
  ASSERT_EQ(numbers.size(), committed.size()) << "no number shared";
  EXPECT_EQ(*numbers.begin(), "A0000100000001");
  // 39 committed vouchers must hold exactly numbers 1 to 39, so aborted ones gave theirs back and
  // proximo ends at 40.
  EXPECT_EQ(*numbers.rbegin(), Comprobante::SetNComp("A", 1, kThreads - aborted)) << "contiguous";
  EXPECT_EQ(Proximo(1), 1 + kThreads - aborted);
  EXPECT_EQ(Value("select count(*) from gva12 where COD_VENDED = 'ABORTA'"), 0);
  EXPECT_EQ(Value("select count(*) from gva12"), committed.size());
  EXPECT_EQ(Value("select count(*) from gva53"), 2 * committed.size());
  EXPECT_EQ(Value("select count(*) from gva46"), 3 * committed.size());
  // One FR stock movement already exists, plus one per committed voucher.
  EXPECT_EQ(Value("select count(*) from STA14 where TCOMP_IN_S = 'FR'"), 1 + committed.size());
  EXPECT_NEAR(Saldo() - saldo, Value("select sum(importe_vt) from gva46"), 1e-6);
}

TEST_P(VentasLinksTest, ConcurrentInvoicesNeverOverdrawAnOrderLine) {
  // The order now owes 20 units while 32 invoices of 1 unit each are posted against it.
  conn_->EjecutarSQL("update gva03 set CANT_A_FAC = 20, CANT_PEN_F = 20");
  std::vector<std::thread> threads;
  std::atomic<int> ok{0};
  for (int i = 0; i < 32; ++i) {
    threads.emplace_back([&] {
      auto conn = db_.Open();
      Comprobante c;
      Factura(c, *conn);
      c.TipoComprobanteVentas = "FC";
      c.Detalle = {LineaVentas(1, "A001", 1)};
      Pedido(c.Detalle[0]);
      if (!conn->BeginTrans()) return;
      if (c.GrabarComprobante().ok() && conn->Commit().ok()) {
        ++ok;
      } else {
        (void)conn->Rollback();
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(ok.load(), 32);
  // All 32 commit, but together they link only the 20 owed, and the order ends owing 0.
  EXPECT_EQ(Value("select sum(CANT_FAC) from GVA105"), 20);
  EXPECT_EQ(Value("select CANT_A_FAC from gva03"), 0);
}

// Both ways into the store: native, and through ODBC as SQL Server is reached.
INSTANTIATE_TEST_SUITE_P(Drivers, VentasTest, test::BothDrivers(), test::DriverParamName);
// The same drivers for the link tests, with the driver in each test's name.
INSTANTIATE_TEST_SUITE_P(Drivers, VentasLinksTest, test::BothDrivers(), test::DriverParamName);

}  // namespace
}  // namespace ov::tango
