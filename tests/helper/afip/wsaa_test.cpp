/*
 * Checks the AFIP WSAA helpers end to end. It covers the XML written for a login ticket request,
 * the reading and writing of the agency's timestamps, decoding a login ticket response and its
 * JSON round trip, loading a certificate and RSA key from PEM files, and the CMS SignedData that
 * SignAttached produces. The certificate tests share one temporary directory and test PKI built
 * once per suite, so files written by one test stay visible to the next. Failures in file loading
 * are told apart by the log prefix that each load stage writes.
 */
#include "helper/afip/wsaa.h"

#include <gtest/gtest.h>
#include <openssl/cms.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

#include <chrono>
#include <fstream>
#include <sstream>

#include "tests/support/afip_pki.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"

namespace ov::helper {
namespace {

using std::chrono::system_clock;

// Only the two times are set, so uniqueId comes out as 0 and service as wsfe from the struct's
// defaults. No XML declaration comes before the root and no element carries attributes.
TEST(LoginTicketRequest, IsWrittenWithoutDeclarationOrAttributes) {
  LoginTicketRequest r;
  r.GenerationTime = "2024-03-05T09:07:00";
  r.ExpirationTime = "2024-03-05T22:07:00";
  EXPECT_EQ(EncodeLoginTicketRequest(r),
            "<loginTicketRequest><header><uniqueId>0</uniqueId>"
            "<generationTime>2024-03-05T09:07:00</generationTime>"
            "<expirationTime>2024-03-05T22:07:00</expirationTime></header>"
            "<service>wsfe</service></loginTicketRequest>");
}

// Valid inputs are read as instants in UTC: 09:07 at -03:00 is 12:07Z, and 23:30 at +05:30 on 31
// December is 18:00Z the same day. Fractional seconds are kept as milliseconds. A missing zone, a
// space instead of T, 30 February, year 2999 and the empty string are all refused.
TEST(GetDateWsFe, ReadsRfc3339WithZoneOnly) {
  const auto at = [](int y, unsigned m, unsigned d, int h, int mi, int s) {
    return std::chrono::sys_days(std::chrono::year(y) / m / d) + std::chrono::hours(h) +
           std::chrono::minutes(mi) + std::chrono::seconds(s);
  };
  const struct {
    const char* text;
    bool ok;
    system_clock::time_point utc;
  } cases[] = {
      {"2024-03-05T09:07:00-03:00", true, at(2024, 3, 5, 12, 7, 0)},
      {"2024-03-05T09:07:00.123-03:00", true,
       at(2024, 3, 5, 12, 7, 0) + std::chrono::milliseconds(123)},
      {"2024-03-05T12:07:00Z", true, at(2024, 3, 5, 12, 7, 0)},
      {"2024-12-31T23:30:00+05:30", true, at(2024, 12, 31, 18, 0, 0)},
      {"2024-03-05T09:07:00", false, {}},
      {"2024-03-05 09:07:00-03:00", false, {}},
      {"2024-02-30T09:07:00Z", false, {}},
      {"2999-01-01T00:00:00Z", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    const auto r = GetDateWsFe(c.text);
    ASSERT_EQ(r.ok(), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(r.value(), c.utc) << c.text;
    } else {
      // A refusal's error text must quote the input it refused.
      EXPECT_NE(r.error().find(c.text), std::string::npos) << r.error();
    }
  }
}

TEST(AgencyDateTime, WritesTheAgencysOffsetWhateverTheHostsZone) {
  const auto at = [](int y, unsigned m, unsigned d, int h, int mi, int s) {
    return std::chrono::sys_days(std::chrono::year(y) / m / d) + std::chrono::hours(h) +
           std::chrono::minutes(mi) + std::chrono::seconds(s);
  };
  const struct {
    system_clock::time_point utc;
    const char* text;
  } cases[] = {
      {at(2026, 12, 14, 13, 0, 0), "2026-12-14T10:00:00-03:00"},
      {at(2027, 1, 1, 2, 30, 5) + std::chrono::milliseconds(999), "2026-12-31T23:30:05-03:00"},
      {at(2024, 3, 1, 1, 0, 0), "2024-02-29T22:00:00-03:00"},
  };
  for (const char* zone : {"UTC", "America/Argentina/Buenos_Aires", "Asia/Kolkata"}) {
    // ScopedTimeZone switches the process zone for the loop body and restores it at the end of the
    // scope. Running the same cases under three zones shows the host zone plays no part.
    const test::ScopedTimeZone tz(zone);
    for (const auto& c : cases) {
      EXPECT_EQ(AgencyDateTime(c.utc), c.text) << zone;
      // It reads back as the same instant, to the second.
      EXPECT_EQ(GetDateWsFe(c.text).value(), std::chrono::floor<std::chrono::seconds>(c.utc));
    }
  }
}

// The header's times are kept as the raw strings received, not parsed, as the JSON below shows.
TEST(LoginTicketResponse, DecodesTheTicketAndRejectsOtherDocuments) {
  auto t = DecodeLoginTicketResponse(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<loginTicketResponse version=\"1.0\"><header><source>CN=wsaa</source>"
      "<destination>CN=demo</destination><uniqueId>42</uniqueId>"
      "<generationTime>2024-03-05T09:07:00.000-03:00</generationTime>"
      "<expirationTime>2024-03-05T21:07:00.000-03:00</expirationTime></header>"
      "<credentials><token>T0K</token><sign>S1G</sign></credentials></loginTicketResponse>");
  ASSERT_TRUE(t.ok()) << t.error();
  EXPECT_EQ(t->XMLName.Local, "loginTicketResponse");
  EXPECT_EQ(t->Header.UniqueId, "42");
  EXPECT_EQ(t->Credentials.Token, "T0K");
  // TicketToJson writes every struct member in declaration order, including XMLName with an empty
  // Space, and TicketFromJson reads that JSON back.
  const auto j = TicketToJson(*t);
  EXPECT_EQ(j.dump(),
            "{\"XMLName\":{\"Space\":\"\",\"Local\":\"loginTicketResponse\"},\"Header\":{"
            "\"XMLName\":{\"Space\":\"\",\"Local\":\"header\"},\"Source\":\"CN=wsaa\","
            "\"Destination\":\"CN=demo\",\"UniqueId\":\"42\",\"GenerationTime\":"
            "\"2024-03-05T09:07:00.000-03:00\",\"ExpirationTime\":"
            "\"2024-03-05T21:07:00.000-03:00\"},\"Credentials\":{\"XMLName\":{\"Space\":\"\","
            "\"Local\":\"credentials\"},\"Token\":\"T0K\",\"Sign\":\"S1G\"}}");
  EXPECT_EQ(TicketFromJson(nlohmann::json::parse(j.dump())).Credentials.Sign, "S1G");

  // Empty input and a document whose root is not loginTicketResponse both fail to decode.
  EXPECT_FALSE(DecodeLoginTicketResponse("").ok());
  EXPECT_FALSE(DecodeLoginTicketResponse("<other/>").ok());
}

// Builds one temporary directory, one test PKI and one company certificate for the whole suite,
// and frees them in reverse order after the last test. The static pointers are null outside that
// span.
class CertificateFiles : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    pki_ = new test::AfipPki(dir_->path());
    company_ = new test::CompanyCert(pki_->MakeCompany("empresa", "20111111112"));
  }
  static void TearDownTestSuite() {
    delete company_;
    delete pki_;
    delete dir_;
  }
  // Writes text to a file of that name in the suite's directory and returns its path. An existing
  // file of the same name is overwritten.
  static std::string Write(const std::string& name, const std::string& text) {
    const auto p = (dir_->path() / name).string();
    std::ofstream(p) << text;
    return p;
  }
  static inline test::TempDir* dir_ = nullptr;
  static inline test::AfipPki* pki_ = nullptr;
  static inline test::CompanyCert* company_ = nullptr;
};

// Accepts the company's PEM certificate with its traditional RSA key and rejects every other
// layout. Each rejected case must leave in the log the prefix of the stage that failed.
TEST_F(CertificateFiles, LoadsOnlyPemCertificateAndPkcs1RsaKey) {
  auto ok = LoadX509KeyPair(company_->cert, company_->key);
  ASSERT_TRUE(ok.ok()) << ok.error();
  EXPECT_EQ(EVP_PKEY_get_base_id(ok->Key.get()), EVP_PKEY_RSA);
  // Text ahead of the first block, as openssl pkcs12 writes it, is passed over.
  std::ifstream cert_in(company_->cert);
  std::ostringstream cert_text;
  cert_text << cert_in.rdbuf();
  const auto with_bag =
      Write("bag.pem", "Bag Attributes\n    friendlyName: empresa\n" + cert_text.str());
  EXPECT_TRUE(LoadX509KeyPair(with_bag, company_->key).ok());

  const std::string pkcs8 = (dir_->path() / "pkcs8.key").string();
  // The openssl command line turns the same key into an unencrypted PKCS#8 file and into a
  // password-encrypted traditional RSA file. This gives two keys that hold the right material but
  // in formats the loader must refuse.
  ASSERT_TRUE(
      test::Run("openssl pkcs8 -topk8 -nocrypt -in '" + company_->key + "' -out '" + pkcs8 + "'"));
  const std::string encrypted = (dir_->path() / "enc.key").string();
  ASSERT_TRUE(test::Run("openssl rsa -traditional -aes128 -passout pass:x -in '" + company_->key +
                        "' -out '" + encrypted + "'"));
  const struct {
    const char* name;
    std::string cert, key;
    const char* log;
  } cases[] = {
      {"missing certificate", (dir_->path() / "none.pem").string(), company_->key, "cfload:"},
      {"missing key", company_->cert, (dir_->path() / "none.key").string(), "kfload:"},
      {"no PEM block", Write("plain.pem", "hello"), company_->key, "parsex509:"},
      {"key in certificate file", company_->key, company_->key, "parsex509:"},
      {"PKCS#8 key", company_->cert, pkcs8, "parsekey:"},
      {"password-protected key", company_->cert, encrypted, "parsekey:"},
      {"elliptic-curve key", company_->cert, pki_->server_key, "parsekey:"},
  };
  // A LogCapture is made per case so that each case's log text is checked on its own.
  for (const auto& c : cases) {
    test::LogCapture log;
    const auto r = LoadX509KeyPair(c.cert, c.key);
    EXPECT_FALSE(r.ok()) << c.name;
    EXPECT_NE(log.text().find(c.log), std::string::npos) << c.name << ": " << log.text();
  }
}

// Signs a short text, then takes the DER apart again with OpenSSL to check each field of the
// signed structure.
TEST_F(CertificateFiles, SignedTicketIsAttachedSha1SignedDataWithThreeAttributes) {
  auto pair = LoadX509KeyPair(company_->cert, company_->key);
  ASSERT_TRUE(pair.ok());
  const std::string content = "<loginTicketRequest>x</loginTicketRequest>";
  // Taken before signing so the signingTime attribute can be checked to lie within seconds of it.
  const auto before = std::time(nullptr);
  auto der = SignAttached(content, pair->Certificate.get(), pair->Key.get());
  ASSERT_TRUE(der.ok()) << der.error();

  const unsigned char* p = der->data();
  // d2i_CMS_ContentInfo advances p past the bytes it read. The size is cast because the API takes
  // a long.
  CMS_ContentInfo* cms = d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der->size()));
  ASSERT_NE(cms, nullptr);
  EXPECT_EQ(OBJ_obj2nid(CMS_get0_type(cms)), NID_pkcs7_signed);
  EXPECT_EQ(OBJ_obj2nid(CMS_get0_eContentType(cms)), NID_pkcs7_data);
  // A return of 0 from CMS_is_detached means the signed text travels inside the structure, and it
  // must match the input byte for byte.
  EXPECT_EQ(CMS_is_detached(cms), 0);
  ASN1_OCTET_STRING** econtent = CMS_get0_content(cms);
  ASSERT_TRUE(econtent && *econtent);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(*econtent)),
                        ASN1_STRING_length(*econtent)),
            content);

  // The certificate travels with it, and the signer is named by issuer and serial number.
  STACK_OF(X509)* certs = CMS_get1_certs(cms);
  ASSERT_EQ(sk_X509_num(certs), 1);
  EXPECT_EQ(X509_cmp(sk_X509_value(certs, 0), pair->Certificate.get()), 0);
  // CMS_get1_certs returns a new stack holding its own references, so it is freed with pop_free.
  // The get0 accessors below return pointers owned by cms, which are not freed.
  sk_X509_pop_free(certs, X509_free);
  STACK_OF(CMS_SignerInfo)* signers = CMS_get0_SignerInfos(cms);
  ASSERT_EQ(sk_CMS_SignerInfo_num(signers), 1);
  CMS_SignerInfo* si = sk_CMS_SignerInfo_value(signers, 0);
  ASN1_OCTET_STRING* keyid = nullptr;
  X509_NAME* issuer = nullptr;
  ASN1_INTEGER* serial = nullptr;
  ASSERT_EQ(CMS_SignerInfo_get0_signer_id(si, &keyid, &issuer, &serial), 1);
  // The signer is named by issuer and serial number, so no key identifier is set.
  EXPECT_EQ(keyid, nullptr);
  EXPECT_EQ(X509_NAME_cmp(issuer, X509_get_issuer_name(pair->Certificate.get())), 0);
  EXPECT_EQ(ASN1_INTEGER_cmp(serial, X509_get0_serialNumber(pair->Certificate.get())), 0);

  X509_ALGOR *digest = nullptr, *signature = nullptr;
  CMS_SignerInfo_get0_algs(si, nullptr, nullptr, &digest, &signature);
  EXPECT_EQ(OBJ_obj2nid(digest->algorithm), NID_sha1);
  EXPECT_EQ(OBJ_obj2nid(signature->algorithm), NID_rsaEncryption);

  // There are exactly three signed attributes: contentType, messageDigest and signingTime, each
  // looked up by NID below.
  ASSERT_EQ(CMS_signed_get_attr_count(si), 3);
  const int ct = CMS_signed_get_attr_by_NID(si, NID_pkcs9_contentType, -1);
  ASSERT_GE(ct, 0);
  const ASN1_OBJECT* ct_value = static_cast<const ASN1_OBJECT*>(
      X509_ATTRIBUTE_get0_data(CMS_signed_get_attr(si, ct), 0, V_ASN1_OBJECT, nullptr));
  EXPECT_EQ(OBJ_obj2nid(ct_value), NID_pkcs7_data);
  const int md = CMS_signed_get_attr_by_NID(si, NID_pkcs9_messageDigest, -1);
  ASSERT_GE(md, 0);
  const auto* md_value = static_cast<const ASN1_OCTET_STRING*>(
      X509_ATTRIBUTE_get0_data(CMS_signed_get_attr(si, md), 0, V_ASN1_OCTET_STRING, nullptr));
  unsigned char sha1[SHA_DIGEST_LENGTH];
  SHA1(reinterpret_cast<const unsigned char*>(content.data()), content.size(), sha1);
  ASSERT_EQ(ASN1_STRING_length(md_value), SHA_DIGEST_LENGTH);
  // messageDigest must equal the SHA-1 of the content, computed here independently.
  EXPECT_EQ(std::memcmp(ASN1_STRING_get0_data(md_value), sha1, SHA_DIGEST_LENGTH), 0);
  const int st = CMS_signed_get_attr_by_NID(si, NID_pkcs9_signingTime, -1);
  ASSERT_GE(st, 0);
  const auto* when = static_cast<const ASN1_TIME*>(
      X509_ATTRIBUTE_get0_data(CMS_signed_get_attr(si, st), 0, V_ASN1_UTCTIME, nullptr));
  ASSERT_NE(when, nullptr);
  int days = 0, secs = 0;
  ASN1_TIME* ref = ASN1_TIME_set(nullptr, before);
  // ASN1_TIME_diff gives when minus ref, split into days and seconds. The signing time must fall
  // on the same day and within five seconds of before.
  ASSERT_EQ(ASN1_TIME_diff(&days, &secs, ref, when), 1);
  EXPECT_EQ(days, 0);
  EXPECT_LE(std::abs(secs), 5);
  ASN1_TIME_free(ref);

  // SignedData version 1, and a signature the test authority vouches for.
  BIO* text = BIO_new(BIO_s_mem());
  CMS_ContentInfo_print_ctx(text, cms, 0, nullptr);
  char* printed = nullptr;
  const long n = BIO_get_mem_data(text, &printed);
  // The SignedData version is read from OpenSSL's printed dump of the structure.
  EXPECT_NE(std::string(printed, n).find("version: 1"), std::string::npos);
  BIO_free(text);
  X509_STORE* store = X509_STORE_new();
  X509_STORE_load_file(store, pki_->ca.c_str());
  BIO* out = BIO_new(BIO_s_mem());
  // CMS_verify checks both the signature and the chain to the test CA. CMS_BINARY keeps the
  // content bytes as they are rather than translating line endings.
  EXPECT_EQ(CMS_verify(cms, nullptr, store, nullptr, out, CMS_BINARY), 1);
  BIO_free(out);
  X509_STORE_free(store);
  CMS_ContentInfo_free(cms);
}

}  // namespace
}  // namespace ov::helper
