// Qt's own texts in the user's language, for every desktop program and the report windows.
#pragma once

#include <QLocale>

namespace ov::desktop {

// Installs Qt's own translations (dialog buttons, print dialog, calendar) for `idioma`, from the
// system's Qt translations folder; false when there are none for it.
bool CargarTraducciones(const QLocale& idioma);

}  // namespace ov::desktop
