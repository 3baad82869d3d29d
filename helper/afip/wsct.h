// The tax agency's tourism-voucher service (WSCT): message records and the binding used to query
// it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "helper/afip/wsfe.h"
#include "helper/result.h"

namespace ov::helper {

// The namespace that DecodeRoot requires of the answer elements below, and that Encode declares
// through the ns1 prefix on the request.
inline constexpr std::string_view kWsctNs = "http://ar.gob.afip.wsct/CTService/";

// The agency's published endpoints of the service.
inline constexpr const char* kUrlWSCTPrueba = "https://fwshomo.afip.gov.ar/wsct/CTService";
inline constexpr const char* kUrlWSCTProduccion =
    "https://serviciosjava.afip.gob.ar/wsct/CTService";

// The answer's error code for "no voucher issued yet" under a point of sale and type.
inline constexpr std::int32_t kWsctSinComprobantes = 1002;

// Sent as a nested record: an empty token or sign, or a zero cuitRepresentada, is left out by the
// Writer rather than sent empty.
struct AuthRequestType {
  std::string token, sign;
  std::int64_t cuitRepresentada = 0;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("token", s.token);
    v("sign", s.sign);
    v("cuitRepresentada", s.cuitRepresentada);
  }
};

// kItem is the name each item must have inside an error list. With no kNamespace, items are
// matched by local name in any namespace.
struct CodigoDescripcionType {
  static constexpr std::string_view kItem = "codigoDescripcion";
  std::int32_t codigo = 0;
  std::string descripcion;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("codigo", s.codigo);
    v("descripcion", s.descripcion);
  }
};

// kPrefix makes Encode write the operation element qualified as ns1 with its own declaration, and
// its children through the plain Writer overloads, with no namespace of their own.
struct ConsultarUltimoComprobanteAutorizadoRequest {
  static constexpr std::string_view kElement = "consultarUltimoComprobanteAutorizadoRequest";
  static constexpr std::string_view kNamespace = kWsctNs;
  static constexpr std::string_view kPrefix = "ns1";
  // An unset authRequest is left out of the request.
  std::optional<AuthRequestType> authRequest;
  std::int32_t codigoTipoComprobante = 0;
  std::int32_t numeroPuntoVenta = 0;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("authRequest", s.authRequest);
    v("codigoTipoComprobante", s.codigoTipoComprobante);
    v("numeroPuntoVenta", s.numeroPuntoVenta);
  }
};

// Members missing from the answer keep their defaults: numeroComprobante stays 0 and the lists
// stay nullopt. A list element with no items becomes an empty vector.
struct UltimoComprobanteReturn {
  std::int64_t numeroComprobante = 0;
  std::string fechaEmision;
  List<CodigoDescripcionType> arrayErrores, arrayErroresFormato;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("numeroComprobante", s.numeroComprobante);
    v("fechaEmision", s.fechaEmision);
    v("arrayErrores", s.arrayErrores);
    v("arrayErroresFormato", s.arrayErroresFormato);
  }
};

// An error list may arrive at this level or inside the return element, so a code such as
// kWsctSinComprobantes has to be looked for in both places.
struct ConsultarUltimoComprobanteAutorizadoResponse {
  static constexpr std::string_view kElement = "consultarUltimoComprobanteAutorizadoResponse";
  static constexpr std::string_view kNamespace = kWsctNs;
  std::optional<UltimoComprobanteReturn> consultarUltimoComprobanteAutorizadoReturn;
  // Some answers carry the error lists beside the return element rather than inside it.
  List<CodigoDescripcionType> arrayErrores, arrayErroresFormato;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("consultarUltimoComprobanteAutorizadoReturn", s.consultarUltimoComprobanteAutorizadoReturn);
    v("arrayErrores", s.arrayErrores);
    v("arrayErroresFormato", s.arrayErroresFormato);
  }
};

struct DummyReturnType {
  std::string appserver, authserver, dbserver;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("appserver", s.appserver);
    v("authserver", s.authserver);
    v("dbserver", s.dbserver);
  }
};

// Decoded only when the answer's element is dummyResponse in kWsctNs; any other root fails the
// call.
struct WsctDummyResponse {
  static constexpr std::string_view kElement = "dummyResponse";
  static constexpr std::string_view kNamespace = kWsctNs;
  std::optional<DummyReturnType> dummyReturn;
  template <class S, class V>
  static void Fields(S& s, V& v) {
    v("dummyReturn", s.dummyReturn);
  }
};

// Owns its SOAPClient by value; through client(), its hooks, timeouts and headers can be changed
// between calls.
class CTServicePortType {
 public:
  explicit CTServicePortType(SOAPClient client) : client_(std::move(client)) {}
  // An empty Body: the operation travels in the SOAPAction alone.
  Result<WsctDummyResponse> dummy();
  Result<ConsultarUltimoComprobanteAutorizadoResponse> consultarUltimoComprobanteAutorizado(
      const ConsultarUltimoComprobanteAutorizadoRequest& request);
  SOAPClient& client() { return client_; }

 private:
  SOAPClient client_;
};

}  // namespace ov::helper
