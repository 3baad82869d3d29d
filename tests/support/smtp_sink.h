// A loopback SMTP server (python3-aiosmtpd) for the life of a test, and test certificates.
#pragma once

#include <filesystem>
#include <string>
#include <sys/types.h>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/fixtures.h"

namespace ov::test {

// A self-signed certificate and key (PEM) for the given DNS name and 127.0.0.1, made with the
// openssl command in `dir`; the certificate also serves as the trusted root.
struct TestCertificate {
  std::string cert, key;
};
TestCertificate MakeTestCertificate(const std::filesystem::path& dir, const std::string& name);

class SmtpSink {
 public:
  enum class Mode { Plain, StartTls, Tls };
  // `auth` "user:password" makes the server require that login.
  // `port` 0 takes a free loopback port. `drop_after_accept`: every message is kept and the
  // connection then cut before the reply, as a link lost at the last moment.
  SmtpSink(Mode mode, const TestCertificate& cert = {}, const std::string& auth = "", int port = 0,
           bool drop_after_accept = false);
  ~SmtpSink();
  SmtpSink(const SmtpSink&) = delete;
  SmtpSink& operator=(const SmtpSink&) = delete;

  int port() const { return port_; }
  bool running() const { return pid_ > 0; }
  // The summaries of the received messages (subject decoded, raw_subject as sent, body,
  // attachments with base64 data, tls, auth_user), in order of arrival.
  std::vector<nlohmann::json> Messages() const;

 private:
  TempDir out_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace ov::test
