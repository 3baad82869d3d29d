// One list of secret names serves the data layer's log and the request log alike.
#include "helper/secret_name.h"

#include <gtest/gtest.h>

namespace ov::helper {
namespace {

TEST(SecretName, EveryWordOfEitherLogAnywhereInTheNameAndInAnyCase) {
  const struct {
    const char* name;
    bool secret;
  } cases[] = {
      {"password", true},      {"SmtpPassword", true},
      {"passwd", true},        {"pwd", true},
      {"Clave", true},         {"client_secret", true},
      {"access_token", true},  {"Token", true},
      {"Authorization", true}, {"apikey", true},
      {"API_KEY", true},       {"cipher_text", true},
      {"Cipher_Text", true},   {"datos_json", true},
      {"CONFIG_JSON", true},   {"_json", false},
      {"json_datos", false},   {"nombre_base", false},
      {"id", false},           {"topic", false},
      {"cipher", false},       {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsSecretName(c.name), c.secret) << c.name;
}

}  // namespace
}  // namespace ov::helper
