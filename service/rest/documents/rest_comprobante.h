// The document request context: the posted document record with its field rules, the extra
// output, the user's profile, and the checks of the sales documents.
#pragma once

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/sql/helper_sql.h"
#include "service/rest/rest_base.h"
#include "service/tango/json_fields.h"
#include "service/tango/registros.h"

namespace ov::tango {
class Comprobante;
}

namespace ov::rest {

using tango::JsonField;

struct DatosAdicional {
  std::string NombreCampo;
  std::string ValorCampo;
  static const std::vector<JsonField<DatosAdicional>>& JsonFields();
};

// The occasional client's data; also the body of the client route.
struct DatosCliente {
  std::int64_t CodigoPerfil = 0;
  std::string CodigoCliente;
  std::string NombreCliente;
  std::string Domicilio;
  std::string Localidad;
  std::string CodigoPostal;
  std::string CodigoProvincia;
  std::string CodigoZona;
  std::string EMail;
  std::int64_t TipoDocumento = 0;
  std::string Cuit;
  std::string CodigoCategoriaIva;
  std::string Telefono;
  std::string CodigoVendedor;
  std::vector<DatosAdicional> CamposAdicionales;
  std::string Nombre, Apellido, Calle, Numero, Piso, Departamento, Telefono1, Telefono2;
  static const std::vector<JsonField<DatosCliente>>& JsonFields();
};

struct DatosTarjeta {
  std::string Lote;
  std::int64_t Cupon = 0;
  std::int64_t Cuotas = 0;
  double Importe = 0;
  std::string NombreCliente;
  std::string TipoDocumento;
  std::string NumeroDocumento;
  std::string Telefono;
  std::string Vencimiento;
  std::string CodigoAutorizacion;
  static const std::vector<JsonField<DatosTarjeta>>& JsonFields();
};

struct DatosCheque {
  std::int64_t NumeroCheque = 0;
  std::string CodigoBanco;
  helper::JsonOVDate Vencimiento;
  helper::JsonOVDate FechaEmision;
  helper::JsonOVDate FechaRegistro;
  std::string Registrado;
  std::string CodigoPostal;
  std::int64_t SucursalBanco = 0;
  std::string NombreCliente;
  std::string Cuit;
  double Importe = 0;
  std::string Tipo;  // "C" ordinary, "D" deferred
  std::int64_t Clearing = 0;
  static const std::vector<JsonField<DatosCheque>>& JsonFields();
};

// One treasury account paying the document.
struct DatosCuentaFondo {
  double CodigoCuenta = 0;
  double Importe = 0;
  std::vector<DatosTarjeta> Tarjetas;
  std::vector<DatosCheque> Cheques;
  static const std::vector<JsonField<DatosCuentaFondo>>& JsonFields();
};

struct DatosEnvio {
  double Costo = 0;
  std::string Calle, Numero, Piso, Departamento, Localidad, CodigoPostal, CodigoProvincia;
  std::string Telefono1, Telefono2;
  std::string EntregaLunes, EntregaMartes, EntregaMiercoles, EntregaJueves, EntregaViernes;
  std::string EntregaSabado, EntregaDomingo, EntregaHora;
  static const std::vector<JsonField<DatosEnvio>>& JsonFields();
};

struct DatosPago {
  std::int64_t CodigoCuenta = 0;
  double Monto = 0;
  std::string NumeroTransaccion;
  static const std::vector<JsonField<DatosPago>>& JsonFields();
};

struct MercadoPagoURL {
  std::string Failure, Pending, Success;
  static const std::vector<JsonField<MercadoPagoURL>>& JsonFields();
};

// One club fee paid.
struct DatosCuota {
  std::string CodigoCliente;
  std::string Periodo;
  std::int64_t Cuota = 0;
  std::int64_t TipoCuota = 0;
  double Importe = 0;
  double Interes = 0;
  static const std::vector<JsonField<DatosCuota>>& JsonFields();
};

// One document a receipt pays.
struct DatosComprobante {
  std::string TipoComprobante;
  std::string NumeroComprobante;
  helper::JsonOVDate Vencimiento;
  double Importe = 0;
  double Interes = 0;
  static const std::vector<JsonField<DatosComprobante>>& JsonFields();
};

// The posted document.
struct RegComprobante {
  std::int64_t CodigoPerfil = 0;
  std::string CodigoCliente;
  std::int64_t Talonario = 0;
  helper::JsonOVDate Fecha;
  helper::JsonOVDate FechaVigencia;
  std::string CodigoVendedor;
  std::string CodigoTransporte;
  std::string CodigoDeposito;
  std::int64_t SucursalDestino = 0;
  std::int64_t NumeroLista = 0;
  std::string Leyenda1, Leyenda2, Leyenda3, Leyenda4, Leyenda5;
  double Total = 0;
  std::string CodigoAsiento;
  std::string Firma;
  std::int64_t IdImpresoraIp = 0;
  std::string TipoComprobante;
  std::string NumeroComprobante;
  std::string ComprobanteReferencia;
  std::string OpcionTransmisionFC;
  std::int64_t TalonarioFactura = 0;
  std::int64_t IdPedidoOrigen = 0;
  std::int64_t IdPlataforma = 0;
  std::string Notas;
  std::int64_t IDComanda = 0;
  std::string Observaciones;
  double PorcBonificacion = 0;
  double ImporteBonificacion = 0;
  std::vector<tango::RegDetalle> Detalle;
  std::optional<DatosCliente> Cliente;
  std::vector<DatosCuentaFondo> CuentasFondo;
  std::optional<DatosEnvio> Envio;
  std::vector<DatosPago> Pagos;
  std::int64_t MercadoPago = 0;
  std::optional<MercadoPagoURL> BackUrls;
  std::string CodigoProveedor;
  std::string CodigoComprador;
  std::int64_t CodigoCondicion = 0;
  std::int64_t IdLiquidacion = 0;
  bool SoloLiquidacion = false;
  std::vector<DatosCuota> Cuotas;
  std::string Leyenda;
  std::string Concepto;
  double CuentaPrincipal = 0;
  std::vector<DatosComprobante> Comprobantes;
  std::string ControlTotalArticulos;
  static const std::vector<JsonField<RegComprobante>>& JsonFields();
};

// Items of a profile's comma-separated code list, blanks around each removed, empty ones
// dropped; "IN (?, …)" with each item bound, numbers as numbers. An empty list has no items.
struct ListaPerfil {
  std::vector<helper::Value> items;
  bool Empty() const { return items.empty(); }
  // "(?, ?, …)" for the items; call only when not empty.
  std::string In() const;
};
ListaPerfil LeerListaPerfil(std::string_view lista, bool numeros);

// The refusal of a line whose article is unknown, disabled or without a price.
std::string ArticuloInexistente(const std::string& codigo);
// Whether sta22 has the deposit and the profile's `depositos` lists it (an empty list admits
// none); raises helper::SqlError when it cannot be read.
bool DepositoDelPerfil(helper::ConnSQL& conn, const std::string& codigo,
                       const helper::Campos& perfil);

// The last row of a read with lower-case column names; nothing when none matched or it failed.
std::optional<helper::Campos> LeerFila(helper::ConnSQL& conn, const std::string& sql,
                                       const std::vector<helper::Value>& args);

// The profile row of `codigo_perfil` with the columns of the user's row; empty when the user
// is not assigned that profile or it cannot be read.
helper::Campos LeerPerfil(helper::ConnSQL& conn, std::int64_t codigo_perfil,
                          const std::string& usuario);

// The mail of a stored document's PDF to its client.
struct MailDocumento {
  std::string para, cliente, razon_social;
  std::string palabra;  // "Se adjunta <palabra> <numero>"
  std::string numero, asunto;
  std::string prefijo;  // of the attachment's name
};
// Hands the mail to a detached task; false when the address is missing or invalid (no entry)
// or the PDF came out empty (an entry).
bool EnviarMailDocumento(RestBase& rb, SmtpSettings smtp, const MailDocumento& mail,
                         const std::function<std::string()>& pdf);

// The context of one posted document; shares its creator's credentials and connection.
class RestComprobante : public RestBase {
 public:
  RegComprobante cmp;
  nlohmann::json JsonAd = nlohmann::json::object();
  std::optional<helper::Campos> Perfil;

  RestComprobante() = default;
  explicit RestComprobante(const RestBase& creador);

  void Clear();
  // Decodes the body into cmp; a fault is one entry of code 2000 and false.
  bool ValidarJson(std::string_view body);
  // One entry of code 1000 per member that breaks a rule.
  Status ValidateStruct(const RegComprobante& record);
  Status ValidateStruct(const DatosCliente& record);
  bool IniciarPerfil(std::int64_t codigo_perfil);

  // The first failing check of client, list, condition, carrier, warehouse and seller.
  bool ValidarDatos();
  // The total recomputed from the ERP's prices and taxes, cut to the list's decimals;
  // `total_neto`, when given, receives GetTotalNeto of the list, read on the way.
  double ControlTotalDatos(std::int64_t lista, double* total_neto = nullptr);

  // Stores the posted sales voucher with its log row, signature and CAE in one transaction,
  // then its PDF (documents/rest_ventas.cpp). On false the error list says why.
  bool GrabarComprobante(std::string_view body);
  // The log row of the document of cmp, unless it has one; raises a failed insert. Called in
  // the caller's transaction.
  void GrabarLog();
  // The signature picture (standard base64) of the document of cmp; true when stored, empty
  // or already there.
  bool GrabarFirma(const std::string& firma);
  // The stored voucher read back as the reply's JSON; the error is the header's read fault.
  Result<std::string> ToJSON();

  // Creates one client with its main delivery address from the body of POST /cliente
  // (documents/rest_cliente.cpp): ok with the stored client's JSON, else the error list says why.
  std::pair<bool, std::string> GrabarCliente(std::string_view body);

  // The ticket text of a stored document with the profile's template and copies.
  struct TicketPerfil {
    bool ok = false;
    std::string texto;
    std::int64_t copias = 0;
  };
  TicketPerfil GetTyp(std::int64_t talonario, const std::string& tipo, const std::string& numero);
  using RestBase::GetTyp;
  // A document as its ticket reads it: the header row and one record per line, with the sums.
  struct DocumentoTyp {
    helper::Campos cab;
    std::vector<helper::Campos> det;
    double tp = 0;
    double t0 = 0;
    // A row of the lines query of the document's kind; a row too short is left out.
    void AgregarLinea(const helper::RowView& row);
  };
  // The same ticket from a document the caller has read with the read-back queries, for the
  // profile the caller has chosen.
  TicketPerfil GetTyp(const helper::Campos& perfil, const std::string& tipo,
                      const DocumentoTyp& leido);

  // Mails the stored voucher's PDF to its client from a detached task; false (with an entry
  // where one is due) when nothing was handed over.
  bool PDFEmail(std::int64_t talonario, const std::string& tipo, const std::string& numero);

  // A payment link of MercadoPago for the document of cmp, inside the caller's transaction:
  // "mercado_pago" of JsonAd holds it, or {"error": why} when there is none; raises when it
  // cannot be stored with the document.
  bool CrearPreferenciaMercadoPago(const std::string& failure, const std::string& pending,
                                   const std::string& success);
  // A payment link of MercadoPago from the preference the body brings ready-made (POST
  // /preferencia_mercado_pago): {"init_point", "preference_id"}, or nothing with the entries.
  std::optional<std::string> PreferenciaMercadoPago(std::string_view body);
  // Writes one new article (sta11, its habitual purchase unit, its prices) inside whatever
  // transaction is open; `art` is left trimmed and defaulted. On false the error list says why
  // and the rows already written stay in the caller's transaction (rest_articulo.cpp).
  bool GrabarNuevoArticulo(tango::RegArticulo& art);
  // Creates, in a transaction of its own committed ahead of the document's, the articles that
  // the lines of cmp bring and sta11 lacks; false (with entries) leaves none of them.
  bool ControlNuevosArticulos();

  // The profile the request works under: Perfil when loaded, else the query's codigo_perfil
  // for the user (the lowest when 0); no codigo_perfil when there is none.
  helper::Campos PerfilElegido();

 protected:
  // The occasional client's block of the record from cmp's datos_cliente (client "000000").
  void ClienteOcasional(tango::Comprobante& doc);
  // Whether the posted total is within `tolerancia` of the computed one; else an entry (3000).
  bool TotalAdmitido(double informado, double calculado, double tolerancia);
  // The client exists, is enabled, and the profile's sellers and zones admit it; else an entry.
  bool ClienteAdmitido(const std::string& codigo);
  // Whether a row of `sql` (with `?` for the value, then the list's IN) matches.
  bool EnTablaYLista(const std::string& sql, helper::Value valor, const ListaPerfil& lista);
  std::string PerfilTexto(const char* columna) const;

 private:
  // The members of the document record that come from cmp (step 18 of the storing).
  void Rellenar(tango::Comprobante& doc);
};

}  // namespace ov::rest
