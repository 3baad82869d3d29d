// The printers' test ticket on an in-test TCP listener standing for the printer.
#include "front-end/printer_test_ticket.h"

#include <gtest/gtest.h>

#include "tests/front-end/printer_listener.h"
#include "tests/support/fixtures.h"

namespace ov::front {
namespace {

// An empty string from ImprimirPrueba means success. Recibido waits until the sender closes, so
// the whole ticket is in hand. Its 121 bytes are a 13-byte prefix, the 16-byte text at offset 13,
// and a 6-byte trailer starting at 115.
TEST(PrinterTicketTest, ExactBytesReachThePrinter) {
  ImpresoraDePrueba impresora;
  EXPECT_EQ(ImprimirPrueba("127.0.0.1", impresora.Puerto()), "");
  const std::string bytes = impresora.Recibido();
  ASSERT_EQ(bytes.size(), 121u);
  EXPECT_EQ(bytes, TicketPrueba());
  EXPECT_EQ(bytes.substr(0, 13),
            std::string("\x1b\x40\x1b\x74\x00\x1c\x2e\x1b\x61\x01\x1d\x21\x11", 13));
  EXPECT_EQ(bytes.substr(13, 16), "Felicitaciones\n\n");
  EXPECT_EQ(bytes.substr(115), std::string("\x1d\x56\x41\x00\r\n", 6));
}

// Each failure must yield error text: a free port with no listener, ports 0, -1 and 70000 (above
// 65535), and a host under the reserved .invalid domain.
TEST(PrinterTicketTest, NothingListeningOrABadPortFails) {
  EXPECT_NE(ImprimirPrueba("127.0.0.1", test::FreePort()), "");
  for (const int puerto : {0, 70000, -1}) EXPECT_NE(ImprimirPrueba("127.0.0.1", puerto), "");
  EXPECT_NE(ImprimirPrueba("no-such-host.invalid", 9100), "");
}

}  // namespace
}  // namespace ov::front
