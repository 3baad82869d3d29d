// The treasury writer: voucher header, companions, value lines, cheques, coupons, balances.
#include <stdexcept>

#include "helper/helper_files.h"
#include "helper/helper_utils.h"
#include "service/tango/comprobante.h"

namespace ov::tango {

using helper::Campos;
using helper::ConnSQL;
using helper::DateTime;

namespace {

// Throws std::runtime_error with the text; [[noreturn]] lets callers use it where control must not
// continue.
[[noreturn]] void Falla(const std::string& text) { throw std::runtime_error(text); }

}  // namespace

// Every check comes before the first insert, so a refusal leaves nothing written by this method.
// It writes the sba04 header, its accounting-state and rate rows, and a counter sba05 line for
// Total at RENGLON 0. Then it writes one sba05 line per non-zero value with its cheques or
// coupons, and finally adds the voucher's sba05 totals to the sba01 balances. It returns true on
// every path that does not throw.
bool Comprobante::GrabarTesoreria(const std::string& cod_comp, const std::string& n_comp) {
  ConnSQL& db = Db();
  if (Valores.empty()) Falla("Error Tesoreria - Faltan Valores");

  // All three ids are drawn before any is checked; the SBA04 number is checked after the other
  // two.
  const std::int64_t n_interno = Tg.GetIncrementalValue_Serializable("SBA04", "N_INTERNO");
  const std::int64_t id_asiento = Tg.ProviderId_Serializable("ASIENTO_COMPROBANTE_SB");
  const std::int64_t id_cotizacion = Tg.ProviderId_Serializable("COMPROBANTE_COTIZACION_SB");
  if (id_asiento == 0) Falla("ID Cero ASIENTO SB");
  if (id_cotizacion == 0) Falla("ID Cero OTRO");
  // Zero is ruled out above, so an identity that is not available is one already used.
  if (!Tg.IdentidadDisponible("ASIENTO_COMPROBANTE_SB", "ID_ASIENTO_COMPROBANTE_SB", id_asiento)) {
    Falla("ID Existente ASIENTO SB");
  }
  if (!Tg.IdentidadDisponible("COMPROBANTE_COTIZACION_SB", "ID_COMPROBANTE_COTIZACION_SB",
                              id_cotizacion)) {
    Falla("ID Existente OTRO");
  }
  if (n_interno == 0) Falla("ID Cero SBA04");
  if (!Tg.IdentidadDisponible("SBA04", "N_INTERNO", n_interno)) Falla("ID Existente SBA04");

  // A code without a voucher class would be stored as class 0 with no account: refused.
  helper::RowsEx clase_rows = db.CursorSQL(
      "select id_sba02, clase, concep_asi, cta_habitu from sba02 where cod_comp = ?", {cod_comp});
  // Only the first sba02 row for the code is read.
  if (!clase_rows.Next()) Falla("Error Tesoreria - Comprobante " + cod_comp + " inexistente");
  // campo wraps a value of the cursor's current row as a helper::Field so it can be converted by
  // type.
  const auto campo = [&](const char* name) { return helper::Field{clase_rows.ValueOf(name)}; };
  const std::int64_t id_sba02 = campo("id_sba02").AsInteger();
  const std::int64_t clase = campo("clase").AsInteger();
  const std::string concepto = campo("concep_asi").AsString();
  const double cta_habitu = campo("cta_habitu").AsFloat();

  // A "CC" voucher swaps the sides: the counter line is D and the value lines are H; otherwise the
  // counter is H and the values are D. The coupon type swaps the same way.
  const bool credito = TipoComprobanteVentas == "CC";
  // 1800-01-01 is written to the date columns of events not yet happened: conciliation, rejection,
  // exit and deposit.
  const DateTime vacia = DateTime::FromCivil(1800, 1, 1);
  const DateTime ahora = DateTime::Now();
  const std::string terminal = helper::GetComputerNetName();

  Campos a;
  a.Add("FILLER", "");
  a.Add("BARRA", 0);
  a.Add("CERRADO", 0);
  a.Add("CLASE", clase);
  a.Add("COD_COMP", cod_comp);
  a.Add("CONCEPTO", concepto);
  a.Add("COTIZACION", 1);
  a.Add("EXPORTADO", 0);
  a.Add("EXTERNO", 1);
  a.Add("FECHA", Fecha);
  a.Add("FECHA_ING", ahora);
  a.Add("HORA_ING", HoraHHMMSS());
  a.Add("N_COMP", n_comp);
  a.Add("N_INTERNO", n_interno);
  a.Add("PASE", 0);
  a.Add("SITUACION", "N");
  a.Add("TERMINAL", terminal);
  a.Add("USUARIO", Usuario);
  a.Add("ID_SBA02", id_sba02);
  // Both totals carry Total because the voucher is written at rate 1.
  a.Add("TOTAL_IMPORTE_CTE", Total);
  a.Add("TOTAL_IMPORTE_EXT", Total);
  a.Add("FECHA_EMIS", Fecha);
  a.Add("COD_GVA14", CodigoCliente);
  a.Add("TIPO_COD_RELACIONADO", "C");
  a.Add("CN_ASTOR", "S");
  db.InsertCommand(a, "sba04");

  Campos b;
  b.Add("ID_ASIENTO_COMPROBANTE_SB", id_asiento);
  // The accounting-state row is tied to the header by the same N_INTERNO.
  b.Add("N_INTERNO", n_interno);
  b.Add("ASIENTO_ANULACION", "N");
  b.Add("CONTABILIZADO", "N");
  b.Add("TRANSFERIDO_CN", "N");
  db.InsertCommand(b, "ASIENTO_COMPROBANTE_SB");

  Campos c;
  c.Add("ID_COMPROBANTE_COTIZACION_SB", id_cotizacion);
  c.Add("ID_MONEDA",
        db.IntMaxCodigo("select ID_MONEDA from MONEDA where TIPO_MONEDA = 'Corriente'"));
  c.Add("ID_TIPO_COTIZACION", 1);
  c.Add("COTIZACION", 1);
  c.Add("ID_SBA02", id_sba02);
  c.Add("N_COMP", n_comp);
  c.Add("BARRA", "0");
  db.InsertCommand(c, "COMPROBANTE_COTIZACION_SB");

  Campos d;
  d.Add("FILLER", "");
  d.Add("BARRA", 0);
  d.Add("CANT_MONE", Total);
  d.Add("CHEQUES", 0);
  d.Add("CLASE", clase);
  d.Add("COD_COMP", cod_comp);
  // CuentaPrincipal is used when non-zero; otherwise the voucher class's usual account.
  d.Add("COD_CTA", CuentaPrincipal != 0 ? CuentaPrincipal : cta_habitu);
  d.Add("COD_OPERAC", "1");
  d.Add("CONCILIADO", 0);
  d.Add("COTIZ_MONE", 1);
  d.Add("D_H", credito ? "D" : "H");
  d.Add("EFECTIVO", 0);
  d.Add("FECHA", Fecha);
  d.Add("FECHA_CONC", vacia);
  d.Add("LEYENDA",
        db.GetDescripcion("select descripcio from sba01 where cod_cta = ?", "", {cta_habitu}));
  d.Add("MONTO", Total);
  d.Add("N_COMP", n_comp);
  d.Add("RENGLON", 0);
  d.Add("UNIDADES", Total);
  d.Add("VA_DIRECTO", "N");
  d.Add("ID_SBA02", id_sba02);
  d.Add("COD_GVA14", CodigoCliente);
  d.Add("TIPO_COD_RELACIONADO", "C");
  db.InsertCommand(d, "sba05");

  int renglon = 1;
  for (const RegValor& v : Valores) {
    if (v.Importe == 0) continue;
    Campos e;
    e.Add("BARRA", 0);
    e.Add("CANT_MONE", v.Importe);
    e.Add("CHEQUES", 0);
    e.Add("CLASE", clase);
    e.Add("COD_COMP", cod_comp);
    e.Add("COD_CTA", v.CodigoCuenta);
    e.Add("CONCILIADO", 0);
    e.Add("COTIZ_MONE", 1);
    e.Add("D_H", credito ? "H" : "D");
    e.Add("EFECTIVO", 0);
    e.Add("FECHA", Fecha);
    e.Add("FECHA_CONC", vacia);
    e.Add("LEYENDA", v.Leyenda);
    e.Add("MONTO", v.Importe);
    e.Add("N_COMP", n_comp);
    e.Add("RENGLON", renglon);
    e.Add("UNIDADES", v.Importe);
    e.Add("VA_DIRECTO", "S");
    e.Add("ID_SBA02", id_sba02);
    e.Add("COD_GVA14", CodigoCliente);
    e.Add("TIPO_COD_RELACIONADO", "C");
    db.InsertCommand(e, "SBA05");

    // Each cheque whose account equals this value's account gets its own SBA14 row.
    if (v.Tipo == "C") {
      for (const RegCheque& ch : Cheques) {
        if (ch.CodigoCuenta != v.CodigoCuenta) continue;
        // A fresh SBA14 number per cheque fills N_INTERNO and N_INT_ORI. The movement insert below
        // then uses it to find the new row's ID_SBA14.
        const std::int64_t interno = Tg.GetIncrementalValue_Serializable("SBA14", "N_INTERNO");
        // A cheque of type "C" is written with 0 days and the 1800-01-01 emission date.
        const bool comun = ch.Tipo == "C";
        Campos f;
        f.Add("FILLER", "");
        f.Add("BARRA_REC", 0);
        f.Add("BARRA_RECH", 0);
        f.Add("BARRA_SAL", 0);
        f.Add("C_POSTAL", ch.CodigoPostal);
        f.Add("CLEARING", ch.Clearing);
        f.Add("ID_BANCO",
              db.IntMaxCodigo("select id_banco from banco where nro_banco = ?", {ch.Banco}));
        f.Add("N_INT_ORI", interno);
        f.Add("ID_SBA02_REC", id_sba02);
        f.Add("ID_SBA02_ULT", id_sba02);
        f.Add("COD_GVA14", CodigoCliente);
        f.Add("CLIENTE", CodigoCliente);
        f.Add("RAZON_EMIS", ch.RazonEmisor);
        f.Add("SUC_BANCO", ch.SucursalBanco);
        f.Add("CTA_CARTER", v.CodigoCuenta);
        f.Add("CTA_DESTIN", 0);
        f.Add("CTA_RECEP", v.CodigoCuenta);
        f.Add("CUENTA_NUM", "");
        f.Add("CUENTA_TIP", ch.Origen);
        f.Add("DIAS", comun ? 0 : ch.Dias);
        f.Add("F_EMISION", comun ? vacia : ch.FechaEmision);
        f.Add("ESTADO", "C");
        f.Add("F_REGISTRO", ch.FechaRegistro);
        f.Add("FECHA_CHEQ", ch.FechaVencimiento);
        f.Add("FECHA_REC", ch.FechaRecibido);
        f.Add("FECHA_RECH", vacia);
        f.Add("FECHA_SAL", vacia);
        f.Add("IMPORTE_CH", ch.Importe);
        f.Add("N_CHEQUE", ch.Cheque);
        f.Add("N_COMP_REC", n_comp);
        f.Add("N_COMP_RCH", "");
        f.Add("N_COMP_SAL", "");
        f.Add("N_CUIT", ch.Cuit);
        f.Add("N_INTERNO", interno);
        f.Add("PROVEEDOR", "");
        f.Add("REGISTRADO", ch.Registrado);
        f.Add("T_COMP_REC", cod_comp);
        f.Add("T_COMP_RCH", "");
        f.Add("T_COMP_SAL", "");
        f.Add("TIPO_CHEQU", ch.Tipo);
        f.Add("TIPO_SAL", "");
        f.Add("ULT_BARRA", 0);
        f.Add("ULT_N_COMP", n_comp);
        f.Add("ULT_T_COMP", cod_comp);
        db.InsertCommand(f, "SBA14");
        // Inserts one INGR movement row for each sba05 row of this voucher posted to the cheque's
        // account, each pointing at the cheque just written.
        db.EjecutarSQL(
            "insert into MOVIMIENTO_CHEQUE_TERCERO (ID_SBA14, ID_SBA05, ID_CTA_DESTINO, "
            "TIPO_MOVIMIENTO, LEYENDA_HISTORICO) select (select ID_SBA14 from SBA14 where "
            "n_interno = ?), sba05.ID_SBA05, NULL, 'INGR', '' from sba05 where sba05.cod_comp = "
            "? and sba05.n_comp = ? and sba05.cod_cta = ?",
            {interno, cod_comp, n_comp, v.CodigoCuenta});
      }
    }

    if (v.Tipo == "T") {
      for (const RegCupon& cu : Cupones) {
        // Coupons match the value by account; coupons of zero or negative amount are skipped.
        if (cu.CodigoCuenta != v.CodigoCuenta || cu.Importe <= 0) continue;
        Campos g;
        g.Add("FILLER", "");
        g.Add("BARRA_DEP", 0);
        g.Add("BARRA_REC", 0);
        g.Add("BARRA_SAL", 0);
        g.Add("CANT_CUOTA", cu.CantCuota);
        g.Add("COD_CTA", cu.CodigoCuenta);
        g.Add("COEF_ACRED", 1);
        g.Add("COEF_VENTA", 1);
        g.Add("COMISION", 0);
        g.Add("COTIZ", 1);
        g.Add("CUOTA", 1);
        g.Add("ESTADO", "C");
        g.Add("EXPORTADO", 0);
        g.Add("F_VTO_TARJ", cu.FVtoTarj);
        g.Add("FECHA_CUPO", cu.FechaRec);
        g.Add("FECHA_DEP", vacia);
        g.Add("FECHA_REC", cu.FechaRec);
        g.Add("FECHA_SAL", vacia);
        g.Add("HORA_REC", HoraHHMMSS());
        // Origin "M" coupons carry no POS host or terminal columns. Other origins look them up
        // from the sba22 id and TermId.
        if (cu.Origen != "M") {
          const TerminalPos pos = LeerTerminalPos(db, cu.IdSba22, cu.TermId);
          g.Add("ID_HOST", pos.id_host);
          g.Add("ID_TERMINAL_POS", pos.id_terminal_pos);
        }
        g.Add("ID_PLAN_TARJETA", cu.IdPlanTarjeta);
        g.Add("ID_SBA02_REC", id_sba02);
        g.Add("ID_SBA22", cu.IdSba22);
        g.Add("IMPORTE_TO", cu.Importe);
        g.Add("LOTE", cu.Lote);
        g.Add("MONEDA_EX", 0);
        g.Add("N_AUTORIZA", cu.NAutoriza);
        g.Add("N_COMP_DEP", "");
        g.Add("N_COMP_REC", n_comp);
        g.Add("N_COMP_SAL", "");
        g.Add("N_CUPON", cu.NCupon);
        g.Add("N_DOC", cu.NDoc);
        g.Add("N_SOCIO", cu.NSocio);
        g.Add("NETO_TOT", cu.Importe);
        g.Add("NOMBRE_SOC", cu.NombreSoc);
        g.Add("NRO_SUCURS", 0);
        g.Add("OBSERVACIONES", "");
        g.Add("ORIGEN", cu.Origen);
        g.Add("PORC_DESC", 0);
        g.Add("RENGLON_DEP", 0);
        // RENGLON_REC ties the coupon to the sba05 value line written above.
        g.Add("RENGLON_REC", renglon);
        g.Add("RENGLON_SAL", 0);
        g.Add("T_COMP_DEP", "");
        g.Add("T_COMP_REC", cod_comp);
        g.Add("T_COMP_SAL", "");
        g.Add("T_DOC", cu.TDoc);
        g.Add("TELEFONO", cu.Telefono);
        g.Add("TERM_ID", cu.TermId);
        g.Add("TERM_ID_2", "");
        g.Add("TIPO_CUPON", credito ? "D" : "C");
        g.Add("VERSION_ANT", "0");
        db.InsertCommand(g, "SBA20");
        // The card's next coupon number becomes this coupon's plus one. With several coupons on
        // one sba22, the last one processed decides it: coupon 120 leaves 121.
        db.EjecutarSQL("update sba22 set prox_cupon = ? where id_sba22 = ?",
                       {cu.NCupon + 1, cu.IdSba22});
      }
    }
    ++renglon;
  }

  // Must run after every sba05 row is written, since it sums them per account with H negative and
  // D positive. For example, a counter H 500 on account 10 with values D 300 on 20 and D 200 on 30
  // adds -500, +300 and +200 to those balances.
  db.EjecutarSQL(
      "update sba01 set saldo_a_mo = saldo_a_mo + s.monto, saldo_act = saldo_act + s.monto, "
      "saldo_a_un = saldo_a_un + s.unidades from sba01 inner join (select cod_comp, n_comp, "
      "cod_cta, sum(case when d_h = 'H' then -monto else monto end) as monto, sum(case when "
      "d_h = 'H' then -unidades else unidades end) as unidades from sba05 where cod_comp = ? "
      "and n_comp = ? group by cod_comp, n_comp, cod_cta) s on s.cod_cta = sba01.cod_cta",
      {cod_comp, n_comp});
  return true;
}

}  // namespace ov::tango
