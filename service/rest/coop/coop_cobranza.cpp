// The cooperative's counter collection of instalments, the late-payment debit note and the
// receipt's PDF.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "helper/helper_files.h"
#include "helper/helper_utils.h"
#include "service/http/json_reply.h"
#include "service/rest/coop/rest_coop.h"
#include "service/rest/rest_reporte.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

namespace {

using helper::DateTime;

// Converts through JsonOVDate to the SQL date text that AsDateSQL gives, so the due date is
// compared in the same form in gva07 and gva46.
std::string DiaSql(const DateTime& d) { return helper::JsonOVDate(d).AsDateSQL(); }

}  // namespace

// Records the surcharge debit note for one late instalment and ties it to the invoice with a gva07
// row. Returns true without writing when a note already exists, the parameters are incomplete or
// the configured type is not an adjusting one. Returns false when the instalment is not pending.
// Throws when saving the note fails. It writes through the caller's open transaction, so
// Cobranza's rollback also undoes the note.
bool RestCoop::DebitoAjusteCobro(const std::string& n_comp, const DateTime& fecha_vto,
                                 const DateTime& fecha_cobro, double importe) {
  helper::ConnSQL& db = *Conn;
  // Computed once so the duplicate check and the instalment lookup match the same due date.
  const std::string vto = DiaSql(fecha_vto);
  // One debit note per late instalment.
  if (db.CountIsPositive("select count(*) as TT from gva07 inner join gva15 on gva15.ident_comp = "
                         "gva07.t_comp_can where gva07.t_comp = 'FAC' and gva07.n_comp = ? and "
                         "gva07.fecha_vto = ? and (gva15.ajuste_fecha_alternativa = 'S' or "
                         "gva15.registra_interes_por_mora = 'S')",
                         {n_comp, vto})) {
    // A cancelling row whose type has one of the two adjusting flags already exists, so a second
    // collection of the same instalment adds no second note.
    return true;
  }
  const helper::Campos param = db.RowSQL(
      "select debito_cobranza_comprobante, debito_cobranza_talonario_a, "
      "debito_cobranza_talonario_b, debito_cobranza_alicuota_iva from OVCpParam where Id = 1");
  // Nulls read as 0 or empty.
  const std::string tipo = param.Get("debito_cobranza_comprobante").AsString();
  // Any missing setting means the debit is not configured. That is no failure, so the caller goes
  // on with the receipt.
  if (tipo.empty() || param.Get("debito_cobranza_talonario_a").AsInteger() <= 0 ||
      param.Get("debito_cobranza_talonario_b").AsInteger() <= 0 ||
      param.Get("debito_cobranza_alicuota_iva").AsInteger() <= 0) {
    return true;
  }
  // The duplicate check above finds notes only through a gva15 type with one of these flags. A
  // configured type without them would never be found there, so each collection would add another
  // note.
  if (!db.CountIsPositive("select count(*) as TT from gva15 where ident_comp = ? and "
                          "(ajuste_fecha_alternativa = 'S' or registra_interes_por_mora = 'S')",
                          {tipo})) {
    return true;
  }
  // The talonario follows the invoice letter: a number starting with 'A' uses talonario_a, any
  // other uses talonario_b. The left join on gva41 makes a missing VAT rate read as 0, which makes
  // the whole amount exempt.
  const helper::Campos f = db.RowSQL(
      "select gva46.importe_vt, gva12.cod_client, gva12.cond_vta, gva12.cod_vended, "
      "gva12.cod_sucurs, OVCpParam.debito_cobranza_comprobante, "
      "OVCpParam.debito_cobranza_alicuota_iva, "
      "talonario_dac = case when gva12.n_comp like 'A%' then "
      "OVCpParam.debito_cobranza_talonario_a else OVCpParam.debito_cobranza_talonario_b end, "
      "asiento_modelo_gv.cod_asiento_modelo_gv, gva41.porcentaje "
      "from gva46 inner join gva12 on gva12.t_comp = gva46.t_comp and gva12.n_comp = "
      "gva46.n_comp inner join gva14 on gva14.cod_client = gva12.cod_client "
      "inner join OVCpParam on OVCpParam.Id = 1 "
      "left join gva41 on gva41.cod_alicuo = OVCpParam.debito_cobranza_alicuota_iva "
      "left join asiento_modelo_gv on asiento_modelo_gv.id_asiento_modelo_gv = "
      "gva12.id_asiento_modelo_gv "
      "where gva46.t_comp = 'FAC' and gva46.estado_vto = 'PEN' and gva46.n_comp = ? and "
      "gva46.fecha_vto = ?",
      {n_comp, vto});
  // No pending FAC instalment with this number and due date. Cobranza turns this false into an
  // exception and a rollback.
  if (f.Len() == 0) return false;

  // Only a positive rate splits the amount. A rate of 0 or a missing rate leaves it all exempt.
  const double tasa = f.Get("porcentaje").AsFloat();
  double neto = 0, iva = 0, exento = 0;
  if (tasa > 0) {
    // The net is truncated to cents so VAT takes the leftover cent. Example: 10 at 21% gives 10 /
    // 1.21 = 8.2644…, so the net is 8.26 and the VAT is 1.74, adding up to 10 exactly.
    neto = helper::CutDecimals(importe / (1 + tasa / 100), 2, helper::Rounding::kFloor);
    iva = helper::RedondeoTango(2, importe - neto);
  } else {
    exento = importe;
  }
  tango::Comprobante doc;
  doc.Init(Usuario, Password, db);
  doc.CodigoCliente = f.Get("cod_client").AsString();
  doc.CodigoCondicion = f.Get("cond_vta").AsInteger();
  doc.CodigoVendedor = f.Get("cod_vended").AsString();
  doc.CodigoDeposito = f.Get("cod_sucurs").AsString();
  doc.Fecha = fecha_cobro;
  doc.NumeroLista = 0;
  doc.ImporteGravado = neto;
  doc.ImporteIva = iva;
  doc.ImporteExento = exento;
  doc.Total = importe;
  doc.TipoComprobanteVentas = "DC";
  doc.Talonario = f.Get("talonario_dac").AsInteger();
  doc.TipoComprobante = f.Get("debito_cobranza_comprobante").AsString();
  // Left empty and read back after the save, for N_COMP_CAN and the status update.
  doc.NumeroComprobante.clear();
  doc.CodigoAsiento = f.Get("cod_asiento_modelo_gv").AsString();
  doc.AgregarAlicuota(f.Get("debito_cobranza_alicuota_iva").AsInteger(), iva, neto, tasa);
  if (const Status st = doc.GrabarComprobante(); !st.ok()) {
    throw std::runtime_error(st.message());
  }

  // The instalment's original amount fills the VT columns. The debit amount fills the CAN columns.
  const double importe_vt = f.Get("importe_vt").AsFloat();
  helper::Campos c;
  c.Add("FILLER", "");
  c.Add("FECHA_VTO", fecha_vto);
  c.Add("F_COMP_CAN", fecha_cobro);
  c.Add("IMPORTE_VT", importe_vt);
  c.Add("IMP_VT_UNI", importe_vt);
  c.Add("IMPORT_CAN", importe);
  c.Add("IMP_CAN_UN", importe);
  c.Add("MISMO_CLIE", 1);
  c.Add("N_COMP", n_comp);
  c.Add("N_COMP_CAN", doc.NumeroComprobante);
  c.Add("T_COMP", "FAC");
  c.Add("T_COMP_CAN", doc.TipoComprobante);
  // The four remaining amount columns are written as 0.
  for (const char* cero : {"IMP_VT_EXT", "IM_CAN_EXT", "IM_CA_UN_E", "IM_VT_UN_E"}) {
    c.Add(cero, 0);
  }
  db.InsertCommand(c, "gva07");
  // Marks the new debit note itself, not the invoice, with 'IMP' in both estado columns.
  db.EjecutarSQL(
      "update GVA12 set estado = 'IMP', estado_uni = 'IMP' where t_comp = ? and "
      "n_comp = ?",
      {doc.TipoComprobante, doc.NumeroComprobante});
  return true;
}

// Records a receipt for the requested instalments, with a surcharge debit note per instalment
// where one applies. On success it replies with the receipt's type, number and PDF. On any failure
// it returns nullopt after logging.
std::optional<std::string> RestCoop::Cobranza(std::string_view body) {
  Clear();
  if (!ValidarJson(body)) return std::nullopt;
  // A reference to the member that ValidarJson filled, so the type and number set below stay in
  // that member.
  RegComprobante& req = cmp;
  helper::ConnSQL& db = *Conn;
  const std::string fecha_sql = req.Fecha.AsDateSQL();
  try {
    // These checks run before any transaction. Each failure returns with its own log code.
    if (!db.CountIsPositive("select count(*) as TT from gva14 where " +
                                std::string(kClienteActivo) + " and cod_client = ?",
                            {req.CodigoCliente})) {
      AddLog("Código de cliente " + req.CodigoCliente + " no existe o está inhabilitado",
             kComprobanteInvalido);
      return std::nullopt;
    }
    if (!db.CountIsPositive("select count(*) as TT from gva23 where cod_vended = ?",
                            {req.CodigoVendedor})) {
      AddLog("Código Vendedor " + req.CodigoVendedor + " inválido", kComprobanteInvalido);
      return std::nullopt;
    }
    req.TipoComprobante = "REC";
    // The talonario is usable when its expiry is on or after the request date, is null, or is on
    // or before 1900-01-01.
    if (!db.CountIsPositive(
            "select count(*) as TT from gva43 where comprob = ? and talonario = ? and "
            "( fecha_vto >= ? or fecha_vto is null or fecha_vto <= '19000101' )",
            {"REC", req.Talonario, fecha_sql})) {
      AddLog("Talonario " + std::to_string(req.Talonario) + " inválido", kJsonInvalido);
      return std::nullopt;
    }
    // An empty number skips the check, because the receipt's number then comes from the save.
    if (!req.NumeroComprobante.empty() &&
        db.CountIsPositive("select count(*) as TT from gva12 with (nolock) where t_comp = ? and "
                           "n_comp = ?",
                           {"REC", req.NumeroComprobante})) {
      AddLog("Comprobante REC " + req.NumeroComprobante + " ya existe", kComprobanteInvalido);
      return std::nullopt;
    }
  } catch (const std::exception& e) {
    RegistrarFalla(*this, "Cobranza", true, Causa(e));
    return std::nullopt;
  }
  if (!ControlCuentasFondo(req)) return std::nullopt;

  tango::Comprobante doc;
  doc.Init(Usuario, Password, db);
  // Tells the catch whether a transaction is open. It is cleared only after a successful commit,
  // so a failed commit still rolls back.
  bool abierta = false;
  try {
    // Checked before BeginTrans, so this failure needs no rollback.
    if (req.CuentaPrincipal > 0 &&
        !db.CountIsPositive("select count(*) as TT from sba01 where cod_cta = ?",
                            {req.CuentaPrincipal})) {
      throw std::runtime_error("Error Cuenta Principal " + helper::FloatToStr(req.CuentaPrincipal) +
                               " no existe");
    }
    if (!db.BeginTrans()) return std::nullopt;
    abierta = true;
    // An instalment that is not pending, has no positive amount or belongs to another client is
    // skipped, not rejected. The subquery sums what gva07 already applied; a null sum reads as 0
    // in the balance.
    for (const DatosComprobante& c : req.Comprobantes) {
      const helper::Campos f = db.RowSQL(
          "select gva12.cod_client, gva12.fecha_emis, gva46.fecha_vto, gva46.t_comp, "
          "gva46.n_comp, gva46.importe_vt, imp.imputacion "
          "from gva46 inner join gva12 on gva12.t_comp = gva46.t_comp and gva12.n_comp = "
          "gva46.n_comp left join ( select t_comp, n_comp, fecha_vto, sum( import_can ) as "
          "imputacion from gva07 where t_comp = ? and n_comp = ? group by t_comp, n_comp, "
          "fecha_vto ) imp on imp.t_comp = gva46.t_comp and imp.n_comp = gva46.n_comp and "
          "imp.fecha_vto = gva46.fecha_vto "
          "where gva46.estado_vto = 'PEN' and gva46.importe_vt > 0 and gva12.cod_client = ? and "
          "gva46.t_comp = ? and gva46.n_comp = ? and gva46.fecha_vto = ?",
          {c.TipoComprobante, c.NumeroComprobante, req.CodigoCliente, c.TipoComprobante,
           c.NumeroComprobante, c.Vencimiento.AsDateSQL()});
      if (f.Len() == 0) continue;
      tango::RegCuotaComp cuota;
      cuota.CodigoCliente = f.Get("cod_client").AsString();
      cuota.TipoComprobante = f.Get("t_comp").AsString();
      cuota.NumeroComprobante = f.Get("n_comp").AsString();
      cuota.FechaEmision = f.Get("fecha_emis").AsDateTime();
      cuota.FechaVto = f.Get("fecha_vto").AsDateTime();
      cuota.ImporteVto = f.Get("importe_vt").AsFloat();
      cuota.Saldo = cuota.ImporteVto - f.Get("imputacion").AsFloat();
      cuota.Cobro = c.Importe;
      doc.CuotasComp.push_back(cuota);
      // The debit is the overpayment, capped at the requested interest. Example: balance 1000,
      // paid 1050. With interest 30 the debit is 30; with interest 0 it is 50. A payment of 990
      // gives -10, so no debit.
      const double exceso = c.Importe - cuota.Saldo;
      const double recargo =
          (exceso > 0 && c.Interes > 0 && exceso > c.Interes) ? c.Interes : exceso;
      const double importe = helper::CutDecimals(recargo, 2, helper::Rounding::kFloor);
      // A note fails only when the instalment is not pending. The whole receipt is then rolled
      // back.
      if (importe > 0.01 && !DebitoAjusteCobro(cuota.NumeroComprobante, cuota.FechaVto,
                                               req.Fecha.AsTime(), importe)) {
        throw std::runtime_error("error débito 2do. vencimiento");
      }
    }
    // Raised when none of the requested instalments matched, so a receipt is never saved without
    // instalments.
    if (doc.CuotasComp.empty()) throw std::runtime_error("No existen cuotas para imputar cobro");
    ProcesarCuentasFondo(doc, req);
    doc.CodigoCliente = req.CodigoCliente;
    doc.Total = req.Total;
    doc.CodigoVendedor = req.CodigoVendedor;
    doc.NombreVendedor = db.GetDescripcion("select nombre_ven from gva23 where cod_vended = ?", "",
                                           {req.CodigoVendedor});
    doc.Fecha = req.Fecha.AsTime();
    doc.Leyenda1 = req.Leyenda1;
    doc.Leyenda2 = req.Leyenda2;
    doc.Leyenda3 = req.Leyenda3;
    doc.Leyenda4 = req.Leyenda4;
    doc.Leyenda5 = req.Leyenda5;
    doc.Leyenda = req.Leyenda;
    doc.Concepto = req.Concepto;
    doc.NumeroRecibo = req.NumeroComprobante;
    if (const Status st = doc.GrabarCobroComprobante(static_cast<int>(req.Talonario), "IMP", true,
                                                     req.CuentaPrincipal);
        !st.ok()) {
      throw std::runtime_error(st.message());
    }
    // Copies the recorded number back, so the reply and the PDF name the receipt actually saved.
    req.NumeroComprobante = doc.NumeroRecibo;
    if (const Status st = db.Commit(); !st.ok()) throw std::runtime_error(st.message());
    abierta = false;
  } catch (const std::exception& e) {
    if (abierta) (void)db.Rollback();
    RegistrarFalla(*this, "Cobranza", true, Causa(e));
    return std::nullopt;
  }
  // The PDF is built after the commit. An empty PDF string still yields a successful reply.
  const nlohmann::json out = {
      {"tipo_comprobante", "REC"},
      {"numero_comprobante", req.NumeroComprobante},
      {"pdf", GetPDFRecibo(static_cast<int>(req.Talonario), "REC", req.NumeroComprobante)}};
  return EncodeJson(out);
}

// Returns the receipt's PDF as given by ExportPDF. Returns an empty string when the template is
// not a file of rpt/ or no temporary name can be made.
std::string RestCoop::GetPDFRecibo(int talonario, const std::string& tipo_comprobante,
                                   const std::string& numero_comprobante) {
  std::string nombre =
      Conn->GetDescripcion("select reporte_recibo from OVCpParam where Id = 1", "");
  // Used when the parameter is empty.
  if (nombre.empty()) nombre = "recibo.fr3";
  // A stored name becomes a path only as a plain file name of rpt/.
  const std::optional<std::string> informe = helper::RutaPlantilla("rpt", nombre);
  if (!informe) return {};
  RestReporte r(*Conn);
  const std::string empresa = Conn->GetNombreEmpresa(Conn->Database);
  r.AddValue("EMPRESA", empresa.empty() ? Conn->Database : empresa);
  r.AddValue("USUARIO", "SUPERVISOR");
  r.AddValue("TALONARIO", talonario);
  r.AddValue("T_COMP", tipo_comprobante);
  r.AddValue("N_COMP", numero_comprobante);
  // The name is reserved by an empty file; the export writes only where nothing stands.
  const std::string archivo = helper::TempFileName("REC_", ".pdf");
  if (archivo.empty()) return {};
  std::error_code ec;
  // The reserved file is removed so the export finds the name free. It is removed again after the
  // export, so only the returned content remains.
  std::filesystem::remove(archivo, ec);
  std::string pdf = r.ExportPDF(*informe, archivo, true);
  std::filesystem::remove(archivo, ec);
  return pdf;
}

}  // namespace ov::rest
