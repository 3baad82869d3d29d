#include "tests/support/fixtures.h"

namespace ov::test {
std::filesystem::path SourceDir() { return OV_SOURCE_DIR; }
std::filesystem::path BinaryDir() { return OV_BINARY_DIR; }
}  // namespace ov::test
