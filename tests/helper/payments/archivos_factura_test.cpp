// The invoice instalments' debt files of Red Link, Pago Fácil and RapiPago byte by byte, and the
// payment lines of their result files.
#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <sstream>

#include "helper/helper_utils.h"
#include "helper/payments/link_archivo.h"
#include "helper/payments/pago_facil_archivo.h"
#include "helper/payments/rapi_pago_archivo.h"
#include "tests/support/fixtures.h"

namespace ov::helper {
namespace {

namespace fs = std::filesystem;

// Padding helpers for expected fixed-width fields: Z(54) stands for three empty 18-digit sums.
std::string Z(int n) { return std::string(static_cast<std::size_t>(n), '0'); }
std::string B(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

// Invoice A 0001-00000001 of client 123: 1000.00 due 15/01/2024, 1150.00 due 14/02/2024.
CuotaDeuda Factura() {
  CuotaDeuda c;
  c.t_comp = "FAC";
  c.n_comp = "A0000100000001";
  c.cod_client = "123";
  c.razon_soci = "Peña Muñoz, José";
  c.id_gva14 = 77;
  c.fecha_vto = DateTime::FromCivil(2024, 1, 15);
  c.importe_vt = 1000;
  c.alternativa_1 = DateTime::FromCivil(2024, 2, 14);
  // The barcode surcharge is this minus importe_vt: 1150 - 1000 = 150.00, written 015000.
  c.importe_total_1 = 1150;
  return c;
}

Link Ajustes() {
  Link s;
  s.Ente = "123";
  s.Concepto = "001";
  s.Path = "/tmp";
  // The client code is zero-filled to RefreshIDDigits and then blank-filled to RefreshIDLen, so
  // 123 becomes "00000123  ".
  s.RefreshIDLen = 10;
  s.RefreshIDDigits = 8;
  s.RefreshLineLen = 100;
  s.RefreshLineFeed = true;
  s.ControlLineLen = 80;
  s.ControlLineFeed = true;
  // These are 1-based offsets into result lines. On "0123 BANCO", position 2 with length 3 reads
  // the ente 123. On a payment line the date starts at 2, the amount at 10 and the voucher at 22.
  s.ExtractEnteIni = 2;
  s.ExtractEnteLen = 3;
  s.ExtractDateIni = 2;
  s.ExtractValueIni = 10;
  s.ExtractCompIni = 22;
  return s;
}

// Pads r with blanks to ancho, or cuts it, then adds the line feed.
std::string Linea(std::string r, std::size_t ancho) {
  r.resize(ancho, ' ');
  return r + "\n";
}

TEST(LinkArchivos, EmptyRunNamesCountsAndEarliestDate) {
  const auto a = ArmarArchivosLink(Ajustes(), DateTime::FromCivil(2024, 10, 5), {});
  // The name is built as P, the Ente 123, a 1, the month as one character and the two-digit day:
  // October is A, December C and March 3.
  EXPECT_EQ(a.nombre_refresh, "P1231A05");
  EXPECT_EQ(a.nombre_control, "C1231A05");
  // The trailer's count 00000002 includes header and trailer; with no details its three sums are
  // zero.
  EXPECT_EQ(a.refresh, Linea("HRFACTURACION12324100500001", 100) +
                           Linea("TRFACTURACION00000002" + Z(54), 100));
  // The header ends with the refresh file's name and its size in bytes, blank-filled to 10. Two
  // 100-character records plus two line feeds give 202. With nothing due, the final line's latest
  // due date is 19000101.
  EXPECT_EQ(a.control, Linea("HRPASCTRL20241005123P1231A05       202", 80) +
                           Linea("LOTES0000100000002" + Z(54), 80) +
                           Linea("FINAL00000002" + Z(54) + "19000101", 80));
  // December and a one-digit day.
  EXPECT_EQ(ArmarArchivosLink(Ajustes(), DateTime::FromCivil(2024, 12, 3), {}).nombre_control,
            "C1231C03");
  EXPECT_EQ(ArmarArchivosLink(Ajustes(), DateTime::FromCivil(2024, 3, 31), {}).nombre_refresh,
            "P1231331");
}

TEST(LinkArchivos, DetailRecordsSumsAndLatestDueDate) {
  CuotaDeuda sin_segundo = Factura();
  sin_segundo.n_comp = "A0000100000002";
  sin_segundo.importe_total_1 = 0;
  sin_segundo.alternativa_1 = DateTime::FromCivil(2024, 3, 1);
  const auto a =
      ArmarArchivosLink(Ajustes(), DateTime::FromCivil(2024, 10, 5), {Factura(), sin_segundo});
  // The fields run in this order: the client code, the first due date as yymmdd, a 12-digit amount
  // in cents, the second date and amount, an empty third pair, then the voucher type and number,
  // and the first due date as yyyymmdd.
  const std::string d1 =
      "24015001"
      "00000123  "
      "240115"
      "000000100000"
      "240214"
      "000000115000" +
      Z(6) + Z(12) +
      "FACA0000100000001"
      "20240115";
  // With importe_total_1 zero, the second pair is written as zeros even though alternativa_1 is
  // set.
  const std::string d2 =
      "24015001"
      "00000123  "
      "240115"
      "000000100000" +
      Z(6) + Z(12) + Z(6) + Z(12) +
      "FACA0000100000002"
      "20240115";
  // The sums are built as follows: first amounts 1000.00 + 1000.00 = 2000.00, second amounts
  // 1150.00 + 0, third zero. The count 4 includes header and trailer.
  EXPECT_EQ(a.refresh, Linea("HRFACTURACION12324100500001", 100) + Linea(d1, 100) + Linea(d2, 100) +
                           Linea("TRFACTURACION00000004"
                                 "000000000000200000"
                                 "000000000000115000" +
                                     Z(18),
                                 100));
  // The latest due date counts second dates even without a second amount.
  EXPECT_EQ(a.control.substr(2 * 81, 5 + 8 + 54 + 8),
            "FINAL00000004"
            "000000000000200000"
            "000000000000115000" +
                Z(18) + "20240301");
  // Four records of 100 characters and their line feeds.
  EXPECT_EQ(a.control.substr(20, 18), "P1231A05       404");
}

TEST(LinkArchivos, WithoutLineFeedsAndFieldsThatDoNotFit) {
  Link s = Ajustes();
  s.RefreshLineFeed = false;
  s.ControlLineFeed = false;
  const auto a = ArmarArchivosLink(s, DateTime::FromCivil(2024, 10, 5), {Factura()});
  // Without line feeds the refresh file is exactly three 100-character records, and the size field
  // reads 300.
  EXPECT_EQ(a.refresh.size(), 300u);
  EXPECT_EQ(a.refresh.find('\n'), std::string::npos);
  EXPECT_EQ(a.control.size(), 240u);
  EXPECT_EQ(a.control.substr(28, 10), "       300");

  CuotaDeuda largo = Factura();
  largo.cod_client = "123456789";
  // Nine digits do not fit RefreshIDDigits 8, and the code throws instead of cutting them.
  EXPECT_THROW(ArmarArchivosLink(Ajustes(), DateTime::FromCivil(2024, 10, 5), {largo}),
               std::length_error);
  s.RefreshLineLen = 60;
  // Even with no instalments the trailer, 21 characters plus 54 = 75, exceeds 60.
  EXPECT_THROW(ArmarArchivosLink(s, DateTime::FromCivil(2024, 10, 5), {}), std::length_error);
}

TEST(LinkResultado, HeaderPaymentAndMalformedLines) {
  const Link s = Ajustes();
  // A leading 0 marks a header. A different ente still parses, with ente_correcto false.
  auto cab = LeerLineaLink(s, "0123 BANCO");
  ASSERT_TRUE(cab) << cab.error();
  EXPECT_EQ(cab->tipo, LineaLink::Tipo::kCabecera);
  EXPECT_TRUE(cab->ente_correcto);
  EXPECT_FALSE(LeerLineaLink(s, "0999 BANCO")->ente_correcto);

  // A leading 1 marks a payment. The 12 digits 000000105025 are cents, giving 1050.25, and the
  // voucher part holds type, number and due date separated by blanks.
  auto pago = LeerLineaLink(s,
                            "1"
                            "20241010"
                            "0"
                            "00000105025"
                            "FAC A0000100000001 20241015");
  ASSERT_TRUE(pago) << pago.error();
  EXPECT_EQ(pago->tipo, LineaLink::Tipo::kPago);
  EXPECT_EQ(pago->pago.t_comp, "FAC");
  EXPECT_EQ(pago->pago.n_comp, "A0000100000001");
  EXPECT_EQ(pago->pago.vencimiento, DateTime::FromCivil(2024, 10, 15));
  EXPECT_EQ(pago->pago.fecha_cobro, DateTime::FromCivil(2024, 10, 10));
  EXPECT_DOUBLE_EQ(pago->pago.importe, 1050.25);

  EXPECT_EQ(LeerLineaLink(s, "9 cualquier cosa")->tipo, LineaLink::Tipo::kOtra);
  // Four bad lines: an empty one, a payment without its due date, the eight-character "12024101",
  // and a lone "0" too short for the ente.
  for (const char* mala : {"",
                           "1"
                           "20241010"
                           "0"
                           "00000105025"
                           "FAC A0000100000001",
                           "1"
                           "2024101",
                           "0"}) {
    EXPECT_FALSE(LeerLineaLink(s, mala)) << mala;
  }
}

TEST(PagoFacilFactura, BarcodeOfTheInvoiceInstalment) {
  const std::string code = CodigoBarrasPagoFacilFactura("12345678", Factura());
  // The layout is: the last four ID characters, the first amount (8 digits with cents), year and
  // day of year of the first due date, the letter as a digit, point of sale, number, a 0, the
  // surcharge (6 digits with cents), the days to the second date, and two mod-10 check digits,
  // where the second also covers the first.
  ASSERT_EQ(code.size(), 42u);
  EXPECT_EQ(code.substr(0, 4), "5678");
  EXPECT_EQ(code.substr(4, 8), "00100000");
  EXPECT_EQ(code.substr(12, 2), "24");
  EXPECT_EQ(code.substr(14, 3), "015");
  EXPECT_EQ(code.substr(17, 1), "1");
  EXPECT_EQ(code.substr(18, 5), "00001");
  EXPECT_EQ(code.substr(23, 8), "00000001");
  EXPECT_EQ(code.substr(31, 1), "0");
  EXPECT_EQ(code.substr(32, 6), "015000");
  EXPECT_EQ(code.substr(38, 2), "30");
  EXPECT_EQ(code.substr(40, 1), CalculoDigitoVerificadorMod10(code.substr(0, 40)));
  EXPECT_EQ(code.substr(41, 1), CalculoDigitoVerificadorMod10(code.substr(0, 41)));

  // Letter B is coded 2. The surcharge is zero without a second amount or when it is not above the
  // first. The day count is kept up to 99 and written 00 beyond that.
  const struct {
    const char* caso;
    std::string n_comp;
    double segundo;
    int dias;
    std::string letra, recargo, plazo;
  } cases[] = {
      {"letter B", "B0000100000001", 1150, 30, "2", "015000", "30"},
      {"no second amount", "A0000100000001", 0, 30, "1", "000000", "30"},
      {"second not above", "A0000100000001", 900, 30, "1", "000000", "30"},
      {"120 days", "A0000100000001", 1150, 120, "1", "015000", "00"},
      {"99 days", "A0000100000001", 1150, 99, "1", "015000", "99"},
      {"same day", "A0000100000001", 1150, 0, "1", "015000", "00"},
  };
  for (const auto& c : cases) {
    CuotaDeuda f = Factura();
    f.n_comp = c.n_comp;
    f.importe_total_1 = c.segundo;
    f.alternativa_1 = MasDias(f.fecha_vto, c.dias);
    const std::string b = CodigoBarrasPagoFacilFactura("12345678", f);
    EXPECT_EQ(b.substr(17, 1), c.letra) << c.caso;
    EXPECT_EQ(b.substr(32, 6), c.recargo) << c.caso;
    EXPECT_EQ(b.substr(38, 2), c.plazo) << c.caso;
  }
  CuotaDeuda corto = Factura();
  corto.n_comp = "A0001";
  // A five-character n_comp throws.
  EXPECT_THROW(CodigoBarrasPagoFacilFactura("12345678", corto), std::length_error);
}

TEST(PagoFacilFactura, DetailRecordFieldByField) {
  const std::string r =
      RegistroPagoFacilFactura("12345678", Factura(), DateTime::FromCivil(2024, 3, 15));
  ASSERT_EQ(r.size(), 200u);
  EXPECT_EQ(r.substr(0, 2), "02");
  // The 21-character client field is 18 zeros and the code; the period is the month and year of
  // the first due date.
  EXPECT_EQ(r.substr(2, 21), Z(18) + "123");
  EXPECT_EQ(r.substr(23, 30), "FACA0000100000001" + B(13));
  EXPECT_EQ(r.substr(53, 6), "000000");
  EXPECT_EQ(r.substr(59, 20), "PERIODO 01/2024" + B(5));
  // Accented letters become their plain ASCII letters: one byte each.
  EXPECT_EQ(r.substr(79, 40), "Pena Munoz, Jose" + B(24));
  EXPECT_EQ(r.substr(119, 55), CodigoBarrasPagoFacilFactura("12345678", Factura()) + B(13));
  EXPECT_EQ(r.substr(174, 8), "20240315");
  EXPECT_EQ(r.substr(182, 8), "20240713");
  EXPECT_EQ(r.substr(190, 10), "T" + B(9));

  CuotaDeuda largo = Factura();
  largo.cod_client = "1234567";
  // Seven characters throw even though the field is 21 wide.
  EXPECT_THROW(RegistroPagoFacilFactura("12345678", largo, DateTime::FromCivil(2024, 3, 15)),
               std::length_error);
}

// A type-3 result line with the fields the reader takes, the rest filled with "x".
std::string LineaPagoFacil(std::string_view yy, std::string_view dia, char letra,
                           std::string_view resto, std::string_view pago, std::string_view importe,
                           std::string_view centavos) {
  // Everything outside the read fields stays x, showing the reader ignores it. The payment date is
  // ddmmyyyy, pesos take 12 digits from 175 and cents start at 188, leaving 187 unused.
  std::string l(190, 'x');
  l[0] = '3';
  l.replace(35, 2, yy);
  l.replace(37, 3, dia);
  l[83] = letra;
  l.replace(84, 13, resto);
  l.replace(123, 8, pago);
  l.replace(175, 12, importe);
  l.replace(188, 2, centavos);
  return l;
}

TEST(PagoFacilFactura, ResultLines) {
  auto p = LeerPagoPagoFacilFactura(
      LineaPagoFacil("24", "015", '1', "0000100000001", "20012024", "000000001050", "50"));
  ASSERT_TRUE(p) << p.error();
  ASSERT_TRUE(p->has_value());
  EXPECT_EQ((*p)->t_comp, "FAC");
  EXPECT_EQ((*p)->n_comp, "A0000100000001");
  EXPECT_EQ((*p)->vencimiento, DateTime::FromCivil(2024, 1, 15));
  EXPECT_EQ((*p)->fecha_cobro, DateTime::FromCivil(2024, 1, 20));
  EXPECT_DOUBLE_EQ((*p)->importe, 1050.50);

  auto b = LeerPagoPagoFacilFactura(
      LineaPagoFacil("24", "366", '2', "0000300000009", "20012024", "000000000100", "00"));
  EXPECT_EQ((*b)->n_comp, "B0000300000009");
  EXPECT_EQ((*b)->vencimiento, DateTime::FromCivil(2024, 12, 31));
  auto c = LeerPagoPagoFacilFactura(
      LineaPagoFacil("24", "001", 'C', "0000300000009", "xx012024", "00000000010x", "00"));
  EXPECT_EQ((*c)->n_comp, "C0000300000009");
  EXPECT_TRUE((*c)->fecha_cobro.IsZero());
  EXPECT_DOUBLE_EQ((*c)->importe, 0);

  // A line not starting with 3 reads as no payment. An empty line, or one shorter than 190
  // characters, is an error.
  EXPECT_FALSE(LeerPagoPagoFacilFactura("1 cabecera")->has_value());
  EXPECT_FALSE(LeerPagoPagoFacilFactura(""));
  EXPECT_FALSE(LeerPagoPagoFacilFactura(std::string(189, '3')));
}

RapiPago AjustesRapiPago() {
  RapiPago s;
  s.IDEmpresa = "9876";
  s.IDEmpresa2 = "1234";
  s.Path = "/tmp";
  return s;
}

TEST(RapiPagoArchivo, RecordsTrailerTotalAndNames) {
  CuotaDeuda a = Factura();
  a.importe_vt = 100;
  a.importe_total_1 = 110;
  CuotaDeuda b = Factura();
  b.n_comp = "A0000100000002";
  b.importe_vt = 100;
  b.importe_total_1 = 0;
  const auto f = ArmarArchivoRapiPago(AjustesRapiPago(), DateTime::FromCivil(2024, 3, 4),
                                      DateTime::FromCivil(2024, 3, 5), {a, b});
  // The names use the second date, 5 March, and IDEmpresa2; the records use 20240304.
  EXPECT_EQ(f.nombre, "FC05032024" + std::string(kCodigoArchivoRapiPago) + ".1234");
  EXPECT_EQ(f.nombre_zip, "1234G0501.zip");
  // A missing second amount leaves its date as eight zeros. The trailer counts both details and
  // totals every amount written: 100.00 + 110.00 + 100.00 = 310.00.
  const std::string esperado =
      "081400"
      "20240304" +
      Z(76) + "\n" + "5" + Z(16) + "123" + "FACA0000100000001" + B(3) + "1" + "20240115" +
      "00000010000" + "20240214" + "00000011000" + Z(11) + "\n" + "5" + Z(16) + "123" +
      "FACA0000100000002" + B(3) + "1" + "20240115" + "00000010000" + Z(8) + Z(11) + Z(11) + "\n" +
      "981400"
      "20240304"
      "0000002"
      "0000000"
      "00000031000"
      "00000000000" +
      Z(40) + "\n";
  EXPECT_EQ(f.texto, esperado);

  const auto vacio = ArmarArchivoRapiPago(AjustesRapiPago(), DateTime::FromCivil(2024, 3, 4),
                                          DateTime::FromCivil(2024, 3, 5), {});
  EXPECT_EQ(vacio.texto,
            "081400"
            "20240304" +
                Z(76) + "\n" +
                "981400"
                "20240304"
                "0000000" +
                Z(7) + Z(11) + Z(11) + Z(40) + "\n");
  CuotaDeuda largo = Factura();
  largo.cod_client = "1234567";
  EXPECT_THROW(ArmarArchivoRapiPago(AjustesRapiPago(), DateTime::FromCivil(2024, 3, 4),
                                    DateTime::FromCivil(2024, 3, 5), {largo}),
               std::length_error);
}

TEST(RapiPagoArchivo, InvoiceLineAndBarcodeLineNameTheSameInstalment) {
  // Both layouts open with the payment date and a 13-digit amount plus two cent digits. The first
  // then holds type, number and due date in fixed columns; the second holds a barcode from which
  // number and due date are decoded.
  std::string fac =
      "20240120"
      "0000000001050"
      "00"
      "FAC";
  fac.resize(45, ' ');
  fac += " A0000100000001  ";  // 46-62
  fac += " 20240115";          // 63 blank, 64-71
  ASSERT_EQ(fac.size(), 71u);
  const std::string barra =
      "20240120"
      "0000000001050"
      "00" +
      CodigoBarrasPagoFacilFactura("12345678", Factura()) + "  resto";
  for (const std::string& linea : {fac, barra}) {
    auto p = LeerPagoRapiPago(linea);
    ASSERT_TRUE(p) << p.error() << " " << linea;
    EXPECT_EQ(p->t_comp, "FAC");
    EXPECT_EQ(p->n_comp, "A0000100000001") << linea;
    EXPECT_EQ(p->vencimiento, DateTime::FromCivil(2024, 1, 15)) << linea;
    EXPECT_EQ(p->fecha_cobro, DateTime::FromCivil(2024, 1, 20));
    EXPECT_DOUBLE_EQ(p->importe, 1050);
  }
  for (const std::string& mala :
       {std::string("2024012000000"), fac.substr(0, 70), barra.substr(0, 64),
        "20240120"
        "0000000001050"
        "00" +
            B(42)}) {
    EXPECT_FALSE(LeerPagoRapiPago(mala)) << mala;
  }
}

TEST(ArchivosResultado, PrefixCaseOrderFoldersAndLongLines) {
  test::TempDir dir;
  const auto escribir = [&](const std::string& nombre, const std::string& texto) {
    // Binary mode keeps the \r\n as written.
    std::ofstream(dir.path() / nombre, std::ios::binary) << texto;
  };
  escribir("RP2", "b\r\nc\n");
  escribir("RP1", "a");
  escribir("rp0", "x");
  escribir("bak_RP0", "x");
  fs::create_directory(dir.path() / "RP9");
  // Only regular files whose names start with the prefix in the same case are listed, sorted by
  // name. rp0, bak_RP0 and the RP9 folder are left out.
  auto lista = ArchivosResultado(dir.path().string(), "RP");
  ASSERT_TRUE(lista) << lista.error();
  ASSERT_EQ(lista->size(), 2u);
  EXPECT_EQ((*lista)[0].filename(), "RP1");
  EXPECT_EQ((*lista)[1].filename(), "RP2");
  // Lines split on \n with a trailing \r dropped, and a final line feed adds no empty line.
  EXPECT_EQ(*LeerLineasResultado(dir.path() / "RP2"), (std::vector<std::string>{"b", "c"}));
  escribir("RP3", "a\n" + std::string(kLineaMaxima + 1, '1') + "\nb\n");
  // One line over kLineaMaxima fails the whole file, while exactly kLineaMaxima with no final line
  // feed passes.
  EXPECT_FALSE(LeerLineasResultado(dir.path() / "RP3"));
  escribir("RP4", std::string(kLineaMaxima, '1'));
  EXPECT_TRUE(LeerLineasResultado(dir.path() / "RP4"));
  // A missing folder is an error, not an empty list.
  EXPECT_FALSE(ArchivosResultado((dir.path() / "no").string(), "RP"));
}

}  // namespace
}  // namespace ov::helper
