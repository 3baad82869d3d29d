/*
 * Checks that OpenLog's debug log rotates by size. After far more output than the limit, debug.log
 * stays within kLimit bytes and debug.1.log exists. The folder holds exactly the current file plus
 * kDebugLogFiles older ones, whose total is bounded by their count times kLimit.
 */
#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <filesystem>

#include "service/core/run_main.h"
#include "tests/support/fixtures.h"

namespace ov::service {
namespace {

namespace fs = std::filesystem;

TEST(DebugLog, RotatesPastItsSizeAndKeepsAFewOlderFiles) {
  test::TempDir dir;
  const auto previous = spdlog::default_logger();
  constexpr std::size_t kLimit = 4096;
  OpenLog(dir.path().string(), kLimit);
  // Far more than all the files hold together: the oldest lines must go.
  for (int i = 0; i < 1000; ++i)
    spdlog::default_logger()->info("línea {} {}", i, std::string(80, 'x'));
  // The earlier logger is put back so later tests do not log into this test's folder, which goes
  // at the end of the scope.
  spdlog::set_default_logger(previous);

  EXPECT_LE(fs::file_size(dir.path() / "debug.log"), kLimit);
  EXPECT_TRUE(fs::exists(dir.path() / "debug.1.log"));
  std::size_t total = 0;
  int files = 0;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    total += fs::file_size(e.path());
    ++files;
  }
  // The count includes debug.log itself and assumes nothing else is written into the folder.
  EXPECT_EQ(files, 1 + static_cast<int>(kDebugLogFiles));
  EXPECT_LE(total, (1 + kDebugLogFiles) * kLimit);
}

}  // namespace
}  // namespace ov::service
