#include "tests/support/afip_pki.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <random>

namespace ov::test {

namespace fs = std::filesystem;

bool Run(const std::string& command) {
  // Output is silenced. rc is system()'s raw status, is nonzero on any failure, and is reported as
  // it is.
  const int rc = std::system((command + " >/dev/null 2>&1").c_str());
  if (rc != 0) ADD_FAILURE() << "command failed (" << rc << "): " << command;
  return rc == 0;
}

namespace {
// Single quotes keep a path that contains spaces as one shell word.
std::string Quote(const fs::path& p) { return "'" + p.string() + "'"; }

std::string Serial() {
  std::random_device rd;
  // Two random numbers in decimal follow "0x", so openssl reads the digits as hex. For example, 12
  // and 345 give 0x12345. Each certificate gets a fresh serial.
  return "0x" + std::to_string(rd()) + std::to_string(rd());
}

// An authority with an EC key: quick to make, and it only signs certificates.
void MakeAuthority(const fs::path& key, const fs::path& cert, const std::string& subject) {
  Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + Quote(key));
  // Self-signed and valid for two days, enough for a test run.
  Run("openssl req -x509 -new -key " + Quote(key) + " -sha256 -days 2 -subj '" + subject +
      "' -out " + Quote(cert));
}

void Issue(const fs::path& dir, const fs::path& key, const std::string& subject,
           const std::string& ext, const fs::path& ca, const fs::path& ca_key,
           const fs::path& out) {
  // The request and extension files sit next to the output under added suffixes and are left in
  // the folder.
  const fs::path csr = out.string() + ".csr";
  const fs::path ext_file = out.string() + ".ext";
  std::ofstream(ext_file) << ext << "\n";
  Run("openssl req -new -key " + Quote(key) + " -subj '" + subject + "' -out " + Quote(csr));
  Run("openssl x509 -req -in " + Quote(csr) + " -CA " + Quote(ca) + " -CAkey " + Quote(ca_key) +
      " -set_serial " + Serial() + " -days 2 -sha256 -extfile " + Quote(ext_file) + " -out " +
      Quote(out));
  (void)dir;
}
}  // namespace

AfipPki::AfipPki(const fs::path& dir) : dir_(dir) {
  ca_key_ = (dir / "ca.key").string();
  ca = (dir / "ca.pem").string();
  MakeAuthority(ca_key_, ca, "/O=Autoridad de prueba/CN=AC de prueba");
  server_key = (dir / "server.key").string();
  server_cert = (dir / "server.pem").string();
  Run("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 -out " + Quote(server_key));
  Issue(dir, server_key, "/CN=127.0.0.1", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE",
        ca, ca_key_, server_cert);
}

CompanyCert AfipPki::MakeCompany(const std::string& name, const std::string& cuit, bool trusted,
                                 const std::string& key) {
  // The untrusted authority is made once and reused by every later untrusted company. It shares
  // the test authority's subject, so only the signature tells the two apart.
  if (!trusted && stranger_ca_.empty()) {
    stranger_key_ = (dir_ / "stranger.key").string();
    stranger_ca_ = (dir_ / "stranger.pem").string();
    MakeAuthority(stranger_key_, stranger_ca_, "/O=Autoridad de prueba/CN=AC de prueba");
  }
  CompanyCert c;
  // When `key` is given, no key is generated and the certificate is issued for that existing file.
  c.key = key.empty() ? (dir_ / (name + ".key")).string() : key;
  c.cert = (dir_ / (name + ".pem")).string();
  // -traditional writes the key in PKCS#1 form rather than openssl's default.
  if (key.empty()) Run("openssl genrsa -traditional -out " + Quote(c.key) + " 2048");
  // The CUIT goes into the subject's serialNumber attribute as "CUIT <cuit>".
  Issue(dir_, c.key, "/C=AR/O=" + name + "/CN=" + name + "/serialNumber=CUIT " + cuit,
        "basicConstraints=CA:FALSE\nkeyUsage=digitalSignature,nonRepudiation",
        trusted ? ca : stranger_ca_, trusted ? ca_key_ : stranger_key_, c.cert);
  return c;
}

CompanyCert AfipPki::MakeRsaServer(const std::string& name) {
  CompanyCert c;
  c.key = (dir_ / (name + ".key")).string();
  c.cert = (dir_ / (name + ".pem")).string();
  Run("openssl genrsa -out " + Quote(c.key) + " 2048");
  Issue(dir_, c.key, "/CN=127.0.0.1", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE", ca,
        ca_key_, c.cert);
  return c;
}

CompanyCert AfipPki::MakeWsct2018(const fs::path& folder, const std::string& cuit) {
  // Always trusted, with a new key, under a name derived from the CUIT.
  const CompanyCert made = MakeCompany("wsct2018-" + cuit, cuit);
  fs::create_directories(folder);
  CompanyCert c{(folder / "wsct2018.crt").string(), (folder / "wsct2018.key").string()};
  // The copies overwrite existing files, so a repeated call for the same folder replaces them.
  fs::copy_file(made.cert, c.cert, fs::copy_options::overwrite_existing);
  fs::copy_file(made.key, c.key, fs::copy_options::overwrite_existing);
  return c;
}

StandInOptions AfipPki::StandInFor(std::vector<std::string> options) const {
  StandInOptions o;
  o.peer = "afip";
  o.cert = server_cert;
  o.key = server_key;
  o.options = std::move(options);
  // The authority option comes after the caller's options.
  o.options.push_back("ca=" + ca);
  return o;
}

}  // namespace ov::test

#include <nlohmann/json.hpp>

#include "helper/curl_easy.h"

namespace ov::test {

std::string WsfeJsonFor(const AfipPki& pki, const CompanyCert& company, const std::string& cuit,
                        const std::string& base_url) {
  // Certificate, key and authority are file paths. Test mode is on, and both service URLs sit
  // under `base_url`.
  nlohmann::json j = {{"Certificado", company.cert},
                      {"ClavePrivada", company.key},
                      {"Origen", "Demo"},
                      {"CUIT", cuit},
                      {"ModoPrueba", true},
                      {"UrlWSAAPrueba", base_url + "/ws/services/LoginCms"},
                      {"UrlWSFEPrueba", base_url + "/wsfev1/service.asmx"},
                      {"CertificadosCA", pki.ca}};
  return j.dump();
}

namespace {
std::string Https(const AfipPki& pki, const std::string& url, const std::string* post) {
  helper::CurlEasy http("https");
  std::string body;
  curl_easy_setopt(http.get(), CURLOPT_URL, url.c_str());
  if (post) {
    curl_easy_setopt(http.get(), CURLOPT_POST, 1L);
    curl_easy_setopt(http.get(), CURLOPT_POSTFIELDS, post->c_str());
    curl_easy_setopt(http.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(post->size()));
  }
  curl_easy_setopt(http.get(), CURLOPT_PROXY, "");
  http.Tls({pki.ca, {}});
  http.TimeLimits(std::chrono::seconds(10), std::chrono::seconds(10));
  http.CollectBody(&body, helper::kPeerBodyLimit);
  // Any transfer error yields an empty string, the same as an empty reply.
  if (http.Perform() != CURLE_OK) body.clear();
  return body;
}
}  // namespace

std::string HttpsGet(const AfipPki& pki, const std::string& url) {
  return Https(pki, url, nullptr);
}

std::string HttpsPost(const AfipPki& pki, const std::string& url, const std::string& body) {
  return Https(pki, url, &body);
}

}  // namespace ov::test
