/*
 * Protects config.ini values at rest with AES-256-GCM under the 32-byte key kept as base64 in the
 * folder's config.key. ProtectValue draws a fresh random nonce for every call and stores the
 * prefix followed by base64 of nonce (12 bytes), ciphertext and tag (16 bytes). RevealValue splits
 * that layout back apart and fails when the tag does not verify under the key. Text without the
 * prefix passes through RevealValue unchanged.
 */
#include "service/config/protected_value.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "helper/encoding.h"

namespace ov::service {

namespace {

constexpr int kKeyLen = 32;
constexpr int kNonceLen = 12;
constexpr int kTagLen = 16;

// Stored values and the key are one line of base64 each.
std::optional<helper::Bytes> B64Decode(const std::string& text) {
  return helper::DecodeBase64(text, helper::Base64Lines::kRefused);
}

Result<helper::Bytes> DecodeKey(const std::string& key_b64) {
  auto key = B64Decode(key_b64);
  // Both the key file and callers' keys must decode to exactly 32 bytes, the AES-256 key length.
  if (!key || key->size() != kKeyLen) return Status::Error("the key is not base64 of 32 bytes");
  return std::move(*key);
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

// The prefix counts only at the very start of the value.
bool IsProtected(const std::string& value) { return value.rfind(kProtectedPrefix, 0) == 0; }

std::string NewConfigKey() {
  unsigned char key[kKeyLen];
  RAND_bytes(key, kKeyLen);
  return helper::EncodeBase64(std::span<const std::uint8_t>(key, kKeyLen));
}

// Only the first line counts, with trailing CR and spaces removed. The key is decoded here only to
// check it, and the base64 text is what is returned.
Result<std::string> ReadConfigKey(const std::string& folder) {
  std::ifstream in(folder + "/" + kConfigKeyFile);
  if (!in) return Status::Error(std::string("cannot open ") + kConfigKeyFile);
  std::string line;
  std::getline(in, line);
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  auto key = DecodeKey(line);
  if (!key) return Status::Error(std::string(kConfigKeyFile) + ": " + key.error());
  return line;
}

Result<std::string> ProtectValue(const std::string& plain, const std::string& key_b64) {
  auto key = DecodeKey(key_b64);
  if (!key) return key.status();
  // Layout is nonce, ciphertext and tag; GCM ciphertext is as long as the plain text, so 5 plain
  // bytes give 33 bytes and 44 base64 characters.
  std::vector<unsigned char> buf(kNonceLen + plain.size() + kTagLen);
  RAND_bytes(buf.data(), kNonceLen);
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  if (!ctx ||
      EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), buf.data()) != 1 ||
      EVP_EncryptUpdate(ctx.get(), buf.data() + kNonceLen, &len,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), buf.data() + kNonceLen + len, &len) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagLen,
                          buf.data() + kNonceLen + plain.size()) != 1) {
    return Status::Error("encryption failed");
  }
  return std::string(kProtectedPrefix) + helper::EncodeBase64(buf);
}

Result<std::string> RevealValue(const std::string& value, const std::string& key_b64) {
  if (!IsProtected(value)) return value;
  auto stored = B64Decode(value.substr(std::string(kProtectedPrefix).size()));
  // 28 bytes is the shortest valid value, a nonce and a tag around an empty plain text.
  if (!stored || stored->size() < kNonceLen + kTagLen) {
    return Status::Error("malformed protected value");
  }
  helper::Bytes& buf = *stored;  // the tag setter takes a writable pointer
  auto key = DecodeKey(key_b64);
  if (!key) return key.status();
  const std::size_t text_len = buf.size() - kNonceLen - kTagLen;
  std::string plain(text_len, '\0');
  CipherCtx ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int len = 0;
  if (!ctx ||
      EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key->data(), buf.data()) != 1 ||
      EVP_DecryptUpdate(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()), &len,
                        buf.data() + kNonceLen, static_cast<int>(text_len)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagLen,
                          buf.data() + kNonceLen + text_len) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), reinterpret_cast<unsigned char*>(plain.data()) + len, &len) !=
          1) {
    return Status::Error("protected value does not match the key");
  }
  return plain;
}

}  // namespace ov::service
