/*
 * Checks a company's settings against the agency's tourism-voucher service. Each call builds a new
 * helper::WSFE through NuevaAgencia from the current fields, so a change to the certificate, URLs
 * or mode applies on the next call. SetModoPrueba has to run before any check, because it fills
 * WsaaURL and WsctURL. GetTA stores the ticket's token and sign in Auth, and GetLastComp sends
 * whatever Auth holds at that moment. Requests and responses reach OnLog, passed through
 * helper::SinTokenSign, only while Verbose is set.
 */
#include "front-end/clase_wsct.h"

#include <filesystem>

#include "helper/helper_files.h"

namespace ov::front {

namespace fs = std::filesystem;

// PathTA defaults to ta.json in the executable's folder. CarpetaPrograma is also where Agencia
// finds the test certificate and key.
TOVWebServiceWSCT::TOVWebServiceWSCT(desktop::TOVConn& conn) : Conn(conn) {
  CarpetaPrograma = helper::GetPathExe();
  PathTA = (fs::path(CarpetaPrograma) / "ta.json").string();
}

// Without a receiver the line is dropped. The sender passed on is always this object.
void TOVWebServiceWSCT::Log(std::string_view Titulo, std::string_view Mensaje) {
  if (OnLog) OnLog(this, std::string(Titulo), std::string(Mensaje));
}

void TOVWebServiceWSCT::SetModoPrueba(bool Valor) {
  ModoPrueba = Valor;
  // An empty override means the agency's constant. For example, with UrlWSCTPrueba empty and Valor
  // true, WsctURL becomes helper::kUrlWSCTPrueba.
  const auto elegir = [](const std::string& propia, const char* agencia) {
    return propia.empty() ? std::string(agencia) : propia;
  };
  if (Valor) {
    WsaaURL = elegir(UrlWSAAPrueba, helper::kUrlWSAAPrueba);
    WsctURL = elegir(UrlWSCTPrueba, helper::kUrlWSCTPrueba);
  } else {
    WsaaURL = elegir(UrlWSAAProduccion, helper::kUrlWSAAProduccion);
    WsctURL = elegir(UrlWSCTProduccion, helper::kUrlWSCTProduccion);
  }
}

void TOVWebServiceWSCT::BeforeExecute(std::string_view Operacion, std::string& Peticion) {
  if (Verbose) Log(Operacion, helper::SinTokenSign(Peticion));
}

void TOVWebServiceWSCT::AfterExecute(std::string_view Operacion, std::string_view Respuesta) {
  if (Verbose) Log(Operacion, helper::SinTokenSign(Respuesta));
}

helper::WSFE TOVWebServiceWSCT::Agencia() {
  // This is rebuilt on every call, so the latest field values always apply. In test mode the
  // program folder's pair replaces the configured Certificado and ClavePrivada.
  TAgenciaAjustes a{Certificado, ClavePrivada,   CUIT,   ModoPrueba,
                    WsaaURL,     CertificadosCA, PathTA, Timeout};
  // The agency's test environment knows the tourism service by its own certificate.
  if (ModoPrueba) {
    a.Certificado = (fs::path(CarpetaPrograma) / "wsct2018.crt").string();
    a.ClavePrivada = (fs::path(CarpetaPrograma) / "wsct2018.key").string();
  }
  helper::SOAPHooks hooks;
  hooks.BeforeExecute = [this](std::string_view op, std::string& e) { BeforeExecute(op, e); };
  hooks.AfterExecute = [this](std::string_view op, std::string_view r) { AfterExecute(op, r); };
  // The "wsct" service name picks which ticket the login requests and caches.
  helper::WSFE w = NuevaAgencia(Conn, a, "wsct", std::move(hooks),
                                [this](std::string_view t, std::string_view m) { Log(t, m); });
  w.MensajeTAValido = "TA guardado v\u00e1lido. No es necesario pedir nuevo";
  return w;
}

// Each port sits on a fresh Agencia, so it carries the current hooks and settings.
helper::CTServicePortType TOVWebServiceWSCT::Puerto() {
  return helper::CTServicePortType(Agencia().Cliente(WsctURL));
}

bool TOVWebServiceWSCT::GetServerStatus() {
  helper::CTServicePortType port = Puerto();
  auto r = port.dummy();
  if (!r) {
    Log("GetServerStatus", "Error: " + r.error());
    return false;
  }
  // A missing dummyReturn leaves all three fields empty. The three lines are still logged and the
  // result is false.
  const helper::DummyReturnType d = r->dummyReturn.value_or(helper::DummyReturnType{});
  Log("GetServerStatus", "AppServer: " + d.appserver);
  Log("GetServerStatus", "DbServer: " + d.dbserver);
  Log("GetServerStatus", "AuthServer: " + d.authserver);
  // All three servers must answer exactly "OK"; any other text, including empty, gives false.
  return d.appserver == "OK" && d.dbserver == "OK" && d.authserver == "OK";
}

bool TOVWebServiceWSCT::GetTA() {
  auto t = Agencia().GetTA();
  // On failure Auth and both times keep their previous values.
  if (!t) return false;
  Auth.token = t->Credentials.Token;
  Auth.sign = t->Credentials.Sign;
  // This is the CUIT as configured, not a value read from the ticket.
  Auth.cuitRepresentada = CUIT;
  // HoraTA returns the epoch for unreadable text, so a zero time marks a bad header.
  GenerationTime = HoraTA(t->Header.GenerationTime);
  ExpirationTime = HoraTA(t->Header.ExpirationTime);
  return true;
}

std::int64_t TOVWebServiceWSCT::GetLastComp(int PtoVta, std::uint8_t CbteTipo) {
  // The range is checked before any network call. For example, PtoVta 0 or 10000 is logged and
  // gives -1.
  if (PtoVta < 1 || PtoVta > 9999) {
    Log("GetLastComp", "Punto de venta fuera de rango (1 a 9999): " + std::to_string(PtoVta));
    return -1;
  }
  helper::ConsultarUltimoComprobanteAutorizadoRequest req;
  req.authRequest = Auth;
  req.codigoTipoComprobante = CbteTipo;
  req.numeroPuntoVenta = PtoVta;
  helper::CTServicePortType port = Puerto();
  auto r = port.consultarUltimoComprobanteAutorizado(req);
  if (!r) {
    Log("GetLastComp", "Error: " + r.error());
    return -1;
  }
  // Errors can come at the top of the response and inside its return element, each as ordinary and
  // as format errors. All four lists are merged here.
  std::vector<helper::CodigoDescripcionType> errores;
  // An absent list tests false and adds nothing.
  const auto juntar = [&errores](const helper::List<helper::CodigoDescripcionType>& l) {
    if (l) errores.insert(errores.end(), l->begin(), l->end());
  };
  juntar(r->arrayErrores);
  juntar(r->arrayErroresFormato);
  if (const auto& ret = r->consultarUltimoComprobanteAutorizadoReturn) {
    juntar(ret->arrayErrores);
    juntar(ret->arrayErroresFormato);
  }
  // Exactly one error, with code helper::kWsctSinComprobantes, means no voucher yet, so the result
  // is 0. The same code together with any other error takes the failure path.
  if (errores.size() == 1 && errores.front().codigo == helper::kWsctSinComprobantes) return 0;
  if (!errores.empty()) {
    std::string texto;
    for (const auto& e : errores) {
      // Entries are joined as "code description; code description".
      if (!texto.empty()) texto += "; ";
      texto += std::to_string(e.codigo) + " " + e.descripcion;
    }
    Log("GetLastComp", "Error al recuperar \u00faltimo n\u00famero de comprobante: " + texto);
    return -1;
  }
  const auto& ret = r->consultarUltimoComprobanteAutorizadoReturn;
  // With no errors and no return element the result is 0.
  return ret ? ret->numeroComprobante : 0;
}

}  // namespace ov::front
