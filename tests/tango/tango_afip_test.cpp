// What a printed electronic voucher shows: the agency's voucher code, the CAE barcode (decoded
// back from its printed bars) and the QR link.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "helper/encoding.h"
#include "helper/helper_utils.h"
#include "report-library/engine/barcode.h"
#include "service/tango/tango.h"
#include "tests/support/fixtures.h"

namespace ov::tango {
namespace {

using helper::DateTime;

// The first character of the number picks the letter, in either case, and the class picks invoice,
// debit note or credit note. With the credit flag the codes fall in the 200s, and the receipt flag
// changes the code too. For example, A with FC gives 01, gives 04 as a receipt, and gives 201 with
// both flags.
TEST(CodigoComprobante, FollowsTheAgencyTable) {
  const struct {
    const char* numero;
    const char* clase;
    bool credito, recibo;
    const char* codigo;
  } cases[] = {
      {"A0000100000001", "FC", false, false, "01"},
      {"A", "DC", false, false, "02"},
      {"a", "CC", false, false, "03"},
      {"A", "FC", false, true, "04"},
      {"B", "FC", false, false, "06"},
      {"B", "CC", false, true, "09"},
      {"B", "CC", true, false, "208"},
      {"A", "FC", true, true, "201"},
      {"T", "FC", false, true, "195"},
      {"T", "DC", false, false, "196"},
      {"T", "CC", false, false, "197"},
      {"T", "FC", true, false, "211"},
      {"E", "FC", false, false, "11"},
      {"E", "DC", false, false, "12"},
      {"E", "CC", false, false, "13"},
      {"E", "FC", false, true, "15"},
      {"C", "CC", true, false, "213"},
      {"M", "FC", false, false, "51"},
      {"M", "CC", false, false, "53"},
  };
  for (const auto& tc : cases) {
    EXPECT_EQ(Tango::CodigoComprobante(tc.numero, tc.clase, tc.credito, tc.recibo), tc.codigo)
        << tc.numero << " " << tc.clase << " " << tc.credito << tc.recibo;
  }
}

// Runs a shell command and returns everything it printed, or an empty string if popen fails.
std::string Salida(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (!p) return out;
  char buf[512];
  while (const auto n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  pclose(p);
  return out;
}

// The code is the CUIT 30712345671 without dashes, the type padded to three digits (001), and the
// point of sale 00001 read from the number after its letter. Then come the 14-digit CAE and the
// due date as 20240131: 41 digits in all, followed by one check digit.
TEST(GetCodeBarCAE, PrintsTheAgencyLayoutAndScansBack) {
  const struct {
    const char* cuit;
    const char* codigo;
    const char* numero;
    const char* esperado;
  } cases[] = {
      // CUIT 11, type 3, point of sale 5, CAE 14, due date 8, check digit.
      {"30-71234567-1", "01", "A0000100000123", "30712345671001000011234567890123420240131"},
      {"30712345671", "201", "A0000300000007", "30712345671201000031234567890123420240131"},
  };
  test::TempDir dir;
  for (const auto& tc : cases) {
    const std::string code = Tango::GetCodeBarCAE(tc.cuit, tc.codigo, tc.numero, "12345678901234",
                                                  DateTime::FromCivil(2024, 1, 31));
    ASSERT_EQ(code.size(), 42u) << code;
    EXPECT_EQ(code.substr(0, 41), tc.esperado);
    int impares = 0, pares = 0;
    // Digits at even offsets (1st, 3rd, ...) weigh 3 and the others weigh 1. The check digit must
    // bring the total to a multiple of 10.
    for (std::size_t i = 0; i < 41; ++i) (i % 2 == 0 ? impares : pares) += code[i] - '0';
    EXPECT_EQ((impares * 3 + pares + (code[41] - '0')) % 10, 0) << "check digit";

    // Draw the bars as the report engine prints them and scan them.
    auto widths = report::EncodeInterleaved2of5(code);
    ASSERT_TRUE(widths.ok()) << widths.error();
    // Each narrow unit is 3 pixels wide. A 30-pixel white margin on each side lets the scanner
    // find the start and stop patterns, and the image is 80 pixels high.
    const int module = 3, quiet = 30, height = 80;
    std::vector<std::uint8_t> row(quiet, 255);
    // Widths alternate bar and space, starting with a bar. Bars are written as 0 (black) and
    // spaces as 255 (white).
    bool bar = true;
    for (const std::uint8_t w : *widths) {
      row.insert(row.end(), static_cast<std::size_t>(w) * module, bar ? 0 : 255);
      bar = !bar;
    }
    row.insert(row.end(), quiet, 255);
    const auto path = dir.path() / "barras.pgm";
    std::ofstream out(path, std::ios::binary);
    // Binary grayscale PGM: magic P5, then width, height and maximum value, then the same row
    // written once per pixel of height.
    out << "P5\n" << row.size() << " " << height << "\n255\n";
    for (int y = 0; y < height; ++y)
      out.write(reinterpret_cast<const char*>(row.data()), row.size());
    out.close();
    // zbarimg prints each symbol as its type and data, such as I2/5:<digits>. --quiet drops its
    // summary, and stderr is merged so a tool error appears in the failure message.
    const std::string scanned = Salida("zbarimg --quiet '" + path.string() + "' 2>&1");
    EXPECT_NE(scanned.find("I2/5:" + code), std::string::npos) << scanned;
    EXPECT_EQ(scanned.substr(scanned.find("I2/5:") + 5, 11), "30712345671")
        << "the CUIT reads back";
  }
}

TEST(GetQrAfip, CarriesTheVouchersCurrency) {
  const auto json_of = [](const std::string& url) {
    const std::string prefix = std::string(kUrlQrAfip) + "?p=";
    EXPECT_EQ(url.rfind(prefix, 0), 0u) << url;
    const auto bytes = helper::DecodeBase64(url.substr(prefix.size()));
    EXPECT_TRUE(bytes.has_value());
    return std::string(bytes->begin(), bytes->end());
  };
  // The comparison is against an exact string, so key order (alphabetical), number formatting and
  // the defaults PES and ctz 1, for a call without a currency, all matter.
  EXPECT_EQ(json_of(Tango::GetQrAfip(DateTime::FromCivil(2024, 1, 31), 30712345671, 6, 2, 15, 96,
                                     1234567.5, 30123456, "74123456789012")),
            "{\"codAut\":74123456789012,\"ctz\":1,\"cuit\":30712345671,\"fecha\":\"2024-01-31\","
            "\"importe\":1234567.5,\"moneda\":\"PES\",\"nroCmp\":15,\"nroDocRec\":30123456,"
            "\"ptoVta\":2,\"tipoCmp\":6,\"tipoCodAut\":\"E\",\"tipoDocRec\":96,\"ver\":1}");
  const std::string dolares =
      json_of(Tango::GetQrAfip(DateTime::FromCivil(2024, 1, 31), 30712345671, 1, 3, 7, 80, 100.25,
                               30712345671, "74123456789012", "DOL", 1012.5));
  EXPECT_NE(dolares.find("\"ctz\":1012.5,"), std::string::npos) << dolares;
  EXPECT_NE(dolares.find("\"moneda\":\"DOL\","), std::string::npos) << dolares;
  // Amount and rate as the CAE request carries them: two and six decimals.
  const std::string cortado =
      json_of(Tango::GetQrAfip(DateTime::FromCivil(2024, 1, 31), 30712345671, 6, 2, 15, 99,
                               1029.4567, 0, "74123456789012", "DOL", 1012.12345678));
  // Both values are rounded, not cut: 1029.4567 gives 1029.46 and 1012.12345678 gives 1012.123457.
  // A document number of 0 is still written.
  EXPECT_NE(cortado.find("\"importe\":1029.46,"), std::string::npos) << cortado;
  EXPECT_NE(cortado.find("\"ctz\":1012.123457,"), std::string::npos) << cortado;
  EXPECT_NE(cortado.find("\"nroDocRec\":0,"), std::string::npos) << cortado;
}

}  // namespace
}  // namespace ov::tango
