// The sales documents beside the voucher: quote, order, delivery note, receipt and restaurant
// order, with their PDF, e-mail and ticket print.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "helper/printer_esc.h"
#include "service/rest/documents/rest_comprobante.h"

namespace ov::rest {

// What tells the four stored documents apart when rendered as a PDF and mailed.
struct MiembroPDF {
  const char* columna;  // the profile's template column
  const char* prefijo;  // of the temporary file; empty: the type and "_"
  const char* palabra;  // of the mail's body
  enum class Valores { kCotizacion, kPedido, kComprobante } valores;
};

// A document context whose stored document has a PDF, a mail and a reply of its own.
class RestDocumento : public RestComprobante {
 public:
  using RestComprobante::RestComprobante;

  // The stored document in standard base64; empty when the template is missing or no PDF
  // came out.
  std::string GetPDF(std::int64_t talonario, const std::string& tipo, const std::string& numero);
  // Mails the PDF to the document's client from a detached task; true when handed over.
  bool PDFEmail(std::int64_t talonario, const std::string& tipo, const std::string& numero);

 protected:
  virtual const MiembroPDF& Miembro() const = 0;
  // The reply: header of `enc`, lines of `det` (both with the three keys), pdf, ticket.
  Result<std::string> ToJSONDocumento(const std::string& enc, const std::string& det);
  // The ticket after the commit on the printer `id_impresora_ip` names; never fails the
  // request: the document is stored.
  void ImprimirTicket();
  // The checks shared by the order and the delivery note before their transaction.
  bool ControlTotal(double tolerancia);
  // A failed BeginTrans as an entry of the method.
  bool IniciarTransaccion(const char* metodo);
  // Rolls back what is open and adds "<metodo>: <causa>" (2000), with a line feed after it
  // when `salto`.
  void Fallo(const char* metodo, const std::string& causa, bool salto);
  // The profile's talonarios: the one of `comprob` open at the document's date.
  bool TalonarioValido(const char* comprob, std::int64_t talonario, bool con_perfil);
  // The record's members every document takes from cmp.
  void RellenarComun(tango::Comprobante& doc);
  // The preference when asked for; a failure shows in "datos_adicionales", the document stays.
  void PreferenciaSiPedida();
  // The order's and the delivery note's first checks: the body with its lines, the profile and
  // its right to post, the record's limits and data, and the document's talonario `tipo` among
  // the profile's. A body without lines is the entry `sin_detalle`.
  bool ControlInicial(std::string_view body, const char* tipo, int sin_detalle);
  // Stores the order or the delivery note in one transaction: `escribir` sets what is its own
  // and writes it (throwing on failure); its number, log, signature and payment link follow,
  // then the commit and, after it, the ticket. A failure is `Fallo(metodo, …, salto)`.
  bool GuardarDocumento(const char* metodo, bool salto, tango::Comprobante& doc,
                        const std::function<void()>& escribir);
};

class RestCotizacion : public RestDocumento {
 public:
  using RestDocumento::RestDocumento;
  bool GrabarCotizacion(std::string_view body);
  Result<std::string> ToJSON();

 protected:
  const MiembroPDF& Miembro() const override;
};

class RestPedido : public RestDocumento {
 public:
  using RestDocumento::RestDocumento;
  bool GrabarPedido(std::string_view body);
  Result<std::string> ToJSON();

 protected:
  const MiembroPDF& Miembro() const override;
};

class RestRemito : public RestDocumento {
 public:
  using RestDocumento::RestDocumento;
  bool GrabarRemito(std::string_view body);
  Result<std::string> ToJSON();

 protected:
  const MiembroPDF& Miembro() const override;
};

class RestRecibo : public RestDocumento {
 public:
  using RestDocumento::RestDocumento;
  bool GrabarRecibo(std::string_view body);
  Result<std::string> ToJSON();

 protected:
  const MiembroPDF& Miembro() const override;
};

class RestComanda : public RestComprobante {
 public:
  using RestComprobante::RestComprobante;
  bool GrabarComanda(std::string_view body);
  // {"id_comanda": n, "resultado": "COMANDA_OK"}.
  std::string ToJSON() const;
  // The time slot of the current weekday and time; "04" when none covers it.
  std::string GetTramoActual();

 private:
  // The order's client: found by its non-empty CUIT or e-mail, else created.
  std::string ClienteComanda(const helper::DateTime& fecha);
};

// The network printer `id` when the profile's `impresoras_ip` lists it and its row has an
// address; nothing otherwise.
std::optional<helper::PrinterESCNetwork> ImpresoraDelPerfil(helper::ConnSQL& conn,
                                                            const helper::Campos& perfil,
                                                            std::int64_t id);

// The document context of an order, quote, delivery note or receipt ("PED", "COT", "REM",
// "REC") made from a request; nothing for any other type.
std::unique_ptr<RestDocumento> DocumentoDeTipo(const RestBase& creador, const std::string& tipo);

// The four document outputs of the profile routes (rest_salidas.cpp): false when the request's
// path is none of them.
bool SalidaDocumento(RestBase& rb, Context& ctx, const helper::Campos& perfil);

}  // namespace ov::rest
