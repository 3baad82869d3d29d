/*
 * Makes test certificates with the openssl command and runs the Python SMTP sink as a child
 * through StartReadyProcess, with mode, port, certificate, login and drop flag on its command
 * line. The child writes each message it receives as a JSON file in the object's temporary folder,
 * which Messages parses back; the destructor stops the child.
 */
#include "tests/support/smtp_sink.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "tests/support/fixtures.h"
#include "tests/support/ready_process.h"

namespace ov::test {

namespace fs = std::filesystem;

TestCertificate MakeTestCertificate(const fs::path& dir, const std::string& name) {
  TestCertificate tc{(dir / (name + "-cert.pem")).string(), (dir / (name + "-key.pem")).string()};
  const std::string cmd =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 -subj "
      "/CN=" +
      name +
      " -addext "
      "subjectAltName=DNS:" +
      name + ",IP:127.0.0.1 -keyout '" + tc.key + "' -out '" + tc.cert + "' >/dev/null 2>&1";
  // A failed command is recorded against the test, but the paths are returned all the same.
  if (std::system(cmd.c_str()) != 0) ADD_FAILURE() << "openssl could not make a certificate";
  return tc;
}

SmtpSink::SmtpSink(Mode mode, const TestCertificate& cert, const std::string& auth, int port,
                   bool drop_after_accept) {
  const std::string script = (SourceDir() / "tests" / "support" / "smtp_sink.py").string();
  const char* mode_name = mode == Mode::Plain      ? "plain"
                          : mode == Mode::StartTls ? "starttls"
                                                   : "tls";
  // A given port gets one attempt; port 0 gets up to three, each on a fresh FreePort, stopping at
  // the first child that reports ready.
  for (int attempt = 0; attempt < (port ? 1 : 3) && pid_ <= 0; ++attempt) {
    port_ = port ? port : FreePort();
    std::vector<std::string> args = {SystemPython(), script,    "--port", std::to_string(port_),
                                     "--mode",       mode_name, "--out",  out_.path().string()};
    if (!cert.cert.empty()) args.insert(args.end(), {"--cert", cert.cert, "--key", cert.key});
    if (!auth.empty()) args.insert(args.end(), {"--auth", auth});
    if (drop_after_accept) args.push_back("--drop-after-accept");
    pid_ = StartReadyProcess(args);
  }
  // With a fixed port no failure is recorded here; the caller checks running().
  if (pid_ <= 0 && port == 0) ADD_FAILURE() << "SMTP server did not start";
}

SmtpSink::~SmtpSink() { StopProcess(pid_); }

std::vector<nlohmann::json> SmtpSink::Messages() const {
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(out_.path()))
    if (e.path().extension() == ".json") files.push_back(e.path());
  // Files are ordered by the number after the first four characters of the stem, so one numbered
  // 10 follows one numbered 9, which a plain name sort would reverse.
  std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) {
    return std::atoi(a.stem().string().c_str() + 4) < std::atoi(b.stem().string().c_str() + 4);
  });
  std::vector<nlohmann::json> out;
  for (const auto& f : files) {
    std::ifstream in(f);
    out.push_back(nlohmann::json::parse(in));
  }
  return out;
}

}  // namespace ov::test
