// Outbound HTTP of the payment-network and SMS clients: one libcurl call with a time limit.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/curl_easy.h"
#include "helper/result.h"

namespace ov::helper {

struct HttpCall {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  std::chrono::milliseconds timeout{30000};
  std::size_t max_body = kPeerBodyLimit;  // a longer answer fails the call
};

struct HttpAnswer {
  long status = 0;
  std::string body;
};

// Why a call gave no answer: the request could not be built (a malformed address) or the
// exchange failed (connect, time limit, read).
enum class HttpFailure { None, Build, Transport };

struct HttpOutcome {
  HttpFailure failure = HttpFailure::None;
  std::string error;  // libcurl's text; never holds header values
  HttpAnswer answer;
};

// Sends one request over http or https (no other scheme, no redirects followed).
HttpOutcome HttpSend(const HttpCall& call);

// Scheme, host and port of an address, for comparing origins; empty when it does not parse.
std::string HttpOrigin(const std::string& url);

// The text with every non-empty secret replaced by "********", for log lines.
std::string Redact(std::string text, std::initializer_list<std::string_view> secrets);

// A call of a payment network's JSON API with its bearer token.
struct BearerCall {
  std::string_view network;  // the name its log lines carry
  std::string_view token;
  std::chrono::milliseconds timeout{30000};
  std::size_t max_body = kPeerBodyLimit;
  std::vector<std::string> extra_headers;
  std::string_view other_secret;  // kept out of the log as well as the token
};

// The body of a 200 or 201 answer; otherwise nothing, the failure or the answer logged under
// the network's name with the secrets redacted.
std::optional<std::string> SendBearer(const BearerCall& api, const char* method,
                                      const std::string& url, const std::string& body);

}  // namespace ov::helper
