// One running copy per executable path: a lock file and a local socket named after the path.
#pragma once

#include <QLocalServer>
#include <QObject>
#include <functional>
#include <memory>
#include <string>

namespace ov::front {

class CheckPrevious : public QObject {
  Q_OBJECT
 public:
  // `exe` is the path the copies are counted by (letter case kept).
  explicit CheckPrevious(std::string exe);
  ~CheckPrevious() override;

  // True when another copy holds the lock: it has been asked to show its window. False when this
  // copy registered; `activar` then runs each time a later start asks for the window.
  bool ActivarInstanciaPrevia(std::function<void()> activar);

  // The name both the lock file and the socket carry.
  const std::string& Nombre() const { return nombre_; }

 private:
  std::string nombre_;
  int fd_ = -1;
  std::unique_ptr<QLocalServer> server_;
  std::function<void()> activar_;
};

}  // namespace ov::front
