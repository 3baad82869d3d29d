// Actions 0 to 3 without a desktop: the library answers 1 with one line on standard error and
// never loads its Qt plug-in.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>

#include "tests/report-library/report_test_util.h"
#include "tests/support/fixtures.h"

namespace ov::report {
namespace {

namespace fs = std::filesystem;

// Sets or clears an environment variable for one test, putting it back afterwards.
class EnvVar {
 public:
  // The old value is saved before any change, so the destructor can put back exactly what the
  // process had; a null value unsets the variable instead of setting it.
  EnvVar(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Runs whenever the test body returns, so the variable comes back even after a failed ASSERT.
  ~EnvVar() {
    if (old_)
      setenv(name_, old_->c_str(), 1);
    else
      unsetenv(name_);
  }

 private:
  const char* name_;
  // Stays empty when the variable was unset beforehand, which tells the destructor to unset it
  // rather than set it.
  std::optional<std::string> old_;
};

std::int32_t RunJob(const fs::path& library, const test::DemoDb& db, const fs::path& informe,
                    int accion) {
  return testing::VerReporteJob(library, db.ServerName(), informe, accion);
}

bool PluginLoaded() {
  // RTLD_NOLOAD only finds a library that is already mapped and never loads one, so this probe
  // cannot itself load Qt; the reference it takes is released by dlclose.
  void* h = dlopen("libOVReporteQt.so", RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

TEST(InteractiveActions, WithoutADisplayAnswerOneAndSayWhy) {
  test::DemoDb db;
  test::TempDir dir;
  testing::WriteFile(dir.path() / "a.fr3", "<report><title height='9'/></report>");
  // All three are cleared so that no X11, Wayland or explicit Qt platform is left; they are
  // restored in reverse order when the test ends.
  const EnvVar display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr),
      platform("QT_QPA_PLATFORM", nullptr);
  // Standard error is captured separately for each action, so the newline count applies to one
  // call and requires exactly one line each time.
  for (int accion : {0, 1, 2, 3}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(
        RunJob(test::BinaryDir() / "bin" / "libOVReporteDll.so", db, dir.path() / "a.fr3", accion),
        1)
        << accion;
    const std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("no display"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
  }
  EXPECT_FALSE(PluginLoaded()) << "no window was possible, so Qt was never loaded";
}

TEST(InteractiveActions, AMissingPluginAnswersOneAndNamesIt) {
  test::DemoDb db;
  test::TempDir dir;
  // The library alone in a folder: its plug-in is looked for beside it.
  fs::copy_file(test::BinaryDir() / "bin" / "libOVReporteDll.so",
                dir.path() / "libOVReporteDll.so");
  testing::WriteFile(dir.path() / "a.fr3", "<report><title height='9'/></report>");
  // With the offscreen platform a window is possible, so the no-display answer does not apply and
  // the call goes on to the plug-in lookup, which fails in this folder.
  const EnvVar platform("QT_QPA_PLATFORM", "offscreen");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(RunJob(dir.path() / "libOVReporteDll.so", db, dir.path() / "a.fr3", 0), 1);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("libOVReporteQt.so"), std::string::npos) << err;
  // The failed lookup must leave the plug-in unmapped in this process.
  EXPECT_FALSE(PluginLoaded());
}

}  // namespace
}  // namespace ov::report
