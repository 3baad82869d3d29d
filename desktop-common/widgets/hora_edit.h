// A time-of-day field: hour and minute parts, a separator and a spin button.
#pragma once

#include <QFrame>
#include <QLineEdit>
#include <cstdint>
#include <functional>
#include <string>

#include "desktop-common/widgets/ov_edits.h"

class QLabel;
class QToolButton;

namespace ov::desktop {

// One part of the field: a borderless, centred edit of two characters.
class THoraByteEdit : public QLineEdit {
 public:
  explicit THoraByteEdit(QWidget* parent = nullptr);
  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  std::function<void(THoraByteEdit&)> OnFocusIn;
  std::function<void(THoraByteEdit&)> OnFocusOut;
  std::function<bool(THoraByteEdit&, QKeyEvent*)> OnKey;  // true: the key was taken
  std::function<void()> OnClicked;
  std::function<void()> OnDoubleClicked;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;

 private:
  TAlignment alignment_ = taCenter;
};

class THoraEdit : public QFrame {
 public:
  explicit THoraEdit(QWidget* parent = nullptr);

  // The part's number (0 when it is not one) brought into 0..23 (hour) or 0..59 (minute).
  static std::string NormalizarParte(const std::string& texto, int parte);

  std::string Text() const;
  void SetText(const std::string& texto);
  std::uint32_t Value() const;
  void SetEnabled(bool enabled);

  THoraByteEdit* Parte(int i) const { return partes_[i]; }
  QToolButton* Arriba() const { return arriba_; }
  QToolButton* Abajo() const { return abajo_; }
  QLabel* Separador() const { return separador_; }

  std::function<void()> OnChange;
  std::function<void()> OnClick;
  std::function<void()> OnDblClick;
  std::function<void()> OnEnter;
  std::function<void()> OnExit;

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;

 private:
  void Girar(int paso);
  void Distribuir();
  bool Tecla(THoraByteEdit& parte, QKeyEvent* e);

  THoraByteEdit* partes_[2] = {};
  QLabel* separador_ = nullptr;
  QToolButton* arriba_ = nullptr;
  QToolButton* abajo_ = nullptr;
  int activa_ = 0;             // the part the spin button acts on
  bool paso_minutos_ = false;  // ":" moved the focus to the minute part
};

}  // namespace ov::desktop
