// The time-of-day field: parts brought into range, the spin button, ":" and Text.
#include "desktop-common/widgets/hora_edit.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QToolButton>
#include <filesystem>

#include "tests/support/fixtures.h"
#include "tests/support/qt_environment.h"

namespace ov::desktop {
namespace {

// The hour wraps modulo 24 and the minute modulo 60: 25 becomes 01, 24 becomes 00, 99 becomes 39
// and 60 becomes 00. -1 wraps to the top value, non-digits or empty text give 00, and one digit is
// zero-padded.
TEST(HoraEdit, NormalizarParteBringsEachPartIntoItsRange) {
  struct Case {
    const char* text;
    int part;
    const char* expected;
  } cases[] = {
      {"25", 0, "01"}, {"75", 0, "03"}, {"23", 0, "23"}, {"24", 0, "00"},
      {"-1", 0, "23"}, {"99", 1, "39"}, {"60", 1, "00"}, {"-1", 1, "59"},
      {"x", 1, "00"},  {"", 0, "00"},   {"7", 0, "07"},  {"200", 1, "20"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(THoraEdit::NormalizarParte(c.text, c.part), c.expected)
        << c.text << " in part " << c.part;
}

// SetText trims, splits at ':' and normalises each part, with a missing minute read as 00. Value
// counts minutes from midnight: 07:30 gives 450, and 25:75 becomes 01:15, which gives 75.
TEST(HoraEdit, WritingTextFillsThePartsInOrder) {
  struct Case {
    const char* text;
    const char* expected;
    unsigned value;
  } cases[] = {
      {"  07:30  ", "07:30", 450}, {"9:5", "09:05", 545}, {"12", "12:00", 720}, {"", "00:00", 0},
      {"25:75", "01:15", 75},
  };
  for (const Case& c : cases) {
    THoraEdit edit;
    edit.SetText(c.text);
    EXPECT_EQ(edit.Text(), c.expected) << c.text;
    EXPECT_EQ(edit.Value(), c.value) << c.text;
  }
}

// window is declared first, so it exists when the children are created; both children are parented
// to it and destroyed with it.
struct HoraForm {
  QWidget window;
  THoraEdit* edit = new THoraEdit(&window);
  QLineEdit* other = new QLineEdit(&window);
  HoraForm() {
    window.resize(260, 60);
    edit->setGeometry(10, 10, 121, 21);
    other->setGeometry(140, 10, 100, 21);
    window.show();
    // Makes the window active so the setFocus calls below take effect and the focus-out events
    // fire.
    QApplication::setActiveWindow(&window);
  }
  void Type(int part, const char* keys) {
    edit->Parte(part)->setFocus();
    // Delivers the focus change before any key arrives.
    QApplication::processEvents();
    QTest::keyClicks(edit->Parte(part), keys);
  }
  void Leave() {
    // Moving focus to the other field is what makes the part normalise on leaving.
    other->setFocus();
    QApplication::processEvents();
  }
};

TEST(HoraEdit, TypingAndLeavingAPartNormalisesIt) {
  HoraForm f;
  f.edit->Parte(0)->clear();
  f.Type(0, "25");
  f.Leave();
  EXPECT_EQ(f.edit->Parte(0)->text().toStdString(), "01");
  f.edit->Parte(1)->clear();
  f.Type(1, "99");
  f.Leave();
  EXPECT_EQ(f.edit->Parte(1)->text().toStdString(), "39");
  // Letters never get in.
  f.edit->Parte(1)->clear();
  // The part accepts digits only, so of "a4" just "4" remains.
  f.Type(1, "a4");
  EXPECT_EQ(f.edit->Parte(1)->text().toStdString(), "4");
}

TEST(HoraEdit, ColonMovesFromTheHourOnlyAndIsNeverTyped) {
  HoraForm f;
  f.edit->Parte(0)->clear();
  // A ':' typed in the hour moves focus to the minute; since the hour was left, it is normalised
  // to "08".
  f.Type(0, "8:");
  EXPECT_TRUE(f.edit->Parte(1)->hasFocus());
  EXPECT_EQ(f.edit->Parte(0)->text().toStdString(), "08") << "left, so normalised";
  const QString before = f.edit->Parte(1)->text();
  // In the minute, ':' is swallowed and focus stays put.
  QTest::keyClicks(f.edit->Parte(1), ":");
  EXPECT_EQ(f.edit->Parte(1)->text(), before);
  EXPECT_TRUE(f.edit->Parte(1)->hasFocus());
}

TEST(HoraEdit, SpinButtonWrapsThePartThatHadTheFocus) {
  HoraForm f;
  f.edit->SetText("23:00");
  f.edit->Parte(0)->setFocus();
  QApplication::processEvents();
  // The spin button acts on the part that last had focus: the hour goes up from 23 and wraps to
  // 00.
  f.edit->Arriba()->click();
  EXPECT_EQ(f.edit->Text(), "00:00");
  f.edit->Parte(1)->setFocus();
  QApplication::processEvents();
  // The minute goes down from 00 and wraps to 59, while the hour stays 00.
  f.edit->Abajo()->click();
  EXPECT_EQ(f.edit->Text(), "00:59");
  test::Grab(f.window, "hora_edit");
}

// Shown at its stored size, the control lays out hour, ":", minute and the spin button from left
// to right inside its border.
TEST(HoraEdit, HourSeparatorMinuteAndSpinSitSideBySide) {
  // The sizes include one smaller than the stored 121x21 and one larger.
  for (const QSize tamano : {QSize(121, 21), QSize(60, 12), QSize(200, 30)}) {
    QWidget ventana;
    auto* edit = new THoraEdit(&ventana);
    edit->setGeometry(QRect(QPoint(10, 10), tamano));
    ventana.resize(260, 60);
    ventana.show();
    QApplication::processEvents();
    const QRect dentro = edit->contentsRect();
    const QWidget* orden[] = {edit->Parte(0), edit->Separador(), edit->Parte(1), edit->Arriba()};
    for (std::size_t i = 0; i < std::size(orden); ++i) {
      const QRect g = orden[i]->geometry();
      EXPECT_TRUE(dentro.contains(g)) << i << " at " << tamano.width();
      if (i > 0) {
        // Each piece starts at or after the right edge of the one before it.
        EXPECT_LE(orden[i - 1]->geometry().right(), g.left()) << i;
      }
    }
    const int dos_digitos = edit->Parte(0)->fontMetrics().horizontalAdvance("00");
    // Each part stays wide enough for two digits in its own font, even at 60x12.
    EXPECT_GE(edit->Parte(0)->width(), dos_digitos);
    EXPECT_GE(edit->Parte(1)->width(), dos_digitos);
    // The down button sits under the up button, shares its left edge and reaches the bottom of the
    // contents.
    EXPECT_EQ(edit->Abajo()->geometry().left(), edit->Arriba()->geometry().left());
    EXPECT_EQ(edit->Abajo()->geometry().bottom(), dentro.bottom());
  }
}

}  // namespace
}  // namespace ov::desktop
