// The main window on the demo store: company list, start-up lines, log pane, connection test
// against the real service and device pairing messages reaching the pane.
#include "front-end/frm_main.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <nlohmann/json.hpp>

#include "desktop-common/general.h"
#include "desktop-common/general_ado.h"
#include "front-end/frm_splash.h"
#include "front-end/front_config.h"
#include "service/config/config.h"
#include "service/rest/rest_server.h"
#include "tests/front-end/demo_conn.h"
#include "tests/support/fixtures.h"
#include "tests/support/qt_environment.h"

namespace ov::front {
namespace {

namespace fs = std::filesystem;
namespace d = ov::desktop;

using test::Grab;

// Every test runs with a temporary program folder, the demo server and dictionary in the globals,
// no company filter, plain HTTP and a free port for TCPPort. TearDown undoes the shared state.
class FrmMainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Links the built sql folder into the temporary program folder, so the program finds it beside
    // itself.
    fs::create_symlink(test::BinaryDir() / "bin" / "sql", carpeta_.path() / "sql");
    d::EstablecerCarpetaPrograma(carpeta_.path());
    d::ServerName = db_.ServerName();
    d::UserName = "sa";
    d::Password = "demo";
    d::DiccionarioTango = test::kDictionary;
    d::VerboseMode = false;
    Bases.clear();
    UsarSSL = false;
    // A free port for each test; the window's info line reports it as the HTTP Debug port.
    TCPPort = test::FreePort();
  }
  void TearDown() override {
    // The databases and the program folder are global, so they are reset here; otherwise the next
    // test would inherit this test's connections.
    d::CerrarBases();
    d::EstablecerCarpetaPrograma({});
  }
  std::vector<std::string> Lineas(const TfrmMain& w) const {
    std::vector<std::string> out;
    // Splits the pane on newlines, one entry per visible line.
    for (const auto& l : w.reInfo->toPlainText().split('\n')) out.push_back(l.toStdString());
    return out;
  }
  // Stores the service's port in parameter row 1, where the window reads it to build its test URL.
  void SetPuerto(int puerto) {
    ConexionDemo(db_, test::kDictionary)
        ->EjecutarSentencia("update OVGateDB_Param set puerto_https = ? where id = 1",
                            {d::Variant::Int(puerto)});
  }

  test::DemoDb db_;
  test::TempDir carpeta_;
};

TEST_F(FrmMainTest, ListsEnabledCompaniesFilteredByBases) {
  {
    // Adds a second enabled company, so the Bases filter has two to choose from.
    ConexionDemo(db_, test::kDictionary)
        ->EjecutarSentencia(
            "insert into Empresa (IdEmpresa, NombreEmpresa, NombreBD, Habilita) "
            "values (3, 'Otra', 'OTRA', 'S')");
  }
  struct Caso {
    std::string bases;
    std::vector<std::string> nombres;
  };
  // Bases is a comma list of database names, and blanks around names are ignored. Empty lists
  // every enabled company, DEMO, OTRA lists both, and " OTRA ,VIEJA" lists only Otra.
  const std::vector<Caso> casos = {
      {"", {"Empresa Demo S.A.", "Otra"}},
      {"DEMO, OTRA", {"Empresa Demo S.A.", "Otra"}},
      {" OTRA ,VIEJA", {"Otra"}},  // VIEJA is not enabled
  };
  for (const auto& c : casos) {
    Bases = c.bases;
    // Bases is read when the window is created, so each case needs a new window.
    TfrmMain w;
    ASSERT_TRUE(w.FormCreate());
    std::vector<std::string> nombres;
    for (int i = 0; i < w.lvEmpresa->topLevelItemCount(); ++i) {
      nombres.push_back(w.lvEmpresa->topLevelItem(i)->text(0).toStdString());
    }
    EXPECT_EQ(nombres, c.nombres) << c.bases;
    const auto lineas = Lineas(w);
    ASSERT_FALSE(lineas.empty());
    EXPECT_EQ(lineas[0], "Verificando Diccionario: DICCIONARIO");
    // The start-up lines begin with the dictionary check and end with the check of the last listed
    // company.
    EXPECT_EQ(lineas.back(), "Verificando Empresa: " + c.nombres.back());
    EXPECT_NE(w.etInfo->text().toStdString().find(" - Puerto HTTP: 3000 - HTTP Debug: " +
                                                  std::to_string(TCPPort)),
              std::string::npos);
  }
}

// A dictionary that cannot be opened makes FormCreate return false.
TEST_F(FrmMainTest, ADictionaryThatCannotConnectEndsTheStart) {
  d::DiccionarioTango = "NO_EXISTE";
  TfrmMain w;
  EXPECT_FALSE(w.FormCreate());
}

TEST_F(FrmMainTest, PaneEmptiesPastAThousandLines) {
  TfrmMain w;
  for (int i = 0; i < 1000; ++i) w.AgregarLinea("l" + std::to_string(i));
  EXPECT_EQ(w.reInfo->blockCount(), 1000);
  w.AgregarLinea("mil");
  EXPECT_EQ(w.reInfo->blockCount(), 1001);
  w.AgregarLinea("otra");
  EXPECT_EQ(w.reInfo->toPlainText().toStdString(), "otra");
  // A line passed with false shows only while opDebug is checked.
  w.MostrarLinea("oculta", false);
  EXPECT_EQ(w.reInfo->blockCount(), 1);
  w.opDebug->setChecked(true);
  w.MostrarLinea("visible", false);
  EXPECT_EQ(w.reInfo->blockCount(), 2);
}

// The real service in a folder of its own; stopped with the object.
class Servicio {
 public:
  // Starts the built service as a child process in its own temporary folder and waits until its
  // REST port accepts connections. The destructor stops it.
  Servicio(const test::DemoDb& db, const std::string& extra,
           const std::vector<fs::path>& archivos = {})
      : puerto_(test::FreePort()) {
    // Extra files, such as certificates, are placed beside the program so that config.ini can name
    // them without a folder.
    for (const auto& a : archivos) fs::copy_file(a, dir_.path() / a.filename());
    const fs::path exe = dir_.path() / "ovrestservergo";
    // Its program folder is where the file is, so a link would point it back at bin/.
    std::error_code ec;
    // A hard link can fail, for example across file systems, and then the program is copied.
    fs::create_hard_link(test::BinaryDir() / "bin" / "ovrestservergo", exe, ec);
    if (ec) fs::copy_file(test::BinaryDir() / "bin" / "ovrestservergo", exe);
    // TCPPort is the window's own debug port, so the service can reach the window. The extra text
    // comes after the [RestServer] header, so keys without a section land in that section.
    std::ofstream(dir_.path() / "config.ini")
        << "[sqlserver]\nServerName=" << db.ServerName() << "\nServerPort=1433\n"
        << "[Tango]\nDiccionarioTango=DICCIONARIO\n[TCPServer]\nTCPPort=" << TCPPort << "\n"
        << "[RestServer]\nPort=" << puerto_ << "\n"
        << extra;
    // The child sends its output to out.txt and becomes the service.
    pid_ = fork();
    if (pid_ == 0) {
      freopen((dir_.path() / "out.txt").c_str(), "w", stdout);
      execl(exe.c_str(), exe.c_str(), nullptr);
      // Reached only if execl fails; _exit keeps the child from running the rest of the test.
      _exit(127);
    }
    // Up to 100 tries, each a 100 ms connect wait and a 100 ms pause.
    for (int i = 0; i < 100; ++i) {
      QTcpSocket s;
      s.connectToHost("127.0.0.1", static_cast<quint16>(puerto_));
      if (s.waitForConnected(100)) return;
      QThread::msleep(100);
    }
    // ADD_FAILURE does not stop the test, so the test goes on and fails at its later checks.
    ADD_FAILURE() << "the service did not come up";
  }
  ~Servicio() {
    // Stops the service and waits for it, so no child outlives the test.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  int puerto() const { return puerto_; }
  const fs::path& carpeta() const { return dir_.path(); }

 private:
  test::TempDir dir_;
  int puerto_;
  pid_t pid_ = -1;
};

TEST_F(FrmMainTest, ConnectionTestAgainstTheRealService) {
  Servicio servicio(db_, "");
  SetPuerto(servicio.puerto());
  TfrmMain w;
  ASSERT_TRUE(w.FormCreate());
  // The window builds the URL from the local IP address, not from the loopback address, and from
  // the port set by SetPuerto.
  const std::string url =
      "http://" + d::IPLocal(true) + ":" + std::to_string(servicio.puerto()) + "/estado_servidor";
  // The result is the URL, CRLF, and then the body the service answered.
  EXPECT_EQ(w.ProbarConexion(), "URL: " + url + "\r\n{\"resultado\":\"ESTADO_SERVIDOR_OK\"}");

  // https against the plain port: the TLS error is shown.
  UsarSSL = true;
  const std::string tls = w.ProbarConexion();
  EXPECT_EQ(tls.rfind("URL: https://", 0), 0u) << tls;
  EXPECT_EQ(tls.find("ESTADO_SERVIDOR_OK"), std::string::npos) << tls;
  Grab(w, "frm_main");
}

TEST_F(FrmMainTest, HttpsTrustsTheServiceCertificateFromConfig) {
  const std::string ip = d::IPLocal(true);
  test::TempDir certs;
  // A one-day certificate for the local IP address, with that address in the subject name and in
  // the subject alternative name, so the host check matches the URL.
  const std::string cmd =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 1 "
      "-subj /CN=" +
      ip + " -addext subjectAltName=IP:" + ip + " -keyout " + (certs.path() / "key.pem").string() +
      " -out " + (certs.path() / "cert.pem").string() + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  // The extra keys switch the service to TLS with the copied certificate and key.
  Servicio servicio(db_, "UsarSSL=1\nCertFile=cert.pem\nKeyFile=key.pem\n",
                    {certs.path() / "cert.pem", certs.path() / "key.pem"});
  SetPuerto(servicio.puerto());
  UsarSSL = true;
  TfrmMain w;
  ASSERT_TRUE(w.FormCreate());
  // Not trusted until config.ini names the certificate.
  EXPECT_EQ(w.ProbarConexion().find("ESTADO_SERVIDOR_OK"), std::string::npos);
  // CertFile is resolved in the program folder, and the window reads config.ini on each call, so
  // the same window now trusts the service.
  fs::copy_file(certs.path() / "cert.pem", carpeta_.path() / "cert.pem");
  std::ofstream(carpeta_.path() / "config.ini") << "[RestServer]\nCertFile=cert.pem\n";
  EXPECT_NE(w.ProbarConexion().find("ESTADO_SERVIDOR_OK"), std::string::npos);
}

// The service's own sender of pairing messages, as the pairing route calls it.
TEST_F(FrmMainTest, PairingMessagesReachThePaneInDebugModeOnly) {
  TfrmMain w;
  ASSERT_TRUE(w.FormCreate());
  service::Config cfg;
  // SendDebugToFront sends to the TCPPort of the service configuration, which here is the window's
  // own port.
  cfg.TCPServer.TCPPort = TCPPort;
  service::SetConfig(cfg);
  const std::string mensaje =
      R"({"mensaje":"Ingrese esta clave [12345678] en el dispositivo","titulo":"Registro Dispositivo demo"})";
  // The sender runs on another thread while this thread handles events. The window receives only
  // while its event loop runs, so waiting without processEvents would block.
  const auto enviar = [&] {
    auto f = std::async(std::launch::async, [&] { rest::SendDebugToFront(mensaje); });
    while (f.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready) {
      QCoreApplication::processEvents();
    }
  };
  const int antes = w.reInfo->blockCount();
  enviar();
  // With debug mode off, the message adds no line.
  EXPECT_EQ(w.reInfo->blockCount(), antes);
  w.opDebug->setChecked(true);
  enviar();
  const std::string texto = w.reInfo->toPlainText().toStdString();
  // The pane shows the route and command type, then a newline, then the message as it was sent.
  EXPECT_NE(texto.find("URI: /debug\tCommandType: 2\n" + mensaje), std::string::npos) << texto;
  // The service configuration is global, so it is reset for later tests.
  service::SetConfig({});
}

// The designer runs inside the call: the test answers it when it shows.
TEST_F(FrmMainTest, EditarReporteOpensTheDesignerOnTheOrderModelOfTheSelectedCompany) {
  const fs::path lib = carpeta_.path() / "libOVReporteCOM.so";
  // EditarReporte looks for the report component in the program folder.
  fs::create_symlink(test::BinaryDir() / "bin" / "libOVReporteCOM.so", lib);
  const fs::path plantilla = carpeta_.path() / "rpt" / "pedido.fr3";
  TfrmMain w;
  ASSERT_TRUE(w.FormCreate());
  ASSERT_GT(w.lvEmpresa->topLevelItemCount(), 0);
  w.lvEmpresa->topLevelItem(0)->setSelected(true);
  EXPECT_EQ(w.EmpresaEditarReporte->text(), "Editar Modelo Reporte");

  struct Caso {
    bool con_plantilla;
    std::string en_titulo;
  };
  // Without a template the designer's title says "(nuevo)". Once rpt/pedido.fr3 exists in the
  // program folder, the title names that file.
  for (const Caso& c : {Caso{false, "(nuevo)"}, Caso{true, "pedido.fr3"}}) {
    if (c.con_plantilla) {
      fs::create_directories(plantilla.parent_path());
      fs::copy_file(test::SourceDir() / "rpt" / "pedido.fr3", plantilla);
    }
    std::string titulo;
    test::OnModal([&](QWidget* disenador) {
      titulo = disenador->windowTitle().toStdString();
      if (c.con_plantilla) Grab(*disenador, "frm_main_designer");
      disenador->close();
    });
    // The designer is modal, so the call returns only after the OnModal handler has closed it.
    w.EditarReporte();
    EXPECT_NE(titulo.find(c.en_titulo), std::string::npos) << titulo;
  }
  // EditarReporte also sets the global company name and database from the selected company.
  EXPECT_EQ(d::EmpresaTango, "Empresa Demo S.A.");
  EXPECT_EQ(d::DatabaseTango, "DEMO");
}

TEST_F(FrmMainTest, WithoutTheReportComponentTheDesignerActionSaysItIsMissing) {
  // The component is not linked into the program folder here.
  TfrmMain w;
  ASSERT_TRUE(w.FormCreate()) << "the window starts without the component";
  w.lvEmpresa->topLevelItem(0)->setSelected(true);
  // The error comes from EditarReporte as an exception whose text names the missing library.
  try {
    w.EditarReporte();
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("libOVReporteCOM.so"), std::string::npos) << e.what();
  }
}

TEST_F(FrmMainTest, ServiceFormsOpenModalFromTheMenu) {
  TfrmMain w;
  ASSERT_TRUE(w.FormCreate());
  std::string titulo;
  // Each handler runs when the dialog opens modally and closes it, so trigger returns.
  test::OnModal([&](QWidget* f) {
    titulo = f->windowTitle().toStdString();
    Grab(*f, "frm_impresoras_ip_menu");
    f->close();
  });
  w.ImpresorasIP1->trigger();
  EXPECT_EQ(titulo, "Impresoras IP");

  test::OnModal([&](QWidget* f) {
    auto* acerca = dynamic_cast<TfrmAcercade*>(f);
    ASSERT_NE(acerca, nullptr);
    titulo = f->windowTitle().toStdString();
    // The About window has a fixed size of 342 by 462.
    EXPECT_EQ(f->size(), QSize(342, 462));
    EXPECT_EQ(acerca->etVersion->text().toStdString(), d::VersionAplicacion());
    Grab(*f, "frm_acercade");
    // Escape closes the About window.
    QTest::keyClick(f, Qt::Key_Escape);
  });
  w.Acercade1->trigger();
  EXPECT_EQ(titulo, "OstrevanRestServer");
}

// The program's own event loop: Salir, or closing the window where there is no notification area
// to keep it in, ends it; quitting must not be refused by the window.
TEST_F(FrmMainTest, SalirAndTheWindowsCloseEndTheProgram) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable()) << "the offscreen platform has none";
  QApplication::setQuitOnLastWindowClosed(false);  // as the program runs
  // One case quits from the menu and one closes the window; each must end the event loop on its
  // own.
  const std::pair<const char*, std::function<void(TfrmMain&)>> casos[] = {
      {"Archivo / Salir", [](TfrmMain& w) { w.Salir1->trigger(); }},
      {"close", [](TfrmMain& w) { w.close(); }},
  };
  for (const auto& [nombre, cerrar] : casos) {
    TfrmMain w;
    ASSERT_TRUE(w.FormCreate());
    w.show();
    QTimer pedir;
    pedir.setSingleShot(true);
    // The init-capture gives the lambda its own reference to the structured binding.
    QObject::connect(&pedir, &QTimer::timeout, [&, &cerrar = cerrar] { cerrar(w); });
    // A zero-length single shot fires once exec is running, so the close happens inside the
    // program's loop.
    pedir.start(0);
    // Far beyond what quitting takes: reaching it means the program would still be running.
    QTimer limite;
    limite.setSingleShot(true);
    // After 20 s the loop is ended with 99, so a result of 0 can only come from the window's own
    // quit.
    QObject::connect(&limite, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    limite.start(20000);
    EXPECT_EQ(QApplication::exec(), 0) << nombre;
    EXPECT_FALSE(w.isVisible()) << nombre;
  }
  // Restores the Qt default for the tests that follow.
  QApplication::setQuitOnLastWindowClosed(true);
}

TEST_F(FrmMainTest, ToolBarAndDoubleClickAsTheMenu) {
  // The toolbar repeats four menu actions, and its last action, Limpiar LOG, empties the pane.
  TfrmMain w;
  ASSERT_TRUE(w.FormCreate());
  const auto* barra = w.findChild<QToolBar*>();
  ASSERT_NE(barra, nullptr);
  std::vector<std::string> pistas;
  for (const QAction* a : barra->actions()) pistas.push_back(a->toolTip().toStdString());
  EXPECT_EQ(pistas, (std::vector<std::string>{"Parámetros", "Dispositivos Registrados",
                                              "Impresoras IP", "Limpiar LOG"}));
  ASSERT_FALSE(w.reInfo->toPlainText().isEmpty());
  barra->actions().back()->trigger();
  EXPECT_TRUE(w.reInfo->toPlainText().isEmpty()) << "Limpiar LOG";

  // A double-click on a company opens its profiles, signed in as the ERP's supervisor.
  d::UsuarioTango = "otro";
  // The window must be shown and laid out before visualItemRect returns a usable cell position.
  w.show();
  QApplication::processEvents();
  auto* item = w.lvEmpresa->topLevelItem(0);
  item->setSelected(true);
  std::string titulo, usuario;
  test::OnModal([&](QWidget* f) {
    titulo = f->windowTitle().toStdString();
    // The first status bar label of the profiles form is the signed-in user. It reads SUPERVISOR
    // although the global was set to otro.
    usuario = f->findChild<QStatusBar*>()->findChild<QLabel*>()->text().toStdString();
    Grab(*f, "frm_perfiles_desde_main");
    f->close();
  });
  const QRect celda = w.lvEmpresa->visualItemRect(item);
  // A user's double-click: a first click, then the second one that makes it double.
  QTest::mouseClick(w.lvEmpresa->viewport(), Qt::LeftButton, {}, celda.center());
  QTest::mouseDClick(w.lvEmpresa->viewport(), Qt::LeftButton, {}, celda.center());
  EXPECT_EQ(titulo, "Perfiles");
  EXPECT_EQ(usuario, "SUPERVISOR");
}

TEST_F(FrmMainTest, SplashConnectsTheDictionaryOrAnswers9999) {
  // Iniciar returns 0 when the dictionary connects and 9999 when it does not.
  struct Caso {
    std::string diccionario;
    int resultado;
  };
  for (const Caso& c : {Caso{test::kDictionary, 0}, Caso{"NO_EXISTE", 9999}}) {
    // Closes the open databases, so each case connects to its dictionary again.
    d::CerrarBases();
    d::DiccionarioTango = c.diccionario;
    TfrmSplashScreen splash;
    splash.show();
    EXPECT_EQ(splash.Iniciar(), c.resultado) << c.diccionario;
    EXPECT_EQ(splash.etInfo->text(), "Iniciando Base Diccionario");
    EXPECT_EQ(splash.size(), QSize(306, 110));
    if (c.resultado == 0) Grab(splash, "frm_splash");
  }
}

}  // namespace
}  // namespace ov::front
