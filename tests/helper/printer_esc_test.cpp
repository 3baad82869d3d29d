#include "helper/printer_esc.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/helper/payments/gateway_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/fixtures.h"

namespace ov::helper {
namespace {

using namespace std::string_literals;

const std::string kOpening = "\x1b\x40\x1b\x74\x02\x1c\x2e\x1d\x21\x00\x1b\x61\x00\x1b\x45\x00"s;
const std::string kEnd = "\n\n\x1d\x56\x42\x00"s;

std::string PrintAndRecord(const std::string& text, int copies) {
  test::ByteRecorder printer;
  PrinterESCNetwork{.Address = printer.address()}.Print(text, copies);
  const auto connections = printer.Connections(1);
  EXPECT_EQ(connections.size(), 1u);
  return connections.empty() ? std::string() : connections.front();
}

TEST(PrinterESCNetwork, MarkersSwitchStyleAndTextIsSentInCodePage850) {
  const std::string sent =
      PrintAndRecord("@TITULO\nClub Ñandú\n@NEGRITA\nTotal: $10\n@NORMAL\nÁrea 1", 1);
  EXPECT_EQ(sent, kOpening +
                      "\x1b\x61\x01\x1d\x21\x11\x1b\x45\x00"s +  // @TITULO
                      "Club \xa5" "and\xa3" "\n"s +
                      "\x1b\x61\x00\x1d\x21\x00\x1b\x45\x01"s +  // @NEGRITA
                      "Total: $10\n" +
                      "\x1b\x61\x00\x1d\x21\x00\x1b\x45\x00"s +  // @NORMAL
                      "\xb5rea 1\n" + kEnd);
}

TEST(PrinterESCNetwork, CopiesRepeatTheWholeTicketOverOneConnection) {
  const struct { int copies; std::string expected; } cases[] = {
      {0, ""},
      {-2, ""},
      {1, kOpening + "A\n" + kEnd},
      {3, kOpening + "A\n" + kEnd + kOpening + "A\n" + kEnd + kOpening + "A\n" + kEnd},
  };
  for (const auto& c : cases) EXPECT_EQ(PrintAndRecord("A", c.copies), c.expected) << c.copies;
}

TEST(PrinterESCNetwork, OnlyExactMarkerLinesAreMarkers) {
  // A trailing line feed leaves an empty last line; near-markers print as text.
  const std::string sent = PrintAndRecord("@TITULO \n@NEGRITA\r\nvea @NORMAL\n", 1);
  EXPECT_EQ(sent, kOpening + "@TITULO \n@NEGRITA\r\nvea @NORMAL\n\n" + kEnd);
}

TEST(PrinterESCNetwork, UnreachablePrinterLeavesOneLogLine) {
  test::LogCapture log;
  const std::string address = "127.0.0.1:" + std::to_string(test::FreePort());
  PrinterESCNetwork{.Address = address}.Print("hola", 1);
  const auto lines = test::LogLines(log.text());
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(address), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace ov::helper
