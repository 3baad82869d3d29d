// The delivery-note writer: number, the stock movement "RE", the order lines it delivers, the
// lines' texts and the occasional client, inside the caller's transaction.
#include <stdexcept>

#include "service/tango/comprobante.h"
#include "service/tango/tg_comun.h"

namespace ov::tango {

using helper::Campos;
using helper::ConnSQL;

// The body runs inside LimiteEscritor under the name "GrabarRemito". The Status returned here is
// whatever LimiteEscritor makes of it, while the body reports problems through Falla.
Status Comprobante::GrabarRemito(const std::string& estado_mov) {
  return LimiteEscritor("GrabarRemito", [&] { GrabarRemitoCuerpo(estado_mov); });
}

void Comprobante::GrabarRemitoCuerpo(const std::string& estado_mov) {
  ConnSQL& db = Db();
  // 1. Date; 2. number; 3. duplicates in this and in any talonario.
  ControlFecha(Fecha);
  // The number is stored on the object before its error is checked, so NumeroComprobante keeps the
  // value GetProximoNumeroComp gave even when that call reports a failure.
  const ProximoNumero proximo = GetProximoNumeroComp(Talonario, Fecha, NumeroComprobante);
  NumeroComprobante = proximo.n_comp;
  if (!proximo.error.ok()) Falla(proximo.error.message());
  // Both duplicate checks run before anything is written. This one looks only inside the current
  // talonario; the next looks at the same type and number under any talonario, and its message
  // says REM whatever TipoComprobante holds.
  if (db.CountIsPositive("select count(*) as TT  from sta14 with (nolock) where t_comp = ?  and "
                         "n_comp = ?  and talonario = ?",
                         {TipoComprobante, NumeroComprobante, Talonario})) {
    Falla("Comprobante existente: " + TipoComprobante + " " + NumeroComprobante);
  }
  if (db.CountIsPositive("select count(*) as TT  from sta14 with (nolock) where t_comp = ?  and "
                         "n_comp = ?",
                         {TipoComprobante, NumeroComprobante})) {
    Falla("Comprobante existente: REM " + NumeroComprobante);
  }
  // 4. Forms; 5. the talonario advances past them.
  AvanzarTalonario(Talonario, proximo.numero + FormulariosUsados(RenglonesPorHoja, Detalle.size()));

  // 6. The movement.
  TipoComprobanteStock = "RE";
  // These three fields drive GrabarStock. Class "RE" makes lines without their own TipoMovimiento
  // exits ("S", sign -1). GrabarStock fills NumeroComprobanteStock with a fresh internal number.
  // N_REMITO in the header carries this note's own number. With estado_mov "P", every STA20 line
  // keeps its full quantity in CANT_PEND for a later invoice to settle.
  NumeroComprobanteStock.clear();
  NumeroRemito = NumeroComprobante;
  GrabarStock(estado_mov);

  for (const RegDetalle& d : Detalle) {
    // 7. The order line it delivers; the link is written only for what the guarded update took.
    if (d.Cantidad > 0 && d.TalonarioPedido > 0 && !d.NumeroPedido.empty() && d.RenglonPedido > 0) {
      const double q = d.Cantidad;
      // The update applies only while cant_a_des still covers q. pen_rem_fc drops by q but never
      // below zero, and the part it cannot absorb moves to pen_fac_re. With pen_rem_fc 3 and q 5,
      // pen_rem_fc becomes 0 and pen_fac_re grows by 2; with pen_rem_fc 8 it becomes 3.
      if (RebajarLineaVinculada(
              db,
              "select cant_a_des from gva03 WITH (UPDLOCK, ROWLOCK, HOLDLOCK) where talon_ped = ? "
              " and nro_pedido = ?  and n_renglon = ?  and cod_articu = ?",
              {d.TalonarioPedido, d.NumeroPedido, d.RenglonPedido, d.CodigoArticulo}, q,
              "update gva03 set cant_a_des = cant_a_des - ? , cant_pen_d = cant_pen_d - ? , "
              "pen_rem_fc = pen_rem_fc - ( case when pen_rem_fc >= ? then ? else pen_rem_fc end "
              ") , pen_fac_re = pen_fac_re + ( case when pen_rem_fc >= ? then 0 else ? - "
              "pen_rem_fc end ) where talon_ped = ?  and nro_pedido = ?  and n_renglon = ?  and "
              "cod_articu = ?  and cant_a_des >= ?",
              {q, q, q, q, q, q, d.TalonarioPedido, d.NumeroPedido, d.RenglonPedido,
               d.CodigoArticulo, q})) {
        // The link names NumeroComprobanteStock, which GrabarStock set above, so this loop must
        // stay after the movement is written.
        Campos v;
        v.Add("TCOMP_IN_S", TipoComprobanteStock);
        v.Add("NCOMP_IN_S", NumeroComprobanteStock);
        v.Add("N_RENGL_S", d.Renglon);
        v.Add("TALON_PED", d.TalonarioPedido);
        v.Add("NRO_PEDIDO", d.NumeroPedido);
        v.Add("N_RENG_PED", d.RenglonPedido);
        v.Add("FECHA_PED", d.FechaPedido.AsTime());
        v.Add("FECHA_REM", Fecha);
        v.Add("CANT_REM", q);
        v.Add("CANTIDAD_REM_2", 0);
        v.Add("CANTIDAD_PEDIDO", 0);
        v.Add("CANTIDAD_PEDIDO_2", 0);
        v.Add("FILLER", "");
        db.InsertCommand(v, "GVA106");
      }
      // Runs for every linked line, whether or not the decrement took. It sets the order header to
      // state 3 only when cant_a_des, cant_a_fac, cant_pen_d and cant_pen_f all sum to zero over
      // its lines.
      db.EjecutarSQL(
          "update gva21 set estado = 3 from gva21 inner join (select talon_ped, nro_pedido, "
          "sum(cant_a_des) as a_des, sum(cant_a_fac) as a_fac, sum(cant_pen_d) as pen_d, "
          "sum(cant_pen_f) as pen_f from gva03 where talon_ped = ? and nro_pedido = ? group by "
          "talon_ped, nro_pedido) s on s.talon_ped = gva21.talon_ped and s.nro_pedido = "
          "gva21.nro_pedido where s.a_des = 0 and s.a_fac = 0 and s.pen_d = 0 and s.pen_f = 0",
          {d.TalonarioPedido, d.NumeroPedido});
    }
    // 8. Texts of the line, as given and under the line's own number.
    if (!DetalleAd.empty()) {
      // When extra texts exist, a line gets only those whose Renglon matches. It gets none if no
      // entry matches, even when it has its own DescArticulo.
      for (const RegDetalleAd& ad : DetalleAd) {
        if (ad.Renglon != d.Renglon) continue;
        InsertarTextoAdicional(
            db, {"REM", NumeroComprobante, Talonario, d.Renglon, ad.Desc, ad.DescAdic});
      }
    } else {
      // Without extra texts, the description is written only when it is non-empty and differs from
      // what the sta11 query returns.
      const std::string propia = db.GetDescripcion(
          "select descripcio from sta11 where cod_articu = ?", d.DescArticulo, {d.CodigoArticulo});
      if (!d.DescArticulo.empty() && d.DescArticulo != propia) {
        InsertarTextoAdicional(
            db, {"REM", NumeroComprobante, Talonario, d.Renglon, d.DescArticulo, ""});
      }
    }
  }
  // 9. Occasional client.
  if (CodigoCliente == "000000") GrabarClienteOcasional("REM", NumeroComprobante, Talonario);
}

}  // namespace ov::tango
