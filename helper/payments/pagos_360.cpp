/*
 * Converts the Pagos360 records to and from JSON and sends them to the account's REST API. Each
 * record's FromJson reads named keys through gw::Read, and ToJson writes them in a fixed key
 * order, with amounts passed through gw::Number. Pagos360 takes its token from LeerDatos; Get and
 * Post send it through SendBearer together with the object's timeout and body limit. AddPayment,
 * GetPayment, AddDebt and PayDebt wrap a record under its envelope key, call a path under BaseUrl,
 * and decode the answer. They return 0, nothing or false when the transport or the decoding fails.
 */
#include "helper/payments/pagos_360.h"

#include <spdlog/spdlog.h>

#include "helper/payments/gateway_http.h"

namespace ov::helper {

using gw::ordered_json;
using gw::Read;

void P360Item::FromJson(const gw::json& j) {
  Read(j, "description", Description);
  Read(j, "quantity", Quantity);
  Read(j, "amount", Amount);
}
ordered_json P360Item::ToJson() const {
  return {{"description", Description},
          {"quantity", gw::Number(Quantity)},
          {"amount", gw::Number(Amount)}};
}

ordered_json P360PaymentRequest::ToJson() const {
  ordered_json o = {{"description", Description},
                    {"first_due_date", FirstDueDate},
                    {"first_total", gw::Number(FirstTotal)},
                    {"payer_name", PayerName},
                    {"external_reference", ExternalReference}};
  // The second date and the second total are tested separately and sent only when set. A request
  // with one due date therefore omits both keys instead of sending "" or 0.
  if (!SecondDueDate.empty()) o["second_due_date"] = SecondDueDate;
  if (SecondTotal != 0) o["second_total"] = gw::Number(SecondTotal);
  // ordered_json keeps insertion order, so payer_email always follows the optional keys and is
  // sent even when empty.
  o["payer_email"] = PayerEmail;
  // "items" is always an array, empty rather than null when the request has no items.
  ordered_json items = ordered_json::array();
  for (const auto& item : Items) items.push_back(item.ToJson());
  o["items"] = items;
  return o;
}

void P360PaymentMetadata::FromJson(const gw::json& j) {
  Read(j, "holder_name", HolderName);
  Read(j, "holder_email", HolderEmail);
  Read(j, "authorization_code", AuthorizationCode);
  Read(j, "card_brand", CardBrand);
  Read(j, "card_last_four_digits", CardLastFourDigits);
  Read(j, "amount", Amount);
  Read(j, "installments", Installments);
  Read(j, "installment_amount", InstallmentAmount);
}
ordered_json P360PaymentMetadata::ToJson() const {
  return {{"holder_name", HolderName},
          {"holder_email", HolderEmail},
          {"authorization_code", AuthorizationCode},
          {"card_brand", CardBrand},
          {"card_last_four_digits", CardLastFourDigits},
          {"amount", gw::Number(Amount)},
          {"installments", Installments},
          {"installment_amount", gw::Number(InstallmentAmount)}};
}

void PItemResult::FromJson(const gw::json& j) {
  Read(j, "id", Id);
  Read(j, "type", Type);
  Read(j, "channel", Channel);
  Read(j, "paid_at", PaidAt);
  Read(j, "created_at", CreatedAt);
  Read(j, "available_at", AvailableAt);
  Read(j, "is_available", IsAvailable);
  Read(j, "amount", Amount);
  Read(j, "total_retentions", TotalRetentions);
  Read(j, "gross_fee", GrossFee);
  Read(j, "net_fee", NetFee);
  Read(j, "fee_iva", FeeIva);
  Read(j, "net_amount", NetAmount);
  // The nested metadata object is read by its own FromJson.
  gw::ReadObject(j, "payment_metadata", PaymentMetadata);
}
ordered_json PItemResult::ToJson() const {
  return {{"id", Id},
          {"type", Type},
          {"channel", Channel},
          {"paid_at", PaidAt},
          {"created_at", CreatedAt},
          {"available_at", AvailableAt},
          {"is_available", IsAvailable},
          {"amount", gw::Number(Amount)},
          {"total_retentions", gw::Number(TotalRetentions)},
          {"gross_fee", gw::Number(GrossFee)},
          {"net_fee", gw::Number(NetFee)},
          {"fee_iva", gw::Number(FeeIva)},
          {"net_amount", gw::Number(NetAmount)},
          {"payment_metadata", PaymentMetadata.ToJson()}};
}

void P360PaymentResponse::FromJson(const gw::json& j) {
  Read(j, "id", Id);
  Read(j, "type", Type);
  Read(j, "state", State);
  Read(j, "created_at", CreatedAt);
  Read(j, "payer_name", PayerName);
  Read(j, "description", Description);
  Read(j, "first_due_date", FirstDueDate);
  Read(j, "first_total", FirstTotal);
  Read(j, "second_due_date", SecondDueDate);
  Read(j, "second_total", SecondTotal);
  Read(j, "checkout_url", CheckoutUrl);
  Read(j, "barcode", Barcode);
  Read(j, "barcode_url", BarcodeUrl);
  Read(j, "pdf_url", Pdfurl);
  // Lists are read into optional vectors, which ToJson writes back through gw::ListJson.
  gw::ReadList(j, "request_result", RequestResult);
  gw::ReadList(j, "items", Items);
}
ordered_json P360PaymentResponse::ToJson() const {
  return {{"id", Id},
          {"type", Type},
          {"state", State},
          {"created_at", CreatedAt},
          {"payer_name", PayerName},
          {"description", Description},
          {"first_due_date", FirstDueDate},
          {"first_total", gw::Number(FirstTotal)},
          {"second_due_date", SecondDueDate},
          {"second_total", gw::Number(SecondTotal)},
          {"checkout_url", CheckoutUrl},
          {"barcode", Barcode},
          {"barcode_url", BarcodeUrl},
          {"pdf_url", Pdfurl},
          {"request_result", gw::ListJson(RequestResult)},
          {"items", gw::ListJson(Items)}};
}

void P360Debt::FromJson(const gw::json& j) {
  Read(j, "id", Id);
  Read(j, "external_reference", ExternalReference);
  Read(j, "name", Name);
  Read(j, "user_id_number", UserIdNumber);
  Read(j, "email", Email);
  Read(j, "period", Period);
  Read(j, "bill_description", BillDescription);
  Read(j, "first_due_date", FirstDueDate);
  Read(j, "first_total", FirstTotal);
  Read(j, "second_due_date", SecondDueDate);
  Read(j, "second_total", SecondTotal);
  Read(j, "description", Description);
}
ordered_json P360Debt::ToJson() const {
  ordered_json o = ordered_json::object();
  // The id is written only when nonzero, so a new debt goes out without one and AddDebt reads the
  // assigned id from the answer.
  if (Id != 0) o["id"] = Id;
  o["external_reference"] = ExternalReference;
  o["name"] = Name;
  o["user_id_number"] = UserIdNumber;
  o["email"] = Email;
  o["period"] = Period;
  o["bill_description"] = BillDescription;
  o["first_due_date"] = FirstDueDate;
  o["first_total"] = gw::Number(FirstTotal);
  if (!SecondDueDate.empty()) o["second_due_date"] = SecondDueDate;
  // As in the payment request, a single due date sends neither second_due_date nor second_total.
  if (SecondTotal != 0) o["second_total"] = gw::Number(SecondTotal);
  o["description"] = Description;
  return o;
}

ordered_json P360DebtPay::ToJson() const {
  return {{"external_reference", ExternalReference},
          {"period", Period},
          {"bill_description", BillDescription}};
}

void P360DebtPayResponse::FromJson(const gw::json& j) { Read(j, "message", Message); }

void P360DebtResponse::FromJson(const gw::json& j) {
  Read(j, "id", ID);
  Read(j, "period", Period);
  Read(j, "description", Description);
}
ordered_json P360DebtResponse::ToJson() const {
  ordered_json o = ordered_json::object();
  // Here the id is a string and is omitted when empty.
  if (!ID.empty()) o["id"] = ID;
  o["period"] = Period;
  o["description"] = Description;
  return o;
}

void P360DataResponse::FromJson(const gw::json& j) {
  Read(j, "available_at", AvailableAt);
  Read(j, "channel", Channel);
  Read(j, "description", Description);
  Read(j, "fee_iva", FeeIva);
  Read(j, "id", ID);
  Read(j, "informate_at", InformateAt);
  Read(j, "name", Name);
  Read(j, "net_amount", NetAmount);
  Read(j, "net_fee", NetFee);
  Read(j, "paid_at", PaidAt);
  Read(j, "paid_total", PaidTotal);
  Read(j, "reference", Reference);
  gw::ReadList(j, "debts", Debts);
}
// Every amount in this record is a string member, so ToJson writes it unchanged rather than
// through gw::Number.
ordered_json P360DataResponse::ToJson() const {
  return {{"available_at", AvailableAt}, {"channel", Channel},   {"description", Description},
          {"fee_iva", FeeIva},           {"id", ID},             {"informate_at", InformateAt},
          {"name", Name},                {"net_amount", NetAmount}, {"net_fee", NetFee},
          {"paid_at", PaidAt},           {"paid_total", PaidTotal}, {"reference", Reference},
          {"debts", gw::ListJson(Debts)}};
}

void P360PaymentDebtResponse::FromJson(const gw::json& j) {
  gw::ReadList(j, "data", Data);
  Read(j, "total_count", TotalCount);
}
ordered_json P360PaymentDebtResponse::ToJson() const {
  return {{"data", gw::ListJson(Data)}, {"total_count", TotalCount}};
}

namespace {

// The gateway name and the operation label are passed to gw::DecodeAnswer. An empty optional means
// the body could not be decoded into T.
template <class T>
std::optional<T> Decode(const std::string& body, const char* operation) {
  return gw::DecodeAnswer<T>(body, "Pagos360", operation);
}

// Only the id of a created payment request is read from the answer.
struct IdOnly {
  std::int64_t Id = 0;
  void FromJson(const gw::json& j) { Read(j, "id", Id); }
};

}  // namespace

// Timeout and MaxBody are not listed here, so loading leaves their defaults in place.
SettingFields Pagos360::Fields() {
  return {{"AccessToken", &AccessToken, 0, true},
          {"Url", &Url},
          {"Cuenta", &Cuenta},
          {"Talonario", &Talonario},
          {"Vendedor", &Vendedor, 10},
          {"Autogestion", &Autogestion}};
}

bool Pagos360::LeerDatos(const std::string& table) {
  // A record that loads but has no token counts as not set up.
  return Load(table, nullptr) != Loaded::Failed && !AccessToken.empty();
}

namespace {

std::optional<std::string> Call(const Pagos360& p, const char* method, const std::string& url,
                                const std::string& body) {
  // Timeout and MaxBody are read on every call, so changing them affects the next request.
  return SendBearer({"Pagos360", p.AccessToken, p.Timeout, p.MaxBody}, method, url, body);
}

}  // namespace

std::optional<std::string> Pagos360::Get(const std::string& url) const {
  return Call(*this, "GET", url, {});
}

std::optional<std::string> Pagos360::Post(const std::string& url, const std::string& body) const {
  return Call(*this, "POST", url, body);
}

// The request travels under a "payment_request" envelope. A transport failure and an undecodable
// answer both give 0, so callers cannot tell them apart.
std::int64_t Pagos360::AddPayment(const P360PaymentRequest& request) const {
  const ordered_json body = {{"payment_request", request.ToJson()}};
  const auto answer = Post(BaseUrl() + "/payment-request", gw::Dump(body));
  if (!answer) return 0;
  const auto created = Decode<IdOnly>(*answer, "AddPayment");
  return created ? created->Id : 0;
}

std::optional<P360PaymentResponse> Pagos360::GetPayment(std::int64_t id) const {
  const auto answer = Get(BaseUrl() + "/payment-request/" + std::to_string(id));
  if (!answer) return std::nullopt;
  return Decode<P360PaymentResponse>(*answer, "GetPayment");
}

std::int64_t Pagos360::AddDebt(const P360Debt& debt) const {
  const ordered_json body = {{"debt", debt.ToJson()}};
  const auto answer = Post(BaseUrl() + "/debts", gw::Dump(body));
  if (!answer) return 0;
  // The answer is decoded as a whole debt, and only its Id is kept.
  const auto created = Decode<P360Debt>(*answer, "AddDebt");
  return created ? created->Id : 0;
}

// Each debt is posted separately to /debts/pay. A failed post sets the result to false and moves
// on to the next debt; an empty list returns true without any call.
bool Pagos360::PayDebt(const std::vector<P360DebtPay>& debts) const {
  bool all_taken = true;
  for (const auto& debt : debts) {
    const ordered_json body = {{"debt", debt.ToJson()}};
    const auto answer = Post(BaseUrl() + "/debts/pay", gw::Dump(body));
    if (!answer) {
      all_taken = false;
      continue;
    }
    // The status already says the debt was taken; the body is only checked for the log.
    (void)Decode<P360DebtPayResponse>(*answer, "PayDebt");
  }
  return all_taken;
}

}  // namespace ov::helper
