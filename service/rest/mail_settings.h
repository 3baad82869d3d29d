// The mail settings of a request and the mail sender they go to.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace ov::rest {

// The record that travels with every message; one per request, never process-wide.
struct SmtpSettings {
  std::string SmtpHost;
  int SmtpPort = 0;  // 465: TLS from the first byte
  std::string SmtpUsername;
  std::string SmtpPassword;  // plain text; never logged
  std::string SmtpFrom;
  bool SmtpStartTLS = false;
};

// The defaults: the smtp section of config.ini, the flag off.
SmtpSettings DefaultSmtpSettings();

// One plain-text message without attachment; true when the server accepted it.
using MailSender = std::function<bool(const SmtpSettings&, const std::string& to,
                                      const std::string& subject, const std::string& body)>;
// Replaces the sender (at start, or a test's recorder).
void SetMailSender(MailSender sender);
bool SendEmail(const SmtpSettings& settings, const std::string& to, const std::string& subject,
               const std::string& body);

// The stored SMTP_Password of the parameters table back to the password.
using PasswordReader = std::function<std::string(std::string_view stored)>;
void SetSmtpPasswordReader(PasswordReader reader);
std::string ReadSmtpPassword(std::string_view stored);

}  // namespace ov::rest
