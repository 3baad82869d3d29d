// The HTTP listener on which the service sends its debug messages to the front end.
#pragma once

#include <QObject>
#include <QThread>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace ov::front {

// The log line for one request (head, CR LF, body, CR LF) as the main window shows it.
std::string LineaDebug(const std::string& metodo, const std::string& ruta,
                       const std::string& cuerpo);

// Hands one line to the UI thread and waits until it has been shown or dropped.
class TLogSync {
 public:
  // `receptor` lives on the UI thread; `mostrar` runs there.
  TLogSync(QObject* receptor, std::function<void(const std::string&, bool)> mostrar)
      : receptor_(receptor), mostrar_(std::move(mostrar)) {}
  void Enviar(const std::string& Texto, bool Siempre);

 private:
  QObject* receptor_;
  std::function<void(const std::string&, bool)> mostrar_;
};

// Serves on 127.0.0.1 and ::1 only (the service calls localhost) from a thread of its own;
// every request gets 200, each one but OPTIONS gives a line.
class DebugListener {
 public:
  DebugListener(TLogSync& sync, const std::atomic<bool>& modo_debug);
  ~DebugListener();
  DebugListener(const DebugListener&) = delete;
  DebugListener& operator=(const DebugListener&) = delete;

  // Stops, then listens on `puerto`; a port that cannot be bound raises its error.
  void Reiniciar(int puerto);
  void Detener();

 private:
  TLogSync& sync_;
  const std::atomic<bool>& modo_debug_;
  QThread hilo_;
  QObject* contexto_ = nullptr;  // lives on hilo_, owns the servers
};

}  // namespace ov::front
