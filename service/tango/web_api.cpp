#include "service/tango/web_api.h"

#include <fmt/format.h>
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
                              std::size_t max_body, std::string* why = nullptr) {
  const auto fail = [&](const char* line, const std::string& cause) {
    SPDLOG_ERROR(line);
    SPDLOG_ERROR("{}", cause);
    if (why) *why = cause;
  };
  if ((!body || body->size() < kExpectContinueFrom) && KeptHttpServes(url)) {
    KeptHttpFailure failure;
    auto reply = KeptHttpExchange(url, headers, body, timeout, max_body, failure);
    if (!reply) fail(failure.answer_began ? "ioutil.ReadAll" : "client.Do", failure.cause);
    return reply;
  }
  if (!HasHttpScheme(url)) {
    fail("client.Do", "unsupported protocol scheme in \"" + url + "\"");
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
      if (why) *why = curl_url_strerror(uc);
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
    fail("client.Do", "curl_easy_init");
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
    // An answer had begun when the status line arrived: the body is what failed.
    fail(reply.status != 0 ? "ioutil.ReadAll" : "client.Do", http.ErrorText(rc));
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

}  // namespace

void SetWebApiSettings(WebApiSettings settings) { Settings() = std::move(settings); }
const WebApiSettings& GetWebApiSettings() { return Settings(); }

std::string SignRequest::ToJson() const {
  // Credentials come from outside: bytes that are not UTF-8 are replaced, never a throw. Written
  // member by member, in this order, without an object built for it on every sign-in.
  std::string out;
  out.reserve(48 + Username.size() + Password.size());
  const auto text = [&out](const std::string& value) {
    // Printable ASCII without a quote or a backslash is written as it is, as the encoder would.
    if (std::all_of(value.begin(), value.end(), [](unsigned char c) {
          return c >= 0x20 && c < 0x7f && c != '"' && c != '\\';
        })) {
      out.append(1, '"').append(value).append(1, '"');
    } else {
      out += nlohmann::json(value).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
  };
  out += "{\"username\":";
  text(Username);
  out += ",\"password\":";
  text(Password);
  out += ",\"loginType\":";
  const fmt::format_int login_type(LoginType);
  out.append(login_type.data(), login_type.size()).append(1, '}');
  return out;
}

namespace {

// The top-level members of a sign-in answer, gathered while the text is parsed: no document is
// built for the three members read. Read as ParseOutsideJson's document would be: well-formed,
// no deeper than its limit, the last of a repeated member, the exact name before another
// spelling, else the first spelling in byte order.
class SignMembers {
 public:
  using json = nlohmann::json;
  enum class Kind { kNull, kString, kBool, kOther };
  SignMembers() { members_.reserve(3); }
  struct Member {
    std::string name;
    Kind kind = Kind::kNull;
    std::string text;
    bool flag = false;
  };

  // The member read as `name`; null when the answer has none.
  const Member* Find(std::string_view name) const {
    const Member* found = nullptr;
    for (const Member& m : members_) {
      if (m.name == name) return &m;
      if (helper::EqualsIgnoringAsciiCase(m.name, name) && (!found || m.name < found->name)) {
        found = &m;
      }
    }
    return found;
  }
  bool top_is_object() const { return top_is_object_; }

  bool null() { return Value(Kind::kNull); }
  bool boolean(bool v) {
    if (!Value(Kind::kBool)) return false;
    if (current_) current_->flag = v;
    return true;
  }
  bool number_integer(json::number_integer_t) { return Value(Kind::kOther); }
  bool number_unsigned(json::number_unsigned_t) { return Value(Kind::kOther); }
  bool number_float(json::number_float_t, const json::string_t&) { return Value(Kind::kOther); }
  bool string(json::string_t& v) {
    if (!Value(Kind::kString)) return false;
    if (current_) current_->text = std::move(v);
    return true;
  }
  bool binary(json::binary_t&) { return Value(Kind::kOther); }
  bool start_object(std::size_t) { return Open(true); }
  bool end_object() { return Close(); }
  bool start_array(std::size_t) { return Open(false); }
  bool end_array() { return Close(); }
  bool key(json::string_t& k) {
    if (depth_ > helper::kMaxJsonDepth) return false;
    current_ = nullptr;
    if (depth_ != 1 || !Wanted(k)) return true;
    for (Member& m : members_) {
      if (m.name == k) {
        current_ = &m;
        return true;
      }
    }
    current_ = &members_.emplace_back();
    current_->name = std::move(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

 private:
  // Only names that could be read as one of the answer's members are kept.
  static bool Wanted(std::string_view k) {
    return helper::EqualsIgnoringAsciiCase(k, "userName") ||
           helper::EqualsIgnoringAsciiCase(k, "message") ||
           helper::EqualsIgnoringAsciiCase(k, "succeeded");
  }
  // A value at the depth the document parser's limit looks at; a top-level member's is kept.
  bool Value(Kind kind) {
    if (depth_ > helper::kMaxJsonDepth) return false;
    if (depth_ == 1 && current_) {
      current_->kind = kind;
      current_->text.clear();
      current_->flag = false;
    }
    return true;
  }
  bool Open(bool object) {
    if (depth_ == 0) top_is_object_ = object;
    if (!Value(Kind::kOther)) return false;
    ++depth_;
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }

  std::vector<Member> members_;
  Member* current_ = nullptr;  // the top-level member whose value comes next
  int depth_ = 0;
  bool top_is_object_ = false;
};

}  // namespace

std::optional<SignResponse> SignResponse::FromJson(const std::string& body) {
  SignMembers members;
  if (!nlohmann::json::sax_parse(body, &members) || !members.top_is_object()) return std::nullopt;
  SignResponse out;
  const auto text = [&](const char* name, std::string* dest) {
    const SignMembers::Member* m = members.Find(name);
    if (!m || m->kind == SignMembers::Kind::kNull) return true;
    if (m->kind != SignMembers::Kind::kString) return false;
    *dest = m->text;
    return true;
  };
  if (!text("userName", &out.Username) || !text("message", &out.Message)) return std::nullopt;
  if (const SignMembers::Member* m = members.Find("succeeded");
      m && m->kind != SignMembers::Kind::kNull) {
    if (m->kind != SignMembers::Kind::kBool) return std::nullopt;
    out.Succeeded = m->flag;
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

HeaderList WebApiClient::PostHeaders() const {
  return {{"Content-Type", "application/json; charset=UTF-8"},
          {"ApplicationAuthorization", settings_.ApplicationAuthorization}};
}

std::optional<std::string> WebApiClient::Post(const std::string& url,
                                              const std::string& body) const {
  return Accept(Exchange(url, PostHeaders(), &body, settings_.Timeout, settings_.MaxBody),
                "Error POST");
}

bool WebApiClient::SignIn(const std::string& user, const std::string& password) const {
  return CheckSignIn(user, password).accepted();
}

SignInOutcome WebApiClient::CheckSignIn(const std::string& user,
                                        const std::string& password) const {
  using Verdict = SignInOutcome::Verdict;
  // Without the web API nobody can be checked, so nobody passes.
  if (settings_.UrlSrvDelta.empty()) return {};
  const std::string body = SignRequest{user, password, 0}.ToJson();
  std::string why;
  const auto reply = Exchange(settings_.UrlSrvDelta + "/Authentication/SignIn", PostHeaders(),
                              &body, settings_.Timeout, settings_.MaxBody, &why);
  if (!reply) return {Verdict::kUnverified, "no responde (" + why + ")"};
  if (!Accept(reply, "Error POST")) {
    // The web API's own refusals; any other status says it failed, not that the password is wrong.
    const long status = reply->status;
    if (status == 400 || status == 401 || status == 403) return {};
    return {Verdict::kUnverified, "respondió con el estado " + std::to_string(status)};
  }
  const auto response = SignResponse::FromJson(reply->body);
  if (!response) {
    SPDLOG_ERROR("SignIn: la respuesta no es la esperada");
    return {Verdict::kUnverified, "respondió algo que no es la respuesta esperada"};
  }
  if (response->Succeeded && response->Username == user) return {Verdict::kAccepted, {}};
  return {};
}

}  // namespace ov::tango
