// The cooperative's stored vouchers: PDFs, direct prints, e-mails and the tax-agency operations,
// by the club's code after the cooperative's own reset.
#include <spdlog/spdlog.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "helper/helper_files.h"
#include "service/rest/coop/rest_coop.h"

namespace ov::rest {

namespace {

// The cooperative's voucher template, its setting in the parameters.
std::string PlantillaCoop(RestCoop& rc, std::int64_t talonario) {
  return PlantillaComprobante(rc, talonario, [&] {
    return rc.Conn->GetDescripcion("select reporte_comprobante_pdf from OVCpParam where ID = 1",
                                   "");
  });
}

}  // namespace

bool RestCoop::ComprobantePdf(std::string_view body, bool imprimir) {
  Clear();
  SeleccionComprobantes req;
  std::int64_t opcion_email = 0;
  try {
    const nlohmann::json doc = nlohmann::json::parse(body);
    tango::DecodeFields(req, doc);
    if (const nlohmann::json* o = tango::fields_detail::FindKey(doc, "opcion_email");
        o && o->is_number_integer()) {
      opcion_email = o->get<std::int64_t>();
    }
  } catch (const std::exception& e) {
    AddLog(e.what(), kErrorDesconocido);
    return false;
  }
  const std::string informe = PlantillaCoop(*this, req.talonario);
  SPDLOG_INFO("ComprobantePdf: {}", informe);
  std::error_code ec;
  if (informe.empty() || !std::filesystem::is_regular_file(informe, ec)) {
    AddLog("No existe modelo comprobante: " + informe, kErrorDesconocido);
    return false;
  }
  try {
    for (const ComprobanteSeleccionado& f :
         LeerComprobantesSeleccionados(*Conn, req, opcion_email)) {
      // Each voucher on its own: one that cannot be printed or stored is skipped.
      if (imprimir) {
        (void)ImprimirComprobanteVenta(f.talonario, f.t_comp, f.n_comp, informe);
      } else {
        (void)GrabarPDF(f.talonario, f.t_comp, f.n_comp, informe);
      }
    }
    return true;
  } catch (const std::exception& e) {
    if (Conn->InTransaction()) (void)Conn->Rollback();
    RegistrarFalla(*this, "ComprobantePrint", false, Causa(e));
    return false;
  }
}

bool RestCoop::ComprobanteEmail(std::string_view body) {
  Clear();
  std::string nombre =
      Conn->GetDescripcion("select reporte_comprobante_pdf from OVCpParam where ID = 1", "");
  if (nombre.empty()) nombre = "comprobante.fr3";
  return ComprobanteEmailEn(*this, body, nombre);
}

}  // namespace ov::rest
