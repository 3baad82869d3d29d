/*
 * The COM-facing report module. The constructor copies the shared state's login into the desktop
 * globals and opens the company database. ArmarRecordsetTemporal gathers the caller's registered
 * recordsets into datasets_ under upper-case names. Viewing, dialog printing, editing and new
 * reports open report windows through Ventanas; printing without a dialog and exports run a
 * report::TDataModule1 directly. Failures surface as std::runtime_error through Check, while a
 * missing file makes view, print and edit return without effect.
 */
#include "report-com/com_module.h"

#include <QSettings>
#include <filesystem>
#include <stdexcept>

#include "desktop-common/general.h"
#include "desktop-common/general_ado.h"
#include "report-com/com_state.h"
#include "report-library/main/report_module.h"
#include "report-library/qt/report_windows.h"

namespace ov::report_com {

namespace {

void Check(const Status& s) {
  if (!s.ok()) throw std::runtime_error(s.message());
}

// The error_code overload makes an unreadable path count as absent instead of throwing.
bool Existe(const std::string& file) {
  std::error_code ec;
  return std::filesystem::is_regular_file(file, ec);
}

// Null when the company connection is closed; the report module is then built without one.
helper::ConnSQL* Conexion() {
  desktop::TOVConn& c = desktop::ConexionEmpresa();
  return c.Conectado() ? &c.Conexion() : nullptr;
}

// The SQL Server port is the program's: [sqlserver] ServerPort of its config.ini.
int PuertoPrograma() {
  const QSettings ini(QString::fromStdString((desktop::CarpetaPrograma() / "config.ini").string()),
                      QSettings::IniFormat);
  bool ok = false;
  const int port = ini.value("sqlserver/ServerPort").toInt(&ok);
  // Falls back to 1433 when the key is missing, not a number, or not positive.
  return ok && port > 0 ? port : 1433;
}

// The windows' context: the module's connection, the values list and the caller's datasets.
class Ventanas {
 public:
  // Members are built in declaration order, so app_ exists before windows_ is made; a failed scope
  // then throws.
  explicit Ventanas(const std::map<std::string, std::shared_ptr<const helper::QueryResult>>& ds)
      : windows_(Contexto(ds)) {
    if (!app_.ok()) throw std::runtime_error(app_.error());
  }
  report::qt::ReportWindows* operator->() { return &windows_; }

 private:
  static report::qt::ReportContext Contexto(
      const std::map<std::string, std::shared_ptr<const helper::QueryResult>>& ds) {
    desktop::TOVConn& c = desktop::ConexionEmpresa();
    return report::qt::ReportContext{c.Conectado() ? &c : nullptr,
                                     [](const std::string& n, report::Variant& v) {
                                       // State().valores is read at each lookup, so values set
                                       // after construction still reach the report.
                                       return report::ReportVariable(State().valores, n, v);
                                     },
                                     ds};
  }
  report::qt::ApplicationScope app_;
  report::qt::ReportWindows windows_;
};

}  // namespace

TDataModule1::TDataModule1() {
  try {
    const ComState& st = State();
    desktop::ServerName = st.ServerName;
    desktop::ServerPort = PuertoPrograma();
    desktop::DatabaseTango = st.Database;
    desktop::UserName = st.Username;
    desktop::Password = st.Password;
    // Always the SQL login of the settings.
    desktop::OVConn = false;
    // Connects only when a database is named. The result is ignored, and anything the calls throw
    // is caught below.
    if (!st.Database.empty()) (void)desktop::ConectarBase();
  } catch (...) {
    // Templates then run without a default database; their queries report it.
  }
}

TDataModule1::~TDataModule1() {
  ComState& st = State();
  st.valores.Clear();
  datasets_.clear();
  st.registro.Clear();
  try {
    // Errors from closing are swallowed so that the destructor never throws.
    desktop::CerrarBases();
  } catch (...) {
  }
}

void TDataModule1::ArmarRecordsetTemporal() {
  const TQReg& registro = State().registro;
  for (int i = 0; i < registro.Count(); ++i) {
    const TQueryReg& item = registro.Items(i);
    if (!item.Recordset)
      throw std::runtime_error("AddRecordset " + item.Name + ": the value holds no recordset");
    // An empty recordset skips the width check.
    if (!item.Recordset->rows.empty() &&
        item.Recordset->rows.width() != item.Recordset->columns.size())
      throw std::runtime_error("AddRecordset " + item.Name +
                               ": the recordset's rows do not match its columns");
    // Two items of one name: a template reaches the first one added.
    datasets_.emplace(report::UpperAscii(item.Name), item.Recordset);
  }
}

void TDataModule1::VerReporte(const std::string& AFilename) {
  if (!Existe(AFilename)) return;
  Ventanas v(datasets_);
  Check(v->VerReporte(AFilename));
}

void TDataModule1::PrintReporte(const std::string& AFilename, bool AShowDialog) {
  if (!Existe(AFilename)) return;
  // Only the dialog path opens report windows.
  if (AShowDialog) {
    Ventanas v(datasets_);
    Check(v->PrintReporte(AFilename));
    return;
  }
  report::TDataModule1 module(Conexion(), &State().valores);
  module.SetCallerDatasets(datasets_);
  Check(module.PrintReporte(AFilename, false));
}

std::string TDataModule1::EditReporte(const std::string& AFilename) {
  if (!Existe(AFilename)) return {};
  Ventanas v(datasets_);
  auto r = v->EditReporte(AFilename);
  Check(r.status());
  return *r;
}

// No file check here; the windows start a new report in designer_folder_.
std::string TDataModule1::NuevoReporte() {
  Ventanas v(datasets_);
  return v->NuevoReporte(designer_folder_);
}

void TDataModule1::ExportHTML(const std::string& AFilename, const std::string& AHTMLFile) {
  report::TDataModule1 module(Conexion(), &State().valores);
  module.SetCallerDatasets(datasets_);
  Check(module.ExportHTML(AFilename, AHTMLFile));
}

void TDataModule1::ExportPDF(const std::string& AFilename, const std::string& APDFFile) {
  report::TDataModule1 module(Conexion(), &State().valores);
  module.SetCallerDatasets(datasets_);
  Check(module.ExportPDF(AFilename, APDFFile));
}

}  // namespace ov::report_com
