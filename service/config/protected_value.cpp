#include "service/config/protected_value.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <fstream>
#include <memory>
#include <vector>

namespace ov::service {

namespace {

constexpr int kKeyLen = 32;
constexpr int kNonceLen = 12;
constexpr int kTagLen = 16;

std::string B64Encode(const unsigned char* data, std::size_t len) {
  std::string out(4 * ((len + 2) / 3), '\0');
  const int n =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(len));
  out.resize(n);
  return out;
}

// Strict standard base64 (with padding); false on anything else.
bool B64Decode(const std::string& text, std::vector<unsigned char>& out) {
  if (text.empty() || text.size() % 4 != 0) return false;
  out.assign(3 * text.size() / 4, 0);
  const int n = EVP_DecodeBlock(out.data(), reinterpret_cast<const unsigned char*>(text.data()),
                                static_cast<int>(text.size()));
  if (n < 0) return false;
  std::size_t pad = 0;
  if (text.back() == '=') ++pad;
  if (text.size() > 1 && text[text.size() - 2] == '=') ++pad;
  out.resize(static_cast<std::size_t>(n) - pad);
  return true;
}

Result<std::vector<unsigned char>> DecodeKey(const std::string& key_b64) {
  std::vector<unsigned char> key;
  if (!B64Decode(key_b64, key) || key.size() != kKeyLen) {
    return Status::Error("the key is not base64 of 32 bytes");
  }
  return key;
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

}  // namespace

bool IsProtected(const std::string& value) { return value.rfind(kProtectedPrefix, 0) == 0; }

std::string NewConfigKey() {
  unsigned char key[kKeyLen];
  RAND_bytes(key, kKeyLen);
  return B64Encode(key, kKeyLen);
}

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
  return std::string(kProtectedPrefix) + B64Encode(buf.data(), buf.size());
}

Result<std::string> RevealValue(const std::string& value, const std::string& key_b64) {
  if (!IsProtected(value)) return value;
  std::vector<unsigned char> buf;
  if (!B64Decode(value.substr(std::string(kProtectedPrefix).size()), buf) ||
      buf.size() < kNonceLen + kTagLen) {
    return Status::Error("malformed protected value");
  }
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
