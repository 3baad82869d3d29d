// The tax-agency client of one company: electronic-invoice settings, access ticket and code tables.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "helper/afip/wsaa.h"
#include "helper/afip/wsfe.h"
#include "helper/result.h"
#include "helper/sql/helper_sql.h"

namespace ov::helper {

// The agency's published endpoints; each can be replaced by a key of WSFE_json.
inline constexpr const char* kUrlWSAAPrueba = "https://wsaahomo.afip.gov.ar/ws/services/LoginCms";
inline constexpr const char* kUrlWSFEPrueba = "https://wswhomo.afip.gov.ar/wsfev1/service.asmx";
inline constexpr const char* kUrlWSAAProduccion = "https://wsaa.afip.gov.ar/ws/services/LoginCms";
inline constexpr const char* kUrlWSFEProduccion =
    "https://servicios1.afip.gov.ar/wsfev1/service.asmx";

// The production WSFEv1 host still offers 1024-bit Diffie-Hellman, below OpenSSL's default
// security level; its handle is allowed level 1 unless the settings ask for the strict default.
inline constexpr const char* kCipherListWSFEProduccion = "DEFAULT@SECLEVEL=1";

// A ticket is reused only while it stays valid on an agency clock that may run this far ahead of
// ours.
inline constexpr std::chrono::minutes kMargenRelojTA{5};

// One receiver VAT condition of the agency, as FEParamGetCondicionIvaReceptor lists it, and the
// ERP's client VAT category (COD_CATEGORIA_IVA) that stands for it.
struct CondicionIvaCategoria {
  std::int32_t Id;
  std::string_view Desc;
  std::string_view Cmp_Clase;  // voucher classes it fits
  std::string_view Categoria;  // empty: no ERP category stands for it
};

// The whole table, in the agency's order.
std::span<const CondicionIvaCategoria> CondicionesIvaReceptor();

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
  // "TLSEstrictoProduccion": true keeps OpenSSL's default security level on the production
  // WSFEv1 handle too.
  bool TLSEstrictoProduccion = false;

  ConnSQL* Conn;
  std::string TablaParam;
  std::string UrlWSAA;
  std::string UrlWSFE;

  // Ticket cache file; the program folder's "ta.json" unless a caller points elsewhere.
  std::string PathTA;
  // Time limit of each exchange with the agency.
  std::chrono::milliseconds Timeout{60000};
  // The agency's service the ticket is for; each service has its own ticket.
  std::string Servicio = "wsfe";
  // Receiver of the login's lines (title, message); the desktop shows them.
  std::function<void(std::string_view titulo, std::string_view mensaje)> OnLog;
  // The line of a cached ticket still valid.
  std::string MensajeTAValido = "TA V\u00e1lido";
  // Given to every SOAP client this object makes.
  SOAPHooks Hooks;

  bool SetParametros();
  void SetTestMode();
  Result<LoginCmsReturn> GetTA();
  // Forgets this company's cached ticket, so that the next GetTA signs in again: the agency
  // refused it.
  void OlvidarTA();
  bool VerificarCertificado() const { return true; }

  // The digits of CUIT as a number (0 when there are none).
  std::int64_t CuitNumero() const;
  // A SOAP client for UrlWSFE with the settings' trust and time limits; in production also the
  // lower security level of kCipherListWSFEProduccion, unless TLSEstrictoProduccion.
  SOAPClient ClienteWSFE() const;
  // The cache key of this company's ticket: CUIT, environment (WSAA endpoint) and certificate,
  // and the service when it is not "wsfe".
  std::string ClaveTA(X509* certificate) const;
  std::string ClaveTA(const std::string& fingerprint) const;

  static int GetTipoCbte(const std::string& letra, const std::string& clase, bool credito,
                         bool recibo);
  // The agency's class of a voucher type: 'A', 'B', 'M' or 'C'.
  static char ClaseCbte(int tipo);
  // Whether the receiver VAT condition `id` fits vouchers of class `clase`, as the agency's
  // table says (FEParamGetCondicionIvaReceptor).
  static bool CondicionAdmitida(int id, char clase);
  // The receiver as the agency is told of it on a voucher of type `tipo`: class A and M name a
  // CUIT; without a document type a valid CUIT goes as CUIT, no number as the unidentified
  // final consumer (99, 0) and anything else as DNI.
  struct Receptor {
    std::int32_t DocTipo = 0;
    std::int64_t DocNro = 0;
  };
  static Receptor DocumentoReceptor(int tipo, int tipo_doc, std::string_view documento);
  static int GetCodAlicuota(double porcentaje);
  // The agency's receiver VAT condition (`CondicionIVAReceptorId`) for the client's VAT category
  // code, matched as the database does (case and trailing blanks ignored); 0 for a category
  // the table does not map, which the agency refuses.
  static int GetCondicionIVAReceptor(std::string_view cod_categoria_iva);

  // A SOAP client for `url` with the settings' trust, time limits and hooks.
  SOAPClient Cliente(const std::string& url) const;

 private:
  void Log(std::string_view titulo, std::string_view mensaje) const {
    if (OnLog) OnLog(titulo, mensaje);
  }
  Status Fallo(const Status& st) const;
};

}  // namespace ov::helper
