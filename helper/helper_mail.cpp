/*
 * Builds one MIME message in memory and hands it to libcurl's SMTP client. BuildMessage assembles
 * the headers (date, encoded addresses and subject, a random Message-ID), a base64 body part or a
 * multipart/alternative pair, and an optional base64 attachment wrapped in multipart/mixed.
 * SendEmailChecked turns the recipient text into an envelope list. For each attempt it makes a
 * fresh curl handle, rewinds the shared Payload and streams it through ReadPayload, whose
 * handed_over flag decides whether another attempt is allowed. SendEmail and SendEmailBase64 wrap
 * that call with a bool result; SendEmailBase64 also writes and removes a temporary attachment
 * file.
 */
#include "helper/helper_mail.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <fmt/format.h>
#include <openssl/rand.h>
#include <spdlog/spdlog.h>

#include "helper/curl_easy.h"
#include "helper/encoding.h"
#include "helper/helper_files.h"
#include "helper/helper_utils.h"
#include "helper/text_case.h"

namespace ov::helper {

namespace {

// The same number of seconds bounds a stalled transfer and each wait for a server reply.
constexpr std::chrono::seconds kTimeLimit{10};
// Repeats of a send whose connection the server dropped.
constexpr int kMaxRepeats = 2;

// Only bytes 0x20 to 0x7E count as plain, so a tab, a line break or any byte of a multibyte UTF-8
// character makes the text need encoding; an empty text is plain.
bool IsPlainAscii(const std::string& text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return u >= 0x20 && u < 0x7F;
  });
}

// Header values never carry line breaks from their callers.
std::string OneLine(std::string text) {
  std::replace(text.begin(), text.end(), '\r', ' ');
  std::replace(text.begin(), text.end(), '\n', ' ');
  return text;
}

// Gives 2 * bytes hex characters from OpenSSL's generator; used for the Message-ID and the MIME
// boundaries.
std::string RandomHex(int bytes) {
  std::string random(static_cast<std::size_t>(bytes), '\0');
  RAND_bytes(reinterpret_cast<unsigned char*>(random.data()), bytes);
  return EncodeHex(random);
}

// The address inside "Name <addr>", or the whole text.
std::string AddressOf(const std::string& text) {
  const auto lt = text.rfind('<');
  const auto gt = text.rfind('>');
  if (lt != std::string::npos && gt != std::string::npos && gt > lt)
    return text.substr(lt + 1, gt - lt - 1);
  std::string s = text;
  s.erase(std::remove_if(s.begin(), s.end(), [](unsigned char c) { return std::isspace(c); }),
          s.end());
  return s;
}

// "Name <addr>" with the name encoded when it is not plain ASCII.
std::string AddressHeader(const std::string& text) {
  const auto lt = text.rfind('<');
  if (lt == std::string::npos || lt == 0) return text;
  std::string name = text.substr(0, lt);
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (IsPlainAscii(name)) return text;
  return EncodeMailHeader(name) + " " + text.substr(lt);
}

// Lines of at most 76 characters, each ended by CRLF, as MIME requires for base64; an empty input
// gives an empty output.
std::string WrapBase64(const std::string& b64) {
  std::string out;
  for (std::size_t i = 0; i < b64.size(); i += 76) out += b64.substr(i, 76) + "\r\n";
  return out;
}

// The extension is lowercased first, so "A.PDF" is application/pdf; an unknown or missing
// extension is sent as octet-stream.
std::string ContentTypeFor(const std::filesystem::path& path) {
  const std::string ext = AsciiLower(path.extension().string());
  if (ext == ".pdf") return "application/pdf";
  if (ext == ".jpg" || ext == ".jpeg") return "image/jpeg";
  if (ext == ".png") return "image/png";
  if (ext == ".txt") return "text/plain";
  if (ext == ".xml") return "application/xml";
  if (ext == ".xlsx") return "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet";
  return "application/octet-stream";
}

// RFC 2231 value: UTF-8 with every byte outside the unreserved set percent-encoded.
std::string ExtendedParameter(const std::string& value) {
  // For example "año.pdf" becomes "UTF-8''a%C3%B1o.pdf": each byte of the ñ is written as two hex
  // digits.
  std::string out = "UTF-8''";
  for (const char c : value) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '.' || c == '-' || c == '_') out.push_back(c);
    else out += fmt::format("%{:02X}", u);
  }
  return out;
}

std::string RfcDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S %z", &local);
  return buf;
}

// The whole message, plus a read cursor that each attempt resets to 0.
struct Payload {
  std::string data;
  std::size_t pos = 0;
  // The whole message was handed over: from here the server may have taken it.
  bool handed_over = false;
};

// libcurl read callback: copies up to size * nitems bytes from pos. Returning 0 ends the upload,
// and curl only asks again after every byte was taken, which is why that call sets handed_over.
size_t ReadPayload(char* buffer, size_t size, size_t nitems, void* userp) {
  auto* p = static_cast<Payload*>(userp);
  const std::size_t n = std::min(size * nitems, p->data.size() - p->pos);
  std::copy_n(p->data.data() + p->pos, n, buffer);
  p->pos += n;
  if (n == 0) p->handed_over = true;
  return n;
}

std::string BuildMessage(const SmtpSettings& settings, const std::string& to,
                         const std::string& subject, const std::string& body, MailBody form,
                         const std::string& attachment_path) {
  std::string head;
  head += "Date: " + RfcDate() + "\r\n";
  head += "From: " + AddressHeader(OneLine(settings.SmtpFrom)) + "\r\n";
  head += "To: " + AddressHeader(OneLine(to)) + "\r\n";
  head += "Subject: " + EncodeMailHeader(OneLine(subject)) + "\r\n";
  // The machine's network name is the Message-ID's host part, or "localhost" when that name is
  // empty.
  head += "Message-ID: <" + RandomHex(16) + "@" +
          (GetComputerNetName().empty() ? "localhost" : GetComputerNetName()) + ">\r\n";
  head += "MIME-Version: 1.0\r\n";
  // Each body part is the whole body in base64 under charset UTF-8, so any bytes and long lines
  // travel unchanged.
  const auto part = [&](const char* type) {
    return fmt::format(
               "Content-Type: {}; charset=UTF-8\r\nContent-Transfer-Encoding: base64\r\n\r\n",
               type) +
           WrapBase64(EncodeBase64(body));
  };
  std::string text_part;
  // Both alternatives carry the same body, once as text/plain and once as text/html, inside their
  // own random boundary.
  if (form == MailBody::PlainAndHtml) {
    const std::string alt = "=_ov_alt_" + RandomHex(12);
    text_part = "Content-Type: multipart/alternative; boundary=\"" + alt + "\"\r\n\r\n--" + alt +
                "\r\n" + part("text/plain") + "--" + alt + "\r\n" + part("text/html") + "--" + alt +
                "--\r\n";
  } else {
    text_part = part(form == MailBody::Html ? "text/html" : "text/plain");
  }

  std::string attachment;
  // An attachment path that is empty or names no existing file is skipped silently, and the
  // message goes without it.
  if (!attachment_path.empty() && FileExists(attachment_path)) {
    std::ifstream in(attachment_path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    // A read that stopped only at end of file counts as success; any other failure is logged and
    // the message is still sent without the attachment.
    if (in.good() || in.eof()) {
      const std::filesystem::path path(attachment_path);
      const std::string name = OneLine(path.filename().string());
      std::string disposition;
      std::string type_name;
      // A plain ASCII name without '"' goes in quotes. Any other name uses the RFC 2231 filename*
      // form, with an encoded-word copy in the Content-Type name parameter.
      if (IsPlainAscii(name) && name.find('"') == std::string::npos) {
        disposition = "attachment; filename=\"" + name + "\"";
        type_name = "; name=\"" + name + "\"";
      } else {
        disposition = "attachment; filename*=" + ExtendedParameter(name);
        type_name = "; name=\"" + EncodeMailHeader(name) + "\"";
      }
      attachment = "Content-Type: " + ContentTypeFor(path) + type_name +
                   "\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: " +
                   disposition + "\r\n\r\n" + WrapBase64(EncodeBase64(bytes.str()));
    } else {
      SPDLOG_ERROR("SendEmail: no se pudo leer el adjunto {}", attachment_path);
    }
  }
  // Without an attachment the text part follows the headers directly; with one, both parts go
  // inside multipart/mixed under a second random boundary.
  if (attachment.empty()) return head + text_part;
  const std::string boundary = "=_ov_" + RandomHex(12);
  return head + "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" +
         boundary + "\r\n" + text_part + "--" + boundary + "\r\n" + attachment + "--" +
         boundary + "--\r\n";
}

// Only errors of a connection that broke or returned nothing are retried; a rejection, a login
// failure or any other code ends the loop at once.
bool Retriable(CURLcode code) {
  return code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR || code == CURLE_GOT_NOTHING;
}

}  // namespace

// Each encoded word holds at most 45 bytes (60 base64 characters), cut only at UTF-8 lead bytes.
// For example 30 two-byte characters (60 bytes) become one word of 22 characters (44 bytes) and
// one of 8, joined by CRLF and a space so that each word folds onto its own header line.
std::string EncodeMailHeader(const std::string& text) {
  if (IsPlainAscii(text)) return text;
  // Encoded words of at most 75 characters, each holding whole UTF-8 characters.
  std::string out;
  std::string_view rest(text);
  while (!rest.empty()) {
    std::size_t take = 0;
    std::size_t i = 0;
    while (i < rest.size()) {
      std::size_t len = 1;
      const auto u = static_cast<unsigned char>(rest[i]);
      if (u >= 0xF0) len = 4;
      else if (u >= 0xE0) len = 3;
      else if (u >= 0xC0) len = 2;
      // A truncated last character at the end of the text takes only the bytes that remain.
      if (i + len > rest.size()) len = rest.size() - i;
      if ((i + len + 2) / 3 * 4 > 60) break;  // 12 characters of "=?UTF-8?B?" and "?="
      i += len;
      take = i;
    }
    if (take == 0) take = std::min<std::size_t>(rest.size(), 4);
    if (!out.empty()) out += "\r\n ";
    out += "=?UTF-8?B?" + EncodeBase64(rest.substr(0, take)) + "?=";
    rest.remove_prefix(take);
  }
  return out;
}

// is_html chooses Html or Plain; this entry never sends the PlainAndHtml form.
bool SendEmail(const SmtpSettings& settings, const std::string& to, const std::string& subject,
               const std::string& body, bool is_html, const std::string& attachment_path) {
  const Status st = SendEmailChecked(settings, to, subject, body,
                                     is_html ? MailBody::Html : MailBody::Plain, attachment_path);
  if (!st.ok()) SPDLOG_ERROR("SendEmail: {}", st.message());
  return st.ok();
}

Status SendEmailChecked(const SmtpSettings& settings, const std::string& to,
                        const std::string& subject, const std::string& body, MailBody form,
                        const std::string& attachment_path) {
  try {
    // The message is built once, so every attempt sends the same bytes with the same Message-ID.
    Payload payload{BuildMessage(settings, to, subject, body, form, attachment_path)};
    // Port 465 uses the smtps scheme, with TLS from the first byte; any other port uses smtp and
    // leaves TLS to CURLOPT_USE_SSL below.
    const bool implicit_tls = settings.SmtpPort == 465;
    const std::string url = fmt::format("{}://{}:{}", implicit_tls ? "smtps" : "smtp",
                                        settings.SmtpHost, settings.SmtpPort);
    const std::string from = "<" + AddressOf(settings.SmtpFrom) + ">";
    std::unique_ptr<curl_slist, CurlDeleter> rcpt;
    {
      const std::string list = OneLine(to);
      std::size_t from_pos = 0;
      for (;;) {
        const std::size_t comma = list.find(',', from_pos);
        const std::string one = AddressOf(list.substr(from_pos, comma - from_pos));
        // curl_slist_append returns the list's head, so ownership is released for the call and
        // taken back from its result.
        if (!one.empty()) rcpt.reset(curl_slist_append(rcpt.release(), ("<" + one + ">").c_str()));
        if (comma == std::string::npos) break;
        from_pos = comma + 1;
      }
    }

    CURLcode code = CURLE_OK;
    std::string error;
    // At most kMaxRepeats + 1 = 3 attempts.
    for (int attempt = 0; attempt <= kMaxRepeats; ++attempt) {
      // Each attempt gets a new handle, so nothing of a dropped session is reused.
      CurlEasy smtp("smtp,smtps");
      if (!smtp.ok()) return Status::Error("no se pudo iniciar el cliente SMTP");
      CURL* c = smtp.get();
      payload.pos = 0;
      curl_easy_setopt(c, CURLOPT_URL, url.c_str());
      if (!implicit_tls) {
        // CURLUSESSL_ALL makes the send fail when STARTTLS is not available. CURLUSESSL_TRY, which
        // carries on in clear, is chosen only when neither SmtpStartTLS nor a login demands TLS;
        // PlainLoginToLocalRelay exempts the login.
        const bool login = !settings.SmtpUsername.empty() && !settings.PlainLoginToLocalRelay;
        curl_easy_setopt(c, CURLOPT_USE_SSL,
                         settings.SmtpStartTLS || login ? static_cast<long>(CURLUSESSL_ALL)
                                                        : static_cast<long>(CURLUSESSL_TRY));
      }
      smtp.Tls(CurlTls{settings.CAFile, {}});
      if (!settings.SmtpUsername.empty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, settings.SmtpUsername.c_str());
        curl_easy_setopt(c, CURLOPT_PASSWORD, settings.SmtpPassword.c_str());
      }
      smtp.TimeLimits(std::chrono::seconds(settings.ConnectTimeoutSeconds),
                      std::chrono::milliseconds::zero());
      // A stalled exchange or send ends after the same limit.
      smtp.StallLimit(kTimeLimit);
      curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(kTimeLimit.count()));
      curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
      curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
      curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadPayload);
      curl_easy_setopt(c, CURLOPT_READDATA, &payload);
      // Upload mode makes curl send the DATA section from ReadPayload.
      curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
      code = smtp.Perform();
      // A default Status is success.
      if (code == CURLE_OK) return {};
      error = smtp.ErrorText(code);
      // Once the message's end was sent the server may have stored it: no second copy.
      if (!Retriable(code) || payload.handed_over) break;
    }
    // The text of the last failed attempt is the one reported.
    return Status::Error(error);
  } catch (const std::exception& e) {
    return Status::Error(e.what());
  }
}

bool SendEmailBase64(const SmtpSettings& settings, const std::string& to,
                     const std::string& subject, const std::string& body, bool is_html,
                     const std::string& attachment_path, const std::string& base64) {
  try {
    if (attachment_path.empty() || base64.empty()) return false;
    const auto bytes = DecodeBase64(base64);
    if (!bytes) return false;
    {
      // O_NOFOLLOW refuses a symbolic link as the final path part, O_TRUNC replaces an existing
      // file, and mode 0600 restricts a new file to its owner.
      const int fd = ::open(attachment_path.c_str(),
                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
      if (fd < 0) return false;
      std::size_t written = 0;
      // Partial writes are continued. A write that returns 0 or fails stops the loop, and the size
      // check below then removes the file.
      while (written < bytes->size()) {
        const ssize_t n = ::write(fd, bytes->data() + written, bytes->size() - written);
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
      }
      // A failed close counts as a failed write, so no attachment is sent from a file that may be
      // incomplete.
      const bool closed = ::close(fd) == 0;
      if (written != bytes->size() || !closed) {
        std::remove(attachment_path.c_str());
        return false;
      }
    }
    const bool sent = SendEmail(settings, to, subject, body, is_html, attachment_path);
    // The file goes either way; what the caller learns is whether the message left.
    if (std::remove(attachment_path.c_str()) != 0) {
      SPDLOG_ERROR("SendEmailBase64: no se pudo borrar {}", attachment_path);
    }
    return sent;
  } catch (const std::exception& e) {
    SPDLOG_ERROR("SendEmailBase64: {}", e.what());
    return false;
  }
}

}  // namespace ov::helper
