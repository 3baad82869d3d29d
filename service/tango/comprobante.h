// The document record every ERP writer stores: header, lines, values, outputs, and the sales
// numbering, value checks, occasional client, stock and treasury writers that work on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

 private:
  helper::ConnSQL& Db() const;
};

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

// The current local time as six digits HHMMSS.
std::string HoraHHMMSS();

}  // namespace ov::tango
