// The order writer: seller and approval settings, number, order header and lines, changed
// descriptions, occasional client and the quote lines the order takes, inside the caller's
// transaction.
#include <stdexcept>

#include "helper/helper_files.h"
#include "service/tango/comprobante.h"
#include "service/tango/tg_comun.h"

namespace ov::tango {

using helper::Campos;
using helper::ConnSQL;
using helper::DateTime;

namespace {

// Only a value read as a true boolean counts.
bool Verdadero(const helper::Field& f) {
  // get_if gives null when the field holds a type other than bool, so a null, number or text
  // setting counts as off.
  const auto* b = std::get_if<bool>(&f.value.variant());
  return b != nullptr && *b;
}

}  // namespace

Status Comprobante::GrabarPedido(int talonario, bool compromete_stock) {
  // Any failure thrown by the body comes back as a Status tagged "GrabarPedido".
  return LimiteEscritor("GrabarPedido", [&] { GrabarPedidoCuerpo(talonario, compromete_stock); });
}

void Comprobante::GrabarPedidoCuerpo(int talonario, bool compromete_stock) {
  ConnSQL& db = Db();
  // 1. Date; 2. seller, before a number is taken.
  ControlFecha(Fecha);
  if (!db.CountIsPositive("select count(*) as TT from gva23 where cod_vended = ?",
                          {CodigoVendedor})) {
    Falla("Código Vendedor Inválido");
  }
  // 3. Approval settings.
  const Campos aprobacion =
      db.RowSQL("select top 1 aprueba_pe, aprue_cant, aprue_cond, aprue_prec from gva16");
  // aprueba_pe decides the header's ESTADO (1 when set, 2 when not). aprue_cond decides the three
  // review letters.
  const bool aprueba_pe = Verdadero(aprobacion.Get("aprueba_pe"));
  const bool aprue_cond = Verdadero(aprobacion.Get("aprue_cond"));

  // 4. Number; 5. duplicate; 6. one number per order.
  const ProximoNumero proximo = GetProximoNumeroComp(talonario, Fecha, NumeroComprobante);
  // Stored before the error check, so NumeroComprobante changes even when the writer then fails.
  NumeroComprobante = proximo.n_comp;
  if (!proximo.error.ok()) Falla(proximo.error.message());
  // The nolock read counts orders of other open transactions too, so a number still being written
  // elsewhere is rejected.
  if (db.CountIsPositive("select count(*) as TT from gva21 with (nolock) where TALON_PED = ?  "
                         "and nro_pedido = ?",
                         {talonario, NumeroComprobante})) {
    Falla("Número de Pedido Inválido. Ya existe. Talonario:" + std::to_string(talonario) +
          " - Nro: " + NumeroComprobante);
  }
  // An order uses one number however many lines it has, unlike the quote, which advances by its
  // forms.
  AvanzarTalonario(talonario, proximo.numero + 1);

  // 7. Header and occasional client.
  const std::int64_t modelo = db.IntMaxCodigo(
      "select id_asiento_modelo_gv from ASIENTO_MODELO_GV where cod_asiento_modelo_gv = ?",
      {CodigoAsiento});
  // One letter fills all three review columns: "I" when conditions need approval, "A" when they
  // don't.
  const char* revision = aprue_cond ? "I" : "A";
  Campos h;
  h.Add("TALON_PED", talonario);
  h.Add("NRO_PEDIDO", NumeroComprobante);
  // TALONARIO takes the object's Talonario member, while TALON_PED takes the talonario parameter.
  h.Add("TALONARIO", Talonario);
  h.Add("COD_CLIENT", CodigoCliente);
  h.Add("COD_SUCURS", CodigoDeposito);
  h.Add("COD_TRANSP", CodigoTransporte);
  h.Add("COD_VENDED", CodigoVendedor);
  h.Add("COND_VTA", CodigoCondicion);
  h.Add("N_LISTA", NumeroLista);
  h.Add("PORC_DESC", PorcBonificacion);
  h.Add("TOTAL_PEDI", Total);
  // COMP_STK comes straight from the caller's flag; this writer writes no stock rows.
  h.Add("COMP_STK", compromete_stock);
  h.Add("ESTADO", aprueba_pe ? 1 : 2);
  h.Add("REVISO_FAC", revision);
  h.Add("REVISO_PRE", revision);
  h.Add("REVISO_STK", revision);
  h.Add("APRUEBA", "");
  // The ERP's empty date, not the integer 0.
  h.Add("FECHA_APRU", DateTime::FromCivil(1900, 1, 1));
  h.Add("HORA_APRUE", "");
  h.Add("FECHA_PEDI", Fecha);
  h.Add("FECHA_ENTR", Fecha);
  h.Add("N_REMITO", " 000000000000");
  h.Add("ORIGEN", "T");
  h.Add("NRO_SUCURS", 0);
  h.Add("CIRCUITO", 1);
  h.Add("MON_CTE", 1);
  h.Add("COTIZ", Tg.GetCotizaActual());
  h.Add("LEYENDA_1", Leyenda1);
  h.Add("LEYENDA_2", Leyenda2);
  h.Add("LEYENDA_3", Leyenda3);
  h.Add("LEYENDA_4", Leyenda4);
  h.Add("LEYENDA_5", Leyenda5);
  h.Add("FECHA_INGRESO", DateTime::Now());
  h.Add("HORA_INGRESO", HoraHHMMSS());
  h.Add("USUARIO_INGRESO", Usuario);
  h.Add("TERMINAL_INGRESO", helper::GetComputerNetName());
  // When the model code matches an id of 1 or more, that id is written and TIPO_ASIEN is left
  // empty. Otherwise the code goes into TIPO_ASIEN and the id column is left out.
  h.Add("TIPO_ASIEN", modelo >= 1 ? std::string() : CodigoAsiento);
  if (modelo >= 1) h.Add("ID_ASIENTO_MODELO_GV", modelo);
  const std::int64_t direccion = db.IntMaxCodigo(
      "select ID_DIRECCION_ENTREGA from DIRECCION_ENTREGA where cod_cliente = ?", {CodigoCliente});
  if (direccion > 0) h.Add("ID_DIRECCION_ENTREGA", direccion);
  h.Add("FILLER", "");
  db.InsertCommand(h, "GVA21");
  if (CodigoCliente == "000000") GrabarClienteOcasional("PED", NumeroComprobante, talonario);

  // 8. Lines, numbered by position.
  int renglon = 0;
  for (const RegDetalle& d : Detalle) {
    // Lines are numbered from 1 in Detalle order; d.Renglon is not used. The text row and the
    // quote link use the same number.
    ++renglon;
    const MedidasArticulo medidas = LeerMedidasArticulo(db, d.CodigoArticulo);
    const std::int64_t medida2 = medidas.stock_2;
    const double cantidad = CantidadStockLinea(d, medida2);

    Campos l;
    l.Add("TALON_PED", talonario);
    l.Add("NRO_PEDIDO", NumeroComprobante);
    l.Add("N_RENGLON", renglon);
    l.Add("COD_ARTICU", d.CodigoArticulo);
    // All five quantity columns start at the full stock quantity, since nothing has been delivered
    // or invoiced yet.
    for (const char* col : {"CANT_PEDID", "CANT_A_DES", "CANT_A_FAC", "CANT_PEN_D", "CANT_PEN_F"}) {
      l.Add(col, cantidad);
    }
    for (const char* col :
         {"CANT_PEDID_2", "CANT_A_DES_2", "CANT_A_FAC_2", "CANT_PEN_D_2", "CANT_PEN_F_2"}) {
      l.Add(col, d.Cantidad2);
    }
    l.Add("PEN_REM_FC", 0);
    l.Add("PEN_FAC_RE", 0);
    l.Add("CAN_EQUI_V", d.Equivalencia);
    l.Add("PRECIO", d.PrecioPan);
    // PRECIO_BONIF repeats PrecioPan, and the discount goes only into DESCUENTO.
    l.Add("PRECIO_BONIF", d.PrecioPan);
    l.Add("PRECIO_LISTA", d.PrecioLista);
    l.Add("DESCUENTO", d.PorcBonificacion);
    // Unit ids are written only when positive, so an article without one leaves that column out.
    if (medidas.stock > 0) l.Add("ID_MEDIDA_STOCK", medidas.stock);
    if (medidas.ventas > 0) l.Add("ID_MEDIDA_VENTAS", medidas.ventas);
    if (medida2 > 0) l.Add("ID_MEDIDA_STOCK_2", medida2);
    // Unlike the quote, the letter depends on the line's Cantidad2, not on the article's second
    // unit.
    l.Add("UNIDAD_MEDIDA_SELECCIONADA", d.Cantidad2 > 0 ? "P" : "V");
    l.Add("FILLER", "");
    db.InsertCommand(l, "GVA03");

    // A description of its own.
    const std::string propia = db.GetDescripcion(
        "select descripcio from sta11 where cod_articu = ?", d.DescArticulo, {d.CodigoArticulo});
    // A text row is written only when the line carries a description and it differs from the one
    // GetDescripcion returns.
    if (!d.DescArticulo.empty() && d.DescArticulo != propia) {
      InsertarTextoAdicional(db,
                             {"PED", NumeroComprobante, talonario, renglon, d.DescArticulo, ""});
    }

    // The quote line it takes; the link is written only for what the guarded update took.
    if (cantidad > 0 && d.TalonarioCotiza > 0 && !d.NumeroCotiza.empty() && d.RenglonCotiza > 0) {
      // The order of these values matches the read's placeholders: talonario, number, line,
      // article.
      const std::vector<helper::Value> linea = {d.TalonarioCotiza, d.NumeroCotiza, d.RenglonCotiza,
                                                d.CodigoArticulo};
      // The update's values repeat cantidad at the end as its guard, so it changes the row only
      // while cant_pend is still at least cantidad.
      if (RebajarLineaVinculada(
              db,
              "select cant_pend from gva09 WITH (UPDLOCK, ROWLOCK, HOLDLOCK) where talonario = ?  "
              "and n_cotiz = ?  and nro_rengl = ?  and cod_articu = ?",
              linea, cantidad,
              " update gva09 set cant_pend = cant_pend - ? where talonario = ?  and n_cotiz = ?  "
              "and nro_rengl = ?  and cod_articu = ?  and cant_pend >= ?",
              {cantidad, d.TalonarioCotiza, d.NumeroCotiza, d.RenglonCotiza, d.CodigoArticulo,
               cantidad})) {
        // The link records the full stock quantity taken; CANTIDAD_2 is always 0.
        Campos v;
        v.Add("TALON_PED", talonario);
        v.Add("NRO_PEDIDO", NumeroComprobante);
        v.Add("N_RENG_PED", renglon);
        v.Add("TALON_COT", d.TalonarioCotiza);
        v.Add("N_COTIZ", d.NumeroCotiza);
        v.Add("N_RENG_COT", d.RenglonCotiza);
        v.Add("CANTIDAD", cantidad);
        v.Add("CANTIDAD_2", 0);
        v.Add("FILLER", "");
        db.InsertCommand(v, "GVA37");
        // Runs after each lowering. When no line of that quote has anything pending, for example
        // lines at 5 and 0 after an order takes the 5, the quote header is marked estado 4.
        if (!db.CountIsPositive(" select count(*) as TT from gva09 where talonario = ?  and "
                                "n_cotiz = ?  and cant_pend > 0",
                                {d.TalonarioCotiza, d.NumeroCotiza})) {
          db.EjecutarSQL(" update gva08 set estado = 4 where talonario = ?  and n_cotiz = ?",
                         {d.TalonarioCotiza, d.NumeroCotiza});
        }
      }
    }
  }
}

}  // namespace ov::tango
