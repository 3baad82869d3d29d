// The request log's writer over a real pipe: every line whole, and a stalled output holds the
// senders back instead of gathering lines without bound.
#include "service/http/request_log.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace ov::rest {
namespace {

using namespace std::chrono_literals;

// A pipe whose write end is a FILE* for the log and whose read end the test drains.
struct Pipe {
  Pipe() {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    read_fd = fds[0];
    out = fdopen(fds[1], "w");
  }
  ~Pipe() {
    if (out) std::fclose(out);
    close(read_fd);
  }
  std::string Drain(std::size_t bytes) {
    std::string got;
    char buf[65536];
    while (got.size() < bytes) {
      const ssize_t n = read(read_fd, buf, sizeof buf);
      if (n <= 0) break;
      got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
  }
  // What arrives within `limit`, without waiting for more once something came.
  std::string ReadWithin(std::chrono::milliseconds limit) {
    pollfd pfd{read_fd, POLLIN, 0};
    if (poll(&pfd, 1, static_cast<int>(limit.count())) != 1) return {};
    char buf[4096];
    const ssize_t n = read(read_fd, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }
  int read_fd = -1;
  std::FILE* out = nullptr;
};

TEST(RequestLog, LinesFromManyThreadsArriveWholeAndInTheirOrder) {
  Pipe p;
  constexpr int kThreads = 8, kLines = 2000;
  std::string text;
  std::size_t expected = 0;
  for (int t = 0; t < kThreads; ++t)
    for (int i = 0; i < kLines; ++i)
      expected += ("[HTTP] t" + std::to_string(t) + " n" + std::to_string(i) + "\n").size();
  std::thread reader([&] { text = p.Drain(expected); });
  {
    RequestLog log(p.out);
    std::vector<std::thread> senders;
    for (int t = 0; t < kThreads; ++t) {
      senders.emplace_back([&log, t] {
        for (int i = 0; i < kLines; ++i)
          log.Add("[HTTP] t" + std::to_string(t) + " n" + std::to_string(i) + "\n");
      });
    }
    for (auto& s : senders) s.join();
    log.Flush();
  }
  reader.join();
  std::map<int, int> next;  // per thread, the line number expected next
  std::istringstream in(text);
  int lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    int t = -1, n = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "[HTTP] t%d n%d", &t, &n), 2) << line;
    EXPECT_EQ(n, next[t]++) << line;
  }
  EXPECT_EQ(lines, kThreads * kLines);
}

// The writer gathers lines for a moment rather than being called for each: a lone line, and one
// that comes after the writer has gone back to sleep, still reach the output without a Flush.
TEST(RequestLog, LinesReachTheOutputWithoutAFlush) {
  Pipe p;
  RequestLog log(p.out);
  for (const char* line : {"[HTTP] first\n", "[HTTP] after a pause\n"}) {
    log.Add(line);
    EXPECT_EQ(p.ReadWithin(5s), line);
    std::this_thread::sleep_for(RequestLog::kGather * 5);
  }
}

TEST(RequestLog, AStalledOutputHoldsTheSenderBackAndLosesNothing) {
  Pipe p;
  // The pipe takes 64 kB; past it and the log's own 4 kB, the sender must wait.
  const std::string line(100, 'x');
  constexpr int kLines = 2000;  // 200 kB
  std::atomic<int> sent{0};
  RequestLog log(p.out, 4096);
  std::thread sender([&] {
    for (int i = 0; i < kLines; ++i) {
      log.Add(line + "\n");
      ++sent;
    }
  });
  std::this_thread::sleep_for(300ms);
  const int before = sent;
  EXPECT_LT(before, kLines) << "the sender never waited";
  EXPECT_LT(before * (line.size() + 1), std::size_t{80 * 1024});
  const std::string got = p.Drain(kLines * (line.size() + 1));
  sender.join();
  EXPECT_EQ(got.size(), kLines * (line.size() + 1));
  EXPECT_EQ(sent, kLines);
}

// The durations of a log line read as the double's "{:.3f}" always did, ties and long ones too.
TEST(RequestLog, MillisecondsReadAsTheDoublesFormatting) {
  std::vector<std::int64_t> cases = {0,
                                     1,
                                     499,
                                     500,
                                     501,
                                     1499,
                                     1500,
                                     2500,
                                     4500,
                                     999499,
                                     999500,
                                     999999,
                                     1000000,
                                     123456789,
                                     5000000500,
                                     86400000000000,
                                     999999999999500,
                                     1234567890123456};
  for (std::int64_t ns = 0; ns < 30000; ns += 7) cases.push_back(ns);
  std::mt19937_64 random(17);
  for (int i = 0; i < 20000; ++i) cases.push_back(static_cast<std::int64_t>(random() >> 14));
  for (const std::int64_t ns : cases) {
    for (const std::size_t width : {std::size_t{0}, std::size_t{10}}) {
      const std::chrono::nanoseconds d(ns);
      std::string got = "x";
      AppendMillis(got, d, width);
      const std::string want =
          "x" +
          fmt::format("{:>{}.3f}", std::chrono::duration<double, std::milli>(d).count(), width);
      ASSERT_EQ(got, want) << ns << " ns, width " << width;
    }
  }
}

}  // namespace
}  // namespace ov::rest
