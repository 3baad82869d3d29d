/*
 * Holds the MercadoPago API records and the client that calls the API. Each record fills itself
 * from a decoded answer through the gw readers: keys ignore case, absent keys keep defaults, and a
 * wrong kind fails the whole answer. Each record writes itself back with ToJson. Time keeps an RFC
 * 3339 timestamp as a UTC instant plus the offset it was written with. The settings record loads
 * through SettingsRecord, then LeerDatos derives ClientID and UserID from the access token; every
 * request goes through Call and SendBearer, and answers are decoded by Decode.
 */
#include "helper/payments/mercado_pago.h"

#include <spdlog/spdlog.h>

#include <charconv>
#include <ctime>
#include <memory>
#include <mutex>

#include "helper/curl_easy.h"
#include "helper/payments/gateway_http.h"

namespace ov::helper {

namespace mp {

using gw::ordered_json;
using gw::Read;

namespace {

// Reads exactly n decimal digits at `at`. Returns false when the text is too short or any
// character is not a digit, leaving *out untouched.
bool Digits(std::string_view text, std::size_t at, std::size_t n, int* out) {
  if (at + n > text.size()) return false;
  int v = 0;
  for (std::size_t i = at; i < at + n; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
  }
  *out = v;
  return true;
}

// Absent or null keeps the stored Time. A present value must be a string that Parse accepts, or
// the whole answer fails.
void ReadTime(const gw::json& object, std::string_view key, Time& out) {
  if (const gw::json* v = gw::Find(object, key)) {
    if (!v->is_string() || !Time::Parse(v->get<std::string>(), &out)) {
      throw gw::DecodeError(std::string(key) + ": se esperaba una fecha RFC 3339");
    }
  }
}

}  // namespace

bool Time::Parse(std::string_view t, Time* out) {
  int year, month, day, hour, minute, second;
  // Fixed layout up to the seconds. Digits checks the year's bounds itself, and the size test of
  // 20 guarantees that index 19 exists for the fraction or zone that must follow.
  if (!Digits(t, 0, 4, &year) || t.size() < 20 || t[4] != '-' || !Digits(t, 5, 2, &month) ||
      t[7] != '-' || !Digits(t, 8, 2, &day) || (t[10] != 'T' && t[10] != 't') ||
      !Digits(t, 11, 2, &hour) || t[13] != ':' || !Digits(t, 14, 2, &minute) || t[16] != ':' ||
      !Digits(t, 17, 2, &second)) {
    return false;
  }
  std::size_t at = 19;
  std::int64_t nanos = 0;
  if (t[at] == '.') {
    std::size_t digits = 0;
    // Up to nine fraction digits are kept as nanoseconds; any further digits are consumed and
    // dropped. ".5" gives one digit and nanos 5, which the next loop scales to 500000000.
    for (++at; at < t.size() && t[at] >= '0' && t[at] <= '9'; ++at, ++digits) {
      if (digits < 9) nanos = nanos * 10 + (t[at] - '0');
    }
    if (digits == 0) return false;
    for (; digits < 9; ++digits) nanos *= 10;
  }
  int offset = 0;
  if (at < t.size() && (t[at] == 'Z' || t[at] == 'z')) {
    ++at;
  } else {
    int oh, om;
    // A numeric offset must be exactly the last six characters, "+hh:mm" or "-hh:mm"; "-03:00"
    // gives offset -180.
    if (at + 6 != t.size() || (t[at] != '+' && t[at] != '-') || !Digits(t, at + 1, 2, &oh) ||
        t[at + 3] != ':' || !Digits(t, at + 4, 2, &om) || oh > 23 || om > 59) {
      return false;
    }
    offset = (t[at] == '-' ? -1 : 1) * (oh * 60 + om);
    at += 6;
  }
  if (at != t.size()) return false;
  const std::chrono::year_month_day ymd{std::chrono::year(year), std::chrono::month(month),
                                        std::chrono::day(day)};
  // A second of 60 is accepted for a leap second, and ymd.ok() rejects impossible days such as day
  // 31 of month 4.
  if (!ymd.ok() || hour > 23 || minute > 59 || second > 60) return false;
  using namespace std::chrono;
  // Stored as UTC by subtracting the offset, so with -180 the instant is the written time plus
  // three hours.
  out->utc_ = sys_days(ymd) + hours(hour) + minutes(minute) + seconds(second) +
              nanoseconds(nanos) - minutes(offset);
  out->offset_minutes_ = offset;
  out->zero_ = false;
  return true;
}

std::string Time::ToString() const {
  using namespace std::chrono;
  // The zero value prints its fixed text instead of the stored instant.
  if (zero_) return "0001-01-01T00:00:00Z";
  // Adds the offset back, so the text shows the same wall time and offset that were parsed.
  const auto local = utc_ + minutes(offset_minutes_);
  const auto day = floor<days>(local);
  const year_month_day ymd(day);
  const hh_mm_ss<nanoseconds> hms(local - day);
  std::string out = fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}", int(ymd.year()),
                                unsigned(ymd.month()), unsigned(ymd.day()), hms.hours().count(),
                                hms.minutes().count(), hms.seconds().count());
  if (const auto frac = hms.subseconds().count(); frac != 0) {
    std::string digits = fmt::format("{:09}", frac);
    // Trailing zeros are trimmed, so 500000000 nanoseconds prints ".5"; a zero fraction prints
    // nothing.
    digits.erase(digits.find_last_not_of('0') + 1);
    out += "." + digits;
  }
  if (offset_minutes_ == 0) return out + "Z";
  const int abs = offset_minutes_ < 0 ? -offset_minutes_ : offset_minutes_;
  // A zero offset prints "Z", so input written with "+00:00" comes back as "Z".
  return out + fmt::format("{}{:02}:{:02}", offset_minutes_ < 0 ? '-' : '+', abs / 60, abs % 60);
}

void Item::FromJson(const gw::json& j) {
  Read(j, "id", Id);
  Read(j, "title", Title);
  Read(j, "description", Description);
  Read(j, "unit_price", UnitPrice);
  Read(j, "quantity", Quantity);
  Read(j, "picture_url", PictureUrl);
}
ordered_json Item::ToJson() const {
  ordered_json o = {{"id", Id}, {"title", Title}, {"description", Description},
                    {"unit_price", gw::Number(UnitPrice)}, {"quantity", gw::Number(Quantity)}};
  // picture_url is written only when set.
  if (!PictureUrl.empty()) o["picture_url"] = PictureUrl;
  return o;
}

void BackUrls::FromJson(const gw::json& j) {
  Read(j, "failure", Failure);
  Read(j, "pending", Pending);
  Read(j, "success", Success);
}
ordered_json BackUrls::ToJson() const {
  return {{"failure", Failure}, {"pending", Pending}, {"success", Success}};
}

void Phone::FromJson(const gw::json& j) {
  Read(j, "area_code", AreaCode);
  Read(j, "number", Number);
}
ordered_json Phone::ToJson() const { return {{"area_code", AreaCode}, {"number", Number}}; }

void Identification::FromJson(const gw::json& j) {
  Read(j, "type", Type);
  Read(j, "number", Number);
}
ordered_json Identification::ToJson() const { return {{"type", Type}, {"number", Number}}; }

void Address::FromJson(const gw::json& j) {
  Read(j, "zip_code", ZipCode);
  Read(j, "street_name", StreetName);
  Read(j, "street_number", StreetNumber);
}
ordered_json Address::ToJson() const {
  return {{"zip_code", ZipCode}, {"street_name", StreetName}, {"street_number", StreetNumber}};
}

void Payer::FromJson(const gw::json& j) {
  Read(j, "name", Name);
  Read(j, "surname", Surname);
  Read(j, "email", Email);
  // A nested member that is present but not an object fails the whole read.
  gw::ReadObject(j, "phone", Phone);
  gw::ReadObject(j, "identification", Identification);
  gw::ReadObject(j, "address", Address);
}
ordered_json Payer::ToJson() const {
  return {{"name", Name},
          {"surname", Surname},
          {"email", Email},
          {"phone", Phone.ToJson()},
          {"identification", Identification.ToJson()},
          {"address", Address.ToJson()}};
}

void Preference::FromJson(const gw::json& j) {
  Read(j, "id", Id);
  ReadTime(j, "date", Date);
  ReadTime(j, "date_created", DateCreated);
  Read(j, "init_point", InitPoint);
  Read(j, "statement_descriptor", StatementDescriptor);
  gw::ReadObject(j, "back_urls", BackUrls);
  gw::ReadObject(j, "payer", Payer);
  // Items stays absent when the key is missing or null; null elements become default-built items.
  gw::ReadList(j, "items", Items);
}
ordered_json Preference::ToJson() const {
  ordered_json o = ordered_json::object();
  // An empty id or init_point is left out, so a new preference sends no empty id.
  if (!Id.empty()) o["id"] = Id;
  o["date"] = Date.ToString();
  o["date_created"] = DateCreated.ToString();
  if (!InitPoint.empty()) o["init_point"] = InitPoint;
  o["statement_descriptor"] = StatementDescriptor;
  o["back_urls"] = BackUrls.ToJson();
  o["payer"] = Payer.ToJson();
  // An absent list serialises as null.
  o["items"] = gw::ListJson(Items);
  return o;
}

void Payment::FromJson(const gw::json& j) {
  Read(j, "amount_refunded", AmountRefunded);
  Read(j, "currency_id", CurrencyID);
  Read(j, "date_approved", DateApproved);
  Read(j, "date_created", DateCreated);
  Read(j, "id", Id);
  Read(j, "last_modified", LastModified);
  Read(j, "operation_type", OperationType);
  Read(j, "shipping_cost", ShippingCost);
  Read(j, "status", Status);
  Read(j, "status_detail", StatusDetail);
  Read(j, "total_paid_amount", TotalPaidAmount);
  Read(j, "transaction_amount", TransactionAmount);
}
ordered_json Payment::ToJson() const {
  return {{"amount_refunded", gw::Number(AmountRefunded)},
          {"currency_id", CurrencyID},
          {"date_approved", DateApproved},
          {"date_created", DateCreated},
          {"id", Id},
          {"last_modified", LastModified},
          {"operation_type", OperationType},
          {"shipping_cost", gw::Number(ShippingCost)},
          {"status", Status},
          {"status_detail", StatusDetail},
          {"total_paid_amount", gw::Number(TotalPaidAmount)},
          {"transaction_amount", gw::Number(TransactionAmount)}};
}

void Order::FromJson(const gw::json& j) {
  Read(j, "additional_info", AdditionalInfo);
  Read(j, "cancelled", Cancelled);
  ReadTime(j, "date_created", DateCreated);
  Read(j, "external_reference", ExternalReference);
  Read(j, "id", Id);
  ReadTime(j, "last_updated", LastUpdated);
  Read(j, "marketplace", Marketplace);
  Read(j, "order_status", OrderStatus);
  Read(j, "paid_amount", PaidAmount);
  Read(j, "preference_id", PreferenceID);
  Read(j, "refunded_amount", RefundedAmount);
  Read(j, "sanitized_version", SanitizedVersion);
  Read(j, "shipping_cost", ShippingCost);
  Read(j, "site_id", SiteID);
  Read(j, "status", Status);
  Read(j, "total_amount", TotalAmount);
  gw::ReadList(j, "payments", Payments);
  gw::ReadList(j, "items", Items);
}
ordered_json Order::ToJson() const {
  // Timestamps go out through Time::ToString, and absent lists go out as null.
  return {{"additional_info", AdditionalInfo},
          {"cancelled", Cancelled},
          {"date_created", DateCreated.ToString()},
          {"external_reference", ExternalReference},
          {"id", Id},
          {"last_updated", LastUpdated.ToString()},
          {"marketplace", Marketplace},
          {"order_status", OrderStatus},
          {"paid_amount", gw::Number(PaidAmount)},
          {"preference_id", PreferenceID},
          {"refunded_amount", gw::Number(RefundedAmount)},
          {"sanitized_version", SanitizedVersion},
          {"shipping_cost", gw::Number(ShippingCost)},
          {"site_id", SiteID},
          {"status", Status},
          {"total_amount", gw::Number(TotalAmount)},
          {"payments", gw::ListJson(Payments)},
          {"items", gw::ListJson(Items)}};
}

void Orders::FromJson(const gw::json& j) {
  gw::ReadList(j, "elements", Elements);
  Read(j, "next_offset", NextOffset);
  Read(j, "total", Total);
}
ordered_json Orders::ToJson() const {
  return {{"elements", gw::ListJson(Elements)}, {"next_offset", NextOffset}, {"total", Total}};
}

void Qr::FromJson(const gw::json& j) {
  Read(j, "image", Image);
  Read(j, "template_document", TemplateDocument);
  Read(j, "template_image", TemplateImage);
}
ordered_json Qr::ToJson() const {
  return {{"image", Image}, {"template_document", TemplateDocument},
          {"template_image", TemplateImage}};
}

void Pos::FromJson(const gw::json& j) {
  Read(j, "id", ID);
  gw::ReadObject(j, "qr", Qr);
  Read(j, "status", Status);
  Read(j, "date_created", DateCreated);
  Read(j, "date_last_updated", DateLastUpdated);
  Read(j, "uuid", UUID);
  Read(j, "user_id", UserID);
  Read(j, "name", Name);
  Read(j, "fixed_amount", FixedAmount);
  Read(j, "category", Category);
  Read(j, "store_id", StoreID);
  Read(j, "external_store_id", ExternalStoreID);
  Read(j, "external_id", ExternalID);
  Read(j, "site", Site);
  Read(j, "qr_code", QrCode);
}
ordered_json Pos::ToJson() const {
  return {{"id", ID},
          {"qr", Qr.ToJson()},
          {"status", Status},
          {"date_created", DateCreated},
          {"date_last_updated", DateLastUpdated},
          {"uuid", UUID},
          {"user_id", UserID},
          {"name", Name},
          {"fixed_amount", FixedAmount},
          {"category", Category},
          {"store_id", StoreID},
          {"external_store_id", ExternalStoreID},
          {"external_id", ExternalID},
          {"site", Site},
          {"qr_code", QrCode}};
}

void Location::FromJson(const gw::json& j) {
  Read(j, "address_line", AddressLine);
  Read(j, "reference", Reference);
  Read(j, "latitude", Latitude);
  Read(j, "longitude", Longitude);
  Read(j, "id", ID);
  Read(j, "type", Type);
  Read(j, "city", City);
  Read(j, "state_id", StateID);
}
ordered_json Location::ToJson() const {
  return {{"address_line", AddressLine}, {"reference", Reference},
          {"latitude", gw::Number(Latitude)}, {"longitude", gw::Number(Longitude)},
          {"id", ID}, {"type", Type}, {"city", City}, {"state_id", StateID}};
}

void Store::FromJson(const gw::json& j) {
  Read(j, "id", ID);
  Read(j, "name", Name);
  ReadTime(j, "date_creation", DateCreation);
  gw::ReadObject(j, "location", Location);
  Read(j, "external_id", ExternalID);
}
ordered_json Store::ToJson() const {
  return {{"id", ID}, {"name", Name}, {"date_creation", DateCreation.ToString()},
          {"location", Location.ToJson()}, {"external_id", ExternalID}};
}

void Paging::FromJson(const gw::json& j) {
  Read(j, "total", Total);
  Read(j, "offset", Offset);
  Read(j, "limit", Limit);
}
ordered_json Paging::ToJson() const {
  return {{"total", Total}, {"offset", Offset}, {"limit", Limit}};
}

void PosResults::FromJson(const gw::json& j) {
  gw::ReadObject(j, "paging", Paging);
  gw::ReadList(j, "results", Results);
}
ordered_json PosResults::ToJson() const {
  return {{"paging", Paging.ToJson()}, {"results", gw::ListJson(Results)}};
}

void StoresResults::FromJson(const gw::json& j) {
  gw::ReadObject(j, "paging", Paging);
  gw::ReadList(j, "results", Results);
}
ordered_json StoresResults::ToJson() const {
  return {{"paging", Paging.ToJson()}, {"results", gw::ListJson(Results)}};
}

}  // namespace mp

namespace {

// The service's integrator id at MercadoPago, the same on every call.
constexpr const char* kIntegratorHeader = "x-integrator-id: dev_e7c2f6b4d1a85c3f9e07b2d4c8f1a6e3";

// A caller's value as one part of an address: it can add no query key and no path step.
std::string UrlPart(const std::string& value) {
  // curl_easy_escape percent-encodes bytes outside the unreserved set, so "/", "?" or "&" in a
  // value cannot start a path step or query key. A null result yields an empty part.
  std::unique_ptr<char, decltype(&curl_free)> e(
      curl_easy_escape(nullptr, value.data(), static_cast<int>(value.size())), &curl_free);
  return e ? std::string(e.get()) : std::string();
}

// Guards api_url, the process-wide override; while it is empty, MercadoPagoApiUrl returns kApiUrl.
std::mutex api_url_mutex;
constexpr const char* kApiUrl = "https://api.mercadopago.com";
std::string api_url;

// Every answer is decoded under the network name "MercadoPago"; passing `log` false keeps decoding
// failures out of the log.
template <class T>
std::optional<T> Decode(const std::string& body, const char* operation, bool log) {
  return gw::DecodeAnswer<T>(body, "MercadoPago", operation, log);
}

// yyyy-MM-ddTHH:mm:ss±hh:mm in the service's time zone.
std::string ExpiryText(std::chrono::system_clock::time_point expiry) {
  // Formats in the host's local zone. tm_gmtoff is in seconds east of UTC, so -10800 becomes -180
  // minutes and prints "-03:00".
  const std::time_t t = std::chrono::system_clock::to_time_t(expiry);
  std::tm tm{};
  localtime_r(&t, &tm);
  const long off = tm.tm_gmtoff / 60;
  const long abs = off < 0 ? -off : off;
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}{}{:02}:{:02}", tm.tm_year + 1900,
                     tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                     off < 0 ? '-' : '+', abs / 60, abs % 60);
}

gw::json ItemsJson(const std::vector<mp::Item>& items) {
  gw::json list = gw::json::array();
  for (const auto& item : items) {
    // Outbound items always carry currency ARS and repeat the title as description; picture_url is
    // sent even when empty.
    list.push_back({{"currency_id", "ARS"},
                    {"description", item.Title},
                    {"id", item.Id},
                    {"picture_url", item.PictureUrl},
                    {"quantity", item.Quantity},
                    {"title", item.Title},
                    {"unit_price", item.UnitPrice}});
  }
  return list;
}

}  // namespace

namespace {
// Guards checkout_url; while it is empty, MercadoPagoCheckoutUrl returns the public site.
std::mutex checkout_url_mutex;
std::string checkout_url;
}  // namespace

void SetMercadoPagoCheckoutUrl(std::string url) {
  std::lock_guard lock(checkout_url_mutex);
  checkout_url = std::move(url);
}

std::string MercadoPagoCheckoutUrl() {
  std::lock_guard lock(checkout_url_mutex);
  return checkout_url.empty() ? "https://www.mercadopago.com.ar" : checkout_url;
}

void SetMercadoPagoApiUrl(std::string url) {
  std::lock_guard lock(api_url_mutex);
  api_url = std::move(url);
}

std::string MercadoPagoApiUrl() {
  std::lock_guard lock(api_url_mutex);
  return api_url.empty() ? kApiUrl : api_url;
}

SettingFields MercadoPago::Fields() {
  // Both tokens are secrets: masked in client replies and kept when posted back as the mask.
  // Vendedor is limited to ten characters.
  return {{"AccessToken", &AccessToken, 0, true},
          {"StatementDescriptor", &StatementDescriptor},
          {"NotificationUrl", &NotificationUrl},
          {"NotificationEndPoint", &NotificationEndPoint},
          {"NotificationToken", &NotificationToken, 0, true},
          {"Cuenta", &Cuenta},
          {"Talonario", &Talonario},
          {"Vendedor", &Vendedor, 10}};
}

bool MercadoPago::LeerDatos(const std::string& table) {
  // Unlike Link, a missing column, empty text or undecodable document all fail here, and a
  // decoding error is logged.
  if (Load(table, "MercadoPago") != Loaded::Ok) return false;
  if (!AccessToken.empty()) {
    std::vector<std::string> parts;
    // Splits the token on '-'. The last part runs to the end because substr with npos takes the
    // rest.
    for (std::size_t start = 0;;) {
      const auto dash = AccessToken.find('-', start);
      parts.push_back(AccessToken.substr(start, dash - start));
      if (dash == std::string::npos) break;
      start = dash + 1;
    }
    if (parts.size() < 5) {
      SPDLOG_ERROR("stacktrace from panic: \nMercadoPago.LeerDatos: AccessToken con {} partes, "
                   "se esperaban al menos 5",
                   parts.size());
      return false;
    }
    // With parts A-B-C-D-E, ClientID becomes "B" and UserID "E". GetStores and AddOrderQR put
    // UserID into their paths, so LeerDatos must succeed before they are called.
    ClientID = parts[1];
    UserID = parts[4];
  }
  // An empty token loads without error but reports false.
  return !AccessToken.empty();
}

std::optional<std::string> MercadoPago::Call(const char* method, const std::string& url,
                                             const std::string& body) const {
  // Built on each call. The integrator header goes on every request, and NotificationToken is
  // passed as the second secret, so neither token can appear in a logged failure.
  const BearerCall api{"MercadoPago", AccessToken, Timeout, MaxBody, {kIntegratorHeader},
                       NotificationToken};
  return SendBearer(api, method, url, body);
}

std::optional<std::string> MercadoPago::Get(const std::string& url) const {
  return Call("GET", url, {});
}
std::optional<std::string> MercadoPago::Post(const std::string& url,
                                             const std::string& body) const {
  return Call("POST", url, body);
}
std::optional<std::string> MercadoPago::Put(const std::string& url,
                                            const std::string& body) const {
  return Call("PUT", url, body);
}

std::string MercadoPago::NotificationAddress() const {
  // Empty when no notification URL is set, and then callers leave notification_url out of the
  // body.
  if (NotificationUrl.empty()) return {};
  return NotificationUrl + NotificationEndPoint + "?Token=" + NotificationToken +
         "&Database=" + (Conn ? Conn->Database : std::string());
}

std::optional<std::vector<mp::Store>> MercadoPago::GetStores() const {
  const auto body = Get(ApiUrl + "/users/" + UserID + "/stores/search");
  if (!body) return std::nullopt;
  auto results = Decode<mp::StoresResults>(*body, "GetStores", true);
  if (!results) return std::nullopt;
  // A missing results list counts as success with no stores, kept apart from nullopt, which means
  // the call or decoding failed.
  return results->Results.value_or(std::vector<mp::Store>{});
}

std::optional<std::vector<mp::Pos>> MercadoPago::GetPos(const std::string& external_store_id) const {
  // The id is escaped, so it stays a single query value.
  const auto body = Get(ApiUrl + "/pos?external_store_id=" + UrlPart(external_store_id));
  if (!body) return std::nullopt;
  auto results = Decode<mp::PosResults>(*body, "GetPos", true);
  if (!results) return std::nullopt;
  return results->Results.value_or(std::vector<mp::Pos>{});
}

std::optional<mp::Pos> MercadoPago::GetPosByExternalId(const std::string& external_id) const {
  const auto body = Get(ApiUrl + "/pos?external_id=" + UrlPart(external_id));
  if (!body) return std::nullopt;
  auto results = Decode<mp::PosResults>(*body, "GetPosByExternalId", true);
  // Only the first matching point of sale is returned; none found gives nullopt.
  if (!results || !results->Results || results->Results->empty()) return std::nullopt;
  return results->Results->front();
}

std::optional<mp::Pos> MercadoPago::GetPosById(const std::string& id) const {
  const auto body = Get(ApiUrl + "/pos/" + UrlPart(id));
  if (!body) return std::nullopt;
  // The answer is a single point-of-sale object, not a results page.
  return Decode<mp::Pos>(*body, "GetPosById", true);
}

std::optional<mp::Preference> MercadoPago::GetPreferenceFromJSon(const std::string& bytes) const {
  // Decodes any preference document, whether an API answer or stored text, and logs failures.
  return Decode<mp::Preference>(bytes, "GetPreferenceFromJSon", true);
}

namespace {

gw::json PreferenceBody(const MercadoPago& mp, const std::optional<std::vector<mp::Item>>& items,
                        std::chrono::system_clock::time_point expiry) {
  gw::json body = {{"statement_descriptor", mp.StatementDescriptor},
                   {"expires", true},
                   {"expiration_date_to", ExpiryText(expiry)}};
  if (const std::string url = mp.NotificationAddress(); !url.empty()) {
    body["notification_url"] = url;
  }
  // back_urls is sent only when at least one of the three addresses is set.
  if (!mp.UrlFailure.empty() || !mp.UrlPending.empty() || !mp.UrlSuccess.empty()) {
    body["back_urls"] = {
        {"failure", mp.UrlFailure}, {"pending", mp.UrlPending}, {"success", mp.UrlSuccess}};
  }
  // Items go in only when given, so an update called with nullopt sends no items key.
  if (items) body["items"] = ItemsJson(*items);
  return body;
}

}  // namespace

std::optional<mp::Preference> MercadoPago::AddPreference(
    const std::vector<mp::Item>& items, std::chrono::system_clock::time_point expiry) const {
  // Serialised with Dump, so invalid UTF-8 in a title is replaced rather than thrown on.
  return AddPreferenceFromJSon(gw::Dump(PreferenceBody(*this, items, expiry)));
}

std::optional<mp::Preference> MercadoPago::AddPreferenceFromJSon(const std::string& body) const {
  const auto answer = Post(ApiUrl + "/checkout/preferences", body);
  if (!answer) return std::nullopt;
  // A 200 or 201 answer that does not decode as a Preference still gives nullopt, and the failure
  // is logged.
  return GetPreferenceFromJSon(*answer);
}

std::optional<mp::Preference> MercadoPago::UpdatePreference(
    const std::string& id, const std::optional<std::vector<mp::Item>>& items,
    std::chrono::system_clock::time_point expiry) const {
  // The same body as AddPreference, sent with PUT to the preference's own address.
  const auto answer =
      Put(ApiUrl + "/checkout/preferences/" + id, gw::Dump(PreferenceBody(*this, items, expiry)));
  if (!answer) return std::nullopt;
  return GetPreferenceFromJSon(*answer);
}

std::optional<std::string> MercadoPago::GetOrderJson(const std::string& preference_id) const {
  // Asks only for closed, paid orders of the preference.
  return Get(ApiUrl + "/merchant_orders?status=closed&order_status=paid&preference_id=" +
             preference_id);
}

std::optional<mp::Order> MercadoPago::GetOrder(const std::string& preference_id) const {
  const auto body = GetOrderJson(preference_id);
  if (!body) return std::nullopt;
  // Decoding failures here are not logged.
  auto orders = Decode<mp::Orders>(*body, "GetOrder", false);
  // Only the first order is returned; an absent or empty list gives nullopt.
  if (!orders || !orders->Elements || orders->Elements->empty()) return std::nullopt;
  return orders->Elements->front();
}

std::optional<mp::Order> MercadoPago::GetOrderByUrl(const std::string& url) const {
  const std::string api = HttpOrigin(ApiUrl);
  // Fetches only addresses with the API's scheme, host and port, so on this path the bearer token
  // goes only to the API's origin. An API address that does not parse refuses every URL.
  if (api.empty() || HttpOrigin(url) != api) {
    SPDLOG_ERROR("MercadoPago. GetOrderByUrl: dirección fuera de la API rechazada: {}", url);
    return std::nullopt;
  }
  const auto body = Get(url);
  if (!body) return std::nullopt;
  // The answer is logged with both tokens replaced by the mask.
  SPDLOG_INFO("{}", Redact(*body, {AccessToken, NotificationToken}));
  return Decode<mp::Order>(*body, "GetOrderByUrl", false);
}

std::optional<mp::Preference> MercadoPago::AddOrderQR(const std::vector<mp::Item>& items,
                                                      const std::string& external_reference,
                                                      const std::string& pos_id) const {
  gw::json body = {{"statement_descriptor", StatementDescriptor},
                   {"external_reference", external_reference},
                   {"items", ItemsJson(items)}};
  if (const std::string url = NotificationAddress(); !url.empty()) {
    body["notification_url"] = url;
  }
  const auto answer =
      Post(ApiUrl + "/mpmobile/instore/qr/" + UserID + "/" + UrlPart(pos_id), gw::Dump(body));
  if (!answer) return std::nullopt;
  return GetPreferenceFromJSon(*answer);
}

}  // namespace ov::helper
