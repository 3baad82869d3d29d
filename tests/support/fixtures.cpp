/*
 * Shared test fixtures: source and build folders, unique temporary folders, a scoped TZ override,
 * free loopback ports, and demo databases. The demo store is built once from its SQL scripts into
 * a cache under the build folder, keyed by a hash of the scripts and the running test binary.
 * DemoTemplate finds that path once per process. Each DemoDb copies the template's files into its
 * own TempDir, so each DemoDb gets its own copy. DemoDb also sets the data layer's process-wide
 * settings to the dictionary database.
 */
#include "tests/support/fixtures.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <vector>

#include "desktop-common/actualizar_sis.h"
#include "helper/sql/store_builder.h"

namespace ov::test {

namespace fs = std::filesystem;

fs::path SourceDir() {
  // The environment variable, when set, overrides the folder fixed at build time.
  if (const char* env = std::getenv("OV_SOURCE_DIR")) return env;
  return OV_SOURCE_DIR;
}
fs::path BinaryDir() {
  if (const char* env = std::getenv("OV_BINARY_DIR")) return env;
  return OV_BINARY_DIR;
}

TempDir::TempDir() {
  std::random_device rd;
  const fs::path base = fs::temp_directory_path();
  for (;;) {
    // When the name already exists, create_directory returns false and another random number is
    // tried.
    path_ = base / ("ovtest-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps the destructor from throwing on a failed removal.
  fs::remove_all(path_, ec);
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
  // previous_ stays empty when TZ was unset, so the destructor unsets TZ instead of setting it to
  // an empty string.
  if (const char* tz = std::getenv("TZ")) previous_ = tz;
  setenv("TZ", zone.c_str(), 1);
  // tzset makes the C library's local-time functions use the new zone at once.
  tzset();
}

ScopedTimeZone::~ScopedTimeZone() {
  if (previous_) {
    setenv("TZ", previous_->c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

std::string SystemPython() {
  return fs::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel pick one, which getsockname reports. The result is 0 when bind fails.
  // Because the socket is closed before returning, the port is only known free at that moment.
  addr.sin_port = 0;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    socklen_t len = sizeof addr;
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    port = ntohs(addr.sin_port);
  }
  close(fd);
  return port;
}

const char* DriverName(Driver driver) { return driver == Driver::Odbc ? "Odbc" : "Sqlite"; }

namespace {

// FNV-1a: a stable key for the demo's scripts and the program that builds from them.
void Mezclar(std::uint64_t& h, std::string_view bytes) {
  for (const unsigned char c : bytes) {
    h ^= c;
    // The FNV-1a 64-bit prime. Unsigned multiplication wraps modulo 2^64.
    h *= 1099511628211ull;
  }
}

std::string ClaveDemo() {
  // The FNV-1a 64-bit offset basis.
  std::uint64_t h = 1469598103934665603ull;
  std::vector<fs::path> files;
  for (const fs::path& root : {SourceDir() / "demo" / "sql", SourceDir() / "sql"}) {
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
  }
  // Sorting makes the key independent of directory iteration order.
  std::sort(files.begin(), files.end());
  for (const auto& f : files) {
    // The path is mixed in along with the contents, so a renamed or moved script also changes the
    // key.
    Mezclar(h, f.generic_string());
    std::ifstream in(f, std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    Mezclar(h, body);
  }
  // A rebuilt program may build the store differently.
  std::error_code ec;
  // The running binary's path, size and modification time are mixed in. When /proc/self/exe cannot
  // be read, the key rests on the scripts alone.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    Mezclar(h, self.string());
    Mezclar(h, std::to_string(fs::file_size(self, ec)));
    Mezclar(h, std::to_string(fs::last_write_time(self, ec).time_since_epoch().count()));
  }
  char hex[17];
  // Sixteen zero-padded hex digits, the full 64-bit hash.
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(h));
  return hex;
}

// Building the demo takes a second or more, and ctest starts a process per test case: the
// built store is kept under the build folder, keyed by its scripts and the program, and shared
// by every later process. A process that loses the race to publish it uses the winner's.
fs::path BuildDemoTemplate() {
  const fs::path cache = BinaryDir() / "test-demo";
  const fs::path ready = cache / ClaveDemo();
  std::error_code ec;
  if (fs::is_directory(ready, ec)) return ready;
  fs::create_directories(cache, ec);
  std::random_device rd;
  // A private work folder per process, so builders running at the same time never write into one
  // another's output.
  const fs::path work = cache / ("tmp-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
  fs::create_directories(work, ec);
  const Status st = helper::BuildStore(SourceDir() / "demo" / "sql", work, kDictionary, {kCompany},
                                       desktop::PrepararEsquemaPropio(SourceDir() / "sql"));
  if (!st.ok()) {
    fs::remove_all(work, ec);
    ADD_FAILURE() << "demo store: " << st.message();
    // The failure is recorded and the same unpublished path is returned.
    return ready;
  }
  // The rename publishes the complete store in one step, so the check at 588 sees either no folder
  // or a finished one.
  fs::rename(work, ready, ec);
  if (ec) {
    fs::remove_all(work, ec);  // another process published first
    return ready;
  }
  // Stores of earlier builds pile up otherwise; a day is far beyond any test run.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24);
  for (const auto& e : fs::directory_iterator(cache, ec)) {
    std::error_code e2;
    // Only entries untouched for a day are removed, including other processes' leftover work
    // folders, and never the current store.
    if (e.path() != ready && fs::last_write_time(e.path(), e2) < old) fs::remove_all(e.path(), e2);
  }
  return ready;
}

const fs::path& DemoTemplate() {
  // A function-local static, so the build or lookup runs once per process, even when first reached
  // from several threads.
  static const fs::path dir = BuildDemoTemplate();
  return dir;
}
}  // namespace

void ReportDuration(const std::string& what, std::chrono::steady_clock::duration took,
                    std::chrono::steady_clock::duration expected) {
  using std::chrono::milliseconds;
  const auto ms = std::chrono::duration_cast<milliseconds>(took).count();
  ::testing::Test::RecordProperty(what + "_ms", std::to_string(ms));
  if (took > expected) {
    std::fprintf(
        stderr, "slow run: %s took %lld ms, expected within %lld ms\n", what.c_str(),
        static_cast<long long>(ms),
        static_cast<long long>(std::chrono::duration_cast<milliseconds>(expected).count()));
  }
}

DemoDb::DemoDb(Driver driver) : driver_(driver) {
  for (const auto& entry : fs::directory_iterator(DemoTemplate())) {
    // Only the template's top-level entries are copied. copy_file throws if a target already
    // exists.
    fs::copy_file(entry.path(), dir_.path() / entry.path().filename());
  }
  helper::DbSettings settings = helper::GetDbSettings();
  settings.dictionary = kDictionary;
  helper::SetDbSettings(settings);
}

std::string DemoDb::ServerName() const {
  // For example, "sqlite:/tmp/ovtest-123-456".
  return (driver_ == Driver::Odbc ? "odbc-sqlite:" : "sqlite:") + dir_.path().string();
}

std::unique_ptr<helper::ConnSQL> DemoDb::Conn(const std::string& database) const {
  auto conn = std::make_unique<helper::ConnSQL>();
  conn->ServerName = ServerName();
  conn->ServerPort = 1433;
  conn->UserName = "sa";
  conn->Password = "demo";
  conn->Database = database;
  return conn;
}

std::unique_ptr<helper::ConnSQL> DemoDb::Open(const std::string& database) const {
  auto conn = Conn(database);
  const Status st = conn->OpenDB();
  // EXPECT rather than ASSERT, so the test goes on and still receives the connection when opening
  // fails.
  EXPECT_TRUE(st.ok()) << st.message();
  return conn;
}

}  // namespace ov::test
