// Qt's own texts in the system's language: the program's question box on a Spanish system.
#include "desktop-common/widgets/traducciones.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLocale>
#include <QMessageBox>
#include <cstdlib>

#include "tests/support/qt_environment.h"

namespace ov::desktop {
namespace {

// The system's language is read once, when the application starts: the check runs in a new copy
// of this program started under LANG=es_AR.UTF-8.
TEST(TraduccionesTest, TheQuestionBoxSaysSiUnderASpanishSystem) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  setenv("LANG", "es_AR.UTF-8", 1);
  EXPECT_EXIT(
      {
        if (!CargarTraducciones(QLocale::system())) std::_Exit(2);
        QMessageBox caja(QMessageBox::Warning, "Ostrevan Rest Server",
                         "¡ ERROR en PARAMETROS !\r\n¿Configura Aplicación?",
                         QMessageBox::Yes | QMessageBox::No);
        const QString si = caja.button(QMessageBox::Yes)->text().remove('&');
        const QString no = caja.button(QMessageBox::No)->text().remove('&');
        caja.show();
        test::Grab(caja, "pregunta_configura");
        // Out at once: the application object of this copy is still alive.
        std::_Exit(si == "Sí" && no == "No" ? 0 : 3);
      },
      testing::ExitedWithCode(0), "");
}

TEST(TraduccionesTest, ALanguageWithoutTranslationsLoadsNothing) {
  EXPECT_FALSE(CargarTraducciones(QLocale(QLocale::Swahili)));
}

}  // namespace
}  // namespace ov::desktop
