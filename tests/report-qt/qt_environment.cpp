// The window tests run on the offscreen platform, with the script functions registered once.
#include "tests/support/qt_environment.h"

#include "report-library/units/ov_functions.h"

namespace {

class ReportQtEnvironment : public ov::test::QtEnvironment {
 public:
  ReportQtEnvironment() : QtEnvironment("report_qt_tests") {}
  void SetUp() override {
    QtEnvironment::SetUp();
    ov::report::RegisterScriptModule(&functions_);
  }

 private:
  ov::report::TOVReportFunctions functions_;
};

const auto* const kEnvironment = testing::AddGlobalTestEnvironment(new ReportQtEnvironment);

}  // namespace
