/*
 * Drives the library's VerReporte export the way the service's worker does: JSON jobs against a
 * demo database, with checks on the answers and on the files left behind. For each test, a fixture
 * loads the library by path and writes three templates into a temporary folder: one with variables
 * and a dataset, one with bad SQL, and one that does not parse. It also builds a default job that
 * exports to out.pdf and out.html there. Tests change one field at a time. They check the return
 * code, which output files exist, the text extracted from them, and that no log or leftover file
 * appears.
 */
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/report-library/report_test_util.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"

namespace ov::report {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The library as the service's report worker uses it: loaded by path, the export found by name.
class VerReporteTest : public ::testing::Test {
 protected:
  using Fn = std::int32_t (*)(const char16_t*);

  // The library is opened again for each test with RTLD_LOCAL, so its symbols are not used to
  // resolve other libraries, and TearDown closes it.
  void SetUp() override {
    const fs::path lib = test::BinaryDir() / "bin" / "libOVReporteDll.so";
    handle_ = dlopen(lib.c_str(), RTLD_NOW | RTLD_LOCAL);
    // ASSERT in SetUp ends the test before any Call could use a null handle or function pointer.
    ASSERT_NE(handle_, nullptr) << dlerror();
    fn_ = reinterpret_cast<Fn>(dlsym(handle_, "VerReporte"));
    ASSERT_NE(fn_, nullptr);
    // vars.fr3 needs EMPRESA and X from the job's valores, and counts the rows of gva12 through
    // the job's own connection.
    testing::WriteFile(dir_.path() / "vars.fr3", R"(<report>
      <dataset name="c"><sql>select count(*) as n from gva12</sql></dataset>
      <title height="30">
        <text x="0" y="0" w="190" h="5">Empresa: [EMPRESA]</text>
        <text x="0" y="5" w="190" h="5">Más uno: [X + 1]</text>
        <text x="0" y="10" w="190" h="5">Vouchers: [c.n]</text>
      </title>
    </report>)");
    testing::WriteFile(dir_.path() / "bad_sql.fr3", R"(<report>
      <dataset name="c"><sql>select * from no_such_table</sql></dataset>
      <title height="5"><text x="0" y="0" w="190" h="5">[c.x]</text></title>
    </report>)");
    testing::WriteFile(dir_.path() / "broken.fr3", "<report><title height='5'>");
  }
  void TearDown() override {
    if (handle_) dlclose(handle_);
  }

  // Decodes UTF-8 to UTF-16 by hand for one- and two-byte sequences. For example, "á" is 0xC3
  // 0xA1: (0x03 << 6) | 0x21 gives 0xE1.
  std::int32_t Call(const std::string& utf8) {
    std::u16string text;
    for (std::size_t i = 0; i < utf8.size();) {
      // The jobs here are ASCII and Spanish letters: two-byte sequences at most.
      const unsigned char c = utf8[i];
      if (c < 0x80) {
        text += static_cast<char16_t>(c);
        ++i;
      } else {
        text += static_cast<char16_t>(((c & 0x1F) << 6) | (utf8[i + 1] & 0x3F));
        i += 2;
      }
    }
    return fn_(text.c_str());
  }
  // nlohmann's dump leaves non-ASCII characters as raw UTF-8 by default, which is why "Más" in a
  // job needs the decoder above.
  std::int32_t Call(const json& job) { return Call(job.dump()); }

  // The variable names are given in lowercase ("empresa") while the template uses EMPRESA, and X
  // is a JSON number; the first test relies on both.
  json Job(const std::string& informe, int accion) const {
    return {{"servername", db_.ServerName()},
            {"database", "DEMO"},
            {"username", "sa"},
            {"password", "demo"},
            {"path", dir_.path().string()},
            {"informe", (dir_.path() / informe).string()},
            {"htm_file", (dir_.path() / "out.html").string()},
            {"pdf_file", (dir_.path() / "out.pdf").string()},
            {"accion", accion},
            {"valores", json::array({{{"nombre", "empresa"}, {"valor", "Agua Demo"}},
                                     {{"nombre", "X"}, {"valor", 12}}})}};
  }
  fs::path Pdf() const { return dir_.path() / "out.pdf"; }
  fs::path Html() const { return dir_.path() / "out.html"; }

  test::TempDir dir_;
  test::DemoDb db_;
  void* handle_ = nullptr;
  Fn fn_ = nullptr;
};

TEST_F(VerReporteTest, PdfExportFindsVariablesByNameInAnyCase) {
  // Action 6 exports to pdf_file.
  ASSERT_EQ(Call(Job("vars.fr3", 6)), 0);
  const std::string text = testing::PdfText(Pdf());
  EXPECT_NE(text.find("Empresa: Agua Demo"), std::string::npos) << text;
  // 12 + 1 giving 13 shows that the number arrived as a number and not as text.
  EXPECT_NE(text.find("Más uno: 13"), std::string::npos) << "a JSON number is a float: " << text;
  EXPECT_NE(text.find("Vouchers: 9"), std::string::npos) << "datasets run on the job's connection";
}

TEST_F(VerReporteTest, DatasetsRunThroughTheOdbcDriverToo) {
  // A second demo database reached through the ODBC driver; only servername changes, so the
  // dataset must run on the job's own connection.
  test::DemoDb odbc(test::Driver::Odbc);
  json job = Job("vars.fr3", 6);
  job["servername"] = odbc.ServerName();
  ASSERT_EQ(Call(job), 0);
  EXPECT_NE(testing::PdfText(Pdf()).find("Vouchers: 9"), std::string::npos);
}

TEST_F(VerReporteTest, HtmlExportWritesTheFile) {
  json job = Job("vars.fr3", 5);
  // With X as the text "12", [X + 1] joins the two and prints "121".
  job["valores"][1]["valor"] = "12";  // a text stays a text: "12" + 1 joins
  ASSERT_EQ(Call(job), 0);
  const std::string html = testing::ReadFile(Html());
  EXPECT_NE(html.find("Más uno: 121"), std::string::npos) << html;
  // Action 5 writes only the HTML file; pdf_file is left untouched.
  EXPECT_FALSE(fs::exists(Pdf()));
}

TEST_F(VerReporteTest, JobCasesAnswerAsTheContractSays) {
  // Each case edits the default job, then states the return code and whether out.pdf must exist
  // afterwards.
  struct Case {
    const char* what;
    std::function<void(json&)> change;
    std::int32_t result;
    bool pdf_written;
  };
  // A missing htm_file fails the job, while an empty one is accepted. A preparation that fails
  // still answers 0, but writes no PDF.
  const Case cases[] = {
      {"no accion previews, which needs a desktop", [](json& j) { j.erase("accion"); }, 1, false},
      {"accion 1 designer", [](json& j) { j["accion"] = 1; }, 1, false},
      {"accion 2 new template", [](json& j) { j["accion"] = 2; }, 1, false},
      {"accion 3 print dialog", [](json& j) { j["accion"] = 3; }, 1, false},
      {"accion as text", [](json& j) { j["accion"] = "6"; }, 1, false},
      {"accion 6.7 truncates to 6", [](json& j) { j["accion"] = 6.7; }, 0, true},
      {"accion 7 does nothing", [](json& j) { j["accion"] = 7; }, 0, false},
      {"accion 7 with a missing template",
       [](json& j) {
         j["accion"] = 7;
         j["informe"] = "/no/such.fr3";
       },
       1, false},
      {"missing template", [](json& j) { j["informe"] = "/no/such.fr3"; }, 1, false},
      {"template folder is no file", [](json& j) { j["informe"] = "/tmp"; }, 1, false},
      {"template does not parse",
       [](json& j) { j["informe"] = j["path"].get<std::string>() + "/broken.fr3"; }, 1, false},
      {"htm_file absent", [](json& j) { j.erase("htm_file"); }, 1, false},
      {"htm_file empty", [](json& j) { j["htm_file"] = ""; }, 0, true},
      {"password null", [](json& j) { j["password"] = nullptr; }, 0, true},
      {"servername missing", [](json& j) { j.erase("servername"); }, 1, false},
      {"path missing", [](json& j) { j.erase("path"); }, 1, false},
      {"pdf_file missing", [](json& j) { j.erase("pdf_file"); }, 1, false},
      {"database that does not exist", [](json& j) { j["database"] = "NOPE"; }, 1, false},
      {"unreachable server, missing template",
       [](json& j) {
         j["servername"] = "127.0.0.1";
         j["informe"] = "/no/such.fr3";
       },
       1, false},
      {"valores element without valor",
       [](json& j) {
         // An element with a nombre but no valor rejects the whole job, not just that one
         // variable.
         j["valores"].push_back({{"nombre", "Y"}});
       },
       1, false},
      {"valores element not an object", [](json& j) { j["valores"].push_back(5); }, 1, false},
      {"failed preparation: no PDF, still 0",
       [](json& j) { j["informe"] = j["path"].get<std::string>() + "/bad_sql.fr3"; }, 0, false},
      {"variable the template needs is missing: no PDF, 0", [](json& j) { j["valores"] = nullptr; },
       0, false},
      {"pdf_file in a missing folder", [](json& j) { j["pdf_file"] = "/no/such/dir/x.pdf"; }, 1,
       false},
  };
  // The previous PDF is removed first, using the error_code overload so that a missing file is not
  // an error, so pdf_written reflects only this call.
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove(Pdf(), ec);
    json job = Job("vars.fr3", 6);
    c.change(job);
    EXPECT_EQ(Call(job), c.result) << c.what;
    EXPECT_EQ(fs::exists(Pdf()), c.pdf_written) << c.what;
  }
  // Text that is not JSON, JSON that is not an object, and truncated JSON each answer 1.
  for (const char* text : {"not json", "[1, 2]", "42", "\"text\"", "{\"servername\": "})
    EXPECT_EQ(Call(std::string(text)), 1) << text;
  // Nothing half-written is left beside the outputs.
  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().filename().string().rfind(".out", 0), std::string::npos) << e.path();
}

// The log must stay empty for a bad dataset, a missing database and a non-default password, so
// neither the errors nor the job's password reach it.
TEST_F(VerReporteTest, WritesNoLogOfItsOwnWhateverFails) {
  test::LogCapture log;
  json bad_sql = Job("bad_sql.fr3", 6);
  json bad_db = Job("vars.fr3", 6);
  bad_db["database"] = "NOPE";
  json secret = Job("vars.fr3", 6);
  secret["password"] = "s3creta";
  for (const json& job : {bad_sql, bad_db, secret}) (void)Call(job);
  EXPECT_EQ(log.text(), "");
}

// A report that fails once pages exist (a field unknown to its summary) used to leave a half
// page with the raw page-count marker; a failing dataset an empty page.
TEST_F(VerReporteTest, NothingIsWrittenUnlessTheWholeReportIsPrepared) {
  // [TotalPages] in the footer needs every page before output, and the summary's unknown field
  // fails only after the data rows are laid out.
  testing::WriteFile(dir_.path() / "late_failure.fr3", R"(<report>
      <dataset name="c"><sql>select n_comp from gva12</sql></dataset>
      <pagefooter height="5"><text x="0" y="0" w="190" h="5">[Page] de [TotalPages]</text></pagefooter>
      <data dataset="c"><row height="5"><text x="0" y="0" w="190" h="5">[c.n_comp]</text></row></data>
      <summary height="5"><text x="0" y="0" w="190" h="5">[c.no_such_field]</text></summary>
    </report>)");
  for (const char* informe : {"bad_sql.fr3", "late_failure.fr3"}) {
    for (int accion : {5, 6}) {
      // Both answer 0, since a failed preparation is not an error code, yet neither output file
      // may exist.
      EXPECT_EQ(Call(Job(informe, accion)), 0) << informe << " " << accion;
      EXPECT_FALSE(fs::exists(Html())) << informe;
      EXPECT_FALSE(fs::exists(Pdf())) << informe;
    }
  }
  // Only the .fr3 templates may remain: no temporary or partial output file.
  for (const auto& e : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(e.path().extension(), ".fr3") << e.path();
}

TEST_F(VerReporteTest, EachJobSeesOnlyItsOwnValoresAndTheFirstOfADuplicate) {
  json first = Job("vars.fr3", 6);
  // The duplicate EMPRESA comes after the lowercase "empresa", and the first one wins, so the text
  // stays "Agua Demo".
  first["valores"].push_back({{"nombre", "EMPRESA"}, {"valor", "Segunda"}});
  ASSERT_EQ(Call(first), 0);
  EXPECT_NE(testing::PdfText(Pdf()).find("Empresa: Agua Demo"), std::string::npos);

  fs::remove(Pdf());
  json second = Job("vars.fr3", 6);
  // The second job's valores lack X, so the template cannot be prepared and no PDF appears; X from
  // the first job is not remembered.
  second["valores"] = json::array({{{"nombre", "EMPRESA"}, {"valor", "Otra"}}});
  ASSERT_EQ(Call(second), 0);
  EXPECT_FALSE(fs::exists(Pdf())) << "X of the first job must not reach the second";
}

}  // namespace
}  // namespace ov::report
