// The network printers' test ticket.
#pragma once

#include <string>

namespace ov::front {

// The 119 bytes of the test ticket followed by CR LF.
std::string TicketPrueba();

// Prints the test ticket on host:port; empty when sent, else the cause.
std::string ImprimirPrueba(const std::string& host, int puerto);

}  // namespace ov::front
