// A sign-in peer that answers at once: every request gets the ERP web API's accepted sign-in of
// one user, so a run measures the service rather than the peer's password hashing.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "service/http/http_engine.h"
#include "service/http/json_reply.h"

namespace ov::bench {

inline void AnswerEverySignIn(ov::rest::Engine& engine, const std::string& user) {
  const std::string reply = ov::rest::EncodeJson(
      nlohmann::json{{"succeeded", true}, {"userName", user}, {"message", "Login exitoso"}});
  // Answered on the I/O thread: no route, no worker hop.
  engine.Use({[reply](ov::rest::Context& ctx) {
                ctx.Reply(200, ov::rest::kJsonUtf8, reply);
                return false;
              },
              nullptr});
}

}  // namespace ov::bench
