// The front end's own checks of a company's electronic-invoice settings against the tax agency:
// login ticket (shared with the service), WSFEv1 status, last voucher number and batch size.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "desktop-common/ov_conn.h"
#include "helper/afip/facura_electronica_v1.h"
#include "helper/afip/wsfe.h"

namespace ov::front {

// Receiver of the clients' lines; Sender is the client, or null where the desktop passed none.
using TLogEvent =
    std::function<void(const void* Sender, const std::string& Titulo, const std::string& Mensaje)>;

// What the login and the ports of both agency clients are made from.
struct TAgenciaAjustes {
  std::string Certificado, ClavePrivada;
  std::int64_t CUIT = 0;
  bool ModoPrueba = true;
  std::string WsaaURL;
  // Authorities trusted for the endpoints besides the platform's (WSFE_json "CertificadosCA").
  std::string CertificadosCA;
  // The service's ticket cache, so both programs hold one ticket per company and service.
  std::string PathTA;
  std::chrono::milliseconds Timeout{60000};
};

// The service's client set up for one check: the login, its cache and its SOAP clients.
helper::WSFE NuevaAgencia(desktop::TOVConn& Conn, const TAgenciaAjustes& a, std::string Servicio,
                          helper::SOAPHooks Hooks,
                          std::function<void(std::string_view, std::string_view)> Log);

// The ticket's times as instants (their zone offsets applied); the epoch when unreadable.
std::chrono::system_clock::time_point HoraTA(const std::string& texto);

class TOVWebServiceFE {
 public:
  explicit TOVWebServiceFE(desktop::TOVConn& Conn);
  virtual ~TOVWebServiceFE() = default;
  TOVWebServiceFE(const TOVWebServiceFE&) = delete;
  TOVWebServiceFE& operator=(const TOVWebServiceFE&) = delete;

  TLogEvent OnLog;
  helper::FEAuthRequest Auth;
  std::string Certificado;
  std::string ClavePrivada;
  std::string Origen;
  std::int64_t CUIT = 0;
  bool ModoPrueba = true;
  std::string WsaaURL, WsfeURL;
  bool Verbose = false;
  std::chrono::system_clock::time_point GenerationTime{}, ExpirationTime{};

  // WSFE_json's endpoint overrides (empty: the agency's), set before SetModoPrueba.
  std::string UrlWSAAPrueba, UrlWSFEPrueba, UrlWSAAProduccion, UrlWSFEProduccion;
  std::string CertificadosCA;
  std::string PathTA;  // default: the program folder's "ta.json"
  std::chrono::milliseconds Timeout{60000};

  void SetModoPrueba(bool Valor);
  void Clear();
  // "0" and every digit of Texto as a number; raises std::out_of_range beyond 64 bits.
  static std::int64_t StrToCuit(std::string_view Texto);
  bool GetServerStatus();
  bool GetTA();
  int GetLastComp(int PtoVta, std::uint8_t CbteTipo);
  int GetMaxReg();
  int GetLastLote() const { return 0; }
  void BeforeExecute(std::string_view Operacion, std::string& Peticion);
  void AfterExecute(std::string_view Operacion, std::string_view Respuesta);

 private:
  void Log(std::string_view Titulo, std::string_view Mensaje, bool ConSender = true);
  helper::WSFE Agencia();

  desktop::TOVConn& Conn;
  int id_lote_ = 0;
};

}  // namespace ov::front
