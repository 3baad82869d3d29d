// The document record every ERP writer stores: header, lines, values, outputs, and the sales
// numbering, value checks, occasional client, stock and treasury writers that work on it.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/afip/wsfe.h"
#include "helper/result.h"
#include "helper/sql/helper_sql.h"
#include "service/tango/reg_log_error.h"
#include "service/tango/registros.h"
#include "service/tango/tango.h"

namespace ov::tango {

// What GetProximoNumeroComp answers: the number form, the number and the electronic flag, also
// beside a failure (callers keep n_comp before they look at the error).
struct ProximoNumero {
  std::string n_comp;
  std::int64_t numero = 0;
  bool electronico = false;
  Status error;
};

// What GetProximoNumeroCompras answers: the purchase number form and its number; neither is
// to be used beside a failure.
struct ProximoNumeroCompras {
  std::string n_comp;
  std::int64_t numero = 0;
  Status error;
};

class PlazoCae;

inline constexpr const char* kNumeroInvalido = "Número de comprobante Inválido";

class Comprobante {
 public:
  // Request and connection.
  std::string Usuario;
  std::string Password;
  helper::ConnSQL* Conn = nullptr;
  std::vector<RegLogError> log_err;
  Tango Tg;

  // Document identity and header.
  int Talonario = 0;
  int TalonarioRemito = 0;
  std::string CodigoCliente;
  std::string TipoComprobanteVentas;
  std::string TipoComprobante;
  std::string NumeroComprobante;
  helper::DateTime Fecha;
  helper::DateTime FechaVigencia;
  int CodigoCondicion = 0;
  int NumeroLista = 0;
  std::string CodigoVendedor;
  std::string NombreVendedor;
  std::string CodigoTransporte;
  std::string CodigoDeposito;
  int SucursalDestino = 0;
  double PorcBonificacion = 0;
  std::string CodigoAsiento;
  double ImporteBonificacion = 0;
  double ImporteFlete = 0;
  double ImporteInteres = 0;
  double PorcFlete = 0;
  double PorcInteres = 0;
  double ImporteGravado = 0;
  double ImporteIva = 0;
  double ImporteII = 0;
  double ImporteExento = 0;
  double Total = 0;
  double CuentaPrincipal = 0;
  int RenglonesPorHoja = 0;
  std::string ComprobanteReferencia;
  std::string TipoOperacion;
  std::string OpcionTransmisionFC;
  std::string Leyenda1, Leyenda2, Leyenda3, Leyenda4, Leyenda5;
  std::string Leyenda;
  std::string Concepto;
  std::string Observaciones;
  std::string CodigoProveedor;
  std::string CodigoComprador;

  // Outputs of the writers.
  std::int64_t NumeroComprobanteVentas = 0;
  std::string NumeroRemito;
  std::string TipoComprobanteStock;
  std::string NumeroComprobanteStock;
  std::string TipoComprobanteCompras;
  std::string NumeroComprobanteCompras;
  std::string NumeroRecibo;
  std::string NumeroCotizacion;
  std::string MensajeControl;
  std::string Cae;
  helper::DateTime CaeVencimiento;
  std::string MensajeCae;
  // Journal of CAE requests (the program folder's when empty) and the one time limit of ticket,
  // last number and request inside the caller's transaction, below the store's lock wait.
  std::string PathDiarioCae;
  std::string PathTA;  // the agency ticket cache; WSFE's own when empty
  std::chrono::milliseconds LimiteCaeEnTransaccion{10000};

  // Lists: empty, never absent, after Clear.
  std::vector<RegDetalle> Detalle;
  std::vector<RegDetalleAd> DetalleAd;
  std::vector<RegValor> Valores;
  std::vector<RegCupon> Cupones;
  std::vector<RegCheque> Cheques;
  std::vector<RegAlicuota> Alicuotas;
  std::vector<RegCuotaComp> CuotasComp;
  std::vector<RegPartida> Partidas;
  std::vector<RegSerie> Series;

  // Occasional client (CodigoCliente "000000"), written to GVA38.
  std::string RazonSocial;
  std::string Domicilio;
  std::string Localidad;
  std::string CodigoPostal;
  std::string CodigoProvincia;
  std::string EMail;
  std::string NumeroIva;
  int TipoDocumento = 0;
  std::string Cuit;
  std::string TipoClienteOcasional;
  std::string NumeroIngresosBrutos;
  std::string IvaL;
  std::string IvaD;
  std::string SobreIva;
  double PorcExcl = 0;
  std::string IiL, IiD, SobreIi, IbL;
  int AliFijIb = 0, AliAdiIb = 0, IbL3 = 0, AlFijIb3 = 0, IiIb3 = 0;
  double AliNocate = 0;
  std::string Telefono;

  // The request's user and connection; Tg is bound to the same connection and initialised.
  void Init(std::string usuario, std::string password, helper::ConnSQL& conn);
  void Clear();
  // Whether the sale condition is a cash condition (one line of 100% in one instalment now).
  bool CondVtaContado(int cond_vta);

  // The 14-character number form: letter, five-digit point of sale, eight-digit number.
  static std::string SetNComp(std::string_view letra, std::int64_t sucursal, std::int64_t numero);
  static std::string GetNComp(std::string_view numero);
  static std::int64_t GetNumeroComp(std::string_view n_comp);
  static std::int64_t GetSucursalComp(std::string_view n_comp);
  static std::string GetFormatSucursal(std::int64_t sucursal);
  // The next number of a sales talonario valid at the date, its row locked for update until
  // the caller's transaction ends. `dado` is used only where the talonario lets it be edited.
  ProximoNumero GetProximoNumeroComp(int talonario, const helper::DateTime& fecha,
                                     std::string_view dado);
  // Stores `proximo` as the talonario's next number in the ERP's form; raises on failure
  // (a number past 99,999,999 has no stored form).
  void AvanzarTalonario(int talonario, std::int64_t proximo);

  // The GVA38 row of the occasional client; raises the database's error.
  void GrabarClienteOcasional(const std::string& tipo, const std::string& numero, int talonario);

  void AgregarAlicuota(int codigo, double importe, double neto, double porcentaje);
  void AgregarValor(const std::string& descripcion, const std::string& leyenda,
                    const std::string& tipo, const std::string& fijo, double cuenta,
                    double importe);
  // False with MensajeControl set at the first failure.
  bool ControlCupones();
  bool ControlCuentaFondos();
  bool ControlValores();

  // One stock movement of TipoComprobanteStock; raises every failure.
  bool GrabarStock(const std::string& estado_mov);
  // The treasury voucher of Valores, Cheques and Cupones; raises every failure.
  bool GrabarTesoreria(const std::string& cod_comp, const std::string& n_comp);

  // Stores the sales voucher in the caller's open transaction; never commits or rolls back.
  // The error reads "TG GrabarComprobante: " and the cause.
  Status GrabarComprobante();
  // Reads the master data GrabarComprobante will read for this record (exchange rate, VAT
  // category, units, prices, flags, the counter procedure) and keeps it for it, so the caller
  // can do this before it opens the transaction and the write turn holds fewer reads.
  void PrepararLecturas();

  // The other document writers, each inside the caller's open transaction; never commit or
  // roll back. Their errors read "TG " + the writer's name + ": " + the cause + a line break.
  // A receipt "IMP" (applied) or "CTA" (on account) collecting CuotasComp, into NumeroRecibo.
  Status GrabarCobroComprobante(int talonario, const std::string& estado, bool con_valores,
                                double cuenta_principal);
  // A quote of the talonario, into NumeroCotizacion.
  Status GrabarCotizacion(int talonario);
  // An order of the talonario (Talonario is the invoice talonario), into NumeroComprobante.
  Status GrabarPedido(int talonario, bool compromete_stock);
  // A delivery note of Talonario: a stock movement "RE" in that state, and its order links.
  Status GrabarRemito(const std::string& estado_mov);

  // The next number of a purchase talonario, its row locked for update until the caller's
  // transaction ends. `dado` is used only where the talonario lets it be edited.
  ProximoNumeroCompras GetProximoNumeroCompras(int talonario, std::string_view dado);
  // A purchase order of Talonario, into NumeroComprobante.
  Status GrabarOrdenCompra();
  // A purchase delivery note of Talonario: its own stock movement "RP", numbered from the
  // purchase talonario into NumeroComprobanteCompras.
  Status GrabarRemitoCompras();

  // The CAE of the stored voucher (Talonario, TipoComprobante, NumeroComprobante) and the
  // agency queries. They never raise: false, nothing or -1 with MensajeCae.
  bool GetCae(const std::string& tabla_param);
  bool ConsultarCae(const std::string& tabla_param);
  std::optional<std::string> ConsultarCaeComprobante(const std::string& tabla_param, int tipo,
                                                     int pto_vta, std::int64_t numero);
  std::int64_t UltimoComprobanteAutorizado(const std::string& tabla_param, int tipo, int pto_vta);

 private:
  helper::ConnSQL& Db() const;
  void GrabarComprobanteCabecera();
  void GrabarComprobanteRenglones();
  void GrabarComprobanteCierre(bool contado);
  void GrabarTextoAdicional(const std::string& desc, const std::string& desc_adic, int renglon);
  // The balances a movement line moves by `cantidad` in the direction `signo` (1 in, -1 out):
  // the article's STA19 row when it keeps stock, and its batches (STA08, STA09, STA10).
  void GrabarSaldosLinea(const std::string& clase, const std::string& n_interno,
                         const RegDetalle& d, const std::string& deposito, double cantidad,
                         double signo);
  void GrabarCobro(int talonario, const std::string& estado, bool con_valores,
                   double cuenta_principal);
  void GrabarCotizacionCuerpo(int talonario);
  void GrabarPedidoCuerpo(int talonario, bool compromete_stock);
  void GrabarRemitoCuerpo(const std::string& estado_mov);
  void GrabarOrdenCompraCuerpo();
  void GrabarRemitoComprasCuerpo();
  // The purchase talonario's proximo set past `numero`, whatever its edita_nro.
  void AvanzarTalonarioCompras(int talonario, std::int64_t numero);
  struct SesionCae;
  bool IniciarCae(const std::string& tabla, const std::string& prefijo, SesionCae& s,
                  const PlazoCae* plazo);
  // The settings (and, for a CAE, that their CUIT is the company's), then the ticket.
  bool ParametrosCae(const std::string& tabla, const std::string& prefijo, SesionCae& s,
                     const PlazoCae* plazo, bool cuit_empresa);
  bool TicketCae(const std::string& prefijo, SesionCae& s);
  std::int64_t UltimoAutorizado(SesionCae& s, int tipo, int pto_vta, const PlazoCae* plazo);
};

// The agency's record of a voucher as JSON, its members in the record's order.
std::string ResultGetJson(const helper::FECompConsResponse& r);

// Adds signed amounts to the balance row of the keys (STA19, STA10), inserting it with the
// amounts and `al_insertar` when there is none. One statement changes a row that exists, so a
// concurrent movement's change is never lost. Names come from code only.
struct SaldoSuma {
  const char* columna;
  double importe;
};
void SumarSaldo(helper::ConnSQL& conn, const char* tabla, const helper::Campos& claves,
                const std::vector<SaldoSuma>& sumas, const helper::Campos& fijar,
                const helper::Campos& al_insertar);

// The enabled POS terminal of a card with that terminal id: its host and its identity, each 0
// when there is none (two reads, as the ERP's own programs make them).
struct TerminalPos {
  std::int64_t id_host = 0;
  std::int64_t id_terminal_pos = 0;
};
TerminalPos LeerTerminalPos(helper::ConnSQL& conn, int id_sba22, const std::string& term_id);

// The text without blanks at both ends.
std::string TrimBlancos(std::string_view text);

// The current local time as six digits HHMMSS.
std::string HoraHHMMSS();

}  // namespace ov::tango
