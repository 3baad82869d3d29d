// The mail settings of a request and the mail sender they go to.
#pragma once

#include <functional>
#include <string>

#include "helper/helper_mail.h"

namespace ov::rest {

// The record that travels with every message; one per request, never process-wide.
using SmtpSettings = helper::SmtpSettings;

// The defaults: the smtp section of config.ini, the flag off.
SmtpSettings DefaultSmtpSettings();

// One plain-text message without attachment; true when the server accepted it.
using MailSender = std::function<bool(const SmtpSettings&, const std::string& to,
                                      const std::string& subject, const std::string& body)>;
// Replaces the sender (a test's recorder); none restores helper::SendEmail.
void SetMailSender(MailSender sender);
bool SendEmail(const SmtpSettings& settings, const std::string& to, const std::string& subject,
               const std::string& body);

}  // namespace ov::rest
