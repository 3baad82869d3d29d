// What a test does when the real peer it needs (sshd, cupsd, an SMTP server) cannot start.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

namespace ov::test {

// CI must prove what it claims, so there a missing peer is a failure; a developer's machine
// without the peer's package only skips.
inline bool PeerRequired() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && std::string_view(ci) == "true";
}

}  // namespace ov::test

// Ends the test (or its SetUp) when its peer could not start: fails under CI=true, else skips.
#define OV_PEER_UNAVAILABLE(why)                                 \
  do {                                                           \
    if (::ov::test::PeerRequired()) {                            \
      GTEST_FAIL() << "peer could not start (CI=true): " << why; \
    } else {                                                     \
      GTEST_SKIP() << "peer could not start: " << why;           \
    }                                                            \
  } while (false)
