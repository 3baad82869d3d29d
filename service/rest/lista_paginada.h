// One builder for the paged lists of the routes: search conditions with bound values, an order
// chosen by exact match among fixed texts, and the page, filled into a statement's placeholders.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "helper/helper_json.h"
#include "helper/sql/helper_sql.h"

namespace ov::rest {

// The statement's "%s" and "%d" placeholders filled in order with the handler's fixed fragments
// and numbers, never with request text; a count that differs from the placeholders' throws
// std::logic_error.
std::string RellenarSql(std::string_view plantilla, const std::vector<std::string>& valores);

class ListaPaginada {
 public:
  // " AND (c1 LIKE ? OR c2 LIKE ? …)" with "%valor%" bound once per column; nothing when empty.
  void Buscar(std::initializer_list<std::string_view> columnas, std::string_view valor);
  // The order whose key equals `sort_by` exactly, else `defecto`; only these fixed texts.
  void Ordenar(std::string_view sort_by,
               std::initializer_list<std::pair<std::string_view, std::string_view>> opciones,
               std::string_view defecto);
  // A condition of the handler's own text (" AND …") with its values bound in order.
  void Condicion(std::string_view fragmento, std::vector<helper::Value> valores = {});
  // Rows to skip: (page - 1) x per_page, never below 0.
  void Paginar(std::int64_t page, std::int64_t per_page);

  // The statement pages the keys of its main table first: its first "(SELECT" subquery holds
  // the conditions, the order and the page, and the lookups are joined for that page only.
  void ClavesPrimero() { claves_primero_ = true; }

  // The statement's placeholders "%s" "%s" "%d" "%d" filled in that order with the conditions,
  // the order, the rows to skip and the rows to return; a fifth "%s", when there is one, takes
  // the order again (the page's rows sorted once more after the keys of the page were picked).
  std::string Sql(std::string_view plantilla) const;
  // What a statement that pages its keys first counts: its key subquery cut before its ORDER BY.
  std::string SqlTotal(std::string_view plantilla) const;
  const std::vector<helper::Value>& Args() const { return args_; }
  const std::string& Condiciones() const { return condiciones_; }
  // The page and the count of every matching row: the key subquery's rows when the keys are paged
  // first, else the rows of the statement cut before its "order by".
  helper::PagedList Leer(helper::ConnSQL& conn, std::string_view plantilla, int size) const;

 private:
  std::string condiciones_;
  std::string orden_;
  std::vector<helper::Value> args_;
  std::int64_t saltar_ = 0;
  std::int64_t filas_ = 100;
  bool claves_primero_ = false;
};

// The request values of /maestro_clientes and of the cooperative's client list.
struct FiltroClientes {
  std::int64_t page = 0;
  std::int64_t per_page = 100;
  std::string sort_by, q, codigo_cliente, cuit, nombre_cliente;
};
// The client lists' order: by code or name as `sort_by` says exactly, else by name.
void OrdenarClientes(ListaPaginada& l, std::string_view sort_by);
// A client list's searches (`q` over code, name, CUIT, phones and e-mail; then code, CUIT and name
// each on its own), order and page.
ListaPaginada ListaClientes(const FiltroClientes& f);
// The client master's conditions, order and page for queryVentas' "maestro_clientes".
ListaPaginada ListaMaestroClientes(const FiltroClientes& f);

}  // namespace ov::rest
