// Client of the ERP's web API: the sign-in that checks a user's password and its GET queries.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "helper/curl_easy.h"

namespace ov::tango {

// Where the ERP's web API is and how to authorise; filled once at start from config.ini.
struct WebApiSettings {
  std::string UrlSrvDelta;                       // base address; empty refuses every sign-in
  std::string ApiAuthorization;                  // header value of the GET queries
  std::string ApplicationAuthorization;          // header value of the sign-in
  std::chrono::milliseconds Timeout{15000};      // for the whole call, connection included
  std::size_t MaxBody = helper::kPeerBodyLimit;  // a longer answer fails the call
};

// Process-wide settings, written once at start before any request runs.
void SetWebApiSettings(WebApiSettings settings);
const WebApiSettings& GetWebApiSettings();

// The sign-in body, members in this order.
struct SignRequest {
  std::string Username;
  std::string Password;
  int LoginType = 0;
  std::string ToJson() const;
};

// The sign-in answer; FromJson answers nothing when the body is not that JSON object.
struct SignResponse {
  std::string Username;
  std::string Message;
  bool Succeeded = false;
  static std::optional<SignResponse> FromJson(const std::string& body);
};

// What became of a sign-in: only a peer that answered can have accepted or refused it.
struct SignInOutcome {
  enum class Verdict { kAccepted, kRefused, kUnverified };
  Verdict verdict = Verdict::kRefused;
  std::string cause;  // kUnverified: why the peer's word could not be had
  bool accepted() const { return verdict == Verdict::kAccepted; }
};

// One client call per method; each ends within the time limit, on its thread's kept HTTP handle.
// A failure answers nothing (or false) and leaves a line pair in the log; nothing is raised.
class WebApiClient {
 public:
  explicit WebApiClient(WebApiSettings settings) : settings_(std::move(settings)) {}

  // The body of a 200 or 201 answer to a GET of the whole URL, sent with the company header.
  std::optional<std::string> Get(const std::string& url, std::int64_t company) const;
  // The body of a 200 or 201 answer to a POST of the whole URL.
  std::optional<std::string> Post(const std::string& url, const std::string& body) const;
  // True only when the web API accepts the password and names the very same user back.
  bool SignIn(const std::string& user, const std::string& password) const;
  // The same check, telling a refusal by the web API from a web API that could not be reached,
  // answered with a failure of its own (5xx, an unexpected status) or with something that is not
  // its answer.
  SignInOutcome CheckSignIn(const std::string& user, const std::string& password) const;

  const WebApiSettings& settings() const { return settings_; }

 private:
  std::vector<std::pair<std::string, std::string>> PostHeaders() const;
  WebApiSettings settings_;
};

}  // namespace ov::tango
