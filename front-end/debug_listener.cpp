/*
 * Receives the service's debug messages over HTTP on the loopback addresses and turns each one
 * into a log line. DebugListener owns a worker thread. Reiniciar creates a context object on that
 * thread, which owns one QTcpServer per address. Each accepted socket gets a Conexion that parses
 * its requests and answers 200. Lines travel through TLogSync, which blocks the worker until the
 * UI thread has run the display callback. Detener deletes the context on the worker, and its
 * servers and their sockets go with it.
 */
#include "front-end/debug_listener.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace ov::front {

namespace {

// Gives the number shown as CommandType; an unlisted method gives 0.
int NumeroMetodo(const std::string& m) {
  if (m == "HEAD") return 1;
  if (m == "GET") return 2;
  if (m == "POST") return 3;
  if (m == "DELETE") return 4;
  if (m == "PUT") return 5;
  if (m == "TRACE") return 6;
  return 0;
}

// Drops each backslash that is followed by r, n or t, together with that letter. For example,
// backslash-n between "a" and "b" gives "ab". A lone backslash stays here.
std::string SinSecuencias(std::string s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 1 < s.size() &&
        (s[i + 1] == 'r' || s[i + 1] == 'n' || s[i + 1] == 't')) {
      ++i;
      continue;
    }
    out += s[i];
  }
  return out;
}

// Sent only in answer to OPTIONS requests, the preflight browsers make before cross-origin calls.
constexpr const char* kCabecerasOptions =
    "Access-Control-Allow-Methods: POST, GET, OPTIONS, DELETE, PUT\r\n"
    "Access-Control-Allow-Headers: Authorization, Content-Type, Login-UID\r\n";

// One connection: reads requests (keep-alive allowed) and answers each with 200.
class Conexion : public QObject {
 public:
  // The Conexion is a child of its socket, so it is deleted when deleteLater removes the socket
  // after it disconnects.
  Conexion(QTcpSocket* s, TLogSync& sync, const std::atomic<bool>& modo)
      : QObject(s), socket_(s), sync_(sync), modo_(modo) {
    connect(s, &QTcpSocket::readyRead, this, [this] { Leer(); });
    connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
  }

 private:
  void Leer() {
    // Data builds up across readyRead signals. A request may arrive in pieces, or several may
    // arrive at once, hence the loop.
    buffer_ += socket_->readAll().toStdString();
    for (;;) {
      const auto fin = buffer_.find("\r\n\r\n");
      if (fin == std::string::npos) {
        // If no end of headers appears within 64 KiB, the connection is closed.
        if (buffer_.size() > 64 * 1024) socket_->abort();
        return;
      }
      const std::string cabeza = buffer_.substr(0, fin);
      size_t largo = 0;
      std::string linea_pedido = cabeza.substr(0, cabeza.find("\r\n"));
      size_t pos = cabeza.find("\r\n");
      // Walks the header lines. Only Content-Length is used, matched in any case, and a later one
      // overrides an earlier one.
      while (pos != std::string::npos) {
        const size_t sig = cabeza.find("\r\n", pos + 2);
        const std::string h =
            cabeza.substr(pos + 2, sig == std::string::npos ? sig : sig - pos - 2);
        const auto dos = h.find(':');
        if (dos != std::string::npos) {
          std::string nombre = h.substr(0, dos);
          for (auto& c : nombre) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (nombre == "content-length") {
            try {
              // stoul skips the spaces after the colon. A non-numeric value closes the connection.
              largo = std::stoul(h.substr(dos + 1));
            } catch (const std::exception&) {
              socket_->abort();
              return;
            }
          }
        }
        pos = sig;
      }
      // A body over 16 MiB closes the connection.
      if (largo > 16 * 1024 * 1024) {
        socket_->abort();
        return;
      }
      // Waits for the whole body. For example, a head ending at offset 100 with length 20 needs
      // 124 bytes buffered.
      if (buffer_.size() < fin + 4 + largo) return;
      const std::string cuerpo = buffer_.substr(fin + 4, largo);
      // The consumed request is removed, so the next loop turn parses whatever follows it.
      buffer_.erase(0, fin + 4 + largo);

      const auto sp1 = linea_pedido.find(' ');
      const auto sp2 = linea_pedido.find(' ', sp1 + 1);
      const std::string metodo = linea_pedido.substr(0, sp1);
      std::string ruta =
          sp1 == std::string::npos
              ? std::string()
              : linea_pedido.substr(sp1 + 1,
                                    sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
      ruta = ruta.substr(0, ruta.find('?'));
      std::string respuesta = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n";
      if (metodo == "OPTIONS") {
        respuesta += kCabecerasOptions;
      } else {
        // The mode is read per request, so toggling it applies without a restart. It is passed on
        // as Siempre.
        const bool debug = modo_.load();
        sync_.Enviar(LineaDebug(metodo, ruta, cuerpo), debug);
      }
      respuesta += "\r\n";
      // The socket stays open for more requests after each answer.
      socket_->write(respuesta.data(), static_cast<qint64>(respuesta.size()));
    }
  }

  QTcpSocket* socket_;
  TLogSync& sync_;
  const std::atomic<bool>& modo_;
  std::string buffer_;
};

}  // namespace

// For "/debug", a body that parses as a JSON object is re-serialized compactly. Other bodies, and
// text that is not valid JSON, pass as cleaned. Every remaining backslash is then removed. For
// example, POST "/debug" with { "a": 1 } gives "URI: /debug\tCommandType: 3\r\n{"a":1}\r\n".
std::string LineaDebug(const std::string& metodo, const std::string& ruta,
                       const std::string& cuerpo) {
  std::string body = SinSecuencias(cuerpo);
  if (ruta == "/debug" && !body.empty()) {
    try {
      const auto j = nlohmann::json::parse(body);
      if (j.is_object()) body = j.dump();
    } catch (const std::exception&) {
      // Shown as received.
    }
  }
  std::erase(body, '\\');
  return "URI: " + ruta + "\tCommandType: " + std::to_string(NumeroMetodo(metodo)) + "\r\n" + body +
         "\r\n";
}

void TLogSync::Enviar(const std::string& Texto, bool Siempre) {
  // On the UI thread the callback runs directly, because a blocking queued call into one's own
  // thread would deadlock.
  if (QThread::currentThread() == receptor_->thread()) {
    mostrar_(Texto, Siempre);
    return;
  }
  QMetaObject::invokeMethod(
      receptor_, [this, Texto, Siempre] { mostrar_(Texto, Siempre); },
      Qt::BlockingQueuedConnection);
}

DebugListener::DebugListener(TLogSync& sync, const std::atomic<bool>& modo_debug)
    : sync_(sync), modo_debug_(modo_debug) {
  hilo_.setObjectName("debug-listener");
  // The thread starts at once but serves nothing until Reiniciar.
  hilo_.start();
}

DebugListener::~DebugListener() {
  Detener();
  hilo_.quit();
  hilo_.wait();
}

void DebugListener::Detener() {
  // Clearing contexto_ before deleting makes a second call do nothing. The delete runs on the
  // context's own thread, and the call waits, so the ports are closed when this returns.
  if (!contexto_) return;
  QObject* c = contexto_;
  contexto_ = nullptr;
  QMetaObject::invokeMethod(
      c, [c] { delete c; }, Qt::BlockingQueuedConnection);
}

// Any earlier listener is stopped first, even when the new port then turns out invalid.
void DebugListener::Reiniciar(int puerto) {
  Detener();
  if (puerto < 1 || puerto > 65535) {
    throw std::runtime_error("Puerto de depuración inválido: " + std::to_string(puerto));
  }
  std::string error;
  auto contexto = std::make_unique<QObject>();
  // Servers created as its children later also live on hilo_.
  contexto->moveToThread(&hilo_);
  QObject* c = contexto.release();
  QMetaObject::invokeMethod(
      c,
      [this, c, puerto, &error] {
        for (const auto& direccion :
             {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
          auto* server = new QTcpServer(c);
          if (!server->listen(direccion, static_cast<quint16>(puerto))) {
            // A machine without IPv6 still serves on 127.0.0.1.
            if (direccion.protocol() == QAbstractSocket::IPv4Protocol) {
              // If both addresses fail, the IPv4 message is the one raised.
              error = server->errorString().toStdString();
            }
            delete server;
            continue;
          }
          QObject::connect(server, &QTcpServer::newConnection, server, [this, server] {
            while (QTcpSocket* s = server->nextPendingConnection()) {
              new Conexion(s, sync_, modo_debug_);
            }
          });
        }
      },
      Qt::BlockingQueuedConnection);
  contexto_ = c;
  // When the IPv4 bind fails, any IPv6 listener is removed as well, so the port is bound fully or
  // not at all.
  if (!error.empty()) {
    Detener();
    throw std::runtime_error(error);
  }
}

}  // namespace ov::front
