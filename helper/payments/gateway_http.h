// Outbound HTTP of the payment-network and SMS clients: one libcurl call with a time limit.
#pragma once

#include <chrono>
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

}  // namespace ov::helper
