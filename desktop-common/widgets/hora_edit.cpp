/*
 * Provides a time-of-day editor. THoraEdit is a framed control holding two THoraByteEdit parts,
 * for hours and minutes, plus a ':' label and up/down buttons. Each part forwards its key, focus
 * and mouse events through std::function hooks that THoraEdit sets in its constructor: Tecla
 * filters keys, focus records which part Girar steps, and leaving a part normalises its text with
 * NormalizarParte. Distribuir places the children on every resize.
 */
#include "desktop-common/widgets/hora_edit.h"

#include <QFocusEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace ov::desktop {

namespace {

// Width in pixels of the column holding the up/down buttons.
constexpr int kAnchoSpin = 15;

Qt::Alignment Alineacion(TAlignment a) {
  switch (a) {
    case taRightJustify:
      return Qt::AlignRight | Qt::AlignVCenter;
    case taCenter:
      return Qt::AlignCenter;
    default:
      return Qt::AlignLeft | Qt::AlignVCenter;
  }
}

// The number a part's text holds, as the platform's integer reading: trimmed digits with an
// optional sign, or nothing.
bool Numero(const std::string& texto, long& valor) {
  // An empty or non-numeric text fails and the caller substitutes 0.
  const QString t = QString::fromStdString(texto).trimmed();
  bool ok = false;
  valor = t.toLong(&ok);
  return ok;
}

}  // namespace

// Frameless, at most two characters, centred, starting at "0".
THoraByteEdit::THoraByteEdit(QWidget* parent) : QLineEdit(parent) {
  setFrame(false);
  setMaxLength(2);
  setText("0");
  SetAlignment(taCenter);
}

void THoraByteEdit::SetAlignment(TAlignment a) {
  alignment_ = a;
  setAlignment(Alineacion(a));
}

void THoraByteEdit::keyPressEvent(QKeyEvent* e) {
  // An OnKey that answers true consumes the key before QLineEdit sees it.
  if (OnKey && OnKey(*this, e)) return;
  QLineEdit::keyPressEvent(e);
}

void THoraByteEdit::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  if (OnFocusIn) OnFocusIn(*this);
}

void THoraByteEdit::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  if (OnFocusOut) OnFocusOut(*this);
}

void THoraByteEdit::mouseReleaseEvent(QMouseEvent* e) {
  QLineEdit::mouseReleaseEvent(e);
  if (OnClicked) OnClicked();
}

void THoraByteEdit::mouseDoubleClickEvent(QMouseEvent* e) {
  QLineEdit::mouseDoubleClickEvent(e);
  if (OnDoubleClicked) OnDoubleClicked();
}

// Both parts start at "00"; the hours part is the focus proxy.
THoraEdit::THoraEdit(QWidget* parent) : QFrame(parent) {
  setFrameShape(QFrame::Box);
  setLineWidth(1);
  setAutoFillBackground(true);
  setBackgroundRole(QPalette::Base);
  setFocusPolicy(Qt::StrongFocus);
  for (int i = 0; i < 2; ++i) {
    auto* parte = new THoraByteEdit(this);
    parte->setObjectName(i == 0 ? "hora" : "minuto");
    parte->setText("00");
    parte->OnKey = [this](THoraByteEdit& p, QKeyEvent* e) { return Tecla(p, e); };
    // activa_ keeps the last focused part, so the arrow buttons step it after focus has moved to a
    // button.
    parte->OnFocusIn = [this, i](THoraByteEdit&) { activa_ = i; };
    parte->OnFocusOut = [i](THoraByteEdit& p) {
      p.setText(QString::fromStdString(NormalizarParte(p.text().toStdString(), i)));
    };
    // After ':' jumps to the minutes, the next click on a part only clears paso_minutos_ and does
    // not fire OnClick.
    parte->OnClicked = [this] {
      if (paso_minutos_)
        paso_minutos_ = false;
      else if (OnClick)
        OnClick();
    };
    parte->OnDoubleClicked = [this] {
      if (OnDblClick) OnDblClick();
    };
    connect(parte, &QLineEdit::textChanged, this, [this] {
      if (OnChange) OnChange();
    });
    partes_[i] = parte;
  }
  setFocusProxy(partes_[0]);
  separador_ = new QLabel(":", this);
  separador_->setAlignment(Qt::AlignCenter);
  arriba_ = new QToolButton(this);
  arriba_->setArrowType(Qt::UpArrow);
  arriba_->setObjectName("arriba");
  abajo_ = new QToolButton(this);
  abajo_->setArrowType(Qt::DownArrow);
  abajo_->setObjectName("abajo");
  connect(arriba_, &QToolButton::clicked, this, [this] { Girar(1); });
  connect(abajo_, &QToolButton::clicked, this, [this] { Girar(-1); });
  resize(121, 21);
  Distribuir();
}

// Wraps the value into 0..23 for hours or 0..59 for minutes; a non-number reads as 0. Hours "24"
// give "00" and "-1" give "23"; minutes "75" give "15", and "130" go to 70 and then 70 % 60, "10".
// The result always has two digits, "7" giving "07".
std::string THoraEdit::NormalizarParte(const std::string& texto, int parte) {
  long valor = 0;
  if (!Numero(texto, valor)) valor = 0;
  const long limite = parte == 0 ? 23 : 59;
  if (valor < 0) valor += limite + 1;
  if (valor > limite) valor -= limite + 1;
  if (valor < 0 || valor > limite) valor %= limite + 1;
  if (valor < 0) valor += limite + 1;
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02ld", valor);
  return buf;
}

std::string THoraEdit::Text() const {
  return partes_[0]->text().toStdString() + ":" + partes_[1]->text().toStdString();
}

// The appended ':' ends the last piece too: "8:5" gives "08" and "05", while "8" sets only the
// hours and leaves the minutes. Pieces after the second are ignored.
void THoraEdit::SetText(const std::string& texto) {
  std::string resto = QString::fromStdString(texto).trimmed().toStdString() + ":";
  for (int i = 0; i < 2; ++i) {
    const auto dos_puntos = resto.find(':');
    if (dos_puntos == std::string::npos) break;
    partes_[i]->setText(QString::fromStdString(NormalizarParte(resto.substr(0, dos_puntos), i)));
    resto.erase(0, dos_puntos + 1);
  }
}

// Minutes since midnight: "01:30" gives 90.
std::uint32_t THoraEdit::Value() const {
  long horas = 0, minutos = 0;
  if (!Numero(partes_[0]->text().toStdString(), horas)) horas = 0;
  if (!Numero(partes_[1]->text().toStdString(), minutos)) minutos = 0;
  return static_cast<std::uint32_t>(horas * 60 + minutos);
}

void THoraEdit::SetEnabled(bool enabled) {
  setEnabled(enabled);
  for (QWidget* w : {static_cast<QWidget*>(partes_[0]), static_cast<QWidget*>(partes_[1]),
                     static_cast<QWidget*>(separador_), static_cast<QWidget*>(arriba_),
                     static_cast<QWidget*>(abajo_)})
    w->setEnabled(enabled);
}

bool THoraEdit::Tecla(THoraByteEdit& parte, QKeyEvent* e) {
  const QString t = e->text();
  // Backspace and keys without text, such as the arrows, go to the line edit, as do ASCII digits.
  if (e->key() == Qt::Key_Backspace || t.isEmpty()) return false;
  const QChar c = t.at(0);
  if (c.isDigit() && c.unicode() < 128) return false;
  // ':' in the hours moves focus to the minutes.
  if (c == ':' && &parte == partes_[0]) {
    paso_minutos_ = true;
    partes_[1]->setFocus(Qt::OtherFocusReason);
  }
  // Anything else, a second ":" included, is swallowed.
  return true;
}

// Steps the active part with wrapping: hours 23 plus 1 give "00", minutes 00 minus 1 give "59".
void THoraEdit::Girar(int paso) {
  THoraByteEdit* parte = partes_[activa_];
  long valor = 0;
  if (!Numero(parte->text().toStdString(), valor)) valor = 0;
  parte->setText(QString::fromStdString(NormalizarParte(std::to_string(valor + paso), activa_)));
}

void THoraEdit::focusInEvent(QFocusEvent* e) {
  QFrame::focusInEvent(e);
  // Focus given to the frame goes on to the hours part.
  partes_[0]->setFocus(Qt::OtherFocusReason);
  if (OnEnter) OnEnter();
}

void THoraEdit::resizeEvent(QResizeEvent* e) {
  QFrame::resizeEvent(e);
  Distribuir();
}

void THoraEdit::Distribuir() {
  // borde is the frame's width on both sides; each part is at least as wide as "00" in the label's
  // font.
  const int borde = width() - contentsRect().width();
  const QFontMetrics fm(separador_->font());
  const int w = fm.horizontalAdvance("00"), h = fm.height();
  const int sep = fm.horizontalAdvance(":") + 2;
  // Too small a control grows first; the parts are then placed on the size it has now, since a
  // resize while the control is being shown brings no second resize event.
  if (height() < borde + h) resize(width(), borde + h);
  // Hours, separator, minutes and buttons share the width left inside the frame, split evenly
  // between the two parts.
  const int p = std::max(w, (width() - borde - sep - kAnchoSpin) / 2);
  if (width() < kAnchoSpin + sep + 2 * p + borde + 1)
    resize(kAnchoSpin + sep + 2 * p + borde + 1, height());
  const QRect area = contentsRect();
  const int alto = area.height();
  // The two buttons split the height; the lower one gets the odd pixel.
  arriba_->setGeometry(area.left() + sep + 2 * p + 1, area.top(), kAnchoSpin, alto / 2);
  abajo_->setGeometry(area.left() + sep + 2 * p + 1, area.top() + alto / 2, kAnchoSpin,
                      alto - alto / 2);
  // The parts and separator are centred vertically in the content area.
  const int top = area.top() + (alto - h) / 2;
  for (int i = 0; i < 2; ++i) partes_[i]->setGeometry(area.left() + i * (sep + p), top, p, h);
  separador_->setGeometry(area.left() + p, top, sep, h);
}

}  // namespace ov::desktop
