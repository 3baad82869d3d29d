/*
 * Calls the agency's WSCT service: a dummy check and a query for the last authorized voucher. Each
 * call sends through the shared SOAP client and decodes the answer's root element, returning the
 * response only on success.
 */
#include "helper/afip/wsct.h"

namespace ov::helper {

Result<WsctDummyResponse> CTServicePortType::dummy() {
  WsctDummyResponse response;
  const Status st = client_.CallRaw(
      std::string(kWsctNs) + "dummy", {},
      [&response](pugi::xml_node node) { return soap::DecodeRoot(node, response); }, "dummy");
  if (!st.ok()) return st;
  return response;
}

Result<ConsultarUltimoComprobanteAutorizadoResponse>
CTServicePortType::consultarUltimoComprobanteAutorizado(
    const ConsultarUltimoComprobanteAutorizadoRequest& request) {
  ConsultarUltimoComprobanteAutorizadoResponse response;
  std::string xml = soap::Encode(request);
  // The envelope's Body declares a default namespace: xmlns="" keeps the children unqualified.
  xml.insert(xml.find('>'), " xmlns=\"\"");
  const Status st = client_.CallRaw(
      std::string(kWsctNs) + "consultarUltimoComprobanteAutorizado", xml,
      [&response](pugi::xml_node node) { return soap::DecodeRoot(node, response); },
      "consultarUltimoComprobanteAutorizado");
  if (!st.ok()) return st;
  return response;
}

}  // namespace ov::helper
