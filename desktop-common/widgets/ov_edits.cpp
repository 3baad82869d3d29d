/*
 * Implements the typed edits declared in ov_edits.h and a few window helpers. TOVAlignEdit keeps a
 * 256-entry table of allowed characters, rebuilt from its edit type and character set. It checks
 * each typed key against that table and, when the edit is left, formats numbers through the edit
 * mask. TOVSuperEdit adds a code pick list that is checked on exit. TOVDateEdit keeps the date as
 * a day count and shows it through an input mask, with a calendar popup opened from its embedded
 * button. The helpers save and reapply grid column widths, show dialogs, copy to the clipboard,
 * wait while processing events, and route core messages to message boxes.
 */
#include "desktop-common/widgets/ov_edits.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMessageBox>
#include <QScreen>
#include <QTableView>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "desktop-common/dataset.h"
#include "desktop-common/general.h"

namespace ov::desktop {

namespace {

// Only '-' counts as a sign; keyPressEvent uses it to apply the NegativeValue and cursor-position
// rules before the general character check.
bool EsSigno(QChar c) { return c == '-'; }

}  // namespace

// ---- TOVAlignEdit ----------------------------------------------------------------------------

TOVAlignEdit::TOVAlignEdit(QWidget* parent) : QLineEdit(parent) {}

// Keeps the enum for Alignment() and maps it to Qt flags, always centred vertically; taLeftJustify
// and any other value fall to the left.
void TOVAlignEdit::SetAlignment(TAlignment a) {
  alignment_ = a;
  setAlignment(a == taRightJustify ? Qt::AlignRight | Qt::AlignVCenter
               : a == taCenter     ? Qt::AlignHCenter | Qt::AlignVCenter
                                   : Qt::AlignLeft | Qt::AlignVCenter);
}

void TOVAlignEdit::ConstruirConjunto() {
  permitidos_.assign(256, false);
  todo_ = false;
  const auto rango = [&](char a, char b) {
    for (int c = a; c <= b; ++c) permitidos_[static_cast<std::size_t>(c)] = true;
  };
  const auto uno = [&](char c) { permitidos_[static_cast<unsigned char>(c)] = true; };
  switch (edit_type_) {
    case etBinary:
      uno('0');
      uno('1');
      break;
    case etFloat:
      rango('0', '9');
      uno('.');
      uno('E');
      uno('-');
      uno(SeparadorDecimal());
      break;
    case etHex:
      rango('0', '9');
      rango('A', 'F');
      break;
    case etInteger:
      rango('0', '9');
      uno('-');
      break;
    case etString:
      switch (char_set_) {
        case scFull:
          todo_ = true;
          break;
        case scAlpha:
          rango('A', 'Z');
          rango('a', 'z');
          break;
        case scDigit:
          rango('0', '9');
          break;
        case scTime:
          rango('0', '9');
          uno(':');
          break;
        case scDate:
          rango('0', '9');
          uno('.');
          break;
      }
  }
}

bool TOVAlignEdit::Permitido(char32_t c) const {
  if (todo_) return true;
  return c < 256 && permitidos_[c];
}

// For numeric, binary and hex types the current text is checked at once: text that fails
// InvalidText is replaced by "0", then FormatText runs. etString text is left as typed.
void TOVAlignEdit::SetEditType(TEditType t) {
  edit_type_ = t;
  ConstruirConjunto();
  if (t != etString) {
    if (InvalidText()) setText("0");
    FormatText();
  }
}

// Changing the set of a non-string edit only records it; the table is rebuilt when the type later
// becomes etString.
void TOVAlignEdit::SetStringCharSet(TStringCharSet s) {
  char_set_ = s;
  if (edit_type_ == etString) ConstruirConjunto();
}

void TOVAlignEdit::SetEditMask(const std::string& mask) {
  if (mask == edit_mask_) return;
  edit_mask_ = mask;
  FormatText();
}

// Text that does not parse as an int, such as "1.5" or empty text, gives 0.
std::int64_t TOVAlignEdit::AsInteger() const {
  bool ok = false;
  const int v = text().toInt(&ok);
  return ok ? v : 0;
}

// Trims the text and writes it back, so the call changes the edit even when it answers false.
// Empty text and any character outside the allowed set are invalid. For integer and float, a minus
// first found past position 0, or a lone "-", is invalid too. Example: "-5" passes, "5-" fails
// (sign at 1), "-" fails.
bool TOVAlignEdit::InvalidText() {
  if (edit_type_ == etString) return false;
  const QString t = text().trimmed();
  setText(t);
  if (t.isEmpty()) return true;
  for (QChar c : t)
    if (!Permitido(c.unicode())) return true;
  if (edit_type_ == etInteger || edit_type_ == etFloat) {
    const auto signo = t.indexOf('-');
    if (signo > 0 || t == "-") return true;
  }
  return false;
}

void TOVAlignEdit::FormatText() {
  if (edit_type_ != etFloat && edit_type_ != etInteger) return;
  QString t = text().trimmed();
  t.replace(QChar(SeparadorDecimal()), '.');
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok) return;
  setText(QString::fromStdString(FormatearNumero(edit_mask_, v)));
}

void TOVAlignEdit::keyPressEvent(QKeyEvent* e) {
  QString texto = e->text();
  const bool enter = e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter;
  if (texto.size() != 1 || e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete ||
      (e->modifiers() & Qt::ControlModifier)) {
    if (enter && NextDialogOnEnter) focusNextChild();
    if (!enter || todo_) QLineEdit::keyPressEvent(e);
    return;
  }
  QChar c = texto.at(0);
  // Non-string types compare in upper case, so 'a' in a hex edit is accepted as 'A'.
  if (edit_type_ != etString) c = c.toUpper();
  if (edit_type_ == etFloat || edit_type_ == etInteger) {
    const QString actual = text();
    const bool seleccion = hasSelectedText();
    // A minus is refused unless NegativeValue is set. It is also refused when the text already
    // holds one, clearing any selection. Otherwise it is allowed only over a selection or at the
    // start of the text.
    if (EsSigno(c)) {
      if (!NegativeValue) return;
      if (actual.contains('-')) {
        if (seleccion) clear();
        return;
      }
      if (!seleccion && cursorPosition() != 0) return;
    }
    if (edit_type_ == etFloat) {
      // Either '.' or the locale separator types the locale separator, and a second separator is
      // refused the same way as a second minus.
      if (c == '.') c = QChar(SeparadorDecimal());
      if (c == QChar(SeparadorDecimal()) && actual.contains(c)) {
        if (seleccion) clear();
        return;
      }
    }
  }
  if (!Permitido(c.unicode())) return;
  // The key is sent again with the possibly changed character, so the base edit inserts the
  // upper-cased or mapped text while keeping the key code, modifiers and repeat count.
  QKeyEvent cambiado(e->type(), e->key(), e->modifiers(), QString(c), e->isAutoRepeat(),
                     static_cast<ushort>(e->count()));
  QLineEdit::keyPressEvent(&cambiado);
}

void TOVAlignEdit::focusOutEvent(QFocusEvent* e) {
  // The base handler runs first, then DoExit; OnExit sees the text before FormatText rewrites it.
  QLineEdit::focusOutEvent(e);
  DoExit();
}

void TOVAlignEdit::DoExit() {
  if (OnExit) OnExit();
  FormatText();
}

// ---- TOVSuperEdit ----------------------------------------------------------------------------

TOVSuperEdit::TOVSuperEdit(QWidget* parent) : TOVAlignEdit(parent), menu_(this) {
  // In a pick-list edit, Enter does not move the focus to the next control.
  NextDialogOnEnter = false;
}

namespace {
// Codigo is the text before the first '=', or the whole line when there is none; Descripcion is
// the text after it, or empty. Example: "01=Caja" gives "01" and "Caja".
std::string Codigo(const std::string& linea) { return linea.substr(0, linea.find('=')); }
std::string Descripcion(const std::string& linea) {
  const auto p = linea.find('=');
  return p == std::string::npos ? std::string() : linea.substr(p + 1);
}
}  // namespace

// Accepted when validation is off, when empty text is allowed and the text is empty, or when the
// text equals some entry's code exactly, case and spaces included.
bool TOVSuperEdit::PickListAccepts() const {
  if (!ValidPickList) return true;
  const std::string t = Texto();
  if (EmptyText && t.empty()) return true;
  for (const auto& l : PickList)
    if (Codigo(l) == t) return true;
  return false;
}

// Each entry becomes an action showing only a description; with a repeated code, every entry of
// that code shows the description of its first occurrence.
void TOVSuperEdit::BuildPickMenu() {
  menu_.clear();
  for (std::size_t i = 0; i < PickList.size(); ++i) {
    const std::string codigo = Codigo(PickList[i]);
    std::string desc;
    for (const auto& l : PickList) {
      if (Codigo(l) == codigo) {
        desc = Descripcion(l);
        break;
      }
    }
    QAction* a = menu_.addAction(QString::fromStdString(desc));
    a->setData(static_cast<int>(i));
    // Each action keeps its own index, and choosing it writes only that entry's code. The bound
    // check covers a list that has been shortened since the menu was built.
    QObject::connect(a, &QAction::triggered, this, [this, i] {
      if (i < PickList.size()) setText(QString::fromStdString(Codigo(PickList[i])));
    });
  }
}

void TOVSuperEdit::ShowPickList() {
  if (PickList.empty()) return;
  BuildPickMenu();
  // Pops up at the edit's top-left corner in global coordinates, without blocking.
  menu_.popup(mapToGlobal(rect().topLeft()));
  // The first entry is highlighted, so Enter takes it at once.
  if (!menu_.actions().isEmpty()) menu_.setActiveAction(menu_.actions().front());
}

// After the base exit, text the pick list rejects is replaced by the first entry's code, and the
// menu is shown so another entry can be chosen.
void TOVSuperEdit::DoExit() {
  TOVAlignEdit::DoExit();
  if (PickList.empty() || PickListAccepts()) return;
  setText(QString::fromStdString(Codigo(PickList.front())));
  ShowPickList();
}

// ---- Dates -----------------------------------------------------------------------------------

QDate AQDate(double fecha) {
  // The fractional part of the value is dropped with floor before the days are added. Example:
  // 2.75 counts as day 2, two days after the base date.
  return QDate(1899, 12, 30).addDays(static_cast<qint64>(std::floor(fecha)));
}

// The inverse, always a whole number of days.
double DeQDate(const QDate& d) { return static_cast<double>(QDate(1899, 12, 30).daysTo(d)); }

// ---- TOVDateEdit -----------------------------------------------------------------------------

TOVDateEdit::TOVDateEdit(QWidget* parent) : QLineEdit(parent) {
  // The button sits inside the edit and takes no focus, so clicking it opens the calendar without
  // a focus-out on the edit.
  boton_ = new QToolButton(this);
  boton_->setText(QString::fromStdString(btn_caption_));
  boton_->setCursor(Qt::ArrowCursor);
  boton_->setFocusPolicy(Qt::NoFocus);
  QObject::connect(boton_, &QToolButton::clicked, this, [this] { ShowCalendar(); });
  Colocar();
  // A new edit starts on today's date.
  SetDate(DeQDate(QDate::currentDate()));
}

void TOVDateEdit::Colocar() {
  // The right text margin equals the button width, so text never runs under the button. The button
  // fills the full height at the right edge; resizeEvent and SetButtonWidth call this again.
  setTextMargins(0, 0, button_width_, 0);
  boton_->setGeometry(width() - button_width_, 0, button_width_, height());
}

void TOVDateEdit::resizeEvent(QResizeEvent* e) {
  QLineEdit::resizeEvent(e);
  Colocar();
}

void TOVDateEdit::SetBtnCaption(const std::string& caption) {
  if (caption == btn_caption_) return;
  btn_caption_ = caption;
  boton_->setText(QString::fromStdString(caption));
}

void TOVDateEdit::SetButtonWidth(int w) {
  if (w == button_width_) return;
  button_width_ = w;
  Colocar();
}

void TOVDateEdit::UpdateText() {
  // The mask is applied on every update; a date value of 0 or below shows as an empty mask.
  setInputMask("99/99/9999;_");
  if (fecha_ > 0) {
    setText(AQDate(fecha_).toString("dd/MM/yyyy"));
  } else {
    setText(QString());
  }
}

void TOVDateEdit::SetDate(double fecha) {
  // Any value of 0 or below becomes kFechaVacia.
  fecha_ = fecha > 0 ? fecha : kFechaVacia;
  UpdateText();
}

double TOVDateEdit::Date() {
  // The text is parsed and written back through SetDate, so blanks or an impossible day such as
  // 31/02 become the empty date. A call also reformats the text.
  const QDate d = QDate::fromString(text(), "dd/MM/yyyy");
  SetDate(d.isValid() ? DeQDate(d) : kFechaVacia);
  return fecha_;
}

void TOVDateEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  // OnExit runs before the text is read back, so it sees the text as typed.
  if (OnExit) OnExit();
  Date();
}

void TOVDateEdit::ShowCalendar() {
  TfrmCalendarioPop popup(this);
  // Date() re-reads the text first, so the calendar opens on the date being typed.
  popup.SetFecha(AQDate(Date()));
  // When OnCalendarioAbierto answers true, the popup counts as already closed and its result is
  // read without exec; otherwise the popup runs modally.
  const bool cerrado = OnCalendarioAbierto && OnCalendarioAbierto(popup);
  if ((cerrado ? popup.result() : popup.exec()) == QDialog::Accepted) {
    SetDate(DeQDate(popup.Elegida()));
    if (OnSetCalendarDate) OnSetCalendarDate();
  }
}

// ---- TfrmCalendarioPop -----------------------------------------------------------------------

TfrmCalendarioPop::TfrmCalendarioPop(QWidget* owner)
    : QDialog(owner, Qt::Popup | Qt::FramelessWindowHint) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  calendario_ = new QCalendarWidget(this);
  calendario_->setObjectName("MonthCalendar1");
  // Days before this minimum cannot be picked.
  calendario_->setMinimumDate(QDate(1753, 1, 1));
  layout->addWidget(calendario_);
  elegida_ = QDate::currentDate();
  calendario_->setSelectedDate(elegida_);
  // The filter goes on the calendar and on every child it has now, so Enter is caught wherever the
  // focus is inside it.
  calendario_->installEventFilter(this);
  for (QWidget* w : calendario_->findChildren<QWidget*>()) w->installEventFilter(this);
  // A single click only records the date; activation records it and closes the popup with
  // Accepted.
  QObject::connect(calendario_, &QCalendarWidget::clicked, this,
                   [this](const QDate& d) { elegida_ = d; });
  QObject::connect(calendario_, &QCalendarWidget::activated, this, [this](const QDate& d) {
    elegida_ = d;
    accept();
  });
  adjustSize();
  if (owner) {
    // Below the owner, or above it near the bottom; always inside the screen.
    const QRect r(owner->mapToGlobal(QPoint(0, 0)), owner->size());
    // Without a screen, a 1024×768 area is assumed.
    const QRect pantalla = owner->screen() ? owner->screen()->geometry() : QRect(0, 0, 1024, 768);
    // Example: owner at x 900, popup 250 wide, screen right edge 1023; 900+250+1 exceeds 1023, so
    // left becomes 1023-250-1 = 772. Likewise the popup goes above the owner when below would pass
    // the bottom edge. Left and top are then kept at or past the screen's top-left corner.
    int left =
        r.left() + width() + 1 > pantalla.right() ? pantalla.right() - width() - 1 : r.left() + 1;
    int top = r.bottom() + height() + 1 > pantalla.bottom() ? r.top() - height() : r.bottom() + 1;
    left = std::max(left, pantalla.left());
    top = std::max(top, pantalla.top());
    move(left, top);
  }
}

void TfrmCalendarioPop::SetFecha(const QDate& d) {
  elegida_ = d;
  calendario_->setSelectedDate(d);
}

// Returning true stops the key here, so neither the calendar nor the dialog acts on Enter; every
// other event goes to the default filter.
bool TfrmCalendarioPop::eventFilter(QObject* o, QEvent* e) {
  if (e->type() == QEvent::KeyPress) {
    const auto* k = static_cast<QKeyEvent*>(e);
    if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
      // Enter takes the date and keeps the popup open.
      elegida_ = calendario_->selectedDate();
      return true;
    }
  }
  return QDialog::eventFilter(o, e);
}

// ---- Window helpers --------------------------------------------------------------------------

std::string AnchosColumnas(const QTableView& Grilla) {
  // One width per model column, with 0 marking a hidden column; with no model the list is empty.
  // The text form comes from the vector overload.
  std::vector<int> anchos;
  const int n = Grilla.model() ? Grilla.model()->columnCount() : 0;
  for (int i = 0; i < n; ++i)
    anchos.push_back(Grilla.isColumnHidden(i) ? 0 : Grilla.columnWidth(i));
  return AnchosColumnas(anchos);
}

// Empty text or no model leaves the grid unchanged. All columns are shown first, so their current
// widths form the base that the vector overload merges the text into. A resulting width of 0 hides
// that column again.
void AplicarAnchosColumnas(QTableView& Grilla, const std::string& Texto) {
  if (Texto.empty() || !Grilla.model()) return;
  const int n = Grilla.model()->columnCount();
  std::vector<int> anchos;
  for (int i = 0; i < n; ++i) {
    Grilla.setColumnHidden(i, false);
    anchos.push_back(Grilla.columnWidth(i));
  }
  anchos = AplicarAnchosColumnas(anchos, Texto);
  for (int i = 0; i < n; ++i) {
    if (anchos[static_cast<std::size_t>(i)] == 0) {
      Grilla.setColumnHidden(i, true);
    } else {
      Grilla.setColumnWidth(i, anchos[static_cast<std::size_t>(i)]);
    }
  }
}

int MostrarModal(QDialog& Formulario, bool Centrar) {
  // Centres the form on the screen's available area unless it is maximized, then returns the exec
  // result code.
  if (Centrar && !Formulario.isMaximized() && Formulario.screen()) {
    const QRect pantalla = Formulario.screen()->availableGeometry();
    Formulario.move(pantalla.center() - Formulario.rect().center());
  }
  return Formulario.exec();
}

void CopiarPortapapeles(const std::string& Texto, bool Mostrar) {
  // The clipboard is cleared before the new text is set; with Mostrar the text is also shown as an
  // information message.
  QApplication::clipboard()->clear();
  QApplication::clipboard()->setText(QString::fromStdString(Texto));
  if (Mostrar) MostrarMensaje(TipoMensaje::Informacion, Texto);
}

// Waits without freezing the window: events are processed in slices of up to 10 ms until the time
// is up. Zero or a negative time returns at once.
void Esperar(int Milisegundos) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < Milisegundos) QApplication::processEvents(QEventLoop::AllEvents, 10);
}

void AsignarTitulo(const std::string& Titulo) {
  QApplication::setApplicationDisplayName(QString::fromStdString(Titulo));
}

// The name is taken relative to CarpetaPrograma() and opened through the desktop's file
// association.
void AbrirArchivo(const std::string& Nombre) {
  QDesktopServices::openUrl(
      QUrl::fromLocalFile(QString::fromStdString((CarpetaPrograma() / Nombre).string())));
}

// Registers one callback with EstablecerMensajero; each message type maps to the matching box
// kind, with no parent window and an empty title.
void InstalarMensajesEnCajas() {
  EstablecerMensajero([](TipoMensaje tipo, const std::string& texto) {
    const QString t = QString::fromStdString(texto);
    switch (tipo) {
      case TipoMensaje::Error:
        QMessageBox::critical(nullptr, QString(), t);
        break;
      case TipoMensaje::Aviso:
        QMessageBox::warning(nullptr, QString(), t);
        break;
      case TipoMensaje::Informacion:
        QMessageBox::information(nullptr, QString(), t);
        break;
    }
  });
}

}  // namespace ov::desktop
