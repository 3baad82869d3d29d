// The rows of a read route as JSON: a statement that fails is logged with its text and reads as
// the empty value the route answers with.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "helper/helper_json.h"
#include "helper/sql/helper_sql.h"
#include "service/rest/lista_paginada.h"
#include "service/rest/rest_base.h"

namespace ov::rest {

// The rows as a JSON list; [] when the statement fails.
nlohmann::json LeerLista(RestBase& rb, const std::string& sql, int size,
                         const std::vector<helper::Value>& args = {});
// The rows as a JSON list; null when the statement fails.
nlohmann::json LeerListaONulo(RestBase& rb, const std::string& sql, int size,
                              const std::vector<helper::Value>& args = {});
// The first row as a JSON object; {} when none or when the statement fails.
nlohmann::json LeerObjeto(RestBase& rb, const std::string& sql, int size,
                          const std::vector<helper::Value>& args = {});

// Conditions of a read built only from the handler's fixed fragments, with their values in order.
struct Filtro {
  std::string sql;
  std::vector<helper::Value> args;
  void Add(const std::string& fragmento, std::vector<helper::Value> valores = {});
};

// The paging values of a read's query, read first: page, per_page (default 100, also the reply's
// Per-Page) and size_img (default 256); the connection's arguments are emptied.
struct Paginacion {
  explicit Paginacion(RestBase& rb);
  std::int64_t page = 0;
  std::int64_t per_page = 100;
  int size = 256;
  // Rows to skip: (page - 1) x per_page, never below 0.
  std::int64_t Saltar() const;
};

// The page of `l` and the count of all its rows; a failing statement is logged under `etiqueta`
// and reads as no rows.
helper::PagedList LeerPagina(RestBase& rb, const ListaPaginada& l, std::string_view plantilla,
                             int size, std::string_view etiqueta);
// One page of `sql`, whose last two "%d" take the rows to skip and to return, and the count of
// all its rows; a failing statement is logged with its text and reads as no rows.
helper::PagedList LeerPaginaSql(RestBase& rb, std::string_view sql, const Paginacion& p, int size,
                                const std::vector<helper::Value>& args);
// The page's rows ([] when none), its count as the reply's total.
void EnviarPagina(Context& ctx, RestBase& rb, const helper::PagedList& pagina);

// The non-empty codes of a comma-separated list appended to `valores`, and their placeholders
// ("?, ?, …"); empty when there is none.
std::string MarcadoresLista(std::string_view lista, std::vector<helper::Value>& valores);

// The reply of a voucher's PDF.
nlohmann::json PdfComprobanteJson(const std::string& tipo, std::int64_t talonario,
                                  const std::string& numero, const std::string& pdf);

}  // namespace ov::rest
