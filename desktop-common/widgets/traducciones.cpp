#include "desktop-common/widgets/traducciones.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>
#include <memory>

namespace ov::desktop {

bool CargarTraducciones(const QLocale& idioma) {
  auto traductor = std::make_unique<QTranslator>();
  if (!traductor->load(idioma, "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    return false;
  // Owned by the application: it stays installed for the whole run.
  traductor->setParent(QCoreApplication::instance());
  return QCoreApplication::installTranslator(traductor.release());
}

}  // namespace ov::desktop
