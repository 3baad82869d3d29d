// The front end's checks of the tax agency's tourism-voucher service (WSCT): status, login ticket
// for "wsct" and the last authorised number of a type and point of sale.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "desktop-common/ov_conn.h"
#include "front-end/clase_factura_electronica_v1.h"
#include "helper/afip/wsct.h"

namespace ov::front {

class TOVWebServiceWSCT {
 public:
  explicit TOVWebServiceWSCT(desktop::TOVConn& Conn);
  virtual ~TOVWebServiceWSCT() = default;
  TOVWebServiceWSCT(const TOVWebServiceWSCT&) = delete;
  TOVWebServiceWSCT& operator=(const TOVWebServiceWSCT&) = delete;

  TLogEvent OnLog;
  helper::AuthRequestType Auth;
  std::string Certificado;   // production only
  std::string ClavePrivada;  // production only
  std::int64_t CUIT = 0;
  bool ModoPrueba = true;
  std::string WsaaURL, WsctURL;
  bool Verbose = false;
  std::chrono::system_clock::time_point GenerationTime{}, ExpirationTime{};

  // WSFE_json's endpoint overrides (empty: the agency's), set before SetModoPrueba.
  std::string UrlWSAAPrueba, UrlWSAAProduccion, UrlWSCTPrueba, UrlWSCTProduccion;
  std::string CertificadosCA;
  std::string PathTA;           // default: the program folder's "ta.json"
  std::string CarpetaPrograma;  // where "wsct2018.key" and "wsct2018.crt" are; default: ours
  std::chrono::milliseconds Timeout{60000};

  void SetModoPrueba(bool Valor);
  bool GetServerStatus();
  bool GetTA();
  // The last authorised number; 0 when none was issued yet, -1 on any failure (logged).
  std::int64_t GetLastComp(int PtoVta, std::uint8_t CbteTipo);
  void BeforeExecute(std::string_view Operacion, std::string& Peticion);
  void AfterExecute(std::string_view Operacion, std::string_view Respuesta);

 private:
  void Log(std::string_view Titulo, std::string_view Mensaje);
  helper::WSFE Agencia();
  helper::CTServicePortType Puerto();

  desktop::TOVConn& Conn;
};

}  // namespace ov::front
