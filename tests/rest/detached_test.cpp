// Background tasks end with the process and leave nothing behind.
#include "service/rest/detached.h"

#include <gtest/gtest.h>
#include <openssl/rand.h>

#include <cstdlib>

namespace ov::rest {
namespace {

// The pool is built by a wait before anything has used OpenSSL; a task then draws random bytes on
// a pool thread. Under the leak checker the exit fails if that thread's generator outlives
// OpenSSL's cleanup at exit.
TEST(DetachedTest, TasksThatDrawRandomBytesLeaveNothingAtExit) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        WaitDetached();
        Detach([] {
          unsigned char bytes[16];
          RAND_bytes(bytes, sizeof bytes);
        });
        WaitDetached();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace ov::rest
