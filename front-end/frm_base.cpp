#include "front-end/frm_base.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QVBoxLayout>

namespace ov::front {

TeclaEnter::TeclaEnter(QWidget* ventana) : QObject(ventana), ventana_(ventana) {
  // Application-wide, so controls added later are covered too.
  qApp->installEventFilter(this);
}

bool TeclaEnter::eventFilter(QObject* objeto, QEvent* evento) {
  if (evento->type() != QEvent::KeyPress) return false;
  const auto* tecla = static_cast<QKeyEvent*>(evento);
  if (tecla->key() != Qt::Key_Return && tecla->key() != Qt::Key_Enter) return false;
  if (tecla->modifiers() & ~Qt::KeypadModifier) return false;
  auto* control = qobject_cast<QWidget*>(objeto);
  if (!control || control == ventana_ || !ventana_->isAncestorOf(control)) return false;
  if (qobject_cast<QAbstractButton*>(control)) return false;
  // A drop-down's popup belongs to another window; it keeps its Enter.
  if (control->window() != ventana_) return false;
  for (QWidget* siguiente = control->nextInFocusChain(); siguiente != control;
       siguiente = siguiente->nextInFocusChain()) {
    if (siguiente->isEnabled() && siguiente->isVisible() &&
        (siguiente->focusPolicy() & Qt::TabFocus) && siguiente->window() == ventana_ &&
        !control->isAncestorOf(siguiente)) {
      siguiente->setFocus(Qt::TabFocusReason);
      break;
    }
  }
  return true;
}

void Accion(QWidget* ventana, const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    QMessageBox::critical(ventana, ventana->windowTitle(), Q(e.what()));
  }
}

TfrmBase::TfrmBase(QWidget* parent) : QDialog(parent) {
  setModal(true);
  new TeclaEnter(this);
}

QStatusBar* BarraEstado(QWidget* form, QVBoxLayout* layout,
                        std::initializer_list<std::string> paneles) {
  auto* barra = new QStatusBar(form);
  barra->setSizeGripEnabled(false);
  for (const auto& texto : paneles) barra->addWidget(new QLabel(Q(texto), barra));
  layout->addWidget(barra);
  return barra;
}

bool TAplicacion::notify(QObject* receptor, QEvent* evento) {
  try {
    return QApplication::notify(receptor, evento);
  } catch (const std::exception& e) {
    MostrarError(e.what());
  } catch (...) {
    MostrarError("Error desconocido");
  }
  return false;
}

void TAplicacion::MostrarError(const std::string& texto) {
  QMessageBox::critical(activeWindow(), applicationName(), Q(texto));
}

}  // namespace ov::front
