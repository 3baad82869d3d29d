#include "service/tango/web_api.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <nlohmann/json.hpp>
#include <vector>

#include "helper/curl_easy.h"
#include "helper/helper_json.h"
#include "helper/text_case.h"
#include "service/tango/kept_http.h"

namespace ov::tango {

namespace {

WebApiSettings& Settings() {
  static WebApiSettings settings;
  return settings;
}

// "Name: value"; curl drops a header written with an empty value, "Name;" sends it empty.
std::string Header(const std::string& name, const std::string& value) {
  return value.empty() ? name + ";" : name + ": " + value;
}

bool HasHttpScheme(const std::string& url) {
  const auto colon = url.find("://");
  if (colon == std::string::npos) return false;
  const std::string scheme = helper::AsciiLower(url.substr(0, colon));
  return scheme == "http" || scheme == "https";
}

using Reply = KeptHttpReply;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// libcurl asks a peer to confirm a body from this size on before sending it.
constexpr std::size_t kExpectContinueFrom = 1024 * 1024;

// One HTTP exchange; nothing when it could not be completed (the cause is logged). A plain-HTTP
// peer at an IP address is spoken to on the thread's kept connection, the same bytes libcurl
// would write with far less work per call; every other address goes through libcurl.
std::optional<Reply> Exchange(const std::string& url, const HeaderList& headers,
                              const std::string* body, std::chrono::milliseconds timeout,
                              std::size_t max_body) {
  if ((!body || body->size() < kExpectContinueFrom) && KeptHttpServes(url)) {
    KeptHttpFailure failure;
    auto reply = KeptHttpExchange(url, headers, body, timeout, max_body, failure);
    if (!reply) {
      SPDLOG_ERROR(failure.answer_began ? "ioutil.ReadAll" : "client.Do");
      SPDLOG_ERROR("{}", failure.cause);
    }
    return reply;
  }
  if (!HasHttpScheme(url)) {
    SPDLOG_ERROR("client.Do");
    SPDLOG_ERROR("unsupported protocol scheme in \"{}\"", url);
    return std::nullopt;
  }
  // Each thread keeps the last address parsed: the sign-ins all go to one.
  thread_local helper::CurlUrl parsed;
  thread_local std::string parsed_url;
  if (!parsed || parsed_url != url) {
    parsed_url.clear();
    parsed.reset(curl_url());
    if (const CURLUcode uc = curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0);
        uc != CURLUE_OK) {
      SPDLOG_ERROR("{}: {}", url, curl_url_strerror(uc));
      parsed.reset();
      return std::nullopt;
    }
    parsed_url = url;
  }

  // One handle per thread, kept: the next call reuses its connection to the peer (keep-alive,
  // and on TLS no new handshake) instead of opening one per sign-in.
  thread_local helper::CurlEasy http("http,https");
  http.Reset();
  if (!http.ok()) {
    SPDLOG_ERROR("client.Do");
    SPDLOG_ERROR("curl_easy_init");
    return std::nullopt;
  }
  CURL* h = http.get();
  Reply reply;
  curl_easy_setopt(h, CURLOPT_CURLU, parsed.get());
  http.TimeLimits(timeout, timeout);
  std::vector<std::string> lines;
  lines.reserve(headers.size());
  for (const auto& [name, value] : headers) lines.push_back(Header(name, value));
  http.Headers(lines);
  http.CollectBody(&reply.body, max_body);
  if (body) {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else {
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode rc = http.Perform();
  reply.status = http.ResponseCode();
  if (rc != CURLE_OK) {
    const std::string cause = http.ErrorText(rc);
    // An answer had begun when the status line arrived: the body is what failed.
    SPDLOG_ERROR(reply.status != 0 ? "ioutil.ReadAll" : "client.Do");
    SPDLOG_ERROR("{}", cause);
    return std::nullopt;
  }
  return reply;
}

std::optional<std::string> Accept(const std::optional<Reply>& reply, const char* failure_line) {
  if (!reply) return std::nullopt;
  if (reply->status == 200 || reply->status == 201) return reply->body;
  SPDLOG_ERROR(failure_line);
  SPDLOG_ERROR("{}", reply->body);
  return std::nullopt;
}

// A member by its exact name, else by the name with capitals ignored, as the peer may write it.
const nlohmann::json* Member(const nlohmann::json& object, const std::string& name) {
  if (const auto it = object.find(name); it != object.end()) return &*it;
  for (const auto& [key, value] : object.items()) {
    if (helper::EqualsIgnoringAsciiCase(key, name)) return &value;
  }
  return nullptr;
}

}  // namespace

void SetWebApiSettings(WebApiSettings settings) { Settings() = std::move(settings); }
const WebApiSettings& GetWebApiSettings() { return Settings(); }

std::string SignRequest::ToJson() const {
  // Credentials come from outside: bytes that are not UTF-8 are replaced, never a throw. Written
  // member by member, in this order, without an object built for it on every sign-in.
  const auto text = [](const std::string& value) {
    return nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  };
  return "{\"username\":" + text(Username) + ",\"password\":" + text(Password) +
         ",\"loginType\":" + std::to_string(LoginType) + "}";
}

std::optional<SignResponse> SignResponse::FromJson(const std::string& body) {
  const nlohmann::json doc = helper::ParseOutsideJson(body);
  if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
  SignResponse out;
  const auto text = [&](const char* name, std::string* dest) {
    const nlohmann::json* v = Member(doc, name);
    if (!v || v->is_null()) return true;
    if (!v->is_string()) return false;
    *dest = v->get<std::string>();
    return true;
  };
  if (!text("userName", &out.Username) || !text("message", &out.Message)) return std::nullopt;
  if (const nlohmann::json* v = Member(doc, "succeeded"); v && !v->is_null()) {
    if (!v->is_boolean()) return std::nullopt;
    out.Succeeded = v->get<bool>();
  }
  return out;
}

std::optional<std::string> WebApiClient::Get(const std::string& url, std::int64_t company) const {
  SPDLOG_INFO("{}", url);
  SPDLOG_INFO("{}", company);
  const HeaderList headers = {{"Content-Type", "application/json; charset=UTF-8"},
                              {"ApiAuthorization", settings_.ApiAuthorization},
                              {"Company", std::to_string(company)}};
  return Accept(Exchange(url, headers, nullptr, settings_.Timeout, settings_.MaxBody), "Error GET");
}

std::optional<std::string> WebApiClient::Post(const std::string& url,
                                              const std::string& body) const {
  const HeaderList headers = {{"Content-Type", "application/json; charset=UTF-8"},
                              {"ApplicationAuthorization", settings_.ApplicationAuthorization}};
  return Accept(Exchange(url, headers, &body, settings_.Timeout, settings_.MaxBody), "Error POST");
}

bool WebApiClient::SignIn(const std::string& user, const std::string& password) const {
  // Without the web API nobody can be checked, so nobody passes.
  if (settings_.UrlSrvDelta.empty()) return false;
  const SignRequest request{user, password, 0};
  const auto body = Post(settings_.UrlSrvDelta + "/Authentication/SignIn", request.ToJson());
  if (!body) return false;
  const auto response = SignResponse::FromJson(*body);
  if (!response) {
    SPDLOG_ERROR("SignIn: la respuesta no es la esperada");
    return false;
  }
  return response->Succeeded && response->Username == user;
}

}  // namespace ov::tango
