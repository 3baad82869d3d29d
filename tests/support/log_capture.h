// Captures what the service logs while a test runs, to check what a log line says or hides.
#pragma once

#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>

namespace ov::test {

// The test programs log through one logger for their whole run and a capture joins and
// leaves its sinks: replacing the default logger while a server thread logs through it
// would free the logger under that thread.
inline std::shared_ptr<spdlog::sinks::dist_sink_mt>& TestLogSinks() {
  static auto sinks = std::make_shared<spdlog::sinks::dist_sink_mt>();
  return sinks;
}

// Called by the test entry before any test starts a thread.
inline void InstallTestLogger(spdlog::level::level_enum console_level) {
  auto console = std::make_shared<spdlog::sinks::stderr_color_sink_mt>();
  console->set_level(console_level);
  TestLogSinks()->add_sink(console);
  auto logger = std::make_shared<spdlog::logger>("", TestLogSinks());
  logger->set_level(console_level);
  spdlog::set_default_logger(logger);
}

class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) {
    sink_->set_pattern("%v");
    logger_ = spdlog::default_logger();
    previous_level_ = logger_->level();
    if (logger_->sinks().size() == 1 && logger_->sinks()[0] == TestLogSinks()) {
      TestLogSinks()->add_sink(sink_);
    } else {
      // A program without the shared logger: swap, as nothing else logs there yet.
      joined_ = false;
      auto own = std::make_shared<spdlog::logger>("capture", sink_);
      spdlog::set_default_logger(own);
    }
    spdlog::default_logger_raw()->set_level(spdlog::level::trace);
  }
  ~LogCapture() {
    if (joined_) {
      TestLogSinks()->remove_sink(sink_);
      logger_->set_level(previous_level_);
    } else {
      spdlog::set_default_logger(logger_);
    }
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const { return sink_->text(); }

 private:
  class Sink : public spdlog::sinks::base_sink<std::mutex> {
   public:
    std::string text() {
      std::lock_guard lock(mutex_);
      return text_;
    }

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      spdlog::memory_buf_t line;
      formatter_->format(msg, line);
      text_.append(line.data(), line.size());
    }
    void flush_() override {}

   private:
    std::string text_;
  };

  std::shared_ptr<Sink> sink_;
  std::shared_ptr<spdlog::logger> logger_;
  spdlog::level::level_enum previous_level_ = spdlog::level::info;
  bool joined_ = true;
};

}  // namespace ov::test
