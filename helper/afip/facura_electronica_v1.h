// The tax-agency client of one company: electronic-invoice settings, access ticket and code tables.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "helper/sql/helper_sql.h"
#include "helper/result.h"
#include "helper/afip/wsaa.h"
#include "helper/afip/wsfe.h"

namespace ov::helper {

// The agency's published endpoints; each can be replaced by a key of WSFE_json.
inline constexpr const char* kUrlWSAAPrueba = "https://wsaahomo.afip.gov.ar/ws/services/LoginCms";
inline constexpr const char* kUrlWSFEPrueba = "https://wswhomo.afip.gov.ar/wsfev1/service.asmx";
inline constexpr const char* kUrlWSAAProduccion = "https://wsaa.afip.gov.ar/ws/services/LoginCms";
inline constexpr const char* kUrlWSFEProduccion =
    "https://servicios1.afip.gov.ar/wsfev1/service.asmx";

class WSFE {
 public:
  WSFE(ConnSQL& conn, std::string tabla_param);

  // Settings read from WSFE_json.
  std::string Certificado;
  std::string ClavePrivada;
  std::string Origen;
  std::string CUIT;
  bool ModoPrueba = false;
  std::string CBU;
  std::string AliasCBU;
  int IdOpcionFC = 0;
  std::string OpcionTransmisionFC;
  // Endpoint overrides ("UrlWSAAPrueba", "UrlWSFEPrueba", "UrlWSAAProduccion",
  // "UrlWSFEProduccion") and extra trusted authorities for them ("CertificadosCA").
  std::string UrlWSAAPrueba, UrlWSFEPrueba, UrlWSAAProduccion, UrlWSFEProduccion;
  std::string CertificadosCA;

  ConnSQL* Conn;
  std::string TablaParam;
  std::string UrlWSAA;
  std::string UrlWSFE;

  // Ticket cache file; the program folder's "ta.json" unless a caller points elsewhere.
  std::string PathTA;
  // Time limit of each exchange with the agency.
  std::chrono::milliseconds Timeout{60000};

  bool SetParametros();
  void SetTestMode();
  Result<LoginCmsReturn> GetTA();
  bool VerificarCertificado() const { return true; }

  // The digits of CUIT as a number (0 when there are none).
  std::int64_t CuitNumero() const;
  // A SOAP client for UrlWSFE with the settings' trust and time limits.
  SOAPClient ClienteWSFE() const;
  // The cache key of this company's ticket: CUIT, environment (WSAA endpoint) and certificate.
  std::string ClaveTA(X509* certificate) const;

  static int GetTipoCbte(const std::string& letra, const std::string& clase, bool credito,
                         bool recibo);
  static int GetCodAlicuota(double porcentaje);

 private:
  SOAPClient Cliente(const std::string& url) const;
};

}  // namespace ov::helper
