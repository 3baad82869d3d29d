/*
 * Connects the REST service to the ERP's sign-in check and copies config.ini values into the
 * process-wide settings of the database helper, the ERP web API client and the Mercado Pago
 * helper.
 */
#include "helper/payments/mercado_pago.h"
#include "helper/sql/helper_sql.h"
#include "service/config/config.h"
#include "service/rest/rest_base.h"
#include "service/tango/tango.h"
#include "service/tango/web_api.h"

namespace ov::rest {

bool SignInErp(const std::string& user, const std::string& password) {
  const tango::SignInOutcome outcome = tango::Tango{}.CheckSignIn(user, password);
  // An unverified verdict raises LoginNoVerificado carrying its cause, so callers can tell it
  // apart from a refusal, which returns false.
  if (outcome.verdict == tango::SignInOutcome::Verdict::kUnverified) {
    throw LoginNoVerificado(std::string(kLoginNoVerificado) +
                            ": la API web del ERP (UrlSrvDelta) " + outcome.cause);
  }
  return outcome.accepted();
}

void ApplySettings(const service::Config& config) {
  // The pool is on only when UsarPoolSql is exactly 1; any other value turns it off.
  helper::SetDbSettings({config.RestServer.UsarPoolSql == 1, config.Tango.DiccionarioTango,
                         config.sqlserver.StatementTimeout});
  tango::WebApiSettings web;
  web.UrlSrvDelta = config.Tango.UrlSrvDelta;
  web.ApiAuthorization = config.Tango.ApiAuthorization;
  web.ApplicationAuthorization = config.Tango.ApplicationAuthorization;
  tango::SetWebApiSettings(web);
  // Unset keys leave the network's own addresses (or what a caller set) in place.
  if (!config.MercadoPago.ApiUrl.empty()) helper::SetMercadoPagoApiUrl(config.MercadoPago.ApiUrl);
  if (!config.MercadoPago.CheckoutUrl.empty()) {
    helper::SetMercadoPagoCheckoutUrl(config.MercadoPago.CheckoutUrl);
  }
}

}  // namespace ov::rest
