// The company, user, login and profile routes.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cctype>
#include <set>

#include "helper/helper_json.h"
#include "helper/helper_utils.h"
#include "helper/sql/quote_name.h"
#include "helper/text_case.h"
#include "service/config/config.h"
#include "service/http/json_reply.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/rest/documents/rest_consultas.h"
#include "service/rest/documents/rest_documentos.h"
#include "service/rest/lista_paginada.h"
#include "service/rest/rest_server.h"
#include "service/rest/route_util.h"
#include "service/rest/routes.h"

namespace ov::rest {

namespace {

using Json = nlohmann::json;

// Parses the query value, using the default text when the key is absent.
std::int64_t IntParam(const RestBase& rb, const std::string& key, const char* def) {
  return helper::IntNum(rb.GetValueParam(key, def));
}

// Serves the company and user lists and the login check. It has no profile and reads through the
// RestServer connection.
struct RestMain : RestServer {
  void MainGet(Context& ctx) {
    try {
      Conn->ClearArgs();
      PerPage = IntParam(*this, "per_page", "100");
      // Reaching this handler is the whole check: the reply is a fixed message with no query.
      if (Path == "/login_tango") {
        ctx.Reply(200, kJson, EncodeJson(Json{{"mensaje", "Login Correcto."}}));
        return;
      }
      Json lista;
      // Lists enabled companies where the user holds a permission, matching the user name in upper
      // case.
      if (Path == "/empresas") {
        std::string sql =
            "select distinct e.NombreEmpresa as nombre_empresa, e.NombreBD as nombre_base "
            "from Empresa e inner join Permiso p on p.IDEmpresa = e.IDEmpresa "
            "inner join Usuario u on p.IDUsuario = u.IDUsuario "
            "where e.Habilita = 'S' and upper(u.NombreUsuario) = ?";
        std::vector<helper::Value> args{helper::AsciiUpper(Usuario)};
        const auto& bases = service::GetConfig().RestServer.Bases;
        // A non-empty Bases setting adds one placeholder per name. For example, two bases give "
        // and e.NombreBD in (?, ?)" with both names bound after the user.
        if (!bases.empty()) {
          sql += " and e.NombreBD in (";
          for (std::size_t i = 0; i < bases.size(); ++i) {
            sql += i ? ", ?" : "?";
            args.emplace_back(bases[i]);
          }
          sql += ")";
        }
        lista = LeerLista(*Conn, sql + " order by e.NombreEmpresa", args, 0);
      } else if (Path == "/usuarios") {
        std::string sql =
            "select NombreUsuario as codigo_usuario, NombreCompleto as nombre_usuario "
            "from Usuario";
        std::vector<helper::Value> args;
        // q is matched as a substring of either column, so the same pattern is bound twice.
        if (const std::string q = GetValueParam("q", ""); !q.empty()) {
          sql += " where NombreUsuario like ? or NombreCompleto like ?";
          args = {"%" + q + "%", "%" + q + "%"};
        }
        lista = LeerLista(*Conn, sql + " order by NombreUsuario", args, 0);
      }
      // A path matched by neither branch sends the default-built Json, which is null.
      SendJson(ctx, lista);
    } catch (const HttpError&) {
      throw;
    } catch (const std::exception& e) {
      throw BadRequest(std::string("MainGet: ") + e.what());
    }
  }
};

// The company context of a profile route and what the prologue read.
struct RestPerfil : RestBase {
  // Filled by Rutear from PerfilDeLaRuta before any handler except /perfiles runs, and read by all
  // the others.
  helper::Campos perfil;
  int size_img = 256;

  void Rutear(Context& ctx, RestServer& dic);
  void Login(Context& ctx, RestServer& dic);
  void Clientes(Context& ctx);
  void Cliente(Context& ctx);
  void ConsultaComprobantes(Context& ctx);
  void ConsultaSinCae(Context& ctx);
  void Pendientes(Context& ctx);
  void DetallePendiente(Context& ctx);
};

// Builds two contexts: dic, whose connection serves the printer and user lists, and rp for the
// company routes. A failed Init of either becomes a BadRequest before any routing.
void PerfilGet(Context& ctx) {
  RestServer dic;
  if (Status st = dic.Init(ctx); !st.ok()) throw BadRequest(st.message());
  RestPerfil rp;
  if (Status st = rp.Init(ctx); !st.ok()) throw BadRequest(st.message());
  try {
    rp.Rutear(ctx, dic);
  } catch (const HttpError&) {
    throw;
  } catch (const std::exception& e) {
    throw BadRequest(std::string("PerfilGet: ") + e.what());
  }
}

// /perfiles is answered before the route's profile is read and lists only the profiles linked to
// the user.
void RestPerfil::Rutear(Context& ctx, RestServer& dic) {
  Conn->ClearArgs();
  PerPage = IntParam(*this, "per_page", "100");
  size_img = static_cast<int>(IntParam(*this, "size_img", "256"));
  if (Path == "/perfiles") {
    return SendJson(
        ctx, LeerLista(*Conn,
                       "select p.codigo_perfil as codigo_perfil, p.desc_perfil as desc_perfil "
                       "from OVGateDB_Perfil p "
                       "inner join OVGateDB_Usuario u on u.codigo_perfil = "
                       "p.codigo_perfil where u.usuario = ? order by p.codigo_perfil",
                       {Usuario}, 0));
  }
  perfil = PerfilDeLaRuta(*this);

  if (Path == "/login") return Login(ctx, dic);
  if (Path == "/clientes") return Clientes(ctx);
  if (Path == "/cliente") return Cliente(ctx);
  if (Path == "/consulta_comprobantes") return ConsultaComprobantes(ctx);
  if (Path == "/consulta_comprobantes_sin_cae") return ConsultaSinCae(ctx);
  if (Path == "/remitos_pendientes" || Path == "/pedidos_pendientes" ||
      Path == "/pedidos_pendientes_remitir" || Path == "/cotizaciones_pendientes") {
    return Pendientes(ctx);
  }
  // Every /detalle_ path goes to DetallePendiente, which checks the exact path against its own
  // set.
  if (Path.rfind("/detalle_", 0) == 0) return DetallePendiente(ctx);
  // SalidaDocumento returns false for any path other than its four output routes, and those fall
  // to the null reply.
  if (SalidaDocumento(*this, ctx, perfil)) return;
  SendJson(ctx, nullptr);
}

// ---- /login

constexpr const char* kPerfilLogin =
    "select p.codigo_perfil, p.desc_perfil, p.leyenda_1, p.leyenda_2, p.leyenda_3, p.leyenda_4, "
    "p.leyenda_5, p.titulo_leyenda_1, p.titulo_leyenda_2, p.titulo_leyenda_3, p.titulo_leyenda_4, "
    "p.titulo_leyenda_5, p.exige_firma, p.cliente_ocacional, p.recibo_cuenta, p.edita_precio, "
    "p.edita_cantidad, p.edita_descuento, p.edita_leyenda, p.edita_fecha, "
    "p.edita_condicion_venta, p.edita_transporte, p.edita_lista_precio, p.edita_talonario, "
    "p.edita_deposito, p.edita_vendedor, p.edita_impresora_ip, p.consulta_comprobante, "
    "p.ingreso_comprobante, p.cobro_comprobante, p.ingreso_stock, p.edita_descripcion, "
    "u.codigo_vendedor, (select max(importes) from tganum) as decimal_importes, "
    "(select max(precios) from tganum) as decimal_precios, "
    "(select max(cantidades) from tganum) as decimal_cantidades "
    "from OVGateDB_Perfil p inner join OVGateDB_Usuario u on u.codigo_perfil = p.codigo_perfil "
    "where p.codigo_perfil = ? and u.usuario = ?";

// Builds the login reply from the profile and user row, then adds the lists the profile allows,
// the shared catalogues, the item code lengths, the occasional-client defaults and the company
// data.
void RestPerfil::Login(Context& ctx, RestServer& dic) {
  const std::int64_t codigo = perfil.Get("codigo_perfil").AsInteger();
  // The first row must read: its failure fails the route.
  Json r = helper::Helper(*Conn).DatasetToJSON(kPerfilLogin, size_img, {codigo, Usuario});

  // clave is the reply key and columna_perfil the profile column holding the codes. numeros says
  // whether the codes are numeric. siempre sends an empty array when the profile lists none, where
  // the other keys are left out.
  struct ListaDePerfil {
    const char* clave;
    const char* columna_perfil;
    bool numeros;
    bool siempre;
    const char* select;  // up to the column of the IN
    const char* orden;
  };
  // The talonario query keeps only rows whose fecha_vto passes its expiry condition. Each select
  // ends just before the IN list that In() supplies.
  static const ListaDePerfil kListas[] = {
      {"transportes", "transportes", false, true,
       "select cod_transp as codigo_transporte, nombre_tra as desc_transporte from gva24 "
       "where cod_transp in ",
       " order by cod_transp"},
      {"depositos", "depositos", false, true,
       "select cod_sucurs as codigo_deposito, nombre_suc as desc_deposito from sta22 "
       "where cod_sucurs in ",
       " order by cod_sucurs"},
      {"talonarios", "talonarios", true, false,
       "select comprob as tipo_comprobante, talonario as talonario, descrip as desc_talonario "
       "from gva43 "
       "where (fecha_vto >= GETDATE() or fecha_vto is null or fecha_vto <= '19000101 00:00:00') "
       "and talonario in ",
       " order by talonario"},
      {"condiciones_venta", "condiciones_venta", true, false,
       "select cond_vta as codigo_condicion, desc_cond as desc_condicion, contado as contado from "
       "gva01 "
       "where cond_vta in ",
       " order by cond_vta"},
      {"listas_precio", "listas_precio", true, false,
       "select nro_de_lis as numero_lista, nombre_lis as desc_lista, decimales as decimales from "
       "gva10 "
       "where nro_de_lis in ",
       " order by nro_de_lis"},
      {"cuentas_fondo", "cuentas_fondo", true, false,
       "select cod_cta as codigo_cuenta, descripcio as desc_cuenta, tipo as tipo_cuenta "
       "from sba01 where cod_cta in ",
       " order by cod_cta"},
      {"vendedores", "vendedores", false, false,
       "select cod_vended as codigo_vendedor, nombre_ven as nombre_vendedor from gva23 "
       "where cod_vended in ",
       " order by cod_vended"},
  };
  for (const auto& l : kListas) {
    // Each list comes from its profile column. Its codes are bound one per placeholder, so no code
    // is pasted into the SQL.
    const ListaPerfil items = LeerListaPerfil(perfil.Get(l.columna_perfil).AsString(), l.numeros);
    if (items.Empty()) {
      if (l.siempre) r[l.clave] = Json::array();
      continue;
    }
    r[l.clave] = LeerLista(*Conn, l.select + items.In() + l.orden, items.items, size_img);
  }
  r["categorias_iva"] =
      LeerLista(*Conn,
                "select cod_categoria_iva as codigo_categoria_iva, "
                "desc_categoria_iva as desc_categoria_iva from CATEGORIA_IVA order by 1",
                {}, size_img);
  r["provincias"] = LeerLista(*Conn,
                              "select cod_provin as codigo_provincia, nombre_pro as "
                              "desc_provincia, cod_pais as codigo_pais from gva18 order by 1",
                              {}, size_img);
  r["zonas"] = LeerLista(
      *Conn, "select cod_zona as codigo_zona, nombre_zon as desc_zona from gva05 order by cod_zona",
      {}, size_img);
  // Printers are read through dic's connection, not the company one, and only when the profile
  // lists any.
  if (const ListaPerfil ips = LeerListaPerfil(perfil.Get("impresoras_ip").AsString(), true);
      !ips.Empty()) {
    r["impresoras_ip"] =
        LeerLista(*dic.Conn,
                  "select id_impresora_ip as id_impresora_ip, descripcion as descripcion, ip_dns "
                  "as ip_dns, puerto as puerto from "
                  "OVGateDB_ImpresoraIP where id_impresora_ip in " +
                      ips.In() + " order by id_impresora_ip",
                  ips.items, size_img);
  }
  // Favourites use the client query, limited to the clients linked to this profile code.
  Json favoritos =
      LeerLista(*Conn,
                RellenarSql(QueryVentas("cliente"),
                            {" AND gva14.cod_client IN (select cod_client from OVGateDB_Cliente "
                             "where codigo_perfil = ?)"}),
                {codigo}, size_img);
  // The client columns only: the seller belongs to the client queries.
  if (favoritos.is_array()) {
    // Only array rows are touched. erase on a key a row lacks does nothing.
    for (auto& c : favoritos) {
      c.erase("codigo_vendedor");
      c.erase("nombre_vendedor");
    }
  }
  r["clientes_favoritos"] = favoritos;
  r["bancos"] = LeerLista(
      *Conn, "select cod_banco as codigo_banco, desc_banco as desc_banco from banco order by 1", {},
      size_img);
  r["nombre_base"] = NombreBase;
  const Json sta16 = LeerObjeto(
      *Conn,
      "select long_fam_a as long_fam_a, long_gru_a as long_gru_a, long_ind_a as long_ind_a "
      "from sta16",
      {}, 0);
  // Accepts a JSON number or numeric text. A missing row, missing key or other type reads as 0.
  const auto entero = [](const Json& o, const char* k) -> std::int64_t {
    if (!o.is_object() || !o.contains(k)) return 0;
    const Json& v = o[k];
    if (v.is_number()) return v.get<std::int64_t>();
    return v.is_string() ? helper::IntNum(v.get<std::string>()) : 0;
  };
  r["longitud_familia"] = entero(sta16, "long_fam_a");
  r["longitud_grupo"] = entero(sta16, "long_gru_a");
  r["longitud_individuo"] = entero(sta16, "long_ind_a");
  const Json gva16 =
      LeerObjeto(*Conn,
                 "select top 1 dias_vigen as dias_vigen, tip_doc_de as tip_doc_de, zona_poten as "
                 "zona_poten, prov_ocasi as prov_ocasi from gva16",
                 {}, 0);
  r["dias_vigencia_cotizacion"] = entero(gva16, "dias_vigen");
  // The occasional-client defaults are sent only when the document type read is above zero. Their
  // zone and province fall back to empty text when they are not strings.
  if (const std::int64_t tip = entero(gva16, "tip_doc_de"); tip > 0) {
    const auto texto = [&](const char* k) {
      return gva16[k].is_string() ? gva16[k].get<std::string>() : std::string();
    };
    r["cliente_ocacional_defecto"] = {{"tipo_documento", tip},
                                      {"codigo_zona", texto("zona_poten")},
                                      {"codigo_provincia", texto("prov_ocasi")}};
  }
  if (EsSupervisor(Usuario) || perfil.Get("opcion_consulta").AsString() == "Todos") {
    r["usuarios"] = LeerLista(*dic.Conn,
                              "select NombreUsuario as codigo_usuario, NombreCompleto as "
                              "nombre_usuario from Usuario order by NombreUsuario",
                              {}, 0);
  }
  Json empresa =
      LeerObjeto(*Conn,
                 "select top 1 nombre_comercial as nombre_comercial, calle as calle, nro_domic as "
                 "nro_domic, localidad as localidad, logo_empresa as logo_empresa from Empresa",
                 {}, size_img);
  // When the company row cannot be read, an empty object is sent instead, so the key is always
  // present.
  r["datos_empresa"] = empresa.is_object() ? empresa : Json::object();
  SendJson(ctx, r);
}

// ---- clients

void RestPerfil::Clientes(Context& ctx) { PaginaDeClientes(*this, ctx, perfil, size_img); }

// True only for a non-empty name made of std::isalnum characters or underscores.
bool NombreDeColumna(const std::string& nombre) {
  return !nombre.empty() && std::all_of(nombre.begin(), nombre.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '_';
  });
}

// Finds one client by optional code and CUIT. Any query key holding '@' after its first character
// names a GVA14 column to match. For example, "cuit@" keeps "cuit" and binds its first value.
void RestPerfil::Cliente(Context& ctx) {
  ListaPaginada lista;
  if (const std::string codigo = GetValueParam("codigo_cliente", ""); !codigo.empty()) {
    lista.Condicion(" AND gva14.cod_client = ?", {codigo});
  }
  if (const std::string cuit = GetValueParam("cuit", ""); !cuit.empty()) {
    lista.Condicion(" AND gva14.cuit = ?", {cuit});
  }
  std::map<std::string, std::string> columnas;  // upper-cased name -> the catalogue's
  bool catalogo_leido = false;
  for (const auto& [clave, valores] : ctx.query()) {
    const auto arroba = clave.find('@');
    // Keys without '@', keys starting with '@' and keys with no value are skipped.
    if (arroba == std::string::npos || arroba == 0 || valores.empty()) continue;
    // The column catalogue is read lazily, at most once, and only when such a key appears.
    if (!catalogo_leido) {
      for (const auto& fila :
           LeerLista(*Conn,
                     "select column_name as column_name from information_schema.columns "
                     "where table_name = 'GVA14'",
                     {}, 0)) {
        const std::string n = fila.value("column_name", std::string());
        columnas[helper::AsciiUpper(n)] = n;
      }
      catalogo_leido = true;
    }
    std::string nombre = clave;
    nombre.erase(std::remove(nombre.begin(), nombre.end(), '@'), nombre.end());
    const auto it = columnas.find(helper::AsciiUpper(nombre));
    // A name that fails the check or is not in the catalogue ends the whole request with the null
    // reply, not just this filter.
    if (!NombreDeColumna(nombre) || it == columnas.end()) return SendJson(ctx, nullptr);
    // The catalogue's own spelling of the column is quoted into the SQL. The value stays a bound
    // argument.
    lista.Condicion(" AND gva14." + helper::QuoteName(it->second) + " = ?", {valores.front()});
  }
  // The profile's client restriction is added after the query filters.
  RestringirClientes(perfil, lista);
  SendJson(ctx, LeerObjeto(*Conn, RellenarSql(QueryVentas("cliente"), {lista.Condiciones()}),
                           lista.Args(), size_img));
}

// ---- documents entered

struct TablaConsulta {
  // tipo is the voucher code the entry serves. consulta is the query name. The other fields are
  // the column names that the filters paste into SQL.
  const char* tipo;  // "" for the sales vouchers
  const char* consulta;
  const char* talonario;
  const char* usuario;
  const char* cliente;
};

// Entries are matched by non-empty tipo. The last one serves any other type, since it is the
// default chosen below.
constexpr TablaConsulta kConsultas[] = {
    {"PED", "consulta_comprobantes_ped", "gva21.talon_ped", "gva21.usuario_ingreso",
     "gva21.cod_client"},
    {"COT", "consulta_comprobantes_cot", "gva08.talonario", "gva08.usuario_ingreso",
     "gva08.cod_client"},
    {"REM", "consulta_comprobantes_rem", "sta14.talonario", "sta14.usuario_ingreso",
     "sta14.cod_pro_cl"},
    {"REC", "consulta_comprobantes_rec", "gva12.talonario", "gva12.usuario_ingreso",
     "gva12.cod_client"},
    {"", "consulta_comprobantes_fac", "gva12.talonario", "gva12.usuario_ingreso",
     "gva12.cod_client"},
};

void RestPerfil::ConsultaComprobantes(Context& ctx) {
  const helper::DateTime desde = helper::StrToDateTime(GetValueParam("fecha_desde", ""));
  const helper::DateTime hasta = helper::StrToDateTime(GetValueParam("fecha_hasta", ""));
  const std::string texto = GetValueParam("texto_cliente", "");
  const std::string tipo = GetValueParam("tipo_comprobante", "");
  std::string usuario = helper::AsciiUpper(GetValueParam("usuario_ingreso", ""));
  const std::int64_t talonario = IntParam(*this, "talonario", "0");
  const std::string nro_desde = GetValueParam("comprobante_desde", "");
  const std::string nro_hasta = GetValueParam("comprobante_hasta", "");
  std::vector<helper::Value> clientes;
  for (const auto& c : LeerListaPerfil(GetValueParam("clientes", ""), false).items) {
    clientes.push_back(c);
  }

  if (!EsSupervisor(Usuario)) {
    const std::string propio = helper::AsciiUpper(Usuario);
    const bool todos = perfil.Get("opcion_consulta").AsString() == "Todos";
    if (usuario.empty() && !todos) usuario = propio;
    if ((!usuario.empty() && usuario != propio && !todos) ||
        !perfil.Get("consulta_comprobante").AsBool()) {
      return SendJson(ctx, nullptr);
    }
  }

  // Starts at the sales entry and moves to the entry whose non-empty tipo equals the request's.
  const TablaConsulta* t = &kConsultas[4];
  for (const auto& c : kConsultas) {
    if (*c.tipo && tipo == c.tipo) t = &c;
  }
  const bool ventas = !*t->tipo;
  ListaPaginada lista;
  // An empty condition text only binds arguments for placeholders already in the stored query.
  // Sales and REC bind tipo first, then both dates, so this order must match the query.
  if (ventas || tipo == "REC") lista.Condicion("", {tipo});
  lista.Condicion("", {desde, hasta});
  RestringirTalonarios(perfil, t->talonario, lista);
  if (!usuario.empty()) {
    lista.Condicion(std::string(" AND UPPER(") + t->usuario + ") = ?", {usuario});
  }
  if (!texto.empty()) {
    const std::string c = t->cliente;
    // A client coded '000000' is matched on its gva38 name and CUIT, any other client on gva14's.
    // The same pattern is bound three times.
    const auto ocasional = [&](const char* propio, const char* gva38) {
      return "CASE WHEN " + c + " = '000000' THEN gva38." + gva38 + " ELSE gva14." + propio +
             " END";
    };
    const std::string patron = "%" + texto + "%";
    lista.Condicion(" AND (" + c + " LIKE ? OR " + ocasional("razon_soci", "razon_soci") +
                        " LIKE ? OR " + ocasional("cuit", "n_cuit") + " LIKE ?)",
                    {patron, patron, patron});
  }
  // Talonario, number range and client list apply only to sales vouchers. The range is used only
  // when both ends are given.
  if (ventas) {
    if (talonario > 0) lista.Condicion(" AND gva12.talonario = ?", {talonario});
    if (!nro_desde.empty() && !nro_hasta.empty()) {
      lista.Condicion(" AND gva12.n_comp BETWEEN ? AND ?", {nro_desde, nro_hasta});
    }
    if (!clientes.empty()) {
      ListaPerfil l;
      l.items = clientes;
      lista.Condicion(" AND gva12.cod_client IN " + l.In(), clientes);
    }
  }
  SendJson(ctx, LeerLista(*Conn, RellenarSql(QueryVentas(t->consulta), {lista.Condiciones()}),
                          lista.Args(), size_img));
}

// Lists vouchers from the stored query for those without CAE. They are limited to the profile's
// talonarios and optionally to one type and one talonario above zero.
void RestPerfil::ConsultaSinCae(Context& ctx) {
  const std::int64_t talonario = IntParam(*this, "talonario", "0");
  const std::string tipo = GetValueParam("tipo_comprobante", "");
  ListaPaginada lista;
  RestringirTalonarios(perfil, "gva12.talonario", lista);
  if (!tipo.empty()) lista.Condicion(" AND gva12.t_comp = ?", {tipo});
  if (talonario > 0) lista.Condicion(" AND gva12.talonario = ?", {talonario});
  SendJson(ctx, LeerLista(*Conn,
                          RellenarSql(QueryVentas("consulta_comprobantes_sin_cae"),
                                      {lista.Condiciones()}),
                          lista.Args(), size_img));
}

// ---- pending documents

void RestPerfil::Pendientes(Context& ctx) {
  const std::string cliente = GetValueParam("codigo_cliente", "");
  // A client code is required. Without it the reply is null and no query runs.
  if (cliente.empty()) return SendJson(ctx, nullptr);
  // Both order paths use gva21.talon_ped. The query is named by the path without its leading
  // slash.
  const char* columna = Path == "/remitos_pendientes"        ? "sta14.talonario"
                        : Path == "/cotizaciones_pendientes" ? "gva08.talonario"
                                                             : "gva21.talon_ped";
  ListaPaginada lista;
  // The client code binds the stored query's first placeholder, ahead of the talonario
  // restriction.
  lista.Condicion("", {cliente});
  RestringirTalonarios(perfil, columna, lista);
  SendJson(ctx, LeerLista(*Conn, RellenarSql(QueryVentas(Path.substr(1)), {lista.Condiciones()}),
                          lista.Args(), size_img));
}

void RestPerfil::DetallePendiente(Context& ctx) {
  static const std::set<std::string> kDetalles = {
      "/detalle_remito_pendiente", "/detalle_pedido_pendiente", "/detalle_pedido_pendiente_remitir",
      "/detalle_cotizacion_pendiente"};
  // Talonario 0, the default, passes only if the profile's check accepts it.
  const std::int64_t talonario = IntParam(*this, "talonario", "0");
  // A document of a talonario the profile does not list is not the user's to copy.
  if (!kDetalles.count(Path) || !TalonarioDelPerfil(perfil, talonario)) {
    return SendJson(ctx, nullptr);
  }
  // The arguments are bound in the order the stored query expects: price list, talonario, then
  // document number.
  Json filas = LeerLista(
      *Conn, QueryVentas(Path.substr(1)),
      {IntParam(*this, "numero_lista", "0"), talonario, GetValueParam("numero_comprobante", "")},
      size_img);
  // A delivery-note line is listed also when the asked list has no price for it.
  if (Path == "/detalle_remito_pendiente") NuloSegunMarca(filas, "sin_precio", "precio");
  SendJson(ctx, filas);
}

}  // namespace

// The four output paths registered here reach SalidaDocumento through Rutear after the profile is
// read.
void RoutesMain(RouteGroup& group) {
  group.GET("/empresas", Bind(&RestMain::MainGet));
  group.GET("/usuarios", Bind(&RestMain::MainGet));
  group.GET("/login_tango", Bind(&RestMain::MainGet));
  for (const char* path :
       {"/perfiles", "/login", "/clientes", "/cliente", "/consulta_comprobantes",
        "/consulta_comprobantes_sin_cae", "/grabar_pdf_comprobante", "/pdf_email",
        "/pdf_comprobante", "/typ_comprobante", "/remitos_pendientes", "/detalle_remito_pendiente",
        "/pedidos_pendientes", "/detalle_pedido_pendiente", "/pedidos_pendientes_remitir",
        "/detalle_pedido_pendiente_remitir", "/cotizaciones_pendientes",
        "/detalle_cotizacion_pendiente"}) {
    group.GET(path, PerfilGet);
  }
}

}  // namespace ov::rest
