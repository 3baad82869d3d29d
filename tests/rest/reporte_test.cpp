// The report worker with the test library: the job it receives, success, the library's failure,
// a job that hangs past the limit, jobs one at a time, a missing library, the runner kept between
// jobs and the reasons it gives; and the real library through the same runner.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "helper/encoding.h"
#include "service/rest/rest_reporte.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"

namespace ov::rest {
namespace {

namespace fs = std::filesystem;
using Json = nlohmann::json;
using namespace std::chrono_literals;

// Long enough for a sanitized runner to start on a busy machine, short enough to wait out.
constexpr auto kHangLimit = 2s;

std::string Runner() { return (test::BinaryDir() / "bin" / "ov_report_runner").string(); }

// Reads the whole file as bytes. A missing file gives an empty string.
std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReporteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Sets the test library's folder, the runner program and a 3 s limit per job. These options
    // are global, so every test starts from them again.
    SetReporteOpciones({OV_TEST_REPORTE_DIR, Runner(), 3s});
    conn_.ServerName = "sqlsrv01";
    conn_.Database = "DEMO";
    conn_.UserName = "sa";
    conn_.Password = "clave";
    // ExportPDF and DirectPrint render nothing when the template file is missing, so one is
    // written here.
    informe_ = dir_.path() / "factura.rpt";
    std::ofstream(informe_) << "plantilla";
  }
  fs::path Pdf(const std::string& name) const { return dir_.path() / name; }

  test::TempDir dir_;
  helper::ConnSQL conn_;
  fs::path informe_;
};

TEST_F(ReporteTest, ExportPdfSendsTheJobAndAnswersTheFile) {
  RestReporte r(conn_);
  // The last character lies outside the basic plane and travels as a UTF-16 surrogate pair, so the
  // round trip covers multi-unit text.
  r.AddValue("cliente", "Muñoz ☃ 𝄞");
  r.AddValue("importe", 12.5);
  // The test library writes the job it received as its output, so the base64 answer decodes to the
  // job's JSON. The delete flag removes the file once it has been read.
  const std::string b64 = r.ExportPDF(informe_.string(), Pdf("a.pdf").string(), true);
  ASSERT_FALSE(b64.empty());
  EXPECT_FALSE(fs::exists(Pdf("a.pdf"))) << "the delete flag removes it";
  const std::string text = helper::DecodeBase64Text(b64).value_or("<not base64>");
  // The library received every member, in order, through UTF-16 and back.
  EXPECT_EQ(text,
            R"({"servername":"sqlsrv01","database":"DEMO","username":"sa","password":"clave",)"
            R"("path":"D:\\","accion":6,"informe":")" +
                informe_.string() + R"(","htm_file":"","pdf_file":")" + Pdf("a.pdf").string() +
                R"(","valores":[{"nombre":"cliente","valor":"Muñoz ☃ 𝄞"},)"
                R"({"nombre":"importe","valor":12.5}]})");

  RestReporte none(conn_);
  // A job with no values carries "valores" as null, or leaves it out.
  EXPECT_EQ(Json::parse(none.OVReporte(4, "x", ""))["valores"], nullptr);
}

TEST_F(ReporteTest, NothingIsRenderedWhenThePdfExistsOrTheTemplateIsMissing) {
  RestReporte r(conn_);
  // An existing PDF is neither rendered over nor returned.
  std::ofstream(Pdf("ya.pdf")) << "viejo";
  EXPECT_EQ(r.ExportPDF(informe_.string(), Pdf("ya.pdf").string(), true), "");
  EXPECT_EQ(Read(Pdf("ya.pdf")), "viejo");
  EXPECT_EQ(r.ExportPDF((dir_.path() / "no.rpt").string(), Pdf("b.pdf").string(), false), "");
  EXPECT_FALSE(r.DirectPrint((dir_.path() / "no.rpt").string()));
}

TEST_F(ReporteTest, TheLibrarysRealResultIsReported) {
  RestReporte ok(conn_);
  // The test library writes the job to the path given in "impreso". This shows that DirectPrint
  // sends accion 4, where ExportPDF sends 6.
  ok.AddValue("impreso", Pdf("impreso.txt").string());
  EXPECT_TRUE(ok.DirectPrint(informe_.string()));
  EXPECT_NE(Read(Pdf("impreso.txt")).find(R"("accion":4)"), std::string::npos);

  test::LogCapture log;
  RestReporte bad(conn_);
  // "fallar" makes the test library fail. The log then names the library's error and the PDF that
  // never came out.
  bad.AddValue("modo", "fallar");
  EXPECT_FALSE(bad.DirectPrint(informe_.string()));
  EXPECT_EQ(bad.ExportPDF(informe_.string(), Pdf("c.pdf").string(), false), "");
  EXPECT_NE(log.text().find("GenerarPDF: Error al procesar archivo en DLL"), std::string::npos);
  EXPECT_NE(log.text().find("no exite pdf: " + Pdf("c.pdf").string()), std::string::npos);
  // A job that is not JSON fails in the library with the same message.
  EXPECT_EQ(GenerarPDF("esto no es json").message(), "Error al procesar archivo en DLL");
}

TEST_F(ReporteTest, AJobPastTheLimitFailsAndLaterJobsGoOn) {
  // This job alone gets two seconds, and "colgar" makes the library never return.
  SetReporteOpciones({OV_TEST_REPORTE_DIR, Runner(), kHangLimit});
  RestReporte hang(conn_);
  hang.AddValue("modo", "colgar");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(hang.DirectPrint(informe_.string()));
  // The job is stopped near the limit instead of waiting. With a 60 s limit, the next job still
  // renders.
  EXPECT_LT(std::chrono::steady_clock::now() - start, kHangLimit + 3s);
  SetReporteOpciones({OV_TEST_REPORTE_DIR, Runner(), 60s});
  RestReporte next(conn_);
  EXPECT_FALSE(next.ExportPDF(informe_.string(), Pdf("d.pdf").string(), false).empty());
}

TEST_F(ReporteTest, ConcurrentJobsAreRenderedOneAtATimeEachItsOwn) {
  // Every job appends its start and its end to one trace file, so an overlap would show as two
  // "inicio" lines in a row.
  const std::string traza = Pdf("traza.txt").string();
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      RestReporte r(conn_);
      r.AddValue("traza", traza);
      r.AddValue("n", i);
      results[i] =
          r.ExportPDF(informe_.string(), Pdf("p" + std::to_string(i) + ".pdf").string(), false);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(Read(traza), "inicio\nfin\ninicio\nfin\ninicio\nfin\ninicio\nfin\n");
  for (int i = 0; i < 4; ++i) {
    const auto text = helper::DecodeBase64Text(results[i]);
    ASSERT_TRUE(text) << i;
    // Each result carries its own thread's number, at index 1 because "traza" was added first.
    EXPECT_EQ(Json::parse(*text)["valores"][1]["valor"], i);
  }
}

TEST_F(ReporteTest, AMissingLibraryIsLoggedAndTheServiceGoesOn) {
  // The folder holds no library. The failure is logged with the library's file name, and later
  // calls still answer.
  SetReporteOpciones({dir_.path().string(), Runner(), 3s});
  test::LogCapture log;
  RestReporte r(conn_);
  EXPECT_EQ(r.ExportPDF(informe_.string(), Pdf("e.pdf").string(), false), "");
  EXPECT_NE(log.text().find("GenerarPDF: "), std::string::npos);
  EXPECT_NE(log.text().find("libOVReporteDll.so"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("no exite pdf: "), std::string::npos);
  EXPECT_FALSE(r.DirectPrint(informe_.string()));
}

// The runner's own account of itself ("estado"): pid, pgid, llamadas, bloqueadas, ignoradas.
std::map<std::string, std::string> Estado(const fs::path& file) {
  // Reads words of the form key=value, split on blanks. A word without '=' is skipped, and a later
  // key overwrites an earlier one.
  std::map<std::string, std::string> out;
  std::istringstream in(Read(file));
  std::string word;
  while (in >> word) {
    const auto eq = word.find('=');
    if (eq != std::string::npos) out[word.substr(0, eq)] = word.substr(eq + 1);
  }
  return out;
}

TEST_F(ReporteTest, TheRunnerStaysBetweenJobsAndFreesTheLibraryAfterEach) {
  std::map<std::string, std::string> first;
  for (int i = 0; i < 3; ++i) {
    RestReporte r(conn_);
    r.AddValue("modo", "estado");
    r.AddValue("impreso", Pdf("estado.txt").string());
    ASSERT_TRUE(r.DirectPrint(informe_.string()));
    const auto e = Estado(Pdf("estado.txt"));
    // "llamadas" of 1 on every job shows the library is loaded afresh each time. The same pid
    // across jobs, and not this process's, shows one runner serving all three.
    EXPECT_EQ(e.at("llamadas"), "1") << "the library is loaded anew for job " << i;
    EXPECT_NE(e.at("pid"), std::to_string(getpid()));
    if (i == 0) first = e;
    EXPECT_EQ(e.at("pid"), first.at("pid")) << "job " << i << " ran in another runner";
  }
}

TEST_F(ReporteTest, TheRunnerStartsWithDefaultSignalsInAGroupOfItsOwn) {
  // This thread blocks a signal and the process ignores SIGPIPE; the runner inherits neither.
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGUSR2);
  sigaddset(&block, SIGTERM);
  // The mask is blocked in this thread only and restored after both jobs. A runner started from
  // here would inherit it unless the mask is reset.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &block, &old), 0);
  // SIGUSR1 is ignored for the whole process and restored once both jobs have run.
  const auto previous_usr1 = ::signal(SIGUSR1, SIG_IGN);
  // A crash replaces the runner, so the next job's runner is started from this thread.
  RestReporte crash(conn_);
  crash.AddValue("modo", "abortar");
  // "abortar" makes the library abort and ends the runner. The status names the signal.
  const Status st = GenerarPDF(crash.OVReporte(4, informe_.string(), ""));
  RestReporte probe(conn_);
  probe.AddValue("modo", "estado");
  probe.AddValue("impreso", Pdf("estado.txt").string());
  // The probe's runner starts from this thread, under the blocked mask and the ignored signal, and
  // reports what it inherited.
  const Status ok = GenerarPDF(probe.OVReporte(4, informe_.string(), ""));
  ::signal(SIGUSR1, previous_usr1);
  pthread_sigmask(SIG_SETMASK, &old, nullptr);

  EXPECT_FALSE(st.ok());
  EXPECT_NE(st.message().find("señal 6 (SIGABRT)"), std::string::npos) << st.message();
  ASSERT_TRUE(ok.ok()) << ok.message();
  const auto e = Estado(Pdf("estado.txt"));
  EXPECT_EQ(e.at("bloqueadas"), "ninguna");
  EXPECT_EQ(e.at("ignoradas"), "ninguna");
  // pgid equals pid, so the runner leads a process group of its own, apart from the test's.
  EXPECT_EQ(e.at("pgid"), e.at("pid"));
  EXPECT_NE(e.at("pgid"), std::to_string(getpgrp()));
}

// A process whose stat file cannot be read is gone. Otherwise the state letter sits two characters
// after the last ')', because the command name may itself hold ')'. For example, "42 (a)b) Z 1"
// gives 'Z'.
bool GoneOrZombie(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  if (!std::getline(stat, text)) return true;
  const auto close = text.rfind(')');
  return close != std::string::npos && text.size() > close + 2 && text[close + 2] == 'Z';
}

TEST_F(ReporteTest, TheLimitKillsWhateverTheRunnerStarted) {
  SetReporteOpciones({OV_TEST_REPORTE_DIR, Runner(), kHangLimit});
  RestReporte hang(conn_);
  // With "colgar_con_hijo" the library starts a child process, writes the child's pid to the
  // "impreso" file, and hangs.
  hang.AddValue("modo", "colgar_con_hijo");
  hang.AddValue("impreso", Pdf("hijo.txt").string());
  EXPECT_FALSE(hang.DirectPrint(informe_.string()));
  const pid_t child = std::stoi(Read(Pdf("hijo.txt")));
  ASSERT_GT(child, 0);
  const auto until = std::chrono::steady_clock::now() + 3s;
  // Polls every 10 ms for up to 3 s. Once the limit is hit, the child must be gone or a zombie.
  while (!GoneOrZombie(child) && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_TRUE(GoneOrZombie(child)) << "the runner's child " << child << " outlived the limit";
  SetReporteOpciones({OV_TEST_REPORTE_DIR, Runner(), 60s});
  RestReporte next(conn_);
  EXPECT_FALSE(next.ExportPDF(informe_.string(), Pdf("f.pdf").string(), false).empty());
}

TEST_F(ReporteTest, TheRunnerTellsWhyAJobFailedAndTheLogSaysIt) {
  struct Case {
    const char* folder;
    const char* modo;
    std::vector<std::string> said;
  };
  // A library folder without the export names VerReporte as the failure. "ruido" returns 7 and its
  // printed text reaches the log. "abortar" ends with signal 6.
  const Case cases[] = {
      {OV_TEST_REPORTE_NO_EXPORT_DIR, "", {"GenerarPDF: ", "VerReporte"}},
      {OV_TEST_REPORTE_DIR,
       "ruido",
       {"GenerarPDF: Error al procesar archivo en DLL (VerReporte devolvió 7)",
        "salida de la biblioteca: fuente no encontrada: Arial"}},
      {OV_TEST_REPORTE_DIR, "abortar", {"GenerarPDF: la biblioteca terminó con la señal 6"}},
  };
  for (const auto& c : cases) {
    SetReporteOpciones({c.folder, Runner(), 3s});
    test::LogCapture log;
    RestReporte r(conn_);
    // An empty mode adds no value at all.
    if (*c.modo) r.AddValue("modo", c.modo);
    EXPECT_FALSE(r.DirectPrint(informe_.string())) << c.modo;
    for (const auto& s : c.said) EXPECT_NE(log.text().find(s), std::string::npos) << log.text();
  }
  // And the runner goes on with the next job.
  SetReporteOpciones({OV_TEST_REPORTE_DIR, Runner(), 3s});
  RestReporte next(conn_);
  EXPECT_TRUE(next.DirectPrint(informe_.string()));
}

// The report library itself, twice in the same runner: the second job finds the fonts and
// libraries the first one loaded, and both reports come out whole.
TEST(ReporteRealLibraryTest, ReportsOneAfterAnotherThroughOneRunner) {
  test::DemoDb db;
  test::TempDir dir;
  // The real library sits in bin, and 60 s leaves time for real rendering.
  SetReporteOpciones({(test::BinaryDir() / "bin").string(), Runner(), 60s});
  const fs::path informe = dir.path() / "lineas.fr3";
  // The template reads gva53 rows from the demo store and draws text, a 2 of 5 barcode and a QR
  // code from the job's values.
  std::ofstream(informe) << R"(<report font="DejaVu Sans" size="9">
    <dataset name="l"><sql>select n_rengl_v, cod_articu, precio_net from gva53
      order by t_comp, n_comp, n_rengl_v</sql></dataset>
    <title height="30">
      <text x="0" y="0" w="190" h="6" bold="true">Renglones de [EMPRESA]</text>
      <barcode x="0" y="8" w="100" h="12" type="2of5" value="CODIGO"/>
      <barcode x="150" y="0" w="25" h="25" type="qr" value="EMPRESA"/>
    </title>
    <data dataset="l"><row height="5">
      <text x="0" y="0" w="30" h="5">[l.cod_articu]</text>
      <text x="100" y="0" w="40" h="5" align="right" format="#,##0.00">[l.precio_net]</text>
    </row></data>
  </report>)";
  helper::ConnSQL conn;
  conn.ServerName = db.ServerName();
  conn.Database = "DEMO";
  std::vector<std::string> pdfs;
  for (int i = 0; i < 2; ++i) {
    RestReporte r(conn);
    r.AddValue("EMPRESA", "Cooperativa de Agua Demo");
    // A numeric value for the 2 of 5 barcode.
    r.AddValue("CODIGO", "3070123456701000017412345678901220240325");
    const auto decoded = helper::DecodeBase64Text(r.ExportPDF(
        informe.string(), (dir.path() / ("r" + std::to_string(i) + ".pdf")).string(), true));
    ASSERT_TRUE(decoded) << i;
    const std::string& content = *decoded;
    // Each output starts with the PDF header and holds an end-of-file mark.
    EXPECT_EQ(content.rfind("%PDF-", 0), 0u) << i;
    EXPECT_NE(content.find("%%EOF"), std::string::npos) << i;
    pdfs.push_back(content);
  }
  // The second report is whole, and its size is within 200 bytes of the first's, which leaves room
  // for the dates.
  EXPECT_GT(pdfs[1].size(), 1000u);
  EXPECT_NEAR(static_cast<double>(pdfs[0].size()), static_cast<double>(pdfs[1].size()), 200.0)
      << "the second report differs from the first beyond its dates";
}

}  // namespace
}  // namespace ov::rest
