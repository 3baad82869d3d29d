/*
 * Builds paged-list SQL by gathering condition text and bound values in a ListaPaginada, picking
 * an order text from a fixed table and computing skip and take. Sql and SqlTotal splice these into
 * a template's %s and %d placeholders through RellenarSql, and Leer runs the page and the count.
 * Request text reaches the statement only as bound "%…%" values. The spliced texts are handler
 * literals and computed numbers. Buscar and Condicion append in call order, so args_ stays in the
 * same order as the "?" marks in condiciones_. ListaClientes and ListaMaestroClientes assemble the
 * client lists from these steps.
 */
#include "service/rest/lista_paginada.h"

#include <algorithm>
#include <stdexcept>

namespace ov::rest {

// Example: columns {a, b} with valor "x" append " AND (a LIKE ? OR b LIKE ?)" and bind "%x%"
// twice.
void ListaPaginada::Buscar(std::initializer_list<std::string_view> columnas,
                           std::string_view valor) {
  if (valor.empty()) return;
  std::string grupo;
  for (std::string_view c : columnas) {
    grupo += (grupo.empty() ? "" : " OR ") + std::string(c) + " LIKE ?";
    args_.emplace_back("%" + std::string(valor) + "%");
  }
  condiciones_ += " AND (" + grupo + ")";
}

// The loop does not break, so a later equal key wins. orden_ copies the text, so the views passed
// in need not outlive the call.
void ListaPaginada::Ordenar(
    std::string_view sort_by,
    std::initializer_list<std::pair<std::string_view, std::string_view>> opciones,
    std::string_view defecto) {
  orden_ = defecto;
  for (const auto& [clave, orden] : opciones) {
    if (clave == sort_by) orden_ = orden;
  }
}

// The same clamp as Paginacion::Saltar: page 0 or 1 skips nothing.
void ListaPaginada::Paginar(std::int64_t page, std::int64_t per_page) {
  filas_ = per_page;
  saltar_ = std::max<std::int64_t>((page - 1) * per_page, 0);
}

void ListaPaginada::Condicion(std::string_view fragmento, std::vector<helper::Value> valores) {
  condiciones_ += fragmento;
  for (auto& v : valores) args_.push_back(std::move(v));
}

namespace {

// Only "%s" and "%d" count as markers. A '%' followed by any other character, or at the end of the
// text, stays literal text.
bool EsMarcador(std::string_view plantilla, std::size_t i) {
  return plantilla[i] == '%' && i + 1 < plantilla.size() &&
         (plantilla[i + 1] == 's' || plantilla[i + 1] == 'd');
}

std::size_t Marcadores(std::string_view plantilla) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < plantilla.size(); ++i) {
    // The extra ++i skips the marker's letter, so "%s" is not examined twice.
    if (EsMarcador(plantilla, i)) ++n, ++i;
  }
  return n;
}

}  // namespace

// Values are inserted verbatim with no quoting. Running out of values throws at the first extra
// marker, and leftover values throw after the scan.
std::string RellenarSql(std::string_view plantilla, const std::vector<std::string>& valores) {
  std::string out;
  std::size_t n = 0;
  for (std::size_t i = 0; i < plantilla.size(); ++i) {
    if (EsMarcador(plantilla, i)) {
      if (n == valores.size()) throw std::logic_error("RellenarSql: too many placeholders");
      out += valores[n++];
      ++i;
    } else {
      out += plantilla[i];
    }
  }
  if (n != valores.size()) throw std::logic_error("RellenarSql: missing placeholders");
  return out;
}

// Example: a template with four markers gets conditions, order, skip and take. One with five also
// gets the order again. With three or six markers, RellenarSql throws.
std::string ListaPaginada::Sql(std::string_view plantilla) const {
  std::vector<std::string> valores{condiciones_, orden_, std::to_string(saltar_),
                                   std::to_string(filas_)};
  if (Marcadores(plantilla) == 5) valores.push_back(orden_);
  return RellenarSql(plantilla, valores);
}

std::string ListaPaginada::SqlTotal(std::string_view plantilla) const {
  // The match is case-sensitive and exact. The count runs from just after the '(' of the first
  // "(SELECT" up to the first "ORDER BY" after it, and that span must hold exactly one
  // placeholder, which receives the conditions.
  const auto desde = plantilla.find("(SELECT");
  const auto hasta = desde == std::string_view::npos ? desde : plantilla.find("ORDER BY", desde);
  if (hasta == std::string_view::npos) throw std::logic_error("ListaPaginada: no key subquery");
  return RellenarSql(plantilla.substr(desde + 1, hasta - desde - 1), {condiciones_});
}

// With ClavesPrimero, the count statement comes from SqlTotal. Otherwise the helper derives the
// count from the page statement. The same args_ are bound to both statements, so every "?" must
// sit inside the conditions.
helper::PagedList ListaPaginada::Leer(helper::ConnSQL& conn, std::string_view plantilla,
                                      int size) const {
  helper::Helper h(conn);
  if (claves_primero_)
    return h.DatasetToJSONListPagination(Sql(plantilla), SqlTotal(plantilla), size, args_);
  return h.DatasetToJSONListPagination(Sql(plantilla), size, args_);
}

// Without a matching key, the order falls back to name with no explicit direction.
void OrdenarClientes(ListaPaginada& l, std::string_view sort_by) {
  l.Ordenar(sort_by,
            {{"code-asc", "gva14.cod_client ASC"},
             {"code-desc", "gva14.cod_client DESC"},
             {"alpha-asc", "gva14.razon_soci ASC"},
             {"alpha-desc", "gva14.razon_soci DESC"}},
            "gva14.razon_soci");
}

// Each non-empty filter adds its own AND group. A non-empty `q` binds seven values, one per
// column, so the argument count grows with the filters that are set.
ListaPaginada ListaClientes(const FiltroClientes& f) {
  ListaPaginada l;
  l.Buscar({"gva14.cod_client", "gva14.razon_soci", "gva14.cuit", "gva14.telefono_1",
            "gva14.telefono_2", "gva14.telefono_movil", "gva14.e_mail"},
           f.q);
  l.Buscar({"gva14.cod_client"}, f.codigo_cliente);
  l.Buscar({"gva14.cuit"}, f.cuit);
  l.Buscar({"gva14.razon_soci"}, f.nombre_cliente);
  OrdenarClientes(l, f.sort_by);
  l.Paginar(f.page, f.per_page);
  return l;
}

ListaPaginada ListaMaestroClientes(const FiltroClientes& f) {
  ListaPaginada l = ListaClientes(f);
  l.ClavesPrimero();
  return l;
}

}  // namespace ov::rest
