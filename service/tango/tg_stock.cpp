// The stock movement writer: STA14 header, STA20 lines, STA19 balances, batches and serials.
#include <cmath>
#include <cstdio>

#include "helper/helper_files.h"
#include "service/tango/comprobante.h"
#include "service/tango/tg_comun.h"

namespace ov::tango {

using helper::Campos;
using helper::ConnSQL;

namespace {

// The next internal number of a movement class. A class without movements starts at 1.
std::string ProximoNumeroStock(ConnSQL& db, const std::string& clase) {
  // A missing last number yields 1. Otherwise the value is truncated and incremented, and anything
  // below 1 is raised to 1. For example, 41.0 gives "00000042".
  const Campos row = db.RowSQL(kUltimoNumeroStock, {clase});
  const helper::Value& v = row.Get("ncomp_in_s").value;
  long long numero =
      v.IsNothing() ? 1 : static_cast<long long>(std::trunc(row.Get("ncomp_in_s").AsFloat())) + 1;
  if (numero < 1) numero = 1;
  char buf[32];
  // %08lld pads to eight digits and grows beyond them; 32 bytes hold any long long with its sign.
  std::snprintf(buf, sizeof buf, "%08lld", numero);
  return buf;
}

}  // namespace

// Reads TipoComprobanteStock, NumeroComprobante, NumeroRemito and the voucher fields, so callers
// set them first. It leaves the new internal number in NumeroComprobanteStock for links written
// afterwards. It writes one STA14 header, then for each line an STA20 row, its balances and its
// serial rows. The only value it returns is true.
bool Comprobante::GrabarStock(const std::string& estado_mov) {
  ConnSQL& db = Db();
  const std::string& clase = TipoComprobanteStock;
  NumeroComprobanteStock = ProximoNumeroStock(db, clase);

  const double cotiz = Tg.GetCotizaActual();
  const std::string terminal = helper::GetComputerNetName();

  Campos h;
  h.Campo.reserve(40);
  h.Add("TCOMP_IN_S", clase);
  h.Add("NCOMP_IN_S", NumeroComprobanteStock);
  h.Add("T_COMP", TipoComprobante);
  h.Add("N_COMP", NumeroComprobante);
  h.Add("N_REMITO", NumeroRemito);
  h.Add("TALONARIO", Talonario);
  h.Add("ESTADO_MOV", estado_mov);
  h.Add("COD_PRO_CL", CodigoCliente);
  h.Add("COD_TRANSP", CodigoTransporte);
  h.Add("COTIZ", cotiz);
  h.Add("FECHA_MOV", Fecha);
  h.Add("FECHA_INGRESO", Fecha);
  h.Add("HORA_COMP", HoraHHMMSS());
  h.Add("HORA_INGRESO", HoraHHMMSS());
  h.Add("USUARIO", Usuario);
  h.Add("USUARIO_INGRESO", Usuario);
  h.Add("TERMINAL_INGRESO", terminal);
  h.Add("MON_CTE", 1);
  h.Add("NRO_SUCURS", 0);
  h.Add("SUC_DESTIN", SucursalDestino);
  h.Add("IMP_IVA", ImporteIva);
  h.Add("IMPORTE_TO", ImporteGravado);
  h.Add("LISTA_REM", NumeroLista);
  h.Add("MOTIVO_REM", "V");
  h.Add("OBSERVACIO", "");
  h.Add("LEYENDA1", Leyenda1);
  h.Add("LEYENDA2", Leyenda2);
  h.Add("LEYENDA3", Leyenda3);
  h.Add("LEYENDA4", Leyenda4);
  h.Add("LEYENDA5", Leyenda5);
  h.Add("FILLER", "");
  // ID_DIRECCION_ENTREGA is left out of the insert unless the client's delivery address id is
  // positive.
  const std::int64_t direccion = Tg.MaestroEntero(kDireccionEntrega, {CodigoCliente});
  if (direccion > 0) h.Add("ID_DIRECCION_ENTREGA", direccion);
  db.InsertCommand(h, "STA14");

  for (const RegDetalle& d : Detalle) {
    const std::int64_t medida2 = Tg.GetIdMedidaStock2(d.CodigoArticulo);
    const double cantidad = CantidadStockLinea(d, medida2);
    // A line's own TipoMovimiento wins; otherwise class "CC" enters stock and every other class
    // exits. Only "E" gives sign +1, so any other value subtracts: a "RE" line of 5 moves the
    // balance by -5.
    const std::string tipo_mov =
        !d.TipoMovimiento.empty() ? d.TipoMovimiento : (clase == "CC" ? "E" : "S");
    const double signo = tipo_mov == "E" ? 1.0 : -1.0;
    const std::string deposito = !d.CodigoDeposito.empty() ? d.CodigoDeposito : CodigoDeposito;

    Campos l;
    l.Campo.reserve(32);
    l.Add("TCOMP_IN_S", clase);
    l.Add("NCOMP_IN_S", NumeroComprobanteStock);
    l.Add("N_RENGL_S", d.Renglon);
    l.Add("COD_ARTICU", d.CodigoArticulo);
    l.Add("COD_DEPOSI", deposito);
    l.Add("TIPO_MOV", tipo_mov);
    l.Add("CANTIDAD", cantidad);
    // Pending equals the full quantity only for estado_mov "P", which a delivery note passes. The
    // sales voucher passes "F", so its own movement leaves nothing pending.
    l.Add("CANT_PEND", estado_mov == "P" ? cantidad : 0.0);
    l.Add("CANT_DEV", 0);
    l.Add("CANT_OC", 0);
    l.Add("CAN_EQUI_V", d.Equivalencia);
    l.Add("EQUIVALENC", 1);
    l.Add("FECHA_MOV", Fecha);
    l.Add("PRECIO", d.PrecioNeto);
    l.Add("PRECIO_REM", d.PrecioNeto);
    l.Add("PLISTA_REM", Tg.Maestro(kPrecioLista, {NumeroLista, d.CodigoArticulo}));
    l.Add("ID_MEDIDA_STOCK", Tg.GetIdMedidaArticulo(d.CodigoArticulo, false));
    l.Add("ID_MEDIDA_VENTAS", Tg.GetIdMedidaArticulo(d.CodigoArticulo, true));
    l.Add("UNIDAD_MEDIDA_SELECCIONADA", clase == "FR" ? "V" : "P");
    l.Add("DEPOSI_DDE", clase == "TI" ? d.CodigoDepositoOrigen : std::string());
    if (medida2 > 0) {
      l.Add("ID_MEDIDA_STOCK_2", medida2);
      l.Add("CANTIDAD_2", d.Cantidad2);
      l.Add("CANT_PEND_2", d.Cantidad2);
    }
    l.Add("FILLER", "");
    db.InsertCommand(l, "STA20");

    // Balances follow the line insert and use the same deposit, quantity and sign.
    GrabarSaldosLinea(clase, NumeroComprobanteStock, d, deposito, cantidad, signo);

    // Serials match the line by both Renglon and article. Each writes an STA07 movement row; an
    // entry adds the serial's STA06 row in the deposit, and any exit deletes it.
    for (const RegSerie& s : Series) {
      if (s.Renglon != d.Renglon || s.CodigoArticulo != d.CodigoArticulo) continue;
      Campos m;
      m.Add("TCOMP_IN_S", clase);
      m.Add("NCOMP_IN_S", NumeroComprobanteStock);
      m.Add("N_RENGL_S", s.Renglon);
      m.Add("COD_ARTICU", s.CodigoArticulo);
      m.Add("COD_DEPOSI", deposito);
      m.Add("N_PARTIDA", s.NumeroPartida);
      m.Add("N_SERIE", s.NumeroSerie);
      db.InsertCommand(m, "STA07");
      if (tipo_mov == "E") {
        Campos e;
        e.Add("COD_ARTICU", s.CodigoArticulo);
        e.Add("COD_DEPOSI", deposito);
        e.Add("N_PARTIDA", s.NumeroPartida);
        e.Add("N_SERIE", s.NumeroSerie);
        db.InsertCommand(e, "STA06");
      } else {
        db.EjecutarSQL(
            "delete STA06 where cod_articu = ?  and cod_deposi = ?  and n_partida = ?  and "
            "n_serie = ?",
            {s.CodigoArticulo, deposito, s.NumeroPartida, s.NumeroSerie});
      }
    }
  }
  return true;
}

void Comprobante::GrabarSaldosLinea(const std::string& clase, const std::string& n_interno,
                                    const RegDetalle& d, const std::string& deposito,
                                    double cantidad, double signo) {
  // Articles that keep no stock get no STA19, STA08, STA09 or STA10 rows.
  if (!Tg.LlevaStock(d.CodigoArticulo)) return;
  ConnSQL& db = Db();
  Campos claves;
  claves.Add("COD_ARTICU", d.CodigoArticulo);
  claves.Add("COD_DEPOSI", deposito);
  Campos fijar;
  fijar.Add("FECHA_ANT", Fecha);
  fijar.Add("FILLER", "");
  // STA19 is keyed by article and deposit. Both quantities go in signed, so an exit of 5 is a
  // delta of -5, with FECHA_ANT and FILLER as the fixed values.
  SumarSaldo(db, "STA19", claves,
             {{"CANT_STOCK", signo * cantidad}, {"CANT_STOCK_2", signo * d.Cantidad2}}, fijar, {});
  if (!Tg.UsaPartidas(d.CodigoArticulo)) return;
  for (const RegPartida& p : Partidas) {
    if (p.Renglon != d.Renglon || p.CodigoArticulo != d.CodigoArticulo) continue;
    // A batch number is one master row, whatever the article.
    if (db.MaxCodigo("SELECT count(*) as TT FROM STA08 WHERE N_PARTIDA = ?", {p.NumeroPartida}) ==
        0) {
      Campos b;
      b.Add("N_PARTIDA", p.NumeroPartida);
      b.Add("N_DESPACHO", p.Despacho);
      b.Add("PAIS", p.Pais);
      b.Add("ADUANA", p.Aduana);
      b.Add("FECHA_VTO", p.FechaVencimiento.AsTime());
      b.Add("COMENTARIO", p.Comentario);
      b.Add("FECHA", Fecha);
      b.Add("T_COMP", TipoComprobante);
      b.Add("N_COMP", NumeroComprobante);
      db.InsertCommand(b, "STA08");
    }
    Campos m;
    m.Add("TCOMP_IN_S", clase);
    m.Add("NCOMP_IN_S", n_interno);
    m.Add("N_RENGL_S", d.Renglon);
    m.Add("COD_ARTICU", d.CodigoArticulo);
    m.Add("COD_DEPOSI", deposito);
    m.Add("N_PARTIDA", p.NumeroPartida);
    m.Add("CANTIDAD", p.Cantidad);
    m.Add("CANTIDAD_2", p.Cantidad2);
    // Each matching batch gets one STA09 row carrying the batch's own quantities, not the line's.
    db.InsertCommand(m, "STA09");

    Campos k;
    k.Add("COD_ARTICU", d.CodigoArticulo);
    k.Add("COD_DEPOSI", deposito);
    k.Add("N_PARTIDA", p.NumeroPartida);
    Campos f;
    f.Add("FECHA", Fecha);
    Campos ceros;
    // These four columns go to SumarSaldo as zeros in its last argument. FECHA is the fixed value
    // and the signed batch quantities are the deltas.
    for (const char* c : {"CANT_DESPA", "COSTO_BLOQ", "COSTO_EX", "COSTO_LO"}) ceros.Add(c, 0);
    SumarSaldo(db, "STA10", k,
               {{"CANTIDAD", signo * p.Cantidad}, {"CANTIDAD_2", signo * p.Cantidad2}}, f, ceros);
  }
}

}  // namespace ov::tango
