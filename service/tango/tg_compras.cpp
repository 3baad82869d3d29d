// Purchase numbering, the purchase-order writer and the purchase delivery-note writer, inside
// the caller's transaction.
#include <cstdio>
#include <stdexcept>

#include "helper/helper_files.h"
#include "helper/helper_utils.h"
#include "service/tango/comprobante.h"
#include "service/tango/tg_comun.h"

namespace ov::tango {

using helper::Campos;
using helper::ConnSQL;
using helper::DateTime;
using helper::Value;

namespace {

constexpr const char* kTamanoCompras = "Número de comprobante Compras Inválido. Tamaño - ";

// The ERP's edit flag: set only as a bit holding 1.
bool BitEnUno(const Value& v) {
  // Only a bool alternative holding true counts; the same flag read back as an integer 1 or as
  // text reads as not set.
  const auto* b = std::get_if<bool>(&v.variant());
  return b != nullptr && *b;
}

// An identity drawn for a purchase table that is 0 or already used is refused with `error`.
std::int64_t IdentidadCompras(Tango& tg, const std::string& tabla, const char* error) {
  // ProviderId_Serializable returns 0 when the procedure is missing. IdentidadDisponible refuses
  // 0, and also an id already present in the column "ID_" plus the table name, such as ID_CPA35
  // for CPA35.
  const std::int64_t id = tg.ProviderId_Serializable(tabla);
  if (!tg.IdentidadDisponible(tabla, "ID_" + tabla, id)) Falla(error);
  return id;
}

}  // namespace

ProximoNumeroCompras Comprobante::GetProximoNumeroCompras(int talonario, std::string_view dado) {
  ProximoNumeroCompras out;
  helper::RowsEx rows;
  try {
    // The lock hints hold the talonario row until the caller's transaction ends, so two writers
    // cannot read the same proximo before AvanzarTalonarioCompras updates it.
    rows = Db().CursorSQL(
        "select talonario, nro_desde, nro_hasta, proximo, edita_nro, sucursal from cpa56 WITH "
        "(UPDLOCK, ROWLOCK, HOLDLOCK, INDEX(IX_0)) where talonario = ?",
        {talonario});
  } catch (const helper::SqlError& e) {
    // A database error is returned in out.error, not thrown.
    out.error = Status::Error(e.what());
    return out;
  }
  const auto field = [&](const char* name) { return helper::Field{rows.ValueOf(name)}; };
  // No row, or a talonario read as 0, is an error.
  if (!rows.Next() || field("talonario").AsInteger() == 0) {
    out.error =
        Status::Error("Error al leer Talonario Compras TANGO: " + std::to_string(talonario));
    return out;
  }
  // A number given by the caller is used only when the talonario lets the number be edited;
  // otherwise the given one is ignored and proximo is used.
  if (BitEnUno(rows.ValueOf("edita_nro")) && !dado.empty()) {
    if (dado.size() < 8) {
      out.error = Status::Error(kTamanoCompras + std::string(dado));
      return out;
    }
    // The numeric part is the last 8 characters, so "A0000100000123" gives 123.
    out.numero = helper::IntNum(dado.substr(dado.size() - 8));
    if (out.numero == 0) {
      out.error = Status::Error("Error al leer número de comprobante compras TANGO");
      return out;
    }
    out.n_comp = std::string(dado);
  } else {
    const std::string proximo = field("proximo").AsString();
    out.numero = helper::IntNum(proximo);
    // The full number is a blank, the branch and proximo: sucursal "00001" with proximo "00000123"
    // gives " 0000100000123", 14 characters.
    out.n_comp = " " + field("sucursal").AsString() + proximo;
  }
  // The checks run in this order and only the first failure is reported: the talonario's range,
  // then the length of 14, then a positive number.
  if (out.numero < helper::IntNum(field("nro_desde").AsString()) ||
      out.numero > helper::IntNum(field("nro_hasta").AsString())) {
    out.error = Status::Error(
        "Error al leer próximo número de Talonario Compras TANGO. Numeración vencida");
  } else if (out.n_comp.size() != 14) {
    out.error = Status::Error(kTamanoCompras + out.n_comp);
  } else if (out.numero <= 0) {
    out.error = Status::Error("Número de comprobante Compras Inválido. Proximo = 0");
  }
  return out;
}

void Comprobante::AvanzarTalonarioCompras(int talonario, std::int64_t numero) {
  // Every purchase talonario advances: one that kept its proximo would give every document
  // the same number.
  char siguiente[32];
  // The next number is zero-padded to 8 digits, so after 123 the talonario holds "00000124".
  std::snprintf(siguiente, sizeof siguiente, "%08lld", static_cast<long long>(numero + 1));
  // After 99999999 the next value has 9 digits and the talonario is left unchanged.
  if (std::string_view(siguiente).size() != 8) return;
  // The row is still locked from the read in GetProximoNumeroCompras, within the same transaction.
  Db().EjecutarSQL("update cpa56 set proximo = ? where talonario = ?", {siguiente, talonario});
}

// ---- Purchase order.

Status Comprobante::GrabarOrdenCompra() {
  return LimiteEscritor("GrabarOrdenCompra", [&] { GrabarOrdenCompraCuerpo(); });
}

void Comprobante::GrabarOrdenCompraCuerpo() {
  ConnSQL& db = Db();
  // 1. Identity; 2. number, refused when an order already carries it; 3. advance.
  const std::int64_t id_cpa35 = IdentidadCompras(Tg, "CPA35", "ERROR ID_CPA35");
  const ProximoNumeroCompras proximo = GetProximoNumeroCompras(Talonario, NumeroComprobante);
  if (!proximo.error.ok()) Falla(proximo.error.message());
  NumeroComprobante = proximo.n_comp;
  if (db.CountIsPositive("select count(*) as TT from cpa35 with (nolock) where n_orden_co = ?",
                         {NumeroComprobante})) {
    Falla("Comprobante " + NumeroComprobante + " ya existe");
  }
  // Advances past the number just used, whether it came from proximo or was given by the caller.
  AvanzarTalonarioCompras(Talonario, proximo.numero);

  // 4. Header.
  const std::string terminal = helper::GetComputerNetName();
  Campos h;
  h.Add("ID_CPA35", id_cpa35);
  h.Add("TALONARIO", Talonario);
  h.Add("N_ORDEN_CO", NumeroComprobante);
  h.Add("COD_PROVEE", CodigoProveedor);
  h.Add("COD_CPA01", CodigoProveedor);
  h.Add("COD_COMPRA", CodigoComprador);
  h.Add("COD_LISTA", NumeroLista);
  h.Add("COND_COMPR", CodigoCondicion);
  h.Add("AUTORIZO", Usuario);
  h.Add("USUARIO_INGRESO", Usuario);
  h.Add("FEC_EMISIO", Fecha);
  h.Add("FEC_AUTORI", Fecha);
  h.Add("FEC_GENER", Fecha);
  h.Add("HORA_AUTOR", HoraHHMM());
  h.Add("FECHA_INGRESO", DateTime::Now());
  h.Add("HORA_INGRESO", HoraHHMMSS());
  h.Add("TERMINAL_INGRESO", terminal);
  h.Add("TERM_AUTORIZACION", terminal);
  // The order is written with ESTADO 3, in local currency (MON_CTE 1), and with zero bonus and
  // internal taxes.
  h.Add("ESTADO", 3);
  h.Add("MON_CTE", 1);
  h.Add("COTIZ", Tg.GetCotizaActual());
  h.Add("CONGELA", 0);
  h.Add("EXPORTADO", 0);
  h.Add("INC_II", "N");
  h.Add("INC_IVA", "N");
  h.Add("LEYENDA_1", Leyenda1);
  h.Add("LEYENDA_2", Leyenda2);
  h.Add("LEYENDA_3", Leyenda3);
  h.Add("LEYENDA_4", Leyenda4);
  h.Add("LEYENDA_5", Leyenda5);
  h.Add("NRO_SUCURS", 0);
  for (const char* col : {"OBSERVACIO", "OBSERVACIONES", "TEXTOS", "COD_CLASIF", "FILLER"}) {
    h.Add(col, "");
  }
  h.Add("PORC_BONIF", 0);
  h.Add("TOTAL_BONI", 0);
  h.Add("TOTAL_II", 0);
  h.Add("TOTAL_IVA", ImporteIva);
  h.Add("IMPORTE_GRAVADO", ImporteGravado);
  h.Add("IMPORTE_EXENTO", ImporteExento);
  h.Add("SUBTOTAL_CTE", ImporteGravado);
  // The foreign-currency amounts divide by the current rate, which GetCotizaActual never returns
  // as 0 or below. While reads are kept, its three calls cost one query.
  h.Add("SUBTOTAL_EXT", ImporteGravado / Tg.GetCotizaActual());
  h.Add("TOTAL_CTE", Total);
  h.Add("TOTAL_EXT", Total / Tg.GetCotizaActual());
  db.InsertCommand(h, "CPA35");

  // Lines and their delivery plan.
  int renglon = 1;
  // Line numbers start at 1 and rise by one per detail line; the same number ties each CPA36 line
  // to its CPA37 plan row.
  for (const RegDetalle& d : Detalle) {
    const std::int64_t id_cpa36 = IdentidadCompras(Tg, "CPA36", "ERROR ID_CPA36");
    Campos l;
    l.Add("ID_CPA36", id_cpa36);
    l.Add("ID_CPA35", id_cpa35);
    l.Add("TALONARIO", Talonario);
    l.Add("N_ORDEN_CO", NumeroComprobante);
    l.Add("N_RENGL_OC", renglon);
    l.Add("COD_ARTICU", d.CodigoArticulo);
    l.Add("DESCRIPCION_ARTICULO", d.DescArticulo);
    l.Add("DESC_ADICIONAL_ARTICULO", d.DescAdicional);
    l.Add("TITULO_ARTICULO", d.TituloArticulo);
    l.Add("OBSERVACIONES", d.Observaciones);
    l.Add("COD_DEPOSI", CodigoDeposito);
    // The ordered, pending and still-to-invoice quantities all start at the full quantity;
    // received and closed start at 0.
    for (const char* col :
         {"CAN_PEDIDA", "CAN_PEDIDA_PANTALLA", "CAN_PENDIE", "PENDIENTE_FACTURAR"}) {
      l.Add(col, d.Cantidad);
    }
    for (const char* col : {"CAN_RECIBI", "CANTIDAD_CERRADA", "CANTIDAD_CERRADA_PANTALLA"}) {
      l.Add(col, 0);
    }
    l.Add("CAN_EQUIVA", d.EquivalenciaCompras);
    l.Add("PRECIO", d.PrecioPan);
    l.Add("PRECIO_PAN", d.PrecioPan);
    l.Add("PORC_DCTO", d.PorcBonificacion);
    l.Add("PORC_IVA", d.PorcentajeIva);
    l.Add("IMPORTE_IVA", d.ImporteIva);
    l.Add("IMPORTE_GRAVADO", d.ImporteGravado);
    l.Add("IMPORTE_EXENTO", d.ImporteExento);
    l.Add("TOTAL", d.Total);
    for (const char* col :
         {"PORC_SUBTASA_IVA", "IMPORTE_SUBTASA_IVA", "PORC_II", "IMPORTE_II", "PORC_SUBTASA_II",
          "IMPORTE_SUBTASA_II", "II_FIJO", "IMPINT", "CIERRE"}) {
      l.Add(col, 0);
    }
    l.Add("ESTADO", 3);
    // The purchase unit is the article's habitual one; an article with none reads as 0.
    l.Add("ID_MEDIDA_COMPRA", Tg.GetIdMedidaComprasArticulo(d.CodigoArticulo));
    l.Add("ID_MEDIDA_STOCK", Tg.GetIdMedidaArticulo(d.CodigoArticulo, false));
    l.Add("UNIDAD_MEDIDA_SELECCIONADA", "C");
    l.Add("COD_CLASIF", "");
    l.Add("FILLER", "");
    db.InsertCommand(l, "CPA36");

    // Each line gets exactly one delivery plan row, number 1, for its whole quantity on the
    // voucher date.
    const std::int64_t id_cpa37 = IdentidadCompras(Tg, "CPA37", "ERROR ID_CPA37");
    Campos p;
    p.Add("ID_CPA37", id_cpa37);
    p.Add("ID_CPA36", id_cpa36);
    p.Add("ID_CPA35", id_cpa35);
    p.Add("TALONARIO", Talonario);
    p.Add("N_ORDEN_CO", NumeroComprobante);
    p.Add("N_RENGL_OC", renglon);
    p.Add("N_PLANE_OC", 1);
    p.Add("CANTIDAD", d.Cantidad);
    p.Add("CANTIDAD_PANTALLA", d.Cantidad);
    p.Add("CANTIDAD_2", 0);
    p.Add("FEC_RECEPC", Fecha);
    p.Add("FILLER", "");
    db.InsertCommand(p, "CPA37");
    ++renglon;
  }
}

// ---- Purchase delivery note.

Status Comprobante::GrabarRemitoCompras() {
  return LimiteEscritor("GrabarRemitoCompras", [&] { GrabarRemitoComprasCuerpo(); });
}

void Comprobante::GrabarRemitoComprasCuerpo() {
  ConnSQL& db = Db();
  // 1. Date; 2. a delivery-note talonario of purchases.
  ControlFecha(Fecha);
  // The talonario must be a purchase delivery-note one (tipo_comp 'R') before any number is taken.
  if (!db.CountIsPositive("select count(*) as TT from CPA56 where tipo_comp = 'R' and "
                          "talonario = ?",
                          {Talonario})) {
    Falla("Código Talonario Inválido");
  }
  // 3. The internal number from the talonario.
  TipoComprobanteCompras = "RP";
  const ProximoNumeroCompras proximo = GetProximoNumeroCompras(Talonario, NumeroComprobante);
  if (!proximo.error.ok()) Falla(proximo.error.message());
  // The internal number is the last 8 characters of the talonario number, for example "00000123"
  // from " 0000100000123".
  NumeroComprobanteCompras = proximo.n_comp.substr(proximo.n_comp.size() - 8);
  // 4. The supplier's number once per talonario; the internal number once per class.
  if (db.CountIsPositive("select count(*) as TT from STA14 with (nolock) where t_comp = 'REM' and "
                         "talonario = ? and cod_pro_cl = ? and n_comp = ?",
                         {Talonario, CodigoProveedor, NumeroComprobante})) {
    // Refused when the same talonario and supplier already hold a REM with this number.
    Falla("Número de Remito Compras " + NumeroComprobante + " Existente");
  }
  // Refused when any row of class RP already carries this internal number, whatever its talonario.
  if (db.CountIsPositive("select count(*) as TT from STA14 with (nolock) where tcomp_in_s = ? "
                         "and ncomp_in_s = ?",
                         {TipoComprobanteCompras, NumeroComprobanteCompras})) {
    Falla("Número interno de Remito Compras " + NumeroComprobanteCompras + " Existente");
  }
  // 5. Advance.
  AvanzarTalonarioCompras(Talonario, proximo.numero);

  // 6. Header.
  Campos h;
  h.Add("TCOMP_IN_S", TipoComprobanteCompras);
  h.Add("NCOMP_IN_S", NumeroComprobanteCompras);
  h.Add("T_COMP", "REM");
  h.Add("N_COMP", NumeroComprobante);
  h.Add("N_REMITO", "");
  h.Add("TALONARIO", Talonario);
  h.Add("COD_PRO_CL", CodigoProveedor);
  h.Add("COD_TRANSP", "");
  h.Add("ESTADO_MOV", "P");
  h.Add("COTIZ", Tg.GetCotizaActual());
  h.Add("MON_CTE", 1);
  h.Add("FECHA_MOV", Fecha);
  h.Add("FECHA_INGRESO", Fecha);
  h.Add("HORA_COMP", HoraHHMMSS());
  h.Add("HORA_INGRESO", HoraHHMMSS());
  h.Add("USUARIO", Usuario);
  h.Add("USUARIO_INGRESO", Usuario);
  h.Add("TERMINAL_INGRESO", helper::GetComputerNetName());
  h.Add("NRO_SUCURS", 0);
  h.Add("OBSERVACIO", Observaciones);
  h.Add("LEYENDA1", Leyenda1);
  h.Add("LEYENDA2", Leyenda2);
  h.Add("LEYENDA3", Leyenda3);
  h.Add("LEYENDA4", Leyenda4);
  h.Add("LEYENDA5", Leyenda5);
  // The header carries quantities only: VAT, total and price list are written as 0.
  h.Add("IMP_IVA", 0);
  h.Add("IMPORTE_TO", 0);
  h.Add("LISTA_REM", 0);
  h.Add("MOTIVO_REM", "C");
  h.Add("FILLER", "");
  db.InsertCommand(h, "STA14");

  // 7. Lines.
  for (const RegDetalle& d : Detalle) {
    const std::int64_t medida2 = Tg.GetIdMedidaStock2(d.CodigoArticulo);
    // A positive stock quantity is used as given; otherwise the purchase quantity is converted, so
    // 2 units at an equivalence of 12 give 24.
    const double cantidad =
        d.CantidadStock > 0 ? d.CantidadStock : d.Cantidad * d.EquivalenciaCompras;
    // A line links to an order only when its quantity is positive and the order's talonario,
    // number and line are all set. Otherwise CANT_OC is 0 and the order columns are left out.
    const bool orden = cantidad > 0 && d.TalonarioOrdenCompra > 0 && !d.NumeroOrdenCompra.empty() &&
                       d.RenglonOrdenCompra > 0;
    Campos l;
    l.Add("TCOMP_IN_S", TipoComprobanteCompras);
    l.Add("NCOMP_IN_S", NumeroComprobanteCompras);
    l.Add("N_RENGL_S", d.Renglon);
    l.Add("COD_ARTICU", d.CodigoArticulo);
    l.Add("COD_DEPOSI", d.CodigoDeposito);
    l.Add("TIPO_MOV", "E");
    l.Add("CANTIDAD", cantidad);
    l.Add("CANT_PEND", cantidad);
    l.Add("CANT_DEV", 0);
    l.Add("CANT_OC", orden ? cantidad : 0.0);
    if (orden) {
      l.Add("TALONARIO_OC", d.TalonarioOrdenCompra);
      l.Add("N_ORDEN_CO", d.NumeroOrdenCompra);
      l.Add("N_RENGL_OC", d.RenglonOrdenCompra);
    }
    l.Add("CAN_EQUI_V", d.EquivalenciaCompras);
    l.Add("EQUIVALENC", 1);
    l.Add("FECHA_MOV", Fecha);
    l.Add("PRECIO", 0);
    l.Add("PRECIO_REM", 0);
    l.Add("ID_MEDIDA_STOCK", Tg.GetIdMedidaArticulo(d.CodigoArticulo, false));
    l.Add("ID_MEDIDA_VENTAS", Tg.GetIdMedidaArticulo(d.CodigoArticulo, true));
    l.Add("ID_MEDIDA_COMPRA", Tg.GetIdMedidaComprasArticulo(d.CodigoArticulo));
    l.Add("UNIDAD_MEDIDA_SELECCIONADA", "P");
    l.Add("DEPOSI_DDE", "");
    // The second-unit columns are written only for articles that have a second stock unit.
    if (medida2 > 0) {
      l.Add("ID_MEDIDA_STOCK_2", medida2);
      l.Add("CANTIDAD_2", d.Cantidad2);
      l.Add("CANT_PEND_2", d.Cantidad2);
    }
    l.Add("FILLER", "");
    db.InsertCommand(l, "STA20");

    // The order line it receives; the link is written only for what the guarded update took.
    if (orden) {
      const std::vector<Value> linea = {d.TalonarioOrdenCompra, d.NumeroOrdenCompra,
                                        d.RenglonOrdenCompra, d.CodigoArticulo};
      // The update subtracts only where can_pendie is at least the received quantity, so it never
      // takes the order's pending below 0. The link row and the state change follow only when
      // RebajarLineaVinculada returns true.
      if (RebajarLineaVinculada(
              db,
              "select can_pendie from cpa36 WITH (UPDLOCK, ROWLOCK, HOLDLOCK) where talonario = ? "
              " and n_orden_co = ?  and n_rengl_oc = ?  and cod_articu = ?",
              linea, cantidad,
              "update cpa36 set can_pendie = can_pendie - ?, can_recibi = can_recibi + ? where "
              "talonario = ?  and n_orden_co = ?  and n_rengl_oc = ?  and cod_articu = ?  and "
              "can_pendie >= ?",
              {cantidad, cantidad, d.TalonarioOrdenCompra, d.NumeroOrdenCompra,
               d.RenglonOrdenCompra, d.CodigoArticulo, cantidad})) {
        Campos v;
        v.Add("TCOMP_IN_S", TipoComprobanteCompras);
        v.Add("NCOMP_IN_S", NumeroComprobanteCompras);
        v.Add("N_RENGL_S", d.Renglon);
        v.Add("TALONARIO_OC", d.TalonarioOrdenCompra);
        v.Add("N_ORDEN_CO", d.NumeroOrdenCompra);
        v.Add("N_RENGL_OC", d.RenglonOrdenCompra);
        v.Add("CANTIDAD", cantidad);
        v.Add("CANT_OC", cantidad);
        for (const char* col : {"CANTIDAD_2", "CANT_OC_2", "CANT_DEV", "CANT_DEV_2"}) {
          v.Add(col, 0);
        }
        db.InsertCommand(v, "CPA_OC_REMITO");
        // Once no line of that order has anything pending, the order header is set to estado 10.
        if (!db.CountIsPositive("select count(*) as TT from cpa36 where talonario = ? and "
                                "n_orden_co = ? and can_pendie > 0",
                                {d.TalonarioOrdenCompra, d.NumeroOrdenCompra})) {
          db.EjecutarSQL("update cpa35 set estado = 10 where talonario = ? and n_orden_co = ?",
                         {d.TalonarioOrdenCompra, d.NumeroOrdenCompra});
        }
      }
    }

    // Balances through the shared increment, so a concurrent movement's change is kept.
    GrabarSaldosLinea(TipoComprobanteCompras, NumeroComprobanteCompras, d, d.CodigoDeposito,
                      cantidad, 1);
  }
}

}  // namespace ov::tango
