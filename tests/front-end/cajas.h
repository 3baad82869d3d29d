// Answers the message boxes a form shows while the test drives it, keeping their texts.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <string>
#include <vector>

namespace ov::front {

class Cajas {
 public:
  // Every box shown while this lives is answered with `boton` (or its only button).
  explicit Cajas(QMessageBox::StandardButton boton = QMessageBox::Ok) {
    timer_.callOnTimeout([this, boton] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* caja = qobject_cast<QMessageBox*>(top);
        if (!caja || !caja->isVisible() || caja->property("respondida").toBool()) continue;
        caja->setProperty("respondida", true);
        textos.push_back(caja->text().toStdString());
        QAbstractButton* b = caja->button(boton);
        if (!b && !caja->buttons().isEmpty()) b = caja->buttons().front();
        if (b) b->click();
      }
    });
    timer_.start(10);
  }
  std::vector<std::string> textos;

 private:
  QTimer timer_;
};

}  // namespace ov::front
