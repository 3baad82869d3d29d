// What every front-end form shares: Enter moves to the next control, the status bar's panels,
// and the error handler of the application.
#pragma once

#include <QApplication>
#include <QDialog>
#include <QLocale>
#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <string>

class QAction;
class QStatusBar;
class QTableWidget;
class QVBoxLayout;

namespace ov::front {

inline QString Q(const std::string& s) { return QString::fromStdString(s); }

// Sees a window's keystrokes before its controls: Enter moves the focus to the next control and
// is swallowed. A focused button keeps Enter (it presses it).
class TeclaEnter : public QObject {
 public:
  explicit TeclaEnter(QWidget* ventana);

 protected:
  bool eventFilter(QObject* objeto, QEvent* evento) override;

 private:
  QWidget* ventana_;
};

// Runs an action of `ventana`; its error is shown in a message box and the window goes on.
void Accion(QWidget* ventana, const std::function<void()>& f);

// A front-end form: modal, Enter as Tab.
class TfrmBase : public QDialog {
 public:
  explicit TfrmBase(QWidget* parent = nullptr);
};

// A status bar at the foot of the form, one panel per text: the user (or SQL login) first, the
// company (or dictionary) second.
QStatusBar* BarraEstado(QWidget* form, QVBoxLayout* layout,
                        std::initializer_list<std::string> paneles);

// A read-only grid of whole rows: one line per row, columns as wide as their contents.
QTableWidget* GrillaLectura(QWidget* padre, const QStringList& titulos);

// "Ayuda" (F1): asks for the help's contents; no help file is set, so nothing is shown.
QAction* AccionAyuda(QWidget* form);

// The application's error handler: an exception that leaves an event handler is shown in a
// message box and the program goes on.
class TAplicacion : public QApplication {
 public:
  TAplicacion(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receptor, QEvent* evento) override;
  static void MostrarError(const std::string& texto);
};

}  // namespace ov::front
