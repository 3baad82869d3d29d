// Test entry: the time zone is pinned so date tests agree on every machine.
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cstdlib>
#include <ctime>

int main(int argc, char** argv) {
  setenv("TZ", "America/Argentina/Buenos_Aires", 1);
  tzset();
  if (!std::getenv("OV_TEST_VERBOSE")) spdlog::set_level(spdlog::level::warn);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
