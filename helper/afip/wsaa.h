// The tax agency's login (WSAA): signed login ticket, access ticket, certificate and key files.
#pragma once

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "helper/result.h"
#include "helper/afip/wsfe.h"

namespace ov::helper {

// ---- WSAA records ------------------------------------------------------------------------------

struct LoginCms {
  static constexpr std::string_view kElement = "loginCms";
  static constexpr std::string_view kNamespace = kWsaaNs;
  std::string in0;  // base64 of the signed login ticket request
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("in0", s.in0);
  }
};

struct LoginCmsResponse {
  static constexpr std::string_view kElement = "loginCmsResponse";
  static constexpr std::string_view kNamespace = kWsaaNs;
  std::string loginCmsReturn;  // the access ticket document as text
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("loginCmsReturn", s.loginCmsReturn);
  }
};

class LoginCMS {
 public:
  explicit LoginCMS(SOAPClient client) : client_(std::move(client)) {}
  Result<LoginCmsResponse> LoginCms(const ov::helper::LoginCms& request);
  SOAPClient& client() { return client_; }

 private:
  SOAPClient client_;
};

LoginCMS NewLoginCMS(SOAPClient client);

// ---- Login ticket request and access ticket ----------------------------------------------------

struct LoginTicketRequest {
  std::int64_t UniqueId = 0;
  std::string GenerationTime, ExpirationTime;
  std::string Service = "wsfe";
};

// <loginTicketRequest> without declaration or attributes.
std::string EncodeLoginTicketRequest(const LoginTicketRequest& request);

struct XMLName {
  std::string Space, Local;
};

struct LoginCmsReturn {
  ov::helper::XMLName XMLName;
  struct {
    ov::helper::XMLName XMLName;
    std::string Source, Destination, UniqueId, GenerationTime, ExpirationTime;
  } Header;
  struct {
    ov::helper::XMLName XMLName;
    std::string Token, Sign;
  } Credentials;
};

// Reads the <loginTicketResponse> document that the login answers.
Result<LoginCmsReturn> DecodeLoginTicketResponse(std::string_view xml);
// The cache form: keys as the member names, texts as received.
nlohmann::ordered_json TicketToJson(const LoginCmsReturn& ticket);
// Tolerant: members that are missing or of another kind stay empty.
LoginCmsReturn TicketFromJson(const nlohmann::json& json);

// Reads an RFC 3339 date-time (fractional seconds optional, zone required).
Result<std::chrono::system_clock::time_point> GetDateWsFe(std::string_view text);
// The instant on the agency's clock (UTC-3, no daylight saving) with its offset, to the second:
// "2026-12-14T10:00:00-03:00", whatever the host's zone.
std::string AgencyDateTime(std::chrono::system_clock::time_point instant);

// ---- Certificate, key and signature ------------------------------------------------------------

struct X509Deleter {
  void operator()(X509* x) const { X509_free(x); }
};
struct PkeyDeleter {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using X509Ptr = std::unique_ptr<X509, X509Deleter>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyDeleter>;

struct CertificateKey {
  X509Ptr Certificate;
  PkeyPtr Key;
};

// The first PEM block of each file: a DER X.509 certificate and a DER PKCS#1 RSA private key.
Result<CertificateKey> LoadX509KeyPair(const std::string& cert_file, const std::string& key_file);

// CMS SignedData (content attached, SHA-1, signed attributes content type, message digest and
// signing time, the certificate included) as DER, checked by parsing and verifying it back.
Result<std::vector<std::uint8_t>> SignAttached(std::string_view content, X509* certificate,
                                               EVP_PKEY* key);
// The name the login's documented steps give SignAttached. Despite "Detach", the content stays
// attached: the agency reads the ticket request from inside the signed data.
inline Result<std::vector<std::uint8_t>> SignAndDetach(std::string_view content, X509* certificate,
                                                       EVP_PKEY* key) {
  return SignAttached(content, certificate, key);
}

// SHA-256 of the certificate's DER, in hex.
std::string CertificateFingerprint(X509* certificate);

}  // namespace ov::helper
