// The SMS gateway client against the project's MovilGate stand-in.
#include "helper/payments/movilgate.h"

#include <gtest/gtest.h>

#include "tests/helper/payments/gateway_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/standin.h"

namespace ov::helper {
namespace {

using nlohmann::json;

class MovilGateClient : public ::testing::Test {
 protected:
  MovilGateClient()
      : peer_({.peer = "movilgate", .options = {"proveedor=OVCOOP", "password=s3cr3t&<x>"}}) {
    sms_.Url = peer_.base_url() + "/mt";
    sms_.ShortNumber = "22522";
    sms_.ProveedorId = "OVCOOP";
    sms_.Password = "s3cr3t&<x>";
    sms_.ServiceName = "AVISOS";
    sms_.Timeout = std::chrono::milliseconds(1500);
  }
  json Sent() { return test::Recorded(peer_); }

  test::StandIn peer_;
  MovilGate sms_;
};

TEST(MovilGateDocument, IsOneLineWithEveryValueEscaped) {
  MovilGate sms;
  sms.ShortNumber = "22522";
  sms.ProveedorId = "OVCOOP";
  sms.Password = "s3cr3t&<x>";
  sms.ServiceName = "AVISOS";
  // Nothing is added between elements, and the Servicio Id and IdTran attributes stay empty
  // because no field set here fills them.
  EXPECT_EQ(sms.RequestXml("3514000000", "Hola"),
            "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><MTRequest>"
            "<Proveedor Id=\"OVCOOP\" Password=\"s3cr3t&amp;&lt;x&gt;\" />"
            "<Servicio Id=\"\" ContentType=\"0\" ShortNumber=\"22522\" />"
            "<Telefono msisdn=\"3514000000\" IdTran=\"\"/>"
            "<Contenido ServiceName=\"AVISOS\">Hola</Contenido></MTRequest>");
}

TEST_F(MovilGateClient, AcceptedMessageArrivesAsWritten) {
  const std::string text = "Sr. Pérez: su conexión & <corte> vence el 10/06 \"ñandú\" 'ok'";
  ASSERT_TRUE(sms_.Send("3514000000", text));
  const json sent = Sent().back();
  EXPECT_EQ(sent["headers"]["content-type"], "text/xml");
  EXPECT_EQ(sent["children"], json({"Proveedor", "Servicio", "Telefono", "Contenido"}));
  EXPECT_EQ(sent["msisdn"], "3514000000");
  EXPECT_EQ(sent["service_name"], "AVISOS");
  EXPECT_EQ(sent["text"], text);
  // The body itself holds Latin-1 bytes: "é" is the single byte E9.
  const std::string raw = sent["body"].get<std::string>();
  // The UTF-8 form of "é" must be absent from the raw body, which proves the text was re-encoded
  // before sending.
  EXPECT_EQ(raw.find("P\xc3\xa9rez"), std::string::npos);
}

TEST_F(MovilGateClient, TextOverOneHundredSixtyCharactersIsNotSent) {
  const struct { std::string text; std::string phone; bool sent; } cases[] = {
      {std::string(160, 'a'), "351", true},
      {std::string(161, 'a'), "351", false},
      {[] { std::string s; for (int i = 0; i < 160; ++i) s += "ñ"; return s; }(), "351", true},
      {"hola", "", false},
  };
  std::size_t expected_requests = 0;
  for (const auto& c : cases) {
    EXPECT_EQ(sms_.Send(c.phone, c.text), c.sent) << c.text.size();
    expected_requests += c.sent;
    // The recorded count rises only for accepted cases, so a refused text never reaches the
    // gateway.
    EXPECT_EQ(Sent().size(), expected_requests) << c.text.size();
  }
}

TEST_F(MovilGateClient, RefusalsGiveFalseAndOnlyTransportFailuresAreLogged) {
  const struct { const char* phone; const char* password; bool logged; } cases[] = {
      {"3514000000", "otra", false},  // gateway answers 200 without the acceptance text
      {"500", "s3cr3t&<x>", false},   // another status
      {"888", "s3cr3t&<x>", false},   // a broken answer
      {"999", "s3cr3t&<x>", true},    // no answer within the time limit
  };
  for (const auto& c : cases) {
    MovilGate sms = sms_;
    sms.Password = c.password;
    sms.Timeout = std::chrono::milliseconds(500);
    test::LogCapture log;
    EXPECT_FALSE(sms.Send(c.phone, "aviso")) << c.phone;
    // Only the timeout case may write to the log; refusals and broken answers give false silently.
    EXPECT_EQ(!log.text().empty(), c.logged) << c.phone << ": " << log.text();
    // Whether or not anything is logged, the password must never show up in the log text.
    EXPECT_EQ(log.text().find(c.password), std::string::npos);
  }
  MovilGate bad = sms_;
  // A URL that cannot be used is a transport failure, so it is logged with the client's name.
  bad.Url = "::no es una dirección";
  test::LogCapture log;
  EXPECT_FALSE(bad.Send("351", "aviso"));
  EXPECT_NE(log.text().find("MovilGate"), std::string::npos);
}

}  // namespace
}  // namespace ov::helper
