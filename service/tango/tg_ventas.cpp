// The sales voucher writer: checks, number, header rows, lines, stock, links, instalments,
// balance and treasury, all inside the caller's transaction.
#include <algorithm>
#include <cmath>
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

// A column's length counts characters, as the server's does in the ERP's code page.
std::string Cortar(const std::string& text, std::size_t chars) {
  // Utf8Prefix keeps at most chars whole UTF-8 characters, so a multibyte character is never
  // split.
  return std::string(helper::Utf8Prefix(text, chars));
}

// Texts of 60 characters or fewer stay as they are, blanks included. Longer ones are cut to 60 and
// then trimmed, so a cut ending in blanks yields fewer than 60.
std::string CortarLeyenda(const std::string& text) {
  if (helper::Utf8Length(text) <= 60) return text;
  return TrimBlancos(Cortar(text, 60));
}

// Step 4's "%v": FloatToStr already prints the shortest form the checks use.
std::string FormatoV(double v) { return helper::FloatToStr(v); }

}  // namespace

// Any std::exception thrown while writing, including the checks' runtime_error, becomes an error
// Status prefixed "TG GrabarComprobante: ". Success returns a default Status.
Status Comprobante::GrabarComprobante() {
  try {
    GrabarComprobanteCabecera();
    return {};
  } catch (const std::exception& e) {
    return Status::Error(std::string("TG GrabarComprobante: ") + e.what());
  }
}

// Turns on GuardarLecturas and makes, discarding the results, Tg lookups that the write path
// repeats under the same conditions. The type check runs only for non-FAC, the client's IVA only
// for a known client, and SII codes only for non-zero rates. The description runs only without
// extra texts, batches only for stock articles, and instalments only for a FAC on credit without
// given instalments.
void Comprobante::PrepararLecturas() {
  Tg.GuardarLecturas(true);
  const bool contado = CondVtaContado(CodigoCondicion);
  if (TipoComprobante != "FAC") (void)Tg.Maestro(kTipoValido, {TipoComprobante});
  (void)Tg.ProcedimientoExiste("P_ProviderId_Serializable");
  (void)Tg.MaestroEntero(kModeloAsiento, {CodigoAsiento});
  (void)Tg.GetCotizaActual();
  if (CodigoCliente != "000000") (void)Tg.TipoIVACliente(CodigoCliente);
  (void)Tg.Maestro(kTalonarioCredito, {Talonario});
  (void)Tg.MaestroEntero(kDireccionEntrega, {CodigoCliente});
  for (const RegAlicuota& a : Alicuotas) {
    if (a.Importe != 0) (void)Tg.MaestroTexto(kCodigoSii, "0", {a.CodAlicuo});
  }
  (void)Tg.Maestro(kMueveStock, {TipoComprobante});
  for (const RegDetalle& d : Detalle) {
    (void)Tg.GetIdMedidaStock2(d.CodigoArticulo);
    (void)Tg.GetIdMedidaArticulo(d.CodigoArticulo, false);
    (void)Tg.GetIdMedidaArticulo(d.CodigoArticulo, true);
    (void)Tg.Maestro(kPrecioUltimaCompra, {d.CodigoArticulo});
    (void)Tg.Maestro(kPrecioLista, {NumeroLista, d.CodigoArticulo});
    if (DetalleAd.empty() && !d.DescArticulo.empty()) {
      (void)Tg.MaestroTexto(kDescripcionArticulo, d.DescArticulo, {d.CodigoArticulo});
    }
    if (Tg.LlevaStock(d.CodigoArticulo)) (void)Tg.UsaPartidas(d.CodigoArticulo);
  }
  if (!contado && TipoComprobante == "FAC" && CuotasComp.empty()) {
    Tg.PrepararCuotas(CodigoCondicion);
  }
}

// Every check that needs no number runs first, then the number is fixed. Only with the final
// number are duplicates, ids and talonarios handled, all before the first insert. Lines and
// closing run last because they use the header's number and its internal number. falla throws
// std::runtime_error, which GrabarComprobante turns into a Status.
void Comprobante::GrabarComprobanteCabecera() {
  ConnSQL& db = Db();
  const auto falla = [](const std::string& text) { throw std::runtime_error(text); };

  // 1. Cash condition and values.
  if (CondVtaContado(CodigoCondicion)) {
    // Only cash sales need values, and each failed control's text ends with MensajeControl.
    if (Valores.empty()) falla("Error Control Valores - Faltan Valores");
    if (!ControlCupones()) falla("Error Control Cupones - " + MensajeControl);
    if (!ControlCuentaFondos()) falla("Error Control Cuentas Tesoreria - " + MensajeControl);
    if (!ControlValores()) falla("Error Control Valores - " + MensajeControl);
  }
  // 2. Type and lines.
  if (TipoComprobante != "FAC") {
    // A non-FAC type must be known to the master and may have no lines. FAC is not looked up but
    // needs at least one line.
    if (Tg.Maestro(kTipoValido, {TipoComprobante}) == 0) {
      falla("Tipo Comprobante Inválido: " + TipoComprobante + " [" + NumeroComprobante + "]");
    }
  } else if (Detalle.empty()) {
    falla("Falta Detalle Comprobante: " + TipoComprobante + " [" + NumeroComprobante + "]");
  }
  // 3. Date; 4. total.
  if (Fecha < DateTime::FromCivil(1800, 1, 1)) falla("Fecha Inválida" + Fecha.ToSql());
  if (Total < 0) falla("Total Inválido. No puede ser negativo: " + FormatoV(Total));

  // 5. Number: n_comp is kept even beside a failure.
  const ProximoNumero proximo = GetProximoNumeroComp(Talonario, Fecha, NumeroComprobante);
  // The number is stored before its error is checked, so NumeroComprobante keeps the returned
  // value even on failure.
  NumeroComprobante = proximo.n_comp;
  if (!proximo.error.ok()) falla(proximo.error.message());
  // electronico keeps the sheet count at 1 and adds the gva12DE row.
  const bool electronico = proximo.electronico;

  // 6. Texts, cut at character boundaries.
  for (std::string* l : {&Leyenda1, &Leyenda2, &Leyenda3, &Leyenda4, &Leyenda5}) {
    *l = CortarLeyenda(*l);
  }
  // Desc is cut to 30 characters and DescAdic to 20 before any gva45 row uses them.
  for (RegDetalleAd& ad : DetalleAd) {
    ad.Desc = Cortar(ad.Desc, 30);
    ad.DescAdic = Cortar(ad.DescAdic, 20);
  }
  // 7. Number form: a talonario without a letter writes a blank in its place.
  if (TrimBlancos(NumeroComprobante).empty() || NumeroComprobante.size() != 14) {
    falla(kNumeroInvalido);
  }

  // 8. Duplicates.
  if (db.MaxCodigo("select count(*) as TT from gva12 with (nolock) where t_comp = ? and "
                   "n_comp = ?",
                   {TipoComprobante, NumeroComprobante}) > 0) {
    falla("Comprobante existente: " + TipoComprobante + " " + NumeroComprobante);
  }
  // A credit note is also refused when any internal "CC" voucher already uses the number, whatever
  // its T_COMP.
  if (TipoComprobanteVentas == "CC" &&
      db.MaxCodigo("select count(*) as TT from gva12 with (nolock) where tcomp_in_v = 'CC' and "
                   "n_comp = ?",
                   {NumeroComprobante}) > 0) {
    falla("Comprobante existente: " + NumeroComprobante);
  }
  // 9. Operation letter.
  std::string operacion = "0";
  if (!TipoOperacion.empty()) {
    // find looks for TipoOperacion as a substring of "0ACENXZ" and accepts it at any position
    // after the first. So "A" is kept, while "0" or "B" leave "0".
    const auto pos = std::string_view("0ACENXZ").find(TipoOperacion);
    if (pos != std::string_view::npos && pos > 0) operacion = TipoOperacion;
  }
  // 10. Cash flag.
  const bool contado = CondVtaContado(CodigoCondicion);
  // 11. Accounting id, drawn even when no model follows.
  const std::int64_t id_asiento = Tg.ProviderId_Serializable("ASIENTO_COMPROBANTE_GV");
  if (id_asiento == 0) falla("ID Cero ASIENTO GV");
  if (db.MaxCodigo("select count(*) as TT from ASIENTO_COMPROBANTE_GV where "
                   "ID_ASIENTO_COMPROBANTE_GV = ?",
                   {id_asiento}) > 0) {
    falla("ID Existente ASIENTO GV");
  }
  // 12. Forms and next number.
  int hojas = 1;
  const int renglones = static_cast<int>(Detalle.size());
  if (RenglonesPorHoja >= 1 && renglones > RenglonesPorHoja && !electronico) {
    // Paper sheets round up: 25 lines at 10 per sheet give (25 + 9) / 10 = 3. Electronic vouchers,
    // a RenglonesPorHoja below 1, or lines that fit one sheet keep 1. The talonario advances past
    // every sheet used.
    hojas = (renglones + RenglonesPorHoja - 1) / RenglonesPorHoja;
  }
  AvanzarTalonario(Talonario, proximo.numero + hojas);
  // 13. Second talonario.
  NumeroRemito.clear();
  // A positive TalonarioRemito draws its own number into NumeroRemito and advances by the same
  // sheet count; otherwise NumeroRemito stays empty.
  if (TalonarioRemito > 0) {
    const ProximoNumero remito = GetProximoNumeroComp(TalonarioRemito, Fecha, "");
    NumeroRemito = remito.n_comp;
    if (!remito.error.ok()) falla(remito.error.message());
    AvanzarTalonario(TalonarioRemito, remito.numero + hojas);
  }
  // 14. Accounting model.
  const std::int64_t modelo = Tg.MaestroEntero(kModeloAsiento, {CodigoAsiento});

  const double cotiz = Tg.GetCotizaActual();
  const std::string terminal = helper::GetComputerNetName();

  // 15. Header.
  std::string estado;
  if (contado) {
    estado = "***";
  } else if (TipoComprobanteVentas == "CC" || TipoComprobanteVentas == "DC") {
    estado = "CTA";
  } else {
    estado = "PEN";
  }
  Campos h;
  // Room for every column at once: grown an entry at a time, the record moved its entries
  // seven times inside the write turn.
  h.Campo.reserve(80);
  h.Add("FILLER", "");
  h.Add("AFEC_STK", 1);
  h.Add("CANC_COMP", "");
  h.Add("CANT_HOJAS", 1);
  // An occasional client's IVA category comes from IvaL and IvaD; a known client's comes from the
  // client master.
  h.Add("CAT_IVA",
        CodigoCliente == "000000" ? Tg.TipoIVA(IvaL, IvaD) : Tg.TipoIVACliente(CodigoCliente));
  h.Add("CENT_STK", "N");
  h.Add("CENT_COB", "N");
  h.Add("CITI_OPERA", "O");
  h.Add("CITI_TIPO", "B");
  h.Add("COD_CAJA", 0);
  h.Add("COD_CLIENT", CodigoCliente);
  h.Add("COD_SUCURS", CodigoDeposito);
  h.Add("COD_TRANSP", CodigoTransporte);
  h.Add("COD_VENDED", CodigoVendedor);
  h.Add("COND_VTA", CodigoCondicion);
  h.Add("CONTABILIZ", 0);
  h.Add("CONTFISCAL", 0);
  h.Add("DOC_ELECTR", electronico ? 1 : 0);
  // Only a master value of exactly 1 marks the talonario as credit.
  h.Add("COMPROBANTE_CREDITO", Tg.Maestro(kTalonarioCredito, {Talonario}) == 1 ? "S" : "N");
  h.Add("COTIZ", cotiz);
  h.Add("DESC_PANT", 0);
  h.Add("ESTADO", estado);
  h.Add("ESTADO_STK", "P");
  h.Add("EXPORTADO", 0);
  h.Add("FECHA_ANU", DateTime::FromCivil(1800, 1, 1));
  h.Add("FECHA_EMIS", Fecha);
  h.Add("HORA_COMP", HoraHHMMSS());
  h.Add("ID_CIERRE", 0);
  h.Add("IMPORTE", Total);
  h.Add("IMPORTE_BO", ImporteBonificacion);
  h.Add("IMPORTE_EX", ImporteExento);
  h.Add("IMPORTE_FL", ImporteFlete);
  h.Add("IMPORTE_GR", ImporteGravado);
  h.Add("IMPORTE_IN", ImporteInteres);
  h.Add("IMPORTE_IV", ImporteIva);
  h.Add("IMP_TICK_N", 0);
  h.Add("IMP_TICK_P", 0);
  h.Add("LEYENDA", "");
  h.Add("LOTE", 0);
  h.Add("MON_CTE", 1);
  h.Add("MOTI_ANU", "");
  h.Add("NRO_DE_LIS", NumeroLista);
  h.Add("NRO_SUCURS", 0);
  h.Add("N_COMP", NumeroComprobante);
  h.Add("ORIGEN", "");
  h.Add("PORC_BONIF", PorcBonificacion);
  h.Add("PORC_INT", PorcInteres);
  h.Add("PORC_FLE", PorcFlete);
  h.Add("PORC_PRO", 0);
  h.Add("PORC_REC", 0);
  h.Add("PORC_TICK", 0);
  h.Add("PROPINA", 0);
  h.Add("PROPINA_EX", 0);
  h.Add("PTO_VTA", 0);
  h.Add("REC_PANT", 0);
  h.Add("TALONARIO", Talonario);
  h.Add("TICKET", "N");
  // Without a model (modelo below 1) the code goes to TIPO_ASIEN. With one, TIPO_ASIEN is blank
  // and the model id and GENERA_ASIENTO "S" are added.
  h.Add("TIPO_ASIEN", modelo < 1 ? CodigoAsiento : std::string());
  if (modelo >= 1) {
    h.Add("ID_ASIENTO_MODELO_GV", modelo);
    h.Add("GENERA_ASIENTO", "S");
  }
  h.Add("TIPO_EXPOR", "");
  h.Add("TIPO_VEND", "V");
  h.Add("T_COMP", TipoComprobante);
  h.Add("T_FORM", "");
  h.Add("TCOMP_IN_V", TipoComprobanteVentas);
  // Units are the total at the current rate: Total 1000 at cotiz 200 gives 5.
  h.Add("UNIDADES", Total / cotiz);
  h.Add("LEYENDA_1", Leyenda1);
  h.Add("LEYENDA_2", Leyenda2);
  h.Add("LEYENDA_3", Leyenda3);
  h.Add("LEYENDA_4", Leyenda4);
  h.Add("LEYENDA_5", Leyenda5);
  h.Add("ESTADO_UNI", estado);
  h.Add("FECHA_INGRESO", DateTime::Now());
  h.Add("HORA_INGRESO", HoraHHMMSS());
  h.Add("USUARIO_INGRESO", Usuario);
  h.Add("TERMINAL_INGRESO", terminal);
  h.Add("RG_3685_TIPO_OPERACION_VENTAS", operacion);
  const std::int64_t direccion = Tg.MaestroEntero(kDireccionEntrega, {CodigoCliente});
  // As in the stock header, the column is left out unless the id is positive.
  if (direccion > 0) h.Add("ID_DIRECCION_ENTREGA", direccion);
  db.InsertCommand(h, "gva12");

  // 16. Electronic state.
  if (electronico) {
    Campos de;
    de.Add("FILLER", "");
    de.Add("T_COMP", TipoComprobante);
    de.Add("N_COMP", NumeroComprobante);
    de.Add("ESTADO_DE", "P");
    db.InsertCommand(de, "gva12DE");
  }
  // 17. A credit note's cancellation of its invoice.
  if (TipoComprobanteVentas == "CC" && !ComprobanteReferencia.empty()) {
    Campos c;
    c.Add("FILLER", "");
    c.Add("FECHA_CANC", Fecha);
    c.Add("IMPORTE", Total);
    c.Add("IMP_CANC", Total);
    c.Add("N_COMP", NumeroComprobante);
    c.Add("NCOMP_CANC", ComprobanteReferencia);
    c.Add("T_COMP", TipoComprobante);
    c.Add("TCOMP_CANC", "FAC");
    c.Add("IMPORT_UNI", Total / cotiz);
    c.Add("IMP_CANC_U", Total / cotiz);
    db.InsertCommand(c, "GVA69");
  }
  // 18. The internal number the ERP filled.
  NumeroComprobanteVentas = db.IntMaxCodigo(
      "select NCOMP_IN_V from gva12 where TCOMP_IN_V = ? and T_COMP = ? and N_COMP = ?",
      {TipoComprobanteVentas, TipoComprobante, NumeroComprobante});
  // 19. Tax totals.
  for (const RegAlicuota& a : Alicuotas) {
    if (a.Importe == 0) continue;
    // A missing or blank SII code is written as "0".
    std::string sii = Tg.MaestroTexto(kCodigoSii, "0", {a.CodAlicuo});
    if (TrimBlancos(sii).empty()) sii = "0";
    Campos t;
    t.Add("FILLER", "");
    t.Add("COD_ALICUO", a.CodAlicuo);
    t.Add("IMPORTE", a.Importe);
    t.Add("N_COMP", NumeroComprobante);
    t.Add("NETO_GRAV", a.NetoGrav);
    t.Add("PERCEP", 0);
    t.Add("PORCENTAJE", a.Porcentaje);
    t.Add("T_COMP", TipoComprobante);
    t.Add("COD_SII", sii);
    db.InsertCommand(t, "gva42");
  }
  // 20. Accounting state.
  if (modelo > 0 && id_asiento > 0) {
    Campos a;
    a.Add("ID_ASIENTO_COMPROBANTE_GV", id_asiento);
    a.Add("NCOMP_IN_V", NumeroComprobanteVentas);
    a.Add("ASIENTO_ANULACION", "N");
    a.Add("CONTABILIZADO", "N");
    a.Add("USUARIO_CONTABILIZACION", Usuario);
    a.Add("FECHA_CONTABILIZACION", Fecha);
    a.Add("TERMINAL_CONTABILIZACION", terminal);
    a.Add("TRANSFERIDO_CN", "N");
    db.InsertCommand(a, "ASIENTO_COMPROBANTE_GV");
  }
  // 21. Stock movement, lines and links.
  GrabarComprobanteRenglones();
  // 22. Occasional client, instalments, balance and treasury.
  GrabarComprobanteCierre(contado);
}

// Uses NumeroComprobante and NumeroComprobanteVentas as the header step set them. Whether a
// movement was written here, seen through NumeroComprobanteStock, decides each line's FALTAN_REM
// and whether the B.7 link to the voucher's own movement is written.
void Comprobante::GrabarComprobanteRenglones() {
  ConnSQL& db = Db();
  // A. The voucher's own stock movement.
  NumeroComprobanteStock.clear();
  const bool mueve_stock =
      Tg.Maestro(kMueveStock, {TipoComprobante}) == 1 || TipoComprobanteVentas == "FR";
  if (mueve_stock) {
    TipoComprobanteStock = TipoComprobanteVentas;
    GrabarStock("F");
  }

  // Order and delivery-note links are followed only for T_COMP FAC, and only for lines with a
  // positive quantity and a complete reference.
  const bool links = TipoComprobante == "FAC";
  for (const RegDetalle& d : Detalle) {
    // B.1 Quantities.
    const std::int64_t medida2 = Tg.GetIdMedidaStock2(d.CodigoArticulo);
    // A positive CantidadStock is used as given. Otherwise the quantity is Cantidad times
    // Equivalencia, and also times EquivalenciaStock2 when the article has a second unit: 3 at 12
    // gives 36, and with a further 0.5 gives 18.
    double cantidad = d.CantidadStock;
    if (cantidad <= 0) {
      cantidad = d.Cantidad * d.Equivalencia;
      if (medida2 > 0 && d.EquivalenciaStock2 > 0) cantidad *= d.EquivalenciaStock2;
    }
    const bool link_remito = links && cantidad > 0 && d.TalonarioRemito > 0 &&
                             !d.NumeroRemito.empty() && d.RenglonRemito > 0;
    const bool link_pedido = links && cantidad > 0 && d.TalonarioPedido > 0 &&
                             !d.NumeroPedido.empty() && d.RenglonPedido > 0;
    // B.2 What a linked delivery note already delivered; its line stays locked.
    double entregado = 0, entregado2 = 0;
    // HOLDLOCK keeps the row locked to the end of the transaction, so the B.6 update meets the
    // quantity read here. entregado is the pending quantity clamped to 0..cantidad: pending 10 for
    // 4 gives 4, while pending -2 or no row gives 0 and skips B.6.
    if (link_remito) {
      const Campos r = db.RowSQL(
          "select s.cant_pend, s.cant_pend_2 from sta20 s WITH (UPDLOCK, ROWLOCK, HOLDLOCK) "
          "inner join sta14 h on h.tcomp_in_s = s.tcomp_in_s and h.ncomp_in_s = s.ncomp_in_s "
          "where h.t_comp = 'REM' and h.talonario = ? and h.n_comp = ? and s.n_rengl_s = ? and "
          "s.cod_articu = ?",
          {d.TalonarioRemito, d.NumeroRemito, d.RenglonRemito, d.CodigoArticulo});
      if (r.Len() > 0) {
        entregado = std::min(std::max(r.Get("cant_pend").AsFloat(), 0.0), cantidad);
        entregado2 = std::min(std::max(r.Get("cant_pend_2").AsFloat(), 0.0), d.Cantidad2);
      }
    }
    // B.3 The line.
    Campos l;
    l.Campo.reserve(40);
    l.Add("FILLER", "");
    l.Add("CANTIDAD", cantidad);
    l.Add("CANC_CRE", 0);
    l.Add("CAN_EQUI_V", d.Equivalencia);
    l.Add("CENT_STK", "N");
    l.Add("COD_ARTICU", d.CodigoArticulo);
    l.Add("COD_DEPOSI", CodigoDeposito);
    // With its own movement FALTAN_REM is 0. Otherwise it is what the linked note did not cover:
    // quantity 4 with 1 pending on the note gives 3.
    if (!NumeroComprobanteStock.empty()) {
      l.Add("FALTAN_REM", 0);
    } else {
      l.Add("FALTAN_REM", cantidad - entregado);
    }
    l.Add("FECHA_MOV", Fecha);
    l.Add("IMP_NETO_P", d.ImporteNetoPan);
    l.Add("IMP_RE_PAN", 0);
    l.Add("N_COMP", NumeroComprobante);
    l.Add("N_PARTIDA", 0);
    l.Add("N_RENGL_V", d.Renglon);
    l.Add("PORC_DTO", d.PorcBonificacion);
    l.Add("PORC_IVA", d.PorcentajeIva);
    l.Add("PPP_EX", 0);
    l.Add("PPP_LO", 0);
    l.Add("PRECIO_NET", d.PrecioNeto);
    l.Add("PRECIO_PAN", d.PrecioPan);
    l.Add("IMPORTE_GRAVADO", d.ImporteGravado);
    l.Add("IMPORTE_EXENTO", d.ImporteExento);
    l.Add("PREC_ULC_E", 0);
    l.Add("PREC_ULC_L", Tg.Maestro(kPrecioUltimaCompra, {d.CodigoArticulo}));
    l.Add("PROMOCION", 0);
    l.Add("T_COMP", TipoComprobante);
    l.Add("TCOMP_IN_V", TipoComprobanteVentas);
    l.Add("ID_MEDIDA_STOCK", Tg.GetIdMedidaArticulo(d.CodigoArticulo, false));
    l.Add("ID_MEDIDA_VENTAS", Tg.GetIdMedidaArticulo(d.CodigoArticulo, true));
    l.Add("UNIDAD_MEDIDA_SELECCIONADA", "V");
    if (medida2 > 0) {
      l.Add("ID_MEDIDA_STOCK_2", medida2);
      l.Add("CANTIDAD_2", d.Cantidad2);
      if (!NumeroComprobanteStock.empty()) {
        l.Add("FALTAN_REM_2", 0);
      } else {
        l.Add("FALTAN_REM_2", d.Cantidad2 - entregado2);
      }
    }
    l.Add("PRECIO_LISTA", Tg.Maestro(kPrecioLista, {NumeroLista, d.CodigoArticulo}));
    db.InsertCommand(l, "gva53");

    // B.4 The order line it settles. The link row is written only when the guarded update
    // really settled the quantity.
    if (link_pedido) {
      // The order line is locked and the quantity to invoice clamped to 0..cantidad, as in B.2.
      // The update repeats the cant_a_fac >= facturado guard, and the link is written only when
      // the returned count is exactly 1.
      const Campos p = db.RowSQL(
          "select cant_a_fac, cant_a_fac_2 from gva03 WITH (UPDLOCK, ROWLOCK, HOLDLOCK) where "
          "talon_ped = ? and nro_pedido = ? and n_renglon = ? and cod_articu = ?",
          {d.TalonarioPedido, d.NumeroPedido, d.RenglonPedido, d.CodigoArticulo});
      double facturado = 0, facturado2 = 0;
      if (p.Len() > 0) {
        facturado = std::min(std::max(p.Get("cant_a_fac").AsFloat(), 0.0), cantidad);
        facturado2 = std::min(std::max(p.Get("cant_a_fac_2").AsFloat(), 0.0), d.Cantidad2);
      }
      if (facturado > 0 &&
          db.EjecutarSQL("update gva03 set cant_a_fac = cant_a_fac - ?, cant_pen_f = cant_pen_f "
                         "- ?, cant_a_fac_2 = cant_a_fac_2 - ?, cant_pen_f_2 = cant_pen_f_2 - ? "
                         "where talon_ped = ? and nro_pedido = ? and n_renglon = ? and "
                         "cod_articu = ? and cant_a_fac >= ?",
                         {facturado, facturado, facturado2, facturado2, d.TalonarioPedido,
                          d.NumeroPedido, d.RenglonPedido, d.CodigoArticulo, facturado}) == 1) {
        Campos v;
        v.Add("FILLER", "");
        v.Add("CANT_FAC", facturado);
        v.Add("CANTIDAD_FAC_2", facturado2);
        v.Add("FECHA_FAC", Fecha);
        v.Add("FECHA_PED", d.FechaPedido.AsTime());
        v.Add("NCOMP_V", NumeroComprobante);
        v.Add("N_RENG_PED", d.RenglonPedido);
        v.Add("N_RENGL_V", d.Renglon);
        v.Add("NRO_PEDIDO", d.NumeroPedido);
        v.Add("TALON_PED", d.TalonarioPedido);
        v.Add("TCOMP_V", TipoComprobante);
        db.InsertCommand(v, "GVA105");
        // An "FR" voucher also consumes the order's quantity to deliver, under the same guard.
        if (TipoComprobanteVentas == "FR") {
          db.EjecutarSQL(
              "update gva03 set cant_a_des = cant_a_des - ?, cant_pen_d = cant_pen_d - ?, "
              "cant_a_des_2 = cant_a_des_2 - ?, cant_pen_d_2 = cant_pen_d_2 - ? where "
              "talon_ped = ? and nro_pedido = ? and n_renglon = ? and cod_articu = ? and "
              "cant_a_des >= ?",
              {facturado, facturado, facturado2, facturado2, d.TalonarioPedido, d.NumeroPedido,
               d.RenglonPedido, d.CodigoArticulo, facturado});
        }
        // The order is closed (state 3) once none of its lines has both cant_a_fac and cant_pen_f
        // above zero; this is checked after each settled line.
        if (db.MaxCodigo("select count(*) as TT from gva03 where talon_ped = ? and nro_pedido = "
                         "? and cant_a_fac > 0 and cant_pen_f > 0",
                         {d.TalonarioPedido, d.NumeroPedido}) == 0) {
          db.EjecutarSQL("update gva21 set estado = 3 where talon_ped = ? and nro_pedido = ?",
                         {d.TalonarioPedido, d.NumeroPedido});
        }
      }
    }
    // B.5 Extra texts.
    if (!DetalleAd.empty()) {
      for (const RegDetalleAd& ad : DetalleAd) {
        if (ad.Renglon != d.Renglon) continue;
        if (ad.Orden > 0) {
          Campos t;
          t.Add("FILLER", "");
          for (const char* col :
               {"CANTIDAD", "CANC_CRE", "CAN_EQUI_V", "FALTAN_REM", "IMP_NETO_P", "IMP_RE_PAN",
                "N_PARTIDA", "PORC_DTO", "PORC_IVA", "PPP_EX", "PPP_LO", "PRECIO_NET", "PRECIO_PAN",
                "IMPORTE_GRAVADO", "IMPORTE_EXENTO", "PREC_ULC_E", "PREC_ULC_L", "PROMOCION"}) {
            t.Add(col, 0);
          }
          t.Add("CENT_STK", "N");
          t.Add("COD_ARTICU", "");
          t.Add("COD_DEPOSI", "");
          t.Add("FECHA_MOV", Fecha);
          t.Add("N_COMP", NumeroComprobante);
          t.Add("N_RENGL_V", d.Renglon + ad.Orden);
          t.Add("T_COMP", TipoComprobante);
          t.Add("TCOMP_IN_V", TipoComprobanteVentas);
          db.InsertCommand(t, "gva53");
        }
        GrabarTextoAdicional(ad.Desc, ad.DescAdic, d.Renglon + ad.Orden);
      }
    } else if (!d.DescArticulo.empty()) {
      // Without extra texts, the line's description is stored only when it differs from what the
      // article master lookup returns, with the line's text passed as the second argument.
      const std::string propia =
          Tg.MaestroTexto(kDescripcionArticulo, d.DescArticulo, {d.CodigoArticulo});
      if (propia != d.DescArticulo) {
        GrabarTextoAdicional(d.DescArticulo, d.DescAdicional, d.Renglon);
      }
    }
    // B.6 The delivery note's line it settles; guarded so a pending quantity never goes below
    // 0, and the link row written only when the line changed.
    if (entregado > 0) {
      // The note's internal stock number is read here for the GVA54 link row.
      const std::string ncomp_in_s = db.GetDescripcion(
          "select ncomp_in_s from sta14 where t_comp = 'REM' and talonario = ? and n_comp = ?", "",
          {d.TalonarioRemito, d.NumeroRemito});
      // The REM header is matched through an exists on sta14, with line and article taken from the
      // invoice's reference. Both pending quantities drop by the amounts clamped in B.2.
      if (db.EjecutarSQL(
              "update sta20 set cant_pend = cant_pend - ?, cant_pend_2 = cant_pend_2 - ? where "
              "n_rengl_s = ? and cod_articu = ? and cant_pend >= ? and exists (select 1 from "
              "sta14 h where h.tcomp_in_s = sta20.tcomp_in_s and h.ncomp_in_s = "
              "sta20.ncomp_in_s and h.t_comp = 'REM' and h.talonario = ? and h.n_comp = ?)",
              {entregado, entregado2, d.RenglonRemito, d.CodigoArticulo, entregado,
               d.TalonarioRemito, d.NumeroRemito}) == 1) {
        Campos g;
        g.Add("FILLER", "");
        g.Add("CANTIDAD", entregado);
        g.Add("CANTIDAD_2", entregado2);
        g.Add("N_COMP", NumeroComprobante);
        g.Add("N_RENGL_V", d.Renglon);
        g.Add("N_RENGL_S", d.RenglonRemito);
        g.Add("NCOMP_IN_S", ncomp_in_s);
        g.Add("T_COMP_V", TipoComprobante);
        g.Add("TCOMP_IN_S", TipoComprobanteVentas);
        db.InsertCommand(g, "GVA54");
      }
      // Runs even when the update changed nothing: the note's movement is marked 'F' once none of
      // its lines has anything pending.
      if (db.MaxCodigo("select count(*) as TT from sta20 s inner join sta14 h on h.tcomp_in_s = "
                       "s.tcomp_in_s and h.ncomp_in_s = s.ncomp_in_s where h.t_comp = 'REM' and "
                       "h.talonario = ? and h.n_comp = ? and s.cant_pend > 0",
                       {d.TalonarioRemito, d.NumeroRemito}) == 0) {
        db.EjecutarSQL(
            "update sta14 set estado_mov = 'F' where t_comp = 'REM' and talonario = "
            "? and n_comp = ?",
            {d.TalonarioRemito, d.NumeroRemito});
      }
    }
    // B.7 The voucher's own movement.
    if (!NumeroComprobanteStock.empty()) {
      Campos g;
      g.Add("FILLER", "");
      g.Add("CANTIDAD", cantidad);
      g.Add("N_COMP", NumeroComprobante);
      g.Add("N_RENGL_V", d.Renglon);
      g.Add("N_RENGL_S", d.Renglon);
      g.Add("NCOMP_IN_S", NumeroComprobanteStock);
      g.Add("T_COMP_V", TipoComprobante);
      g.Add("TCOMP_IN_S", TipoComprobanteVentas);
      db.InsertCommand(g, "GVA54");
    }
  }
}

// Writes one gva45 text row under the voucher's current type, number and talonario, so it must run
// after the number is final.
void Comprobante::GrabarTextoAdicional(const std::string& desc, const std::string& desc_adic,
                                       int renglon) {
  Campos t;
  t.Add("filler", "");
  t.Add("cod_modelo", "");
  t.Add("desc", desc);
  t.Add("desc_adic", desc_adic);
  t.Add("n_comp", NumeroComprobante);
  t.Add("t_comp", TipoComprobante);
  t.Add("talonario", Talonario);
  t.Add("n_renglon", renglon);
  Db().InsertCommand(t, "gva45");
}

void Comprobante::GrabarComprobanteCierre(bool contado) {
  ConnSQL& db = Db();
  // 1. Occasional client.
  if (CodigoCliente == "000000") {
    GrabarClienteOcasional(TipoComprobante, NumeroComprobante, Talonario);
  }
  // cuota writes one pending gva46 instalment; each alternative date and total is added only when
  // that total is positive.
  const auto cuota = [&](const DateTime& vto, double importe, const DateTime& alt1, double tot1,
                         const DateTime& alt2, double tot2) {
    Campos c;
    c.Campo.reserve(16);
    c.Add("filler", "");
    c.Add("estado_vto", "PEN");
    c.Add("fecha_vto", vto);
    c.Add("importe_vt", importe);
    c.Add("t_comp", TipoComprobante);
    c.Add("n_comp", NumeroComprobante);
    c.Add("estado_uni", "PEN");
    c.Add("imp_vt_uni", importe);
    if (tot1 > 0) {
      c.Add("ALTERNATIVA_1", alt1);
      c.Add("IMPORTE_TOTAL_1", tot1);
      c.Add("UNIDADES_TOTAL_1", tot1);
    }
    if (tot2 > 0) {
      c.Add("ALTERNATIVA_2", alt2);
      c.Add("IMPORTE_TOTAL_2", tot2);
      c.Add("UNIDADES_TOTAL_2", tot2);
    }
    c.Add("AJUSTA_COBRO_FECHA_ALTERNATIVA", "S");
    db.InsertCommand(c, "gva46");
  };
  // 2. Instalments and balance of a sale on credit; the balance is added to, never rewritten.
  if (!contado && TipoComprobante == "FAC") {
    double suma = 0;
    if (!CuotasComp.empty()) {
      for (const RegCuotaComp& c : CuotasComp) {
        cuota(c.FechaVto, c.ImporteVto, c.Alternativa1, c.ImporteTotal1, c.Alternativa2,
              c.ImporteTotal2);
        suma += c.ImporteVto;
      }
    } else {
      auto cuotas = Tg.GetCuotas(Fecha, CodigoCondicion, Total);
      if (!cuotas) throw std::runtime_error(cuotas.error());
      for (const RegCuota& c : *cuotas) {
        cuota(c.Fecha, c.Importe, c.Alternativa1, c.ImporteTotal1, c.Alternativa2, c.ImporteTotal2);
        suma += c.Importe;
      }
    }
    db.EjecutarSQL("update gva14 set saldo_cc = saldo_cc + ? where cod_client = ?",
                   {suma, CodigoCliente});
  }
  // 3. and 4. Credit and debit notes.
  if (!contado && TipoComprobanteVentas == "CC") {
    // Credit notes on account lower the client's balance by Total, and debit notes raise it; cash
    // vouchers leave it unchanged.
    db.EjecutarSQL("update gva14 set saldo_cc = saldo_cc - ? where cod_client = ?",
                   {Total, CodigoCliente});
  }
  if (!contado && TipoComprobanteVentas == "DC") {
    db.EjecutarSQL("update gva14 set saldo_cc = saldo_cc + ? where cod_client = ?",
                   {Total, CodigoCliente});
  }
  // 5. Treasury of a cash sale.
  if (contado && !Valores.empty()) GrabarTesoreria(TipoComprobante, NumeroComprobante);
}

}  // namespace ov::tango
