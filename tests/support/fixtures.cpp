#include "tests/support/fixtures.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <random>

#include "desktop-common/actualizar_sis.h"
#include "helper/sql/store_builder.h"

namespace ov::test {

namespace fs = std::filesystem;

fs::path SourceDir() {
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
    path_ = base / ("ovtest-" + std::to_string(getpid()) + "-" + std::to_string(rd()));
    std::error_code ec;
    if (fs::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

ScopedTimeZone::ScopedTimeZone(const std::string& zone) {
  if (const char* tz = std::getenv("TZ")) previous_ = tz;
  setenv("TZ", zone.c_str(), 1);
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

int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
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
// The demo is built once per test process and copied for every fixture.
const fs::path& DemoTemplate() {
  static TempDir dir;
  static std::once_flag once;
  std::call_once(once, [] {
    const Status st =
        helper::BuildStore(SourceDir() / "demo" / "sql", dir.path(), kDictionary, {kCompany},
                           desktop::PrepararEsquemaPropio(SourceDir() / "sql"));
    if (!st.ok()) ADD_FAILURE() << "demo store: " << st.message();
  });
  return dir.path();
}
}  // namespace

DemoDb::DemoDb(Driver driver) : driver_(driver) {
  for (const auto& entry : fs::directory_iterator(DemoTemplate())) {
    fs::copy_file(entry.path(), dir_.path() / entry.path().filename());
  }
  helper::DbSettings settings = helper::GetDbSettings();
  settings.dictionary = kDictionary;
  helper::SetDbSettings(settings);
}

std::string DemoDb::ServerName() const {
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
  EXPECT_TRUE(st.ok()) << st.message();
  return conn;
}

}  // namespace ov::test
