// The delivery note: its checks, total and stock, stored in one transaction with its payment
// link, its ticket printed after the commit, and its reply.
#include <stdexcept>

#include "service/rest/documents/rest_documentos.h"
#include "service/rest/queries.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

// Returns a function-local static constexpr object, so every call yields the same instance and the
// reference stays valid for the life of the program.
const MiembroPDF& RestRemito::Miembro() const {
  static constexpr MiembroPDF m{"pdf_remito", "", "Remito", MiembroPDF::Valores::kComprobante};
  return m;
}

bool RestRemito::GrabarRemito(std::string_view body) {
  constexpr const char* kMetodo = "GrabarRemito";
  tango::Comprobante doc;
  TotalesDetalle totales;
  // Any exception from the checks or from the line processing is reported through Fallo under
  // kMetodo and becomes false, so nothing reaches GuardarDocumento.
  try {
    if (!ControlInicial(body, "REM", kComprobanteInvalido)) return false;
    if (!ControlDetalle(cmp)) return false;
    if (!ControlTotal(1)) return false;
    doc.Init(Usuario, Password, *Conn);
    doc.Clear();
    ClienteOcasional(doc);
    totales = ProcesarDetalle(doc, cmp, true);
    if (!totales.ok) return false;
  } catch (const std::exception& e) {
    Fallo(kMetodo, e.what(), true);
    return false;
  }

  // The lambda only fills the header. An error status from doc.GrabarRemito is rethrown as
  // std::runtime_error for GuardarDocumento to handle.
  return GuardarDocumento(kMetodo, true, doc, [&] {
    doc.Talonario = static_cast<int>(cmp.Talonario);
    doc.TipoComprobanteVentas = "FR";
    doc.TipoComprobante = "REM";
    doc.NumeroComprobante.clear();
    doc.ImporteGravado = totales.gravado;
    doc.ImporteIva = totales.iva;
    doc.ImporteExento = totales.exento;
    // Both discount fields get zero through one chained assignment.
    doc.PorcBonificacion = doc.ImporteBonificacion = 0;
    if (const Status st = doc.GrabarRemito("P"); !st.ok()) throw std::runtime_error(st.message());
  });
}

Result<std::string> RestRemito::ToJSON() {
  const auto q = MustLoadFromString<ConsultasRemito>(queryDocumentos);
  return ToJSONDocumento(q.Enc, q.Det);
}

}  // namespace ov::rest
