// SOAP 1.1 client of the tax agency's web services, the WSFEv1 binding and the message records.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "helper/curl_easy.h"
#include "helper/result.h"

namespace ov::helper {

// DecodeEnvelope requires this namespace on the Envelope, Body and Fault; BuildEnvelope declares
// it on each of them.
inline constexpr std::string_view kSoapEnvNs = "http://schemas.xmlsoap.org/soap/envelope/";
// Both the namespace of the WSFEv1 records and the prefix of their SOAPAction.
inline constexpr std::string_view kWsfeNs = "http://ar.gov.afip.dif.FEV1/";
inline constexpr std::string_view kWsaaNs = "http://wsaa.view.sua.dvadac.desein.afip.gov";

// A list member: absent (not sent) or present, perhaps without items (sent as an empty element).
template <class T>
using List = std::optional<std::vector<T>>;

// ---- XML codec of the records ----------------------------------------------------------------
// Every record lists its members once in Fields(self, visitor); the writer and the reader below
// are the two visitors.

namespace soap {

// Decimals of reals on the wire, as the manual gives them: amounts, rates and percentages have
// two (13 integer digits at most), the exchange rate up to six.
inline constexpr int kDecimales = 2;
// Used only for MonCotiz, where it goes through the trimmed overload.
inline constexpr int kDecimalesCotizacion = 6;

// A real as the agency reads it: cut to `decimals` through the money helper, point separator,
// never an exponent; trailing zeros dropped when `trim`.
std::string Decimal(double value, int decimals, bool trim = false);

std::string Escape(std::string_view text);
std::string LocalName(pugi::xml_node node);
std::string NamespaceOf(pugi::xml_node node);
// The character data directly inside an element.
std::string TextOf(pugi::xml_node node);

// The encoding visitor. out accumulates elements in the order that each Fields lists them, and
// nested records open inside their parent. A Writer is filled once per request and then moved out
// by Encode.
class Writer {
 public:
  std::string out;

  void Open(std::string_view name, std::string_view ns = {});
  void Close(std::string_view name);
  template <class R>
  void Record(std::string_view name, const R& record, std::string_view ns = {}) {
    Open(name, ns);
    R::Fields(record, *this);
    Close(name);
  }
  // The element qualified through `prefix`, its children left without a namespace: the form of
  // services whose schemas keep local elements unqualified.
  template <class R>
  void QualifiedRecord(std::string_view prefix, std::string_view name, const R& record,
                       std::string_view ns) {
    // For example, prefix ns1 and name X give <ns1:X xmlns:ns1="..."> and close with </ns1:X>. The
    // children are written by the plain overloads, which declare no namespace.
    const std::string qualified = std::string(prefix) + ":" + std::string(name);
    out += "<" + qualified + " xmlns:" + std::string(prefix) + "=\"" + Escape(ns) + "\">";
    R::Fields(record, *this);
    Close(qualified);
  }

  // Zero, false and empty members are left out.
  void operator()(std::string_view name, const std::string& value);
  // Each width is passed to Integer as int64 and follows its zero rule.
  void operator()(std::string_view name, std::int16_t value) { Integer(name, value); }
  void operator()(std::string_view name, std::int32_t value) { Integer(name, value); }
  void operator()(std::string_view name, std::int64_t value) { Integer(name, value); }
  // Exactly kDecimales decimals; a value that cuts to zero is left out.
  void operator()(std::string_view name, double value);
  // Up to `decimals` decimals (the exchange rate).
  void operator()(std::string_view name, double value, int decimals);
  // An absent record writes nothing. A present one always writes its element, even an empty one
  // when every member is zero or empty.
  template <class R>
  void operator()(std::string_view name, const std::optional<R>& record) {
    if (record) Record(name, *record);
  }
  // An absent list writes nothing, and an empty one writes an empty element. Each item is written
  // as an element named T::kItem.
  template <class T>
  void operator()(std::string_view name, const std::optional<std::vector<T>>& list) {
    if (!list) return;
    Open(name);
    for (const auto& item : *list) Record(T::kItem, item);
    Close(name);
  }

 private:
  void Integer(std::string_view name, std::int64_t value);
  // Where both public real overloads end up; trim chooses between fixed decimals and trimmed
  // decimals.
  void operator()(std::string_view name, double value, int decimals, bool trim);
};

// Both parse into *out and return an error for malformed text; empty text gives 0 with success.
Status ParseInteger(const std::string& text, std::int64_t* out);
Status ParseReal(const std::string& text, double* out);

// Fills a record from the child elements of `node`, matched by local name; unknown ones skipped.
template <class R>
Status Decode(pugi::xml_node node, R& record);

// The decoding visitor for one child element. Decode builds one per child and runs the record's
// Fields over it. The first member whose name equals the child's local name takes the child, and
// done_ stops every later member from taking it. A failed status stops further takes and is
// returned by Decode.
class Matcher {
 public:
  // The local name is computed once, not once for each member that Fields visits.
  explicit Matcher(pugi::xml_node node) : node_(node), local_(LocalName(node)) {}
  Status status;

  void operator()(std::string_view name, std::string& value) {
    if (Take(name)) value = TextOf(node_);
  }
  // Parses through int64 and then checks the member's range. "40000" given to an int16_t member
  // such as Tributo::Id fails with an out-of-range error instead of wrapping around.
  template <class I>
  requires std::is_integral_v<I>
  void operator()(std::string_view name, I& value) {
    if (!Take(name)) return;
    std::int64_t v = 0;
    status = ParseInteger(TextOf(node_), &v);
    if (status.ok() && (v < std::numeric_limits<I>::min() || v > std::numeric_limits<I>::max()))
      status = Status::Error("value out of range for " + std::string(name) + ": " + TextOf(node_));
    if (status.ok()) value = static_cast<I>(v);
  }
  // The decimals argument is ignored; accepting it lets a Fields call that passes decimals compile
  // for both visitors.
  void operator()(std::string_view name, double& value, int /*decimals*/ = 0) {
    if (Take(name)) status = ParseReal(TextOf(node_), &value);
  }
  template <class R>
  void operator()(std::string_view name, std::optional<R>& record) {
    if (!Take(name)) return;
    // A record that is already present is reused, so a repeated element decodes into the same
    // record, and later values overwrite earlier ones.
    if (!record) record.emplace();
    status = Decode(node_, *record);
  }
  template <class T>
  void operator()(std::string_view name, std::optional<std::vector<T>>& list) {
    if (!Take(name)) return;
    // A repeated list element appends its items to the same vector.
    if (!list) list.emplace();
    // Stops at the first item that fails to decode.
    for (pugi::xml_node item = node_.first_child(); item && status.ok();
         item = item.next_sibling()) {
      if (item.type() != pugi::node_element || LocalName(item) != T::kItem) continue;
      // When the item type has a kNamespace (Err, Evt), items in any other namespace are skipped.
      if constexpr (requires { T::kNamespace; }) {
        if (NamespaceOf(item) != T::kNamespace) continue;
      }
      status = Decode(item, list->emplace_back());
    }
  }

 private:
  // The match is exact and case-sensitive on the local name.
  bool Take(std::string_view name) {
    if (done_ || !status.ok() || name != local_) return false;
    done_ = true;
    return true;
  }
  pugi::xml_node node_;
  std::string local_;
  bool done_ = false;
};

template <class R>
Status Decode(pugi::xml_node node, R& record) {
  for (pugi::xml_node child = node.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    Matcher m(child);
    R::Fields(record, m);
    if (!m.status.ok()) return m.status;
  }
  return {};
}

// The operation or answer element itself must carry the record's name and namespace.
template <class R>
Status DecodeRoot(pugi::xml_node node, R& record) {
  // Both the name and the namespace must match; the same name in another namespace is rejected.
  if (LocalName(node) != R::kElement || NamespaceOf(node) != R::kNamespace) {
    return Status::Error("expected element <" + std::string(R::kElement) + "> in namespace " +
                         std::string(R::kNamespace) + " but have <" + LocalName(node) + ">");
  }
  return Decode(node, record);
}

template <class R>
std::string Encode(const R& record) {
  Writer w;
  if constexpr (requires { R::kPrefix; }) {
    w.QualifiedRecord(R::kPrefix, R::kElement, record, R::kNamespace);
  } else {
    w.Record(R::kElement, record, R::kNamespace);
  }
  return std::move(w.out);
}

}  // namespace soap

// ---- SOAP envelope -----------------------------------------------------------------------------

struct SOAPFault {
  // Error() gives only faultstring; faultcode, faultactor and detail are kept but not part of the
  // message.
  std::string faultcode, faultstring, faultactor, detail;
  const std::string& Error() const { return faultstring; }
};

// Header items, each an already encoded element.
struct SOAPHeader {
  // A list of items, each an encoded element.
  std::vector<std::string> Items;
};

// Parses an answer envelope. Fills `fault` when the body holds one; otherwise hands the body's
// single child element to `content`.
Status DecodeEnvelope(std::string_view raw, const std::function<Status(pugi::xml_node)>& content,
                      std::optional<SOAPFault>* fault);

// Authorities trusted for the server certificate (PEM, `ca_file`; empty: the platform's store)
// and the handle's OpenSSL cipher list, security level included (`cipher_list`, e.g.
// "DEFAULT@SECLEVEL=1"; empty: the library's default). The server certificate and host name
// are always verified.
using TLSConfig = CurlTls;

// When it is set, CallRaw sends the credentials with HTTP Basic authentication on every attempt.
struct BasicAuth {
  std::string user, password;
};

// Seen by the caller for every call, with the operation's name: the envelope before it is sent
// (it may be changed) and the answer's text.
struct SOAPHooks {
  // It runs before a handle is chosen, so it may itself make a call on the same thread.
  std::function<void(std::string_view operation, std::string& envelope)> BeforeExecute;
  // It runs only when the transfer succeeded, whatever the HTTP status, before the answer is
  // decoded and before any empty-answer check.
  std::function<void(std::string_view operation, std::string_view answer)> AfterExecute;
};

// The text with the contents of every token and sign element left out, escaped ones included
// (a login answer carries its ticket as text).
std::string SinTokenSign(std::string_view text);

// Holds the settings that each call reads, plus the outcome of the last call. It has no connection
// of its own: connections live in per-thread handles shared by every client with the same URL, CA
// file and cipher list.
class SOAPClient {
 public:
  // The endpoint; together with tls, it chooses the kept handle.
  std::string url;
  SOAPHooks hooks;
  TLSConfig tls;
  std::optional<BasicAuth> auth;
  // Raw XML elements that BuildEnvelope places in the Header as they are; with none, no Header is
  // sent.
  std::vector<std::string> headers;
  // An unanswered agency must not hold a request forever: both limits apply to every call.
  std::chrono::milliseconds connect_timeout{30000};
  std::chrono::milliseconds timeout{60000};
  // Passed to CollectBody on every attempt.
  std::size_t max_answer = kPeerBodyLimit;  // a longer answer fails the call
  // HTTP status of the last call's answer; 0 when none came (the request's fate is unknown).
  long answer_status = 0;
  // The last call ran out of time.
  bool timed_out = false;

  template <class Req, class Resp>
  Status Call(std::string_view action, const Req& request, Resp& response,
              std::string_view operation = Req::kElement) {
    return CallRaw(
        action, soap::Encode(request),
        [&response](pugi::xml_node node) { return soap::DecodeRoot(node, response); },
        operation);
  }

  // Posts one envelope around `operation_xml` and decodes the answer's content with `decode`;
  // `operation` names the call to the hooks.
  Status CallRaw(std::string_view action, const std::string& operation_xml,
                 const std::function<Status(pugi::xml_node)>& decode,
                 std::string_view operation = {});

  // The envelope as sent on the wire.
  std::string BuildEnvelope(const std::string& operation_xml) const;
};

// The TLS settings and the credentials default to none.
SOAPClient NewSOAPClient(std::string url, TLSConfig tls = {},
                         std::optional<BasicAuth> auth = std::nullopt);

// ---- WSFEv1 records ----------------------------------------------------------------------------

struct FEAuthRequest {
  // Each member is sent only when it is set: an empty Token or Sign, or a zero Cuit, is left out.
  std::string Token, Sign;
  std::int64_t Cuit = 0;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Token", s.Token);
    v("Sign", s.Sign);
    v("Cuit", s.Cuit);
  }
};

// Here Cuit is text, not a number, so an empty one is left out rather than a zero one.
struct CbteAsoc {
  static constexpr std::string_view kItem = "CbteAsoc";
  std::int32_t Tipo = 0, PtoVta = 0;
  std::int64_t Nro = 0;
  std::string Cuit, CbteFch;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Tipo", s.Tipo);
    v("PtoVta", s.PtoVta);
    v("Nro", s.Nro);
    v("Cuit", s.Cuit);
    v("CbteFch", s.CbteFch);
  }
};

// The three reals go through the fixed two-decimal overload, so each of them is left out when it
// comes to zero.
struct Tributo {
  static constexpr std::string_view kItem = "Tributo";
  std::int16_t Id = 0;
  std::string Desc;
  double BaseImp = 0, Alic = 0, Importe = 0;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Id", s.Id);
    v("Desc", s.Desc);
    v("BaseImp", s.BaseImp);
    v("Alic", s.Alic);
    v("Importe", s.Importe);
  }
};

struct AlicIva {
  static constexpr std::string_view kItem = "AlicIva";
  std::int32_t Id = 0;
  double BaseImp = 0, Importe = 0;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Id", s.Id);
    v("BaseImp", s.BaseImp);
    v("Importe", s.Importe);
  }
};

// Both members are text, and each is left out when empty.
struct Opcional {
  static constexpr std::string_view kItem = "Opcional";
  std::string Id, Valor;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Id", s.Id);
    v("Valor", s.Valor);
  }
};

struct Comprador {
  static constexpr std::string_view kItem = "Comprador";
  std::int32_t DocTipo = 0;
  std::int64_t DocNro = 0;
  double Porcentaje = 0;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("DocTipo", s.DocTipo);
    v("DocNro", s.DocNro);
    v("Porcentaje", s.Porcentaje);
  }
};

struct Periodo {
  std::string FchDesde, FchHasta;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("FchDesde", s.FchDesde);
    v("FchHasta", s.FchHasta);
  }
};

// Has no kNamespace, so observations are matched by local name in any namespace.
struct Obs {
  static constexpr std::string_view kItem = "Obs";
  std::int32_t Code = 0;
  std::string Msg;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Code", s.Code);
    v("Msg", s.Msg);
  }
};

// Together with Evt, it is the only item here that is also filtered by namespace when decoded.
struct Err {
  static constexpr std::string_view kItem = "Err";
  static constexpr std::string_view kNamespace = kWsfeNs;
  std::int32_t Code = 0;
  std::string Msg;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Code", s.Code);
    v("Msg", s.Msg);
  }
};

struct Evt {
  static constexpr std::string_view kItem = "Evt";
  static constexpr std::string_view kNamespace = kWsfeNs;
  std::int32_t Code = 0;
  std::string Msg;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Code", s.Code);
    v("Msg", s.Msg);
  }
};

// Members are written in the order that Fields lists them. Zero amounts and empty strings are left
// out, so a required amount that is zero does not appear in the request.
struct FEDetRequest {
  std::int32_t Concepto = 0, DocTipo = 0;
  std::int64_t DocNro = 0, CbteDesde = 0, CbteHasta = 0;
  std::string CbteFch;
  double ImpTotal = 0, ImpTotConc = 0, ImpNeto = 0, ImpOpEx = 0, ImpTrib = 0, ImpIVA = 0;
  std::string FchServDesde, FchServHasta, FchVtoPago, MonId;
  double MonCotiz = 0;
  // "S" when a voucher in foreign currency is paid in that currency; left out when empty.
  std::string CanMisMonExt;
  // The receiver's VAT condition (WSFE::GetCondicionIVAReceptor); the agency refuses a voucher
  // without it.
  std::int32_t CondicionIVAReceptorId = 0;
  List<CbteAsoc> CbtesAsoc;
  List<Tributo> Tributos;
  List<AlicIva> Iva;
  List<Opcional> Opcionales;
  List<Comprador> Compradores;
  std::optional<Periodo> PeriodoAsoc;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Concepto", s.Concepto);
    v("DocTipo", s.DocTipo);
    v("DocNro", s.DocNro);
    v("CbteDesde", s.CbteDesde);
    v("CbteHasta", s.CbteHasta);
    v("CbteFch", s.CbteFch);
    v("ImpTotal", s.ImpTotal);
    v("ImpTotConc", s.ImpTotConc);
    v("ImpNeto", s.ImpNeto);
    v("ImpOpEx", s.ImpOpEx);
    v("ImpTrib", s.ImpTrib);
    v("ImpIVA", s.ImpIVA);
    v("FchServDesde", s.FchServDesde);
    v("FchServHasta", s.FchServHasta);
    v("FchVtoPago", s.FchVtoPago);
    v("MonId", s.MonId);
    // The third argument chooses the trimmed overload with six decimals; the Matcher ignores it.
    v("MonCotiz", s.MonCotiz, soap::kDecimalesCotizacion);
    v("CanMisMonExt", s.CanMisMonExt);
    v("CondicionIVAReceptorId", s.CondicionIVAReceptorId);
    v("CbtesAsoc", s.CbtesAsoc);
    v("Tributos", s.Tributos);
    v("Iva", s.Iva);
    v("Opcionales", s.Opcionales);
    v("Compradores", s.Compradores);
    v("PeriodoAsoc", s.PeriodoAsoc);
  }
};

// Adds only the item name that FeDetReq uses; its members are those of FEDetRequest.
struct FECAEDetRequest : FEDetRequest {
  static constexpr std::string_view kItem = "FECAEDetRequest";
  template <class S, class V>
  static void Fields(S& s, V& v) {
    FEDetRequest::Fields(s, v);
  }
};

struct FECAECabRequest {
  std::int32_t CantReg = 0, PtoVta = 0, CbteTipo = 0;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("CantReg", s.CantReg);
    v("PtoVta", s.PtoVta);
    v("CbteTipo", s.CbteTipo);
  }
};

struct FECAERequest {
  // Must be set for the header to be sent; a default-constructed request omits it.
  std::optional<FECAECabRequest> FeCabReq;
  // Written only when set; each item is an FECAEDetRequest element.
  List<FECAEDetRequest> FeDetReq;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("FeCabReq", s.FeCabReq);
    v("FeDetReq", s.FeDetReq);
  }
};

// The one call that kOnlyRead leaves out, so a lost connection after sending is never followed by
// a second send.
struct FECAESolicitar {
  static constexpr std::string_view kElement = "FECAESolicitar";
  static constexpr std::string_view kNamespace = kWsfeNs;
  std::optional<FEAuthRequest> Auth;
  std::optional<FECAERequest> FeCAEReq;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Auth", s.Auth);
    v("FeCAEReq", s.FeCAEReq);
  }
};

struct FECompUltimoAutorizado {
  static constexpr std::string_view kElement = "FECompUltimoAutorizado";
  static constexpr std::string_view kNamespace = kWsfeNs;
  std::optional<FEAuthRequest> Auth;
  std::int32_t PtoVta = 0, CbteTipo = 0;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Auth", s.Auth);
    v("PtoVta", s.PtoVta);
    v("CbteTipo", s.CbteTipo);
  }
};

struct FECompConsultaReq {
  std::int32_t CbteTipo = 0;
  std::int64_t CbteNro = 0;
  std::int32_t PtoVta = 0;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("CbteTipo", s.CbteTipo);
    v("CbteNro", s.CbteNro);
    v("PtoVta", s.PtoVta);
  }
};

struct FECompConsultar {
  static constexpr std::string_view kElement = "FECompConsultar";
  static constexpr std::string_view kNamespace = kWsfeNs;
  std::optional<FEAuthRequest> Auth;
  std::optional<FECompConsultaReq> FeCompConsReq;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Auth", s.Auth);
    v("FeCompConsReq", s.FeCompConsReq);
  }
};

// The answer's header: Resultado and Reproceso are read as plain text.
struct FECAECabResponse {
  std::int64_t Cuit = 0;
  std::int32_t PtoVta = 0, CbteTipo = 0;
  std::string FchProceso;
  std::int32_t CantReg = 0;
  std::string Resultado, Reproceso;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Cuit", s.Cuit);
    v("PtoVta", s.PtoVta);
    v("CbteTipo", s.CbteTipo);
    v("FchProceso", s.FchProceso);
    v("CantReg", s.CantReg);
    v("Resultado", s.Resultado);
    v("Reproceso", s.Reproceso);
  }
};

struct FEDetResponse {
  std::int32_t Concepto = 0, DocTipo = 0;
  std::int64_t DocNro = 0, CbteDesde = 0, CbteHasta = 0;
  std::string CbteFch, Resultado;
  List<Obs> Observaciones;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Concepto", s.Concepto);
    v("DocTipo", s.DocTipo);
    v("DocNro", s.DocNro);
    v("CbteDesde", s.CbteDesde);
    v("CbteHasta", s.CbteHasta);
    v("CbteFch", s.CbteFch);
    v("Resultado", s.Resultado);
    v("Observaciones", s.Observaciones);
  }
};

// Adds the CAE and its expiry as text; they stay empty when the answer leaves them out.
struct FECAEDetResponse : FEDetResponse {
  static constexpr std::string_view kItem = "FECAEDetResponse";
  std::string CAE, CAEFchVto;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    FEDetResponse::Fields(s, v);
    v("CAE", s.CAE);
    v("CAEFchVto", s.CAEFchVto);
  }
};

// Events and Errors sit beside the header and details, and they stay nullopt when absent.
struct FECAEResponse {
  std::optional<FECAECabResponse> FeCabResp;
  List<FECAEDetResponse> FeDetResp;
  List<Evt> Events;
  List<Err> Errors;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("FeCabResp", s.FeCabResp);
    v("FeDetResp", s.FeDetResp);
    v("Events", s.Events);
    v("Errors", s.Errors);
  }
};

struct FECAESolicitarResponse {
  static constexpr std::string_view kElement = "FECAESolicitarResponse";
  static constexpr std::string_view kNamespace = kWsfeNs;
  std::optional<FECAEResponse> FECAESolicitarResult;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("FECAESolicitarResult", s.FECAESolicitarResult);
  }
};

// Unlike the request's CbteDesde, CbteNro is 32-bit, so a larger value fails decoding as out of
// range.
struct FERecuperaLastCbteResponse {
  std::int32_t PtoVta = 0, CbteTipo = 0, CbteNro = 0;
  List<Err> Errors;
  List<Evt> Events;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("PtoVta", s.PtoVta);
    v("CbteTipo", s.CbteTipo);
    v("CbteNro", s.CbteNro);
    v("Errors", s.Errors);
    v("Events", s.Events);
  }
};

struct FECompUltimoAutorizadoResponse {
  static constexpr std::string_view kElement = "FECompUltimoAutorizadoResponse";
  static constexpr std::string_view kNamespace = kWsfeNs;
  std::optional<FERecuperaLastCbteResponse> FECompUltimoAutorizadoResult;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("FECompUltimoAutorizadoResult", s.FECompUltimoAutorizadoResult);
  }
};

// Reuses FEDetRequest's members so that the same element names decode, and adds those that only
// the consultation returns.
struct FECompConsResponse : FEDetRequest {
  std::string Resultado, CodAutorizacion, EmisionTipo, FchVto, FchProceso;
  List<Obs> Observaciones;
  std::int32_t PtoVta = 0, CbteTipo = 0;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    FEDetRequest::Fields(s, v);
    v("Resultado", s.Resultado);
    v("CodAutorizacion", s.CodAutorizacion);
    v("EmisionTipo", s.EmisionTipo);
    v("FchVto", s.FchVto);
    v("FchProceso", s.FchProceso);
    v("Observaciones", s.Observaciones);
    v("PtoVta", s.PtoVta);
    v("CbteTipo", s.CbteTipo);
  }
};

struct FECompConsultaResponse {
  std::optional<FECompConsResponse> ResultGet;
  List<Err> Errors;
  List<Evt> Events;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("ResultGet", s.ResultGet);
    v("Errors", s.Errors);
    v("Events", s.Events);
  }
};

struct FECompConsultarResponse {
  static constexpr std::string_view kElement = "FECompConsultarResponse";
  static constexpr std::string_view kNamespace = kWsfeNs;
  std::optional<FECompConsultaResponse> FECompConsultarResult;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("FECompConsultarResult", s.FECompConsultarResult);
  }
};

struct FEParamGetCondicionIvaReceptor {
  static constexpr std::string_view kElement = "FEParamGetCondicionIvaReceptor";
  static constexpr std::string_view kNamespace = kWsfeNs;
  std::optional<FEAuthRequest> Auth;
  std::string ClaseCmp;  // "A", "B", "C" or "M"; empty: every condition
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Auth", s.Auth);
    v("ClaseCmp", s.ClaseCmp);
  }
};

struct CondicionIvaReceptor {
  static constexpr std::string_view kItem = "CondicionIvaReceptor";
  std::int32_t Id = 0;
  std::string Desc;
  // Kept as the agency's text, not split into classes.
  std::string Cmp_Clase;  // the voucher classes it fits, as "A/M/C" or "B/C"
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Id", s.Id);
    v("Desc", s.Desc);
    v("Cmp_Clase", s.Cmp_Clase);
  }
};

struct CondicionIvaReceptorResponse {
  // The list of conditions; it is present but empty when the answer sends the element without
  // items.
  List<CondicionIvaReceptor> ResultGet;
  List<Err> Errors;
  List<Evt> Events;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("ResultGet", s.ResultGet);
    v("Errors", s.Errors);
    v("Events", s.Events);
  }
};

struct FEParamGetCondicionIvaReceptorResponse {
  static constexpr std::string_view kElement = "FEParamGetCondicionIvaReceptorResponse";
  static constexpr std::string_view kNamespace = kWsfeNs;
  std::optional<CondicionIvaReceptorResponse> FEParamGetCondicionIvaReceptorResult;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("FEParamGetCondicionIvaReceptorResult", s.FEParamGetCondicionIvaReceptorResult);
  }
};

// Has no members, so it encodes as an empty FEDummy element in kWsfeNs.
struct FEDummy {
  static constexpr std::string_view kElement = "FEDummy";
  static constexpr std::string_view kNamespace = kWsfeNs;
  template <class S, class V>
  static void Fields(S&, V&) {}
};

// Only its three text members are read; any other child is skipped.
struct DummyResponse {
  std::string AppServer, DbServer, AuthServer;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("AppServer", s.AppServer);
    v("DbServer", s.DbServer);
    v("AuthServer", s.AuthServer);
  }
};

struct FEDummyResponse {
  static constexpr std::string_view kElement = "FEDummyResponse";
  static constexpr std::string_view kNamespace = kWsfeNs;
  std::optional<DummyResponse> FEDummyResult;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("FEDummyResult", s.FEDummyResult);
  }
};

struct FECompTotXRequest {
  static constexpr std::string_view kElement = "FECompTotXRequest";
  static constexpr std::string_view kNamespace = kWsfeNs;
  std::optional<FEAuthRequest> Auth;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("Auth", s.Auth);
  }
};

// RegXReq stays 0 when the answer leaves it out.
struct FERegXReqResponse {
  std::int32_t RegXReq = 0;
  List<Err> Errors;
  List<Evt> Events;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("RegXReq", s.RegXReq);
    v("Errors", s.Errors);
    v("Events", s.Events);
  }
};

struct FECompTotXRequestResponse {
  static constexpr std::string_view kElement = "FECompTotXRequestResponse";
  static constexpr std::string_view kNamespace = kWsfeNs;
  std::optional<FERegXReqResponse> FECompTotXRequestResult;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("FECompTotXRequestResult", s.FECompTotXRequestResult);
  }
};

// ---- WSFEv1 binding ----------------------------------------------------------------------------

class ServiceSoap {
 public:
  // Owns its client. Each method encodes one request, posts it through Invoke, and decodes the
  // matching answer record.
  explicit ServiceSoap(SOAPClient client) : client_(std::move(client)) {}
  Result<FECAESolicitarResponse> FECAESolicitar(const ov::helper::FECAESolicitar& request);
  Result<FECompUltimoAutorizadoResponse> FECompUltimoAutorizado(
      const ov::helper::FECompUltimoAutorizado& request);
  Result<FECompConsultarResponse> FECompConsultar(const ov::helper::FECompConsultar& request);
  Result<FEParamGetCondicionIvaReceptorResponse> FEParamGetCondicionIvaReceptor(
      const ov::helper::FEParamGetCondicionIvaReceptor& request);
  Result<FEDummyResponse> FEDummy();
  Result<FECompTotXRequestResponse> FECompTotXRequest(
      const ov::helper::FECompTotXRequest& request);
  // Gives access to the client's hooks, timeouts, headers and last-call state between calls.
  SOAPClient& client() { return client_; }

 private:
  SOAPClient client_;
};

ServiceSoap NewServiceSoap(SOAPClient client);

}  // namespace ov::helper
