// The report COM server as the front end uses it: loaded with dlopen, driven through IReporteCOM.
#include "report-com/reporte_com.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QWidget>

#include "desktop-common/general.h"
#include "tests/report-qt/qt_support.h"

namespace ov::report_com {
namespace {

namespace fs = std::filesystem;

// Each char becomes one char16_t unit; it is used here for paths and names passed to the
// interface.
std::u16string U(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class ReporteComTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // RTLD_NOW resolves every symbol at load time, so a library with an unresolved symbol fails in
    // SetUp rather than in the middle of a test.
    lib_ = dlopen((test::BinaryDir() / "bin" / "libOVReporteCOM.so").c_str(), RTLD_NOW);
    ASSERT_NE(lib_, nullptr) << dlerror();
    create_ = reinterpret_cast<CreateReporteCOMFn>(dlsym(lib_, "CreateReporteCOM"));
    last_error_ = reinterpret_cast<ReporteCOMLastErrorFn>(dlsym(lib_, "ReporteCOMLastError"));
    ASSERT_NE(create_, nullptr);
    ASSERT_NE(last_error_, nullptr);
    // The library must not export DllRegisterServer.
    EXPECT_EQ(dlsym(lib_, "DllRegisterServer"), nullptr);
    com_ = create_();
    ASSERT_NE(com_, nullptr);
    Connect(*com_);
    report::qt::testing::WriteFile(dir_.path() / "empresa.fr3",
                                   "<report><title height='9'><text x='0' y='0' w='90' h='9'>"
                                   "Empresa [EMPRESA]</text></title></report>");
  }
  // Release must reach 0, meaning each test leaves com_ with only the reference create_ handed
  // out; dlclose comes after Release because Release's code lives in the library.
  void TearDown() override {
    if (com_) {
      EXPECT_EQ(com_->Release(), 0u);
    }
    if (lib_) dlclose(lib_);
  }
  // Path points template lookup at the temporary folder where SetUp writes empresa.fr3.
  void Connect(IReporteCOM& c) {
    EXPECT_EQ(c.ServerName(U(db_.ServerName()).c_str()), S_OK);
    EXPECT_EQ(c.Database(u"DEMO"), S_OK);
    EXPECT_EQ(c.Username(u"sa"), S_OK);
    EXPECT_EQ(c.Password(u""), S_OK);
    EXPECT_EQ(c.Path(U(dir_.path().string()).c_str()), S_OK);
  }
  // The old output is removed first so a file from an earlier call cannot pass for this call's
  // output. ExportPDF answers S_OK even when it writes nothing, and in that case the helper
  // returns an empty string.
  std::string Pdf(const std::string& informe, IReporteCOM* c = nullptr) {
    const fs::path out = dir_.path() / "out.pdf";
    fs::remove(out);
    EXPECT_EQ((c ? c : com_)
                  ->ExportPDF(U((dir_.path() / informe).string()).c_str(), U(out.string()).c_str()),
              S_OK);
    return fs::exists(out) ? report::qt::testing::PdfText(out) : std::string();
  }

  test::DemoDb db_;
  test::TempDir dir_;
  void* lib_ = nullptr;
  CreateReporteCOMFn create_ = nullptr;
  ReporteCOMLastErrorFn last_error_ = nullptr;
  IReporteCOM* com_ = nullptr;
};

// A successful QueryInterface adds a reference: the count goes 1 to 2, AddRef makes it 3, and the
// two Releases bring it back to 1 for TearDown.
TEST_F(ReporteComTest, ReferencesAndInterfaces) {
  void* other = nullptr;
  ASSERT_EQ(com_->QueryInterface(IID_IReporteCOM, &other), S_OK);
  EXPECT_EQ(other, com_);
  EXPECT_EQ(com_->AddRef(), 3u);
  EXPECT_EQ(com_->Release(), 2u);
  EXPECT_EQ(com_->Release(), 1u);
  // A class id is not an interface, so the call answers E_NOINTERFACE and nulls the out pointer; a
  // null out pointer answers E_POINTER.
  EXPECT_EQ(com_->QueryInterface(CLASS_ReporteCOM, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(com_->QueryInterface(IID_IUnknown, nullptr), E_POINTER);
}

TEST_F(ReporteComTest, EveryRenderingCallConsumesTheValues) {
  ASSERT_EQ(com_->ClearAllValues(), S_OK);
  ASSERT_EQ(com_->AddValue(u"EMPRESA", report::Variant::Str("Agua Demo")), S_OK);
  ASSERT_EQ(com_->AddValue(u"empresa", report::Variant::Str("Otra")), S_OK);
  EXPECT_NE(Pdf("empresa.fr3").find("Empresa Agua Demo"), std::string::npos)
      << "the first of two names wins";
  // Consumed: the next call has no EMPRESA, so its report fails and writes nothing.
  EXPECT_EQ(Pdf("empresa.fr3"), "");

  // Operation 5 runs nothing, and still consumes.
  ASSERT_EQ(com_->AddValue(u"EMPRESA", report::Variant::Str("Agua Demo")), S_OK);
  // The operation value is cast from a bare 5 and must answer an empty string while still emptying
  // the values, which the next Pdf call confirms by rendering nothing.
  EXPECT_EQ(
      com_->Accion(U((dir_.path() / "empresa.fr3").string()).c_str(), static_cast<EReporte>(5)),
      u"");
  EXPECT_EQ(Pdf("empresa.fr3"), "");
}

// The second object never has Connect called on it, yet it reads gva14, so its connection comes
// from settings the first object made. It is released here because TearDown releases only com_.
TEST_F(ReporteComTest, ASecondObjectSeesTheFirstsSettings) {
  IReporteCOM* second = create_();
  ASSERT_NE(second, nullptr);
  report::qt::testing::WriteFile(
      dir_.path() / "clientes.fr3",
      "<report><dataset name='c'><sql>select razon_soci from gva14 where cod_client = "
      "'000002'</sql></dataset><title height='9'><text x='0' y='0' w='90' "
      "h='9'>[c.razon_soci]</text></title></report>");
  EXPECT_NE(Pdf("clientes.fr3", second).find("Juana Pérez"), std::string::npos);
  EXPECT_EQ(second->Release(), 0u);
}

// Every interactive operation answers an empty string, both exports answer S_OK without writing a
// file, and the description fields come back empty.
TEST_F(ReporteComTest, AMissingTemplateDoesNothing) {
  const std::u16string missing = U((dir_.path() / "no_existe.fr3").string());
  for (EReporte op : {erVer, erEditar, erPrint, erDirectPrint})
    EXPECT_EQ(com_->Accion(missing.c_str(), op), u"") << op;
  EXPECT_EQ(com_->ExportPDF(missing.c_str(), U((dir_.path() / "x.pdf").string()).c_str()), S_OK);
  EXPECT_EQ(com_->ExportHTML(missing.c_str(), U((dir_.path() / "x.html").string()).c_str()), S_OK);
  EXPECT_FALSE(fs::exists(dir_.path() / "x.pdf"));
  EXPECT_FALSE(fs::exists(dir_.path() / "x.html"));
  const RReporte r = com_->DatosReporte(missing.c_str());
  EXPECT_EQ(r.Nombre + r.Autor + r.Descripcion + r.Version, u"");
}

// The &#10; entity in the description becomes a line break, and each line comes back ended with
// CRLF: "Linea uno", line break, "Linea dos" becomes "Linea uno\r\nLinea dos\r\n", "Sola" becomes
// "Sola\r\n", and a missing description stays empty.
TEST_F(ReporteComTest, DatosReporteReadsTheTemplatesDescription) {
  report::qt::testing::WriteFile(dir_.path() / "datos.fr3",
                                 "<report name='Clientes' author='Ostrevan' "
                                 "description='Linea uno&#10;Linea dos' version='1.2.3'/>");
  report::qt::testing::WriteFile(dir_.path() / "una.fr3", "<report description='Sola'/>");
  report::qt::testing::WriteFile(dir_.path() / "sin.fr3", "<report/>");
  const RReporte r = com_->DatosReporte(U((dir_.path() / "datos.fr3").string()).c_str());
  EXPECT_EQ(r.Nombre, u"Clientes");
  EXPECT_EQ(r.Autor, u"Ostrevan");
  EXPECT_EQ(r.Descripcion, u"Linea uno\r\nLinea dos\r\n");
  EXPECT_EQ(r.Version, u"1.2.3");
  EXPECT_EQ(com_->DatosReporte(U((dir_.path() / "una.fr3").string()).c_str()).Descripcion,
            u"Sola\r\n");
  EXPECT_EQ(com_->DatosReporte(U((dir_.path() / "sin.fr3").string()).c_str()).Descripcion, u"");
}

// Values are appended row by row, one text then one double per row, to match the two declared
// columns.
TEST_F(ReporteComTest, ARegisteredRecordsetIsTheTemplatesDataset) {
  helper::QueryResult rs;
  rs.columns = {{"nombre", "VARCHAR", helper::Kind::Text},
                {"importe", "FLOAT", helper::Kind::Double}};
  rs.rows = helper::ResultRows(2);
  rs.rows.AppendText("Primero");
  rs.rows.AppendDouble(12.5);
  rs.rows.AppendText("Segundo");
  rs.rows.AppendDouble(3);
  report::qt::testing::WriteFile(
      dir_.path() / "memoria.fr3",
      "<report><dataset name='Movimientos'><sql>select 1 as nada</sql></dataset>"
      "<data dataset='Movimientos'><row height='6'><text x='0' y='0' w='120' h='6'>"
      "[Movimientos.nombre]: [Movimientos.importe]</text></row></data></report>");
  // The recordset is registered as movimientos while the template's dataset is named Movimientos;
  // the rendered rows show the name matches regardless of case. 12.5 prints as "12,5" and 3 as
  // "3".
  ASSERT_EQ(com_->AddRecordset(&rs, u"movimientos"), S_OK);
  const std::string text = Pdf("memoria.fr3");
  EXPECT_NE(text.find("Primero: 12,5"), std::string::npos) << text;
  EXPECT_NE(text.find("Segundo: 3"), std::string::npos) << text;
  // Consumed with the call: the template's own SQL answers now.
  EXPECT_EQ(Pdf("memoria.fr3").find("Primero"), std::string::npos);
}

// AddRecordset accepts a null recordset; the failure only appears when rendering, which answers
// E_FAIL, writes no file and names the recordset in ReporteCOMLastError.
TEST_F(ReporteComTest, AnUnusableRecordsetFailsTheCallAndLeavesNothingBehind) {
  ASSERT_EQ(com_->AddValue(u"EMPRESA", report::Variant::Str("Agua Demo")), S_OK);
  ASSERT_EQ(com_->AddRecordset(nullptr, u"roto"), S_OK);
  const fs::path out = dir_.path() / "out.pdf";
  EXPECT_EQ(
      com_->ExportPDF(U((dir_.path() / "empresa.fr3").string()).c_str(), U(out.string()).c_str()),
      E_FAIL);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_NE(std::string(last_error_()).find("roto"), std::string::npos) << last_error_();
  // Values and registry were emptied: the next call succeeds without EMPRESA's report.
  EXPECT_EQ(Pdf("empresa.fr3"), "");
  EXPECT_EQ(
      com_->ExportPDF(U((dir_.path() / "empresa.fr3").string()).c_str(), U(out.string()).c_str()),
      S_OK);
}

// The desktop globals are set before rendering and must keep those values afterwards, so the
// object works from its own connection settings.
TEST_F(ReporteComTest, TheFrontEndsSettingsAreNotTouched) {
  desktop::ServerName = "servidor-del-front";
  desktop::DatabaseTango = "EMPRESA_FRONT";
  desktop::UserName = "usuario-front";
  ASSERT_EQ(com_->AddValue(u"EMPRESA", report::Variant::Str("Agua Demo")), S_OK);
  EXPECT_NE(Pdf("empresa.fr3").find("Agua Demo"), std::string::npos);
  EXPECT_EQ(desktop::ServerName, "servidor-del-front");
  EXPECT_EQ(desktop::DatabaseTango, "EMPRESA_FRONT");
  EXPECT_EQ(desktop::UserName, "usuario-front");
}

// erNuevo opens a designer titled "(nuevo)" and answers empty because nothing was saved; erEditar
// answers the template path it was given.
TEST_F(ReporteComTest, NuevoIgnoresInformeAndEditarAnswersTheSavedName) {
  const std::u16string informe = U((dir_.path() / "empresa.fr3").string());
  std::string title;
  report::qt::testing::OnModal([&](QWidget* w) {
    title = w->windowTitle().toStdString();
    w->close();
  });
  EXPECT_EQ(com_->Accion(informe.c_str(), erNuevo), u"") << "never saved";
  EXPECT_NE(title.find("(nuevo)"), std::string::npos) << title;

  report::qt::testing::OnModal([&](QWidget* w) {
    title = w->windowTitle().toStdString();
    report::qt::testing::Grab(w, "designer_com");
    w->close();
  });
  EXPECT_EQ(com_->Accion(informe.c_str(), erEditar), informe);
  EXPECT_NE(title.find("empresa.fr3"), std::string::npos) << title;
}

}  // namespace
}  // namespace ov::report_com
