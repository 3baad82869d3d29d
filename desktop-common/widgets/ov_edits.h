// Edit controls of the desktop forms: typed single-line edits, a code edit with a pick list, a
// date edit with its calendar popup; and the window helpers they share.
#pragma once

#include <QDate>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <functional>
#include <string>
#include <vector>

class QCalendarWidget;
class QTableView;
class QToolButton;

namespace ov::desktop {

enum TAlignment { taLeftJustify, taRightJustify, taCenter };
enum TEditType { etBinary, etFloat, etHex, etInteger, etString };
enum TStringCharSet { scFull, scAlpha, scDigit, scTime, scDate };

class TOVAlignEdit : public QLineEdit {
 public:
  explicit TOVAlignEdit(QWidget* parent = nullptr);

  TAlignment Alignment() const { return alignment_; }
  void SetAlignment(TAlignment a);
  TEditType EditType() const { return edit_type_; }
  void SetEditType(TEditType t);
  TStringCharSet StringCharSet() const { return char_set_; }
  void SetStringCharSet(TStringCharSet s);
  bool NextDialogOnEnter = true;
  bool NegativeValue = false;
  const std::string& EditMask() const { return edit_mask_; }
  void SetEditMask(const std::string& mask);
  void SetTextHint(const std::string& hint) { setPlaceholderText(QString::fromStdString(hint)); }
  std::function<void()> OnExit;

  std::int64_t AsInteger() const;
  bool InvalidText();
  void FormatText();
  std::string Texto() const { return text().toStdString(); }

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  // Leaving the edit: the exit event, then the number format.
  virtual void DoExit();
  bool Permitido(char32_t c) const;

 private:
  void ConstruirConjunto();
  TAlignment alignment_ = taLeftJustify;
  TEditType edit_type_ = etString;
  TStringCharSet char_set_ = scFull;
  std::string edit_mask_;
  // Until the type or the set is written nothing but backspace gets through.
  std::vector<bool> permitidos_ = std::vector<bool>(256, false);
  bool todo_ = false;
};

class TOVSuperEdit : public TOVAlignEdit {
 public:
  explicit TOVSuperEdit(QWidget* parent = nullptr);

  // One line per entry: code, "=", description.
  std::vector<std::string> PickList;
  bool ValidPickList = true;
  bool EmptyText = false;

  bool PickListAccepts() const;
  void BuildPickMenu();
  void ShowPickList();
  QMenu& Menu() { return menu_; }

 protected:
  void DoExit() override;

 private:
  QMenu menu_;
};

class TOVDateEdit : public QLineEdit {
 public:
  explicit TOVDateEdit(QWidget* parent = nullptr);

  // The date as a date value (days since 30/12/1899); the empty date when the text is none.
  double Date();
  void SetDate(double fecha);
  const std::string& BtnCaption() const { return btn_caption_; }
  void SetBtnCaption(const std::string& caption);
  int ButtonWidth() const { return button_width_; }
  void SetButtonWidth(int w);
  std::function<void()> OnSetCalendarDate;
  std::function<void()> OnExit;
  QToolButton* Boton() const { return boton_; }
  void ShowCalendar();
  // Called with the popup before it is shown; true when it closed it (tests choose a date this
  // way).
  std::function<bool(class TfrmCalendarioPop&)> OnCalendarioAbierto;

 protected:
  void focusOutEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  void UpdateText();
  void Colocar();
  double fecha_ = 0;
  std::string btn_caption_ = "...";
  int button_width_ = 19;
  QToolButton* boton_ = nullptr;
};

class TfrmCalendarioPop : public QDialog {
 public:
  explicit TfrmCalendarioPop(QWidget* owner);
  QCalendarWidget* MonthCalendar1() const { return calendario_; }
  QDate Elegida() const { return elegida_; }
  void SetFecha(const QDate& d);

 protected:
  bool eventFilter(QObject* o, QEvent* e) override;

 private:
  QCalendarWidget* calendario_;
  QDate elegida_;
};

// Date values and calendar dates.
QDate AQDate(double fecha);
double DeQDate(const QDate& d);

// ---- Window helpers ----
// Column widths of a grid, 0 for a hidden column, and the layout text applied back.
std::string AnchosColumnas(const QTableView& Grilla);
void AplicarAnchosColumnas(QTableView& Grilla, const std::string& Texto);
int MostrarModal(QDialog& Formulario, bool Centrar);
void CopiarPortapapeles(const std::string& Texto, bool Mostrar);
void Esperar(int Milisegundos);
void AsignarTitulo(const std::string& Titulo);
// Opens a file of the program folder with its associated program.
void AbrirArchivo(const std::string& Nombre);
// Message boxes for the core's messages.
void InstalarMensajesEnCajas();

}  // namespace ov::desktop
