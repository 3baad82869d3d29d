// Test entry: the time zone is pinned so date tests agree on every machine.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <ctime>

#include "tests/support/log_capture.h"

int main(int argc, char** argv) {
  setenv("TZ", "America/Argentina/Buenos_Aires", 1);
  tzset();
  ov::test::InstallTestLogger(std::getenv("OV_TEST_VERBOSE") ? spdlog::level::trace
                                                              : spdlog::level::warn);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
