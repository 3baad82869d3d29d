// The purchase routes: the purchase masters, the paged suppliers, and the posts of purchase
// orders and purchase delivery notes.
#include <spdlog/spdlog.h>

#include <nlohmann/json.hpp>
#include <string>

#include "helper/helper_json.h"
#include "helper/helper_utils.h"
#include "service/rest/documents/rest_compra.h"
#include "service/rest/lista_paginada.h"
#include "service/rest/queries.h"
#include "service/rest/route_util.h"
#include "service/rest/routes.h"

namespace ov::rest {

namespace {

using Json = nlohmann::json;

// kQueries ties the tag "proveedores" to the member Proveedores, so MustLoadFromString can fill it
// from queryProveedores.
struct ConsultasProveedores {
  std::string Proveedores;
  static constexpr QueryTag<ConsultasProveedores> kQueries[] = {
      {"proveedores", &ConsultasProveedores::Proveedores},
  };
};

// The master lists, each answered whole.
struct Maestro {
  const char* path;
  const char* sql;
};
// Each path is answered with its whole fixed query through Lista. A path added here also needs a
// GET route in RoutesCompras. In the conditions query, contado is 'S' only for 100 percent paid in
// one instalment, with zero days and zero a_vencer.
constexpr Maestro kMaestros[] = {
    {"/listas_compra",
     "SELECT cod_lista AS numero_lista, desc_lista AS desc_lista FROM cpa43 ORDER BY cod_lista"},
    {"/condiciones_compra",
     "SELECT DISTINCT cod_condic AS codigo_condicion, desc_condi AS desc_condicion, "
     "CASE WHEN porc_monto = 100 AND cant_cuota = 1 AND cant_dias = 0 AND a_vencer = 0 "
     "THEN 'S' ELSE 'N' END AS contado FROM cpa49 ORDER BY cod_condic"},
    {"/compradores",
     "SELECT cod_compra AS codigo_comprador, nom_compra AS nombre_comprador FROM cpa50 "
     "ORDER BY cod_compra"},
    {"/provincias_compra",
     "SELECT cod_provin AS codigo_provincia, nom_provin AS desc_provincia FROM cpa57 "
     "ORDER BY cod_provin"},
    {"/alicuotas_compra",
     "SELECT cod_iva AS codigo_alicuota, desc_iva AS desc_alicuota, porc_iva AS porcentaje, "
     "tipo_ali AS tipo FROM cpa14 ORDER BY cod_iva"},
};

struct RestServerCompras : RestBase {
  // An HttpError is passed on unchanged. Any other exception is logged and becomes a BadRequest
  // prefixed with the method name.
  void GetCompras(Context& ctx) {
    try {
      Responder(ctx);
    } catch (const HttpError&) {
      throw;
    } catch (const std::exception& e) {
      SPDLOG_ERROR("stacktrace from panic: \nGetCompras: {}", e.what());
      throw BadRequest(std::string("GetCompras: ") + e.what());
    }
  }

  void PostCompras(Context& ctx) {
    try {
      // Only the two registered document paths are accepted here; any other path goes to
      // NoSoportado.
      if (Path != "/orden_compra" && Path != "/remito_compra") {
        NoSoportado(Path);
      }
      // The purchase document gets this request's Path and Param copied in before grabbing. Its
      // own ToJSON then builds the reply.
      RestCompra rc(*this);
      rc.Path = Path;
      rc.Param = Param;
      const bool ok =
          Path == "/orden_compra" ? rc.GrabarOrdenCompra(StrJson) : rc.GrabarRemitoCompra(StrJson);
      // A failed save is turned into the HttpError built by ErrorLog from the document's state.
      if (!ok) throw ErrorLog(rc);
      SendDocumento(ctx, rc.ToJSON());
    } catch (const HttpError&) {
      throw;
    } catch (const std::exception& e) {
      throw BadRequest(std::string("PostCompras: ") + e.what());
    }
  }

  // A failed read is logged and reads as no rows.
  Json Lista(const std::string& sql, int size, const std::vector<helper::Value>& args = {}) {
    // A read error is logged and gives an empty array, so the client sees no rows instead of an
    // error.
    try {
      return helper::Helper(*Conn).DatasetToJSONList(sql, size, args);
    } catch (const std::exception& e) {
      SPDLOG_ERROR("GetCompras: {}", e.what());
      return Json::array();
    }
  }

  void Responder(Context& ctx) {
    // The connection's arguments are cleared first. The defaults are page 0, per_page 100 and
    // size_img 256.
    Conn->ClearArgs();
    const std::int64_t page = helper::IntNum(GetValueParam("page", "0"));
    PerPage = helper::IntNum(GetValueParam("per_page", "100"));
    const int size = static_cast<int>(helper::IntNum(GetValueParam("size_img", "256")));
    const std::string sort_by = GetValueParam("sort_by", "");
    // The master paths are tried first and each returns at once with its list.
    for (const Maestro& m : kMaestros) {
      if (Path == m.path) return SendJson(ctx, Lista(m.sql, size));
    }
    if (Path == "/talonarios_compra") {
      std::string sql =
          "SELECT talonario AS talonario, descripcio AS desc_talonario, tipo_comp AS tipo FROM "
          "cpa56 "
          "WHERE edita_nro = 0";
      // Only talonarios with edita_nro = 0 are listed. The optional tipo filter is bound as a
      // parameter, never pasted into the text.
      std::vector<helper::Value> args;
      if (const std::string tipo = GetValueParam("tipo", ""); !tipo.empty()) {
        sql += " AND tipo_comp = ?";
        args.emplace_back(tipo);
      }
      return SendJson(ctx, Lista(sql + " ORDER BY talonario", size, args));
    }
    // One supplier is read either from the query's codigo_proveedor on /proveedor or from the
    // route parameter on /proveedor/:id. The code is bound as a parameter.
    const bool uno = Path == "/proveedor" || FullPath == "/proveedor/:id";
    if (Path == "/proveedores" || uno) {
      const auto q = MustLoadFromString<ConsultasProveedores>(queryProveedores);
      ListaPaginada l;
      if (uno) {
        const std::string codigo =
            Path == "/proveedor" ? GetValueParam("codigo_proveedor", "") : ctx.Param("id");
        l.Condicion(" AND cpa01.cod_provee = ?", {codigo});
        l.Ordenar("", {}, "cpa01.nom_provee");
      } else {
        l.Buscar({"cpa01.cod_provee"}, GetValueParam("codigo_proveedor", ""));
        l.Buscar({"cpa01.n_cuit"}, GetValueParam("cuit", ""));
        l.Buscar({"cpa01.nom_provee"}, GetValueParam("nombre_proveedor", ""));
        // Four sort_by keys map to fixed ORDER BY texts, and cpa01.nom_provee is passed as the
        // default.
        l.Ordenar(sort_by,
                  {{"code-asc", "cpa01.cod_provee ASC"},
                   {"code-desc", "cpa01.cod_provee DESC"},
                   {"alpha-asc", "cpa01.nom_provee ASC"},
                   {"alpha-desc", "cpa01.nom_provee DESC"}},
                  "cpa01.nom_provee");
      }
      l.Paginar(page, PerPage);
      l.ClavesPrimero();
      helper::PagedList p;
      // With per_page zero or negative nothing is read. On a read error p stays default-built too,
      // so the reply carries p's default list and total.
      if (PerPage > 0) {
        try {
          p = l.Leer(*Conn, q.Proveedores, size);
        } catch (const std::exception& e) {
          SPDLOG_ERROR("GetCompras: {}", e.what());
        }
      }
      TotalCount = p.total;
      return SendJson(ctx, p.list);
    }
    // Any registered path not matched above gets the null reply.
    SendJson(ctx, nullptr);
  }
};

}  // namespace

void RoutesCompras(RouteGroup& group) {
  for (const char* path : {"/listas_compra", "/condiciones_compra", "/compradores",
                           "/talonarios_compra", "/provincias_compra", "/alicuotas_compra",
                           "/proveedores", "/proveedor", "/proveedor/:id"}) {
    group.GET(path, Bind(&RestServerCompras::GetCompras));
  }
  for (const char* path : {"/orden_compra", "/remito_compra"}) {
    group.POST(path, Bind(&RestServerCompras::PostCompras));
  }
}

}  // namespace ov::rest
