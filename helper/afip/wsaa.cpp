/*
 * Implements the agency's login: the loginCms SOAP call, the text of the login ticket request,
 * reading the access ticket that comes back and its JSON cache form, date-times on the agency's
 * clock, and loading, signing with and fingerprinting the certificate and RSA key. Per the header,
 * the signed request bytes go as base64 in LoginCms::in0, and the answer's loginCmsReturn text is
 * what DecodeLoginTicketResponse reads. OpenSslError reports failures by draining OpenSSL's
 * per-thread error queue, so the loading and signing entry points clear that queue first and
 * report only their own errors.
 */
#include "helper/afip/wsaa.h"

#include <openssl/asn1.h>
#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/decoder.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <spdlog/spdlog.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>
#include <span>
#include <sstream>

#include "helper/afip/facura_electronica_v1.h"
#include "helper/encoding.h"

namespace ov::helper {

Result<LoginCmsResponse> LoginCMS::LoginCms(const ov::helper::LoginCms& request) {
  LoginCmsResponse response;
  // Some agency hosts qualify the answer with their endpoint's address instead of the
  // service's namespace.
  const auto namespace_ok = [this](const std::string& ns) {
    // Four namespaces are accepted: the service's, the endpoint this client calls, and either
    // published WSAA address.
    return ns == kWsaaNs || ns == client_.url || ns == kUrlWSAAPrueba || ns == kUrlWSAAProduccion;
  };
  // The callback receives the answer's element; a wrong name or namespace becomes an error instead
  // of a half-filled response.
  const Status st = client_.CallRaw(
      "", soap::Encode(request),
      [&](pugi::xml_node node) {
        if (soap::LocalName(node) != LoginCmsResponse::kElement ||
            !namespace_ok(soap::NamespaceOf(node))) {
          // The message always cites kWsaaNs, even though the other accepted namespaces would also
          // have passed.
          return Status::Error("expected element <" + std::string(LoginCmsResponse::kElement) +
                               "> in namespace " + std::string(kWsaaNs) + " but have <" +
                               soap::LocalName(node) + ">");
        }
        return soap::Decode(node, response);
      },
      ov::helper::LoginCms::kElement);
  // On any failure the partly decoded response is dropped, so callers get either an error or a
  // complete record.
  if (!st.ok()) return st;
  return response;
}

LoginCMS NewLoginCMS(SOAPClient client) { return LoginCMS(std::move(client)); }

// Texts are escaped; UniqueId is a number and needs no escaping. For example, UniqueId 42 yields
// the text "<loginTicketRequest><header><uniqueId>42</uniqueId>…".
std::string EncodeLoginTicketRequest(const LoginTicketRequest& request) {
  std::string out = "<loginTicketRequest><header><uniqueId>";
  out += std::to_string(request.UniqueId);
  out += "</uniqueId><generationTime>" + soap::Escape(request.GenerationTime);
  out += "</generationTime><expirationTime>" + soap::Escape(request.ExpirationTime);
  out += "</expirationTime></header><service>" + soap::Escape(request.Service);
  out += "</service></loginTicketRequest>";
  return out;
}

namespace {
// Keeps the namespace and local name so that the JSON cache can record them.
XMLName NameOf(pugi::xml_node node) { return {soap::NamespaceOf(node), soap::LocalName(node)}; }

// Matches on the local name alone, whatever the prefix or namespace, and returns the first match.
// It returns an empty node when none matches, which callers either test or pass to soap::TextOf.
pugi::xml_node Child(pugi::xml_node node, std::string_view local) {
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && soap::LocalName(c) == local) return c;
  }
  return {};
}
}  // namespace

Result<LoginCmsReturn> DecodeLoginTicketResponse(std::string_view xml) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(xml.data(), xml.size());
  // pugixml's description is appended so that a truncated or non-XML answer is reported with its
  // cause.
  if (!parsed) return Status::Error(std::string("XML syntax error: ") + parsed.description());
  const pugi::xml_node root = doc.document_element();
  // Only the local name of the root is checked; its namespace is recorded but not enforced.
  if (soap::LocalName(root) != "loginTicketResponse") {
    return Status::Error("expected element type <loginTicketResponse> but have <" +
                         soap::LocalName(root) + ">");
  }
  LoginCmsReturn t;
  t.XMLName = NameOf(root);
  // A missing header or credentials element is not an error; its fields stay empty, and a caller
  // must check Token and ExpirationTime itself.
  if (const pugi::xml_node h = Child(root, "header")) {
    t.Header.XMLName = NameOf(h);
    t.Header.Source = soap::TextOf(Child(h, "source"));
    t.Header.Destination = soap::TextOf(Child(h, "destination"));
    t.Header.UniqueId = soap::TextOf(Child(h, "uniqueId"));
    t.Header.GenerationTime = soap::TextOf(Child(h, "generationTime"));
    t.Header.ExpirationTime = soap::TextOf(Child(h, "expirationTime"));
  }
  if (const pugi::xml_node c = Child(root, "credentials")) {
    t.Credentials.XMLName = NameOf(c);
    t.Credentials.Token = soap::TextOf(Child(c, "token"));
    t.Credentials.Sign = soap::TextOf(Child(c, "sign"));
  }
  return t;
}

namespace {
nlohmann::ordered_json NameJson(const XMLName& n) {
  nlohmann::ordered_json j;
  j["Space"] = n.Space;
  j["Local"] = n.Local;
  return j;
}
// Returns empty for a non-object, a missing key, or a value that is not a string. So {"Token": 5}
// reads as "".
std::string Str(const nlohmann::json& j, const char* key) {
  if (!j.is_object()) return {};
  const auto it = j.find(key);
  return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

// ordered_json keeps insertion order, so the cache lists XMLName, Header and Credentials in that
// order.
nlohmann::ordered_json TicketToJson(const LoginCmsReturn& t) {
  nlohmann::ordered_json j;
  j["XMLName"] = NameJson(t.XMLName);
  nlohmann::ordered_json h;
  h["XMLName"] = NameJson(t.Header.XMLName);
  h["Source"] = t.Header.Source;
  h["Destination"] = t.Header.Destination;
  h["UniqueId"] = t.Header.UniqueId;
  h["GenerationTime"] = t.Header.GenerationTime;
  h["ExpirationTime"] = t.Header.ExpirationTime;
  j["Header"] = std::move(h);
  nlohmann::ordered_json c;
  c["XMLName"] = NameJson(t.Credentials.XMLName);
  c["Token"] = t.Credentials.Token;
  c["Sign"] = t.Credentials.Sign;
  j["Credentials"] = std::move(c);
  return j;
}

// Only the two times, Token and Sign are read back; XMLName, Source, Destination and UniqueId stay
// empty in a ticket loaded from the cache.
LoginCmsReturn TicketFromJson(const nlohmann::json& j) {
  LoginCmsReturn t;
  if (!j.is_object()) return t;
  if (const auto h = j.find("Header"); h != j.end()) {
    t.Header.GenerationTime = Str(*h, "GenerationTime");
    t.Header.ExpirationTime = Str(*h, "ExpirationTime");
  }
  if (const auto c = j.find("Credentials"); c != j.end()) {
    t.Credentials.Token = Str(*c, "Token");
    t.Credentials.Sign = Str(*c, "Sign");
  }
  return t;
}

Result<std::chrono::system_clock::time_point> GetDateWsFe(std::string_view text) {
  const auto fail = [&](const std::string& why) {
    return Status::Error("parsing time \"" + std::string(text) + "\" as RFC 3339: " + why);
  };
  std::size_t pos = 0;
  // Reads exactly `digits` decimal digits. On a short or non-digit run it fails without moving
  // pos.
  const auto number = [&](int digits, int* out) {
    if (pos + digits > text.size()) return false;
    int v = 0;
    for (int i = 0; i < digits; ++i) {
      const char c = text[pos + i];
      if (!std::isdigit(static_cast<unsigned char>(c))) return false;
      v = v * 10 + (c - '0');
    }
    pos += digits;
    *out = v;
    return true;
  };
  const auto expect = [&](char c) {
    if (pos < text.size() && text[pos] == c) {
      ++pos;
      return true;
    }
    return false;
  };
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // The layout is fixed: four-digit year, two-digit fields, an uppercase 'T', and no leap of
  // width.
  if (!number(4, &year) || !expect('-') || !number(2, &month) || !expect('-') || !number(2, &day) ||
      !expect('T') || !number(2, &hour) || !expect(':') || !number(2, &minute) || !expect(':') ||
      !number(2, &second)) {
    return fail("malformed date or time");
  }
  std::chrono::nanoseconds fraction{0};
  if (expect('.')) {
    // Digits are weighted from a tenth of a second down. ".25" gives 2·100000000 + 5·10000000 =
    // 250000000 ns. Past nine digits the scale reaches 0, so further digits are accepted but add
    // nothing.
    std::int64_t scale = 100000000, ns = 0;
    const std::size_t start = pos;
    while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
      ns += (text[pos] - '0') * scale;
      scale /= 10;
      ++pos;
    }
    if (pos == start) return fail("malformed fraction");
    fraction = std::chrono::nanoseconds(ns);
  }
  int offset_minutes = 0;
  // 'Z' leaves the offset at zero.
  if (expect('Z')) {
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos++] == '-' ? -1 : 1;
    int oh = 0, om = 0;
    if (!number(2, &oh) || !expect(':') || !number(2, &om) || oh > 23 || om > 59) {
      return fail("malformed zone");
    }
    // For "-03:00" this gives -180 minutes. Subtracting it later adds three hours, so
    // 10:00:00-03:00 becomes 13:00:00 UTC.
    offset_minutes = sign * (oh * 60 + om);
  } else {
    return fail("missing zone");
  }
  // Any trailing text, including a space, makes the whole value invalid.
  if (pos != text.size()) return fail("extra text");
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                                        std::chrono::day(day)};
  // The clock counts nanoseconds from 1970 in 64 bits.
  if (year < 1678 || year > 2261) return fail("year out of range");
  // ymd.ok() rejects impossible days, such as the 30th of February. Second 60 is refused too.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 59) return fail("value out of range");
  const auto local = std::chrono::sys_days(ymd) + std::chrono::hours(hour) +
                     std::chrono::minutes(minute) + std::chrono::seconds(second);
  // The cast truncates the nanosecond sum to the system clock's tick, which may be coarser.
  return std::chrono::time_point_cast<std::chrono::system_clock::duration>(
      local - std::chrono::minutes(offset_minutes) + fraction);
}

std::string AgencyDateTime(std::chrono::system_clock::time_point instant) {
  using namespace std::chrono;
  // Flooring to seconds first drops sub-second parts. Flooring, rather than truncating, also keeps
  // instants before 1970 on the right second.
  const auto agency = floor<seconds>(instant) - hours(3);
  // floor<days> finds the agency's midnight. For example, 01:30 UTC is shifted to 22:30 and falls
  // on the previous calendar day.
  const auto day = floor<days>(agency);
  const year_month_day ymd{day};
  const hh_mm_ss hms{agency - day};
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02ld:%02ld:%02ld-03:00", int(ymd.year()),
                unsigned(ymd.month()), unsigned(ymd.day()), long(hms.hours().count()),
                long(hms.minutes().count()), long(hms.seconds().count()));
  return buf;
}

namespace {

// Joins every queued OpenSSL error with "; " and empties the queue. The fallback is used only when
// nothing was queued.
std::string OpenSslError(const char* fallback) {
  std::string text;
  while (const unsigned long e = ERR_get_error()) {
    char buf[256];
    ERR_error_string_n(e, buf, sizeof buf);
    if (!text.empty()) text += "; ";
    text += buf;
  }
  return text.empty() ? fallback : text;
}

Result<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // errno is read right after the failed open, so the message carries the operating system's
  // reason.
  if (!in) return Status::Error("open " + path + ": " + std::strerror(errno));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The bytes of the first PEM block, whatever its type line; nothing when there is none or its
// body is not base64.
std::optional<std::vector<std::uint8_t>> FirstPemBlock(const std::string& text) {
  // The BIO reads `text` in place, so `text` must outlive it. Only the first block is read, so of
  // a certificate chain only the first certificate is used.
  const std::unique_ptr<BIO, decltype(&BIO_free)> in(
      BIO_new_mem_buf(text.data(), static_cast<int>(text.size())), BIO_free);
  char* name = nullptr;
  char* header = nullptr;
  unsigned char* data = nullptr;
  long len = 0;
  const bool read = in && PEM_read_bio(in.get(), &name, &header, &data, &len) == 1;
  std::optional<std::vector<std::uint8_t>> out;
  if (read && len > 0) out.emplace(data, data + len);
  // PEM_read_bio allocates name, header and data on success; freeing them unconditionally is
  // harmless when they stayed null.
  OPENSSL_free(name);
  OPENSSL_free(header);
  OPENSSL_free(data);
  // A file without a block leaves "no start line" queued; the cause is reported apart.
  ERR_clear_error();
  return out;
}

// RSAPrivateKey is a SEQUENCE of INTEGERs; PKCS#8 wraps a key as INTEGER, SEQUENCE, OCTET STRING,
// which the decoder would also take.
bool IsPkcs1Shape(const std::vector<std::uint8_t>& der) {
  // The DER is parsed as a generic SEQUENCE; anything that is not one fails here.
  const unsigned char* p = der.data();
  STACK_OF(ASN1_TYPE)* seq = d2i_ASN1_SEQUENCE_ANY(nullptr, &p, static_cast<long>(der.size()));
  if (!seq) return false;
  // RSAPrivateKey begins with nine INTEGERs: version, n, e, d, p, q and the three CRT values. A
  // PKCS#8 key fails at element 1, which is a SEQUENCE.
  bool ok = sk_ASN1_TYPE_num(seq) >= 9;
  for (int i = 0; ok && i < 9; ++i)
    ok = ASN1_TYPE_get(sk_ASN1_TYPE_value(seq, i)) == V_ASN1_INTEGER;
  sk_ASN1_TYPE_pop_free(seq, ASN1_TYPE_free);
  return ok;
}

}  // namespace

// Both files are read before either is parsed, so an unreadable key file is reported ahead of a
// malformed certificate.
Result<CertificateKey> LoadX509KeyPair(const std::string& cert_file, const std::string& key_file) {
  ERR_clear_error();
  const auto cert_text = ReadFile(cert_file);
  if (!cert_text) {
    SPDLOG_ERROR("cfload: {}", cert_text.error());
    return cert_text.status();
  }
  const auto key_text = ReadFile(key_file);
  if (!key_text) {
    SPDLOG_ERROR("kfload: {}", key_text.error());
    return key_text.status();
  }
  CertificateKey pair;
  const auto cert_der = FirstPemBlock(cert_text.value());
  if (cert_der) {
    const unsigned char* p = cert_der->data();
    // The first block is decoded as a certificate whatever its type line says; a key block placed
    // there fails in d2i_X509.
    pair.Certificate.reset(d2i_X509(nullptr, &p, static_cast<long>(cert_der->size())));
  }
  if (!pair.Certificate) {
    const std::string cause = cert_der ? "x509: " + OpenSslError("malformed certificate")
                                       : std::string("x509: no PEM block in certificate file");
    SPDLOG_ERROR("parsex509: {}", cause);
    return Status::Error(cause);
  }
  const auto key_der = FirstPemBlock(key_text.value());
  if (key_der && IsPkcs1Shape(*key_der)) {
    // Only a PKCS#1 RSAPrivateKey: the "type-specific" structure of an RSA key.
    EVP_PKEY* key = nullptr;
    // The decoder is limited to DER, the type-specific structure and RSA, so no other key format
    // can slip through once the shape check has passed.
    OSSL_DECODER_CTX* dctx = OSSL_DECODER_CTX_new_for_pkey(&key, "DER", "type-specific", "RSA",
                                                           EVP_PKEY_KEYPAIR, nullptr, nullptr);
    if (dctx) {
      const unsigned char* p = key_der->data();
      std::size_t len = key_der->size();
      // Leftover bytes after the key (len != 0) reject the key even when decoding succeeded.
      if (OSSL_DECODER_from_data(dctx, &p, &len) != 1 || len != 0) {
        EVP_PKEY_free(key);
        key = nullptr;
      }
      OSSL_DECODER_CTX_free(dctx);
    }
    pair.Key.reset(key);
  }
  if (!pair.Key) {
    // When the block exists but failed the shape check, nothing may be queued, and the text falls
    // back to "malformed key".
    const std::string cause = key_der
                                  ? "not a PKCS#1 RSA private key: " + OpenSslError("malformed key")
                                  : std::string("x509: no PEM block in key file");
    SPDLOG_ERROR("parsekey: {}", cause);
    return Status::Error(cause);
  }
  return pair;
}

namespace {
struct BioDeleter {
  void operator()(BIO* b) const { BIO_free(b); }
};
struct CmsDeleter {
  void operator()(CMS_ContentInfo* c) const { CMS_ContentInfo_free(c); }
};
using BioPtr = std::unique_ptr<BIO, BioDeleter>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsDeleter>;

// A read-only BIO over `content` without a copy; `content` must outlive it.
BioPtr MemoryOf(std::string_view content) {
  return BioPtr(BIO_new_mem_buf(content.data(), static_cast<int>(content.size())));
}
}  // namespace

Result<std::vector<std::uint8_t>> SignAttached(std::string_view content, X509* certificate,
                                               EVP_PKEY* key) {
  ERR_clear_error();
  const auto fail = [](const char* what) {
    return Status::Error(std::string(what) + OpenSslError("unknown error"));
  };
  BioPtr in = MemoryOf(content);
  // CMS_PARTIAL defers signing until a signer is added. CMS_BINARY keeps the bytes as given, with
  // no line-ending translation. Without CMS_DETACHED the content stays inside the signed data.
  CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, in.get(), CMS_BINARY | CMS_PARTIAL));
  if (!cms) return fail("Cannot initialize signed data: ");
  // CMS_NOSMIMECAP leaves out the S/MIME capabilities attribute. The certificate is embedded
  // because CMS_NOCERTS is not given.
  if (!CMS_add1_signer(cms.get(), certificate, key, EVP_sha1(), CMS_BINARY | CMS_NOSMIMECAP)) {
    return fail("Cannot add signer: ");
  }
  // CMS_final reads the content from `in` a second time to compute the digest and signature.
  if (CMS_final(cms.get(), in.get(), nullptr, CMS_BINARY) != 1) {
    return fail("Cannot finish signing data: ");
  }
  unsigned char* der = nullptr;
  const int len = i2d_CMS_ContentInfo(cms.get(), &der);
  if (len <= 0) return fail("Cannot finish signing data: ");
  std::vector<std::uint8_t> out(der, der + len);
  OPENSSL_free(der);

  // The round trip parses the DER back and verifies the signature against the embedded
  // certificate. CMS_NO_SIGNER_CERT_VERIFY skips chain validation; the content written to sink is
  // discarded.
  const unsigned char* p = out.data();
  CmsPtr back(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(out.size())));
  if (!back) return fail("Cannot parse our signed data: ");
  BioPtr sink(BIO_new(BIO_s_mem()));
  if (CMS_verify(back.get(), nullptr, nullptr, nullptr, sink.get(),
                 CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY) != 1) {
    return fail("Cannot verify our signed data: ");
  }
  return out;
}

std::string CertificateFingerprint(X509* certificate) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // Returns an empty string when hashing fails; otherwise the 32 SHA-256 bytes are hex-encoded.
  if (X509_digest(certificate, EVP_sha256(), md, &len) != 1) return {};
  return EncodeHex(std::span<const std::uint8_t>(md, len));
}

}  // namespace ov::helper
