/*
 * Resolves the SMTP settings a request uses and sends mail through a replaceable sender. SetEmail
 * and GetConfigSmtp first ask the ERP web API for the sales parameters, then fall back to row 1 of
 * the given parameters table. SetEmail starts from config.ini's defaults. g_sender is shared by
 * the whole process under g_mutex.
 */
#include "service/rest/mail_settings.h"

#include <spdlog/spdlog.h>

#include <mutex>
#include <nlohmann/json.hpp>

#include "helper/helper_json.h"
#include "helper/smtp_password.h"
#include "helper/sql/helper_sql.h"
#include "helper/sql/quote_name.h"
#include "service/config/config.h"
#include "service/http/json_reply.h"
#include "service/rest/rest_base.h"
#include "service/tango/web_api.h"

namespace ov::rest {

namespace {

// Guards only g_sender.
std::mutex g_mutex;
// While empty, SendEmail uses helper::SendEmail.
MailSender g_sender;

// The sales parameters of the ERP web API when they carry a usable server and login.
struct ApiSmtp {
  std::string host, user, password, from;
  int port = 0;
  bool ssl = false;
};

// Yields nothing when the GET returns no body or the reply lacks an object "value". It also yields
// nothing when host, user or password is empty or the port is not above 0. An empty "from" is
// accepted.
std::optional<ApiSmtp> AskWebApi(helper::ConnSQL& conn) {
  const auto& cfg = service::GetConfig();
  // Takes whichever gva16 row the server returns first; the query has no order.
  const auto id = conn.IntMaxCodigo("select top 1 id_gva16 from gva16");
  const auto company = conn.GetIdEmpresa(conn.Database);
  const std::string url = cfg.Tango.UrlSrvDelta + "/Api/GetById?process=" +
                          std::to_string(cfg.Tango.Process) + "&id=" + std::to_string(id);
  const tango::WebApiClient client(tango::GetWebApiSettings());
  const auto body = client.Get(url, company);
  if (!body) return std::nullopt;
  const auto j = helper::ParseOutsideJson(*body);
  if (!j.is_object() || !j.contains("value") || !j["value"].is_object()) return std::nullopt;
  const auto& v = j["value"];
  const auto text = [&](const char* key) {
    return v.contains(key) && v[key].is_string() ? v[key].get<std::string>() : std::string();
  };
  ApiSmtp out;
  out.host = text("SERV_SMTP");
  out.user = text("USU_MAIL");
  out.password = text("CLAVE_MAIL");
  out.from = text("ORI_MAIL");
  if (v.contains("PTO_SMTP") && v["PTO_SMTP"].is_number()) {
    // Read as a double and truncated, so 587.0 gives 587.
    out.port = static_cast<int>(v["PTO_SMTP"].get<double>());
  }
  // SSL is on only for a JSON boolean true. A numeric 1 leaves it off.
  out.ssl = v.contains("SSL_SMTP") && v["SSL_SMTP"].is_boolean() && v["SSL_SMTP"].get<bool>();
  if (out.host.empty() || out.port <= 0 || out.user.empty() || out.password.empty()) {
    return std::nullopt;
  }
  return out;
}

// The parameters table's row 1 (nothing when there is none); raises on a query failure.
std::optional<ApiSmtp> ReadTable(helper::ConnSQL& conn, const std::string& table) {
  // The table name cannot be bound, so it is quoted with QuoteName before being spliced in.
  const std::string quoted = helper::QuoteName(table);
  auto rows = conn.CursorSQL(
      "select IsNull(SMTP_Host,'') as h, IsNull(SMTP_User,'') as u, "
      "IsNull(SMTP_Password,'') as p, IsNull(SMTP_FromAddress,'') as f, "
      "IsNull(SMTP_Port,0) as n, IsNull(SMTP_UsaSSL,0) as s from " +
      quoted + " where id = 1");
  if (!rows.Next()) return std::nullopt;
  ApiSmtp out;
  std::string stored;
  std::int64_t port = 0, ssl = 0;
  // Scan's targets follow the select list's order. A failed scan is raised as std::runtime_error,
  // which both callers catch.
  if (Status st = rows.Scan({&out.host, &out.user, &stored, &out.from, &port, &ssl}); !st.ok()) {
    throw std::runtime_error(st.message());
  }
  // The stored value is decrypted before use.
  out.password = helper::DecryptSmtpPassword(stored);
  out.port = static_cast<int>(port);
  // Any non-zero flag enables SSL.
  out.ssl = ssl != 0;
  return out;
}

}  // namespace

SmtpSettings DefaultSmtpSettings() {
  const auto& smtp = service::GetConfig().smtp;
  SmtpSettings s;
  s.SmtpHost = smtp.Host;
  s.SmtpPort = smtp.Port;
  s.SmtpUsername = smtp.Username;
  s.SmtpPassword = smtp.Password;
  s.SmtpFrom = smtp.From;
  s.SmtpStartTLS = false;
  // The flag is on only when the setting is exactly 1.
  s.PlainLoginToLocalRelay = smtp.PlainLoginToLocalRelay == 1;
  return s;
}

void SetMailSender(MailSender sender) {
  std::lock_guard lock(g_mutex);
  g_sender = std::move(sender);
}

bool SendEmail(const SmtpSettings& settings, const std::string& to, const std::string& subject,
               const std::string& body) {
  MailSender sender;
  {
    std::lock_guard lock(g_mutex);
    // The sender is copied under the lock and called outside it, so a slow send does not hold
    // g_mutex against SetMailSender.
    sender = g_sender;
  }
  if (!sender) return helper::SendEmail(settings, to, subject, body, false, "");
  return sender(settings, to, subject, body);
}

// A web API result replaces all six SMTP fields. A missing table row keeps the config defaults and
// still reports true. False comes only from a failing table read, and the defaults are returned
// with it. PlainLoginToLocalRelay always stays as config.ini set it.
std::pair<SmtpSettings, bool> RestBase::SetEmail(const std::string& table) {
  SmtpSettings s = DefaultSmtpSettings();
  if (!Conn) return {s, true};
  if (auto api = AskWebApi(*Conn)) {
    s.SmtpHost = api->host;
    s.SmtpPort = api->port;
    s.SmtpUsername = api->user;
    s.SmtpPassword = api->password;
    s.SmtpFrom = api->from;
    s.SmtpStartTLS = api->ssl;
    SPDLOG_INFO("Correo Electrónico API Tango OK");
    return {s, true};
  }
  try {
    if (auto row = ReadTable(*Conn, table)) {
      s.SmtpHost = row->host;
      s.SmtpUsername = row->user;
      s.SmtpPassword = row->password;
      s.SmtpFrom = row->from;
      s.SmtpPort = row->port;
      s.SmtpStartTLS = row->ssl;
    }
    return {s, true};
  } catch (const std::exception& e) {
    SPDLOG_ERROR("stacktrace from panic: \n{}", e.what());
    AddLog(std::string("SetEmail: ") + e.what(), kErrorDesconocido);
    return {s, false};
  }
}

// Only opcion 0 or 1 consults the web API; other values go straight to the table. The reply keeps
// its keys in insertion order. With no table row, "source" is "" and every value is empty or 0.
// Nothing is returned when there is no connection or the table read throws.
std::optional<std::string> RestBase::GetConfigSmtp(const std::string& table, int opcion) {
  if (!Conn) return std::nullopt;
  nlohmann::ordered_json reg;
  const auto fill = [&](const std::string& source, const ApiSmtp& a) {
    reg["source"] = source;
    reg["host"] = a.host;
    reg["username"] = a.user;
    reg["password"] = a.password;
    reg["from"] = a.from;
    reg["port"] = a.port;
    reg["usa_ssl"] = a.ssl ? 1 : 0;
  };
  if (opcion == 0 || opcion == 1) {
    if (auto api = AskWebApi(*Conn)) {
      fill("Tango", *api);
      // The replace error handler keeps invalid UTF-8 in the stored texts from throwing during
      // dump.
      return reg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  }
  try {
    const auto row = ReadTable(*Conn, table);
    fill(row ? "Ostrevan API Rest" : "", row.value_or(ApiSmtp{}));
    return reg.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    SPDLOG_ERROR("stacktrace from panic: \n{}", e.what());
    AddLog(std::string("GetConfigSmtp: ") + e.what(), kErrorDesconocido);
    return std::nullopt;
  }
}

}  // namespace ov::rest
