// The widget tests run on the offscreen platform.
#include "tests/support/qt_environment.h"

namespace {
const auto* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ov::test::QtEnvironment("desktop_common_tests"));
}  // namespace
