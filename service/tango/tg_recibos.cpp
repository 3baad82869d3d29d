// The receipt writer: cancels the collected instalments, writes the receipt voucher, lowers the
// client's balance and records the money received, inside the caller's transaction.
#include <stdexcept>

#include "helper/helper_files.h"
#include "helper/helper_utils.h"
#include "service/tango/comprobante.h"
#include "service/tango/tg_comun.h"

namespace ov::tango {

using helper::Campos;
using helper::ConnSQL;
using helper::DateTime;

Status Comprobante::GrabarCobroComprobante(int talonario, const std::string& estado,
                                           bool con_valores, double cuenta_principal) {
  // Any failure thrown by GrabarCobro comes back as a Status tagged "GrabarCobroComprobante".
  return LimiteEscritor("GrabarCobroComprobante",
                        [&] { GrabarCobro(talonario, estado, con_valores, cuenta_principal); });
}

void Comprobante::GrabarCobro(int talonario, const std::string& estado, bool con_valores,
                              double cuenta_principal) {
  ConnSQL& db = Db();
  // 1. Date.
  ControlFecha(Fecha);
  // 2. Values.
  if (con_valores) {
    // Checks run only with values: an empty list fails first, then cupons, treasury accounts and
    // values in that order. Each failing control's MensajeControl follows the dash.
    if (Valores.empty()) Falla("Error Control Valores - Faltan Valores");
    if (!ControlCupones()) Falla("Error Control Cupones - " + MensajeControl);
    if (!ControlCuentaFondos()) Falla("Error Control Cuentas Tesoreria - " + MensajeControl);
    if (!ControlValores()) Falla("Error Control Valores - " + MensajeControl);
  }
  // 3. Main account.
  double cuenta = cuenta_principal;
  // A zero account falls back to the usual account of REC in sba02 only when there are values;
  // without values it stays 0 and skips the existence check.
  if (cuenta == 0 && con_valores) {
    cuenta = db.MaxCodigo("select cta_habitu from sba02 where cod_comp = 'REC'");
  }
  // Only a positive account is checked in sba01.
  if (cuenta > 0 &&
      !db.CountIsPositive("select count(*) as TT from sba01 where cod_cta = ?", {cuenta})) {
    Falla("Error Cuenta Principal " + helper::FloatToStr(cuenta) + " no existe");
  }
  CuentaPrincipal = cuenta;

  // 4. Every collected instalment still open; its row stays locked so that a concurrent
  // receipt of the same instalment waits and then counts this one's cancellation.
  for (const RegCuotaComp& c : CuotasComp) {
    // An instalment with no positive Cobro is skipped here, and again in the cancellations.
    if (c.Cobro <= 0) continue;
    // This runs before a number is taken, so an already cancelled instalment fails before the
    // talonario advances.
    if (!db.CountIsPositive("select count(*) as TT from GVA46 WITH (UPDLOCK, ROWLOCK, HOLDLOCK) "
                            "where t_comp = ? and n_comp = ? and fecha_vto = ? and "
                            "estado_vto = 'PEN'",
                            {c.TipoComprobante, c.NumeroComprobante, c.FechaVto})) {
      Falla("El comprobante a cobrar está cancelado");
    }
  }

  // 5. Number; 6. duplicate; 7. the talonario advances.
  const ProximoNumero proximo = GetProximoNumeroComp(talonario, Fecha, NumeroRecibo);
  NumeroRecibo = proximo.n_comp;
  // NumeroRecibo keeps the returned number even when the error then stops the writer.
  if (!proximo.error.ok()) Falla(proximo.error.message());
  // The nolock read also counts receipts of other open transactions.
  if (db.CountIsPositive("select count(*) as TT from gva12 with (nolock) where t_comp = 'REC' "
                         "and n_comp = ?",
                         {NumeroRecibo})) {
    Falla("Ya existe el comprobante REC " + NumeroRecibo +
          "\nRevise el próximo número en el Talonario de Tango");
  }
  AvanzarTalonario(talonario, proximo.numero + 1);

  // 8. Cancellations.
  int canceladas = 0;
  for (const RegCuotaComp& c : CuotasComp) {
    if (c.Cobro <= 0) continue;
    Campos can;
    can.Add("FILLER", "");
    can.Add("FECHA_VTO", c.FechaVto);
    can.Add("F_COMP_CAN", Fecha);
    can.Add("IMPORTE_VT", c.ImporteVto);
    // Both the paid amount and the per-unit amount take Cobro; all foreign-currency columns are 0.
    can.Add("IMPORT_CAN", c.Cobro);
    can.Add("MISMO_CLIE", 1);
    can.Add("N_COMP", c.NumeroComprobante);
    can.Add("N_COMP_CAN", NumeroRecibo);
    can.Add("T_COMP", c.TipoComprobante);
    can.Add("T_COMP_CAN", "REC");
    can.Add("IMP_CAN_UN", c.Cobro);
    can.Add("IMP_VT_UNI", c.ImporteVto);
    can.Add("IMP_VT_EXT", 0);
    can.Add("IM_CAN_EXT", 0);
    can.Add("IM_CA_UN_E", 0);
    can.Add("IM_VT_UN_E", 0);
    db.InsertCommand(can, "GVA07");
    // Counts written cancellations for the check in step 9.
    ++canceladas;

    const std::vector<helper::Value> claves = {c.TipoComprobante, c.NumeroComprobante, c.FechaVto};
    // The instalment's amount minus its cancellations. Each cancellation is added when its
    // cancelling type's tipo_comp is 'C' or missing, and subtracted otherwise. The row just
    // inserted counts too. For example, 1000 minus an earlier 400 and this 600 gives 0.
    auto saldo = db.ReadNumber(
        "select v.importe_vt - IsNull((select sum(case when IsNull(f.tipo_comp, 'C') = 'C' then "
        "x.import_can else -x.import_can end) from gva07 x left join gva15 f on f.ident_comp = "
        "x.t_comp_can where x.t_comp = v.t_comp and x.n_comp = v.n_comp and x.fecha_vto = "
        "v.fecha_vto), 0) as TT from gva46 v where v.t_comp = ? and v.n_comp = ? and "
        "v.fecha_vto = ?",
        claves);
    // A failed read stops the writer with that read's error text.
    if (!saldo) Falla(saldo.error());
    // Zero or less means paid, so an overpaid instalment is marked PAG too.
    if (*saldo <= 0) {
      db.EjecutarSQL(
          "update GVA46 set estado_vto = 'PAG', estado_uni = 'PAG' where t_comp = ? and "
          "n_comp = ? and fecha_vto = ?",
          claves);
    }
    // Once no instalment of the document is still PEN, the document itself is marked CAN in GVA12.
    if (!db.CountIsPositive("select count(*) as TT from gva46 where t_comp = ? and n_comp = ? "
                            "and estado_vto = 'PEN'",
                            {c.TipoComprobante, c.NumeroComprobante})) {
      db.EjecutarSQL(
          "update GVA12 set ESTADO = 'CAN', ESTADO_UNI = 'CAN' where t_comp = ? and n_comp = ?",
          {c.TipoComprobante, c.NumeroComprobante});
    }
  }
  // 9. Something to receipt.
  if (canceladas == 0 && !(CuotasComp.empty() && estado == "CTA")) {
    // A receipt with no cancellation passes only when there were no instalments at all and the
    // state is "CTA". Instalments that are all at Cobro 0 fail.
    Falla("Error Recibo sin cuotas ni a CTA");
  }

  // 10. The receipt voucher.
  const double cotiz = Tg.GetCotizaActual();
  // The voucher is written after the cancellations, so the gva07 rows exist before the receipt row
  // they name.
  Campos h;
  h.Add("FILLER", "");
  h.Add("AFEC_STK", 0);
  h.Add("CANC_COMP", "");
  h.Add("CANT_HOJAS", 1);
  h.Add("CAT_IVA", "");
  h.Add("CENT_STK", "N");
  h.Add("CENT_COB", "N");
  h.Add("CITI_OPERA", "");
  h.Add("CITI_TIPO", "");
  h.Add("COD_CAJA", 0);
  h.Add("COD_CLIENT", CodigoCliente);
  h.Add("COD_SUCURS", "");
  h.Add("COD_TRANSP", "");
  h.Add("COD_VENDED", CodigoVendedor);
  h.Add("COND_VTA", 0);
  h.Add("CONTABILIZ", 0);
  h.Add("CONTFISCAL", 0);
  h.Add("COTIZ", cotiz);
  h.Add("DESC_PANT", 0);
  h.Add("ESTADO", estado);
  h.Add("ESTADO_STK", "");
  h.Add("EXPORTADO", 0);
  h.Add("FECHA_ANU", DateTime::FromCivil(1800, 1, 1));
  h.Add("FECHA_EMIS", Fecha);
  h.Add("HORA_COMP", HoraHHMMSS());
  h.Add("ID_CIERRE", 0);
  h.Add("IMPORTE", Total);
  for (const char* col : {"IMPORTE_BO", "IMPORTE_EX", "IMPORTE_FL", "IMPORTE_GR", "IMPORTE_IN",
                          "IMPORTE_IV", "IMP_TICK_N", "IMP_TICK_P"}) {
    h.Add(col, 0);
  }
  h.Add("LEYENDA", Leyenda);
  h.Add("LOTE", 0);
  h.Add("MON_CTE", 1);
  h.Add("MOTI_ANU", "");
  h.Add("NRO_DE_LIS", 0);
  h.Add("NRO_SUCURS", 0);
  h.Add("N_COMP", NumeroRecibo);
  h.Add("ORIGEN", "");
  for (const char* col : {"PORC_BONIF", "PORC_INT", "PORC_FLE", "PORC_PRO", "PORC_REC", "PORC_TICK",
                          "PROPINA", "PROPINA_EX", "PTO_VTA", "REC_PANT"}) {
    h.Add(col, 0);
  }
  h.Add("TALONARIO", talonario);
  h.Add("TICKET", "N");
  h.Add("TIPO_ASIEN", "");
  h.Add("TIPO_EXPOR", "");
  h.Add("TIPO_VEND", "V");
  h.Add("T_COMP", "REC");
  h.Add("T_FORM", "");
  h.Add("TCOMP_IN_V", "RC");
  // The rate is read again here, so UNIDADES uses whatever GetCotizaActual returns at this point.
  h.Add("UNIDADES", Total / Tg.GetCotizaActual());
  h.Add("LEYENDA_1", Leyenda1);
  h.Add("LEYENDA_2", Leyenda2);
  h.Add("LEYENDA_3", Leyenda3);
  h.Add("LEYENDA_4", Leyenda4);
  h.Add("LEYENDA_5", Leyenda5);
  h.Add("ESTADO_UNI", estado);
  h.Add("FECHA_INGRESO", Fecha);
  h.Add("HORA_INGRESO", HoraHHMMSS());
  h.Add("USUARIO_INGRESO", Usuario);
  h.Add("TERMINAL_INGRESO", helper::GetComputerNetName());
  h.Add("OBSERVAC", Observaciones);
  db.InsertCommand(h, "GVA12");

  // 11. The cancellations name the receipt's row.
  const std::int64_t id_gva12 = db.IntMaxCodigo(
      "select ID_GVA12 from gva12 where t_comp = 'REC' and n_comp = ?", {NumeroRecibo});
  // The id is read back by type and number after the insert. Every REC cancellation with this
  // number gets it, including those written in step 8.
  db.EjecutarSQL("update gva07 set ID_GVA12_CAN = ? where t_comp_can = 'REC' and n_comp_can = ?",
                 {id_gva12, NumeroRecibo});
  // 12. Balance.
  db.EjecutarSQL("update gva14 set saldo_cc = saldo_cc - ? where cod_client = ?",
                 {Total, CodigoCliente});
  // 13. Treasury.
  if (con_valores && !GrabarTesoreria("REC", NumeroRecibo)) Falla("Error Tesorería");
}

}  // namespace ov::tango
