// The water cooperative's request context, its store and delete operations, its route table and
// its handlers.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/payments/movilgate.h"
#include "service/rest/club/rest_club.h"
#include "service/rest/coop/coop_cobro.h"
#include "service/rest/documents/rest_comprobante.h"

namespace ov::rest {

// The cooperative keeps roles and data templates as the club does, in its own tables, without
// the column `ancho`; its caught failures end without a line break, and a role's users are read
// in user order.
inline constexpr TablasRolPlantilla kTablasCoop{"OVCpRoles",
                                                "OVCpRolesUsuario",
                                                "OVCpPlantilla",
                                                "OVCpPlantillaDet",
                                                "OVCpConexionPlantilla",
                                                "conexiones",
                                                false,
                                                false,
                                                "Usuario"};

// The cooperative's networks and SMS gateway in OVCpParam.
inline auto AjustesCoop() {
  return Ajustes<helper::Link, helper::PagoFacil, helper::RapiPago, helper::MovilGate,
                 helper::MercadoPago, helper::Pagos360>("link", "pago_facil", "rapi_pago",
                                                        "movil_gate", "mercado_pago", "pagos_360");
}

// The path of an import workbook named by a request: a plain file name inside the import
// folder (config.ini [RestServer] CarpetaImportar, else the program folder's importar/);
// nothing for any other text.
std::optional<std::string> RutaImportacion(std::string_view archivo);
// The path of a notice's attachment: a plain file name inside the attachments folder (config.ini
// [RestServer] CarpetaAdjuntos, else the program folder's adjuntos/); nothing for any other text.
std::optional<std::string> RutaAdjunto(std::string_view archivo);

class RestCoop : public RestComprobante,
                 public OperacionesCae<RestCoop>,
                 public OperacionesRolPlantilla<RestCoop, kTablasCoop> {
 public:
  // The write pattern of every cooperative store: reset, decode, validate, `checks` (a refusal
  // text or nothing; a count that cannot be read is the caught failure), then `work` in one
  // transaction; a failure is `operacion` + ": " + its cause.
  template <class R, class C, class W>
  bool Grabar(const std::string& operacion, std::string_view body, R& req, C&& checks, W&& work) {
    Clear();
    if (!DecodificarYValidar(*this, body, req)) return false;
    if (Rehusa(*this, operacion, false, checks)) return false;
    return EnTransaccion(*this, operacion, false, work);
  }
  // Deletes: no reset, no body.
  template <class C, class W>
  bool Borrar(const std::string& operacion, C&& checks, W&& work) {
    if (Rehusa(*this, operacion, false, checks)) return false;
    return EnTransaccion(*this, operacion, false, work);
  }

  std::optional<std::string> GrabarConexion(std::string_view body);
  std::optional<std::string> GrabarConexionExcel(std::string_view body);
  std::optional<std::string> GrabarNovedadesConexion(std::string_view body);
  bool BorrarConexion(const std::string& codigo);
  bool BorrarConexionAdicional(const std::string& codigo, const std::string& articulo);

  bool GrabarParametros(std::string_view body);

  std::optional<std::string> GrabarCalculo(std::string_view body);
  bool BorrarCalculo(std::int64_t codigo);
  std::optional<std::string> GrabarMotivoReclamo(std::string_view body);
  bool BorrarMotivoReclamo(std::int64_t codigo);
  bool GrabarMedidor(std::string_view body);
  bool BorrarMedidor(const std::string& usuario);
  bool GrabarMedidorPuntos(std::string_view body);
  bool BorrarMedidorPuntos(const std::string& uuid);

  std::optional<std::string> GrabarMedicion(std::string_view body);
  std::optional<std::string> GrabarMedicionExcel(std::string_view body);
  bool AsignarPeriodo(std::string_view body);
  bool BorrarPeriodo(std::string_view body);
  bool BorrarMedicion(std::int64_t id);

  bool GrabarUltimoAviso(std::string_view body);
  bool GrabarNotificacionCorte(std::string_view body);
  std::optional<std::string> GrabarAvisosSMS(std::string_view body);
  bool BorrarAvisosSMS(const std::string& codigo);

  // ---- billing, annulment, counter collection, voucher PDFs and CAE
  // Starts the monthly billing run in the background: the request echoed, or nothing with the
  // error list.
  std::optional<std::string> GrabarComprobantes(std::string_view body);
  // Stored vouchers: PDFs into the company's folder or direct prints and e-mails (coop_cae.cpp);
  // the tax-agency operations come from OperacionesCae.
  bool ComprobantePdf(std::string_view body, bool imprimir);
  bool ComprobanteEmail(std::string_view body);
  // Starts the annulment of the range's unauthorised invoices in the background; the request
  // echoed, or nothing with the error list.
  std::optional<std::string> AnularComprobantes(std::string_view body);
  // Undoes the cooperative's links of the range's invoices a credit note cancelled in full.
  std::optional<std::string> RevertirComprobantes(std::string_view body);
  // Collects pending instalments at the counter into one receipt, late ones with their debit
  // note: {"tipo_comprobante", "numero_comprobante", "pdf"}, or nothing with the error list.
  std::optional<std::string> Cobranza(std::string_view body);
  // The late-payment debit note of one instalment of invoice "FAC" `n_comp`, imputed against
  // it, inside the caller's open transaction; raises failures. True also when there is nothing
  // to do (already adjusted, incomplete settings); false when no such pending instalment exists.
  bool DebitoAjusteCobro(const std::string& n_comp, const helper::DateTime& fecha_vto,
                         const helper::DateTime& fecha_cobro, double importe);
  // The receipt's PDF as base64; empty when none was rendered.
  std::string GetPDFRecibo(int talonario, const std::string& tipo_comprobante,
                           const std::string& numero_comprobante);

  // The rows of the request's workbook (every sheet, from `fila_inicial`), as objects of cell
  // texts; nothing (with an entry of code 2000) when it cannot be had.
  std::optional<nlohmann::json> LeerLibro(const std::string& archivo, const std::string& base64,
                                          std::int64_t fila_inicial);

  // Electronic collection (coop_cobro.cpp): debt files and result files of the networks.
  bool GenerarCobroElectronico(std::string_view body);
  std::optional<std::string> CobroElectronico(std::string_view body);
  bool GenerarCobroElectronicoRapiPago(const CobroElectronicoCoop& req);
  bool GenerarCobroElectronicoPagoFacil(const CobroElectronicoCoop& req);
  bool GenerarCobroElectronicoLink(const CobroElectronicoCoop& req);
  bool CobroElectronicoRapiPago(bool simular, std::vector<RegCuotaCoop>& filas);
  bool CobroElectronicoPagoFacil(bool simular, std::vector<RegCuotaCoop>& filas);
  bool CobroElectronicoLink(bool simular, std::vector<RegCuotaCoop>& filas);
  // Records each read payment as a receipt, all in one transaction; mails them when asked.
  bool RegistrarCobroElectronico(std::vector<RegCuotaCoop>& filas, bool e_mail);
  // Mails each recorded receipt to its client, one background send per receipt.
  bool SendPDFxEmail(const std::vector<RegCuotaCoop>& filas);
  // The result files this request's readers read whole; they get their "bak_" names only once
  // what they paid is recorded.
  std::vector<std::string> ArchivosLeidos;
  // E-mail notices to the clients of the selected connections, sent one by one (coop_avisos.cpp).
  std::optional<std::string> AvisosEmail(std::string_view body);
  // SMS debt notices (coop_avisos.cpp).
  std::optional<std::string> ListarAvisosSMS(std::string_view body);
  std::optional<std::string> EnviarAvisosSMS(std::string_view body);
  // The connection's balance today: every pending instalment of its vouchers, with late-payment
  // interest at the daily rate, less what was applied to it.
  double SaldoConexion(const std::string& conexion, const helper::DateTime& hoy, double tasa);
  // Claims (coop_reclamos.cpp).
  std::optional<std::string> GrabarReclamo(std::string_view body);
  bool BorrarReclamo(std::int64_t numero);

 private:
  bool GrabarAviso(const std::string& operacion, const char* columna, const char* falta,
                   std::string_view body);
};

// The cooperative's route table.
const std::vector<FilaRuta>& TablaRutasCoop();

void GetCoop(Context& ctx);
void PostCoop(Context& ctx);
void DeleteCoop(Context& ctx);
// MercadoPago stores, points of sale and notifications (coop_mercadopago.cpp).
void GetCoopMercadoPago(Context& ctx);
void HandleCoopMercadoPago(Context& ctx);

}  // namespace ov::rest
