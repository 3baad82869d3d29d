#include "service/http/request_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>

namespace ov::rest {

namespace {

// Each thread's shard, the same for every log: threads take the next one in turn.
std::size_t ShardOfThisThread() {
  static std::atomic<std::size_t> next{0};
  thread_local const std::size_t mine = next.fetch_add(1, std::memory_order_relaxed);
  return mine;
}

}  // namespace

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
  if (pending_.load() >= limit_) {
    std::unique_lock lock(mu_);
    written_.wait(lock, [this] { return pending_.load() < limit_ || stop_; });
  }
  // Counted before it is there, so the writer never takes away more than the count holds.
  const std::size_t before = pending_.fetch_add(line.size());
  Shard& shard = shards_[ShardOfThisThread() % kShards];
  {
    std::lock_guard lock(shard.mu);
    shard.pending.append(line);
  }
  // A writer that is gathering wakes by itself; only a sleeping one or a full batch needs a call.
  if (idle_.load() && idle_.exchange(false)) {
    // Taken so the call cannot fall between the writer's look at the shards and its sleep.
    { std::lock_guard lock(mu_); }
    wake_.notify_one();
  } else if (before < batch_ && before + line.size() >= batch_) {
    wake_.notify_one();
  }
}

void RequestLog::Flush() {
  std::unique_lock lock(mu_);
  const std::uint64_t asked = ++flush_asked_;
  lock.unlock();
  wake_.notify_one();
  lock.lock();
  written_.wait(lock, [&] { return flush_done_ >= asked; });
}

void RequestLog::Gather(std::string& batch) {
  for (Shard& shard : shards_) {
    std::lock_guard lock(shard.mu);
    if (batch.empty()) {
      batch.swap(shard.pending);
    } else {
      batch.append(shard.pending);
      shard.pending.clear();
    }
  }
}

void RequestLog::Run() {
  std::string batch;
  std::unique_lock lock(mu_);
  for (;;) {
    idle_.store(true);
    wake_.wait(lock, [this] { return pending_.load() > 0 || stop_ || flush_asked_ > flush_done_; });
    idle_.store(false);
    if (pending_.load() > 0 && !stop_ && flush_asked_ == flush_done_) {
      wake_.wait_for(lock, kGather, [this] {
        return stop_ || flush_asked_ > flush_done_ || pending_.load() >= batch_;
      });
    }
    const std::uint64_t asked = flush_asked_;
    const bool last = stop_;
    lock.unlock();
    Gather(batch);
    pending_.fetch_sub(batch.size());
    if (!batch.empty()) {
      std::fwrite(batch.data(), 1, batch.size(), out_);
      std::fflush(out_);
      batch.clear();
    }
    lock.lock();
    flush_done_ = asked;
    written_.notify_all();
    if (last && pending_.load() == 0) return;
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
