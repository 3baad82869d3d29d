// Entry of the desktop front end: one copy per path, settings, dictionary check, main window.
#include <QMessageBox>
#include <QScreen>
#include <filesystem>

#include "desktop-common/general.h"
#include "desktop-common/general_ado.h"
#include "desktop-common/widgets/ov_edits.h"
#include "desktop-common/widgets/traducciones.h"
#include "front-end/check_previous.h"
#include "front-end/frm_base.h"
#include "front-end/frm_config_app.h"
#include "front-end/frm_main.h"
#include "front-end/frm_splash.h"
#include "front-end/front_config.h"

int main(int argc, char** argv) {
  namespace d = ov::desktop;
  ov::front::TAplicacion app(argc, argv);
  // Closing the last window does not end the event loop, so the program keeps running until told
  // to quit.
  QApplication::setQuitOnLastWindowClosed(false);
  ov::desktop::CargarTraducciones(QLocale::system());
  try {
    // The executable's path identifies the copy: only one instance per path runs.
    const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
    ov::front::CheckPrevious previo(exe);
    ov::front::TfrmMain* principal = nullptr;
    // When another copy is running it is activated and this one exits. Otherwise the callback lets
    // this copy bring its main window forward when a later copy asks; principal stays null until
    // that window exists, so earlier requests do nothing.
    if (previo.ActivarInstanciaPrevia([&] {
          if (principal) principal->Mostrar();
        })) {
      return 0;
    }
    QApplication::setApplicationName("Ostrevan Rest Server");
    // Must be set before LeerConfiguracion, which reads the file named here.
    d::ArchivoConfiguracion = "config.ini";
    ov::front::LeerConfiguracion(d::CarpetaPrograma());

    int resultado = 9999;
    {
      ov::front::TfrmSplashScreen splash;
      if (const QScreen* pantalla = QApplication::primaryScreen()) {
        // Centers the splash by moving its center onto the screen's available center.
        splash.move(pantalla->availableGeometry().center() - splash.rect().center());
      }
      splash.show();
      resultado = splash.Iniciar();
    }
    // 9999 means the dictionary did not connect: the program offers the configuration form and
    // exits either way.
    if (resultado == 9999) {
      if (QMessageBox::warning(nullptr, "Ostrevan Rest Server",
                               "¡ ERROR en PARAMETROS !\r\n¿Configura Aplicación?",
                               QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes) {
        return 0;
      }
      ov::front::TfrmConfigApp config;
      QApplication::setApplicationName(config.windowTitle());
      config.MostrarConfiguracion();
      d::MostrarModal(config, true);
      return 0;
    }
    ov::front::TfrmMain ventana;
    principal = &ventana;
    QApplication::setApplicationName(ventana.windowTitle());
    ventana.show();
    try {
      // A false FormCreate ends the program without entering the event loop; an exception is only
      // reported and the loop still runs.
      if (!ventana.FormCreate()) return 0;
    } catch (const std::exception& e) {
      QMessageBox::critical(&ventana, ventana.windowTitle(), QString::fromStdString(e.what()));
    }
    return QApplication::exec();
  } catch (const std::exception& e) {
    QMessageBox::critical(nullptr, "Ostrevan Rest Server", QString::fromStdString(e.what()));
    return 1;
  }
}
