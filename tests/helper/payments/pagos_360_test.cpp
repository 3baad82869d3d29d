// The Pagos360 client against the project's Pagos360 stand-in.
#include "helper/payments/pagos_360.h"

#include <gtest/gtest.h>

#include "tests/helper/payments/gateway_test_support.h"
#include "tests/support/log_capture.h"
#include "tests/support/standin.h"

namespace ov::helper {
namespace {

using nlohmann::json;

constexpr const char* kKey = "p360-key-0f9e8d7c";

class Pagos360Client : public ::testing::Test {
 protected:
  Pagos360Client() : peer_({.peer = "pagos360", .options = {std::string("token=") + kKey}}) {
    p360_.AccessToken = kKey;
    p360_.Url = peer_.base_url();
    p360_.Timeout = std::chrono::milliseconds(1500);
  }
  json Sent() { return test::Recorded(peer_); }
  static json Body(const json& request) { return json::parse(request["body"].get<std::string>()); }
  static P360PaymentRequest Request() {
    P360PaymentRequest r;
    r.Description = "Cuota mayo";
    r.FirstDueDate = "31-05-2024";
    r.FirstTotal = 1000;
    r.PayerName = "Ana Pérez";
    r.ExternalReference = "SOC-15-202405";
    r.PayerEmail = "ana@example.com";
    r.Items = {{.Description = "Cuota social", .Quantity = 1, .Amount = 1000}};
    return r;
  }

  test::StandIn peer_;
  Pagos360 p360_;
};

TEST_F(Pagos360Client, PaymentRequestLeavesOutEachEmptySecondDueOnItsOwn) {
  const struct { const char* date; double total; bool has_date, has_total; } cases[] = {
      {"", 0, false, false}, {"15-06-2024", 0, true, false}, {"", 1100, false, true},
      {"15-06-2024", 1100, true, true}};
  for (const auto& c : cases) {
    P360PaymentRequest r = Request();
    r.SecondDueDate = c.date;
    r.SecondTotal = c.total;
    EXPECT_GT(p360_.AddPayment(r), 0);  // the stand-in answers 201
    const json sent = Sent().back();
    EXPECT_EQ(sent["path"], "/payment-request");
    EXPECT_EQ(sent["headers"]["authorization"], std::string("Bearer ") + kKey);
    const json pr = Body(sent)["payment_request"];
    EXPECT_EQ(pr.contains("second_due_date"), c.has_date) << c.date << " " << c.total;
    EXPECT_EQ(pr.contains("second_total"), c.has_total) << c.date << " " << c.total;
    EXPECT_EQ(pr["payer_name"], "Ana Pérez");
    EXPECT_EQ(pr["items"][0]["amount"], 1000);
  }
}

TEST_F(Pagos360Client, PaymentReadBackWithItsCollections) {
  const std::int64_t id = p360_.AddPayment(Request());
  ASSERT_GT(id, 0);
  const auto paid = p360_.GetPayment(id);
  ASSERT_TRUE(paid);
  EXPECT_EQ(paid->Id, id);
  EXPECT_EQ(paid->State, "paid");
  ASSERT_TRUE(paid->RequestResult);
  EXPECT_EQ(paid->RequestResult->at(0).PaymentMetadata.CardLastFourDigits, "4242");
  EXPECT_DOUBLE_EQ(paid->RequestResult->at(0).NetAmount, 987.5);
  EXPECT_EQ(Sent().back()["path"], "/payment-request/" + std::to_string(id));
  EXPECT_FALSE(p360_.GetPayment(999999));
}

TEST_F(Pagos360Client, DebtWithoutIdIsSentWithoutIt) {
  P360Debt debt;
  debt.ExternalReference = "SOC-15-202405";
  debt.Name = "Ana Pérez";
  debt.Period = "202405";
  debt.FirstDueDate = "31-05-2024";
  debt.FirstTotal = 1000;
  EXPECT_GT(p360_.AddDebt(debt), 0);
  const json sent = Body(Sent().back())["debt"];
  EXPECT_FALSE(sent.contains("id"));
  EXPECT_FALSE(sent.contains("second_due_date"));
  EXPECT_FALSE(sent.contains("second_total"));
  debt.Id = 77;
  EXPECT_EQ(debt.ToJson().begin().key(), "id");
}

TEST_F(Pagos360Client, PayDebtSendsEveryDebtAndReportsARefusal) {
  EXPECT_TRUE(p360_.PayDebt({}));
  EXPECT_TRUE(Sent().empty());
  const std::vector<P360DebtPay> debts = {{"SOC-1", "202405", "Cuota"},
                                          {"RECHAZAR", "202405", "Cuota"},
                                          {"SOC-3", "202405", "Cuota"}};
  test::LogCapture log;
  EXPECT_FALSE(p360_.PayDebt(debts));
  const json sent = Sent();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(Body(sent[2])["debt"]["external_reference"], "SOC-3");
  EXPECT_NE(log.text().find("Error POST"), std::string::npos);
  EXPECT_TRUE(p360_.PayDebt({debts[0], debts[2]}));
}

TEST_F(Pagos360Client, PeerFailuresGiveZeroAndNeverLogTheKey) {
  const struct { const char* payer; const char* description; const char* key; const char* log; } cases[] = {
      {"RECHAZAR", "Cuota", kKey, "Unprocessable Entity"},
      {"Ana", "MALFORMADO", kKey, "Pagos360. Error AddPayment"},
      {"Ana", "LENTO", kKey, "timed out"},
      {"Ana", "Cuota", "otra-clave", "Unauthorized"},
  };
  for (const auto& c : cases) {
    Pagos360 p = p360_;
    p.AccessToken = c.key;
    p.Timeout = std::chrono::milliseconds(500);
    P360PaymentRequest r = Request();
    r.PayerName = c.payer;
    r.Description = c.description;
    test::LogCapture log;
    EXPECT_EQ(p.AddPayment(r), 0) << c.log;
    EXPECT_NE(log.text().find(c.log), std::string::npos) << log.text();
    EXPECT_EQ(log.text().find(c.key), std::string::npos) << log.text();
  }
  Pagos360 bad = p360_;
  bad.Url = "http://[::1";
  test::LogCapture log;
  EXPECT_EQ(bad.AddDebt({}), 0);
  EXPECT_NE(log.text(), "");
}

TEST_F(Pagos360Client, SelfServicePaymentListThroughGet) {
  const auto body = p360_.Get(p360_.Url + "/payments?paid_at_gte=01-05-2024&paid_at_lte=31-05-2024");
  ASSERT_TRUE(body);
  P360PaymentDebtResponse list;
  list.FromJson(json::parse(*body));
  ASSERT_TRUE(list.Data);
  EXPECT_EQ(list.TotalCount, 1);
  ASSERT_TRUE(list.Data->at(0).Debts);
  EXPECT_EQ(list.Data->at(0).Debts->at(0).Period, "202405");
  EXPECT_EQ(Sent().back()["query"]["paid_at_gte"], "01-05-2024");
}

}  // namespace
}  // namespace ov::helper
