/*
 * Builds the field lists for the line record, the batch record, the article record and the
 * article's unit, stock, sales, price and tax parts. Each list pairs every member with a JSON key
 * and a name and attaches any rules. Every list is a function-local static: C++ builds it once on
 * the first call, even when callers race, and then returns it by const reference, so all callers
 * share one list for the program's lifetime. Nested entries tie the lists together, so reading a
 * line walks the batch and new-article lists and, through the article, the part lists. The other
 * records of registros.h have no list.
 */
#include "service/tango/registros.h"

namespace ov::tango {

// Each list is the record's JSON form and rules, in member order.

const std::vector<JsonField<RegUnidadMedida>>& RegUnidadMedida::JsonFields() {
  using R = RegUnidadMedida;
  // No entry of the unit part carries a Required, Max or Len rule. Each key is the snake_case form
  // of its member's name, as equivalencia_stock_2 is for EquivalenciaStock2.
  static const std::vector<JsonField<R>> f = {
      {"unidad_stock", "UnidadStock", &R::UnidadStock},
      {"lleva_dum", "LlevaDum", &R::LlevaDum},
      {"unidad_stock_2", "UnidadStock2", &R::UnidadStock2},
      {"equivalencia_stock_2", "EquivalenciaStock2", &R::EquivalenciaStock2},
      {"unidad_ventas", "UnidadVentas", &R::UnidadVentas},
      {"equivalencia_ventas", "EquivalenciaVentas", &R::EquivalenciaVentas},
      {"unidad_compras", "UnidadCompras", &R::UnidadCompras},
      {"equivalencia_compras", "EquivalenciaCompras", &R::EquivalenciaCompras},
  };
  return f;
}

const std::vector<JsonField<RegStock>>& RegStock::JsonFields() {
  using R = RegStock;
  // The stock part has no rules either. Its two Descarga flags are std::int64_t members, not bool
  // like the flags of the line record.
  static const std::vector<JsonField<R>> f = {
      {"lleva_stock", "LlevaStock", &R::LlevaStock},
      {"stock_minimo", "StockMinimo", &R::StockMinimo},
      {"stock_maximo", "StockMaximo", &R::StockMaximo},
      {"punto_pedido", "PuntoPedido", &R::PuntoPedido},
      {"descarga_negativo_stock", "DescargaNegativoStock", &R::DescargaNegativoStock},
      {"descarga_negativo_ventas", "DescargaNegativoVentas", &R::DescargaNegativoVentas},
  };
  return f;
}

const std::vector<JsonField<RegVentas>>& RegVentas::JsonFields() {
  using R = RegVentas;
  // The sales part holds three percentages, each a double with no rule attached.
  static const std::vector<JsonField<R>> f = {
      {"porcentaje_utilidad", "PorcentajeUtilidad", &R::PorcentajeUtilidad},
      {"porcentaje_comision", "PorcentajeComision", &R::PorcentajeComision},
      {"porcentaje_bonificacion", "PorcentajeBonificacion", &R::PorcentajeBonificacion},
  };
  return f;
}

const std::vector<JsonField<RegPrecios>>& RegPrecios::JsonFields() {
  using R = RegPrecios;
  // These two entries describe one element of the article's Precios vector, and the article's
  // Nested entry applies them to every element.
  static const std::vector<JsonField<R>> f = {
      {"numero_lista", "NumeroLista", &R::NumeroLista},
      {"precio", "Precio", &R::Precio},
  };
  return f;
}

const std::vector<JsonField<RegImpuestos>>& RegImpuestos::JsonFields() {
  using R = RegImpuestos;
  // One list serves both ImpuestosVentas and ImpuestosCompras of the article, so a change here
  // alters both tax blocks. The codes are std::int64_t; only ImporteII is a double.
  static const std::vector<JsonField<R>> f = {
      {"codigo_iva", "CodigoIva", &R::CodigoIva},
      {"codigo_percepcion_iva", "CodigoPercepcionIva", &R::CodigoPercepcionIva},
      {"codigo_ii", "CodigoII", &R::CodigoII},
      {"importe_ii", "ImporteII", &R::ImporteII},
      {"codigo_percepcion_ii", "CodigoPercepcionII", &R::CodigoPercepcionII},
  };
  return f;
}

const std::vector<JsonField<RegArticulo>>& RegArticulo::JsonFields() {
  using R = RegArticulo;
  // Five entries carry Required: codigo_articulo, desc_articulo, usa_escala, tipo_articulo and
  // perfil. The last three pair it with Len("1") instead of a Max rule. The final six entries are
  // Nested and point at the part lists above; precios covers a vector, while the other five cover
  // single records.
  static const std::vector<JsonField<R>> f = {
      {"codigo_articulo", "CodigoArticulo", &R::CodigoArticulo, Required(), Max("15")},
      {"desc_articulo", "DescArticulo", &R::DescArticulo, Required(), Max("30")},
      {"desc_adicional", "DescAdicional", &R::DescAdicional, Max("20")},
      {"sinonimo", "Sinonimo", &R::Sinonimo, Max("15")},
      {"codigo_barra", "CodigoBarra", &R::CodigoBarra, Max("40")},
      {"usa_partida", "UsaPartida", &R::UsaPartida},
      {"usa_escala", "UsaEscala", &R::UsaEscala, Required(), Len("1")},
      {"escala_1", "Escala1", &R::Escala1, Max("2")},
      {"escala_2", "Escala2", &R::Escala2, Max("2")},
      {"tipo_articulo", "TipoArticulo", &R::TipoArticulo, Required(), Len("1")},
      {"perfil", "Perfil", &R::Perfil, Required(), Len("1")},
      {"observaciones", "Observaciones", &R::Observaciones},
      {"unidad_medida", "UnidadMedida", Nested<&R::UnidadMedida>()},
      {"stock", "Stock", Nested<&R::Stock>()},
      {"ventas", "Ventas", Nested<&R::Ventas>()},
      {"precios", "Precios", Nested<&R::Precios>()},
      {"impuestos_ventas", "ImpuestosVentas", Nested<&R::ImpuestosVentas>()},
      {"impuestos_compras", "ImpuestosCompras", Nested<&R::ImpuestosCompras>()},
  };
  return f;
}

const std::vector<JsonField<RegPartida>>& RegPartida::JsonFields() {
  using R = RegPartida;
  // Renglon and CodigoArticulo are keyed by their declared names rather than in snake_case, and
  // the header notes that the writer's callers set those two. FechaVencimiento is a
  // helper::JsonOVDate with no rule.
  static const std::vector<JsonField<R>> f = {
      {"Renglon", "Renglon", &R::Renglon},
      {"CodigoArticulo", "CodigoArticulo", &R::CodigoArticulo},
      {"cantidad", "Cantidad", &R::Cantidad},
      {"cantidad_2", "Cantidad2", &R::Cantidad2},
      {"numero_partida", "NumeroPartida", &R::NumeroPartida},
      {"despacho", "Despacho", &R::Despacho},
      {"pais", "Pais", &R::Pais},
      {"aduana", "Aduana", &R::Aduana},
      {"fecha_vencimiento", "FechaVencimiento", &R::FechaVencimiento},
      {"comentario", "Comentario", &R::Comentario},
  };
  return f;
}

// This is the list for each element of the request record's line list. One key differs from both
// its member's name and that name's snake_case form: PorcBonificacion is read under descuento.
// Only codigo_articulo is Required. The reference numbers numero_pedido, numero_remito,
// numero_cotiza and numero_oc share Max("14"). Only tipo_movimiento takes Len with a second
// argument, true.
const std::vector<JsonField<RegDetalle>>& RegDetalle::JsonFields() {
  using R = RegDetalle;
  // Members without a key of their own are read under their declared names.
  static const std::vector<JsonField<R>> f = {
      {"Renglon", "Renglon", &R::Renglon},
      {"codigo_articulo", "CodigoArticulo", &R::CodigoArticulo, Required(), Max("15")},
      {"desc_articulo", "DescArticulo", &R::DescArticulo, Max("30")},
      {"descripcion", "Descripcion", &R::Descripcion},
      {"desc_adicional", "DescAdicional", &R::DescAdicional, Max("20")},
      {"sinonimo", "Sinonimo", &R::Sinonimo, Max("15")},
      {"codigo_barra", "CodigoBarra", &R::CodigoBarra, Max("40")},
      {"cantidad", "Cantidad", &R::Cantidad},
      {"cantidad_2", "Cantidad2", &R::Cantidad2},
      {"cantidad_stock", "CantidadStock", &R::CantidadStock},
      {"unidad_medida", "UnidadMedida", &R::UnidadMedida},
      {"UnidadMedidaVentas", "UnidadMedidaVentas", &R::UnidadMedidaVentas},
      {"UnidadMedidaStock", "UnidadMedidaStock", &R::UnidadMedidaStock},
      {"UnidadMedidaCompras", "UnidadMedidaCompras", &R::UnidadMedidaCompras},
      {"Equivalencia", "Equivalencia", &R::Equivalencia},
      {"EquivalenciaCompras", "EquivalenciaCompras", &R::EquivalenciaCompras},
      {"Dum", "Dum", &R::Dum},
      {"UnidadMedidaStock2", "UnidadMedidaStock2", &R::UnidadMedidaStock2},
      {"EquivalenciaStock2", "EquivalenciaStock2", &R::EquivalenciaStock2},
      {"PorcentajeIva", "PorcentajeIva", &R::PorcentajeIva},
      {"PorcentajeII", "PorcentajeII", &R::PorcentajeII},
      {"IncluyeIva", "IncluyeIva", &R::IncluyeIva},
      {"IncluyeII", "IncluyeII", &R::IncluyeII},
      {"precio", "Precio", &R::Precio},
      {"descuento", "PorcBonificacion", &R::PorcBonificacion},
      {"PrecioPan", "PrecioPan", &R::PrecioPan},
      {"PrecioLista", "PrecioLista", &R::PrecioLista},
      {"ImporteIva", "ImporteIva", &R::ImporteIva},
      {"ImporteGravado", "ImporteGravado", &R::ImporteGravado},
      {"ImporteExento", "ImporteExento", &R::ImporteExento},
      {"PrecioNeto", "PrecioNeto", &R::PrecioNeto},
      {"ImporteNetoPan", "ImporteNetoPan", &R::ImporteNetoPan},
      {"SobretasaIva", "SobretasaIva", &R::SobretasaIva},
      {"Interno", "Interno", &R::Interno},
      {"InternoImporte", "InternoImporte", &R::InternoImporte},
      {"SobretasaII", "SobretasaII", &R::SobretasaII},
      {"Total", "Total", &R::Total},
      {"talonario_pedido", "TalonarioPedido", &R::TalonarioPedido},
      {"numero_pedido", "NumeroPedido", &R::NumeroPedido, Max("14")},
      {"FechaPedido", "FechaPedido", &R::FechaPedido},
      {"renglon_pedido", "RenglonPedido", &R::RenglonPedido},
      {"talonario_remito", "TalonarioRemito", &R::TalonarioRemito},
      {"numero_remito", "NumeroRemito", &R::NumeroRemito, Max("14")},
      {"renglon_remito", "RenglonRemito", &R::RenglonRemito},
      {"talonario_cotiza", "TalonarioCotiza", &R::TalonarioCotiza},
      {"numero_cotiza", "NumeroCotiza", &R::NumeroCotiza, Max("14")},
      {"renglon_cotiza", "RenglonCotiza", &R::RenglonCotiza},
      {"talonario_oc", "TalonarioOrdenCompra", &R::TalonarioOrdenCompra},
      {"numero_oc", "NumeroOrdenCompra", &R::NumeroOrdenCompra, Max("14")},
      {"renglon_oc", "RenglonOrdenCompra", &R::RenglonOrdenCompra},
      {"observaciones", "Observaciones", &R::Observaciones},
      {"titulo_articulo", "TituloArticulo", &R::TituloArticulo, Max("50")},
      {"codigo_deposito", "CodigoDeposito", &R::CodigoDeposito, Max("2")},
      {"codigo_deposito_origen", "CodigoDepositoOrigen", &R::CodigoDepositoOrigen, Max("2")},
      {"tipo_movimiento", "TipoMovimiento", &R::TipoMovimiento, Len("1", true)},
      {"partida", "Partida", Nested<&R::Partida>()},
      {"datos_articulo_nuevo", "DatosArticuloNuevo", Nested<&R::DatosArticuloNuevo>()},
  };
  // The last two entries are Nested. Partida is a vector read with the batch list, and
  // DatosArticuloNuevo is an optional read with the article list, which in turn reaches the part
  // lists.
  return f;
}

}  // namespace ov::tango
