/*
 * Wraps the helper's dataset-to-JSON reads for the REST handlers so that a failing statement is
 * logged with its text and answered with a fixed empty value instead of an exception. LeerLista,
 * LeerListaONulo and LeerObjeto share LeerOVacio and differ only in the helper call and in that
 * fallback. Paginacion reads the page values from the request and calls ClearArgs on the shared
 * connection. LeerPagina and LeerPaginaSql return a PagedList, which EnviarPagina sends along with
 * its total. MarcadoresLista turns a comma list into bound values and their "?" placeholders.
 */
#include "service/rest/lectura.h"

#include <spdlog/spdlog.h>

#include <algorithm>

#include "helper/helper_json.h"
#include "helper/helper_utils.h"

namespace ov::rest {

using Json = nlohmann::json;

namespace {

// Keeps what `leer` returns only when it is an array or an object; null, numbers and strings all
// become `vacio`. A std::exception is logged with the statement first and also becomes `vacio`;
// other throwables propagate.
template <class F>
Json LeerOVacio(const std::string& sql, Json vacio, F&& leer) {
  try {
    Json j = leer();
    return j.is_array() || j.is_object() ? j : vacio;
  } catch (const std::exception& e) {
    SPDLOG_ERROR("{}\n{}", sql, e.what());
    return vacio;
  }
}

}  // namespace

Json LeerLista(RestBase& rb, const std::string& sql, int size,
               const std::vector<helper::Value>& args) {
  // The lambda captures by reference, which holds because LeerOVacio calls it before returning.
  return LeerOVacio(sql, Json::array(),
                    [&] { return helper::Helper(*rb.Conn).DatasetToJSONList(sql, size, args); });
}

Json LeerListaONulo(RestBase& rb, const std::string& sql, int size,
                    const std::vector<helper::Value>& args) {
  // Same read as LeerLista; only the fallback differs. A successful array still comes back as is,
  // so null marks only a failed or non-list result.
  return LeerOVacio(sql, Json(nullptr),
                    [&] { return helper::Helper(*rb.Conn).DatasetToJSONList(sql, size, args); });
}

Json LeerObjeto(RestBase& rb, const std::string& sql, int size,
                const std::vector<helper::Value>& args) {
  // DatasetToJSON instead of the list call, so any result that is not an object reads as {}.
  return LeerOVacio(sql, Json::object(),
                    [&] { return helper::Helper(*rb.Conn).DatasetToJSON(sql, size, args); });
}

// The fragment is appended verbatim, so it must carry its own leading " AND " and spacing. Values
// are moved in order so that args lines up with the "?" marks in sql.
void Filtro::Add(const std::string& fragmento, std::vector<helper::Value> valores) {
  sql += fragmento;
  for (auto& v : valores) args.push_back(std::move(v));
}

// The defaults go through IntNum as text. With no "page", page is 0, and Saltar clamps (0 - 1) x
// 100 = -100 to 0.
Paginacion::Paginacion(RestBase& rb)
    : page(helper::IntNum(rb.GetValueParam("page", "0"))),
      per_page(helper::IntNum(rb.GetValueParam("per_page", "100"))),
      size(static_cast<int>(helper::IntNum(rb.GetValueParam("size_img", "256")))) {
  rb.PerPage = per_page;
  rb.Conn->ClearArgs();
}

// Example: page 3 with per_page 100 skips 200 rows; page 0 or 1 skips 0.
std::int64_t Paginacion::Saltar() const { return std::max<std::int64_t>((page - 1) * per_page, 0); }

// Only helper::SqlError is caught. A std::logic_error from RellenarSql, raised by a template with
// the wrong placeholders, still propagates.
helper::PagedList LeerPagina(RestBase& rb, const ListaPaginada& l, std::string_view plantilla,
                             int size, std::string_view etiqueta) {
  try {
    return l.Leer(*rb.Conn, plantilla, size);
  } catch (const helper::SqlError& e) {
    SPDLOG_ERROR("{}: {}", etiqueta, e.what());
    return {};
  }
}

helper::PagedList LeerPaginaSql(RestBase& rb, std::string_view sql, const Paginacion& p, int size,
                                const std::vector<helper::Value>& args) {
  // Built outside the try, so a template whose placeholder count is not exactly two throws
  // std::logic_error to the caller. Example: page 2 with per_page 50 fills "50" and "50".
  const std::string con_pagina =
      RellenarSql(sql, {std::to_string(p.Saltar()), std::to_string(p.per_page)});
  try {
    return helper::Helper(*rb.Conn).DatasetToJSONListPagination(con_pagina, size, args);
  } catch (const helper::SqlError& e) {
    SPDLOG_ERROR("{}\n{}", con_pagina, e.what());
    return {};
  }
}

void EnviarPagina(Context& ctx, RestBase& rb, const helper::PagedList& pagina) {
  rb.TotalCount = pagina.total;
  // A list that is not an array is sent as []. TotalCount is assigned before SendJson is called.
  rb.SendJson(ctx, pagina.list.is_array() ? pagina.list : Json::array());
}

// Example: "A,,B" yields "?, ?" and appends "A" and "B"; the empty middle code is skipped. Codes
// are not trimmed, so "A, B" binds " B".
std::string MarcadoresLista(std::string_view lista, std::vector<helper::Value>& valores) {
  std::string marcadores;
  // The `<=` lets a trailing empty segment be examined, and substr at pos == size returns an empty
  // view. "A," therefore yields one "?" and then breaks.
  for (std::size_t pos = 0; pos <= lista.size();) {
    const auto coma = lista.find(',', pos);
    const std::string_view codigo =
        lista.substr(pos, coma == std::string_view::npos ? std::string_view::npos : coma - pos);
    if (!codigo.empty()) {
      marcadores += marcadores.empty() ? "?" : ", ?";
      valores.emplace_back(std::string(codigo));
    }
    if (coma == std::string_view::npos) break;
    pos = coma + 1;
  }
  return marcadores;
}

// Keys are fixed. nlohmann::json orders object keys alphabetically when dumped.
Json PdfComprobanteJson(const std::string& tipo, std::int64_t talonario, const std::string& numero,
                        const std::string& pdf) {
  return Json{{"tipo_comprobante", tipo},
              {"talonario", talonario},
              {"numero_comprobante", numero},
              {"pdf", pdf}};
}

}  // namespace ov::rest
