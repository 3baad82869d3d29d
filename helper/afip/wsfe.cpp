/*
 * Implements the SOAP 1.1 transport and XML helpers that wsfe.h declares: text escaping, name and
 * namespace lookup, the Writer's scalar members, number parsing, envelope decoding and the HTTP
 * post. A call runs from a ServiceSoap method through Invoke into SOAPClient::Call. Call encodes
 * the request record, and CallRaw wraps it in an envelope, runs BeforeExecute, posts it on a
 * thread_local libcurl handle chosen by URL and TLS settings, runs AfterExecute, and passes the
 * body's single element to the decode callback through DecodeEnvelope. Whether a failed attempt is
 * repeated depends on the operation's name: only the reading calls in kOnlyRead may reach the
 * agency twice. Each call resets answer_status and timed_out, so they describe the last call.
 */
#include "helper/afip/wsfe.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>

#include "helper/curl_easy.h"
#include "helper/helper_utils.h"

namespace ov::helper {

namespace soap {

// Replaces the five markup characters, plus tab, newline and carriage return, with character
// references, so that text and attribute values parse back with that whitespace intact. For
// example, "a<b" becomes "a&lt;b". Every other byte, UTF-8 sequences included, is copied
// unchanged.
std::string Escape(std::string_view text) {
  std::string out;
  // Only a lower bound: each escape makes the output longer than the input.
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&#34;";
        break;
      case '\'':
        out += "&#39;";
        break;
      case '\t':
        out += "&#x9;";
        break;
      case '\n':
        out += "&#xA;";
        break;
      case '\r':
        out += "&#xD;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The part of the tag name after the first colon, so "soap:Body" gives "Body"; a name without a
// prefix is returned as it is.
std::string LocalName(pugi::xml_node node) {
  const std::string_view name = node.name();
  const auto colon = name.find(':');
  return std::string(colon == std::string_view::npos ? name : name.substr(colon + 1));
}

// Resolves the tag's prefix by searching this element and then its ancestors for the nearest
// xmlns:prefix declaration, or xmlns for an unprefixed name; "ns1:x" looks for xmlns:ns1. It gives
// an empty string when nothing declares it, so a check against a namespace constant then fails.
std::string NamespaceOf(pugi::xml_node node) {
  const std::string_view name = node.name();
  const auto colon = name.find(':');
  const std::string attr =
      colon == std::string_view::npos ? "xmlns" : "xmlns:" + std::string(name.substr(0, colon));
  // The walk stops at the document node, because that node is not an element.
  for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
    if (const pugi::xml_attribute a = n.attribute(attr.c_str())) return a.value();
  }
  return {};
}

// Joins only the text and CDATA children. Text inside nested elements is skipped, so
// <a>x<b>y</b>z</a> gives "xz".
std::string TextOf(pugi::xml_node node) {
  std::string text;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata) text += c.value();
  }
  return text;
}

// The default namespace is declared only when ns is non-empty; children written without one
// inherit it through XML scoping.
void Writer::Open(std::string_view name, std::string_view ns) {
  out += '<';
  out += name;
  if (!ns.empty()) {
    out += " xmlns=\"";
    out += Escape(ns);
    out += '"';
  }
  out += '>';
}

void Writer::Close(std::string_view name) {
  out += "</";
  out += name;
  out += '>';
}

// An empty string writes nothing at all, not an empty element.
void Writer::operator()(std::string_view name, const std::string& value) {
  if (value.empty()) return;
  Open(name);
  out += Escape(value);
  Close(name);
}

// Trimming only happens when there is a decimal point, so "100" keeps its zeros. A text of
// "1.500000" loses its trailing zeros and becomes "1.5"; "3.000000" first becomes "3.", and then
// the dangling point is removed, giving "3".
std::string Decimal(double value, int decimals, bool trim) {
  std::string text = FormatoMonedaEx(decimals, value);
  if (trim && text.find('.') != std::string::npos) {
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

// Amounts: always kDecimales places, untrimmed.
void Writer::operator()(std::string_view name, double value) {
  (*this)(name, value, kDecimales, false);
}

// The exchange rate: up to decimals places, with trailing zeros trimmed.
void Writer::operator()(std::string_view name, double value, int decimals) {
  (*this)(name, value, decimals, true);
}

void Writer::operator()(std::string_view name, double value, int decimals, bool trim) {
  // The zero test uses the value as CutDecimals brings it to the wire's decimals, so an amount
  // that comes to zero there is left out like an exact zero.
  if (CutDecimals(value, decimals, Rounding::kHalfAwayFromZero) == 0) return;
  Open(name);
  out += Decimal(value, decimals, trim);
  Close(name);
}

// Shared by every integer width; zero is left out.
void Writer::Integer(std::string_view name, std::int64_t value) {
  if (value == 0) return;
  Open(name);
  out += std::to_string(value);
  Close(name);
}

namespace {
// The cast to unsigned char keeps isspace defined for bytes above 127.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}
}  // namespace

// Empty or all-whitespace text gives 0 without error, which mirrors the Writer leaving zeros out.
// One leading '+' is accepted because from_chars rejects it. Trailing characters and overflow both
// fail, so " +42 " gives 42 while "42x" is an error.
Status ParseInteger(const std::string& text, std::int64_t* out) {
  std::string_view s = Trim(text);
  if (s.empty()) {
    *out = 0;
    return {};
  }
  if (s.front() == '+') s.remove_prefix(1);
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), *out);
  if (ec != std::errc() || end != s.data() + s.size()) {
    return Status::Error("invalid integer \"" + text + "\"");
  }
  return {};
}

// Follows ParseInteger's rules. from_chars reads a point separator whatever the locale is, and it
// accepts an exponent, so "1e3" gives 1000.
Status ParseReal(const std::string& text, double* out) {
  const std::string s(Trim(text));
  if (s.empty()) {
    *out = 0;
    return {};
  }
  const char* begin = s.c_str() + (s.front() == '+' ? 1 : 0);
  const auto [end, ec] = std::from_chars(begin, s.c_str() + s.size(), *out);
  if (ec != std::errc() || end != s.c_str() + s.size()) {
    return Status::Error("invalid number \"" + text + "\"");
  }
  return {};
}

}  // namespace soap

// Checks, in order, that the root is Envelope in the SOAP namespace, that it has a Body in that
// namespace (the first such child is used), and that the Body has at most one element. A Body with
// no element calls content zero times and returns success, so the response keeps its defaults.
// Fault children are matched by local name in any namespace, and only their direct text is kept.
Status DecodeEnvelope(std::string_view raw, const std::function<Status(pugi::xml_node)>& content,
                      std::optional<SOAPFault>* fault) {
  pugi::xml_document doc;
  const pugi::xml_parse_result parsed = doc.load_buffer(raw.data(), raw.size());
  if (!parsed) return Status::Error(std::string("XML syntax error: ") + parsed.description());
  const pugi::xml_node envelope = doc.document_element();
  if (soap::LocalName(envelope) != "Envelope" || soap::NamespaceOf(envelope) != kSoapEnvNs) {
    return Status::Error("expected element type <Envelope> but have <" + soap::LocalName(envelope) +
                         ">");
  }
  pugi::xml_node body;
  for (pugi::xml_node c = envelope.first_child(); c && !body; c = c.next_sibling()) {
    if (c.type() == pugi::node_element && soap::LocalName(c) == "Body" &&
        soap::NamespaceOf(c) == kSoapEnvNs) {
      body = c;
    }
  }
  if (!body) return Status::Error("SOAP envelope without Body");
  bool consumed = false;
  for (pugi::xml_node c = body.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_element) continue;
    // A second element is an error even when the first one was a fault.
    if (consumed) {
      return Status::Error(
          "Found multiple elements inside SOAP body; not wrapped-document/literal WS-I "
          "compliant");
    }
    consumed = true;
    if (soap::LocalName(c) == "Fault" && soap::NamespaceOf(c) == kSoapEnvNs) {
      SOAPFault f;
      for (pugi::xml_node m = c.first_child(); m; m = m.next_sibling()) {
        const std::string local = soap::LocalName(m);
        if (local == "faultcode")
          f.faultcode = soap::TextOf(m);
        else if (local == "faultstring")
          f.faultstring = soap::TextOf(m);
        else if (local == "faultactor")
          f.faultactor = soap::TextOf(m);
        else if (local == "detail")
          f.detail = soap::TextOf(m);
      }
      *fault = std::move(f);
      // A fault is never handed to content; the caller sees it through *fault.
      continue;
    }
    if (const Status st = content(c); !st.ok()) return st;
  }
  return {};
}

namespace {

constexpr const char* kUserAgent = "ovrestservergo-soap/1.0";

using SteadyClock = std::chrono::steady_clock;

// The calls that only read: one sent on a kept connection that died under it may go again on a
// fresh one. Any other (the CAE request above all) never goes twice.
constexpr std::string_view kOnlyRead[] = {
    "FECompUltimoAutorizado",
    "FECompConsultar",
    "FEParamGetCondicionIvaReceptor",
    "FEDummy",
    "FECompTotXRequest",
    "dummy",
    "consultarUltimoComprobanteAutorizado",
};

// An exact, case-sensitive match on the operation name given to CallRaw. Call passes the request's
// kElement by default, so "FECAESolicitar" finds no entry and is never sent twice.
bool OnlyReads(std::string_view operation) {
  return std::find(std::begin(kOnlyRead), std::end(kOnlyRead), operation) != std::end(kOnlyRead);
}

// The handles a thread keeps for its calls, one per endpoint and trust settings, each with its
// connection and TLS session between calls. A handle serves the one address it was made for, so
// the lower security level allowed to the production host never reaches another host's
// connection, nor theirs its.
class KeptHandles {
 public:
  // key joins the URL, the CA file and the cipher list with newlines, so a handle is reused only
  // when all three match.
  struct Kept {
    std::string key;
    std::unique_ptr<CurlEasy> http;
    bool connected = false;  // its last call ended well: its connection may be open still
  };

  // A vector kept in least-recently-used order. A hit is rotated to the back, and a miss is
  // appended. When kMax entries are held, the front one is erased along with its handle. The
  // returned reference points to a slot: a later For on this thread may move a different entry
  // into it.
  Kept& For(const std::string& url, const TLSConfig& tls) {
    std::string key = url + '\n' + tls.ca_file + '\n' + tls.cipher_list;
    auto it = std::find_if(kept_.begin(), kept_.end(), [&](const Kept& k) { return k.key == key; });
    if (it == kept_.end()) {
      if (kept_.size() >= kMax) kept_.erase(kept_.begin());
      kept_.push_back({std::move(key), std::make_unique<CurlEasy>("http,https")});
      return kept_.back();
    }
    std::rotate(it, it + 1, kept_.end());  // the least recently used go first
    return kept_.back();
  }

 private:
  static constexpr std::size_t kMax = 8;
  std::vector<Kept> kept_;
};

// The envelope as libcurl reads it. libcurl rewinds it to send the request again on a fresh
// connection when the kept one died under it; that is allowed only as often as `rewinds` says.
struct Upload {
  std::string_view body;
  std::size_t at = 0;
  int rewinds = 0;
  bool refused = false;  // a rewind was asked for and refused: the request may have been seen

  // Copies as much of the body from position at as fits in libcurl's buffer; it returns 0 once all
  // is sent, which ends the upload.
  static std::size_t Read(char* out, std::size_t size, std::size_t count, void* user) {
    auto* u = static_cast<Upload*>(user);
    const std::size_t n = std::min(size * count, u->body.size() - u->at);
    std::memcpy(out, u->body.data() + u->at, n);
    u->at += n;
    return n;
  }
  // Only a rewind to the start is allowed, and each one uses up one of rewinds. Any other seek, or
  // a rewind when none are left, sets refused and returns CURL_SEEKFUNC_FAIL, which makes libcurl
  // fail the transfer rather than resend the body.
  static int Seek(void* user, curl_off_t offset, int origin) {
    auto* u = static_cast<Upload*>(user);
    if (offset != 0 || origin != SEEK_SET || u->rewinds == 0) {
      u->refused = true;
      return CURL_SEEKFUNC_FAIL;
    }
    --u->rewinds;
    u->at = 0;
    return CURL_SEEKFUNC_OK;
  }
};

// Whether an attempt that failed with `rc` goes once more on a fresh connection. Without a
// connection the agency cannot have seen the request; one lost on a kept connection may have
// reached it, so only a call that reads is repeated then.
bool OnceMore(CURLcode rc, bool reused, bool only_reads) {
  switch (rc) {
    case CURLE_COULDNT_CONNECT:
    case CURLE_SSL_CONNECT_ERROR:
      return true;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
      return reused && only_reads;
    default:
      return false;
  }
}

}  // namespace

// Every element declares the SOAP namespace as its default. The Header is written only when
// headers is non-empty, and its items are copied verbatim, so they must already be encoded XML.
std::string SOAPClient::BuildEnvelope(const std::string& operation_xml) const {
  std::string out = "<Envelope xmlns=\"" + std::string(kSoapEnvNs) + "\">";
  if (!headers.empty()) {
    out += "<Header xmlns=\"" + std::string(kSoapEnvNs) + "\">";
    for (const auto& item : headers) out += item;
    out += "</Header>";
  }
  out += "<Body xmlns=\"" + std::string(kSoapEnvNs) + "\">";
  out += operation_xml;
  out += "</Body></Envelope>";
  return out;
}

// The first pass empties the contents of token and sign elements under any prefix and in either
// case, keeping the opening tag with its attributes and the closing tag:
// "<ns:Token>abc</ns:Token>" becomes "<ns:Token></ns:Token>". The second pass does the same for
// the escaped form, which has no attributes. Through \2, the closing tag must name the same
// element as the opening one.
std::string SinTokenSign(std::string_view text) {
  static const std::regex plain(R"((<(?:[A-Za-z_][\w.-]*:)?(token|sign)\b[^>]*>)[^<]*(</(?:[A-Za-z_][\w.-]*:)?\2\s*>))",
                                std::regex::icase);
  static const std::regex escaped(R"((&lt;(?:[A-Za-z_][\w.-]*:)?(token|sign)&gt;)[^&]*(&lt;/(?:[A-Za-z_][\w.-]*:)?\2&gt;))",
                                  std::regex::icase);
  const std::string once = std::regex_replace(std::string(text), plain, "$1$3");
  return std::regex_replace(once, escaped, "$1$3");
}

Status SOAPClient::CallRaw(std::string_view action, const std::string& operation_xml,
                           const std::function<Status(pugi::xml_node)>& decode,
                           std::string_view operation) {
  // BeforeExecute receives body by reference, so any change it makes is what gets sent.
  std::string body = BuildEnvelope(operation_xml);
  if (hooks.BeforeExecute) hooks.BeforeExecute(operation, body);
  // Each thread has its own handles and needs no locking; the same client used on two threads
  // holds two connections.
  thread_local KeptHandles handles;
  KeptHandles::Kept& kept = handles.For(url, tls);
  CurlEasy& http = *kept.http;
  if (!http.ok()) return Status::Error("cannot start an HTTP transport");

  // "Name;" is how libcurl sends a header whose value is empty.
  const std::string soap_action =
      action.empty() ? std::string("SOAPAction;") : "SOAPAction: " + std::string(action);
  const bool only_reads = OnlyReads(operation);
  Upload upload{body};
  // Only a reading call lets libcurl rewind and resend on a new connection by itself; for any
  // other call the rewind is refused, and the call fails instead.
  upload.rewinds = only_reads ? 1 : 0;
  // A fresh try is owed only to a call that began on a connection kept from the call before.
  bool once_more = kept.connected;
  // A timeout of zero or less means no overall limit, and 0 is passed for it. With a limit, the
  // one-millisecond floor keeps an exhausted deadline from becoming that 0.
  const bool limited = timeout.count() > 0;
  const auto end = SteadyClock::now() + timeout;
  std::string answer;
  answer_status = 0;
  timed_out = false;
  CURLcode rc = CURLE_OK;
  // The loop runs at most twice, because once_more is cleared before the second pass, and the
  // second pass forces a new connection.
  for (bool fresh = false;; fresh = true) {
    const auto left = limited ? std::max(std::chrono::milliseconds(1),
                                         std::chrono::duration_cast<std::chrono::milliseconds>(
                                             end - SteadyClock::now()))
                              : std::chrono::milliseconds(0);
    // Every option is set again after Reset, so nothing from the previous attempt or call carries
    // over.
    http.Reset();
    CURL* c = http.get();
    http.Headers({"Content-Type: text/xml; charset=\"utf-8\"", soap_action, "Expect:"});
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_POST, 1L);
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(c, CURLOPT_READFUNCTION, &Upload::Read);
    curl_easy_setopt(c, CURLOPT_READDATA, &upload);
    curl_easy_setopt(c, CURLOPT_SEEKFUNCTION, &Upload::Seek);
    curl_easy_setopt(c, CURLOPT_SEEKDATA, &upload);
    curl_easy_setopt(c, CURLOPT_USERAGENT, kUserAgent);
    // An empty proxy makes libcurl ignore any proxy set in the environment.
    curl_easy_setopt(c, CURLOPT_PROXY, "");
    if (fresh) curl_easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
    // The connect limit is also capped by the time left, so connecting cannot outlast the call's
    // deadline.
    http.TimeLimits(limited ? std::min(connect_timeout, left) : connect_timeout, left);
    http.Tls(tls);
    if (auth) {
      curl_easy_setopt(c, CURLOPT_HTTPAUTH, CURLAUTH_BASIC);
      curl_easy_setopt(c, CURLOPT_USERNAME, auth->user.c_str());
      curl_easy_setopt(c, CURLOPT_PASSWORD, auth->password.c_str());
    }
    answer.clear();
    http.CollectBody(&answer, max_answer);
    // Starts the body from the beginning again, since a failed attempt may have sent part of it.
    upload.at = 0;
    // A snapshot, so that a rewind made inside Perform can be noticed afterwards.
    const int rewinds = upload.rewinds;
    rc = http.Perform();
    // Records whether the handle's connection may still be open, which is what the next call on it
    // reads as its once_more.
    kept.connected = rc == CURLE_OK;
    if (rc == CURLE_OK || !once_more) break;
    long connects = 0;
    // Zero new connections means this attempt ran on a reused connection.
    curl_easy_getinfo(c, CURLINFO_NUM_CONNECTS, &connects);
    // A rewind libcurl made was the call's fresh try already.
    if (upload.rewinds != rewinds || upload.refused || !OnceMore(rc, connects == 0, only_reads) ||
        (limited && SteadyClock::now() >= end)) {
      break;
    }
    once_more = false;
    upload.rewinds = 0;
  }
  // timed_out is set only on failure; every call resets it first.
  if (rc != CURLE_OK) {
    timed_out = rc == CURLE_OPERATION_TIMEDOUT;
    // A refused rewind means the body may have reached the agency, so the caller is told that
    // rather than given the transport error.
    if (upload.refused) {
      return Status::Error(
          "the connection closed after the request was sent; the agency may have received it");
    }
    return Status::Error(http.ErrorText(rc));
  }
  // Read before the hook, which may make a call of its own on this thread's handle.
  const long http_status = http.ResponseCode();
  if (hooks.AfterExecute) hooks.AfterExecute(operation, answer);
  answer_status = http_status;
  const std::string status_text = "HTTP status " + std::to_string(http_status);

  // An empty answer fails whatever its status is.
  if (answer.empty()) {
    SPDLOG_ERROR("empty response ({})", status_text);
    return Status::Error("empty response (" + status_text + ")");
  }
  std::optional<SOAPFault> fault;
  if (const Status st = DecodeEnvelope(answer, decode, &fault); !st.ok()) {
    // The body is not logged: a ticket answer carries the token and sign.
    SPDLOG_ERROR("Unmarshal rawbody: {} ({})", st.message(), status_text);
    // A 200 returns the decode error alone; any other status puts the status in front of it.
    return http_status == 200 ? st : Status::Error(status_text + ": " + st.message());
  }
  // A fault comes before the status, so a SOAP fault sent with status 500 returns its faultstring.
  if (fault) return Status::Error(fault->Error());
  // A well-formed answer with a status other than 200 still fails.
  if (http_status != 200) return Status::Error(status_text + " without SOAP fault");
  return {};
}

// Every other member keeps its default: 30 s to connect, 60 s in all, kPeerBodyLimit, no hooks and
// no header items.
SOAPClient NewSOAPClient(std::string url, TLSConfig tls, std::optional<BasicAuth> auth) {
  SOAPClient client;
  client.url = std::move(url);
  client.tls = std::move(tls);
  client.auth = std::move(auth);
  return client;
}

namespace {
// The SOAPAction is kWsfeNs followed by the operation's name. The hooks and the retry rule get the
// request's kElement, which Call uses by default. Any failure comes back as the Result's error,
// and a partly decoded response is dropped.
template <class Resp, class Req>
Result<Resp> Invoke(SOAPClient& client, std::string_view operation, const Req& request) {
  Resp response;
  const Status st = client.Call(std::string(kWsfeNs) + std::string(operation), request, response);
  if (!st.ok()) return st;
  return response;
}
}  // namespace

Result<FECAESolicitarResponse> ServiceSoap::FECAESolicitar(
    const ov::helper::FECAESolicitar& request) {
  return Invoke<FECAESolicitarResponse>(client_, "FECAESolicitar", request);
}

Result<FECompUltimoAutorizadoResponse> ServiceSoap::FECompUltimoAutorizado(
    const ov::helper::FECompUltimoAutorizado& request) {
  return Invoke<FECompUltimoAutorizadoResponse>(client_, "FECompUltimoAutorizado", request);
}

Result<FECompConsultarResponse> ServiceSoap::FECompConsultar(
    const ov::helper::FECompConsultar& request) {
  return Invoke<FECompConsultarResponse>(client_, "FECompConsultar", request);
}

Result<FEParamGetCondicionIvaReceptorResponse> ServiceSoap::FEParamGetCondicionIvaReceptor(
    const ov::helper::FEParamGetCondicionIvaReceptor& request) {
  return Invoke<FEParamGetCondicionIvaReceptorResponse>(client_, "FEParamGetCondicionIvaReceptor",
                                                        request);
}

Result<FEDummyResponse> ServiceSoap::FEDummy() {
  return Invoke<FEDummyResponse>(client_, "FEDummy", ov::helper::FEDummy{});
}

Result<FECompTotXRequestResponse> ServiceSoap::FECompTotXRequest(
    const ov::helper::FECompTotXRequest& request) {
  return Invoke<FECompTotXRequestResponse>(client_, "FECompTotXRequest", request);
}

// The binding keeps the client by value.
ServiceSoap NewServiceSoap(SOAPClient client) { return ServiceSoap(std::move(client)); }

}  // namespace ov::helper
