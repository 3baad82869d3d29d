/*
 * Main window of the rest service's front end. It opens the dictionary connection, brings the
 * dictionary and each enabled company database up to date, lists the companies and shows the
 * service's log lines. FormCreate must run after construction: it creates ConexionDiccionario,
 * which the option forms and CargarEmpresas use. The company actions work on the selected row;
 * ElegirEmpresa copies that row into the globals EmpresaTango, DatabaseTango and UsuarioTango,
 * which ConectarBase and the forms read. Closing the window hides it in the notification area, and
 * only Salir ends the program.
 */
#include "front-end/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QEventLoop>
#include <QFile>
#include <QHeaderView>
#include <QMenuBar>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QStatusBar>
#include <QStyle>
#include <QTabWidget>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <filesystem>

#include "desktop-common/actualizar_sis.h"
#include "desktop-common/general.h"
#include "desktop-common/general_ado.h"
#include "desktop-common/widgets/ov_edits.h"
#include "front-end/frm_base.h"
#include "front-end/frm_impresoras_ip.h"
#include "front-end/frm_log.h"
#include "front-end/frm_param.h"
#include "front-end/frm_parametros_wsfe.h"
#include "front-end/frm_perfiles.h"
#include "front-end/frm_splash.h"
#include "front-end/front_config.h"
#include "front-end/mercado_pago.h"
#include "service/config/config.h"

namespace ov::front {

namespace d = ov::desktop;

TfrmMain::TfrmMain() {
  setWindowTitle("Ostrevan Rest Server Front");
  setWindowFlags(Qt::Window | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint);
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  etInfo = new QLabel(central);
  opDebug = new QCheckBox("Modo Debug", central);
  layout->addWidget(etInfo);
  layout->addWidget(opDebug);
  lvEmpresa = new QTreeWidget(central);
  lvEmpresa->setHeaderLabels({"Nombre Empresa", "Base de Datos"});
  lvEmpresa->setColumnWidth(0, 350);
  lvEmpresa->setColumnWidth(1, 300);
  lvEmpresa->setRootIsDecorated(false);
  lvEmpresa->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvEmpresa->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvEmpresa->setContextMenuPolicy(Qt::ActionsContextMenu);
  layout->addWidget(lvEmpresa);
  auto* tabu = new QTabWidget(central);
  reInfo = new QPlainTextEdit;
  reInfo->setReadOnly(true);
  reInfo->setLineWrapMode(QPlainTextEdit::NoWrap);
  tabu->addTab(reInfo, "Información");
  layout->addWidget(tabu);
  setCentralWidget(central);
  resize(700, 560);
  new TeclaEnter(this);

  auto* archivo = menuBar()->addMenu("Archivo");
  Salir1 = archivo->addAction("Salir", this, [this] { Salir(); });
  auto* opciones = menuBar()->addMenu("Opciones");
  // CargarEmpresas runs again after the form closes. It reloads the companies and restarts the
  // listener with the settings as they now stand.
  Parametros1 = opciones->addAction("Parámetros", this, [this] {
    Accion([this] {
      TfrmParam f(*ConexionDiccionario);
      f.CargarDatos();
      d::MostrarModal(f, true);
      CargarEmpresas();
    });
  });
  Dispositivos1 = opciones->addAction("Dispositivos Registrados", this, [this] {
    Accion([this] {
      TfrmDispositivos f(*ConexionDiccionario);
      f.CargarDatos();
      d::MostrarModal(f, true);
    });
  });
  ImpresorasIP1 = opciones->addAction("Impresoras IP", this, [this] {
    Accion([this] {
      TfrmImpresorasIP f(*ConexionDiccionario);
      f.Abrir();
      d::MostrarModal(f, true);
    });
  });
  LimpiarLOG1 = opciones->addAction("Limpiar LOG", this, [this] { reInfo->clear(); });
  // The tool buttons run the menu's own items; their hints name them.
  auto* herramientas = addToolBar("Herramientas");
  herramientas->setMovable(false);
  herramientas->setToolButtonStyle(Qt::ToolButtonIconOnly);
  const std::pair<QAction*, QStyle::StandardPixmap> botones[] = {
      {Parametros1, QStyle::SP_FileDialogDetailedView},
      {Dispositivos1, QStyle::SP_DriveNetIcon},
      {ImpresorasIP1, QStyle::SP_DialogSaveButton},
      {LimpiarLOG1, QStyle::SP_DialogResetButton}};
  for (const auto& [accion, icono] : botones) {
    accion->setIcon(style()->standardIcon(icono));
    accion->setToolTip(accion->text());
    herramientas->addAction(accion);
  }
  auto* empresa = menuBar()->addMenu("Empresa");
  const char* captions[] = {"Perfil", "Parámetros", "Log Comprobantes", "Factura Electrónica"};
  for (int i = 0; i < 4; ++i) {
    // The four company actions start disabled and also appear in the list's context menu;
    // ActualizarAcciones enables them once a company is selected.
    empresa_actions_[i] = empresa->addAction(captions[i]);
    empresa_actions_[i]->setEnabled(false);
    lvEmpresa->addAction(empresa_actions_[i]);
  }
  // "Perfil" is the menu's default item and what a double-click on a company opens.
  empresa->setDefaultAction(empresa_actions_[0]);
  connect(lvEmpresa, &QTreeWidget::itemDoubleClicked, empresa_actions_[0], &QAction::trigger);
  connect(empresa_actions_[1], &QAction::triggered, this, [this] {
    Accion([this] {
      if (!ElegirEmpresa()) return;
      // The company's schema is brought up to date (prefix emp_, with views) before its parameters
      // are shown. On failure, each collected error is shown and the form does not open. The bases
      // are closed before the form opens.
      if (!d::ConectarBase()) return;
      d::TOVUpdateSys actualizador("OVGateDB_Param", "id", true, "emp_");
      const bool al_dia = actualizador.EstaActualizado() || actualizador.GrabarDatos();
      d::CerrarBases();
      if (!al_dia) {
        std::string texto;
        for (const auto& e : actualizador.Errores) texto += e + "\n";
        QMessageBox::warning(this, windowTitle(), Q(texto));
        return;
      }
      TfrmParamEmpresa f;
      d::MostrarModal(f, true);
    });
  });
  connect(empresa_actions_[2], &QAction::triggered, this, [this] {
    Accion([this] {
      const auto sel = lvEmpresa->selectedItems();
      if (sel.isEmpty()) return;
      // The log needs no ElegirEmpresa, because it takes the name and database from the row. Its
      // user list starts with a blank item, meaning any user, followed by the dictionary's users
      // upper-cased to match the log's filter.
      d::UsuarioTango = "SUPERVISOR";
      TfrmLog f;
      f.NombreEmpresa = sel.front()->text(0).toStdString();
      f.BaseEmpresa = sel.front()->text(1).toStdString();
      f.cboUsuario->addItem("");
      auto usuarios = ConexionDiccionario->AbrirConsulta(
          "select NombreUsuario from Usuario order by NombreUsuario");
      for (int i = 0; i < usuarios->RecordCount(); ++i) {
        f.cboUsuario->addItem(Q(usuarios->Valor(i, 0).ToString()).toUpper());
      }
      f.Preparar();
      d::MostrarModal(f, true);
    });
  });
  connect(empresa_actions_[0], &QAction::triggered, this, [this] {
    Accion([this] {
      if (!ElegirEmpresa()) return;
      if (!d::ConectarBase()) return;
      d::TOVUpdateSys actualizador("OVGateDB_Param", "id", true, "emp_");
      // Unlike Parámetros, the company base stays open while the profiles form runs on
      // ConexionEmpresa, and it is closed afterwards.
      if (actualizador.EstaActualizado() || actualizador.GrabarDatos()) {
        TfrmPerfiles f(d::ConexionEmpresa(), this);
        f.exec();
      }
      d::CerrarBases();
    });
  });
  connect(empresa_actions_[3], &QAction::triggered, this, [this] {
    Accion([this] {
      if (!ElegirEmpresa()) return;
      // The electronic invoice form connects to the selected company's database itself; if that
      // fails, nothing is shown.
      TfrmParametrosWSFE f(d::DatabaseTango, this);
      if (!f.Conectado()) return;
      f.NombreTabla = "OVGateDB_Param";
      f.ModoTabla = true;
      f.CargarConfiguracion();
      f.exec();
    });
  });
  EmpresaEditarReporte = empresa->addAction("Editar Modelo Reporte", this,
                                            [this] { Accion([this] { EditarReporte(); }); });
  lvEmpresa->addAction(EmpresaEditarReporte);
  auto* servicio = menuBar()->addMenu("Servicio Rest");
  ServiceControl = servicio->addAction("Probar Conexión", this, [this] {
    Accion([this] {
      const std::string texto = ProbarConexion();
      if (!texto.empty()) QMessageBox::information(this, windowTitle(), Q(texto));
    });
  });
  auto* ayuda = menuBar()->addMenu("Ayuda");
  Acercade1 = ayuda->addAction("Acerca de ...", this, [this] {
    TfrmAcercade f(this);
    d::MostrarModal(f, true);
  });

  // Four status panels, filled in FormCreate: user, dictionary, version and a fixed name.
  for (auto*& p : panels_) {
    p = new QLabel(this);
    statusBar()->addWidget(p);
  }
  panels_[3]->setText("Ostrevan");

  // MostrarLinea uses modo_debug_ to decide whether lines sent without Siempre are shown.
  connect(opDebug, &QCheckBox::toggled, this, [this](bool on) { modo_debug_ = on; });
  connect(lvEmpresa, &QTreeWidget::itemSelectionChanged, this, [this] { ActualizarAcciones(); });

  // Log lines reach the text box through log_sync_, which calls MostrarLinea.
  log_sync_ = std::make_unique<TLogSync>(
      this, [this](const std::string& t, bool siempre) { MostrarLinea(t, siempre); });
  listener_ = std::make_unique<DebugListener>(*log_sync_, modo_debug_);

  tray_ = std::make_unique<QSystemTrayIcon>(this);
  tray_->setToolTip("Ostrevan Rest Server Front");
  tray_->setIcon(style()->standardIcon(QStyle::SP_ComputerIcon));
  connect(tray_.get(), &QSystemTrayIcon::activated, this, [this](auto reason) {
    if (reason == QSystemTrayIcon::DoubleClick) Mostrar();
  });
  // Without a notification area the icon is not shown, and closeEvent ends the program instead.
  if (QSystemTrayIcon::isSystemTrayAvailable()) tray_->show();

  // Placement comes back, not size.
  const std::string pos = d::LeerRegistro("Software\\Ostrevan\\RIRareDovazeRirediv", "Pos", "");
  // The position is stored as "x,y"; a stored value without a comma is ignored.
  const auto coma = pos.find(',');
  if (coma != std::string::npos) {
    move(std::atoi(pos.c_str()), std::atoi(pos.c_str() + coma + 1));
  }
}

TfrmMain::~TfrmMain() {
  d::EscribirRegistro("Software\\Ostrevan\\RIRareDovazeRirediv", "Pos",
                      std::to_string(x()) + "," + std::to_string(y()));
  // The listener, built on log_sync_, is released here, before the remaining members are
  // destroyed.
  listener_.reset();
}

void TfrmMain::Accion(const std::function<void()>& f) { front::Accion(this, f); }

bool TfrmMain::FormCreate() {
  opDebug->setChecked(d::VerboseMode);
  modo_debug_ = d::VerboseMode;
  reInfo->clear();
  // If the dictionary cannot be connected, the method returns false before any company is listed.
  ConexionDiccionario = std::make_unique<d::TOVConn>();
  ConexionDiccionario->Servidor = d::ServerName;
  ConexionDiccionario->BaseDatos = d::DiccionarioTango;
  ConexionDiccionario->Usuario = d::UserName;
  ConexionDiccionario->Clave = d::Password;
  ConexionDiccionario->SeguridadIntegrada = d::OVConn;
  if (!ConexionDiccionario->Conectar(true)) return false;
  // Without the component the window goes on; the designer action then says it is missing.
  Reporte = CoReporteCOM::Create(d::CarpetaPrograma(), &error_reporte_);

  // The dictionary is updated like a company base: DatabaseTango points at it, and its schema is
  // updated with prefix dic_ and no views.
  d::DatabaseTango = d::DiccionarioTango;
  if (d::ConectarBase()) {
    Actualizar("dic_", false);
    log_sync_->Enviar("Verificando Diccionario: " + d::DiccionarioTango, true);
  }
  // The bases are closed even when ConectarBase failed.
  d::CerrarBases();
  etInfo->clear();
  panels_[0]->setText(Q(d::UserName));
  panels_[1]->setText(Q(d::DiccionarioTango));
  panels_[2]->setText(Q(d::VersionAplicacion()));
  CargarEmpresas();
  return true;
}

// Does nothing when the schema is already current. When writing it fails, each collected error
// goes on its own line of one warning.
void TfrmMain::Actualizar(const std::string& prefijo, bool con_vistas) {
  d::TOVUpdateSys actualizador("OVGateDB_Param", "id", con_vistas, prefijo);
  if (!actualizador.EstaActualizado() && !actualizador.GrabarDatos()) {
    std::string texto;
    for (const auto& e : actualizador.Errores) texto += e + "\n";
    QMessageBox::warning(this, windowTitle(), Q(texto));
  }
}

void TfrmMain::CargarEmpresas() {
  // The port is read from row id 1 of OVGateDB_Param; here it is only displayed.
  const int puerto_https =
      ConexionDiccionario->ValorEntero("select puerto_https from OVGateDB_Param where id = 1", 0);
  etInfo->setText(Q("IP Local: " + d::IPLocal(true) + " - Puerto HTTP: " +
                    std::to_string(puerto_https) + " - HTTP Debug: " + std::to_string(TCPPort)));
  // The company list loads even when the port cannot be bound; the error is shown after it.
  std::string error_listener;
  try {
    listener_->Reiniciar(TCPPort);
  } catch (const std::exception& e) {
    error_listener = e.what();
  }

  lvEmpresa->clear();
  std::string sql = " select NombreEmpresa, NombreBD from Empresa where Habilita = 'S'";
  d::Parametros p;
  // Bases restricts the list: each non-blank, comma-separated name becomes one bound marker.
  // Example: "EMP1,,EMP2" gives "and NombreBD in (?, ?)" bound to EMP1 and EMP2, while a Bases
  // made only of commas adds no filter.
  if (!Bases.empty()) {
    std::string marcas;
    for (const auto& b : d::SepararEnArray(Bases, ",")) {
      if (service::TrimIni(b).empty()) continue;
      marcas += marcas.empty() ? "?" : ", ?";
      p.push_back(d::Variant::Str(service::TrimIni(b)));
    }
    if (!marcas.empty()) sql += " and NombreBD in (" + marcas + ")";
  }
  sql += " order by NombreEmpresa";
  auto ds = ConexionDiccionario->AbrirConsulta(sql, p);
  for (int i = 0; i < ds->RecordCount(); ++i) {
    auto* item = new QTreeWidgetItem(lvEmpresa);
    item->setText(0, Q(ds->Valor(i, 0).ToString()));
    item->setText(1, Q(ds->Valor(i, 1).ToString()));
  }
  // Each listed company's base is updated in turn, which leaves the globals set to the last
  // company; this is why each company action calls ElegirEmpresa first. processEvents keeps the
  // window painting between companies.
  for (int i = 0; i < lvEmpresa->topLevelItemCount(); ++i) {
    const auto* item = lvEmpresa->topLevelItem(i);
    d::EmpresaTango = item->text(0).toStdString();
    d::DatabaseTango = item->text(1).toStdString();
    d::UsuarioTango = "SUPERVISOR";
    if (d::ConectarBase()) Actualizar("emp_", true);
    d::CerrarBases();
    log_sync_->Enviar("Verificando Empresa: " + d::EmpresaTango, true);
    QCoreApplication::processEvents();
  }
  ActualizarAcciones();
  if (!error_listener.empty()) throw std::runtime_error(error_listener);
}

bool TfrmMain::ElegirEmpresa() {
  const auto sel = lvEmpresa->selectedItems();
  if (sel.isEmpty()) return false;
  d::EmpresaTango = sel.front()->text(0).toStdString();
  d::DatabaseTango = sel.front()->text(1).toStdString();
  d::UsuarioTango = "SUPERVISOR";
  return true;
}

void TfrmMain::ActualizarAcciones() {
  const auto sel = lvEmpresa->selectedItems();
  const char* captions[] = {"Perfil", "Parámetros", "Log Comprobantes", "Factura Electrónica"};
  for (int i = 0; i < 4; ++i) {
    std::string c = captions[i];
    // Example: with the company "Norte" selected, the first caption reads "Perfil [Norte]".
    if (!sel.isEmpty()) c += " [" + sel.front()->text(0).toStdString() + "]";
    empresa_actions_[i]->setText(Q(c));
    empresa_actions_[i]->setEnabled(!sel.isEmpty());
  }
  EmpresaEditarReporte->setEnabled(!sel.isEmpty());
}

void TfrmMain::AgregarLinea(const std::string& texto) {
  // Past 1000 lines the box is emptied, not trimmed.
  if (reInfo->blockCount() > 1000) reInfo->clear();
  QString t = Q(texto);
  // Line ends are unified and one trailing newline is dropped, because appendPlainText starts its
  // own paragraph and would otherwise leave a blank line.
  t.replace("\r\n", "\n");
  if (t.endsWith('\n')) t.chop(1);
  reInfo->appendPlainText(t);
  // Keeps the latest line in view.
  reInfo->verticalScrollBar()->setValue(reInfo->verticalScrollBar()->maximum());
}

void TfrmMain::MostrarLinea(const std::string& texto, bool Siempre) {
  if (Siempre || modo_debug_) AgregarLinea(texto);
}

std::string TfrmMain::ProbarConexion() {
  const int puerto =
      ConexionDiccionario->ValorEntero("select puerto_https from OVGateDB_Param where id = 1", 0);
  // The URL combines the scheme from UsarSSL, the local address and the port stored in
  // OVGateDB_Param.
  const std::string url = std::string(UsarSSL ? "https://" : "http://") + d::IPLocal(true) + ":" +
                          std::to_string(puerto) + "/estado_servidor";
  QNetworkRequest req(QUrl(Q(url)));
  req.setRawHeader("Content-Type", "application/json");
  req.setRawHeader("Accept", "application/json");
  // Basic credentials of the user SUPERVISOR with an empty password.
  req.setRawHeader("Authorization", "Basic " + QByteArray("SUPERVISOR:").toBase64());
  // A silent service ends the wait after 15 seconds with an error, instead of blocking the test.
  req.setTransferTimeout(15000);
  if (UsarSSL) {
    // The system's roots plus the service's own certificate, nothing else.
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    const auto carpeta = d::CarpetaPrograma();
    auto ini = service::LoadIni((carpeta / d::ArchivoConfiguracion).string(), carpeta.string());
    if (ini && !ini->Text("RestServer", "CertFile").empty()) {
      tls.addCaCertificates(
          QSslCertificate::fromPath(Q((carpeta / ini->Text("RestServer", "CertFile")).string())));
    }
    req.setSslConfiguration(tls);
  }
  QNetworkAccessManager red;
  QNetworkReply* reply = red.get(req);
  // The local event loop waits for the reply while the window keeps handling events.
  QEventLoop loop;
  connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  // deleteLater deletes the reply only once control returns to the event loop, so it can still be
  // read below.
  reply->deleteLater();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (reply->error() == QNetworkReply::NoError && status == 200) {
    return "URL: " + url + "\r\n" + reply->readAll().toStdString();
  }
  // A status other than 200 without a network error gives empty text, which the caller does not
  // show.
  if (reply->error() != QNetworkReply::NoError) {
    return "URL: " + url + "\r\n" + reply->errorString().toStdString();
  }
  return {};
}

void TfrmMain::EditarReporte() {
  if (!ElegirEmpresa()) return;
  // Without the report component, the message saved by FormCreate is thrown and then shown by
  // Accion.
  if (!Reporte) throw std::runtime_error(error_reporte_);
  // The component takes UTF-16 strings.
  const auto U = [](const std::string& s) { return Q(s).toStdU16String(); };
  const auto plantilla = d::CarpetaPrograma() / "rpt" / "pedido.fr3";
  report_com::IReporteCOM& com = Reporte->Objeto();
  com.ServerName(U(d::ServerName).c_str());
  com.Database(U(d::DatabaseTango).c_str());
  com.Username(U(d::UserName).c_str());
  com.Password(U(d::Password).c_str());
  // The values are cleared before the company and user are passed, so nothing from an earlier edit
  // remains.
  com.ClearAllValues();
  com.AddValue(u"EMPRESA", d::Variant::Str(d::EmpresaTango));
  com.AddValue(u"USUARIO", d::Variant::Str(d::UsuarioTango));
  // The template is opened for editing when the file exists; otherwise erNuevo is requested for
  // that path.
  com.Accion(U(plantilla.string()).c_str(),
             std::filesystem::exists(plantilla) ? report_com::erEditar : report_com::erNuevo);
}

void TfrmMain::Mostrar() {
  show();
  // Clears only the minimized flag, so a maximized state is kept.
  setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
  raise();
  activateWindow();
}

void TfrmMain::closeEvent(QCloseEvent* e) {
  // Quitting asks every window first: the one that ends the program must not refuse.
  if (saliendo_) {
    e->accept();
    return;
  }
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    // Without a notification area nothing could bring the window back: closing ends the program.
    e->accept();
    QMetaObject::invokeMethod(
        this, [this] { Salir(); }, Qt::QueuedConnection);
    return;
  }
  // Closing only hides the window and tells the user, for 10 seconds, that it keeps running.
  e->ignore();
  hide();
  tray_->showMessage(windowTitle(), "La aplicación quedará minimizada pero en ejecución",
                     QSystemTrayIcon::Information, 10000);
}

void TfrmMain::Salir() {
  // saliendo_ makes closeEvent accept the close while quitting. The tray icon is hidden and
  // pending events are handled before quit.
  saliendo_ = true;
  tray_->hide();
  QCoreApplication::processEvents();
  QApplication::quit();
}

}  // namespace ov::front
