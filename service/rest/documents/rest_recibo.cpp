// The receipt: its checks and rights, the imputation of the money to the listed instalments in
// request order, stored in one transaction, and its reply.
#include <chrono>
#include <stdexcept>

#include "helper/helper_json.h"
#include "helper/helper_utils.h"
#include "service/http/json_reply.h"
#include "service/rest/documents/rest_documentos.h"
#include "service/rest/queries.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

namespace {

// Each member is filled from the query of that name in queryDocumentos.
struct ConsultasRecibo {
  std::string Enc, Comp, Fondos, Tarjetas;
  static constexpr QueryTag<ConsultasRecibo> kQueries[] = {
      {"v_OVReciboEnc", &ConsultasRecibo::Enc},
      {"v_OVReciboComp", &ConsultasRecibo::Comp},
      {"v_OVReciboFondos", &ConsultasRecibo::Fondos},
      {"v_OVReciboTarjetas", &ConsultasRecibo::Tarjetas},
  };
};

// Money read as the decimal it stands for, so 150 - 100 - 49.99 leaves exactly 0.01.
double Importe(double valor) {
  return helper::CutDecimals(valor, 9, helper::Rounding::kHalfAwayFromZero);
}

}  // namespace

const MiembroPDF& RestRecibo::Miembro() const {
  static constexpr MiembroPDF m{"pdf_recibo", "", "Recibo", MiembroPDF::Valores::kComprobante};
  return m;
}

// All checks and lookups run before the transaction, and the imputation and store run inside it.
// Every failure goes through Fallo, which rolls back whatever is open.
bool RestRecibo::GrabarRecibo(std::string_view body) {
  constexpr const char* kMetodo = "GrabarRecibo";
  tango::Comprobante doc;
  try {
    Clear();
    if (!ValidarJson(body)) return false;
    if (!IniciarPerfil(cmp.CodigoPerfil)) return false;
    if (!ValidateStruct(cmp).ok()) return false;
    if (!ClienteAdmitido(cmp.CodigoCliente)) return false;
    // An empty seller takes the profile's default.
    if (cmp.CodigoVendedor.empty()) cmp.CodigoVendedor = Perfil->Get("codigo_vendedor").AsString();
    // The seller must exist in gva23 and also appear in the profile's "vendedores" list.
    if (!EnTablaYLista("select count(*) from gva23 where cod_vended = ? and cod_vended in",
                       cmp.CodigoVendedor, LeerListaPerfil(PerfilTexto("vendedores"), false))) {
      AddLog("Código Vendedor " + cmp.CodigoVendedor + " inválido", kComprobanteInvalido);
      return false;
    }
    cmp.TipoComprobante = "REC";
    if (!TalonarioValido("REC", cmp.Talonario, true)) {
      AddLog("Talonario " + std::to_string(cmp.Talonario) + " inválido", kJsonInvalido);
      return false;
    }
    // A given number must be unused by any "REC" in any talonario. An empty number is filled in by
    // the store and read back further down.
    if (!cmp.NumeroComprobante.empty() &&
        Conn->IntMaxCodigo("select count(*) from gva12 where t_comp = 'REC' and n_comp = ?",
                           {cmp.NumeroComprobante}) > 0) {
      AddLog("Comprobante REC " + cmp.NumeroComprobante + " ya existe", kComprobanteInvalido);
      return false;
    }
    if (!Perfil->Get("ingreso_comprobante").AsBool()) {
      throw std::runtime_error("NO se permite Ingreso Comprobantes");
    }
    if (!cmp.Comprobantes.empty() && !Perfil->Get("cobro_comprobante").AsBool()) {
      throw std::runtime_error("NO se permite Cobro Comprobantes");
    }
    // With no fund account in the request and one set on the profile, the whole total goes to the
    // profile's account.
    if (cmp.CuentasFondo.empty() && Perfil->Get("cuenta_fondo").AsFloat() > 0) {
      DatosCuentaFondo& c = cmp.CuentasFondo.emplace_back();
      c.CodigoCuenta = Perfil->Get("cuenta_fondo").AsFloat();
      c.Importe = cmp.Total;
    }
    if (!ControlCuentasFondo(cmp)) return false;
    if (cmp.CuentaPrincipal > 0 &&
        Conn->IntMaxCodigo("select count(*) from sba01 where cod_cta = ?", {cmp.CuentaPrincipal}) ==
            0) {
      throw std::runtime_error("Error Cuenta Principal " + helper::FloatToStr(cmp.CuentaPrincipal) +
                               " no existe");
    }
    doc.Init(Usuario, Password, *Conn);
    doc.Clear();
  } catch (const std::exception& e) {
    Fallo(kMetodo, e.what(), false);
    return false;
  }

  // From here on, any throw or failed commit is rolled back by Fallo.
  if (!IniciarTransaccion(kMetodo)) return false;
  try {
    // The balances are read under the lock the cancellations are written with, so a receipt
    // that runs at the same time sees this one's cancellations and never collects them twice.
    double resto = Importe(cmp.Total);
    for (const DatosComprobante& c : cmp.Comprobantes) {
      // Only the due day counts. Example: 15 March 10:30 matches instalments due from 15 March
      // 00:00 up to, but not including, 16 March 00:00.
      const helper::DateTime v = c.Vencimiento.AsTime();
      const helper::DateTime dia = helper::DateTime::FromCivil(v.Year(), v.Month(), v.Day());
      const helper::DateTime siguiente(dia.time_point() + std::chrono::days(1));
      const auto cuota = LeerFila(
          *Conn,
          "select top 1 g.cod_client, g.fecha_emis, c.fecha_vto, c.importe_vt "
          "from gva46 c WITH (UPDLOCK, HOLDLOCK) inner join gva12 g on g.t_comp = c.t_comp "
          "and g.n_comp = c.n_comp where c.estado_vto = 'PEN' and c.importe_vt > 0 and "
          "g.cod_client = ? and c.t_comp = ? and c.n_comp = ? and c.fecha_vto >= ? and "
          "c.fecha_vto < ?",
          {cmp.CodigoCliente, c.TipoComprobante, c.NumeroComprobante, dia, siguiente});
      // An instalment that is not pending, and any instalment after the money runs out, is
      // skipped.
      if (!cuota || resto <= 0) continue;
      const helper::DateTime fecha_vto = cuota->Get("fecha_vto").AsDateTime();
      const double importe_vt = cuota->AsFloat("importe_vt");
      const double cobrado = Conn->MaxCodigo(
          "select isnull(sum(import_can), 0) from gva07 WITH (UPDLOCK, HOLDLOCK) "
          "where t_comp = ? and n_comp = ? and fecha_vto = ?",
          {c.TipoComprobante, c.NumeroComprobante, fecha_vto});
      // Example: an instalment of 500 with 200 already collected has a balance of 300. Remaining
      // money of 1000 pays all 300 and leaves 700; remaining money of 100 pays 100 and leaves 0.
      const double saldo = Importe(importe_vt - cobrado);
      if (saldo <= 0) continue;
      tango::RegCuotaComp& q = doc.CuotasComp.emplace_back();
      q.CodigoCliente = cuota->AsString("cod_client");
      q.TipoComprobante = c.TipoComprobante;
      q.NumeroComprobante = c.NumeroComprobante;
      q.FechaEmision = cuota->Get("fecha_emis").AsDateTime();
      q.FechaVto = fecha_vto;
      q.ImporteVto = importe_vt;
      q.Saldo = saldo;
      q.Cobro = resto >= saldo ? saldo : resto;
      resto = Importe(resto - q.Cobro);
    }
    // Runs inside the transaction, so a card or cheque total that does not match rolls the whole
    // receipt back.
    ProcesarCuentasFondo(doc, cmp);
    // Example: a total of 1000 against balances of 990 leaves 10, so the receipt is on account
    // ("CTA") and needs the profile's recibo_cuenta. A remainder of 0.01 or less makes it "IMP".
    const std::string estado = resto > 0.01 ? "CTA" : "IMP";
    if (estado == "CTA" && !Perfil->Get("recibo_cuenta").AsBool()) {
      throw std::runtime_error("NO se permite recibo a cuenta");
    }
    doc.CodigoCliente = cmp.CodigoCliente;
    doc.Fecha = cmp.Fecha.AsTime();
    doc.Total = cmp.Total;
    doc.CodigoVendedor = cmp.CodigoVendedor;
    doc.NombreVendedor = Conn->GetDescripcion("select nombre_ven from gva23 where cod_vended = ?",
                                              "", {cmp.CodigoVendedor});
    doc.Leyenda1 = cmp.Leyenda1;
    doc.Leyenda2 = cmp.Leyenda2;
    doc.Leyenda3 = cmp.Leyenda3;
    doc.Leyenda4 = cmp.Leyenda4;
    doc.Leyenda5 = cmp.Leyenda5;
    doc.Leyenda = cmp.Leyenda;
    doc.Concepto = cmp.Concepto;
    doc.NumeroRecibo = cmp.NumeroComprobante;
    if (const Status st = doc.GrabarCobroComprobante(static_cast<int>(cmp.Talonario), estado, true,
                                                     cmp.CuentaPrincipal);
        !st.ok()) {
      throw std::runtime_error(st.message());
    }
    // The number the store assigned is copied back, so the log, the signature and the reply use
    // it.
    cmp.NumeroComprobante = doc.NumeroRecibo;
    GrabarLog();
    if (!GrabarFirma(cmp.Firma)) throw std::runtime_error("Error Grabar Firma");
    // The commit comes last, so a failing log or signature step above rolls the receipt back.
    if (const Status st = Conn->Commit(); !st.ok()) throw std::runtime_error(st.message());
  } catch (const std::exception& e) {
    Fallo(kMetodo, e.what(), false);
    return false;
  }
  return true;
}

// The header is read by talonario, type and number, and its failure fails the reply. Each list is
// read by type and number, and a list that fails becomes null without failing the reply.
Result<std::string> RestRecibo::ToJSON() {
  const auto q = MustLoadFromString<ConsultasRecibo>(queryDocumentos);
  const std::vector<helper::Value> clave{cmp.TipoComprobante, cmp.NumeroComprobante};
  helper::Helper h(*Conn);
  nlohmann::json j;
  try {
    j = h.DatasetToJSON(q.Enc, 0, {cmp.Talonario, cmp.TipoComprobante, cmp.NumeroComprobante});
  } catch (const std::exception& e) {
    return Status::Error(e.what());
  }
  if (!j.is_object()) return Status::Error("no se pudo leer el recibo");
  const auto lista = [&](const std::string& sql) {
    try {
      return h.DatasetToJSONList(sql, 0, clave);
    } catch (const std::exception&) {
      return nlohmann::json(nullptr);
    }
  };
  j["comprobantes"] = lista(q.Comp);
  j["cuentas_fondo"] = lista(q.Fondos);
  j["datos_tarjeta"] = lista(q.Tarjetas);
  // The PDF and the ticket text are added after the lists, and neither affects the reply's status.
  j["pdf"] = GetPDF(cmp.Talonario, cmp.TipoComprobante, cmp.NumeroComprobante);
  const TicketPerfil typ = GetTyp(cmp.Talonario, cmp.TipoComprobante, cmp.NumeroComprobante);
  j["typ"] = typ.texto;
  j["copias_typ"] = typ.copias;
  return EncodeJson(j);
}

}  // namespace ov::rest
