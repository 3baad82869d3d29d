/*
 * Builds the fixed test ticket for network printers and sends it to a given host and port.
 */
#include "front-end/printer_test_ticket.h"

#include "helper/printer_esc.h"

namespace ov::front {

std::string TicketPrueba() {
  using namespace std::string_literals;
  return "\x1b\x40"
         "\x1b\x74\x00"
         "\x1c\x2e"
         "\x1b\x61\x01"
         "\x1d\x21\x11"
         "Felicitaciones\n\n"
         "\x1b\x61\x00"
         "\x1d\x21\x00"
         "La comunicacion entre el dispositivo y la impresora a sido creada exitosamente\n\n"
         "\x1d\x56\x41\x00"
         "\r\n"s;
}

std::string ImprimirPrueba(const std::string& host, int puerto) {
  // An out-of-range port, such as 0 or 70000, is reported without any connection attempt.
  if (puerto < 1 || puerto > 65535) return "Puerto Inválido";
  helper::PrinterESCNetwork impresora;
  // An IPv6 literal needs its brackets to keep the port apart.
  impresora.Address = (host.find(':') != std::string::npos ? "[" + host + "]" : host) + ":" +
                      std::to_string(puerto);
  // The host is used as given, with no trimming or other checks.
  return impresora.SendRaw(TicketPrueba());
}

}  // namespace ov::front
