// The ERP access object: the ERP's own rules (decimals, identities, next-number form, VAT
// categories, units, exchange rate, negative stock, instalments) on one SQL connection.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/sql/helper_sql.h"
#include "service/tango/cuotas.h"
#include "service/tango/numero_tango.h"
#include "service/tango/web_api.h"

namespace ov::tango {

// Built zeroed, given the request's connection, then initialised with Init. It belongs to one
// request or one document record. Reads never raise: a failed query reads as 0 or the default.
// The agency's QR page.
inline constexpr const char* kUrlQrAfip = "https://www.afip.gob.ar/fe/qr/";

class Tango {
 public:
  std::string Usuario;
  std::string Password;
  helper::ConnSQL* Conn = nullptr;
  int Decimales_TOT = 0;
  int Decimales_IMP = 0;
  int Decimales_CNT = 0;
  int Decimales_POR = 0;

  void Init();

  // While kept, master data (settings, rates, VAT categories, units, article flags, the
  // presence of a procedure) is read once and answered again from memory: a writer reads it
  // before it takes the write turn, and inside the turn only what its own writes depend on is
  // read from the database. Nothing a posting changes is ever read through these.
  void GuardarLecturas(bool guardar);
  double Maestro(const std::string& sql, const std::vector<helper::Value>& args = {});
  std::int64_t MaestroEntero(const std::string& sql, const std::vector<helper::Value>& args = {});
  std::string MaestroTexto(const std::string& sql, const std::string& default_text,
                           const std::vector<helper::Value>& args = {});
  // Whether the database has that stored procedure (sysobjects).
  bool ProcedimientoExiste(const std::string& name);

  // Next values from the ERP's serialising procedures, drawn inside the caller's transaction;
  // 0 when the database has no such procedure. Table and column names come from code only.
  std::int64_t GetIncrementalValue_Serializable(const std::string& table,
                                                const std::string& column);
  std::int64_t ProviderId_Serializable(const std::string& table);
  // Whether an identity drawn for table.column can be written: not 0 and not present yet.
  bool IdentidadDisponible(const std::string& table, const std::string& column, std::int64_t id);

  // Throws std::out_of_range outside 0 to 99,999,999.
  std::string EncriptaNumeroTango(std::int64_t n) const;
  std::int64_t DesencriptaNumeroTango(std::string_view stored) const;

  std::string TipoIVA(std::string_view iva_l, std::string_view iva_d) const;
  std::string TipoIVACliente(const std::string& cliente);
  int GetIDCategoriaIVA(std::string_view iva_l, std::string_view iva_d);

  int GetIdMedidaArticulo(const std::string& articulo, bool ventas);
  int GetIdMedidaStock2(const std::string& articulo);
  int GetIdMedidaComprasArticulo(const std::string& articulo);
  int GetIdMedida(const std::string& medida);
  double GetCotizaActual();

  bool LlevaStock(const std::string& articulo);
  bool UsaPartidas(const std::string& articulo);
  bool StockNegativoVentas(const std::string& deposito, const std::string& articulo,
                           double cantidad);
  bool StockNegativoStock(const std::string& deposito, const std::string& articulo,
                          double cantidad);

  // The instalments of a voucher of that date, sale condition and total. The error when the
  // condition's lines cannot be read or one spreads over no instalment; throws
  // std::runtime_error(kSinCuotas) when the condition gives no instalment.
  Result<std::vector<RegCuota>> GetCuotas(const helper::DateTime& fecha, int cond_vta,
                                          double total);
  // Keeps the sale condition's lines GetCuotas reads (see GuardarLecturas).
  void PrepararCuotas(int cond_vta);

  // The ERP's web API, with the process-wide settings (see SetWebApiSettings).
  std::optional<std::string> Get(const std::string& url, std::int64_t company) const;
  std::optional<std::string> Post(const std::string& url, const std::string& body) const;
  bool SignIn(const std::string& user, const std::string& password) const;

  // What a printed electronic voucher shows. The agency's voucher code ("01", "06", "195",
  // "201") of a number or letter, class ("DC", "CC", else invoice) and talonario kind.
  static std::string CodigoComprobante(const std::string& numero, const std::string& clase,
                                       bool credito, bool recibo);
  // The CAE barcode in the agency's layout: CUIT 11 digits, voucher code 3, point of sale 5,
  // CAE 14, due date yyyymmdd, check digit (42 digits).
  static std::string GetCodeBarCAE(const std::string& cuit, const std::string& codigo,
                                   const std::string& numero, const std::string& cae,
                                   const helper::DateTime& vencimiento);
  // The link the voucher's QR code carries, in the voucher's own currency and rate; the amount
  // and the rate cut as the CAE request carries them.
  static std::string GetQrAfip(const helper::DateTime& fecha, std::int64_t cuit, int tipo,
                               int pto_vta, std::int64_t numero, int tipo_doc_rec, double importe,
                               std::int64_t nro_doc_rec, const std::string& cae,
                               const std::string& moneda = "PES", double cotizacion = 1);

 private:
  // A kept read's key: which reader, its text and its arguments.
  static std::string Clave(char kind, const std::string& sql,
                           const std::vector<helper::Value>& args);
  Result<helper::QueryResult> MaestroFilas(const std::string& sql,
                                           const std::vector<helper::Value>& args);

  bool guardar_ = false;
  std::map<std::string, helper::Value> guardadas_;
  std::map<std::string, helper::QueryResult> filas_guardadas_;

  bool StockNegativo(const std::string& deposito, const std::string& articulo, double cantidad,
                     const char* permite_negativo_column);
  helper::ConnSQL& Db() const;
};

// The digits of TEXT, in order, without anything else.
std::string Digitos(std::string_view text);

// A voucher's currency and rate as the agency is told of them: pesos at 1 for a voucher in the
// local currency, else dollars at the voucher's rate.
struct MonedaCae {
  std::string MonId;
  double MonCotiz = 0;
};
MonedaCae MonedaDeCae(bool mon_cte, double cotiz);

}  // namespace ov::tango
