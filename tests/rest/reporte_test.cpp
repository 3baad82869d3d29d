// The report worker with the test library: the job it receives, success, the library's failure,
// a job that hangs past the limit, jobs one at a time, and a missing library.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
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

std::string Read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class ReporteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetReporteOpciones({OV_TEST_REPORTE_DIR, (test::BinaryDir() / "bin" / "ov_report_runner").string(),
                        3s});
    conn_.ServerName = "sqlsrv01";
    conn_.Database = "DEMO";
    conn_.UserName = "sa";
    conn_.Password = "clave";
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
  r.AddValue("cliente", "Muñoz ☃ 𝄞");
  r.AddValue("importe", 12.5);
  const std::string b64 = r.ExportPDF(informe_.string(), Pdf("a.pdf").string(), true);
  ASSERT_FALSE(b64.empty());
  EXPECT_FALSE(fs::exists(Pdf("a.pdf"))) << "the delete flag removes it";
  const std::string text = helper::DecodeBase64Text(b64).value_or("<not base64>");
  // The library received every member, in order, through UTF-16 and back.
  EXPECT_EQ(text, R"({"servername":"sqlsrv01","database":"DEMO","username":"sa","password":"clave",)"
                  R"("path":"D:\\","accion":6,"informe":")" + informe_.string() +
                      R"(","htm_file":"","pdf_file":")" + Pdf("a.pdf").string() +
                      R"(","valores":[{"nombre":"cliente","valor":"Muñoz ☃ 𝄞"},)"
                      R"({"nombre":"importe","valor":12.5}]})");

  RestReporte none(conn_);
  EXPECT_EQ(Json::parse(none.OVReporte(4, "x", ""))["valores"], nullptr);
}

TEST_F(ReporteTest, NothingIsRenderedWhenThePdfExistsOrTheTemplateIsMissing) {
  RestReporte r(conn_);
  std::ofstream(Pdf("ya.pdf")) << "viejo";
  EXPECT_EQ(r.ExportPDF(informe_.string(), Pdf("ya.pdf").string(), true), "");
  EXPECT_EQ(Read(Pdf("ya.pdf")), "viejo");
  EXPECT_EQ(r.ExportPDF((dir_.path() / "no.rpt").string(), Pdf("b.pdf").string(), false), "");
  EXPECT_FALSE(r.DirectPrint((dir_.path() / "no.rpt").string()));
}

TEST_F(ReporteTest, TheLibrarysRealResultIsReported) {
  RestReporte ok(conn_);
  ok.AddValue("impreso", Pdf("impreso.txt").string());
  EXPECT_TRUE(ok.DirectPrint(informe_.string()));
  EXPECT_NE(Read(Pdf("impreso.txt")).find(R"("accion":4)"), std::string::npos);

  test::LogCapture log;
  RestReporte bad(conn_);
  bad.AddValue("modo", "fallar");
  EXPECT_FALSE(bad.DirectPrint(informe_.string()));
  EXPECT_EQ(bad.ExportPDF(informe_.string(), Pdf("c.pdf").string(), false), "");
  EXPECT_NE(log.text().find("GenerarPDF: Error al procesar archivo en DLL"), std::string::npos);
  EXPECT_NE(log.text().find("no exite pdf: " + Pdf("c.pdf").string()), std::string::npos);
  EXPECT_EQ(GenerarPDF("esto no es json").message(), "Error al procesar archivo en DLL");
}

TEST_F(ReporteTest, AJobPastTheLimitFailsAndLaterJobsGoOn) {
  SetReporteOpciones({OV_TEST_REPORTE_DIR, (test::BinaryDir() / "bin" / "ov_report_runner").string(),
                      500ms});
  RestReporte hang(conn_);
  hang.AddValue("modo", "colgar");
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(hang.DirectPrint(informe_.string()));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  RestReporte next(conn_);
  EXPECT_FALSE(next.ExportPDF(informe_.string(), Pdf("d.pdf").string(), false).empty());
}

TEST_F(ReporteTest, ConcurrentJobsAreRenderedOneAtATimeEachItsOwn) {
  const std::string traza = Pdf("traza.txt").string();
  std::vector<std::string> results(4);
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) {
    threads.emplace_back([&, i] {
      RestReporte r(conn_);
      r.AddValue("traza", traza);
      r.AddValue("n", i);
      results[i] = r.ExportPDF(informe_.string(), Pdf("p" + std::to_string(i) + ".pdf").string(),
                               false);
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(Read(traza), "inicio\nfin\ninicio\nfin\ninicio\nfin\ninicio\nfin\n");
  for (int i = 0; i < 4; ++i) {
    const auto text = helper::DecodeBase64Text(results[i]);
    ASSERT_TRUE(text) << i;
    EXPECT_EQ(Json::parse(*text)["valores"][1]["valor"], i);
  }
}

TEST_F(ReporteTest, AMissingLibraryIsLoggedAndTheServiceGoesOn) {
  SetReporteOpciones({dir_.path().string(), (test::BinaryDir() / "bin" / "ov_report_runner").string(),
                      3s});
  test::LogCapture log;
  RestReporte r(conn_);
  EXPECT_EQ(r.ExportPDF(informe_.string(), Pdf("e.pdf").string(), false), "");
  EXPECT_NE(log.text().find("GenerarPDF: "), std::string::npos);
  EXPECT_NE(log.text().find("libOVReporteDll.so"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("no exite pdf: "), std::string::npos);
  EXPECT_FALSE(r.DirectPrint(informe_.string()));
}

}  // namespace
}  // namespace ov::rest
