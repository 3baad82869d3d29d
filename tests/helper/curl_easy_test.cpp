// The shared outbound transfer: an answer over the body limit fails the call, at the exact byte.
#include "helper/curl_easy.h"

#include <gtest/gtest.h>

#include "helper/afip/wsfe.h"
#include "helper/payments/gateway_http.h"
#include "tests/support/standin.h"

namespace ov::helper {
namespace {

class PeerBodyLimit : public ::testing::Test {
 protected:
  PeerBodyLimit() : peer_({.peer = "echo"}) {}
  HttpCall Call(std::size_t max_body) const {
    HttpCall call;
    call.method = "POST";
    call.url = peer_.base_url() + "/eco";
    call.body = std::string(4096, 'x');
    call.timeout = std::chrono::seconds(5);
    call.max_body = max_body;
    return call;
  }
  test::StandIn peer_;
};

TEST_F(PeerBodyLimit, AnswerOfExactlyTheLimitPassesOneByteMoreFails) {
  // The first call learns the real answer size under the default limit. The later calls set the
  // limit to exactly that size, which must pass unchanged, and to one byte less, which must fail
  // as Transport.
  const HttpOutcome whole = HttpSend(Call(kPeerBodyLimit));
  ASSERT_EQ(whole.failure, HttpFailure::None) << whole.error;
  const std::size_t size = whole.answer.body.size();
  // Greater than 4096 shows the answer is larger than the request body, so size - 1 is a real cut.
  ASSERT_GT(size, 4096u);

  const HttpOutcome at_limit = HttpSend(Call(size));
  EXPECT_EQ(at_limit.failure, HttpFailure::None) << at_limit.error;
  EXPECT_EQ(at_limit.answer.body, whole.answer.body);

  const HttpOutcome over = HttpSend(Call(size - 1));
  EXPECT_EQ(over.failure, HttpFailure::Transport);
  // On failure no partial body is kept, even though size - 1 bytes could have been read.
  EXPECT_TRUE(over.answer.body.empty());
  EXPECT_NE(over.error.find("larger than the limit of " + std::to_string(size - 1) + " bytes"),
            std::string::npos)
      << over.error;
}

TEST_F(PeerBodyLimit, SoapClientRefusesAnOversizedAnswerBeforeReadingIt) {
  SOAPClient client = NewSOAPClient(peer_.base_url() + "/service.asmx");
  client.max_answer = 100;
  // The handler returns a default Status, so the failure checked must come from the 100-byte
  // answer limit.
  const Status st = client.CallRaw("", "<x/>", [](pugi::xml_node) { return Status(); });
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.message().find("larger than the limit of 100 bytes"), std::string::npos)
      << st.message();
}

}  // namespace
}  // namespace ov::helper
