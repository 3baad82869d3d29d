#include "service/http/request_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace ov::rest {

RequestLog::RequestLog(std::FILE* out, std::size_t limit)
    : out_(out),
      limit_(limit),
      batch_(std::max<std::size_t>(1, std::min<std::size_t>(64 * 1024, limit / 2))),
      thread_([this] { Run(); }) {}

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
  const bool was_small = pending_.size() < batch_;
  pending_.append(line);
  ++added_;
  // A writer that is gathering wakes by itself; only a sleeping one or a full batch needs a call.
  bool wake = false;
  if (idle_) {
    idle_ = false;
    wake = true;
  } else if (was_small && pending_.size() >= batch_) {
    wake = true;
  }
  lock.unlock();
  if (wake) wake_.notify_one();
}

void RequestLog::Flush() {
  std::unique_lock lock(mu_);
  const std::size_t target = added_;
  if (done_ >= target) return;
  flush_to_ = std::max(flush_to_, target);
  wake_.notify_one();
  written_.wait(lock, [&] { return done_ >= target; });
}

void RequestLog::Run() {
  std::string batch;
  std::unique_lock lock(mu_);
  for (;;) {
    idle_ = true;
    wake_.wait(lock, [this] { return !pending_.empty() || stop_; });
    idle_ = false;
    if (pending_.empty() && stop_) return;
    wake_.wait_for(lock, kGather,
                   [this] { return stop_ || flush_to_ > done_ || pending_.size() >= batch_; });
    batch.swap(pending_);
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

// Milliseconds with three decimals, exactly as "{:>W.3f}" prints the duration as a double; integer
// arithmetic spares each request two floating-point formattings. Only an exact tie (half a
// microsecond) depends on the double's rounding, so a tie takes the double's path.
void AppendMillis(std::string& out, std::chrono::nanoseconds d, std::size_t width) {
  const auto ns = d.count();
  if (ns < 0 || ns % 1000 == 500) {
    fmt::format_to(std::back_inserter(out), "{:>{}.3f}",
                   std::chrono::duration<double, std::milli>(d).count(), width);
    return;
  }
  const auto us = (ns + 500) / 1000;
  char text[48];
  const auto* end = fmt::format_to(text, "{}.{:03d}", us / 1000, us % 1000);
  const auto size = static_cast<std::size_t>(end - text);
  if (size < width) out.append(width - size, ' ');
  out.append(text, size);
}

}  // namespace ov::rest
