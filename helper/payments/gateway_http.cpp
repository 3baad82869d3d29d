/*
 * Sends one HTTP call through libcurl and reports either why it failed or the status code and body
 * it got. HttpSend checks the address with HttpOrigin before it builds a handle, then sets the
 * headers, time limits, body size cap, method and body, and performs the call. SendBearer wraps
 * HttpSend for JSON peers with a bearer token. It logs failures with the token and the other
 * secret masked by Redact, and hands back the body only for status 200 or 201.
 */
#include "helper/payments/gateway_http.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "helper/curl_easy.h"

namespace ov::helper {

namespace {

// Gives the empty string when the part is absent or cannot be read, and frees libcurl's copy once
// it is in the returned string.
std::string UrlPart(CURLU* url, CURLUPart part, unsigned flags = 0) {
  char* text = nullptr;
  if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text) return {};
  std::string out(text);
  curl_free(text);
  return out;
}

}  // namespace

std::string HttpOrigin(const std::string& url) {
  CurlUrl u(curl_url());
  if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return {};
  std::string scheme = UrlPart(u.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return {};
  return scheme + "://" + UrlPart(u.get(), CURLUPART_HOST) + ":" +
         UrlPart(u.get(), CURLUPART_PORT, CURLU_DEFAULT_PORT);
}

HttpOutcome HttpSend(const HttpCall& call) {
  HttpOutcome out;
  if (HttpOrigin(call.url).empty()) {
    out.failure = HttpFailure::Build;
    out.error = "dirección inválida";
    return out;
  }
  CurlEasy http("http,https");
  if (!http.ok()) {
    out.failure = HttpFailure::Build;
    out.error = "curl_easy_init";
    return out;
  }
  CURL* c = http.get();
  std::vector<std::string> headers = call.headers;
  // A body-less request must not get libcurl's own "Expect" or form content type.
  headers.emplace_back("Expect:");
  http.Headers(headers);
  // The connect phase gets at most 10 seconds and never more than the limit for the whole call.
  http.TimeLimits(std::min<std::chrono::milliseconds>(call.timeout, std::chrono::seconds(10)),
                  call.timeout);
  http.CollectBody(&out.answer.body, call.max_body);
  curl_easy_setopt(c, CURLOPT_URL, call.url.c_str());
  if (call.method == "GET") {
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
  } else {
    curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, call.method.c_str());
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, call.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE, static_cast<long>(call.body.size()));
  }
  const CURLcode rc = http.Perform();
  if (rc != CURLE_OK) {
    out.failure = rc == CURLE_URL_MALFORMAT ? HttpFailure::Build : HttpFailure::Transport;
    out.error = http.ErrorText(rc);
    // A failed transfer may already have collected part of a body; it is dropped so that callers
    // only see the error.
    out.answer.body.clear();
    return out;
  }
  out.answer.status = http.ResponseCode();
  return out;
}

std::string Redact(std::string text, std::initializer_list<std::string_view> secrets) {
  for (const auto secret : secrets) {
    if (secret.empty()) continue;
    // The next search starts 8 bytes after the match, past the mask, so the mask text itself is
    // never searched again.
    for (auto at = text.find(secret); at != std::string::npos; at = text.find(secret, at + 8)) {
      text.replace(at, secret.size(), "********");
    }
  }
  return text;
}

std::optional<std::string> SendBearer(const BearerCall& api, const char* method,
                                      const std::string& url, const std::string& body) {
  HttpCall call;
  call.method = method;
  call.url = url;
  call.body = body;
  call.timeout = api.timeout;
  call.max_body = api.max_body;
  call.headers = {"Content-Type: application/json; charset=UTF-8",
                  "Authorization: Bearer " + std::string(api.token)};
  call.headers.insert(call.headers.end(), api.extra_headers.begin(), api.extra_headers.end());
  const HttpOutcome out = HttpSend(call);
  const auto secrets = {api.token, api.other_secret};
  if (out.failure != HttpFailure::None) {
    SPDLOG_ERROR("{} {}: {}", api.network, method, Redact(out.error, secrets));
    return std::nullopt;
  }
  if (out.answer.status == 200 || out.answer.status == 201) return out.answer.body;
  // For any status other than 200 or 201, the body is logged with the secrets masked; calls other
  // than GET also log their method first.
  if (std::string_view(method) != "GET") SPDLOG_ERROR("Error {}", method);
  SPDLOG_ERROR("{}", Redact(out.answer.body, secrets));
  return std::nullopt;
}

}  // namespace ov::helper
