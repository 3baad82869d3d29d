// The stock routes: article queries, paged article lists, code lists, the two article trees,
// and the posts of stock movements and new articles.
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <vector>

#include "helper/helper_json.h"
#include "helper/helper_utils.h"
#include "service/http/json_reply.h"
#include "service/rest/documents/rest_stock.h"
#include "service/rest/lista_paginada.h"
#include "service/rest/queries.h"
#include "service/rest/route_util.h"
#include "service/rest/routes.h"

namespace ov::rest {

namespace {

using Json = nlohmann::json;
using helper::Value;

// The price lists a profile lets its user see; a profile that lists none restricts nothing.
ListaPerfil ListasDelPerfil(const helper::Campos& perfil) {
  return LeerListaPerfil(perfil.Get("listas_precio").AsString(), true);
}
// An empty profile list admits every value; otherwise the value must equal one of its items, so
// with profile lists {1, 3} a request for list 2 is refused and one for 3 passes.
bool ListaAdmitida(const ListaPerfil& listas, const Value& lista) {
  return listas.Empty() ||
         std::find(listas.items.begin(), listas.items.end(), lista) != listas.items.end();
}

// Named SQL texts of the stock routes, filled by MustLoadFromString from queryStock; kQueries
// pairs each tag name with the member that receives its text.
struct ConsultasStock {
  std::string Articulo, ArticuloStock, ArticuloImagenResto, ArticuloPrecios, MaestroArticulos,
      Articulos, ArticulosStock, ArticulosUnidadCompra, ArticulosPrecios;
  static constexpr QueryTag<ConsultasStock> kQueries[] = {
      {"articulo", &ConsultasStock::Articulo},
      {"articulo_stock", &ConsultasStock::ArticuloStock},
      {"articulo_imagen_resto", &ConsultasStock::ArticuloImagenResto},
      {"articulo_precios", &ConsultasStock::ArticuloPrecios},
      {"maestro_articulos", &ConsultasStock::MaestroArticulos},
      {"articulos", &ConsultasStock::Articulos},
      {"articulos_stock", &ConsultasStock::ArticulosStock},
      {"articulos_unidad_compra", &ConsultasStock::ArticulosUnidadCompra},
      {"articulos_precios", &ConsultasStock::ArticulosPrecios},
  };
};

// The children of a folder, and of a category, ordered by name.
constexpr const char* kCarpetas =
    "SELECT f.idfolder AS id_folder, f.descrip AS descripcion, f.idparent AS id_parent, "
    "(SELECT COUNT(*) FROM STA11FLD c WHERE c.idparent = f.idfolder) AS child_count, "
    "(SELECT COUNT(*) FROM STA11ITC i WHERE i.idfolder = f.idfolder) AS item_count "
    "FROM STA11FLD f WHERE ISNULL(f.idparent, '') = ? ORDER BY f.descrip";
// Top-level rubros are the rows whose rub_padre is -1, the value GetArbolRubros and the rubros
// route start from; in kCarpetas ISNULL lets a root folder with a null parent match an empty
// parent id.
constexpr const char* kRubros =
    "SELECT r.cod_rubro AS codigo_rubro, r.nom_rubro AS descripcion_rubro, "
    "r.rub_padre AS codigo_rubro_padre, r.favorito AS favorito, "
    "(SELECT COUNT(*) FROM TRA08 c WHERE c.rub_padre = r.cod_rubro) AS child_count "
    "FROM TRA08 r WHERE r.rub_padre = ? ORDER BY r.nom_rubro";

// A tree walk goes no deeper: parent links that loop through ids not yet seen still end.
constexpr int kProfundidadMaxima = 64;

}  // namespace

// The tree builder and the GET handler of the stock routes.
class RestServerStock : public RestComprobante {
 public:
  Json GetArbolClasificador() {
    const std::string top = Conn->GetDescripcion(
        "SELECT idfolder FROM STA11FLD WHERE UPPER(descrip) = 'TODOS' AND "
        "ISNULL(idparent, '') = ''",
        "1");
    Json lista = Json::array();
    // The root is seeded as seen so a folder that names it as a child is listed but not descended
    // into again.
    std::set<std::string> vistos{top};
    VisitarCarpeta(top, 0, vistos, lista);
    return lista;
  }

  // Same walk over rubros: rows of every level go into one flat array, each parent just before its
  // children.
  Json GetArbolRubros() {
    Json lista = Json::array();
    std::set<std::int64_t> vistos{-1};
    VisitarRubro(-1, 0, vistos, lista);
    return lista;
  }

  // HttpError passes through unchanged; any other exception is logged and turned into a BadRequest
  // prefixed with "GetStock: ".
  void StockGet(Context& ctx) {
    try {
      Responder(ctx);
    } catch (const HttpError&) {
      throw;
    } catch (const std::exception& e) {
      SPDLOG_ERROR("stacktrace from panic: \nGetStock: {}", e.what());
      throw BadRequest(std::string("GetStock: ") + e.what());
    }
  }

  // RestStock gets this server's Path and Param before any save, since its save methods run on the
  // request's body in StrJson.
  void StockPost(Context& ctx) {
    try {
      RestStock rs(*this);
      rs.Path = Path;
      rs.Param = Param;
      if (Path == "/movimiento_stock") {
        if (!rs.GrabarMovimientoStock(StrJson)) throw ErrorLog(rs);
        // Starts as an error so documento holds a value even if ToJSON throws; a failing ToJSON
        // does not undo the saved movement, its message is sent with the document's talonario,
        // type and number.
        Result<std::string> documento = Status::Error("");
        try {
          documento = rs.ToJSON();
        } catch (const std::exception& e) {
          documento = Status::Error(e.what());
        }
        return SendDocumentoGrabado(ctx, documento, rs.cmp.Talonario, rs.cmp.TipoComprobante,
                                    rs.cmp.NumeroComprobante);
      }
      // codigo_perfil is read only for the article posts; a missing one reads as 0.
      const std::int64_t perfil = helper::IntNum(GetValueParam("codigo_perfil", "0"));
      if (Path == "/articulo") {
        if (!rs.GrabarArticulo(StrJson, perfil)) throw ErrorLog(rs);
        return SendDocumento(ctx, EncodeJson(Json{{"message", "Método " + Path + " ok"}}));
      }
      if (Path == "/articulos") {
        auto [ok, datos] = rs.GrabarArticulos(StrJson, perfil);
        if (!ok) throw ErrorLog(rs);
        // An empty save result is sent as JSON null rather than an empty array.
        nlohmann::ordered_json lista =
            datos.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json::array();
        for (const DatoArticulo& d : datos) lista.push_back(d.ToJson());
        return SendDocumento(ctx, lista.dump());
      }
      NoSoportado(Path);
    } catch (const HttpError&) {
      throw;
    } catch (const std::exception& e) {
      throw BadRequest(std::string("StockPost: ") + e.what());
    }
  }

 private:
  // A failed list read is logged and reads as no rows.
  Json Lista(const std::string& sql, int size, const std::vector<Value>& args = {}) {
    try {
      // Any exception becomes an empty array, so the caller cannot tell a failed read from a list
      // with no rows.
      return helper::Helper(*Conn).DatasetToJSONList(sql, size, args);
    } catch (const std::exception& e) {
      SPDLOG_ERROR("GetStock: {}", e.what());
      return Json::array();
    }
  }

  // One level of a tree, held whole before its children are read on the same connection.
  std::vector<Json> LeerNivel(const char* origen, const char* sql, Value padre) {
    // An error while reading keeps the rows already read, so a level can come back partial.
    std::vector<Json> nivel;
    try {
      helper::RowsEx rows = Conn->CursorSQL(sql, {std::move(padre)});
      while (rows.Next()) {
        Json fila = Json::object();
        helper::Helper::AddDatasetToJSON(rows, fila, 0);
        nivel.push_back(std::move(fila));
      }
    } catch (const std::exception& e) {
      SPDLOG_ERROR("{}: {}", origen, e.what());
    }
    return nivel;
  }

  void VisitarCarpeta(const std::string& padre, int profundidad, std::set<std::string>& vistos,
                      Json& lista) {
    std::vector<Json> nivel = LeerNivel("GetArbolClasificador", kCarpetas, padre);
    for (Json& fila : nivel) {
      const Json& id = fila["id_folder"];
      // The id becomes the next parent: a string as it is, a number as its text (5 gives "5"), and
      // null as an empty string, which stops the descent.
      const std::string hijo = id.is_string() ? id.get<std::string>()
                               : id.is_null() ? ""
                                              : id.dump();
      lista.push_back(std::move(fila));
      // The row is listed before the checks, so a folder still appears when its children are not
      // read; descent stops on an empty id, at the depth limit, or for an id already seen.
      if (hijo.empty() || profundidad + 1 >= kProfundidadMaxima || !vistos.insert(hijo).second)
        continue;
      VisitarCarpeta(hijo, profundidad + 1, vistos, lista);
    }
  }

  void VisitarRubro(std::int64_t padre, int profundidad, std::set<std::int64_t>& vistos,
                    Json& lista) {
    std::vector<Json> nivel = LeerNivel("GetArbolRubros", kRubros, padre);
    for (Json& fila : nivel) {
      const Json& id = fila["codigo_rubro"];
      const bool leido = id.is_number();
      // The code goes through double and is truncated; a non-numeric code gets no image and its
      // children are not read.
      const std::int64_t hijo = leido ? static_cast<std::int64_t>(id.get<double>()) : 0;
      if (leido) {
        // One extra query per rubro for its image; a non-empty result is encoded to base64 with
        // 256 as the size argument.
        const std::string imagen =
            Conn->GetDescripcion("SELECT imagen FROM TRA08 WHERE cod_rubro = ?", "", {hijo});
        if (!imagen.empty()) fila["imagen"] = helper::EncodeFileToBase64(imagen, 256);
      }
      lista.push_back(std::move(fila));
      if (!leido || profundidad + 1 >= kProfundidadMaxima || !vistos.insert(hijo).second) continue;
      VisitarRubro(hijo, profundidad + 1, vistos, lista);
    }
  }

  // Conditions 1 to 7 of the paged lists, in their order.
  void Condiciones(ListaPaginada& l, const std::string& codigo) const {
    // The free text q is searched over code, description, synonym, additional description and
    // barcode.
    l.Buscar({"sta11.cod_articu", "sta11.descripcio", "sta11.sinonimo", "sta11.desc_adic",
              "sta11.cod_barra"},
             GetValueParam("q", ""));
    // codigo matches either the article code or its barcode, while codigo_barra below matches the
    // barcode only.
    if (!codigo.empty()) {
      l.Condicion(" AND (sta11.cod_articu = ? OR sta11.cod_barra = ?)", {codigo, codigo});
    }
    if (const std::string f = GetValueParam("id_folder", ""); !f.empty()) {
      l.Condicion(" AND sta11.cod_articu IN (SELECT code FROM STA11ITC WHERE idfolder = ?)", {f});
    }
    // A rubro of 0 or below, the default, adds no filter.
    if (const std::int64_t r = helper::IntNum(GetValueParam("codigo_rubro", "0")); r > 0) {
      l.Condicion(" AND sta11.cod_articu IN (SELECT cod_articu FROM TRA12 WHERE cod_rubro = ?)",
                  {r});
    }
    if (const std::string b = GetValueParam("codigo_barra", ""); !b.empty()) {
      l.Condicion(" AND sta11.cod_barra = ?", {b});
    }
    l.Buscar({"sta11.desc_adic"}, GetValueParam("adicional", ""));
    if (const std::string s = GetValueParam("sinonimo", ""); !s.empty()) {
      l.Condicion(" AND sta11.sinonimo = ?", {s});
    }
  }

  // Four sort keys are known; any other sort_by, empty included, is passed with sta11.cod_articu
  // as the fallback order.
  static void Orden(ListaPaginada& l, const std::string& sort_by) {
    l.Ordenar(sort_by,
              {{"code-asc", "sta11.cod_articu ASC"},
               {"code-desc", "sta11.cod_articu DESC"},
               {"alpha-asc", "sta11.descripcio ASC"},
               {"alpha-desc", "sta11.descripcio DESC"}},
              "sta11.cod_articu");
  }

  // Reads the query parameters once for every GET route, then dispatches on Path; the article code
  // is the first non-empty of codigo_articulo, codigo and code, and the depot the first of
  // cod_deposi and codigo_deposito.
  void Responder(Context& ctx) {
    Conn->ClearArgs();
    const std::int64_t page = helper::IntNum(GetValueParam("page", "0"));
    PerPage = helper::IntNum(GetValueParam("per_page", "100"));
    const int size = static_cast<int>(helper::IntNum(GetValueParam("size_img", "256")));
    std::string codigo = GetValueParam("codigo_articulo", "");
    if (codigo.empty()) codigo = GetValueParam("codigo", "");
    if (codigo.empty()) codigo = GetValueParam("code", "");
    std::string deposito = GetValueParam("cod_deposi", "");
    if (deposito.empty()) deposito = GetValueParam("codigo_deposito", "");
    const std::string barra = GetValueParam("codigo_barra", "");
    const std::string sort_by = GetValueParam("sort_by", "");
    const std::int64_t lista = helper::IntNum(GetValueParam("numero_lista", "0"));
    helper::Helper h(*Conn);

    // Negative stock shows as 0, and stock_ventas divides by the sale equivalence only when both
    // are positive: 12 in stock with equivalence 6 gives 2. A failed read sends the empty fila.
    if (Path == "/stock_deposito") {
      Json fila;
      try {
        fila = h.DatasetToJSON(
            "SELECT sta11.cod_articu AS codigo_articulo, sta11.descripcio AS desc_articulo, "
            "ISNULL(sta11.equivale_v, 0) AS equivalencia, "
            "ISNULL(ms.cod_medida, '') AS unidad_medida_stock, "
            "ISNULL(mv.cod_medida, '') AS unidad_medida_ventas, "
            "sta19.cod_deposi AS codigo_deposito, sta22.nombre_suc AS desc_deposito, "
            "CASE WHEN sta19.cant_stock > 0 THEN sta19.cant_stock ELSE 0 END AS stock, "
            "CASE WHEN sta19.cant_stock > 0 AND sta11.equivale_v > 0 "
            "THEN sta19.cant_stock / sta11.equivale_v ELSE 0 END AS stock_ventas "
            "FROM sta11 LEFT JOIN medida ms ON ms.id_medida = sta11.id_medida_stock "
            "LEFT JOIN medida mv ON mv.id_medida = sta11.id_medida_ventas "
            "JOIN sta19 ON sta19.cod_articu = sta11.cod_articu "
            "JOIN sta22 ON sta22.cod_sucurs = sta19.cod_deposi "
            "WHERE sta11.cod_articu = ? AND sta19.cod_deposi = ? ORDER BY sta11.cod_articu",
            size, {codigo, deposito});
      } catch (const std::exception& e) {
        SPDLOG_ERROR("GetStock: {}", e.what());
      }
      return SendJson(ctx, fila);
    }
    // With PerPage of 0 or below nothing is read and the default PagedList supplies the total and
    // the list.
    if (Path == "/maestro_articulos") {
      const auto q = MustLoadFromString<ConsultasStock>(queryStock);
      ListaPaginada l;
      Orden(l, sort_by);
      Condiciones(l, codigo);
      l.Paginar(page, PerPage);
      l.ClavesPrimero();
      helper::PagedList p;
      if (PerPage > 0) {
        try {
          p = l.Leer(*Conn, q.MaestroArticulos, size);
        } catch (const std::exception& e) {
          SPDLOG_ERROR("GetStock: {}", e.what());
        }
      }
      TotalCount = p.total;
      return SendJson(ctx, p.list);
    }
    if (Path == "/articulos") return Articulos(ctx, codigo, deposito, lista, page, size, sort_by);
    // The key comes from the code parameters on /articulo and from the route id on /articulo/:id;
    // a user without a profile, or asking for a list the profile does not admit, gets null. List 0
    // skips that check.
    if (Path == "/articulo" || FullPath == "/articulo/:id") {
      // Prices only of the lists the profile lets its user work with, as the article lists.
      const helper::Campos perfil = PerfilElegido();
      if (perfil.Get("codigo_perfil").AsInteger() == 0) return SendJson(ctx, nullptr);
      const ListaPerfil listas = ListasDelPerfil(perfil);
      if (lista != 0 && !ListaAdmitida(listas, lista)) return SendJson(ctx, nullptr);
      const auto q = MustLoadFromString<ConsultasStock>(queryStock);
      const std::string clave = Path == "/articulo" ? codigo : ctx.Param("id");
      Json art;
      if (!clave.empty()) {
        try {
          // Bound as the list number, then the key twice.
          art = h.DatasetToJSON(q.Articulo, size, {lista, clave, clave});
        } catch (const std::exception& e) {
          SPDLOG_ERROR("GetStock: {}", e.what());
        }
      }
      if (!art.is_object() || art.empty()) return SendJson(ctx, nullptr);
      // RellenarSql fills the stock query's slot with nothing, so stock of every depot is
      // returned.
      art["stock"] = Lista(RellenarSql(q.ArticuloStock, {""}), size, {clave, clave});
      art["imagenes"] = Lista(q.ArticuloImagenResto, size, {clave});
      // With no profile lists every price list is returned; otherwise the key is bound twice,
      // followed by the profile's lists in the order of the placeholders that In() writes.
      if (listas.Empty()) {
        art["precios"] = Lista(q.ArticuloPrecios, size, {clave, clave});
      } else {
        std::vector<Value> args{clave, clave};
        args.insert(args.end(), listas.items.begin(), listas.items.end());
        art["precios"] = Lista(q.ArticulosPrecios +
                                   " WHERE (sta11.cod_articu = ? OR sta11.cod_barra = ?) AND "
                                   "gva10.nro_de_lis IN " +
                                   listas.In() + " ORDER BY gva10.nro_de_lis",
                               size, args);
      }
      return SendJson(ctx, art);
    }
    // The barcode, when given, replaces the code as the second key, and list 0 is passed. This
    // read has no catch of its own, so its errors reach StockGet as a BadRequest.
    if (Path == "/stock") {
      const auto q = MustLoadFromString<ConsultasStock>(queryStock);
      const std::string clave = !barra.empty() ? barra : codigo;
      Json art = h.DatasetToJSON(q.Articulo, size, {0, codigo, clave});
      if (!art.is_object()) art = Json::object();
      Conn->ClearArgs();
      std::vector<Value> args{codigo, clave};
      std::string extra;
      // The depot filter is appended through the query's slot and its value bound after the two
      // keys.
      if (!deposito.empty()) {
        extra = " AND sta19.cod_deposi = ?";
        args.emplace_back(deposito);
      }
      art["stock"] = Lista(RellenarSql(q.ArticuloStock, {extra}), size, args);
      return SendJson(ctx, art);
    }
    if (Path == "/agrupaciones_articulos") {
      return SendJson(ctx, Lista("SELECT cod_agr AS codigo_agrupacion, nom_agr AS desc_agrupacion "
                                 "FROM sta29 ORDER BY cod_agr, nom_agr",
                                 size));
    }
    if (Path == "/medidas") {
      return SendJson(ctx, Lista("SELECT cod_medida AS codigo_medida, desc_medida AS desc_medida, "
                                 "tipo_unidad AS tipo_unidad "
                                 "FROM medida ORDER BY 1",
                                 size));
    }
    if (Path == "/depositos") {
      return SendJson(ctx, Lista("SELECT cod_sucurs AS codigo_deposito, nombre_suc AS "
                                 "desc_deposito FROM sta22 ORDER BY cod_sucurs",
                                 size));
    }
    if (Path == "/arbol_clasificador") return SendJson(ctx, GetArbolClasificador());
    if (Path == "/clasificador") {
      // Children of one folder only; id_parent defaults to "1".
      return SendJson(ctx, Lista(kCarpetas, size, {GetValueParam("id_parent", "1")}));
    }
    if (Path == "/arbol_rubros") return SendJson(ctx, GetArbolRubros());
    if (Path == "/rubros") {
      // An absent codigo_rubro_padre means the top level, -1.
      const std::int64_t padre = GetValueParam("codigo_rubro_padre", "").empty()
                                     ? -1
                                     : helper::IntNum(GetValueParam("codigo_rubro_padre", ""));
      return SendJson(ctx, Lista(kRubros, size, {padre}));
    }
    if (Path == "/cuentas_resto") {
      return SendJson(ctx, Lista("SELECT cod_cta AS codigo_cuenta, descrip AS desc_cuenta, "
                                 "tipo AS tipo_cuenta FROM TRA03",
                                 size));
    }
    // Any other path answers null.
    SendJson(ctx, nullptr);
  }

  // Counts the matching rows, reads one page of them, then runs each detail query once per row,
  // binding the row's code last.
  void Articulos(Context& ctx, const std::string& codigo, const std::string& deposito,
                 std::int64_t lista, std::int64_t page, int size, const std::string& sort_by) {
    // Every request works under a profile of its user (the lowest when none is named): one
    // without a profile sees no prices.
    const helper::Campos perfil = PerfilElegido();
    if (perfil.Get("codigo_perfil").AsInteger() == 0) return SendJson(ctx, nullptr);
    const auto q = MustLoadFromString<ConsultasStock>(queryStock);
    ListaPaginada l;
    Orden(l, sort_by);
    // Adds no SQL text, only the list number as the first bound value of the article query.
    l.Condicion("", {lista});
    Condiciones(l, codigo);
    // Keeps only articles with positive stock in the given depot.
    if (!deposito.empty()) {
      l.Condicion(
          " AND sta11.cod_articu IN (SELECT cod_articu FROM sta19 WHERE cant_stock > 0 AND "
          "cod_deposi = ?)",
          {deposito});
    }
    const ListaPerfil del_perfil = ListasDelPerfil(perfil);
    if (!del_perfil.Empty()) {
      l.Condicion(" AND gva10.nro_de_lis IN " + del_perfil.In(), del_perfil.items);
    }
    l.Paginar(page, PerPage);
    // Paginar runs first; a page size of 0 or below then answers null without any query.
    if (PerPage <= 0) return SendJson(ctx, nullptr);
    Json filas;
    try {
      // The total counts the query without its page, wrapped in an outer COUNT.
      TotalCount = Conn->IntMaxCodigo(
          "SELECT COUNT(*) FROM (" + l.SqlTotal(q.Articulos) + ") AS total", l.Args());
      // Detail lists of every article row, each bound to the row's code after its own values.
      struct Detalle {
        const char* titulo;
        std::string sql;
        std::vector<Value> args;
      };
      std::vector<Detalle> detalles;
      // With a depot, the depot value comes first and the row's code is appended after it,
      // matching the order of the two placeholders.
      Detalle stock{"stock", q.ArticulosStock + " where sta11.cod_articu = ?", {}};
      if (!deposito.empty()) {
        stock.sql = q.ArticulosStock + " where sta19.cod_deposi = ? and sta11.cod_articu = ?";
        stock.args = {deposito};
      }
      stock.sql += " ORDER BY sta11.cod_articu, sta19.cod_deposi";
      detalles.push_back(std::move(stock));
      detalles.push_back(
          {"imagenes",
           "SELECT imagen AS imagen FROM TRA_IMAGEN_ARTICULO_MOBILE WHERE cod_articulo = ?",
           {}});
      detalles.push_back(
          {"unidad_compra", q.ArticulosUnidadCompra + " where sta11.cod_articu = ?", {}});
      // Prices are added only when listas_precio is asked for, narrowed to the lists the profile
      // admits: with profile lists {1, 2} and "2,5" asked, only list 2 is read; when none remain
      // "where 1 = 0" yields empty price arrays.
      if (const std::string pedidas = GetValueParam("listas_precio", ""); !pedidas.empty()) {
        ListaPerfil listas = LeerListaPerfil(pedidas, true);
        std::erase_if(listas.items, [&](const Value& v) { return !ListaAdmitida(del_perfil, v); });
        detalles.push_back(
            {"precios",
             q.ArticulosPrecios +
                 (listas.Empty() ? " where 1 = 0" : " where gva10.nro_de_lis IN " + listas.In()) +
                 " and sta11.cod_articu = ? ORDER BY gva10.nro_de_lis",
             listas.items});
      }
      helper::Helper h(*Conn);
      filas = h.DatasetToJSONList(l.Sql(q.Articulos), size, l.Args());
      for (Json& fila : filas) {
        const Json& codigo_fila = fila["codigo_articulo"];
        // A non-string code binds as an empty key, so that row's details come back empty.
        const std::string clave = codigo_fila.is_string() ? codigo_fila.get<std::string>() : "";
        for (const Detalle& d : detalles) {
          std::vector<Value> args = d.args;
          args.emplace_back(clave);
          fila[d.titulo] = h.DatasetToJSONList(d.sql, size, args);
        }
      }
    } catch (const std::exception& e) {
      // Any failure here answers null for the whole request, not the rows already read.
      SPDLOG_ERROR("GetStock: {}", e.what());
      filas = nullptr;
    }
    SendJson(ctx, filas);
  }
};

// /articulo and /articulos answer both GET and POST, each verb through its own handler.
void RoutesStock(RouteGroup& group) {
  for (const char* path :
       {"/stock_deposito", "/maestro_articulos", "/articulos", "/articulo", "/articulo/:id",
        "/stock", "/agrupaciones_articulos", "/medidas", "/depositos", "/arbol_clasificador",
        "/clasificador", "/arbol_rubros", "/rubros", "/cuentas_resto"}) {
    group.GET(path, Bind(&RestServerStock::StockGet));
  }
  for (const char* path : {"/movimiento_stock", "/articulo", "/articulos"}) {
    group.POST(path, Bind(&RestServerStock::StockPost));
  }
}

}  // namespace ov::rest
