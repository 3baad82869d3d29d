// Line pricing and taxes of a posted document, and the recomputed total of the voucher checks.
#include <optional>
#include <vector>

#include "helper/helper_utils.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/tango/comprobante.h"

namespace ov::rest {

using helper::CutDecimals;
using helper::Rounding;

namespace {

// What the taxed net total and the recomputed total read of an article.
struct ArticuloTasas {
  double equivale_v = 0;
  double iva = 0;
  double ii = 0;
  double siva = 0;
  double importe_siva = 0;
  bool dum = false;
  double equivalencia_stock_2 = 0;
  double impuesto_i = 0;  // a fixed internal tax per line, used instead of the rate
};

// Returns nullopt when no article with that code has perfil A, V or C. The rates come through left
// joins on gva41, one per tax code the article carries.
std::optional<ArticuloTasas> LeerTasas(helper::ConnSQL& conn, const std::string& articulo) {
  const auto f = LeerFila(conn,
                          "select a.equivale_v, iva.porcentaje as iva, ii.porcentaje as ii, "
                          "siva.porcentaje as siva, siva.importe as importe_siva, "
                          "a.lleva_doble_unidad_medida as dum, a.equivalencia_stock_2, "
                          "a.impuesto_i "
                          "from sta11 a "
                          "left join gva41 iva on iva.cod_alicuo = a.cod_iva "
                          "left join gva41 ii on ii.cod_alicuo = a.cod_ii "
                          "left join gva41 siva on siva.cod_alicuo = a.cod_s_iva "
                          "where a.cod_articu = ? and a.perfil in ('A', 'V', 'C')",
                          {articulo});
  if (!f) return std::nullopt;
  return ArticuloTasas{f->Get("equivale_v").AsFloat(),
                       f->Get("iva").AsFloat(),
                       f->Get("ii").AsFloat(),
                       f->Get("siva").AsFloat(),
                       f->Get("importe_siva").AsFloat(),
                       f->Get("dum").AsBool(),
                       f->Get("equivalencia_stock_2").AsFloat(),
                       f->Get("impuesto_i").AsFloat()};
}

// Holds whether the list's prices already include VAT or internal tax, and how many decimals its
// net prices are floored to.
struct ListaPrecios {
  bool incluy_iva = false;
  bool incluy_imp = false;
  int decimales = 0;
};

// A list that is not found includes nothing and has 0 decimals.
ListaPrecios LeerListaPrecios(helper::ConnSQL& conn, std::int64_t lista) {
  const auto f = LeerFila(
      conn, "select incluy_iva, incluy_imp, decimales from gva10 where nro_de_lis = ?", {lista});
  if (!f) return {};
  return {f->Get("incluy_iva").AsBool(), f->Get("incluy_imp").AsBool(),
          static_cast<int>(f->Get("decimales").AsInteger())};
}

// The list's flags and each line's article (none when it is not found), read once for both the
// net total and the recomputed total.
struct TasasDetalle {
  // The same price list is read for every line of the document.
  ListaPrecios lista;
  // Indexed like req.Detalle, so TotalNeto and ControlTotalDatos look up line i by position. They
  // must be given the same request these were read for.
  std::vector<std::optional<ArticuloTasas>> lineas;
};

TasasDetalle LeerTasasDetalle(helper::ConnSQL& conn, const RegComprobante& req,
                              std::int64_t lista) {
  TasasDetalle t{LeerListaPrecios(conn, lista), {}};
  t.lineas.reserve(req.Detalle.size());
  for (const tango::RegDetalle& d : req.Detalle)
    t.lineas.push_back(LeerTasas(conn, d.CodigoArticulo));
  return t;
}

// The line's amount before discounts: the stock quantity when given, else in sales units.
double Importe(const tango::RegDetalle& d, const ArticuloTasas& a, double precio) {
  // A stock quantity skips equivale_v and the second unit. For example, CantidadStock 4 at price
  // 10 gives 40.
  if (d.CantidadStock > 0) return d.CantidadStock * precio;
  // Worked example: equivale_v 1, Cantidad 3 and price 10 give 30. With dum set and
  // equivalencia_stock_2 at 2.5, this becomes 75.
  double importe = a.equivale_v * d.Cantidad * precio;
  if (a.dum && a.equivalencia_stock_2 > 0) importe *= a.equivalencia_stock_2;
  return importe;
}

std::string CategoriaCliente(tango::Tango& tg, const RegComprobante& req) {
  // Client 000000 takes its category from the request's Cliente record, or an empty string when
  // there is none. Every other client is asked of Tg.
  if (req.CodigoCliente == "000000") return req.Cliente ? req.Cliente->CodigoCategoriaIva : "";
  return tg.TipoIVACliente(req.CodigoCliente);
}

// Pieces of at most 30 bytes, blanks trimmed; a cut never splits a UTF-8 character.
std::vector<std::string> Trozos(std::string_view texto) {
  const auto trim = [](std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
  };
  std::vector<std::string> out;
  std::string_view resto = texto;
  while (!resto.empty()) {
    if (resto.size() <= 30) {
      out.emplace_back(trim(resto));
      break;
    }
    std::size_t corte = 30;
    while (corte > 0 && (static_cast<unsigned char>(resto[corte]) & 0xC0) == 0x80) --corte;
    // If every byte back to the start is a continuation byte, the code cuts at 30 after all.
    if (corte == 0) corte = 30;
    out.emplace_back(trim(resto.substr(0, corte)));
    // The remainder is trimmed before the next pass, so a piece never starts with a blank.
    resto = trim(resto.substr(corte));
  }
  return out;
}

}  // namespace

std::string ArticuloInexistente(const std::string& codigo) {
  return "Código de artículo " + codigo +
         " no existe, no tiene precio en la lista o está inhabilitado.";
}

// Checks every line rather than stopping at the first missing one, so one call logs every unknown
// article. This check is stricter than LeerTasas because it also requires promo_menu A or M.
bool RestBase::ControlDetalle(const RegComprobante& req) {
  bool ok = true;
  for (const tango::RegDetalle& d : req.Detalle) {
    if (Conn->IntMaxCodigo("select count(*) from sta11 where cod_articu = ? and perfil in "
                           "('V', 'A', 'C') and promo_menu in ('A', 'M')",
                           {d.CodigoArticulo}) == 0) {
      AddLog(ArticuloInexistente(d.CodigoArticulo), kJsonInvalido);
      ok = false;
    }
  }
  return ok;
}

namespace {

// Only lines whose article has a VAT rate above 0 are added, after the line discount and then the
// document discount. Unknown articles are skipped. Example: price 121 in a list including 21% VAT,
// quantity 2, equivale_v 1 and a 10% line discount give 100 × 2 × 0.9 = 180.
double TotalNeto(const RegComprobante& req, const TasasDetalle& t) {
  const ListaPrecios& l = t.lista;
  double suma = 0;
  for (std::size_t i = 0; i < req.Detalle.size(); ++i) {
    const tango::RegDetalle& d = req.Detalle[i];
    const auto& a = t.lineas[i];
    if (!a) continue;
    const double r = (l.incluy_iva ? a->iva : 0) + (l.incluy_imp ? a->ii : 0);
    // Prices in a list that includes taxes are turned back into net prices. With both VAT 21 and
    // internal tax 8 included, r is 29, so 129 becomes 100.
    const double neto = Importe(d, *a, d.Precio / (1 + r / 100));
    if (a->iva > 0) {
      suma += neto * (1 - d.PorcBonificacion / 100) * (1 - req.PorcBonificacion / 100);
    }
  }
  return suma;
}

}  // namespace

double RestBase::GetTotalNeto(const RegComprobante& req, std::int64_t lista) {
  return TotalNeto(req, LeerTasasDetalle(*Conn, req, lista));
}

// Stops at the first line whose article is missing or lacks stock, returning totals with ok false.
// Lines already added to doc stay there. When total_neto is given, the tax rates are not read a
// second time.
TotalesDetalle RestBase::ProcesarDetalle(tango::Comprobante& doc, RegComprobante& req,
                                         bool controla_stock, std::optional<double> total_neto) {
  TotalesDetalle t;
  const std::string categoria = CategoriaCliente(Tg, req);
  // g is the taxed net total of the whole document. It is compared with each article's
  // importe_siva to decide whether the surcharge applies.
  const double g = total_neto ? *total_neto : GetTotalNeto(req, req.NumeroLista);
  const int dec_tot = Tg.Decimales_TOT;
  int n = 1;
  for (tango::RegDetalle& d : req.Detalle) {
    const auto a = LeerFila(
        *Conn,
        "select a.cod_articu, a.descripcio, a.desc_adic, a.sinonimo, a.cod_barra, "
        "ms.cod_medida as unidad_medida_stock, mv.cod_medida as unidad_medida_ventas, "
        "a.equivale_v, iva.porcentaje as porcentaje_iva, ii.porcentaje as porcentaje_ii, "
        "siva.porcentaje as porcentaje_siva, siva.importe as importe_siva, "
        "p.precio as precio_lista, l.incluy_iva, l.incluy_imp, l.decimales, "
        "a.lleva_doble_unidad_medida as dum, m2.cod_medida as unidad_medida_stock_2, "
        "a.equivalencia_stock_2, a.impuesto_i, a.cod_iva, a.cod_s_iva, a.cod_ii "
        "from sta11 a "
        "inner join medida ms on ms.id_medida = a.id_medida_stock "
        "inner join medida mv on mv.id_medida = a.id_medida_ventas "
        "left join medida m2 on m2.id_medida = a.id_medida_stock_2 "
        "left join gva41 iva on iva.cod_alicuo = a.cod_iva "
        "left join gva41 ii on ii.cod_alicuo = a.cod_ii "
        "left join gva41 siva on siva.cod_alicuo = a.cod_s_iva "
        "left join gva17 p on p.cod_articu = a.cod_articu and p.nro_de_lis = ? "
        // The list's own flags, as the total check reads them: through the article's price
        // row an article without a price in a VAT-included list was stored with VAT on top.
        "left join gva10 l on l.nro_de_lis = ? "
        "where a.cod_articu = ? and a.perfil in ('V', 'A', 'C') and a.promo_menu in ('A', 'M')",
        {req.NumeroLista, req.NumeroLista, d.CodigoArticulo});
    if (!a) {
      AddLog(ArticuloInexistente(d.CodigoArticulo), kJsonInvalido);
      // An empty TotalesDetalle is returned here, so callers see ok false and abandon the
      // document.
      return t;
    }
    const auto num = [&](const char* c) { return a->Get(c).AsFloat(); };
    const auto txt = [&](const char* c) { return a->Get(c).AsString(); };
    if (d.DescArticulo.empty()) d.DescArticulo = txt("descripcio");
    d.DescAdicional = txt("desc_adic");
    d.Sinonimo = txt("sinonimo");
    d.CodigoBarra = txt("cod_barra");
    d.UnidadMedidaVentas = txt("unidad_medida_ventas");
    d.UnidadMedidaStock = txt("unidad_medida_stock");
    d.Equivalencia = num("equivale_v");
    d.PorcentajeIva = num("porcentaje_iva");
    d.PorcentajeII = num("porcentaje_ii");
    d.PrecioLista = num("precio_lista");
    d.IncluyeIva = a->Get("incluy_iva").AsBool();
    d.IncluyeII = a->Get("incluy_imp").AsBool();
    d.Dum = a->Get("dum").AsBool();
    d.UnidadMedidaStock2 = txt("unidad_medida_stock_2");
    d.EquivalenciaStock2 = num("equivalencia_stock_2");
    const bool dos_unidades = d.Dum && d.EquivalenciaStock2 > 0;

    // The quantity in stock units, used only for the stock check. It is the stock quantity when
    // given, otherwise the sales quantity converted through the second unit.
    double q = d.Equivalencia * d.Cantidad;
    if (dos_unidades) q = d.CantidadStock > 0 ? d.CantidadStock : q * d.EquivalenciaStock2;
    if (controla_stock && Tg.StockNegativoVentas(req.CodigoDeposito, d.CodigoArticulo, q)) {
      AddLog("Artículo [" + d.CodigoArticulo + "] " + d.DescArticulo + " - No tiene stock.",
             kComprobanteInvalido);
      return t;
    }

    const double r = (d.IncluyeIva ? d.PorcentajeIva : 0) + (d.IncluyeII ? d.PorcentajeII : 0);
    const int dec_lista = static_cast<int>(a->Get("decimales").AsInteger());
    // Taxes included in the list are removed, and the result is floored to the list's decimals.
    // For example, 100 at r = 21 gives 82.6446…, which becomes 82.64 with 2 decimals.
    const double p = CutDecimals(d.Precio / (1 + r / 100), dec_lista, Rounding::kFloor);
    const double u = p * (1 - d.PorcBonificacion / 100);
    // Only the fields Importe reads are filled, taken from the row just read. The rates are left
    // at 0 because Importe never uses them.
    const ArticuloTasas tasas{d.Equivalencia, 0, 0, 0, 0, d.Dum, d.EquivalenciaStock2, 0};
    const double importe = Importe(d, tasas, u);
    // Each line's net amount and taxes are floored to Tg's total decimals. The totals are sums of
    // these floored amounts.
    const double neto =
        CutDecimals(importe * (1 - req.PorcBonificacion / 100), dec_tot, Rounding::kFloor);
    const double iva = CutDecimals(d.PorcentajeIva / 100 * neto, dec_tot, Rounding::kFloor);
    // A fixed internal tax is the line's, whatever its quantity.
    const double fijo = num("impuesto_i");
    const double interno =
        CutDecimals(fijo > 0 ? fijo : d.PorcentajeII / 100 * neto, dec_tot, Rounding::kFloor);
    const double psiva = num("porcentaje_siva");
    // The surcharge applies only to RI clients, only when the document's taxed net exceeds the
    // article's importe_siva, and only when the rate is positive. Unlike VAT and internal tax, it
    // is not floored.
    const double sobretasa =
        categoria == "RI" && g > num("importe_siva") && psiva > 0 ? psiva / 100 * neto : 0;

    if (iva > 0 && d.PorcentajeIva > 0) {
      doc.AgregarAlicuota(static_cast<int>(a->Get("cod_iva").AsInteger()), iva, neto,
                          d.PorcentajeIva);
    }
    if (interno > 0) {
      doc.AgregarAlicuota(static_cast<int>(a->Get("cod_ii").AsInteger()), interno, neto,
                          d.PorcentajeII);
    }
    if (sobretasa > 0) {
      doc.AgregarAlicuota(static_cast<int>(a->Get("cod_s_iva").AsInteger()), sobretasa, neto,
                          psiva);
    }
    t.iva += iva;
    t.interno += interno;
    (d.PorcentajeIva > 0 ? t.gravado : t.exento) += neto;

    tango::RegDetalle& e = doc.Detalle.emplace_back();
    e.Renglon = n;
    e.CodigoArticulo = d.CodigoArticulo;
    e.DescArticulo = d.DescArticulo;
    e.Equivalencia = d.Equivalencia;
    e.Cantidad = d.Cantidad;
    e.CantidadStock = d.CantidadStock;
    e.PorcBonificacion = d.PorcBonificacion;
    e.PrecioNeto = u;
    e.PrecioPan = d.Precio;
    e.ImporteNetoPan = neto;
    e.Total = neto;
    e.PorcentajeIva = d.PorcentajeIva;
    (d.PorcentajeIva > 0 ? e.ImporteGravado : e.ImporteExento) = neto;
    if (dos_unidades) {
      // With a given stock quantity, Cantidad2 is the sales quantity. Otherwise it is the sales
      // quantity times equivale_v.
      e.Cantidad2 = d.CantidadStock > 0 ? d.Cantidad : d.Equivalencia * d.Cantidad;
      e.EquivalenciaStock2 = d.EquivalenciaStock2;
    }
    const auto pedido = LeerFila(*Conn,
                                 "select talon_ped, nro_pedido, fecha_pedi from gva21 "
                                 "where talon_ped = ? and nro_pedido = ?",
                                 {d.TalonarioPedido, d.NumeroPedido});
    // With no row found, the comparison is against an empty string. A line with an empty order
    // number therefore still takes its order fields, without a date.
    if ((pedido ? pedido->Get("nro_pedido").AsString() : std::string()) == d.NumeroPedido) {
      e.TalonarioPedido = d.TalonarioPedido;
      e.NumeroPedido = d.NumeroPedido;
      e.RenglonPedido = d.RenglonPedido;
      if (pedido) e.FechaPedido = helper::JsonOVDate(pedido->Get("fecha_pedi").AsDateTime());
    }
    // Delivery-note references are kept only when a pending (P) REM with that talonario and number
    // exists in sta14.
    if (Conn->IntMaxCodigo("select count(*) from sta14 where estado_mov = 'P' and talonario = ? "
                           "and t_comp = 'REM' and n_comp = ?",
                           {d.TalonarioRemito, d.NumeroRemito}) > 0) {
      e.TalonarioRemito = d.TalonarioRemito;
      e.NumeroRemito = d.NumeroRemito;
      e.RenglonRemito = d.RenglonRemito;
    }
    e.TalonarioCotiza = d.TalonarioCotiza;
    e.NumeroCotiza = d.NumeroCotiza;
    e.RenglonCotiza = d.RenglonCotiza;

    // An extra description is split into pieces only when it differs from the article's
    // description. Each piece becomes a DetalleAd row under the same line number n.
    if (!d.Descripcion.empty() && d.Descripcion != d.DescArticulo) {
      const auto trozos = Trozos(d.Descripcion);
      for (std::size_t k = 0; k < trozos.size(); ++k) {
        doc.DetalleAd.push_back({n, static_cast<int>(k), trozos[k], ""});
      }
      if (trozos.size() > 1) n += static_cast<int>(trozos.size()) - 1;
    }
    ++n;
  }
  t.ok = true;
  return t;
}

// Recomputes the document's total from the database rates, for comparison with the total the
// client sent. Amounts are summed unrounded and floored only once, at the end, to the list's
// decimals. The taxed net is also handed back through total_neto, so ProcesarDetalle can skip
// reading it again.
double RestComprobante::ControlTotalDatos(std::int64_t lista, double* total_neto) {
  const std::string categoria = CategoriaCliente(Tg, cmp);
  const TasasDetalle tasas = LeerTasasDetalle(*Conn, cmp, lista);
  const ListaPrecios& l = tasas.lista;
  const double g = TotalNeto(cmp, tasas);
  if (total_neto) *total_neto = g;
  double exento = 0, gravado = 0, iva = 0, sobretasa = 0, interno = 0;
  for (std::size_t i = 0; i < cmp.Detalle.size(); ++i) {
    const tango::RegDetalle& d = cmp.Detalle[i];
    const auto& a = tasas.lineas[i];
    if (!a) continue;
    const double r = (l.incluy_iva ? a->iva : 0) + (l.incluy_imp ? a->ii : 0);
    const double neto = Importe(d, *a, d.Precio / (1 + r / 100)) * (1 - d.PorcBonificacion / 100) *
                        (1 - cmp.PorcBonificacion / 100);
    // The surcharge follows the same rule as ProcesarDetalle. The other two taxes are added for
    // every line, with no flooring per line.
    if (categoria == "RI" && g > a->importe_siva && a->siva > 0) sobretasa += a->siva / 100 * neto;
    iva += a->iva / 100 * neto;
    // The same internal tax the stored amounts carry: a fixed amount wins over the rate.
    interno += a->impuesto_i > 0 ? a->impuesto_i : a->ii / 100 * neto;
    (a->iva > 0 ? gravado : exento) += neto;
  }
  return CutDecimals(exento + gravado + iva + sobretasa + interno, l.decimales, Rounding::kFloor);
}

}  // namespace ov::rest
