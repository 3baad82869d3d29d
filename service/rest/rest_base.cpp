/*
 * Reads each company request's parts and Basic credentials, opens the company database under a
 * checked name, and checks the login against the dictionary's permissions and then the ERP
 * sign-in. Init runs these in that order and stops at the first failure; only after a successful
 * login does it point Tg at the connection and load the decimals. Handlers then collect error
 * entries with AddLog and answer either through SendJson, with paging headers, or through
 * ErrorLog.
 */
#include "service/rest/rest_base.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "helper/encoding.h"
#include "helper/sql/quote_name.h"
#include "helper/text_case.h"
#include "service/config/config.h"
#include "service/http/json_reply.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

namespace {

struct KindText {
  int code;
  const char* desc;
};
// Indexed by the KindError value, so AddLog's kind 0, 1 or 2 picks the code and text of its entry.
constexpr KindText kKinds[] = {
    {1000, "Json Invalido"}, {2000, "Error Desconocido"}, {3000, "Comprobante Invalido"}};

}  // namespace

bool ParseBasicAuth(const std::string& header, std::string& user, std::string& password) {
  static const std::string kPrefix = "basic ";
  if (header.size() < kPrefix.size()) return false;
  // The scheme is matched without regard to case, so "Basic ", "basic " and "BASIC " are all
  // accepted.
  if (helper::AsciiLower(header.substr(0, kPrefix.size())) != kPrefix) return false;
  const auto credentials = helper::DecodeBase64Text(std::string_view(header).substr(kPrefix.size()),
                                                    helper::Base64Lines::kRefused);
  if (!credentials) return false;
  const std::string& decoded = *credentials;
  // Splits at the first colon, so the password may itself contain colons: "ana:a:b" gives user
  // "ana" and password "a:b".
  const auto colon = decoded.find(':');
  if (colon == std::string::npos) return false;
  user = decoded.substr(0, colon);
  password = decoded.substr(colon + 1);
  return true;
}

Status RestBase::ReadRequest(Context& ctx) {
  Path = ctx.path();
  FullPath = ctx.full_path();
  Param = ctx.query();
  NombreBase = ctx.Query("nombre_base");
  StrJson = ctx.body();
  // Holds the body until SendJson replaces it with the reply.
  Bjson = ctx.body();
  if (!ParseBasicAuth(ctx.Header("Authorization"), Usuario, Password)) {
    return Status::Error(kCredencialesInvalidas);
  }
  return {};
}

Status RestBase::Open(const std::string& database) {
  // The name comes from the request: it must not reach the connection text or a path as
  // anything but a name.
  if (database.empty() || database.find("..") != std::string::npos ||
      database.find_first_of(";{}=/\\") != std::string::npos ||
      std::any_of(database.begin(), database.end(),
                  [](unsigned char c) { return c < 0x20 || c == 0x7f; })) {
    return Status::Error("Error al abrir base: " + database);
  }
  const auto& cfg = service::GetConfig();
  auto conn = std::make_unique<helper::ConnSQL>();
  conn->ServerName = cfg.sqlserver.ServerName;
  conn->ServerPort = cfg.sqlserver.ServerPort;
  conn->UserName = cfg.sqlserver.UserName;
  conn->Password = cfg.sqlserver.Password;
  conn->Database = database;
  // Conn is replaced only by a connection that opened; on any failure it keeps its previous value.
  if (!conn->OpenDB().ok()) return Status::Error("Error al abrir base: " + database);
  Conn = std::move(conn);
  return {};
}

Status RestBase::Init(Context& ctx, bool decimales) {
  if (Status st = ReadRequest(ctx); !st.ok()) return st;
  if (Status st = Open(NombreBase); !st.ok()) return st;
  Status refused;
  try {
    if (!Authentication(Usuario, Password, NombreBase)) refused = Status::Error(kLoginIncorrecto);
  } catch (const helper::SqlError& e) {
    // A permission check that could not run is not a wrong password.
    SPDLOG_ERROR("Authentication: {}", e.what());
    refused = Status::Error(kLoginNoVerificado);
  } catch (const LoginNoVerificado& e) {
    SPDLOG_ERROR("Authentication: {}", e.what());
    refused = Status::Error(e.what());
  }
  // A refused login closes and drops the connection, so Conn is null afterwards and Authentication
  // then answers false.
  if (!refused.ok()) {
    Conn->CloseDB();
    Conn.reset();
    return refused;
  }
  Tg = tango::Tango{};
  // Tg keeps a raw pointer, valid only while Conn holds this connection.
  Tg.Conn = Conn.get();
  if (decimales) {
    // The handler's first reads then need no read transaction of their own.
    lecturas_.emplace(helper::SnapshotReads::Until::kAnyCommit);
    Tg.Init();
  }
  return {};
}

bool RestBase::Authentication(const std::string& user, const std::string& password,
                              const std::string& database) {
  if (!Conn) return false;
  // The text changes only with the dictionary's name: each thread builds it once for that name.
  thread_local std::string dictionary, sql;
  if (const std::string& name = service::GetConfig().Tango.DiccionarioTango;
      sql.empty() || dictionary != name) {
    // The quoted dictionary name is reused in all three table references.
    const std::string dic = helper::QuoteName(name);
    sql = "select count(*) as TT from " + dic + ".dbo.Usuario u inner join " + dic +
          ".dbo.Permiso p on p.IDUsuario = u.IDUsuario inner join " + dic +
          ".dbo.Empresa e on e.IDEmpresa = p.IDEmpresa"
          " where upper(u.NombreUsuario) = ? and upper(e.NombreBD) = ?";
    dictionary = name;
  }
  // Both values are upper-cased here, ASCII only, and compared with upper() columns in SQL, so
  // case does not matter for either. The web sign-in is reached only when a permission row exists.
  if (!Conn->CountIsPositive(sql, {helper::Value(helper::AsciiUpper(user)),
                                   helper::Value(helper::AsciiUpper(database))})) {
    return false;
  }
  return SignInErp(user, password);
}

void RestBase::AddLog(const std::string& detail, int kind) {
  // A kind outside 0 to 2 throws instead of indexing past kKinds.
  if (kind < 0 || kind > 2) throw std::logic_error("AddLog: unknown error kind");
  const KindText& k = kKinds[kind];
  log_err.push_back({k.code, k.desc, detail});
  SPDLOG_INFO("AddLog -> CodigoError: {} \tDescError: {} \tDetalleError: {}", k.code, k.desc,
              detail);
}

std::string RestBase::GetLog(const std::string& uri) const {
  nlohmann::json j = nlohmann::json::object();
  std::string error;
  bool any = false;
  for (const auto& e : log_err) {
    // Entries without detail are left out of "error" but still listed in "errores": details "a",
    // "" and "b" give "a\nb".
    if (e.DetalleError.empty()) continue;
    if (any) error += "\n";
    error += e.DetalleError;
    any = true;
  }
  if (any) j["error"] = tango::TrimBlancos(error);
  // No entries at all gives "errores": null rather than an empty array.
  j["errores"] = log_err.empty() ? nlohmann::json(nullptr) : nlohmann::json(log_err);
  j["uri"] = uri;
  return EncodeJson(j);
}

std::string RestBase::GetValueParam(const std::string& name, const std::string& def) const {
  const auto it = Param.find(name);
  // Answers the first value of the parameter; a missing parameter, one with no values, or an empty
  // first value gives `def`, so "?x=&x=5" yields `def`.
  if (it == Param.end() || it->second.empty() || it->second.front().empty()) return def;
  return it->second.front();
}

void RestBase::SendJson(Context& ctx, const nlohmann::json& value) {
  std::int64_t count = 0;
  // A scalar or an empty container counts 0 and is answered 400 with the error text.
  if (value.is_object() || value.is_array()) count = static_cast<std::int64_t>(value.size());
  CurrentCount = 0;
  HttpStatus = 400;
  if (count > 0) {
    // A total already set by the handler, for a paged query, is kept; otherwise the page's own
    // count stands for it.
    if (TotalCount == 0) TotalCount = count;
    Bjson = EncodeJson(value);
    CurrentCount = count;
    HttpStatus = 200;
  } else {
    Bjson = EncodeJson(nlohmann::json{
        {"error", "URI inválida o el método " + Path + " no genera ningún registro"}});
  }
  if (PerPage < 1) PerPage = 1;
  // Rounds up: TotalCount 25 with PerPage 10 gives 2 + 1 = 3 pages. Because PerPage is first
  // raised to at least 1, the division is never by zero.
  const std::int64_t pages = TotalCount / PerPage + (TotalCount % PerPage != 0 ? 1 : 0);
  ctx.SetHeader("Current-Count", std::to_string(CurrentCount));
  ctx.SetHeader("Total-Count", std::to_string(TotalCount));
  ctx.SetHeader("Total-Pages", std::to_string(pages));
  ctx.SetHeader("Per-Page", std::to_string(PerPage));
  ctx.Reply(static_cast<unsigned>(HttpStatus), kJson, Bjson);
}

HttpError ErrorLog(const RestBase& rb) { return HttpError(400, kJson, rb.GetLog(rb.Path)); }

void SendDocumento(Context& ctx, const std::string& document_json) {
  // Base64 has nothing to escape: the JSON string is the text in quotes, as EncodeJson writes it,
  // without the encoder's walk over every character of the reply.
  const std::string base64 = helper::EncodeBase64(document_json);
  std::string body;
  body.reserve(base64.size() + 2);
  body += '"';
  body += base64;
  body += '"';
  ctx.Reply(200, kJsonUtf8, std::move(body));
}

}  // namespace ov::rest
