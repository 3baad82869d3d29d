// The per-request context of the company routes: credentials, login check, the company
// connection, error entries and the shared reply forms.
#pragma once

#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "helper/result.h"
#include "helper/sql/helper_sql.h"
#include "service/config/config.h"
#include "service/http/http_engine.h"
#include "service/rest/mail_settings.h"
#include "service/tango/reg_log_error.h"
#include "service/tango/tango.h"

namespace ov::tango {
class Comprobante;
}

namespace ov::rest {

struct RegComprobante;

// What ProcesarDetalle answers: whether every line was priced, and the document's totals.
struct TotalesDetalle {
  bool ok = false;
  double gravado = 0;
  double iva = 0;
  double interno = 0;
  double exento = 0;
};

// A talonario's ticket entry: the template's file name (or its contents), copies and printer.
struct ModeloTyp {
  std::string texto;
  std::int64_t copias = 0;
  std::int64_t impresora = 0;
};

// One error entry of a request (declared with the document record, which keeps them too).
using tango::RegLogError;

// Error kinds of AddLog.
enum KindError { kJsonInvalido = 0, kErrorDesconocido = 1, kComprobanteInvalido = 2 };

inline constexpr const char* kCredencialesInvalidas = "Credenciales Inválidas";
inline constexpr const char* kLoginIncorrecto = "Login Incorrecto. Verifique los datos ingresados";
inline constexpr const char* kLoginNoVerificado = "Error al verificar el login";

// Basic credentials of the Authorization header; false when missing or malformed.
bool ParseBasicAuth(const std::string& header, std::string& user, std::string& password);

class RestBase {
 public:
  std::string Usuario;
  std::string Password;
  // Shared with the document contexts made from this request.
  std::shared_ptr<helper::ConnSQL> Conn;
  std::vector<RegLogError> log_err;
  tango::Tango Tg;
  QueryValues Param;
  std::string Path;
  std::string FullPath;
  std::int64_t CurrentCount = 0;
  std::int64_t TotalCount = 0;
  std::int64_t PerPage = 0;
  std::int64_t HttpStatus = 0;
  std::string Bjson;
  std::string NombreBase;
  std::string StrJson;

  RestBase() = default;
  virtual ~RestBase() = default;
  RestBase(const RestBase&) = delete;
  RestBase& operator=(const RestBase&) = delete;

  // Reads the request, opens the company database of `nombre_base` and runs the login check;
  // then the ERP's decimals into Tg, unless `decimales` is false. The decimals and the reads
  // after them share a read transaction until a commit of the process or this context's end.
  Status Init(Context& ctx, bool decimales = true);
  // The login check of a company request (permission in the dictionary, then the web API);
  // raises helper::SqlError when the permission cannot be read, LoginNoVerificado when the web
  // API cannot be.
  bool Authentication(const std::string& user, const std::string& password,
                      const std::string& database);

  void AddLog(const std::string& detail, int kind);
  std::size_t GetSizeLog() const { return log_err.size(); }
  std::string GetLog(const std::string& uri) const;
  std::string GetValueParam(const std::string& name, const std::string& def) const;
  // The list reply with the paging headers.
  void SendJson(Context& ctx, const nlohmann::json& value);

  // The company's mail settings for this request: ERP web API, else the parameters table, else
  // config.ini's smtp; false (with an error entry) when the table cannot be read.
  std::pair<SmtpSettings, bool> SetEmail(const std::string& table);
  // The company's mail settings as the JSON of /config/smtp; nothing on failure.
  std::optional<std::string> GetConfigSmtp(const std::string& table, int opcion);

  // Line pricing and taxes of a posted document (documents/rest_detalle.cpp).
  bool ControlDetalle(const RegComprobante& req);
  // `total_neto`, when given, is GetTotalNeto of the request's list, already read.
  TotalesDetalle ProcesarDetalle(tango::Comprobante& doc, RegComprobante& req, bool controla_stock,
                                 std::optional<double> total_neto = std::nullopt);
  double GetTotalNeto(const RegComprobante& req, std::int64_t lista);
  // The fund accounts that pay a document (documents/rest_fondos.cpp); ProcesarCuentasFondo
  // raises std::runtime_error when coupons or cheques do not add up.
  bool ControlCuentasFondo(const RegComprobante& req);
  void ProcesarCuentasFondo(tango::Comprobante& doc, RegComprobante& req);
  // Templates named by a sales talonario (documents/rest_talonario.cpp).
  std::string GetModeloReporteComprobante(std::int64_t talonario);
  ModeloTyp GetModeloTypComprobante(std::int64_t talonario);
  // The ticket template's contents instead of its name.
  ModeloTyp GetStrTypComprobante(std::int64_t talonario);

  // A stored sales voucher rendered with a report template (documents/rest_pdf.cpp): kept once
  // in the company's PDF folder (its path, empty when no file stands there), printed on the
  // default printer, or answered as base64 (empty when nothing was rendered).
  std::string GrabarPDF(std::int64_t talonario, const std::string& tipo, const std::string& numero,
                        const std::string& informe);
  bool ImprimirComprobanteVenta(std::int64_t talonario, const std::string& tipo,
                                const std::string& numero, const std::string& informe);
  std::string GetPDF(std::int64_t talonario, const std::string& tipo, const std::string& numero,
                     const std::string& informe);
  // An electronic voucher still without its CAE, which is no valid document to hand out yet
  // (also true when that cannot be read).
  bool ElectronicoSinCae(std::int64_t talonario, const std::string& tipo,
                         const std::string& numero);
  // The ticket text of a stored document with the template `archivo` of the folder typ
  // (documents/rest_typ.cpp); ok only when the text is not empty.
  std::pair<bool, std::string> GetTyp(const std::string& archivo, std::int64_t talonario,
                                      const std::string& tipo, const std::string& numero);

  // Asks the agency for the CAE of the stored electronic voucher the body names, when it still
  // lacks one (documents/rest_cae_comprobante.cpp); false with the error entries.
  bool CaeComprobante(std::string_view body);
  // An in-store QR order of MercadoPago with the settings of `tabla`, whose notices go to the
  // caller's `end_point` (rest_mercado_pago.cpp): the answer as JSON, or nothing with the entries.
  std::optional<std::string> GenerarQRMercadopago(std::string_view body, const std::string& tabla,
                                                  const std::string& end_point);

 protected:
  // Steps 1 to 3 of Init: request parts and credentials.
  Status ReadRequest(Context& ctx);
  // Opens a connection with the sqlserver settings on `database`.
  Status Open(const std::string& database);

 private:
  // Last, so it ends before the connection goes. Begun after the sign-in: never held while the
  // web API is waited for. A context lives on its request's thread, as the scope must.
  std::optional<helper::SnapshotReads> lecturas_;
};

// A login check that could not be made: the request is answered with its text, which names
// what failed, never as a wrong password.
struct LoginNoVerificado : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The ERP web API's sign-in of a user: the single call both login checks make. Raises
// LoginNoVerificado when the web API could not be reached or did not answer as itself.
bool SignInErp(const std::string& user, const std::string& password);
// Hands the settings of config.ini to the data layer and the ERP web API client.
void ApplySettings(const service::Config& config);

// The failure reply of the error entries (400, "application/json").
HttpError ErrorLog(const RestBase& rb);
// The success reply of a stored document: a JSON string with the base64 of its JSON bytes.
void SendDocumento(Context& ctx, const std::string& document_json);

// Binds a method of a request context type to a route: a fresh context per request, its Init
// (with the login check) before any handler work, a failed Init answered 400.
template <class R>
Handler Bind(void (R::*method)(Context&)) {
  return [method](Context& ctx) {
    R resource;
    const Status st = resource.Init(ctx);
    if (!st.ok()) throw BadRequest(st.message());
    (resource.*method)(ctx);
  };
}

}  // namespace ov::rest
