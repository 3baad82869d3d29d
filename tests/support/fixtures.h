// Test fixtures: fresh demo databases, temporary folders, free loopback ports.
#pragma once

#include <chrono>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <ostream>
#include <string>

#include "helper/sql/helper_sql.h"

namespace ov::test {

inline constexpr const char* kDictionary = "DICCIONARIO";
inline constexpr const char* kCompany = "DEMO";

std::filesystem::path SourceDir();
std::filesystem::path BinaryDir();

// A folder removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// A free TCP port on 127.0.0.1.
int FreePort();

// How long a step took on a machine that may be loaded or sanitized: recorded as the test's
// property `what`_ms, and noted on standard error when past `expected` (what the mechanism's own
// limits make of it), never failed on. A mechanism that failed shows in what the test checks.
void ReportDuration(const std::string& what, std::chrono::steady_clock::duration took,
                    std::chrono::steady_clock::duration expected);

// The system's Python for the stand-ins and sinks: it carries Debian's packages (aiosmtpd), and a
// version manager's shim earlier on PATH costs seconds per start.
std::string SystemPython();

// The process's time zone (TZ) set to `zone` for the life of the object, then put back.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const std::string& zone);
  ~ScopedTimeZone();
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::optional<std::string> previous_;
};

// Which driver a test opens the embedded store with.
enum class Driver { Sqlite, Odbc };
const char* DriverName(Driver driver);
inline void PrintTo(Driver driver, std::ostream* os) { *os << DriverName(driver); }
// A parameterised fixture's drivers and its instances' names:
//   INSTANTIATE_TEST_SUITE_P(Drivers, Fixture, test::BothDrivers(), test::DriverParamName);
inline auto BothDrivers() { return ::testing::Values(Driver::Sqlite, Driver::Odbc); }
inline std::string DriverParamName(const ::testing::TestParamInfo<Driver>& info) {
  return DriverName(info.param);
}

// Fresh demo databases (dictionary and DEMO) built from demo/sql in a temporary folder, with
// the data layer's settings pointing at that dictionary.
class DemoDb {
 public:
  explicit DemoDb(Driver driver = Driver::Sqlite);
  const std::filesystem::path& folder() const { return dir_.path(); }
  // "sqlite:<folder>" or "odbc-sqlite:<folder>".
  std::string ServerName() const;
  // A ConnSQL filled for the database (DEMO by default), not yet opened.
  std::unique_ptr<helper::ConnSQL> Conn(const std::string& database = kCompany) const;
  // The same, opened; fails the test when it does not open.
  std::unique_ptr<helper::ConnSQL> Open(const std::string& database = kCompany) const;

 private:
  TempDir dir_;
  Driver driver_;
};

}  // namespace ov::test
