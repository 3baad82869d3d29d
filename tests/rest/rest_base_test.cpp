// The request context's own parts that need no server: query values, error entries, credentials.
#include "service/rest/rest_base.h"

#include <gtest/gtest.h>

#include "helper/encoding.h"
#include "service/rest/regdevice.h"
#include "tests/support/log_capture.h"

namespace ov::rest {
namespace {

// The query repeats per_page, leaves page empty and lacks size_img. The first value, 20, wins over
// 30. An empty value falls back to the default just like a missing key. The encoded q comes back
// with + as a space and %21 as !.
TEST(RestBaseParts, GetValueParamTakesTheFirstNonEmptyValue) {
  RestBase rb;
  rb.Param = ParseQuery("per_page=20&per_page=30&page=&q=a+b%21");
  EXPECT_EQ(rb.GetValueParam("per_page", "100"), "20");
  EXPECT_EQ(rb.GetValueParam("page", "0"), "0");
  EXPECT_EQ(rb.GetValueParam("size_img", "256"), "256");
  EXPECT_EQ(rb.GetValueParam("q", ""), "a b!");
}

TEST(RestBaseParts, AddLogKindsAndTheirLogLine) {
  RestBase rb;
  test::LogCapture log;
  // kComprobanteInvalido maps to code 3000 and the description "Comprobante Invalido". The detail
  // is stored as given, and all three appear tab-separated in the logged line.
  rb.AddLog("detalle", kComprobanteInvalido);
  ASSERT_EQ(rb.GetSizeLog(), 1u);
  EXPECT_EQ(rb.log_err[0].CodigoError, 3000);
  EXPECT_EQ(rb.log_err[0].DescError, "Comprobante Invalido");
  EXPECT_EQ(rb.log_err[0].DetalleError, "detalle");
  EXPECT_NE(
      log.text().find(
          "AddLog -> CodigoError: 3000 \tDescError: Comprobante Invalido \tDetalleError: detalle"),
      std::string::npos);
  // A number that is not one of the known kinds is refused with std::logic_error instead of being
  // logged.
  EXPECT_THROW(rb.AddLog("x", 3), std::logic_error);
}

TEST(RestBaseParts, GetLogShapes) {
  RestBase none;
  // With no entries the list is JSON null, not an empty array, and the uri is echoed back.
  EXPECT_EQ(none.GetLog("/x"), R"({"errores":null,"uri":"/x"})");
  RestBase empty_details;
  empty_details.AddLog("", kJsonInvalido);
  EXPECT_EQ(
      empty_details.GetLog("/x"),
      R"({"errores":[{"codigo_error":1000,"desc_error":"Json Invalido","detalle_error":""}],"uri":"/x"})");
  RestBase blanks;
  // kErrorDesconocido gives another shape: a top-level "error" key holding the detail with its
  // blanks trimmed, so " uno " reads "uno".
  blanks.AddLog(" uno ", kErrorDesconocido);
  EXPECT_EQ(nlohmann::json::parse(blanks.GetLog("/x"))["error"], "uno");
}

// The first colon splits user from password, so a password may itself hold colons. The scheme word
// matches in any case, and an empty password is accepted. A payload with no colon, another scheme
// or an empty header is refused.
TEST(RestBaseParts, BasicCredentials) {
  const struct {
    std::string header;
    bool ok;
    const char* user;
    const char* password;
  } cases[] = {{"Basic " + helper::EncodeBase64("ana:se:creta"), true, "ana", "se:creta"},
               {"BASIC " + helper::EncodeBase64("ana:"), true, "ana", ""},
               {"Basic " + helper::EncodeBase64("ana"), false, "", ""},
               {"Basic YW5h", false, "", ""},
               {"Bearer " + helper::EncodeBase64("ana:x"), false, "", ""},
               {"", false, "", ""}};
  for (const auto& tc : cases) {
    std::string user, password;
    EXPECT_EQ(ParseBasicAuth(tc.header, user, password), tc.ok) << tc.header;
    if (tc.ok) {
      EXPECT_EQ(user, tc.user);
      EXPECT_EQ(password, tc.password);
    }
  }
}

TEST(RestBaseParts, DeviceMessageRefusals) {
  const std::string key = "12345678";
  std::string mac = HMACsha256("uuid-1", key);
  std::string upper = mac;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  AesCbcWithIntegrity aes;
  aes.GenerateKeyFromPassword(key);
  const auto wrap = [&](const std::string& plain) {
    return helper::EncodeBase64(aes.Encrypt(plain));
  };
  DeviceInfo info;
  // The message is the base64 of the AES-encrypted JSON. Field names match in any case, but the
  // HMAC of the uuid under the key must be upper case; the lower-case copy below is refused.
  EXPECT_TRUE(RegDevice::AbrirMensaje(
      wrap(R"({"Device_Name":"T","uuid":"uuid-1","hmac256":")" + upper + "\"}"), key, info));
  EXPECT_EQ(info.device_name, "T");
  // A lower-case HMAC, another key, no JSON, no colons, no base64.
  EXPECT_FALSE(RegDevice::AbrirMensaje(
      wrap(R"({"device_name":"T","UUID":"uuid-1","HMAC256":")" + mac + "\"}"), key, info));
  EXPECT_FALSE(RegDevice::AbrirMensaje(
      wrap(R"({"device_name":"T","UUID":"uuid-1","HMAC256":")" + upper + "\"}"), "87654321", info));
  EXPECT_FALSE(RegDevice::AbrirMensaje(wrap("no json"), key, info));
  EXPECT_FALSE(RegDevice::AbrirMensaje(helper::EncodeBase64("sin dos puntos"), key, info));
  EXPECT_FALSE(RegDevice::AbrirMensaje("%%%", key, info));
}

}  // namespace
}  // namespace ov::rest
