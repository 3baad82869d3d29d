// A plain-HTTP exchange with the ERP web API on a connection each thread keeps between calls.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ov::tango {

struct KeptHttpReply {
  long status = 0;  // 0 until a status line has arrived
  std::string body;
};

struct KeptHttpFailure {
  bool answer_began = false;  // the status line had arrived
  std::string cause;
};

// Whether a call to this address can go this way: plain http, and no proxy named by the
// environment (those calls keep to libcurl, which honours it).
bool KeptHttpServes(std::string_view url);

// One request with these headers (in order, after Host and Accept, as libcurl writes them) and,
// when given, this body; the whole call ends within `timeout`. A kept connection the peer has
// closed meanwhile is opened again once.
std::optional<KeptHttpReply> KeptHttpExchange(
    std::string_view url, const std::vector<std::pair<std::string, std::string>>& headers,
    const std::string* body, std::chrono::milliseconds timeout, std::size_t max_body,
    KeptHttpFailure& failure);

}  // namespace ov::tango
