/*
 * Pairs mobile devices with the service and checks their later proofs, keeping each device as one
 * row of the dictionary's device table. Each device message is base64 of a three-part text that
 * AesCbcWithIntegrity opens with keys derived from a password: the current day's date for a first
 * pairing, the device's stored key afterwards. AbrirMensaje turns such a message into a DeviceInfo
 * and accepts it only when its HMAC256 matches the HMAC of its UUID under that password. Registrar
 * writes a fresh unpaired row that lasts five minutes and returns its key; VerificarRegistro,
 * given a message under that key within the window, pairs the row through NuevaClave and extends
 * it by the configured days.
 */
#include "service/rest/regdevice.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <ctime>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string_view>

#include "helper/encoding.h"
#include "helper/helper_files.h"
#include "helper/helper_json.h"
#include "helper/sql/value.h"
#include "helper/text_case.h"
#include "service/rest/route_util.h"

namespace ov::rest {

namespace {

// Raw HMAC-SHA256 bytes; len comes back as 32, so the result is a 32-byte binary string, not text.
std::string Hmac(const std::string& message, const unsigned char* key, std::size_t key_len) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  HMAC(EVP_sha256(), key, static_cast<int>(key_len),
       reinterpret_cast<const unsigned char*>(message.data()), message.size(), out, &len);
  return std::string(reinterpret_cast<char*>(out), len);
}

// Equal texts, in time that does not depend on where they differ.
bool SameText(const std::string& a, const std::string& b) {
  return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// The app's messages are single-line base64.
std::optional<std::string> Base64(std::string_view text) {
  return helper::DecodeBase64Text(text, helper::Base64Lines::kRefused);
}

// A refusal's line: local date and time, a tab, the text.
void DebugLine(const std::string& text) { helper::Debug(text); }

}  // namespace

std::string HMACsha256(const std::string& message, const std::string& key) {
  return helper::EncodeHex(
      Hmac(message, reinterpret_cast<const unsigned char*>(key.data()), key.size()));
}

// The offset is added before conversion to local time, so DateTimeText(300) is the moment five
// minutes ahead. The fixed-width "%Y%m%d %H:%M:%S" form puts the most significant field first, and
// its first 8 characters are the date's digits alone.
std::string DateTimeText(long long offset_seconds) {
  const std::time_t t = std::time(nullptr) + offset_seconds;
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d %H:%M:%S", &tm);
  return buf;
}

// PBKDF2-HMAC-SHA1 with 1000 rounds yields 48 bytes: the first 16 become the AES-128 key, the last
// 32 the HMAC key. The device must derive its keys the same way for any message to open.
void AesCbcWithIntegrity::GenerateKeyFromPassword(const std::string& password) {
  const std::string salt = Base64(kSalt).value_or("");
  unsigned char out[48];
  PKCS5_PBKDF2_HMAC_SHA1(password.data(), static_cast<int>(password.size()),
                         reinterpret_cast<const unsigned char*>(salt.data()),
                         static_cast<int>(salt.size()), 1000, sizeof out, out);
  aes_key_.assign(out, out + 16);
  hmac_key_.assign(out + 16, out + 48);
}

// Splits on every colon; a text with fewer than three parts is refused, and parts after the third
// are ignored.
std::string AesCbcWithIntegrity::Decrypt(const std::string& three_parts) const {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto colon = three_parts.find(':', start);
    parts.push_back(three_parts.substr(start, colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  if (parts.size() < 3) return {};
  const auto iv_part = Base64(parts[0]);
  const auto cipher_part = Base64(parts[2]);
  if (!iv_part || !cipher_part) return {};
  const std::string& iv = *iv_part;
  const std::string& cipher = *cipher_part;
  // The MAC is checked, in constant time, on its base64 text before anything is decrypted, so a
  // tampered IV or cipher text never reaches AES.
  if (!SameText(helper::EncodeBase64(Hmac(iv + cipher, hmac_key_.data(), hmac_key_.size())),
                parts[1])) {
    return {};
  }
  if (iv.size() != 16 || cipher.empty() || cipher.size() % 16 != 0) return {};
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // Room for one extra block beyond the cipher text, though with padding off the final step writes
  // nothing.
  std::string plain(cipher.size() + 16, '\0');
  int len = 0, total = 0;
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, aes_key_.data(),
                                 reinterpret_cast<const unsigned char*>(iv.data())) != 1) {
    return {};
  }
  // OpenSSL's own padding check is off; the padding is stripped by hand below.
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  if (EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                        reinterpret_cast<const unsigned char*>(cipher.data()),
                        static_cast<int>(cipher.size())) != 1) {
    return {};
  }
  total = len;
  if (EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + total,
                          &len) != 1) {
    return {};
  }
  total += len;
  plain.resize(static_cast<std::size_t>(total));
  // The last byte gives how many bytes to drop: a 32-byte result ending in 0x05 leaves 27. A zero
  // count, or one larger than the text, refuses the message.
  const auto fill = static_cast<unsigned char>(plain.back());
  if (fill == 0 || fill > plain.size()) return {};
  plain.resize(plain.size() - fill);
  return plain;
}

std::string AesCbcWithIntegrity::Encrypt(const std::string& plain) const {
  std::string iv(16, '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(iv.data()), 16);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // PKCS padding adds at most 16 bytes, so plain.size() + 32 always fits.
  std::string cipher(plain.size() + 32, '\0');
  int len = 0, total = 0;
  EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, aes_key_.data(),
                     reinterpret_cast<const unsigned char*>(iv.data()));
  EVP_EncryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()), &len,
                    reinterpret_cast<const unsigned char*>(plain.data()),
                    static_cast<int>(plain.size()));
  total = len;
  EVP_EncryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(cipher.data()) + total, &len);
  total += len;
  cipher.resize(static_cast<std::size_t>(total));
  // The same IV-plus-cipher MAC and the same iv:mac:cipher order that Decrypt expects.
  const std::string mac = Hmac(iv + cipher, hmac_key_.data(), hmac_key_.size());
  return helper::EncodeBase64(iv) + ":" + helper::EncodeBase64(mac) + ":" +
         helper::EncodeBase64(cipher);
}

// A validity of zero days is taken as 15.
RegDevice::RegDevice(helper::ConnSQL& conn, int dias_vencimiento)
    : conn_(conn), dias_(dias_vencimiento == 0 ? 15 : dias_vencimiento) {}

std::string RegDevice::Table() const { return Dic() + ".dbo.OVGateDB_Device"; }

// Three layers are peeled in turn: base64 of the request, the three-part cipher, then a JSON
// object. Only string members count, their names compared in lower case, and a later duplicate
// overwrites an earlier one.
bool RegDevice::AbrirMensaje(const std::string& cipher_text, const std::string& password,
                             DeviceInfo& info, bool pairing) {
  AesCbcWithIntegrity aes;
  aes.GenerateKeyFromPassword(password);
  const auto message = Base64(cipher_text);
  if (!message) {
    DebugLine("Error base64: illegal base64 data");
    return false;
  }
  const std::string& decoded = *message;
  const std::string plain = aes.Decrypt(decoded);
  if (plain.empty()) {
    if (!pairing) DebugLine("Error Decrypt: " + decoded);
    return false;
  }
  const auto j = helper::ParseOutsideJson(plain);
  if (j.is_discarded() || !j.is_object()) {
    if (pairing) {
      DebugLine("Error JSON: invalid JSON - " + plain + " - Len: " + std::to_string(plain.size()));
    } else {
      DebugLine("Error JSON: " + plain);
    }
    return false;
  }
  // Cleared first so fields from an earlier message cannot survive into this one.
  info = {};
  for (auto it = j.begin(); it != j.end(); ++it) {
    if (!it.value().is_string()) continue;
    const std::string key = helper::AsciiLower(it.key());
    if (key == "device_name") info.device_name = it.value().get<std::string>();
    if (key == "uuid") info.UUID = it.value().get<std::string>();
    if (key == "hmac256") info.HMAC256 = it.value().get<std::string>();
  }
  // The device must send the upper-case hex form; a lower-case HMAC256 fails the exact comparison.
  const std::string expected = helper::AsciiUpper(HMACsha256(info.UUID, password));
  if (!SameText(expected, info.HMAC256)) {
    DebugLine(pairing ? "Error control hmac" : "Error control hmac256");
    return false;
  }
  return true;
}

std::string GetRandomPWD() {
  // 89999999 possible keys. kLimit is 47 × 89999999 = 4229999953, so r = 5 gives "10000005" and r
  // = 89999998 gives "99999998".
  constexpr std::uint32_t kLow = 10000000, kCount = 99999998 - 10000000 + 1;
  // Rejection keeps every key equally likely.
  constexpr std::uint32_t kLimit = UINT32_MAX - UINT32_MAX % kCount;
  for (;;) {
    std::uint32_t r = 0;
    if (RAND_bytes(reinterpret_cast<unsigned char*>(&r), sizeof r) != 1) {
      throw std::runtime_error("GetRandomPWD: no random source");
    }
    if (r < kLimit) return std::to_string(kLow + r % kCount);
  }
}

std::pair<std::string, std::string> RegDevice::SolicitarRegistro(const std::string& cipher_text,
                                                                 const std::string& id) {
  DeviceInfo info;
  // First attempt: a new device proves itself with today's date as the password.
  if (AbrirMensaje(cipher_text, DateTimeText().substr(0, 8), info, true)) {
    const std::string key = Registrar(info.UUID, info.device_name);
    if (key.empty()) return {};
    return {key, info.device_name};
  }
  // A paired device asks again under its current key, naming itself.
  if (id.empty()) return {};
  std::string secret;
  try {
    // Only a paired row (state 1) offers a key to try; a failing query counts as a refusal.
    secret = conn_
                 .RowSQL("select secretkey from " + Table() + " where id = ? and state = 1",
                         {helper::Value(id)})
                 .AsString("secretkey");
  } catch (const std::exception&) {
    return {};
  }
  // The message must open under the stored key and name the same id, so one device's key cannot
  // re-pair another id.
  if (secret.empty() || !AbrirMensaje(cipher_text, secret, info, false) || info.UUID != id) {
    return {};
  }
  const std::string key = Registrar(id, info.device_name, true);
  if (key.empty()) return {};
  return {key, info.device_name};
}

std::string RegDevice::Registrar(const std::string& id, const std::string& device_name,
                                 bool proven) {
  const std::string key = GetRandomPWD();
  // Delete and insert in one step: two requests for one id leave one row.
  const bool own = !conn_.InTransaction();
  if (!conn_.BeginTrans()) throw std::runtime_error("Registrar: no se pudo iniciar la transacción");
  try {
    // Knowing a paired device's id must not be enough to unpair it.
    if (!proven && conn_.IntMaxCodigo("select count(*) from " + Table() +
                                          " where id = ? and state = 1 and date >= ?",
                                      {helper::Value(id), helper::Value(DateTimeText())}) > 0) {
      DebugLine("Error registro: dispositivo ya registrado " + id);
      if (own) conn_.Rollback();
      return {};
    }
    conn_.EjecutarSQL("delete from " + Table() + " where id = ?", {helper::Value(id)});
    // Stored unpaired (state 0) with a date five minutes ahead; VerificarRegistro must follow
    // within that window.
    conn_.EjecutarSQL("insert into " + Table() +
                          " (id, device_name, secretkey, date, state, date_sys) "
                          "values (?, ?, ?, ?, 0, ?)",
                      {helper::Value(id), helper::Value(device_name), helper::Value(key),
                       helper::Value(DateTimeText(5 * 60)), helper::Value(DateTimeText())});
    if (own) {
      if (Status st = conn_.Commit(); !st.ok()) throw std::runtime_error(st.message());
    }
  } catch (...) {
    if (own) conn_.Rollback();
    throw;
  }
  return key;
}

bool RegDevice::VerificarRegistro(const std::string& id, const std::string& cipher_text) {
  std::string secret;
  try {
    // No state filter: this finds either a pending row within its five minutes or a paired row
    // still valid.
    auto row = conn_.RowSQL("select secretkey from " + Table() + " where id = ? and date >= ?",
                            {helper::Value(id), helper::Value(DateTimeText())});
    secret = row.AsString("secretkey");
  } catch (const std::exception&) {
    return false;
  }
  if (secret.empty()) return false;
  DeviceInfo info;
  if (!AbrirMensaje(cipher_text, secret, info, false)) return false;
  // The device name from the verified message replaces the stored one.
  return NuevaClave(id, info.device_name);
}

bool RegDevice::NuevaClave(const std::string& id, const std::string& device_name) {
  // The new date is dias_ days of 86400 seconds ahead: 15 days give 1296000 seconds. True is
  // returned once the update has run, whatever number of rows it touched.
  conn_.EjecutarSQL(
      "update " + Table() + " set device_name = ?, state = 1, date = ?, date_sys = ? where id = ?",
      {helper::Value(device_name),
       helper::Value(DateTimeText(static_cast<long long>(dias_) * 86400)),
       helper::Value(DateTimeText()), helper::Value(id)});
  return true;
}

}  // namespace ov::rest
