// The start's splash window and the about box.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QWidget>
#include <string>

namespace ov::front {

class TfrmSplashScreen : public QWidget {
 public:
  TfrmSplashScreen();
  // Connects the dictionary behind the window: 0 when connected, 9999 when not.
  int Iniciar();
  void MostrarInfo(const std::string& Texto);

  QLabel* etInfo = nullptr;
};

class TfrmAcercade : public QDialog {
 public:
  explicit TfrmAcercade(QWidget* parent = nullptr);

  QLabel* etVersion = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
};

}  // namespace ov::front
