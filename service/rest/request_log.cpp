/*
 * Collects log lines from many threads into one pending text that a single writer thread writes
 * and flushes to `out_` a batch at a time. Add blocks while the pending text holds `limit_` bytes
 * or more, Flush waits until every line added before it is on the file, and the destructor lets
 * the writer drain what is pending before joining it.
 */
#include "service/rest/request_log.h"

namespace ov::rest {

RequestLog::RequestLog(std::FILE* out, std::size_t limit)
    : out_(out), limit_(limit), thread_([this] { Run(); }) {}

RequestLog::~RequestLog() {
  {
    std::lock_guard lock(mu_);
    stop_ = true;
  }
  wake_.notify_one();
  thread_.join();
}

void RequestLog::Add(std::string_view line) {
  std::unique_lock lock(mu_);
  written_.wait(lock, [this] { return pending_.size() < limit_ || stop_; });
  // The writer sleeps only on an empty batch: one wake-up per batch, not per line.
  const bool was_empty = pending_.empty();
  pending_.append(line);
  ++added_;
  lock.unlock();
  if (was_empty) wake_.notify_one();
}

void RequestLog::Flush() {
  std::unique_lock lock(mu_);
  const std::size_t target = added_;
  written_.wait(lock, [&] { return done_ >= target; });
}

void RequestLog::Run() {
  std::string batch;
  std::unique_lock lock(mu_);
  for (;;) {
    wake_.wait(lock, [this] { return !pending_.empty() || stop_; });
    if (pending_.empty() && stop_) return;
    batch.swap(pending_);
    // The count of lines added so far is taken under the lock together with the batch, so that
    // `done_` later covers exactly the lines this write contains.
    const std::size_t lines = added_;
    lock.unlock();
    std::fwrite(batch.data(), 1, batch.size(), out_);
    std::fflush(out_);
    batch.clear();
    lock.lock();
    done_ = lines;
    written_.notify_all();
  }
}

}  // namespace ov::rest
