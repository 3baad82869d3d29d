// The club's request context and its business operations: parameters, the monthly fee run,
// members' periods, fee types and additional data, master tables, roles, templates, collectors.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "helper/helper_utils.h"
#include "helper/payments/gateway_settings.h"
#include "helper/payments/link.h"
#include "helper/payments/mercado_pago.h"
#include "helper/payments/pago_facil.h"
#include "helper/payments/pagos_360.h"
#include "helper/payments/rapi_pago.h"
#include "helper/sql/helper_sql.h"
#include "service/rest/detached.h"
#include "service/rest/rest_base.h"
#include "service/rest/rest_tarea2plano.h"
#include "service/rest/route_util.h"
#include "service/tango/json_fields.h"

// A list that may be absent: null when the body has no such key, so an absent list and an
// empty one stay apart.
namespace ov::tango::fields_detail {
template <class E>
struct Shape<std::optional<std::vector<E>>> {
  static void Decode(std::optional<std::vector<E>>& out, const nlohmann::json& v) {
    if (v.is_null()) {
      out.reset();
      return;
    }
    Shape<std::vector<E>>::Decode(out.emplace(), v);
  }
  static nlohmann::ordered_json Encode(const std::optional<std::vector<E>>& in) {
    return in ? Shape<std::vector<E>>::Encode(*in) : nlohmann::ordered_json();
  }
  static void Validate(const std::optional<std::vector<E>>& in, std::vector<FieldError>& errors) {
    if (in) Shape<std::vector<E>>::Validate(*in, errors);
  }
  static bool Present(const std::optional<std::vector<E>>&) { return true; }
};
}  // namespace ov::tango::fields_detail

namespace ov::rest {

using tango::JsonField;

// An active client: never disabled, or disabled on the ERP's empty date. Every club and
// cooperative statement that asks for active clients uses this one condition.
inline constexpr const char* kClienteActivo =
    "IsNull(gva14.fecha_inha,'19000101 00:00:00') <= '19000101 00:00:00'";

// The parameter table the club's electronic invoices and mail read.
inline constexpr const char* kParamCae = "OVGateDB_Param";

struct CodigoCliente {
  std::string codigo_cliente;
  static const std::vector<JsonField<CodigoCliente>>& JsonFields();
};

// " and <columna> in (?, …)" of the codes, their values appended to `args`; empty codes are
// left out unless `vacios`, and nothing is added when no code is left.
std::string CondicionCodigos(const char* columna, const std::vector<std::string>& codigos,
                             std::vector<helper::Value>& args, bool vacios = false);
// The invoice template of a talonario as a path of rpt/: the talonario's own ("FR3:" of its
// remarks), else the module's setting (read only then), else "comprobante.fr3"; empty when the
// name is not a plain file name. A talonario's own template never falls back.
std::string PlantillaComprobante(RestBase& rb, std::int64_t talonario,
                                 const std::function<std::string()>& de_parametros);
// One text field of each record of a list, in order.
template <class E>
std::vector<std::string> CodigosDe(const std::vector<E>& lista, std::string E::*campo) {
  std::vector<std::string> out;
  out.reserve(lista.size());
  for (const E& e : lista) out.push_back(e.*campo);
  return out;
}

// The body of /club/generar_cuotas.
struct GenerarCuota {
  std::string periodo;
  std::int64_t mes_inicial = 0;
  std::int64_t mes_final = 0;
  std::int64_t tipo_vencimiento = 0;
  std::int64_t dia = 0;
  std::int64_t opcion = 0;
  std::optional<std::vector<CodigoCliente>> clientes;
  static const std::vector<JsonField<GenerarCuota>>& JsonFields();
  // The non-empty member codes, in order.
  std::vector<std::string> Codigos() const;
  // As the run's messages show it: keys in declaration order, indented three blanks.
  std::string Texto() const;
};

// The due date of a fee at 00:00:00: type 1 the month's last day, 2 the 1st, 3 `dia` capped at
// the month's length (0 gives 1), any other the 1st; months above 12 roll into later years.
helper::DateTime FechaVencimientoCuota(int anio, int mes, int tipo, int dia);

// Where a vertical keeps its roles and data templates; the club's and the cooperative's differ
// only in these names and words.
struct TablasRolPlantilla {
  const char* roles;
  const char* roles_usuario;
  const char* plantilla;
  const char* plantilla_det;
  const char* datos;           // the values entities hold per template
  const char* datos_entidad;   // "clientes", "conexiones": who holds values, in the refusal
  bool ancho;                  // the template lines have the column `ancho`
  bool salto_final;            // a caught failure's entry ends with a line break
  const char* orden_usuarios;  // the column that orders a role's users
};
inline constexpr TablasRolPlantilla kTablasClub{"ClubRoles",
                                                "ClubRolesUsuario",
                                                "ClubPlantilla",
                                                "ClubPlantilla_det",
                                                "ClubClientes_datos",
                                                "clientes",
                                                true,
                                                true,
                                                "IdRol"};

// Roles and data templates of any vertical, on the request context `rb` (error entries,
// connection). Each answers true when stored or deleted.
bool GrabarRolEn(RestBase& rb, const TablasRolPlantilla& t, std::string_view body);
bool BorrarRolEn(RestBase& rb, const TablasRolPlantilla& t, std::int64_t id);
bool GrabarPlantillaEn(RestBase& rb, const TablasRolPlantilla& t, std::string_view body);
bool BorrarPlantillaEn(RestBase& rb, const TablasRolPlantilla& t, const std::string& codigo);
// Their reads as the GET routes answer them, rows of `size`: the roles, one role with its users,
// the role of a user, the templates, one template with its lines.
nlohmann::json LeerRolesEn(RestBase& rb, const TablasRolPlantilla& t, int size);
nlohmann::json LeerRolEn(RestBase& rb, const TablasRolPlantilla& t, std::int64_t id, int size);
nlohmann::json LeerRolUsuarioEn(RestBase& rb, const TablasRolPlantilla& t,
                                const std::string& usuario, int size);
nlohmann::json LeerPlantillasEn(RestBase& rb, const TablasRolPlantilla& t, int size);
nlohmann::json LeerPlantillaEn(RestBase& rb, const TablasRolPlantilla& t, const std::string& codigo,
                               int size);

// The store and delete operations of roles and templates as methods of a vertical's request
// context `Self`, on its tables `T`.
template <class Self, const TablasRolPlantilla& T>
class OperacionesRolPlantilla {
 public:
  bool GrabarRol(std::string_view body) { return GrabarRolEn(Contexto(), T, body); }
  bool BorrarRol(std::int64_t id) { return BorrarRolEn(Contexto(), T, id); }
  bool GrabarPlantilla(std::string_view body) { return GrabarPlantillaEn(Contexto(), T, body); }
  bool BorrarPlantilla(const std::string& codigo) {
    return BorrarPlantillaEn(Contexto(), T, codigo);
  }

 private:
  Self& Contexto() { return static_cast<Self&>(*this); }
};

// The body decoded into `record` and its rules checked: a body that does not decode is one
// entry of code 2000, each failing field one entry of code 1000 ("Field: key - Tag: rule -
// Value: param"); false on either.
template <class R>
bool DecodificarYValidar(RestBase& rb, std::string_view body, R& record);

// The next integer code of a reference table, read inside the caller's transaction under locks
// that keep the key range until the commit. `tabla` and `columna` come from code only.
std::int64_t NuevoCodigo(helper::ConnSQL& conn, const std::string& tabla,
                         const std::string& columna);

// A count that guards a write; raises helper::SqlError when it cannot be read.
bool Existe(helper::ConnSQL& conn, const std::string& sql, const std::vector<helper::Value>& args);

// A body's date as a column value: null for a date key left out of the body.
helper::Value FechaOVacia(const helper::JsonOVDate& d);

// Runs `work` in one transaction of the request's connection: false (no entry) when it cannot
// begin; a failing commit adds the database's message (2000); anything `work` raises rolls back
// and adds `etiqueta` + ": " + the cause (+ "\n" when `salto`), code 2000. `work` answers false
// to roll back without an entry of its own.
template <class F>
bool EnTransaccion(RestBase& rb, const std::string& etiqueta, bool salto, F&& work);

// One settings record of the body: decoded when present, checked by its own rules, stored in
// its column of the parameters table.
template <class Rec>
struct Ajuste {
  using Registro = Rec;
  const char* clave;
  std::optional<Rec> rec;

  bool Leer(RestBase& rb, const nlohmann::json& doc) {
    const nlohmann::json* v = tango::fields_detail::FindKey(doc, clave);
    if (!v || v->is_null()) return true;
    if (!v->is_object()) {
      rb.AddLog(std::string(clave) + ": se esperaba un objeto", kErrorDesconocido);
      return false;
    }
    Status st = rec.emplace().FromJson(*v);
    if (!st.ok()) rb.AddLog(st.message(), kErrorDesconocido);
    return st.ok();
  }
  bool Validar(RestBase& rb) {
    if (!rec) return true;
    bool ok = true;
    for (const helper::SettingField& f : rec->Fields()) {
      const auto* text = std::get_if<std::string*>(&f.target);
      if (f.max_chars == 0 || !text || helper::Utf8Length(**text) <= f.max_chars) continue;
      rb.AddLog(
          "Field: " + std::string(f.key) + " - Tag: max - Value: " + std::to_string(f.max_chars),
          kJsonInvalido);
      ok = false;
    }
    return ok;
  }
  void Grabar(helper::ConnSQL& conn, const char* tabla) {
    if (!rec) return;
    rec->Conn = &conn;
    (void)rec->GrabarDatos(tabla);
  }
};

// One JSON key per settings record of a pack.
template <class>
struct ClaveDe {
  using type = const char*;
};

// The payment-network settings records a vertical keeps in its parameters table, each under its
// JSON key, in the order they are read, checked and stored.
template <class... Rec>
struct Ajustes {
  std::tuple<Ajuste<Rec>...> lista;

  explicit Ajustes(typename ClaveDe<Rec>::type... claves) : lista{Ajuste<Rec>{claves, {}}...} {}

  // The first record that does not decode ends the reading.
  bool Leer(RestBase& rb, const nlohmann::json& doc) {
    return std::apply([&](auto&... a) { return (a.Leer(rb, doc) && ...); }, lista);
  }
  // Every record is checked, so that each failing field has its entry.
  bool Validar(RestBase& rb) {
    return std::apply(
        [&](auto&... a) {
          bool ok = true;
          ((ok = a.Validar(rb) && ok), ...);
          return ok;
        },
        lista);
  }
  void Grabar(helper::ConnSQL& conn, const char* tabla) {
    std::apply([&](auto&... a) { (a.Grabar(conn, tabla), ...); }, lista);
  }
  // Each record as stored, under its key; secrets go out as the mask, and posting the mask back
  // keeps them.
  void Enmascarados(helper::ConnSQL& conn, const char* tabla, nlohmann::json& out) const {
    std::apply(
        [&](const auto&... a) {
          ((out[a.clave] =
                LeidoEnmascarado<typename std::decay_t<decltype(a)>::Registro>(conn, tabla)),
           ...);
        },
        lista);
  }

 private:
  template <class R>
  static nlohmann::json LeidoEnmascarado(helper::ConnSQL& conn, const char* tabla) {
    R rec;
    rec.Conn = &conn;
    (void)rec.LeerDatos(tabla);
    return nlohmann::json::parse(rec.GetJsonMasked());
  }
};

// The remark of every fee a simulated collection reads.
inline constexpr const char* kSimulacionCobro = "Simulación. Cuota no cobrada";

// A network's settings `s` read from the vertical's parameters table `tabla`; when they cannot be
// read, the entry "Error al leer parámetros <nombre>" (code 1000) and false.
template <class S>
bool LeerAjusteRed(RestBase& rb, S& s, const char* tabla, std::string_view nombre) {
  s.Conn = rb.Conn.get();
  if (s.LeerDatos(tabla)) return true;
  rb.AddLog("Error al leer parámetros " + std::string(nombre), kJsonInvalido);
  return false;
}

// The club's networks in ClubParam.
inline auto AjustesClub() {
  return Ajustes<helper::Link, helper::PagoFacil, helper::RapiPago, helper::MercadoPago,
                 helper::Pagos360>("link", "pago_facil", "rapi_pago", "mercado_pago", "pagos_360");
}

// One collected fee of the electronic and counter collections, as the replies write it.
struct RegCuotaClub {
  std::string codigo_cliente;
  std::string nombre_cliente;
  std::int64_t tipo_cuota = 0;
  std::string desc_tipo_cuota;
  std::string periodo;
  std::int64_t cuota = 0;
  std::string estado;
  helper::mp::Time fecha_cobro;
  helper::mp::Time fecha_vencimiento;
  double importe_vencimiento = 0;
  double importe_banco = 0;
  double interes = 0;
  std::string tipo_comprobante;
  std::string numero_comprobante;
  helper::mp::Time fecha_comprobante;
  std::string observacion;
  std::string archivo;
  std::string origen_cobro;
  nlohmann::ordered_json ToJson() const;
};
std::string CuotasJson(const std::vector<RegCuotaClub>& cuotas);

// A local wall-clock time as RFC 3339 with the service zone's offset at that instant.
helper::mp::Time TiempoLocal(const helper::DateTime& t);

// One member of a collection: who, and the invoice that recorded the member's fees.
struct RegClienteClub {
  std::string CodigoCliente;
  std::string NombreCliente;
  std::string Email;
  int Talonario = 0;
  std::string TipoComprobante;
  std::string NumeroComprobante;
  double Interes = 0;
  std::string ArchivoPDF;
};
using MapaClientesClub = std::map<std::string, RegClienteClub>;

struct VendedorCodigoClub {
  std::string codigo_vendedor;
  static const std::vector<JsonField<VendedorCodigoClub>>& JsonFields();
};

// The body of a vertical's electronic collection (publishing the debts and collecting them): what
// selects the debts (`Seleccion`, whose `Campos<R>()` lists its fields first), the networks,
// whether to mail the receipts and whether only to simulate, and the clients and sellers.
template <class Seleccion>
struct CobroElectronico : Seleccion {
  bool link = false;
  bool pago_facil = false;
  bool rapi_pago = false;
  bool mercado_pago = false;
  bool pagos_360 = false;
  bool e_mail = false;
  bool simular_cobro = false;
  std::vector<CodigoCliente> clientes;
  std::vector<VendedorCodigoClub> vendedores;
  static const std::vector<JsonField<CobroElectronico>>& JsonFields() {
    using R = CobroElectronico;
    static const std::vector<JsonField<R>> f = [] {
      std::vector<JsonField<R>> campos = Seleccion::template Campos<R>();
      const std::vector<JsonField<R>> comunes = {
          {"link", "link", &R::link},
          {"pago_facil", "pago_facil", &R::pago_facil},
          {"rapi_pago", "rapi_pago", &R::rapi_pago},
          {"mercado_pago", "mercado_pago", &R::mercado_pago},
          {"pagos_360", "pagos_360", &R::pagos_360},
          {"e_mail", "e_mail", &R::e_mail},
          {"simular_cobro", "simular_cobro", &R::simular_cobro},
          {"clientes", "clientes", tango::Nested<&R::clientes>()},
          {"vendedores", "vendedores", tango::Nested<&R::vendedores>()},
      };
      campos.insert(campos.end(), comunes.begin(), comunes.end());
      return campos;
    }();
    return f;
  }
};

// The club's: the period's year and month of the fees
// (/club/generar_cobro_electronico, /club/cobro_electronico).
struct PeriodoCobroClub {
  std::string periodo;
  std::int64_t mes = 0;
  template <class R>
  static std::vector<JsonField<R>> Campos() {
    return {{"periodo", "periodo", &R::periodo}, {"mes", "mes", &R::mes}};
  }
};
using CobroElectronicoClub = CobroElectronico<PeriodoCobroClub>;

// The fees of a period that /club/cupon_email mails and /club/consulta_periodo_resumen sums up.
struct SeleccionCuotasClub {
  std::string periodo;
  std::int64_t cuota = 0;
  std::string estado;
  std::int64_t opcion_deuda = 0;
  std::int64_t id_tipo_socio = 0;
  std::vector<CodigoCliente> clientes;
  std::vector<VendedorCodigoClub> vendedores;
  static const std::vector<JsonField<SeleccionCuotasClub>>& JsonFields();
};

// The item id of a fee in a MercadoPago preference, and its reading from the right (member codes
// may hold "-"); nothing for an id of fewer than four parts.
struct IdItemCuota {
  std::string codigo_cliente;
  std::int64_t tipo_cuota = 0;
  std::string periodo;
  std::int64_t cuota = 0;
};
std::string IdItemMercadoPago(const IdItemCuota& id);
std::optional<IdItemCuota> LeerIdItemMercadoPago(const std::string& id);
// When a preference stops being payable: the day after the due date while that is ahead of
// today, else 30 days from today.
helper::DateTime VencimientoPreferencia(const helper::DateTime& vencimiento_cuota,
                                        const helper::DateTime& hoy);

// Closes the MercadoPago preferences of fees that were deleted or changed (no items, expiry now)
// with the club's settings on `conn`; call after the commit. Never fails its caller.
void CerrarPreferenciasMercadoPago(helper::ConnSQL& conn, const std::vector<std::string>& ids);
// The distinct preference ids of the pending fees a statement's condition selects (read before
// the fees are deleted or regenerated).
std::vector<std::string> PreferenciasPendientes(helper::ConnSQL& conn, const std::string& where,
                                                const std::vector<helper::Value>& args);

// What the counter collection reads of ClubParam row 1.
struct ParamCobroClub {
  bool existe = false;
  std::string cod_asiento_modelo_gv;
  std::int64_t condicion_venta = 0;
  bool calculo_comision = false;
  std::string reporte_comprobante_pdf;
  std::string comprobante_imprime_directo;
};
ParamCobroClub LeerParamCobroClub(helper::ConnSQL& conn);

// Records the background run (`sistema`, `proceso`, the request's user, `smtp` for its closing
// mail) and, when no other is in process, hands the request's connection to a new context of
// the same kind on which `trabajo(context, task)` runs detached; the connection is closed when
// it ends. False, with the refusal's entry, when the run is not recorded.
template <class C, class F>
bool IniciarSegundoPlano(C& origen, const std::string& sistema, const std::string& proceso,
                         const SmtpSettings& smtp, F&& trabajo) {
  auto tarea = std::make_shared<RestTarea2Plano>();
  tarea->Conn = origen.Conn;
  tarea->Smtp = smtp;
  tarea->Tarea.Sistema = sistema;
  tarea->Tarea.Proceso = proceso;
  tarea->Tarea.Descripcion = proceso;
  tarea->Tarea.Usuario = origen.Usuario;
  if (const Status st = tarea->IniciarTarea(); !st.ok()) {
    origen.AddLog(st.message(), kJsonInvalido);
    return false;
  }
  // The run takes the connection over; the request keeps nothing of it.
  auto run = std::make_shared<C>();
  run->Usuario = origen.Usuario;
  run->Password = origen.Password;
  run->Path = origen.Path;
  run->FullPath = origen.FullPath;
  run->NombreBase = origen.NombreBase;
  run->Conn = std::move(origen.Conn);
  origen.Tg.Conn = nullptr;
  Detach([run, tarea, trabajo = std::forward<F>(trabajo)] {
    trabajo(*run, *tarea);
    tarea->Conn.reset();
    if (run->Conn) run->Conn->CloseDB();
    run->Conn.reset();
  });
  return true;
}

// The voucher-selection body of the voucher mails and PDFs.
struct SeleccionComprobantes {
  std::string tipo_comprobante;
  std::string fecha_desde;
  std::string fecha_hasta;
  std::int64_t talonario = 0;
  std::string comprobante_desde;
  std::string comprobante_hasta;
  std::vector<CodigoCliente> clientes;
  static const std::vector<JsonField<SeleccionComprobantes>>& JsonFields();
};
struct ComprobanteSeleccionado {
  std::int64_t talonario = 0;
  std::string t_comp, n_comp, cliente, nombre, email;
};
// The selected vouchers in talonario and date order; `opcion_email` 1 keeps those whose client
// has an e-mail address, 2 those whose client has none. Raises when they cannot be read.
std::vector<ComprobanteSeleccionado> LeerComprobantesSeleccionados(helper::ConnSQL& db,
                                                                   const SeleccionComprobantes& req,
                                                                   std::int64_t opcion_email = 0);

// The CAE operations of any vertical on the request context `rb`, whose error list the caller
// has emptied; each adds its own entries (club_cae.cpp).
bool ConsultaCaeEn(RestBase& rb, std::string_view body);
std::optional<std::string> ConsultaCaeComprobanteEn(RestBase& rb, std::string_view body);
bool CaeFacturaEn(RestBase& rb, std::string_view body);
std::optional<std::string> UltimoComprobanteAutorizadoEn(RestBase& rb, std::string_view body);
// The vouchers of the selection mailed with their stored PDFs, one detached task each;
// `plantilla` is the template file of the folder rpt when the talonario names none.
bool ComprobanteEmailEn(RestBase& rb, std::string_view body, const std::string& plantilla);

// The CAE operations as methods of a vertical's request context `Self`; each empties the error
// list (`Self::Clear`) first.
template <class Self>
class OperacionesCae {
 public:
  bool ConsultaCae(std::string_view body) { return ConsultaCaeEn(Limpio(), body); }
  std::optional<std::string> ConsultaCaeComprobante(std::string_view body) {
    return ConsultaCaeComprobanteEn(Limpio(), body);
  }
  bool CaeFactura(std::string_view body) { return CaeFacturaEn(Limpio(), body); }
  std::optional<std::string> UltimoComprobanteAutorizado(std::string_view body) {
    return UltimoComprobanteAutorizadoEn(Limpio(), body);
  }

 private:
  Self& Limpio() {
    Self& self = static_cast<Self&>(*this);
    self.Clear();
    return self;
  }
};

class RestClub : public RestBase,
                 public OperacionesCae<RestClub>,
                 public OperacionesRolPlantilla<RestClub, kTablasClub> {
 public:
  // Opens the company database `base` for a context made outside a request (detached tasks).
  Status AbrirBase(const std::string& base);

  // Counter collection (club_cobro_cuotas.cpp): the stored invoice as the reply's JSON.
  std::optional<std::string> GrabarCobroCuotas(std::string_view body);
  std::optional<std::string> SalidasCobroCuotas(const std::vector<RegCuotaClub>& cuotas,
                                                std::int64_t talonario, const std::string& numero,
                                                const ParamCobroClub& param, bool sin_cae,
                                                const std::string& error_cae);
  // Corrections of fees and member types (club_correcciones.cpp). AnularCuotaPaga leaves in
  // Advertencias the liquidations whose invoice stays valid.
  bool AnularCuotaPaga(std::string_view body);
  std::vector<std::string> Advertencias;
  bool BorrarPeriodoPendiente(std::string_view body);
  std::optional<std::string> CambioTipoSocio(std::string_view body);
  // Voucher mails (club_cae.cpp); the CAE operations come from OperacionesCae.
  bool ComprobanteEmail(std::string_view body);

  // Empties the error list and initialises the ERP access object on the connection again.
  void Clear();

  bool GrabarParametros(std::string_view body);

  bool GenerarCuotas(std::string_view body);
  void GenerarCuotas2Plano(const GenerarCuota& req, RestTarea2Plano& tarea);
  bool GenerarCuotaSocio(const std::string& codigo, const GenerarCuota& req);
  // Preferences of fees the run deleted or changed, closed once the run commits.
  std::vector<std::string> PreferenciasACerrar;

  bool GrabarClienteTramo(std::string_view body, bool cambio);
  bool BorrarClienteTramo(const std::string& codigo, std::int64_t id_tipo_tramo);
  bool BorrarClientePeriodo(const std::string& codigo, const std::string& periodo);
  bool GrabarClienteConcepto(std::string_view body);
  bool BorrarClienteConcepto(const std::string& codigo, std::int64_t id_tipo_cuota);

  bool GrabarClienteAdicional(std::string_view body);

  // `nombre` is one of "TipoSocio", "EstadoCivil", "Nacionalidad", "Profesion", "Ubicacion".
  bool GrabarMaestro(const std::string& nombre, std::string_view body);
  bool BorrarMaestro(const std::string& nombre, std::int64_t id);
  bool GrabarTipoCuota(std::string_view body);
  bool BorrarTipoCuota(std::int64_t id);
  bool GrabarTipoTramo(std::string_view body);
  bool BorrarTipoTramo(std::int64_t id);

  bool GrabarCobrador(std::string_view body);
  bool BorrarCobrador(const std::string& usuario);

  // Whether the member exists and is active.
  bool ClienteActivo(const std::string& codigo);

  // Electronic collection (club_cobro.cpp).
  bool GenerarCobroElectronico(std::string_view body);
  std::optional<std::string> CobroElectronico(std::string_view body);
  bool GenerarCobroElectronicoMercadoPago(const std::string& sql, const std::string& periodo,
                                          std::int64_t mes);
  bool GenerarCobroElectronicoPagos360(const std::string& sql, const std::string& periodo,
                                       std::int64_t mes);
  bool GenerarCobroElectronicoPagoFacil(const std::string& periodo, std::int64_t mes,
                                        const std::vector<std::string>& clientes,
                                        const std::vector<std::string>& vendedores);
  std::string GetResumenCuotas(int offset, const std::string& periodo, std::int64_t mes,
                               const std::vector<std::string>& clientes,
                               const std::vector<std::string>& vendedores);
  std::vector<RegCuotaClub> CobroElectronicoMercadoPago(bool e_mail, bool simular);
  std::vector<RegCuotaClub> CobroElectronicoPagos360(bool e_mail, bool simular);
  std::vector<RegCuotaClub> CobroElectronicoPagoFacil(bool e_mail, bool simular);
  bool GrabarCobroMercadoPagoAuto(const helper::mp::Order& order);
  // Records the entries; members committed stay so (and the map keeps only them) when a later
  // member fails. Entries whose fees another collection recorded first are removed.
  bool GrabarCobroElectronico(std::vector<RegCuotaClub>& cuotas, MapaClientesClub& clientes,
                              int talonario, int condicion_venta, const std::string& vendedor,
                              double cuenta);
  bool NotificarCobro(const std::vector<RegCuotaClub>& cuotas);
  bool SendPDFxEmail(const MapaClientesClub& clientes);
  std::optional<std::string> CuponEmail(std::string_view body);

 private:
  // Steps 4 to 6 shared by the collection steps.
  std::vector<RegCuotaClub> RegistrarCobro(std::vector<RegCuotaClub> cuotas,
                                           MapaClientesClub& clientes, bool e_mail, bool simular,
                                           int talonario, const std::string& vendedor,
                                           double cuenta, bool* completo = nullptr);
  // The fees of a paid MercadoPago order still pending, as entries; members join the map.
  void CuotasDeOrden(const helper::mp::Order& order, std::vector<RegCuotaClub>& cuotas,
                     MapaClientesClub& clientes);
};

// The club's MercadoPago reads and payment notifications (club_mercadopago.cpp).
void GetClubMercadoPago(Context& ctx);
void HandleClubMercadoPago(Context& ctx);

// What the club's and the cooperative's MercadoPago routes differ in.
struct MercadoPagoVertical {
  const char* tabla;        // parameters table that holds `mercadopago_json`
  const char* lectura;      // names the store reads' failures
  const char* aviso;        // names the notifications' log lines and failures
  const char* sistema;      // the web-socket system told of a fully paid QR order
  const char* ruta_simple;  // the plain notification route; the other one is the QR route
};

// Stores, points of sale of a store (`external_store_id`) and one point of sale (`:id`) of the
// vertical's account, by the route's last steps.
void LeerMercadoPago(Context& ctx, const MercadoPagoVertical& v);

// A notification carries no credentials: its context opens the database it names only when
// that is the database of an enabled company.
bool EmpresaHabilitada(helper::ConnSQL& diccionario, const std::string& base);
template <class R>
class ContextoNotificacion : public R {
 public:
  Status Abrir(const std::string& base) {
    if (Status st = this->Open(helper::GetDbSettings().dictionary); !st.ok()) {
      return Status::Error("Error al abrir base: " + base);
    }
    const bool habilitada = EmpresaHabilitada(*this->Conn, base);
    this->Conn.reset();
    if (!habilitada) return Status::Error("Error al abrir base: " + base);
    if (Status st = this->Open(base); !st.ok()) return st;
    this->Tg.Conn = this->Conn.get();
    this->Tg.Init();
    this->Conn->ClearArgs();
    return {};
  }
};

// How one vertical follows a notification it accepted.
struct SeguimientoNotificacion {
  // The merchant order's address from the query's `id` and the body; empty reads nothing.
  std::function<std::string(const helper::MercadoPago&, const std::string& id,
                            const nlohmann::json& body)>
      direccion;
  // What the plain route does with the order read; a raised failure answers 400.
  std::function<void(const helper::mp::Order&)> orden;
};

// A MercadoPago notification: only merchant orders of an enabled company whose token matches
// the company's non-empty notification token are read; on the QR route a fully paid order is
// told to the company's clients of `sistema`. Always 200 {"message":"ok"} unless the named
// database does not open.
void AtenderNotificacionMercadoPago(Context& ctx, RestBase& rc,
                                    const std::function<Status(const std::string&)>& abrir,
                                    const MercadoPagoVertical& v,
                                    const SeguimientoNotificacion& seguir);

// One row of the club's route table: method, path and the handler that serves it ("GetClub",
// "PostClub", "PutClub", "DeleteClub", or "NoSoportado" for rows whose operations are not here).
const std::vector<FilaRuta>& TablaRutasClub();

void GetClub(Context& ctx);
void PostClub(Context& ctx);
void PutClub(Context& ctx);
void DeleteClub(Context& ctx);

// ---- templates

template <class R>
bool DecodificarYValidar(RestBase& rb, std::string_view body, R& record) {
  try {
    tango::DecodeFields(record, nlohmann::json::parse(body));
  } catch (const std::exception& e) {
    rb.AddLog(e.what(), kErrorDesconocido);
    return false;
  }
  std::vector<tango::FieldError> errores;
  tango::ValidateFields(record, errores);
  for (const auto& e : errores) {
    rb.AddLog("Field: " + e.name + " - Tag: " + e.rule + " - Value: " + e.param, kJsonInvalido);
  }
  return errores.empty();
}

// The current row of a cursor as named fields.
helper::Campos FilaCampos(const helper::RowsEx& rows);

// The cause of a caught failure as the error entries show it.
std::string Causa(const std::exception& e);
void RegistrarFalla(RestBase& rb, const std::string& etiqueta, bool salto,
                    const std::string& causa);

// A refusal of code 1000 when `guard` (the counts that guard a write) names one; a count that
// cannot be read is the operation's caught failure, never a pass.
template <class G>
bool Rehusa(RestBase& rb, const std::string& etiqueta, bool salto, G&& guard) {
  try {
    if (std::optional<std::string> motivo = guard()) {
      rb.AddLog(*motivo, kJsonInvalido);
      return true;
    }
    return false;
  } catch (const std::exception& e) {
    RegistrarFalla(rb, etiqueta, salto, Causa(e));
    return true;
  }
}

template <class F>
bool EnTransaccion(RestBase& rb, const std::string& etiqueta, bool salto, F&& work) {
  helper::ConnSQL& conn = *rb.Conn;
  if (!conn.BeginTrans()) return false;
  try {
    if (!work(conn)) {
      (void)conn.Rollback();
      return false;
    }
    if (const Status st = conn.Commit(); !st.ok()) {
      rb.AddLog(st.message(), kErrorDesconocido);
      (void)conn.Rollback();
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    (void)conn.Rollback();
    RegistrarFalla(rb, etiqueta, salto, Causa(e));
    return false;
  }
}

}  // namespace ov::rest
