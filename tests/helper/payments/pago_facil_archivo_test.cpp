// Pago Fácil debt and result files: the records byte by byte, the barcode's check digits, the
// archive, and the upload and download against a real sshd.
#include "helper/payments/pago_facil_archivo.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <fstream>
#include <sstream>

#include "helper/sftp.h"
#include "tests/support/fixtures.h"
#include "tests/support/sshd_server.h"

namespace ov::helper {
namespace {

namespace fs = std::filesystem;

std::string Leer(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Two fees of 1500.00 due 10/03/2024, Mora 3 % a month, second due date 10 days later.
BarraPagoFacil Ejemplo() {
  BarraPagoFacil b;
  // The last four digits of this id, "5678", open the barcode.
  b.IDEmpresa = "12345678";
  b.importe1 = 3000;
  b.fecha1 = DateTime::FromCivil(2024, 3, 10);
  b.id_gva14 = 501;
  b.anio = 2024;
  b.mes = 3;
  b.importe2 = 3030;
  b.fecha2 = DateTime::FromCivil(2024, 3, 20);
  return b;
}

// The fields checked here are the id's last four digits, 3000 as 00300000 with two implied
// decimals, year 24, day 070 (31 + 29 + 10 in the leap year 2024), the customer 501, period
// 202403, surcharge 30 as 003000 and the ten days between due dates.
TEST(PagoFacilBarra, ExampleFieldsAndBothCheckDigits) {
  const std::string code = CodigoBarrasPagoFacil(Ejemplo());
  ASSERT_EQ(code.size(), 42u);
  EXPECT_EQ(code.substr(0, 4), "5678");
  EXPECT_EQ(code.substr(4, 8), "00300000");
  EXPECT_EQ(code.substr(12, 2), "24");
  EXPECT_EQ(code.substr(14, 3), "070");
  EXPECT_EQ(code.substr(17, 8), "00000501");
  EXPECT_EQ(code.substr(25, 6), "202403");
  EXPECT_EQ(code.substr(32, 6), "003000");
  EXPECT_EQ(code.substr(38, 2), "10");
  // Weights 1,3,5,7,9,3,5,7,9…, half the sum, last digit; worked out by hand.
  EXPECT_EQ(code, "567800300000240700000050120240300030001063");
}

TEST(PagoFacilBarra, SurchargeAndDaysFallToZeroAndWideAmountsAreRefused) {
  BarraPagoFacil sin_segundo = Ejemplo();
  sin_segundo.importe2 = 0;
  sin_segundo.fecha2 = DateTime::FromCivil(1800, 1, 1);
  // With no second amount and a second date before the first, both the surcharge and the day count
  // are zero.
  EXPECT_EQ(CodigoBarrasPagoFacil(sin_segundo).substr(32, 8), "00000000");
  BarraPagoFacil lejos = Ejemplo();
  lejos.fecha2 = DateTime::FromCivil(2024, 6, 18);  // 100 days
  // From 10 March to 18 June is 21 + 30 + 31 + 18 = 100 days, which does not fit in two digits and
  // so is written as 00.
  EXPECT_EQ(CodigoBarrasPagoFacil(lejos).substr(38, 2), "00");

  BarraPagoFacil grande = Ejemplo();
  grande.importe1 = 1000000;
  // 1,000,000.00 needs nine digits where the field holds eight, so the code is refused.
  EXPECT_THROW(CodigoBarrasPagoFacil(grande), std::length_error);
  BarraPagoFacil recargo = Ejemplo();
  recargo.importe2 = recargo.importe1 + 10000;
  // A surcharge of 10000 would be 1000000, which is seven digits for a six-digit field.
  EXPECT_THROW(CodigoBarrasPagoFacil(recargo), std::length_error);
}

TEST(PagoFacilRegistro, HeaderAndTextFieldsKeepTheirWidthInBytes) {
  const DateTime hoy = DateTime::FromCivil(2024, 3, 15);
  const std::string t = CabeceraPagoFacil(2, true, "12345678", hoy);
  ASSERT_EQ(t.size(), 200u);
  // The expected prefix contains the record count 2 padded to nine digits, the 'T' for true, the
  // company id and the date in YYYYMMDD; everything after position 28 is blank.
  EXPECT_EQ(t.substr(0, 28), "01000000002T1234567820240315");
  EXPECT_EQ(t.find_first_not_of(' ', 28), std::string::npos);
  EXPECT_EQ(CabeceraPagoFacil(0, false, "12345678", hoy)[11], 'A');
  // An accented name stays 40 bytes: transliterated before it is cut.
  const std::string nombre =
      CampoTextoPagoFacil("  Benítez, Marta Ñañez de la Peña Güemes Ávila ", 40);
  EXPECT_EQ(nombre.size(), 40u);
  // Leading spaces are dropped and the accents are replaced with plain letters, so each character
  // stays a single byte.
  EXPECT_EQ(nombre.substr(0, 16), "Benitez, Marta N");
}

TEST(PagoFacilResultado, PaymentRecordsMalformedAndOtherLines) {
  std::string linea(140, ' ');
  linea[0] = '3';
  // The barcode from the first test goes in at position 23, so the customer, year and month read
  // back below come from it.
  linea.replace(23, 42, "567800300000240700000050120240300030001063");
  linea.replace(107, 8, "00001500");
  // The amount 00001500 followed by 00 decimals reads as 1500.00, and the date at 123 is DDMMYYYY.
  linea.replace(115, 2, "00");
  linea.replace(123, 8, "12032024");
  // A trailing carriage return is accepted, as in files with CRLF line ends.
  auto pago = LeerPagoPagoFacil(linea + "\r");
  ASSERT_TRUE(pago.ok()) << pago.error();
  ASSERT_TRUE(pago->has_value());
  EXPECT_EQ((*pago)->id_gva14, 501);
  EXPECT_EQ((*pago)->anio, 2024);
  EXPECT_EQ((*pago)->mes, 3);
  EXPECT_DOUBLE_EQ((*pago)->importe, 1500.00);
  EXPECT_EQ((*pago)->fecha, DateTime::FromCivil(2024, 3, 12));

  // An empty line or a record type other than 3 is not an error, but it gives no payment.
  for (const std::string& otra : {std::string(), std::string("1 cabecera"), std::string("9")}) {
    auto r = LeerPagoPagoFacil(otra);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->has_value()) << otra;
  }
  // A line cut to 130 characters ends before the date field and is reported as an error.
  EXPECT_FALSE(LeerPagoPagoFacil(linea.substr(0, 130)).ok());
  std::string corta = linea;
  // A barcode with only its first 20 digits, padded with blanks, makes the record malformed.
  corta.replace(23, 42, std::string(42, ' ').replace(0, 20, "56780030000024070000"));
  EXPECT_FALSE(LeerPagoPagoFacil(corta).ok());
}

class PagoFacilSftp : public ::testing::Test, public test::SshdServer {
 protected:
  void SetUp() override {
    Start();
    // Start can fail with a fatal assertion, and the fixture is left unset in that case.
    if (HasFatalFailure()) return;
    s_.IDEmpresa = "12345678";
    s_.Path = local().string();
    s_.SFTP_Hostname = "127.0.0.1";
    s_.SFTP_Portumber = port_;
    s_.SFTP_Username = user_;
    s_.SFTP_PrivateKeyFile = Key();
    s_.SFTP_PathIN = Remote("/in");
    s_.SFTP_PathOUT = Remote("/out");
  }
  void TearDown() override {
    Stop();
    // Clearing the SFTP settings after each test means the next test does not see values left over
    // from this one.
    SetSftpSettings({});
  }
  PagoFacil s_;
};

TEST_F(PagoFacilSftp, DebtFileIsZippedDeflatedAndUploaded) {
  const DateTime hoy = DateTime::FromCivil(2024, 3, 15);
  const std::string registro = "02" + std::string(198, 'x');
  auto hecho = PublicarArchivoPagoFacil(s_, {registro, registro}, hoy);
  ASSERT_TRUE(hecho.ok()) << hecho.error();
  EXPECT_EQ(hecho->texto.filename(), "12345678_20240315.ONL");
  const std::string texto = Leer(hecho->texto);
  // The expected size is the header plus two records, each 200 bytes followed by a bare newline.
  ASSERT_EQ(texto.size(), 3u * 201u);
  EXPECT_EQ(texto.find('\r'), std::string::npos);
  // With two records and 'A' at position 11, this header matches the CabeceraPagoFacil(2, false,
  // ...) form.
  EXPECT_EQ(texto.substr(0, 12), "01000000002A");

  const fs::path subido = jail() / "in" / "12345678_20240315.zip";
  ASSERT_TRUE(fs::exists(subido));
  int err = 0;
  zip_t* z = zip_open(subido.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(z, nullptr);
  zip_stat_t st;
  ASSERT_EQ(zip_stat(z, "12345678_20240315.ONL", 0, &st), 0);
  EXPECT_EQ(zip_get_num_entries(z, 0), 1);
  // The archive must hold exactly one entry, stored with deflate, whose bytes equal the local text
  // file.
  EXPECT_EQ(st.comp_method, ZIP_CM_DEFLATE);
  std::string contenido(st.size, '\0');
  zip_file_t* f = zip_fopen(z, "12345678_20240315.ONL", 0);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(zip_fread(f, contenido.data(), st.size), static_cast<zip_int64_t>(st.size));
  zip_fclose(f);
  zip_close(z);
  EXPECT_EQ(contenido, texto);

  // A record of another width is refused before anything is written.
  EXPECT_FALSE(PublicarArchivoPagoFacil(s_, {registro + "x"}, hoy).ok());
}

TEST_F(PagoFacilSftp, ResultFilesSkipNamesReadBeforeAndLowerCase) {
  test::sshd_detail::WriteAll(jail() / "out" / "PF20240312.txt", "3 nuevo");
  test::sshd_detail::WriteAll(jail() / "out" / "PF20240311.txt", "3 remoto");
  test::sshd_detail::WriteAll(jail() / "out" / "pf1.txt", "3 minúscula");
  // A local "bak_" copy marks PF20240311.txt as already read, so the download must skip it.
  test::sshd_detail::WriteAll(local() / "bak_PF20240311.txt", "leído");
  ASSERT_TRUE(
      SFTPDownloadFiles(s_.SFTP_Hostname, port_, user_, Key(), s_.SFTP_PathOUT, s_.Path).ok());
  EXPECT_FALSE(fs::exists(local() / "PF20240311.txt"));
  auto archivos = ArchivosResultadoPagoFacil(s_.Path);
  ASSERT_TRUE(archivos.ok());
  ASSERT_EQ(archivos->size(), 1u);
  // Only the upper-case PF name that has not been read before is listed; the lower-case "pf1.txt"
  // and the backup are not.
  EXPECT_EQ((*archivos)[0].filename(), "PF20240312.txt");
}

}  // namespace
}  // namespace ov::helper
