// The request log's writer: lines handed over by the I/O threads, written by a thread of its own.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace ov::rest {

// Lines go out in batches, one write for many, so a request never waits on the output's device.
// The writer gathers for a few milliseconds after the first line of a batch instead of being woken
// for each one: under load a sender only takes a lock and copies its line. Past `limit` bytes
// waiting, Add waits for the writer instead of growing: no line is lost and memory stays bounded
// when the output stalls.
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
  void Run();

  std::FILE* out_;
  std::size_t limit_;
  std::size_t batch_;  // a batch this large is written without waiting for the rest of kGather
  std::mutex mu_;
  std::condition_variable wake_, written_;
  std::string pending_;
  std::size_t added_ = 0, done_ = 0;  // lines added and lines written, for Flush
  std::size_t flush_to_ = 0;          // lines a Flush waits for
  bool idle_ = false;                 // the writer waits for a first line and must be woken
  bool stop_ = false;
  std::thread thread_;
};

// Adds a duration to a log line as milliseconds with three decimals, right-aligned in `width`:
// the text "{:>width.3f}" gives for it as a double, without formatting a double per request.
void AppendMillis(std::string& out, std::chrono::nanoseconds d, std::size_t width);

}  // namespace ov::rest
