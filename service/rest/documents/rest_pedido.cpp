// The sales order: its checks and total, stored in one transaction with its payment link, its
// ticket printed after the commit, and its reply.
#include <stdexcept>

#include "service/rest/documents/rest_documentos.h"
#include "service/rest/queries.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

namespace {

struct ConsultasPedido {
  std::string Enc, Det;
  static constexpr QueryTag<ConsultasPedido> kQueries[] = {
      {"v_OVPedidoEnc", &ConsultasPedido::Enc},
      {"v_OVPedidoDet", &ConsultasPedido::Det},
  };
};

}  // namespace

const MiembroPDF& RestPedido::Miembro() const {
  static constexpr MiembroPDF m{"pdf_pedido", "PED_", "Pedido", MiembroPDF::Valores::kPedido};
  return m;
}

bool RestPedido::GrabarPedido(std::string_view body) {
  constexpr const char* kMetodo = "GrabarPedido";
  tango::Comprobante doc;
  bool compromete_stock = false;
  try {
    if (!ControlInicial(body, "PED", kJsonInvalido)) return false;
    // The invoice talonario is any open one: the profile's list is not consulted.
    if (cmp.TalonarioFactura > 0 && !TalonarioValido("FAC", cmp.TalonarioFactura, false)) {
      AddLog("Talonario Factura " + std::to_string(cmp.TalonarioFactura) + " inválido",
             kComprobanteInvalido);
      return false;
    }
    compromete_stock = Perfil->Get("compromete_stock").AsBool();
    doc.Init(Usuario, Password, *Conn);
    doc.Clear();
    ClienteOcasional(doc);
    if (!ControlDetalle(cmp)) return false;
    if (!ControlTotal(1.99)) return false;
    if (!ProcesarDetalle(doc, cmp, false).ok) return false;
  } catch (const std::exception& e) {
    Fallo(kMetodo, e.what(), false);
    return false;
  }

  return GuardarDocumento(kMetodo, false, doc, [&] {
    doc.Talonario = static_cast<int>(cmp.TalonarioFactura);
    doc.PorcBonificacion = cmp.PorcBonificacion;
    // The order keeps no amounts of its own.
    doc.ImporteGravado = doc.ImporteIva = doc.ImporteExento = doc.ImporteBonificacion = 0;
    if (const Status st = doc.GrabarPedido(static_cast<int>(cmp.Talonario), compromete_stock);
        !st.ok()) {
      throw std::runtime_error(st.message());
    }
  });
}

Result<std::string> RestPedido::ToJSON() {
  const auto q = MustLoadFromString<ConsultasPedido>(queryDocumentos);
  return ToJSONDocumento(q.Enc, q.Det);
}

}  // namespace ov::rest
