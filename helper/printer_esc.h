// Tickets on ESC/POS receipt printers that listen on a raw TCP port.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace ov::helper {

// One network printer. The ticket text is UTF-8; the printer gets it in code page 850.
struct PrinterESCNetwork {
  std::string Address;  // host or IP address, a colon, the TCP port ("[::1]:9100" for IPv6)

  // Time limits of this printer's connection; a stuck printer must not hold the caller's task.
  std::chrono::milliseconds ConnectTimeout{5000};
  std::chrono::milliseconds WriteTimeout{10000};

  // Sends the ticket `copies` times over one connection. A printer that cannot be reached is
  // logged; nothing reaches the caller.
  void Print(std::string_view text, int copies) const;
  // Sends the bytes as they are over one connection, within the same time limits; empty when all
  // of them were written, else the cause.
  std::string SendRaw(std::string_view bytes) const;
};

}  // namespace ov::helper
