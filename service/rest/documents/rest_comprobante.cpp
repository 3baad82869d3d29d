/*
 * Provides the shared request layer of the documents API. It holds per-record tables that tie each
 * JSON key to a member and its rules, turns comma lists stored in a user profile into SQL
 * parameter lists, and defines the RestComprobante context. Clear must run first: it rebuilds the
 * ERP helper on the shared connection and resets the record and the error list. ValidarJson then
 * decodes the body into cmp, and ValidateStruct logs one entry per broken rule. IniciarPerfil
 * loads the profile joined with its user. The checks after it match codes against master tables
 * limited to the profile's lists, and without a loaded profile every list reads empty, so
 * EnTablaYLista rejects every value.
 */
#include "service/rest/documents/rest_comprobante.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <stdexcept>

namespace ov::rest {

using tango::Len;
using tango::Max;
using tango::Nested;
using tango::Required;
using tango::Rule;

namespace {

// Rules of members that are not required hold for an empty value.
constexpr Rule Email() { return {"email", "", true}; }
// The allowed words are separated by blanks, as in "S N".
constexpr Rule OneOfGiven(std::string_view words) { return {"oneof", words, true}; }
// Exact length, checked only when the member is given: LenGiven("3") for tipo_comprobante.
constexpr Rule LenGiven(std::string_view n) { return Len(n, true); }

}  // namespace

// Each list is the record's JSON form and rules, in member order.

const std::vector<JsonField<DatosAdicional>>& DatosAdicional::JsonFields() {
  using R = DatosAdicional;
  // Built once on the first call and then shared. Each entry pairs a JSON key and a member name
  // with the member pointer and any rules.
  static const std::vector<JsonField<R>> f = {
      {"nombre_campo", "NombreCampo", &R::NombreCampo},
      {"valor_campo", "ValorCampo", &R::ValorCampo},
  };
  return f;
}

const std::vector<JsonField<DatosCliente>>& DatosCliente::JsonFields() {
  using R = DatosCliente;
  // The Max limits bound the posted text. nombre, apellido, calle, numero and the phones carry no
  // rules in this table.
  static const std::vector<JsonField<R>> f = {
      {"codigo_perfil", "CodigoPerfil", &R::CodigoPerfil},
      {"codigo_cliente", "CodigoCliente", &R::CodigoCliente, Max("6")},
      {"nombre_cliente", "NombreCliente", &R::NombreCliente, Max("60")},
      {"domicilio", "Domicilio", &R::Domicilio, Max("30")},
      {"localidad", "Localidad", &R::Localidad, Max("20")},
      {"codigo_postal", "CodigoPostal", &R::CodigoPostal, Max("8")},
      {"codigo_provincia", "CodigoProvincia", &R::CodigoProvincia, Max("2")},
      {"codigo_zona", "CodigoZona", &R::CodigoZona, Max("2")},
      {"e_mail", "EMail", &R::EMail, Email()},
      {"tipo_documento", "TipoDocumento", &R::TipoDocumento},
      {"cuit", "Cuit", &R::Cuit, Max("13")},
      {"codigo_categoria_iva", "CodigoCategoriaIva", &R::CodigoCategoriaIva, LenGiven("2")},
      {"telefono", "Telefono", &R::Telefono, Max("30")},
      {"codigo_vendedor", "CodigoVendedor", &R::CodigoVendedor, Max("10")},
      {"campos_adicionales", "CamposAdicionales", Nested<&R::CamposAdicionales>()},
      {"nombre", "Nombre", &R::Nombre},
      {"apellido", "Apellido", &R::Apellido},
      {"calle", "Calle", &R::Calle},
      {"numero", "Numero", &R::Numero},
      {"piso", "Piso", &R::Piso},
      {"departamento", "Departamento", &R::Departamento},
      {"telefono_1", "Telefono1", &R::Telefono1},
      {"telefono_2", "Telefono2", &R::Telefono2},
  };
  return f;
}

const std::vector<JsonField<DatosTarjeta>>& DatosTarjeta::JsonFields() {
  using R = DatosTarjeta;
  static const std::vector<JsonField<R>> f = {
      {"lote", "Lote", &R::Lote},
      {"cupon", "Cupon", &R::Cupon},
      {"cuotas", "Cuotas", &R::Cuotas},
      {"importe", "Importe", &R::Importe},
      {"nombre_cliente", "NombreCliente", &R::NombreCliente},
      {"tipo_documento", "TipoDocumento", &R::TipoDocumento},
      {"numero_documento", "NumeroDocumento", &R::NumeroDocumento},
      {"telefono", "Telefono", &R::Telefono},
      {"vencimiento", "Vencimiento", &R::Vencimiento},
      {"codigo_autorizacion", "CodigoAutorizacion", &R::CodigoAutorizacion},
  };
  return f;
}

const std::vector<JsonField<DatosCheque>>& DatosCheque::JsonFields() {
  using R = DatosCheque;
  static const std::vector<JsonField<R>> f = {
      {"numero_cheque", "NumeroCheque", &R::NumeroCheque, Required()},
      {"codigo_banco", "CodigoBanco", &R::CodigoBanco, Required(), Max("10")},
      {"vencimiento", "Vencimiento", &R::Vencimiento, Required()},
      {"fecha_emision", "FechaEmision", &R::FechaEmision},
      {"fecha_registro", "FechaRegistro", &R::FechaRegistro},
      {"registrado", "Registrado", &R::Registrado, LenGiven("1"), OneOfGiven("S N")},
      {"codigo_postal", "CodigoPostal", &R::CodigoPostal, Max("8")},
      {"sucursal_banco", "SucursalBanco", &R::SucursalBanco},
      {"nombre_cliente", "NombreCliente", &R::NombreCliente, Max("60")},
      {"cuit", "Cuit", &R::Cuit, Max("20")},
      {"importe", "Importe", &R::Importe, Required()},
      {"tipo", "Tipo", &R::Tipo, LenGiven("1"), OneOfGiven("C D")},
      {"clearing", "Clearing", &R::Clearing, Max("360")},
  };
  return f;
}

const std::vector<JsonField<DatosCuentaFondo>>& DatosCuentaFondo::JsonFields() {
  using R = DatosCuentaFondo;
  static const std::vector<JsonField<R>> f = {
      {"codigo_cuenta", "CodigoCuenta", &R::CodigoCuenta, Required()},
      {"importe", "Importe", &R::Importe, Required()},
      {"datos_tarjeta", "Tarjetas", Nested<&R::Tarjetas>()},
      {"datos_cheque", "Cheques", Nested<&R::Cheques>()},
  };
  return f;
}

const std::vector<JsonField<DatosEnvio>>& DatosEnvio::JsonFields() {
  using R = DatosEnvio;
  static const std::vector<JsonField<R>> f = {
      {"costo", "Costo", &R::Costo},
      {"calle", "Calle", &R::Calle},
      {"numero", "Numero", &R::Numero},
      {"piso", "Piso", &R::Piso},
      {"departamento", "Departamento", &R::Departamento},
      {"localidad", "Localidad", &R::Localidad},
      {"codigo_postal", "CodigoPostal", &R::CodigoPostal},
      {"codigo_provincia", "CodigoProvincia", &R::CodigoProvincia},
      {"telefono_1", "Telefono1", &R::Telefono1},
      {"telefono_2", "Telefono2", &R::Telefono2},
      {"entrega_lunes", "EntregaLunes", &R::EntregaLunes},
      {"entrega_martes", "EntregaMartes", &R::EntregaMartes},
      {"entrega_miercoles", "EntregaMiercoles", &R::EntregaMiercoles},
      {"entrega_jueves", "EntregaJueves", &R::EntregaJueves},
      {"entrega_viernes", "EntregaViernes", &R::EntregaViernes},
      {"entrega_sabado", "EntregaSabado", &R::EntregaSabado},
      {"entrega_domingo", "EntregaDomingo", &R::EntregaDomingo},
      {"entrega_hora", "EntregaHora", &R::EntregaHora},
  };
  return f;
}

const std::vector<JsonField<DatosPago>>& DatosPago::JsonFields() {
  using R = DatosPago;
  static const std::vector<JsonField<R>> f = {
      {"codigo_cuenta", "CodigoCuenta", &R::CodigoCuenta},
      {"monto", "Monto", &R::Monto},
      {"numero_transaccion", "NumeroTransaccion", &R::NumeroTransaccion},
  };
  return f;
}

const std::vector<JsonField<MercadoPagoURL>>& MercadoPagoURL::JsonFields() {
  using R = MercadoPagoURL;
  static const std::vector<JsonField<R>> f = {
      {"failure", "Failure", &R::Failure},
      {"pending", "Pending", &R::Pending},
      {"success", "Success", &R::Success},
  };
  return f;
}

const std::vector<JsonField<DatosCuota>>& DatosCuota::JsonFields() {
  using R = DatosCuota;
  static const std::vector<JsonField<R>> f = {
      {"codigo_cliente", "CodigoCliente", &R::CodigoCliente, Max("6")},
      {"periodo", "Periodo", &R::Periodo, Required(), Max("4")},
      {"cuota", "Cuota", &R::Cuota, Required()},
      {"tipo_cuota", "TipoCuota", &R::TipoCuota, Required()},
      {"importe", "Importe", &R::Importe, Required()},
      {"interes", "Interes", &R::Interes},
  };
  return f;
}

const std::vector<JsonField<DatosComprobante>>& DatosComprobante::JsonFields() {
  using R = DatosComprobante;
  static const std::vector<JsonField<R>> f = {
      {"tipo_comprobante", "TipoComprobante", &R::TipoComprobante, Required(), Max("3")},
      {"numero_comprobante", "NumeroComprobante", &R::NumeroComprobante, Required(), Max("14")},
      {"vencimiento", "Vencimiento", &R::Vencimiento, Required()},
      {"importe", "Importe", &R::Importe, Required()},
      {"interes", "Interes", &R::Interes},
  };
  return f;
}

const std::vector<JsonField<RegComprobante>>& RegComprobante::JsonFields() {
  using R = RegComprobante;
  static const std::vector<JsonField<R>> f = {
      {"codigo_perfil", "CodigoPerfil", &R::CodigoPerfil},
      {"codigo_cliente", "CodigoCliente", &R::CodigoCliente, Max("6")},
      {"talonario", "Talonario", &R::Talonario},
      {"fecha", "Fecha", &R::Fecha},
      {"fecha_vigencia", "FechaVigencia", &R::FechaVigencia},
      {"codigo_vendedor", "CodigoVendedor", &R::CodigoVendedor, Max("10")},
      {"codigo_transporte", "CodigoTransporte", &R::CodigoTransporte, Max("10")},
      {"codigo_deposito", "CodigoDeposito", &R::CodigoDeposito, Max("2")},
      {"sucursal_destino", "SucursalDestino", &R::SucursalDestino},
      {"numero_lista", "NumeroLista", &R::NumeroLista},
      {"leyenda_1", "Leyenda1", &R::Leyenda1, Max("60")},
      {"leyenda_2", "Leyenda2", &R::Leyenda2, Max("60")},
      {"leyenda_3", "Leyenda3", &R::Leyenda3, Max("60")},
      {"leyenda_4", "Leyenda4", &R::Leyenda4, Max("60")},
      {"leyenda_5", "Leyenda5", &R::Leyenda5, Max("60")},
      {"total", "Total", &R::Total},
      {"codigo_asiento", "CodigoAsiento", &R::CodigoAsiento},
      {"firma", "Firma", &R::Firma},
      {"id_impresora_ip", "IdImpresoraIp", &R::IdImpresoraIp},
      {"tipo_comprobante", "TipoComprobante", &R::TipoComprobante, LenGiven("3")},
      {"numero_comprobante", "NumeroComprobante", &R::NumeroComprobante, LenGiven("14")},
      {"comprobante_referencia", "ComprobanteReferencia", &R::ComprobanteReferencia,
       LenGiven("14")},
      {"opcion_transmision_fc", "OpcionTransmisionFC", &R::OpcionTransmisionFC},
      {"talonario_factura", "TalonarioFactura", &R::TalonarioFactura},
      {"id_pedido_origen", "IdPedidoOrigen", &R::IdPedidoOrigen},
      {"id_plataforma", "IdPlataforma", &R::IdPlataforma},
      {"notas", "Notas", &R::Notas},
      {"id_comanda", "IDComanda", &R::IDComanda},
      {"observaciones", "Observaciones", &R::Observaciones},
      {"porc_bonificacion", "PorcBonificacion", &R::PorcBonificacion},
      {"importe_bonificacion", "ImporteBonificacion", &R::ImporteBonificacion},
      {"detalle", "Detalle", Nested<&R::Detalle>()},
      {"datos_cliente", "Cliente", Nested<&R::Cliente>()},
      {"cuentas_fondo", "CuentasFondo", Nested<&R::CuentasFondo>()},
      {"envio", "Envio", Nested<&R::Envio>()},
      {"pagos", "Pagos", Nested<&R::Pagos>()},
      {"mercado_pago", "MercadoPago", &R::MercadoPago},
      {"back_urls", "BackUrls", Nested<&R::BackUrls>()},
      {"codigo_proveedor", "CodigoProveedor", &R::CodigoProveedor, Max("6")},
      {"codigo_comprador", "CodigoComprador", &R::CodigoComprador, Max("6")},
      {"codigo_condicion", "CodigoCondicion", &R::CodigoCondicion},
      {"id_liquidacion", "IdLiquidacion", &R::IdLiquidacion},
      {"solo_liquidacion", "SoloLiquidacion", &R::SoloLiquidacion},
      {"cuotas", "Cuotas", Nested<&R::Cuotas>()},
      {"leyenda", "Leyenda", &R::Leyenda, Max("30")},
      {"concepto", "Concepto", &R::Concepto},
      {"cuenta_principal", "CuentaPrincipal", &R::CuentaPrincipal},
      {"comprobantes", "Comprobantes", Nested<&R::Comprobantes>()},
      {"control_total_articulos", "ControlTotalArticulos", &R::ControlTotalArticulos, Max("1")},
  };
  return f;
}

// ---- Profile lists.

namespace {

// Strips whitespace at both ends. The cast to unsigned char keeps bytes above 127 from reaching
// isspace as negative values.
std::string_view TrimBlanks(std::string_view s) {
  const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// Accepts one optional sign, then 1 to 18 digits, which keeps the value inside a 64-bit integer.
// "+12" passes; "-", "1.5" and a 19-digit number fail.
bool EsEntero(std::string_view s) {
  if (!s.empty() && (s.front() == '-' || s.front() == '+')) s.remove_prefix(1);
  return !s.empty() && s.size() <= 18 &&
         std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

// Splits on commas, trims each item and drops empty ones. Example: "1, 2,x,,3" gives 1, 2, 3 as
// numbers, or "1", "2", "x", "3" as text.
ListaPerfil LeerListaPerfil(std::string_view lista, bool numeros) {
  ListaPerfil out;
  while (true) {
    const auto coma = lista.find(',');
    const std::string_view item = TrimBlanks(lista.substr(0, coma));
    // A word in a list of numbers equals no number.
    if (!item.empty() && (!numeros || EsEntero(item))) {
      out.items.push_back(numeros ? helper::Value(helper::IntNum(item)) : helper::Value(item));
    }
    // The last item has no comma after it. Otherwise the view moves past the comma to the next
    // item.
    if (coma == std::string_view::npos) break;
    lista.remove_prefix(coma + 1);
  }
  return out;
}

// One placeholder per item: three items give "(?, ?, ?)" and none give "()". The callers here
// check Empty before using it.
std::string ListaPerfil::In() const {
  std::string in = "(";
  for (std::size_t i = 0; i < items.size(); ++i) in += i ? ", ?" : "?";
  return in + ")";
}

// ---- The context.

RestComprobante::RestComprobante(const RestBase& creador) {
  // Shares the creator's user, password and connection. Tg and the record are set up by Clear.
  Usuario = creador.Usuario;
  Password = creador.Password;
  Conn = creador.Conn;
}

// Runs before each request. It rebuilds Tg on the connection, calling Init only when a connection
// is set, empties the errors, and resets the record with today's date and type "FAC".
void RestComprobante::Clear() {
  Tg = tango::Tango();
  Tg.Usuario = Usuario;
  Tg.Password = Password;
  Tg.Conn = Conn.get();
  if (Conn) Tg.Init();
  log_err.clear();
  cmp = RegComprobante();
  cmp.Fecha = helper::JsonOVDate(helper::DateTime::Now());
  cmp.TipoComprobante = "FAC";
  JsonAd = nlohmann::json::object();
}

bool RestComprobante::ValidarJson(std::string_view body) {
  try {
    // Any parse or decode exception becomes one unknown-error entry carrying its text.
    tango::DecodeFields(cmp, nlohmann::json::parse(body));
    return true;
  } catch (const std::exception& e) {
    AddLog(e.what(), kErrorDesconocido);
    return false;
  }
}

namespace {

// One entry of code 1000 per member that breaks a rule, named by its JSON key.
template <class R>
Status ValidarRegistro(RestBase& rb, const R& record) {
  // Built once per record type from its table. It maps each entry's name to its key, so an error
  // is reported by JSON key; a name missing from the table is reported as it came.
  static const std::map<std::string_view, std::string_view> claves = [] {
    std::map<std::string_view, std::string_view> m;
    for (const auto& f : R::JsonFields()) m.emplace(f.name, f.key);
    return m;
  }();
  std::vector<tango::FieldError> errores;
  // All broken rules are gathered first, then each logs its own entry as "Field: <key> - Tag:
  // <rule> - Value: <param>".
  tango::ValidateFields(record, errores);
  for (const tango::FieldError& e : errores) {
    const auto it = claves.find(e.name);
    const std::string nombre = it != claves.end() ? std::string(it->second) : e.name;
    rb.AddLog("Field: " + nombre + " - Tag: " + e.rule + " - Value: " + e.param, kJsonInvalido);
  }
  // Ok only when no rule broke; otherwise one error status comes after all entries are logged.
  if (errores.empty()) return {};
  return Status::Error("Json Invalido");
}

}  // namespace

Status RestComprobante::ValidateStruct(const RegComprobante& record) {
  return ValidarRegistro(*this, record);
}

Status RestComprobante::ValidateStruct(const DatosCliente& record) {
  return ValidarRegistro(*this, record);
}

// Returns the row as a Campos with lower-cased column names. It returns nullopt when there is no
// row and also on any exception, so a failed query reads as not found.
std::optional<helper::Campos> LeerFila(helper::ConnSQL& conn, const std::string& sql,
                                       const std::vector<helper::Value>& args) {
  std::optional<helper::Campos> fila;
  try {
    helper::RowsEx rows = conn.CursorSQL(sql, args);
    const auto columnas = rows.Columns();
    // Each row replaces the one before, so with several rows the last is kept.
    while (rows.Next()) {
      fila.emplace();
      for (std::size_t i = 0; i < columnas.size(); ++i) {
        std::string nombre = columnas[i];
        std::transform(nombre.begin(), nombre.end(), nombre.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        fila->Add(nombre, rows.Row()[i]);
      }
    }
  } catch (const std::exception&) {
    fila.reset();
  }
  return fila;
}

// The profile row joined with its user's row, where null user columns read as '' or 0. With no
// match the Campos is empty, and callers treat a codigo_perfil of 0 as invalid.
helper::Campos LeerPerfil(helper::ConnSQL& conn, std::int64_t codigo_perfil,
                          const std::string& usuario) {
  return LeerFila(conn,
                  "select p.*, ISNULL(u.codigo_vendedor, '') as codigo_vendedor, "
                  "ISNULL(u.cuenta_fondo, 0) as cuenta_fondo, ISNULL(u.clientes_todos, '') as "
                  "clientes_todos, "
                  "ISNULL(u.opcion_consulta, '') as opcion_consulta from OVGateDB_Perfil p "
                  "inner join OVGateDB_Usuario u on u.codigo_perfil = p.codigo_perfil "
                  "where p.codigo_perfil = ? and u.usuario = ?",
                  {codigo_perfil, usuario})
      .value_or(helper::Campos());
}

// Stores the profile for the checks that follow. An unknown profile, or one not tied to this user,
// logs one invalid-voucher entry.
bool RestComprobante::IniciarPerfil(std::int64_t codigo_perfil) {
  Perfil = LeerPerfil(*Conn, codigo_perfil, Usuario);
  if (Perfil->Get("codigo_perfil").AsInteger() == 0) {
    AddLog("Perfil/Usuario inválido", kComprobanteInvalido);
    return false;
  }
  return true;
}

// ---- Voucher checks.

std::string RestComprobante::PerfilTexto(const char* columna) const {
  // Returns empty text when no profile is loaded, which parses as an empty list.
  return Perfil ? Perfil->Get(columna).AsString() : std::string();
}

bool RestComprobante::EnTablaYLista(const std::string& sql, helper::Value valor,
                                    const ListaPerfil& lista) {
  // An empty list rejects the value before any query is built.
  if (lista.Empty()) return false;
  std::vector<helper::Value> args{std::move(valor)};
  args.insert(args.end(), lista.items.begin(), lista.items.end());
  // `sql` must end with "in"; the value binds first, then the list items. Example: valor 1 with
  // list 1, 3 runs "... nro_de_lis = ? and nro_de_lis in (?, ?)" with 1, 1, 3 and is true only
  // when a row exists.
  return Conn->IntMaxCodigo(sql + " " + lista.In(), args) > 0;
}

// Builds one count query: the client exists and is not disabled, plus any vendor and zone filters
// from the profile.
bool RestComprobante::ClienteAdmitido(const std::string& codigo) {
  std::string sql =
      "select count(*) from gva14 where cod_client = ? and fecha_inha <= '19000101 00:00:00'";
  std::vector<helper::Value> args{codigo};
  bool admitido = true;
  const auto agregar = [&](const char* columna, const ListaPerfil& lista) {
    if (lista.Empty()) {
      admitido = false;
      return;
    }
    sql += std::string(" and ") + columna + " in " + lista.In();
    args.insert(args.end(), lista.items.begin(), lista.items.end());
  };
  // When the profile ties clients to vendors, the client's vendor must be in vendedores, and an
  // empty vendor list rejects every client.
  if (Perfil && Perfil->Get("cliente_vendedor").AsBool()) {
    agregar("cod_vended", LeerListaPerfil(PerfilTexto("vendedores"), false));
  }
  // An empty zone list admits any zone.
  if (const ListaPerfil zonas = LeerListaPerfil(PerfilTexto("zonas"), false); !zonas.Empty()) {
    agregar("cod_zona", zonas);
  }
  // A refused filter and a zero count log the same entry.
  if (!admitido || Conn->IntMaxCodigo(sql, args) == 0) {
    AddLog("Código de cliente " + codigo + " no existe o está inhabilitado", kComprobanteInvalido);
    return false;
  }
  return true;
}

// The client check comes first, then five list checks in fixed order. The first failure logs its
// entry and stops.
bool RestComprobante::ValidarDatos() {
  const RegComprobante& c = cmp;
  // "000000" marks an occasional client. It skips the master lookup but must carry name, address,
  // locality, postal code, province and CUIT in datos_cliente.
  if (c.CodigoCliente != "000000") {
    if (!ClienteAdmitido(c.CodigoCliente)) return false;
  } else {
    const auto& d = c.Cliente;
    if (!d || d->NombreCliente.empty() || d->Domicilio.empty() || d->Localidad.empty() ||
        d->CodigoPostal.empty() || d->CodigoProvincia.empty() || d->Cuit.empty()) {
      AddLog("Json Inválido. Faltan datos de cliente ocasional", kJsonInvalido);
      return false;
    }
  }
  // Each check holds the table query ending in "in", the value, the profile column with its list,
  // whether that list holds numbers, and the failure message.
  const struct {
    const char* sql;
    helper::Value valor;
    const char* lista;
    bool numeros;
    std::string falla;
  } checks[] = {
      {"select count(*) from gva10 where nro_de_lis = ? and nro_de_lis in", c.NumeroLista,
       "listas_precio", true, "Lista de Precios " + std::to_string(c.NumeroLista) + " inválida"},
      {"select count(*) from gva01 where cond_vta = ? and cond_vta in", c.CodigoCondicion,
       "condiciones_venta", true,
       "Condición de Venta " + std::to_string(c.CodigoCondicion) + " inválido"},
      {"select count(*) from gva24 where cod_transp = ? and cod_transp in", c.CodigoTransporte,
       "transportes", false, "Código Transporte " + c.CodigoTransporte + " inválido"},
      {"select count(*) from sta22 where cod_sucurs = ? and cod_sucurs in", c.CodigoDeposito,
       "depositos", false, "Código Depósito " + c.CodigoDeposito + " inválido"},
      {"select count(*) from gva23 where cod_vended = ? and cod_vended in", c.CodigoVendedor,
       "vendedores", false, "Código Vendedor " + c.CodigoVendedor + " inválido"},
  };
  for (const auto& k : checks) {
    if (!EnTablaYLista(k.sql, k.valor, LeerListaPerfil(PerfilTexto(k.lista), k.numeros))) {
      AddLog(k.falla, kComprobanteInvalido);
      return false;
    }
  }
  return true;
}

}  // namespace ov::rest
