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
    Clear();
    if (!ValidarJson(body)) return false;
    if (cmp.Detalle.empty()) {
      AddLog("Json Inválido. Falta detalle", kJsonInvalido);
      return false;
    }
    if (!IniciarPerfil(cmp.CodigoPerfil)) return false;
    if (!Perfil->Get("ingreso_comprobante").AsBool()) {
      throw std::runtime_error("NO se permite Ingreso Comprobantes");
    }
    if (!ValidateStruct(cmp).ok()) return false;
    if (!ValidarDatos()) return false;
    cmp.TipoComprobante = "PED";
    cmp.NumeroComprobante.clear();
    if (!TalonarioValido("PED", cmp.Talonario, true)) {
      AddLog("Talonario " + std::to_string(cmp.Talonario) + " inválido", kComprobanteInvalido);
      return false;
    }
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

  if (!IniciarTransaccion(kMetodo)) return false;
  try {
    RellenarComun(doc);
    doc.Talonario = static_cast<int>(cmp.TalonarioFactura);
    doc.PorcBonificacion = cmp.PorcBonificacion;
    // The order keeps no amounts of its own.
    doc.ImporteGravado = doc.ImporteIva = doc.ImporteExento = doc.ImporteBonificacion = 0;
    if (const Status st = doc.GrabarPedido(static_cast<int>(cmp.Talonario), compromete_stock);
        !st.ok()) {
      throw std::runtime_error(st.message());
    }
    cmp.NumeroComprobante = doc.NumeroComprobante;
    GrabarLog();
    if (!GrabarFirma(cmp.Firma)) throw std::runtime_error("Error Grabar Firma");
    PreferenciaSiPedida();
    if (const Status st = Conn->Commit(); !st.ok()) throw std::runtime_error(st.message());
  } catch (const std::exception& e) {
    Fallo(kMetodo, e.what(), false);
    return false;
  }
  ImprimirTicket();
  return true;
}

Result<std::string> RestPedido::ToJSON() {
  const auto q = MustLoadFromString<ConsultasPedido>(queryDocumentos);
  return ToJSONDocumento(q.Enc, q.Det);
}

}  // namespace ov::rest
