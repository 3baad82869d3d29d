// The quote: its checks, validity date and total, stored in one transaction, and its reply.
#include <chrono>
#include <cmath>
#include <stdexcept>

#include "service/rest/documents/rest_documentos.h"
#include "service/rest/queries.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

namespace {

struct ConsultasCotiza {
  std::string Enc, Det;
  static constexpr QueryTag<ConsultasCotiza> kQueries[] = {
      {"v_OVCotizaEnc", &ConsultasCotiza::Enc},
      {"v_OVCotizaDet", &ConsultasCotiza::Det},
  };
};

// The date is built once, on the first call, and kept in a function-local static. Any date before
// it counts as absent: a missing Fecha is rejected, and a missing FechaVigencia is filled in.
const helper::DateTime& Limite1800() {
  static const helper::DateTime limite = helper::DateTime::FromCivil(1800, 1, 1);
  return limite;
}

}  // namespace

// Ties the quote to the profile column pdf_cotizacion, the file prefix COT_ and the word used in
// the mail subject. The kCotizacion case makes GetPDF pass TALONARIO and N_COTIZ, and makes
// Destinatario read gva08.
const MiembroPDF& RestCotizacion::Miembro() const {
  static constexpr MiembroPDF m{"pdf_cotizacion", "COT_", "Cotización",
                                MiembroPDF::Valores::kCotizacion};
  return m;
}

// Works in two phases. First come the checks and the pricing, outside any transaction, where every
// failure logs and returns false. Then the write runs inside a transaction, and Fallo rolls it
// back when anything throws.
bool RestCotizacion::GrabarCotizacion(std::string_view body) {
  constexpr const char* kMetodo = "GrabarCotizacion";
  tango::Comprobante doc;
  TotalesDetalle totales;
  try {
    Clear();
    if (!ValidarJson(body)) return false;
    if (cmp.Detalle.empty()) {
      AddLog("Json Inválido. Falta detalle", kComprobanteInvalido);
      return false;
    }
    if (!IniciarPerfil(cmp.CodigoPerfil)) return false;
    // As for invoices: the record's limits and the right to post.
    if (!ValidateStruct(cmp).ok()) return false;
    if (!Perfil->Get("ingreso_comprobante").AsBool()) {
      throw std::runtime_error("NO se permite Ingreso Comprobantes");
    }
    if (!ValidarDatos()) return false;
    // The type is fixed to COT and the number is cleared, so the number can only come from the
    // write below.
    cmp.TipoComprobante = "COT";
    cmp.NumeroComprobante.clear();
    // Passing true also requires the talonario to be in the profile's list of talonarios.
    if (!TalonarioValido("COT", cmp.Talonario, true)) {
      AddLog("Talonario " + std::to_string(cmp.Talonario) + " inválido", kComprobanteInvalido);
      return false;
    }
    // Dates against 1800-01-01: an absent validity date takes the ERP's days of validity.
    if (cmp.Fecha.AsTime() < Limite1800()) {
      AddLog("Fecha inválida", kComprobanteInvalido);
      return false;
    }
    if (cmp.FechaVigencia.AsTime() < Limite1800()) {
      // The ERP value is truncated, not rounded. For example, a DIAS_VIGEN of 15.7 gives 15 days,
      // counted from the current time and not from the quote's Fecha.
      const auto dias = static_cast<std::int64_t>(
          std::trunc(Conn->MaxCodigo("select top 1 DIAS_VIGEN from gva16")));
      const helper::DateTime ahora = helper::DateTime::Now();
      cmp.FechaVigencia =
          helper::JsonOVDate(helper::DateTime(ahora.time_point() + std::chrono::days(dias)));
    } else if (cmp.FechaVigencia.AsTime() < cmp.Fecha.AsTime()) {
      AddLog("Fecha Vigencia inválida", kComprobanteInvalido);
      return false;
    }
    if (!ControlDetalle(cmp)) return false;
    // The total sent in the request may differ from the recomputed total by at most 1.
    if (!ControlTotal(1)) return false;
    doc.Init(Usuario, Password, *Conn);
    doc.Clear();
    ClienteOcasional(doc);
    // Passing false skips the stock check for quotes. The result's ok stays false when a line's
    // article is not found; that case is already logged.
    totales = ProcesarDetalle(doc, cmp, false);
    if (!totales.ok) return false;
  } catch (const std::exception& e) {
    Fallo(kMetodo, e.what(), true);
    return false;
  }

  // The transaction opens only after every check and the pricing have passed, so an early return
  // leaves nothing to roll back.
  if (!IniciarTransaccion(kMetodo)) return false;
  try {
    RellenarComun(doc);
    // The talonario reaches GrabarCotizacion as its argument, not through doc.
    doc.Talonario = 0;
    doc.FechaVigencia = cmp.FechaVigencia.AsTime();
    doc.CodigoAsiento = Perfil->Get("tipo_asiento").AsString();
    doc.PorcBonificacion = 0;
    doc.ImporteBonificacion = 0;
    doc.ImporteGravado = totales.gravado;
    doc.ImporteIva = totales.iva;
    doc.ImporteExento = totales.exento;
    if (const Status st = doc.GrabarCotizacion(static_cast<int>(cmp.Talonario)); !st.ok()) {
      throw std::runtime_error(st.message());
    }
    // The number assigned by the write is what ToJSON and GetPDF later look the quote up by.
    cmp.NumeroComprobante = doc.NumeroCotizacion;
    GrabarLog();
    if (!GrabarFirma(cmp.Firma)) throw std::runtime_error("Error Grabar Firma");
    // The commit comes last, so the log and the signature are kept only together with the quote
    // itself.
    if (const Status st = Conn->Commit(); !st.ok()) throw std::runtime_error(st.message());
  } catch (const std::exception& e) {
    Fallo(kMetodo, e.what(), true);
    return false;
  }
  return true;
}

Result<std::string> RestCotizacion::ToJSON() {
  // Must run after GrabarCotizacion has succeeded. ToJSONDocumento reads the stored quote by cmp's
  // talonario and number.
  const auto q = MustLoadFromString<ConsultasCotiza>(queryDocumentos);
  return ToJSONDocumento(q.Enc, q.Det);
}

}  // namespace ov::rest
