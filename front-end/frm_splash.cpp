/*
 * Builds the splash window shown while the dictionary database connects, and the about box. The
 * splash's Iniciar paints the window, reports its step in etInfo through MostrarInfo, and turns
 * ConectarDiccionario's outcome into 0 or 9999. MostrarInfo lets pending events run, so the label
 * changes show even while the caller is blocked in a long step. The about box shows the
 * application version from VersionAplicacion and closes on Escape.
 */
#include "front-end/frm_splash.h"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QProgressBar>
#include <QStyle>
#include <QVBoxLayout>

#include "desktop-common/general.h"
#include "desktop-common/general_ado.h"
#include "front-end/frm_base.h"

namespace ov::front {

namespace d = ov::desktop;

TfrmSplashScreen::TfrmSplashScreen()
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
  setFixedSize(306, 110);
  setAutoFillBackground(true);
  QPalette crema = palette();
  crema.setColor(QPalette::Window, QColor(0xff, 0xfb, 0xf0));
  setPalette(crema);
  new TeclaEnter(this);
  auto* layout = new QVBoxLayout(this);
  auto* arriba = new QHBoxLayout;
  auto* imagen = new QLabel(this);
  imagen->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
  arriba->addWidget(imagen);
  auto* titulo = new QLabel("Iniciando Proceso ...", this);
  QFont negrita = titulo->font();
  negrita.setBold(true);
  titulo->setFont(negrita);
  arriba->addWidget(titulo, 1);
  layout->addLayout(arriba);
  auto* bisel = new QFrame(this);
  bisel->setFrameShape(QFrame::HLine);
  bisel->setFrameShadow(QFrame::Sunken);
  layout->addWidget(bisel);
  auto* progreso = new QProgressBar(this);
  progreso->setTextVisible(false);
  progreso->setMaximumHeight(10);
  layout->addWidget(progreso);
  etInfo = new QLabel(this);
  layout->addWidget(etInfo);
}

int TfrmSplashScreen::Iniciar() {
  // repaint paints at once instead of queuing a paint, so the window's contents are visible before
  // the blocking connection below starts.
  repaint();
  MostrarInfo("Iniciando Base Diccionario");
  return d::ConectarDiccionario() ? 0 : 9999;
}

void TfrmSplashScreen::MostrarInfo(const std::string& Texto) {
  etInfo->setText(Q(Texto));
  etInfo->repaint();
  // Processing events here lets the new text and any other queued paints appear while the caller
  // is still inside a synchronous step.
  QApplication::processEvents();
}

TfrmAcercade::TfrmAcercade(QWidget* parent) : QDialog(parent) {
  setWindowTitle("OstrevanRestServer");
  setFixedSize(342, 462);
  auto* layout = new QVBoxLayout(this);
  auto* logo = new QLabel(this);
  logo->setAlignment(Qt::AlignCenter);
  logo->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(128, 128));
  layout->addWidget(logo, 1);
  auto* nombre = new QLabel("Ostrevan Rest Server Front", this);
  nombre->setAlignment(Qt::AlignCenter);
  layout->addWidget(nombre);
  auto* fila = new QHBoxLayout;
  fila->addStretch();
  fila->addWidget(new QLabel("Version: ", this));
  etVersion = new QLabel(Q(d::VersionAplicacion()), this);
  fila->addWidget(etVersion);
  fila->addStretch();
  layout->addLayout(fila);
}

// Escape closes the box; every other key keeps QDialog's own handling.
void TfrmAcercade::keyPressEvent(QKeyEvent* e) {
  if (e->key() == Qt::Key_Escape) {
    close();
    return;
  }
  QDialog::keyPressEvent(e);
}

}  // namespace ov::front
