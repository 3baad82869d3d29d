// The MovilGate SMS gateway: its settings and the client that posts one message per phone.
#pragma once

#include <chrono>
#include <string>
#include <string_view>

#include "helper/curl_easy.h"
#include "helper/payments/gateway_settings.h"

namespace ov::helper {

struct MovilGate : SettingsRecord<MovilGate> {
  static constexpr const char* kColumn = "sms_json";

  ConnSQL* Conn = nullptr;
  std::string Url;
  std::string ShortNumber;
  std::string ProveedorId;
  std::string Password;
  std::string ServiceName;
  std::chrono::milliseconds Timeout{30000};  // not stored
  std::size_t MaxBody = kPeerBodyLimit;      // not stored; a longer answer fails the call

  // Loads the record from its column; true when all five settings are set.
  bool LeerDatos(const std::string& table);
  bool Completo() const;
  SettingFields Fields();

  // Posts the message; true when the gateway accepted it. The text travels in ISO-8859-1, as
  // the request document declares, and may hold at most 160 characters in that form.
  bool Send(const std::string& phone, std::string_view text) const;
  // The request document (ISO-8859-1 bytes) for a phone and a text already in that charset.
  std::string RequestXml(const std::string& phone, const std::string& latin1_text) const;
};

}  // namespace ov::helper
