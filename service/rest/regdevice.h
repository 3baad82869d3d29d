// Mobile-device records and the cipher of the devices' messages.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "helper/sql/helper_sql.h"

namespace ov::rest {

// The device's message: member names matched without regard to case.
struct DeviceInfo {
  std::string device_name;
  std::string UUID;
  std::string HMAC256;
};

// AES-128-CBC with an HMAC-SHA256 over IV and cipher text; keys from a password.
class AesCbcWithIntegrity {
 public:
  // The salt shared with the mobile app, as 4 base64 characters.
  static constexpr const char* kSalt = "T1Zn";

  void GenerateKeyFromPassword(const std::string& password);
  // "ivB64:macB64:cipherB64" -> plain text; empty when the MAC or the cipher text is wrong.
  std::string Decrypt(const std::string& three_parts) const;
  // The three-part text of a plain text under a random IV (what the app sends).
  std::string Encrypt(const std::string& plain) const;

 private:
  std::vector<unsigned char> aes_key_;
  std::vector<unsigned char> hmac_key_;
};

// A device key: 8 decimal digits, uniform from 10000000 to 99999998, from a secure source.
std::string GetRandomPWD();
// Lower-case hexadecimal of HMAC-SHA256 of the message keyed with the key.
std::string HMACsha256(const std::string& message, const std::string& key);
// Now (plus an offset in seconds) as the text form of the dictionary's date-times.
std::string DateTimeText(long long offset_seconds = 0);

// The pairing context of one request: the dictionary connection and the validity in days.
class RegDevice {
 public:
  RegDevice(helper::ConnSQL& conn, int dias_vencimiento);

  // A pairing request: the device stored with a new key; both empty on refusal. A device that
  // is paired is replaced only by a request under its current key that names it in `id`.
  std::pair<std::string, std::string> SolicitarRegistro(const std::string& cipher_text,
                                                        const std::string& id = {});
  // The device stored with a new key, not yet paired; empty when the id is paired and the
  // request did not prove itself with the current key. Throws when the store refuses.
  std::string Registrar(const std::string& id, const std::string& device_name, bool proven = false);
  // Checks the device's fresh proof and extends its validity.
  bool VerificarRegistro(const std::string& id, const std::string& cipher_text);
  bool NuevaClave(const std::string& id, const std::string& device_name);

  // Opens a device message with the password; false on any refusal. `pairing` picks the
  // wording of the refusal's log line.
  static bool AbrirMensaje(const std::string& cipher_text, const std::string& password,
                           DeviceInfo& info, bool pairing = false);

 private:
  std::string Table() const;
  helper::ConnSQL& conn_;
  int dias_;
};

}  // namespace ov::rest
