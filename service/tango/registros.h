// The line records and small companion records of a document: lines, extra texts, treasury
// values, card coupons, cheques, tax totals, instalments, batches, serial numbers and new articles.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "helper/helper_utils.h"
#include "helper/sql/value.h"
#include "service/tango/json_fields.h"

namespace ov::tango {

struct RegUnidadMedida {
  std::string UnidadStock;
  std::int64_t LlevaDum = 0;
  std::string UnidadStock2;
  double EquivalenciaStock2 = 0;
  std::string UnidadVentas;
  double EquivalenciaVentas = 0;
  std::string UnidadCompras;
  double EquivalenciaCompras = 0;
  static const std::vector<JsonField<RegUnidadMedida>>& JsonFields();
};

struct RegStock {
  std::int64_t LlevaStock = 0;
  double StockMinimo = 0;
  double StockMaximo = 0;
  double PuntoPedido = 0;
  std::int64_t DescargaNegativoStock = 0;
  std::int64_t DescargaNegativoVentas = 0;
  static const std::vector<JsonField<RegStock>>& JsonFields();
};

struct RegVentas {
  double PorcentajeUtilidad = 0;
  double PorcentajeComision = 0;
  double PorcentajeBonificacion = 0;
  static const std::vector<JsonField<RegVentas>>& JsonFields();
};

struct RegPrecios {
  std::int64_t NumeroLista = 0;
  double Precio = 0;
  static const std::vector<JsonField<RegPrecios>>& JsonFields();
};

struct RegImpuestos {
  std::int64_t CodigoIva = 0;
  std::int64_t CodigoPercepcionIva = 0;
  std::int64_t CodigoII = 0;
  double ImporteII = 0;
  std::int64_t CodigoPercepcionII = 0;
  static const std::vector<JsonField<RegImpuestos>>& JsonFields();
};

// An article to create before the document is stored.
struct RegArticulo {
  std::string CodigoArticulo;
  std::string DescArticulo;
  std::string DescAdicional;
  std::string Sinonimo;
  std::string CodigoBarra;
  std::int64_t UsaPartida = 0;
  std::string UsaEscala;
  std::string Escala1;
  std::string Escala2;
  std::string TipoArticulo;
  std::string Perfil;
  std::string Observaciones;
  RegUnidadMedida UnidadMedida;
  RegStock Stock;
  RegVentas Ventas;
  std::vector<RegPrecios> Precios;
  RegImpuestos ImpuestosVentas;
  RegImpuestos ImpuestosCompras;
  static const std::vector<JsonField<RegArticulo>>& JsonFields();
};

// A batch of a line; Renglon and CodigoArticulo are set by the writer's callers.
struct RegPartida {
  int Renglon = 0;
  std::string CodigoArticulo;
  double Cantidad = 0;
  double Cantidad2 = 0;
  std::string NumeroPartida;
  std::string Despacho;
  std::string Pais;
  std::string Aduana;
  helper::JsonOVDate FechaVencimiento;
  std::string Comentario;
  static const std::vector<JsonField<RegPartida>>& JsonFields();
};

struct RegSerie {
  int Renglon = 0;
  std::string CodigoArticulo;
  std::string NumeroPartida;
  std::string NumeroSerie;
};

// One document line; also the element of the request record's line list.
struct RegDetalle {
  int Renglon = 0;
  std::string CodigoArticulo;
  std::string DescArticulo;
  std::string Descripcion;
  std::string DescAdicional;
  std::string Sinonimo;
  std::string CodigoBarra;
  double Cantidad = 0;
  double Cantidad2 = 0;
  double CantidadStock = 0;
  std::string UnidadMedida;
  std::string UnidadMedidaVentas;
  std::string UnidadMedidaStock;
  std::string UnidadMedidaCompras;
  double Equivalencia = 0;
  double EquivalenciaCompras = 0;
  bool Dum = false;
  std::string UnidadMedidaStock2;
  double EquivalenciaStock2 = 0;
  double PorcentajeIva = 0;
  double PorcentajeII = 0;
  bool IncluyeIva = false;
  bool IncluyeII = false;
  double Precio = 0;
  double PorcBonificacion = 0;
  double PrecioPan = 0;
  double PrecioLista = 0;
  double ImporteIva = 0;
  double ImporteGravado = 0;
  double ImporteExento = 0;
  double PrecioNeto = 0;
  double ImporteNetoPan = 0;
  double SobretasaIva = 0;
  double Interno = 0;
  double InternoImporte = 0;
  double SobretasaII = 0;
  double Total = 0;
  std::int64_t TalonarioPedido = 0;
  std::string NumeroPedido;
  helper::JsonOVDate FechaPedido;
  std::int64_t RenglonPedido = 0;
  std::int64_t TalonarioRemito = 0;
  std::string NumeroRemito;
  std::int64_t RenglonRemito = 0;
  std::int64_t TalonarioCotiza = 0;
  std::string NumeroCotiza;
  std::int64_t RenglonCotiza = 0;
  std::int64_t TalonarioOrdenCompra = 0;
  std::string NumeroOrdenCompra;
  std::int64_t RenglonOrdenCompra = 0;
  std::string Observaciones;
  std::string TituloArticulo;
  std::string CodigoDeposito;
  std::string CodigoDepositoOrigen;
  std::string TipoMovimiento;
  std::vector<RegPartida> Partida;
  std::optional<RegArticulo> DatosArticuloNuevo;
  static const std::vector<JsonField<RegDetalle>>& JsonFields();
};

// An extra text of a line (gva45); Orden 0 is the line's own text.
struct RegDetalleAd {
  int Renglon = 0;
  int Orden = 0;
  std::string Desc;
  std::string DescAdic;
};

// A treasury value: the sum paid into one fund account.
struct RegValor {
  double CodigoCuenta = 0;
  std::string Descripcion;
  std::string Leyenda;
  double Importe = 0;
  std::string Tipo;  // "C" cheque account, "T" card account
  std::string Fijo;
};

struct RegCupon {
  double CodigoCuenta = 0;
  int Renglon = 0;
  double Importe = 0;
  int CantCuota = 0;
  std::int64_t NCupon = 0;
  helper::DateTime FechaRec;
  std::string NSocio;
  std::string FVtoTarj;
  std::string TDoc;
  std::string NDoc;
  std::string NombreSoc;
  std::string Telefono;
  std::string NAutoriza;
  int IdSba22 = 0;
  int IdPlanTarjeta = 0;
  std::string Lote;
  std::string TermId;  // "00000000" for a card without a POS terminal
  std::string DescTarje;
  std::string Origen;  // "N" taken on a POS terminal, "M" manual
};

struct RegCheque {
  double CodigoCuenta = 0;
  std::int64_t Cheque = 0;
  std::string Banco;
  std::string Nombre;
  std::string Tipo;
  helper::DateTime FechaVencimiento;
  helper::DateTime FechaEmision;
  helper::DateTime FechaRegistro;
  helper::DateTime FechaRecibido;
  int Clearing = 0;
  double Importe = 0;
  std::string Cliente;
  int Dias = 0;
  std::string Origen;
  std::string Registrado;
  std::string CodigoPostal;
  int Cuenta = 0;
  std::string Cuit;
  std::string RazonEmisor;
  int SucursalBanco = 0;
};

// The tax total of one ERP tax code.
struct RegAlicuota {
  int CodAlicuo = 0;
  double Importe = 0;
  double NetoGrav = 0;
  double Porcentaje = 0;
};

// An instalment of a client document, to collect or to create.
struct RegCuotaComp {
  std::string CodigoCliente;
  std::string RazonSocial;
  std::string TipoComprobante;
  std::string NumeroComprobante;
  helper::DateTime FechaEmision;
  helper::DateTime FechaVto;
  double ImporteVto = 0;
  double Saldo = 0;
  double Cobro = 0;
  std::string Leyenda1;
  helper::DateTime Alternativa1;
  double ImporteTotal1 = 0;
  helper::DateTime Alternativa2;
  double ImporteTotal2 = 0;
  helper::DateTime VencimientoPan;
  double ImportePan = 0;
};

}  // namespace ov::tango
