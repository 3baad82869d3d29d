// The front end's window tests run on the offscreen platform.
#include "tests/support/qt_environment.h"

namespace {
const auto* const kEnvironment =
    testing::AddGlobalTestEnvironment(new ov::test::QtEnvironment("front_end_tests"));
}  // namespace
