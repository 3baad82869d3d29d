/*
 * Lets the MovilGate settings be loaded and posts one SMS per call. `Fields` maps the stored names
 * to the members, and `LeerDatos` loads them and then requires `Completo`. `Send` converts the
 * text to ISO-8859-1 and checks its length and the phone. It then builds the XML request with
 * `RequestXml`, posts it through `HttpSend`, and accepts only status 200 or 201 with an OK text in
 * the body.
 */
#include "helper/payments/movilgate.h"

#include <spdlog/spdlog.h>

#include "helper/payments/gateway_http.h"
#include "helper/iconv_text.h"

namespace ov::helper {

namespace {

// Counted in bytes of the converted text, before escaping.
constexpr std::size_t kMaxText = 160;

// Escapes all five XML specials, so one function serves both attribute values and element content;
// "a&b" becomes "a&amp;b".
std::string XmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string Latin1(std::string_view utf8) { return Utf8ToCharset(utf8, "ISO-8859-1"); }

}  // namespace

SettingFields MovilGate::Fields() {
  return {{"url", &Url},
          {"short_number", &ShortNumber},
          {"proveedor_id", &ProveedorId},
          {"password", &Password, 0, true},
          {"service_name", &ServiceName}};
}

bool MovilGate::Completo() const {
  return !Url.empty() && !ShortNumber.empty() && !ProveedorId.empty() && !Password.empty() &&
         !ServiceName.empty();
}

bool MovilGate::LeerDatos(const std::string& table) {
  // Any load result other than Ok returns false before the settings are checked.
  return Load(table, "MovilGate") == Loaded::Ok && Completo();
}

// The settings are converted here, but the message text is only escaped, since `Send` has already
// converted it.
std::string MovilGate::RequestXml(const std::string& phone, const std::string& latin1_text) const {
  return "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><MTRequest>"
         "<Proveedor Id=\"" + XmlEscape(Latin1(ProveedorId)) + "\" Password=\"" +
         XmlEscape(Latin1(Password)) + "\" />"
         "<Servicio Id=\"\" ContentType=\"0\" ShortNumber=\"" + XmlEscape(Latin1(ShortNumber)) +
         "\" />"
         "<Telefono msisdn=\"" + XmlEscape(Latin1(phone)) + "\" IdTran=\"\"/>"
         "<Contenido ServiceName=\"" + XmlEscape(Latin1(ServiceName)) + "\">" +
         XmlEscape(latin1_text) + "</Contenido></MTRequest>";
}

bool MovilGate::Send(const std::string& phone, std::string_view text) const {
  const std::string latin1 = Latin1(text);
  // An "&" counts as one byte here even though it goes out as five.
  if (latin1.size() > kMaxText || phone.empty()) return false;
  HttpCall call;
  call.method = "POST";
  call.url = Url;
  call.headers = {"Content-Type: text/xml"};
  call.body = RequestXml(phone, latin1);
  call.timeout = Timeout;
  call.max_body = MaxBody;
  const HttpOutcome out = HttpSend(call);
  if (out.failure != HttpFailure::None) {
    // Password is passed so it is kept out of the logged error.
    SPDLOG_ERROR("MovilGate. Error Send: {}", Redact(out.error, {Password}));
    return false;
  }
  const auto status = out.answer.status;
  // A 200 alone is not acceptance; the body must also report OK.
  return (status == 200 || status == 201) &&
         out.answer.body.find("<Texto>OK</Texto>") != std::string::npos;
}

}  // namespace ov::helper
