/*
 * Helpers shared by the query routes. Named sales queries are parsed once from compiled-in text.
 * LeerLista and LeerObjeto log a failing statement and hand back null instead of throwing. The
 * profile a request works under is either the asked codigo_perfil or, when 0, the user's lowest
 * one. A profile's seller, zone and talonario lists become AND conditions on a ListaPaginada,
 * which ClienteAdmitido and PaginaDeClientes then run against gva14.
 */
#include "service/rest/documents/rest_consultas.h"

#include <spdlog/spdlog.h>

#include <boost/algorithm/string/trim.hpp>
#include <map>
#include <stdexcept>

#include "helper/helper_json.h"
#include "helper/helper_utils.h"
#include "service/rest/documents/rest_comprobante.h"
#include "service/http/http_engine.h"
#include "service/rest/queries.h"

namespace ov::rest {

const std::string& QueryVentas(const std::string& name) {
  // The text is compiled in: parsed once, the same on every request.
  static const std::map<std::string, std::string> queries = [] {
    auto parsed = ParseQueries(queryVentas);
    // If the text fails to parse, the map stays empty and every later lookup throws.
    return parsed ? std::move(*parsed) : std::map<std::string, std::string>{};
  }();
  const auto it = queries.find(name);
  // A name that is present but maps to an empty statement is refused like a missing one.
  if (it == queries.end() || it->second.empty()) {
    throw std::runtime_error("could not to find query " + name);
  }
  return it->second;
}

nlohmann::json LeerLista(helper::ConnSQL& conn, const std::string& sql,
                         const std::vector<helper::Value>& args, int size) {
  try {
    return helper::Helper(conn).DatasetToJSONList(sql, size, args);
  } catch (const helper::SqlError& e) {
    SPDLOG_ERROR("{}: {}", sql, e.what());
    return nullptr;
  }
}

nlohmann::json LeerObjeto(helper::ConnSQL& conn, const std::string& sql,
                          const std::vector<helper::Value>& args, int size) {
  try {
    return helper::Helper(conn).DatasetToJSON(sql, size, args);
  } catch (const helper::SqlError& e) {
    SPDLOG_ERROR("{}: {}", sql, e.what());
    return nullptr;
  }
}

void NuloSegunMarca(nlohmann::json& filas, const char* marca, const char* campo) {
  if (!filas.is_array()) return;
  for (auto& fila : filas) {
    if (!fila.is_object()) continue;
    const auto it = fila.find(marca);
    if (it == fila.end()) continue;
    // Only a nonzero numeric mark nulls the field; the mark itself is erased whatever its value.
    // For example, {"x":5,"m":1} with marca "m" becomes {"x":null}, while {"x":5,"m":0} becomes
    // {"x":5}.
    if (it->is_number() && it->get<double>() != 0) fila[campo] = nullptr;
    fila.erase(marca);
  }
}

std::optional<helper::Campos> ElegirPerfil(helper::ConnSQL& conn, const std::string& usuario,
                                           std::int64_t codigo_perfil) {
  // Zero asks for the lowest profile assigned to the user; a result of 0 here means the user has
  // none.
  if (codigo_perfil == 0) {
    codigo_perfil = conn.IntMaxCodigo(
        "select min(p.codigo_perfil) from OVGateDB_Perfil p inner join OVGateDB_Usuario u "
        "on u.codigo_perfil = p.codigo_perfil where u.usuario = ?",
        {usuario});
    if (codigo_perfil == 0) return std::nullopt;
  }
  return LeerPerfil(conn, codigo_perfil, usuario);
}

helper::Campos PerfilDeLaRuta(const RestBase& rb) {
  const auto elegido =
      ElegirPerfil(*rb.Conn, rb.Usuario, helper::IntNum(rb.GetValueParam("codigo_perfil", "0")));
  if (!elegido) throw BadRequest("Usuario sin perfil asignado");
  // LeerPerfil leaves the row empty when the profile is not the user's, so a zero codigo_perfil
  // marks a profile not assigned to the user.
  if (elegido->Get("codigo_perfil").AsInteger() == 0) throw BadRequest("Perfil inválido");
  return *elegido;
}

void RestringirClientes(const helper::Campos& perfil, ListaPaginada& lista) {
  const std::string vendedor =
      boost::algorithm::trim_copy(perfil.Get("codigo_vendedor").AsString());
  // Both conditions are ANDed, so with an own seller set the client must belong to that seller and
  // the seller must also be listed. An empty seller list admits no client at all.
  if (perfil.Get("cliente_vendedor").AsBool()) {
    const ListaPerfil vendedores = LeerListaPerfil(perfil.Get("vendedores").AsString(), false);
    if (vendedores.Empty()) {
      lista.Condicion(" AND 1 = 0");
    } else {
      lista.Condicion(" AND gva14.cod_vended IN " + vendedores.In(), vendedores.items);
    }
    if (!vendedor.empty()) lista.Condicion(" AND gva14.cod_vended = ?", {vendedor});
  } else if (!vendedor.empty() && perfil.Get("clientes_todos").AsString() != "S") {
    lista.Condicion(" AND gva14.cod_vended = ?", {vendedor});
  }
  const ListaPerfil zonas = LeerListaPerfil(perfil.Get("zonas").AsString(), false);
  // Unlike the seller list, an empty zone list adds no restriction.
  if (!zonas.Empty()) lista.Condicion(" AND gva14.cod_zona IN " + zonas.In(), zonas.items);
}

bool ClienteAdmitido(helper::ConnSQL& conn, const helper::Campos& perfil,
                     const std::string& codigo_cliente) {
  ListaPaginada lista;
  lista.Condicion(" AND gva14.cod_client = ?", {codigo_cliente});
  RestringirClientes(perfil, lista);
  // The base "where 1 = 1" lets every appended condition start with AND.
  return conn.CountIsPositive("select count(*) from gva14 where 1 = 1" + lista.Condiciones(),
                              lista.Args());
}

bool TalonarioDelPerfil(const helper::Campos& perfil, std::int64_t talonario) {
  for (const auto& item : LeerListaPerfil(perfil.Get("talonarios").AsString(), true).items) {
    // Items are compared as integers, so an empty list returns false for any talonario.
    if (helper::Field{item}.AsInteger() == talonario) return true;
  }
  return false;
}

void RestringirTalonarios(const helper::Campos& perfil, const std::string& columna,
                          ListaPaginada& lista) {
  const ListaPerfil talonarios = LeerListaPerfil(perfil.Get("talonarios").AsString(), true);
  if (talonarios.Empty()) {
    // A profile listing no talonarios sees no documents.
    lista.Condicion(" AND 1 = 0");
  } else {
    lista.Condicion(" AND " + columna + " IN " + talonarios.In(), talonarios.items);
  }
}

void PaginaDeClientes(RestBase& rb, Context& ctx, const helper::Campos& perfil, int size_img) {
  FiltroClientes f;
  f.page = helper::IntNum(rb.GetValueParam("page", "0"));
  f.per_page = rb.PerPage;
  f.sort_by = rb.GetValueParam("sort_by", "");
  f.q = rb.GetValueParam("q", "");
  f.codigo_cliente = rb.GetValueParam("codigo_cliente", "");
  f.cuit = rb.GetValueParam("cuit", "");
  f.nombre_cliente = rb.GetValueParam("nombre_cliente", "");
  // A page of no rows finds nothing (and SQL Server refuses FETCH NEXT 0).
  if (f.per_page < 1) return rb.SendJson(ctx, nullptr);
  ListaPaginada lista = ListaMaestroClientes(f);
  // The profile's restriction is appended after the search keys, so both narrow the same page.
  RestringirClientes(perfil, lista);
  try {
    helper::PagedList pagina = lista.Leer(*rb.Conn, QueryVentas("maestro_clientes"), size_img);
    // TotalCount carries the number of every match, not just this page's rows.
    rb.TotalCount = pagina.total;
    rb.SendJson(ctx, pagina.list);
  } catch (const helper::SqlError& e) {
    // A failed read is logged under the route's path and answered as the empty reply.
    SPDLOG_ERROR("{}: {}", rb.Path, e.what());
    rb.SendJson(ctx, nullptr);
  }
}

}  // namespace ov::rest
