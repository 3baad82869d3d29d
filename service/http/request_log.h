// The request log's writer: lines handed over by the I/O threads, written by a thread of its own.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace ov::rest {

// Lines go out in batches, one write for many, so a request never waits on the output's device.
// The writer gathers for a few milliseconds after the first line of a batch instead of being woken
// for each one. Each sending thread appends to a shard of its own, so threads that log at once
// never meet on one lock: a thread's lines keep their order, lines of different threads are
// interleaved by batch. Past `limit` bytes waiting, Add waits for the writer instead of growing: no
// line is lost and memory stays bounded when the output stalls.
class RequestLog {
 public:
  explicit RequestLog(std::FILE* out, std::size_t limit = 1 << 20);
  ~RequestLog();  // writes what is left
  RequestLog(const RequestLog&) = delete;
  RequestLog& operator=(const RequestLog&) = delete;

  void Add(std::string_view line);
  // Returns once every line added before the call is written and flushed.
  void Flush();

  // How long a batch gathers before it is written.
  static constexpr std::chrono::milliseconds kGather{2};

 private:
  struct alignas(64) Shard {
    std::mutex mu;
    std::string pending;
  };
  static constexpr std::size_t kShards = 16;

  void Run();
  // Moves every shard's lines to the end of `batch`.
  void Gather(std::string& batch);

  std::FILE* out_;
  std::size_t limit_;
  std::size_t batch_;  // a batch this large is written without waiting for the rest of kGather
  std::array<Shard, kShards> shards_;
  std::atomic<std::size_t> pending_{0};  // bytes in the shards
  std::atomic<bool> idle_{false};        // the writer waits for a first line and must be woken
  std::mutex mu_;                        // the writer's state below, and its waits
  std::condition_variable wake_, written_;
  std::uint64_t flush_asked_ = 0, flush_done_ = 0;  // Flush calls, and the last one written
  bool stop_ = false;
  std::thread thread_;
};

// Adds a duration to a log line as milliseconds with three decimals, right-aligned in `width`:
// the text "{:>width.3f}" gives for it as a double, without formatting a double per request.
void AppendMillis(std::string& out, std::chrono::nanoseconds d, std::size_t width);

}  // namespace ov::rest
