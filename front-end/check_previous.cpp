/*
 * Allows one running copy per executable path. The constructor turns the path into a fixed name.
 * ActivarInstanciaPrevia then tries to take an exclusive lock on a file with that name. If another
 * copy holds the lock, this copy sends that copy "mostrar" over a local socket with the same name.
 * Otherwise this copy keeps the lock, listens on the socket and runs the callback for each later
 * start. The destructor stops the server before it lets the lock go.
 */
#include "front-end/check_previous.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <QCryptographicHash>
#include <QDir>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace ov::front {

namespace {

// Falls back to the temp folder when the platform gives no runtime folder.
std::string Carpeta() {
  QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
  if (dir.isEmpty()) dir = QDir::tempPath();
  return dir.toStdString();
}

}  // namespace

CheckPrevious::CheckPrevious(std::string exe) {
  // Keeps 32 hex characters of the SHA-256 digest, so the name has the same length for any path.
  const QByteArray hash =
      QCryptographicHash::hash(QByteArray::fromStdString(exe), QCryptographicHash::Sha256)
          .toHex()
          .left(32);
  nombre_ = "OstrevanRestServerFront-" + hash.toStdString();
}

CheckPrevious::~CheckPrevious() {
  server_.reset();
  // The kernel frees the lock of a copy that ends any other way.
  if (fd_ >= 0) ::close(fd_);
}

bool CheckPrevious::ActivarInstanciaPrevia(std::function<void()> activar) {
  const std::string path = Carpeta() + "/" + nombre_ + ".lock";
  fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd_ < 0) throw std::runtime_error(path + ": " + std::strerror(errno));
  // With LOCK_NB the call fails at once with EWOULDBLOCK while another copy holds the lock; any
  // other error is thrown.
  if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno != EWOULDBLOCK) throw std::runtime_error(path + ": " + std::strerror(errno));
    ::close(fd_);
    fd_ = -1;
    // The first copy may still be setting up its socket.
    for (int intento = 0; intento < 50; ++intento) {
      QLocalSocket socket;
      socket.connectToServer(QString::fromStdString(nombre_));
      if (socket.waitForConnected(100)) {
        socket.write("mostrar\n");
        socket.waitForBytesWritten(1000);
        socket.disconnectFromServer();
        break;
      }
      ::usleep(100000);
    }
    // Returns true even when no try connected.
    return true;
  }
  activar_ = std::move(activar);
  server_ = std::make_unique<QLocalServer>();
  // Restricts the socket to the same user.
  server_->setSocketOptions(QLocalServer::UserAccessOption);
  // Holding the lock, a socket left by a copy that crashed is stale.
  QLocalServer::removeServer(QString::fromStdString(nombre_));
  if (!server_->listen(QString::fromStdString(nombre_))) {
    throw std::runtime_error(server_->errorString().toStdString());
  }
  QObject::connect(server_.get(), &QLocalServer::newConnection, this, [this] {
    // Each pending connection runs activar_ once; what the client wrote is never read.
    while (QLocalSocket* s = server_->nextPendingConnection()) {
      QObject::connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
      if (activar_) activar_();
    }
  });
  return false;
}

}  // namespace ov::front
