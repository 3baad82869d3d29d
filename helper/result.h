// Errors as values for library functions: a status, or a value with its status.
#pragma once

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

namespace ov {

// An error text; empty means success.
class Status {
 public:
  Status() = default;
  static Status Error(std::string message) { return Status(std::move(message), true); }
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& message() const { return message_; }

 private:
  Status(std::string message, bool failed) : message_(std::move(message)), failed_(failed) {}
  std::string message_;
  bool failed_ = false;
};

// A value or the error that kept it from being made.
template <class T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status error) : status_(std::move(error)) {
    if (status_.ok()) status_ = Status::Error("unknown error");
  }
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return status_; }
  const std::string& error() const { return status_.message(); }
  T& value() {
    if (!value_) throw std::logic_error("Result has no value: " + status_.message());
    return *value_;
  }
  const T& value() const {
    if (!value_) throw std::logic_error("Result has no value: " + status_.message());
    return *value_;
  }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace ov
