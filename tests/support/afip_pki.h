// Test authorities and certificates for the tax-agency stand-in, made fresh in a temp folder.
#pragma once

#include <filesystem>
#include <string>

#include "tests/support/standin.h"

namespace ov::test {

struct CompanyCert {
  std::string cert;  // PEM X.509 whose subject carries "serialNumber=CUIT <cuit>"
  std::string key;   // PEM PKCS#1 RSA private key
};

class AfipPki {
 public:
  // A test authority, and a loopback TLS certificate for the stand-in signed by it.
  explicit AfipPki(const std::filesystem::path& dir);

  // A company certificate for `cuit`; signed by the test authority, or by an authority the
  // stand-in does not trust. A new RSA key unless `key` names one to reuse (quicker).
  CompanyCert MakeCompany(const std::string& name, const std::string& cuit, bool trusted = true,
                          const std::string& key = {});

  // A loopback (127.0.0.1) server certificate with an RSA key, signed by the test authority:
  // the Diffie-Hellman cipher suites need one.
  CompanyCert MakeRsaServer(const std::string& name);

  // The tourism service's test files "wsct2018.key" and "wsct2018.crt" in `folder`, for `cuit`.
  CompanyCert MakeWsct2018(const std::filesystem::path& folder, const std::string& cuit);

  // Stand-in options for the "afip" peer with this authority and the given extra options.
  StandInOptions StandInFor(std::vector<std::string> options = {}) const;

  std::string ca, server_cert, server_key;

 private:
  std::filesystem::path dir_;
  std::string stranger_ca_, stranger_key_, ca_key_;
};

// Runs a shell command; fails the test when it does not succeed.
bool Run(const std::string& command);

}  // namespace ov::test

namespace ov::test {

// WSFE_json for a company that uses the stand-in at `base_url` in test mode.
std::string WsfeJsonFor(const AfipPki& pki, const CompanyCert& company, const std::string& cuit,
                        const std::string& base_url);

// A GET over HTTPS trusting the test authority; the body, or empty on failure.
std::string HttpsGet(const AfipPki& pki, const std::string& url);
// A POST over HTTPS trusting the test authority (the stand-in's control routes); the body.
std::string HttpsPost(const AfipPki& pki, const std::string& url, const std::string& body);

}  // namespace ov::test
