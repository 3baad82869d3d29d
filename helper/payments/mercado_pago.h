// MercadoPago: the account's settings and the client of its REST API (checkout preferences,
// QR orders, stores, points of sale and merchant orders).
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/curl_easy.h"
#include "helper/payments/gateway_settings.h"

namespace ov::helper {

namespace mp {

// An RFC 3339 date-time as the API wrote it: the instant and the zone offset it came with.
class Time {
 public:
  Time() = default;
  static bool Parse(std::string_view text, Time* out);
  bool IsZero() const { return zero_; }
  std::chrono::sys_time<std::chrono::nanoseconds> utc() const { return utc_; }
  int offset_minutes() const { return offset_minutes_; }
  // RFC 3339, fractions only when not zero; the zero value is 0001-01-01T00:00:00Z.
  std::string ToString() const;

 private:
  std::chrono::sys_time<std::chrono::nanoseconds> utc_{};
  int offset_minutes_ = 0;
  bool zero_ = true;
};

struct Item {
  std::string Id, Title, Description;
  double UnitPrice = 0, Quantity = 0;
  std::string PictureUrl;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct BackUrls {
  std::string Failure, Pending, Success;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct Phone {
  std::string AreaCode, Number;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct Identification {
  std::string Type, Number;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct Address {
  std::string ZipCode, StreetName, StreetNumber;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct Payer {
  std::string Name, Surname, Email;
  mp::Phone Phone;
  mp::Identification Identification;
  mp::Address Address;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct Preference {
  std::string Id;
  Time Date, DateCreated;
  std::string InitPoint, StatementDescriptor;
  mp::BackUrls BackUrls;
  mp::Payer Payer;
  std::optional<std::vector<Item>> Items;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct Payment {
  double AmountRefunded = 0;
  std::string CurrencyID, DateApproved, DateCreated;
  std::int64_t Id = 0;
  std::string LastModified, OperationType;
  double ShippingCost = 0;
  std::string Status, StatusDetail;
  double TotalPaidAmount = 0, TransactionAmount = 0;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct Order {
  std::string AdditionalInfo;
  bool Cancelled = false;
  Time DateCreated;
  std::string ExternalReference;
  std::int64_t Id = 0;
  Time LastUpdated;
  std::string Marketplace, OrderStatus;
  double PaidAmount = 0;
  std::string PreferenceID;
  double RefundedAmount = 0;
  std::int64_t SanitizedVersion = 0;
  double ShippingCost = 0;
  std::string SiteID, Status;
  double TotalAmount = 0;
  std::optional<std::vector<Payment>> Payments;
  std::optional<std::vector<Item>> Items;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct Orders {
  std::optional<std::vector<Order>> Elements;
  std::int64_t NextOffset = 0, Total = 0;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct Qr {
  std::string Image, TemplateDocument, TemplateImage;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct Pos {
  std::int64_t ID = 0;
  mp::Qr Qr;
  std::string Status, DateCreated, DateLastUpdated, UUID;
  std::int64_t UserID = 0;
  std::string Name;
  bool FixedAmount = false;
  std::int64_t Category = 0;
  std::string StoreID, ExternalStoreID, ExternalID, Site, QrCode;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct Location {
  std::string AddressLine, Reference;
  double Latitude = 0, Longitude = 0;
  std::string ID, Type, City, StateID;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct Store {
  std::string ID, Name;
  Time DateCreation;
  mp::Location Location;
  std::string ExternalID;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct Paging {
  std::int64_t Total = 0, Offset = 0, Limit = 0;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct PosResults {
  mp::Paging Paging;
  std::optional<std::vector<Pos>> Results;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

struct StoresResults {
  mp::Paging Paging;
  std::optional<std::vector<Store>> Results;
  void FromJson(const gw::json& j);
  gw::ordered_json ToJson() const;
};

}  // namespace mp

// The API's base address for records made from now on (the real one unless set).
void SetMercadoPagoApiUrl(std::string url);
std::string MercadoPagoApiUrl();

// The checkout's address whose "/checkout/v1/redirect?pref_id=" pays a preference (the real
// one unless set).
void SetMercadoPagoCheckoutUrl(std::string url);
std::string MercadoPagoCheckoutUrl();

struct MercadoPago : SettingsRecord<MercadoPago> {
  static constexpr const char* kColumn = "mercadopago_json";

  ConnSQL* Conn = nullptr;
  std::string AccessToken;
  std::string StatementDescriptor;
  std::string NotificationUrl;
  std::string NotificationEndPoint;
  std::string NotificationToken;
  double Cuenta = 0;
  int Talonario = 0;
  std::string Vendedor;
  // Not stored: taken from the access token, or set by the caller for one request.
  std::string ClientID;
  std::string UserID;
  std::string UrlFailure, UrlPending, UrlSuccess;
  std::string ApiUrl = MercadoPagoApiUrl();
  std::chrono::milliseconds Timeout{30000};
  std::size_t MaxBody = kPeerBodyLimit;  // a longer answer fails the call

  // Loads the settings; true when the access token is set and has its five parts.
  bool LeerDatos(const std::string& table);
  SettingFields Fields();

  // Transport: the answer's body on status 200 or 201, nothing otherwise (logged).
  std::optional<std::string> Get(const std::string& url) const;
  std::optional<std::string> Post(const std::string& url, const std::string& body) const;
  std::optional<std::string> Put(const std::string& url, const std::string& body) const;

  std::optional<std::vector<mp::Store>> GetStores() const;
  std::optional<std::vector<mp::Pos>> GetPos(const std::string& external_store_id) const;
  std::optional<mp::Pos> GetPosByExternalId(const std::string& external_id) const;
  std::optional<mp::Pos> GetPosById(const std::string& id) const;
  std::optional<mp::Preference> AddPreference(const std::vector<mp::Item>& items,
                                              std::chrono::system_clock::time_point expiry) const;
  std::optional<mp::Preference> AddPreferenceFromJSon(const std::string& body) const;
  // Without a list of items the preference's items stay as they are.
  std::optional<mp::Preference> UpdatePreference(
      const std::string& id, const std::optional<std::vector<mp::Item>>& items,
      std::chrono::system_clock::time_point expiry) const;
  std::optional<mp::Preference> GetPreferenceFromJSon(const std::string& bytes) const;
  std::optional<std::string> GetOrderJson(const std::string& preference_id) const;
  std::optional<mp::Order> GetOrder(const std::string& preference_id) const;
  // Only addresses on the API's own scheme, host and port are called.
  std::optional<mp::Order> GetOrderByUrl(const std::string& url) const;
  std::optional<mp::Preference> AddOrderQR(const std::vector<mp::Item>& items,
                                           const std::string& external_reference,
                                           const std::string& pos_id) const;

  // The address the network calls back, or empty when `NotificationUrl` is empty.
  std::string NotificationAddress() const;

 private:
  std::optional<std::string> Call(const char* method, const std::string& url,
                                  const std::string& body) const;
};

}  // namespace ov::helper
