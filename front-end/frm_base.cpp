/*
 * Shared pieces of the front end's forms. TeclaEnter turns Enter into a move to the next focusable
 * control of one window, and TfrmBase makes a dialog modal and installs that filter. Helpers build
 * the status bar, a read-only grid and the F1 action. Errors are caught at two levels: Accion
 * around a single action, and TAplicacion::notify around every event delivery.
 */
#include "front-end/frm_base.h"

#include <QAbstractButton>
#include <QAction>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QStatusBar>
#include <QTableWidget>
#include <QVBoxLayout>
#include <memory>

namespace ov::front {

// The filter is parented to the window, so it goes away when the window is deleted.
TeclaEnter::TeclaEnter(QWidget* ventana) : QObject(ventana), ventana_(ventana) {
  // Application-wide, so controls added later are covered too.
  qApp->installEventFilter(this);
}

bool TeclaEnter::eventFilter(QObject* objeto, QEvent* evento) {
  if (evento->type() != QEvent::KeyPress) return false;
  const auto* tecla = static_cast<QKeyEvent*>(evento);
  if (tecla->key() != Qt::Key_Return && tecla->key() != Qt::Key_Enter) return false;
  // Any modifier other than the keypad one, such as Shift+Enter, leaves the key alone.
  if (tecla->modifiers() & ~Qt::KeypadModifier) return false;
  auto* control = qobject_cast<QWidget*>(objeto);
  if (!control || control == ventana_ || !ventana_->isAncestorOf(control)) return false;
  if (qobject_cast<QAbstractButton*>(control)) return false;
  // A drop-down's popup belongs to another window; it keeps its Enter.
  if (control->window() != ventana_) return false;
  // Goes once round the focus chain. It skips controls that are disabled, hidden or not
  // tab-focusable, those in other windows, and the control's own children.
  for (QWidget* siguiente = control->nextInFocusChain(); siguiente != control;
       siguiente = siguiente->nextInFocusChain()) {
    if (siguiente->isEnabled() && siguiente->isVisible() &&
        (siguiente->focusPolicy() & Qt::TabFocus) && siguiente->window() == ventana_ &&
        !control->isAncestorOf(siguiente)) {
      siguiente->setFocus(Qt::TabFocusReason);
      break;
    }
  }
  // Enter is swallowed even when no next control is found.
  return true;
}

void Accion(QWidget* ventana, const std::function<void()>& f) {
  try {
    f();
  } catch (const std::exception& e) {
    // Only std::exception is caught here; anything else goes on to TAplicacion::notify.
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

QTableWidget* GrillaLectura(QWidget* padre, const QStringList& titulos) {
  auto* g = new QTableWidget(0, static_cast<int>(titulos.size()), padre);
  g->setHorizontalHeaderLabels(titulos);
  g->setEditTriggers(QAbstractItemView::NoEditTriggers);
  g->setSelectionBehavior(QAbstractItemView::SelectRows);
  g->setSelectionMode(QAbstractItemView::SingleSelection);
  g->setWordWrap(false);
  g->verticalHeader()->hide();
  g->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  g->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  return g;
}

QAction* AccionAyuda(QWidget* form) {
  auto* a = new QAction("Ayuda", form);
  a->setShortcut(Qt::Key_F1);
  form->addAction(a);
  return a;
}

// An exception leaving a handler is shown, and the event counts as unhandled (false).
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
  // activeWindow may be null, and then the box has no parent.
  QMessageBox::critical(activeWindow(), applicationName(), Q(texto));
}

}  // namespace ov::front
