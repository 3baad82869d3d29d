// The CAE of a stored electronic voucher that was kept without one, asked for on demand.
#include <string>
#include <vector>

#include "helper/bloqueo_clave.h"
#include "helper/helper_utils.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/rest/documents/rest_consultas.h"
#include "service/tango/comprobante.h"
#include "service/tango/json_fields.h"

namespace ov::rest {

namespace {

// The decoded request body; each JsonFields entry pairs a JSON key with a member name and a member
// pointer.
struct PedidoCae {
  std::int64_t Talonario = 0;
  std::string TipoComprobante;
  std::string NumeroComprobante;
  static const std::vector<JsonField<PedidoCae>>& JsonFields() {
    static const std::vector<JsonField<PedidoCae>> f = {
        {"talonario", "Talonario", &PedidoCae::Talonario},
        {"tipo_comprobante", "TipoComprobante", &PedidoCae::TipoComprobante},
        {"numero_comprobante", "NumeroComprobante", &PedidoCae::NumeroComprobante},
    };
    return f;
  }
};

}  // namespace

// Asks for the CAE of one voucher only after the profile, its talonario and the voucher's
// existence are checked. A voucher already holding a CAE, annulled or not electronic yields no
// pending row and returns true without asking.
bool RestBase::CaeComprobante(std::string_view body) {
  PedidoCae pedido;
  try {
    // Bad JSON and failed decoding alike end in one log entry and false.
    tango::DecodeFields(pedido, nlohmann::json::parse(body));
  } catch (const std::exception& e) {
    AddLog(e.what(), kErrorDesconocido);
    return false;
  }
  const std::string tipo = pedido.TipoComprobante;
  const std::string numero = pedido.NumeroComprobante;
  const std::int64_t talonario = pedido.Talonario;
  try {
    // Asking the agency is an entry of vouchers: the profile must allow it on that talonario.
    const auto perfil =
        ElegirPerfil(*Conn, Usuario, helper::IntNum(GetValueParam("codigo_perfil", "0")));
    if (!perfil || perfil->Get("codigo_perfil").AsInteger() == 0) {
      AddLog("CaeComprobante: Usuario sin perfil asignado", kErrorDesconocido);
      return false;
    }
    if (!perfil->Get("ingreso_comprobante").AsBool()) {
      AddLog("CaeComprobante: El perfil no permite el ingreso de comprobantes", kErrorDesconocido);
      return false;
    }
    if (!TalonarioDelPerfil(*perfil, talonario)) {
      AddLog(
          "CaeComprobante: Talonario " + std::to_string(talonario) + " no habilitado en el perfil",
          kErrorDesconocido);
      return false;
    }
    // The count only tells whether the voucher exists at all; its CAE state is tested by the query
    // below.
    if (Conn->IntMaxCodigo(
            "select count(*) from gva12 where talonario = ? and t_comp = ? and n_comp = ?",
            {talonario, tipo, numero}) == 0) {
      AddLog("CaeComprobante: No existe comprobante " + tipo + " " + numero, kErrorDesconocido);
      return false;
    }

    struct Pendiente {
      std::string t_comp, n_comp;
      std::int64_t talonario = 0;
    };
    std::vector<Pendiente> pendientes;
    // Pending means not annulled, electronic and with CAICAE null or empty, for exactly this
    // talonario, type and number.
    helper::RowsEx rows = Conn->CursorSQL(
        "select t_comp, n_comp, cod_client, talonario from gva12 where estado <> 'ANU' and "
        "(CAICAE is null or CAICAE = '') and doc_electr = 1 and talonario = ? and t_comp = ? and "
        "n_comp = ?",
        {talonario, tipo, numero});
    // The rows are collected first, so the cursor is fully read before any transaction opens.
    while (rows.Next()) {
      pendientes.push_back({helper::Field{rows.ValueOf("t_comp")}.AsString(),
                            helper::Field{rows.ValueOf("n_comp")}.AsString(),
                            helper::Field{rows.ValueOf("talonario")}.AsInteger()});
    }

    tango::Comprobante doc;
    doc.Init(Usuario, Password, *Conn);
    for (const Pendiente& p : pendientes) {
      // The document is cleared before each voucher, so no field of a previous one carries over.
      doc.Clear();
      doc.Talonario = static_cast<int>(p.talonario);
      doc.TipoComprobante = p.t_comp;
      doc.NumeroComprobante = p.n_comp;
      // One voucher, one transaction: its row stays locked while the agency is asked, so a
      // second request for it waits and then finds the CAE stored instead of asking again.
      // The talonario's CAE lock before the database's own, as every holder takes them.
      const auto bloqueo = helper::BloqueoCae(Conn->Database, p.talonario);
      if (!Conn->BeginTrans()) throw std::runtime_error("no se pudo iniciar la transacción");
      try {
        (void)Conn->RowSQL(
            "select n_comp from gva12 with (UPDLOCK, ROWLOCK) where talonario = ? and "
            "t_comp = ? and n_comp = ?",
            {p.talonario, p.t_comp, p.n_comp});
        // A refused CAE becomes an exception carrying MensajeCae; the inner catch rolls back and
        // the outer one logs it.
        if (!doc.GetCae("OVGateDB_Param")) throw std::runtime_error(doc.MensajeCae);
        if (const Status st = Conn->Commit(); !st.ok()) throw std::runtime_error(st.message());
      } catch (...) {
        // InTransaction is tested because a failure can come after Commit has already ended the
        // transaction.
        if (Conn->InTransaction()) (void)Conn->Rollback();
        throw;
      }
    }
    return true;
  } catch (const std::exception& e) {
    AddLog(std::string("CaeComprobante: ") + e.what(), kErrorDesconocido);
    return false;
  }
}

}  // namespace ov::rest
