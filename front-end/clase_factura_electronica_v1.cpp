/*
 * Talks to the AFIP WSFE service through helper::WSFE agencies built from this object's settings.
 * Each call builds a fresh agency with Agencia, which copies the certificate, CUIT, URLs and
 * timeout and routes SOAP traffic and messages into Log. GetServerStatus checks the service with
 * FEDummy. GetTA fetches the token and sign into Auth and keeps the ticket's times. GetLastComp
 * and GetMaxReg send Auth, so they need a successful GetTA first. Failures come back as false or
 * -1 and are written to the log.
 */
#include "front-end/clase_factura_electronica_v1.h"

#include <filesystem>

#include "desktop-common/general.h"
#include "helper/afip/wsaa.h"
#include "helper/helper_files.h"

namespace ov::front {

namespace {
using Clock = std::chrono::steady_clock;

// Gives the milliseconds elapsed since desde, as text for log lines.
std::string Msec(Clock::time_point desde) {
  return std::to_string(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - desde).count());
}
}  // namespace

helper::WSFE NuevaAgencia(desktop::TOVConn& Conn, const TAgenciaAjustes& a, std::string Servicio,
                          helper::SOAPHooks Hooks,
                          std::function<void(std::string_view, std::string_view)> Log) {
  helper::WSFE w(Conn.Conexion(), {});
  w.Certificado = a.Certificado;
  w.ClavePrivada = a.ClavePrivada;
  w.CUIT = std::to_string(a.CUIT);
  w.ModoPrueba = a.ModoPrueba;
  w.UrlWSAA = a.WsaaURL;
  w.CertificadosCA = a.CertificadosCA;
  // An empty PathTA leaves the agency's own default path in place.
  if (!a.PathTA.empty()) w.PathTA = a.PathTA;
  w.Timeout = a.Timeout;
  w.Servicio = std::move(Servicio);
  w.Hooks = std::move(Hooks);
  w.OnLog = std::move(Log);
  return w;
}

// Text that does not parse gives the epoch, so a bad time reads as long past.
std::chrono::system_clock::time_point HoraTA(const std::string& texto) {
  auto t = helper::GetDateWsFe(texto);
  return t ? *t : std::chrono::system_clock::time_point{};
}

TOVWebServiceFE::TOVWebServiceFE(desktop::TOVConn& conn) : Conn(conn) {
  // The default ticket file is ta.json in the executable's folder.
  PathTA = (std::filesystem::path(helper::GetPathExe()) / "ta.json").string();
}

void TOVWebServiceFE::Log(std::string_view Titulo, std::string_view Mensaje, bool ConSender) {
  if (OnLog) OnLog(ConSender ? this : nullptr, std::string(Titulo), std::string(Mensaje));
}

void TOVWebServiceFE::SetModoPrueba(bool Valor) {
  ModoPrueba = Valor;
  // A throwaway agency picks the WSAA and WSFE URLs for the mode through SetTestMode. Only the
  // chosen pair is copied back, so later changes to the four Url fields take effect only after
  // another call.
  helper::WSFE w(Conn.Conexion(), {});
  w.ModoPrueba = Valor;
  w.UrlWSAAPrueba = UrlWSAAPrueba;
  w.UrlWSFEPrueba = UrlWSFEPrueba;
  w.UrlWSAAProduccion = UrlWSAAProduccion;
  w.UrlWSFEProduccion = UrlWSFEProduccion;
  w.SetTestMode();
  WsaaURL = w.UrlWSAA;
  WsfeURL = w.UrlWSFE;
}

void TOVWebServiceFE::Clear() {
  // No voucher is ever buffered here; the line stays because users read it in the log.
  id_lote_ = 0;
  Log("Clear", "Limpiando temporal de comprobantes e ID", false);
}

std::int64_t TOVWebServiceFE::StrToCuit(std::string_view Texto) {
  return desktop::DigitosAEntero(Texto);
}

void TOVWebServiceFE::BeforeExecute(std::string_view Operacion, std::string& Peticion) {
  // Logs only when Verbose is set, and SinTokenSign strips the credentials from the request first.
  if (Verbose) Log(Operacion, helper::SinTokenSign(Peticion));
}

void TOVWebServiceFE::AfterExecute(std::string_view Operacion, std::string_view Respuesta) {
  if (Verbose) Log(Operacion, helper::SinTokenSign(Respuesta));
}

helper::WSFE TOVWebServiceFE::Agencia() {
  TAgenciaAjustes a{Certificado, ClavePrivada,   CUIT,   ModoPrueba,
                    WsaaURL,     CertificadosCA, PathTA, Timeout};
  helper::SOAPHooks hooks;
  // The hooks capture this, so the returned agency must not outlive this object.
  hooks.BeforeExecute = [this](std::string_view op, std::string& e) { BeforeExecute(op, e); };
  hooks.AfterExecute = [this](std::string_view op, std::string_view r) { AfterExecute(op, r); };
  helper::WSFE w = NuevaAgencia(Conn, a, "wsfe", std::move(hooks),
                                [this](std::string_view t, std::string_view m) { Log(t, m); });
  // NuevaAgencia sets only the WSAA URL, so the WSFE URL is added here.
  w.UrlWSFE = WsfeURL;
  return w;
}

bool TOVWebServiceFE::GetServerStatus() {
  helper::ServiceSoap port = helper::NewServiceSoap(Agencia().ClienteWSFE());
  auto r = port.FEDummy();
  if (!r) {
    Log("GetServerStatus", "Error: " + r.error());
    return false;
  }
  // A missing result counts as empty fields, so the method returns false.
  const helper::DummyResponse d = r->FEDummyResult.value_or(helper::DummyResponse{});
  Log("GetServerStatus", "AppServer: " + d.AppServer);
  Log("GetServerStatus", "DbServer: " + d.DbServer);
  Log("GetServerStatus", "AuthServer: " + d.AuthServer);
  return d.AppServer == "OK" && d.DbServer == "OK" && d.AuthServer == "OK";
}

bool TOVWebServiceFE::GetTA() {
  Clear();
  helper::WSFE w = Agencia();
  auto t = w.GetTA();
  // On failure, Auth and both times keep their previous values.
  if (!t) return false;
  Auth.Token = t->Credentials.Token;
  Auth.Sign = t->Credentials.Sign;
  Auth.Cuit = CUIT;
  GenerationTime = HoraTA(t->Header.GenerationTime);
  ExpirationTime = HoraTA(t->Header.ExpirationTime);
  return true;
}

int TOVWebServiceFE::GetLastComp(int PtoVta, std::uint8_t CbteTipo) {
  const auto inicio = Clock::now();
  helper::ServiceSoap port = helper::NewServiceSoap(Agencia().ClienteWSFE());
  helper::FECompUltimoAutorizado req;
  req.Auth = Auth;
  req.PtoVta = PtoVta;
  req.CbteTipo = CbteTipo;
  auto r = port.FECompUltimoAutorizado(req);
  const std::string ms = Msec(inicio);
  if (!r) {
    // A timeout and other errors are logged differently, but both return -1.
    if (port.client().timed_out) {
      Log("GetLastComp", "ERROR_INTERNET_TIMEOUT: " + std::string(" TIMEOUT (") + ms + " msec)");
    } else {
      Log("GetLastComp", "Error al recuperar \u00faltimo n\u00famero de comprobante: " + r.error() +
                             " - Time (" + ms + " msec)");
    }
    return -1;
  }
  int resultado = -1;
  const auto& res = r->FECompUltimoAutorizadoResult;
  // Takes CbteNro only when a result exists with no errors; for example, any entry in Errors gives
  // -1. The elapsed time is logged either way.
  if (res && (!res->Errors || res->Errors->empty())) {
    resultado = res->CbteNro;
  } else {
    Log("GetLastComp", "Error al recuperar \u00faltimo n\u00famero de comprobante");
  }
  Log("GetLastComp", " - Time (" + ms + " msec)");
  return resultado;
}

int TOVWebServiceFE::GetMaxReg() {
  helper::ServiceSoap port = helper::NewServiceSoap(Agencia().ClienteWSFE());
  helper::FECompTotXRequest req;
  req.Auth = Auth;
  auto r = port.FECompTotXRequest(req);
  // Returns -1 on a transport error, a missing result or any reported error.
  if (r && r->FECompTotXRequestResult &&
      (!r->FECompTotXRequestResult->Errors || r->FECompTotXRequestResult->Errors->empty())) {
    return r->FECompTotXRequestResult->RegXReq;
  }
  Log("GetMaxReg", "Error");
  return -1;
}

}  // namespace ov::front
