// The billing-formula routes: the route table, the as-of-period reads and the three handlers.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <map>
#include <string_view>

#include "helper/helper_json.h"
#include "helper/helper_utils.h"
#include "service/http/json_reply.h"
#include "service/rest/route_util.h"
#include "service/rest/routes.h"
#include "service/rest/zundal/zundal.h"

namespace ov::rest {

namespace {

using helper::Value;
using Json = nlohmann::json;

// One read of a period-dated table. Every text here is the code's own; only values bound as
// parameters come from the request.
struct Lectura {
  // The table name goes into both the outer select and the as-of subquery, so both read the same
  // table.
  const char* tabla;
  // SqlLectura builds the group-by list and the join condition from these names. For example,
  // {"cod_propiedad", "cod_conexion"} gives "cod_propiedad, cod_conexion" and " and
  // m.cod_propiedad = t.cod_propiedad and m.cod_conexion = t.cod_conexion".
  std::vector<const char*> claves;        // the as-of grouping: the key without periodo
  const char* columnas;                   // with the alias t for the table
  const char* uniones = "";               // joins after the table and its as-of join
  // When this is null the read takes no id. Leer's con_id is true exactly when this is set, and
  // then the path's "id" is bound after the period.
  const char* por_id = nullptr;           // the column the path's id names
  const char* orden_al = "";              // order with periodo
  const char* orden_todo = "";            // order without
  // Leer ANDs this with the presence of a period. Without a period the same route answers a list,
  // because several periods of one id can match.
  bool objeto = false;                    // one row with periodo and an id: answered as an object
  // Each name is both a query parameter and a column of t. Leer passes on only the names whose
  // query value is non-empty, and SqlLectura adds one condition for each of them, in the same
  // order.
  std::vector<const char*> filtros = {};  // query values that narrow the rows, when non-empty
};

// SqlLectura compares l.columnas with this constant by pointer. A property read must therefore use
// this very constant, not an equal text, to get the all-columns form when there is no period and
// no id.
constexpr const char* kColumnasPropiedad =
    "t.cod_propiedad, t.descripcion, t.detalle, t.unidad, t.valores, t.periodo, "
    "t.tabla_asociada, t.timestamp";
// The aliases s, cl and tp are introduced by kUnionesConcepto, so this column list only works
// together with those joins.
constexpr const char* kColumnasConcepto =
    "t.*, s.descripcio as desc_articulo, cl.descripcion as desc_clase, tp.descripcion as "
    "desc_tipo";
// The inner join on sta11 leaves out concepts whose article has no sta11 row. The left joins keep
// concepts that have no class or type, with null descriptions.
constexpr const char* kUnionesConcepto =
    " inner join sta11 s with (nolock) on s.cod_articu = t.cod_articu"
    " left join OVCpConceptos_Clase cl with (nolock) on cl.cod_clase = t.cod_clase"
    " left join OVCpConceptos_Tipo tp with (nolock) on tp.cod_tipo = t.cod_tipo";

// Placeholders appear in a fixed order: the period inside the subquery, then the id, then each
// filter in the given order. Leer builds its argument list in that same order. For
// "/zundal/propiedades/:id" with a period, the text is: select the property columns from
// OVCpPropiedades t, joined to the latest periodo <= ? per cod_propiedad, where t.cod_propiedad =
// ?. There is no order by, because orden_al is empty.
std::string SqlLectura(const Lectura& l, bool al_periodo, bool con_id,
                       const std::vector<const char*>& filtros) {
  // Every property row without a period comes with all its columns, hash included.
  const bool todas = !al_periodo && !con_id && l.columnas == kColumnasPropiedad;
  // todas replaces the fixed column list with t.* only for a property list read without a period.
  std::string sql = std::string("select ") + (todas ? "t.*" : l.columnas);
  sql += std::string(" from ") + l.tabla + " t with (nolock)";
  if (al_periodo) {
    std::string grupo, on;
    for (const char* k : l.claves) {
      // A comma goes in front of every key except the first, so a single key gives just its name.
      grupo += std::string(grupo.empty() ? "" : ", ") + k;
      on += std::string(" and m.") + k + " = t." + k;
    }
    // For each key, the subquery picks the latest period that is not after the bound date. Joining
    // on that period together with every key keeps exactly one row per key, the one in force on
    // that date.
    sql += " inner join (select " + grupo + ", max(periodo) as periodo from " + l.tabla +
           " with (nolock) where periodo <= ? group by " + grupo + ") m on m.periodo = t.periodo" +
           on;
  }
  // The joins go after the as-of join and before the where, so the columns can use their aliases
  // and any conditions come last.
  sql += l.uniones;
  std::string where;
  // Every condition starts with " and". This lets the conditions be added in any number without
  // tracking which one is first.
  if (con_id) where += std::string(" and t.") + l.por_id + " = ?";
  for (const char* f : filtros) where += std::string(" and t.") + f + " = ?";
  // substr(4) removes the leading " and", so " and t.a = ? and t.b = ?" becomes " where t.a = ?
  // and t.b = ?". With no conditions, no where is added.
  if (!where.empty()) sql += " where" + where.substr(4);
  const char* orden = al_periodo ? l.orden_al : l.orden_todo;
  // An empty order text adds no order by clause.
  if (*orden) sql += std::string(" order by ") + orden;
  return sql;
}

// The map is keyed by route pattern, the same text as rz.FullPath (for example
// "/zundal/novedades/:id"), not by the concrete request path. It is a function-local static, built
// on the first call and shared by every later call.
const std::map<std::string, Lectura>& Lecturas() {
  static const std::map<std::string, Lectura> t = {
      {"/zundal/propiedades",
       {"OVCpPropiedades",
        {"cod_propiedad"},
        kColumnasPropiedad,
        "",
        nullptr,
        "t.cod_propiedad",
        "t.cod_propiedad, t.periodo"}},
      {"/zundal/propiedades/:id",
       {"OVCpPropiedades",
        {"cod_propiedad"},
        kColumnasPropiedad,
        "",
        "cod_propiedad",
        "",
        "t.periodo",
        true}},
      {"/zundal/propiedades/valores",
       {"OVCpValores_OVCpConexion",
        {"cod_propiedad", "cod_conexion"},
        "t.*",
        "",
        nullptr,
        "t.cod_propiedad, t.cod_conexion",
        "t.cod_propiedad, t.cod_conexion"}},
      {"/zundal/propiedades/:id/valores",
       {"OVCpValores_OVCpConexion",
        {"cod_propiedad", "cod_conexion"},
        "t.*",
        "",
        "cod_propiedad",
        "t.cod_conexion",
        "t.cod_conexion, t.periodo"}},
      {"/zundal/conexion/:id/valores",
       {"OVCpValores_OVCpConexion",
        {"cod_propiedad", "cod_conexion"},
        "t.*",
        "",
        "cod_conexion",
        "t.cod_propiedad",
        "t.cod_propiedad, t.periodo"}},
      {"/zundal/conceptos",
       {"OVCpConceptos",
        {"cod_articu"},
        kColumnasConcepto,
        kUnionesConcepto,
        nullptr,
        "t.cod_articu",
        "t.cod_articu"}},
      {"/zundal/conceptos/:id",
       {"OVCpConceptos",
        {"cod_articu"},
        kColumnasConcepto,
        kUnionesConcepto,
        "cod_articu",
        "",
        "t.periodo",
        true}},
      {"/zundal/novedades",
       {"OVCpNovedades",
        {"cod_novedad"},
        "t.*",
        "",
        nullptr,
        "t.cod_novedad",
        "t.cod_novedad, t.periodo"}},
      {"/zundal/novedades/:id",
       {"OVCpNovedades", {"cod_novedad"}, "t.*", "", "cod_novedad", "", "t.periodo", true}},
      {"/zundal/novedades/valores",
       {"OVCpValores_OVCpNovedades",
        {"cod_novedad"},
        "t.*",
        "",
        nullptr,
        "t.cod_novedad",
        "t.cod_novedad, t.periodo"}},
      {"/zundal/novedades/:id/valores",
       {"OVCpValores_OVCpNovedades",
        {"cod_novedad"},
        "t.*",
        "",
        "cod_novedad",
        "t.cod_novedad",
        "t.cod_novedad, t.periodo",
        false,
        {"estado", "cod_conexion"}}},
  };
  return t;
}

// Reads that are not period-dated.
const std::map<std::string, std::pair<const char*, bool>>& LecturasSimples() {
  // The bool means the statement takes the path's id as its single parameter and is answered as
  // one object. Without the id it is answered as a list.
  static const std::map<std::string, std::pair<const char*, bool>> t = {
      {"/zundal/conceptos/tipo",
       {"select * from OVCpConceptos_Tipo with (nolock) order by cod_tipo", false}},
      {"/zundal/conceptos/tipo/:id",
       {"select * from OVCpConceptos_Tipo with (nolock) where cod_tipo = ?", true}},
      {"/zundal/conceptos/clase",
       {"select * from OVCpConceptos_Clase with (nolock) order by cod_clase", false}},
      {"/zundal/conceptos/clase/:id",
       {"select * from OVCpConceptos_Clase with (nolock) where cod_clase = ?", true}},
  };
  return t;
}

// The assigned concepts of a connection as of the period in the path.
constexpr const char* kConceptosConexion =
    "select c.cod_conexion, a.cod_articu, s.descripcio, a.periodo, a.habilitado"
    " from OVCpConexion c with (nolock)"
    " inner join OVCpConexion_OVCpConceptos a with (nolock) on a.cod_conexion = c.cod_conexion"
    " inner join (select cod_conexion, cod_articu, max(periodo) as periodo"
    " from OVCpConexion_OVCpConceptos with (nolock) where periodo <= ?"
    " group by cod_conexion, cod_articu) m on m.cod_conexion = a.cod_conexion"
    " and m.cod_articu = a.cod_articu and m.periodo = a.periodo"
    " inner join sta11 s with (nolock) on s.cod_articu = a.cod_articu"
    " where c.cod_conexion = ? order by a.cod_articu";

// A query that fails answers no rows; the cause goes to the log.
Json Filas(RestZundal& rz, const std::string& sql, int size, const std::vector<Value>& args,
           bool objeto) {
  // A Helper is built over the request's own connection for each query.
  helper::Helper h(*rz.Conn);
  try {
    // DatasetToJSON answers a single object and DatasetToJSONList an array. The objeto flag chosen
    // by the caller decides which.
    return objeto ? h.DatasetToJSON(sql, size, args) : h.DatasetToJSONList(sql, size, args);
  } catch (const helper::SqlError& e) {
    SPDLOG_ERROR("ZundalGet: {} - {}", sql, e.what());
    // A null JSON value goes back to the caller, which sends it the same way as any other result.
    return Json();
  }
}

// The period is checked before any route is chosen. A period that cannot be read therefore answers
// null even on routes that never use it, such as the simple reads and the connection-concepts
// route.
void Leer(RestZundal& rz, Context& ctx) {
  const std::string& ruta = rz.FullPath;
  // The size_img parameter, 256 when absent, is handed unchanged to every dataset call.
  const int size = static_cast<int>(helper::IntNum(rz.GetValueParam("size_img", "256")));
  const std::string texto_periodo = rz.GetValueParam("periodo", "");
  helper::JsonOVDate periodo;
  // The period is read here in the service's own day-first forms and bound as a date-time, so
  // no server date setting can read it month first.
  const bool al_periodo = !texto_periodo.empty();
  // With no periodo parameter, periodo_ok is true and periodo is never read.
  const bool periodo_ok = !al_periodo || helper::JsonOVDate::FromText(texto_periodo, &periodo);
  const Json nada;
  if (!periodo_ok) return rz.SendJson(ctx, nada);

  // The simple reads are matched first. For them the bool both adds the id argument and selects
  // the object form.
  if (const auto s = LecturasSimples().find(ruta); s != LecturasSimples().end()) {
    std::vector<Value> args;
    if (s->second.second) args.emplace_back(ctx.Param("id"));
    return rz.SendJson(ctx, Filas(rz, s->second.first, size, args, s->second.second));
  }
  // This route has its own statement with two placeholders, period first and connection id second,
  // matching the argument list built below.
  if (ruta == "/zundal/conexion/conceptos/:id/:pp") {
    // A path segment cannot hold "/": the period comes as dd-mm-yyyy there.
    std::string texto_pp = ctx.Param("pp");
    // A pp segment written as dd-mm-yyyy becomes dd/mm/yyyy, the form FromText reads.
    std::replace(texto_pp.begin(), texto_pp.end(), '-', '/');
    helper::JsonOVDate pp;
    if (!helper::JsonOVDate::FromText(texto_pp, &pp)) return rz.SendJson(ctx, nada);
    return rz.SendJson(ctx,
                       Filas(rz, kConceptosConexion, size, {pp.AsTime(), ctx.Param("id")}, false));
  }
  // A route with no entry in either read table answers null. This covers the GET routes for lotes
  // and informes in the route table.
  const auto l = Lecturas().find(ruta);
  if (l == Lecturas().end()) return rz.SendJson(ctx, nada);
  // Property values are served for connections only.
  if ((ruta == "/zundal/propiedades/valores" || ruta == "/zundal/propiedades/:id/valores") &&
      rz.GetValueParam("tabla_asociada", "") != "conexion") {
    return rz.SendJson(ctx, nada);
  }
  const Lectura& lectura = l->second;
  std::vector<Value> args;
  // The order of arguments must match SqlLectura's placeholders: period, then id, then filters.
  if (al_periodo) args.emplace_back(periodo.AsTime());
  const bool con_id = lectura.por_id != nullptr;
  if (con_id) args.emplace_back(ctx.Param("id"));
  std::vector<const char*> filtros;
  // Only filters with a value are bound. For "/zundal/novedades/:id/valores" with only estado
  // given, the where becomes t.cod_novedad = ? and t.estado = ?, with the arguments id and estado
  // in that order.
  for (const char* f : lectura.filtros) {
    const std::string v = rz.GetValueParam(f, "");
    if (v.empty()) continue;
    filtros.push_back(f);
    args.emplace_back(v);
  }
  // Only an object route read as of a period answers one object. Every other read answers a list.
  const bool objeto = lectura.objeto && al_periodo;
  rz.SendJson(ctx, Filas(rz, SqlLectura(lectura, al_periodo, con_id, filtros), size, args, objeto));
}

// The writers by route; /zundal/propiedades/valores picks its writer by tabla_asociada.
const std::map<std::string, const char*>& EscritoresPorRuta() {
  // "/zundal/propiedades/valores" is not in this table. ZundalPost tests for that route before
  // looking here and picks its writer with EscritorValores.
  static const std::map<std::string, const char*> t = {
      {"/zundal/propiedades", "GrabarPropiedades"},
      {"/zundal/conceptos/tipo", "GrabarConceptosTipo"},
      {"/zundal/conceptos/clase", "GrabarConceptosClase"},
      {"/zundal/conceptos", "GrabarConceptos"},
      {"/zundal/novedades", "GrabarNovedades"},
      {"/zundal/novedades/valores", "GrabarNovedadesValores"},
      {"/zundal/lotes/facturacion", "GrabarLotesFacturacion"},
      {"/zundal/calculo_factura", "GrabarCalculoFactura"},
      {"/zundal/conexion/conceptos", "GrabarConexionConceptos"},
  };
  return t;
}

// An unknown or empty tabla_asociada gives null, and ZundalPost then answers the route as
// unsupported.
const char* EscritorValores(const std::string& tabla) {
  static const std::map<std::string, const char*> t = {
      {"sta11", "GrabarPropiedadesValoresSTA11"},
      {"gva14", "GrabarPropiedadesValoresGVA14"},
      {"conexion", "GrabarPropiedadesValoresConexion"},
      {"informes", "GrabarPropiedadesValoresInformes"},
  };
  const auto it = t.find(tabla);
  return it == t.end() ? nullptr : it->second;
}

void Iniciar(RestZundal& rz, Context& ctx) {
  // A failing Init becomes a BadRequest carrying Init's message. Path, FullPath and the query
  // parameters are read only after this has succeeded.
  if (const Status st = rz.Init(ctx); !st.ok()) throw BadRequest(st.message());
}

}  // namespace

void ZundalGet(Context& ctx) {
  RestZundal rz;
  try {
    Iniciar(rz, ctx);
    // PerPage is set after Init, from per_page, with 100 when absent.
    rz.PerPage = helper::IntNum(rz.GetValueParam("per_page", "100"));
    if (rz.Path == "/zundal/test") {
      // The test route runs a local GET on the endpoint named in the query and sends its body as
      // is. When there is no result it answers null.
      if (const auto r = rz.RestLocal("GET", rz.GetValueParam("endpoint", ""), "")) {
        return ctx.Reply(200, kJson, r->cuerpo);
      }
      return rz.SendJson(ctx, Json());
    }
    Leer(rz, ctx);
  } catch (const HttpError&) {
    throw;
  } catch (const std::exception& e) {
    SPDLOG_ERROR("stacktrace from panic: \nGetZundal: {}", e.what());
    throw BadRequest(std::string("GetZundal: ") + e.what());
  }
}

void ZundalPost(Context& ctx) {
  RestZundal rz;
  try {
    Iniciar(rz, ctx);
    const std::string& ruta = rz.FullPath;
    const std::string& body = ctx.body();
    // Any method other than POST that is routed here is answered as unsupported.
    if (ctx.method() != "POST") NoSoportado(rz.Path);
    if (ruta == "/zundal/script/js") {
      const std::string answer = rz.ScriptJavascript(body);
      // An empty script answer counts as a failure and is raised as ErrorLog(rz).
      if (answer.empty()) throw ErrorLog(rz);
      return ctx.Reply(200, kJson, answer);
    }
    bool ok = false;
    if (ruta == "/zundal/novedades/:id/ejecutar") {
      ok = rz.NovedadEjecutar(ctx.Param("id"));
    } else if (ruta == "/zundal/propiedades/valores") {
      // The writer for property values depends on tabla_asociada: sta11, gva14, conexion or
      // informes. Any other value is unsupported.
      const char* escritor = EscritorValores(rz.GetValueParam("tabla_asociada", ""));
      if (!escritor) NoSoportado(rz.Path);
      ok = rz.Grabar(escritor, body);
    } else if (const auto it = EscritoresPorRuta().find(ruta); it != EscritoresPorRuta().end()) {
      ok = rz.Grabar(it->second, body);
    } else {
      NoSoportado(rz.Path);
    }
    // Every writer path ends here. A false result, whether from decoding, validation, a refusal or
    // the transaction, is raised as ErrorLog(rz).
    if (!ok) throw ErrorLog(rz);
    // On success the request body is echoed back unchanged, not the stored row.
    ctx.Reply(200, kJson, body);
  } catch (const HttpError&) {
    throw;
  } catch (const std::exception& e) {
    throw BadRequest(std::string("PostZundal: ") + e.what());
  }
}

// Init runs so that its errors are reported as usual. NoSoportado is called outside the try, so
// every DELETE answers unsupported without the "DeleteZundal: " prefix.
void ZundalDelete(Context& ctx) {
  RestZundal rz;
  try {
    Iniciar(rz, ctx);
  } catch (const HttpError&) {
    throw;
  } catch (const std::exception& e) {
    throw BadRequest(std::string("DeleteZundal: ") + e.what());
  }
  NoSoportado(rz.Path);
}

// Each row gives the method, the route pattern and a handler name. RoutesZundal resolves the name
// through its own map, and the pattern is what handlers later see as FullPath.
const std::vector<FilaRuta>& TablaRutasZundal() {
  static const std::vector<FilaRuta> filas = {
      {"GET", "/zundal/test", "ZundalGet"},
      {"POST", "/zundal/script/js", "ZundalPost"},
      {"GET", "/zundal/propiedades", "ZundalGet"},
      {"GET", "/zundal/propiedades/:id", "ZundalGet"},
      {"POST", "/zundal/propiedades", "ZundalPost"},
      {"POST", "/zundal/propiedades/valores", "ZundalPost"},
      {"GET", "/zundal/propiedades/valores", "ZundalGet"},
      {"GET", "/zundal/propiedades/:id/valores", "ZundalGet"},
      {"GET", "/zundal/conexion/:id/valores", "ZundalGet"},
      {"GET", "/zundal/conceptos/tipo", "ZundalGet"},
      {"GET", "/zundal/conceptos/tipo/:id", "ZundalGet"},
      {"POST", "/zundal/conceptos/tipo", "ZundalPost"},
      {"DELETE", "/zundal/conceptos/tipo/:id", "ZundalDelete"},
      {"GET", "/zundal/conceptos/clase", "ZundalGet"},
      {"GET", "/zundal/conceptos/clase/:id", "ZundalGet"},
      {"POST", "/zundal/conceptos/clase", "ZundalPost"},
      {"DELETE", "/zundal/conceptos/clase/:id", "ZundalDelete"},
      {"GET", "/zundal/conceptos", "ZundalGet"},
      {"GET", "/zundal/conceptos/:id", "ZundalGet"},
      {"POST", "/zundal/conceptos", "ZundalPost"},
      {"GET", "/zundal/novedades", "ZundalGet"},
      {"GET", "/zundal/novedades/:id", "ZundalGet"},
      {"POST", "/zundal/novedades", "ZundalPost"},
      {"GET", "/zundal/novedades/valores", "ZundalGet"},
      {"GET", "/zundal/novedades/:id/valores", "ZundalGet"},
      {"POST", "/zundal/novedades/valores", "ZundalPost"},
      {"POST", "/zundal/novedades/:id/ejecutar", "ZundalPost"},
      {"GET", "/zundal/lotes/facturacion", "ZundalGet"},
      {"GET", "/zundal/lotes/facturacion/:id", "ZundalGet"},
      {"POST", "/zundal/lotes/facturacion", "ZundalPost"},
      {"POST", "/zundal/calculo_factura", "ZundalPost"},
      {"GET", "/zundal/informes", "ZundalGet"},
      {"GET", "/zundal/informes/:id", "ZundalGet"},
      {"POST", "/zundal/informes", "ZundalPost"},
      {"DELETE", "/zundal/informes/:id/:pp", "ZundalDelete"},
      {"GET", "/zundal/conexion/conceptos/:id/:pp", "ZundalGet"},
      {"POST", "/zundal/conexion/conceptos", "ZundalPost"},
      {"DELETE", "/zundal/conexion/conceptos/:id/:pp", "ZundalPost"},
  };
  return filas;
}

void RoutesZundal(RouteGroup& group) {
  const std::map<std::string, Handler> handlers = {
      {"ZundalGet", ZundalGet}, {"ZundalPost", ZundalPost}, {"ZundalDelete", ZundalDelete}};
  // handlers maps the names used in TablaRutasZundal's third column to the three handlers above.
  RegistrarFilas(group, TablaRutasZundal(), handlers);
}

}  // namespace ov::rest
