// The quote writer: number, quote header and lines, occasional client, inside the caller's
// transaction.
#include <chrono>
#include <stdexcept>

#include "helper/helper_files.h"
#include "helper/helper_utils.h"
#include "service/tango/comprobante.h"
#include "service/tango/tg_comun.h"

namespace ov::tango {

using helper::Campos;
using helper::ConnSQL;
using helper::DateTime;

// Any failure thrown by the body comes back as a Status tagged "GrabarCotizacion"; no exception
// leaves this call.
Status Comprobante::GrabarCotizacion(int talonario) {
  return LimiteEscritor("GrabarCotizacion", [&] { GrabarCotizacionCuerpo(talonario); });
}

void Comprobante::GrabarCotizacionCuerpo(int talonario) {
  ConnSQL& db = Db();
  // 1. Date; 2. number; 3. duplicate.
  ControlFecha(Fecha);
  // The current NumeroCotizacion is passed in. The number that comes back is stored before the
  // error is checked, so the member changes even when the writer then fails.
  const ProximoNumero proximo = GetProximoNumeroComp(talonario, Fecha, NumeroCotizacion);
  NumeroCotizacion = proximo.n_comp;
  if (!proximo.error.ok()) Falla(proximo.error.message());
  // The nolock read also sees rows other open transactions have not committed, so a number they
  // are still writing counts as existing.
  if (db.CountIsPositive("select count(*) as TT  from GVA08 with (nolock) where talonario = ?  "
                         "and n_cotiz = ?",
                         {talonario, NumeroCotizacion})) {
    Falla("Comprobante existente: " + NumeroCotizacion);
  }
  // 4. Forms; 5. the talonario advances past them.
  AvanzarTalonario(talonario, proximo.numero + FormulariosUsados(RenglonesPorHoja, Detalle.size()));

  // 6. Header.
  const double cotiz = Tg.GetCotizaActual();
  // Only the lines' FECHA_MODIFICACION_PRECIO uses this moment; the header's dates all come from
  // Fecha.
  const DateTime ahora = DateTime::Now();
  Campos h;
  h.Add("TALONARIO", talonario);
  h.Add("N_COTIZ", NumeroCotizacion);
  h.Add("COD_CLIENT", CodigoCliente);
  // Client "000000" marks an occasional client: T_CLIENTE becomes "O" and step 7 writes that
  // client's data. Any other code gives "H".
  h.Add("T_CLIENTE", CodigoCliente == "000000" ? "O" : "H");
  h.Add("COD_TRANSP", CodigoTransporte);
  h.Add("COD_VENDED", CodigoVendedor);
  h.Add("COND_VTA", CodigoCondicion);
  h.Add("NRO_DE_LIS", NumeroLista);
  h.Add("PORC_BONIF", PorcBonificacion);
  h.Add("ESTADO", 3);
  h.Add("COTIZ", cotiz);
  h.Add("IMPORTE", ImporteGravado);
  // The taxed amount in units of the rate, truncated to Decimales_TOT decimals. For example, 1000
  // at rate 350 with 2 decimals is 2.857…, stored as 2.85.
  h.Add("IMP_UNIDAD", helper::CutDecimals(ImporteGravado / Tg.GetCotizaActual(), Tg.Decimales_TOT,
                                          helper::Rounding::kTruncate));
  h.Add("IMPORTE_EX", ImporteExento);
  h.Add("IMPORTE_IV", ImporteIva);
  h.Add("IMPORTE_FL", ImporteFlete);
  h.Add("IMPORTE_IN", ImporteInteres);
  h.Add("IMPORTE_OT", 0);
  h.Add("IMP_BONIF", 0);
  h.Add("FECHA_EMIS", Fecha);
  h.Add("FECHA_ALTA", Fecha);
  h.Add("FECHA_AUT", Fecha);
  h.Add("FECHA_VIG", FechaVigencia);
  // FECHA_ADI1 is always ten days after the emission date.
  h.Add("FECHA_ADI1", DateTime(Fecha.time_point() + std::chrono::days(10)));
  h.Add("HORA", "0000");
  h.Add("HORA_AUT", "0000");
  h.Add("HORA_ANU", "");
  h.Add("MOTIVO_ANU", "");
  h.Add("USUARIO", Usuario);
  h.Add("USUAR_AUT", Usuario);
  h.Add("LEYENDA_1", Leyenda1);
  h.Add("LEYENDA_2", Leyenda2);
  h.Add("LEYENDA_3", Leyenda3);
  h.Add("LEYENDA_4", Leyenda4);
  h.Add("LEYENDA_5", Leyenda5);
  h.Add("MON_CTE", 1);
  h.Add("PERDIDA", 0);
  for (const char* col : {"COD_PERDID", "COD_CLASI1", "COD_CLASI2", "COD_CLASIF", "OBSERVA_1"}) {
    h.Add(col, "");
  }
  h.Add("FECHA_INGRESO", Fecha);
  h.Add("HORA_INGRESO", HoraHHMMSS());
  h.Add("USUARIO_INGRESO", Usuario);
  h.Add("TERMINAL_INGRESO", helper::GetComputerNetName());
  const std::int64_t direccion = db.IntMaxCodigo(
      "select ID_DIRECCION_ENTREGA from DIRECCION_ENTREGA where cod_cliente = ?", {CodigoCliente});
  // A client with no delivery address gives 0 or less, so the column is left out of the insert.
  if (direccion > 0) h.Add("ID_DIRECCION_ENTREGA", direccion);
  h.Add("FILLER", "");
  db.InsertCommand(h, "GVA08");

  // 7. Occasional client.
  if (CodigoCliente == "000000") GrabarClienteOcasional("COT", NumeroCotizacion, talonario);

  // 8. Lines, numbered as the caller numbered them.
  for (const RegDetalle& d : Detalle) {
    // Each line reads its article's units separately, and the second unit decides both the stock
    // quantity and the columns written below.
    const MedidasArticulo medidas = LeerMedidasArticulo(db, d.CodigoArticulo);
    const std::int64_t medida2 = medidas.stock_2;
    const double cantidad = CantidadStockLinea(d, medida2);
    // Turns a discount percent into a factor: 15 becomes 0.85.
    const double bonificado = 1 - d.PorcBonificacion / 100;
    Campos l;
    l.Add("TALONARIO", talonario);
    l.Add("N_COTIZ", NumeroCotizacion);
    l.Add("NRO_RENGL", d.Renglon);
    l.Add("COD_ARTICU", d.CodigoArticulo);
    l.Add("CANT_TOTAL", cantidad);
    l.Add("CANT_PEND", cantidad);
    l.Add("EQUIVAL_VE", d.Equivalencia);
    l.Add("ESTADO", 3);
    l.Add("PRECIO", d.PrecioPan);
    l.Add("PORC_DTO", d.PorcBonificacion);
    l.Add("PORC_DTO_PARAM", d.PorcBonificacion);
    // The amount uses the stock quantity, not Cantidad. For example, 4 at PrecioPan 100 with 15%
    // discount gives 0.85 × 4 × 100 = 340.
    l.Add("IMPORTE", bonificado * cantidad * d.PrecioPan);
    l.Add("PRECIO_BONIF", bonificado * d.PrecioNeto);
    // The price the quote's list NumeroLista sets for the article in gva17, whatever the line's
    // own price is.
    l.Add("PRECIO_LISTA", db.MaxCodigo("select precio from gva17 where nro_de_lis = ? and "
                                       "cod_articu = ?",
                                       {NumeroLista, d.CodigoArticulo}));
    l.Add("FECHA_MODIFICACION_PRECIO", ahora);
    l.Add("ID_MEDIDA_STOCK", medidas.stock);
    l.Add("ID_MEDIDA_VENTAS", medidas.ventas);
    // The selected unit depends only on whether the article has a second stock unit.
    l.Add("UNIDAD_MEDIDA_SELECCIONADA", medida2 > 0 ? "V" : "P");
    if (medida2 > 0) {
      l.Add("ID_MEDIDA_STOCK_2", medida2);
      // The second-unit quantities are written only for articles that have that unit, and pending
      // starts equal to the total.
      l.Add("CANT_TOTAL_2", d.Cantidad2);
      l.Add("CANT_PEND_2", d.Cantidad2);
    }
    l.Add("COD_ARTICU_KIT", "");
    l.Add("COD_CLASIF", "");
    l.Add("RENGL_PADR", 0);
    l.Add("PRECIO_ADICIONAL_KIT", 0);
    l.Add("PROMOCION", 0);
    l.Add("FILLER", "");
    db.InsertCommand(l, "GVA09");
  }
}

}  // namespace ov::tango
