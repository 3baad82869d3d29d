// Mail sender of the service: one SMTP message per call, with its own settings record.
#pragma once

#include <string>

#include "helper/result.h"

namespace ov::helper {

// The mail settings that travel with every message (one record per request).
struct SmtpSettings {
  std::string SmtpHost;
  int SmtpPort = 0;            // 465: TLS from the first byte
  std::string SmtpUsername;    // empty: no login
  std::string SmtpPassword;    // plain text; never logged
  std::string SmtpFrom;        // "addr" or "Name <addr>"
  bool SmtpStartTLS = false;   // the server must accept STARTTLS
  // With a user name TLS is required (STARTTLS or port 465) so the password never travels in
  // clear; this allows a login without TLS, for a relay on the local network only.
  bool PlainLoginToLocalRelay = false;
  // Trusted roots in place of the system's (PEM file); empty: the system's.
  std::string CAFile;
  // Time limit of the connection, in seconds.
  long ConnectTimeoutSeconds = 10;
};

// How the body travels: as plain text, as HTML, or as plain text with the same text as an HTML
// alternative.
enum class MailBody { Plain, Html, PlainAndHtml };

// Sends one message; true when the server accepted it. Never throws; failures are logged. A
// failure is retried only while the message cannot have been taken yet, never twice delivered.
// The attachment is added when the path names an existing file.
bool SendEmail(const SmtpSettings& settings, const std::string& to, const std::string& subject,
               const std::string& body, bool is_html, const std::string& attachment_path);

// The same send answering the failure's text. `to` may list several addresses separated by
// commas.
Status SendEmailChecked(const SmtpSettings& settings, const std::string& to,
                        const std::string& subject, const std::string& body, MailBody form,
                        const std::string& attachment_path);

// Writes the decoded base64 attachment to the path (mode 0600), sends it with SendEmail and
// deletes the file. False without sending when the path or the text is empty, the text does not
// decode or the file cannot be written; otherwise the send's result (the file is removed either
// way).
bool SendEmailBase64(const SmtpSettings& settings, const std::string& to,
                     const std::string& subject, const std::string& body, bool is_html,
                     const std::string& attachment_path, const std::string& base64);

// The RFC 2047 form of a header text ("=?UTF-8?B?...?=" words) when it is not plain ASCII.
std::string EncodeMailHeader(const std::string& text);

}  // namespace ov::helper
