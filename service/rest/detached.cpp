#include "service/rest/detached.h"

#include <openssl/crypto.h>
#include <spdlog/spdlog.h>

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <condition_variable>
#include <cstddef>
#include <mutex>

namespace ov::rest {

namespace {

struct Executor {
  // OpenSSL initialised first, so that its cleanup at exit comes after this pool has joined its
  // threads (statics end in reverse order): a thread ending after that cleanup never frees the
  // random generator a task of it used. (With no option named the call does nothing.)
  bool crypto = OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr) == 1;
  boost::asio::thread_pool pool{8};
  std::mutex mutex;
  std::condition_variable cv;
  std::size_t running = 0;
};

Executor& Tasks() {
  static Executor executor;
  return executor;
}

}  // namespace

void Detach(std::function<void()> task) {
  Executor& ex = Tasks();
  {
    std::lock_guard lock(ex.mutex);
    ++ex.running;
  }
  boost::asio::post(ex.pool, [&ex, task = std::move(task)] {
    try {
      task();
    } catch (const std::exception& e) {
      SPDLOG_ERROR("stacktrace from panic: \n{}", e.what());
    } catch (...) {
      SPDLOG_ERROR("stacktrace from panic: \nunknown failure");
    }
    std::lock_guard lock(ex.mutex);
    --ex.running;
    ex.cv.notify_all();
  });
}

void WaitDetached() {
  Executor& ex = Tasks();
  std::unique_lock lock(ex.mutex);
  ex.cv.wait(lock, [&] { return ex.running == 0; });
}

}  // namespace ov::rest
