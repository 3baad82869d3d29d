/*
 * The first-run settings dialog. The user picks a SQL instance, tests the login and picks a
 * dictionary database, and Siguiente writes config.ini in the program folder. MostrarConfiguracion
 * fills the fields from the ERP's own settings when d::LeerConfiguracionTango finds them, and
 * otherwise from config.ini followed by a connection test. ProbarConexion fills the dictionary
 * list only while the list is empty. Errors are kept in UltimoError and shown in a box only while
 * the dialog is visible.
 */
#include "front-end/frm_config_app.h"

#include <QApplication>
#include <QFormLayout>
#include <QIntValidator>
#include <QLabel>
#include <QMessageBox>
#include <QVBoxLayout>
#include <algorithm>

#include "desktop-common/general.h"
#include "helper/sql/driver.h"
#include "service/config/config.h"
#include "service/config/config_writer.h"

namespace ov::front {

namespace d = ov::desktop;
namespace fs = std::filesystem;

namespace {

fs::path ArchivoIni() { return d::CarpetaPrograma() / "config.ini"; }

}  // namespace

std::string UrlSrvDeltaDe(const std::string& instancia) {
  std::string host = instancia;
  const auto barra = host.find('\\');
  if (barra != std::string::npos) host = service::TrimIni(host.substr(0, barra));
  std::string url = "http://" + host + ":17000";
  std::transform(url.begin(), url.end(), url.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return url;
}

// A non-empty secret in config.ini wins. Otherwise the plain value from front-end.ini is used, or
// an empty string when neither file loads.
std::string AutorizacionAplicacion(const fs::path& carpeta) {
  auto ini = service::LoadIni((carpeta / "config.ini").string(), carpeta.string());
  if (ini) {
    const std::string valor = ini->Secret("Tango", "ApplicationAuthorization");
    if (!valor.empty()) return valor;
  }
  auto defecto = service::LoadIni((carpeta / "front-end.ini").string(), carpeta.string());
  return defecto ? defecto->Text("Tango", "ApplicationAuthorization") : std::string();
}

// OnDropDown runs before the list opens, so it can refill the items first.
void TComboDesplegable::showPopup() {
  if (OnDropDown) OnDropDown();
  QComboBox::showPopup();
}

// A server name that is already an embedded store is returned unchanged. Otherwise a data folder
// beside the program gives "sqlite:" plus its path, and no folder gives an empty string.
std::string AlmacenEmbebido() {
  for (std::string_view prefijo : {"sqlite:", "odbc-sqlite:"}) {
    if (d::ServerName.rfind(prefijo, 0) == 0) return d::ServerName;
  }
  const fs::path datos = d::CarpetaPrograma() / "data";
  std::error_code ec;
  // The error_code form keeps an unreadable folder from throwing; it then counts as absent.
  return fs::is_directory(datos, ec) ? "sqlite:" + datos.string() : std::string();
}

TfrmConfigApp::TfrmConfigApp() {
  setWindowTitle("Configuración Inicial");
  setStyleSheet("QDialog { background: white; }");
  auto* layout = new QVBoxLayout(this);
  auto* instruccion = new QLabel(
      "Seleccione el Servidor SQL en donde está instalado TANGO, ingrese el usuario y clave de "
      "administrador, luego presione el botón CONECTAR para verificar la conexión.");
  instruccion->setWordWrap(true);
  layout->addWidget(instruccion);
  layout->addWidget(new QLabel("Conexión SQL Server"));
  auto* form = new QFormLayout;
  ServersList = new TComboDesplegable;
  ServersList->setEditable(true);
  ServersList->setToolTip("SQL Servers list");
  form->addRow("Instancia Servidor SQL", ServersList);
  edPuertoSQL = new QLineEdit("1433");
  edPuertoSQL->setAlignment(Qt::AlignRight);
  // Only 0 to 65535 can be typed. An empty field still reads as 0 through toInt.
  edPuertoSQL->setValidator(new QIntValidator(0, 65535, edPuertoSQL));
  form->addRow("Puerto SQL:", edPuertoSQL);
  edUser = new QLineEdit("sa");
  form->addRow("Usuario SQL", edUser);
  edPWD = new QLineEdit;
  edPWD->setEchoMode(QLineEdit::Password);
  form->addRow("Contraseña Usuario SQL", edPWD);
  opIntegrada = new QCheckBox("Seguridad integrada de Windows");
  form->addRow(opIntegrada);
  btnConn = new QPushButton("&Conectar");
  form->addRow(btnConn);
  layout->addLayout(form);
  layout->addWidget(new QLabel("Conexión Tango"));
  auto* form2 = new QFormLayout;
  cboDiccionario = new QComboBox;
  form2->addRow("Base Diccionario", cboDiccionario);
  layout->addLayout(form2);
  auto* botones = new QHBoxLayout;
  btnNext = new QPushButton("&Siguiente >");
  btnNext->setDefault(true);
  btnCancelar = new QPushButton("&Cancelar");
  botones->addStretch();
  botones->addWidget(btnNext);
  botones->addWidget(btnCancelar);
  layout->addLayout(botones);
  // The window is never smaller than 460 by 380, nor smaller than the layout needs.
  setFixedSize(sizeHint().expandedTo(QSize(460, 380)));

  ServersList->OnDropDown = [this] { ServersListDropDown(); };
  // Editing the server text re-enables Conectar, which a successful test disables.
  connect(ServersList, &QComboBox::editTextChanged, this, [this] { btnConn->setEnabled(true); });
  connect(btnConn, &QPushButton::clicked, this, [this] { ProbarConexion(); });
  connect(btnNext, &QPushButton::clicked, this, [this] {
    try {
      // A false result (no dictionary chosen) silently keeps the dialog open; a write failure is
      // shown.
      if (GuardarConfiguracion()) accept();
    } catch (const std::exception& e) {
      Error(e.what());
    }
  });
  connect(btnCancelar, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmConfigApp::Error(const std::string& texto) {
  UltimoError = texto;
  // While the dialog is hidden, the message is only stored.
  if (isVisible()) QMessageBox::warning(this, windowTitle(), Q(texto));
}

void TfrmConfigApp::MostrarConfiguracion() {
  std::vector<std::string> tango;
  try {
    // This path fills server, user and dictionary without a connection test. The port, password
    // and integrated-security fields keep what they had.
    if (d::LeerConfiguracionTango(&tango)) {
      // The ERP's own settings are proposed as they are: nothing is tested yet.
      const auto valor = [&](std::size_t i) { return Q(tango[i].substr(tango[i].find('=') + 1)); };
      ServersList->setEditText(valor(0));
      edUser->setText(valor(1));
      cboDiccionario->clear();
      cboDiccionario->addItem(valor(2));
      cboDiccionario->setCurrentIndex(0);
      return;
    }
  } catch (const std::exception&) {
    // A failed lookup leaves the form as it is: config.ini is not read and no test runs.
    return;
  }
  // Cleared before the test so that ProbarConexion refills the dictionary list.
  cboDiccionario->clear();
  auto ini = service::LoadIni(ArchivoIni().string(), d::CarpetaPrograma().string());
  if (ini) {
    ServersList->setEditText(Q(ini->Text("sqlserver", "ServerName")));
    edPuertoSQL->setText(QString::number(ini->Int("sqlserver", "ServerPort", 1433)));
    edUser->setText(Q(ini->Has("sqlserver", "UserName") ? ini->Text("sqlserver", "UserName")
                                                        : std::string("sa")));
    edPWD->setText(Q(ini->Secret("sqlserver", "Password")));
    opIntegrada->setChecked(ini->Int("sqlserver", "OVConn", 0) != 0);
  }
  // Runs even without config.ini, and returns at once when no server name is set.
  ProbarConexion();
  if (ini) {
    // findText gives -1 when the saved dictionary is not listed, which leaves nothing selected.
    cboDiccionario->setCurrentIndex(
        cboDiccionario->findText(Q(ini->Text("Tango", "DiccionarioTango"))));
  }
}

void TfrmConfigApp::ServersListDropDown() {
  // The wait cursor is restored on both the error path and the normal path.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const QString escrito = ServersList->currentText();
  std::vector<std::string> servidores;
  try {
    d::ListarServidoresSQL(&servidores);
  } catch (const std::exception& e) {
    QApplication::restoreOverrideCursor();
    Error(std::string("Error: ") + e.what());
    return;
  }
  const std::string almacen = AlmacenEmbebido();
  if (!almacen.empty()) servidores.push_back(almacen);
  // Signals are blocked so refilling does not fire editTextChanged and re-enable Conectar. The
  // typed text is put back after clear.
  ServersList->blockSignals(true);
  ServersList->clear();
  for (const auto& s : servidores) ServersList->addItem(Q(s));
  ServersList->setEditText(escrito);
  ServersList->blockSignals(false);
  QApplication::restoreOverrideCursor();
}

void TfrmConfigApp::ProbarConexion() {
  // With no server name there is nothing to test, and no error is shown.
  if (ServersList->currentText().isEmpty()) return;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  try {
    d::TOVConn conn;
    conn.Servidor = ServersList->currentText().toStdString();
    // The port goes with the connection: the SQL Server driver needs it.
    conn.Puerto = edPuertoSQL->text().toInt();
    conn.Usuario = edUser->text().toStdString();
    conn.Clave = edPWD->text().toStdString();
    conn.SeguridadIntegrada = opIntegrada->isChecked();
    // The server's master database is enough to test the login; embedded stores open DICCIONARIO
    // instead.
    conn.BaseDatos = "master";
    if (conn.Servidor.rfind("sqlite:", 0) == 0 || conn.Servidor.rfind("odbc-sqlite:", 0) == 0) {
      conn.BaseDatos = "DICCIONARIO";
    }
    std::vector<std::string> log;
    conn.ListaLog = &log;
    // If there are no log lines the message is empty. A line without a tab is used whole.
    if (!conn.Conectar(true)) {
      // The log line starts with its date and a tab; the message is the rest.
      const std::string linea = log.empty() ? std::string() : log.back();
      throw std::runtime_error(linea.substr(linea.find('\t') + 1));
    }
    // Conectar stays disabled until the server text changes.
    btnConn->setEnabled(false);
    if (cboDiccionario->count() == 0) {
      auto bases = helper::ListDatabases(conn.Conexion().ConnectionText());
      if (!bases) throw std::runtime_error(bases.status().message());
      for (const auto& base : *bases) {
        std::string minusculas = base;
        std::transform(minusculas.begin(), minusculas.end(), minusculas.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        // Only databases whose name contains "diccionario", in any case, are offered.
        if (minusculas.find("diccionario") != std::string::npos) cboDiccionario->addItem(Q(base));
      }
      if (cboDiccionario->count() > 0) cboDiccionario->setCurrentIndex(0);
    }
    conn.Desconectar();
  } catch (const std::exception& e) {
    Error(std::string("Error: ") + e.what());
  }
  QApplication::restoreOverrideCursor();
}

bool TfrmConfigApp::GuardarConfiguracion() {
  // Without a dictionary nothing is written and the dialog stays open.
  if (cboDiccionario->currentText().isEmpty()) return false;
  const std::string instancia = ServersList->currentText().toStdString();
  const fs::path carpeta = d::CarpetaPrograma();
  // Read before writing so that the existing authorization is written back with the other
  // settings.
  const std::string autorizacion = AutorizacionAplicacion(carpeta);
  // Entries flagged true are written as secrets, matching the Secret reads of Password and
  // ApplicationAuthorization. Every other setting goes back to a fixed default, such as RestServer
  // Port 3000 and TCPPort 50005.
  const std::vector<service::IniEntry> claves = {
      {"sqlserver", "ServerName", instancia},
      {"sqlserver", "ServerPort", std::to_string(edPuertoSQL->text().toInt())},
      {"sqlserver", "UserName", edUser->text().toStdString()},
      {"sqlserver", "Password", edPWD->text().toStdString(), true},
      {"sqlserver", "OVConn", opIntegrada->isChecked() ? "1" : "0"},
      {"Tango", "DiccionarioTango", cboDiccionario->currentText().toStdString()},
      {"Tango", "VerboseMode", "0"},
      {"Tango", "UrlSrvDelta", UrlSrvDeltaDe(instancia)},
      {"Tango", "ApplicationAuthorization", autorizacion, true},
      {"RestServer", "DebugSQL", "0"},
      {"RestServer", "DebugJsonGet", "0"},
      {"RestServer", "DebugJsonPost", "0"},
      {"RestServer", "Port", "3000"},
      {"RestServer", "RegistroDispositivo", "0"},
      {"RestServer", "DiasVencimientoRegistro", "30"},
      {"RestServer", "UsarSSL", "0"},
      {"RestServer", "KeyFile", ""},
      {"RestServer", "CertFile", ""},
      {"RestServer", "RootCertFile", ""},
      {"RestServer", "Bases", ""},
      {"TCPServer", "TCPPort", "50005"},
      {"TCPServer", "TCPCertFile", ""},
      {"TCPServer", "TCPKeyFile", ""},
  };
  const Status st = service::WriteIni(ArchivoIni().string(), carpeta.string(), claves);
  // A write failure becomes an exception, which the Siguiente handler shows.
  if (!st.ok()) throw std::runtime_error(st.message());
  return true;
}

}  // namespace ov::front
