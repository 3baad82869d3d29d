// Pagos360: the account's settings and the client of its REST API (payment requests, debts of
// the self-service mode and their payments).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "helper/curl_easy.h"
#include "helper/payments/gateway_settings.h"

namespace ov::helper {

struct P360Item {
  std::string Description;
  double Quantity = 0, Amount = 0;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct P360PaymentRequest {
  std::string Description, FirstDueDate;
  double FirstTotal = 0;
  std::string PayerName, ExternalReference, SecondDueDate;
  double SecondTotal = 0;
  std::string PayerEmail;
  std::vector<P360Item> Items;
  gw::ordered_json ToJson() const;
};

struct P360PaymentMetadata {
  std::string HolderName, HolderEmail, AuthorizationCode, CardBrand, CardLastFourDigits;
  double Amount = 0;
  std::int64_t Installments = 0;
  double InstallmentAmount = 0;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct PItemResult {
  std::int64_t Id = 0;
  std::string Type, Channel, PaidAt, CreatedAt, AvailableAt;
  bool IsAvailable = false;
  double Amount = 0, TotalRetentions = 0, GrossFee = 0, NetFee = 0, FeeIva = 0, NetAmount = 0;
  P360PaymentMetadata PaymentMetadata;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct P360PaymentResponse {
  std::int64_t Id = 0;
  std::string Type, State, CreatedAt, PayerName, Description, FirstDueDate;
  double FirstTotal = 0;
  std::string SecondDueDate;
  double SecondTotal = 0;
  std::string CheckoutUrl, Barcode, BarcodeUrl, Pdfurl;
  std::optional<std::vector<PItemResult>> RequestResult;
  std::optional<std::vector<P360Item>> Items;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct P360Debt {
  std::int64_t Id = 0;
  std::string ExternalReference, Name, UserIdNumber, Email, Period, BillDescription, FirstDueDate;
  double FirstTotal = 0;
  std::string SecondDueDate;
  double SecondTotal = 0;
  std::string Description;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct P360DebtPay {
  std::string ExternalReference, Period, BillDescription;
  gw::ordered_json ToJson() const;
};

struct P360DebtPayResponse {
  std::string Message;
  void FromJson(const gw::json& j);
};

struct P360DebtResponse {
  std::string ID, Period, Description;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct P360DataResponse {
  std::string AvailableAt, Channel, Description, FeeIva, ID, InformateAt, Name, NetAmount, NetFee,
      PaidAt, PaidTotal, Reference;
  std::optional<std::vector<P360DebtResponse>> Debts;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct P360PaymentDebtResponse {
  std::optional<std::vector<P360DataResponse>> Data;
  std::int64_t TotalCount = 0;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct Pagos360 : SettingsRecord<Pagos360> {
  static constexpr const char* kColumn = "p360_json";
  static constexpr const char* kDefaultUrl = "https://api.pagos360.com";

  ConnSQL* Conn = nullptr;
  std::string AccessToken;
  std::string Url;  // empty: the network's own address
  double Cuenta = 0;
  int Talonario = 0;
  std::string Vendedor;
  bool Autogestion = false;
  std::chrono::milliseconds Timeout{30000};  // not stored
  std::size_t MaxBody = kPeerBodyLimit;      // not stored; a longer answer fails the call

  // Loads the settings; true when the access token is set.
  bool LeerDatos(const std::string& table);
  SettingFields Fields();
  std::string BaseUrl() const { return Url.empty() ? kDefaultUrl : Url; }

  // Transport: the answer's body on status 200 or 201, nothing otherwise (logged).
  std::optional<std::string> Get(const std::string& url) const;
  std::optional<std::string> Post(const std::string& url, const std::string& body) const;

  // The id of the created request; 0 on any failure.
  std::int64_t AddPayment(const P360PaymentRequest& request) const;
  std::optional<P360PaymentResponse> GetPayment(std::int64_t id) const;
  // The id of the created debt; 0 on any failure.
  std::int64_t AddDebt(const P360Debt& debt) const;
  // Reports every debt in turn, a refused one not stopping the rest; true when all were taken.
  bool PayDebt(const std::vector<P360DebtPay>& debts) const;
};

}  // namespace ov::helper
