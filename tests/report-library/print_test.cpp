/*
 * Prints prepared reports through CUPS, using a cupsd that the test starts itself. It first calls
 * PrintCups directly and then goes through the library's VerReporte export with action 4. Each
 * test passes the reason to OV_PEER_UNAVAILABLE when the server cannot start. It points the CUPS
 * client at that server before any print call. It then reads the spooled documents back to count
 * the jobs and check that each is a PDF. The failing cases check that an unknown queue, or a
 * report that fails after its first page, adds nothing to the spool.
 */
#include <arpa/inet.h>
#include <cups/cups.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <thread>

#include "report-library/engine/report.h"
#include "tests/report-library/report_test_util.h"
#include "tests/support/cups_server.h"
#include "tests/support/fixtures.h"
#include "tests/support/peer.h"

namespace ov::report {
namespace {

namespace fs = std::filesystem;

// Uses EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
// returning void.
PreparedReport OnePage() {
  auto tpl = ParseTemplate(R"(<report><title height="10">
    <text x="0" y="0" w="100" h="10">Impreso por la cola de prueba</text></title></report>)");
  PreparedReport prepared;
  EXPECT_TRUE(tpl);
  EXPECT_TRUE(Prepare(*tpl, PrepareInput{}, prepared).ok());
  return prepared;
}

TEST(PrintCups, SendsThePdfToTheDefaultOrTheNamedQueue) {
  test::CupsServer cups;
  if (!cups.why_not().empty()) OV_PEER_UNAVAILABLE("cupsd: " << cups.why_not());
  // Must come before any print call, so that the jobs go to the test's server and not to the
  // system's.
  cupsSetServer(cups.address().c_str());
  const PreparedReport prepared = OnePage();

  // An empty queue name selects the default queue, while "prueba" names one; both jobs must reach
  // the spool.
  const Status by_default = PrintCups(prepared, "", 1, "comprobante.fr3");
  ASSERT_TRUE(by_default.ok()) << by_default.message();
  const Status named = PrintCups(prepared, "prueba", 2, "comprobante.fr3");
  ASSERT_TRUE(named.ok()) << named.message();
  const auto docs = cups.Spooled();
  ASSERT_EQ(docs.size(), 2u);
  // With a start position of 0, rfind only matches at the very start, so each spooled document
  // must begin with the PDF header.
  for (const auto& doc : docs) EXPECT_EQ(doc.rfind("%PDF-", 0), 0u);

  // A queue the server does not have must fail the call, not fall back to the default queue.
  const Status missing = PrintCups(prepared, "no_existe", 1, "x");
  EXPECT_FALSE(missing.ok());
}

// Action 4 as the service asks for it: no dialog, the template's printer or the default queue.
TEST(PrintCups, VerReportePrintsWithoutADialog) {
  test::CupsServer cups;
  if (!cups.why_not().empty()) OV_PEER_UNAVAILABLE("cupsd: " << cups.why_not());
  cupsSetServer(cups.address().c_str());
  test::TempDir dir;
  test::DemoDb db;
  testing::WriteFile(dir.path() / "default.fr3",
                     "<report><title height='9'><text x='0' y='0' w='90' "
                     "h='9'>[EMPRESA]</text></title></report>");
  testing::WriteFile(dir.path() / "other.fr3",
                     "<report printer='no_existe'><title height='9'/></report>");
  // Its first page is prepared before the field fails: nothing of it may reach the printer.
  testing::WriteFile(dir.path() / "late_failure.fr3",
                     "<report><title height='9'><text x='0' y='0' w='90' h='9'>[EMPRESA]</text>"
                     "</title><summary height='9'><text x='0' y='0' w='90' h='9'>[NO_EXISTE]"
                     "</text></summary></report>");
  // The library is opened once here, instead of through VerReporteJob, so that one handle serves
  // all three calls.
  void* lib = dlopen((test::BinaryDir() / "bin" / "libOVReporteDll.so").c_str(), RTLD_NOW);
  ASSERT_NE(lib, nullptr) << dlerror();
  auto ver_reporte = reinterpret_cast<std::int32_t (*)(const char16_t*)>(dlsym(lib, "VerReporte"));
  // The job is built as JSON and each byte is widened to char16_t, which gives the right text only
  // because every job here is ASCII.
  auto call = [&](const char* file, double accion) {
    const nlohmann::json job = {{"servername", db.ServerName()},
                                {"database", "DEMO"},
                                {"username", "sa"},
                                {"password", ""},
                                {"path", dir.path().string()},
                                {"informe", (dir.path() / file).string()},
                                {"htm_file", ""},
                                {"pdf_file", ""},
                                {"accion", accion},
                                {"valores", {{{"nombre", "EMPRESA"}, {"valor", "Agua Demo"}}}}};
    const std::string text = job.dump();
    // The temporary u16string lives until the end of the full expression, so its buffer stays
    // valid for the whole call.
    return ver_reporte(std::u16string(text.begin(), text.end()).c_str());
  };
  // An action of 4.9 still prints, so the library takes it as 4.
  EXPECT_EQ(call("default.fr3", 4.9), 0);
  EXPECT_EQ(cups.Spooled().size(), 1u);
  EXPECT_EQ(call("other.fr3", 4), 1) << "a queue that does not exist fails the job";
  EXPECT_EQ(call("late_failure.fr3", 4), 1) << "a report that fails is not printed in part";
  // The count is still one: neither failing job added anything to the spool.
  EXPECT_EQ(cups.Spooled().size(), 1u);
  dlclose(lib);
}

}  // namespace
}  // namespace ov::report
